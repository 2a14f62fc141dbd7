// Mailbox checks through ostrivane-cli against Dovecot, cut the hard ways a user meets: killed at
// random moments, started twice at once, interrupted. Whatever happens, every form post ends as
// exactly one record and one log.

#include "common/test_servers.h"
#include "common/data_folder.h"

#include "foundation/connection_settings.h"

#include "common/cli_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <csignal>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::testing;

namespace {

Pop3Server *g_pop3 = nullptr;

constexpr int kPosts = 300;

class CheckInterruptionTest : public ::testing::Test
{
protected:
    CheckInterruptionTest()
    {
        g_pop3->clear();
        data.makeOrders();
        UsePop3Server(data.settings, *g_pop3, 20);
        EXPECT_TRUE(SaveSettings(data.settings, data.path()).ok());
        EXPECT_TRUE(SaveConnectionSettings(ConnectionSettings(), data.path()).ok());
    }

    void addPosts()
    {
        for (int i = 0; i < kPosts; ++i) {
            const QByteArray n = QByteArray::number(i);
            g_pop3->addMail("Message-ID: <post" + n + "@example.net>\r\n"
                            + formMailPost("Person " + n, "p" + n + "@example.org", "City"));
        }
    }

    /// A check started in the background.
    std::unique_ptr<QProcess> startCheck()
    {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(OSTRIVANE_CLI), {QStringLiteral("--data-dir"), data.path(), QStringLiteral("check")});
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    int logCount() const { return int(QDir(data.settings.formPostsFolder()).entryList(QDir::Files).size()); }

    /// Wait until the check has filed at least n posts (or has ended).
    static void waitForLogs(QProcess &process, const CheckInterruptionTest &test, int n)
    {
        while (process.state() == QProcess::Running && test.logCount() < n)
            process.waitForFinished(2);
    }

    /// Checks until the server is empty (a few at most).
    void checkUntilEmpty()
    {
        for (int run = 0; run < 5 && !g_pop3->mails().isEmpty(); ++run) {
            const testsupport::CliRun r = testsupport::runCli(data.path(), {QStringLiteral("check")}, {}, 120000);
            EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
        }
        EXPECT_TRUE(g_pop3->mails().isEmpty());
    }

    /// Every post exactly once in the database, one log each, no mail file left over.
    void expectEveryPostOnce()
    {
        RecordReader reader(RecordFilePath(data.definition), 3);
        QSet<QByteArray> names;
        for (qint64 r = 1; r <= reader.recordCount(); ++r)
            names.insert(reader.value(r, 1));
        EXPECT_EQ(reader.recordCount(), kPosts);
        EXPECT_EQ(names.size(), kPosts);
        EXPECT_EQ(logCount(), kPosts);
        const QStringList left = data.filesIn(data.settings.mailTempFolder());
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    }

    DataFolder data;
};

TEST_F(CheckInterruptionTest, ChecksKilledAtRandomMomentsFileEveryPostOnce)
{
    addPosts();
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int kill = 0; kill < 5; ++kill) {
        const std::unique_ptr<QProcess> check = startCheck();
        // Somewhere among the posts still to come, then a little further on.
        const int remaining = int(g_pop3->mails().size());
        waitForLogs(*check, *this, logCount() + int(random.bounded(qMax(1, remaining / 3))));
        QThread::usleep(random.bounded(3000));
        check->kill();
        check->waitForFinished();
    }
    checkUntilEmpty();
    expectEveryPostOnce();
}

TEST_F(CheckInterruptionTest, TwoChecksStartedTogetherFileEveryPostOnce)
{
    addPosts();
    const std::unique_ptr<QProcess> first = startCheck();
    const std::unique_ptr<QProcess> second = startCheck();
    for (QProcess *check : {first.get(), second.get()}) {
        ASSERT_TRUE(check->waitForFinished(120000));
        const QByteArray out = check->readAllStandardOutput() + check->readAllStandardError();
        // The one that came second says so and leaves the mailbox alone.
        if (check->exitCode() != 0)
            EXPECT_TRUE(out.contains("A mailbox check is already running.")) << out.constData();
    }
    checkUntilEmpty();
    expectEveryPostOnce();
}

TEST_F(CheckInterruptionTest, InterruptedCheckSaysGoodbyeSoItsDeletionsTakeEffect)
{
    addPosts();
    const std::unique_ptr<QProcess> check = startCheck();
    waitForLogs(*check, *this, kPosts / 4);
    ::kill(pid_t(check->processId()), SIGTERM);
    ASSERT_TRUE(check->waitForFinished(120000));
    // Every post filed so far was deleted at the QUIT; the rest wait on the server.
    EXPECT_EQ(logCount() + g_pop3->mails().size(), kPosts);
    EXPECT_LT(logCount(), kPosts);
    checkUntilEmpty();
    expectEveryPostOnce();
}

TEST_F(CheckInterruptionTest, RefusedLoginSaysWhy)
{
    data.settings.Pop3Password = "wrong";
    ASSERT_TRUE(SaveSettings(data.settings, data.path()).ok());
    const testsupport::CliRun r = testsupport::runCli(data.path(), {QStringLiteral("check")});
    EXPECT_EQ(r.exitCode, 3);
    // Errors go to standard error.
    EXPECT_TRUE(r.err.contains("There was an error with the POP Server. Error 67: Login denied by the POP3 server"))
        << r.err.constData();
    EXPECT_FALSE(r.err.contains("Probably not connected")) << r.err.constData();
}

class PopServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_pop3 = new Pop3Server;
        ASSERT_TRUE(g_pop3->started());
    }
    void TearDown() override { delete g_pop3; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PopServerEnvironment);
    return RUN_ALL_TESTS();
}
