#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace ostrivane::foundation {

// The one pair of conversions between stored bytes and Unicode. Files hold bytes; new text is
// written as UTF-8, and bytes that are not valid UTF-8 come from older installations in
// Windows-1252.

/// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);

/// Stored bytes as Unicode: UTF-8 when valid, Windows-1252 otherwise.
QString decodeStoredText(QByteArrayView bytes);

/// Unicode as the bytes to store (UTF-8).
QByteArray encodeStoredText(const QString &text);

/// Stored bytes turned into UTF-8 (unchanged when they already are).
QByteArray toUtf8Bytes(QByteArrayView bytes);

/// The first bytes of a text, at most maxBytes, never ending inside a UTF-8 sequence.
QByteArray cutToBytes(const QByteArray &text, qsizetype maxBytes);

/// A stored path (a folder or file text) as a local path; backslashes from Windows become '/'.
QString storedPathToLocal(QByteArrayView bytes);

} // namespace ostrivane::foundation
