/*
 * Turns SIGINT and SIGTERM into a Qt signal through a self-pipe. The handler sets a process-wide
 * atomic flag and writes one byte to a non-blocking pipe, and a QSocketNotifier on the read end
 * drains the pipe and emits interrupted(). A second signal exits at once: SIGINT (2) gives status
 * 130. The pipe is made once per process and shared by every watcher, while the destructor puts
 * back the default handlers.
 */
#include "app/cli_interrupt.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ostrivane::cli {

namespace {

std::atomic<bool> s_requested{false};
int s_pipe[2] = {-1, -1};

extern "C" void onSignal(int signal)
{
    if (s_requested.exchange(true)) {
        // Second signal: leave now with the conventional status.
        ::_exit(128 + signal);
    }
    if (s_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
    }
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent) : QObject(parent)
{
    // If pipe2 fails, both ends stay -1 and no notifier is made, but requested() still sees the
    // flag.
    if (s_pipe[0] < 0 && ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        s_pipe[0] = s_pipe[1] = -1;
    if (s_pipe[0] >= 0) {
        auto *notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[16];
            while (::read(s_pipe[0], buffer, sizeof buffer) > 0) {
            }
            Q_EMIT interrupted();
        });
    }
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

InterruptWatcher::~InterruptWatcher()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool InterruptWatcher::requested()
{
    return s_requested.load();
}

} // namespace ostrivane::cli
