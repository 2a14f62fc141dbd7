#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Golden slot bytes written out by hand, so the tests do not trust the encoder they check.

namespace ostrivane::testing {

/// One 128-byte slot: tag, length (both little-endian), text, zero filler; a last slot ends
/// right after its text.
inline QByteArray Slot(const QByteArray &text, bool last = false, quint16 tag = 8, int length = -1)
{
    const int n = length < 0 ? int(text.size()) : length;
    QByteArray bytes;
    bytes.append(char(tag & 0xFF)).append(char(tag >> 8));
    bytes.append(char(n & 0xFF)).append(char(n >> 8));
    bytes.append(text);
    if (!last)
        bytes.append(QByteArray(128 - bytes.size(), '\0'));
    return bytes;
}

/// Slots for the texts, the last one unpadded.
inline QByteArray Slots(const QList<QByteArray> &texts)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < texts.size(); ++i)
        bytes += Slot(texts.at(i), i + 1 == texts.size());
    return bytes;
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace ostrivane::testing
