// The workspace: opening a data folder, the rules of changing settings, the server policy, and
// the shutdown steps that are not windows.

#include "workspace/workspace.h"

#include "common/data_folder.h"
#include "events/event_file.h"
#include "foundation/settings_help.h"
#include "foundation/text_helpers.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::transport;
using namespace ostrivane::workspace;

namespace {

// Each test gets a new temporary directory and a workspace that reads the time from a FixedClock
// set to one fixed moment.
class WorkspaceTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared, so clock exists before workspace(clock)
    // runs; declaring workspace above clock would pass it a clock that has not been built yet.
    WorkspaceTest() : clock(QDateTime(QDate(2026, 12, 16), QTime(9, 30))), workspace(clock) {}

    // The subfolder does not exist yet, so opening it is the first thing that creates it.
    QString folder() const { return dir.path() + QStringLiteral("/shop"); }

    QTemporaryDir dir;
    FixedClock clock;
    Workspace workspace;
};

TEST_F(WorkspaceTest, OpeningANewFolderWritesNothingUntilTheFirstRunIsRepaired)
{
    // Opening creates the db folder but writes no settings file; only runFirstRunRepairs writes
    // it, and a second workspace opened on the folder after that no longer reports a first run.
    workspace.open(folder());
    EXPECT_TRUE(workspace.isFirstRun());
    EXPECT_TRUE(workspace.openMessages().isEmpty()) << workspace.openMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo(folder() + QStringLiteral("/db")).isDir());
    EXPECT_FALSE(QFile::exists(SettingsFilePath(folder())));

    ASSERT_TRUE(workspace.runFirstRunRepairs().ok());
    EXPECT_FALSE(workspace.isFirstRun());
    EXPECT_TRUE(QFile::exists(SettingsFilePath(folder())));

    Workspace again(clock);
    again.open(folder());
    EXPECT_FALSE(again.isFirstRun());
}

TEST_F(WorkspaceTest, SettingsAreCheckedNamedAndSaved)
{
    workspace.open(folder());
    QSignalSpy changed(&workspace, &Workspace::settingsChanged);

    // The name is given in lower case and still accepted; the folder is stored with a trailing
    // separator, and reopening the folder reads that same value back.
    ASSERT_TRUE(workspace.setSetting(QStringLiteral("eventsfolder"), "/srv/shop/events").ok());
    EXPECT_EQ(workspace.settings().EventsFolder, QByteArray("/srv/shop/events/")); // gains its separator
    EXPECT_EQ(changed.count(), 1);

    // A value out of range is refused with a message that names the setting.
    const Status outOfRange = workspace.setSetting(QStringLiteral("MaxBccPerSeries"), "0");
    EXPECT_FALSE(outOfRange.ok());
    EXPECT_TRUE(outOfRange.message().contains(QStringLiteral("MaxBccPerSeries")));
    EXPECT_FALSE(workspace.setSetting(QStringLiteral("NoSuchSetting"), "1").ok());

    // A header line is refused if its name has a space in it or if it has no colon; a good line is
    // stored under the name before its colon.
    EXPECT_FALSE(workspace.setAdditionalHeaders({QStringLiteral("X Shop: North")}).ok());
    EXPECT_FALSE(workspace.setAdditionalHeaders({QStringLiteral("no colon")}).ok());
    ASSERT_TRUE(workspace.setAdditionalHeaders({QStringLiteral("X-Shop: North")}).ok());
    EXPECT_EQ(workspace.settings().AdditionalHeaders[0].name, QByteArray("X-Shop"));

    // Secret settings are recognised in any case.
    EXPECT_TRUE(Workspace::isSecretSetting(QStringLiteral("pop3password")));
    EXPECT_TRUE(Workspace::isSecretSetting(QStringLiteral("SmtpPassword")));
    EXPECT_FALSE(Workspace::isSecretSetting(QStringLiteral("Pop3Host")));

    Workspace reopened(clock);
    reopened.open(folder());
    EXPECT_EQ(reopened.settings().EventsFolder, QByteArray("/srv/shop/events/"));
}

TEST_F(WorkspaceTest, ValuesAreCheckedWhenSetNotWhenAMailFails)
{
    workspace.open(folder());
    const struct
    {
        const char *name;
        QByteArray value;
        // An empty mustSay means the value must be accepted; otherwise the setting must fail with
        // a message that begins with this text.
        const char *mustSay; // empty: accepted
    } cases[] = {
        {"SenderAddress", "shop@example.com", ""},
        {"SenderAddress", "shop example.com", "SenderAddress: \"shop example.com\" is not a single mail address"},
        {"ReplyAddress", "a@x.org, b@y.org", "ReplyAddress: "},
        {"ReplyAddress", "", ""}, // clearing is always allowed
        {"CaFile", "/nowhere/ca.pem", "CaFile: there is no file /nowhere/ca.pem."},
        {"SignatureFile", "/nowhere/sig.txt", "SignatureFile: there is no file"},
        {"LaunchProgramPath", "/bin/sh", ""},
        {"SmtpHots", "x", "Unknown setting: SmtpHots (did you mean SmtpHost?)"},
        {"Colour", "x", "Unknown setting: Colour"},
    };
    for (const auto &c : cases) {
        const Status set = workspace.setSetting(QString::fromLatin1(c.name), c.value);
        // *c.mustSay is the first character, so a value of zero means the string is empty.
        if (!*c.mustSay)
            EXPECT_TRUE(set.ok()) << c.name << ": " << set.message().toStdString();
        else
            EXPECT_TRUE(!set.ok() && set.message().startsWith(QString::fromUtf8(c.mustSay)))
                << c.name << ": " << set.message().toStdString();
    }
    EXPECT_EQ(workspace.settings().SenderAddress, QByteArray("shop@example.com"));
    // ExplainedValue adds the meaning of a coded value in brackets and returns a plain number
    // unchanged.
    EXPECT_EQ(ExplainedValue(QStringLiteral("SignatureMode"), "0"), QStringLiteral("0 (none)"));
    EXPECT_EQ(ExplainedValue(QStringLiteral("parsermethod"), "2"), QStringLiteral("2 (FormMail)"));
    EXPECT_EQ(ExplainedValue(QStringLiteral("SmtpPort"), "25"), QStringLiteral("25"));
}

TEST_F(WorkspaceTest, ACopiedDataFolderUsesItsOwnFiles)
{
    workspace.open(folder());
    ASSERT_TRUE(workspace.setSetting(QStringLiteral("SmtpHost"), "smtp.example.com").ok());
    ASSERT_TRUE(workspace.setSetting(QStringLiteral("FormPostsFolder"), "/srv/shared/posts/").ok());
    const QString copy = dir.path() + QStringLiteral("/mist");
    // cp -a copies the whole folder; the copy keeps SmtpHost, while its db and events folders
    // point inside the copy and not back at the original folder.
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), folder(), copy}), 0);

    Workspace copied(clock);
    copied.open(copy);
    EXPECT_EQ(copied.settings().SmtpHost, QByteArray("smtp.example.com"));
    EXPECT_EQ(copied.settings().databasesFolder(), copy + QStringLiteral("/db/"));
    EXPECT_EQ(copied.settings().eventsFolder(), copy + QStringLiteral("/events/"));
    // A folder outside the data folder stays where it was.
    EXPECT_EQ(copied.settings().formPostsFolder(), QStringLiteral("/srv/shared/posts/"));
}

TEST_F(WorkspaceTest, NoServerIsContactedWhileTheConnectionFileHasABadLine)
{
    workspace.open(folder());
    EXPECT_TRUE(workspace.connectionForServers().ok());
    QFile file(ConnectionSettingsFilePath(folder()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Opening with WriteOnly empties the file first, so the misspelt line is its only content.
    file.write("Pop3Security=startls\n"); // misspelt: would fall back to plain text
    file.close();

    Workspace reopened(clock);
    reopened.open(folder());
    // Each workspace reads the file when it is opened, so only a fresh workspace sees the bad
    // line, and it refuses every server and names the key at fault.
    const Result<ConnectionSettings> servers = reopened.connectionForServers();
    EXPECT_FALSE(servers.ok());
    EXPECT_TRUE(servers.message().contains(QStringLiteral("Pop3Security"))) << servers.message().toStdString();

    // Mending the line through the workspace lifts the refusal.
    ASSERT_TRUE(reopened.setSetting(QStringLiteral("Pop3Security"), "starttls").ok());
    EXPECT_TRUE(reopened.connectionForServers().ok());
}

TEST_F(WorkspaceTest, ClosingRemovesDeletedItemsWhenAskedAndSavesTheSettings)
{
    workspace.open(folder());
    // The first file written is marked deleted; the loop then switches the status to active, so
    // the second file written is active.
    auto values = std::array<QByteArray, EventValueCount>{};
    values[int(EventKey::EventStatus)] = "deleted";
    const QString deleted = JoinPath(workspace.settings().eventsFolder(), QStringLiteral("00000001.evt"));
    const QString active = JoinPath(workspace.settings().eventsFolder(), QStringLiteral("00000002.evt"));
    for (const QString &path : {deleted, active}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(EventFileText(SendNowKind + "\r\n", values));
        values[int(EventKey::EventStatus)] = StatusActive;
    }

    // With the setting left at its default, closing keeps the deleted event and saves the settings
    // file.
    ASSERT_TRUE(workspace.close().ok());
    EXPECT_TRUE(QFile::exists(deleted)); // the setting is off by default
    EXPECT_TRUE(QFile::exists(SettingsFilePath(folder())));

    Workspace second(clock);
    second.open(folder());
    // settings() gives write access, so the flag set here applies to this close only; the active
    // event has to survive it.
    second.settings().RemoveDeletedEventsOnExit = true;
    ASSERT_TRUE(second.close().ok());
    EXPECT_FALSE(QFile::exists(deleted));
    EXPECT_TRUE(QFile::exists(active));
}

TEST_F(WorkspaceTest, StatusTextsAndAFilledQueueBecomeSignals)
{
    workspace.open(folder());
    QSignalSpy progress(&workspace, &Workspace::progressTextChanged);
    QSignalSpy filled(&workspace, &Workspace::sendQueueFilled);
    // An empty events folder yields the "nothing to do" text as the last progress message and
    // never fills the send queue.
    workspace.scheduler().TestAllEvents();
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().first().toString(), QStringLiteral("No Events to Process."));
    EXPECT_EQ(filled.count(), 0);
}

// The desktop's passes read on a thread of their own: the window's thread only takes in what
// they found, with the same order and outcome as a pass run where it was asked for.
TEST_F(WorkspaceTest, APassOnItsOwnThreadReturnsAtOnceAndQueuesOnTheWindowsThread)
{
    // A separate data folder with three records and its settings saved, so the workspace opened
    // below reads them from disk.
    ostrivane::testing::DataFolder data;
    data.makeOrders();
    for (const char *name : {"Ann", "Bob", "Cy"})
        data.addRecord({name, QByteArray(name) + "@example.org", "Oslo"});
    ASSERT_TRUE(SaveSettings(data.settings, data.path()).ok());
    data.writeEvent(QStringLiteral("00000001.evt"), data.sendNowEvent());
    // Its one recipient has been reached: found by no pass.
    std::array<QByteArray, EventValueCount> reached = data.sendNowEvent();
    reached[size_t(EventKey::To)] = "2,";
    reached[size_t(EventKey::EMailList)] = "2,";
    data.writeEvent(QStringLiteral("00000002.evt"), reached);

    Workspace desktop(clock);
    desktop.open(data.path());
    // Passes now read on a worker thread, and TestAllEvents returns before the pass has done
    // anything.
    desktop.scheduler().setThreading(Scheduler::Threading::Worker);
    QSignalSpy finished(&desktop.scheduler(), &Scheduler::PassFinished);
    QSignalSpy filled(&desktop, &Workspace::sendQueueFilled);
    QStringList progress;
    bool allOnThisThread = true;
    // Connected with desktop as the context object, so each text is delivered on desktop's thread;
    // the lambda records the texts and whether every one arrived there.
    QObject::connect(&desktop, &Workspace::progressTextChanged, &desktop, [&](const QString &text) {
        progress.append(text);
        allOnThisThread = allOnThisThread && QThread::currentThread() == desktop.thread();
    });

    desktop.scheduler().TestAllEvents();
    // Back before the pass has read a file: nothing queued, nothing said yet.
    EXPECT_TRUE(desktop.scheduler().isTesting());
    EXPECT_TRUE(desktop.scheduler().QueuedJobs().isEmpty());
    EXPECT_TRUE(progress.isEmpty());
    desktop.scheduler().TestEvents(); // asked again meanwhile: one more pass after this one

    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(desktop.scheduler().isTesting());
    // Event 1 reaches all three records, event 2 is left out, the test-all flag is cleared, and a
    // final empty progress text means work was queued.
    EXPECT_EQ(desktop.scheduler().QueuedJobs(), QList<QByteArray>{"00000001.evt,1,2,3,"});
    EXPECT_FALSE(desktop.scheduler().TestAllFlag());
    EXPECT_GE(filled.count(), 1);
    EXPECT_TRUE(allOnThisThread);
    EXPECT_EQ(progress.first(), QStringLiteral("Testing Events. . ."));
    EXPECT_EQ(progress.last(), QString()); // work was queued

    // A pass that finds nothing says so, as on the window's thread.
    desktop.scheduler().ClearSendQueue();
    // With every recipient marked as reached and the queue emptied, the next pass finds no work.
    ASSERT_TRUE(SetEventValue(JoinPath(data.settings.eventsFolder(), QStringLiteral("00000001.evt")), EventKey::EMailList,
                              "1,2,3,").ok());
    desktop.scheduler().TestAllEvents();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(desktop.scheduler().QueuedJobs().isEmpty());
    EXPECT_EQ(progress.last(), QStringLiteral("No Events to Process."));
}

} // namespace
