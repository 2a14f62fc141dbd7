/*
 * These functions build the pieces the mail windows share: value labels, progress bar rows, the
 * Last Form group and the Stop button. They also provide ShownValues, which batches label and bar
 * updates. ShownValues keeps at most one pending update per target, and a later update replaces an
 * earlier one. One single-shot timer applies all pending updates together after FlushIntervalMs,
 * and discard drops them without applying them.
 */
#include "ui/mail/mail_window_parts.h"

#include "foundation/text_codec.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace ostrivane::ui {

QLabel *makeValueLabel(const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText); // database names, addresses and subjects come from outside
    label->setMinimumWidth(220);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long value never widens the window
    return label;
}

QLabel *addValueRow(QGridLayout *grid, const QString &caption, const QString &objectName, const QString &text)
{
    // Each call puts its caption and value on a new row below the grid's existing rows.
    const int row = grid->rowCount();
    auto *captionLabel = new QLabel(caption);
    QLabel *value = makeValueLabel(objectName, text);
    captionLabel->setBuddy(value);
    grid->addWidget(captionLabel, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(value, row, 1);
    return value;
}

QProgressBar *addBarRow(QGridLayout *grid, const QString &caption, const QString &objectName)
{
    const int row = grid->rowCount();
    auto *bar = new QProgressBar;
    bar->setObjectName(objectName);
    // The bars run from 0 to 100, so the values they are given are percentages.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setAccessibleName(caption);
    grid->addWidget(new QLabel(caption), row, 0);
    grid->addWidget(bar, row, 1);
    return bar;
}

LastFormFrame makeLastFormFrame(const QString &recordCaption)
{
    LastFormFrame frame;
    frame.box = new QGroupBox(QStringLiteral("Last Form"));
    frame.box->setObjectName(QStringLiteral("lastForm"));
    auto *grid = new QGridLayout(frame.box);
    // Only the value column stretches, so the captions keep their natural width.
    grid->setColumnStretch(1, 1);
    const QString none = QStringLiteral("(none)");
    frame.database = addValueRow(grid, QStringLiteral("Database:"), QStringLiteral("lastDatabase"), none);
    frame.columns = addValueRow(grid, QStringLiteral("Columns:"), QStringLiteral("lastColumns"), none);
    frame.recordNo = addValueRow(grid, recordCaption, QStringLiteral("lastRecordNo"), none);
    return frame;
}

QString shownText(QByteArrayView stored)
{
    return foundation::decodeStoredText(stored);
}

void centreOnScreen(QWidget &window)
{
    // The parent's screen is used when there is a parent, otherwise the primary screen. With no
    // screen at all, the window is left where it is.
    const QScreen *screen = window.parentWidget() ? window.parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The size is settled first, so the centring below uses the window's final size.
    window.adjustSize();
    const QRect area = screen->availableGeometry();
    window.move(area.center() - window.rect().center());
}

ProgressBars addProgressBars(QVBoxLayout *column)
{
    auto *bars = new QGridLayout;
    bars->setColumnStretch(1, 1);
    ProgressBars made;
    made.message = addBarRow(bars, QStringLiteral("Message:"), QStringLiteral("messageBar"));
    made.overall = addBarRow(bars, QStringLiteral("Overall:"), QStringLiteral("overallBar"));
    column->addLayout(bars);
    return made;
}

QPushButton *addStopButton(QVBoxLayout *column, QDialog *window)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *stop = new QPushButton(QStringLiteral("Stop"));
    stop->setObjectName(QStringLiteral("stop"));
    // As the default button, Stop is pressed by Enter.
    stop->setDefault(true);
    buttons->addWidget(stop);
    column->addLayout(buttons);
    // Clicking Stop goes through the window's reject, so the button, Escape and, in ImportWindow,
    // the close box all reach the same code.
    QObject::connect(stop, &QPushButton::clicked, window, &QDialog::reject);
    return stop;
}

ShownValues::ShownValues(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(FlushIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ShownValues::flush);
}

void ShownValues::set(QObject *target, std::function<void()> apply)
{
    // The search is linear, and a target that is already pending keeps its place and takes only
    // the newest update.
    for (Pending &waiting : m_pending) {
        if (waiting.target == target) {
            waiting.apply = std::move(apply);
            return;
        }
    }
    m_pending.push_back({target, std::move(apply)});
    // The timer starts only for the first pending update. Later updates ride along with it, so
    // each is shown at most FlushIntervalMs after the first one.
    if (!m_timer.isActive())
        m_timer.start();
}

void ShownValues::setText(QLabel *label, const QString &text)
{
    set(label, [label, text] { label->setText(text); });
}

void ShownValues::setValue(QProgressBar *bar, int value)
{
    set(bar, [bar, value] { bar->setValue(value); });
}

void ShownValues::flush()
{
    // The timer is stopped because flush can also be called directly, before the timer fires.
    m_timer.stop();
    if (m_pending.empty())
        return;
    // Taken first: showing a value may run code that reports again.
    std::vector<Pending> due;
    due.swap(m_pending);
    for (const Pending &waiting : due)
        waiting.apply();
    // flushed is emitted only when at least one update was applied.
    Q_EMIT flushed();
}

void ShownValues::discard()
{
    // Pending updates are dropped and never applied. The timer is stopped so that a later flush
    // finds nothing.
    m_timer.stop();
    m_pending.clear();
}

} // namespace ostrivane::ui
