#pragma once

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ostrivane::intake {

/// Cuts a mailbox file into messages while reading it in chunks, so memory stays near the size
/// of the largest message however large the file is. A message starts at every line feed
/// directly followed by "To:" (with case), and at the start of the file when it begins with
/// "To:"; it runs to the next start or the end of the file. Text before the first start is
/// skipped. A message longer than the limit is passed over without being held in memory.
class MailboxReader
{
public:
    /// Bytes read from the file at a time.
    static constexpr qsizetype ChunkSize = 1024 * 1024;
    /// The longest message handed out (64 MB): longer ones are skipped.
    static constexpr qint64 MaxMessageSize = 64 * 1024 * 1024;

    explicit MailboxReader(const QString &path, qsizetype chunkSize = ChunkSize, qint64 maxMessageSize = MaxMessageSize);
    /// Reads from a device of the caller's (not yet open).
    explicit MailboxReader(std::unique_ptr<QIODevice> device, qsizetype chunkSize = ChunkSize,
                           qint64 maxMessageSize = MaxMessageSize);
    ~MailboxReader();
    MailboxReader(const MailboxReader &) = delete;
    MailboxReader &operator=(const MailboxReader &) = delete;

    /// False when the file cannot be opened.
    bool open();
    /// The next message, its line feed included; valid until the next call. An empty view for a
    /// message over the size limit (tooLarge()). None at the end of the file or after a read error.
    std::optional<QByteArrayView> next();
    /// The message next() returned last was over the limit; its text was not kept.
    bool tooLarge() const { return m_tooLarge; }
    /// Bytes of the message next() returned last.
    qint64 messageSize() const { return m_messageSize; }
    qint64 maxMessageSize() const { return m_maxMessageSize; }
    /// A read error ended the file early; the message it cut is not handed out.
    bool failed() const { return m_failed; }
    QString errorString() const;

private:
    bool readMore(qsizetype keepFrom, qsizetype &dropped);
    qsizetype findStart(qsizetype from);

    std::unique_ptr<QIODevice> m_device;
    qsizetype m_chunkSize;
    qint64 m_maxMessageSize;
    std::vector<char> m_buffer; // bytes [0, m_end) are read; the rest is room for the next read
    qsizetype m_end = 0;
    qint64 m_bufferOffset = 0; // file offset of m_buffer[0]
    qsizetype m_start = -1;    // start of the current message in the buffer
    qint64 m_startOffset = 0;  // its file offset
    bool m_dropping = false;   // the current message is over the limit: its bytes are not kept
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_tooLarge = false;
    qint64 m_messageSize = 0;
};

} // namespace ostrivane::intake
