/*
 * Tests the database definition file and how it interacts with the record file. SaveStructure
 * writes a title slot and one slot per field into a .ddb file and moves an existing .dbe record
 * file aside to .bak. It refuses bad names or entries before touching any file. The readers, field
 * counters, EmailField and the folder lookups are checked against hand-built slot files. The last
 * two tests show AppendRecord, through its AppendCache, noticing a structure saved by another
 * program or process and refusing to add an old-layout record to the new file.
 */
#include "store/definition_file.h"
#include "store/record_file.h"
#include "store/slot_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

class DefinitionFileTest : public ::testing::Test
{
protected:
    QString path(const QString &fileName) const { return m_dir.filePath(fileName); }
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    // Files only, sorted by name, so each check sees exactly which files a save left behind.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir m_dir;
};

// Email has type 1, the type EmailField looks for.
const std::vector<FieldDefinition> ClientFields = {{"Name", 0}, {"Email", 1}, {"Age", 2}};

TEST_F(DefinitionFileTest, SaveStructureWritesSlotsByteExact)
{
    const Result<QString> saved = SaveStructure(folder(), "Clients", ClientFields);
    ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
    EXPECT_EQ(saved.value(), path(QStringLiteral("Clients.ddb")));

    const QByteArray bytes = ReadFile(saved.value());
    // Three padded slots, then the last one ends right after "Age=2" (no leading zeros).
    ASSERT_EQ(bytes.size(), 3 * 128 + 4 + 5);
    EXPECT_EQ(bytes, Slots({"BOSDB=Clients", "Name=0", "Email=1", "Age=2"}));
    // Each 128-byte slot starts with a four-byte header whose last two bytes give the text length,
    // little-endian: 0x0D = 13 for "BOSDB=Clients".
    EXPECT_EQ(bytes.mid(0, 4), QByteArray("\x08\x00\x0D\x00", 4));
    // The last slot's header gives 5, the length of "Age=2", and no padding follows it.
    EXPECT_EQ(bytes.mid(128 * 3, 4), QByteArray("\x08\x00\x05\x00", 4));
    EXPECT_EQ(bytes.mid(128 * 3 + 4), QByteArray("Age=2"));
    EXPECT_EQ(files(), QStringList{QStringLiteral("Clients.ddb")});
}

TEST_F(DefinitionFileTest, SaveStructureMovesRecordsToBackupOnce)
{
    ASSERT_TRUE(SaveStructure(folder(), "Clients", ClientFields).ok());
    AppendCache cache;
    ASSERT_TRUE(AppendRecord(path(QStringLiteral("Clients.dbe")), 3, {"Ann", "ann@example.org", "30"}, cache).ok());
    const QByteArray records = Slots({"Ann", "ann@example.org", "30"});

    ASSERT_TRUE(SaveStructure(folder(), "Clients", ClientFields, std::nullopt, &cache).ok());
    // The record file is moved, not copied: it is gone, and the backup holds its exact bytes.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Clients.dbe"))));
    EXPECT_EQ(ReadFile(path(QStringLiteral("Clients.bak"))), records);
    EXPECT_TRUE(cache.isEmpty());

    // Saving again with no record file leaves the backup as it was.
    ASSERT_TRUE(SaveStructure(folder(), "Clients", {{"Name", 0}}).ok());
    EXPECT_EQ(ReadFile(path(QStringLiteral("Clients.bak"))), records);
    // Only the definition and the backup remain; no empty record file is created.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("Clients.bak"), QStringLiteral("Clients.ddb")}));
}

TEST_F(DefinitionFileTest, SaveStructureWithoutRecordFileMakesNoBackup)
{
    ASSERT_TRUE(SaveStructure(folder(), "Clients", ClientFields).ok());
    ASSERT_TRUE(SaveStructure(folder(), "Clients", ClientFields).ok());
    // Without a record file there is nothing to move, so no .bak appears even after a second save.
    EXPECT_EQ(files(), QStringList{QStringLiteral("Clients.ddb")});
}

TEST_F(DefinitionFileTest, FewerFieldsLeaveExactlyTheNewOnes)
{
    ASSERT_TRUE(SaveStructure(folder(), "Clients", ClientFields).ok());
    ASSERT_TRUE(SaveStructure(folder(), "Clients", {{"Name", 0}}).ok());
    EXPECT_EQ(ReadFile(path(QStringLiteral("Clients.ddb"))), Slots({"BOSDB=Clients", "Name=0"}));
    // The slots of removed fields are not left behind: the file is rewritten to exactly two slots
    // and counts one field.
    EXPECT_EQ(CountFields(path(QStringLiteral("Clients.ddb"))), 1);
}

TEST_F(DefinitionFileTest, FormDocumentWrittenBesideWhenGiven)
{
    ASSERT_TRUE(SaveStructure(folder(), "Clients", ClientFields, QByteArray("<form></form>\r\n")).ok());
    EXPECT_EQ(ReadFile(path(QStringLiteral("Clients.htm"))), QByteArray("<form></form>\r\n"));
}

TEST_F(DefinitionFileTest, NamesDifferingOnlyInRemovedCharactersShareFiles)
{
    // The '.' is dropped when the file name is built, so both titles land on MyClients.ddb and the
    // second save overwrites the first.
    ASSERT_TRUE(SaveStructure(folder(), "My.Clients", ClientFields).ok());
    ASSERT_TRUE(SaveStructure(folder(), "MyClients", {{"Name", 0}}).ok());
    EXPECT_EQ(files(), QStringList{QStringLiteral("MyClients.ddb")});
    // Slot 1 keeps the name as given, not the file-safe one.
    EXPECT_EQ(OpenDefinition(path(QStringLiteral("MyClients.ddb"))), QByteArray("MyClients"));
    // Spaces stay in the file name while the dot is removed: "Client List 1.0" becomes "Client
    // List 10.ddb".
    EXPECT_EQ(DefinitionPath(folder(), "Client List 1.0"), path(QStringLiteral("Client List 10.ddb")));
}

TEST_F(DefinitionFileTest, RefusalsNameTheProblemAndWriteNothing)
{
    const QByteArray records = Slots({"kept"});
    // This record file is there from the start. After every refusal it must still be the only
    // file, with its bytes unchanged.
    ASSERT_TRUE(WriteFile(path(QStringLiteral("X.dbe")), records));
    struct Case
    {
        const char *label;
        QByteArray name;
        std::vector<FieldDefinition> fields;
        const char *messagePart;
    };
    // The title slot holds "BOSDB=" plus the name, and 6 + 118 = 124 bytes is its limit, so a
    // 119-byte name is one byte too long.
    const QByteArray longName = "X" + QByteArray(118, 'n');        // 119 bytes
    // An entry must fit in 124 bytes: the 128-byte slot less its four-byte header.
    const QByteArray longField = QByteArray(123, 'f');             // "f...=0" is 125 bytes
    const Case cases[] = {
        {"name over 118 bytes", longName, ClientFields, "118"},
        {"entry over 124 bytes", "X", {{"Name", 0}, {longField, 0}}, "124"},
        {"field name with =", "X", {{"a=b", 0}}, "'a=b'"},
        {"unknown type", "X", {{"Name", 8}}, "'Name'"},
        {"empty name", "", ClientFields, "name"},
        {"nothing left for a file name", "...", ClientFields, "'...'"},
        {"TAB in the name", "My\tClients", ClientFields, "control character"},
        {"line break in the name", "My\r\nClients", ClientFields, "control character"},
        {"other control character", "My\x01" "Clients", ClientFields, "control character"},
        {"C1 control character", "My\xC2\x85" "Clients", ClientFields, "control character"},
        {"DEL", "My\x7F", ClientFields, "control character"},
    };
    for (const Case &c : cases) {
        const Result<QString> saved = SaveStructure(folder(), c.name, c.fields);
        EXPECT_FALSE(saved.ok()) << c.label;
        EXPECT_TRUE(saved.message().contains(QLatin1String(c.messagePart))) << c.label << ": "
                                                                            << saved.message().toStdString();
        EXPECT_EQ(files(), QStringList{QStringLiteral("X.dbe")}) << c.label;
        EXPECT_EQ(ReadFile(path(QStringLiteral("X.dbe"))), records) << c.label;
    }
}

TEST_F(DefinitionFileTest, LimitsThemselvesAreAccepted)
{
    const QByteArray name = QByteArray(118, 'n');
    // Both limits at once: 6 + 118 = 124 bytes for the title slot and 122 + 2 = 124 bytes for the
    // field slot.
    const QByteArray field = QByteArray(122, 'f'); // "f...=0" is exactly 124 bytes
    const Result<QString> saved = SaveStructure(folder(), name, {{field, 0}});
    ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
    EXPECT_EQ(OpenDefinition(saved.value()), name);
    EXPECT_EQ(ReadDefinition(saved.value()).fields.at(0).name, field);
}

TEST_F(DefinitionFileTest, OpenDefinitionAndReadFieldEntry)
{
    const QString file = path(QStringLiteral("a.ddb"));
    ASSERT_TRUE(WriteFile(file, Slots({"BOSDB=Shop=Main", "Item=0", "Note", "Price=2"})));
    // The handle stays open for ReadFieldEntry until it is closed.
    DefinitionHandle handle;
    EXPECT_EQ(OpenDefinition(file, handle), QByteArray("Shop=Main")); // after the first '='
    EXPECT_TRUE(handle.isOpen());
    // Field entries are numbered from 1; the title slot is not counted.
    EXPECT_EQ(ReadFieldEntry(1, handle), QByteArray("Item=0"));
    // NameOnly stops at the '='. An entry without one, like Note, comes back whole.
    EXPECT_EQ(ReadFieldEntry(1, handle, EntryPart::NameOnly), QByteArray("Item"));
    EXPECT_EQ(ReadFieldEntry(2, handle, EntryPart::NameOnly), QByteArray("Note"));
    EXPECT_EQ(ReadFieldEntry(3, handle), QByteArray("Price=2"));
    EXPECT_EQ(ReadFieldEntry(4, handle), QByteArray()); // the end of the field list
    handle.close();
    // Note, which has no type, still counts as a field.
    EXPECT_EQ(CountFields(file), 3);

    // A missing file gives an empty name, a closed handle and counts of zero instead of an error.
    EXPECT_EQ(OpenDefinition(path(QStringLiteral("missing.ddb")), handle), QByteArray());
    EXPECT_FALSE(handle.isOpen());
    EXPECT_EQ(CountFields(path(QStringLiteral("missing.ddb"))), 0);
    EXPECT_EQ(CountRecordedFields(path(QStringLiteral("missing.ddb"))), 0);
    EXPECT_EQ(CountRecordedFields(QString()), 0);
}

TEST_F(DefinitionFileTest, FirstSlotMustBeginWithMarker)
{
    struct Case
    {
        const char *label;
        QByteArray bytes;
        QByteArray name;
    };
    // The marker is case-sensitive and needs a non-empty name after it. A slot whose length field
    // exceeds 124 is rejected, while an unfamiliar header tag alone does not stop its text from
    // being read.
    const Case cases[] = {
        {"marker", Slots({"BOSDB=Shop"}), "Shop"},
        {"lower-case marker", Slots({"bosdb=Shop"}), ""},
        {"other text", Slots({"Shop"}), ""},
        {"empty name", Slots({"BOSDB="}), ""},
        {"foreign tag read as text", Slot("BOSDB=Shop", true, 3), "Shop"},
        {"length over 124", Slot("BOSDB=Shop", true, 8, 300), ""},
        {"empty file", QByteArray(), ""},
    };
    // One file is rewritten for each case, and both readers must agree on the name.
    for (const Case &c : cases) {
        const QString file = path(QStringLiteral("t.ddb"));
        ASSERT_TRUE(WriteFile(file, c.bytes));
        EXPECT_EQ(OpenDefinition(file), c.name) << c.label;
        EXPECT_EQ(ReadDefinition(file).name, c.name) << c.label;
    }
}

TEST_F(DefinitionFileTest, RecordedFieldsAndEmailField)
{
    struct Case
    {
        const char *label;
        QList<QByteArray> slots;
        int recorded;
        std::optional<int> email;
    };
    // Type 7, written exactly as "7", marks a form-only field that is not recorded. EmailField
    // gives the index of the first type-1 field among the recorded fields. In the first case Go is
    // skipped, so Email is 1, not 2. An entry without '=', like C, is recorded.
    const Case cases[] = {
        {"email after a form-only field", {"BOSDB=A", "Go=7", "Name=0", "Email=1", "Alt=1"}, 3, 1},
        {"form-only email is not recorded", {"BOSDB=A", "Email=7", "Name=0"}, 1, std::nullopt},
        {"all form-only", {"BOSDB=A", "Go=7", "Reset=7"}, 0, std::nullopt},
        {"only the exact text 7 is form-only", {"BOSDB=A", "A=07", "B=7 ", "C"}, 3, std::nullopt},
        {"no email field", {"BOSDB=A", "Name=0"}, 1, std::nullopt},
    };
    for (const Case &c : cases) {
        const QString file = path(QStringLiteral("e.ddb"));
        ASSERT_TRUE(WriteFile(file, Slots(c.slots)));
        EXPECT_EQ(CountRecordedFields(file), c.recorded) << c.label;
        EXPECT_EQ(ReadDefinition(file).recordedFieldNames().size(), c.recorded) << c.label;
        EXPECT_EQ(EmailField(file), c.email) << c.label;
    }
}

TEST_F(DefinitionFileTest, DatabaseFileListOrderAndFiltering)
{
    ASSERT_TRUE(WriteFile(path(QStringLiteral("b.ddb")), Slots({"BOSDB=Beta", "X=0"})));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("A.ddb")), Slots({"BOSDB=Alpha"})));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("C.DDB")), Slots({"BOSDB=Gamma"})));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("c.ddb")), Slots({"not a definition"})));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("d.ddb")), Slots({"BOSDB="})));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("e.txt")), Slots({"BOSDB=Text"})));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("f.ddb.bak")), Slots({"BOSDB=Old"})));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("g.ddb")));

    // Only .ddb names in any letter case with a valid first slot are listed, sorted ignoring case
    // as A, b, C. A bad marker in c.ddb, an empty title, other extensions, f.ddb.bak and the
    // folder g.ddb are all left out.
    const std::vector<DatabaseEntry> list = DatabaseFileList(folder());
    QStringList names;
    for (const DatabaseEntry &entry : list)
        names << entry.fileName + QLatin1Char('=') + QString::fromUtf8(entry.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("A.ddb=Alpha"), QStringLiteral("b.ddb=Beta"),
                                  QStringLiteral("C.DDB=Gamma")}));
    EXPECT_EQ(list.at(1).definitionPath, path(QStringLiteral("b.ddb")));

    const std::optional<DatabaseEntry> found = FindDatabase(folder(), "BETA");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->fileName, QStringLiteral("b.ddb"));
    // A title found only in a .txt file does not count as a database.
    EXPECT_FALSE(FindDatabase(folder(), "Text").has_value());
}

TEST_F(DefinitionFileTest, DatabaseFoundByTitleThenByFileName)
{
    ASSERT_TRUE(WriteFile(path(QStringLiteral("a.ddb")), Slots({"BOSDB=b.ddb"})));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("b.ddb")), Slots({"BOSDB=Beta"})));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("C.ddb")), Slots({"BOSDB=Gamma"})));
    struct Case
    {
        const char *label;
        QString wanted;
        QString fileName; // empty: none found
    };
    // The title of a.ddb is the text b.ddb, so a search for "b.ddb" returns a.ddb: titles are
    // tried before file names.
    const Case cases[] = {
        {"title ignoring case", QStringLiteral("BETA"), QStringLiteral("b.ddb")},
        {"a title wins over a file name", QStringLiteral("b.ddb"), QStringLiteral("a.ddb")},
        {"file name", QStringLiteral("C.ddb"), QStringLiteral("C.ddb")},
        {"file name ignoring case", QStringLiteral("c.DDB"), QStringLiteral("C.ddb")},
        {"nothing", QStringLiteral("Delta"), QString()},
    };
    for (const Case &c : cases) {
        const std::optional<DatabaseEntry> found = FindDatabaseByTitleOrFile(folder(), c.wanted);
        EXPECT_EQ(found ? found->fileName : QString(), c.fileName) << c.label;
    }
}

} // namespace

namespace {

struct StaleCase
{
    const char *label;
    std::vector<FieldDefinition> saved; // the structure saved while the appends run
    // Whether the second append, made with the cache filled before the save, must be refused.
    bool refused;
};

} // namespace

TEST_F(DefinitionFileTest, AppendsStartedWithAnOlderStructureAreRefused)
{
    const StaleCase cases[] = {
        {"a field added", {{"Name", 0}, {"Email", 1}, {"Age", 2}, {"City", 0}}, true},
        {"a field renamed", {{"Name", 0}, {"Mail", 1}, {"Age", 2}}, true},
        {"a field no longer recorded", {{"Name", 0}, {"Email", 1}, {"Age", 7}}, true},
        {"the same fields saved again", ClientFields, false},
        {"a field not recorded added", {{"Name", 0}, {"Email", 1}, {"Submit", 7}, {"Age", 2}}, false},
    };
    for (const StaleCase &c : cases) {
        // Each case runs once with field names read from the definition and once with names given
        // by the caller, and both runs must refuse or accept alike.
        for (const bool callerNames : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (callerNames ? ", names from the caller" : ", names from the file"));
            // Each pass starts from the three client fields. The previous pass removed its record
            // file, so this save makes no new backup.
            ASSERT_TRUE(SaveStructure(folder(), "Clients", ClientFields).ok());
            const QList<QByteArray> names = {"Name", "Email", "Age"};
            const QList<QByteArray> *given = callerNames ? &names : nullptr;
            AppendCache cache;
            const QString records = path(QStringLiteral("Clients.dbe"));
            ASSERT_TRUE(AppendRecord(records, 3, {"Ann", "ann@example.org", "30"}, cache, given).ok());

            ASSERT_TRUE(SaveStructure(folder(), "Clients", c.saved).ok()); // another program: this cache is not told
            const Result<qint64> next = AppendRecord(records, 3, {"Bob", "bob@example.org", "40"}, cache, given);
            // The append is refused when the recorded fields changed in name, number or form-only
            // status. Adding a form-only field, or saving the same fields again, keeps the
            // recorded layout, so Bob is appended.
            EXPECT_EQ(next.ok(), !c.refused);
            if (c.refused) {
                EXPECT_EQ(next.status().code(), StructureChanged);
                EXPECT_TRUE(next.message().startsWith(
                    QStringLiteral("The structure of the database 'Clients' changed while posts were being filed into it;")))
                    << next.message().toStdString();
                EXPECT_EQ(ReadFile(records), QByteArray()) << "no old-layout record in the new file";
            } else {
                EXPECT_EQ(ReadFile(records), Slots({"Bob", "bob@example.org", "40"}));
            }
            // Ann's record, moved aside by the intervening save, is in the backup in every case.
            EXPECT_EQ(ReadFile(path(QStringLiteral("Clients.bak"))), Slots({"Ann", "ann@example.org", "30"}));
            // Emptying the cache and removing the record file lets the next pass start as the
            // first one did.
            cache.clear();
            QFile::remove(records);
        }
    }
}

// A check or import of another process appends a stream of records while the structure is saved:
// each record ends up whole in the file of its own layout.
TEST_F(DefinitionFileTest, StructureSavedDuringAStreamOfAppendsShiftsNoRecord)
{
    // The child appends until it is told of the change. The parent saves the new structure once
    // the child has made 50 appends.
    ASSERT_TRUE(SaveStructure(folder(), "Clients", {{"Name", 0}, {"Email", 1}}).ok());
    const QString records = path(QStringLiteral("Clients.dbe"));
    int started[2];
    // A pipe carries one byte from the child to the parent, so the save waits until appends are
    // under way.
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(started[0]);
        AppendCache cache;
        for (int i = 1; i <= 100000; ++i) {
            const Result<qint64> added = AppendRecord(records, 2, {"old" + QByteArray::number(i), "old@example.org"}, cache);
            if (!added)
                _exit(added.status().code() == StructureChanged ? 0 : 1);
            if (i == 50) // the save starts while appends go on
                (void)!::write(started[1], "x", 1);
        }
        _exit(2); // never told of the change
    }
    ::close(started[1]);
    char signal = 0;
    ASSERT_EQ(::read(started[0], &signal, 1), 1);
    ::close(started[0]);
    ASSERT_TRUE(SaveStructure(folder(), "Clients", {{"Name", 0}, {"Email", 1}, {"City", 0}}).ok());
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another failure; 2: old-layout appends went on";

    AppendCache cache;
    // A three-field append works on the new layout. The .dbe must then hold only this record,
    // which shows that no old-layout append landed after the save.
    ASSERT_TRUE(AppendRecord(records, 3, {"new", "new@example.org", "Paris"}, cache).ok());
    cache.clear();
    RecordTable now;
    SetRecordColumns(path(QStringLiteral("Clients.ddb")), now);
    ASSERT_TRUE(LoadRecords(records, now));
    ASSERT_EQ(now.rowCount(), 1);
    EXPECT_EQ(now.row(0), (QList<QByteArray>{"new", "new@example.org", "Paris"}));

    RecordTable before;
    // The backup is read with the old two-field layout.
    before.fieldNames = {"Name", "Email"};
    before.fieldTypes = {0, 1};
    ASSERT_TRUE(LoadRecords(path(QStringLiteral("Clients.bak")), before));
    // At least the 50 records written before the signal; how many more depends on timing.
    ASSERT_GE(before.rowCount(), 50);
    // No partial record at the end, which an append cut off by the move would leave.
    EXPECT_EQ(before.incompleteRecord, 0);
    // The records run in order from old1, so none was lost or reordered before the move.
    for (qsizetype r = 0; r < before.rowCount(); ++r)
        ASSERT_EQ(before.row(r), (QList<QByteArray>{"old" + QByteArray::number(r + 1), "old@example.org"})) << r;
}
