/*
 * Maps an event's stored Database value to the two files it reads. Both fall back to a file of the
 * same name in the settings' databases folder, and an empty file name gives an empty path.
 */
#include "events/event_database.h"

#include "events/event_file.h"
#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"

#include <QFileInfo>

namespace ostrivane::events {

using namespace foundation;

QString EventRecordFile(const Settings &settings, const MessageEvent &event)
{
    const QByteArray name = ChangeExtension(FileNameOfPath(event.value(EventKey::Database)), QByteArrayLiteral("dbe"));
    return name.isEmpty() ? QString() : JoinPath(settings.databasesFolder(), QString::fromUtf8(name));
}

QString EventDefinitionFile(const Settings &settings, const MessageEvent &event)
{
    const QByteArray &stored = event.value(EventKey::Database);
    const QString direct = storedPathToLocal(stored);
    // The stored path is used as it is only when it is absolute and names an existing file.
    if (QFileInfo(direct).isAbsolute() && QFileInfo(direct).isFile())
        return direct;
    const QByteArray name = FileNameOfPath(stored);
    return name.isEmpty() ? QString() : JoinPath(settings.databasesFolder(), QString::fromUtf8(name));
}

} // namespace ostrivane::events
