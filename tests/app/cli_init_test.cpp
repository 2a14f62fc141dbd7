// ostrivane-cli init: the first run's repairs happen once, and the settings file is written.

#include "common/cli_runner.h"
#include "events/event_file.h"
#include "common/event_fixtures.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::intake;
using namespace ostrivane::events;
using ostrivane::testsupport::runCli;

namespace {

// A sample event naming its database by file name alone, and a sample form post dated long ago.
void writeSampleFiles(const Settings &settings, const QString &event, const QString &post)
{
    // Both folders must exist before the writes below can create files in them; a failing ASSERT
    // here returns only from this helper, not from the calling test.
    ASSERT_TRUE(QDir().mkpath(settings.eventsFolder()) && QDir().mkpath(settings.formPostsFolder()));
    // The event's database value is the bare file name "Orders.ddb", with no folder; the first
    // test expects init to rewrite it as a path under DatabasesFolder.
    ASSERT_TRUE(WriteFileAtomically(event, ostrivane::testing::eventText("SendMessageNow", "", ostrivane::testing::eventValues("Orders.ddb"))).ok());
    LogHeader header;
    header[LogKey::Database] = "Orders";
    header[LogKey::DatabaseFields] = "3";
    header[LogKey::TimeReceived] = "10:00";
    // A received date long past, which init is expected to replace, so a changed value shows the
    // repair ran.
    header[LogKey::DateReceived] = "1/1/2001";
    header[LogKey::MessageState] = "Normal";
    // The body goes in first and WriteLogHeader then sets the header on the existing file, so the
    // sample log has both a header and the visitor's "name=Ann" line.
    ASSERT_TRUE(WriteFileAtomically(post, "Subject: hi\r\n\r\nname=Ann").ok());
    ASSERT_TRUE(WriteLogHeader(post, header).ok());
}

TEST(CliInit, RepairsSampleFilesOnceAndWritesTheSettings)
{
    // Every run uses this temporary folder as its data folder, so the default folders from
    // SetDefaultSettings all lie under it.
    QTemporaryDir dir;
    Settings settings;
    SetDefaultSettings(settings, dir.path());
    const QString event = settings.eventsFolder() + QStringLiteral("00000001.evt");
    const QString post = settings.formPostsFolder() + QStringLiteral("00000000.msg");
    writeSampleFiles(settings, event, post);

    const auto first = runCli(dir.path(), {QStringLiteral("init")});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    // A settings file exactly SettingsRecordLength bytes long shows that init wrote one whole
    // record, not part of one.
    EXPECT_EQ(QFileInfo(SettingsFilePath(dir.path())).size(), SettingsRecordLength);
    // "Orders.ddb" now carries the databases folder in front of it: DatabasesFolder +
    // "Orders.ddb".
    EXPECT_EQ(ReadEventFile(event)->value(EventKey::Database), settings.DatabasesFolder + "Orders.ddb");
    // The header values are indexed by the key's enum value cast to size_t.
    const QByteArray dated = ReadLogHeader(post)->values[size_t(LogKey::DateReceived)];
    EXPECT_NE(dated, QByteArray("1/1/2001"));

    // A second run changes nothing: the repairs belong to the first run only.
    const QByteArray eventBytes = ReadWholeTextFile(event);
    // The date is set by hand to a new value, so a second run that dated the post again would show
    // as a change.
    ASSERT_TRUE(SetLogKey(post, "DateReceived", "2/2/2002").ok());
    const auto second = runCli(dir.path(), {QStringLiteral("init")});
    EXPECT_EQ(second.exitCode, 0);
    // Finding the settings file already written, init reports "Already set up" and makes none of
    // the repairs.
    EXPECT_TRUE(second.out.startsWith("Already set up")) << second.out.constData();
    EXPECT_EQ(ReadWholeTextFile(event), eventBytes);
    EXPECT_EQ(ReadLogHeader(post)->values[size_t(LogKey::DateReceived)], QByteArray("2/2/2002"));
}

// Runs init where no write can succeed and checks three things: exit code 2, one message naming
// each file that could not be repaired, and both sample files still holding their bytes from
// before the run.
TEST(CliInit, RepairsThatCannotBeWrittenAreNamed)
{
    QTemporaryDir dir;
    Settings settings;
    SetDefaultSettings(settings, dir.path());
    const QString event = settings.eventsFolder() + QStringLiteral("00000001.evt");
    const QString post = settings.formPostsFolder() + QStringLiteral("00000000.msg");
    writeSampleFiles(settings, event, post);
    const QByteArray eventBytes = ReadWholeTextFile(event);
    const QByteArray postBytes = ReadWholeTextFile(post);

    // A full disk, as the shell's file size limit makes it: every write of the program fails.
    QProcess process;
    // trap '' XFSZ ignores the signal a write past the limit would raise, so the write fails with
    // an error instead of killing the program; ulimit -f 0 allows no bytes at all; exec hands the
    // exit code straight back; $0 and $1 are the program path and data folder passed after the
    // script.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" --data-dir \"$1\" init"),
                   QStringLiteral(OSTRIVANE_CLI), dir.path()});
    // Waits at most 60 seconds for the program to end.
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 2) << err.constData();
    EXPECT_TRUE(err.contains("Could not repair the sample event " + event.toUtf8())) << err.constData();
    EXPECT_TRUE(err.contains("Could not date the sample form post " + post.toUtf8())) << err.constData();
    EXPECT_EQ(ReadWholeTextFile(event), eventBytes);
    EXPECT_EQ(ReadWholeTextFile(post), postBytes);
}

} // namespace

namespace {

// With the unknown SmtpSecurity value "tsl", send-test must exit 2, name the setting, say that no
// server is contacted and leave the password out of its messages.
TEST(CliConnection, AMisspeltSecurityModeContactsNoServer)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Connection.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each setting is a Name=value line ending in CRLF.
    file.write("SmtpSecurity=tsl\r\nSmtpUser=shop\r\nSmtpPassword=s3cret\r\n");
    file.close();

    // Plain text would be the fallback: the password must not go out unencrypted.
    const auto run = runCli(dir.path(), {QStringLiteral("send-test"), QStringLiteral("ann@example.org")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("SmtpSecurity")) << run.err.constData();
    EXPECT_TRUE(run.err.contains("No mail server is contacted")) << run.err.constData();
    EXPECT_FALSE(run.err.contains("s3cret"));
}

} // namespace
