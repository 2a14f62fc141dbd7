#include "intake/form_post_values.h"

#include "foundation/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace ostrivane::intake {

using namespace foundation;

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "Name:" at the start of a line, as a header line begins (a "From " line holds a space).
bool startsWithHeaderName(QByteArrayView line)
{
    qsizetype i = 0;
    auto nameByte = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    };
    while (i < line.size() && nameByte(line[i]))
        ++i;
    return i > 0 && i < line.size() && line[i] == ':';
}

// Replaces find by the shorter replacement until none is left (as ReplaceAll does), in one pass
// and in place: a replacement that forms find again with what precedes it is replaced at once.
void ReduceInPlace(QByteArray &text, QByteArrayView find, QByteArrayView replacement)
{
    Q_ASSERT(replacement.size() < find.size());
    if (text.indexOf(find) < 0)
        return;
    char *d = text.data();
    const qsizetype f = find.size();
    qsizetype out = 0;
    for (qsizetype in = 0; in < text.size(); ++in) {
        d[out++] = d[in];
        while (out >= f && std::memcmp(d + out - f, find.data(), size_t(f)) == 0) {
            out -= f;
            std::memcpy(d + out, replacement.data(), size_t(replacement.size()));
            out += replacement.size();
        }
    }
    text.truncate(out);
}

QByteArray leftTrimSpaces(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    return text.mid(i);
}

} // namespace

QByteArray DecodePercentEscapes(QByteArray value)
{
    qsizetype in = value.indexOf('%');
    if (in < 0)
        return value;
    // One pass in place: each '%' takes the two bytes after it, and the decoded byte is never
    // looked at again, so "%25" gives a '%' that stays.
    char *d = value.data();
    const qsizetype n = value.size();
    qsizetype out = in;
    for (; in < n; ++in) {
        if (d[in] != '%') {
            d[out++] = d[in];
            continue;
        }
        const qsizetype digits = qMin<qsizetype>(2, n - in - 1);
        int code = 0;
        for (qsizetype k = 0; k < digits; ++k) {
            const int digit = hexDigit(d[in + 1 + k]);
            if (digit < 0)
                break;
            code = code * 16 + digit;
        }
        d[out++] = char(code);
        in += digits;
    }
    value.truncate(out);
    return value;
}

QByteArray MailtoValue(QByteArrayView text, qsizetype equalsAt)
{
    // The pair runs to the next '&' (the text counts as ending in one). A url-encoded value
    // holds no space and no header: it also ends before an empty line, a line with a space in
    // it, a "From " line or a header line, so a message cut out of a mailbox never takes the
    // next one's headers.
    qsizetype end = text.indexOf('&', equalsAt + 1);
    if (end < 0)
        end = text.size();
    for (qsizetype lf = text.sliced(0, end).indexOf('\n', equalsAt + 1); lf >= 0;) {
        QByteArrayView line = text.sliced(lf + 1, end - lf - 1);
        const qsizetype lineEnd = line.indexOf('\n');
        if (lineEnd >= 0)
            line = line.first(lineEnd);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.contains(' ') || startsWithHeaderName(line)) {
            end = lf > equalsAt + 1 && text[lf - 1] == '\r' ? lf - 1 : lf;
            break;
        }
        lf = lineEnd >= 0 ? lf + 1 + lineEnd : -1;
    }

    // Without "=" and line breaks after the first "=" (and no "3D" right after it), the cleaning
    // comes down to the "+" and the percent escapes (the usual form value).
    const QByteArrayView raw = text.sliced(equalsAt + 1, end - equalsAt - 1);
    if (!raw.startsWith("3D") // the "=" itself may begin "=3D"
        && std::none_of(raw.begin(), raw.end(), [](char c) { return c == '=' || c == '\r' || c == '\n'; })) {
        QByteArray value = raw.toByteArray();
        value.replace('+', ' ');
        return DecodePercentEscapes(std::move(value));
    }

    // Every step works in place on the one copy: a value may be as long as its message.
    QByteArray value = text.sliced(equalsAt, end - equalsAt).toByteArray();
    value.replace('+', ' ');
    ReduceInPlace(value, "=3D", "");
    qsizetype lead = 0;
    while (lead < value.size() && value.at(lead) == '=')
        ++lead;
    value.remove(0, lead);
    while (value.endsWith('='))
        value.chop(1);
    // Quoted-printable soft breaks, then the line breaks of values wrapped by mail software.
    ReduceInPlace(value, "=\r\n", "\r\n");
    ReduceInPlace(value, "\r\n", "");
    while (value.endsWith('\r') || value.endsWith('\n'))
        value.chop(1);
    return DecodePercentEscapes(std::move(value));
}

QByteArray LineValue(QByteArrayView text, qsizetype matchAt, qsizetype nameLength, QByteArrayView separator)
{
    const qsizetype start = matchAt + nameLength + 2;
    qsizetype end = text.indexOf('\r', matchAt);
    if (end < 0)
        end = text.size();
    if (start >= end)
        return {};
    QByteArrayView raw = text.sliced(start, end - start);
    // The usual value needs only its leading spaces removed.
    QByteArrayView trimmed = raw;
    while (!trimmed.isEmpty() && trimmed.front() == ' ')
        trimmed = trimmed.sliced(1);
    if (separator.isEmpty() || (!trimmed.startsWith(separator) && !trimmed.endsWith(separator)))
        return trimmed.toByteArray();
    const QByteArray value = StripAffix(trimmed.toByteArray(), separator.toByteArray());
    return leftTrimSpaces(value);
}

QByteArray MailTextWithCrLf(QByteArrayView text)
{
    // Sized exactly: a message may be tens of megabytes, and growing would hold two copies.
    qsizetype bare = 0;
    for (qsizetype at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1))
        bare += at == 0 || text[at - 1] != '\r';
    QByteArray out;
    out.reserve(text.size() + bare);
    qsizetype from = 0;
    for (qsizetype at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) {
        if (at > 0 && text[at - 1] == '\r')
            continue;
        out.append(text.sliced(from, at - from));
        out.append("\r\n");
        from = at + 1;
    }
    out.append(text.sliced(from));
    return out;
}

} // namespace ostrivane::intake
