// The libcurl component against Dovecot and aiosmtpd: plain, STLS/STARTTLS and implicit TLS,
// logins, and the refusal of injected addresses.

#include "common/test_servers.h"
#include "common/data_folder.h"

#include "foundation/clock.h"
#include "transport/curl_mail_component.h"
#include "transport/mail_error.h"
#include "transport/send_run.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::transport;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::testing;

namespace {

using Security = ConnectionSettings::Security;

/// Wait for the next MailDone or MailError; true for MailDone.
bool waitForDone(MailComponent &component, QString *errorText = nullptr)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(&component, &MailComponent::MailDone, &loop, [&] { done = true; loop.quit(); });
    // The error number is ignored here, and the text is copied only when the caller asked for it.
    QObject::connect(&component, &MailComponent::MailError, &loop, [&](int, const QString &text) {
        if (errorText)
            *errorText = text;
        loop.quit();
    });
    // If neither signal comes within 20 seconds, this returns false just as an error does, so a
    // hang fails the assert instead of blocking.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return done;
}

/// Wait for the answer to the operation just started: 0 for MailDone, else the error number.
int answerOf(MailComponent &component)
{
    QEventLoop loop;
    // Stays -1 if neither signal comes within 60 seconds, so a hang shows as -1 and is never taken
    // for the 0 of success.
    int answer = -1;
    QObject::connect(&component, &MailComponent::MailDone, &loop, [&] { answer = 0; loop.quit(); });
    QObject::connect(&component, &MailComponent::MailError, &loop, [&](int number) { answer = number; loop.quit(); });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return answer;
}

// Starts a connection and waits for its answer: 0 when connected, otherwise the error number the
// component emitted.
int connected(MailComponent &component)
{
    component.MailConnect();
    return answerOf(component);
}

// Sends the message currently set on the component and waits for its answer, the same way
// connected does.
int sent(MailComponent &component)
{
    component.MailSend();
    return answerOf(component);
}

// Implicit TLS uses the server's separate TLS port, while plain and STLS share the plain port.
// Both TLS modes get the server's CA file, so its certificate verifies.
void setPop3(CurlMailComponent &pop, Security security, const QByteArray &password = "secret")
{
    pop.server().host = "127.0.0.1";
    pop.server().port = security == Security::ImplicitTls ? g_pop3->tlsPort : g_pop3->port;
    pop.server().account = "test";
    pop.server().password = password;
    pop.server().security = security;
    pop.server().caFile = security == Security::Plain ? QByteArray() : g_pop3->caFile();
    pop.server().timeoutSeconds = 10;
}

TEST(CurlPop3, FetchesSavesAndDeletesOverEverySecurity)
{
    const struct
    {
        const char *name;
        Security security;
    } cases[] = {{"plain", Security::Plain}, {"stls", Security::StartTls}, {"implicit tls", Security::ImplicitTls}};
    QTemporaryDir dir;
    for (const auto &c : cases) {
        g_pop3->clear();
        // The first mail has a line beginning with two dots. The check below expects the saved
        // file to keep it byte for byte, with only the final line break dropped.
        const QByteArray first = "From: a@example.com\r\nSubject: one\r\n\r\nbody\r\n..leading dot\r\n";
        g_pop3->addMail(first);
        g_pop3->addMail("From: b@example.com\r\nSubject: two\r\n\r\nsecond\r\n");
        {
            CurlMailComponent pop(CurlMailComponent::Protocol::Pop3, systemClock());
            setPop3(pop, c.security);
            ASSERT_EQ(connected(pop), 0) << c.name << " " << pop.lastErrorText().toStdString();
            EXPECT_EQ(pop.messageCount(), 2) << c.name;
            // The server's unique ids name the messages for the receive journal.
            const QList<QByteArray> uids = pop.messageUids();
            ASSERT_EQ(uids.size(), 2) << c.name;
            EXPECT_FALSE(uids[0].isEmpty()) << c.name;
            EXPECT_NE(uids[0], uids[1]) << c.name;

            // Numbers start at 1, so this picks the first mail, the one deleted below.
            pop.setMessageIdentifier(1);
            pop.MailRetrieve();
            ASSERT_TRUE(waitForDone(pop)) << c.name;
            pop.setMessageFile(dir.path() + QStringLiteral("/m.msg"));
            // Saving answers at once with 0; it does not answer through a signal like the network
            // operations.
            ASSERT_EQ(pop.MailSaveToFile(), 0);
            // The saved file lacks the final CRLF of the mail as it was added, so one is appended
            // before comparing.
            EXPECT_EQ(ReadWholeTextFile(pop.messageFile()) + "\r\n", first) << c.name;

            pop.MailDelete();
            ASSERT_TRUE(waitForDone(pop)) << c.name;
            pop.MailDisconnect();
            ASSERT_TRUE(waitForDone(pop)) << c.name;
        }
        // Only the second mail is left, so the deletion hit message 1 and nothing else.
        const QList<QByteArray> left = g_pop3->mails();
        ASSERT_EQ(left.size(), 1) << c.name;
        EXPECT_TRUE(left.first().contains("Subject: two")) << c.name;
    }
}

// Messages are read ahead of the owner (on a worker, several at once): each retrieval still
// gives the message of its own number, deletions in between hit the right ones, and a message
// the plan left out can still be retrieved on its own.
TEST(CurlPop3, ReadingAheadGivesEachNumberItsOwnMessage)
{
    const struct
    {
        const char *name;
        CurlMailComponent::Threading threading;
    } cases[] = {{"worker", CurlMailComponent::Threading::Worker}, {"inline", CurlMailComponent::Threading::Inline}};
    constexpr int mails = 12;
    // The subject is wrapped in its CRLFs so that "mail 1" cannot match inside "mail 10", "mail
    // 11" or "mail 12".
    const auto subjectOf = [](int n) { return "\r\nSubject: mail " + QByteArray::number(n) + "\r\n"; };
    for (const auto &c : cases) {
        g_pop3->clear();
        for (int n = 1; n <= mails; ++n)
            g_pop3->addMail("From: a@example.com" + subjectOf(n) + "\r\nbody " + QByteArray::number(n) + "\r\n");
        {
            CurlMailComponent pop(CurlMailComponent::Protocol::Pop3, systemClock());
            pop.setThreading(c.threading);
            setPop3(pop, Security::Plain);
            ASSERT_EQ(connected(pop), 0) << c.name << " " << pop.lastErrorText().toStdString();
            ASSERT_EQ(pop.messageCount(), mails) << c.name;
            // The plan is 1 to 12 without 4, so message 4 is never read ahead and is fetched on
            // its own at the end.
            QList<int> plan;
            for (int n = 1; n <= mails; ++n)
                if (n != 4)
                    plan << n;
            // The plan tells the component which numbers will be retrieved and in what order, so
            // it can fetch them before they are asked for.
            pop.setRetrievePlan(plan);
            for (const int n : plan) {
                pop.setMessageIdentifier(n);
                pop.MailRetrieve();
                ASSERT_TRUE(waitForDone(pop)) << c.name << " " << n;
                // Checked before it is dereferenced below.
                ASSERT_TRUE(pop.fetchedMessage()) << c.name;
                EXPECT_TRUE(pop.fetchedMessage()->contains(subjectOf(n))) << c.name << " " << n;
                // Odd numbers are deleted between retrievals, while later messages may already be
                // read ahead. Each deletion must still hit the number just retrieved.
                if (n % 2 == 1) {
                    pop.MailDelete();
                    ASSERT_TRUE(waitForDone(pop)) << c.name << " " << n;
                }
            }
            pop.setMessageIdentifier(4);
            pop.MailRetrieve();
            ASSERT_TRUE(waitForDone(pop)) << c.name;
            EXPECT_TRUE(pop.fetchedMessage()->contains(subjectOf(4))) << c.name;
            pop.MailDisconnect();
            ASSERT_TRUE(waitForDone(pop)) << c.name;
        }
        const QList<QByteArray> left = g_pop3->mails();
        // Twelve mails less the six odd ones leaves six. Message 4 is even, so it stays even
        // though it was retrieved outside the plan.
        ASSERT_EQ(left.size(), mails / 2) << c.name;
        for (const QByteArray &mail : left) {
            // Takes the text after "Subject: mail " (14 characters) up to the next CR, so
            // "Subject: mail 10\r\n" gives 10.
            const int n = mail.mid(mail.indexOf("Subject: mail ") + 14).split('\r').first().toInt();
            EXPECT_EQ(n % 2, 0) << c.name << " " << mail.constData();
        }
    }
}

TEST(CurlPop3, LoginAndCertificateFailuresAreErrorNumbersWithoutThePassword)
{
    CurlMailComponent pop(CurlMailComponent::Protocol::Pop3, systemClock());
    setPop3(pop, Security::Plain, "wrong-pass-7");
    const int login = connected(pop);
    EXPECT_EQ(login, 67); // libcurl's "Login denied"
    // A refused login still leaves a readable error text, and the next line checks that the
    // password is kept out of it.
    EXPECT_FALSE(pop.lastErrorText().isEmpty());
    EXPECT_FALSE(pop.lastErrorText().contains(QStringLiteral("wrong-pass-7")));

    // A self-signed server certificate without its CA file is refused.
    CurlMailComponent strict(CurlMailComponent::Protocol::Pop3, systemClock());
    setPop3(strict, Security::ImplicitTls);
    // Clearing the CA file leaves the self-signed certificate without its issuer, so the
    // connection must fail with an error number instead of succeeding.
    strict.server().caFile.clear();
    EXPECT_EQ(connected(strict), 60);

    CurlMailComponent nowhere(CurlMailComponent::Protocol::Pop3, systemClock());
    setPop3(nowhere, Security::Plain);
    // Nothing listens on this port, so the connect must fail with its own error number, distinct
    // from the login and certificate cases above.
    nowhere.server().port = unusedPort();
    EXPECT_EQ(connected(nowhere), 7);
}

// Like setPop3, but the SMTP server has one port for every mode. A password is set only when a
// user is named, so an empty user means no login.
void setSmtp(CurlMailComponent &smtp, SmtpServer &server, Security security, const QByteArray &user = {})
{
    smtp.server().host = "127.0.0.1";
    smtp.server().port = server.port;
    smtp.server().security = security;
    smtp.server().caFile = security == Security::Plain ? QByteArray() : server.caFile();
    smtp.server().account = user;
    smtp.server().password = user.isEmpty() ? QByteArray() : QByteArray("pw-9d2");
    smtp.server().timeoutSeconds = 10;
}

// The subject has non-ASCII letters, and the text has a line that is only a dot. That line must
// arrive as text and not end the mail data.
void compose(MailComponent &smtp, const QByteArray &to)
{
    smtp.MailClear();
    smtp.message().fromName = "Shop";
    smtp.message().fromAddress = "shop@example.com";
    smtp.message().to = to;
    smtp.message().subject = "Grüße";
    smtp.message().text = "Line one\r\n.\r\nafter a lone dot\r\n";
}

TEST(CurlSmtp, SendsOverEverySecurityWithAuth)
{
    struct Case
    {
        const char *name;
        SmtpServer *server;
        Security security;
        QByteArray user;
    } cases[] = {
        {"plain", g_smtpPlain, Security::Plain, {}},
        {"starttls auth", g_smtpStartTls, Security::StartTls, "shop"},
        {"implicit tls auth", g_smtpTls, Security::ImplicitTls, "shop"},
    };
    for (const Case &c : cases) {
        c.server->clear();
        CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, systemClock());
        setSmtp(smtp, *c.server, c.security, c.user);
        ASSERT_EQ(connected(smtp), 0) << c.name << " " << smtp.lastErrorText().toStdString();
        // Three mails over one connection, so the session must stay usable after each send.
        for (int i = 0; i < 3; ++i) {
            compose(smtp, "p" + QByteArray::number(i) + "@example.org");
            EXPECT_EQ(sent(smtp), 0) << c.name << " " << smtp.lastErrorText().toStdString();
        }
        const QList<ReceivedMail> got = c.server->received();
        ASSERT_EQ(got.size(), 3) << c.name;
        EXPECT_EQ(got[2].recipients, QList<QByteArray>{"p2@example.org"}) << c.name;
        EXPECT_EQ(got[0].mailFrom, QByteArray("shop@example.com")) << c.name;
        // The lone-dot line arrives intact after the blank line that ends the headers. That shows
        // the dot was escaped on the wire and restored by the server.
        EXPECT_TRUE(got[0].data.contains("\r\n\r\nLine one\r\n.\r\nafter a lone dot\r\n")) << c.name;
    }
}

// A command line sends each mail from the answer to the one before: inline, those answers must
// still come after the call has returned, yet not cost a pass of the event loop each. On a
// worker, a small mail's answer is the one call it makes on the owner's (the window's) thread:
// any progress figure comes with the answer, never as a call of its own.
TEST(CurlSmtp, SmallMailsCostTheOwnerAtMostTheirAnswers)
{
    // Counts the queued calls (MetaCall events) delivered to the component, each a pass of the
    // owner's event loop. Returning false lets every event through untouched.
    struct MetaCallCounter : QObject
    {
        int calls = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MetaCall)
                ++calls;
            return false;
        }
    };
    constexpr int mails = 40;
    const struct
    {
        const char *name;
        CurlMailComponent::Threading threading;
        // Worked out for 40 mails: inline allows 40 / 4 = 10 queued calls for 41 answers, while
        // the worker allows 41, one per answer.
        int mostCalls; // queued calls for the connect and the mails
    } cases[] = {
        {"inline", CurlMailComponent::Threading::Inline, mails / 4},
        {"worker", CurlMailComponent::Threading::Worker, mails + 1},
    };
    for (const auto &c : cases) {
        g_smtpPlain->clear();
        CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, systemClock());
        smtp.setThreading(c.threading);
        setSmtp(smtp, *g_smtpPlain, Security::Plain);
        MetaCallCounter counter;
        smtp.installEventFilter(&counter);
        QEventLoop loop;
        int answers = 0;
        bool inCall = false;
        bool answeredWithinCall = false;
        // Any error ends the chain early, and the answer count check below then fails.
        QObject::connect(&smtp, &MailComponent::MailError, &loop, [&] { loop.quit(); });
        QObject::connect(&smtp, &MailComponent::MailDone, &loop, [&] {
            // inCall is true only while MailSend runs, so this catches an answer delivered before
            // the call returned.
            answeredWithinCall = answeredWithinCall || inCall;
            // The first MailDone is the connect's, when answers is 0. Mail k goes out when answers
            // reaches k, and the 41st MailDone, arriving with answers at 40, ends the loop, so the
            // last recipient is p40.
            if (answers++ == mails) {
                loop.quit();
                return;
            }
            compose(smtp, "p" + QByteArray::number(answers) + "@example.org");
            inCall = true;
            smtp.MailSend();
            inCall = false;
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        // The connect starts the chain, and each MailDone then sends the next mail from inside the
        // handler.
        smtp.MailConnect();
        loop.exec();
        EXPECT_EQ(answers, mails + 1) << c.name << " " << smtp.lastErrorText().toStdString();
        EXPECT_FALSE(answeredWithinCall) << c.name;
        EXPECT_LE(counter.calls, c.mostCalls) << c.name;
        const QList<ReceivedMail> got = g_smtpPlain->received();
        ASSERT_EQ(got.size(), mails) << c.name;
        // The last mail is p40, so no mail was dropped or sent twice along the chain.
        EXPECT_EQ(got.last().recipients, QList<QByteArray>{"p40@example.org"}) << c.name;
    }
}

// A mail made ready ahead goes out only when the very same message is sent; any other message
// is sent as it is, and the one made ready is dropped.
TEST(CurlSmtp, AMailMadeReadyAheadGoesOnlyAsItself)
{
    g_smtpPlain->clear();
    CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, systemClock());
    setSmtp(smtp, *g_smtpPlain, Security::Plain);
    // What follows checks only something when the component prepares mails ahead, so that is
    // asserted first.
    ASSERT_TRUE(smtp.preparesAhead());
    ASSERT_EQ(connected(smtp), 0) << smtp.lastErrorText().toStdString();
    const auto messageTo = [&smtp](const QByteArray &address, const QByteArray &text) {
        compose(smtp, address);
        smtp.message().text = text;
        return smtp.message();
    };
    // Made ready, then sent as it is.
    smtp.MailPrepare(messageTo("first@example.org", "For the first"));
    // Case one: the prepared message is sent unchanged.
    EXPECT_EQ(sent(smtp), 0) << smtp.lastErrorText().toStdString();
    // Made ready for one person, then another is sent instead.
    const MailMessage second = messageTo("second@example.org", "For the second");
    // Case two: a mail is prepared for "other", then the message is set back to the second mail.
    // The prepared one must be dropped and the second sent instead.
    smtp.MailPrepare(messageTo("other@example.org", "For another"));
    smtp.message() = second;
    EXPECT_EQ(sent(smtp), 0) << smtp.lastErrorText().toStdString();
    // Made ready, then sent to the same person with another text.
    smtp.MailPrepare(messageTo("third@example.org", "For the third"));
    // Case three: the same recipient with changed text. The prepared mail must be discarded
    // because the content differs, not only when the address does.
    messageTo("third@example.org", "Changed for the third");
    EXPECT_EQ(sent(smtp), 0) << smtp.lastErrorText().toStdString();

    const QList<ReceivedMail> got = g_smtpPlain->received();
    ASSERT_EQ(got.size(), 3);
    const QByteArray addresses[] = {"first@example.org", "second@example.org", "third@example.org"};
    const QByteArray texts[] = {"For the first", "For the second", "Changed for the third"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].recipients, QList<QByteArray>{addresses[i]}) << i;
        EXPECT_TRUE(got[i].data.contains("\r\n\r\n" + texts[i] + "\r\n")) << got[i].data.constData();
        // The To header must also be that of the message actually sent, so no header from a
        // discarded prepared mail shows up.
        EXPECT_TRUE(got[i].data.contains("\r\nTo: " + addresses[i] + "\r\n")) << got[i].data.constData();
    }
}

// Atomic because the test expects the look-up to run on a thread other than the main one.
std::atomic<int> g_nameLookUps{0};
std::atomic<bool> g_lookedUpOnMainThread{false};

// Takes the place of the client-name look-up. It counts its calls, notes whether it ran on the
// application's main thread, and returns a fixed name that the EHLO checks below look for.
QByteArray countedClientName(const QByteArray &, quint16)
{
    ++g_nameLookUps;
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        g_lookedUpOnMainThread = true;
    return "client.example.org";
}

TEST(CurlSmtp, TheClientsNameIsLookedUpOnceOffTheOwnersThreadAndGivenInEhlo)
{
    // The look-up can wait on DNS: never on the window's thread, and not again for every run.
    SetSmtpClientNameLookUp(&countedClientName);
    g_nameLookUps = 0;
    g_lookedUpOnMainThread = false;
    g_smtpPlain->clear();
    // Two separate components each make their own connection, yet exactly one look-up is expected,
    // so the name is kept beyond a single component.
    for (int run = 0; run < 2; ++run) {
        CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, systemClock());
        setSmtp(smtp, *g_smtpPlain, Security::Plain);
        ASSERT_EQ(connected(smtp), 0) << smtp.lastErrorText().toStdString();
        compose(smtp, "p@example.org");
        EXPECT_EQ(sent(smtp), 0) << smtp.lastErrorText().toStdString();
    }
    // Unhooks the counting function so later tests do not reach it.
    SetSmtpClientNameLookUp(nullptr);
    EXPECT_EQ(g_nameLookUps.load(), 1);
    EXPECT_FALSE(g_lookedUpOnMainThread.load());
    const QList<ReceivedMail> got = g_smtpPlain->received();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].ehlo, QByteArray("client.example.org"));
    // The second run's EHLO still carries the looked-up name, though no second look-up was made.
    EXPECT_EQ(got[1].ehlo, QByteArray("client.example.org"));
}

TEST(CurlSmtp, WrongPasswordIsRefusedAndNeverShown)
{
    CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, systemClock());
    setSmtp(smtp, *g_smtpTls, Security::ImplicitTls, "shop");
    // Only the password is changed after setSmtp, so the refusal is due to it alone.
    smtp.server().password = "not-the-pw-3";
    // The same error number as the refused POP3 login, here over implicit TLS.
    EXPECT_EQ(connected(smtp), 67);
    EXPECT_FALSE(smtp.lastErrorText().contains(QStringLiteral("not-the-pw-3")));
}

TEST(CurlSmtp, InjectedRecipientNeverReachesTheServer)
{
    g_smtpPlain->clear();
    CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, systemClock());
    setSmtp(smtp, *g_smtpPlain, Security::Plain);
    ASSERT_EQ(connected(smtp), 0);
    // A CRLF followed by an SMTP command inside the To address. It must be refused as
    // MailBadAddress before anything reaches the server.
    compose(smtp, "ann@example.org\r\nRCPT TO:<victim@example.net>");
    EXPECT_EQ(sent(smtp), MailBadAddress);
    smtp.MailClear();
    compose(smtp, "ann@example.org");
    // The injection is now in Bcc, so the check must cover every recipient field, not only To.
    smtp.message().bcc = "<b@example.org>,<c@example.org>\r\nRCPT TO:<victim@example.net>";
    EXPECT_EQ(sent(smtp), MailBadAddress);
    compose(smtp, "ann@example.org");
    // A clean mail right afterwards still goes out, so a refused address leaves the session
    // usable.
    EXPECT_EQ(sent(smtp), 0);
    const QList<ReceivedMail> got = g_smtpPlain->received();
    // Exactly one mail arrived, with only its own recipient: neither refused mail nor the injected
    // address reached the server.
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].recipients, QList<QByteArray>{"ann@example.org"});
}

} // namespace
