// The connection file beside the settings record.

#include "common/test_files.h"

#include "foundation/connection_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::test;
using Security = ConnectionSettings::Security;

namespace {

// Checks the connection file kept in the settings folder: where it lies, and how
// LoadConnectionSettings fills a ConnectionSettings and gathers messages. It also covers how
// SaveConnectionSettings writes owner-only key=value lines, how SetConnectionSetting and
// ConnectionSettingText set and show one key by name, how an Auto security choice resolves from
// the host name, and how TakeChangedConnectionSettings merges two versions. The fixture gives each
// test a fresh temporary folder, removed at the end, and file() names the connection file in it.
class ConnectionFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file() const { return ConnectionSettingsFilePath(dir.path()); }
};

} // namespace

TEST_F(ConnectionFile, LiesBesideTheSettingsFile)
{
    // The file name is "Connection.conf" joined to the folder given.
    EXPECT_EQ(ConnectionSettingsFilePath(QStringLiteral("/p")), QStringLiteral("/p/Connection.conf"));
}

// With no file, both securities stay Auto and the strings stay empty. Loading never creates the
// file.
TEST_F(ConnectionFile, MissingFileLeavesSecurityToTheHostAndWritesNothing)
{
    ConnectionSettings c;
    const ConnectionSettingsLoad load = LoadConnectionSettings(c, dir.path());
    EXPECT_FALSE(load.fileFound);
    EXPECT_TRUE(load.messages.isEmpty());
    EXPECT_EQ(c.Pop3Security, Security::Auto);
    EXPECT_EQ(c.SmtpSecurity, Security::Auto);
    EXPECT_TRUE(c.CaFile.isEmpty() && c.SmtpUser.isEmpty() && c.SmtpPassword.isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(ConnectionFile, SavedOwnerOnlyAsKeyValueLinesAndReadBack)
{
    // A zero umask would leave a new file readable by everyone, so the 0600 mode checked below
    // must come from the save itself.
    ScopedUmask open(0);
    ConnectionSettings c;
    c.Pop3Security = Security::ImplicitTls;
    c.SmtpSecurity = Security::StartTls;
    c.CaFile = "/etc/ostrivane/test-ca.pem";
    c.SmtpUser = "jo";
    // The password has spaces at both ends and contains "=", to show that a value is written and
    // read back exactly as given.
    c.SmtpPassword = " pass word= ";
    ASSERT_TRUE(SaveConnectionSettings(c, dir.path()).ok());
    EXPECT_EQ(fileMode(file()), 0600);
    const QByteArray text = readFile(file());
    // Matching with "\n" on both sides shows that each key sits on a line of its own after some
    // earlier line. The security words written are "tls" and "starttls".
    EXPECT_TRUE(text.contains("\nPop3Security=tls\n"));
    EXPECT_TRUE(text.contains("\nSmtpSecurity=starttls\n"));
    EXPECT_TRUE(text.contains("\nSmtpPassword= pass word= \n"));

    ConnectionSettings back;
    const ConnectionSettingsLoad load = LoadConnectionSettings(back, dir.path());
    EXPECT_TRUE(load.fileFound);
    EXPECT_TRUE(load.messages.isEmpty());
    EXPECT_EQ(back.Pop3Security, Security::ImplicitTls);
    EXPECT_EQ(back.SmtpSecurity, Security::StartTls);
    EXPECT_EQ(back.CaFile, c.CaFile);
    EXPECT_EQ(back.SmtpUser, "jo");
    EXPECT_EQ(back.SmtpPassword, " pass word= ");
}

TEST_F(ConnectionFile, UnknownKeysAreIgnoredAndABadValueFallsBackAlone)
{
    writeFile(file(), "# comment\r\n"
                      "Pop3Security=starttls-please\r\n"
                      "smtpsecurity = TLS\r\n"
                      "FutureKey=1\r\n"
                      "not a setting\r\n"
                      "\r\n"
                      "SmtpUser=jo\r\n");
    ConnectionSettings c;
    const ConnectionSettingsLoad load = LoadConnectionSettings(c, dir.path());
    EXPECT_EQ(c.Pop3Security, Security::Auto);
    EXPECT_EQ(c.SmtpSecurity, Security::ImplicitTls);
    EXPECT_EQ(c.SmtpUser, "jo"); // CR LF endings do not leak into values
    ASSERT_EQ(load.messages.size(), 2);
    EXPECT_TRUE(load.messages.at(0).contains(QLatin1String("Pop3Security")));
    EXPECT_TRUE(load.messages.at(1).contains(QLatin1String("line 5")));
}

// A value holding a line break or a NUL is refused by name and leaves the field as it was. A save
// with such a value fails naming the key and creates no file, so one setting can never inject
// another line.
TEST_F(ConnectionFile, ValuesThatWouldSpanLinesAreRefused)
{
    ConnectionSettings c;
    EXPECT_FALSE(SetConnectionSetting(c, "SmtpPassword", "a\nSmtpUser=evil").ok());
    EXPECT_FALSE(SetConnectionSetting(c, "CaFile", QByteArray("a\0b", 3)).ok());
    EXPECT_TRUE(c.SmtpPassword.isEmpty());
    c.SmtpUser = "a\rb";
    const Status saved = SaveConnectionSettings(c, dir.path());
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.message().contains(QLatin1String("SmtpUser")));
    EXPECT_FALSE(QFile::exists(file()));
}

// An unknown key is refused with its name, "ssl" is no security word, and key names match ignoring
// case. A set password shows as "***" and an empty one as nothing. The key list has a fixed order.
TEST_F(ConnectionFile, SettingByNameShowsPasswordsMasked)
{
    ConnectionSettings c;
    const Status unknown = SetConnectionSetting(c, "SmtpPort", "25");
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(unknown.message().contains(QLatin1String("SmtpPort")));
    EXPECT_FALSE(SetConnectionSetting(c, "SmtpSecurity", "ssl").ok());
    ASSERT_TRUE(SetConnectionSetting(c, "smtppassword", "hunter2").ok());
    EXPECT_EQ(c.SmtpPassword, "hunter2");
    EXPECT_EQ(ConnectionSettingText(c, "SmtpPassword"), "***");
    c.SmtpPassword.clear();
    EXPECT_EQ(ConnectionSettingText(c, "SmtpPassword"), "");
    EXPECT_EQ(ConnectionSettingText(c, "Pop3Security"), "auto");
    EXPECT_EQ(ConnectionSettingsKeys(),
              (QList<QByteArray>{"Pop3Security", "SmtpSecurity", "CaFile", "SmtpUser", "SmtpPassword", "DesktopNotifications"}));
}

// Files over 1 MB (1 << 20 bytes) are refused before reading. One byte over gives a single message
// naming the path and the limit, and the fields stay as they were.
TEST_F(ConnectionFile, AFileLargerThanAnyRealOneIsRefusedUnread)
{
    // Sparse: only the first line is on disk.
    writeSparseFile(file(), "SmtpUser=jo\n", (qint64(1) << 20) + 1);
    ConnectionSettings c;
    const ConnectionSettingsLoad load = LoadConnectionSettings(c, dir.path());
    EXPECT_TRUE(load.fileFound);
    EXPECT_TRUE(c.SmtpUser.isEmpty());
    ASSERT_EQ(load.messages.size(), 1);
    EXPECT_TRUE(load.messages.at(0).contains(file()));
    EXPECT_TRUE(load.messages.at(0).contains(QLatin1String("more than the 1 MB")));

    writeSparseFile(file(), "SmtpUser=jo\n", qint64(1) << 20); // the largest one taken
    ConnectionSettings atLimit;
    (void)LoadConnectionSettings(atLimit, dir.path());
    EXPECT_EQ(atLimit.SmtpUser, "jo");

    // A file of bad lines gives a few messages, not one per line.
    writeFile(file(), QByteArray("x\n").repeated(50000) + "SmtpUser=ann\n");
    ConnectionSettings bad;
    const ConnectionSettingsLoad badLoad = LoadConnectionSettings(bad, dir.path());
    EXPECT_EQ(badLoad.messages.size(), 11);
    EXPECT_TRUE(badLoad.messages.last().contains(QLatin1String("has more bad lines; they are ignored too.")));
    EXPECT_EQ(bad.SmtpUser, "ann");
}

// A file without SmtpSecurity leaves it Auto. Saving writes Auto back, so the choice stays open
// rather than being fixed to a default.
TEST_F(ConnectionFile, AnOlderFileKeepsWhatItSaysAndAMissingKeyIsLeftToTheHost)
{
    writeFile(file(), "Pop3Security=plain\nCaFile=\n");
    ConnectionSettings c;
    ASSERT_TRUE(LoadConnectionSettings(c, dir.path()).messages.isEmpty());
    EXPECT_EQ(c.Pop3Security, Security::Plain);
    EXPECT_EQ(c.SmtpSecurity, Security::Auto);
    // Saved again, the open choice stays open.
    ASSERT_TRUE(SaveConnectionSettings(c, dir.path()).ok());
    ConnectionSettings back;
    ASSERT_TRUE(LoadConnectionSettings(back, dir.path()).messages.isEmpty());
    EXPECT_EQ(back.Pop3Security, Security::Plain);
    EXPECT_EQ(back.SmtpSecurity, Security::Auto);
}

// ResolvedSecurity turns Auto into Plain for a loopback host and into StartTls for anything else,
// including an empty host. Loopback covers localhost in any case or with a final dot, any 127
// address, and ::1 with or without brackets. A chosen security is kept whatever the host is.
TEST(SecurityByHost, StartTlsUnlessTheServerIsOnThisMachine)
{
    struct Case { const char *name; Security chosen; QByteArray host; Security used; QByteArray shown; };
    const Case cases[] = {
        {"remote name", Security::Auto, "mail.example.com", Security::StartTls, "starttls (default for mail.example.com)"},
        {"remote address", Security::Auto, "192.0.2.7", Security::StartTls, "starttls (default for 192.0.2.7)"},
        {"localhost", Security::Auto, "localhost", Security::Plain, "plain (default for localhost)"},
        {"localhost any case", Security::Auto, "LocalHost.", Security::Plain, "plain (default for LocalHost.)"},
        {"loopback address", Security::Auto, "127.0.0.1", Security::Plain, "plain (default for 127.0.0.1)"},
        {"loopback network", Security::Auto, "127.3.4.5", Security::Plain, "plain (default for 127.3.4.5)"},
        {"ipv6 loopback", Security::Auto, "::1", Security::Plain, "plain (default for ::1)"},
        {"bracketed ipv6 loopback", Security::Auto, "[::1]", Security::Plain, "plain (default for [::1])"},
        {"name starting like localhost", Security::Auto, "localhost.example.com", Security::StartTls,
         "starttls (default for localhost.example.com)"},
        {"no host yet", Security::Auto, "", Security::StartTls, "auto (starttls; plain for a server on this machine)"},
        {"chosen plain stays", Security::Plain, "mail.example.com", Security::Plain, "plain"},
        {"chosen tls stays", Security::ImplicitTls, "127.0.0.1", Security::ImplicitTls, "tls"},
    };
    // SecurityInForceText adds "(default for host)" only when the value came from Auto, and with
    // no host it describes both outcomes.
    for (const Case &c : cases) {
        EXPECT_EQ(ResolvedSecurity(c.chosen, c.host), c.used) << c.name;
        EXPECT_EQ(SecurityInForceText(c.chosen, c.host), c.shown) << c.name;
    }
    ConnectionSettings set;
    set.SmtpSecurity = Security::Plain;
    // "auto" can be set back by name over an explicit choice.
    ASSERT_TRUE(SetConnectionSetting(set, "SmtpSecurity", "auto").ok());
    EXPECT_EQ(set.SmtpSecurity, Security::Auto);
}

// Only keys where changed differs from base are copied. SmtpUser and Pop3Security, set on into but
// equal in base and changed, keep into's values.
TEST(TakeChangedConnectionSettings, TakesOnlyTheKeysThatDifferFromTheBase)
{
    const ConnectionSettings base;
    ConnectionSettings changed = base;
    changed.SmtpSecurity = Security::ImplicitTls;
    changed.DesktopNotifications = false;
    ConnectionSettings into = base;
    into.SmtpUser = "elsewhere";
    into.Pop3Security = Security::Plain;
    TakeChangedConnectionSettings(into, base, changed);
    EXPECT_EQ(into.SmtpSecurity, Security::ImplicitTls);
    EXPECT_FALSE(into.DesktopNotifications);
    EXPECT_EQ(into.SmtpUser, QByteArray("elsewhere"));
    EXPECT_EQ(into.Pop3Security, Security::Plain);
}
