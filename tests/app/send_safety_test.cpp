// Sending as a new user meets it, through ostrivane-cli and the strict test SMTP server: nobody
// mailed twice, nobody skipped, whatever the data, a kill or a second run does; and what goes
// out reads back byte for byte in an independent decoder (Python's email package).

#include "common/test_servers.h"
#include "common/data_folder.h"

#include "events/event_list.h"
#include "events/record_numbers.h"
#include "events/sent_journal.h"
#include "foundation/connection_settings.h"

#include "common/cli_runner.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

class SendSafetyTest : public ::testing::Test
{
protected:
    SendSafetyTest()
    {
        g_smtpPlain->clear();
        data.makeOrders();
        UseSmtpServer(data.settings, *g_smtpPlain, 20);
    }

    void save()
    {
        ASSERT_TRUE(SaveSettings(data.settings, data.path()).ok());
        ASSERT_TRUE(SaveConnectionSettings(connection, data.path()).ok());
    }

    QProcess *startCli(const QStringList &args)
    {
        auto *process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(OSTRIVANE_CLI), QStringList{QStringLiteral("--data-dir"), data.path()} + args);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    testsupport::CliRun cli(const QStringList &args)
    {
        std::unique_ptr<QProcess> process(startCli(args));
        testsupport::CliRun run;
        if (process->waitForFinished(180000) && process->exitStatus() == QProcess::NormalExit)
            run.exitCode = process->exitCode();
        run.out = process->readAllStandardOutput();
        run.err = process->readAllStandardError();
        return run;
    }

    /// How often each envelope recipient got a mail.
    static QMap<QByteArray, int> deliveries()
    {
        QMap<QByteArray, int> count;
        for (const ReceivedMail &mail : g_smtpPlain->received())
            for (const QByteArray &to : mail.recipients)
                ++count[to];
        return count;
    }

    void addPeople(int n)
    {
        for (int i = 1; i <= n; ++i)
            data.addRecord({"P" + QByteArray::number(i), "p" + QByteArray::number(i) + "@example.org", "X"});
    }

    static void waitForMails(int atLeast)
    {
        QElapsedTimer timer;
        timer.start();
        while (g_smtpPlain->received().size() < atLeast && timer.elapsed() < 120000)
            QThread::msleep(20);
    }

    DataFolder data;
    ConnectionSettings connection;
};

QJsonObject decodeWithPython(const QByteArray &mail, const QString &folder)
{
    const QString path = folder + QStringLiteral("/mail.eml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mail);
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(OSTRIVANE_SOURCE_DIR "/tests/transport/decode_mail.py"), path, folder});
    EXPECT_TRUE(python.waitForFinished(60000));
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    return QJsonDocument::fromJson(out).object();
}

TEST_F(SendSafetyTest, ThreePassesMailEachValidPersonOnceReadablyAndSayWhatWasLeftOut)
{
    data.addRecord({"J\xfcrgen", "juergen@example.org ", "Köln"}); // Windows-1252 value, trailing space
    data.addRecord({"Two", "a@example.org, b@example.org", "Rome"}); // two addresses in one value
    data.addRecord({"Ann", "ann@example.org", "Paris"});
    data.addRecord({"Gone", "refused-gone@example.org", "Oslo"});    // the server refuses it for good
    auto values = data.sendNowEvent();
    values[int(EventKey::MessageText)] = "Schöne Grüße, %Name%!\r\n";
    values[int(EventKey::CC)] = "Shop Team <team@example.com>";
    data.writeEvent(QStringLiteral("00000000.evt"), values);
    // A signature file that is gone is left out of mails that go all the same.
    data.settings.SignatureMode = 2;
    data.settings.SignatureFile = QFile::encodeName(data.path()) + "/signature-missing.txt";
    save();

    for (int pass = 1; pass <= 3; ++pass) {
        const testsupport::CliRun run = cli({QStringLiteral("test-events"), QStringLiteral("--verbose")});
        if (pass == 1) {
            EXPECT_EQ(run.exitCode, 3) << run.out.constData() << run.err.constData(); // a refusal was met
            // What the server accepted: Jürgen, Ann, and the mail to the refused one, whose CC
            // got it; the refusal and what was left out are on standard error.
            EXPECT_TRUE(run.out.endsWith("sent 3 mails\n")) << run.out.constData();
            EXPECT_TRUE(run.err.contains("550 5.1.1")) << run.err.constData();
            EXPECT_TRUE(run.err.contains("Sent, but left out the signature")) << run.err.constData();
            // The one refused for good is named.
            EXPECT_TRUE(run.err.contains("Not sent to refused-gone@example.org, refused for good")) << run.err.constData();
        } else {
            // Only the record with two addresses is left: nothing valid to send, so no session.
            EXPECT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
            EXPECT_TRUE(run.out.endsWith("sent 0 mails\n")) << run.out.constData();
            EXPECT_FALSE(run.out.contains("Connecting to SMTP Server")) << run.out.constData();
        }
    }

    const QMap<QByteArray, int> got = deliveries();
    EXPECT_EQ(got.value("juergen@example.org"), 1);
    EXPECT_EQ(got.value("ann@example.org"), 1);
    EXPECT_EQ(got.value("team@example.com"), 3);
    EXPECT_FALSE(got.contains("refused-gone@example.org"));
    EXPECT_FALSE(got.contains("a@example.org"));

    // Readable text: the template's UTF-8 and the value's Windows-1252 both arrive as letters.
    QTemporaryDir folder;
    const QJsonObject first = decodeWithPython(g_smtpPlain->received().first().data, folder.path());
    EXPECT_EQ(first.value(QStringLiteral("text")).toString(), QStringLiteral("Schöne Grüße, Jürgen!\n"));

    const MessageEvent event = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(event.value(EventKey::EMailList), QByteArray("1,3,4,"));
    const QByteArray history = event.value(EventKey::EventHistory);
    EXPECT_EQ(history.count(" - Sent to 4 recipient(s)"), 1) << history.constData();
    EXPECT_TRUE(history.contains("left out the signature (An attachment file cannot be read: ")) << history.constData();
    EXPECT_TRUE(history.contains("refused by the server for good: refused-gone@example.org (550 5.1.1 <refused-gone@example.org>"))
        << history.constData();

    // "Last Sent" under C.UTF-8 holds the date and the time, not "16 Dec".
    const testsupport::CliRun list = cli({QStringLiteral("events")});
    const QByteArray time = history.mid(history.indexOf(' ') + 1, 8);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(QString::fromLatin1(time)).hasMatch())
        << history.constData();
    EXPECT_TRUE(list.out.contains(history.left(history.indexOf(" - ")))) << list.out.constData();
}

// A refusal for the server's own reasons (it relays only for its users, it wants a login, it
// refuses everyone without saying why) is a server or settings error: nobody is written off, the
// event tries them all again once the settings are mended. A refusal of one address alone writes
// that one off.
TEST_F(SendSafetyTest, ARunTheServerRefusesForItsOwnReasonsWritesNobodyOff)
{
    const QByteArray multiple = MultipleRecipientMode;
    struct Case
    {
        const char *name;
        QList<QByteArray> addresses;
        QByteArray mode;
        bool loginServer;         // the server that wants a login, without one in the settings
        const char *says;         // on standard error
        QByteArray writtenOff;    // the sent-to list after the run
        QList<QByteArray> delivered;
    };
    const QList<QByteArray> outside{"a@outside.example", "b@outside.example", "c@outside.example"};
    const Case cases[] = {
        {"relay denied to each", outside, multiple, false, "Relay access denied", "", {}},
        {"relay denied to a series", outside, BccSendMode, false, "Relay access denied", "", {}},
        {"login wanted", {"a@example.org", "b@example.org"}, multiple, true, "530", "", {}},
        {"no reason, for everyone", {"nobody1@example.org", "nobody2@example.org"}, multiple, false,
         "refused every recipient", "", {}},
        {"no reason, among accepted", {"nobody1@example.org", "ann@example.org"}, multiple, false,
         "Not sent to nobody1@example.org, refused for good", "1,2,", {"ann@example.org"}},
        {"unknown user, alone", {"refused-x@example.org"}, multiple, false, "550 5.1.1", "1,", {}},
    };
    for (const Case &c : cases) {
        g_smtpPlain->clear();
        DataFolder folder;
        folder.makeOrders();
        ConnectionSettings servers;
        if (c.loginServer) {
            UseSmtpServer(folder.settings, *g_smtpStartTls, 20);
            servers.SmtpSecurity = ConnectionSettings::Security::StartTls;
            servers.CaFile = g_smtpStartTls->caFile();
        } else {
            UseSmtpServer(folder.settings, *g_smtpPlain, 20);
        }
        for (const QByteArray &address : c.addresses)
            folder.addRecord({"P", address, "X"});
        folder.writeEvent(QStringLiteral("00000000.evt"), folder.sendNowEvent(c.mode));
        ASSERT_TRUE(SaveSettings(folder.settings, folder.path()).ok());
        ASSERT_TRUE(SaveConnectionSettings(servers, folder.path()).ok());

        const testsupport::CliRun run = testsupport::runCli(folder.path(), {QStringLiteral("test-events")});
        EXPECT_EQ(run.exitCode, 3) << c.name << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.says)) << c.name << ": " << run.err.constData();
        const MessageEvent event = folder.readEvent(QStringLiteral("00000000.evt"));
        EXPECT_EQ(event.value(EventKey::EMailList), c.writtenOff) << c.name;
        EXPECT_EQ(event.value(EventKey::EventStatus), StatusActive) << c.name;
        // A run that reached nobody has no "Sent" in the history.
        EXPECT_EQ(event.value(EventKey::EventHistory).contains(" - Sent to "), !c.writtenOff.isEmpty())
            << c.name << ": " << event.value(EventKey::EventHistory).constData();
        EXPECT_EQ(deliveries().keys(), c.delivered) << c.name;
    }
}

// An event whose attachment cannot be read is not sent at all: the run names the file, the event
// stays active and due with nobody on its sent-to list, and the events list says why. Once the
// file is back, the event goes to everyone.
TEST_F(SendSafetyTest, AnEventWithAMissingAttachmentIsNotSentAndSaysWhichFile)
{
    data.addRecord({"Ann", "ann@example.org", "Paris"});
    data.addRecord({"Bob", "bob@example.org", "Rome"});
    const QString brochure = data.path() + QStringLiteral("/brochure.pdf");
    auto values = data.sendNowEvent();
    values[int(EventKey::Attachments)] = QFile::encodeName(brochure) + "; ";
    const QString eventPath = data.writeEvent(QStringLiteral("00000000.evt"), values);
    save();

    for (int pass = 1; pass <= 2; ++pass) {
        const testsupport::CliRun run = cli({QStringLiteral("test-events")});
        EXPECT_NE(run.exitCode, 0) << pass;
        EXPECT_TRUE(run.err.contains("is not sent: its attachment " + QFile::encodeName(brochure) + " cannot be read"))
            << run.err.constData();
        EXPECT_TRUE(g_smtpPlain->received().isEmpty()) << pass;
        const MessageEvent event = data.readEvent(QStringLiteral("00000000.evt"));
        EXPECT_EQ(event.value(EventKey::EMailList), QByteArray()) << pass;
        EXPECT_EQ(event.value(EventKey::EventStatus), StatusActive) << pass;
        const QByteArray history = event.value(EventKey::EventHistory);
        EXPECT_FALSE(history.contains(" - Sent to ")) << history.constData();
        // One line says it, however many passes meet it.
        EXPECT_EQ(history.count(" - Not sent: the attachment " + QFile::encodeName(brochure) + " cannot be read"), 1)
            << history.constData();
        const EventListRow row = EventRow(eventPath, event, data.definition);
        EXPECT_TRUE(row.lastSent.startsWith("Not sent: the attachment ")) << row.lastSent.constData();
    }

    QFile file(brochure);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4 price list");
    file.close();
    const testsupport::CliRun run = cli({QStringLiteral("test-events")});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(deliveries().keys(), (QList<QByteArray>{"ann@example.org", "bob@example.org"}));
    const MessageEvent event = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(event.value(EventKey::EMailList), QByteArray("1,2,"));
    EXPECT_FALSE(EventRow(eventPath, event, data.definition).lastSent.startsWith("Not sent"));
}

TEST_F(SendSafetyTest, AttachmentsAndTextSurviveEveryEncodingAndAStrictServer)
{
    QByteArray binary;
    for (int i = 0; i < 3000; ++i)
        binary.append(char((i * 131 + i / 7) % 256));
    binary += "lone LF\nlone CR\rpair\r\n= end  ";
    QFile file(data.path() + QStringLiteral("/Grüße.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(binary);
    file.close();
    data.addRecord({"Zoë", "zoe@example.org", "Zürich"});
    save();
    for (const char *encoding : {"Base64", "Quoted-Printable", "x-UUencode"}) {
        g_smtpPlain->clear();
        auto values = data.sendNowEvent();
        values[int(EventKey::Subject)] = "Grüße";
        values[int(EventKey::MessageText)] = "Liebe %Name%, anbei die Datei.\r\n";
        values[int(EventKey::Encoding)] = encoding;
        values[int(EventKey::Attachments)] = QFile::encodeName(file.fileName()) + "; ";
        data.writeEvent(QStringLiteral("00000000.evt"), values);
        const testsupport::CliRun run = cli({QStringLiteral("test-events")});
        ASSERT_EQ(run.exitCode, 0) << encoding << run.out.constData() << run.err.constData();
        ASSERT_EQ(g_smtpPlain->received().size(), 1) << encoding;
        const QByteArray mail = g_smtpPlain->received().first().data;
        for (const char c : mail)
            ASSERT_LT(quint8(c), 0x80) << encoding << ": 8-bit data in the mail";
        QTemporaryDir folder;
        const QJsonObject decoded = decodeWithPython(mail, folder.path());
        EXPECT_EQ(decoded.value(QStringLiteral("subject")).toString(), QStringLiteral("Grüße")) << encoding;
        EXPECT_EQ(decoded.value(QStringLiteral("text")).toString(), QStringLiteral("Liebe Zoë, anbei die Datei.\n")) << encoding;
        const QJsonArray attachments = decoded.value(QStringLiteral("attachments")).toArray();
        ASSERT_EQ(attachments.size(), 1) << encoding;
        const QJsonObject attachment = attachments.first().toObject();
        EXPECT_EQ(attachment.value(QStringLiteral("filename")).toString(), QStringLiteral("Grüße.bin")) << encoding;
        QFile part(attachment.value(QStringLiteral("file")).toString());
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        EXPECT_EQ(part.readAll(), binary) << encoding;
        // Each run went out under a client name the strict server accepts.
        EXPECT_TRUE(g_smtpPlain->received().first().ehlo.contains('.') || g_smtpPlain->received().first().ehlo.startsWith('['));
        // Reset for the next encoding.
        data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    }
}

TEST_F(SendSafetyTest, ASeriesTheServerRefusesStaysUnsentAndTheOthersAreMarked)
{
    data.settings.MaxBccPerSeries = 2;
    data.addRecord({"A", "a1@example.org", "X"});
    data.addRecord({"B", "spam-trap@example.org", "X"}); // the whole series is refused at DATA
    data.addRecord({"C", "c1@example.org", "X"});
    data.addRecord({"D", "d1@example.org", "X"});
    data.addRecord({"E", "refused-e@example.org", "X"}); // only this one is refused, at RCPT
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(BccSendMode));
    save();
    const testsupport::CliRun run = cli({QStringLiteral("test-events")});
    EXPECT_EQ(run.exitCode, 3);
    // A failure is reported on standard error.
    EXPECT_TRUE(run.err.contains("554 5.7.1 Message refused")) << run.err.constData();
    const QMap<QByteArray, int> got = deliveries();
    EXPECT_EQ(got.keys(), (QList<QByteArray>{"c1@example.org", "d1@example.org"}));
    // The refused series (records 1 and 2) stays unsent; record 5, refused for good, is written off.
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("3,4,5,"));
}

TEST_F(SendSafetyTest, AKilledRunFollowedByAnotherMailsNobodyTwice)
{
    const int people = 600;
    addPeople(people);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    save();

    std::unique_ptr<QProcess> first(startCli({QStringLiteral("test-events")}));
    waitForMails(150);
    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished();
    EXPECT_LT(g_smtpPlain->received().size(), people) << "the run ended before the kill";
    EXPECT_TRUE(QFile::exists(SentJournalPath(data.settings.eventsFolder() + QStringLiteral("/00000000.evt"))));

    const testsupport::CliRun second = cli({QStringLiteral("test-events")});
    EXPECT_EQ(second.exitCode, 0) << second.out.constData() << second.err.constData();

    const QMap<QByteArray, int> got = deliveries();
    EXPECT_EQ(got.size(), people);
    int twice = 0;
    for (auto it = got.begin(); it != got.end(); ++it) {
        EXPECT_LE(it.value(), 2) << it.key().constData();
        twice += it.value() - 1;
    }
    EXPECT_LE(twice, 1); // at most the one in flight
    EXPECT_EQ(RecordNumbers(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList)).size(), people);
    EXPECT_FALSE(QFile::exists(SentJournalPath(data.settings.eventsFolder() + QStringLiteral("/00000000.evt"))));
}

TEST_F(SendSafetyTest, SigtermStopsAtTheNextStepAndWritesBack)
{
    const int people = 400;
    addPeople(people);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    save();

    std::unique_ptr<QProcess> run(startCli({QStringLiteral("test-events")}));
    waitForMails(50);
    ::kill(pid_t(run->processId()), SIGTERM);
    ASSERT_TRUE(run->waitForFinished(60000));
    EXPECT_EQ(run->exitCode(), 130);
    EXPECT_TRUE(run->readAllStandardError().contains("Stopped"));
    const int reached = int(g_smtpPlain->received().size());
    EXPECT_LT(reached, people);
    const MessageEvent event = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(RecordNumbers(event.value(EventKey::EMailList)).size(), reached);
    EXPECT_EQ(event.value(EventKey::EventHistory).count(" - Sent to "), 1);
    EXPECT_FALSE(QFile::exists(SentJournalPath(data.settings.eventsFolder() + QStringLiteral("/00000000.evt"))));

    EXPECT_EQ(cli({QStringLiteral("test-events")}).exitCode, 0);
    const QMap<QByteArray, int> got = deliveries();
    EXPECT_EQ(got.size(), people);
    for (auto it = got.begin(); it != got.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().constData();
}

TEST_F(SendSafetyTest, TwoRunsStartedTogetherMailEachPersonOnce)
{
    const int people = 300;
    addPeople(people);
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    save();
    std::unique_ptr<QProcess> first(startCli({QStringLiteral("test-events")}));
    std::unique_ptr<QProcess> second(startCli({QStringLiteral("test-events")}));
    ASSERT_TRUE(first->waitForFinished(180000));
    ASSERT_TRUE(second->waitForFinished(180000));
    EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardOutput().constData();
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardOutput().constData();
    const QMap<QByteArray, int> got = deliveries();
    EXPECT_EQ(got.size(), people);
    for (auto it = got.begin(); it != got.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().constData();
    const MessageEvent event = data.readEvent(QStringLiteral("00000000.evt"));
    EXPECT_EQ(RecordNumbers(event.value(EventKey::EMailList)).size(), people);
}

} // namespace
