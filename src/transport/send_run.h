#pragma once

#include "events/event_file.h"
#include "foundation/connection_settings.h"
#include "foundation/folder_lock.h"
#include "transport/mail_component.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The send run: connects to the SMTP server (with retries), works through the send queue, merges
// each record into the event's text, sends one mail per recipient or BCC series and writes back
// whom each event reached. It is a state machine driven by the mail component's notifications:
// every call returns at once, the file work runs on the owner's thread between mails, and what a
// window shows comes as signals.

namespace ostrivane::foundation {
class Clock;
class StatusSink;
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::events {
class Scheduler;
} // namespace ostrivane::events

namespace ostrivane::transport {

class MailComponent;
struct MailServer;

/// What became of one mail: the server's answer decides; what had to be left out of a mail the
/// server accepted is listed, not counted as a failure.
struct MailOutcome
{
    int error = 0;                 // 0: the server accepted the mail
    QString errorText;             // the server's own words where it gave any
    QStringList leftOut;           // a CC, a Reply-To, an attachment, the signature
    QList<RefusedRecipient> refused; // recipients the server refused at RCPT
    bool sent() const { return error == 0; }
    /// The server's answer to this recipient, when it refused it.
    const RefusedRecipient *refusalOf(const QByteArray &address) const
    {
        for (const RefusedRecipient &one : refused)
            if (one.address == address)
                return &one;
        return nullptr;
    }
};

class SendRun : public QObject
{
    Q_OBJECT
public:
    enum class SendState : qint16 { Idle = 0, Connected = 1, Sending = 3, Merging = 4 };

    SendRun(MailComponent &component, const foundation::Settings &settings, const foundation::ConnectionSettings &connection,
            events::Scheduler &scheduler, const foundation::Clock &clock, foundation::StatusSink &status, QObject *parent = nullptr);
    ~SendRun() override;

    /// The window's activation: when no run is under way, reset the labels and ConnectSmtp.
    void Activate();
    /// The Stop button: hides an idle window; otherwise the run ends after the current record.
    void Stop();

    /// Open the connection, with up to MaxConnectionRetries attempts, and run the queue; finished
    /// follows.
    void ConnectSmtp();
    /// Compose one mail of the current event and hand it to the component; MailFinished follows
    /// with the server's answer. The subject is the event's merged with the record, or the
    /// event's own when none is given.
    void SendOneMail(const QByteArray &mergedText, const QByteArray &recipients,
                     const std::optional<QByteArray> &mergedSubject = std::nullopt);
    /// Close the connection and end the run.
    void EndSendRun();

    /// Hold the data folder's send lock (in folder) for each run, so two programs never send
    /// for one data folder at once. wait: a second run waits for the first (a command line), or
    /// leaves its queue for the next pass (a window).
    void setRunLock(const QString &folder, foundation::LockWait wait)
    {
        m_lockFolder = folder;
        m_lockWait = wait;
    }

    /// The event whose entry is being run (SendOneMail reads CC, Subject, Attachments...).
    void setEvent(const events::MessageEvent &event) { m_event = event; }
    bool isRunning() const { return m_running; }
    SendState state() const { return m_state; }
    QString statusLine() const { return m_statusLine; }
    /// The text of the error SendOneMail returned last.
    QString lastErrorText() const { return m_lastErrorText; }
    QByteArray databaseLabel() const { return m_databaseLabel; }
    QString messageLabel() const { return m_messageLabel; }
    QByteArray toLabel() const { return m_toLabel; }
    QByteArray subjectLabel() const { return m_subjectLabel; }
    QString attachedLabel() const { return m_attachedLabel; }
    int overallBar() const { return m_overallBar; }
    int messageBar() const { return m_messageBar; }
    /// How many mails the server accepted in this object's life (for the command line's summary).
    int mailsSent() const { return m_mailsSent; }
    /// How many send failures and give-ups were reported in this object's life.
    int serverErrors() const { return m_serverErrors; }
    /// How many other problems were reported (an event or database that cannot be read, a
    /// journal that cannot be written).
    int runErrors() const { return m_runErrors; }

Q_SIGNALS:
    void StatusLineChanged(const QString &text);
    /// The labels and bars of the window, as they change.
    void DatabaseChanged(const QByteArray &name);
    void MessageChanged(const QString &text); // "n of c"
    void ToChanged(const QByteArray &text);
    void SubjectChanged(const QByteArray &text);
    void AttachedChanged(const QString &text);
    void MessageProgress(int percent);
    void OverallProgress(int percent);
    /// The server's answer to the mail SendOneMail handed over.
    void MailFinished(const MailOutcome &outcome);
    /// The run is over (or never started): the counts of this object's life so far.
    void finished(int mailsSent, int serverErrors, int runErrors);
    /// A failure, or a mail that went without something, in words for the user (sent just
    /// before the same text reaches the status line).
    void ErrorReported(const QString &text);
    /// The window hides (end of a run, give-up, or Stop while idle).
    void Hidden();
    /// The events pane should be listed again (after a run, or a history line saying why an
    /// event was not sent).
    void EventsChanged();

private:
    struct PreparedEntry;
    struct EntryRun;
    /// Where the run stands between two notifications of the component.
    enum class Phase { Idle, Connecting, Reconnecting, Running, Sending };
    void onMailDone();
    void onMailError(int number, const QString &text);
    void mailAnswered(int error);
    /// Run queue entries until one waits for a mail, or the queue ends.
    void nextEntry();
    /// Run the current entry until it waits for a mail (true) or is over (false).
    bool continueEntry();
    void afterRecordMail(const MailOutcome &outcome);
    void noteLeftOut(const MailOutcome &outcome);
    void afterSeriesMail(const MailOutcome &outcome);
    /// Settle a refused recipient by the kind of refusal: written off, tried later, kept until
    /// the server takes someone, or the run stops (false).
    bool settleRefusal(int record, const RefusedRecipient &refusal);
    void writeOff(int record, const QByteArray &address, const QString &reply);
    QString refusalText(const QByteArray &address, const RefusedRecipient &refusal) const;
    /// The server accepted a mail in this run.
    void serverTookMail();
    /// A server or settings error: report it and end the run after the current mail.
    void stopForServer(const QString &text);
    void recordSent(const QByteArray &records);
    void finishEntry();
    /// While a record's mail travels, make the next record's mail ready (see MailPrepare).
    void prepareNextMail();
    /// The record whose mail the current entry sends (0 for a series or none).
    int mailedRecord() const;
    /// The message fields every mail of the current event has: recipients, CC, sender, text,
    /// subject, headers and identifier (the text after mergedText is what message holds).
    void fillMessage(MailMessage &message, const QByteArray &mergedText, const QByteArray &recipients,
                     const std::optional<QByteArray> &mergedSubject) const;
    std::optional<PreparedEntry> prepareEntry(const QByteArray &entry);
    bool queueHasRecipient();
    void reportRunError(const QString &text);
    void finishRun();
    void setStatusLine(const QString &text);
    void setDatabaseLabel(const QByteArray &text);
    void setMessageLabel(const QString &text);
    void setToLabel(const QByteArray &text);
    void setSubjectLabel(const QByteArray &text);
    void setAttachedLabel(const QString &text);
    void setMessageBar(int percent);
    void setOverallBar(int percent);

    MailComponent &m_component;
    const foundation::Settings &m_settings;
    const foundation::ConnectionSettings &m_connection;
    events::Scheduler &m_scheduler;
    const foundation::Clock &m_clock;
    foundation::StatusSink &m_status;

    SendState m_state = SendState::Idle;
    Phase m_phase = Phase::Idle;
    int m_connectAttempts = 0;
    int m_connectError = 0;
    int m_queueIndex = 0;         // the next queue entry to run
    std::unique_ptr<EntryRun> m_entry; // the entry under way
    MailOutcome m_pending;        // the mail handed to the component, until it answers
    // The next record's mail, made ready while the one before it travels.
    struct AheadMail
    {
        const EntryRun *entry = nullptr;
        int record = 0;
        QByteArray text;
        QByteArray recipients;
        QByteArray subject;
        MailMessage message;
    };
    std::optional<AheadMail> m_ahead;
    bool m_running = false;
    bool m_stopRequest = false;
    events::MessageEvent m_event;
    QString m_statusLine = QStringLiteral("Initializing. . .");
    QString m_lastErrorText;
    QByteArray m_databaseLabel;
    QString m_messageLabel;
    QByteArray m_toLabel;
    QByteArray m_subjectLabel;
    QString m_attachedLabel;
    int m_overallBar = 0;
    int m_messageBar = 0;
    int m_mailsSent = 0;
    int m_serverErrors = 0;
    int m_runErrors = 0;
    QString m_lockFolder;
    foundation::LockWait m_lockWait = foundation::LockWait::No;
    foundation::FolderLock m_lock;
    QSet<QString> m_reported; // run errors already reported in this run
    bool m_serverTookMail = false; // the server accepted a mail in this run
    QString m_unsettledReply;      // the last refusal without a reason in this run
    QString m_serverStopText;      // why the run stopped for the server or the settings
};

/// The name the client gives in EHLO: the machine's fully-qualified name, else the address
/// literal ("[192.0.2.7]") of the local end of a route to the server.
[[nodiscard]] QByteArray SmtpClientName(const QByteArray &serverHost, quint16 serverPort);
/// SmtpClientName looked up once per server for the whole program and then reused; safe from
/// any thread (the mail component asks on its own thread).
[[nodiscard]] QByteArray RememberedSmtpClientName(const QByteArray &serverHost, quint16 serverPort);
/// Tests: the look-up RememberedSmtpClientName uses (null: SmtpClientName); forgets what it found.
void SetSmtpClientNameLookUp(QByteArray (*lookUp)(const QByteArray &serverHost, quint16 serverPort));

/// The SMTP server of the settings: host, port, time-out, security, CA file, AUTH login and the
/// EHLO name.
void ConfigureSmtpServer(MailServer &server, const foundation::Settings &settings, const foundation::ConnectionSettings &connection);

/// The items of an attachment list: the texts before each "; ", trimmed of spaces; text after
/// the last "; " is not an item.
[[nodiscard]] QList<QByteArray> AttachmentItems(const QByteArray &list);

} // namespace ostrivane::transport
