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
    const Status saved = workspace.saveSettings();
    for (const QString &notice : workspace.takeNotices())
        *err << notice << Qt::endl;
    if (!saved) {
        fail(saved.message());
        return false;
    }
    return true;
}

ConnectionSettings Context::loadConnection() const
{
    for (const QString &message : workspace.connectionProblems())
        *err << message << Qt::endl;
    return workspace.connection();
}

std::optional<ConnectionSettings> Context::connectionForServers() const
{
    const Result<ConnectionSettings> servers = workspace.connectionForServers();
    if (servers.ok())
        return servers.value();
    *err << servers.message() << Qt::endl;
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

    // Start-up as the desktop program does it, without the window: defaults, the default data
    // folders, then the settings file. A first run writes nothing until something is saved; no
    // first-run repairs here, since the CLI writes no settings file on its own, so they would run
    // again on every command and re-date the first form posts a check has filed ("init" runs them).
    Workspace workspace(systemClock());
    workspace.open(ProgramFolder(dataDir));
    for (const QString &problem : workspace.openMessages())
        err << problem << Qt::endl;
    cli::Context context(workspace, out, err);

    const int status = found->run(context, args);
    out.flush();
    err.flush();
    return status;
}
