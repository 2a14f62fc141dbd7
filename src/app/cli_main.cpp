// ostrivane-cli: the program's core without a window, for scripts, cron and tests.

#include "app/cli_command.h"
#include "foundation/clock.h"
#include "foundation/heap_tuning.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

using namespace ostrivane;

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace events;
using namespace transport;
using namespace workspace;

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
    to << "usage: ostrivane-cli [--data-dir DIR] COMMAND [ARGS...]" << Qt::endl
       << "       ostrivane-cli COMMAND --help | --version | --help" << Qt::endl
       << "  --verbose: print the progress of check and test-events also when not on a terminal; --quiet: errors only"
       << Qt::endl
       << "  values from mail and files are printed with control and bidi characters as escapes (\\x1b, \\u202e;"
       << Qt::endl
       << "  \\t \\r \\n inside a one-line field); the files keep them as they are" << Qt::endl
       << "commands:" << Qt::endl;
    auto sorted = cli::commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const cli::Command &a, const cli::Command &b) { return std::strcmp(a.name, b.name) < 0; });
    for (const cli::Command &c : sorted)
        to << "  " << QString::fromUtf8(c.usage) << Qt::endl;
    to << "exit status: 0 done, 1 some items failed, 2 usage or settings error, 3 mail server error, "
          "130 stopped (SIGINT or SIGTERM)"
       << Qt::endl;
}

// Remove the folders a command created when it failed: a mistyped call leaves no data folder.
void removeCreatedFolders(const QString &programFolder, const QStringList &created)
{
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        QDir().rmdir(*it); // only ever removes an empty folder
    QDir().rmdir(programFolder);
}

} // namespace

int main(int argc, char *argv[])
{
    ostrivane::foundation::KeepFreedHeapForReuse();
    ostrivane::foundation::PinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrivane"));

    QTextStream out(stdout);
    QTextStream err(stderr);

    // Options before the command: --data-dir DIR or --data-dir=DIR, --help, --version.
    QStringList args = app.arguments().mid(1);
    QString dataDir;
    QStringList laterOptions;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--data-dir") && !args.isEmpty()) {
            dataDir = args.takeFirst();
        } else if (option.startsWith(QLatin1String("--data-dir="))) {
            dataDir = option.mid(11);
        } else if (option == QLatin1String("--help")) {
            printUsage(out);
            return cli::ExitOk;
        } else if (option == QLatin1String("--verbose") || option == QLatin1String("--quiet")) {
            laterOptions.append(option); // taken up with the command's own arguments
        } else if (option == QLatin1String("--version")) {
            out << "ostrivane-cli " << QStringLiteral(OSTRIVANE_VERSION) << Qt::endl;
            return cli::ExitOk;
        } else {
            err << "Unknown option: " << option << Qt::endl;
            printUsage(err);
            return cli::ExitError;
        }
    }
    if (args.isEmpty() || args.first() == QLatin1String("help")) {
        printUsage(args.isEmpty() ? err : out);
        return args.isEmpty() ? cli::ExitError : cli::ExitOk;
    }
    args += laterOptions;

    const QString name = args.takeFirst();
    const auto &table = cli::commands();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const cli::Command &c) { return name == QLatin1String(c.name); });
    if (found == table.end()) {
        err << "Unknown command: " << name << Qt::endl;
        printUsage(err);
        return cli::ExitError;
    }
    // "COMMAND --help": that command's usage, before anything is opened.
    if (args.size() == 1 && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
        out << "usage: ostrivane-cli [--data-dir DIR] " << QString::fromUtf8(found->usage) << Qt::endl;
        return cli::ExitOk;
    }

    // Start-up as the desktop program does it, without the window: defaults, the default data
    // folders, then the settings file. A first run writes nothing until something is saved; no
    // first-run repairs here, since the CLI writes no settings file on its own, so they would run
    // again on every command and re-date the first form posts a check has filed ("init" runs them).
    const QString programFolder = foundation::ProgramFolder(dataDir);
    const bool existed = QFileInfo::exists(programFolder);
    workspace::Workspace workspace(foundation::systemClock());
    workspace.open(programFolder);
    for (const QString &problem : workspace.openMessages())
        err << problem << Qt::endl;
    cli::Context context(workspace, out, err);
    // --verbose and --quiet may stand anywhere after the command too, as users type them.
    for (qsizetype i = args.size() - 1; i >= 0; --i) {
        if (args.at(i) == QLatin1String("--verbose") || args.at(i) == QLatin1String("-v")) {
            context.verbosity = cli::Context::Verbosity::Verbose;
            args.removeAt(i);
        } else if (args.at(i) == QLatin1String("--quiet") || args.at(i) == QLatin1String("-q")) {
            context.verbosity = cli::Context::Verbosity::Quiet;
            args.removeAt(i);
        }
    }

    const int status = found->run(context, args);
    out.flush();
    err.flush();
    if (status == cli::ExitError && !existed) {
        const foundation::Settings &s = workspace.settings();
        removeCreatedFolders(programFolder, {s.databasesFolder(), s.eventsFolder(), s.mailTempFolder(), s.formPostsFolder()});
    }
    return status;
}
