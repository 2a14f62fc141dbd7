#include "foundation/settings.h"
#include "ui/shell/desktop_program.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrivane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brumel Ostrivane"));
    QApplication::setApplicationVersion(QStringLiteral(OSTRIVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("ostrivane"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brumel Ostrivane: web-form posts by mail into databases."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Keep settings and data in DIR (default ~/.local/share/ostrivane)."),
                                     QStringLiteral("DIR"));
    parser.addOption(dataDir);
    parser.process(app);

    ostrivane::ui::DesktopProgram program(ostrivane::foundation::ProgramFolder(parser.value(dataDir)));
    program.start();
    return app.exec();
}
