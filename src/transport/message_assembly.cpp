#include <gmime/gmime.h>

#include "transport/message_assembly.h"

#include "events/address_list.h"
#include "foundation/text_codec.h"
#include "transport/attachment_encoding.h"
#include "transport/gmime_init.h"
#include "transport/mail_error.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace ostrivane::transport {

using namespace foundation;
using namespace events;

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
    GObjectRef(GObjectRef &&other) noexcept : p(std::exchange(other.p, nullptr)) {}
    GObjectRef &operator=(GObjectRef &&) = delete;
};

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

// A line starting "From " is taken for the start of a new mail by mbox folders, which then show
// it as ">From ".
bool hasFromLine(const QByteArray &text)
{
    for (qsizetype at = text.indexOf("From "); at >= 0; at = text.indexOf("From ", at + 1))
        if (at == 0 || text.at(at - 1) == '\n' || text.at(at - 1) == '\r')
            return true;
    return false;
}

GMimeStream *streamOf(const QByteArray &bytes)
{
    return g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
}

GMimeObject *attachmentPart(const MailAttachment &attachment)
{
    const std::optional<AttachmentEncoding> kind = AttachmentEncodingFromName(attachment.encoding);
    const bool binhex = kind == AttachmentEncoding::Binhex40;
    QByteArray type = "application";
    QByteArray subtype = binhex ? "mac-binhex40" : "octet-stream";
    // A BinHex block is a Macintosh archive whatever the file inside it is.
    const qsizetype slash = attachment.mimeType.indexOf('/');
    if (!binhex && slash > 0 && slash + 1 < attachment.mimeType.size() && IsSafeHeaderLine("X: " + attachment.mimeType)
        && !attachment.mimeType.contains(' ') && !attachment.mimeType.contains(';')) {
        type = attachment.mimeType.left(slash);
        subtype = attachment.mimeType.mid(slash + 1);
    }
    GMimePart *part = g_mime_part_new_with_type(type.constData(), subtype.constData());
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
    // GMime writes a domain through its IDN conversion, which changes an "xn--" label that is not
    // valid punycode; the header must name the mailbox the envelope does, byte for byte.
    InternetAddressMailbox *box = INTERNET_ADDRESS_MAILBOX(mailbox);
    g_free(box->idn_addr);
    box->idn_addr = g_strdup(address.constData());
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
    for (const QByteArray &piece : SplitAddressList(text)) {
        const QByteArray address = BareAddress(piece);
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
    const QDate date = at.date();
    // Digits by hand for four-digit years: QDate::toString costs more than the rest of a mail's header.
    const QByteArray day = date.year() >= 1000 && date.year() <= 9999
        ? QByteArray::number(date.year() * 10000 + date.month() * 100 + date.day())
        : date.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    return day + QByteArray::number(seconds).rightJustified(5, '0') + MessageIdentifierMarker;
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

QByteArray withCrLf(const QByteArray &text);

// Quoted-printable of a text, lines ending in CR LF (as GMime writes a text part) and encoded
// lines within 76 characters. GMime's own encoder leaves a line starting "From " as it stands;
// here its "F" is written "=46" wherever an encoded line would start with "From ".
QByteArray quotedPrintable(const QByteArray &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray lines = withCrLf(text);
    QByteArray out;
    out.reserve(lines.size() + lines.size() / 4 + 16);
    qsizetype from = 0;
    while (from < lines.size()) {
        qsizetype end = lines.indexOf("\r\n", from);
        const bool ended = end >= 0;
        if (!ended)
            end = lines.size();
        qsizetype column = 0;
        for (qsizetype i = from; i < end; ++i) {
            const auto c = quint8(lines.at(i));
            const bool last = i + 1 == end;
            const auto startsFrom = [&] { return c == 'F' && QByteArrayView(lines).sliced(i).startsWith("From "); };
            // Spaces and tabs ending a line would be dropped on the way: they are encoded.
            const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
            qsizetype width = literal && !(column == 0 && startsFrom()) ? 1 : 3;
            // Room for the character and, unless it ends the line, a soft line break after it.
            if (column + width > (last ? 76 : 75)) {
                out += "=\r\n";
                column = 0;
                width = literal && !startsFrom() ? 1 : 3;
            }
            if (width == 1) {
                out += char(c);
            } else {
                out += '=';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            column += width;
        }
        if (ended)
            out += "\r\n";
        from = end + 2;
    }
    return out;
}

// The text of a plain part: as it stands when it is 7-bit with short lines and no line starts
// "From ", else quoted-printable. An 8-bit body sent without BODY=8BITMIME is refused by strict
// servers, and quoted-printable keeps it readable in every client (and writes "From " as
// "=46rom ", which no mbox folder alters).
void setPartText(GMimePart *part, const QByteArray &utf8)
{
    if (!isAscii(utf8) || hasLongLine(utf8) || hasFromLine(utf8)) {
        // Encoded here: a wrapper in the part's own encoding is copied as it stands.
        GObjectRef<GMimeStream> stream(streamOf(quotedPrintable(utf8)));
        GObjectRef<GMimeDataWrapper> content(
            g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE));
        g_mime_part_set_content(part, content.p);
        g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
        return;
    }
    GObjectRef<GMimeStream> stream(streamOf(utf8));
    GObjectRef<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.p, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.p);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_7BIT);
}

} // namespace

namespace {

// The addresses of one mail after the checks: what goes into the headers.
struct CheckedAddresses
{
    std::optional<QByteArray> replyTo;
    std::optional<QByteArray> to;
    QList<QByteArray> cc;
    QList<QByteArray> ccNames; // as typed with each CC address; empty when none was
};

// Step 1, validation. Every address is checked for every mail, reused tree or not. A bad sender
// or recipient makes the mail unsendable (error set, nothing returned); a bad CC or Reply-To is
// left out and named.
std::optional<CheckedAddresses> checkAddresses(const MailMessage &message, AssembledMail &mail)
{
    auto refuse = [&mail](int error, const QString &text) {
        remember(mail, error, text);
        mail.recipients.clear();
        return std::nullopt;
    };
    if (!IsSafeAddress(message.fromAddress))
        return refuse(MailBadAddress, MailErrorText(MailBadAddress) + QStringLiteral(" (From)"));
    mail.envelopeFrom = message.fromAddress;

    CheckedAddresses checked;
    if (!message.replyTo.isEmpty()) {
        const std::optional<QList<QByteArray>> reply = SafeAddressList(message.replyTo);
        if (reply && reply->size() == 1)
            checked.replyTo = reply->first();
        else
            mail.leftOut << QStringLiteral("the Reply-To %1 (not a valid address)").arg(decodeStoredText(message.replyTo));
    }
    if (!message.to.isEmpty()) {
        const std::optional<QList<QByteArray>> list = SafeAddressList(message.to);
        if (!list || list->size() != 1)
            return refuse(MailBadAddress, MailErrorText(MailBadAddress) + QStringLiteral(" (To)"));
        checked.to = list->first();
        mail.recipients.append(*checked.to);
    }
    // A CC address that cannot be used is left out alone: the others still get their copy.
    const CcAddresses cc = SplitCc(message.cc);
    checked.cc = cc.usable;
    checked.ccNames = cc.names;
    mail.recipients.append(cc.usable);
    if (!cc.unusable.isEmpty())
        mail.leftOut << QStringLiteral("the CC %1 (%2)")
                            .arg(decodeStoredText(cc.unusable.join(", ")),
                                 cc.unusable.size() == 1 ? QStringLiteral("not a valid address") : QStringLiteral("not valid addresses"));
    if (!message.bcc.isEmpty()) {
        const std::optional<QList<QByteArray>> bcc = SafeAddressList(message.bcc);
        if (!bcc)
            return refuse(MailBadAddress, MailErrorText(MailBadAddress) + QStringLiteral(" (BCC)"));
        mail.recipients.append(*bcc);
    }
    if (mail.recipients.isEmpty())
        return refuse(MailNoRecipient, MailErrorText(MailNoRecipient));
    return checked;
}

// The tree a mail is written from: the reused one of a plain mail, or one of its own.
struct MailTree
{
    GMimeMessage *message = nullptr; // owned by the reuse slot or by `own`
    GMimePart *body = nullptr;       // owned by the message
    GObjectRef<GMimeMessage> own{nullptr};
};

// Step 2, building: headers, the text part and the attachments.
MailTree buildTree(const MailMessage &message, const CheckedAddresses &addresses, bool reuse = true)
{
    thread_local ReusableMessage reusable;
    const bool plain = message.attachments.isEmpty() && reuse;
    const QByteArray key = plain ? reuseKey(message) : QByteArray();
    MailTree tree;
    if (plain && reusable.message && reusable.key == key) {
        tree.message = reusable.message;
        tree.body = reusable.body;
        if (addresses.to) {
            InternetAddressList *toList = g_mime_message_get_addresses(tree.message, GMIME_ADDRESS_TYPE_TO);
            internet_address_list_clear(toList);
            addMailbox(toList, QByteArray(), *addresses.to);
        }
        return tree;
    }
    GMimeMessage *msg = g_mime_message_new(FALSE);
    addMailbox(g_mime_message_get_from(msg), message.fromName, message.fromAddress);
    if (addresses.replyTo)
        addMailbox(g_mime_message_get_reply_to(msg), QByteArray(), *addresses.replyTo);
    if (addresses.to)
        addMailbox(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_TO), QByteArray(), *addresses.to);
    // The CC keeps the names people gave its addresses; GMime encodes those beyond ASCII.
    for (qsizetype i = 0; i < addresses.cc.size(); ++i)
        addMailbox(g_mime_message_get_addresses(msg, GMIME_ADDRESS_TYPE_CC), addresses.ccNames.value(i),
                   addresses.cc.at(i));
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
    GObjectRef<GMimePart> body(GMIME_PART(g_mime_text_part_new_with_subtype("plain")));
    g_mime_text_part_set_charset(GMIME_TEXT_PART(body.p), "utf-8");
    if (message.attachments.isEmpty()) {
        g_mime_message_set_mime_part(msg, GMIME_OBJECT(body.p));
    } else {
        GObjectRef<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(mixed.p, GMIME_OBJECT(body.p));
        for (const MailAttachment &attachment : message.attachments) {
            GObjectRef<GMimeObject> part(attachmentPart(attachment));
            g_mime_multipart_add(mixed.p, part.p);
        }
        g_mime_message_set_mime_part(msg, GMIME_OBJECT(mixed.p));
    }
    tree.message = msg;
    tree.body = body.p; // the message (or its multipart) holds it now
    if (plain) {
        reusable.reset();
        reusable.key = key;
        reusable.message = msg;
        reusable.body = body.p;
    } else {
        tree.own.p = msg;
    }
    return tree;
}

// Step 3, what changes with every mail: the date and the identifier.
// The identifier of a new mail. Identifiers carry whole seconds: the counter keeps two mails of
// one second apart, and the process part (its id and a random number drawn once) two runs of
// the same second.
QByteArray newMessageId(const MailMessage &message, const QDateTime &date)
{
    static std::atomic<quint64> sequence{0};
    static const QByteArray processPart = QByteArray::number(QCoreApplication::applicationPid()) + '.'
        + QByteArray::number(QRandomGenerator::system()->generate(), 36);
    return (message.messageIdentifier.isEmpty() ? MessageIdentifier(date) : message.messageIdentifier) + '.'
         + processPart + '.' + QByteArray::number(++sequence) + '@' + domainOf(message.fromAddress);
}

void stampMessage(GMimeMessage *msg, const QByteArray &id, const QDateTime &date)
{
    const std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> when(toGDateTime(date), &g_date_time_unref);
    g_mime_message_set_date(msg, when.get());
    if (IsSafeHeaderLine(QByteArrayLiteral("Message-Id: ") + id))
        g_mime_message_set_message_id(msg, id.constData());
}

// Step 4, the bytes that go out, with CR LF line ends.
void writeMessage(GMimeMessage *msg, AssembledMail &mail)
{
    const std::unique_ptr<GMimeFormatOptions, decltype(&g_mime_format_options_free)> options(g_mime_format_options_new(),
                                                                                            &g_mime_format_options_free);
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    GObjectRef<GMimeStream> out(g_mime_stream_mem_new());
    if (g_mime_object_write_to_stream(GMIME_OBJECT(msg), options.get(), out.p) < 0) {
        remember(mail, MailAssemblyFailed, MailErrorText(MailAssemblyFailed));
        mail.recipients.clear();
        return;
    }
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    mail.data = QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

} // namespace

namespace {

// The Date header's text, as GMime writes it; a run asks for the same second again and again.
QByteArray dateText(const QDateTime &date)
{
    // Keyed by the date's own fields: asking a local time for its offset reads the zone again.
    // Kept for a minute at most, so the hour a clock change repeats never gets the old offset.
    thread_local std::chrono::steady_clock::time_point cachedAt;
    thread_local QDate cachedDay;
    thread_local int cachedSecond = -1;
    thread_local Qt::TimeSpec cachedZone = Qt::LocalTime;
    thread_local int cachedZoneOffset = 0;
    thread_local QByteArray cachedText;
    const QDate day = date.date();
    const int second = date.time().msecsSinceStartOfDay() / 1000;
    const Qt::TimeSpec zone = date.timeSpec();
    const int zoneOffset = zone == Qt::OffsetFromUTC ? date.offsetFromUtc() : 0;
    if (day != cachedDay || second != cachedSecond || zone != cachedZone || zoneOffset != cachedZoneOffset
        || zone == Qt::TimeZone || cachedText.isEmpty() || std::chrono::steady_clock::now() - cachedAt > std::chrono::minutes(1)) {
        const std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> when(toGDateTime(date), &g_date_time_unref);
        char *text = g_mime_utils_header_format_date(when.get());
        cachedText = QByteArray(text);
        g_free(text);
        cachedDay = day;
        cachedSecond = second;
        cachedZone = zone;
        cachedZoneOffset = zoneOffset;
        cachedAt = std::chrono::steady_clock::now();
    }
    return cachedText;
}

// A plain mail of a run differs from the one before only in its To address, date, identifier
// and text. Once per sender, subject and header set the mail is written by GMime with stand-in
// values; later mails are the bytes of that one with their own values put in the stand-ins'
// places. Only values GMime writes as they stand take this way (a 7-bit text with short lines,
// a plain address, a short identifier); anything else is written by GMime itself.
struct PlainTemplate
{
    enum class Slot { To, Date, Id, Body };
    QByteArray key;
    bool usable = false;
    QList<QByteArray> pieces; // one more than slots: the text before, between and after them
    QList<Slot> slots;
};

const QByteArray StandInTo = QByteArrayLiteral("stand.in.to@stand-in.invalid");
const QByteArray StandInId = QByteArrayLiteral("stand.in.id@stand-in.invalid");
const QByteArray StandInBody = QByteArrayLiteral("Stand-in text\r\n");

bool isPlainAtom(const QByteArray &text)
{
    if (text.isEmpty() || text.startsWith('.') || text.endsWith('.') || text.contains(".."))
        return false;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                        || c == '-' || c == '_' || c == '+' || c == '=';
        if (!plain)
            return false;
    }
    return true;
}

// An address GMime writes as it stands, on one line of the header.
bool isPlainHeaderAddress(const QByteArray &address)
{
    const qsizetype at = address.indexOf('@');
    return at > 0 && address.size() <= 60 && isPlainAtom(address.left(at)) && isPlainAtom(address.mid(at + 1));
}

bool isPlainIdentifier(const QByteArray &id)
{
    if (id.size() > 64) // "Message-Id: <id>" within a line of 78
        return false;
    for (const char c : id)
        if (quint8(c) <= 0x20 || quint8(c) >= 0x7f || c == '<' || c == '>' || c == '"' || c == '(' || c == ')')
            return false;
    return true;
}

// The mail written by GMime from a tree of its own.
void writeAfresh(const MailMessage &message, const CheckedAddresses &addresses, const QByteArray &utf8Text,
                 const QByteArray &id, const QDateTime &date, AssembledMail &mail)
{
    const MailTree tree = buildTree(message, addresses, false);
    setPartText(tree.body, utf8Text);
    stampMessage(tree.message, id, date);
    writeMessage(tree.message, mail);
}

PlainTemplate makeTemplate(const MailMessage &message, const CheckedAddresses &addresses, const QByteArray &key)
{
    PlainTemplate made;
    made.key = key;
    CheckedAddresses standIn = addresses;
    if (standIn.to)
        standIn.to = StandInTo;
    const QDateTime date(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::OffsetFromUTC, 3600);
    AssembledMail written;
    writeAfresh(message, standIn, StandInBody, StandInId, date, written);
    const QByteArray &data = written.data;
    if (written.error != 0 || !data.endsWith(StandInBody))
        return made;
    struct Found
    {
        qsizetype at;
        qsizetype size;
        PlainTemplate::Slot slot;
    };
    QList<Found> found;
    const auto findOnce = [&data, &found](const QByteArray &standInText, PlainTemplate::Slot slot) {
        const qsizetype at = data.indexOf(standInText);
        if (at < 0 || data.indexOf(standInText, at + 1) >= 0)
            return false;
        found.append({at, standInText.size(), slot});
        return true;
    };
    if ((standIn.to && !findOnce(StandInTo, PlainTemplate::Slot::To)) || !findOnce(dateText(date), PlainTemplate::Slot::Date)
        || !findOnce(StandInId, PlainTemplate::Slot::Id) || !findOnce(StandInBody, PlainTemplate::Slot::Body))
        return made;
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.at < b.at; });
    qsizetype from = 0;
    for (const Found &one : std::as_const(found)) {
        if (one.at < from)
            return made;
        made.pieces.append(data.mid(from, one.at - from));
        made.slots.append(one.slot);
        from = one.at + one.size;
    }
    made.pieces.append(data.mid(from));
    made.usable = made.slots.last() == PlainTemplate::Slot::Body && made.pieces.last().isEmpty();
    return made;
}

// The text part's content as GMime writes it: a line feed without its carriage return gets one,
// and a text that does not end its last line gets a line end.
QByteArray withCrLf(const QByteArray &text)
{
    if (!text.contains('\n'))
        return text.isEmpty() ? text : text + "\r\n";
    QByteArray out;
    out.reserve(text.size() + text.size() / 16 + 2);
    char before = 0;
    for (const char c : text) {
        if (c == '\n' && before != '\r')
            out += '\r';
        out += c;
        before = c;
    }
    if (before != '\n')
        out += "\r\n";
    return out;
}

// The quick way for a plain mail, when it applies; false: GMime writes it.
bool writeFromTemplate(const MailMessage &message, const CheckedAddresses &addresses, const QByteArray &utf8Text,
                       const QByteArray &id, const QDateTime &date, AssembledMail &mail)
{
    if (!message.attachments.isEmpty() || !isAscii(utf8Text) || hasLongLine(utf8Text) || hasFromLine(utf8Text)
        || utf8Text.endsWith('\r')
        || !isPlainIdentifier(id)
        || (addresses.to && !isPlainHeaderAddress(*addresses.to)))
        return false;
    thread_local PlainTemplate plain;
    thread_local QByteArray lastKey;
    const QByteArray key = reuseKey(message);
    if (plain.key != key) {
        // A template pays from the second mail with the same headers on; a subject merged with
        // each record changes them with every mail, and making a template per mail would cost
        // twice what GMime's own writing does.
        if (std::exchange(lastKey, key) != key)
            return false;
        plain = makeTemplate(message, addresses, key);
    }
    if (!plain.usable)
        return false;
    const QByteArray text = withCrLf(utf8Text);
    const QByteArray dateLine = dateText(date);
    QByteArray data;
    data.reserve(plain.pieces.first().size() + 256 + text.size());
    for (qsizetype i = 0; i < plain.slots.size(); ++i) {
        data += plain.pieces.at(i);
        switch (plain.slots.at(i)) {
        case PlainTemplate::Slot::To: data += *addresses.to; break;
        case PlainTemplate::Slot::Date: data += dateLine; break;
        case PlainTemplate::Slot::Id: data += id; break;
        case PlainTemplate::Slot::Body: data += text; break;
        }
    }
    data += plain.pieces.last();
    mail.data = std::move(data);
    return true;
}

} // namespace

AssembledMail AssembleMail(const MailMessage &message, const QDateTime &date)
{
    EnsureGMime();
    AssembledMail mail;
    const std::optional<CheckedAddresses> addresses = checkAddresses(message, mail);
    if (!addresses)
        return mail;
    const QByteArray text = toUtf8Bytes(message.text);
    const QByteArray id = newMessageId(message, date);
    if (writeFromTemplate(message, *addresses, text, id, date, mail))
        return mail;
    const MailTree tree = buildTree(message, *addresses);
    setPartText(tree.body, text);
    stampMessage(tree.message, id, date);
    writeMessage(tree.message, mail);
    return mail;
}

AssembledMail AssembleMailAfresh(const MailMessage &message, const QDateTime &date)
{
    EnsureGMime();
    AssembledMail mail;
    const std::optional<CheckedAddresses> addresses = checkAddresses(message, mail);
    if (addresses)
        writeAfresh(message, *addresses, toUtf8Bytes(message.text), newMessageId(message, date), date, mail);
    return mail;
}

} // namespace ostrivane::transport
