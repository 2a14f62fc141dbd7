#include "events/first_run.h"

#include "events/event_file.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"

#include <QFileInfo>

namespace ostrivane::events {

using namespace foundation;

QStringList FirstRunFixEvents(const Settings &settings)
{
    QStringList problems;
    // The sample events name their database by file name alone; put it in the databases folder.
    // A value that already holds a folder ('/' or '\') is left alone.
    for (int n = 1; n <= 3; ++n) {
        const QString path = JoinPath(settings.eventsFolder(), QStringLiteral("%1.evt").arg(n, 8, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(path))
            continue;
        const std::optional<MessageEvent> event = ReadEventFile(path);
        if (!event)
            continue;
        const QByteArray &database = event->value(EventKey::Database);
        if (database.contains('/') || database.contains('\\'))
            continue;
        // Left as it was, the event would look for its database in the wrong folder, and the
        // repair does not run again: the user has to hear of it.
        const Status fixed = SetEventValue(path, EventKey::Database, settings.DatabasesFolder + database);
        if (!fixed)
            problems.append(QStringLiteral("Could not repair the sample event %1: %2").arg(path, fixed.message()));
    }
    return problems;
}

} // namespace ostrivane::events
