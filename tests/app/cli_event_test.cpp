// ostrivane-cli event: events written and changed from the command line with the composer's rules.

#include "common/cli_runner.h"
#include "events/event_file.h"
#include "events/sent_journal.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using ostrivane::testsupport::runCli;

namespace {

class CliEventTest : public ::testing::Test
{
protected:
    CliEventTest()
    {
        EXPECT_EQ(cli({QStringLiteral("new-database"), QStringLiteral("Orders"), QStringLiteral("Name:0"),
                       QStringLiteral("Email:1"), QStringLiteral("City:0")})
                      .exitCode,
                  0);
    }
    testsupport::CliRun cli(const QStringList &args) { return runCli(dir.path(), args); }
    QString eventPath(const char *name) const { return dir.path() + QStringLiteral("/events/") + QLatin1String(name); }

    QTemporaryDir dir;
};

// The cases run in order against one data folder, and only the two with exit code 0 write a file,
// so they get 00000000.evt and 00000001.evt in that order. Options given again in a case's extras
// take effect over the base's, so the later --subject or --database is the one checked.
TEST_F(CliEventTest, NewEventsFollowTheComposersRules)
{
    // Splitting on spaces leaves --text last, so each case's first extra is the message text.
    const QString base = QStringLiteral("event new --database orders --subject Thanks --text");
    // Each case records its label for failure output, the arguments after the base, the expected
    // exit code, and text that must appear in standard output or standard error.
    const struct
    {
        const char *name;
        QStringList extra;
        int exitCode;
        const char *says;
    } cases[] = {
        {"bcc with a record variable", {QStringLiteral("Hi %NAME%"), QStringLiteral("--bcc")}, 2,
         "You cannot send this message in BCC mode because it contains record specific variables"},
        {"bcc with another variable", {QStringLiteral("Hi %Nobody%"), QStringLiteral("--bcc")}, 0, "Wrote "},
        {"bcc with a record variable in the subject", {QStringLiteral("Hi"), QStringLiteral("--subject"), QStringLiteral("For %city%"),
                                                       QStringLiteral("--bcc")}, 2,
         "You cannot send this message in BCC mode because it contains record specific variables"},
        {"condition naming no field", {QStringLiteral("Hi"), QStringLiteral("--condition"), QStringLiteral("%Town% is equal to \"Paris\"")}, 2,
         "Not a condition of this database"},
        {"two conditions", {QStringLiteral("Hi"), QStringLiteral("--condition"), QStringLiteral("%City% is equal to \"Paris\""),
                            QStringLiteral("--condition"), QStringLiteral("OR %Name% begins with \"A\"")}, 0, "Wrote "},
        {"a date that is none", {QStringLiteral("Hi"), QStringLiteral("--when"), QStringLiteral("24.12.2026")}, 2, "Not a date and minute"},
        {"a missing attachment", {QStringLiteral("Hi"), QStringLiteral("--attach"), QStringLiteral("/nowhere/x.pdf")}, 2, "No such file to attach"},
        {"an unknown database", {QStringLiteral("Hi"), QStringLiteral("--database"), QStringLiteral("Clients")}, 2, "No database named Clients"},
    };
    // %Nobody% names no field, so BCC is allowed, while %city% matches the City field despite its
    // letter case and is refused in the subject as in the text.
    for (const auto &c : cases) {
        const auto run = cli(base.split(QLatin1Char(' ')) + c.extra);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err.constData();
        EXPECT_TRUE((run.out + run.err).contains(c.says)) << c.name << "\n" << (run.out + run.err).constData();
    }
    // The two saved events, as the composer would have written them.
    const std::optional<MessageEvent> bcc = ReadEventFile(eventPath("00000000.evt"));
    // The first case that succeeded, a BCC event, must be sent to the whole database rather than
    // to chosen records.
    ASSERT_TRUE(bcc.has_value());
    EXPECT_EQ(bcc->value(EventKey::SendMode), BccSendMode);
    EXPECT_EQ(bcc->value(EventKey::To), AllDatabaseRecipients);
    EXPECT_EQ(bcc->value(EventKey::Encoding), QByteArray("Base64")); // what today's mail readers decode
    const std::optional<MessageEvent> conditional = ReadEventFile(eventPath("00000001.evt"));
    ASSERT_TRUE(conditional.has_value());
    // The two --condition values are joined with CRLF after "SendConditionalMessage=", the second
    // keeping its leading OR.
    EXPECT_EQ(conditional->timingText, QByteArray("SendConditionalMessage=%City% is equal to \"Paris\"\r\nOR %Name% begins with \"A\""));
    // Without --bcc, the event is saved in multiple-recipient mode.
    EXPECT_EQ(conditional->value(EventKey::SendMode), MultipleRecipientMode);
}

// One event, dated and aimed at two records, goes through show, set, deactivate and clear-sent.
// The file is read directly between steps to see what each command wrote.
TEST_F(CliEventTest, ShowSetActivateAndClearSent)
{
    // The database is named with its .ddb extension here, and the date is written as ISO
    // "2026-12-24 09:30".
    ASSERT_EQ(cli({QStringLiteral("event"), QStringLiteral("new"), QStringLiteral("--database"), QStringLiteral("Orders.ddb"),
                   QStringLiteral("--subject"), QStringLiteral("Xmas"), QStringLiteral("--text"), QStringLiteral("Hello"),
                   QStringLiteral("--when"), QStringLiteral("2026-12-24 09:30"), QStringLiteral("--records"), QStringLiteral("2,5")})
                  .exitCode,
              0);
    const QString path = eventPath("00000000.evt");
    // The ISO date and minute are stored in the Date(dd/mm/yyyy) Time(hh:mm) form, and the record
    // list "2,5" gets a trailing comma.
    EXPECT_EQ(ReadEventFile(path)->timingText, QByteArray("SendLaterTimeMessage=Date(24/12/2026) Time(09:30)"));
    EXPECT_EQ(ReadEventFile(path)->value(EventKey::To), QByteArray("2,5,"));

    // An event can be named by its number, here 0 for 00000000.evt, or by its file name, as
    // deactivate shows below.
    const auto shown = cli({QStringLiteral("event"), QStringLiteral("show"), QStringLiteral("0")});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_TRUE(shown.out.contains("Subject: Xmas\n")) << shown.out.constData();
    EXPECT_TRUE(shown.out.contains("Now: ")) << shown.out.constData();

    // The key "subject" is given in lower case yet sets the Subject value.
    EXPECT_EQ(cli({QStringLiteral("event"), QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("subject"), QStringLiteral("Merry")}).exitCode, 0);
    EXPECT_EQ(ReadEventFile(path)->value(EventKey::Subject), QByteArray("Merry"));
    const auto off = cli({QStringLiteral("event"), QStringLiteral("deactivate"), QStringLiteral("00000000.evt")});
    EXPECT_TRUE(off.out.contains("Not sent: its status is Inactive.")) << off.out.constData();
    // Colour is not an event key, so set refuses it with exit code 2.
    EXPECT_EQ(cli({QStringLiteral("event"), QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("Colour"), QStringLiteral("x")}).exitCode, 2);

    // This simulates a partly sent event: one record in the event's EMailList and another in its
    // separate sent journal. clear-sent must empty the list and delete the journal file.
    ASSERT_TRUE(SetEventValue(path, EventKey::EMailList, "2,").ok());
    QFile journal(SentJournalPath(path));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("5,");
    journal.close();
    EXPECT_EQ(cli({QStringLiteral("event"), QStringLiteral("clear-sent"), QStringLiteral("0")}).exitCode, 0);
    EXPECT_TRUE(ReadEventFile(path)->value(EventKey::EMailList).isEmpty());
    EXPECT_FALSE(QFile::exists(SentJournalPath(path)));
}

} // namespace
