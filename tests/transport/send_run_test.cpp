// The send run's steps against a scripted SMTP component: modes, series, failures, stop,
// retries and the write-back into the event file.

#include "scripted_test.h"

#include <gmime/gmime.h>

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "transport/send_run.h"
#include "events/sent_journal.h"
#include "foundation/text_helpers.h"

#include <QFile>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::transport;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

// Each test gets a fresh fixture whose clock stands at 2024-03-09 14:05:07, a scripted component
// set up for SMTP, and a data folder with orders. Within one test the component, the scheduler and
// the data folder are shared by every call to run(), so whatever an earlier run recorded (sent
// mails, calls, event files) is still there for the next run unless the test clears it.
class SendRunTest : public ScriptedTest
{
protected:
    SendRunTest() : ScriptedTest(QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)))
    {
        data.makeOrders();
        // The send run takes the SMTP path here rather than the POP3 one.
        component.isPop3 = false;
        data.settings.SmtpHost = "smtp.example.com";
    }

    void addPeople(int count)
    {
        for (int i = 1; i <= count; ++i)
            data.addRecord({"Person" + QByteArray::number(i), "p" + QByteArray::number(i) + "@example.org", "Town"});
    }

    /// Queue every event through a scheduler pass and run the queue.
    void run()
    {
        // The pass comes first because the SendRun works off the scheduler's queue. An event
        // already written back with every record in EMailList is not queued again, which is why
        // later runs in a test send only what is new.
        scheduler.TestAllEvents();
        // A new SendRun is built for each call, so no run state carries from one run() to the
        // next; only the shared fixture members do.
        SendRun sendRun(component, data.settings, connection, scheduler, clock, sink);
        QObject::connect(&sendRun, &SendRun::StatusLineChanged, &sendRun, [this](const QString &t) { lines << t; });
        // The hook runs after the scheduler pass but before activation. Tests use it to connect to
        // extra signals, to hold on to the run, or to change the folder between the pass and the
        // run.
        if (hook)
            hook(sendRun);
        RunToEnd(sendRun);
        // Copied out because sendRun is destroyed when run() returns.
        mailsSent = sendRun.mailsSent();
    }

    // Every status line the run emitted, in order, across all runs of the test.
    QStringList lines;
    // Kept across runs until a test sets it to nullptr, so a hook that captures locals must be
    // cleared before those locals change meaning.
    std::function<void(SendRun &)> hook;
    int mailsSent = 0;
};

TEST_F(SendRunTest, MultipleRecipientSendsOneMergedMailEachAndWritesBack)
{
    addPeople(2);
    auto values = data.sendNowEvent();
    // A "next deactivate" status is expected to turn into inactive once the run is done.
    values[int(EventKey::EventStatus)] = StatusNextDeactivate;
    values[int(EventKey::EventHistory)] = "older line";
    data.writeEvent(QStringLiteral("00000000.evt"), values);

    run();

    ASSERT_EQ(component.sent.size(), 2);
    EXPECT_EQ(component.sent[0].to, QByteArray("p1@example.org"));
    EXPECT_EQ(component.sent[0].text, QByteArray("Thank you Person1"));
    EXPECT_EQ(component.sent[1].to, QByteArray("p2@example.org"));
    EXPECT_TRUE(component.sent[0].bcc.isEmpty());
    const MessageEvent after = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(after.value(EventKey::EMailList), QByteArray("1,2,"));
    // The new history line goes in front, joined to the existing text by CR LF, so the old line
    // stays last.
    EXPECT_TRUE(after.value(EventKey::EventHistory).endsWith(" - Sent to 2 recipient(s)\r\nolder line"))
        << after.value(EventKey::EventHistory).constData();
    EXPECT_EQ(after.value(EventKey::EventStatus), StatusInactive);
    EXPECT_TRUE(scheduler.QueuedJobs().isEmpty());
    EXPECT_EQ(component.calls.first(), QStringLiteral("connect"));
    // The session is opened once for both mails and ends with a disconnect followed by an abort.
    EXPECT_EQ(component.calls.mid(component.calls.size() - 2), (QStringList{QStringLiteral("disconnect"), QStringLiteral("abort")}));
}

TEST_F(SendRunTest, BccSeriesOfTwoOverFiveRecipients)
{
    addPeople(5);
    // Five recipients with two per series gives series of 2, 2 and 1, which is three mails.
    data.settings.MaxBccPerSeries = 2;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(BccSendMode));

    run();

    ASSERT_EQ(component.sent.size(), 3);
    EXPECT_EQ(component.sent[0].bcc, QByteArray("<p1@example.org>,<p2@example.org>"));
    EXPECT_EQ(component.sent[1].bcc, QByteArray("<p3@example.org>,<p4@example.org>"));
    EXPECT_EQ(component.sent[2].bcc, QByteArray("<p5@example.org>"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(component.sent[i].to.isEmpty());
        // Every series carries the text merged with the last record.
        EXPECT_EQ(component.sent[i].text, QByteArray("Thank you Person5"));
        // Blind copies reach the envelope only.
        EXPECT_FALSE(component.assembled[i].data.contains("p1@example.org"));
        // Lower-cased and matched after a line feed, so a Bcc header line of any case at the start
        // of a line would be caught.
        EXPECT_FALSE(component.assembled[i].data.toLower().contains("\nbcc:"));
    }
    // The first series' envelope holds exactly its two addresses, without angle brackets.
    EXPECT_EQ(component.assembled[0].recipients, (QList<QByteArray>{"p1@example.org", "p2@example.org"}));
    const MessageEvent after = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(after.value(EventKey::EMailList), QByteArray("1,2,3,4,5,"));
    EXPECT_TRUE(after.value(EventKey::EventHistory).endsWith(" - Sent to 5 recipient(s)\r\n"))
        << after.value(EventKey::EventHistory).constData();
}

// The Subject header as the mail carries it, its folded lines joined.
QByteArray subjectHeader(const QByteArray &mail)
{
    const qsizetype start = mail.indexOf("\r\nSubject: ") + 11;
    qsizetype end = mail.indexOf("\r\n", start);
    while (end >= 0 && end + 2 < mail.size() && (mail.at(end + 2) == ' ' || mail.at(end + 2) == '\t'))
        end = mail.indexOf("\r\n", end + 2);
    return mail.mid(start, end - start).replace("\r\n", "");
}

TEST_F(SendRunTest, TheSubjectIsMergedLikeTheTextAndEncodedBeyondAscii)
{
    data.addRecord({"J\xc3\xbcrgen", "j@example.org", "K\xc3\xb6ln"});
    data.addRecord({"Ann", "ann@example.org", "Paris"});
    auto values = data.sendNowEvent();
    // Variable names match whatever their case: %NAME% is filled like %Name%.
    values[int(EventKey::Subject)] = "Gr\xc3\xbc\xc3\x9f" "e, %NAME% from %City%";
    data.writeEvent(QStringLiteral("00000000.evt"), values);
    QList<QByteArray> shown; // what the send window's Subject line showed
    hook = [&](SendRun &r) { QObject::connect(&r, &SendRun::SubjectChanged, &r, [&](const QByteArray &s) { shown << s; }); };

    run();

    ASSERT_EQ(component.sent.size(), 2);
    // Each merged subject was shown in the window at some point, so SubjectChanged fires per mail
    // with its merged text.
    EXPECT_TRUE(shown.contains(component.sent[0].subject) && shown.contains(component.sent[1].subject));
    EXPECT_EQ(component.sent[0].subject, QByteArray("Gr\xc3\xbc\xc3\x9f" "e, J\xc3\xbcrgen from K\xc3\xb6ln"));
    EXPECT_EQ(component.sent[1].subject, QByteArray("Gr\xc3\xbc\xc3\x9f" "e, Ann from Paris"));
    // Beyond ASCII the header carries an RFC 2047 encoded word, which reads back as the subject.
    const QByteArray header = subjectHeader(component.assembled[0].data);
    EXPECT_TRUE(header.startsWith("=?")) << header.constData();
    EXPECT_FALSE(header.contains('%')) << header.constData();
    char *decoded = g_mime_utils_header_decode_text(nullptr, header.constData());
    EXPECT_EQ(QByteArray(decoded), component.sent[0].subject);
    g_free(decoded);

    // One series carries one mail for all: its subject is merged with the last record, as its
    // text always was.
    component.sent.clear();
    // Cleared so the handler, which captures the local list, is not connected for the second run.
    hook = nullptr;
    auto series = data.sendNowEvent(BccSendMode);
    series[int(EventKey::Subject)] = "News for %Name%";
    // 00000000.evt is already written back as "1,2,", so the pass queues only this new event, and
    // its single series is the one mail expected.
    data.writeEvent(QStringLiteral("00000001.evt"), series);
    run();
    ASSERT_EQ(component.sent.size(), 1);
    EXPECT_EQ(component.sent[0].subject, QByteArray("News for Ann"));
    EXPECT_EQ(component.sent[0].text, QByteArray("Thank you Ann"));
}

TEST_F(SendRunTest, SeriesAndRetryCountsBelowOneCountAsOne)
{
    addPeople(3);
    // A series size of 0 acts as 1, so three recipients give three series. A retry count of 0 acts
    // as 1, so a failing connect is tried exactly once.
    data.settings.MaxBccPerSeries = 0;
    data.settings.MaxConnectionRetries = 0;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(BccSendMode));
    run();
    EXPECT_EQ(component.sent.size(), 3);

    component.calls.clear();
    // Every connect now fails. calls was cleared, so the count below covers only this run.
    component.connectError = 7;
    data.writeEvent(QStringLiteral("00000001.evt"), data.sendNowEvent(BccSendMode));
    run();
    EXPECT_EQ(component.calls.count(QStringLiteral("connect")), 1);
}

TEST_F(SendRunTest, AnAddressCarryingALineBreakIsSkippedLikeAnInvalidOne)
{
    data.addRecord({"Ann", "ann@example.org", "Paris"});
    // The CR LF inside the address is the case under test: the record is skipped and nothing after
    // the break reaches a header.
    data.addRecord({"Eve", "eve@example.org\r\nBcc: victim@example.net", "Rome"});
    data.addRecord({"Bob", "bob@example.org", "Oslo"});
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());

    run();

    ASSERT_EQ(component.sent.size(), 2);
    EXPECT_EQ(component.sent[0].to, QByteArray("ann@example.org"));
    EXPECT_EQ(component.sent[1].to, QByteArray("bob@example.org"));
    for (const AssembledMail &mail : component.assembled)
        EXPECT_FALSE(mail.data.contains("victim")) << mail.data.constData();
    // A skipped record is not written into EMailList, so record 2 is missing from the list.
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,3,"));
}

TEST_F(SendRunTest, AddressesTheRuleRefusesAreSkippedAndNeverBlockTheOthers)
{
    data.addRecord({"Ann", " ann@example.org ", "Paris"});              // spaces trimmed
    data.addRecord({"Two", "a@example.org, b@example.org", "Rome"});    // two addresses in one
    data.addRecord({"Bob", "bob@example.org", "Oslo"});
    // The same event file is written again for each mode, which resets its EMailList. Both modes
    // therefore send to records 1 and 3 anew.
    for (const QByteArray &mode : {MultipleRecipientMode, BccSendMode}) {
        component.sent.clear();
        data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(mode));
        run();
        QList<QByteArray> reached;
        for (const MailMessage &m : component.sent)
            reached << (m.to.isEmpty() ? m.bcc : m.to);
        // In BCC mode both good addresses travel in one series, written with angle brackets and
        // separated by commas. In multiple-recipient mode each address gets a mail of its own.
        const QList<QByteArray> expected = mode == BccSendMode
            ? QList<QByteArray>{"<ann@example.org>,<bob@example.org>"}
            : QList<QByteArray>{"ann@example.org", "bob@example.org"};
        EXPECT_EQ(reached, expected) << mode.constData();
        EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,3,"))
            << mode.constData();
    }
}

TEST_F(SendRunTest, NoSessionIsOpenedForAQueueThatReachesNobody)
{
    // With no record that can be reached, the run skips connecting altogether, hides its window
    // and still empties the queue.
    data.addRecord({"Eve", "not an address", "Paris"});
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    bool hidden = false;
    hook = [&](SendRun &r) { QObject::connect(&r, &SendRun::Hidden, &r, [&] { hidden = true; }); };
    run();
    EXPECT_FALSE(component.calls.contains(QStringLiteral("connect")));
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(scheduler.QueuedJobs().isEmpty());
}

TEST_F(SendRunTest, AnEventWhoseAttachmentIsGoneOpensNoSessionAndTheEventsListIsToldWhy)
{
    addPeople(2);
    auto values = data.sendNowEvent();
    // The attachment list format ends each item with "; ". The file never exists, so the event
    // cannot be prepared.
    values[int(EventKey::Attachments)] = QFile::encodeName(data.path()) + "/gone.pdf; ";
    data.writeEvent(QStringLiteral("00000000.evt"), values);
    int listings = 0;
    hook = [&](SendRun &r) { QObject::connect(&r, &SendRun::EventsChanged, &r, [&] { ++listings; }); };
    run();
    EXPECT_FALSE(component.calls.contains(QStringLiteral("connect")));
    // EventsChanged fires exactly once, so the events list is refreshed to show the failure.
    EXPECT_EQ(listings, 1);
    EXPECT_TRUE(sink.statusTexts.join(QLatin1Char('|')).contains(QStringLiteral("gone.pdf cannot be read")))
        << sink.statusTexts.join(QLatin1Char('|')).toStdString();
    const MessageEvent event = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(event.value(EventKey::EMailList), QByteArray());
    // Unlike an event with no valid address, this one gets a not-sent line in its history.
    EXPECT_TRUE(IsNotSentLine(event.value(EventKey::EventHistory)))
        << event.value(EventKey::EventHistory).constData();
}

TEST_F(SendRunTest, TheDatabaseIsFoundAsTheSchedulerFindsItOrNamedWhenMissing)
{
    addPeople(2);
    // A path from another installation: the file of that name in the databases folder.
    auto values = data.sendNowEvent();
    // Only the file name of the stored path is used, and it is looked up in the folder's own
    // databases folder, so the foreign Windows folder does not matter.
    values[int(EventKey::Database)] = "C:\\Old Install\\db\\" + FileNameOfPath(data.definition.toUtf8());
    data.writeEvent(QStringLiteral("00000000.evt"), values);
    run();
    EXPECT_EQ(component.sent.size(), 2);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,"));

    // Gone between the pass and the run: an error naming the path, nobody mailed, nothing
    // written back.
    component.sent.clear();
    // A third record makes the next pass queue the event again; without it nothing would be queued
    // and the missing database would not be reached.
    addPeople(1);
    // The database file is removed after the pass has queued the job but before the run starts.
    hook = [&](SendRun &) { QFile::remove(data.definition); };
    run();
    EXPECT_TRUE(component.sent.isEmpty());
    // The status text names the database path as the event stores it, not the path that was looked
    // up.
    EXPECT_TRUE(sink.statusTexts.contains(QStringLiteral("The database of the event 00000000.evt cannot be found: ")
                                          + QString::fromUtf8(values[int(EventKey::Database)])))
        << sink.statusTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,"));
}

TEST_F(SendRunTest, EachAcceptedMailIsJournaledBeforeTheNextAndFoldedAtTheEnd)
{
    addPeople(3);
    const QString eventPath = data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    QList<QByteArray> journalSeen;
    // onSend fires as each mail is handed over, so the journal read there shows what was on disk
    // before that mail.
    component.onSend = [&] { journalSeen << ReadSentJournal(eventPath); };
    run();
    // Before each mail, every earlier accepted mail is on disk.
    EXPECT_EQ(journalSeen, (QList<QByteArray>{"", "1,", "1,2,"}));
    // At the end the journal is merged into the event's EMailList and its file is deleted.
    EXPECT_FALSE(QFile::exists(SentJournalPath(eventPath)));
    const MessageEvent after = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(after.value(EventKey::EMailList), QByteArray("1,2,3,"));
    // One history line for the whole entry, not one per journaled mail.
    EXPECT_EQ(after.value(EventKey::EventHistory).count(" - Sent to 3 recipient(s)"), 1);
}

TEST_F(SendRunTest, ABusySendLockLeavesTheQueueForTheNextPass)
{
    addPeople(1);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    // The test holds the folder's send lock itself without waiting, so the run's own attempt finds
    // it busy.
    auto held = FolderLock::acquire(data.path(), SendLockName(), LockWait::No);
    ASSERT_TRUE(held.ok());
    // Not waiting for the lock makes the run give up at once instead of blocking the test.
    hook = [&](SendRun &r) { r.setRunLock(data.path(), LockWait::No); };
    run();
    EXPECT_FALSE(component.calls.contains(QStringLiteral("connect")));
    // The job stays queued for the next pass.
    EXPECT_EQ(scheduler.QueuedJobs().size(), 1);
    EXPECT_TRUE(sink.statusTexts.contains(QStringLiteral("Another send run is under way for this data folder.")));
}

TEST_F(SendRunTest, AFailedMailEndsTheEntryAndWritesBackWhatWentOut)
{
    addPeople(3);
    // The second send fails with error 55. The failed mail is still recorded in component.sent, so
    // the count is 2, and record 3 is never tried.
    component.failSendNumber = 2;
    component.sendError = 55;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());

    run();

    EXPECT_EQ(component.sent.size(), 2);
    EXPECT_TRUE(lines.contains(QStringLiteral("There was an error sending mail. Failed sending data to the peer")));
    const MessageEvent after = data.readEvent(QStringLiteral("00000000.evt"));
    // Only record 1 counts as sent; the failed record 2 stays unsent for a later pass.
    EXPECT_EQ(after.value(EventKey::EMailList), QByteArray("1,"));
    // The failed record counts in the history, which says why it was not reached.
    EXPECT_TRUE(after.value(EventKey::EventHistory)
                    .endsWith(" - Sent to 2 recipient(s); not sent to 1: Failed sending data to the peer\r\n"))
        << after.value(EventKey::EventHistory).constData();
}

TEST_F(SendRunTest, AFailedSeriesIsReportedAndTheNextOneSentAndOnlyItsRecordsStayUnsent)
{
    addPeople(3);
    // One recipient per series and a failing first series: unlike multiple-recipient mode, the run
    // goes on to series 2 and 3.
    data.settings.MaxBccPerSeries = 1;
    component.failSendNumber = 1;
    component.sendError = 55;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(BccSendMode));

    run();

    EXPECT_EQ(component.sent.size(), 3);
    EXPECT_TRUE(sink.statusTexts.contains(QStringLiteral("There was an error sending mail. Failed sending data to the peer")));
    // Only the records of the failed series are left out of EMailList.
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("2,3,"));
}

TEST_F(SendRunTest, UnreachableServerTriesSixTimesAndKeepsTheQueue)
{
    addPeople(1);
    component.connectError = 7;
    // Six attempts in all, so five retry lines come between them.
    data.settings.MaxConnectionRetries = 6;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    bool hidden = false;
    hook = [&](SendRun &r) { QObject::connect(&r, &SendRun::Hidden, &r, [&] { hidden = true; }); };

    run();

    EXPECT_EQ(component.calls.count(QStringLiteral("connect")), 6);
    EXPECT_EQ(lines.count(QStringLiteral("Error 7. Retrying Connection. . .")), 5);
    EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("Unable to Connect to SMTP Server. Couldn't connect to server"));
    EXPECT_TRUE(hidden);
    // The kept job names the event and then its record numbers, each followed by a comma.
    EXPECT_EQ(scheduler.QueuedJobs(), QList<QByteArray>{"00000000.evt,1,"});
    EXPECT_TRUE(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList).isEmpty());
}

TEST_F(SendRunTest, ConnectingOnTheThirdAttemptRunsTheQueue)
{
    addPeople(1);
    // The first two connects fail and the third succeeds, so the retry limit from the folder
    // settings must allow at least three attempts.
    component.failConnectsLeft = 2;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    run();
    EXPECT_EQ(component.calls.count(QStringLiteral("connect")), 3);
    EXPECT_EQ(component.sent.size(), 1);
}

TEST_F(SendRunTest, StopEndsAfterTheCurrentRecordAndLosesNothing)
{
    addPeople(4);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    data.writeEvent(QStringLiteral("00000001.evt"), data.sendNowEvent());
    SendRun *current = nullptr;
    hook = [&](SendRun &r) { current = &r; };
    // Stop is asked for while the second mail is being handed over. That record still completes,
    // and nothing more is sent in this run.
    component.onSend = [&] {
        if (component.sent.size() == 2)
            current->Stop();
    };

    run();

    EXPECT_EQ(component.sent.size(), 2);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,"));
    EXPECT_TRUE(data.readEvent(QStringLiteral("00000001.evt")).value(EventKey::EMailList).isEmpty());
    // The queue is emptied even though records remain; the next pass finds them again from the
    // EMailList values.
    EXPECT_TRUE(scheduler.QueuedJobs().isEmpty());

    // The next pass sends the rest, and nobody twice.
    component.sent.clear();
    component.onSend = nullptr;
    run();
    QList<QByteArray> to;
    for (const MailMessage &m : component.sent)
        to << m.to;
    // Event 0 resumes at record 3 and event 1 sends all four, so no record is mailed twice.
    EXPECT_EQ(to, (QList<QByteArray>{"p3@example.org", "p4@example.org", "p1@example.org", "p2@example.org",
                                     "p3@example.org", "p4@example.org"}));
}

TEST_F(SendRunTest, EntriesQueuedDuringTheRunAreRunToo)
{
    addPeople(1);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    component.onSend = [&] {
        if (component.sent.size() == 1) {
            // A new event is written and queued while the run is active; the run picks it up
            // before it ends.
            data.writeEvent(QStringLiteral("00000001.evt"), data.sendNowEvent());
            scheduler.TestAllEvents();
        }
    };
    run();
    EXPECT_EQ(component.sent.size(), 2);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000001.evt")).value(EventKey::EMailList), QByteArray("1,"));
}

TEST_F(SendRunTest, ARecordQueuedTwiceDuringTheRunIsMailedOnce)
{
    addPeople(1);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    component.onSend = [&] {
        if (component.sent.size() == 1) {
            // A new record arrives and a pass queues the event again, record 1 included.
            data.addRecord({"Zed", "zed@example.org", "Oslo"});
            scheduler.TestAllEvents();
        }
    };
    run();
    QList<QByteArray> to;
    for (const MailMessage &m : component.sent)
        to << m.to;
    // Both the first job and the one queued during the run are consumed by it.
    EXPECT_EQ(scheduler.QueuedJobs(), QList<QByteArray>{}); // emptied by the run
    EXPECT_EQ(to, (QList<QByteArray>{"p1@example.org", "zed@example.org"}));
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,"));
}

TEST_F(SendRunTest, NoValidAddressWritesNothingBack)
{
    data.addRecord({"Ann", "not-an-address", "Paris"});
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    run();
    EXPECT_TRUE(component.sent.isEmpty());
    const MessageEvent after = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_TRUE(after.value(EventKey::EMailList).isEmpty());
    // With nobody reachable the event file is left untouched, and no history line is added.
    EXPECT_TRUE(after.value(EventKey::EventHistory).isEmpty());
}

} // namespace
