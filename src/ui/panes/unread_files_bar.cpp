#include "ui/panes/unread_files_bar.h"

#include "ui/panes/pane_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace ostrivane::ui {

QString UnreadFilesText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 file could not be read")
                      : QStringLiteral("%1 files could not be read").arg(count);
}

UnreadFilesBar::UnreadFilesBar(const QString &buttonText, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unreadFilesBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 0, 0);
    auto *icon = new QLabel;
    const int side = fontMetrics().height();
    icon->setPixmap(PaneIcon("dialog-warning", QStyle::SP_MessageBoxWarning).pixmap(QSize(side, side)));
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("unreadFilesText"));
    m_text->setTextFormat(Qt::PlainText);
    m_button = new QPushButton(buttonText);
    m_button->setObjectName(QStringLiteral("unreadFilesReasons"));
    row->addWidget(icon);
    row->addWidget(m_text);
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &UnreadFilesBar::showReasons);
    hide();
}

QWidget *UnreadFilesBar::over(QWidget *list)
{
    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(this, 0, Qt::AlignLeft);
    column->addWidget(list, 1);
    return pane;
}

void UnreadFilesBar::setReasons(const QStringList &reasons)
{
    m_reasons = reasons;
    m_text->setText(UnreadFilesText(reasons.size()));
    setVisible(!reasons.isEmpty());
}

QString UnreadFilesBar::text() const
{
    return m_reasons.isEmpty() ? QString() : m_text->text();
}

void UnreadFilesBar::showReasons()
{
    QDialog box(window());
    box.setObjectName(QStringLiteral("unreadFilesWindow"));
    box.setWindowTitle(QStringLiteral("Files Not Read"));
    auto *column = new QVBoxLayout(&box);
    auto *intro = new QLabel(QStringLiteral("These files are left out of the list:"));
    auto *list = new QPlainTextEdit;
    list->setObjectName(QStringLiteral("unreadFilesReasons"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // File names and reasons come from outside: plain text, one paragraph each.
    list->setPlainText(m_reasons.join(QStringLiteral("\n\n")));
    auto *buttons = new QDialogButtonBox;
    QPushButton *close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, &box, &QDialog::reject);
    column->addWidget(intro);
    column->addWidget(list, 1);
    column->addWidget(buttons);
    QSize size(640, 320);
    if (const QScreen *screen = window()->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    box.resize(size);
    list->setFocus();
    box.exec();
}

} // namespace ostrivane::ui
