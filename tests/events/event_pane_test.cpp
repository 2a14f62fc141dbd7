/*
 * Tests the event pane's logic and file actions: which question a delete asks in each status list
 * and what each answer then does, how ApplyEventAction rewrites or removes event files, clearing
 * of sent-to lists, and the texts of the event information dialog. Each test builds its inputs as
 * a table of rows and checks every row against the function under test, labelling a failure with
 * the row's name or label.
 */
#include "common/event_fixtures.h"

#include "events/event_pane.h"

#include <QFileInfo>

using namespace ostrivane;
using namespace ostrivane::events;
using namespace ostrivane::foundation;
using namespace ostrivane::testing;

namespace {

// Short names for the three status lists the pane shows.
constexpr auto Active = EventStatusIndex::Active;
constexpr auto Inactive = EventStatusIndex::Inactive;
constexpr auto Deleted = EventStatusIndex::Deleted;

TEST(EventDeleteLogic, QuestionAndActionForEveryListMarkerAndAnswer)
{
    struct Case
    {
        const char *label;
        EventStatusIndex list;
        DeleteMarker marker;
        DeleteQuestion question;
        EventAction yes, no, cancel;
    };
    // Nine rows, three lists by three markers. Only the Delete key among active events and any
    // delete among deleted events ask a question; where none is asked, all three answers give the
    // same action. No to DeactivateInstead marks the event deleted, while No or Cancel to
    // EraseForGood does nothing.
    const Case cases[] = {
        {"Delete key among active events asks", Active, DeleteMarker::None, DeleteQuestion::DeactivateInstead,
         EventAction::Deactivate, EventAction::MarkDeleted, EventAction::Nothing},
        {"Deactivate button among active events", Active, DeleteMarker::NextDeactivate, DeleteQuestion::None,
         EventAction::Deactivate, EventAction::Deactivate, EventAction::Deactivate},
        {"Delete button among active events", Active, DeleteMarker::Unconditional, DeleteQuestion::None,
         EventAction::MarkDeleted, EventAction::MarkDeleted, EventAction::MarkDeleted},
        {"Delete key among inactive events", Inactive, DeleteMarker::None, DeleteQuestion::None,
         EventAction::MarkDeleted, EventAction::MarkDeleted, EventAction::MarkDeleted},
        {"Deactivate button among inactive events", Inactive, DeleteMarker::NextDeactivate, DeleteQuestion::None,
         EventAction::Deactivate, EventAction::Deactivate, EventAction::Deactivate},
        {"Delete button among inactive events", Inactive, DeleteMarker::Unconditional, DeleteQuestion::None,
         EventAction::MarkDeleted, EventAction::MarkDeleted, EventAction::MarkDeleted},
        {"Deactivate brings deleted events back", Deleted, DeleteMarker::NextDeactivate, DeleteQuestion::None,
         EventAction::Deactivate, EventAction::Deactivate, EventAction::Deactivate},
        {"Delete key among deleted events asks", Deleted, DeleteMarker::None, DeleteQuestion::EraseForGood,
         EventAction::Erase, EventAction::Nothing, EventAction::Nothing},
        {"Delete button among deleted events asks", Deleted, DeleteMarker::Unconditional, DeleteQuestion::EraseForGood,
         EventAction::Erase, EventAction::Nothing, EventAction::Nothing},
    };
    // The question and the action for each of the three answers are checked separately, so a
    // failure shows which of the four went wrong.
    for (const Case &c : cases) {
        EXPECT_EQ(EventDeleteQuestion(c.list, c.marker), c.question) << c.label;
        EXPECT_EQ(EventDeleteAction(c.list, c.marker, Answer::Yes), c.yes) << c.label;
        EXPECT_EQ(EventDeleteAction(c.list, c.marker, Answer::No), c.no) << c.label;
        EXPECT_EQ(EventDeleteAction(c.list, c.marker, Answer::Cancel), c.cancel) << c.label;
    }
}

TEST(ApplyEventAction, SetsTheStatusOrRemovesTheFileAndKeepsTheRest)
{
    DataFolder data;
    const QByteArray db = data.makeClients().toUtf8();
    std::array<QByteArray, EventValueCount> values = eventValues(db);
    // The sent-to list "1,2," is there to show that a status change leaves the other values alone.
    setValue(values, EventKey::EMailList, "1,2,");
    const QByteArray original = eventText("SendMessageNow", "", values);

    struct Case
    {
        EventAction action;
        const char *status; // nullptr: the file is gone
    };
    // Each round rewrites all three files from the same original, whose status is Active, so every
    // action starts from the same event.
    for (const Case &c : {Case{EventAction::Deactivate, "Inactive"}, Case{EventAction::MarkDeleted, "Deleted"},
                          Case{EventAction::Activate, "Active"}, Case{EventAction::Erase, nullptr}}) {
        const QString first = data.writeEvent(QStringLiteral("00000001.evt"), original);
        const QString second = data.writeEvent(QStringLiteral("00000002.evt"), original);
        const QString untouched = data.writeEvent(QStringLiteral("00000003.evt"), original);
        // Only the first two paths are passed; the third must stay byte for byte as written.
        EXPECT_TRUE(ApplyEventAction({first, second}, c.action).isEmpty());
        for (const QString &path : {first, second}) {
            // A null status marks Erase, whose files must be gone rather than rewritten.
            if (!c.status) {
                EXPECT_FALSE(QFile::exists(path));
                continue;
            }
            const std::optional<MessageEvent> event = ReadEventFile(path);
            ASSERT_TRUE(event.has_value());
            EXPECT_EQ(event->value(EventKey::EventStatus), c.status);
            EXPECT_EQ(event->value(EventKey::EMailList), "1,2,"); // nothing else changes
        }
        QFile kept(untouched);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), original);
    }
    // Erasing a path that does not exist yields one problem entry instead of an empty list.
    EXPECT_EQ(ApplyEventAction({data.path() + QStringLiteral("/events/missing.evt")}, EventAction::Erase).size(), 1);
}

TEST(ClearSentLists, EmptiesOnlyTheSentToListAndKeepsTheStatus)
{
    DataFolder data;
    std::array<QByteArray, EventValueCount> values = eventValues(data.makeClients().toUtf8());
    setValue(values, EventKey::EMailList, "1,2,3,");
    setValue(values, EventKey::EventStatus, "Inactive");
    const QString path = data.writeEvent(QStringLiteral("00000001.evt"), eventText("SendMessageNow", "", values));
    // An empty return means no file failed.
    EXPECT_TRUE(ClearSentLists({path}).isEmpty());
    const MessageEvent event = data.readEvent(QStringLiteral("00000001.evt"));
    EXPECT_EQ(event.value(EventKey::EMailList), "");
    EXPECT_EQ(event.value(EventKey::EventStatus), "Inactive");
}

TEST(EventInformationTexts, LabelsOfTheInformationDialog)
{
    DataFolder data;
    const QString definition = data.makeClients();
    struct Case
    {
        const char *label;
        EventKey key;
        QByteArray value;
        // Pointer to the EventInformation member the row checks, so one loop covers every field of
        // the dialog.
        QString EventInformation::*field;
        QString shown;
    };
    // The same file name under a Windows folder: the dialog still shows the name but finds no
    // database title, giving " ()".
    const QByteArray windowsPath = "C:\\Data\\" + QFileInfo(definition).fileName().toUtf8();
    // CC counts addresses split by commas or semicolons, with or without spaces, and an empty CC
    // counts zero; attachments count entries closed by "; "; a double space and a trailing space
    // add no word; priorities 1, 3 and 5 are named and any other is user defined.
    const Case cases[] = {
        {"everyone", EventKey::To, "((all database))", &EventInformation::to, QStringLiteral("Everyone on Database")},
        {"chosen records", EventKey::To, "3,5,7,", &EventInformation::to, QStringLiteral("3 recipient(s)")},
        {"cc without trailing comma", EventKey::CC, "a@example.com, b@example.com", &EventInformation::cc,
         QStringLiteral("2 recipient(s)")},
        {"cc empty", EventKey::CC, "", &EventInformation::cc, QStringLiteral("0 recipient(s)")},
        {"cc with semicolons", EventKey::CC, "a@example.com; b@example.com;c@example.com", &EventInformation::cc,
         QStringLiteral("3 recipient(s)")},
        {"attachments", EventKey::Attachments, "/a.txt; /b.txt; ", &EventInformation::attachments,
         QStringLiteral("2 file(s)")},
        {"words", EventKey::MessageText, "Dear  %Name%, thanks a lot ", &EventInformation::message,
         QStringLiteral("5 word(s)")}, // the end of the text counts as a neighbour,
        {"no words", EventKey::MessageText, "", &EventInformation::message, QStringLiteral("0 word(s)")},
        {"normal", EventKey::Priority, "3", &EventInformation::priority, QStringLiteral("3 (normal)")},
        {"low", EventKey::Priority, "5", &EventInformation::priority, QStringLiteral("5 (low)")},
        {"high", EventKey::Priority, "1", &EventInformation::priority, QStringLiteral("1 (high)")},
        {"other", EventKey::Priority, "4", &EventInformation::priority, QStringLiteral("4 (user defined)")},
        {"database", EventKey::Database, definition.toUtf8(), &EventInformation::database,
         QFileInfo(definition).fileName() + QStringLiteral(" (Clients)")},
        {"database from Windows", EventKey::Database, windowsPath, &EventInformation::database,
         QFileInfo(definition).fileName() + QStringLiteral(" ()")},
        {"sent to", EventKey::EMailList, "1,2,", &EventInformation::sentTo, QStringLiteral("2 recipient(s)")},
        {"no history", EventKey::EventHistory, "", &EventInformation::history, QStringLiteral("No History.")},
        {"history", EventKey::EventHistory, "line one\r\nline two", &EventInformation::history,
         QStringLiteral("line one\r\nline two")},
    };
    for (const Case &c : cases) {
        // Every row starts from the send-now values, so only the key under test differs.
        std::array<QByteArray, EventValueCount> values = eventValues(definition.toUtf8());
        setValue(values, c.key, c.value);
        // Parsed from text rather than from a file, since EventInformationTexts needs only the
        // parsed event.
        const std::optional<MessageEvent> event = ParseEventText(eventText("SendMessageNow", "", values));
        ASSERT_TRUE(event.has_value()) << c.label;
        EXPECT_EQ(EventInformationTexts(*event).*c.field, c.shown) << c.label;
    }
}

} // namespace
