#pragma once

#include "foundation/connection_settings.h"
#include "transport/mail_error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The POP3/SMTP component as the receive session and the send run use it: settings, a message
// being composed, operations and three notifications. Every operation that talks to the server
// reports later: implementations deliver the notifications, queued, on the thread that owns the
// component, never from inside the call that started the operation.

namespace ostrivane::transport {

/// Where and how to connect.
struct MailServer
{
    QByteArray host;
    quint16 port = 0;
    QByteArray account;  // POP3 login, or SMTP AUTH user (empty: no AUTH)
    QByteArray password; // never shown
    int timeoutSeconds = 60;
    foundation::ConnectionSettings::Security security = foundation::ConnectionSettings::Security::Plain;
    QByteArray caFile;   // an extra CA certificate file; empty: the system's only
    QByteArray clientName;   // the SMTP EHLO name; empty: SmtpClientName's choice at connect time
};

/// One attachment after encoding: the block is the encoded file, ready to go out as it stands.
struct MailAttachment
{
    QByteArray encoding; // Base64, Binhex40, Quoted-Printable or x-UUencode
    QByteArray fileName; // without folders
    QByteArray block;
    QByteArray mimeType; // "type/subtype" from the file's name and content; empty when unknown
    bool operator==(const MailAttachment &) const = default;
};

/// A recipient the SMTP server refused at RCPT, with its answer ("550 5.1.1 ..."). A 5xx answer
/// is final; a 4xx one may pass later.
struct RefusedRecipient
{
    QByteArray address;
    QString reply;
    bool permanent() const { return reply.startsWith(QLatin1Char('5')); }
};

/// The mail being composed (SMTP). Texts are stored bytes; they are converted when sent.
struct MailMessage
{
    QByteArray fromName;
    QByteArray fromAddress;
    QByteArray replyTo;      // "<address>" or empty
    QByteArray to;           // one address
    QByteArray cc;           // addresses separated by commas
    QByteArray bcc;          // "<a>,<b>": envelope only
    QByteArray subject;
    QByteArray text;
    QList<QByteArray> headerLines; // "Name: value", written in index order
    QByteArray messageIdentifier;
    QList<MailAttachment> attachments;
    bool operator==(const MailMessage &) const = default;
};

class MailComponent : public QObject
{
    Q_OBJECT
public:
    explicit MailComponent(QObject *parent = nullptr) : QObject(parent) {}
    ~MailComponent() override = default;

    MailServer &server() { return m_server; }
    MailMessage &message() { return m_message; }

    /// POP3: the number of the current message (from 1; 0 before the first).
    int messageIdentifier() const { return m_messageIdentifier; }
    void setMessageIdentifier(int number) { m_messageIdentifier = number; }
    /// POP3: messages in the mailbox once connected.
    virtual int messageCount() const = 0;
    /// POP3: each message's unique id (UIDL) by number - 1 once connected; empty when the server
    /// gives none.
    QList<QByteArray> messageUids() const { return m_messageUids; }
    /// POP3: the numbers the owner will retrieve, in order (a read-ahead fetches only those);
    /// empty: every message.
    void setRetrievePlan(const QList<int> &numbers) { m_retrievePlan = numbers; }
    /// POP3: where MailSaveToFile writes the fetched message.
    QString messageFile() const { return m_messageFile; }
    void setMessageFile(const QString &path) { m_messageFile = path; }
    /// SMTP: the encoding and file for MailEncodeAttachment.
    void setAttachmentEncoding(const QByteArray &encoding) { m_attachmentEncoding = encoding; }
    void setAttachmentFile(const QByteArray &path) { m_attachmentFile = path; }
    /// POP3: MailDisconnect first takes back every deletion of the session (RSET), so that the
    /// server keeps the messages; set when what was filed could not be made safe on disk.
    void setUndoDeletionsAtDisconnect(bool undo) { m_undoDeletions = undo; }
    bool undoDeletionsAtDisconnect() const { return m_undoDeletions; }

    /// Open the connection; MailDone follows, or MailError with the reason.
    virtual void MailConnect() = 0;
    /// Close the connection; MailDone follows.
    virtual void MailDisconnect() = 0;
    /// Cancel what is under way; the cancelled operation reports nothing.
    virtual void MailAbort() = 0;
    /// POP3: fetch the message numbered by the identifier; MailDone follows.
    virtual void MailRetrieve() = 0;
    /// POP3: write the fetched message, as received, to the message file.
    [[nodiscard]] virtual int MailSaveToFile() = 0;
    /// POP3: the fetched message as MailSaveToFile would write it, when the component holds it
    /// in memory (null otherwise), so that a mail which needs no file gets none.
    virtual const QByteArray *fetchedMessage() const { return nullptr; }
    /// POP3: delete the message numbered by the identifier; MailDone follows.
    virtual void MailDelete() = 0;
    /// SMTP: empty every message field.
    void MailClear() { m_message = MailMessage(); }
    /// SMTP: encode the attachment file; the message text becomes the encoded block.
    [[nodiscard]] int MailEncodeAttachment();
    /// SMTP: send the message; MailDone follows when the server accepted it, else MailError.
    /// lastLeftOut and lastRefusedRecipients hold for it once either has arrived.
    virtual void MailSend() = 0;
    /// SMTP: whether MailPrepare makes anything ready (otherwise the caller can spare the work).
    virtual bool preparesAhead() const { return false; }
    /// SMTP: the message that will probably be sent next, as MailSend would take it. A component
    /// that sends on a thread of its own makes it ready now, while the mail before it travels; a
    /// MailSend of exactly this message then sends what was made. Any other MailSend drops it.
    virtual void MailPrepare(const MailMessage &message) { Q_UNUSED(message); }

    /// The text of the last error this component raised (never with the password in it).
    QString lastErrorText() const { return m_lastErrorText; }
    /// What kind of failure the last error was (unreachable, a setting to mend, other).
    MailFailure lastFailure() const { return m_lastFailure; }
    /// What is known of the last error (its code, the server, its answer), for a window's words.
    const MailFailureFacts &lastFailureFacts() const { return m_lastFacts; }
    /// SMTP: what the last MailSend had to leave out of a mail the server then accepted.
    const QStringList &lastLeftOut() const { return m_leftOut; }
    /// SMTP: the recipients the server refused in the last MailSend (the mail went to the rest).
    const QList<RefusedRecipient> &lastRefusedRecipients() const { return m_refused; }

Q_SIGNALS:
    void MailDone();
    void MailError(int number, const QString &text);
    void MailProgress(qint64 done, qint64 total);

protected:
    void setLastError(int number, const QString &text);
    void setLastError(int number, const QString &text, MailFailure failure);
    /// The facts of the error just set (setLastError keeps only its number); secrets are removed.
    void setLastFailureFacts(MailFailureFacts facts);

    MailServer m_server;
    MailMessage m_message;
    int m_messageIdentifier = 0;
    QList<QByteArray> m_messageUids;
    QList<int> m_retrievePlan;
    QString m_messageFile;
    QByteArray m_attachmentEncoding;
    QByteArray m_attachmentFile;
    bool m_undoDeletions = false;
    QString m_lastErrorText;
    MailFailure m_lastFailure = MailFailure::Other;
    MailFailureFacts m_lastFacts;
    QStringList m_leftOut;
    QList<RefusedRecipient> m_refused;
};

} // namespace ostrivane::transport
