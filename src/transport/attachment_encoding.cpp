#include <gmime/gmime.h>

#include "transport/attachment_encoding.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "transport/binhex.h"
#include "transport/gmime_init.h"
#include "transport/mail_error.h"

#include <QFile>

namespace ostrivane::transport {

using namespace foundation;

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

// Quoted-printable that keeps every byte: CR and LF are data here, not line breaks, so they are
// written =0D and =0A (a decoder would otherwise turn a lone LF into CR LF or the reverse); lines
// are cut with soft breaks.
QByteArray encodeBinaryQuotedPrintable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3 / 2 + 16);
    int column = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto u = quint8(bytes.at(i));
        // White space is never at the end of an encoded line: a soft break follows every line.
        const bool literal = (u >= 33 && u <= 126 && u != '=') || u == ' ' || u == '\t';
        const int width = literal ? 1 : 3;
        if (column + width > 75) {
            out += "=\r\n";
            column = 0;
        }
        if (literal) {
            out += char(u);
        } else {
            out += '=';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
        column += width;
    }
    // A soft break ends the block: a hard one would add a line end to the data.
    if (!out.isEmpty())
        out += "=\r\n";
    return out;
}

} // namespace

QByteArray AsciiFileName(const QByteArray &name)
{
    // Letters with accents lose them; anything else outside printable ASCII becomes "_".
    const QString decomposed = decodeStoredText(name).normalized(QString::NormalizationForm_KD);
    QByteArray out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        const char16_t u = c.unicode();
        out += (u >= 0x21 && u < 0x7f) ? char(u) : '_';
    }
    return out;
}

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
        return encodeBinaryQuotedPrintable(bytes);
    case AttachmentEncoding::UUencode: {
        // GMime gives the lines and the closing "`" line; the begin and end lines are ours.
        // The begin line travels in a 7-bit part: strict servers refuse raw 8-bit bytes there. The
        // full name stays in the part's MIME parameters.
        QByteArray block = QByteArrayLiteral("begin 666 ") + AsciiFileName(name) + CrLf();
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
    return block.left(p + 4) + AsciiFileName(FileNameOfPath(itemPath)) + block.mid(q);
}

} // namespace ostrivane::transport
