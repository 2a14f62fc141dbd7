// Taking an edited copy of the settings and the connection settings at once, as the settings
// dialog's OK and Apply do: both are saved, or nothing is.

#include "workspace/workspace.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::workspace;

namespace {

// Reads the whole file, or returns a marker text when it cannot be opened. A before-and-after
// comparison therefore also catches a file that appeared or vanished.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Gives the owner, group and other permission bits from POSIX stat, or -1 when stat fails. The
// test uses it to check that the connection settings file is readable by its owner only.
int fileMode(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Finds the member by name in SettingsMembers() and renders it with SettingsMemberText. An unknown
// name yields an empty array, which never equals the text of any expected number.
QByteArray memberText(const Settings &settings, const char *name)
{
    for (const SettingsMember &member : SettingsMembers())
        if (qstrcmp(member.name, name) == 0)
            return SettingsMemberText(settings, member);
    return {};
}

// Each test gets a new temporary directory and a workspace on its "shop" folder under a fixed
// clock. SmtpHost is set by name before the test body runs, so the settings file has already been
// written once.
class ApplySettingsTest : public ::testing::Test
{
protected:
    // Members are built in declaration order. That makes dir exist before folder() is called in
    // the body, and clock exist before workspace takes it. Reordering the fields breaks both.
    ApplySettingsTest() : clock(QDateTime(QDate(2026, 12, 16), QTime(9, 30))), workspace(clock)
    {
        workspace.open(folder());
        EXPECT_TRUE(workspace.setSetting(QStringLiteral("SmtpHost"), "smtp.example.com").ok());
    }

    // The workspace and every workspace reopened in a test use this same path.
    QString folder() const { return dir.path() + QStringLiteral("/shop"); }

    QTemporaryDir dir;
    FixedClock clock;
    Workspace workspace;
};

// One applySettings call carries edits to both records and must emit settingsChanged exactly once.
TEST_F(ApplySettingsTest, BothFilesAreSavedAndFoldersGainTheirSeparator)
{
    Settings edited = workspace.settings();
    edited.SenderName = "Northwind Shop";
    edited.Pop3Port = 995;
    edited.EventsFolder = "/srv/shop/events";
    HeaderRow row{"X-Shop", "North"};
    ASSERT_TRUE(Workspace::setHeaderRows(edited, {row}).ok());
    ConnectionSettings connection = workspace.connection();
    connection.Pop3Security = ConnectionSettings::Security::ImplicitTls;
    connection.SmtpUser = "shop";
    connection.SmtpPassword = "s3cret";
    QSignalSpy changed(&workspace, &Workspace::settingsChanged);

    const Status applied = workspace.applySettings(edited, connection);
    ASSERT_TRUE(applied.ok()) << applied.message().toStdString();
    EXPECT_EQ(changed.count(), 1);
    // The folder was given without a trailing slash and comes back with one, both in memory and
    // after reopening.
    EXPECT_EQ(workspace.settings().EventsFolder, QByteArray("/srv/shop/events/"));
    EXPECT_EQ(fileMode(ConnectionSettingsFilePath(folder())), 0600);

    // A second workspace reads only what reached disk, so its values prove that both files were
    // written.
    Workspace reopened(clock);
    reopened.open(folder());
    EXPECT_EQ(reopened.settings().SenderName, QByteArray("Northwind Shop"));
    EXPECT_EQ(reopened.settings().Pop3Port, 995);
    EXPECT_EQ(reopened.settings().EventsFolder, QByteArray("/srv/shop/events/"));
    EXPECT_EQ(reopened.settings().AdditionalHeaders[0].value, QByteArray("North"));
    EXPECT_EQ(reopened.connection().Pop3Security, ConnectionSettings::Security::ImplicitTls);
    EXPECT_EQ(reopened.connection().SmtpPassword, QByteArray("s3cret"));
}

TEST_F(ApplySettingsTest, ARefusalNamesTheSettingAndWritesNothing)
{
    // Each case edits one member into a value that must be refused. The offending field is the
    // member name expected through the out-parameter, and mustSay is a prefix the message must
    // start with.
    const struct
    {
        const char *what;
        std::function<void(Settings &, ConnectionSettings &)> edit;
        const char *offending;
        const char *mustSay;
    } cases[] = {
        {"retries", [](Settings &s, ConnectionSettings &) { s.MaxConnectionRetries = 0; }, "MaxConnectionRetries",
         "MaxConnectionRetries must be a whole number from 1 to 32767."},
        {"port", [](Settings &s, ConnectionSettings &) { s.SmtpPort = 0; }, "SmtpPort",
         "SmtpPort must be a whole number from 1 to 65535."},
        {"signature mode", [](Settings &s, ConnectionSettings &) { s.SignatureMode = 3; }, "SignatureMode",
         "SignatureMode must be a whole number from 0 to 2."},
        {"too long", [](Settings &s, ConnectionSettings &) { s.SignatureText = QByteArray(1300, 'x'); }, "SignatureText",
         "The settings texts are 124 bytes too long to be saved"},
        {"address", [](Settings &s, ConnectionSettings &) { s.ReplyAddress = "shop at example"; }, "ReplyAddress",
         "ReplyAddress: \"shop at example\" is not a single mail address"},
        {"header name", [](Settings &s, ConnectionSettings &) { s.AdditionalHeaders[0] = {"X Shop", "North"}; },
         "AdditionalHeaders", "AdditionalHeaders: the header name \"X Shop\" holds a space"},
        {"header value", [](Settings &s, ConnectionSettings &) { s.AdditionalHeaders[0] = {"X-Shop", "a\r\nBcc: x@y"}; },
         "AdditionalHeaders", "AdditionalHeaders row 0 holds a line break"},
        {"password", [](Settings &, ConnectionSettings &c) { c.SmtpPassword = "pass\nSmtpUser=root"; }, "SmtpPassword",
         "SmtpPassword must not hold a line break"},
        {"CA file", [](Settings &, ConnectionSettings &c) { c.CaFile = "/nowhere/ca.pem"; }, "CaFile",
         "CaFile: there is no file /nowhere/ca.pem."},
    };
    const QByteArray settingsBefore = fileBytes(SettingsFilePath(folder()));
    const Settings before = workspace.settings();
    QSignalSpy changed(&workspace, &Workspace::settingsChanged);
    // Every case starts again from the workspace's current settings, so a refusal that changed
    // anything would show up in the checks after the loop.
    for (const auto &c : cases) {
        Settings edited = workspace.settings();
        ConnectionSettings connection = workspace.connection();
        edited.SenderName = "changed as well"; // must not be taken either
        c.edit(edited, connection);
        QString offending;
        const Status applied = workspace.applySettings(edited, connection, &offending);
        EXPECT_FALSE(applied.ok()) << c.what;
        EXPECT_TRUE(applied.message().startsWith(QString::fromUtf8(c.mustSay)))
            << c.what << ": " << applied.message().toStdString();
        EXPECT_EQ(offending, QLatin1String(c.offending)) << c.what;
        // The bad password value must never be echoed back in the message.
        EXPECT_FALSE(applied.message().contains(QStringLiteral("pass\n"))) << c.what;
    }
    // After all the refusals, no signal came, the settings file is byte for byte as before, no
    // connection file exists, and the in-memory SenderName is untouched.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(fileBytes(SettingsFilePath(folder())), settingsBefore);
    EXPECT_FALSE(QFile::exists(ConnectionSettingsFilePath(folder())));
    EXPECT_EQ(workspace.settings().SenderName, before.SenderName);
}

// An expected value of -1 marks text that must be refused. A refusal must give the same message
// that setSetting gives for the same member and text.
TEST_F(ApplySettingsTest, NumberBoxesSpeakTheCommandLinesWords)
{
    const struct
    {
        const char *member;
        const char *text;
        qint64 expected; // -1: refused
    } cases[] = {
        {"Pop3Port", "995", 995},
        {"Pop3Port", "70000", -1},
        {"Pop3Port", "", -1},
        {"CheckIntervalMinutes", "15", 15},
        {"MaxBccPerSeries", "0", -1},
        {"SmtpTimeout", "12a", -1},
    };
    for (const auto &c : cases) {
        Settings edited = workspace.settings();
        const QString member = QLatin1String(c.member);
        const Status set = Workspace::setNumberFromText(edited, member, QLatin1String(c.text));
        if (c.expected < 0) {
            EXPECT_FALSE(set.ok()) << c.member << " " << c.text;
            // The same message as `ostrivane-cli settings set` gives for that member.
            const Status cli = workspace.setSetting(member, QByteArray(c.text));
            EXPECT_EQ(set.message(), cli.message()) << c.member << " " << c.text;
        } else {
            ASSERT_TRUE(set.ok()) << set.message().toStdString();
            // On success, the member's text form reads back as the parsed number.
            EXPECT_EQ(memberText(edited, c.member), QByteArray::number(c.expected));
        }
    }
}

TEST_F(ApplySettingsTest, TheHeadersTableHoldsAtMost301Rows)
{
    Settings edited = workspace.settings();
    // One row more than AdditionalHeaderRows, and the message shows that limit as 301 against the
    // 302 given.
    QList<HeaderRow> rows(AdditionalHeaderRows + 1, HeaderRow{"X-Row", "v"});
    const Status tooMany = Workspace::setHeaderRows(edited, rows);
    EXPECT_FALSE(tooMany.ok());
    EXPECT_EQ(tooMany.message(), QStringLiteral("AdditionalHeaders holds at most 301 rows, not 302."));
    // A refused call leaves the table as it was, with no rows taken.
    EXPECT_EQ(edited.additionalHeaderCount(), 0);

    // Exactly AdditionalHeaderRows rows are accepted.
    rows.removeLast();
    ASSERT_TRUE(Workspace::setHeaderRows(edited, rows).ok());
    EXPECT_EQ(edited.additionalHeaderCount(), AdditionalHeaderRows);
}

} // namespace
