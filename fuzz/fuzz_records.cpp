// Feeds arbitrary bytes to the record readers as a record file of 1 to 4 values per record, then
// appends a record made from the input and rewrites the table: every reader sees the same
// values; an append becomes the last record and changes nothing before it (damage still shows);
// a rewrite reloads undamaged with the values as stored.

#include "fuzz_support.h"

#include "store/definition_file.h"
#include "store/record_file.h"
#include "store/record_view.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::fuzz;

namespace {

RecordTable Load(const QString &recordPath, int p)
{
    RecordTable table;
    for (int j = 1; j <= p; ++j) {
        table.fieldNames.append("F" + QByteArray::number(j));
        table.fieldTypes.append(0);
    }
    (void)LoadRecords(recordPath, table);
    return table;
}

// The table, the mapped reader, the condition engine's view and the single-value read agree.
void CheckReadersAgree(const QString &definitionPath, const QString &recordPath, int p, const RecordTable &table)
{
    const RecordReader reader(recordPath, p);
    const RecordView view(definitionPath, recordPath);
    const qint64 count = RecordCount(recordPath, p);
    FUZZ_CHECK(reader.recordCount() == count);
    FUZZ_CHECK(view.recordCount() == count);
    FUZZ_CHECK(table.rowCount() == count);
    FUZZ_CHECK(LastRecordSlot(recordPath, p) == count * p);
    for (qint64 r = 1; r <= count + 1; ++r) {
        for (int j = 1; j <= p; ++j) {
            const QByteArray value = reader.value(r, j);
            if (r <= count)
                FUZZ_CHECK(table.value(r - 1, j - 1) == value);
            else
                FUZZ_CHECK(value.isEmpty());
            FUZZ_CHECK(view.value(r, j - 1) == value);
            FUZZ_CHECK(ReadRecordValue(recordPath, p, r, j) == value);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const Parts parts(data, size);
    const int p = 1 + parts.byte(0) % 4;
    const QString definitionPath = QDir(folder.path()).filePath(QStringLiteral("Db.ddb"));
    const QString recordPath = RecordFilePath(definitionPath);
    std::vector<FieldDefinition> fields;
    for (int j = 1; j <= p; ++j)
        fields.push_back({"F" + QByteArray::number(j), 0});
    FUZZ_CHECK(WriteBytes(definitionPath, EncodeDefinition("Db", fields)));
    // The first part (its first byte aside) is the file; the next ones the appended values.
    const QByteArray file = parts.rest(0);
    FUZZ_CHECK(WriteBytes(recordPath, file));

    const RecordTable before = Load(recordPath, p);
    CheckReadersAgree(definitionPath, recordPath, p, before);

    QList<QByteArray> values;
    for (qsizetype i = 1; i < parts.size() && values.size() < p; ++i)
        values.append(parts.at(i));
    {
        AppendCache cache;
        const Result<qint64> appended = AppendRecord(recordPath, p, values, cache);
        FUZZ_CHECK(appended.ok());
        FUZZ_CHECK(appended.value() == before.rowCount() + 1);
    }
    const RecordTable after = Load(recordPath, p);
    CheckReadersAgree(definitionPath, recordPath, p, after);
    FUZZ_CHECK(after.rowCount() == before.rowCount() + 1);
    // Damage stays visible: a torn slot is never completed into a value.
    if (before.damaged)
        FUZZ_CHECK(after.damaged);
    for (qsizetype r = 0; r < before.rowCount(); ++r)
        FUZZ_CHECK(after.row(r) == before.row(r));
    const QList<QByteArray> last = after.row(after.rowCount() - 1);
    for (int j = 0; j < p; ++j) {
        const QByteArray given = values.value(j);
        if (given.size() <= MaxAppendedValueBytes)
            FUZZ_CHECK(last.at(j) == given);
        else
            FUZZ_CHECK(last.at(j).size() <= MaxAppendedValueBytes && given.startsWith(last.at(j)));
    }

    // The view's save: the rows as stored, read back whole.
    FUZZ_CHECK(RewriteRecords(recordPath, after).ok());
    const RecordTable rewritten = Load(recordPath, p);
    CheckReadersAgree(definitionPath, recordPath, p, rewritten);
    FUZZ_CHECK(!rewritten.damaged);
    FUZZ_CHECK(rewritten.incompleteRecord == 0);
    FUZZ_CHECK(rewritten.rowCount() == after.rowCount());
    for (qsizetype r = 0; r < after.rowCount(); ++r)
        for (int j = 0; j < p; ++j)
            FUZZ_CHECK(rewritten.value(r, j) == StoredRecordValue(after.value(r, j)));
    return 0;
}
