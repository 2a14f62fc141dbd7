// Renumbering the record lists of a database's events when a save removes or reorders its records:
// the To list of chosen records, the sent-to list and the sent journal, in one step that a kill
// cannot leave half done.

#include "common/data_folder.h"

#include "events/record_numbers.h"
#include "events/record_renumbering.h"
#include "events/sent_journal.h"
#include "foundation/folder_lock.h"
#include "store/record_edits.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <csignal>
#include <functional>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::events;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

// Yields a marker text instead of empty bytes when the file cannot be opened, so a missing file
// never compares equal to an empty one.
QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

// ASSERT_TRUE in a void helper returns from the helper only; the calling test carries on.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct ListCase
{
    const char *name;
    QByteArray list;
    QByteArray renumbered;
};

// Cases print by name.
void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << c.name;
}

// Every row runs RenumberRecordList with the same mapping of six records.
class RenumberRecordListTest : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(RenumberRecordListTest, RecordsTwoAndFiveOfSixRemoved)
{
    // Entry n-1 is the new number of old record n, and 0 marks a removed record: records 2 and 5
    // go, and 3, 4 and 6 become 2, 3 and 4.
    const QList<qint64> newNumbers{1, 0, 2, 3, 0, 4};
    EXPECT_EQ(RenumberRecordList(GetParam().list, newNumbers), GetParam().renumbered);
}

// The rows show the sending order kept (6,1,4, becomes 4,1,3,), a number past the mapping such as
// 7 dropped, and non-numeric or empty pieces dropped; removed records leave no gap.
INSTANTIATE_TEST_SUITE_P(Lists, RenumberRecordListTest,
                         ::testing::Values(ListCase{"Everyone", "1,2,3,4,5,6,", "1,2,3,4,"},
                                           ListCase{"Empty", "", ""},
                                           ListCase{"OnlyRemoved", "2,5,", ""},
                                           ListCase{"OrderOfSendingKept", "6,1,4,", "4,1,3,"},
                                           ListCase{"BeyondTheFile", "3,7,", "2,"},
                                           ListCase{"PiecesThatAreNoNumbers", "3,x,,4,", "2,3,"}),
                         [](const ::testing::TestParamInfo<ListCase> &info) { return std::string(info.param.name); });

// Six records A to F in the Orders database, loaded into an editable table, with origins holding
// each row's record number on file.
class RecordRenumberingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data.makeOrders();
        for (const char *name : {"A", "B", "C", "D", "E", "F"})
            data.addRecord({name, QByteArray(name).toLower() + "@example.com", "Paris"});
        data.cache.clear();
        loaded = LoadEditableRecords(data.definition);
        // origins[i] is the file record number of table row i; removeRows keeps table and origins
        // in step, which is how the save learns which records went.
        for (qsizetype row = 0; row < loaded.table.rowCount(); ++row)
            origins.append(row + 1);
    }
    // Writes a send-now event with the given To and sent-to lists; a non-empty database replaces
    // the default path, giving an event of another database.
    QString event(const QString &name, const QByteArray &to, const QByteArray &sent,
                  const QByteArray &database = {}) const
    {
        std::array<QByteArray, EventValueCount> values = data.sendNowEvent();
        values[int(EventKey::To)] = to;
        values[int(EventKey::EMailList)] = sent;
        if (!database.isEmpty())
            values[int(EventKey::Database)] = database;
        return data.writeEvent(name, values);
    }
    QString eventPath(const QString &name) const { return JoinPath(data.settings.eventsFolder(), name); }
    // The stored value, without the sent journal the reader adds.
    QByteArray stored(const QString &name, EventKey key) const
    {
        const std::optional<MessageEvent> read = ParseEventText(ReadBytes(eventPath(name)));
        // A marker text for an unreadable file keeps it from matching an empty list.
        return read ? read->value(key) : QByteArray("(unreadable)");
    }
    void removeRows(QList<int> rows)
    {
        // Rows are removed from the highest index down, so removing one does not shift those still
        // to go: {1, 4} removes row 4, then row 1.
        std::sort(rows.rbegin(), rows.rend());
        for (int row : rows) {
            loaded.table.removeRow(row);
            origins.removeAt(row);
        }
    }
    Result<RecordEditsSaved> save()
    {
        // Origins and the loaded state tell the save which records on file the remaining rows came
        // from.
        return SaveRecordEdits(data.settings, data.path(), data.definition, loaded.table, origins, loaded.state);
    }
    // Collects the save's temporary record files and the renumbering journal; a finished or
    // recovered save must leave none.
    QStringList leftovers() const
    {
        QStringList files = QDir(data.settings.databasesFolder()).entryList({QStringLiteral("*") + RecordSaveSuffix()}, QDir::Files);
        if (QFile::exists(RenumberingJournalPath(data.path())))
            files << RenumberingJournalPath(data.path());
        return files;
    }

    DataFolder data;
    EditableRecords loaded;
    QList<qint64> origins;
};

// Five events of Orders and one of another database: each To list of chosen records, each sent-to
// list and each journal of Orders must be renumbered, and the other event left byte for byte.
TEST_F(RecordRenumberingTest, DeletingRecordsRenumbersEveryListOfTheDatabasesEvents)
{
    event(QStringLiteral("00000000.evt"), AllDatabaseRecipients, "1,2,3,4,5,6,");
    event(QStringLiteral("00000001.evt"), "2,4,6,", "2,");
    event(QStringLiteral("00000002.evt"), "2,5,", "5,");
    event(QStringLiteral("00000003.evt"), AllDatabaseRecipients, "1,3,");
    WriteBytes(SentJournalPath(eventPath(QStringLiteral("00000003.evt"))), "5,6,");
    event(QStringLiteral("00000004.evt"), AllDatabaseRecipients, "1,2,3,", "/elsewhere/Clients.ddb");
    event(QStringLiteral("00000005.evt"), AllDatabaseRecipients, "");
    const QByteArray otherDatabase = ReadBytes(eventPath(QStringLiteral("00000004.evt")));
    removeRows({1, 4}); // records 2 and 5

    const Result<RecordEditsSaved> saved = save();
    ASSERT_TRUE(saved.ok()) << saved.message().toStdString();

    struct Expected
    {
        const char *event;
        QByteArray to;
        QByteArray sent;
    };
    // Event 00000002 chose only records 2 and 5, so its To list is left as a lone comma and its
    // sent-to list empty; 00000005 had nothing to renumber and is not in renumberedEvents.
    for (const Expected &e : {Expected{"00000000.evt", AllDatabaseRecipients, "1,2,3,4,"},
                              Expected{"00000001.evt", "3,4,", ""},
                              Expected{"00000002.evt", ",", ""},
                              Expected{"00000003.evt", AllDatabaseRecipients, "1,2,"},
                              Expected{"00000005.evt", AllDatabaseRecipients, ""}}) {
        SCOPED_TRACE(e.event);
        EXPECT_EQ(stored(QLatin1String(e.event), EventKey::To), e.to);
        EXPECT_EQ(stored(QLatin1String(e.event), EventKey::EMailList), e.sent);
    }
    // The journal "5,6," becomes "4,": record 5 is gone and record 6 is now record 4.
    EXPECT_EQ(ReadSentJournal(eventPath(QStringLiteral("00000003.evt"))), "4,");
    EXPECT_EQ(ReadBytes(eventPath(QStringLiteral("00000004.evt"))), otherDatabase);
    EXPECT_EQ(saved->renumberedEvents,
              (QStringList{QStringLiteral("00000000.evt"), QStringLiteral("00000001.evt"), QStringLiteral("00000002.evt"),
                           QStringLiteral("00000003.evt")}));
    EXPECT_EQ(saved->staleJobEvents.size(), 5); // every event of Orders
    EXPECT_EQ(RecordCount(RecordFilePath(data.definition), 3), 4);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(RecordRenumberingTest, ASendRunHoldingTheSendLockRefusesARenumberingSaveButNotAnEdit)
{
    const QString mailed = event(QStringLiteral("00000000.evt"), AllDatabaseRecipients, "1,2,3,");
    const QByteArray eventBefore = ReadBytes(mailed);
    const QByteArray recordsBefore = ReadBytes(RecordFilePath(data.definition));
    // Holding the send lock stands for a running send run; run stays in scope through both saves
    // below.
    Result<FolderLock> run = FolderLock::acquire(data.path(), SendLockName(), LockWait::No);
    ASSERT_TRUE(run.ok());

    removeRows({0});
    Result<RecordEditsSaved> saved = save();
    // The refused save leaves the record file and the event as they were and no temporary file or
    // journal behind.
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.status().code(), SendRunInProgress);
    EXPECT_EQ(saved.message(), QStringLiteral("A send run is in progress; save the database when it has ended."));
    EXPECT_EQ(ReadBytes(RecordFilePath(data.definition)), recordsBefore);
    EXPECT_EQ(ReadBytes(mailed), eventBefore);
    EXPECT_TRUE(leftovers().isEmpty());

    // An edit moves no record: it needs no send lock.
    loaded = LoadEditableRecords(data.definition);
    origins = {1, 2, 3, 4, 5, 6};
    // Changes a value of row 0 in place, moving no record.
    loaded.table.setValue(0, 2, "Rome");
    saved = save();
    ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
    EXPECT_TRUE(saved->renumberedEvents.isEmpty());
    EXPECT_TRUE(saved->staleJobEvents.isEmpty());
    EXPECT_EQ(ReadBytes(mailed), eventBefore);
}

// A kill between the steps of a renumbering save leaves a journal; these are the two states it can
// leave, written as the save writes them.
class RenumberingRecoveryTest : public RecordRenumberingTest
{
protected:
    // Writes the journal a save leaves before finishing the events: the record file and its
    // temporary, then per event the lists it must end with, closed by End.
    void SetUp() override
    {
        RecordRenumberingTest::SetUp();
        chosen = event(QStringLiteral("00000001.evt"), "2,4,6,", "2,");
        everyone = event(QStringLiteral("00000002.evt"), AllDatabaseRecipients, "1,2,3,");
        WriteBytes(SentJournalPath(everyone), "5,");
        // The temporary carries RecordSaveSuffix, so leftovers() finds it if recovery does not
        // remove it.
        temporary = RecordFilePath(data.definition) + QStringLiteral(".7-0") + RecordSaveSuffix();
        // Paths pass through QFile::encodeName to match their form on disk; the second event has
        // no To line, and its To list stays as it was after recovery.
        journal = "Records=" + QFile::encodeName(RecordFilePath(data.definition)) + "\nTemporary="
            + QFile::encodeName(temporary) + "\nEvent=" + QFile::encodeName(chosen) + "\nTo=3,4,\nEMailList=\nEvent="
            + QFile::encodeName(everyone) + "\nEMailList=1,2,\nSentJournal=4,\nEnd\n";
        WriteBytes(RenumberingJournalPath(data.path()), journal);
        // Snapshot of both events and the journal, for tests in which nothing may change.
        before = {ReadBytes(chosen), ReadBytes(everyone), ReadBytes(SentJournalPath(everyone))};
    }
    QList<QByteArray> eventFiles() const
    {
        return {ReadBytes(chosen), ReadBytes(everyone), ReadBytes(SentJournalPath(everyone))};
    }

    QString chosen;
    QString everyone;
    QString temporary;
    QByteArray journal;
    QList<QByteArray> before;
};

TEST_F(RenumberingRecoveryTest, ARecordFileNeverPutInPlaceDropsTheJournal)
{
    // A temporary still present means the record file was never replaced: recovery drops the
    // temporary and the journal and keeps the old numbers in every event.
    WriteBytes(temporary, "new records");
    const QByteArray records = ReadBytes(RecordFilePath(data.definition));
    ASSERT_TRUE(RecoverRenumbering(data.path(), data.settings.databasesFolder()).ok());
    EXPECT_EQ(eventFiles(), before);
    EXPECT_EQ(ReadBytes(RecordFilePath(data.definition)), records);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(RenumberingRecoveryTest, ARecordFileInPlaceFinishesTheEventsAndDoingItTwiceDoesNoHarm)
{
    // Without a temporary the record file counts as in place, so recovery writes the journal's
    // lists into the events.
    ASSERT_TRUE(RecoverRenumbering(data.path(), data.settings.databasesFolder()).ok());
    EXPECT_EQ(stored(QStringLiteral("00000001.evt"), EventKey::To), "3,4,");
    EXPECT_EQ(stored(QStringLiteral("00000001.evt"), EventKey::EMailList), "");
    EXPECT_EQ(stored(QStringLiteral("00000002.evt"), EventKey::To), AllDatabaseRecipients);
    EXPECT_EQ(stored(QStringLiteral("00000002.evt"), EventKey::EMailList), "1,2,");
    EXPECT_EQ(ReadSentJournal(everyone), "4,");
    EXPECT_TRUE(leftovers().isEmpty());
    const QList<QByteArray> finished = eventFiles();

    // Killed again after the first event was rewritten: the journal is still there.
    WriteBytes(RenumberingJournalPath(data.path()), journal);
    // The journal holds final lists, not changes, so running it over the finished files again
    // yields the same bytes.
    ASSERT_TRUE(RecoverRenumbering(data.path(), data.settings.databasesFolder()).ok());
    EXPECT_EQ(eventFiles(), finished);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RenumberingRecoveryTest, AJournalIsLeftAloneWhileAnotherProgramHoldsTheSendLock)
{
    Result<FolderLock> other = FolderLock::acquire(data.path(), SendLockName(), LockWait::No);
    ASSERT_TRUE(other.ok());
    // With another holder of the send lock, recovery still reports success but touches neither the
    // events nor the journal.
    ASSERT_TRUE(RecoverRenumbering(data.path(), data.settings.databasesFolder()).ok());
    EXPECT_EQ(eventFiles(), before);
    EXPECT_EQ(ReadBytes(RenumberingJournalPath(data.path())), journal);
}

TEST_F(RenumberingRecoveryTest, ALaterRenumberingSaveFinishesAJournalLeftBehindFirst)
{
    // Record 6 is on none of the lists the journal sets, so the renumbering after it leaves those
    // lists as the journal wrote them.
    removeRows({5}); // record 6
    const Result<RecordEditsSaved> saved = save();
    ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
    // The journal's lists (3,4, / 1,2, / 4,) were taken in first, then record 6 dropped out.
    EXPECT_EQ(stored(QStringLiteral("00000001.evt"), EventKey::To), "3,4,");
    EXPECT_EQ(stored(QStringLiteral("00000002.evt"), EventKey::EMailList), "1,2,");
    EXPECT_TRUE(leftovers().isEmpty());
}

// Run a save in a child killed at the step given (or let it end), and wait for it.
void RunKilledAt(std::optional<RenumberingStep> at, const std::function<bool()> &save)
{
    // Only the child is killed, leaving the parent to inspect the files a sudden end leaves
    // behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook is called at each renumbering step; SIGKILL at the chosen one stops the save
        // with no chance to clean up.
        if (at)
            SetRenumberingStepHook([at](RenumberingStep step) {
                if (step == *at)
                    ::raise(SIGKILL);
            });
        ::_exit(save() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A kill case must end by SIGKILL, showing the step was reached; the unkilled case must exit
    // 0.
    if (at)
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    else
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct KillCase
{
    const char *name;
    std::optional<RenumberingStep> step; // none: the save runs to its end
};

void PrintTo(const KillCase &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the record fixture with a KillCase parameter.
class RenumberingKilledTest : public RecordRenumberingTest, public ::testing::WithParamInterface<KillCase>
{
};

// The save runs in a child process that is killed right after the step; the next opening of the
// data folder then leaves every event list naming the same people as before, less those whose
// records are gone: the old file with the old numbers, or the new file with the new ones.
TEST_P(RenumberingKilledTest, RecordsAndEventsAgreeAfterTheNextOpen)
{
    // Event 00000001 names records in three places: To "2,4,6,", sent-to "4," and journal "6,".
    event(QStringLiteral("00000000.evt"), AllDatabaseRecipients, "1,2,3,");
    event(QStringLiteral("00000001.evt"), "2,4,6,", "4,");
    WriteBytes(SentJournalPath(eventPath(QStringLiteral("00000001.evt"))), "6,");
    removeRows({1, 3}); // B and D

    // ASSERT_NO_FATAL_FAILURE stops the test when RunKilledAt's assertions fail, since those
    // return from the helper only.
    ASSERT_NO_FATAL_FAILURE(RunKilledAt(GetParam().step, [this] { return save().ok(); }));

    // Recovery runs as the next opening of the data folder would, finishing or dropping the
    // journal the kill left.
    ASSERT_TRUE(RecoverRenumbering(data.path(), data.settings.databasesFolder()).ok());
    const RecordTable records = LoadDatabaseRecords(data.definition);
    QList<QByteArray> names;
    for (qsizetype row = 0; row < records.rowCount(); ++row)
        names.append(records.value(row, 0));
    // Only after RecordsInPlace, or with no kill, is the new file with A, C, E and F on disk;
    // earlier kills leave all six records.
    const bool inPlace = GetParam().step == std::nullopt || GetParam().step == RenumberingStep::RecordsInPlace;
    const QList<QByteArray> kept{"A", "C", "E", "F"};
    const QList<QByteArray> all{"A", "B", "C", "D", "E", "F"};
    EXPECT_EQ(names, inPlace ? kept : all);
    // Maps each number in a list to the name of that record in the file now on disk; a number past
    // the end becomes a marker that matches no name.
    const auto people = [&names](const QByteArray &list) {
        QSet<QByteArray> named;
        for (int number : RecordNumbers(list))
            named.insert(number <= names.size() ? names.at(number - 1) : QByteArray("(no record)"));
        return named;
    };
    // Drops names no longer on file, so in the kept case B and D leave the expected sets.
    const auto stillOnFile = [&names](QSet<QByteArray> before) {
        return before.intersect(QSet<QByteArray>(names.begin(), names.end()));
    };
    // Comparing names rather than numbers holds for both outcomes: old numbers against the old
    // file, or new numbers against the new one.
    EXPECT_EQ(people(stored(QStringLiteral("00000000.evt"), EventKey::EMailList)), stillOnFile({"A", "B", "C"}));
    EXPECT_EQ(people(stored(QStringLiteral("00000001.evt"), EventKey::To)), stillOnFile({"B", "D", "F"}));
    EXPECT_EQ(people(stored(QStringLiteral("00000001.evt"), EventKey::EMailList)), stillOnFile({"D"}));
    EXPECT_EQ(people(ReadSentJournal(eventPath(QStringLiteral("00000001.evt")))), stillOnFile({"F"}));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kills, RenumberingKilledTest,
    ::testing::Values(KillCase{"NotKilled", std::nullopt},
                      KillCase{"AfterTheRecordsWereWrittenAside", RenumberingStep::RecordsWrittenAside},
                      KillCase{"AfterTheJournalWasWritten", RenumberingStep::JournalWritten},
                      KillCase{"AfterTheRecordsWentInPlace", RenumberingStep::RecordsInPlace}),
    [](const ::testing::TestParamInfo<KillCase> &info) { return std::string(info.param.name); });

// A structure save sets every record aside and the database starts afresh at record 1: the
// lists of its events start afresh too, or the new record 1 would count as mailed.
class StructureSaveTest : public RecordRenumberingTest
{
protected:
    // Saves Orders with only Name and Email through the records-aside path; the lambda writes the
    // new definition.
    Result<StructureSaved> saveStructure()
    {
        return SaveStructureSettingRecordsAside(data.settings, data.path(), data.definition, [this] {
            return SaveStructure(data.settings.databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}});
        });
    }
    QByteArray records() const { return ReadBytes(RecordFilePath(data.definition)); }
    QByteArray backup() const { return ReadBytes(BackupFilePath(data.definition)); }
};

// The records go to the backup, each Orders event has every list emptied and its journal removed,
// and the event of another database stays byte for byte.
TEST_F(StructureSaveTest, EmptiesEveryListOfTheDatabasesEvents)
{
    event(QStringLiteral("00000000.evt"), AllDatabaseRecipients, "1,2,3,4,5,6,");
    event(QStringLiteral("00000001.evt"), "2,4,6,", "2,");
    WriteBytes(SentJournalPath(eventPath(QStringLiteral("00000001.evt"))), "4,");
    event(QStringLiteral("00000002.evt"), AllDatabaseRecipients, "1,2,3,", "/elsewhere/Clients.ddb");
    event(QStringLiteral("00000003.evt"), AllDatabaseRecipients, "");
    const QByteArray otherDatabase = ReadBytes(eventPath(QStringLiteral("00000002.evt")));
    const QByteArray oldRecords = records();

    const Result<StructureSaved> saved = saveStructure();
    ASSERT_TRUE(saved.ok()) << saved.message().toStdString();

    EXPECT_EQ(saved->definitionPath, data.definition);
    EXPECT_EQ(backup(), oldRecords);
    EXPECT_EQ(stored(QStringLiteral("00000000.evt"), EventKey::To), AllDatabaseRecipients);
    EXPECT_EQ(stored(QStringLiteral("00000000.evt"), EventKey::EMailList), "");
    // A To list of chosen records is emptied to a lone comma, as when a renumbering removes all
    // its records.
    EXPECT_EQ(stored(QStringLiteral("00000001.evt"), EventKey::To), ",");
    EXPECT_EQ(stored(QStringLiteral("00000001.evt"), EventKey::EMailList), "");
    EXPECT_FALSE(QFile::exists(SentJournalPath(eventPath(QStringLiteral("00000001.evt")))));
    EXPECT_EQ(ReadBytes(eventPath(QStringLiteral("00000002.evt"))), otherDatabase);
    // Event 00000003 had nothing to clear and is not reported.
    EXPECT_EQ(saved->clearedEvents, (QStringList{QStringLiteral("00000000.evt"), QStringLiteral("00000001.evt")}));
    EXPECT_EQ(saved->staleJobEvents.size(), 3); // every event of Orders
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(StructureSaveTest, ASendRunHoldingTheSendLockRefusesItButNotANewDatabase)
{
    const QString mailed = event(QStringLiteral("00000000.evt"), AllDatabaseRecipients, "1,2,3,");
    const QByteArray eventBefore = ReadBytes(mailed);
    const QByteArray definitionBefore = ReadBytes(data.definition);
    const QByteArray recordsBefore = records();
    Result<FolderLock> run = FolderLock::acquire(data.path(), SendLockName(), LockWait::No);
    ASSERT_TRUE(run.ok());

    // The refused save leaves the definition, the records and the event as they were.
    const Result<StructureSaved> refused = saveStructure();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.status().code(), SendRunInProgress);
    EXPECT_EQ(refused.message(), QStringLiteral("A send run is in progress; save the database when it has ended."));
    EXPECT_EQ(ReadBytes(data.definition), definitionBefore);
    EXPECT_EQ(records(), recordsBefore);
    EXPECT_EQ(ReadBytes(mailed), eventBefore);
    EXPECT_TRUE(leftovers().isEmpty());

    // A database that does not exist yet has no records to renumber.
    const QString fresh = DefinitionPath(data.settings.databasesFolder(), "Archive");
    // Archive has no records yet, so its save goes ahead while the send lock is still held.
    const Result<StructureSaved> created = SaveStructureSettingRecordsAside(data.settings, data.path(), fresh, [this] {
        return SaveStructure(data.settings.databasesFolder(), "Archive", {{"Title", 0}});
    });
    ASSERT_TRUE(created.ok()) << created.message().toStdString();
    EXPECT_EQ(created->definitionPath, fresh);
    EXPECT_EQ(ReadBytes(mailed), eventBefore);
}

TEST_F(StructureSaveTest, ASaveThatFailsBeforeSettingTheRecordsAsideChangesNoList)
{
    const QString mailed = event(QStringLiteral("00000000.evt"), AllDatabaseRecipients, "1,2,3,");
    const QByteArray eventBefore = ReadBytes(mailed);
    // SaveStructure rejects the field name, so the records were never set aside: all six stay and
    // no list changes.
    const Result<StructureSaved> refused = SaveStructureSettingRecordsAside(
        data.settings, data.path(), data.definition,
        [this] { return SaveStructure(data.settings.databasesFolder(), "Orders", {{"Na=me", 0}}); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(ReadBytes(mailed), eventBefore);
    EXPECT_EQ(RecordCount(RecordFilePath(data.definition), 3), 6);
    EXPECT_TRUE(leftovers().isEmpty());
}

class StructureSaveKilledTest : public StructureSaveTest, public ::testing::WithParamInterface<KillCase>
{
};

// As for a renumbering save: killed after a step, the next opening leaves the lists naming the
// records that are on file, the old ones or none.
TEST_P(StructureSaveKilledTest, RecordsAndEventsAgreeAfterTheNextOpen)
{
    event(QStringLiteral("00000000.evt"), AllDatabaseRecipients, "1,2,3,");
    event(QStringLiteral("00000001.evt"), "2,4,6,", "4,");
    WriteBytes(SentJournalPath(eventPath(QStringLiteral("00000001.evt"))), "6,");
    // The lists as stored before the save, expected again when the records were not set aside.
    const QList<QByteArray> before{stored(QStringLiteral("00000000.evt"), EventKey::EMailList),
                                   stored(QStringLiteral("00000001.evt"), EventKey::To),
                                   stored(QStringLiteral("00000001.evt"), EventKey::EMailList),
                                   ReadSentJournal(eventPath(QStringLiteral("00000001.evt")))};

    ASSERT_NO_FATAL_FAILURE(RunKilledAt(GetParam().step, [this] { return saveStructure().ok(); }));

    ASSERT_TRUE(RecoverRenumbering(data.path(), data.settings.databasesFolder()).ok());
    // Only a kill right after the journal was written leaves the records in place; after
    // RecordsInPlace, or with no kill, they were set aside.
    const bool setAside = GetParam().step != RenumberingStep::JournalWritten;
    EXPECT_EQ(RecordCount(RecordFilePath(data.definition), 3), setAside ? 0 : 6);
    const QList<QByteArray> after{stored(QStringLiteral("00000000.evt"), EventKey::EMailList),
                                  stored(QStringLiteral("00000001.evt"), EventKey::To),
                                  stored(QStringLiteral("00000001.evt"), EventKey::EMailList),
                                  ReadSentJournal(eventPath(QStringLiteral("00000001.evt")))};
    // The lists as a structure save leaves them: sent-to empty, To a lone comma, journal read back
    // empty.
    const QList<QByteArray> emptied{"", ",", "", ""};
    EXPECT_EQ(after, setAside ? emptied : before);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kills, StructureSaveKilledTest,
                         ::testing::Values(KillCase{"NotKilled", std::nullopt},
                                           KillCase{"AfterTheJournalWasWritten", RenumberingStep::JournalWritten},
                                           KillCase{"AfterTheRecordsWereSetAside", RenumberingStep::RecordsInPlace}),
                         [](const ::testing::TestParamInfo<KillCase> &info) { return std::string(info.param.name); });

} // namespace
