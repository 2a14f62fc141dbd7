// The receive session's steps, played against a scripted mailbox.

#include "scripted_test.h"

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "transport/receive_session.h"

#include <QEventLoop>
#include <QTimer>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::intake;
using namespace ostrivane::events;
using namespace ostrivane::transport;
using namespace ostrivane::testing;

namespace {

class ReceiveSessionTest : public ScriptedTest
{
protected:
    ReceiveSessionTest() : ScriptedTest(QDateTime(QDate(2024, 3, 9), QTime(14, 5)))
    {
        data.makeOrders();
        data.settings.Pop3Host = "pop.example.com";
        data.settings.Pop3Account = "shop";
        data.settings.Pop3Password = "s3cret";
    }

    /// Open a session and run until it unloads; returns the window's status lines.
    QStringList runCheck(const std::function<void(ReceiveSession &)> &during = {})
    {
        // Unlike the journal test's runCheck, this one never calls component.reset(), so calls and
        // deleted carry over between two runCheck calls in one test. A test that runs twice
        // therefore checks the second run only against lists the first run left empty.
        ReceiveSession session(component, data.settings, connection, data.path(), data.cache, scheduler, clock, sink);
        // No process is started: the launcher records the program path and reports success. A test
        // can then count launches, for example three for three ordinary mails, or find none when
        // the session skipped the call.
        session.setProgramLauncher([this](const QString &program, QString *) {
            launched << program;
            return true;
        });
        QStringList lines;
        // Every status line is kept in the order it was emitted. The session is the connection's
        // context, so the connection ends when the session is destroyed at return.
        QObject::connect(&session, &ReceiveSession::StatusLineChanged, &session,
                         [&](const QString &text) { lines << text; });
        // This runs on every status-line change, after the recorder above. Tests use it to act at
        // a chosen step: they compare statusLine() and guard with a flag so that they act only
        // once.
        if (during)
            QObject::connect(&session, &ReceiveSession::StatusLineChanged, &session, [&] { during(session); });
        QEventLoop loop;
        QObject::connect(&session, &ReceiveSession::Unloaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit); // a broken machine must not hang the test
        session.Open();
        loop.exec();
        // The results are copied out while the session still exists, since it is destroyed when
        // runCheck returns.
        lastDatabase = session.lastDatabase();
        lastRecordNo = session.lastRecordNo();
        finalState = session.state();
        return lines;
    }

    QStringList launched;
    QByteArray lastDatabase;
    QByteArray lastRecordNo;
    // Stays Idle until the first runCheck overwrites it.
    ReceiveSession::ReceiveState finalState = ReceiveSession::ReceiveState::Idle;
};

TEST_F(ReceiveSessionTest, EmptyMailboxDisconnectsAtOnceAndRunsTheScheduler)
{
    // The record gives the send-now event something to find. The queued job asserted below shows
    // that the scheduler ran once the check ended.
    data.addRecord({"Ann", "ann@example.org", "Paris"});
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());

    const QStringList lines = runCheck();

    EXPECT_EQ(lines, (QStringList{QStringLiteral("Connecting to POP3 Server. . ."), QStringLiteral("Disconnecting. . ."),
                                  QStringLiteral("Disconnected from POP Server.")}));
    // With nothing to read, there is no retrieve or delete between the connect and the goodbye.
    EXPECT_EQ(component.calls, (QStringList{QStringLiteral("connect"), QStringLiteral("disconnect")}));
    EXPECT_EQ(component.server().host, QByteArray("pop.example.com"));
    // Port 110 is expected although the fixture sets only host, account and password.
    EXPECT_EQ(component.server().port, 110);
    // The end of the check tested the on-demand event, which found its record.
    EXPECT_EQ(scheduler.QueuedJobs(), QList<QByteArray>{"00000000.evt,1,"});
}

TEST_F(ReceiveSessionTest, OrdinaryMailsAreReadAndLeftOnTheServer)
{
    // No uids are set, so the component acts as a server without UIDL. None of these mails is a
    // form post.
    component.mailbox = {ordinaryMail(1), ordinaryMail(2), ordinaryMail(3)};
    data.settings.LaunchProgramOnMail = true;
    // The path exists, so the launch goes ahead, but it reaches only the recording launcher.
    data.settings.LaunchProgramPath = QFile::encodeName(QStringLiteral("/bin/true"));

    const QStringList lines = runCheck();

    EXPECT_EQ(component.calls, (QStringList{QStringLiteral("connect"), QStringLiteral("retrieve 1"), QStringLiteral("retrieve 2"),
                                            QStringLiteral("retrieve 3"), QStringLiteral("disconnect")}));
    EXPECT_TRUE(component.deleted.isEmpty());
    // Each mail's temporary copy is gone once the mail is processed. No log is written for
    // ordinary mail.
    EXPECT_TRUE(data.filesIn(data.settings.mailTempFolder()).isEmpty());
    EXPECT_TRUE(data.filesIn(data.settings.formPostsFolder()).isEmpty());
    EXPECT_EQ(launched.size(), 3);
    EXPECT_EQ(lines.count(QStringLiteral("Downloading Message. . .")), 3);
    EXPECT_EQ(lines.count(QStringLiteral("Writing Message. . .")), 3);
    EXPECT_EQ(lines.count(QStringLiteral("Processing Message. . .")), 3);
    EXPECT_EQ(lines.last(), QStringLiteral("Disconnected from POP Server."));
    // "(none)" is what lastDatabase reports when no post was filed during the check.
    EXPECT_EQ(lastDatabase, QByteArray("(none)"));
}

TEST_F(ReceiveSessionTest, LaunchProgramIsSkippedWhenTheFileIsMissing)
{
    component.mailbox = {ordinaryMail(1)};
    data.settings.LaunchProgramOnMail = true;
    // The path does not exist, so the session must test the file before it calls the launcher;
    // launched stays empty.
    data.settings.LaunchProgramPath = QFile::encodeName(data.path() + QStringLiteral("/no-such-program"));
    runCheck();
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(ReceiveSessionTest, OnlyTheFormPostIsFiledLoggedAndDeleted)
{
    // Only message 2 is a post. Messages 1 and 3 must stay on the server.
    component.mailbox = {ordinaryMail(1), mailtoPost("Ann+Lee", "ann%40example.org", "Paris"), ordinaryMail(3)};
    // A log already in the folder: the new one takes the next free number.
    QFile existing(data.settings.formPostsFolder() + QStringLiteral("00000000.msg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    runCheck();

    EXPECT_EQ(component.deleted, QList<int>{2});
    // 00000000.msg is taken, so the log gets the next number, 00000001.msg.
    EXPECT_EQ(data.filesIn(data.settings.formPostsFolder()),
              (QStringList{QStringLiteral("00000000.msg"), QStringLiteral("00000001.msg")}));
    EXPECT_TRUE(data.filesIn(data.settings.mailTempFolder()).isEmpty());
    RecordReader records(RecordFilePath(data.definition), 3);
    ASSERT_EQ(records.recordCount(), 1);
    EXPECT_EQ(records.value(1, 1), QByteArray("Ann Lee"));
    EXPECT_EQ(records.value(1, 2), QByteArray("ann@example.org"));
    EXPECT_EQ(lastDatabase, QByteArray("Orders"));
    EXPECT_EQ(lastRecordNo, QByteArray("1"));
    // The log keeps the mail below its header.
    const QByteArray log = ReadWholeTextFile(data.settings.formPostsFolder() + QStringLiteral("00000001.msg"));
    EXPECT_TRUE(log.contains("Name=Ann+Lee")) << log.constData();
    EXPECT_TRUE(log.contains("Orders")) << log.constData();
}

TEST_F(ReceiveSessionTest, APostWithoutItsUntickedCheckBoxIsFiledAndDeleted)
{
    // The Orders form offers a "Newsletter" check box, which the visitor left unticked: the
    // browser sent no value for it.
    const QByteArray form = "<form method=\"post\" action=\"mailto:shop@example.com\">\r\n"
                            "<input name=\"Name\"><input name=\"Email\"><input name=\"City\">\r\n"
                            "<input name=\"Newsletter\" type=\"checkbox\" value=\"yes\">\r\n</form>\r\n";
    // This replaces the Orders structure with four fields and a form holding the check box, so the
    // reader below is opened with 4 fields.
    ASSERT_TRUE(SaveStructure(data.settings.databasesFolder(), "Orders",
                              {{"Name", 0}, {"Email", 1}, {"City", 0}, {"Newsletter", 0}}, form)
                    .ok());
    component.mailbox = {mailtoPost("Ann", "ann%40example.org", "Paris")};

    runCheck();

    EXPECT_EQ(component.deleted, QList<int>{1});
    EXPECT_EQ(data.filesIn(data.settings.formPostsFolder()), QStringList{QStringLiteral("00000000.msg")});
    RecordReader records(RecordFilePath(data.definition), 4);
    ASSERT_EQ(records.recordCount(), 1);
    EXPECT_EQ(records.value(1, 1), QByteArray("Ann"));
    EXPECT_EQ(records.value(1, 3), QByteArray("Paris"));
    // The check box that was sent no value is stored as an empty field; the post is still filed
    // and deleted.
    EXPECT_EQ(records.value(1, 4), QByteArray());
}

TEST_F(ReceiveSessionTest, ConnectFailureReportsTheErrorAndSkipsTheScheduler)
{
    data.addRecord({"Ann", "ann@example.org", "Paris"});
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    // For each case: the error number and text the component reports, and the text the sink must
    // show last.
    struct Case { const char *name; int error; QString text; QString status; };
    const Case cases[] = {
        {"no server reached", 7, QStringLiteral("Couldn't connect to server"),
         QStringLiteral("There was an error with the POP Server. Error 7: Probably not connected to the Internet.")},
        // A server that answered says why it refused.
        {"login refused", 67, QStringLiteral("Login denied"),
         QStringLiteral("There was an error with the POP Server. Error 67: Login denied")},
    };
    for (const Case &c : cases) {
        // A non-zero connectError makes every MailConnect fail through a queued MailError, so the
        // session never reads mail.
        component.connectError = c.error;
        component.connectErrorText = c.text;
        // Cleared for each case, so last() belongs to this case alone.
        sink.statusTexts.clear();

        runCheck();

        ASSERT_FALSE(sink.statusTexts.isEmpty()) << c.name;
        EXPECT_EQ(sink.statusTexts.last(), c.status) << c.name;
        EXPECT_EQ(finalState, ReceiveSession::ReceiveState::Stopped) << c.name;
        // Unlike the empty-mailbox test with the same event and record, a failed connect queues no
        // job.
        EXPECT_TRUE(scheduler.QueuedJobs().isEmpty()) << c.name;
    }
}

TEST_F(ReceiveSessionTest, ErrorFromTheServerStopsTheCheck)
{
    component.mailbox = {ordinaryMail(1), ordinaryMail(2)};
    ReceiveSession *seen = nullptr;
    runCheck([&](ReceiveSession &session) {
        // Emitting MailError at the first download stands in for the server failing mid-retrieve.
        // The flag keeps it to one error, because later status lines fire the hook again.
        if (!seen && session.statusLine() == QStringLiteral("Downloading Message. . .")) {
            seen = &session;
            Q_EMIT component.MailError(8, QStringLiteral("Weird server reply"));
        }
    });
    EXPECT_TRUE(sink.statusTexts.contains(QStringLiteral("There was an error with the POP Server. Weird server reply")));
    EXPECT_EQ(finalState, ReceiveSession::ReceiveState::Stopped);
    // The connection is closed with a goodbye, never dropped.
    EXPECT_EQ(component.calls.last(), QStringLiteral("disconnect"));
    // MailAbort would record "abort", and it is never called.
    EXPECT_FALSE(component.calls.contains(QStringLiteral("abort")));
}

TEST_F(ReceiveSessionTest, StopWhileAPostIsFiledStillDeletesItThenSaysGoodbye)
{
    component.mailbox = {mailtoPost("Ann", "ann%40example.org", "Paris"), ordinaryMail(2)};
    bool stopped = false;
    runCheck([&](ReceiveSession &session) {
        // Stop is pressed while message 1, the post, is processed. It is still filed and deleted,
        // and message 2 is never retrieved.
        if (!stopped && session.statusLine() == QStringLiteral("Processing Message. . .")) {
            stopped = true;
            session.Stop();
        }
    });
    // Deletions take effect at the goodbye: dropping the line instead would bring the filed post
    // back as a second record at the next check.
    EXPECT_EQ(component.calls, (QStringList{QStringLiteral("connect"), QStringLiteral("retrieve 1"),
                                            QStringLiteral("delete 1"), QStringLiteral("disconnect")}));
    EXPECT_EQ(finalState, ReceiveSession::ReceiveState::Stopped);
    EXPECT_EQ(RecordReader(RecordFilePath(data.definition), 3).recordCount(), 1);
}

TEST_F(ReceiveSessionTest, AMailThatCannotBeSavedIsReportedAndKeptForTheNextCheck)
{
    component.mailbox = {mailtoPost("Ann", "ann%40example.org", "Paris")};
    // The first MailSaveToFile returns MailFileWriteFailed with "No space left on device: " and
    // the file name. The mail is neither filed nor deleted.
    component.failSavesLeft = 1;
    runCheck();
    EXPECT_TRUE(component.deleted.isEmpty());
    EXPECT_EQ(RecordReader(RecordFilePath(data.definition), 3).recordCount(), 0);
    EXPECT_TRUE(std::any_of(sink.progressTexts.cbegin(), sink.progressTexts.cend(),
                            [](const QString &text) { return text.startsWith(QLatin1String("No space left on device")); }))
        << sink.progressTexts.join(QLatin1Char('|')).toStdString();

    // The mailbox still holds the mail, since nothing was committed. This time the save succeeds,
    // so the mail is filed and deleted as message 1.
    runCheck();
    EXPECT_EQ(component.deleted, QList<int>{1});
    EXPECT_EQ(RecordReader(RecordFilePath(data.definition), 3).recordCount(), 1);
}

TEST_F(ReceiveSessionTest, StopWhileConnectingSaysGoodbyeWithoutReading)
{
    component.mailbox = {mailtoPost("Ann", "ann%40example.org", "Paris")};
    ReceiveSession *current = nullptr;
    // This relies on the first status line being emitted before MailConnect, so that the hook has
    // already set current. Otherwise the pointer would still be null here.
    component.onConnect = [&] { current->Stop(); }; // an interrupt while the login is under way
    runCheck([&](ReceiveSession &session) { current = &session; });
    // The connect went through and nothing was read, yet the goodbye is still sent.
    EXPECT_EQ(component.calls, (QStringList{QStringLiteral("connect"), QStringLiteral("disconnect")}));
    EXPECT_EQ(finalState, ReceiveSession::ReceiveState::Stopped);
}

TEST_F(ReceiveSessionTest, StopWhileFetchingEndsWithoutTheScheduler)
{
    data.addRecord({"Ann", "ann@example.org", "Paris"});
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    component.mailbox = {ordinaryMail(1), ordinaryMail(2)};
    bool stopped = false;
    runCheck([&](ReceiveSession &session) {
        if (!stopped && session.statusLine() == QStringLiteral("Downloading Message. . .")) {
            stopped = true;
            session.Stop();
        }
    });
    EXPECT_EQ(finalState, ReceiveSession::ReceiveState::Stopped);
    // Stop at the first download: message 2 is never retrieved.
    EXPECT_FALSE(component.calls.contains(QStringLiteral("retrieve 2")));
    // A stopped check queues no job, although the on-demand event has its record.
    EXPECT_TRUE(scheduler.QueuedJobs().isEmpty());
}

} // namespace

namespace {

TEST(LaunchProgram, StartsTheFileItselfWithoutAShell)
{
    QTemporaryDir dir;
    // A name a shell would split into two commands.
    const QString program = dir.path() + QStringLiteral("/notify; touch injected");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its mark next to itself, found through $0, so the mark lands in the
    // temporary folder whatever the working folder is.
    script.write("#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n");
    script.close();
    // The owner needs execute permission for the file to start without an interpreter.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QString error;
    ASSERT_TRUE(LaunchProgramDetached(program, &error)) << error.toStdString();
    // The detached script writes its mark; wait for it rather than for a time.
    QEventLoop loop;
    QTimer poll;
    // The mark is checked every 10 ms. The 10 s single shot bounds the wait if the script never
    // runs.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (QFile::exists(dir.path() + QStringLiteral("/ran")))
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/ran")));
    // Neither the working folder nor the temporary folder may hold a file named injected.
    EXPECT_FALSE(QFile::exists(QStringLiteral("injected")));
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/injected")));

    // A missing file makes the launch fail and fills in error.
    EXPECT_FALSE(LaunchProgramDetached(dir.path() + QStringLiteral("/missing"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
