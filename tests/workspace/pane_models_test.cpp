/*
 * Exercises the workspace's list models: RecordTableModel over a database's records,
 * FormPostListModel over logged form posts, and EventListModel over event files. Every model runs
 * under a QAbstractItemModelTester in fatal mode, so each inconsistent signal sequence aborts the
 * test. Record tests load an Orders database from a DataFolder, edit and delete rows in the model,
 * and write them back only through Workspace::saveRecordEdits. Form post tests write log files
 * straight into the form posts folder and list them against a fixed clock, including following
 * later changes in the background or at once. Event tests write event files and list them by
 * status.
 */
#include "common/event_fixtures.h"

#include "foundation/clock.h"
#include "intake/form_post_log.h"
#include "workspace/event_list_model.h"
#include "workspace/form_post_list_model.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::workspace;
using namespace ostrivane::testing;

namespace {

// Collects the display text of one column down all rows. It works on source models and proxy views
// alike.
QStringList column(const QAbstractItemModel &model, int column)
{
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells << model.index(row, column).data().toString();
    return cells;
}

// Six records, Ann to Fay, all with Paris as the third field, are added before the workspace opens
// the folder.
class RecordTableModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data.makeOrders();
        for (const char *name : {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay"})
            data.addRecord({name, QByteArray(name).toLower() + "@example.com", "Paris"});
        data.cache.clear();
        workspace.open(data.path());
    }
    DataFolder data;
    Workspace workspace;
    RecordTableModel model;
    // Constructed after model and watching it for the whole test.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(RecordTableModelTest, DeletedRowsKeepTheirNumbersUntilSavedThenTheFileNumbersByPosition)
{
    ASSERT_TRUE(model.load(data.definition));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Record No."));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, RecordTableModel::FieldTypeRole).toInt(), 1);
    QSignalSpy modified(&model, &RecordTableModel::modifiedChanged);

    // Rows are zero-based and may come in any order; here they are records 5 and 2.
    model.removeRecords({4, 1}); // rows 2 and 5
    EXPECT_TRUE(model.isModified());
    // Until saved, the remaining rows keep their original record numbers.
    EXPECT_EQ(column(model, 0), QStringList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("6")}));

    ASSERT_TRUE(workspace.saveRecordEdits(model));
    EXPECT_FALSE(model.isModified());
    // The first signal came when the delete made the table modified, the second when the save
    // cleared it.
    EXPECT_EQ(modified.count(), 2);
    EXPECT_EQ(column(model, 0), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));

    // A separate model loaded from the file sees the four remaining names, so the deletions were
    // written.
    RecordTableModel reloaded;
    reloaded.load(data.definition);
    EXPECT_EQ(column(reloaded, 1), QStringList({QStringLiteral("Ann"), QStringLiteral("Cid"), QStringLiteral("Dan"), QStringLiteral("Fay")}));
}

// Rows may be unordered, duplicated or out of range. In the second case, the duplicate 0 and the
// values -1 and 9 (six rows) are dropped, leaving rows 0 and 5. Runs go last first, so earlier row
// numbers stay valid. Record numbers stay as loaded, so kept doubles as the expected origins.
TEST_F(RecordTableModelTest, DeletingRemovesEachRunOfAdjacentRowsAtOnceLastFirstAndKeepsOrigins)
{
    using Ranges = QList<std::pair<int, int>>;
    struct Case
    {
        QList<int> rows;
        QList<qint64> kept; // record numbers left, also the rows' origins
        Ranges removed;     // rowsRemoved, in order
    } cases[] = {
        {{5, 1, 2, 3}, {1, 5}, {{5, 5}, {1, 3}}},
        {{0, 5, 0, -1, 9}, {2, 3, 4, 5}, {{5, 5}, {0, 0}}},
        {{0, 1, 2, 3, 4, 5}, {}, {{0, 5}}},
    };
    for (const Case &c : cases) {
        // Reloaded for each case, so every case starts with all six rows.
        ASSERT_TRUE(model.load(data.definition));
        Ranges removed;
        const QMetaObject::Connection watch = QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved, [&removed](const QModelIndex &, int first, int last) {
                removed.append({first, last});
            });
        model.removeRecords(c.rows);
        // Disconnected before the next case's load, so its ranges do not mix with the next case's.
        QObject::disconnect(watch);
        EXPECT_EQ(removed, c.removed) << c.rows.size();
        QStringList numbers;
        for (qint64 number : c.kept)
            numbers << QString::number(number);
        EXPECT_EQ(column(model, 0), numbers);
        EXPECT_EQ(model.origins(), c.kept);
    }
}

// With 40 separate one-row runs, removeRecords resets the model once instead of sending
// rowsRemoved. Row order, origins and an earlier edit all survive that reset.
TEST_F(RecordTableModelTest, RowsDeletedHereAndThereGoInOnePassAndTheSaveKeepsTheOthers)
{
    // More runs than are worth removing one by one: 80 records, every other one deleted.
    for (int r = 7; r <= 80; ++r)
        data.addRecord({"P" + QByteArray::number(r), "p" + QByteArray::number(r) + "@example.com", "Rome"});
    data.cache.clear();
    ASSERT_TRUE(model.load(data.definition));
    ASSERT_EQ(model.rowCount(), 80);
    model.setValue(2, 2, QStringLiteral("Lima")); // record 3, kept
    QList<int> rows;
    QStringList kept;
    QList<qint64> origins;
    for (int row = 0; row < 80; ++row) {
        // Odd rows are records 2, 4 and so on up to 80. The records left are 1, 3 and so on up to
        // 79, with origins equal to those numbers.
        if (row % 2) {
            rows << row;
        } else {
            kept << QString::number(row + 1);
            origins << row + 1;
        }
    }
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.removeRecords(rows);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(model.isModified());
    EXPECT_EQ(column(model, 0), kept);
    EXPECT_EQ(model.origins(), origins);
    // Record 3 now sits at row 1 and still holds the edited value.
    EXPECT_EQ(model.value(1, 2), QStringLiteral("Lima"));

    ASSERT_TRUE(workspace.saveRecordEdits(model));
    const RecordTable table = LoadDatabaseRecords(data.definition);
    ASSERT_EQ(table.rowCount(), 40);
    EXPECT_EQ(table.row(0), QList<QByteArray>({"Ann", "ann@example.com", "Paris"}));
    EXPECT_EQ(table.row(1), QList<QByteArray>({"Cid", "cid@example.com", "Lima"}));
    // The last saved row is record 79, the 40th odd-numbered record.
    EXPECT_EQ(table.row(39), QList<QByteArray>({"P79", "p79@example.com", "Rome"}));
}

TEST_F(RecordTableModelTest, EditsAndNewRecordsReachTheFileOnlyWhenSaved)
{
    model.load(data.definition);
    // Setting a cell to the value it already holds does not mark the table modified.
    model.setValue(0, 2, QStringLiteral("Paris")); // unchanged: not modified
    EXPECT_FALSE(model.isModified());
    model.setValue(0, 2, QStringLiteral("  Rome "));
    const int row = model.appendRecord();
    // The appended row takes the next record number after the six loaded.
    EXPECT_EQ(model.recordNumber(row), 7);
    EXPECT_TRUE(model.setData(model.index(row, 1), QStringLiteral("Gus")));
    // Before the save, the file still holds six records.
    EXPECT_EQ(RecordCount(RecordFilePath(data.definition), 3), 6);

    ASSERT_TRUE(workspace.saveRecordEdits(model));
    const RecordTable table = LoadDatabaseRecords(data.definition);
    ASSERT_EQ(table.rowCount(), 7);
    EXPECT_EQ(table.value(0, 2), "Rome"); // spaces go when saved
    // The new record had only its first field set, so its other two fields are saved empty.
    EXPECT_EQ(table.row(6), QList<QByteArray>({"Gus", "", ""}));
}

// Records another writer appended (a check, an import) are read off the window's thread and join
// the table in one insertion, the user's edits kept; a table loaded meanwhile is followed afresh.
TEST_F(RecordTableModelTest, RecordsAppendedElsewhereJoinInOneInsertionReadOnAnotherThread)
{
    ASSERT_TRUE(model.load(data.definition));
    model.setValue(0, 2, QStringLiteral("Rome"));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy followed(&model, &RecordTableModel::followedFile);
    for (const char *name : {"Gus", "Hal", "Ivy"})
        data.addRecord({name, QByteArray(name).toLower() + "@example.com", "Oslo"});

    // Three records were appended to the file after the load. They are read off the window's
    // thread, and the call returns with the table unchanged.
    model.followFileInBackground();
    EXPECT_EQ(model.rowCount(), 6); // back before the file is read
    model.followFileInBackground(); // asked again meanwhile: followed once more after it
    ASSERT_TRUE(followed.wait(30000));
    ASSERT_EQ(followed.count(), 1);
    EXPECT_EQ(followed.at(0).at(0).value<RecordTableModel::FileFollow>(), RecordTableModel::FileFollow::Unchanged);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    // From row 5 on, the numbers are the last loaded record and the three appended ones. One
    // rowsInserted and no reset show they joined at once and without a reload.
    EXPECT_EQ(column(model, 0).mid(5), QStringList({QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}));
    EXPECT_EQ(column(model, 1).mid(6), QStringList({QStringLiteral("Gus"), QStringLiteral("Hal"), QStringLiteral("Ivy")}));
    // The edit made before following is kept, and the table stays modified.
    EXPECT_EQ(model.value(0, 2), QStringLiteral("Rome"));
    EXPECT_TRUE(model.isModified());
    EXPECT_EQ(model.origins().mid(6), (QList<qint64>{7, 8, 9}));

    // The records reach the file when saved, with the edit.
    ASSERT_TRUE(workspace.saveRecordEdits(model));
    EXPECT_EQ(RecordCount(RecordFilePath(data.definition), 3), 9);
}

TEST_F(RecordTableModelTest, CopyTextOfSelectedRowsInRowOrder)
{
    model.load(data.definition);
    // Rows are given as 1 then 0 but come out in row order. Each field appears as "Name: value"
    // with CRLF line ends, records are separated by an empty line, and there is no trailing break.
    // An empty selection gives an empty string.
    EXPECT_EQ(model.copyText({1, 0}), QStringLiteral("Name: Ann\r\nEmail: ann@example.com\r\nCity: Paris\r\n\r\n"
                                                     "Name: Bob\r\nEmail: bob@example.com\r\nCity: Paris"));
    EXPECT_EQ(model.copyText({}), QString());
}

TEST_F(RecordTableModelTest, ASaveThatCannotWriteSaysWhyAndKeepsTheTableModified)
{
    model.load(data.definition);
    model.removeRecords({0});
    const QString recordFile = RecordFilePath(data.definition);
    const QByteArray before = ReadWholeTextFile(recordFile);
    // A folder where the record file's temporary copy goes: no writer, root included, gets past it.
    const QString blocker = recordFile + QStringLiteral(".blocked");
    ASSERT_TRUE(QFile::rename(recordFile, blocker));
    // A directory under the record file's own name makes the save fail.
    ASSERT_TRUE(QDir().mkdir(recordFile));

    const Status saved = workspace.saveRecordEdits(model);
    EXPECT_FALSE(saved);
    // The failure message names the record file path.
    EXPECT_TRUE(saved.message().contains(recordFile)) << saved.message().toStdString();
    // After the failed save, the model is still modified and still shows its five rows.
    EXPECT_TRUE(model.isModified());
    EXPECT_EQ(model.rowCount(), 5);

    ASSERT_TRUE(QDir().rmdir(recordFile));
    ASSERT_TRUE(QFile::rename(blocker, recordFile));
    // The failed save left the original file content intact.
    EXPECT_EQ(ReadWholeTextFile(recordFile), before);
    // With the file restored, the same pending edit saves normally.
    ASSERT_TRUE(workspace.saveRecordEdits(model));
    EXPECT_EQ(RecordCount(recordFile, 3), 5);
}

TEST(FormPostListModel, RowsStayTiedToTheirLogs)
{
    DataFolder data;
    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 15)));
    const auto writeLog = [&](const QString &name, const QByteArray &date, const QByteArray &state) {
        QFile log(JoinPath(data.settings.formPostsFolder(), name));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("Database: Orders\r\nDatabaseFields: 3\r\nTimeReceived: 10:00\r\nDateReceived: " + date
                  + "\r\nMessageState: " + state + "\r\nSubject: hi\r\n");
    };
    // Three logs are dated the fixed clock's day, one of them marked Deleted, and one is dated the
    // day before.
    writeLog(QStringLiteral("00000000.msg"), "16/12/2026", "Normal");
    writeLog(QStringLiteral("00000001.msg"), "15/12/2026", "Normal");
    writeLog(QStringLiteral("00000002.msg"), "16/12/2026", "Normal");
    writeLog(QStringLiteral("00000003.msg"), "16/12/2026", "Deleted");

    FormPostListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.list(data.settings.formPostsFolder(), intake::FormPostList::Todays, clock);
    // Todays lists only the two Normal logs of the clock's day.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("No. of Fields"));
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("Orders"));
    EXPECT_EQ(model.index(1, 3).data().toString(), QStringLiteral("16/12/2026"));
    // paths takes rows in any order and returns the files in row order.
    EXPECT_EQ(model.paths({1, 0}), QStringList({JoinPath(data.settings.formPostsFolder(), QStringLiteral("00000000.msg")),
                                                JoinPath(data.settings.formPostsFolder(), QStringLiteral("00000002.msg"))}));
    // The Deleted list holds just the log marked Deleted.
    model.list(data.settings.formPostsFolder(), intake::FormPostList::Deleted, clock);
    EXPECT_EQ(FileNameOfPath(model.path(0)), QStringLiteral("00000003.msg"));
}

TEST(FormPostListModel, SortKeysReadTimesAndDatesAsTheyAreStored)
{
    const struct
    {
        QByteArray text;
        qint64 seconds;
    } times[] = {{"09:05", 9 * 3600 + 5 * 60}, {"9:05 PM", 21 * 3600 + 5 * 60}, {"12:10 AM", 10 * 60},
                 {"21:05:07", 21 * 3600 + 5 * 60 + 7}, {"<<NORECORD>>", -1}};
    // Keys are seconds since midnight. They read 24-hour text, AM/PM text ("12:10 AM" is ten
    // minutes past midnight, 600) and text with seconds, and give -1 for anything else.
    for (const auto &t : times)
        EXPECT_EQ(TimeOfDayKey(t.text), t.seconds) << t.text.constData();
    // Day keys are Julian day numbers, read from both ISO and day/month/year text, and -1 when
    // unreadable.
    EXPECT_EQ(DayKey("2026-12-16"), QDate(2026, 12, 16).toJulianDay());
    EXPECT_EQ(DayKey("30/1/2025"), QDate(2025, 1, 30).toJulianDay());
    EXPECT_EQ(DayKey("<<NORECORD>>"), -1);
}

// Six columns, the last two from the filing's notes; a proxy over SortRole orders dates and
// numbers as such, not as text; a log that cannot be read is named with its reason.
TEST(FormPostListModel, SenderAndFirstValueAndSortKeys)
{
    DataFolder data;
    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 15)));
    const auto writeLog = [&](const QString &name, const QByteArray &fields, const QByteArray &date,
                              const QByteArray &time, const QByteArray &notes) {
        QFile log(JoinPath(data.settings.formPostsFolder(), name));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("Database: Orders\r\nDatabaseFields: " + fields + "\r\nTimeReceived: " + time
                  + "\r\nDateReceived: " + date + "\r\nMessageState: Normal\r\n" + notes
                  + "From: Web <www@site.example>\r\nSubject: hi\r\n\r\nname=x\r\n");
    };
    // Text order of dates and numbers is not their order.
    writeLog(QStringLiteral("00000000.msg"), "2", "2/1/2026", "10:00", "FiledRecord: 4\r\nFiledSender: ann@x.org\r\nFiledFirstValue: Ann\r\n");
    writeLog(QStringLiteral("00000001.msg"), "10", "10/12/2025", "9:00", "FiledRecord: 2\r\nFiledFirstValue: Bob\r\n");
    writeLog(QStringLiteral("00000002.msg"), "3", "30/1/2025", "08:00", "");
    writeLog(QStringLiteral("00000003.msg"), "3", "10/12/2025", "08:30", "");
    // A file without log headers must not become a row. It is reported through unreadFiles.
    QFile broken(JoinPath(data.settings.formPostsFolder(), QStringLiteral("00000004.msg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("Subject: not a log\r\n");
    broken.close();

    FormPostListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.list(data.settings.formPostsFolder(), intake::FormPostList::Old, clock);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("From"));
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("First Value"));
    const auto cells = [](const QAbstractItemModel &m, int column) {
        QStringList out;
        for (int row = 0; row < m.rowCount(); ++row)
            out << m.index(row, column).data().toString();
        return out;
    };
    // The From column shows FiledSender when it is noted, and otherwise the address from the
    // mail's From header.
    EXPECT_EQ(cells(model, FormPostListModel::FromColumn),
              QStringList({QStringLiteral("ann@x.org"), QStringLiteral("www@site.example"), QStringLiteral("www@site.example"),
                           QStringLiteral("www@site.example")}));
    EXPECT_EQ(cells(model, FormPostListModel::FirstValueColumn),
              QStringList({QStringLiteral("Ann"), QStringLiteral("Bob"), QString(), QString()}));
    ASSERT_EQ(model.unreadFiles().size(), 1);
    EXPECT_TRUE(model.unreadFiles()[0].contains(QStringLiteral("00000004.msg"))) << model.unreadFiles()[0].toStdString();

    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.setSortRole(FormPostListModel::SortRole);
    sorted.sort(FormPostListModel::DateColumn);
    // Sorted as text, "10/12/2025" would come before "30/1/2025". SortRole orders the dates by day
    // instead.
    EXPECT_EQ(cells(sorted, FormPostListModel::DateColumn),
              QStringList({QStringLiteral("30/1/2025"), QStringLiteral("10/12/2025"), QStringLiteral("10/12/2025"),
                           QStringLiteral("2/1/2026")}));
    // The same day goes by the time: 08:30 before 9:00.
    EXPECT_EQ(cells(sorted, FormPostListModel::TimeColumn)[1], QStringLiteral("08:30"));
    sorted.sort(FormPostListModel::FieldsColumn, Qt::DescendingOrder);
    // Sorted as text, descending order would be 3, 3, 2, 10. SortRole gives numeric order.
    EXPECT_EQ(cells(sorted, FormPostListModel::FieldsColumn),
              QStringList({QStringLiteral("10"), QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("2")}));
}

// A check files posts one by one into a folder of many logs: the list follows by rows inserted,
// removed and changed, never a reset, so a sorted view keeps its order and its selection, and a
// log is read only when it is new under its name and inode.
TEST(FormPostListModel, FollowingTheFolderChangesOnlyTheRowsOfLogsThatCameOrWent)
{
    DataFolder data;
    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 15)));
    const QString folder = data.settings.formPostsFolder();
    const auto writeLog = [&](const char *name, const QByteArray &database, const QByteArray &time) {
        QFile log(JoinPath(folder, QLatin1String(name)));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write("Database: " + database + "\r\nDatabaseFields: 3\r\nTimeReceived: " + time
                  + "\r\nDateReceived: 16/12/2026\r\nMessageState: Normal\r\nSubject: hi\r\n");
    };
    writeLog("00000000.msg", "Orders", "10:00");
    writeLog("00000001.msg", "Orders", "09:00");
    writeLog("00000002.msg", "Orders", "08:00");
    writeLog("00000004.msg", "Orders", "07:00");

    FormPostListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.list(folder, intake::FormPostList::Todays, clock);
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.setSortRole(FormPostListModel::SortRole);
    sorted.sort(FormPostListModel::TimeColumn);
    // The times sorted are 07:00, 08:00, 09:00 and 10:00, so proxy row 1 is the 08:00 log.
    QPersistentModelIndex chosen = sorted.index(1, 0); // the log of 08:00
    ASSERT_EQ(FileNameOfPath(model.path(sorted.mapToSource(chosen).row())), QStringLiteral("00000002.msg"));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy followed(&model, &FormPostListModel::followed);

    // Two posts filed, one log removed, one marked deleted (a rewrite: a new file), and one
    // written over in place, which no writer of the program does: it is not read again.
    writeLog("00000003.msg", "Orders", "06:00");
    writeLog("00000005.msg", "Orders", "11:00");
    ASSERT_TRUE(QFile::remove(JoinPath(folder, QStringLiteral("00000001.msg"))));
    ASSERT_TRUE(intake::MarkFormPosts({JoinPath(folder, QStringLiteral("00000004.msg"))}, "Deleted").isEmpty());
    // 00000000 is rewritten under the same name. Because it is not read again, its row still shows
    // Orders.
    writeLog("00000000.msg", "Changed", "10:00");

    struct Case
    {
        const char *name;
        FormPostListModel::Reading reading;
    };
    for (const Case &c : {Case{"in the background", FormPostListModel::Reading::InBackground},
                          Case{"now", FormPostListModel::Reading::Now}}) {
        SCOPED_TRACE(c.name);
        followed.clear();
        // With Reading::Now, the followed signal has already come by the time follow returns. With
        // InBackground, the test waits for it.
        model.follow(c.reading);
        if (c.reading == FormPostListModel::Reading::InBackground) {
            EXPECT_EQ(model.rowCount(), 4); // back before the folder is read
            ASSERT_TRUE(followed.wait(30000));
        }
        EXPECT_EQ(followed.count(), 1);
        EXPECT_EQ(reset.count(), 0);
        // The rows of logs that stayed keep their places. The removed logs' rows are gone, and the
        // two new logs follow as one block.
        EXPECT_EQ(column(model, FormPostListModel::TimeColumn),
                  QStringList({QStringLiteral("10:00"), QStringLiteral("08:00"), QStringLiteral("06:00"), QStringLiteral("11:00")}));
        EXPECT_EQ(column(model, FormPostListModel::DatabaseColumn)[0], QStringLiteral("Orders"));
        EXPECT_EQ(column(sorted, FormPostListModel::TimeColumn),
                  QStringList({QStringLiteral("06:00"), QStringLiteral("08:00"), QStringLiteral("10:00"), QStringLiteral("11:00")}));
        ASSERT_TRUE(chosen.isValid());
        // The persistent index still points at the 08:00 log, at the same proxy row.
        EXPECT_EQ(chosen.row(), 1);
        EXPECT_EQ(FileNameOfPath(model.path(sorted.mapToSource(chosen).row())), QStringLiteral("00000002.msg"));
    }
    // Two runs removed (00000001, 00000004), one inserted (00000003 and 00000005, adjacent once
    // those are gone), once only.
    EXPECT_EQ(removed.count(), 2);
    // The second pass, with Reading::Now, finds nothing more to change, so these totals are those
    // of the first pass.
    EXPECT_EQ(inserted.count(), 1);
}

// Logs filed before filings were noted: their sender and first value are read from the mail
// off the window's thread and filled in; a log whose database is gone keeps the mail's From.
TEST(FormPostListModel, OlderLogsGetTheirSenderAndFirstValueFromTheirMail)
{
    DataFolder data;
    data.makeClients();
    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 15)));
    const auto writeLog = [&](const QString &name, const QByteArray &database) {
        QFile log(JoinPath(data.settings.formPostsFolder(), name));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("Database: " + database + "\r\nDatabaseFields: 4\r\nTimeReceived: 10:00\r\nDateReceived: 16/12/2026"
                  + "\r\nMessageState: Normal\r\nFrom: Web <www@site.example>\r\nMessage-ID: <1@site.example>\r\n\r\n"
                  + "name=Ann+Lee&email=ann%40x.org&month=May&day=3\r\n");
    };
    // The Clients database exists and Gone does not. Only the first log can have its form values
    // matched to a database.
    writeLog(QStringLiteral("00000000.msg"), "Clients");
    writeLog(QStringLiteral("00000001.msg"), "Gone");

    FormPostListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy filled(&model, &FormPostListModel::detailsFilled);
    // Passing the settings asks the model to fill in senders and first values from the mails. The
    // model signals detailsFilled when it has done so.
    model.list(data.settings.formPostsFolder(), intake::FormPostList::Todays, clock, &data.settings);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_TRUE(filled.wait());
    // The form-encoded values are decoded: "%40" becomes "@" and "+" becomes a space.
    EXPECT_EQ(model.index(0, FormPostListModel::FromColumn).data().toString(), QStringLiteral("ann@x.org"));
    EXPECT_EQ(model.index(0, FormPostListModel::FirstValueColumn).data().toString(), QStringLiteral("Ann Lee"));
    // The log whose database is missing falls back to the mail's From address and gets no first
    // value.
    EXPECT_EQ(model.index(1, FormPostListModel::FromColumn).data().toString(), QStringLiteral("www@site.example"));
    EXPECT_EQ(model.index(1, FormPostListModel::FirstValueColumn).data().toString(), QString());

    // Listed again (a check files posts one by one): what was found shows at once.
    model.list(data.settings.formPostsFolder(), intake::FormPostList::Todays, clock, &data.settings);
    EXPECT_EQ(model.index(0, FormPostListModel::FirstValueColumn).data().toString(), QStringLiteral("Ann Lee"));
    // The second listing shows the found values at once and does not emit detailsFilled again.
    EXPECT_EQ(filled.size(), 1);
}

TEST(EventListModel, SixColumnsAndTheFileOfEachRow)
{
    DataFolder data;
    const QByteArray db = data.makeClients().toUtf8();
    std::array<QByteArray, events::EventValueCount> values = eventValues(db);
    data.writeEvent(QStringLiteral("00000001.evt"), eventText("SendMessageNow", "", values));
    setValue(values, events::EventKey::EventStatus, "Inactive");
    // The second event differs only in having an Inactive status.
    data.writeEvent(QStringLiteral("00000002.evt"), eventText("SendMessageNow", "", values));

    EventListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The status text selects which events are listed, so only the Inactive one appears.
    model.list(data.settings, "Inactive");
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Last Sent"));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("Clients"));
    EXPECT_EQ(FileNameOfPath(model.path(0)), QStringLiteral("00000002.evt"));
    EXPECT_TRUE(model.unreadFiles().isEmpty());

    // A file that does not read as an event is named with why, whichever status is shown.
    data.writeEvent(QStringLiteral("00000003.evt"), "not an event\r\n");
    model.list(data.settings, "Active");
    ASSERT_EQ(model.unreadFiles().size(), 1);
    // The unreadable file is reported under its file name followed by a colon and the reason, even
    // though it was not among the listed status.
    EXPECT_TRUE(model.unreadFiles()[0].startsWith(QStringLiteral("00000003.evt: "))) << model.unreadFiles()[0].toStdString();
}

} // namespace
