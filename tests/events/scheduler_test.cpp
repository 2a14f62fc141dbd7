#include "common/event_fixtures.h"

#include "events/record_numbers.h"
#include "events/record_renumbering.h"
#include "events/scheduler.h"
#include "events/sent_journal.h"
#include "foundation/text_helpers.h"
#include "store/record_edits.h"

#include <QFile>
#include "foundation/clock.h"
#include "foundation/status_sink.h"

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

class RecordingSink : public StatusSink
{
public:
    void SetStatusText(const QString &text) override { status.append(text); }
    void SetProgressText(const QString &text) override { progress.append(text); }
    QStringList status;
    QStringList progress;
};

class SchedulerTest : public ::testing::Test
{
protected:
    SchedulerTest()
        : clock(QDateTime(QDate(2026, 12, 16), QTime(9, 30, 20)))
        , scheduler(data.settings, clock, sink)
    {
        data.makeClients();
        data.addRecord({"Ann", "ann@example.com", "December", "16"});
        data.addRecord({"Bob", "bob@example.com", "March", "2"});
        data.addRecord({"Cy", "cy@example.com", "december", "30"});
        scheduler.setOpenSendWindowHook([this] { ++windowsOpened; });
    }

    std::array<QByteArray, EventValueCount> values(const QByteArray &frequency = "Check on Demand") const
    {
        std::array<QByteArray, EventValueCount> v = eventValues(data.definition.toUtf8());
        setValue(v, EventKey::TestFrequency, frequency);
        return v;
    }

    void writeEvent(const char *name, const QByteArray &kind, const QByteArray &parameters,
                    const std::array<QByteArray, EventValueCount> &v)
    {
        data.writeEvent(QString::fromLatin1(name), eventText(kind, parameters, v));
    }

    QList<QByteArray> jobs() const { return scheduler.QueuedJobs(); }

    DataFolder data;
    FixedClock clock;
    RecordingSink sink;
    Scheduler scheduler;
    int windowsOpened = 0;
};

TEST_F(SchedulerTest, DateEventIsQueuedInItsMinuteOnly)
{
    writeEvent("00000001.evt", "SendLaterTimeMessage", "Date(16/12/2026) Time(09:30)", values());
    writeEvent("00000002.evt", "SendLaterTimeMessage", "Date(16/12/26) Time(09:30)", values()); // never fires
    scheduler.TimerTick();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,1,2,3,"}));
    EXPECT_EQ(windowsOpened, 1);

    scheduler.ClearSendQueue();
    clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 31)));
    scheduler.TimerTick();
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_EQ(sink.progress.last(), QStringLiteral("No Events to Process."));
    // The outcome of the last check or send run stays for the user who looks later.
    EXPECT_TRUE(sink.status.isEmpty());
}

TEST_F(SchedulerTest, OnDemandEventsWaitForATestOfAllEvents)
{
    writeEvent("00000001.evt", "SendMessageNow", "", values("Check on Demand"));
    writeEvent("00000002.evt", "SendConditionalMessage", "%Day% is equal to \"%CurrentDay%\"", values("Check Every Minute"));
    scheduler.TimerTick();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000002.evt,1,"}));
    EXPECT_FALSE(scheduler.TestAllFlag());

    scheduler.ClearSendQueue();
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,1,2,3,", "00000002.evt,1,"}));
    EXPECT_FALSE(scheduler.TestAllFlag()); // lowered at the end of the pass
    EXPECT_TRUE(sink.progress.contains(QStringLiteral("Testing Events. . .")));
    EXPECT_EQ(sink.progress.last(), QString());
}

TEST_F(SchedulerTest, StatusesAndMissingDatabasesAreNotTested)
{
    std::array<QByteArray, EventValueCount> v = values();
    setValue(v, EventKey::EventStatus, "Inactive");
    writeEvent("00000001.evt", "SendMessageNow", "", v);
    setValue(v, EventKey::EventStatus, "Deleted");
    writeEvent("00000002.evt", "SendMessageNow", "", v);
    setValue(v, EventKey::EventStatus, "Next Deactivate");
    writeEvent("00000003.evt", "SendMessageNow", "", v);
    setValue(v, EventKey::EventStatus, "Active");
    setValue(v, EventKey::Database, "/elsewhere/Nothing.ddb");
    writeEvent("00000004.evt", "SendMessageNow", "", v);
    data.writeEvent(QStringLiteral("00000005.evt"), "not an event");
    setValue(v, EventKey::Database, "Clients");
    writeEvent("00000006.evt", "SendMessageNow", "", v); // no extension: no record file
    setValue(v, EventKey::Database, "C:\\Ostrivane\\db\\Clients.ddb");
    writeEvent("00000007.evt", "SendMessageNow", "", v); // from another installation: found by name
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000003.evt,1,2,3,", "00000007.evt,1,2,3,"}));
}

TEST_F(SchedulerTest, CandidateRecordsOfAnEvent)
{
    MessageEvent event;
    event.values = values();
    const QString records = RecordFilePath(data.definition);
    EXPECT_EQ(CandidateRecords(event, data.definition, records), "1,2,3,");
    event.value(EventKey::EMailList) = "2,";
    EXPECT_EQ(CandidateRecords(event, data.definition, records), "1,3,");
    event.value(EventKey::To) = "3,5,";
    EXPECT_EQ(CandidateRecords(event, data.definition, records), "3,5,"); // chosen records are not checked
    event.value(EventKey::To) = AllDatabaseRecipients;
    EXPECT_EQ(CandidateRecords(event, data.definition, records + QStringLiteral(".gone")), "");
}

TEST_F(SchedulerTest, SentToListAndChosenRecipients)
{
    std::array<QByteArray, EventValueCount> v = values();
    setValue(v, EventKey::EMailList, "3,1,");
    writeEvent("00000001.evt", "SendMessageNow", "", v);
    setValue(v, EventKey::To, "2,3,");
    setValue(v, EventKey::EMailList, "");
    writeEvent("00000002.evt", "SendMessageNow", "", v);
    setValue(v, EventKey::To, AllDatabaseRecipients);
    setValue(v, EventKey::EMailList, "1,2,3,");
    writeEvent("00000003.evt", "SendMessageNow", "", v); // everyone reached already
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,2,", "00000002.evt,2,3,"}));
}

TEST_F(SchedulerTest, AJournalOfACutRunCountsAsSentAndAnEmptyChoiceIsNoWork)
{
    std::array<QByteArray, EventValueCount> v = values();
    setValue(v, EventKey::EMailList, "1,");
    writeEvent("00000001.evt", "SendMessageNow", "", v);
    // A run killed after mailing record 3 left its journal, the last number torn.
    QFile journal(SentJournalPath(JoinPath(data.settings.eventsFolder(), QStringLiteral("00000001.evt"))));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("3,2");
    journal.close();
    // "Selected Recipients" with nobody chosen.
    setValue(v, EventKey::To, ",");
    setValue(v, EventKey::EMailList, "");
    writeEvent("00000002.evt", "SendMessageNow", "", v);
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,2,"}));
    EXPECT_EQ(windowsOpened, 1);
}

TEST_F(SchedulerTest, NoEventsShowsNoEventsToProcess)
{
    scheduler.TestAllEvents();
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_EQ(windowsOpened, 0);
    EXPECT_EQ(sink.progress.last(), QStringLiteral("No Events to Process."));
}

TEST_F(SchedulerTest, TwoPassesQueueAJobOnce)
{
    writeEvent("00000001.evt", "SendMessageNow", "", values());
    scheduler.TestAllEvents();
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,1,2,3,"}));
    EXPECT_EQ(scheduler.SendQueueCount(), 1);
    EXPECT_EQ(windowsOpened, 2); // the window is asked again; it is already shown
}

TEST_F(SchedulerTest, RecordsOfAWaitingJobAreNotQueuedAgain)
{
    writeEvent("00000001.evt", "SendMessageNow", "", values());
    scheduler.TestAllEvents();
    data.addRecord({"Di", "di@example.com", "May", "4"});
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,1,2,3,", "00000001.evt,4,"}));

    // Once the send run has emptied the queue (and written the sent-to list), it starts at 0.
    scheduler.ClearSendQueue();
    ASSERT_TRUE(SetEventValue(JoinPath(data.settings.eventsFolder(), QStringLiteral("00000001.evt")),
                              EventKey::EMailList, "1,2,3,4,").ok());
    data.addRecord({"Ed", "ed@example.com", "May", "5"});
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,5,"}));
    EXPECT_EQ(scheduler.SendQueueCount(), 1);
}

TEST_F(SchedulerTest, JobsQueuedBeforeTheRecordsWereRenumberedAreFoundAgainByTheNewNumbers)
{
    writeEvent("00000001.evt", "SendMessageNow", "", values());
    writeEvent("00000002.evt", "SendConditionalMessage", "%Day% is equal to \"%CurrentDay%\"", values());
    std::array<QByteArray, EventValueCount> chosen = values();
    setValue(chosen, EventKey::To, "2,3,"); // Bob and Cy
    writeEvent("00000003.evt", "SendMessageNow", "", chosen);
    scheduler.TestAllEvents();
    data.addRecord({"Eve", "eve@example.com", "May", "5"});
    scheduler.TestAllEvents();
    const QList<QByteArray> queued{"00000001.evt,1,2,3,", "00000002.evt,1,", "00000003.evt,2,3,", "00000001.evt,4,"};
    ASSERT_EQ(jobs(), queued);
    scheduler.refreshStaleJobs(); // the numbers have not changed since the passes
    EXPECT_EQ(jobs(), queued);

    // Another program deletes Ann: Bob, Cy and Eve are records 1 to 3 now.
    data.cache.clear();
    EditableRecords loaded = LoadEditableRecords(data.definition);
    loaded.table.removeRow(0);
    ASSERT_TRUE(SaveRecordEdits(data.settings, data.path(), data.definition, loaded.table, {2, 3, 4}, loaded.state).ok());

    scheduler.refreshStaleJobs();
    // Everyone left, nobody whose day it is, the chosen two by their new numbers; Eve stands in
    // the first job of her event already.
    EXPECT_EQ(jobs(), (QList<QByteArray>{"00000001.evt,1,2,3,", "00000003.evt,1,2,"}));
    EXPECT_EQ(scheduler.SendQueueCount(), 2);
}

TEST_F(SchedulerTest, APassRequestedDuringAPassRunsOnceAfterIt)
{
    writeEvent("00000001.evt", "SendConditionalMessage", "%Name% contains \"\"", values("Check Every Minute"));
    writeEvent("00000002.evt", "SendMessageNow", "", values());
    int requests = 0;
    int passes = 0;
    QObject::connect(&scheduler, &Scheduler::PassFinished, &scheduler, [&passes] { ++passes; });
    scheduler.setOpenSendWindowHook([&] {
        // What the send run it opens could ask for, twice, before the pass has ended.
        if (requests++ == 0) {
            scheduler.TestAllEvents();
            scheduler.TestEvents();
            EXPECT_TRUE(scheduler.isTesting());
        }
    });
    scheduler.TimerTick();
    // The tick alone tests no on-demand event; the request in between has them tested.
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,1,2,3,", "00000002.evt,1,2,3,"}));
    EXPECT_EQ(requests, 2); // one pass after the first, not one per request
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(scheduler.isTesting());
    EXPECT_FALSE(scheduler.TestAllFlag());
}

TEST_F(SchedulerTest, AFullQueueTakesNoMoreJobs)
{
    for (int i = 0; i < SendQueueSize + 2; ++i)
        data.writeEvent(QStringLiteral("%1.evt").arg(i, 8, 10, QLatin1Char('0')), eventText("SendMessageNow", "", values()));
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs().size(), SendQueueSize);
    EXPECT_EQ(jobs().last(), QByteArray("00000900.evt,1,2,3,"));
    // The send run reached the queued ones; the jobs left out are found by the next pass.
    scheduler.ClearSendQueue();
    std::array<QByteArray, EventValueCount> sent = values();
    setValue(sent, EventKey::EMailList, "1,2,3,");
    for (int i = 0; i < SendQueueSize; ++i)
        data.writeEvent(QStringLiteral("%1.evt").arg(i, 8, 10, QLatin1Char('0')), eventText("SendMessageNow", "", sent));
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000901.evt,1,2,3,", "00000902.evt,1,2,3,"}));
}

TEST(RemoveSentRecords, FirstOccurrenceOfEachSentNumber)
{
    const struct
    {
        const char *list;
        const char *sent;
        const char *expected;
    } cases[] = {
        {"1,2,3,4,", "4,2,", "1,3,"},
        {"1,2,3,", "", "1,2,3,"},
        {"1,2,2,3,", "2,", "1,2,3,"},
        {"1,2,2,3,", "2,2,2,", "1,3,"},
        {"12,2,", "2,", "12,"},
        {"1,2,3", "3,", "1,2,3"}, // the last number lacks its comma
        {"", "1,", ""},
        {"03,3,x,3,", "3,03,", "x,3,"}, // pieces not written as plain numbers match by text
        {"03,3,x,3,", "x,x,", "03,3,3,"},
        {"3,1,", "03,1,", "3,"},
        {"150,", "1150,1501,15,", "150,"}, // a number inside another's text is not that number
        {"7,7,", "7,", "7,"},
    };
    // Numbers the list does not hold change nothing; appended, they make the sent list long
    // against the list, which takes another way through.
    QByteArray others;
    for (int n = 1000; n < 1400; ++n)
        AppendRecordNumber(others, n);
    for (const auto &c : cases) {
        EXPECT_EQ(RemoveSentRecords(c.list, c.sent), c.expected) << c.list << " - " << c.sent;
        EXPECT_EQ(RemoveSentRecords(c.list, others + c.sent + ',' + others), c.expected) << c.list << " - long " << c.sent;
        // At the start of a long sent list, and at its end without the last comma.
        const QByteArray sent(c.sent);
        EXPECT_EQ(RemoveSentRecords(c.list, sent + others), c.expected) << c.list << " - first " << c.sent;
        if (sent.endsWith(','))
            EXPECT_EQ(RemoveSentRecords(c.list, others + sent.chopped(1)), c.expected) << c.list << " - last " << c.sent;
    }
    EXPECT_EQ(AllRecordNumbers(3), "1,2,3,");
    EXPECT_EQ(RecordNumbers("3,x,5,7"), QList<int>({3, 5, 7}));
    EXPECT_EQ(SplitQueueEntry("00000003.evt,1,2,5,").eventFileName, "00000003.evt");
    EXPECT_EQ(SplitQueueEntry("00000003.evt,1,2,5,").records, "1,2,5,");
}

} // namespace

namespace {

// A killed run leaves in its journal every mail the server accepted: each append is in the file
// when it returns, though the flush to disk may still be under way.
// The pass keeps record lists as numbers; each helper must give what the text helpers give.
TEST(RecordNumberSets, AsNumbersWhatTheTextGives)
{
    const struct
    {
        int count;
        const char *sent;
        const char *expected;
    } unsent[] = {
        {5, "", "1,2,3,4,5,"},
        {5, "4,2,", "1,3,5,"},
        {5, "2,2,2,", "1,3,4,5,"},
        {5, "03,1,,x,5", "2,3,4,"}, // "03" and "x" are no record's text; a last number without comma counts
        {5, "9,0,-1,", "1,2,3,4,5,"},
        {3, "1,2,3,", ""},
        {0, "1,", ""},
        {-2, "", ""},
    };
    for (const auto &c : unsent) {
        EXPECT_EQ(RemoveSentRecords(AllRecordNumbers(c.count), c.sent), c.expected) << c.count << " - " << c.sent;
        EXPECT_EQ(RecordNumberListText(UnsentRecords(c.count, c.sent)), c.expected) << c.count << " - " << c.sent;
    }

    const struct
    {
        std::vector<int> numbers;
        const char *sent;
    } removed[] = {
        {{1, 2, 3, 4}, "4,2,"},
        {{1, 2, 2, 3}, "2,"},
        {{1, 2, 2, 3}, "2,2,2,"},
        {{3, 3, 12, 2}, "03,3,x,2"},
        {{7, 5, 7}, "7,"},
        {{7, 5, 7}, ""},
        {{}, "1,"},
    };
    for (const auto &c : removed) {
        std::vector<int> numbers = c.numbers;
        RemoveSentNumbers(numbers, c.sent);
        EXPECT_EQ(RecordNumberListText(numbers), RemoveSentRecords(RecordNumberListText(c.numbers), c.sent)) << c.sent;
    }
    EXPECT_EQ(RecordNumberListText({}), "");
    EXPECT_EQ(RecordNumberListText({1, 20, 300, 2147483647}), "1,20,300,2147483647,");
}

TEST_F(SchedulerTest, EveryoneOnTheDatabaseLessAnUntidySentToList)
{
    // Sent-to lists edited by hand or torn: the queue entries are what the text would give.
    std::array<QByteArray, EventValueCount> v = values();
    setValue(v, EventKey::EMailList, "03,x,,2");
    writeEvent("00000001.evt", "SendMessageNow", "", v);
    setValue(v, EventKey::EMailList, "3,7,3,");
    writeEvent("00000002.evt", "SendConditionalMessage", "%Month% is equal to \"%CurrentMonth%\"", v);
    setValue(v, EventKey::To, "3,03,1,");
    setValue(v, EventKey::EMailList, "3,");
    writeEvent("00000003.evt", "SendConditionalMessage", "%Month% is equal to \"%CurrentMonth%\"", v);
    scheduler.TestAllEvents();
    EXPECT_EQ(jobs(), QList<QByteArray>({"00000001.evt,1,3,", "00000002.evt,1,", "00000003.evt,3,1,"}));
}

TEST(SentJournalTest, EachAppendIsInTheFileAtOnceAndAReopenedJournalGoesOnAfterATornPiece)
{
    DataFolder data;
    const QString eventPath = JoinPath(data.settings.eventsFolder(), QStringLiteral("00000001.evt"));
    SentJournal journal;
    ASSERT_TRUE(journal.open(eventPath).ok());
    QByteArray expected;
    for (const QByteArray &records : {QByteArray("3,"), QByteArray("5,7,"), QByteArray("12,")}) {
        ASSERT_TRUE(journal.append(records).ok());
        expected += records;
        EXPECT_EQ(ReadSentJournal(eventPath), expected);
    }
    EXPECT_TRUE(journal.close());

    QFile file(SentJournalPath(eventPath));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("9"); // a kill in the middle of a number
    file.close();
    ASSERT_TRUE(journal.open(eventPath).ok());
    ASSERT_TRUE(journal.append("11,").ok());
    EXPECT_TRUE(journal.close());
    EXPECT_EQ(ReadSentJournal(eventPath), expected + "11,");
}

} // namespace
