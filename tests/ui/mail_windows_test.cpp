// The receive and send windows as a user meets them, against real servers (Dovecot, aiosmtpd):
// what the windows show during a check and a send run, Stop, and what ends up on disk and on
// the servers.

#include "common/data_folder.h"
#include "common/test_servers.h"

#include "store/record_file.h"
#include "transport/receive_session.h"
#include "transport/send_run.h"
#include "ui/mail/mail_window_parts.h"
#include "ui/mail/receive_window.h"
#include "ui/mail/send_window.h"
#include "ui/shell/elided_label.h"
#include "ui/shell/main_window.h"
#include "ui/shell/settings_dialog.h"
#include "workspace/mail_runs.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "modal_answerer.h"

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::testing;
using namespace ostrivane::transport;
using namespace ostrivane::ui;
using namespace ostrivane::workspace;

namespace ostrivane::testing {
Pop3Server *g_pop3 = nullptr;
SmtpServer *g_smtpPlain = nullptr;
SmtpServer *g_smtpStartTls = nullptr;
SmtpServer *g_smtpTls = nullptr;
} // namespace ostrivane::testing

namespace {

constexpr int Wait = 30000; // ms a check or run may take at most on a slow machine

// The desktop program's objects over a data folder, as DesktopProgram builds them.
struct Desktop
{
    explicit Desktop(DataFolder &data)
    {
        EXPECT_TRUE(SaveSettings(data.settings, data.path()).ok());
        workspace.open(data.path());
        workspace.scheduler().setThreading(events::Scheduler::Threading::Worker);
        runs = std::make_unique<MailRuns>(workspace);
        window = std::make_unique<MainWindow>(workspace, *runs);
        window->show();
    }
    ~Desktop()
    {
        window.reset();
        runs.reset();
    }
    ReceiveWindow *receiveWindow() const { return window->findChild<ReceiveWindow *>(); }
    SendWindow *sendWindow() const { return window->findChild<SendWindow *>(); }
    /// Send/Receive from the File menu; waits for the end of the check and the window's going.
    void checkMail()
    {
        QSignalSpy finished(runs.get(), &MailRuns::checkFinished);
        window->action("sendAndReceive")->trigger();
        ASSERT_TRUE(finished.wait(Wait));
        ASSERT_TRUE(QTest::qWaitFor([this] { return receiveWindow() == nullptr; }, Wait));
    }
    /// "&Send Queued" from the File menu; waits for the end of the run.
    void sendQueued()
    {
        QSignalSpy finished(runs.get(), &MailRuns::sendRunFinished);
        window->action("sendQueued")->trigger();
        ASSERT_TRUE(finished.wait(Wait));
    }

    Workspace workspace;
    std::unique_ptr<MailRuns> runs;
    std::unique_ptr<MainWindow> window;
};

QList<QByteArray> names(const DataFolder &data)
{
    const store::RecordReader reader(store::RecordFilePath(data.definition), 3);
    QList<QByteArray> out;
    for (qint64 r = 1; r <= reader.recordCount(); ++r)
        out << reader.value(r, 1);
    return out;
}

void addOrder(DataFolder &data, int i)
{
    const QByteArray n = QByteArray::number(i);
    data.addRecord({"Person" + n, "p" + n + "@example.org", "Town" + n});
}

} // namespace

TEST(ReceiveWindow, ShowsTheLastFormFilesThePostsLeavesOtherMailAndCloses)
{
    g_pop3->clear();
    DataFolder data;
    data.makeOrders();
    UsePop3Server(data.settings, *g_pop3, 10);
    g_pop3->addMail(mailtoPost("Ann+Lee", "ann%40example.org", "Paris"));
    g_pop3->addMail(ordinaryMail(1));
    g_pop3->addMail(formMailPost("Bob", "bob@example.org", "Rome"));
    Desktop desktop(data);

    QStringList shown; // what the window showed when the check was over
    QObject::connect(desktop.runs.get(), &MailRuns::checkStarted, [&](ReceiveSession *session) {
        ReceiveWindow *window = desktop.receiveWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Checking for Forms/Messages"));
        EXPECT_EQ(window->lastDatabase()->text(), QStringLiteral("(none)"));
        QObject::connect(session, &ReceiveSession::finished, [&shown, window] {
            shown = QStringList{window->lastDatabase()->text(), window->lastColumns()->text(), window->lastRecordNo()->text(),
                                window->messageLabel()->text(), window->statusLine()->text(),
                                QString::number(window->overallBar()->value())};
        });
    });
    desktop.checkMail();

    EXPECT_EQ(shown, (QStringList{QStringLiteral("Orders"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("3 of 3"),
                                  QStringLiteral("Disconnected from POP Server."), QStringLiteral("100")}));
    EXPECT_EQ(data.filesIn(data.settings.formPostsFolder()).size(), 2);
    EXPECT_EQ(names(data), (QList<QByteArray>{"Ann Lee", "Bob"}));
    const QList<QByteArray> left = g_pop3->mails();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.at(0).contains("Lunch 1"));
}

// After a check the status bar says what it could not take: the mails left on the server, why
// the one nearest to a form post was not filed, and the values cut to fit.
TEST(ReceiveWindow, TheStatusBarSaysWhatTheCheckLeftAndCut)
{
    g_pop3->clear();
    DataFolder data;
    data.makeOrders();
    UsePop3Server(data.settings, *g_pop3, 10);
    g_pop3->addMail(mailtoPost("Ann", "ann%40example.org", "Paris" + QByteArray(125, 's')));
    g_pop3->addMail(ordinaryMail(1));
    g_pop3->addMail("From: visitor@example.net\r\nSubject: Form posted from Mozilla\r\n\r\nName=Cy\r\n");
    Desktop desktop(data);
    desktop.checkMail();
    EXPECT_EQ(desktop.window->statusText(),
              QStringLiteral("Filed 1 form post, cut 1 value to fit, left 2 other mails on the server (the nearest to a form "
                             "post was not filed into Orders: it lacks Email and City), sent 0 mails"));
}

TEST(ReceiveWindow, StopLosesNoPostAndTheNextCheckFilesNoneTwice)
{
    g_pop3->clear();
    DataFolder data;
    data.makeOrders();
    UsePop3Server(data.settings, *g_pop3, 10);
    g_pop3->addMail(mailtoPost("Ann", "ann%40example.org", "Paris"));
    g_pop3->addMail(mailtoPost("Bob", "bob%40example.org", "Rome"));
    g_pop3->addMail(ordinaryMail(1));
    g_pop3->addMail(formMailPost("Cy", "cy@example.org", "Oslo"));
    Desktop desktop(data);

    // Stop as the first post is shown in "Last Form".
    auto stopOnFirstPost = QObject::connect(desktop.runs.get(), &MailRuns::checkStarted, [&](ReceiveSession *session) {
        QObject::connect(session, &ReceiveSession::LastFormChanged, desktop.receiveWindow(), [&desktop] {
            ReceiveWindow *window = desktop.receiveWindow();
            if (window->stopButton()->isEnabled())
                window->stopButton()->click();
        });
    });
    desktop.checkMail();
    QObject::disconnect(stopOnFirstPost);
    const qsizetype filedBeforeStop = names(data).size();
    EXPECT_GE(filedBeforeStop, 1);
    EXPECT_LT(filedBeforeStop, 3);
    EXPECT_EQ(data.filesIn(data.settings.formPostsFolder()).size(), filedBeforeStop);
    EXPECT_EQ(g_pop3->mails().size(), 4 - filedBeforeStop); // what was filed left the server

    desktop.checkMail();
    QList<QByteArray> filed = names(data);
    std::sort(filed.begin(), filed.end());
    EXPECT_EQ(filed, (QList<QByteArray>{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(data.filesIn(data.settings.formPostsFolder()).size(), 3);
    ASSERT_EQ(g_pop3->mails().size(), 1);
}

namespace {

// The setups of failing checks and runs: what breaks, and how the run is started.
enum class Failing { WrongPassword, ClosedPop3Port, ClosedSmtpPort, RelayDenied };

void prepareFailure(DataFolder &data, Failing failing)
{
    g_pop3->clear();
    g_smtpPlain->clear();
    data.makeOrders();
    UsePop3Server(data.settings, *g_pop3, 10);
    UseSmtpServer(data.settings, *g_smtpPlain, 10);
    data.settings.MaxConnectionRetries = 1;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(MultipleRecipientMode));
    switch (failing) {
    case Failing::WrongPassword:
        data.settings.Pop3Password = "not-the-password";
        break;
    case Failing::ClosedPop3Port:
        data.settings.Pop3Port = unusedPort();
        break;
    case Failing::ClosedSmtpPort:
        data.settings.SmtpPort = unusedPort();
        data.addRecord({"Ann", "ann@example.org", "Paris"});
        break;
    case Failing::RelayDenied: // a server that takes mail only for its own domains
        data.addRecord({"Bob", "bob@outside.example.org", "Rome"});
        break;
    }
}

bool isCheckFailure(Failing failing)
{
    return failing == Failing::WrongPassword || failing == Failing::ClosedPop3Port;
}

} // namespace

// A check or a send run the user started ends, when it fails, in a message box in the settings
// dialog's words (never the settings' member names), with the server's answer and a button that
// opens the settings dialog on the page to mend.
TEST(MailFailures, AUsersRunThatFailsSaysWhyInABoxWhoseButtonOpensTheRightSettingsPage)
{
    struct Case
    {
        const char *name;
        Failing failing;
        const char *title;
        const char *status;   // the status line begins so
        const char *sentence; // the box's text holds this
        const char *words;    // ... and the server's (or the network's) words
        SettingsDialog::Page page;
    };
    const Case cases[] = {
        {"wrong password", Failing::WrongPassword, "Checking for Mail Failed",
         "There was an error with the POP Server. The POP3 server at 127.0.0.1:",
         "refused the login. Check Account and Password on the Mail Settings page.", "The server answered: -ERR",
         SettingsDialog::Page::MailSettings},
        {"closed POP3 port", Failing::ClosedPop3Port, "Checking for Mail Failed",
         "There was an error with the POP Server. Nothing answers at 127.0.0.1:",
         "Check the server name and the Port of POP3 (Incoming) on the Mail Settings page.", "Details: ",
         SettingsDialog::Page::MailSettings},
        {"closed SMTP port", Failing::ClosedSmtpPort, "Sending Mail Failed",
         "Unable to Connect to SMTP Server. Nothing answers at 127.0.0.1:",
         "Check the server name and the Port of SMTP (Outgoing) on the Mail Settings page.", "Details: ",
         SettingsDialog::Page::MailSettings},
        {"relay denied", Failing::RelayDenied, "Sending Mail Failed",
         "There was an error sending mail. The SMTP server refuses to take mail for the recipients",
         "Authentication user and Authentication password under SMTP (Outgoing) on the Security page.",
         "The server answered: 554 5.7.1 <bob@outside.example.org>: Relay access denied", SettingsDialog::Page::Security},
    };
    static const QRegularExpression memberName(QStringLiteral("\\b(Pop3|Smtp)[A-Z]"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder data;
        prepareFailure(data, c.failing);
        Desktop desktop(data);
        QString boxText;
        QString boxTitle;
        std::optional<SettingsDialog::Page> pageShown;
        ModalAnswerer answers([&](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->objectName() == QStringLiteral("mailFailureBox")) {
                boxText = box->text();
                boxTitle = box->windowTitle();
                box->findChild<QPushButton *>(QStringLiteral("openSettings"))->click();
            } else if (auto *settings = qobject_cast<SettingsDialog *>(modal)) {
                pageShown = settings->currentPage();
                settings->reject();
            } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                dialog->reject();
            }
        });
        if (isCheckFailure(c.failing))
            desktop.checkMail();
        else
            desktop.sendQueued();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageShown.has_value(); }, Wait)) << answers.titles().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(boxTitle, QLatin1String(c.title));
        EXPECT_TRUE(boxText.contains(QLatin1String(c.sentence))) << boxText.toStdString();
        EXPECT_TRUE(boxText.contains(QLatin1String(c.words))) << boxText.toStdString();
        EXPECT_FALSE(memberName.match(boxText).hasMatch()) << boxText.toStdString();
        EXPECT_EQ(*pageShown, c.page);
        const QString status = desktop.window->statusText();
        EXPECT_TRUE(status.startsWith(QLatin1String(c.status))) << status.toStdString();
        EXPECT_FALSE(memberName.match(status).hasMatch()) << status.toStdString();
        EXPECT_EQ(answers.titles().size(), 2) << answers.titles().join(QLatin1Char('|')).toStdString();
    }
}

// A check the mail-check timer started, and the send run its pass started, fail without a
// modal box: the status line says it, and the notice in the status bar gives the same box,
// not modal, with the same button.
TEST(MailFailures, ATimersRunThatFailsIsSaidWithoutAModalBoxAndTheNoticeGivesTheDetails)
{
    struct Case
    {
        const char *name;
        Failing failing;
        const char *status;
        SettingsDialog::Page page;
    };
    const Case cases[] = {
        {"check", Failing::WrongPassword, "There was an error with the POP Server. The POP3 server at 127.0.0.1:",
         SettingsDialog::Page::MailSettings},
        {"send run after the check", Failing::RelayDenied, "There was an error sending mail. The SMTP server refuses",
         SettingsDialog::Page::Security},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataFolder data;
        prepareFailure(data, c.failing);
        data.settings.CheckPeriodically = true;
        data.settings.CheckIntervalMinutes = 1;
        Desktop desktop(data);
        std::optional<SettingsDialog::Page> pageShown;
        ModalAnswerer answers([&](QWidget *modal) {
            if (auto *settings = qobject_cast<SettingsDialog *>(modal))
                pageShown = settings->currentPage();
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
        QSignalSpy checked(desktop.runs.get(), &MailRuns::checkFinished);
        QSignalSpy sent(desktop.runs.get(), &MailRuns::sendRunFinished);
        desktop.window->mailCheckTimer().setManual(true);
        desktop.window->mailCheckTimer().start();
        desktop.window->mailCheckTimer().tick();
        ASSERT_TRUE(checked.wait(Wait));
        if (!isCheckFailure(c.failing)) {
            ASSERT_TRUE(sent.count() > 0 || sent.wait(Wait));
        }
        auto *details = desktop.window->findChild<QPushButton *>(QStringLiteral("failureDetails"));
        ASSERT_NE(details, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([details] { return details->isVisible(); }, Wait));
        QTest::qWait(100); // a modal box would have been met by now
        EXPECT_TRUE(answers.met.isEmpty()) << answers.titles().join(QLatin1Char('|')).toStdString();
        const QString status = desktop.window->statusText();
        EXPECT_TRUE(status.startsWith(QLatin1String(c.status))) << status.toStdString();

        details->click();
        auto *box = desktop.window->findChild<QMessageBox *>(QStringLiteral("mailFailureBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal());
        EXPECT_TRUE(status.contains(box->text().section(QLatin1Char('\n'), 0, 0))) << box->text().toStdString();
        box->findChild<QPushButton *>(QStringLiteral("openSettings"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageShown.has_value(); }, Wait));
        EXPECT_EQ(*pageShown, c.page);
    }
}

// After a check and the send run it started, the status line ends with what both did, as the
// command line's last line does; never with a step such as "Disconnecting. . .".
TEST(MailFailures, TheStatusLineEndsWithWhatTheCheckAndTheSendRunDid)
{
    g_pop3->clear();
    g_smtpPlain->clear();
    DataFolder data;
    data.makeOrders();
    UsePop3Server(data.settings, *g_pop3, 10);
    UseSmtpServer(data.settings, *g_smtpPlain, 10);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(MultipleRecipientMode));
    g_pop3->addMail(mailtoPost("Ann", "ann%40example.org", "Paris"));
    g_pop3->addMail(ordinaryMail(1));
    Desktop desktop(data);
    ModalAnswerer answers;
    QSignalSpy sent(desktop.runs.get(), &MailRuns::sendRunFinished);
    desktop.checkMail();
    ASSERT_TRUE(sent.count() > 0 || sent.wait(Wait));
    EXPECT_EQ(g_smtpPlain->received().size(), 1);
    EXPECT_EQ(desktop.window->statusText(), QStringLiteral("Filed 1 form post, left 1 other mail on the server, sent 1 mail"));
    EXPECT_TRUE(answers.met.isEmpty());
}

TEST(SendWindow, ABccRunInSeriesOfTwoSendsTwoMailsShowsTheRunAndUpdatesTheEvent)
{
    g_smtpPlain->clear();
    DataFolder data;
    data.makeOrders();
    for (int i = 1; i <= 3; ++i)
        addOrder(data, i);
    UseSmtpServer(data.settings, *g_smtpPlain, 10);
    data.settings.MaxBccPerSeries = 2;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(BccSendMode));
    Desktop desktop(data);
    bool shownDuringRun = false;
    QObject::connect(desktop.runs.get(), &MailRuns::sendRunStarted, [&] {
        shownDuringRun = desktop.sendWindow() && desktop.sendWindow()->isVisible();
    });
    desktop.sendQueued();

    EXPECT_TRUE(shownDuringRun);
    SendWindow *window = desktop.sendWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Executing Message Event"));
    EXPECT_FALSE(window->isVisible()); // hidden at the end of the run, kept for the next
    EXPECT_EQ((QStringList{window->databaseLabel()->text(), window->messageLabel()->text(), window->toLabel()->text(),
                           window->subjectLabel()->text(), window->attachedLabel()->text()}),
              (QStringList{QStringLiteral("Orders"), QStringLiteral("3 of 3"), QStringLiteral("3 BCC recipient(s)"),
                           QStringLiteral("Thank you Person3"), QStringLiteral("0 file(s)")}));
    EXPECT_EQ(window->overallBar()->value(), 100);

    const QList<ReceivedMail> mails = g_smtpPlain->received();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(mails.at(0).recipients.size() + mails.at(1).recipients.size(), 3);
    const MessageEvent event = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(event.value(EventKey::EMailList), QByteArray("1,2,3,"));
    EXPECT_TRUE(event.value(EventKey::EventHistory).contains("Sent to 3 recipient(s)"));
    EXPECT_TRUE(desktop.workspace.scheduler().QueuedJobs().isEmpty());
    EXPECT_EQ(desktop.window->statusText(), QStringLiteral("Sent 2 mails")); // not the run's last step

    // A record added later: the next run shows the same window again, for that record alone.
    addOrder(data, 4);
    shownDuringRun = false;
    desktop.sendQueued();
    EXPECT_TRUE(shownDuringRun);
    EXPECT_EQ(desktop.sendWindow(), window);
    EXPECT_EQ(window->toLabel()->text(), QStringLiteral("1 BCC recipient(s)"));
    EXPECT_EQ(g_smtpPlain->received().size(), 3);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,3,4,"));
}

// A run reports every mail. Reports within one flush interval reach neither the window nor the
// status bar one by one: one flush shows the last of each, and the run's end shows its last state.
TEST(SendWindow, ReportsWithinOneFlushIntervalAreShownOnceWithTheirLastValues)
{
    g_smtpPlain->clear();
    DataFolder data;
    data.makeOrders();
    for (int i = 1; i <= 3; ++i)
        addOrder(data, i);
    UseSmtpServer(data.settings, *g_smtpPlain, 10);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(MultipleRecipientMode));
    Desktop desktop(data);
    constexpr int Reports = 1000;
    bool reported = false;
    QObject::connect(desktop.runs.get(), &MailRuns::sendRunStarted, [&](SendRun *run) {
        SendWindow *window = desktop.sendWindow();
        ASSERT_NE(window, nullptr);
        auto *panel = desktop.window->findChild<ElidedLabel *>(QStringLiteral("statusPanel"));
        ASSERT_NE(panel, nullptr);
        QSignalSpy flushes(window->shownValues(), &ShownValues::flushed);
        for (int i = 1; i <= Reports; ++i) {
            Q_EMIT run->StatusLineChanged(QStringLiteral("Step %1").arg(i));
            Q_EMIT run->MessageChanged(QStringLiteral("%1 of %2").arg(i).arg(Reports));
            Q_EMIT run->OverallProgress(i % 101);
            Q_EMIT run->MessageProgress(100 - i % 101);
        }
        const QString last = QStringLiteral("Step %1").arg(Reports);
        EXPECT_EQ(flushes.count(), 0);
        EXPECT_NE(window->statusLine()->text(), last);
        EXPECT_NE(panel->fullText(), last);

        window->shownValues()->flush();
        EXPECT_EQ(flushes.count(), 1);
        EXPECT_EQ((QStringList{window->statusLine()->text(), window->messageLabel()->text(),
                               QString::number(window->overallBar()->value()), QString::number(window->messageBar()->value())}),
                  (QStringList{last, QStringLiteral("1000 of 1000"), QString::number(Reports % 101),
                               QString::number(100 - Reports % 101)}));
        EXPECT_EQ(desktop.window->statusText(), last);
        reported = true;
    });
    desktop.sendQueued();

    ASSERT_TRUE(reported);
    SendWindow *window = desktop.sendWindow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->messageLabel()->text(), QStringLiteral("3 of 3"));
    EXPECT_EQ(window->overallBar()->value(), 100);
    EXPECT_FALSE(window->shownValues()->pending());
    EXPECT_EQ(g_smtpPlain->received().size(), 3);
}

TEST(ReceiveWindow, OrdinaryMailStartsTheUsersProgramWithoutAShellAndAFailureIsSaid)
{
    g_pop3->clear();
    DataFolder data;
    data.makeOrders();
    UsePop3Server(data.settings, *g_pop3, 10);
    g_pop3->addMail(ordinaryMail(1));
    // A name a shell would split into two commands.
    const QString marks = data.path() + QStringLiteral("/marks");
    const QString program = data.path() + QStringLiteral("/new mail;touch pwned");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho started >> '" + QFile::encodeName(marks) + "'\n");
    script.close();
    data.settings.LaunchProgramOnMail = true;
    data.settings.LaunchProgramPath = QFile::encodeName(program);

    {
        // Not executable: the start fails and the status bar says so.
        Desktop desktop(data);
        QSignalSpy progress(&desktop.workspace, &Workspace::progressTextChanged);
        desktop.checkMail();
        QStringList said;
        for (const QList<QVariant> &text : progress)
            said << text.at(0).toString();
        EXPECT_TRUE(said.filter(QStringLiteral("Permission denied")).size() == 1) << said.join(QLatin1Char('|')).toStdString();
        // Still there when the check and its scheduler pass are over.
        EXPECT_TRUE(desktop.window->statusText().contains(QStringLiteral("could not be started"))) << desktop.window->statusText().toStdString();
        EXPECT_FALSE(QFile::exists(marks));
    }
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    g_pop3->addMail(ordinaryMail(2)); // mail read before is not read again
    g_pop3->addMail(ordinaryMail(3));
    Desktop desktop(data);
    desktop.checkMail();
    auto startedTimes = [&marks] {
        QFile file(marks);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("started") : qsizetype(0);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return startedTimes() == 2; }, Wait)); // once per ordinary mail
    EXPECT_FALSE(QFile::exists(data.path() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

TEST(SendWindow, StopDoesWhatTheRunsStateCallsFor)
{
    struct Case
    {
        const char *name;
        bool serverReachable;
        bool stopWhenConnecting; // else after the first mail's answer
        int mailsExpected;
        QByteArray sentListExpected;
        bool queueKept;
        bool hiddenByStop; // the window hides at the press, not at the run's end
    };
    const Case cases[] = {
        // Idle (connecting): the window hides; the attempts go on and give up; the job waits for
        // the next pass.
        {"idle", false, true, 0, "", true, true},
        // Sending: the record under way is finished, the rest of the queue dropped.
        {"sending", true, false, 1, "1,", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_smtpPlain->clear();
        DataFolder data;
        data.makeOrders();
        for (int i = 1; i <= 3; ++i)
            addOrder(data, i);
        UseSmtpServer(data.settings, *g_smtpPlain, 10);
        if (!c.serverReachable)
            data.settings.SmtpPort = unusedPort();
        data.settings.MaxConnectionRetries = 2;
        data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(MultipleRecipientMode));
        Desktop desktop(data);
        bool hiddenAtPress = false;
        const auto press = [&] {
            SendWindow *window = desktop.sendWindow();
            if (!window->stopButton()->isEnabled() || !window->isVisible())
                return;
            window->stopButton()->click();
            hiddenAtPress = !window->isVisible();
        };
        QObject::connect(desktop.runs.get(), &MailRuns::sendRunStarted, [&](SendRun *run) {
            if (c.stopWhenConnecting)
                QObject::connect(run, &SendRun::StatusLineChanged, run, [press](const QString &text) {
                    if (text.startsWith(QStringLiteral("Connecting to SMTP Server")))
                        press();
                });
            else
                QObject::connect(run, &SendRun::MailFinished, run, press);
        });
        desktop.sendQueued();

        EXPECT_EQ(hiddenAtPress, c.hiddenByStop);
        EXPECT_FALSE(desktop.sendWindow()->isVisible());
        EXPECT_EQ(g_smtpPlain->received().size(), c.mailsExpected);
        EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), c.sentListExpected);
        EXPECT_EQ(!desktop.workspace.scheduler().QueuedJobs().isEmpty(), c.queueKept);
        if (!c.serverReachable) {
            EXPECT_TRUE(desktop.window->statusText().startsWith(QStringLiteral("Unable to Connect to SMTP Server. ")))
                << desktop.window->statusText().toStdString();
        }
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    Pop3Server pop3;
    SmtpServer smtp(QStringLiteral("plain"));
    if (!pop3.started() || !smtp.started()) {
        fprintf(stderr, "the test servers did not start\n");
        return 1;
    }
    g_pop3 = &pop3;
    g_smtpPlain = &smtp;
    return RUN_ALL_TESTS();
}
