#pragma once

#include <QObject>

// SIGINT and SIGTERM for long commands (check, test-events, import): the first signal asks the
// work under way to stop at its next step, so sessions end with QUIT and progress is written
// back; a second one ends the program at once, as a user pressing Ctrl-C twice expects.

namespace ostrivane::cli {

class InterruptWatcher : public QObject
{
    Q_OBJECT
public:
    /// Install the handlers for the life of this object.
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    /// True once a signal arrived (safe to poll from any thread).
    static bool requested();

Q_SIGNALS:
    /// Emitted on the watcher's thread when the first signal arrives.
    void interrupted();
};

} // namespace ostrivane::cli
