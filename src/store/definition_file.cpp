/*
 * Reads, checks and writes database definition files, where slot 1 holds the marker followed by
 * the database name and each later slot holds one "name=type" field entry. Readers either keep a
 * DefinitionHandle open to read slot by slot, or take the whole file at once through
 * ReadDefinition. Files larger than the definition size limit read as missing wherever a path is
 * opened. DatabaseFileList scans a folder, and the Find functions search its sorted result.
 * SaveStructure checks a new structure, sets the old records aside under the record file's lock,
 * then writes the definition and the optional form.
 */
#include "store/definition_file.h"

#include "foundation/file_limits.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "store/record_file.h"
#include "store/text_slot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrivane::store {

using namespace foundation;

namespace {

const QByteArray DefinitionMarker = QByteArrayLiteral("BOSDB=");

bool IsFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// A file larger than any definition is no database: it reads as missing.
bool IsDefinitionSized(const QString &path)
{
    return IsFile(path) && CheckDefinitionFileSize(path).ok();
}

// The database name held by slot 1, or empty when the slot does not mark a definition.
QByteArray NameOfFirstSlot(const QByteArray &slotText)
{
    // For example, "BOSDB=Clients" gives "Clients", while a slot lacking the marker gives an empty
    // name, which OpenDefinition and DatabaseFileList treat as no database.
    return slotText.startsWith(DefinitionMarker) ? slotText.mid(DefinitionMarker.size()) : QByteArray();
}

// The type of an entry's type text. Only the exact decimal text of an index counts ("7", never
// "07"), as readers compare the text itself.
int TypeOfText(const QByteArray &typeText)
{
    bool ok = false;
    const int type = typeText.toInt(&ok);
    // "07" parses to 7, but QByteArray::number(7) is "7", so the text is refused with -1. A
    // negative value or text that is not a number gives -1 as well.
    if (!ok || type < 0 || QByteArray::number(type) != typeText)
        return -1;
    return type;
}

FieldDefinition FieldOfEntry(const QByteArray &entry)
{
    // Only the first '=' splits the entry, so "A=B=3" gives the name "A" and the type text "B=3",
    // which TypeOfText turns into -1. An entry without '=' becomes the name, with type -1.
    const qsizetype equals = entry.indexOf('=');
    if (equals < 0)
        return {entry, -1};
    return {entry.left(equals), TypeOfText(entry.mid(equals + 1))};
}

QByteArray EntryText(const FieldDefinition &field)
{
    // This reverses FieldOfEntry for valid fields: {"Age", 2} becomes "Age=2".
    return field.name + '=' + QByteArray::number(field.type);
}

QString Quote(const QByteArray &text)
{
    return QLatin1Char('\'') + decodeStoredText(text) + QLatin1Char('\'');
}

Status CheckStructure(const QByteArray &name, const std::vector<FieldDefinition> &fields)
{
    if (name.isEmpty())
        return Status::failure(QStringLiteral("A database name is needed."));
    // The checks run in this order, so the first rule that fails supplies the message.
    // SaveStructure stops on any failure before it touches a file.
    if (Status title = CheckDatabaseTitleCharacters(name); !title)
        return title;
    if (name.size() > MaxDatabaseNameBytes)
        return Status::failure(QStringLiteral("The database name %1 is %2 bytes long; a definition holds at most %3.")
                                   .arg(Quote(name)).arg(name.size()).arg(MaxDatabaseNameBytes));
    // An empty SafeFileName result would leave DefinitionPath with a bare ".ddb" file name.
    if (SafeFileName(name).isEmpty())
        return Status::failure(QStringLiteral("The database name %1 leaves no characters for a file name.").arg(Quote(name)));
    for (const FieldDefinition &field : fields) {
        // A field name holding '=' would move the split that FieldOfEntry makes at the first '=',
        // so the field would not read back as it was written.
        if (field.name.contains('='))
            return Status::failure(QStringLiteral("The field name %1 holds '=', which a definition cannot store.")
                                       .arg(Quote(field.name)));
        if (field.type < 0 || field.type >= int(FieldTypeNames.size()))
            return Status::failure(QStringLiteral("The field %1 has the unknown data type %2.")
                                       .arg(Quote(field.name)).arg(field.type));
        const QByteArray entry = EntryText(field);
        // The limit applies to the whole encoded entry, so the digits of the type count against
        // the name. With type 3, a name may have at most 122 bytes (124 minus 2).
        if (entry.size() > MaxFieldEntryBytes)
            return Status::failure(QStringLiteral("The field entry %1 is %2 bytes long; a definition holds at most %3.")
                                       .arg(Quote(entry)).arg(entry.size()).arg(MaxFieldEntryBytes));
    }
    return Status::success();
}

} // namespace

Status CheckDatabaseTitleCharacters(const QByteArray &title)
{
    // The title names the files and is a column of TAB-separated listings.
    const QString text = decodeStoredText(title);
    // The title is decoded first, so the control-character test runs on characters rather than on
    // raw bytes.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return Status::failure(QStringLiteral("The database name %1 holds a TAB, a line break or another control "
                                                  "character; a database name cannot hold one.")
                                       .arg(Quote(title)));
    }
    return Status::success();
}

QString OfferDatabaseWizardQuestion()
{
    return QStringLiteral("You currently do not have any databases set up under Ostrivane. Would you like to run the "
                          "Database Wizard to create one?");
}

Status CheckDefinitionFileSize(const QString &path)
{
    return CheckFileSize(path, MaxDefinitionFileBytes, QStringLiteral("database definition"));
}

std::vector<FieldDefinition> DatabaseDefinition::recordedFields() const
{
    std::vector<FieldDefinition> recorded;
    // Definition order is kept, so an index here matches a value's position in a record, as
    // EmailField counts it.
    std::copy_if(fields.begin(), fields.end(), std::back_inserter(recorded),
                 [](const FieldDefinition &field) { return field.isRecorded(); });
    return recorded;
}

QList<QByteArray> DatabaseDefinition::recordedFieldNames() const
{
    QList<QByteArray> names;
    for (const FieldDefinition &field : fields)
        if (field.isRecorded())
            names.append(field.name);
    return names;
}

int DatabaseDefinition::recordedCount() const
{
    // A type of -1 (unreadable type text) counts as recorded, because only type 7 is left out.
    return int(std::count_if(fields.begin(), fields.end(), [](const FieldDefinition &field) { return field.isRecorded(); }));
}

QByteArray DefinitionHandle::readSlot(qint64 n)
{
    return ReadSlotText(m_file, n);
}

QByteArray OpenDefinition(const QString &path, DefinitionHandle &handle)
{
    // Closing first means a failed open leaves the handle closed, not still attached to an earlier
    // file.
    handle.close();
    if (!IsDefinitionSized(path))
        return {};
    handle.m_file.setFileName(path);
    if (!handle.m_file.open(QIODevice::ReadOnly))
        return {};
    // The handle stays open after slot 1 is read, so ReadFieldEntry can read field slots later.
    return NameOfFirstSlot(handle.readSlot(1));
}

QByteArray OpenDefinition(const QString &path)
{
    DefinitionHandle handle;
    // The local handle's QFile closes the file when the handle goes out of scope.
    return OpenDefinition(path, handle);
}

QByteArray ReadFieldEntry(int k, DefinitionHandle &handle, EntryPart part)
{
    // Field k lives in slot k + 1 because slot 1 holds the name. The widening to qint64 happens
    // before the addition, so the sum cannot overflow an int.
    const QByteArray entry = handle.readSlot(qint64(k) + 1);
    return part == EntryPart::NameOnly ? TextBefore(entry, QByteArrayLiteral("=")) : entry;
}

int CountFields(const QString &path)
{
    if (!IsDefinitionSized(path))
        return 0;
    // Slots are counted from the file length without reading the file. One slot means 0 fields,
    // and qMax keeps a zero slot count at 0 rather than -1.
    return int(qMax<qint64>(0, SlotCountOfLength(QFileInfo(path).size()) - 1));
}

DatabaseDefinition ReadDefinition(const QString &path)
{
    DatabaseDefinition definition;
    if (!IsDefinitionSized(path))
        return definition;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return definition;
    // The file is read once, and its slots are cut from memory by SlotAt instead of being read one
    // at a time as the handle does.
    const QByteArray bytes = file.readAll();
    const qint64 slots = SlotCountOfLength(bytes.size());
    const QByteArrayView view(bytes);
    for (qint64 n = 1; n <= slots; ++n) {
        const QByteArray text = SlotAt(view, n).text;
        // Without the marker the name stays empty while the field slots are still collected, so
        // callers detect a non-database by the empty name.
        if (n == 1)
            definition.name = NameOfFirstSlot(text);
        else
            definition.fields.push_back(FieldOfEntry(text));
    }
    return definition;
}

int CountRecordedFields(const QString &path)
{
    return ReadDefinition(path).recordedCount();
}

std::optional<int> EmailField(const DatabaseDefinition &definition)
{
    // Only recorded fields advance the position. With types 0, 7, 1, the email field is at
    // position 1, because the type 7 entry takes no value.
    int position = 0;
    for (const FieldDefinition &field : definition.fields) {
        if (!field.isRecorded())
            continue;
        if (field.type == EmailAddressType)
            return position;
        ++position;
    }
    return std::nullopt;
}

std::optional<int> EmailField(const QString &definitionPath)
{
    return EmailField(ReadDefinition(definitionPath));
}

std::vector<DatabaseEntry> DatabaseFileList(const QString &databasesFolder, QStringList *skipped)
{
    QDir folder(databasesFolder);
    // NoSort is used because the sort below fixes the order.
    QStringList files = folder.entryList({QStringLiteral("*.ddb")}, QDir::Files, QDir::NoSort);
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        // Case-insensitive order comes first, and the exact comparison only breaks ties. "A.ddb"
        // and "a.ddb" therefore still get a fixed order, with "A.ddb" first.
        return order != 0 ? order < 0 : a < b;
    });
    std::vector<DatabaseEntry> databases;
    for (const QString &fileName : std::as_const(files)) {
        const QString path = JoinPath(databasesFolder, fileName);
        // The size is checked here, not only inside OpenDefinition, so that its message can be
        // added to skipped.
        if (const Status size = CheckDefinitionFileSize(path); !size) {
            if (skipped)
                skipped->append(size.message());
            continue;
        }
        QByteArray name = OpenDefinition(path);
        if (!name.isEmpty()) {
            databases.push_back({fileName, path, std::move(name)});
        } else if (skipped) {
            // The file is reopened only to choose the skip message: a readable file that lacks a
            // name, or a file that cannot be read.
            QFile file(path);
            skipped->append(file.open(QIODevice::ReadOnly)
                                ? QStringLiteral("The database definition %1 does not begin with a database name.").arg(path)
                                : QStringLiteral("The database definition %1 could not be read: %2.").arg(path, file.errorString()));
        }
    }
    return databases;
}

std::optional<DatabaseEntry> FindDatabase(const QString &databasesFolder, const QByteArray &name)
{
    // Each call scans the folder again. When names differ only in case, the first in sorted order
    // wins.
    for (DatabaseEntry &entry : DatabaseFileList(databasesFolder)) {
        if (SameText(entry.name, name))
            return std::move(entry);
    }
    return std::nullopt;
}

std::optional<DatabaseEntry> FindDatabaseByTitleOrFile(const QString &databasesFolder, const QString &wanted)
{
    std::vector<DatabaseEntry> databases = DatabaseFileList(databasesFolder);
    // The title is compared in its stored encoding. A title match in the first pass wins even over
    // another database whose file name matches exactly.
    const QByteArray title = encodeStoredText(wanted);
    for (DatabaseEntry &entry : databases)
        if (SameText(entry.name, title))
            return std::move(entry);
    for (DatabaseEntry &entry : databases)
        if (entry.fileName == wanted)
            return std::move(entry);
    for (DatabaseEntry &entry : databases)
        if (entry.fileName.compare(wanted, Qt::CaseInsensitive) == 0)
            return std::move(entry);
    return std::nullopt;
}

QString DefinitionPath(const QString &databasesFolder, const QByteArray &name)
{
    // SafeFileName works on the stored bytes, and the result is decoded afterwards to build the
    // QString path.
    return JoinPath(databasesFolder, decodeStoredText(SafeFileName(name)) + QStringLiteral(".ddb"));
}

QString RecordFilePath(const QString &definitionPath)
{
    return ChangeExtension(definitionPath, QStringLiteral("dbe"));
}

QString BackupFilePath(const QString &definitionPath)
{
    return ChangeExtension(definitionPath, QStringLiteral("bak"));
}

QString FormDocumentPath(const QString &definitionPath)
{
    return ChangeExtension(definitionPath, QStringLiteral("htm"));
}

QByteArray EncodeDefinition(const QByteArray &name, const std::vector<FieldDefinition> &fields)
{
    QByteArray bytes;
    // Space is reserved for one slot for the name plus one slot per field.
    bytes.reserve(qsizetype(fields.size() + 1) * SlotSize);
    // Only the final slot is written as Last and every earlier one as Padded. With no fields, the
    // name slot is itself the last slot. Text longer than SlotTextCapacity is cut.
    AppendSlot(bytes, QByteArray(DefinitionMarker + name).left(SlotTextCapacity),
               fields.empty() ? SlotEnd::Last : SlotEnd::Padded);
    for (size_t k = 0; k < fields.size(); ++k)
        AppendSlot(bytes, EntryText(fields[k]).left(SlotTextCapacity),
                   k + 1 == fields.size() ? SlotEnd::Last : SlotEnd::Padded);
    return bytes;
}

Result<QString> SaveStructure(const QString &databasesFolder, const QByteArray &name,
                              const std::vector<FieldDefinition> &fields,
                              const std::optional<QByteArray> &formDocument, AppendCache *cache)
{
    // A refused structure returns before the cache is flushed or any file is touched.
    if (Status check = CheckStructure(name, fields); !check)
        return check;
    if (cache) {
        // Records the cache still holds reach the file before its structure changes.
        if (Status flushed = cache->flush(); !flushed)
            return flushed;
        cache->clear();
    }
    const QString path = DefinitionPath(databasesFolder, name);

    // A new structure starts without records; the old ones survive only in the backup. Should
    // the move fail, nothing else is written, so no records are lost.
    // Both under the record file's lock: an append waiting for it (a check or import of another
    // process) then finds the new definition and stops, instead of putting records of the old
    // layout into the new file.
    const QString recordPath = RecordFilePath(path);
    int fd = -1;
    if (Status locked = LockRecordFile(recordPath, fd); !locked)
        return locked;
    // The guard closes the lock descriptor on every return path, so the lock is held through the
    // definition and form writes that follow.
    const auto unlock = qScopeGuard([&fd] { ::close(fd); });
    struct stat records = {};
    // If fstat fails, the else branch runs, and the file is moved to the backup as though it held
    // records.
    if (::fstat(fd, &records) == 0 && records.st_size == 0) {
        // No records (the lock made the file, or none ever came): the earlier backup stays.
        if (!QFile::remove(recordPath))
            return Status::failure(QStringLiteral("Cannot remove %1").arg(recordPath));
    } else if (Status moved = MoveFileTo(recordPath, BackupFilePath(path)); !moved) {
        return Status::failure(QStringLiteral("The records of %1 could not be set aside as a backup: %2")
                                   .arg(Quote(name), moved.message()));
    }
    // The definition is written only after the records are removed or set aside. If this write
    // fails, the records remain in the backup.
    if (Status written = WriteFileAtomically(path, EncodeDefinition(name, fields)); !written)
        return written;
    // The form is written last. If it fails, an error is returned even though the new definition
    // is already in place.
    if (formDocument) {
        if (Status written = WriteFileAtomically(FormDocumentPath(path), *formDocument); !written)
            return written;
    }
    return path;
}

} // namespace ostrivane::store
