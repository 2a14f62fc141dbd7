#include "transport/send_run.h"

#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_helpers.h"
#include "transport/attachment_encoding.h"
#include "transport/mail_component.h"
#include "transport/message_assembly.h"

namespace ostrivane {

namespace {

const QString Ellipsis = QStringLiteral(". . .");

} // namespace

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
    yield();
    setStatusLine(QStringLiteral("Connecting to SMTP Server") + Ellipsis);
    ConfigureSmtpServer(m_component.server(), m_settings, m_connection);

    const int attempts = std::max(1, int(m_settings.MaxConnectionRetries));
    int a = 0;
    for (;;) {
        const int error = m_component.MailConnect();
        if (error == 0) {
            m_state = SendState::Connected;
            runLoop();
            return;
        }
        m_component.MailDisconnect();
        ++a;
        if (a >= attempts) {
            ++m_serverErrors;
            // The queue stays as it is: the next scheduler pass opens the run again.
            m_status.SetStatusText(QStringLiteral("Unable to Connect to SMTP Server. ") + m_component.lastErrorText());
            m_running = false;
            m_stopRequest = false;
            Stop();
            return;
        }
        setStatusLine(QStringLiteral("Error %1. Retrying Connection").arg(error) + Ellipsis);
    }
}

int SendRun::SendOneMail(const QByteArray &mergedText, const QByteArray &recipients)
{
    int lastError = 0;
    auto remember = [&](int error) {
        if (error != 0) {
            lastError = error;
            m_lastErrorText = m_component.lastErrorText();
        }
    };

    m_component.MailClear();
    MailMessage &message = m_component.message();
    message.text.clear();

    QByteArray attachmentList = m_event.value(EventKey::Attachments);
    if (m_settings.SignatureMode == 1)
        message.text = CrLf() + m_settings.SignatureText;
    else if (m_settings.SignatureMode == 2)
        attachmentList += m_settings.SignatureFile + "; ";

    if (!attachmentList.isEmpty()) {
        const QByteArray encoding = m_event.value(EventKey::Encoding);
        m_component.setAttachmentEncoding(encoding);
        for (const QByteArray &item : AttachmentItems(attachmentList)) {
            const QByteArray kept = message.text;
            m_component.setAttachmentFile(item);
            const int error = m_component.MailEncodeAttachment();
            remember(error);
            QByteArray block = message.text;
            message.text = kept;
            if (error != 0)
                continue;
            // The name line names the file without its folders; only the uuencoded block has one
            // (a "666" inside other encoded data is data).
            if (AttachmentEncodingFromName(encoding) == AttachmentEncoding::UUencode)
                block = ApplyNameLine(block, item);
            message.attachments.append({encoding, FileNameOfPath(item), block});
        }
    }

    if (m_event.value(EventKey::SendMode) == BccSendMode)
        message.bcc = recipients;
    else if (m_event.value(EventKey::SendMode) == MultipleRecipientMode)
        message.to = recipients;
    message.cc = m_event.value(EventKey::CC);
    message.fromName = m_settings.SenderName;
    message.fromAddress = m_settings.SenderAddress;
    message.replyTo = m_settings.ReplyAddress.isEmpty() ? QByteArray() : '<' + m_settings.ReplyAddress + '>';
    message.text = mergedText + message.text;
    message.subject = m_event.value(EventKey::Subject);

    message.headerLines = {QByteArrayLiteral("X-Mailer: Brumel Ostrivane Mailer"),
                           QByteArrayLiteral("X-Priority: ") + m_event.value(EventKey::Priority)};
    for (int i = 0; i < m_settings.additionalHeaderCount(); ++i) {
        const HeaderRow &row = m_settings.AdditionalHeaders[size_t(i)];
        message.headerLines.append(row.name + ": " + row.value);
    }
    message.messageIdentifier = MessageIdentifier(m_clock.now());

    setStatusLine(QStringLiteral("Sending Message") + Ellipsis);
    m_state = SendState::Sending;
    const int error = m_component.MailSend();
    remember(error);
    if (error == 0)
        ++m_mailsSent;
    return lastError;
}

void SendRun::EndSendRun()
{
    yield();
    setStatusLine(QStringLiteral("Disconnecting") + Ellipsis);
    m_component.MailDisconnect();
    m_component.MailAbort();
    m_state = SendState::Idle;
    m_running = false;
    yield();
    Q_EMIT Hidden();
    if (m_settings.RefreshEventsAfterSend)
        Q_EMIT EventsChanged();
}

} // namespace ostrivane
