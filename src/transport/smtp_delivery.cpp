#include "transport/send_run.h"

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "transport/attachment_encoding.h"
#include "transport/mail_component.h"
#include "transport/message_assembly.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

#include <mutex>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrivane::transport {

using namespace foundation;
using namespace events;

namespace {

const QString Ellipsis = QStringLiteral(". . .");

} // namespace

namespace {

// The look-up behind the remembered EHLO names, and what it found per server.
struct ClientNames
{
    std::mutex lock;
    QByteArray (*lookUp)(const QByteArray &, quint16) = &SmtpClientName;
    QHash<QByteArray, QByteArray> found; // "host port" -> name
};

ClientNames &clientNames()
{
    static ClientNames names;
    return names;
}

} // namespace

QByteArray RememberedSmtpClientName(const QByteArray &serverHost, quint16 serverPort)
{
    // The look-up may wait on the resolver for seconds; the answer hardly changes while the
    // program runs, so each server's costs it once.
    ClientNames &names = clientNames();
    const std::lock_guard<std::mutex> hold(names.lock);
    const QByteArray key = serverHost + ' ' + QByteArray::number(serverPort);
    auto it = names.found.constFind(key);
    if (it == names.found.cend())
        it = names.found.insert(key, names.lookUp(serverHost, serverPort));
    return *it;
}

void SetSmtpClientNameLookUp(QByteArray (*lookUp)(const QByteArray &, quint16))
{
    ClientNames &names = clientNames();
    const std::lock_guard<std::mutex> hold(names.lock);
    names.lookUp = lookUp ? lookUp : &SmtpClientName;
    names.found.clear();
}

QByteArray SmtpClientName(const QByteArray &serverHost, quint16 serverPort)
{
    // The machine's fully-qualified name, as servers that check EHLO want it.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
        addrinfo hints = {};
        hints.ai_flags = AI_CANONNAME;
        hints.ai_family = AF_UNSPEC;
        addrinfo *found = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found) {
            const QByteArray canonical = found->ai_canonname ? QByteArray(found->ai_canonname) : QByteArray();
            ::freeaddrinfo(found);
            if (canonical.contains('.') && !canonical.startsWith("localhost") && IsSafeHeaderLine("X: " + canonical))
                return canonical;
        }
        if (QByteArray(host).contains('.'))
            return QByteArray(host);
    }
    // Without one, the address literal of the local end of a route to the server (RFC 5321
    // 4.1.3): a UDP socket "connected" to the server sends nothing but picks that address.
    addrinfo hints = {};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const QByteArray port = QByteArray::number(serverPort ? serverPort : 25);
    if (!serverHost.isEmpty() && ::getaddrinfo(serverHost.constData(), port.constData(), &hints, &found) == 0) {
        QByteArray literal;
        for (addrinfo *a = found; a && literal.isEmpty(); a = a->ai_next) {
            const int fd = ::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                continue;
            sockaddr_storage local = {};
            socklen_t length = sizeof local;
            char text[INET6_ADDRSTRLEN] = {};
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0
                && ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
                if (local.ss_family == AF_INET
                    && ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&local)->sin_addr, text, sizeof text))
                    literal = '[' + QByteArray(text) + ']';
                else if (local.ss_family == AF_INET6
                         && ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&local)->sin6_addr, text, sizeof text))
                    literal = "[IPv6:" + QByteArray(text) + ']';
            }
            ::close(fd);
        }
        ::freeaddrinfo(found);
        if (!literal.isEmpty())
            return literal;
    }
    return QByteArrayLiteral("[127.0.0.1]");
}

void ConfigureSmtpServer(MailServer &server, const Settings &settings, const ConnectionSettings &connection)
{
    server.timeoutSeconds = settings.SmtpTimeout;
    server.port = settings.SmtpPort;
    server.host = settings.SmtpHost;
    server.security = connection.SmtpSecurity;
    server.caFile = connection.CaFile;
    server.account = connection.SmtpUser;
    server.password = connection.SmtpPassword;
}

void SendRun::ConnectSmtp()
{
    m_running = true;
    m_stopRequest = false;
    m_reported.clear();
    m_serverTookMail = false;
    m_unsettledReply.clear();
    m_serverStopText.clear();
    if (!m_lockFolder.isEmpty()) {
        Result<FolderLock> lock = FolderLock::acquire(m_lockFolder, SendLockName(), LockWait::No);
        if (!lock && lock.status().code() == FolderLock::Busy && m_lockWait == LockWait::Yes) {
            setStatusLine(QStringLiteral("Waiting for the send run under way to end") + Ellipsis);
            lock = FolderLock::acquire(m_lockFolder, SendLockName(), LockWait::Yes);
        }
        if (!lock) {
            // The queue stays: the next pass finds the work again, minus what the other run sent.
            if (lock.status().code() == FolderLock::Busy)
                m_status.SetStatusText(QStringLiteral("Another send run is under way for this data folder."));
            else
                reportRunError(lock.message());
            finishRun();
            return;
        }
        m_lock = std::move(lock).value();
    }
    // Records may have been renumbered by another program between the pass and now; no one can
    // renumber them while this run holds the lock, so jobs found again now stay true to the end.
    m_scheduler.refreshStaleJobs();
    // Nothing is connected for a queue that can reach nobody (selected recipients without a
    // choice, invalid addresses only): it would open an empty session on every pass.
    if (!queueHasRecipient()) {
        m_scheduler.ClearSendQueue();
        finishRun();
        return;
    }
    setStatusLine(QStringLiteral("Connecting to SMTP Server") + Ellipsis);
    ConfigureSmtpServer(m_component.server(), m_settings, m_connection);

    m_connectAttempts = 0;
    m_phase = Phase::Connecting;
    m_component.MailConnect(); // mailAnswered goes on
}

void SendRun::finishRun()
{
    m_lock.release();
    m_running = false;
    m_stopRequest = false;
    m_state = SendState::Idle;
    m_phase = Phase::Idle;
    Q_EMIT Hidden();
    Q_EMIT finished(m_mailsSent, m_serverErrors, m_runErrors);
}

void SendRun::SendOneMail(const QByteArray &mergedText, const QByteArray &recipients, const std::optional<QByteArray> &mergedSubject)
{
    MailOutcome &outcome = m_pending;
    outcome = MailOutcome();
    m_component.MailClear();
    MailMessage &message = m_component.message();
    message.text.clear();

    std::optional<AheadMail> ahead = std::exchange(m_ahead, std::nullopt);
    if (ahead && m_entry && ahead->entry == m_entry.get() && ahead->record == mailedRecord() && ahead->text == mergedText
        && ahead->recipients == recipients && ahead->subject == mergedSubject.value_or(m_event.value(EventKey::Subject))) {
        // Made ready while the mail before travelled: the component sends what it made of it.
        message = std::move(ahead->message);
    } else {
        QByteArray attachmentList = m_event.value(EventKey::Attachments);
        QByteArray signatureFile;
        if (m_settings.SignatureMode == 1) {
            message.text = CrLf() + m_settings.SignatureText;
        } else if (m_settings.SignatureMode == 2) {
            signatureFile = m_settings.SignatureFile.trimmed();
            if (signatureFile.isEmpty())
                outcome.leftOut << QStringLiteral("the signature (no signature file is set)");
            else if (QFileInfo(storedPathToLocal(signatureFile)).isFile() && QFileInfo(storedPathToLocal(signatureFile)).size() == 0)
                outcome.leftOut << QStringLiteral("the signature (%1 is empty)").arg(decodeStoredText(signatureFile));
            else
                attachmentList += signatureFile + "; ";
        }

        if (!attachmentList.isEmpty()) {
            const QByteArray encoding = m_event.value(EventKey::Encoding);
            m_component.setAttachmentEncoding(encoding);
            for (const QByteArray &item : AttachmentItems(attachmentList)) {
                const QByteArray kept = message.text;
                m_component.setAttachmentFile(item);
                const int error = m_component.MailEncodeAttachment();
                QByteArray block = message.text;
                message.text = kept;
                if (error != 0) {
                    // The mail still goes; what is missing is said in the status line and history.
                    const QString what = !signatureFile.isEmpty() && item == signatureFile ? QStringLiteral("the signature")
                                                                                           : QStringLiteral("an attachment");
                    outcome.leftOut << QStringLiteral("%1 (%2)").arg(what, m_component.lastErrorText());
                    continue;
                }
                // The name line names the file without its folders; only the uuencoded block has one
                // (a "666" inside other encoded data is data).
                if (AttachmentEncodingFromName(encoding) == AttachmentEncoding::UUencode)
                    block = ApplyNameLine(block, item);
                // The file's own type lets readers show a text or a PDF as what it is (and spam
                // filters score octet-stream text as disguised); unknown files stay octet-stream.
                static const QMimeDatabase mimeTypes;
                const QMimeType type = mimeTypes.mimeTypeForFile(storedPathToLocal(item));
                message.attachments.append({encoding, FileNameOfPath(item), block,
                                            type.isValid() && !type.isDefault() ? type.name().toLatin1() : QByteArray()});
            }
        }
        fillMessage(message, mergedText, recipients, mergedSubject);
    }

    static const QString sending = QStringLiteral("Sending Message") + Ellipsis; // per mail: built once
    setStatusLine(sending);
    m_state = SendState::Sending;
    m_phase = Phase::Sending;
    m_component.MailSend(); // mailAnswered goes on
}

void SendRun::fillMessage(MailMessage &message, const QByteArray &mergedText, const QByteArray &recipients,
                          const std::optional<QByteArray> &mergedSubject) const
{
    if (m_event.value(EventKey::SendMode) == BccSendMode)
        message.bcc = recipients;
    else if (m_event.value(EventKey::SendMode) == MultipleRecipientMode)
        message.to = recipients;
    message.cc = m_event.value(EventKey::CC);
    message.fromName = m_settings.SenderName;
    message.fromAddress = m_settings.SenderAddress;
    message.replyTo = m_settings.ReplyAddress.isEmpty() ? QByteArray() : '<' + m_settings.ReplyAddress + '>';
    message.text = mergedText + message.text;
    message.subject = mergedSubject.value_or(m_event.value(EventKey::Subject));

    message.headerLines = {QByteArrayLiteral("X-Mailer: Brumel Ostrivane Mailer"),
                           QByteArrayLiteral("X-Priority: ") + m_event.value(EventKey::Priority)};
    for (int i = 0; i < m_settings.additionalHeaderCount(); ++i) {
        const HeaderRow &row = m_settings.AdditionalHeaders[size_t(i)];
        message.headerLines.append(row.name + ": " + row.value);
    }
    message.messageIdentifier = MessageIdentifier(m_clock.now());
}

void SendRun::EndSendRun()
{
    // A run stopped by the server ends with the reason on the status line, not the progress.
    setStatusLine(m_serverStopText.isEmpty() ? QStringLiteral("Disconnecting") + Ellipsis : m_serverStopText);
    // QUIT goes out; its answer is not waited for.
    m_component.MailDisconnect();
    m_component.MailAbort();
    m_state = SendState::Idle;
    m_phase = Phase::Idle;
    m_running = false;
    m_lock.release();
    Q_EMIT Hidden();
    if (m_settings.RefreshEventsAfterSend)
        Q_EMIT EventsChanged();
    Q_EMIT finished(m_mailsSent, m_serverErrors, m_runErrors);
}

} // namespace ostrivane::transport
