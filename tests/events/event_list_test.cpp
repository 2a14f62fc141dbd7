/*
 * Checks the event list built from the events folder and the first-run repair of event files. The
 * list test writes events by hand, including one whose database is missing, one of a kind that is
 * never listed and one that does not parse, then asks ListEvents for each status and compares the
 * formatted columns of each row. The repair test writes one event per Database value and reads
 * each file back after FirstRunFixEvents.
 */
#include "common/event_fixtures.h"

#include "events/event_list.h"
#include "events/first_run.h"

using namespace ostrivane;
using namespace ostrivane::events;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

TEST(ListEvents, RowsOfTheChosenStatusInFileOrder)
{
    DataFolder data;
    const QString definition = data.makeClients();
    const QByteArray db = definition.toUtf8();

    // The 3000-byte file shows in the size column whether an attachment entry is counted: one
    // counted entry gives 3K, and counting both would give a larger figure.
    QFile attachment(data.path() + QStringLiteral("/big.bin"));
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write(QByteArray(3000, 'x'));
    attachment.close();
    const QByteArray attachmentPath = attachment.fileName().toUtf8();

    std::array<QByteArray, EventValueCount> later = eventValues(db);
    setValue(later, EventKey::To, "3,5,7,");
    // An event marked Next Deactivate is still listed among the Active events, as the count of two
    // below requires.
    setValue(later, EventKey::EventStatus, "Next Deactivate");
    setValue(later, EventKey::Attachments, attachmentPath + "; " + attachmentPath); // second entry lacks "; "
    setValue(later, EventKey::EventHistory, "16/12/2026 10:00:00 - Sent to 2 recipient(s)\r\nolder line");
    // Written before 00000001.evt, so the order checked below shows that rows follow file names,
    // not the order of writing.
    data.writeEvent(QStringLiteral("00000002.evt"), eventText("SendLaterTimeMessage", "Date(5/1/1999) Time(09:30)", later));

    // The database path points nowhere, so the row is still listed but its Database column comes
    // out empty.
    std::array<QByteArray, EventValueCount> now = eventValues("/gone/Missing.ddb");
    data.writeEvent(QStringLiteral("00000001.evt"), eventText("SendMessageNow", "", now));

    std::array<QByteArray, EventValueCount> condition = eventValues(db);
    setValue(condition, EventKey::EventStatus, "Inactive");
    data.writeEvent(QStringLiteral("00000003.evt"), eventText("SendConditionalMessage", "%Day% is equal to \"1\"", condition));

    data.writeEvent(QStringLiteral("00000004.evt"), eventText("SendSometime", "", eventValues(db))); // never listed
    // A file that does not parse as an event is skipped without stopping the listing.
    data.writeEvent(QStringLiteral("00000005.evt"), "broken");

    // Active holds 00000001 and 00000002; 00000003 is Inactive, 00000004 is of a kind never listed
    // and 00000005 is unreadable.
    const std::vector<EventListRow> active = ListEvents(data.settings, "Active");
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(FileNameOfPath(active[0].filePath), QStringLiteral("00000001.evt"));
    EXPECT_EQ(active[0].sendOn, "Queue / Receive");
    EXPECT_EQ(active[0].database, ""); // the definition is gone
    EXPECT_EQ(active[0].to, "Everyone on Database");
    EXPECT_EQ(active[0].size, "1K");
    EXPECT_EQ(active[0].lastSent, "");

    // The send-later parameters Date(5/1/1999) Time(09:30) come out as the date, the time and a
    // trailing space.
    EXPECT_EQ(active[1].sendOn, "5/1/1999 09:30 ");
    EXPECT_EQ(active[1].database, "Clients");
    // The To list "3,5,7," counts three record numbers.
    EXPECT_EQ(active[1].to, "3 recipient(s)");
    EXPECT_EQ(active[1].subject, "Thank you");
    EXPECT_EQ(active[1].size, "3K"); // (3000 + 21) / 1024 + 1: only the entry closed by "; " counts
    // Last Sent is the timestamp before " - " on the first history line; the older line plays no
    // part.
    EXPECT_EQ(active[1].lastSent, "16/12/2026 10:00:00");

    const std::vector<EventListRow> inactive = ListEvents(data.settings, "Inactive");
    ASSERT_EQ(inactive.size(), 1u);
    // A conditional event shows Condition in the Send On column.
    EXPECT_EQ(inactive[0].sendOn, "Condition");
    EXPECT_TRUE(ListEvents(data.settings, "Deleted").empty());
}

// A bare file name gains the databases folder in front, while full Windows and Unix paths are kept
// as written.
TEST(FirstRunFixEvents, PutsBareDatabaseNamesInTheDatabasesFolder)
{
    DataFolder data;
    const struct
    {
        const char *file;
        QByteArray database;
        QByteArray expected;
    } cases[] = {
        {"00000001.evt", "Clients.ddb", data.settings.DatabasesFolder + "Clients.ddb"},
        {"00000002.evt", "C:\\Old\\Clients.ddb", "C:\\Old\\Clients.ddb"},
        {"00000003.evt", "/home/x/Clients.ddb", "/home/x/Clients.ddb"},
        {"00000004.evt", "Clients.ddb", "Clients.ddb"}, // only the three sample files
    };
    for (const auto &c : cases)
        data.writeEvent(QString::fromLatin1(c.file), eventText("SendMessageNow", "", eventValues(c.database)));
    // An empty list of problems means no file failed; each file is then read back through the
    // event reader to check its stored Database value.
    EXPECT_TRUE(FirstRunFixEvents(data.settings).isEmpty());
    for (const auto &c : cases) {
        const std::optional<MessageEvent> event = ReadEventFile(JoinPath(data.settings.eventsFolder(), QString::fromLatin1(c.file)));
        ASSERT_TRUE(event) << c.file;
        EXPECT_EQ(event->value(EventKey::Database), c.expected) << c.file;
    }
}

} // namespace
