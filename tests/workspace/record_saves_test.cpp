// The database view's save through the workspace, against records another process files meanwhile
// (the command line), and with the events of the database following the new record numbers.

#include "common/cli_runner.h"
#include "common/data_folder.h"

#include "events/record_renumbering.h"
#include "events/scheduler.h"
#include "foundation/vocabulary.h"
#include "htmlforms/field_list.h"
#include "store/record_edits.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include <QAbstractItemModelTester>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>

using namespace ostrivane;
using namespace ostrivane::events;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::workspace;
using namespace ostrivane::testing;
using ostrivane::testsupport::runCli;

namespace {

// Reads the record file afresh instead of asking the model, so the result shows what a save really
// left on disk; column 0 holds the first value given to addRecord or to the posts, the name.
QList<QByteArray> Names(const QString &definition)
{
    const RecordTable table = LoadDatabaseRecords(definition);
    QList<QByteArray> names;
    for (qsizetype row = 0; row < table.rowCount(); ++row)
        names.append(table.value(row, 0));
    return names;
}

class RecordSavesTest : public ::testing::Test
{
protected:
    // Every test starts from eight records, A to H, numbered 1 to 8 in that order, with the model
    // already loaded; the later tests count on these numbers, for example the queued job
    // "3,4,5,6,7,8," and the removal of record 2.
    void SetUp() override
    {
        data.makeOrders();
        for (const char *name : {"A", "B", "C", "D", "E", "F", "G", "H"})
            data.addRecord({name, QByteArray(name).toLower() + "@example.com", "Paris"});
        data.cache.clear();
        workspace.open(data.path());
        ASSERT_TRUE(model.load(data.definition));
    }
    // A post filed by ostrivane-cli, a process of its own.
    void fileByCommandLine(const QByteArray &name)
    {
        // The post goes in on standard input ("-" for parse), so a separate process appends the
        // record while the model still holds only the rows it loaded; such records get an
        // example.net address and the city Oslo.
        const testsupport::CliRun run = runCli(data.path(), {QStringLiteral("parse"), QStringLiteral("-")},
                                               mailtoPost(name, name.toLower() + "@example.net", "Oslo"));
        // A failed run stops the test at once and prints both output streams of the command line
        // to show why.
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    }

    DataFolder data;
    Workspace workspace;
    RecordTableModel model;
};

TEST_F(RecordSavesTest, AnEditSavedAfterTheCommandLineFiledPostsKeepsThem)
{
    // Row 2, column 2 is C's city; the edit comes before the three posts are filed, so the model
    // saves from a view that has never seen I, J or K.
    model.setValue(2, 2, QStringLiteral("Rome"));
    for (const char *name : {"I", "J", "K"})
        fileByCommandLine(name);
    QSignalSpy records(&workspace, &Workspace::recordsChanged);
    QSignalSpy events(&workspace, &Workspace::eventsChanged);

    // The save has to merge: I, J and K stay in the file, C gets its new city, and the model then
    // shows all eleven rows with nothing left unsaved.
    ASSERT_TRUE(workspace.saveRecordEdits(model));
    EXPECT_EQ(Names(data.definition), (QList<QByteArray>{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"}));
    EXPECT_EQ(LoadDatabaseRecords(data.definition).value(2, 2), "Rome");
    EXPECT_EQ(model.rowCount(), 11);
    EXPECT_FALSE(model.isModified());
    // One recordsChanged that names the database's definition, and no eventsChanged, because an
    // edit that keeps every record number leaves the events alone.
    EXPECT_EQ(records.count(), 1);
    EXPECT_EQ(records.first().first().toString(), data.definition);
    EXPECT_EQ(events.count(), 0);
}

TEST_F(RecordSavesTest, SavingWhileTheCommandLineImportsLosesNoPost)
{
    // Twenty thousand posts keep the import running long enough for many saves to overlap it.
    constexpr int Posts = 20000;
    QByteArray mailbox;
    for (int i = 0; i < Posts; ++i)
        mailbox += "To: f@x\r\n\r\nName=p" + QByteArray::number(i) + "&Email=p@x.example&City=c\r\n";
    const QString path = JoinPath(data.path(), QStringLiteral("posts.mbx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mailbox);
    file.close();

    QProcess import;
    import.start(QStringLiteral(OSTRIVANE_CLI), {QStringLiteral("--data-dir"), data.path(), QStringLiteral("import"), path});
    ASSERT_TRUE(import.waitForStarted());
    // Save after save while the import files on: the first eight delete an old record each,
    // the others change a value. A pause between saves, as a user makes, and a bound: saves
    // back to back could keep the record lock from the import for as long as they go on.
    int saves = 0;
    // The first eight saves always run; later ones run only while the import is still going, at
    // most 200 in all; the comma operator throws away the result of the 5 ms wait and keeps only
    // its pause before the state is read.
    for (; saves < 8 || (saves < 200 && (import.waitForFinished(5), import.state() == QProcess::Running)); ++saves) {
        (void)model.followFile();
        if (saves < 8)
            model.removeRecords({0});
        else
            model.setValue(0, 2, QString::number(saves));
        ASSERT_TRUE(workspace.saveRecordEdits(model));
    }
    // If the loop stopped at its bound while the import still ran, waits up to two minutes for it
    // to end.
    ASSERT_TRUE(import.state() == QProcess::NotRunning || import.waitForFinished(120000));
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();

    const QList<QByteArray> names = Names(data.definition);
    // With A to H gone, exactly Posts names must remain and all must differ: a lost post makes the
    // count too small, and a post written twice makes the set smaller than the list.
    EXPECT_EQ(names.size(), Posts);
    EXPECT_EQ(QSet<QByteArray>(names.begin(), names.end()).size(), Posts);
    EXPECT_FALSE(names.contains("H"));
}

TEST_F(RecordSavesTest, ARenumberingSaveDropsTheDatabasesQueuedJobsAndAnnouncesTheEvents)
{
    std::array<QByteArray, EventValueCount> values = data.sendNowEvent();
    // A list of "1,2," makes records 1 and 2 count as reached, so the pass queues the event file's
    // name followed by records 3 to 8, each with a trailing comma.
    values[int(EventKey::EMailList)] = "1,2,";
    data.writeEvent(QStringLiteral("00000000.evt"), values);
    workspace.scheduler().TestAllEvents();
    ASSERT_EQ(workspace.scheduler().QueuedJobs(), QList<QByteArray>{"00000000.evt,3,4,5,6,7,8,"});

    // An edit keeps every number: the queued job stays.
    model.setValue(0, 2, QStringLiteral("Rome"));
    QSignalSpy events(&workspace, &Workspace::eventsChanged);
    ASSERT_TRUE(workspace.saveRecordEdits(model));
    EXPECT_EQ(workspace.scheduler().QueuedJobs().size(), 1);
    EXPECT_EQ(events.count(), 0);

    // Removing record 2 moves records 3 to 8 down to 2 to 7, so the queued job would name the
    // wrong records and is dropped; the event's list loses the deleted 2 and keeps 1.
    model.removeRecords({1}); // record 2
    ASSERT_TRUE(workspace.saveRecordEdits(model));
    EXPECT_TRUE(workspace.scheduler().QueuedJobs().isEmpty());
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), "1,");
    // The next pass finds the work again, by the new numbers.
    workspace.scheduler().TestAllEvents();
    // The same records as before are queued again under their new numbers, 2 to 7.
    EXPECT_EQ(workspace.scheduler().QueuedJobs(), QList<QByteArray>{"00000000.evt,2,3,4,5,6,7,"});
}

TEST_F(RecordSavesTest, AStructureSaveStartsTheEventsListsAfreshDropsTheQueuedJobsAndAnnouncesTheEvents)
{
    std::array<QByteArray, EventValueCount> values = data.sendNowEvent();
    values[int(EventKey::EMailList)] = "1,2,";
    data.writeEvent(QStringLiteral("00000000.evt"), values);
    workspace.scheduler().TestAllEvents();
    ASSERT_EQ(workspace.scheduler().QueuedJobs().size(), 1);

    QSignalSpy events(&workspace, &Workspace::eventsChanged);
    htmlforms::FieldList list;
    for (const char *field : {"Name", "Email", "City"})
        list.rows.push_back(htmlforms::NewFieldRow(field));
    list.rows[1].dataType = htmlforms::CapitalisedTypeName(EmailAddressType);
    // The new design has the same three fields, with Email typed as an email address; a structure
    // save empties the list of every event of the database and drops its queued jobs.
    const Result<QString> saved = workspace.saveDatabaseDesign("Orders", list);
    ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
    EXPECT_TRUE(workspace.scheduler().QueuedJobs().isEmpty());
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), "");

    // The first visitor after the save is record 1, and the event mails it.
    data.cache.clear();
    data.addRecord({"New", "new@example.com", "Oslo"});
    // With the list empty, record 1 no longer counts as reached and is queued.
    workspace.scheduler().TestAllEvents();
    EXPECT_EQ(workspace.scheduler().QueuedJobs(), QList<QByteArray>{"00000000.evt,1,"});
}

TEST_F(RecordSavesTest, ASaveRefusedForAReplacedFileKeepsTheEdits)
{
    model.removeRecords({0});
    // Writing the same records back replaces the file under the model, and the save then has to
    // refuse with RecordFileReplaced.
    ASSERT_TRUE(RewriteRecords(RecordFilePath(data.definition), LoadDatabaseRecords(data.definition)).ok());
    const Status saved = workspace.saveRecordEdits(model);
    EXPECT_EQ(saved.code(), RecordFileReplaced);
    // After the refusal the model still holds its unsaved removal (seven rows), and the file still
    // holds all eight records.
    EXPECT_TRUE(model.isModified());
    EXPECT_EQ(model.rowCount(), 7);
    EXPECT_EQ(Names(data.definition).size(), 8);
}

TEST(RecordSavesOpenTest, OpeningTheDataFolderFinishesAnInterruptedRenumbering)
{
    DataFolder data;
    data.makeOrders();
    std::array<QByteArray, EventValueCount> values = data.sendNowEvent();
    values[int(EventKey::EMailList)] = "1,3,";
    const QString event = data.writeEvent(QStringLiteral("00000000.evt"), values);
    const QString journal = RenumberingJournalPath(data.path());
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The journal names the record file, a temporary file beside it, the event file and the
    // event's new EMailList, and ends with an End line; opening the folder has to carry it out, so
    // the event's "1,3," becomes "1,2,", and then delete the journal without any message.
    file.write("Records=" + QFile::encodeName(RecordFilePath(data.definition)) + "\nTemporary="
               + QFile::encodeName(RecordFilePath(data.definition)) + ".1-0.new\nEvent=" + QFile::encodeName(event)
               + "\nEMailList=1,2,\nEnd\n");
    file.close();

    Workspace workspace;
    workspace.open(data.path());
    EXPECT_TRUE(workspace.openMessages().isEmpty()) << workspace.openMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), "1,2,");
    EXPECT_FALSE(QFile::exists(journal));
}

TEST_F(RecordSavesTest, FollowingTheFileAddsRowsFiledMeanwhileAndKeepsTheEdits)
{
    // Fatal mode stops the test at the first signal or index that breaks QAbstractItemModel's
    // rules while rows are appended or the model reloads.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setValue(0, 0, QStringLiteral("Edited"));
    fileByCommandLine("I");
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // A file that only grew is followed by inserting rows, not by a reset, so the unsaved edit to
    // row 0 stays; the new row gets the next record number, 9, and a second call finds nothing
    // new.
    EXPECT_EQ(model.followFile(), RecordTableModel::FileFollow::Appended);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_EQ(model.value(8, 0), QStringLiteral("I"));
    EXPECT_EQ(model.recordNumber(8), 9);
    EXPECT_EQ(model.value(0, 0), QStringLiteral("Edited"));
    EXPECT_TRUE(model.isModified());
    EXPECT_EQ(model.followFile(), RecordTableModel::FileFollow::Unchanged);

    ASSERT_TRUE(workspace.saveRecordEdits(model));
    EXPECT_EQ(Names(data.definition), (QList<QByteArray>{"Edited", "B", "C", "D", "E", "F", "G", "H", "I"}));

    // Replaced under an unmodified table: read again.
    ASSERT_TRUE(RewriteRecords(RecordFilePath(data.definition), LoadDatabaseRecords(data.definition)).ok());
    // A replaced file under a table with no pending edits is read again in full.
    EXPECT_EQ(model.followFile(), RecordTableModel::FileFollow::Reloaded);
    model.removeRecords({0});
    ASSERT_TRUE(RewriteRecords(RecordFilePath(data.definition), LoadDatabaseRecords(data.definition)).ok());
    // With a removal pending, a replaced file is not reloaded: the model reports Diverged and
    // keeps its eight rows, the edit still in place.
    EXPECT_EQ(model.followFile(), RecordTableModel::FileFollow::Diverged);
    EXPECT_EQ(model.rowCount(), 8);
}

} // namespace
