// The desktop path of the transport benchmark: one send run ("Send Queued") or one check
// ("Send/Receive") over a prepared data folder, driven through the main window with its send and
// receive windows shown, as a user's run goes. Run it on the offscreen platform; run.sh times it.
//   bench_transport_desktop send|check DATA_DIR

#include "foundation/clock.h"
#include "foundation/heap_tuning.h"
#include "transport/receive_session.h"
#include "ui/shell/main_window.h"
#include "workspace/mail_runs.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace ostrivane;

int main(int argc, char **argv)
{
    foundation::KeepFreedHeapForReuse();
    foundation::PinLocalTimeZone();
    QApplication app(argc, argv);
    if (argc != 3 || (qstrcmp(argv[1], "send") != 0 && qstrcmp(argv[1], "check") != 0)) {
        std::fprintf(stderr, "usage: %s send|check DATA_DIR\n", argv[0]);
        return 2;
    }
    const bool send = qstrcmp(argv[1], "send") == 0;
    workspace::Workspace workspace;
    workspace.open(QString::fromLocal8Bit(argv[2]));
    auto runs = std::make_unique<workspace::MailRuns>(workspace);
    auto window = std::make_unique<ui::MainWindow>(workspace, *runs);
    window->show();

    int code = 1;
    bool completed = false; // the check went to its end
    QElapsedTimer clock;
    const auto end = [&code, &clock](int result) {
        code = result;
        std::printf("%.3f\n", double(clock.nsecsElapsed()) / 1e9);
        QCoreApplication::exit(result);
    };
    if (send) {
        QObject::connect(runs.get(), &workspace::MailRuns::sendRunFinished, &app, [&](int sent, int serverErrors) {
            std::fprintf(stderr, "sent %d, server errors %d\n", sent, serverErrors);
            end(serverErrors == 0 && sent > 0 ? 0 : 1);
        });
        QObject::connect(runs.get(), &workspace::MailRuns::sendRunFailed, &app, [&] { end(1); });
    } else {
        QObject::connect(runs.get(), &workspace::MailRuns::checkFinished, &app, [&](bool done) { completed = done; });
        QObject::connect(runs.get(), &workspace::MailRuns::checkFailed, &app, [&] { end(1); });
        QObject::connect(runs.get(), &workspace::MailRuns::checkStarted, &app, [&](transport::ReceiveSession *session) {
            QObject::connect(session, &transport::ReceiveSession::Unloaded, &app, [&] { end(completed ? 0 : 1); });
        });
    }
    QTimer::singleShot(0, window.get(), [&] {
        clock.start();
        window->action(send ? "sendQueued" : "sendAndReceive")->trigger();
    });
    app.exec();
    window.reset();
    runs.reset();
    return code;
}
