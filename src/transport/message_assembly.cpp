#include <gmime/gmime.h>

#include "transport/message_assembly.h"

#include "foundation/text_codec.h"
#include "transport/attachment_encoding.h"
#include "transport/gmime_init.h"
#include "transport/mail_error.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <atomic>

namespace ostrivane {

namespace {

template<typename T>
struct GObjectRef
{
    T *p;
    explicit GObjectRef(T *object) : p(object) {}
    ~GObjectRef()
    {
        if (p)
            g_object_unref(p);
    }
    GObjectRef(const GObjectRef &) = delete;
    GObjectRef &operator=(const GObjectRef &) = delete;
};

// "<a@b.c>" or "Name <a@b.c>" gives the bare address (the display name is not carried over); a
// name holding a line break or another bracket leaves the piece as it is, so the check refuses it.
QByteArray stripBrackets(QByteArray address)
{
    address = address.trimmed();
    const qsizetype open = address.lastIndexOf('<');
    if (open >= 0 && address.endsWith('>')) {
        const QByteArray name = address.left(open);
        for (const char c : name)
            if (quint8(c) < 0x20 || c == '<' || c == '>' || c == 0x7f)
                return address;
        address = address.mid(open + 1, address.size() - open - 2);
    }
    return address;
}

bool hasLongLine(const QByteArray &text)
{
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        if (end - start > 998)
            return true;
        start = end + 1;
    }
    return false;
}

bool isAscii(const QByteArray &text)
{
    for (const char c : text)
        if (quint8(c) >= 0x80)
            return false;
    return true;
}

GMimeStream *streamOf(const QByteArray &bytes)
{
    return g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
}

GMimeObject *attachmentPart(const MailAttachment &attachment)
{
    const std::optional<AttachmentEncoding> kind = AttachmentEncodingFromName(attachment.encoding);
    const bool binhex = kind == AttachmentEncoding::Binhex40;
    GMimePart *part = g_mime_part_new_with_type("application", binhex ? "mac-binhex40" : "octet-stream");
    GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_7BIT;
    if (kind == AttachmentEncoding::Base64)
        encoding = GMIME_CONTENT_ENCODING_BASE64;
    else if (kind == AttachmentEncoding::QuotedPrintable)
        encoding = GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    else if (kind == AttachmentEncoding::UUencode)
        encoding = GMIME_CONTENT_ENCODING_UUENCODE;
    // The block is already encoded: a wrapper in the part's own encoding is copied as it stands.
    GObjectRef<GMimeStream> stream(streamOf(attachment.block));
    GObjectRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.p, encoding));
    g_mime_part_set_content(part, content.p);
    g_mime_part_set_content_encoding(part, encoding);
    const QByteArray name = toUtf8Bytes(attachment.fileName);
    if (!name.isEmpty() && !name.contains('\r') && !name.contains('\n') && !name.contains('\0')) {
        g_mime_part_set_filename(part, name.constData());
        // The full name in UTF-8 as RFC 2231 asks, not the smallest charset GMime would pick.
        GMimeParamList *lists[] = {
            g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part))),
            g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(GMIME_OBJECT(part))),
        };
        for (GMimeParamList *list : lists) {
            for (const char *key : {"name", "filename"}) {
                if (GMimeParam *param = list ? g_mime_param_list_get_parameter(list, key) : nullptr) {
                    g_mime_param_set_charset(param, "UTF-8");
                    g_mime_param_set_encoding_method(param, GMIME_PARAM_ENCODING_METHOD_RFC2231);
                }
            }
        }
    }
    return GMIME_OBJECT(part);
}

bool addMailbox(InternetAddressList *list, const QByteArray &name, const QByteArray &address)
{
    if (!IsSafeAddress(address))
        return false;
    const QByteArray utf8Name = toUtf8Bytes(name);
    InternetAddress *mailbox = internet_address_mailbox_new(utf8Name.constData(), address.constData());
    internet_address_set_charset(mailbox, "utf-8");
    internet_address_list_add(list, mailbox);
    g_object_unref(mailbox);
    return true;
}

GDateTime *toGDateTime(const QDateTime &at)
{
    GTimeZone *zone = g_time_zone_new_offset(at.offsetFromUtc());
    const QDate d = at.date();
    const QTime t = at.time();
    GDateTime *result = g_date_time_new(zone, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    g_time_zone_unref(zone);
    return result;
}

QByteArray domainOf(const QByteArray &address)
{
    const qsizetype at = address.lastIndexOf('@');
    const QByteArray domain = at >= 0 ? address.mid(at + 1) : QByteArray();
    return domain.isEmpty() ? QByteArrayLiteral("localhost") : domain;
}

void remember(AssembledMail &mail, int error, const QString &text)
{
    mail.error = error;
    mail.errorText = text;
}

} // namespace

std::optional<QList<QByteArray>> SafeAddressList(const QByteArray &text)
{
    QList<QByteArray> addresses;
    for (const QByteArray &piece : text.split(',')) {
        if (piece.trimmed().isEmpty())
            continue;
        const QByteArray address = stripBrackets(piece);
        if (!IsSafeAddress(address))
            return std::nullopt;
        addresses.append(address);
    }
    return addresses;
}

bool IsSafeHeaderLine(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const auto u = quint8(line.at(i));
        if (u <= 0x20 || u >= 0x7f)
            return false;
    }
    for (qsizetype i = colon; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

QByteArray MessageIdentifier(const QDateTime &at)
{
    const int seconds = at.time().msecsSinceStartOfDay() / 1000;
    return at.date().toString(QStringLiteral("yyyyMMdd")).toLatin1()
         + QByteArray::number(seconds).rightJustified(5, '0') + MessageIdentifierMarker;
}

namespace {

// A send run mails the same message to one recipient after another: only the To address, the
// merged text, the identifier and the date change. Building and freeing GMime's object tree
// for every mail cost more than the SMTP round trips, so a mail without attachments reuses the
// tree of the one before when everything else is the same.
struct ReusableMessage
{
    QByteArray key;
    GMimeMessage *message = nullptr;
    GMimePart *body = nullptr; // owned by the message
    ~ReusableMessage() { reset(); }
    void reset()
    {
        if (message)
            g_object_unref(message);
        message = nullptr;
        body = nullptr;
        key.clear();
    }
};

QByteArray reuseKey(const MailMessage &m)
{
    QByteArray key = QByteArray(m.to.isEmpty() ? "bcc" : "to") + '\0' + m.fromName + '\0' + m.fromAddress + '\0' + m.replyTo + '\0' + m.cc + '\0' + m.subject;
    for (const QByteArray &line : m.headerLines)
        key += '\0' + line;
    return key;
}

// The text of a plain part: as it stands when it is 7-bit with short lines, else
// quoted-printable. An 8-bit body sent without BODY=8BITMIME is refused by strict servers, and
// quoted-printable keeps it readable in every client.
void setPartText(GMimePart *part, const QByteArray &utf8)
{
    GObjectRef<GMimeStream> stream(streamOf(utf8));
    GObjectRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.p);
    GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_7BIT;
    if (!isAscii(utf8) || hasLongLine(utf8))
        encoding = GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    g_mime_part_set_content_encoding(part, encoding);
}

} // namespace

AssembledMail AssembleMail(const MailMessage &message, const QDateTime &date)
{
    EnsureGMime();
    AssembledMail mail;

    if (!IsSafeAddress(message.fromAddress)) {
        remember(mail, MailBadAddress, MailErrorText(MailBadAddress) + QStringLiteral(" (From)"));
        return mail;
    }
    mail.envelopeFrom = message.fromAddress;

    // Every address is checked for every mail, reused tree or not.
    std::optional<QByteArray> replyTo;
    if (!message.replyTo.isEmpty()) {
        const std::optional<QList<QByteArray>> reply = SafeAddressList(message.replyTo);
        if (reply && reply->size() == 1)
            replyTo = reply->first();
        else
            mail.leftOut << QStringLiteral("the Reply-To %1 (not a valid address)").arg(decodeStoredText(message.replyTo));
    }
    std::optional<QByteArray> to;
    if (!message.to.isEmpty()) {
        const std::optional<QList<QByteArray>> list = SafeAddressList(message.to);
        if (!list || list->size() != 1) {
            remember(mail, MailBadAddress, MailErrorText(MailBadAddress) + QStringLiteral(" (To)"));
            mail.recipients.clear();
            return mail;
        }
        to = list->first();
        mail.recipients.append(*to);
    }
    QList<QByteArray> cc;
    if (!message.cc.trimmed().isEmpty()) {
        const std::optional<QList<QByteArray>> list = SafeAddressList(message.cc);
        if (list) {
            cc = *list;
            mail.recipients.append(cc);
        } else {
            mail.leftOut << QStringLiteral("the CC %1 (not a valid address list)").arg(decodeStoredText(message.cc));
        }
    }
    if (!message.bcc.isEmpty()) {
        const std::optional<QList<QByteArray>> bcc = SafeAddressList(message.bcc);
        if (!bcc) {
            remember(mail, MailBadAddress, MailErrorText(MailBadAddress) + QStringLiteral(" (BCC)"));
            mail.recipients.clear();
            return mail;
        }
        mail.recipients.append(*bcc);
    }
    if (mail.recipients.isEmpty()) {
        remember(mail, MailNoRecipient, MailErrorText(MailNoRecipient));
        return mail;
    }

    thread_local ReusableMessage reusable;
    const bool plain = message.attachments.isEmpty();
    const QByteArray key = plain ? reuseKey(message) : QByteArray();
    GMimeMessage *msg = nullptr;
    GMimePart *body = nullptr;
    GObjectRef<GMimeMessage> fresh(nullptr);
    if (plain && reusable.message && reusable.key == key) {
        msg = reusable.message;
        body = reusable.body;
        if (to) {
            InternetAddressList *toList = g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_TO);
            internet_address_list_clear(toList);
            addMailbox(toList, QByteArray(), *to);
        }
    } else {
        msg = g_mime_message_new(FALSE);
        addMailbox(g_mime_message_get_from(msg), message.fromName, message.fromAddress);
        if (replyTo)
            addMailbox(g_mime_message_get_reply_to(msg), QByteArray(), *replyTo);
        if (to)
            addMailbox(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_TO), QByteArray(), *to);
        for (const QByteArray &address : cc)
            addMailbox(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_CC), QByteArray(), address);
        const QByteArray subject = toUtf8Bytes(message.subject);
        g_mime_message_set_subject(msg, subject.constData(), "utf-8");
        for (const QByteArray &line : message.headerLines) {
            if (!IsSafeHeaderLine(line))
                continue;
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon);
            const QByteArray value = toUtf8Bytes(line.mid(colon + 1).trimmed());
            g_mime_object_append_header(GMIME_OBJECT(msg), name.constData(), value.constData(), "utf-8");
        }
        body = GMIME_PART(g_mime_text_part_new_with_subtype("plain"));
        g_mime_text_part_set_charset(GMIME_TEXT_PART(body), "utf-8");
        if (plain) {
            g_mime_message_set_mime_part(msg, GMIME_OBJECT(body));
        } else {
            GObjectRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
            g_mime_multipart_add(mixed.p, GMIME_OBJECT(body));
            for (const MailAttachment &attachment : message.attachments) {
                GObjectRef<GMimeObject> part(attachmentPart(attachment));
                g_mime_multipart_add(mixed.p, part.p);
            }
            g_mime_message_set_mime_part(msg, GMIME_OBJECT(mixed.p));
        }
        g_object_unref(body); // the message (or its multipart) holds it now
        if (plain) {
            reusable.reset();
            reusable.key = key;
            reusable.message = msg;
            reusable.body = body;
        } else {
            fresh.p = msg;
        }
    }
    setPartText(body, toUtf8Bytes(message.text));

    GDateTime *when = toGDateTime(date);
    g_mime_message_set_date(msg, when);
    g_date_time_unref(when);
    // Identifiers carry whole seconds: the counter keeps two mails of one second apart, and the
    // process part (its id and a random number drawn once) two runs of the same second.
    static std::atomic<quint64> sequence{0};
    static const QByteArray processPart = QByteArray::number(QCoreApplication::applicationPid()) + '.'
        + QByteArray::number(QRandomGenerator::system()->generate(), 36);
    const QByteArray id = (message.messageIdentifier.isEmpty() ? MessageIdentifier(date) : message.messageIdentifier)
                        + '.' + processPart + '.' + QByteArray::number(++sequence) + '@' + domainOf(message.fromAddress);
    if (IsSafeHeaderLine(QByteArrayLiteral("Message-Id: ") + id))
        g_mime_message_set_message_id(msg, id.constData());

    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GObjectRef<GMimeStream> out(g_mime_stream_mem_new());
    if (g_mime_object_write_to_stream(GMIME_OBJECT(msg), options, out.p) < 0) {
        remember(mail, MailAssemblyFailed, MailErrorText(MailAssemblyFailed));
        mail.recipients.clear();
    } else {
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
        mail.data = QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
    }
    g_mime_format_options_free(options);
    return mail;
}

} // namespace ostrivane
