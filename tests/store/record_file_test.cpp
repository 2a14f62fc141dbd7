#include "foundation/status_sink.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "store/slot_bytes.h"
#include "store/text_slot.h"

#include <QFileInfo>

#include <algorithm>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <malloc.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

TEST(RecordColumnHeadingsTest, RecordNumberThenFieldNamesCapitalised)
{
    RecordTable table;
    table.fieldNames = {"name", "Email", "\xC3\xB8re", "", "2nd"};
    EXPECT_EQ(RecordColumnHeadings(table),
              (QStringList{QStringLiteral("Record No."), QStringLiteral("Name"), QStringLiteral("Email"),
                           QString::fromUtf8("\xC3\x98re"), QString(), QStringLiteral("2nd")}));
}

class RecordFileTest : public ::testing::Test
{
protected:
    QString recordPath() const { return m_dir.filePath(QStringLiteral("Clients.dbe")); }
    QByteArray fileBytes() const { return ReadFile(recordPath()); }

    // A table with p columns loaded from the record file.
    RecordTable load(int p) const
    {
        RecordTable table;
        for (int j = 1; j <= p; ++j) {
            table.fieldNames.append("F" + QByteArray::number(j));
            table.fieldTypes.append(0);
        }
        (void)LoadRecords(recordPath(), table);
        return table;
    }

    QTemporaryDir m_dir;
    AppendCache m_cache;
};

QList<QList<QByteArray>> RowsOf(const RecordTable &table)
{
    QList<QList<QByteArray>> rows;
    for (qsizetype r = 0; r < table.rowCount(); ++r)
        rows.append(table.row(r));
    return rows;
}

class RecordingSink : public StatusSink
{
public:
    void SetStatusText(const QString &) override {}
    void SetProgressText(const QString &text) override { texts.append(text); }
    QStringList texts;
};

TEST_F(RecordFileTest, TwoRecordsFillSixSlotsAndTheThirdGoesToSlotsSevenToNine)
{
    EXPECT_EQ(AppendRecord(recordPath(), 3, {"Ann", "ann@example.org", "30"}, m_cache).value(), 1);
    EXPECT_EQ(AppendRecord(recordPath(), 3, {"Bob", "bob@example.org", "41"}, m_cache).value(), 2);
    EXPECT_EQ(fileBytes(), Slots({"Ann", "ann@example.org", "30", "Bob", "bob@example.org", "41"}));
    EXPECT_EQ(fileBytes().size(), 5 * 128 + 4 + 2);
    EXPECT_EQ(LastRecordSlot(recordPath(), 3), 6);
    EXPECT_EQ(m_cache.lastSlot(), 6);

    // A fresh cache recounts the file and lands in the same place.
    AppendCache fresh;
    EXPECT_EQ(AppendRecord(recordPath(), 3, {"Cy", "cy@example.org", "5"}, fresh).value(), 3);
    const QByteArray bytes = fileBytes();
    EXPECT_EQ(bytes.mid(6 * 128, 128), Slot("Cy"));
    EXPECT_EQ(bytes.mid(7 * 128, 128), Slot("cy@example.org"));
    EXPECT_EQ(bytes.mid(8 * 128), Slot("5", true));
    EXPECT_EQ(LastRecordSlot(recordPath(), 3), 9);
    EXPECT_EQ(fresh.path(), recordPath());
    EXPECT_EQ(fresh.lastSlot(), 9);
}

TEST_F(RecordFileTest, IncompleteLastRecordReadsEmptyAndNextAppendFollowsIt)
{
    ASSERT_TRUE(WriteFile(recordPath(), Slots({"Ann", "a@x", "30", "Bob"})));
    EXPECT_EQ(LastRecordSlot(recordPath(), 3), 6);
    const RecordTable table = load(3);
    EXPECT_FALSE(table.damaged);
    EXPECT_EQ(RowsOf(table), (QList<QList<QByteArray>>{{"Ann", "a@x", "30"}, {"Bob", "", ""}}));
    // A write cut short is not silent: the record that lacks slots is named.
    EXPECT_EQ(table.incompleteRecord, 2);
    EXPECT_EQ(IncompleteRecordWarning(table),
              QStringLiteral("WARNING: record 2 is incomplete: the file ends after 1 of its 3 values, so the missing "
                             "ones show as empty."));

    EXPECT_EQ(AppendRecord(recordPath(), 3, {"Cy", "c@x", "5"}, m_cache).value(), 3);
    // The missing values become empty text slots, so the file reads back without damage.
    EXPECT_EQ(fileBytes(), Slots({"Ann", "a@x", "30", "Bob", "", "", "Cy", "c@x", "5"}));
    EXPECT_FALSE(load(3).damaged);
    EXPECT_EQ(load(3).incompleteRecord, 0);
}

TEST_F(RecordFileTest, DamagedSlotsWarnWhileReadableValuesLoad)
{
    struct Case
    {
        const char *label;
        QByteArray bytes;
        QList<QList<QByteArray>> rows;
    };
    const Case cases[] = {
        {"length over 124", Slot("a") + Slot("zzz", false, 8, 200) + Slot("c") + Slot("d", true),
         {{"a", ""}, {"c", "d"}}},
        {"tag not 8 is read as text", Slot("a") + Slot("b", false, 2) + Slot("c", true), {{"a", "b"}, {"c", ""}}},
        {"file ends inside a slot header", Slot("a") + Slot("b") + QByteArray("\x08\x00", 2),
         {{"a", "b"}, {"", ""}}},
        {"file ends inside a text", Slot("a") + Slot("b") + Slot("cdef", true).left(6), {{"a", "b"}, {"cd", ""}}},
        {"zeroed slot", Slot("a") + QByteArray(128, '\0') + Slot("c", true), {{"a", ""}, {"c", ""}}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteFile(recordPath(), c.bytes));
        RecordTable table = load(2);
        EXPECT_TRUE(table.damaged) << c.label;
        EXPECT_EQ(RowsOf(table), c.rows) << c.label;
    }
}

// A power cut during a write leaves the file ending inside its last slot. The next append must
// not pad that slot into a value with NUL bytes in it: the damage still shows, the surviving text
// is kept, and the new record is whole behind it.
TEST_F(RecordFileTest, AppendAfterATornSlotKeepsItDamaged)
{
    struct Case
    {
        const char *label;
        QByteArray bytes;
        QByteArray tornValue; // what the torn slot reads as after the append
    };
    const Case cases[] = {
        {"inside the text", Slot("a") + Slot("b") + Slot("cdef", true).left(6), "cd"},
        {"right after the header", Slot("a") + Slot("b") + Slot("cdef", true).left(4), ""},
        {"inside the length", Slot("a") + Slot("b") + Slot("cdef", true).left(3), ""},
        {"inside the tag", Slot("a") + Slot("b") + Slot("cdef", true).left(1), ""},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteFile(recordPath(), c.bytes));
        ASSERT_TRUE(load(2).damaged) << c.label;
        AppendCache cache;
        EXPECT_EQ(AppendRecord(recordPath(), 2, {"Dee", "d@x"}, cache).value(), 3) << c.label;
        const RecordTable table = load(2);
        EXPECT_TRUE(table.damaged) << c.label;
        EXPECT_EQ(RowsOf(table), (QList<QList<QByteArray>>{{"a", "b"}, {c.tornValue, ""}, {"Dee", "d@x"}})) << c.label;
        EXPECT_EQ(fileBytes().size() % 128, 4 + 3) << c.label;
        // The single-value readers agree with the table.
        EXPECT_EQ(ReadRecordValue(recordPath(), 2, 2, 1), c.tornValue) << c.label;
        EXPECT_EQ(ReadRecordValue(recordPath(), 2, 3, 2), "d@x") << c.label;
    }
}

TEST_F(RecordFileTest, AppendCutsLongValuesAtCharacterBoundary)
{
    const QByteArray accented = QByteArray(119, 'a') + "\xC3\xA9";   // 121 bytes, é spans 120-121
    const QByteArray spaced = "  padded  ";
    ASSERT_TRUE(AppendRecord(recordPath(), 3, {accented, spaced}, m_cache).ok());
    // Values are cut, never trimmed; a missing value is empty.
    EXPECT_EQ(fileBytes(), Slots({QByteArray(119, 'a'), spaced, ""}));
}

TEST_F(RecordFileTest, CacheIsRecountedWhenAnotherWriterChangedTheFile)
{
    struct Case
    {
        const char *label;
        bool replace; // a new file at the path, as a rewrite through a rename leaves it
        QByteArray bytes;
        qint64 record;
    };
    const Case cases[] = {
        {"rewritten in place, shorter", false, Slots({"x", "y"}), 2},
        {"replaced by a new file", true, Slots({"x1", "y1", "x2", "y2"}), 3},
        {"replaced by an empty file", true, QByteArray(), 1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(AppendRecord(recordPath(), 2, {"a", "b"}, m_cache).ok()) << c.label;
        ASSERT_TRUE(AppendRecord(recordPath(), 2, {"c", "d"}, m_cache).ok()) << c.label;
        if (c.replace) {
            ASSERT_TRUE(QFile::remove(recordPath()));
        }
        ASSERT_TRUE(WriteFile(recordPath(), c.bytes));
        EXPECT_EQ(AppendRecord(recordPath(), 2, {"e", "f"}, m_cache).value(), c.record) << c.label;
        // The earlier last slot gets its filler, then the new record follows.
        QByteArray expected = c.bytes;
        expected.append(QByteArray((128 - expected.size() % 128) % 128, '\0'));
        EXPECT_EQ(fileBytes(), expected + Slots({"e", "f"})) << c.label;
    }
}

TEST_F(RecordFileTest, RewriteTrimsCutsAndRenumbers)
{
    AppendCache cache;
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"old", "record"}, cache).ok());
    RecordTable table = load(2);
    table.clearRows();
    table.appendRow({"  first  ", "one"});
    table.appendRow({"second", QByteArray(123, 'b') + "\xE2\x82\xAC"}); // € would end at byte 126
    table.appendRow({"third", "three"});
    table.removeRow(0);
    table.setValue(1, 1, "3");
    ASSERT_TRUE(RewriteRecords(recordPath(), table, &cache).ok());
    EXPECT_TRUE(cache.isEmpty());
    EXPECT_EQ(fileBytes(), Slots({"second", QByteArray(123, 'b'), "third", "3"}));

    RecordTable trimmed = load(2);
    trimmed.clearRows();
    trimmed.appendRow({"  first  ", "one"});
    ASSERT_TRUE(RewriteRecords(recordPath(), trimmed).ok());
    EXPECT_EQ(fileBytes(), Slots({"first", "one"}));
}

TEST_F(RecordFileTest, RewritingAnEmptyTableDeletesTheFile)
{
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"a", "b"}, m_cache).ok());
    RecordTable table = load(2);
    ASSERT_EQ(table.rowCount(), 1);
    table.removeRow(0);
    ASSERT_TRUE(RewriteRecords(recordPath(), table).ok());
    EXPECT_FALSE(QFileInfo::exists(recordPath()));
    EXPECT_TRUE(RewriteRecords(recordPath(), RecordTable()).ok()); // nothing to delete
}

TEST_F(RecordFileTest, MissingFileAndNoRecordedFields)
{
    EXPECT_EQ(LastRecordSlot(recordPath(), 3), 0);
    EXPECT_EQ(load(3).rowCount(), 0);
    EXPECT_FALSE(load(3).damaged);

    ASSERT_TRUE(WriteFile(recordPath(), Slots({"a", "b"})));
    EXPECT_EQ(LastRecordSlot(recordPath(), 0), 0);
    EXPECT_EQ(load(0).rowCount(), 0);
    EXPECT_FALSE(AppendRecord(recordPath(), 0, {"x"}, m_cache).ok());
    EXPECT_EQ(fileBytes(), Slots({"a", "b"}));
}

TEST_F(RecordFileTest, SingleValuesByRecordAndField)
{
    ASSERT_TRUE(WriteFile(recordPath(), Slots({"Ann", "a@x", "30", "Bob"})));
    const RecordReader reader(recordPath(), 3);
    EXPECT_EQ(reader.recordCount(), 2);
    struct Case
    {
        qint64 record;
        int field;
        QByteArray value;
    };
    const Case cases[] = {{1, 1, "Ann"}, {1, 3, "30"}, {2, 1, "Bob"}, {2, 2, ""}, {3, 1, ""}, {1, 4, ""}, {0, 1, ""}};
    for (const Case &c : cases) {
        EXPECT_EQ(reader.value(c.record, c.field), c.value) << c.record << "," << c.field;
        EXPECT_EQ(ReadRecordValue(recordPath(), 3, c.record, c.field), c.value) << c.record << "," << c.field;
    }
    EXPECT_EQ(RecordReader(m_dir.filePath(QStringLiteral("none.dbe")), 3).recordCount(), 0);
}

TEST_F(RecordFileTest, LoadReportsProgressEveryTenthRecordThenClears)
{
    for (int r = 1; r <= 25; ++r)
        ASSERT_TRUE(AppendRecord(recordPath(), 1, {QByteArray::number(r)}, m_cache).ok());
    RecordTable table;
    table.fieldNames = {"N"};
    RecordingSink sink;
    EXPECT_TRUE(LoadRecords(recordPath(), table, &sink));
    EXPECT_EQ(table.rowCount(), 25);
    EXPECT_EQ(table.value(24, 0), QByteArray("25"));
    EXPECT_EQ(sink.texts, (QStringList{QStringLiteral("Reading 10 of 25. . ."), QStringLiteral("Reading 20 of 25. . ."),
                                       QString()}));
}

TEST_F(RecordFileTest, ColumnsComeFromTheRecordedFields)
{
    const Result<QString> saved =
        SaveStructure(m_dir.path(), "Clients", {{"name", 0}, {"Submit", 7}, {"Email", 1}});
    ASSERT_TRUE(saved.ok());
    AppendCache cache;
    ASSERT_TRUE(AppendRecord(RecordFilePath(saved.value()), 2, {"Ann", "a@x"}, cache).ok());
    const RecordTable table = LoadDatabaseRecords(saved.value());
    EXPECT_EQ(table.fieldNames, (QList<QByteArray>{"name", "Email"}));
    EXPECT_EQ(table.fieldTypes, (QList<int>{0, 1}));
    EXPECT_EQ(RowsOf(table), (QList<QList<QByteArray>>{{"Ann", "a@x"}}));
}

} // namespace

TEST_F(RecordFileTest, BufferedAppendsReachTheFileOnFlushWithTheSameBytes)
{
    AppendCache through;
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"Ann", "a@x"}, through).ok());
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"Bob", "b@x"}, through).ok());
    through.clear();
    const QByteArray expected = fileBytes();
    ASSERT_TRUE(QFile::remove(recordPath()));

    AppendCache buffered;
    buffered.setMode(AppendCache::Mode::Buffered);
    const Result<qint64> first = AppendRecord(recordPath(), 2, {"Ann", "a@x"}, buffered);
    const Result<qint64> second = AppendRecord(recordPath(), 2, {"Bob", "b@x"}, buffered);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(second.value(), 2);
    EXPECT_TRUE(fileBytes().isEmpty()) << "nothing is written before a block fills or a flush";
    ASSERT_TRUE(buffered.flush().ok());
    EXPECT_EQ(fileBytes(), expected);
}

// An import's run of records, written block after block, gives the bytes written out by hand:
// values cut to 120 bytes, missing values empty, each record behind the last whole.
TEST_F(RecordFileTest, BufferedRunOverManyBlocksGivesTheGoldenBytes)
{
    AppendCache buffered;
    buffered.setMode(AppendCache::Mode::Buffered);
    constexpr int Records = 2500; // about 940 kB: several blocks
    QList<QByteArray> texts;
    for (int r = 1; r <= Records; ++r) {
        QList<QByteArray> values = {"r" + QByteArray::number(r), r % 7 == 0 ? QByteArray(130, 'x') : QByteArray("v"),
                                    r % 5 == 0 ? QByteArray() : QByteArray(r % 124, 'z')};
        if (r % 11 == 0)
            values.removeLast(); // filed empty
        const Result<qint64> number = AppendRecord(recordPath(), 3, values, buffered);
        ASSERT_TRUE(number.ok()) << r;
        ASSERT_EQ(number.value(), r);
        for (int j = 0; j < 3; ++j)
            texts += values.value(j).left(MaxAppendedValueBytes);
    }
    ASSERT_TRUE(buffered.flush().ok());
    EXPECT_EQ(buffered.pendingRecords(), 0);
    const QByteArray bytes = fileBytes();
    const QByteArray golden = Slots(texts);
    ASSERT_EQ(bytes.size(), golden.size());
    EXPECT_TRUE(bytes == golden) << "first difference at byte "
                                 << std::mismatch(bytes.begin(), bytes.end(), golden.begin()).first - bytes.begin();
}

// A buffered run and a writer that appends one record at a time share one record file: each
// write takes its place from the file under the lock, so no slot is shifted.
TEST_F(RecordFileTest, BufferedBlockFollowsWhatAnotherWriterAppendedMeanwhile)
{
    AppendCache buffered;
    buffered.setMode(AppendCache::Mode::Buffered);
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"imp1", "a"}, buffered).ok());
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"imp2", "b"}, buffered).ok());
    AppendCache through;
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"parsed", "c"}, through).ok());
    ASSERT_TRUE(buffered.flush().ok());
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"parsed2", "d"}, through).ok());
    EXPECT_EQ(fileBytes(), Slots({"parsed", "c", "imp1", "a", "imp2", "b", "parsed2", "d"}));
    EXPECT_EQ(buffered.lastSlot(), 6);
    EXPECT_EQ(through.lastSlot(), 8);
}

// A rewrite replaces the file by a rename; records still pending go to the new file.
TEST_F(RecordFileTest, PendingRecordsReachTheFileThatARewriteLeft)
{
    AppendCache buffered;
    buffered.setMode(AppendCache::Mode::Buffered);
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"one", "1"}, buffered).ok());
    ASSERT_TRUE(buffered.flush().ok());
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"two", "2"}, buffered).ok());

    RecordTable edited = load(2);
    ASSERT_EQ(edited.rowCount(), 1);
    edited.setValue(0, 0, "ONE");
    ASSERT_TRUE(RewriteRecords(recordPath(), edited).ok());
    ASSERT_TRUE(buffered.flush().ok());
    EXPECT_EQ(fileBytes(), Slots({"ONE", "1", "two", "2"}));

    // The same after a rewrite that deleted the file.
    ASSERT_TRUE(AppendRecord(recordPath(), 2, {"three", "3"}, buffered).ok());
    ASSERT_TRUE(RewriteRecords(recordPath(), load(0)).ok());
    ASSERT_TRUE(buffered.flush().ok());
    EXPECT_EQ(fileBytes(), Slots({"three", "3"}));
}

// Heap bytes in use now (the main arena and the large blocks malloc maps by themselves).
static qint64 HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// A database of a hundred thousand records is a million values: the table must cost little more
// than their text, not a separately allocated value each, and must read every block of the file.
TEST_F(RecordFileTest, ALargeTableCostsLittleMoreThanItsText)
{
    const int p = 10;
    const int records = 20000; // 200,000 slots: many read blocks, the last one short
    const auto valueOf = [](int r, int j) { return "v" + QByteArray::number(r) + "-" + QByteArray::number(j); };
    QByteArray bytes;
    qint64 textBytes = 0;
    for (int r = 1; r <= records; ++r)
        for (int j = 1; j <= p; ++j) {
            const QByteArray value = valueOf(r, j);
            textBytes += value.size();
            AppendSlot(bytes, value, r == records && j == p ? SlotEnd::Last : SlotEnd::Padded);
        }
    ASSERT_TRUE(WriteFile(recordPath(), bytes));
    bytes = QByteArray();

    const qint64 before = HeapInUse();
    const RecordTable table = load(p);
    const qint64 used = HeapInUse() - before;
    ASSERT_EQ(table.rowCount(), records);
    EXPECT_FALSE(table.damaged);
    for (const int r : {1, 819, 820, 821, 8192, 19999, 20000})
        for (const int j : {1, 7, p})
            EXPECT_EQ(table.value(r - 1, j - 1), valueOf(r, j)) << r << " " << j;
    // About 9 bytes of text per value here; a separate allocation per value costs over 60.
    const qint64 values = qint64(records) * p;
    EXPECT_LT(used, textBytes + values * 12) << used / values << " bytes per value";
}

// Edits, removals and appends in any mix leave every other value as it was, and a table edited
// over and over does not grow without end.
TEST_F(RecordFileTest, EditsRemovalsAndAppendsKeepEveryOtherValue)
{
    RecordTable table;
    table.fieldNames = {"A", "B", "C"};
    QList<QList<QByteArray>> expected;
    for (int r = 0; r < 300; ++r) {
        const QList<QByteArray> row{"a" + QByteArray::number(r), r % 7 ? QByteArray() : "b" + QByteArray::number(r),
                                    QByteArray(r % 125, 'c')};
        table.appendRow(row);
        expected.append(row);
    }
    quint32 seed = 7;
    const auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % quint32(below));
    };
    for (int step = 0; step < 20000; ++step) {
        const int rows = int(expected.size());
        switch (next(10)) {
        case 0: { // a run of rows
            const int row = next(rows), count = 1 + next(3);
            table.removeRows(row, count);
            expected.remove(row, qMin(count, rows - row));
            break;
        }
        case 1: { // rows here and there
            QList<bool> keep(rows, true);
            for (int k = 0; k < 3; ++k)
                keep[next(rows)] = false;
            table.keepRows(keep);
            for (int row = rows - 1; row >= 0; --row)
                if (!keep.at(row))
                    expected.removeAt(row);
            break;
        }
        case 2: {
            const QList<QByteArray> row{"new" + QByteArray::number(step), {}, "x"};
            table.appendRow(row);
            expected.append(row);
            break;
        }
        default: { // an edit, sometimes to a value longer than a slot takes
            const int row = next(rows), column = next(3);
            const QByteArray value = QByteArray(next(200), char('d' + step % 20)) + QByteArray::number(step);
            table.setValue(row, column, value);
            expected[row][column] = value;
            // An edit that copies a value of the same table.
            const int other = next(rows);
            table.setValue(other, 2, table.text(row, column));
            expected[other][2] = value;
        }
        }
        if (expected.size() < 50) {
            for (int r = 0; r < 100; ++r) {
                const QList<QByteArray> row{"refill", QByteArray::number(r), {}};
                table.appendRow(row);
                expected.append(row);
            }
        }
        ASSERT_EQ(table.rowCount(), expected.size()) << step;
    }
    EXPECT_EQ(RowsOf(table), expected);
    qint64 text = 0;
    for (const QList<QByteArray> &row : expected)
        for (const QByteArray &value : row)
            text += value.size();
    EXPECT_LT(table.storageBytes(), 4 * text + (2 << 20));
    table.removeRows(0, table.rowCount());
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.value(0, 0), QByteArray());
}

