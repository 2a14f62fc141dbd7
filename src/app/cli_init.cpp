// "init": the first run without the settings dialog, for installations set up by script.

#include "app/cli_command.h"

#include <QFileInfo>

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace events;
using namespace transport;
using namespace workspace;

namespace {

int runInit(Context &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.fail(QStringLiteral("init takes no arguments."));
    if (QFileInfo::exists(SettingsFilePath(context.programFolder))) {
        *context.out << "Already set up: " << SettingsFilePath(context.programFolder) << Qt::endl;
        return ExitOk;
    }
    // The repairs of a first run: sample events point into the databases folder, the first
    // form posts are dated today. Then the settings file is written, so they run only once.
    const Status repaired = context.workspace.runFirstRunRepairs();
    for (const QString &notice : context.workspace.takeNotices())
        *context.err << notice << Qt::endl;
    if (!repaired)
        return context.fail(repaired.message());
    *context.out << "Settings written to " << SettingsFilePath(context.programFolder) << Qt::endl;
    return ExitOk;
}

} // namespace

OSTRIVANE_CLI_COMMAND("init", "init  (first run: repair sample events and form posts, write the settings file)", runInit);

} // namespace ostrivane::cli
