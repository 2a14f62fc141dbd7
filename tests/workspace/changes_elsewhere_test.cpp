// The workspace beside a second process on the same data folder (ostrivane-cli, as cron runs it):
// settings saved member by member over the file as it is now, and, once watching, every file the
// other process writes announced by the workspace's signals.

#include "common/cli_runner.h"
#include "foundation/connection_settings.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "htmlforms/field_list.h"
#include "store/definition_file.h"
#include "workspace/workspace.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::workspace;
using ostrivane::testsupport::runCli;

namespace {

// Well within the second a view may take to follow another program's write.
constexpr int FollowMs = 1000;

class ChangesElsewhere : public ::testing::Test
{
protected:
    void SetUp() override { fresh(); }

    // A new data folder with its settings file, and a workspace open on it.
    void fresh()
    {
        workspace.reset();
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        workspace = std::make_unique<Workspace>();
        workspace->open(dir->path());
        ASSERT_TRUE(workspace->runFirstRunRepairs().ok());
    }

    void cli(const QStringList &args, const QByteArray &input = {})
    {
        const testsupport::CliRun run = runCli(dir->path(), args, input);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    }

    void setByCli(const char *name, const char *value)
    {
        cli({QStringLiteral("settings"), QStringLiteral("set"), QLatin1String(name), QLatin1String(value)});
    }

    // The files as a program that starts now reads them.
    struct OnDisk
    {
        Settings settings;
        ConnectionSettings connection;
    };
    OnDisk reopened() const
    {
        Workspace fresh;
        fresh.open(dir->path());
        return {fresh.settings(), fresh.connection()};
    }

    QString makeOrders()
    {
        const Result<QString> saved =
            store::SaveStructure(workspace->settings().databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}});
        EXPECT_TRUE(saved.ok());
        return saved.value();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Workspace> workspace;
};

} // namespace

// Each way the workspace writes the settings keeps what the other process set meanwhile, and the
// member the workspace changed itself keeps the workspace's value.
TEST_F(ChangesElsewhere, SavesKeepWhatAnotherProcessSetMeanwhile)
{
    struct Case
    {
        const char *name;
        std::function<Status(Workspace &)> save;
    };
    const Case cases[] = {
        {"close", [](Workspace &w) {
             w.settings().SenderName = "Desk";
             return w.close();
         }},
        {"one setting", [](Workspace &w) { return w.setSetting(QStringLiteral("SenderName"), "Desk"); }},
        {"one setting, the value read", [this](Workspace &w) {
             // Set by name: written even though it is what this workspace read last.
             EXPECT_TRUE(w.setSetting(QStringLiteral("SenderName"), "Desk").ok());
             setByCli("SenderName", "Cli");
             return w.setSetting(QStringLiteral("SenderName"), "Desk");
         }},
        {"dialog", [](Workspace &w) {
             // The dialog was filled before the other process wrote: its untouched SmtpHost box
             // still shows the old value.
             Settings edited = w.settings();
             edited.SmtpHost = "smtp.before.example";
             const Settings shown = edited;
             edited.SenderName = "Desk";
             return w.applySettings(edited, w.connection(), nullptr, &shown);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        ASSERT_TRUE(workspace->setSetting(QStringLiteral("SmtpHost"), "smtp.before.example").ok());
        setByCli("SmtpHost", "smtp.cli.example");
        setByCli("SenderName", "Cli");
        ASSERT_TRUE(c.save(*workspace).ok());
        EXPECT_EQ(reopened().settings.SmtpHost, QByteArray("smtp.cli.example"));
        EXPECT_EQ(reopened().settings.SenderName, QByteArray("Desk"));
        // What the workspace goes on using is the merged record.
        EXPECT_EQ(workspace->settings().SmtpHost, QByteArray("smtp.cli.example"));
    }
}

TEST_F(ChangesElsewhere, ConnectionSavesKeepWhatAnotherProcessSetMeanwhile)
{
    setByCli("SmtpUser", "cli-user");
    ConnectionSettings connection = workspace->connection(); // read before the other process wrote
    connection.SmtpSecurity = ConnectionSettings::Security::ImplicitTls;
    ASSERT_TRUE(workspace->applySettings(workspace->settings(), connection).ok());
    const OnDisk fresh = reopened();
    EXPECT_EQ(fresh.connection.SmtpUser, QByteArray("cli-user"));
    EXPECT_EQ(fresh.connection.SmtpSecurity, ConnectionSettings::Security::ImplicitTls);
}

TEST_F(ChangesElsewhere, SettingsSetElsewhereReachTheWorkspace)
{
    workspace->startWatching();
    workspace->settings().SenderName = "Desk"; // changed here, not saved yet
    QSignalSpy changed(workspace.get(), &Workspace::settingsChanged);
    setByCli("SmtpHost", "smtp.cli.example");
    setByCli("SenderName", "Cli");
    setByCli("SmtpUser", "cli-user");
    ASSERT_TRUE(changed.wait(FollowMs));
    EXPECT_EQ(workspace->settings().SmtpHost, QByteArray("smtp.cli.example"));
    EXPECT_EQ(workspace->settings().SenderName, QByteArray("Desk"));
    EXPECT_EQ(workspace->connection().SmtpUser, QByteArray("cli-user"));
    // Its own save is no change from elsewhere.
    ASSERT_TRUE(workspace->saveSettings().ok());
    changed.clear();
    EXPECT_FALSE(changed.wait(FollowMs / 2));
    EXPECT_EQ(reopened().settings.SenderName, QByteArray("Desk"));
}

TEST_F(ChangesElsewhere, FilesWrittenByAnotherProcessAreAnnounced)
{
    const QString orders = makeOrders();
    workspace->startWatching();
    const QString formPosts = workspace->settings().formPostsFolder();
    const QByteArray post = "From: a@x.example\r\nSubject: f\r\n\r\nName=Ann&Email=ann@example.com\r\n";
    QTemporaryDir source;
    const QString log = source.filePath(QStringLiteral("00000007.msg"));
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(post);
    }

    struct Case
    {
        const char *name;
        const char *signal;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"a post filed", SIGNAL(recordsChanged(QString)), [&] { cli({QStringLiteral("parse"), QStringLiteral("-")}, post); }},
        {"a database made", SIGNAL(databasesChanged()),
         [&] { cli({QStringLiteral("new-database"), QStringLiteral("Clients"), QStringLiteral("Name:0")}); }},
        {"an event made", SIGNAL(eventsChanged()),
         [&] {
             cli({QStringLiteral("event"), QStringLiteral("new"), QStringLiteral("--database"), QStringLiteral("Orders.ddb"),
                  QStringLiteral("--subject"), QStringLiteral("Thanks"), QStringLiteral("--text"), QStringLiteral("Hello")});
         }},
        {"a form post logged", SIGNAL(formPostsChanged()),
         [&] { ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {log, formPosts}), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(workspace.get(), c.signal);
        c.write();
        ASSERT_TRUE(spy.wait(FollowMs));
        if (QByteArray(c.signal).contains("recordsChanged"))
            EXPECT_EQ(spy.first().first().toString(), orders);
    }
}

// A change this program made and announced itself is not announced again by the watcher, while
// another process's write into the same folder meanwhile still is.
TEST_F(ChangesElsewhere, OwnWritesAreAnnouncedOnce)
{
    workspace->startWatching();
    QSignalSpy databases(workspace.get(), &Workspace::databasesChanged);
    QSignalSpy records(workspace.get(), &Workspace::recordsChanged);
    htmlforms::FieldList list;
    list.rows.push_back(htmlforms::NewFieldRow("Name"));
    const Result<QString> saved = workspace->saveDatabaseDesign("Orders", list);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(databases.count(), 1);
    EXPECT_EQ(records.count(), 1);
    EXPECT_FALSE(databases.wait(FollowMs));
    EXPECT_EQ(records.count(), 1);

    cli({QStringLiteral("parse"), QStringLiteral("-")}, "Subject: f\r\n\r\nName=Ann\r\n");
    ASSERT_TRUE(records.wait(FollowMs));
    EXPECT_EQ(records.last().first().toString(), saved.value());
    EXPECT_EQ(databases.count(), 1);
}
