/*
 * Turns the events pane's commands into decisions and file changes. EventDeleteQuestion picks the
 * question for a list and marker, EventDeleteAction maps the answer, or the lack of a question, to
 * one action, and ApplyEventAction and ClearSentLists then change each selected file in turn. They
 * gather one message per failing file instead of stopping. The remaining functions give the pane
 * its fixed dialog texts, decide which buttons show, and build the information dialog's labels
 * from an event's stored values.
 */
#include "events/event_pane.h"

#include "events/composer_rules.h"

#include "events/address_list.h"
#include "events/event_editing.h"
#include "events/event_file.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"

#include <QFile>

namespace ostrivane::events {

using namespace foundation;

// Only two pairings ask first: an active list with no marker offers deactivation instead, and the
// deleted list with any marker but NextDeactivate offers erasing for good. Every other pairing
// acts without asking.
DeleteQuestion EventDeleteQuestion(EventStatusIndex list, DeleteMarker marker)
{
    if (list == EventStatusIndex::Active && marker == DeleteMarker::None)
        return DeleteQuestion::DeactivateInstead;
    if (list == EventStatusIndex::Deleted && marker != DeleteMarker::NextDeactivate)
        return DeleteQuestion::EraseForGood;
    return DeleteQuestion::None;
}

EventAction EventDeleteAction(EventStatusIndex list, DeleteMarker marker, Answer answer)
{
    switch (EventDeleteQuestion(list, marker)) {
    case DeleteQuestion::DeactivateInstead:
        return answer == Answer::Yes ? EventAction::Deactivate
             : answer == Answer::No  ? EventAction::MarkDeleted
                                     : EventAction::Nothing;
    case DeleteQuestion::EraseForGood:
        return answer == Answer::Yes ? EventAction::Erase : EventAction::Nothing;
    // With no question the marker alone decides. For example, the inactive list with marker None
    // marks events deleted, and the deleted list with NextDeactivate makes them inactive again.
    case DeleteQuestion::None:
        break;
    }
    // Deactivate from any list brings a deleted event back as inactive.
    return marker == DeleteMarker::NextDeactivate ? EventAction::Deactivate : EventAction::MarkDeleted;
}

// Every path is tried even after an earlier one fails. Nothing leaves done as success, so it never
// adds a failure line.
QStringList ApplyEventAction(const QStringList &paths, EventAction action)
{
    QStringList failures;
    for (const QString &path : paths) {
        Status done = Status::success();
        switch (action) {
        case EventAction::Nothing:
            break;
        case EventAction::Activate:
            done = SetEventValue(path, EventKey::EventStatus, StatusActive);
            break;
        case EventAction::Deactivate:
            done = SetEventValue(path, EventKey::EventStatus, StatusInactive);
            break;
        case EventAction::MarkDeleted:
            done = SetEventValue(path, EventKey::EventStatus, StatusDeleted);
            break;
        case EventAction::Erase:
            done = EraseEventFile(path);
            break;
        }
        if (!done)
            failures << done.message();
    }
    return failures;
}

QStringList ClearSentLists(const QStringList &paths)
{
    QStringList failures;
    // As with ApplyEventAction, a failing file adds its message and the rest are still cleared.
    for (const QString &path : paths)
        if (Status cleared = ClearSentList(path); !cleared)
            failures << cleared.message();
    return failures;
}

QString DeleteEventTitle()
{
    return QStringLiteral("Delete Event");
}

QString DeactivateInsteadQuestion()
{
    return QStringLiteral("Event Messages can be deactivated instead of deleted.\n\n"
                          "Would you like to Deactivate the selected Event(s)?");
}

QString EraseEventsQuestion()
{
    return QStringLiteral("Do you really want to permanentely delete selected Event(s)?");
}

QString ClearSentListQuestion()
{
    return QStringLiteral("All of the database records marked 'Sent' (for selected Event(s) only) will now be "
                          "marked 'Unsent'.\n\nAre you sure you want to do this?");
}

QString RetestEventsQuestion()
{
    return QStringLiteral("Event(s) has been re-activated. Would you like to re-test all queued Events now?");
}

// Only the active list hides Activate, so events in the deleted list can be activated directly.
bool ActivateAvailable(EventStatusIndex list)
{
    return list != EventStatusIndex::Active;
}

bool DeactivateAvailable(EventStatusIndex list)
{
    return list != EventStatusIndex::Inactive;
}

namespace {

QString recipients(int count)
{
    return QStringLiteral("%1 recipient(s)").arg(count);
}

// Addresses written with or without a trailing comma count alike.
int addressCount(const QByteArray &list)
{
    return int(SplitAddressList(list).size());
}

QString priorityText(const QByteArray &priority)
{
    const QString stored = decodeStoredText(priority);
    // The word comes from the raw stored bytes, so only exactly "5", "3" or "1" get a name. "3"
    // gives "3 (normal)", while "2" or " 3" give "user defined".
    const char *word = priority == "5" ? "low" : priority == "3" ? "normal" : priority == "1" ? "high" : "user defined";
    return QStringLiteral("%1 (%2)").arg(stored, QLatin1String(word));
}

} // namespace

EventInformation EventInformationTexts(const MessageEvent &event)
{
    EventInformation info;
    const QByteArray &to = event.value(EventKey::To);
    // To counts commas, unlike CC, which is split as an address list: "a@x,b@y," gives 2
    // recipient(s) but "a@x,b@y" gives 1.
    info.to = to == AllDatabaseRecipients ? QStringLiteral("Everyone on Database")
                                          : recipients(CountOccurrences(to, ","));
    info.cc = recipients(addressCount(event.value(EventKey::CC)));
    info.subject = decodeStoredText(event.value(EventKey::Subject));
    // Only entries closed by "; " are counted, so a last attachment written without it adds
    // nothing.
    info.attachments = QStringLiteral("%1 file(s)").arg(CountOccurrences(event.value(EventKey::Attachments), "; "));
    info.message = QStringLiteral("%1 word(s)").arg(WordCount(event.value(EventKey::MessageText)));
    info.encoding = decodeStoredText(event.value(EventKey::Encoding));
    // Said here too: the event may have been saved before anyone read the composer's warning.
    const QString warning = EncodingWarning(event.value(EventKey::Encoding), event.value(EventKey::Attachments));
    if (!warning.isEmpty())
        info.encoding += QLatin1Char('\n') + warning;
    info.priority = priorityText(event.value(EventKey::Priority));
    // The stored path is made local first; both the shown file name and the definition's title
    // come from it. A definition that cannot be opened leaves empty brackets, as in "file.ddb ()".
    const QString definition = storedPathToLocal(event.value(EventKey::Database));
    info.database = QStringLiteral("%1 (%2)").arg(FileNameOfPath(definition),
                                                  decodeStoredText(store::OpenDefinition(definition)));
    info.sendMode = decodeStoredText(event.value(EventKey::SendMode));
    // The sent-to list is counted by its commas, the same way as the To value.
    info.sentTo = recipients(CountOccurrences(event.value(EventKey::EMailList), ","));
    info.testEvent = decodeStoredText(event.value(EventKey::TestFrequency));
    info.status = decodeStoredText(event.value(EventKey::EventStatus));
    const QByteArray &history = event.value(EventKey::EventHistory);
    info.history = history.isEmpty() ? QStringLiteral("No History.") : decodeStoredText(history);
    return info;
}

} // namespace ostrivane::events
