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

// The line a check and its send run end with: the command line's words, and the window's,
// which also say why the mail nearest to a form post was not filed.
TEST(RunSummaryText, SaysWhatWasFiledCutLeftAndSentInEitherProgramsWords)
{
    const intake::NearMiss nearest{"Orders", {"City", "Email"}};
    struct Case
    {
        const char *label;
        RunCounts counts;
        QString commandLine;
        QString window;
    };
    const auto checked = [](int filed, int cut, int left, std::optional<int> sent, std::optional<intake::NearMiss> near = {}) {
        RunCounts counts;
        counts.checked = true;
        counts.filed = filed;
        counts.cut = cut;
        counts.left = left;
        counts.sent = sent;
        counts.nearest = std::move(near);
        return counts;
    };
    RunCounts sendOnly;
    sendOnly.sent = 1;
    const Case cases[] = {
        {"a send run alone", sendOnly, QStringLiteral("sent 1 mail"), QStringLiteral("Sent 1 mail")},
        {"nothing at all", checked(0, 0, 0, 0), QStringLiteral("filed 0 form posts, left 0 other mails, sent 0 mails"),
         QStringLiteral("Filed 0 form posts, left 0 other mails on the server, sent 0 mails")},
        {"filed, cut, left, sent", checked(2, 1, 1, 2),
         QStringLiteral("filed 2 form posts, cut 1 value to fit, left 1 other mail, sent 2 mails"),
         QStringLiteral("Filed 2 form posts, cut 1 value to fit, left 1 other mail on the server, sent 2 mails")},
        {"a near miss, the run still due", checked(1, 3, 2, std::nullopt, nearest),
         QStringLiteral("filed 1 form post, cut 3 values to fit, left 2 other mails"),
         QStringLiteral("Filed 1 form post, cut 3 values to fit, left 2 other mails on the server (the nearest to a form post "
                        "was not filed into Orders: it lacks City and Email)")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RunSummaryText(c.counts, SummaryStyle::CommandLine), c.commandLine) << c.label;
        EXPECT_EQ(RunSummaryText(c.counts, SummaryStyle::Window), c.window) << c.label;
    }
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
    g_pop3->addMail(formMailPost("Bob", "bob@example.org", "Rome" + QByteArray(130, 'e'))); // a City too long
    // A post of a form that has no City field: kept, and the summary says what it lacked.
    g_pop3->addMail("From: visitor@example.net\r\nSubject: Form posted from Mozilla\r\n\r\nName=Cy&Email=cy%40example.org\r\n");
    ASSERT_TRUE(SaveSettings(data.settings, data.path()).ok());

    Workspace workspace;
    workspace.open(data.path());
    MailRuns runs(workspace);
    QSignalSpy summaries(&runs, &MailRuns::checkSummary);
    QSignalSpy statusTexts(&workspace, &Workspace::statusTextChanged);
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
    const QString summary = QStringLiteral("Filed 2 form posts, cut 1 value to fit, left 2 other mails on the server (the "
                                           "nearest to a form post was not filed into Orders: it lacks City)");
    ASSERT_EQ(summaries.count(), 1);
    EXPECT_EQ(summaries.at(0).at(0).toString(), summary);
    EXPECT_GE(formPosts.count(), 1);
    EXPECT_FALSE(runs.checkRunning());

    // The pass at the end of the check queued the auto-reply; its run starts by itself.
    ASSERT_TRUE(sent.count() > 0 || sent.wait(30000));
    EXPECT_EQ(sent.at(0).at(0).toInt(), 2);
    EXPECT_EQ(g_smtpPlain->received().size(), 2);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,"));
    EXPECT_FALSE(runs.sendRunning());
    // The run's progress took the status line; it ends with what the check and the run did.
    ASSERT_FALSE(statusTexts.isEmpty());
    EXPECT_EQ(statusTexts.last().at(0).toString(), summary + QStringLiteral(", sent 2 mails"));
}
