/*
 * Line helpers for event text, where a lone CR, a lone LF or a CR LF pair each end a line;
 * splitting and joining are inverse up to the line-end style, since joining always writes CR LF.
 */
#include "events/event_lines.h"

#include <cstring>

namespace ostrivane::events {

qsizetype LineEndAt(QByteArrayView text, qsizetype from)
{
    // A sent-to list is one line of megabytes: memchr scans it many bytes at a time.
    const char *const begin = text.data() + from;
    const size_t left = size_t(text.size() - from);
    const void *const lineFeed = std::memchr(begin, '\n', left);
    // Searching for CR only before the first LF gives the earliest end of either kind; `from` must
    // not pass the text's size.
    const size_t upTo = lineFeed ? size_t(static_cast<const char *>(lineFeed) - begin) : left;
    const void *const carriageReturn = std::memchr(begin, '\r', upTo);
    return from + qsizetype(carriageReturn ? static_cast<const char *>(carriageReturn) - begin : qsizetype(upTo));
}

QList<QByteArray> SplitEventLines(const QByteArray &text, TrailingLine trailing)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    const char *data = text.constData();
    for (qsizetype i = start < size ? LineEndAt(text, start) : size; i < size; i = start < size ? LineEndAt(text, start) : size) {
        lines.append(text.mid(start, i - start));
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // For "a\r\nb\n" both modes give "a" and "b", and Keep adds a trailing empty line; empty text
    // gives one empty line with Keep and none with Drop.
    if (start < size || trailing == TrailingLine::Keep)
        lines.append(text.mid(start));
    return lines;
}

QByteArray JoinEventLines(const QList<QByteArray> &lines)
{
    return lines.join(QByteArrayLiteral("\r\n"));
}

bool IsDotLine(const QByteArray &line, qsizetype minLength)
{
    // With minLength zero an empty line counts as a dot line.
    if (line.size() < minLength)
        return false;
    for (char c : line) {
        if (c != '.')
            return false;
    }
    return true;
}

} // namespace ostrivane::events
