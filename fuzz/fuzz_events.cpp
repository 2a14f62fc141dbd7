// Feeds arbitrary bytes to the event file reader and checker, events written from the input's
// values to the reader, one value set into them, and conditions from the input to the condition
// engine over a small database: what the checker accepts the reader reads; 13 values written
// read back the same; setting one value changes that value alone; the records a condition
// picks are among the candidates, in their order.

#include "fuzz_support.h"

#include "events/condition_engine.h"
#include "events/event_file.h"
#include "events/event_lines.h"
#include "foundation/clock.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::store;
using namespace ostrivane::fuzz;

namespace {

// A value as it reads back: its lines, whatever ended them, joined by CR LF.
QByteArray AsReadBack(const QByteArray &value)
{
    return JoinEventLines(SplitEventLines(value, TrailingLine::Keep));
}

bool SameEvent(const std::optional<MessageEvent> &a, const std::optional<MessageEvent> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->timingText == b->timingText && a->values == b->values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString eventPath = QDir(folder.path()).filePath(QStringLiteral("00000000.evt"));
    const QByteArray bytes = InputBytes(data, size);

    // The input as an event file.
    const std::optional<MessageEvent> parsed = ParseEventText(bytes);
    if (CheckEventText(bytes).ok())
        FUZZ_CHECK(parsed.has_value());
    if (parsed)
        (void)CheckListableEvent(*parsed);
    FUZZ_CHECK(WriteBytes(eventPath, bytes));
    FUZZ_CHECK(SameEvent(ReadEventFile(eventPath), parsed));
    FUZZ_CHECK(CheckEventFile(eventPath).ok() == CheckEventText(bytes).ok());

    // Parts: choices, condition lines, the 13 values, a value to set, two record values.
    const Parts parts(data, size);
    static const QByteArray kinds[] = {SendNowKind, SendLaterKind, ConditionalKind};
    QList<QByteArray> conditionLines = SplitEventLines(parts.at(1), TrailingLine::Drop);
    conditionLines.removeAll(BlockSeparator); // a separator line would end the timing block
    const QByteArray kind = kinds[parts.byte(0) % 3];
    std::array<QByteArray, EventValueCount> values;
    for (int k = 0; k < EventValueCount; ++k)
        values[size_t(k)] = parts.at(2 + k);

    const QByteArray written = EventFileText(kind + "\r\n" + JoinEventLines(conditionLines), values);
    const std::optional<MessageEvent> read = ParseEventText(written);
    FUZZ_CHECK(read.has_value());
    for (int k = 0; k < EventValueCount; ++k)
        FUZZ_CHECK(read->values[size_t(k)] == AsReadBack(values[size_t(k)]));

    const int key = parts.rest(0).isEmpty() ? 0 : quint8(parts.rest(0).at(0)) % EventValueCount;
    const QByteArray newValue = parts.at(2 + EventValueCount);
    const std::optional<MessageEvent> set = ParseEventText(SetEventValueInText(written, EventKey(key), newValue));
    FUZZ_CHECK(set.has_value());
    FUZZ_CHECK(set->timingText == read->timingText);
    for (int k = 0; k < EventValueCount; ++k)
        FUZZ_CHECK(set->values[size_t(k)] == (k == key ? AsReadBack(newValue) : read->values[size_t(k)]));

    // Conditions over three records of two fields.
    const QByteArray timing = ConditionalKind + '=' + conditionLines.join("\r\n");
    (void)ParseClauses(timing);
    const QString definitionPath = QDir(folder.path()).filePath(QStringLiteral("Db.ddb"));
    const QString recordPath = RecordFilePath(definitionPath);
    FUZZ_CHECK(WriteBytes(definitionPath, EncodeDefinition("Db", {{"A", 0}, {"B", 2}})));
    QFile::remove(recordPath);
    {
        AppendCache cache;
        const QByteArray a = parts.at(3 + EventValueCount);
        const QByteArray b = parts.at(4 + EventValueCount);
        for (const QList<QByteArray> &record : {QList<QByteArray>{a, b}, QList<QByteArray>{b, a}, QList<QByteArray>{}})
            FUZZ_CHECK(AppendRecord(recordPath, 2, record, cache).ok());
    }
    const FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 30)));
    const QByteArray candidates = "3,1,2,";
    const QByteArray matched = MatchConditions(recordPath, definitionPath, candidates, timing, clock);
    qsizetype from = 0;
    for (const QByteArray &number : matched.split(',')) {
        if (number.isEmpty())
            continue;
        const qsizetype at = candidates.indexOf(number + ',', from);
        FUZZ_CHECK(at >= 0 && (at == 0 || candidates.at(at - 1) == ','));
        from = at + number.size() + 1;
    }
    return 0;
}
