// Feeds arbitrary logs to the form-post log readers, the listing, marking, reprocessing and the
// header writer: marking changes MessageState alone; the log's text rewritten line by line
// reads the same header; a written header reads back.

#include "fuzz_support.h"

#include "foundation/clock.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_log.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane::foundation;
using namespace ostrivane::intake;
using namespace ostrivane::fuzz;

namespace {

QByteArray SpacesTrimmed(QByteArray value)
{
    while (value.startsWith(' '))
        value.remove(0, 1);
    while (value.endsWith(' '))
        value.chop(1);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString log = QDir(folder.path()).filePath(QStringLiteral("00000000.msg"));
    const QByteArray bytes = InputBytes(data, size);
    FUZZ_CHECK(WriteBytes(log, bytes));

    const FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 30)));
    for (FormPostList list : {FormPostList::Todays, FormPostList::Old, FormPostList::Deleted})
        (void)ListFormPosts(folder.path(), list, clock);
    (void)ReadLogSummary(log);
    const QByteArray text = ReadWholeTextFile(log);
    (void)ReprocessText(text);
    (void)LogMail(text);
    (void)LogOriginalMessage(text);

    const std::optional<LogHeader> header = ReadLogHeader(log);
    if (header && !bytes.isEmpty()) {
        // Marking: MessageState alone changes.
        const QByteArray state = size % 2 ? "Deleted" : "Normal";
        FUZZ_CHECK(MarkFormPosts({log}, state).isEmpty());
        LogHeader marked = *header;
        marked[LogKey::MessageState] = state;
        const std::optional<LogHeader> afterMark = ReadLogHeader(log);
        FUZZ_CHECK(afterMark && afterMark->values == marked.values);
        // Rewritten line by line, as the header writer rewrites a log.
        FUZZ_CHECK(WriteBytes(log, ReadWholeTextFile(log)));
        const std::optional<LogHeader> rewritten = ReadLogHeader(log);
        FUZZ_CHECK(rewritten && rewritten->values == marked.values);
    }

    // A header written from the parts reads back, each value on its own line with the spaces
    // around it trimmed (unless a value is the reader's mark of a key not yet read).
    const Parts parts(data, size);
    LogHeader written;
    LogHeader expected;
    bool markerFree = true;
    for (size_t k = 0; k < written.values.size(); ++k) {
        written.values[k] = parts.at(qsizetype(k));
        expected.values[k] = SpacesTrimmed(QByteArray(written.values[k]).replace('\r', ' ').replace('\n', ' '));
        markerFree = markerFree && expected.values[k] != NoRecordMarker();
    }
    FUZZ_CHECK(WriteBytes(log, parts.at(5)));
    FUZZ_CHECK(WriteLogHeader(log, written).ok());
    const std::optional<LogHeader> back = ReadLogHeader(log);
    if (markerFree)
        FUZZ_CHECK(back && back->values == expected.values);
    return 0;
}
