// The account tests of the settings dialog against Dovecot and aiosmtpd: what each says for a
// right and a wrong password, a closed port and a refused encryption, that the POP3 test leaves
// the mailbox as it was, and that a test given up while the server is silent lets go of itself.

#include "common/test_servers.h"

#include "foundation/clock.h"
#include "transport/account_probe.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::transport;
using namespace ostrivane::testing;

namespace {

using Security = ConnectionSettings::Security;

ProbeResult outcomeOf(AccountProbe &probe)
{
    QEventLoop loop;
    ProbeResult result;
    // A placeholder so that a probe which never answers shows up plainly in the failure output
    // instead of as an empty sentence.
    result.sentence = QStringLiteral("<no answer>");
    // The loop is the context object, so this connection goes away when the loop does, and a late
    // finished signal cannot write into the result local after this function has returned.
    QObject::connect(&probe, &AccountProbe::finished, &loop, [&](const ProbeResult &r) {
        result = r;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit); // a bound, not a measure
    loop.exec();
    return result;
}

// Builds POP3 settings for the shared test POP3 server on its plain port as account "test". The
// default password is the one the passing POP3 test logs in with, and callers pass another to get
// a refused login.
MailServer pop3Server(const QByteArray &password = "secret")
{
    MailServer server;
    server.host = "127.0.0.1";
    server.port = g_pop3->port;
    server.account = "test";
    server.password = password;
    server.security = Security::Plain;
    server.timeoutSeconds = 10;
    return server;
}

// Builds SMTP settings for the given test server. A CA file is set only for the two TLS modes, and
// a password only when a user is named, so an empty user leaves both account and password empty.
MailServer smtpServer(const SmtpServer &smtp, Security security, const QByteArray &user = {},
                      const QByteArray &password = "pw-9d2")
{
    MailServer server;
    server.host = "127.0.0.1";
    server.port = smtp.port;
    server.security = security;
    server.caFile = security == Security::Plain ? QByteArray() : smtp.caFile();
    server.account = user;
    server.password = user.isEmpty() ? QByteArray() : password;
    server.timeoutSeconds = 10;
    return server;
}

// The mail the SMTP probe sends when asked to send one. The happy-path test later looks for its
// subject in the data the server received.
MailMessage testMail(const QByteArray &to)
{
    MailMessage mail;
    mail.fromName = "Shop";
    mail.fromAddress = "shop@example.com";
    mail.to = to;
    mail.subject = "Ostrivane test mail";
    mail.text = "This test mail was sent by Ostrivane to check its SMTP settings.\r\n";
    return mail;
}

TEST(AccountProbe, Pop3CountsTheMessagesAndLeavesTheMailboxAsItWas)
{
    g_pop3->clear();
    g_pop3->addMail("From: a@example.com\r\nSubject: one\r\n\r\nfirst\r\n");
    g_pop3->addMail("From: b@example.com\r\nSubject: two\r\n\r\nsecond\r\n");
    g_pop3->addMail("From: c@example.com\r\nSubject: three\r\n\r\nthird\r\n");
    // A snapshot taken before probing, so the final comparison shows that neither run removed,
    // changed or added a mail.
    const QList<QByteArray> before = g_pop3->mails();

    AccountProbe probe(systemClock());
    for (int run = 0; run < 2; ++run) { // nothing was taken away by the first
        probe.startPop3(pop3Server());
        // The probe reports itself running right after the start call. Its answer therefore comes
        // only through the event loop in outcomeOf.
        EXPECT_TRUE(probe.isRunning());
        const ProbeResult result = outcomeOf(probe);
        EXPECT_TRUE(result.passed) << run;
        EXPECT_EQ(result.messageCount, 3) << run;
        EXPECT_EQ(result.sentence, QStringLiteral("Logged in to 127.0.0.1 as test: 3 messages waiting.")) << run;
        // After finished the probe is idle again, and that is what lets the same object be started
        // a second time.
        EXPECT_FALSE(probe.isRunning());
    }
    EXPECT_EQ(g_pop3->mails(), before);
}

TEST(AccountProbe, Pop3FailuresNameTheBoxToMend)
{
    g_pop3->clear();
    g_pop3->addMail("From: a@example.com\r\nSubject: one\r\n\r\nfirst\r\n");
    // A port with nothing listening, used by the closed-port case.
    const quint16 closed = unusedPort();
    SilentServer silent;
    // Without a listening port the silent case would check nothing, so the test stops here.
    ASSERT_NE(silent.port, 0);
    // The sentence a failed check would show, then the server's own words where it answered.
    struct Case
    {
        const char *name;
        MailServer server;
        // starts must begin the sentence. An empty contains matches any sentence, so cases without
        // quoted server words check only the start.
        QString starts, contains;
    } cases[] = {
        {"wrong password", pop3Server("wrong-pass-7"),
         QStringLiteral("The POP3 server at 127.0.0.1:%1 refused the login. Check Account and Password").arg(g_pop3->port),
         QStringLiteral("The server answered: -ERR [AUTH] Authentication failed.")},
        {"closed port", pop3Server(), QStringLiteral("Nothing answers at 127.0.0.1:%1.").arg(closed), {}},
        {"no host", pop3Server(), QStringLiteral("No POP3 server is set. Enter its name in POP3 (Incoming)"), {}},
        {"untrusted certificate", pop3Server(),
         QStringLiteral("The certificate of the POP3 server at 127.0.0.1:%1 is not trusted").arg(g_pop3->tlsPort), {}},
        {"unreadable CA file", pop3Server(), QStringLiteral("The CA certificate file set on the Security page cannot be read"), {}},
        {"TLS on the plain port", pop3Server(),
         QStringLiteral("No secure connection (TLS) could be made with 127.0.0.1:%1.").arg(g_pop3->port), {}},
        {"an SMTP port", pop3Server(),
         QStringLiteral("127.0.0.1:%1 does not answer as a POP3 server. Check the Port").arg(g_smtpPlain->port),
         QStringLiteral("The server answered: 220")},
        {"silent", pop3Server(), QStringLiteral("The server at 127.0.0.1:%1 did not answer as a POP3 server within 1 second.")
                                     .arg(silent.port), {}},
    };
    // All cases start from the default settings and are changed here by index. These lines must
    // stay in step with the order of cases[] above.
    cases[1].server.port = closed;
    // A host of only spaces is expected to count as no host at all.
    cases[2].server.host = "  ";
    cases[3].server.port = g_pop3->tlsPort;
    // Implicit TLS on the TLS port, but pop3Server set no CA file, so the server's certificate
    // cannot be verified.
    cases[3].server.security = Security::ImplicitTls;
    cases[4].server.port = g_pop3->tlsPort;
    cases[4].server.security = Security::ImplicitTls;
    // The file can be opened but holds no certificate. It must be reported as an unreadable CA
    // file, not as an untrusted server.
    cases[4].server.caFile = OSTRIVANE_SOURCE_DIR "/tests/transport/CMakeLists.txt"; // no certificate in it
    // TLS is asked of the plain port, so the handshake cannot succeed, and the sentence names the
    // plain port.
    cases[5].server.security = Security::ImplicitTls;
    // The POP3 probe is pointed at a plain SMTP server. The sentence must say the server does not
    // answer as POP3 and quote its 220 greeting.
    cases[6].server.port = g_smtpPlain->port;
    cases[7].server.port = silent.port;
    // With one second the silent case ends on its own timeout, well inside the 30-second bound of
    // outcomeOf. The expected sentence names that same second.
    cases[7].server.timeoutSeconds = 1;
    for (const Case &c : cases) {
        // Each case gets a fresh probe, so nothing left over from one failure can shape the next.
        AccountProbe probe(systemClock());
        probe.startPop3(c.server);
        const ProbeResult result = outcomeOf(probe);
        EXPECT_FALSE(result.passed) << c.name;
        EXPECT_TRUE(result.sentence.startsWith(c.starts) && result.sentence.contains(c.contains))
            << c.name << ": " << result.sentence.toStdString();
        // Even the cases that quote the server's reply must never echo the password into the
        // sentence.
        EXPECT_FALSE(result.sentence.contains(QStringLiteral("wrong-pass-7"))) << c.name;
    }
    // None of the failed probes touched the one mail in the box.
    EXPECT_EQ(g_pop3->mails().size(), 1);
}

TEST(AccountProbe, SmtpGreetsLogsInAndSendsNothingUnlessAsked)
{
    struct Case
    {
        const char *name;
        // A pointer to the shared server object, so clear() and received() act on the very server
        // the probe talks to.
        SmtpServer *server;
        Security security;
        QByteArray user;
        QString sentence;
    } cases[] = {
        {"plain", g_smtpPlain, Security::Plain, {},
         QStringLiteral("Connected to 127.0.0.1: the server is ready to take mail.")},
        {"starttls auth", g_smtpStartTls, Security::StartTls, "shop",
         QStringLiteral("Logged in to 127.0.0.1 with STARTTLS as shop: the server is ready to take mail.")},
        {"tls auth", g_smtpTls, Security::ImplicitTls, "shop",
         QStringLiteral("Logged in to 127.0.0.1 over TLS as shop: the server is ready to take mail.")},
    };
    for (const Case &c : cases) {
        // Emptying the server's record first means the isEmpty check below speaks only of this
        // probe.
        c.server->clear();
        AccountProbe probe(systemClock());
        // Started without a mail, the probe is expected to pass without the server receiving
        // anything.
        probe.startSmtp(smtpServer(*c.server, c.security, c.user));
        const ProbeResult result = outcomeOf(probe);
        EXPECT_TRUE(result.passed) << c.name;
        EXPECT_EQ(result.sentence, c.sentence) << c.name;
        EXPECT_TRUE(c.server->received().isEmpty()) << c.name;
    }

    g_smtpStartTls->clear();
    AccountProbe probe(systemClock());
    // Given a mail, the probe sends it, and the sentence then names the recipient and the host
    // instead of the login.
    probe.startSmtp(smtpServer(*g_smtpStartTls, Security::StartTls, "shop"), testMail("ann@example.org"));
    const ProbeResult result = outcomeOf(probe);
    EXPECT_TRUE(result.passed);
    EXPECT_EQ(result.sentence, QStringLiteral("Sent a test mail to ann@example.org through 127.0.0.1."));
    const QList<ReceivedMail> got = g_smtpStartTls->received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].recipients, QList<QByteArray>{"ann@example.org"});
    // The mail's own subject arrived in the data, so it is the given mail that went out.
    EXPECT_TRUE(got[0].data.contains("Subject: Ostrivane test mail"));
}

TEST(AccountProbe, SmtpFailuresNameTheBoxToMend)
{
    const quint16 closed = unusedPort();
    struct Case
    {
        const char *name;
        MailServer server;
        QString starts, contains;
    } cases[] = {
        {"wrong password", smtpServer(*g_smtpStartTls, Security::StartTls, "shop", "not-the-pw-3"),
         QStringLiteral("The SMTP server at 127.0.0.1:%1 refused the login. Check Authentication user and "
                        "Authentication password").arg(g_smtpStartTls->port),
         QStringLiteral("The server answered: 535")},
        {"closed port", smtpServer(*g_smtpPlain, Security::Plain), QStringLiteral("Nothing answers at 127.0.0.1:%1.").arg(closed),
         QStringLiteral("the Port of SMTP (Outgoing)")},
        {"no starttls", smtpServer(*g_smtpPlain, Security::StartTls),
         QStringLiteral("The SMTP server at 127.0.0.1:%1 offers no STARTTLS.").arg(g_smtpPlain->port),
         QStringLiteral("choose TLS for Connection security")},
        {"no login where one is wanted", smtpServer(*g_smtpStartTls, Security::StartTls),
         QStringLiteral("The SMTP server wants a login before it takes mail."), QStringLiteral("The server answered: 530")},
    };
    // smtpServer took its port from the plain server, so the closed-port case is repointed here.
    cases[1].server.port = closed;
    for (const Case &c : cases) {
        AccountProbe probe(systemClock());
        // Every case is given a test mail, so the failures come up on the path that would also
        // send.
        probe.startSmtp(c.server, testMail("ann@example.org"));
        const ProbeResult result = outcomeOf(probe);
        EXPECT_FALSE(result.passed) << c.name;
        EXPECT_TRUE(result.sentence.startsWith(c.starts) && result.sentence.contains(c.contains))
            << c.name << ": " << result.sentence.toStdString();
        // The refused password must not appear in the sentence, not even where the server's 535
        // reply is quoted.
        EXPECT_FALSE(result.sentence.contains(QStringLiteral("not-the-pw-3"))) << c.name;
    }
}

TEST(AccountProbe, GivenUpWhileTheServerIsSilentItLetsGoWithoutAnAnswer)
{
    SilentServer silent;
    ASSERT_NE(silent.port, 0);
    for (ProbeKind kind : {ProbeKind::Pop3, ProbeKind::Smtp}) {
        // The probe is parented to owner, which plays the dialog window. Deleting owner is the
        // step the probe has to outlive.
        auto *owner = new QObject;
        // A QPointer turns null once the probe is destroyed, and that is how the loop below sees
        // it has let go of itself.
        QPointer<AccountProbe> probe = new AccountProbe(systemClock(), owner);
        bool answered = false;
        // There is no context object, so the lambda stays connected for the probe's whole life. It
        // only records whether finished was ever emitted.
        QObject::connect(probe, &AccountProbe::finished, [&answered] { answered = true; });
        // The POP3 settings serve the SMTP kind too. The server is silent, so what counts is the
        // host, the port and the long timeout.
        MailServer server = pop3Server();
        server.port = silent.port;
        server.timeoutSeconds = 300; // far beyond the wait below: only giving up can end it
        if (kind == ProbeKind::Pop3)
            probe->startPop3(server);
        else
            probe->startSmtp(server);
        // abandon comes before the owner is deleted. After it the probe must emit no finished and
        // must not be destroyed with the owner.
        probe->abandon();
        delete owner; // the window goes; the test does not go with it while its thread is busy
        // The probe still exists straight after its owner is gone, so it has left the owner while
        // its thread is busy.
        ASSERT_FALSE(probe.isNull());
        QEventLoop loop;
        QTimer poll;
        // Checks every 20 ms whether the probe has been destroyed. The 20-second bound makes a
        // probe that never frees itself fail the check below instead of hanging.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (probe.isNull())
                loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(probe.isNull());
        // Being given up means ending without any answer, not ending with a failure sentence.
        EXPECT_FALSE(answered);
    }
}

} // namespace
