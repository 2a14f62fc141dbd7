/*
 * Runs one account test and turns its outcome into a single sentence for the settings dialog.
 * start builds a fresh CurlMailComponent and connects. onDone then moves the step from Connecting
 * to Sending (SMTP with a test mail) to Disconnecting, while onError writes the failure sentence
 * through ProbeFailureSentence. Both paths go through disconnectThenReport, so finished is emitted
 * only when the disconnect's MailDone arrives. After abandon, that last MailDone deletes the
 * object instead of emitting.
 */
#include "transport/account_probe.h"

#include "foundation/connection_settings.h"
#include "foundation/text_codec.h"
#include "transport/curl_mail_component.h"

#include <curl/curl.h>

#include <cerrno>

namespace ostrivane::transport {

using namespace foundation;

namespace {

// The labels of the settings dialog the sentences send the user to, without their mnemonics.
struct DialogWords
{
    QString host, user, password;
};

DialogWords wordsFor(ProbeKind kind)
{
    if (kind == ProbeKind::Pop3)
        return {QStringLiteral("POP3 (Incoming)"), QStringLiteral("Account"), QStringLiteral("Password")};
    return {QStringLiteral("SMTP (Outgoing)"), QStringLiteral("Authentication user"),
            QStringLiteral("Authentication password on the Security tab")};
}

QString shownHost(const MailServer &server)
{
    // The host is trimmed before decoding, so spaces around the typed name never show in a
    // sentence.
    return decodeStoredText(server.host.trimmed());
}

// "host port n", as a user reads it (no brackets around an IPv6 address).
QString where(const MailServer &server)
{
    return QStringLiteral("%1 port %2").arg(shownHost(server)).arg(server.port);
}

// The server's own words without the protocol's marker and the full stop the sentence adds.
QString serverWords(const QString &answer, const QByteArray &password)
{
    // Trimmed first so that a leading -ERR is found. For example, "-ERR Bad login.." becomes "Bad
    // login", and the sentence then adds its own single full stop.
    QString words = WithoutSecret(answer.trimmed(), password);
    if (words.startsWith(QLatin1String("-ERR")))
        words = words.mid(4).trimmed();
    while (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    return words;
}

QString protocolName(ProbeKind kind)
{
    return kind == ProbeKind::Pop3 ? QStringLiteral("a POP3") : QStringLiteral("an SMTP");
}

} // namespace

QString ProbeFailureSentence(ProbeKind kind, const MailServer &server, int error, const MailFailureFacts &facts)
{
    const DialogWords words = wordsFor(kind);
    const QString host = shownHost(server);
    const QString answer = serverWords(facts.serverAnswer, server.password);
    // A time-out of zero or less is reported as 60 seconds, and exactly 1 takes the singular.
    const int seconds = server.timeoutSeconds > 0 ? server.timeoutSeconds : 60;
    const QString within = seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);

    // Checked before any facts, so a missing host always gets this sentence, whatever else the
    // component reported.
    if (error == MailNoHost)
        return QStringLiteral("Enter the server's name in %1 first.").arg(words.host);
    // A foreign line with no server answer is read as another kind of service on that port, so
    // this sentence sends the user to Port. The line is shown through WithoutSecret with the
    // password passed along.
    if (!facts.foreignLine.isEmpty() && facts.serverAnswer.isEmpty())
        return QStringLiteral("%1 is not %2 server (it said: %3). Check Port.")
            .arg(where(server), protocolName(kind), WithoutSecret(facts.foreignLine, server.password));
    switch (error) {
    case CURLE_LOGIN_DENIED:
        // With no server words this is just "Login denied"; otherwise the words follow a colon.
        return (answer.isEmpty() ? QStringLiteral("Login denied") : QStringLiteral("Login denied: ") + answer)
             + QStringLiteral(". Check %1 and %2.").arg(words.user, words.password);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Could not find the server %1. Check %2 and the network connection.").arg(host, words.host);
    case CURLE_COULDNT_CONNECT:
        // The operating system's error tells a refusal and a missing route apart. Any other cause
        // falls back to the sentence naming host and port.
        if (facts.osErrno == ECONNREFUSED)
            return QStringLiteral("Could not connect to %1: connection refused.").arg(where(server));
        if (facts.osErrno == ENETUNREACH || facts.osErrno == EHOSTUNREACH)
            return QStringLiteral("Could not connect to %1: no route to the server. Check the network connection.")
                .arg(where(server));
        return QStringLiteral("Could not connect to %1. Check %2 and Port.").arg(where(server), words.host);
    case CURLE_OPERATION_TIMEDOUT:
        // Before a connection stood, the host and port are in doubt. After it, the server was
        // reached but did not answer as this protocol within the time-out.
        if (!facts.connected)
            return QStringLiteral("Could not connect to %1: no answer within %2. Check %3 and Port.")
                .arg(where(server), within, words.host);
        return QStringLiteral("%1 did not answer as %2 server within %3. Check Port and Timeout.")
            .arg(where(server), protocolName(kind), within);
    case CURLE_PEER_FAILED_VERIFICATION: {
        // Lower-cased so the match does not depend on the library's case. A name mismatch points
        // to the host box; any other verification failure points to the CA file.
        const QString detail = facts.libraryDetail.toLower();
        if (detail.contains(QLatin1String("subject name")) || detail.contains(QLatin1String("host name")))
            return QStringLiteral("The certificate of %1 is made out to another name. Check %2.").arg(host, words.host);
        return QStringLiteral("The certificate of %1 is not trusted. For a self-signed certificate, choose its CA "
                              "certificate file on the Security tab.").arg(host);
    }
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("The CA certificate file cannot be read. Check CA certificate file on the Security tab.");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("The encrypted connection to %1 failed. Check Port, and Connection security on the "
                              "Security tab.").arg(where(server));
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("%1 offers no STARTTLS. Choose TLS or Plain as Connection security on the Security tab.")
            .arg(where(server));
    default:
        // Codes not listed here fall through, first to the server's own answer and then to the
        // library's text for the code.
        break;
    }
    if (!answer.isEmpty()) {
        // The raw answer is tested, because serverWords keeps the 530 code but the test needs it
        // at the start.
        if (facts.serverAnswer.startsWith(QLatin1String("530")))
            return QStringLiteral("The server wants a login: %1. Fill in %2 and %3.")
                .arg(answer, words.user, words.password);
        // A refusal that answered a MAIL command is about the sender, hence Email Address.
        if (facts.answeredCommand.startsWith("MAIL"))
            return QStringLiteral("The server refused the sender: %1. Check Email Address.").arg(answer);
        return QStringLiteral("The server refused: %1.").arg(answer);
    }
    QString reason = MailErrorText(error);
    // The library's detail is added in brackets only when it differs from MailErrorText's wording.
    if (!facts.libraryDetail.isEmpty() && facts.libraryDetail != reason)
        reason += QStringLiteral(" (") + WithoutSecret(facts.libraryDetail, server.password) + QLatin1Char(')');
    return QStringLiteral("The test with %1 failed: %2.").arg(where(server), reason);
}

AccountProbe::AccountProbe(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

AccountProbe::~AccountProbe()
{
    // The transfer under way stops at its next progress call, so the component's own
    // closing does not wait for a server's time-out.
    if (m_component)
        m_component->MailAbort();
}

void AccountProbe::startPop3(const MailServer &server)
{
    // Drops any mail left from an earlier SMTP start, so this test holds only its own data.
    m_testMail.reset();
    start(ProbeKind::Pop3, server);
}

void AccountProbe::startSmtp(const MailServer &server, std::optional<MailMessage> testMail)
{
    m_testMail = std::move(testMail);
    start(ProbeKind::Smtp, server);
}

void AccountProbe::start(ProbeKind kind, const MailServer &server)
{
    // A second start while a test runs, or after abandon, is ignored, and the running test keeps
    // its component.
    if (isRunning() || m_abandoned)
        return;
    m_kind = kind;
    m_server = server;
    // Reset so that a passed flag or a message count from an earlier test does not carry into this
    // one.
    m_result = ProbeResult();
    // A fresh component each time: no connection or login is carried over from an earlier test.
    m_component = std::make_unique<CurlMailComponent>(
        kind == ProbeKind::Pop3 ? CurlMailComponent::Protocol::Pop3 : CurlMailComponent::Protocol::Smtp, m_clock);
    m_component->server() = server;
    // Both component signals land here, and m_step decides what each one means.
    connect(m_component.get(), &MailComponent::MailDone, this, &AccountProbe::onDone);
    connect(m_component.get(), &MailComponent::MailError, this, &AccountProbe::onError);
    m_step = Step::Connecting;
    m_component->MailConnect();
}

void AccountProbe::onDone()
{
    switch (m_step) {
    case Step::Idle:
        return;
    case Step::Connecting:
        if (m_kind == ProbeKind::Pop3) {
            // LIST at login gave the count; QUIT follows without a RETR or a DELE.
            const int count = m_component->messageCount();
            m_result.passed = true;
            m_result.messageCount = count;
            const QString waiting = count == 0 ? QStringLiteral("no messages waiting")
                                  : count == 1 ? QStringLiteral("1 message waiting")
                                               : QStringLiteral("%1 messages waiting").arg(count);
            m_result.sentence = QStringLiteral("Logged in to %1 as %2: %3.")
                                    .arg(shownHost(m_server), decodeStoredText(m_server.account), waiting);
            disconnectThenReport();
            return;
        }
        // With a test mail, the connect's MailDone leads on to the send, whose own MailDone comes
        // back in the Sending step.
        if (m_testMail) {
            m_component->message() = *m_testMail;
            m_step = Step::Sending;
            m_component->MailSend();
            return;
        }
        {
            m_result.passed = true;
            // The sentence names the security this host actually gets, as ResolvedSecurity settles
            // it; plain connections add nothing.
            const ConnectionSettings::Security security = ResolvedSecurity(m_server.security, m_server.host);
            const QString secured = security == ConnectionSettings::Security::StartTls      ? QStringLiteral(" with STARTTLS")
                                  : security == ConnectionSettings::Security::ImplicitTls ? QStringLiteral(" over TLS")
                                                                                          : QString();
            // An empty account means no login was asked for, so the sentence says "Connected"
            // rather than "Logged in".
            m_result.sentence = m_server.account.isEmpty()
                                  ? QStringLiteral("Connected to %1%2: the server is ready to take mail.")
                                        .arg(shownHost(m_server), secured)
                                  : QStringLiteral("Logged in to %1%2 as %3: the server is ready to take mail.")
                                        .arg(shownHost(m_server), secured, decodeStoredText(m_server.account));
        }
        disconnectThenReport();
        return;
    case Step::Sending:
        m_result.passed = true;
        m_result.sentence = QStringLiteral("Sent a test mail to %1 through %2.")
                                .arg(decodeStoredText(m_testMail->to), shownHost(m_server));
        disconnectThenReport();
        return;
    case Step::Disconnecting:
        // Idle is set before the signal, so a receiver that hears finished sees isRunning false
        // and may start again or delete the object.
        m_step = Step::Idle;
        if (m_abandoned) {
            deleteLater();
            return;
        }
        Q_EMIT finished(m_result);
        return;
    }
}

void AccountProbe::onError(int number)
{
    // An error arriving once the disconnect has begun, or with no test running, leaves the result
    // already set untouched.
    if (m_step == Step::Idle || m_step == Step::Disconnecting)
        return;
    m_result.passed = false;
    // The facts are read now, while the component still holds this failure.
    m_result.sentence = ProbeFailureSentence(m_kind, m_server, number, m_component->lastFailureFacts());
    disconnectThenReport();
}

void AccountProbe::disconnectThenReport()
{
    // The answer waits for QUIT, so whoever hears it may let this object go at once.
    m_step = Step::Disconnecting;
    // Every ending passes through here, so the result is reported only after the component's
    // disconnect finishes.
    m_component->MailDisconnect();
}

void AccountProbe::abandon()
{
    // With nothing under way there is no thread to wait for, so the object can go at once.
    if (!isRunning()) {
        deleteLater();
        return;
    }
    m_abandoned = true;
    setParent(nullptr); // outlives its window until the component's thread is idle
    // When already disconnecting, the coming MailDone deletes the object. Otherwise the transfer
    // is aborted and a disconnect started, so that a MailDone still arrives.
    if (m_step != Step::Disconnecting) {
        m_component->MailAbort();
        disconnectThenReport();
    }
}

} // namespace ostrivane::transport
