// A queued job names records by the numbers its scheduler pass read. When another program
// renumbers the records (a save that deletes some, a structure save that starts them afresh)
// after the pass and before the send run holds the send lock, the run must not mail by the old
// numbers: it mails the people the event wants as the records are now.

#include "common/data_folder.h"
#include "common/test_servers.h"

#include "events/record_renumbering.h"
#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/connection_settings.h"
#include "foundation/folder_lock.h"
#include "store/record_edits.h"
#include "transport/curl_mail_component.h"
#include "transport/send_run.h"

#include "common/cli_runner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QThread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

class StaleQueueTest : public ::testing::Test
{
protected:
    StaleQueueTest()
    {
        g_smtpPlain->clear();
        data.makeOrders();
        for (const char *name : {"A", "B", "C", "D", "E", "F"})
            data.addRecord({name, QByteArray(name).toLower() + "@example.com", "Paris"});
        UseSmtpServer(data.settings, *g_smtpPlain, 20);
        EXPECT_TRUE(SaveSettings(data.settings, data.path()).ok());
        EXPECT_TRUE(SaveConnectionSettings(ConnectionSettings(), data.path()).ok());
    }

    // An event for the records chosen in its To list.
    void chooseRecipients(const QByteArray &to)
    {
        std::array<QByteArray, EventValueCount> values = data.sendNowEvent();
        values[int(EventKey::To)] = to;
        data.writeEvent(QStringLiteral("00000000.evt"), values);
    }

    QByteArray stored(EventKey key) const
    {
        QFile file(JoinPath(data.settings.eventsFolder(), QStringLiteral("00000000.evt")));
        const std::optional<MessageEvent> read = file.open(QIODevice::ReadOnly) ? ParseEventText(file.readAll()) : std::nullopt;
        return read ? read->value(key) : QByteArray("(unreadable)");
    }

    static QMap<QByteArray, int> deliveries()
    {
        QMap<QByteArray, int> count;
        for (const ReceivedMail &mail : g_smtpPlain->received())
            for (const QByteArray &to : mail.recipients)
                ++count[to];
        return count;
    }

    // Whether process pid waits for the flock of the data folder's send lock (a "->" line of
    // /proc/locks names the waiter and the lock file's inode).
    bool waitsForSendLock(qint64 pid) const
    {
        struct stat lock = {};
        if (::stat(QFile::encodeName(JoinPath(data.path(), SendLockName())).constData(), &lock) != 0)
            return false;
        QFile locks(QStringLiteral("/proc/locks"));
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        const QByteArray inode = ':' + QByteArray::number(quint64(lock.st_ino)) + ' ';
        for (const QByteArray &line : locks.readAll().split('\n'))
            if (line.contains("->") && line.contains(" " + QByteArray::number(pid) + " ") && line.contains(inode))
                return true;
        return false;
    }

    DataFolder data;
};

TEST_F(StaleQueueTest, TheCommandLineMailsByTheNumbersOfARenumberingThatEndedAfterItsPass)
{
    chooseRecipients("1,2,"); // A and B
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);

    // Another program deletes A; it holds the send lock, its files not yet changed, until told.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        SetRenumberingStepHook([&](RenumberingStep step) {
            if (step != RenumberingStep::JournalWritten)
                return;
            char byte = 1;
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(go[0], &byte, 1);
        });
        EditableRecords loaded = LoadEditableRecords(data.definition);
        loaded.table.removeRow(0);
        const Result<RecordEditsSaved> saved =
            SaveRecordEdits(data.settings, data.path(), data.definition, loaded.table, {2, 3, 4, 5, 6}, loaded.state);
        ::_exit(saved.ok() ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    // The command line's pass sees A and B as records 1 and 2, then waits for the send lock.
    QProcess cli;
    cli.start(QStringLiteral(OSTRIVANE_CLI), {QStringLiteral("--data-dir"), data.path(), QStringLiteral("test-events")});
    ASSERT_TRUE(cli.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!waitsForSendLock(cli.processId()) && waited.elapsed() < 60000 && cli.state() == QProcess::Running)
        QThread::msleep(10);
    const bool cliWaited = waitsForSendLock(cli.processId());

    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(cliWaited) << cli.readAllStandardError().constData();
    ASSERT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();

    // B is record 1 now and C record 2: only B is mailed, and counted by its new number.
    EXPECT_EQ(deliveries(), (QMap<QByteArray, int>{{"b@example.com", 1}}));
    EXPECT_EQ(stored(EventKey::To), "1,");
    EXPECT_EQ(stored(EventKey::EMailList), "1,");
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
}

TEST_F(StaleQueueTest, TheDesktopsQueuedJobsFollowAStructureSaveOfTheCommandLine)
{
    chooseRecipients("4,5,"); // D and E
    SystemClock clock;
    RecordingSink sink;
    Scheduler scheduler(data.settings, clock, sink);
    scheduler.TestAllEvents();
    ASSERT_EQ(scheduler.QueuedJobs(), (QList<QByteArray>{"00000000.evt,4,5,"}));

    // The command line saves the structure again: the records start afresh, and new visitors
    // take numbers 1 to 5, none of whom the event chose.
    const testsupport::CliRun replaced =
        testsupport::runCli(data.path(), {QStringLiteral("new-database"), QStringLiteral("Orders"), QStringLiteral("Name:0"),
                                          QStringLiteral("Email:1"), QStringLiteral("City:0"), QStringLiteral("--replace")});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err.constData();
    data.cache.clear();
    for (const char *name : {"V", "W", "X", "Y", "Z"})
        data.addRecord({name, QByteArray(name).toLower() + "@example.com", "Rome"});

    const ConnectionSettings connection;
    transport::CurlMailComponent smtp(transport::CurlMailComponent::Protocol::Smtp, clock);
    smtp.setThreading(transport::CurlMailComponent::Threading::Inline);
    transport::SendRun run(smtp, data.settings, connection, scheduler, clock, sink);
    run.setRunLock(data.path(), LockWait::No);
    QEventLoop loop;
    QObject::connect(&run, &transport::SendRun::finished, &loop, &QEventLoop::quit);
    run.Activate();
    if (run.isRunning())
        loop.exec();

    EXPECT_TRUE(deliveries().isEmpty()) << deliveries().firstKey().constData();
    EXPECT_EQ(run.mailsSent(), 0);
    EXPECT_TRUE(scheduler.QueuedJobs().isEmpty());
    EXPECT_EQ(stored(EventKey::To), ",");
    EXPECT_EQ(stored(EventKey::EMailList), "");
}

} // namespace
