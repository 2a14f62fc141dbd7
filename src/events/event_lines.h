#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Lines of event files. Files are written with CR LF; a file edited elsewhere may end its lines
// with LF or CR alone, which read the same.

namespace ostrivane::events {

/// Keep: a text ending in a line break has one more, empty, line (an empty text is one empty
/// line). Drop: the break after the last line ends it (how files are read).
enum class TrailingLine { Keep, Drop };
/// Where the line starting at from ends: the position of its CR or LF, or the text's size.
[[nodiscard]] qsizetype LineEndAt(QByteArrayView text, qsizetype from);
/// The lines of a text, split at CR LF, LF or CR.
[[nodiscard]] QList<QByteArray> SplitEventLines(const QByteArray &text, TrailingLine trailing);
/// The lines joined by CR LF (none after the last).
[[nodiscard]] QByteArray JoinEventLines(const QList<QByteArray> &lines);
/// True when the line is at least minLength full stops and nothing else.
[[nodiscard]] bool IsDotLine(const QByteArray &line, qsizetype minLength);

} // namespace ostrivane::events
