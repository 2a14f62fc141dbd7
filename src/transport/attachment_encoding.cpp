#include <gmime/gmime.h>

#include "transport/attachment_encoding.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "transport/binhex.h"
#include "transport/gmime_init.h"
#include "transport/mail_error.h"

#include <QFile>

namespace ostrivane {

namespace {

QByteArray encodeWithGMime(const QByteArray &bytes, GMimeContentEncoding encoding)
{
    EnsureGMime();
    GMimeEncoding state;
    g_mime_encoding_init_encode(&state, encoding);
    QByteArray out(qsizetype(g_mime_encoding_outlen(&state, size_t(bytes.size()))) + 16, Qt::Uninitialized);
    const size_t n = g_mime_encoding_flush(&state, bytes.constData(), size_t(bytes.size()), out.data());
    out.truncate(qsizetype(n));
    return out;
}

// GMime writes LF line ends; a mail wants CR LF.
QByteArray toCrLf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 60 + 2);
    char previous = 0;
    for (const char c : text) {
        if (c == '\n' && previous != '\r')
            out.append('\r');
        out.append(c);
        previous = c;
    }
    return out;
}

} // namespace

std::optional<AttachmentEncoding> AttachmentEncodingFromName(const QByteArray &name)
{
    if (name == "Base64")
        return AttachmentEncoding::Base64;
    if (name == "Binhex40")
        return AttachmentEncoding::Binhex40;
    if (name == "Quoted-Printable")
        return AttachmentEncoding::QuotedPrintable;
    if (name == "x-UUencode")
        return AttachmentEncoding::UUencode;
    return std::nullopt;
}

QByteArray EncodeAttachmentBytes(const QByteArray &bytes, AttachmentEncoding encoding, const QByteArray &name)
{
    switch (encoding) {
    case AttachmentEncoding::Base64:
        return toCrLf(encodeWithGMime(bytes, GMIME_CONTENT_ENCODING_BASE64));
    case AttachmentEncoding::QuotedPrintable:
        return toCrLf(encodeWithGMime(bytes, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE));
    case AttachmentEncoding::UUencode: {
        // GMime gives the lines and the closing "`" line; the begin and end lines are ours.
        QByteArray block = QByteArrayLiteral("begin 666 ") + name + CrLf();
        block += toCrLf(encodeWithGMime(bytes, GMIME_CONTENT_ENCODING_UUENCODE));
        if (!block.endsWith("\r\n"))
            block += CrLf();
        block += QByteArrayLiteral("end") + CrLf();
        return block;
    }
    case AttachmentEncoding::Binhex40:
        return EncodeBinHex(bytes, name);
    }
    return {};
}

Result<QByteArray> EncodeAttachmentFile(const QByteArray &path, const QByteArray &encodingName)
{
    const std::optional<AttachmentEncoding> encoding = AttachmentEncodingFromName(encodingName);
    if (!encoding)
        return Status::failure(MailErrorText(MailUnknownEncoding) + QStringLiteral(": ")
                                   + decodeStoredText(encodingName),
                               MailUnknownEncoding);
    QFile file(storedPathToLocal(path));
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(MailErrorText(MailAttachmentUnreadable) + QStringLiteral(": ")
                                   + decodeStoredText(path),
                               MailAttachmentUnreadable);
    const QByteArray bytes = file.readAll();
    const QByteArray name = *encoding == AttachmentEncoding::Binhex40 ? FileNameOfPath(path) : path;
    return EncodeAttachmentBytes(bytes, *encoding, name);
}

QByteArray ApplyNameLine(const QByteArray &block, const QByteArray &itemPath)
{
    const qsizetype p = block.indexOf("666", 1);
    if (p < 0)
        return block;
    const qsizetype q = block.indexOf('\r', p);
    if (q < 0)
        return block;
    return block.left(p + 4) + FileNameOfPath(itemPath) + block.mid(q);
}

} // namespace ostrivane
