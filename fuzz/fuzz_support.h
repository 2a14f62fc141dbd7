#pragma once

// What the fuzz targets share: a property check that ends the run as a crash does (so libFuzzer
// keeps the input and the replay fails), and the input cut into parts.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                         \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                             \
        }                                                                                             \
    } while (0)

namespace ostrivane::fuzz {

inline QByteArray InputBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

/// The input's parts, split at the byte 0x01: corpus files stay easy to write by hand, and the
/// fuzzer finds the byte at once. Missing parts read as empty.
class Parts
{
public:
    Parts(const uint8_t *data, size_t size) : m_parts(InputBytes(data, size).split('\x01')) {}
    QByteArray at(qsizetype i) const { return m_parts.value(i); }
    qsizetype size() const { return m_parts.size(); }
    /// The first byte of part i (0 when it is empty).
    int byte(qsizetype i) const { return m_parts.value(i).isEmpty() ? 0 : quint8(m_parts.value(i).at(0)); }
    /// Part i without its first byte.
    QByteArray rest(qsizetype i) const { return m_parts.value(i).mid(1); }

private:
    QList<QByteArray> m_parts;
};

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace ostrivane::fuzz
