#pragma once

#include "events/event_file.h"
#include "foundation/connection_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

// The send run: connects to the SMTP server (with retries), works through the send queue, merges
// each record into the event's text, sends one mail per recipient or BCC series and writes back
// whom each event reached.

namespace ostrivane {

class Clock;
class MailComponent;
struct MailServer;
class Scheduler;
class StatusSink;
struct Settings;

class SendRun : public QObject
{
    Q_OBJECT
public:
    enum class SendState : qint16 { Idle = 0, Connected = 1, Sending = 3, Merging = 4 };

    SendRun(MailComponent &component, const Settings &settings, const ConnectionSettings &connection,
            Scheduler &scheduler, const Clock &clock, StatusSink &status, QObject *parent = nullptr);

    /// The window's activation: when no run is under way, reset the labels and ConnectSmtp.
    void Activate();
    /// The Stop button: hides an idle window; otherwise the run ends after the current record.
    void Stop();

    /// Open the connection, with up to MaxConnectionRetries attempts, and run the queue.
    void ConnectSmtp();
    /// Compose and send one mail of the current event; 0, or the last error number raised.
    [[nodiscard]] int SendOneMail(const QByteArray &mergedText, const QByteArray &recipients);
    /// Close the connection and end the run.
    void EndSendRun();

    /// The event whose entry is being run (SendOneMail reads CC, Subject, Attachments...).
    void setEvent(const MessageEvent &event) { m_event = event; }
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
    /// How many mails went out in this object's life (for the command line's summary).
    int mailsSent() const { return m_mailsSent; }
    /// How many send failures and give-ups were reported in this object's life.
    int serverErrors() const { return m_serverErrors; }
    /// Called where the run lets pending window events run (the desktop processes events).
    void setYieldHook(std::function<void()> hook) { m_yield = std::move(hook); }

Q_SIGNALS:
    void StatusLineChanged(const QString &text);
    /// The window hides (end of a run, give-up, or Stop while idle).
    void Hidden();
    /// The events pane should be listed again.
    void EventsChanged();

private:
    void runLoop();
    void runEntry(const QByteArray &entry);
    void setStatusLine(const QString &text);
    void yield();

    MailComponent &m_component;
    const Settings &m_settings;
    const ConnectionSettings &m_connection;
    Scheduler &m_scheduler;
    const Clock &m_clock;
    StatusSink &m_status;
    std::function<void()> m_yield;

    SendState m_state = SendState::Idle;
    bool m_running = false;
    bool m_stopRequest = false;
    MessageEvent m_event;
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
};

/// The SMTP server of the settings: host, port, time-out, security, CA file and AUTH login.
void ConfigureSmtpServer(MailServer &server, const Settings &settings, const ConnectionSettings &connection);

/// The items of an attachment list: the texts before each "; ", trimmed of spaces; text after
/// the last "; " is not an item.
[[nodiscard]] QList<QByteArray> AttachmentItems(const QByteArray &list);

} // namespace ostrivane
