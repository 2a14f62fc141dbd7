#include "events/event_list.h"

#include "events/event_database.h"
#include "events/event_file.h"
#include "events/scheduler.h"
#include "events/sent_journal.h"
#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"

#include <QFileInfo>

namespace ostrivane::events {

using namespace foundation;
using namespace store;

namespace {

// Attachment sizes plus the message length, in whole kilobytes plus one. Only entries closed
// by "; " count; files that are gone add nothing.
QByteArray sizeText(const MessageEvent &event)
{
    qint64 bytes = event.value(EventKey::MessageText).size();
    const QByteArray &attachments = event.value(EventKey::Attachments);
    const QByteArray separator = QByteArrayLiteral("; ");
    qsizetype start = 0;
    for (qsizetype end = attachments.indexOf(separator); end >= 0; end = attachments.indexOf(separator, start)) {
        const QString path = storedPathToLocal(attachments.mid(start, end - start).trimmed());
        const QFileInfo info(path);
        if (!path.isEmpty() && info.isFile())
            bytes += info.size();
        start = end + separator.size();
    }
    return QByteArray::number(bytes / 1024 + 1) + 'K';
}

// The date and time of the newest send run: the history up to its second space. When the
// newest run could not send the event at all, why: the user must mend it before it goes.
QByteArray lastSentText(const QByteArray &history)
{
    const qsizetype end = history.indexOf('\n');
    const QByteArray newest = (end < 0 ? history : history.left(end)).trimmed();
    if (IsNotSentLine(newest))
        return newest.mid(newest.indexOf(" - ") + 3);
    const qsizetype first = history.indexOf(' ');
    const qsizetype second = first < 0 ? -1 : history.indexOf(' ', first + 1);
    return second < 0 ? history : history.left(second);
}

QByteArray recipientsText(const QByteArray &to)
{
    if (to == AllDatabaseRecipients)
        return QByteArrayLiteral("Everyone on Database");
    return QByteArray::number(to.count(',')) + " recipient(s)";
}

} // namespace

QByteArray SendOnText(const MessageEvent &event)
{
    const QByteArray kind = event.kind();
    if (kind == SendNowKind)
        return QByteArrayLiteral("Queue / Receive");
    if (kind == ConditionalKind)
        return QByteArrayLiteral("Condition");
    if (kind == SendLaterKind)
        return ScheduledDateTime(event.timingText);
    return {};
}

EventListRow EventRow(const QString &filePath, const MessageEvent &event, const QString &definitionFile)
{
    EventListRow row;
    row.filePath = filePath;
    row.sendOn = SendOnText(event);
    row.database = OpenDefinition(definitionFile);
    row.to = recipientsText(event.value(EventKey::To));
    row.subject = event.value(EventKey::Subject);
    row.size = sizeText(event);
    row.lastSent = lastSentText(event.value(EventKey::EventHistory));
    return row;
}

std::vector<EventListRow> ListEvents(const Settings &settings, const QByteArray &status,
                                    std::vector<UnlistedEventFile> *unlisted)
{
    std::vector<EventListRow> rows;
    const QString folder = settings.eventsFolder();
    for (const QString &name : EventFileNames(folder)) {
        const QString path = JoinPath(folder, name);
        // A file too large is refused before it is read; only a file that fails is read again
        // to say why.
        const std::optional<MessageEvent> event = ReadEventFile(path);
        const Status listable = event ? CheckListableEvent(*event) : CheckEventFile(path);
        if (!event || !listable) {
            if (unlisted)
                unlisted->push_back({path, listable.ok() ? QStringLiteral("the file cannot be read") : listable.message()});
            continue;
        }
        const QByteArray &eventStatus = event->value(EventKey::EventStatus);
        const bool listed = eventStatus == status
            || (status == StatusActive && eventStatus == StatusNextDeactivate);
        if (listed)
            rows.push_back(EventRow(path, *event, EventDefinitionFile(settings, *event)));
    }
    return rows;
}

} // namespace ostrivane::events
