#include "ui/shell/about_dialog.h"

#include "ui/shell/desktop_shell.h"
#include "ui/shell/product_icon.h"
#include "ui/shell/version_text.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrivane::ui {

namespace {

// A plain-text label that behaves as a link: link colour, underlined, the pointing hand over it,
// reachable with Tab and opened with a click, Space or Enter.
class LinkLabel : public QLabel
{
public:
    LinkLabel(const QString &text, QUrl url, std::function<void(const QUrl &)> activate)
        : QLabel(text), m_url(std::move(url)), m_activate(std::move(activate))
    {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setToolTip(m_url.toString());
        QFont linkFont = font();
        linkFont.setUnderline(true);
        setFont(linkFont);
        QPalette linkPalette = palette();
        linkPalette.setColor(QPalette::WindowText, linkPalette.color(QPalette::Link));
        setPalette(linkPalette);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_activate(m_url);
        QLabel::mouseReleaseEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_activate(m_url);
            return;
        }
        QLabel::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *event) override
    {
        QLabel::paintEvent(event);
        if (hasFocus()) {
            QPainter painter(this);
            painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    QUrl m_url;
    std::function<void(const QUrl &)> m_activate;
};

// The feature name drawn twice, the second copy slightly up and left of a darker first, so it
// stands out with a shadow.
class ShadowTitle : public QWidget
{
public:
    explicit ShadowTitle(const QString &text) : m_text(text)
    {
        QFont titleFont = font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 2.2);
        titleFont.setBold(true);
        titleFont.setItalic(true);
        setFont(titleFont);
        setAccessibleName(text);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_text) + 2 * ShadowOffset + 4, metrics.height() + ShadowOffset + 2};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        const int baseline = metrics.ascent() + 1;
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.drawText(2 + ShadowOffset, baseline + ShadowOffset, m_text);
        painter.setPen(QColor(0x1b, 0x4f, 0x93));
        painter.drawText(2, baseline, m_text);
    }

private:
    static constexpr int ShadowOffset = 2;
    QString m_text;
};

QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("About Brumel Ostrivane"));
    setModal(true);

    m_opener = [this](const QUrl &url) {
        if (url.scheme() == QLatin1String("mailto"))
            OpenMailTo(this, url.path());
        else
            OpenWebPage(this, url);
    };

    auto *icon = new QLabel;
    icon->setPixmap(ProductPicture(64, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);

    auto *heading = plainLabel(QStringLiteral("Brumel Ostrivane"));
    heading->setObjectName(QStringLiteral("aboutHeading"));
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    auto *version = plainLabel(VersionLine());
    version->setObjectName(QStringLiteral("aboutVersion"));

    auto *poweredBy = plainLabel(QStringLiteral("Powered by:"));
    auto *feature = new ShadowTitle(QStringLiteral("Vantrule"));

    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    const auto open = [this](const QUrl &url) { openLink(url); };
    m_webLink = new LinkLabel(MakerWebAddress, QUrl(MakerWebAddress), open);
    m_webLink->setObjectName(QStringLiteral("webLink"));
    auto *suggestions = plainLabel(QStringLiteral("Suggestions? Comments?"));
    m_mailLink = new LinkLabel(MakerMailAddress, MailToUrl(MakerMailAddress), open);
    m_mailLink->setObjectName(QStringLiteral("mailLink"));

    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(heading);
    text->addWidget(version);
    text->addSpacing(10);
    text->addWidget(poweredBy);
    text->addWidget(feature);
    text->addSpacing(6);
    text->addWidget(rule);
    text->addSpacing(6);
    text->addWidget(m_webLink);
    text->addSpacing(6);
    text->addWidget(suggestions);
    text->addWidget(m_mailLink);

    auto *body = new QHBoxLayout;
    body->setSpacing(18);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(text, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->addLayout(body);
    layout->addSpacing(10);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
}

void AboutDialog::setLinkOpener(LinkOpener opener)
{
    m_opener = std::move(opener);
}

void AboutDialog::openLink(const QUrl &url)
{
    // Neither result is shown: a desktop without a browser simply opens nothing.
    if (m_opener)
        m_opener(url);
}

} // namespace ostrivane::ui
