// The whole road through ostrivane-cli and real servers: form posts arrive by POP3, are filed
// and logged, and the send-now event answers them over SMTP.

#include "common/test_servers.h"
#include "common/data_folder.h"

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/connection_settings.h"
#include "transport/curl_mail_component.h"
#include "transport/send_run.h"

#include "common/cli_runner.h"
#include "common/test_files.h"

#include <QEventLoop>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::transport;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

// Holds standard output and standard error joined into one string, so the tests can look for a
// message without caring which stream carried it.
struct CliRun
{
    int exitCode = -1;
    QString out;
};

class EndToEndTest : public ::testing::Test
{
protected:
    // The mail servers are globals shared by every test, so they are emptied first; otherwise mail
    // left by an earlier test would be read or counted here.
    EndToEndTest()
    {
        g_pop3->clear();
        g_smtpPlain->clear();
        g_smtpStartTls->clear();
        data.makeOrders();
        // The last argument is the time-out handed to the server settings, as in workingSettings
        // of the error tests.
        UsePop3Server(data.settings, *g_pop3, 10);
        UseSmtpServer(data.settings, *g_smtpPlain, 10);
    }

    // The CLI reads both settings files from disk, so every change to settings or connection has
    // to be saved before the next cli call.
    void save()
    {
        ASSERT_TRUE(SaveSettings(data.settings, data.path()).ok());
        ASSERT_TRUE(SaveConnectionSettings(connection, data.path()).ok());
    }

    CliRun cli(const QStringList &args)
    {
        // Allows the run a long limit, since a check talks to real servers and may retry.
        const testsupport::CliRun r = testsupport::runCli(data.path(), args, {}, 120000);
        return {r.exitCode, QString::fromUtf8(r.out + r.err)};
    }

    QList<QList<QByteArray>> records()
    {
        QList<QList<QByteArray>> out;
        // Reads the Orders records with three values each; record and value numbers both start at
        // 1.
        RecordReader reader(RecordFilePath(data.definition), 3);
        for (qint64 r = 1; r <= reader.recordCount(); ++r)
            out << QList<QByteArray>{reader.value(r, 1), reader.value(r, 2), reader.value(r, 3)};
        return out;
    }

    static QByteArray header(const QByteArray &mail, const QByteArray &name)
    {
        // A leading CR LF lets a header on the first line match the same "\r\nName: " pattern as
        // the rest. For "To: a\r\nSubject: x\r\n" and "Subject", the match is at 7, start is 7 + 2
        // + 7 + 2 = 18, and "x" is returned.
        const QByteArray framed = "\r\n" + mail;
        const qsizetype at = framed.indexOf("\r\n" + name + ": ");
        if (at < 0)
            return {};
        const qsizetype start = at + 2 + name.size() + 2;
        // Takes the text up to the next CR LF; only the first match counts, and the name has to
        // match in case.
        return framed.mid(start, framed.indexOf("\r\n", start) - start);
    }

    DataFolder data;
    ConnectionSettings connection;
};

TEST_F(EndToEndTest, CheckFilesTwoPostsAndAnswersThem)
{
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    // The mailto post is URL-encoded ("+" for a space, "%40" for "@"), so the record check below
    // also shows the decoding.
    g_pop3->addMail(mailtoPost("Ann+Lee", "ann%40example.org", "Paris"));
    g_pop3->addMail(ordinaryMail(1));
    g_pop3->addMail(formMailPost("Bob", "bob@example.org", "Rome"));
    save();

    // Three mails: two form posts to file and answer, and one ordinary mail that has to stay on
    // the server.
    const CliRun run = cli({QStringLiteral("check")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    // Without --verbose (and not on a terminal) a check prints its one summary line.
    EXPECT_EQ(run.out, QStringLiteral("filed 2 form posts, left 1 other mail, sent 2 mails\n"));

    // The mailto values arrive decoded: "Ann+Lee" became "Ann Lee" and "%40" became "@".
    EXPECT_EQ(records(), (QList<QList<QByteArray>>{{"Ann Lee", "ann@example.org", "Paris"}, {"Bob", "bob@example.org", "Rome"}}));
    // Each filed post is kept as a numbered .msg file, numbered from 0, and the mail temp folder
    // is left empty.
    EXPECT_EQ(data.filesIn(data.settings.formPostsFolder()), (QStringList{QStringLiteral("00000000.msg"), QStringLiteral("00000001.msg")}));
    EXPECT_TRUE(data.filesIn(data.settings.mailTempFolder()).isEmpty());
    const QList<QByteArray> left = g_pop3->mails();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.first().contains("Subject: Lunch 1"));

    const QList<ReceivedMail> sent = g_smtpPlain->received();
    ASSERT_EQ(sent.size(), 2) << run.out.toStdString();
    EXPECT_EQ(sent[0].recipients, QList<QByteArray>{"ann@example.org"});
    EXPECT_EQ(sent[1].recipients, QList<QByteArray>{"bob@example.org"});
    EXPECT_EQ(sent[0].mailFrom, QByteArray("shop@example.com"));
    // The subject is merged with the record just as the text is.
    EXPECT_EQ(header(sent[0].data, "Subject"), QByteArray("Thank you Ann Lee")); // merged like the text
    EXPECT_EQ(header(sent[0].data, "To"), QByteArray("ann@example.org"));
    EXPECT_EQ(header(sent[0].data, "From"), QByteArray("Shop <shop@example.com>"));
    EXPECT_EQ(header(sent[0].data, "X-Mailer"), QByteArray("Brumel Ostrivane Mailer"));
    EXPECT_EQ(header(sent[0].data, "X-Priority"), QByteArray("3"));
    EXPECT_FALSE(header(sent[0].data, "Date").isEmpty());
    EXPECT_TRUE(sent[0].data.endsWith("\r\n\r\nThank you Ann Lee\r\n")) << sent[0].data.constData();
    EXPECT_TRUE(sent[1].data.endsWith("\r\n\r\nThank you Bob\r\n"));

    const MessageEvent event = data.readEvent(QStringLiteral("00000000.evt"));
    // The event records each record number it sent to, each followed by a comma, so a later run
    // skips those records.
    EXPECT_EQ(event.value(EventKey::EMailList), QByteArray("1,2,"));
    EXPECT_EQ(event.value(EventKey::EventHistory).count("Sent to 2 recipient(s)"), 1);
    // One line of history for the whole run, not one per mail.
    EXPECT_EQ(event.value(EventKey::EventHistory).count("\r\n"), 1);

    // A second check reads the ordinary mail again, files nothing and sends nothing.
    const CliRun again = cli({QStringLiteral("check"), QStringLiteral("--verbose")});
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Disconnected from POP Server."))) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("No Events to Process."))) << again.out.toStdString();
    EXPECT_TRUE(again.out.endsWith(QStringLiteral("filed 0 form posts, left 1 other mail, sent 0 mails\n"))) << again.out.toStdString();
    // --quiet: errors only, for cron.
    const testsupport::CliRun quiet = testsupport::runCli(data.path(), {QStringLiteral("--quiet"), QStringLiteral("check")});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.out.isEmpty() && quiet.err.isEmpty()) << quiet.out.constData() << quiet.err.constData();
    // Nothing new was sent, filed or removed: the ordinary mail is still the only one on the
    // server.
    EXPECT_EQ(g_smtpPlain->received().size(), 2);
    EXPECT_EQ(records().size(), 2);
    EXPECT_EQ(g_pop3->mails().size(), 1);
}

TEST_F(EndToEndTest, WhatACheckFilesIsTheUsersAloneUnderTheUsualUmask)
{
    // The usual umask would leave new files readable by others; the filed posts and the records
    // must still come out 0600.
    ostrivane::test::ScopedUmask umask(022);
    g_pop3->addMail(mailtoPost("Ann", "ann%40example.org", "Paris"));
    g_pop3->addMail(formMailPost("Bob", "bob@example.org", "Rome"));
    save();
    const CliRun run = cli({QStringLiteral("check")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QStringList logs = data.filesIn(data.settings.formPostsFolder());
    ASSERT_EQ(logs.size(), 2);
    for (const QString &log : logs)
        EXPECT_EQ(ostrivane::test::fileMode(JoinPath(data.settings.formPostsFolder(), log)), 0600) << log.toStdString();
    EXPECT_EQ(ostrivane::test::fileMode(RecordFilePath(data.definition)), 0600);
}

TEST_F(EndToEndTest, BccSeriesOverTlsWithAuth)
{
    // Five recipients and at most two per series give three mails, holding 2, 2 and 1 recipients.
    data.settings.MaxBccPerSeries = 2;
    data.settings.Pop3Port = g_pop3->tlsPort;
    data.settings.SmtpPort = g_smtpStartTls->port;
    connection.Pop3Security = ConnectionSettings::Security::ImplicitTls;
    connection.SmtpSecurity = ConnectionSettings::Security::StartTls;
    // One file holds both certificates' CA: each test server made its own.
    QFile ca(data.path() + QStringLiteral("/ca.pem"));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    // The CA files are concatenated into one, because a single CaFile serves both connections.
    for (const QByteArray &file : {g_pop3->caFile(), g_smtpStartTls->caFile()}) {
        QFile part(QFile::decodeName(file));
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        ca.write(part.readAll());
    }
    ca.close();
    connection.CaFile = QFile::encodeName(ca.fileName());
    connection.SmtpUser = "shop";
    connection.SmtpPassword = "pw-9d2";
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent(BccSendMode));
    for (int i = 1; i <= 5; ++i)
        g_pop3->addMail(mailtoPost("P" + QByteArray::number(i), "p" + QByteArray::number(i) + "%40example.org",
                                   i == 5 ? QByteArray(150, 'y') : QByteArray("X"))); // the last one too long
    save();

    const CliRun run = cli({QStringLiteral("check")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("filed 5 form posts, cut 1 value to fit, left 0 other mails, sent 3 mails\n"));
    // The SMTP password must not show up anywhere in the output.
    EXPECT_FALSE(run.out.contains(QStringLiteral("pw-9d2")));
    EXPECT_EQ(records().size(), 5);
    EXPECT_TRUE(g_pop3->mails().isEmpty());

    const QList<ReceivedMail> sent = g_smtpStartTls->received();
    ASSERT_EQ(sent.size(), 3) << run.out.toStdString();
    EXPECT_EQ(sent[0].recipients, (QList<QByteArray>{"p1@example.org", "p2@example.org"}));
    EXPECT_EQ(sent[1].recipients, (QList<QByteArray>{"p3@example.org", "p4@example.org"}));
    EXPECT_EQ(sent[2].recipients, QList<QByteArray>{"p5@example.org"});
    for (const ReceivedMail &mail : sent) {
        // With Bcc the addresses travel only in the envelope; no header or body of the mail names
        // them.
        EXPECT_FALSE(mail.data.contains("@example.org")) << mail.data.constData(); // only in the envelope
        // Every mail of the series carries the same body, the one merged with the last record, P5.
        EXPECT_TRUE(mail.data.endsWith("\r\n\r\nThank you P5\r\n"));
    }
    // All five records are marked as sent, even though they went out in three mails.
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,3,4,5,"));
}

TEST_F(EndToEndTest, UnreachableSmtpServerTriesSixTimesAndKeepsTheWork)
{
    data.settings.SmtpPort = unusedPort();
    // Six attempts with a retry message between each pair give the five "Retrying" lines counted
    // below; the run exits with 3.
    data.settings.MaxConnectionRetries = 6;
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    g_pop3->addMail(mailtoPost("Ann", "ann%40example.org", "Paris"));
    save();

    const CliRun run = cli({QStringLiteral("--verbose"), QStringLiteral("check")});
    EXPECT_EQ(run.exitCode, 3) << run.out.toStdString();
    EXPECT_EQ(run.out.count(QStringLiteral("Error 7. Retrying Connection. . .")), 5) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Unable to Connect to SMTP Server. "))) << run.out.toStdString();
    // Nothing was sent, so no record is marked, and the work is still there for a later run.
    EXPECT_TRUE(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList).isEmpty());

    // With the server back, the next pass sends what was left.
    data.settings.SmtpPort = g_smtpPlain->port;
    save();
    // test-events sends what the earlier run left, without reading POP3 again.
    const CliRun later = cli({QStringLiteral("test-events")});
    EXPECT_EQ(later.exitCode, 0) << later.out.toStdString();
    ASSERT_EQ(g_smtpPlain->received().size(), 1);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,"));
}

TEST_F(EndToEndTest, StopInTheMiddleLosesNothingAndSendsNobodyTwice)
{
    for (int i = 1; i <= 5; ++i)
        data.addRecord({"P" + QByteArray::number(i), "p" + QByteArray::number(i) + "@example.org", "X"});
    data.writeEvent(QStringLiteral("00000000.evt"), data.sendNowEvent());
    // A fixed clock, so that the send-now event is due at the same moment in both passes.
    const FixedClock clock(QDateTime(QDate(2024, 3, 9), QTime(14, 5)));
    RecordingSink sink;

    // Builds a fresh scheduler and send run on each call, so the second pass starts only from what
    // the first one left on disk.
    auto sendAll = [&](bool stopAfterTwo) {
        Scheduler scheduler(data.settings, clock, sink);
        scheduler.TestAllEvents();
        CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, clock);
        SendRun run(smtp, data.settings, connection, scheduler, clock, sink);
        if (stopAfterTwo) {
            // Stop is pressed while the third mail is being prepared.
            QObject::connect(&run, &SendRun::StatusLineChanged, &run, [&](const QString &text) {
                // Stops only once two mails have arrived and the third is being prepared, to test
                // a stop in the middle of a record.
                if (text == QStringLiteral("Preparing Message. . .") && g_smtpPlain->received().size() == 2)
                    run.Stop();
            });
        }
        QEventLoop loop;
        QObject::connect(&run, &SendRun::finished, &loop, &QEventLoop::quit);
        run.Activate();
        // Waits only while the run is still going: a run that ended within Activate leaves nothing
        // to quit the loop.
        if (run.isRunning())
            loop.exec();
        return scheduler.QueuedJobs().size();
    };

    EXPECT_EQ(sendAll(true), 0);
    EXPECT_EQ(g_smtpPlain->received().size(), 3); // the record under way is finished
    // The first pass marked exactly the three records it sent.
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,3,"));

    EXPECT_EQ(sendAll(false), 0);
    QList<QByteArray> recipients;
    for (const ReceivedMail &mail : g_smtpPlain->received())
        recipients << mail.recipients;
    // Each recipient appears exactly once and in order: the second pass does not send to p3 again.
    EXPECT_EQ(recipients, (QList<QByteArray>{"p1@example.org", "p2@example.org", "p3@example.org", "p4@example.org",
                                             "p5@example.org"}));
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,3,4,5,"));
}

TEST_F(EndToEndTest, SendTestMailsTheAddressAndRefusesInjection)
{
    save();
    const CliRun ok = cli({QStringLiteral("send-test"), QStringLiteral("me@example.org")});
    EXPECT_EQ(ok.exitCode, 0) << ok.out.toStdString();
    ASSERT_EQ(g_smtpPlain->received().size(), 1);
    EXPECT_EQ(g_smtpPlain->received()[0].recipients, QList<QByteArray>{"me@example.org"});

    // An address carrying CR LF and an extra SMTP command is refused as a usage error (exit 2),
    // and no second mail reaches the server.
    const CliRun bad = cli({QStringLiteral("send-test"), QStringLiteral("me@example.org\r\nRCPT TO:<x@y.z>")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(g_smtpPlain->received().size(), 1);
}

} // namespace
