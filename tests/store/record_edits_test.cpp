// Saving edited rows into the record file as it is now: records appended by another writer since
// the rows were read are kept, and a file that changed in any other way is never overwritten.

#include "store/definition_file.h"
#include "store/record_edits.h"
#include "store/record_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;

namespace {

// Collects column 0 of every row, so tests can compare record order by name alone.
QList<QByteArray> Names(const RecordTable &table)
{
    QList<QByteArray> names;
    for (qsizetype row = 0; row < table.rowCount(); ++row)
        names.append(table.value(row, 0));
    return names;
}

class RecordEditsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The field of type 7 gets no column (see ColumnsComeFromTheRecordedFields), so records
        // here have two values, Name and City, which is why file() appends with a field count of
        // 2.
        const Result<QString> saved = SaveStructure(m_dir.path(), "Orders", {{"Name", 0}, {"Submit", 7}, {"City", 0}});
        ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
        definition = saved.value();
    }
    QString recordPath() const { return RecordFilePath(definition); }
    // Records with these names, filed as the parser files them (another writer's cache).
    void file(const QList<QByteArray> &names)
    {
        // A fresh cache for each call has no remembered last slot, so each append takes its place
        // from the file as it is now, as a separate writer would.
        AppendCache writer;
        for (const QByteArray &name : names)
            ASSERT_TRUE(AppendRecord(recordPath(), 2, {name, "Paris"}, writer).ok());
    }
    QByteArray bytes() const
    {
        QFile f(recordPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
    }
    // The table's origins as loaded: each row from the record of its position.
    static QList<qint64> loadedOrigins(const RecordTable &table)
    {
        QList<qint64> origins;
        for (qsizetype row = 0; row < table.rowCount(); ++row)
            origins.append(row + 1);
        return origins;
    }
    // Commits only a save that prepared; a failed commit is reported without stopping the test.
    // The prepared save is returned so its numbers and saved table can still be checked.
    Result<RecordEditSave> saveAndCommit(const RecordTable &table, const QList<qint64> &origins, const RecordFileState &state)
    {
        Result<RecordEditSave> save = RecordEditSave::prepare(definition, table, origins, state);
        if (save.ok()) {
            RecordEditSave &ready = save.value();
            EXPECT_TRUE(ready.commit().ok());
        }
        return save;
    }
    QStringList leftovers() const
    {
        // Lists files in the folder carrying the save suffix; an empty list means no temporary
        // file outlived the save.
        return QDir(m_dir.path()).entryList({QStringLiteral("*") + RecordSaveSuffix()}, QDir::Files);
    }

public:
    // Public so the Change lambdas, which get a RecordEditsTest reference, can reach the
    // definition path.
    QString definition;

private:
    QTemporaryDir m_dir;
};

TEST_F(RecordEditsTest, AnEditSavedAfterAnotherWriterFiledRecordsKeepsThem)
{
    file({"A", "B", "C", "D", "E", "F", "G", "H"});
    EditableRecords loaded = LoadEditableRecords(definition);
    ASSERT_EQ(loaded.table.rowCount(), 8);
    loaded.table.setValue(2, 1, "  Rome ");
    // These become records 9 to 11; row 9 in the reloaded table is J, still holding "Paris".
    file({"I", "J", "K"}); // filed while the table was open

    Result<RecordEditSave> save = saveAndCommit(loaded.table, loadedOrigins(loaded.table), loaded.state);
    ASSERT_TRUE(save.ok()) << save.message().toStdString();
    // No row was removed or moved, so every record keeps its number.
    EXPECT_FALSE(save->renumbers());

    const RecordTable now = LoadDatabaseRecords(definition);
    EXPECT_EQ(Names(now), (QList<QByteArray>{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"}));
    EXPECT_EQ(now.value(2, 1), "Rome");
    EXPECT_EQ(now.value(9, 1), "Paris");
    EXPECT_EQ(Names(save->savedTable()), Names(now));
    // The saved state counts the three records filed meanwhile: 8 + 3 = 11.
    EXPECT_EQ(save->savedState().records, 11);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RecordEditsTest, RemovedRowsRenumberTheRestAndRecordsFiledMeanwhileFollowBeforeTheAddedRows)
{
    file({"A", "B", "C", "D", "E", "F"});
    EditableRecords loaded = LoadEditableRecords(definition);
    QList<qint64> origins = loadedOrigins(loaded.table);
    // Rows 2 and 5 deleted, one row added by the user.
    loaded.table.removeRow(4);
    origins.removeAt(4);
    loaded.table.removeRow(1);
    origins.removeAt(1);
    loaded.table.appendRow({"New", "Oslo"});
    origins.append(AddedRow);
    file({"G", "H"});

    Result<RecordEditSave> save = saveAndCommit(loaded.table, origins, loaded.state);
    ASSERT_TRUE(save.ok()) << save.message().toStdString();
    EXPECT_TRUE(save->renumbers());
    // Indexed by old record number: A→1, B→0 (removed), C→2, D→3, E→0, F→4, G→5, H→6. The added
    // row New then follows as record 7.
    EXPECT_EQ(save->newNumbers(), (QList<qint64>{1, 0, 2, 3, 0, 4, 5, 6}));
    EXPECT_EQ(Names(LoadDatabaseRecords(definition)), (QList<QByteArray>{"A", "C", "D", "F", "G", "H", "New"}));
}

TEST_F(RecordEditsTest, ReorderedRowsAndAnUnchangedTable)
{
    file({"A", "B", "C"});
    EditableRecords loaded = LoadEditableRecords(definition);
    // An unchanged table, saved, must leave the file byte for byte as it was.
    const QByteArray before = bytes();
    {
        Result<RecordEditSave> save = saveAndCommit(loaded.table, loadedOrigins(loaded.table), loaded.state);
        ASSERT_TRUE(save.ok());
        EXPECT_FALSE(save->renumbers());
        EXPECT_EQ(bytes(), before);
    }
    loaded = LoadEditableRecords(definition);
    RecordTable swapped = loaded.table;
    swapped.clearRows();
    swapped.appendRow(loaded.table.row(2));
    swapped.appendRow(loaded.table.row(0));
    swapped.appendRow(loaded.table.row(1));
    // Row 0 came from record 3 (C), so old record 3 becomes 1, old record 1 (A) becomes 2 and old
    // record 2 (B) becomes 3.
    Result<RecordEditSave> save = saveAndCommit(swapped, {3, 1, 2}, loaded.state);
    ASSERT_TRUE(save.ok());
    EXPECT_EQ(save->newNumbers(), (QList<qint64>{2, 3, 1}));
    EXPECT_EQ(Names(LoadDatabaseRecords(definition)), (QList<QByteArray>{"C", "A", "B"}));
}

TEST_F(RecordEditsTest, AFileMissingWhenReadHasOnlyNewRecordsLater)
{
    EditableRecords loaded = LoadEditableRecords(definition);
    // existed is false, so any record found at save time was filed after the read.
    EXPECT_FALSE(loaded.state.existed);
    EXPECT_FALSE(QFile::exists(recordPath())); // reading creates nothing
    loaded.table.appendRow({"Mine", "Rome"});
    file({"Filed"});

    // The only row is an added row; "Filed" comes first because records filed meanwhile go before
    // added rows.
    Result<RecordEditSave> save = saveAndCommit(loaded.table, {AddedRow}, loaded.state);
    ASSERT_TRUE(save.ok()) << save.message().toStdString();
    EXPECT_EQ(Names(LoadDatabaseRecords(definition)), (QList<QByteArray>{"Filed", "Mine"}));
}

TEST_F(RecordEditsTest, ARowWithoutAKnownOriginIsKeptAsAnAddedRow)
{
    file({"A", "B", "C"});
    EditableRecords loaded = LoadEditableRecords(definition);
    // Row 2 claims a record the table never read, row 3 the same record as row 1.
    Result<RecordEditSave> save = saveAndCommit(loaded.table, {1, 99, 1}, loaded.state);
    ASSERT_TRUE(save.ok());
    EXPECT_EQ(save->newNumbers(), (QList<qint64>{1, 0, 0}));
    EXPECT_EQ(Names(LoadDatabaseRecords(definition)), (QList<QByteArray>{"A", "B", "C"}));
}

TEST_F(RecordEditsTest, RemovingEveryRecordRemovesTheFile)
{
    file({"A", "B"});
    EditableRecords loaded = LoadEditableRecords(definition);
    loaded.table.clearRows();
    Result<RecordEditSave> save = saveAndCommit(loaded.table, {}, loaded.state);
    ASSERT_TRUE(save.ok());
    EXPECT_FALSE(QFile::exists(recordPath()));
    // Both old records map to 0, since no row survives.
    EXPECT_EQ(save->newNumbers(), (QList<qint64>{0, 0}));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RecordEditsTest, ASaveDroppedBeforeCommitLeavesTheFileAsItWas)
{
    file({"A", "B"});
    EditableRecords loaded = LoadEditableRecords(definition);
    loaded.table.removeRow(0);
    const QByteArray before = bytes();
    {
        // Prepare alone already writes a temporary file beside the record file.
        Result<RecordEditSave> save = RecordEditSave::prepare(definition, loaded.table, {2}, loaded.state);
        ASSERT_TRUE(save.ok());
        EXPECT_TRUE(QFile::exists(save->temporaryPath()));
    }
    // Dropping the save without commit leaves the record file unchanged and removes its temporary
    // file.
    EXPECT_EQ(bytes(), before);
    EXPECT_TRUE(leftovers().isEmpty());
}

// One refused case: make changes the file after the load, and code is the status prepare must then
// return.
struct Change
{
    const char *name;
    std::function<void(RecordEditsTest &)> make;
    int code;
};

// Cases print by name.
void PrintTo(const Change &c, std::ostream *os)
{
    *os << c.name;
}

class RecordEditsRefusedTest : public RecordEditsTest, public ::testing::WithParamInterface<Change>
{
};

TEST_P(RecordEditsRefusedTest, AFileChangedOtherwiseIsNeverWritten)
{
    file({"A", "B", "C"});
    EditableRecords loaded = LoadEditableRecords(definition);
    // An edit gives the save something to write, so a refusal cannot come from an empty change.
    loaded.table.setValue(0, 0, "Edited");
    GetParam().make(*this);
    // Taken after make, so the check is that the refused save left the changed file alone.
    const QByteArray before = bytes();

    Result<RecordEditSave> save = RecordEditSave::prepare(definition, loaded.table, {1, 2, 3}, loaded.state);
    ASSERT_FALSE(save.ok());
    EXPECT_EQ(save.status().code(), GetParam().code) << save.message().toStdString();
    EXPECT_EQ(bytes(), before);
    EXPECT_TRUE(leftovers().isEmpty());
    // Following the file is refused the same way.
    RecordFileState state = loaded.state;
    const auto appended = ReadAppendedRecords(definition, state);
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.status().code(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RecordEditsRefusedTest,
    ::testing::Values(
        Change{"RewrittenByAnotherProgram",
               [](RecordEditsTest &t) {
                   RecordTable table = LoadDatabaseRecords(t.definition);
                   // The content stays the same, yet a rewrite leaves a new file at the path, and
                   // that alone counts as replaced.
                   ASSERT_TRUE(RewriteRecords(RecordFilePath(t.definition), table).ok());
               },
               RecordFileReplaced},
        Change{"ShortenedInPlace",
               [](RecordEditsTest &t) { ASSERT_TRUE(QFile::resize(RecordFilePath(t.definition), 128 * 2)); },
               RecordFileReplaced},
        Change{"Removed", [](RecordEditsTest &t) { ASSERT_TRUE(QFile::remove(RecordFilePath(t.definition))); },
               RecordFileReplaced},
        Change{"FieldAdded",
               [](RecordEditsTest &t) {
                   const QString folder = QFileInfo(t.definition).absolutePath();
                   // Three columns now, so the appended record carries three values.
                   ASSERT_TRUE(SaveStructure(folder, "Orders", {{"Name", 0}, {"City", 0}, {"Town", 0}}).ok());
                   AppendCache writer;
                   ASSERT_TRUE(AppendRecord(RecordFilePath(t.definition), 3, {"X", "Y", "Z"}, writer).ok());
               },
               RecordStructureChanged},
        Change{"FieldTypeChanged",
               [](RecordEditsTest &t) {
                   const QString folder = QFileInfo(t.definition).absolutePath();
                   // City's type goes from 0 to 1 while the field count stays two.
                   ASSERT_TRUE(SaveStructure(folder, "Orders", {{"Name", 0}, {"City", 1}}).ok());
               },
               RecordStructureChanged}),
    [](const ::testing::TestParamInfo<Change> &info) { return std::string(info.param.name); });

TEST_F(RecordEditsTest, FollowingTheFileReadsOnlyWhatWasFiledSince)
{
    file({"A", "B"});
    EditableRecords loaded = LoadEditableRecords(definition);
    file({"C", "D"});
    Result<QList<QList<QByteArray>>> appended = ReadAppendedRecords(definition, loaded.state);
    ASSERT_TRUE(appended.ok());
    EXPECT_EQ(appended.value(), (QList<QList<QByteArray>>{{"C", "Paris"}, {"D", "Paris"}}));
    // The state moved from 2 to 4 records, so the next call finds nothing new.
    EXPECT_EQ(loaded.state.records, 4);
    appended = ReadAppendedRecords(definition, loaded.state);
    ASSERT_TRUE(appended.ok());
    EXPECT_TRUE(appended->isEmpty());

    // A save after following keeps the followed records where they are, and nothing twice.
    RecordTable table = loaded.table;
    table.appendRow({"C", "Paris"});
    table.appendRow({"D", "Paris"});
    // Rows 3 and 4 name records C and D that were already followed, so the save keeps them in
    // place and appends nothing twice.
    Result<RecordEditSave> save = saveAndCommit(table, {1, 2, 3, 4}, loaded.state);
    ASSERT_TRUE(save.ok());
    EXPECT_EQ(Names(LoadDatabaseRecords(definition)), (QList<QByteArray>{"A", "B", "C", "D"}));
}

} // namespace
