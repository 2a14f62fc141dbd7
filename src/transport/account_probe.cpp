#include "transport/account_probe.h"

#include "foundation/connection_settings.h"
#include "foundation/text_codec.h"
#include "transport/curl_mail_component.h"

#include <curl/curl.h>

#include <cerrno>

namespace ostrivane::transport {

using namespace foundation;

namespace {

QString shownHost(const MailServer &server)
{
    return decodeStoredText(server.host.trimmed());
}

} // namespace

QString ProbeFailureSentence(ProbeKind kind, const MailServer &server, int error, const MailFailureFacts &facts)
{
    // One wording for a failed test and a failed check or send run: the test is told of what it
    // tried, whatever the component could fill in.
    MailFailureFacts f = facts;
    f.code = error;
    f.protocol = kind == ProbeKind::Pop3 ? MailProtocol::Pop3 : MailProtocol::Smtp;
    f.host = server.host.trimmed();
    f.port = server.port;
    f.timeoutSeconds = server.timeoutSeconds > 0 ? server.timeoutSeconds : 60;
    const MailFailureNotice notice = DescribeFailureForWindow(f);
    QString sentence = notice.sentence;
    QString words = WithoutSecret(notice.serverWords.trimmed(), server.password);
    if (!words.isEmpty()) {
        if (!words.endsWith(QLatin1Char('.')))
            words += QLatin1Char('.');
        sentence += (notice.fromServer ? QStringLiteral(" The server answered: ") : QStringLiteral(" Details: ")) + words;
    }
    return WithoutSecret(sentence, server.password);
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
    if (isRunning() || m_abandoned)
        return;
    m_kind = kind;
    m_server = server;
    m_result = ProbeResult();
    // A fresh component each time: no connection or login is carried over from an earlier test.
    m_component = std::make_unique<CurlMailComponent>(
        kind == ProbeKind::Pop3 ? CurlMailComponent::Protocol::Pop3 : CurlMailComponent::Protocol::Smtp, m_clock);
    m_component->server() = server;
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
        if (m_testMail) {
            m_component->message() = *m_testMail;
            m_step = Step::Sending;
            m_component->MailSend();
            return;
        }
        {
            m_result.passed = true;
            const ConnectionSettings::Security security = ResolvedSecurity(m_server.security, m_server.host);
            const QString secured = security == ConnectionSettings::Security::StartTls      ? QStringLiteral(" with STARTTLS")
                                  : security == ConnectionSettings::Security::ImplicitTls ? QStringLiteral(" over TLS")
                                                                                          : QString();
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
    if (m_step == Step::Idle || m_step == Step::Disconnecting)
        return;
    m_result.passed = false;
    m_result.sentence = ProbeFailureSentence(m_kind, m_server, number, m_component->lastFailureFacts());
    disconnectThenReport();
}

void AccountProbe::disconnectThenReport()
{
    // The answer waits for QUIT, so whoever hears it may let this object go at once.
    m_step = Step::Disconnecting;
    m_component->MailDisconnect();
}

void AccountProbe::abandon()
{
    if (!isRunning()) {
        deleteLater();
        return;
    }
    m_abandoned = true;
    setParent(nullptr); // outlives its window until the component's thread is idle
    if (m_step != Step::Disconnecting) {
        m_component->MailAbort();
        disconnectThenReport();
    }
}

} // namespace ostrivane::transport
