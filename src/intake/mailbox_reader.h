#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <optional>
#include <vector>

namespace ostrivane {

/// Cuts a mailbox file into messages while reading it in chunks, so memory stays near the size
/// of the largest message however large the file is. A message starts at every line feed
/// directly followed by "To:" (with case) and runs to the next start or the end of the file;
/// text before the first start is skipped.
class MailboxReader
{
public:
    /// Bytes read from the file at a time.
    static constexpr qsizetype ChunkSize = 1024 * 1024;

    explicit MailboxReader(const QString &path, qsizetype chunkSize = ChunkSize);
    /// False when the file cannot be read.
    bool open();
    /// The next message, its line feed included; valid until the next call. None at the end.
    std::optional<QByteArrayView> next();

private:
    bool readMore(qsizetype keepFrom, qsizetype &dropped);
    qsizetype findStart(qsizetype from);

    QFile m_file;
    qsizetype m_chunkSize;
    std::vector<char> m_buffer; // bytes [0, m_end) are read; the rest is room for the next read
    qsizetype m_end = 0;
    qsizetype m_start = -1; // start of the current message in the buffer
    bool m_atEnd = false;
};

} // namespace ostrivane
