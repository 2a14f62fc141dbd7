#include "intake/form_post_values.h"

#include "foundation/text_helpers.h"

#include <algorithm>

namespace ostrivane {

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
    // The pair runs to the next '&' (the text counts as ending in one), and never past the
    // first empty line: a message cut out of a mailbox must not take the next one's headers.
    qsizetype end = text.indexOf('&', equalsAt + 1);
    if (end < 0)
        end = text.size();
    const qsizetype emptyLine = text.sliced(0, end).indexOf(QByteArrayView("\r\n\r\n"), equalsAt + 1);
    if (emptyLine >= 0)
        end = emptyLine;

    // Without "=" and line breaks after the first "=" (and no "3D" right after it), the cleaning
    // comes down to the "+" and the percent escapes (the usual form value).
    const QByteArrayView raw = text.sliced(equalsAt + 1, end - equalsAt - 1);
    if (!raw.startsWith("3D") // the "=" itself may begin "=3D"
        && std::none_of(raw.begin(), raw.end(), [](char c) { return c == '=' || c == '\r' || c == '\n'; })) {
        QByteArray value = raw.toByteArray();
        value.replace('+', ' ');
        return DecodePercentEscapes(std::move(value));
    }

    QByteArray value = text.sliced(equalsAt, end - equalsAt).toByteArray();
    value.replace('+', ' ');
    value = ReplaceAll(value, QByteArrayLiteral("=3D"), QByteArray());
    value = StripAffix(value, QByteArrayLiteral("="));
    // Quoted-printable soft breaks, then the line breaks of values wrapped by mail software.
    value = ReplaceAll(value, QByteArrayLiteral("=\r\n"), CrLf());
    value = ReplaceAll(value, CrLf(), QByteArray());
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
    QByteArray out;
    out.reserve(text.size() + text.size() / 16);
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

} // namespace ostrivane
