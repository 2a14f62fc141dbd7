#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QDialog;
class QGridLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the three mail windows share: labelled values, the "Last Form" frame, the two bars.

namespace ostrivane::ui {

/// A value label that shows outside text as it stands (never as rich text).
QLabel *makeValueLabel(const QString &objectName, const QString &text = {});
/// A caption in column 0 and the value label in column 1 of the next row of a grid.
QLabel *addValueRow(QGridLayout *grid, const QString &caption, const QString &objectName, const QString &text = {});
/// A 0-100 bar named objectName, its caption in column 0 of the next row of a grid.
QProgressBar *addBarRow(QGridLayout *grid, const QString &caption, const QString &objectName);

/// The "Message:" and "Overall:" bars under each other at the foot of a window's column.
struct ProgressBars
{
    QProgressBar *message = nullptr;
    QProgressBar *overall = nullptr;
};
ProgressBars addProgressBars(QVBoxLayout *column);
/// The "Stop" button at the right of the column's last row; it is the default button and rejects
/// the window, as Escape does.
QPushButton *addStopButton(QVBoxLayout *column, QDialog *window);

/// The "Last Form" frame: its three value labels, each "(none)" at first.
struct LastFormFrame
{
    QGroupBox *box = nullptr;
    QLabel *database = nullptr;
    QLabel *columns = nullptr;
    QLabel *recordNo = nullptr;
};
/// recordCaption: "Record No:" in the receive window, "Record No.:" in the import window.
LastFormFrame makeLastFormFrame(const QString &recordCaption);

/// Text the core keeps as stored bytes, for a label.
QString shownText(QByteArrayView stored);

/// Centre a window on the screen its parent is on (or the primary one).
void centreOnScreen(QWidget &window);

/// What a run reports, shown at most every FlushIntervalMs: a send run or check reports every
/// mail, thousands a second, and repainting labels and bars for each costs the window thread more
/// than the transfer. Only the latest value of each label or bar is kept; flush() shows them all
/// at once (at the end of a run, so its last state is always shown exactly).
class ShownValues : public QObject
{
    Q_OBJECT
public:
    static constexpr int FlushIntervalMs = 40;

    explicit ShownValues(QObject *parent = nullptr);

    /// Show apply's value for target at the next flush, in place of any value still waiting.
    void set(QObject *target, std::function<void()> apply);
    void setText(QLabel *label, const QString &text);
    void setValue(QProgressBar *bar, int value);
    /// Show every waiting value now.
    void flush();
    /// Forget the waiting values (a new run shows its own from the start).
    void discard();
    bool pending() const { return !m_pending.empty(); }

Q_SIGNALS:
    /// Waiting values were just shown.
    void flushed();

private:
    struct Pending
    {
        QObject *target;
        std::function<void()> apply;
    };
    std::vector<Pending> m_pending; // a handful: one per label or bar
    QTimer m_timer;
};

} // namespace ostrivane::ui
