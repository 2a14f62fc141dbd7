// The desktop program's mail work against real servers: one check at a time, what it filed per
// database, and the send run the scheduler's pass starts after it, on the worker thread as the
// windows run them.

#include "common/data_folder.h"
#include "common/test_servers.h"

#include "workspace/mail_runs.h"
#include "workspace/workspace.h"

#include <QSignalSpy>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::workspace;
using namespace ostrivane::testing;

TEST(FiledPostsNotice, NamesTheDatabases)
{
    EXPECT_EQ(FiledPostsNotice({}), QString());
    EXPECT_EQ(FiledPostsNotice({{"Contacts", 1}}), QStringLiteral("1 form post filed into Contacts"));
    EXPECT_EQ(FiledPostsNotice({{"Contacts", 2}}), QStringLiteral("2 form posts filed into Contacts"));
    EXPECT_EQ(FiledPostsNotice({{"Contacts", 2}, {"Orders", 1}, {"Jobs", 1}}),
              QStringLiteral("4 form posts filed into Contacts, Orders and Jobs"));
}

TEST(MailRuns, ACheckFilesPostsOnceAtATimeAndTheSendRunAnswersThem)
{
    g_pop3->clear();
    g_smtpPlain->clear();
    DataFolder data;
    data.makeOrders();
    UsePop3Server(data.settings, *g_pop3, 10);
    UseSmtpServer(data.settings, *g_smtpPlain, 10);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    g_pop3->addMail(mailtoPost("Ann+Lee", "ann%40example.org", "Paris"));
    g_pop3->addMail(ordinaryMail(1));
    g_pop3->addMail(formMailPost("Bob", "bob@example.org", "Rome"));
    ASSERT_TRUE(SaveSettings(data.settings, data.path()).ok());

    Workspace workspace;
    workspace.open(data.path());
    MailRuns runs(workspace);
    QSignalSpy checked(&runs, &MailRuns::checkFinished);
    QSignalSpy sent(&runs, &MailRuns::sendRunFinished);
    QSignalSpy formPosts(&workspace, &Workspace::formPostsChanged);

    ASSERT_TRUE(runs.startCheck());
    EXPECT_FALSE(runs.startCheck()); // a second Send/Receive while the first runs does nothing
    ASSERT_TRUE(checked.wait(30000));
    ASSERT_EQ(checked.count(), 1);
    EXPECT_TRUE(checked.at(0).at(0).toBool());
    const FiledPosts filed = checked.at(0).at(1).value<FiledPosts>();
    EXPECT_EQ(FiledPostsNotice(filed), QStringLiteral("2 form posts filed into Orders"));
    EXPECT_GE(formPosts.count(), 1);
    EXPECT_FALSE(runs.checkRunning());

    // The pass at the end of the check queued the auto-reply; its run starts by itself.
    ASSERT_TRUE(sent.count() > 0 || sent.wait(30000));
    EXPECT_EQ(sent.at(0).at(0).toInt(), 2);
    EXPECT_EQ(g_smtpPlain->received().size(), 2);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,"));
    EXPECT_FALSE(runs.sendRunning());
}
