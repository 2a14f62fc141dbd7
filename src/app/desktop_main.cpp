#include "foundation/clock.h"
#include "foundation/heap_tuning.h"
#include "foundation/settings.h"
#include "ui/shell/desktop_program.h"
#include "ui/shell/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>

#include <cstdio>
#include <cstdlib>

namespace {

// For bench/records only: with OSTRIVANE_EXIT_WHEN_SHOWN set, the program ends as soon as its
// main window has been painted once, so the time to a usable window and the memory it took can
// be measured from outside. Nothing is saved; the process just ends.
class ExitWhenShown : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            const auto *widget = qobject_cast<const QWidget *>(watched);
            if (widget && qobject_cast<const ostrivane::ui::MainWindow *>(widget->window())) {
                m_painted = true;
                // Queued: it runs once this paint is done.
                QMetaObject::invokeMethod(this, [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                    std::_Exit(0);
                }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    ostrivane::foundation::KeepFreedHeapForReuse();
    ostrivane::foundation::PinLocalTimeZone();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrivane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brumel Ostrivane"));
    QApplication::setApplicationVersion(QStringLiteral(OSTRIVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.ostrivane.Ostrivane"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brumel Ostrivane: web-form posts by mail into databases."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Keep settings and data in DIR (default ~/.local/share/ostrivane)."),
                                     QStringLiteral("DIR"));
    parser.addOption(dataDir);
    parser.process(app);

    // The program ends with the main window's shutdown, not when the last window hides: the
    // splash hides for the first-run dialog, and the window hides into the tray when minimised.
    QApplication::setQuitOnLastWindowClosed(false);
    ExitWhenShown exitWhenShown;
    if (qEnvironmentVariableIsSet("OSTRIVANE_EXIT_WHEN_SHOWN"))
        app.installEventFilter(&exitWhenShown);
    ostrivane::ui::DesktopProgram program(ostrivane::foundation::ProgramFolder(parser.value(dataDir)));
    if (!program.claimFolder())
        return program.endCode();
    QObject::connect(&program, &ostrivane::ui::DesktopProgram::ended, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    program.start();
    return app.exec();
}
