#include "foundation/clock.h"
#include "foundation/heap_tuning.h"
#include "foundation/settings.h"
#include "ui/shell/desktop_program.h"

#include <QApplication>
#include <QCommandLineParser>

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
    ostrivane::ui::DesktopProgram program(ostrivane::foundation::ProgramFolder(parser.value(dataDir)));
    if (!program.claimFolder())
        return program.endCode();
    QObject::connect(&program, &ostrivane::ui::DesktopProgram::ended, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    program.start();
    return app.exec();
}
