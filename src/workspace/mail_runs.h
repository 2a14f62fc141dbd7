#pragma once

#include "foundation/connection_settings.h"
#include "intake/form_post_matcher.h"
#include "transport/curl_mail_component.h"
#include "transport/mail_error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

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

/// What a check and the send run after it did, for the line both programs end them with.
struct RunCounts
{
    bool checked = false; // a check ran: filed, cut and left count
    int filed = 0;
    int cut = 0;  // values cut to fit their slots
    int left = 0; // mails left on the server
    std::optional<intake::NearMiss> nearest; // the kept mail nearest to a form post (the window says why)
    std::optional<int> sent; // mails the send run's server accepted; none while a run is still due
    /// Whether anything was done at all.
    bool anyDone() const { return filed > 0 || cut > 0 || left > 0 || sent.value_or(0) > 0; }
};

enum class SummaryStyle {
    CommandLine, // "filed 2 form posts, left 1 other mail, sent 2 mails"
    Window,      // "Filed 2 form posts, left 1 other mail on the server, sent 2 mails"
};

/// The line a check (and its send run) or a send run alone ends with.
[[nodiscard]] QString RunSummaryText(const RunCounts &counts, SummaryStyle style);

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
    /// The check is over; what it did (the status line ends with it, and with the send run's
    /// mails once the run after it is over).
    void checkSummary(const QString &text);
    /// The check failed (a server, the network or a setting), in the window's words; sent after
    /// checkFinished. The status line says it too.
    void checkFailed(const transport::MailFailureNotice &notice);
    void sendRunStarted(transport::SendRun *run);
    void sendRunFinished(int mailsSent, int serverErrors, int runErrors);
    /// The send run failed or the server refused recipients, in the window's words; sent after
    /// sendRunFinished. The status line says it too.
    void sendRunFailed(const transport::MailFailureNotice &notice);

private:
    /// The connection settings for a server, or false with the reason in the status text.
    bool takeConnection(foundation::ConnectionSettings &into);
    std::unique_ptr<transport::CurlMailComponent> makeComponent(transport::CurlMailComponent::Protocol protocol) const;
    void endCheck(bool completed);
    void endSendRun(int mailsSent, int serverErrors, int runErrors);
    /// The status line at the end of a check or run: the failure, then what was done.
    void showOutcome(const QString &failure, const RunCounts &counts);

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
    transport::MailFailureNotice m_checkFailure; // the first failure of the check under way
    RunCounts m_checkCounts;   // of the last check, until the send run after it ends
    QString m_checkLead;       // said before them (the user's program could not be started)
    std::optional<transport::MailFailureFacts> m_sendFailure; // the first transfer failure of the run
    QStringList m_refusedReplies; // the server's answers to the recipients it refused in the run
    bool m_sendAnswered = false;  // the server answered a mail of the run: it was connected
    QString m_lastRunError;       // the last problem the run reported
    // A send run that ended while a check was still closing (its pass started the run, which was
    // quicker than the check's unload): what it sent and the failure it said, for the check's end.
    struct RunDuringCheck
    {
        int sent = 0;
        QString failure;
    };
    std::optional<RunDuringCheck> m_runDuringCheck;
};

} // namespace ostrivane::workspace
