#pragma once

#include "transport/mail_component.h"
#include "transport/mail_error.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// A test of the account settings as the user typed them: log in to the POP3 server and count
// the messages, or greet the SMTP server (and, if asked, send one test mail), then log out. The
// network work runs on the mail component's own thread; the answer is one sentence in the words
// of the settings dialog, so the user knows which box to mend.

namespace ostrivane::foundation {
class Clock;
} // namespace ostrivane::foundation

namespace ostrivane::transport {

class CurlMailComponent;

/// What a test found.
struct ProbeResult
{
    bool passed = false;
    QString sentence;      // for the user, in the settings dialog's words
    int messageCount = -1; // POP3: the messages waiting, once logged in
};

enum class ProbeKind { Pop3, Smtp };

/// The sentence for a test that failed with the component's error number and what is known of it.
[[nodiscard]] QString ProbeFailureSentence(ProbeKind kind, const MailServer &server, int error,
                                           const MailFailureFacts &facts);

class AccountProbe : public QObject
{
    Q_OBJECT
public:
    /// The clock dates the test mail.
    explicit AccountProbe(const foundation::Clock &clock, QObject *parent = nullptr);
    ~AccountProbe() override;

    /// POP3: connect, log in, count the messages (LIST), QUIT. Nothing is fetched or deleted.
    void startPop3(const MailServer &server);
    /// SMTP: connect, EHLO, STARTTLS and AUTH as set, QUIT; with a mail, send it before QUIT.
    void startSmtp(const MailServer &server, std::optional<MailMessage> testMail = std::nullopt);
    [[nodiscard]] bool isRunning() const { return m_step != Step::Idle; }

    /// Give up without an answer and delete this object once the network work under way has ended:
    /// a window that closes meanwhile neither waits for the server nor hears from it again.
    void abandon();

Q_SIGNALS:
    /// The test is over and the connection closed.
    void finished(const ProbeResult &result);

private:
    enum class Step { Idle, Connecting, Sending, Disconnecting };

    void start(ProbeKind kind, const MailServer &server);
    void onDone();
    void onError(int number);
    void disconnectThenReport();

    const foundation::Clock &m_clock;
    std::unique_ptr<CurlMailComponent> m_component;
    ProbeKind m_kind = ProbeKind::Pop3;
    MailServer m_server;
    std::optional<MailMessage> m_testMail;
    Step m_step = Step::Idle;
    ProbeResult m_result;
    bool m_abandoned = false;
};

} // namespace ostrivane::transport
