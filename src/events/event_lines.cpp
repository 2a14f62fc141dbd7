#include "events/event_lines.h"

namespace ostrivane::events {

QList<QByteArray> SplitEventLines(const QByteArray &text, TrailingLine trailing)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    const char *data = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != '\r' && data[i] != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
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
    if (line.size() < minLength)
        return false;
    for (char c : line) {
        if (c != '.')
            return false;
    }
    return true;
}

} // namespace ostrivane::events
