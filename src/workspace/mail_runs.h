#pragma once

#include "foundation/connection_settings.h"
#include "intake/form_post_matcher.h"
#include "transport/curl_mail_component.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>

#include <memory>
#include <optional>

// The mail work of an open workspace: at most one mailbox check and one send run at a time, each
// with its own mail component, started by the timers and commands of the desktop program. The
// windows that show a check or a run are views over the session objects handed out here.

namespace ostrivane::transport {
class ReceiveSession;
class SendRun;
}

namespace ostrivane::workspace {

class Workspace;

/// Form posts a check filed, per database, in the order the databases were first met.
using FiledPosts = QList<QPair<QByteArray, int>>;

/// "2 form posts filed into Contacts", "3 form posts filed into Contacts and Orders"; empty
/// when nothing was filed.
[[nodiscard]] QString FiledPostsNotice(const FiledPosts &filed);

/// What one check did, for the status line: what it filed, the mails it left on the server
/// (and, for the one nearest to a form post, the database and the fields it lacked) and the
/// values it cut to fit. Empty when there is nothing to say.
[[nodiscard]] QString CheckSummaryText(const FiledPosts &filed, int leftOnServer, int valuesCut,
                                       const std::optional<intake::NearMiss> &nearest);

class MailRuns : public QObject
{
    Q_OBJECT
public:
    /// How the mail components do their network work (tests choose the owner's thread).
    enum class Threading { Worker, Inline };
    explicit MailRuns(Workspace &workspace, Threading threading = Threading::Worker, QObject *parent = nullptr);
    ~MailRuns() override;

    /// Start one check of the mailbox; false (and nothing else) while a check is under way, and
    /// false with the reason in the status text when the connection settings stop it.
    bool startCheck();
    /// Start the send run over the scheduler's queue, unless one is under way (the queue then
    /// waits for its end) or the queue is empty.
    bool startSendRun();
    void stopCheck();
    void stopSendRun();

    bool checkRunning() const { return m_check != nullptr; }
    bool sendRunning() const { return m_send != nullptr; }
    /// The session of the check under way, or nullptr.
    transport::ReceiveSession *check() const { return m_check.get(); }
    /// The send run under way, or nullptr.
    transport::SendRun *sendRun() const { return m_send.get(); }

Q_SIGNALS:
    void checkStarted(transport::ReceiveSession *session);
    /// The check is over; what it filed.
    void checkFinished(bool completed, const FiledPosts &filed);
    /// The check is over; CheckSummaryText of it (also on the status line when not empty).
    void checkSummary(const QString &text);
    void sendRunStarted(transport::SendRun *run);
    void sendRunFinished(int mailsSent, int serverErrors, int runErrors);

private:
    /// The connection settings for a server, or false with the reason in the status text.
    bool takeConnection(foundation::ConnectionSettings &into);
    std::unique_ptr<transport::CurlMailComponent> makeComponent(transport::CurlMailComponent::Protocol protocol) const;
    void endCheck(bool completed);
    void endSendRun(int mailsSent, int serverErrors, int runErrors);

    Workspace &m_workspace;
    Threading m_threading;
    // The sessions hold references to these copies for their whole life.
    foundation::ConnectionSettings m_checkConnection;
    foundation::ConnectionSettings m_sendConnection;
    std::unique_ptr<transport::CurlMailComponent> m_pop;
    std::unique_ptr<transport::ReceiveSession> m_check;
    FiledPosts m_filed;
    std::unique_ptr<transport::CurlMailComponent> m_smtp;
    std::unique_ptr<transport::SendRun> m_send;
    bool m_sendAgain = false;
    QString m_checkSummary; // of the last check, until the send run after it ends
};

} // namespace ostrivane::workspace
