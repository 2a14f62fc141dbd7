// ostrivane-cli: the program's core without a window, for scripts, cron and tests.

#include "app/cli_command.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstring>

using namespace ostrivane;

namespace ostrivane::cli {

std::vector<Command> &commands()
{
    static std::vector<Command> table;
    return table;
}

int Context::fail(const QString &message) const
{
    *err << message << Qt::endl;
    return ExitError;
}

bool Context::saveSettings() const
{
    QString notice;
    const Status saved = SaveSettings(settings, programFolder, &notice);
    if (!notice.isEmpty())
        *err << notice << Qt::endl;
    if (!saved) {
        fail(saved.message());
        return false;
    }
    return true;
}

ConnectionSettings Context::loadConnection() const
{
    ConnectionSettings connection;
    const ConnectionSettingsLoad loaded = LoadConnectionSettings(connection, programFolder);
    for (const QString &message : loaded.messages)
        *err << message << Qt::endl;
    return connection;
}

std::optional<ConnectionSettings> Context::connectionForServers() const
{
    ConnectionSettings connection;
    const ConnectionSettingsLoad loaded = LoadConnectionSettings(connection, programFolder);
    if (loaded.messages.isEmpty())
        return connection;
    for (const QString &message : loaded.messages)
        *err << message << Qt::endl;
    *err << "No mail server is contacted until " << ConnectionSettingsFilePath(programFolder)
         << " is mended (ostrivane-cli settings set ...)." << Qt::endl;
    return std::nullopt;
}

} // namespace ostrivane::cli

namespace {

void printUsage(QTextStream &to)
{
    to << "usage: ostrivane-cli [--data-dir DIR] COMMAND [ARGS...]" << Qt::endl << "commands:" << Qt::endl;
    auto sorted = cli::commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const cli::Command &a, const cli::Command &b) { return std::strcmp(a.name, b.name) < 0; });
    for (const cli::Command &c : sorted)
        to << "  " << QString::fromUtf8(c.usage) << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrivane"));

    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    QString dataDir;
    if (args.size() >= 2 && args.first() == QLatin1String("--data-dir")) {
        dataDir = args.at(1);
        args = args.mid(2);
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("help")) {
        printUsage(args.isEmpty() ? err : out);
        return args.isEmpty() ? cli::ExitError : cli::ExitOk;
    }

    const QString name = args.takeFirst();
    const auto &table = cli::commands();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const cli::Command &c) { return name == QLatin1String(c.name); });
    if (found == table.end()) {
        err << "Unknown command: " << name << Qt::endl;
        printUsage(err);
        return cli::ExitError;
    }

    cli::Context context;
    context.programFolder = ProgramFolder(dataDir);
    context.clock = &systemClock();
    context.out = &out;
    context.err = &err;

    // Start-up as the desktop program does it, without the window: defaults, the default data
    // folders, then the settings file. A first run writes nothing until something is saved.
    SetDefaultSettings(context.settings, context.programFolder);
    // The program folder may lie several levels below an existing one (~/.local/share).
    if (!QDir().mkpath(context.programFolder))
        err << "Cannot create the folder " << context.programFolder << Qt::endl;
    for (const QString &problem : CreateDataFolders(context.settings))
        err << problem << Qt::endl;
    // No first-run repairs here: the CLI writes no settings file on its own, so they would run
    // again on every command and re-date the first form posts a check has filed. The desktop
    // program runs them once, on the run that creates the settings file.
    const SettingsLoad loaded = LoadSettings(context.settings, context.programFolder);
    if (!loaded.message.isEmpty())
        err << loaded.message << Qt::endl;

    const int status = found->run(context, args);
    out.flush();
    err.flush();
    return status;
}
