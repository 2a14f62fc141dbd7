// Feeds arbitrary mailbox files to the mailbox reader with a chunk size and a size limit from the
// input: its messages are those a plain split of the whole text at "LF To:" gives, those over
// the limit (and only those) passed over with their size.

#include "fuzz_support.h"

#include "intake/mailbox_reader.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane::intake;
using namespace ostrivane::fuzz;

namespace {

QList<QByteArray> PlainSplit(const QByteArray &text)
{
    QList<QByteArray> messages;
    qsizetype at = text.startsWith("To:") ? 0 : text.indexOf("\nTo:");
    while (at >= 0) {
        const qsizetype next = text.indexOf("\nTo:", at + 1);
        messages.append(text.mid(at, next < 0 ? -1 : next - at));
        at = next;
    }
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("Inbox"));
    if (size < 2)
        return 0;
    // Two bytes choose the chunk (16 to 271 bytes) and the limit (1 to 512 bytes).
    const qsizetype chunk = 16 + data[0];
    const qint64 limit = 1 + (qint64(data[1]) << 1) + (data[1] & 1);
    const QByteArray text = InputBytes(data + 2, size - 2);
    FUZZ_CHECK(WriteBytes(path, text));

    const QList<QByteArray> expected = PlainSplit(text);
    MailboxReader reader(path, chunk, limit);
    FUZZ_CHECK(reader.open());
    qsizetype n = 0;
    while (const std::optional<QByteArrayView> message = reader.next()) {
        FUZZ_CHECK(n < expected.size());
        const QByteArray &plain = expected.at(n);
        FUZZ_CHECK(reader.messageSize() == plain.size());
        FUZZ_CHECK(reader.tooLarge() == (plain.size() > limit));
        if (!reader.tooLarge())
            FUZZ_CHECK(*message == plain);
        ++n;
    }
    FUZZ_CHECK(!reader.failed());
    FUZZ_CHECK(n == expected.size());
    return 0;
}
