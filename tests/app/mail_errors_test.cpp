// What ostrivane-cli says when a mail server cannot be used: the reason and the setting to look
// at, on standard error, never with a password in it. Against the real servers.

#include "common/test_servers.h"
#include "common/data_folder.h"

#include "foundation/connection_settings.h"

#include "common/cli_runner.h"

#include <functional>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::testing;

namespace {

using Security = ConnectionSettings::Security;

// One failing case: the CLI command to run, a function that spoils the working settings, and the
// phrases that have to appear on standard error.
struct ErrorCase
{
    const char *name;
    QStringList command;
    std::function<void(Settings &, ConnectionSettings &)> setUp;
    QList<QByteArray> says; // each on standard error
};

// Settings that work: each case spoils one of them.
void workingSettings(Settings &s)
{
    // Short time-outs, so that a server that never answers costs seconds, not a minute.
    UsePop3Server(s, *g_pop3, 3);
    UseSmtpServer(s, *g_smtpPlain, 3);
    // Few retries, so that the cases that cannot connect end quickly.
    s.MaxConnectionRetries = 3;
}

class MailErrorsTest : public ::testing::Test
{
protected:
    void check(const ErrorCase &c)
    {
        // folder.makeOrders() has to come before the case's setUp, because setUp changes the
        // settings of this folder.
        DataFolder folder; // a fresh one: no journal or lock of an earlier case
        folder.makeOrders();
        workingSettings(folder.settings);
        ConnectionSettings connection;
        c.setUp(folder.settings, connection);
        // A send run needs a record and a due event, or there would be nothing to send and no
        // connection to fail.
        if (c.command.first() == QStringLiteral("test-events")) {
            folder.addRecord({"Ann", "ann@example.org", "Paris"});
            folder.writeEvent(QStringLiteral("00000000.evt"), folder.sendNowEvent());
        }
        ASSERT_TRUE(SaveSettings(folder.settings, folder.path()).ok()) << c.name;
        ASSERT_TRUE(SaveConnectionSettings(connection, folder.path()).ok()) << c.name;

        // Allows each run up to 60000, enough for the wrong-password case's longer time-out.
        const testsupport::CliRun run = testsupport::runCli(folder.path(), c.command, {}, 60000);
        const QByteArray all = run.out + run.err;
        // An unset host is a settings error (2); what a server refused or could not do is 3.
        const bool unsetHost = QByteArray(c.name) == "unset host";
        EXPECT_EQ(run.exitCode, unsetHost ? 2 : 3) << c.name << "\n" << run.err.constData();
        for (const QByteArray &words : c.says)
            EXPECT_TRUE(run.err.contains(words)) << c.name << ": no \"" << words.constData() << "\" in:\n"
                                                 << run.err.constData();
        // The three strings checked include both passwords the cases set; none may appear in
        // either stream.
        for (const QByteArray &secret : {QByteArray("secret"), QByteArray("wrong-pw-5"), QByteArray("pw-9d2")})
            EXPECT_FALSE(all.contains(secret)) << c.name << ": " << all.constData();
    }
};

TEST_F(MailErrorsTest, MailboxCheckSaysWhatHappenedAndWhatToDo)
{
    const quint16 closed = unusedPort();
    const QStringList mailCheck{QStringLiteral("check")};
    const ErrorCase cases[] = {
        // Dovecot delays logins from an address after failed ones (other tests fail logins too):
        // this case waits long enough for the refusal itself.
        {"wrong password", mailCheck, [](Settings &s, ConnectionSettings &) { s.Pop3Password = "wrong-pw-5"; s.Pop3Timeout = 30; },
         {"There was an error with the POP Server. Error 67: ",
          "Login denied by the POP3 server (check Pop3Account and Pop3Password). The server answered: -ERR"}},
        {"unset host", mailCheck, [](Settings &s, ConnectionSettings &) { s.Pop3Host.clear(); },
         {"Pop3Host is not set"}},
        {"self-signed certificate", mailCheck,
         [](Settings &s, ConnectionSettings &c) {
             // Implicit TLS without a CaFile, so the server's own certificate cannot be verified.
             s.Pop3Port = g_pop3->tlsPort;
             c.Pop3Security = Security::ImplicitTls; // and no CaFile
         },
         {"The server's certificate is not trusted (self-signed? Set CaFile", "certificate"}},
        {"closed port", mailCheck, [closed](Settings &s, ConnectionSettings &) { s.Pop3Port = closed; },
         {"Nothing listens on 127.0.0.1:" + QByteArray::number(closed) + " (check Pop3Host and Pop3Port)"}},
        {"smtp port given as pop3", mailCheck,
         [](Settings &s, ConnectionSettings &) { s.Pop3Port = g_smtpPlain->port; },
         {"127.0.0.1:" + QByteArray::number(g_smtpPlain->port)
              + " does not answer as a POP3 server (is this a POP3 port? check Pop3Port). It said: 220"}},
    };
    for (const ErrorCase &c : cases)
        check(c);
}

TEST_F(MailErrorsTest, SendingSaysWhatHappenedAndWhatToDo)
{
    const quint16 closed = unusedPort();
    const QStringList sendTest{QStringLiteral("send-test"), QStringLiteral("me@example.org")};
    const QStringList sendRun{QStringLiteral("test-events")};
    // Shared by two cases: send-test, and a send run whose single message shows that a login
    // denial is not tried again.
    const auto startTls = [](Settings &s, ConnectionSettings &c) {
        s.SmtpPort = g_smtpStartTls->port;
        c.SmtpSecurity = Security::StartTls;
        c.CaFile = g_smtpStartTls->caFile();
        c.SmtpUser = "shop";
        c.SmtpPassword = "wrong-pw-5";
    };
    const ErrorCase cases[] = {
        {"wrong password", sendTest, startTls,
         {"Error 67: Login denied by the SMTP server (check SmtpUser and SmtpPassword). The server answered: 535"}},
        {"wrong password in a send run: no second attempt", sendRun, startTls,
         {"Unable to Connect to SMTP Server. Login denied by the SMTP server (check SmtpUser and SmtpPassword)"}},
        {"unset host", sendTest, [](Settings &s, ConnectionSettings &) { s.SmtpHost.clear(); },
         {"SmtpHost is not set"}},
        {"self-signed certificate", sendTest,
         [](Settings &s, ConnectionSettings &c) {
             // A server that speaks TLS from the first byte, with no CaFile to trust its
             // certificate.
             s.SmtpPort = g_smtpTls->port;
             c.SmtpSecurity = Security::ImplicitTls; // and no CaFile
             c.SmtpUser = "shop";
             c.SmtpPassword = "pw-9d2";
         },
         {"Error 60: The server's certificate is not trusted (self-signed? Set CaFile"}},
        {"closed port", sendTest, [closed](Settings &s, ConnectionSettings &) { s.SmtpPort = closed; },
         {"Nothing listens on 127.0.0.1:" + QByteArray::number(closed) + " (check SmtpHost and SmtpPort)"}},
        {"closed port in a send run", sendRun, [closed](Settings &s, ConnectionSettings &) { s.SmtpPort = closed; },
         {"Unable to Connect to SMTP Server. Nothing listens on 127.0.0.1:" + QByteArray::number(closed)}},
        {"pop3 port given as smtp", sendTest,
         [](Settings &s, ConnectionSettings &) { s.SmtpPort = g_pop3->port; },
         {"127.0.0.1:" + QByteArray::number(g_pop3->port)
              + " does not answer as an SMTP server (is this an SMTP port? check SmtpPort). It said: +OK"}},
        {"no starttls offered", sendTest,
         [](Settings &, ConnectionSettings &c) { c.SmtpSecurity = Security::StartTls; },
         {"The SMTP server at 127.0.0.1:" + QByteArray::number(g_smtpPlain->port)
              + " offers no STARTTLS (SmtpSecurity is starttls). Set SmtpSecurity=tls",
          "SmtpSecurity=plain to let the password and the mail cross the network unencrypted"}},
    };
    // Each case runs in its own fresh data folder through check.
    for (const ErrorCase &c : cases)
        check(c);
}

} // namespace
