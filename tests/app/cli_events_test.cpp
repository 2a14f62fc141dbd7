/*
 * Runs the ostrivane-cli event commands against a data folder holding a Clients database with two
 * records and four event files. The constructor writes all four from one shared value array,
 * changing a few values between files. Each test calls run, which starts the CLI in that folder
 * and returns its exit code and decoded output. The tests check the events listing for each
 * status, the refusal of oversized or malformed event files with a reason on standard error, the
 * dry-run evaluation of events at a chosen minute, and merge previews for one record.
 */
#include "common/event_fixtures.h"

#include "common/cli_runner.h"

#include <QFileInfo>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::testing;

namespace {

// exitCode starts at -1 so an unfilled result never passes as success. The output is kept as
// QString so the tests can compare it with QStringLiteral text.
struct CliRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

class CliEventsTest : public ::testing::Test
{
protected:
    // Ann's month is December and Bob's is March, which is what the conditional event's
    // %CurrentMonth% test picks between.
    CliEventsTest()
    {
        data.makeClients();
        data.addRecord({"Ann", "ann@example.com", "December", "16"});
        data.addRecord({"Bob", "bob@example.com", "March", "2"});

        // Changes to v accumulate, so each file inherits everything set for the files before it
        // unless a value is set again. Event 4 therefore keeps event 3's subject "See you" and its
        // on-demand frequency.
        std::array<QByteArray, EventValueCount> v = eventValues(data.definition.toUtf8());
        data.writeEvent(QStringLiteral("00000001.evt"), eventText("SendMessageNow", "", v));
        setValue(v, EventKey::TestFrequency, "Check Every Minute");
        setValue(v, EventKey::EventHistory, "16/12/2026 08:00:00 - Sent to 1 recipient(s)");
        data.writeEvent(QStringLiteral("00000002.evt"),
                        eventText("SendConditionalMessage", "%Month% is equal to \"%CurrentMonth%\"", v));
        // The history is reset so that event 3 and event 4 show an empty last-sent column in the
        // listing.
        setValue(v, EventKey::EventHistory, "");
        setValue(v, EventKey::TestFrequency, "Check on Demand");
        setValue(v, EventKey::Subject, "See you");
        data.writeEvent(QStringLiteral("00000003.evt"),
                        eventText("SendLaterTimeMessage", "Date(16/12/2026) Time(09:30)", v));
        setValue(v, EventKey::EventStatus, "Inactive");
        data.writeEvent(QStringLiteral("00000004.evt"), eventText("SendMessageNow", "", v));
    }

    CliRun run(const QStringList &args) const
    {
        const testsupport::CliRun r = testsupport::runCli(data.path(), args);
        return {r.exitCode, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
    }

    DataFolder data;
};

// Each row has the file, the timing, the database, the recipients, the subject, the size and the
// date from the history line. Event 2's last column is "16/12/2026 08:00:00", the part of its
// history line before " - ".
TEST_F(CliEventsTest, EventsListsRowsOfAStatus)
{
    const CliRun active = run({QStringLiteral("events")});
    ASSERT_EQ(active.exitCode, 0) << active.err.toStdString();
    EXPECT_EQ(active.out, QStringLiteral("00000001.evt\tQueue / Receive\tClients\tEveryone on Database\tThank you\t1K\t\n"
                                         "00000002.evt\tCondition\tClients\tEveryone on Database\tThank you\t1K\t16/12/2026 08:00:00\n"
                                         "00000003.evt\t16/12/2026 09:30 \tClients\tEveryone on Database\tSee you\t1K\t\n"));
    const CliRun inactive = run({QStringLiteral("events"), QStringLiteral("inactive")});
    EXPECT_EQ(inactive.out, QStringLiteral("00000004.evt\tQueue / Receive\tClients\tEveryone on Database\tSee you\t1K\t\n"));
    // A status with no events prints nothing, while an unknown status word is a usage error with
    // exit code 2.
    EXPECT_EQ(run({QStringLiteral("events"), QStringLiteral("deleted")}).out, QString());
    EXPECT_EQ(run({QStringLiteral("events"), QStringLiteral("sleeping")}).exitCode, 2);
}

// The file is resized to (64 << 20) + 1 = 67,108,865 bytes, one byte over the limit.
TEST_F(CliEventsTest, EventsSkipsAFileLargerThanAnyRealOne)
{
    // A readable event followed by a hole to just over 64 MB: sparse, so it costs no disk.
    const QString path = data.writeEvent(QStringLiteral("00000005.evt"),
                                         eventText("SendMessageNow", "", eventValues(data.definition.toUtf8())));
    QFile huge(path);
    ASSERT_TRUE(huge.resize((qint64(64) << 20) + 1));

    const CliRun active = run({QStringLiteral("events")});
    // Exit code 1 means some file was skipped, while the three readable active events are still
    // listed.
    ASSERT_EQ(active.exitCode, 1) << active.err.toStdString();
    EXPECT_EQ(active.out.count(QLatin1Char('\n')), 3);
    EXPECT_FALSE(active.out.contains(QLatin1String("00000005.evt")));
    EXPECT_EQ(active.err, QStringLiteral("00000005.evt: the file is 64.0 MB, more than the 64 MB any event file can be\n"));

    // Nothing reads it, and an edit does not replace it unread (its sent-to list would go).
    EXPECT_FALSE(ReadEventFile(path).has_value());
    // The draft points at the oversized file, so writing it would mean replacing a file that
    // cannot be read first. The write must fail and leave the size unchanged.
    EventDraft draft;
    draft.filePath = path;
    draft.timingText = "SendMessageNow";
    EXPECT_FALSE(WriteEventFile(draft, data.settings.eventsFolder()).ok());
    EXPECT_EQ(QFileInfo(path).size(), (qint64(64) << 20) + 1);
}

// Four broken variants of a valid file: the status in lower case, the status block removed, the
// text cut before the last line of 30 full stops, and an empty file.
TEST_F(CliEventsTest, EventsNamesEveryFileItCannotReadWithTheReason)
{
    const QByteArray good = eventText("SendMessageNow", "", eventValues(data.definition.toUtf8()));
    const QByteArray statusBlock = "EventStatus:\r\nActive\r\n" + QByteArray(30, '.') + "\r\n";
    data.writeEvent(QStringLiteral("00000005.evt"), QByteArray(good).replace(statusBlock, "EventStatus:\r\nactive\r\n" + QByteArray(30, '.') + "\r\n"));
    data.writeEvent(QStringLiteral("00000006.evt"), QByteArray(good).replace(statusBlock, QByteArray()));
    // Cutting at the last 30-dot line leaves EventHistory, the final value, with no terminator.
    data.writeEvent(QStringLiteral("00000007.evt"), good.left(good.lastIndexOf(QByteArray(30, '.'))));
    data.writeEvent(QStringLiteral("00000008.evt"), QByteArray());
    const QString expectedErr = QStringLiteral(
        "00000005.evt: the status \"active\" is not one of Active, Inactive, Deleted or Next Deactivate (letter case counts)\n"
        "00000006.evt: the block \"EventStatus:\" is missing\n"
        "00000007.evt: the value of \"EventHistory:\" runs to the end of the file (no line of 30 full stops ends it)\n"
        "00000008.evt: the file is empty\n");

    // Every list names them; the readable events are listed as before.
    const struct
    {
        const char *status;
        int rows;
    } cases[] = {{"active", 3}, {"inactive", 1}, {"deleted", 0}};
    // An unreadable file has no known status, so it is reported under every status. The row counts
    // 3, 1 and 0 are the fixture's own events, as listed before.
    for (const auto &c : cases) {
        const CliRun result = run({QStringLiteral("events"), QLatin1String(c.status)});
        EXPECT_EQ(result.exitCode, 1) << c.status;
        EXPECT_EQ(result.out.count(QLatin1Char('\n')), c.rows) << c.status;
        EXPECT_EQ(result.err, expectedErr) << c.status;
    }
}

// A dry run prints each due event's file name followed by the matched record numbers, each with a
// trailing comma.
TEST_F(CliEventsTest, DryRunPassAtAChosenMinute)
{
    const struct
    {
        const char *name;
        QStringList args;
        QString expected;
    } cases[] = {
        {"all events, in the date event's minute",
         {QStringLiteral("--at"), QStringLiteral("2026-12-16 09:30")},
         QStringLiteral("00000001.evt,1,2,\n00000002.evt,1,\n00000003.evt,1,2,\n")},
        {"the next minute", {QStringLiteral("--at"), QStringLiteral("2026-12-16 09:31")},
         QStringLiteral("00000001.evt,1,2,\n00000002.evt,1,\n")},
        {"a timer tick tests no on-demand event", {QStringLiteral("--at"), QStringLiteral("2026-03-01 10:00"), QStringLiteral("--tick")},
         QStringLiteral("00000002.evt,2,\n")},
        {"nothing due", {QStringLiteral("--tick"), QStringLiteral("--at"), QStringLiteral("2026-07-01 10:00")},
         QStringLiteral("No Events to Process.\n")},
    };
    for (const auto &c : cases) {
        const CliRun result = run(QStringList{QStringLiteral("test-events"), QStringLiteral("--dry-run")} + c.args);
        EXPECT_EQ(result.exitCode, 0) << c.name << result.err.toStdString();
        EXPECT_EQ(result.out, c.expected) << c.name;
    }
    // "tomorrow" is not a date and minute, so the command fails with exit code 2.
    EXPECT_EQ(run({QStringLiteral("test-events"), QStringLiteral("--dry-run"), QStringLiteral("--at"), QStringLiteral("tomorrow")}).exitCode, 2);
}

// An event can be named by its file name or by a full path; the argument after it is a record
// number. A record that does not exist (3) or an event file that does not exist fails with exit
// code 2.
TEST_F(CliEventsTest, MergePreviewsOneRecord)
{
    const CliRun byName = run({QStringLiteral("merge"), QStringLiteral("00000001.evt"), QStringLiteral("2")});
    ASSERT_EQ(byName.exitCode, 0) << byName.err.toStdString();
    EXPECT_EQ(byName.out, QStringLiteral("Dear Bob,\nthanks.\n"));
    const QString path = JoinPath(data.settings.eventsFolder(), QStringLiteral("00000003.evt"));
    EXPECT_EQ(run({QStringLiteral("merge"), path, QStringLiteral("1")}).out, QStringLiteral("Dear Ann,\nthanks.\n"));
    EXPECT_EQ(run({QStringLiteral("merge"), QStringLiteral("00000001.evt"), QStringLiteral("3")}).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("merge"), QStringLiteral("00000009.evt"), QStringLiteral("1")}).exitCode, 2);
}

} // namespace
