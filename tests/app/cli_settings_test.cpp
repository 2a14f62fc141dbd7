// ostrivane-cli settings show|set, run as the real program.

#include "common/test_files.h"

#include "common/cli_runner.h"
#include "foundation/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::test;
using ostrivane::testsupport::CliRun;
using ostrivane::testsupport::runCli;

namespace {

// Gives each test its own temporary data folder and the paths of the two files the program may
// write there, so a test can check that a file was or was not created.
class CliSettings : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    CliRun cli(const QStringList &args, const QByteArray &input = {}) const
    {
        return runCli(dir.path(), args, input);
    }
    QString settingsFile() const { return dir.filePath(QStringLiteral("Ostrivane.dat")); }
    QString connectionFile() const { return dir.filePath(QStringLiteral("Connection.conf")); }
};

} // namespace

TEST_F(CliSettings, SetSmtpPortWritesTheWholeRecordOwnerOnly)
{
    // With the umask at 0 for this test, a 0600 mode can only come from the mode the program sets
    // itself.
    ScopedUmask open(0); // the program must not rely on the user's umask
    const CliRun set = cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("SmtpPort"),
                         QStringLiteral("2525")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_TRUE(set.err.isEmpty()) << set.err.toStdString();

    const QByteArray record = readFile(settingsFile());
    // The whole 2522-byte record is written, not just the changed field.
    ASSERT_EQ(record.size(), 2522);
    EXPECT_EQ(fileMode(settingsFile()), 0600);
    // Four folder texts (prefix and bytes), stored relative to the data folder so a copy of it
    // uses its own files; three empty texts, Pop3Timeout, Pop3Port, the empty SmtpHost and
    // SmtpTimeout come before SmtpPort.
    const qsizetype folders = 4 * 2 + 3 + 6 + 7 + 10; // "db/" "email/" "events/" "email/old/"
    // 34 + 3 × 2 for the empty texts + 2 each for Pop3Timeout, Pop3Port, the empty SmtpHost and
    // SmtpTimeout = 48, where SmtpPort starts.
    const qsizetype smtpPortAt = folders + 3 * 2 + 2 + 2 + 2 + 2;
    // The first 13 bytes: length 3 as the two bytes 03 00, "db/", length 6 as 06 00, "email/"; the
    // lengths are little-endian and the folders relative.
    EXPECT_EQ(record.left(2 + 3 + 2 + 6), QByteArray("\x03\x00" "db/" "\x06\x00" "email/", 13));
    EXPECT_EQ(record.mid(smtpPortAt, 2), QByteArray("\xDD\x09", 2)); // 2525, little-endian
    // SmtpPort at 48 minus 2 for SmtpTimeout, 2 for SmtpHost and 2 for Pop3Port puts Pop3Port at
    // 42.
    EXPECT_EQ(record.mid(smtpPortAt - 6, 2), QByteArray("\x6E\x00", 2)); // Pop3Port 110 unchanged

    const CliRun show = cli({QStringLiteral("settings"), QStringLiteral("show")});
    ASSERT_EQ(show.exitCode, 0);
    // show prints the folder as the data folder's path plus "db/", though the record stores it
    // relative.
    EXPECT_TRUE(show.out.startsWith("DatabasesFolder=" + QFile::encodeName(dir.path()) + "/db/\n")) << show.out.toStdString();
    EXPECT_TRUE(show.out.contains("\nSmtpPort=2525\n"));
    EXPECT_TRUE(show.out.contains("\nPop3Port=110\n"));
}

// A record holding MaxBccPerSeries 0 still loads. The set succeeds and warns once that the default
// 99 is used, and the record it saves loads with no warning while keeping SmtpHost. A truncated
// record is then copied aside as ".corrupt" before the next save.
TEST_F(CliSettings, SetAfterALoadThatNeededRepairs)
{
    // An older file with a number no longer allowed: told which on load, and it saves again.
    Settings old;
    SetDefaultSettings(old, dir.path());
    old.SmtpHost = "smtp.example.org";
    old.MaxBccPerSeries = 0;
    writeFile(settingsFile(), EncodeSettingsRecord(old).value());
    const CliRun set = cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("SmtpPort"),
                            QStringLiteral("2525")});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(set.err, "The settings file holds numbers out of range; their defaults are used: MaxBccPerSeries 0 "
                       "(now 99).\n");
    const CliRun show = cli({QStringLiteral("settings"), QStringLiteral("show")});
    EXPECT_TRUE(show.err.isEmpty()) << show.err.toStdString();
    EXPECT_TRUE(show.out.contains("\nSmtpHost=smtp.example.org\n"));
    EXPECT_TRUE(show.out.contains("\nMaxBccPerSeries=99\n"));

    // A corrupt file is kept, and the user told where, before the first save replaces it.
    const QByteArray corrupt = readFile(settingsFile()).left(200);
    // The first 200 bytes of a 2522-byte record, far too short to load.
    writeFile(settingsFile(), corrupt);
    const CliRun over = cli({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("SmtpPort"),
                             QStringLiteral("25")});
    ASSERT_EQ(over.exitCode, 0) << over.err.toStdString();
    EXPECT_TRUE(over.err.contains("kept as " + QFile::encodeName(settingsFile()) + ".corrupt"))
        << over.err.toStdString();
    // The kept copy holds exactly the truncated bytes, not the replacement.
    EXPECT_EQ(readFile(settingsFile() + QStringLiteral(".corrupt")), corrupt);
}

// On an empty folder, show writes neither file. It prints each record member in SettingsMembers
// order, leaving out header-list members, which have no rows. Six connection settings then follow.
TEST_F(CliSettings, ShowListsEveryMemberInOrderAndWritesNothing)
{
    const CliRun show = cli({QStringLiteral("settings"), QStringLiteral("show")});
    ASSERT_EQ(show.exitCode, 0) << show.err.toStdString();
    EXPECT_FALSE(QFile::exists(settingsFile()));
    EXPECT_FALSE(QFile::exists(connectionFile()));

    QList<QByteArray> names;
    // A line with no "=" keeps its whole text, since left() with -1 returns everything.
    for (const QByteArray &line : show.out.split('\n'))
        if (!line.isEmpty())
            names << line.left(line.indexOf('='));
    QList<QByteArray> expected;
    // Header-list members are printed as Name[i] rows, one per row, so with no rows they are
    // absent.
    for (const SettingsMember &m : SettingsMembers())
        if (m.kind != SettingsMember::Kind::Headers) // no rows in use
            expected << m.name;
    expected << "Pop3Security" << "SmtpSecurity" << "CaFile" << "SmtpUser" << "SmtpPassword" << "DesktopNotifications";
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(show.out.contains("\nToolbarVisible=true,true,true,false,true\n"));
    EXPECT_TRUE(show.out.contains("\nShowWelcome=true\n"));
    // No host yet: the choice left open is shown as it will resolve.
    EXPECT_TRUE(show.out.contains("\nPop3Security=auto (starttls; plain for a server on this machine)\n"));
}

TEST_F(CliSettings, RefusalsAreOneLineOnStandardErrorWithStatusTwo)
{
    struct Case { const char *name; QStringList args; const char *says; };
    // Each refusal must exit 2, print nothing on standard output, give exactly one error line
    // naming the problem and create no file.
    const Case cases[] = {
        {"port out of range", {QStringLiteral("set"), QStringLiteral("SmtpPort"), QStringLiteral("0")}, "SmtpPort"},
        {"not a number", {QStringLiteral("set"), QStringLiteral("Pop3Timeout"), QStringLiteral("soon")},
         "Pop3Timeout"},
        {"unknown member", {QStringLiteral("set"), QStringLiteral("NoSuchThing"), QStringLiteral("1")},
         "NoSuchThing"},
        {"bad security", {QStringLiteral("set"), QStringLiteral("SmtpSecurity"), QStringLiteral("ssl")},
         "SmtpSecurity"},
        {"two values", {QStringLiteral("set"), QStringLiteral("SmtpHost"), QStringLiteral("a"), QStringLiteral("b")},
         "SmtpHost"},
        {"header without colon", {QStringLiteral("set"), QStringLiteral("AdditionalHeaders"), QStringLiteral("X-A")},
         "AdditionalHeaders"},
        {"texts too long", {QStringLiteral("set"), QStringLiteral("SignatureText"), QString(1300, QLatin1Char('s'))},
         "too long"},
        {"no action", {}, "usage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's arguments follow "settings", so "no action" runs "settings" alone.
        const CliRun r = cli(QStringList{QStringLiteral("settings")} + c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(settingsFile()));
        EXPECT_FALSE(QFile::exists(connectionFile()));
    }
}

// Member names are matched without regard to case. "X-B:two words" is stored with a space after
// the colon, and "STARTTLS" is shown as "starttls". A password read from "-" loses its newline,
// and passwords are shown as ***. SignatureText's newline is printed as \n, and an empty header
// list clears every row.
TEST_F(CliSettings, HeadersToolbarsAndPasswords)
{
    const QString settings = QStringLiteral("settings");
    const QString set = QStringLiteral("set");
    ASSERT_EQ(cli({settings, set, QStringLiteral("AdditionalHeaders"), QStringLiteral("X-A: 1"),
                   QStringLiteral("X-B:two words")})
                  .exitCode,
              0);
    ASSERT_EQ(cli({settings, set, QStringLiteral("ToolbarVisible"), QStringLiteral("false,true,true,false,true")})
                  .exitCode,
              0);
    // With "-", the password is read from standard input, so it never appears among the arguments.
    const CliRun fromInput = cli({settings, set, QStringLiteral("Pop3Password"), QStringLiteral("-")}, "pop-s3cret\n");
    ASSERT_EQ(fromInput.exitCode, 0);
    EXPECT_EQ(fromInput.err, "");
    // A password as an argument is set, with a warning that points to "-".
    const CliRun asArgument = cli({settings, set, QStringLiteral("smtppassword"), QStringLiteral("smtp-s3cret")});
    // Setting the password as an argument succeeds, but the warning mentions the process list,
    // ends with the command using "-" under the member's own spelling SmtpPassword, and never
    // echoes the password.
    ASSERT_EQ(asArgument.exitCode, 0);
    EXPECT_TRUE(asArgument.err.contains("process list")) << asArgument.err.constData();
    EXPECT_TRUE(asArgument.err.endsWith("settings set SmtpPassword -\n")) << asArgument.err.constData();
    EXPECT_FALSE(asArgument.err.contains("s3cret"));
    ASSERT_EQ(cli({settings, set, QStringLiteral("smtpsecurity"), QStringLiteral("STARTTLS")}).exitCode, 0);
    ASSERT_EQ(cli({settings, set, QStringLiteral("SignatureText"), QStringLiteral("--\nJo")}).exitCode, 0);
    // Connection.conf, which holds the passwords, gets mode 0600.
    EXPECT_EQ(fileMode(connectionFile()), 0600);

    const CliRun show = cli({settings, QStringLiteral("show")});
    ASSERT_EQ(show.exitCode, 0);
    EXPECT_TRUE(show.out.contains("\nAdditionalHeaders[0]=X-A: 1\nAdditionalHeaders[1]=X-B: two words\n"
                                  "ToolbarVisible=false,true,true,false,true\n"));
    EXPECT_TRUE(show.out.contains("\nPop3Password=***\n"));
    EXPECT_TRUE(show.out.contains("\nSmtpPassword=***\n"));
    EXPECT_TRUE(show.out.contains("\nSmtpSecurity=starttls\n"));
    EXPECT_TRUE(show.out.contains("\nSignatureText=--\\nJo\n"));
    EXPECT_FALSE(show.out.contains("s3cret"));

    Settings loaded;
    // Loading the record directly shows the stored password without the newline that standard
    // input ended with.
    ASSERT_EQ(LoadSettings(loaded, dir.path()).outcome, SettingsLoad::Outcome::Loaded);
    EXPECT_EQ(loaded.Pop3Password, "pop-s3cret");

    // An empty list clears every row.
    ASSERT_EQ(cli({settings, set, QStringLiteral("AdditionalHeaders")}).exitCode, 0);
    // After a set with no values, no AdditionalHeaders row is shown.
    EXPECT_FALSE(cli({settings, QStringLiteral("show")}).out.contains("AdditionalHeaders"));
}
