#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The database definition file (.ddb): slot 1 "BOSDB=" + database name, then one "Name=type"
// slot per field. Beside it live the record file (.dbe), its backup (.bak) and the form (.htm).

namespace ostrivane::store {

class AppendCache;

/// A field of a definition: its name and data type index (0-7, FieldTypeNames).
struct FieldDefinition
{
    QByteArray name;
    int type = 0; // -1 when the stored type text is not a whole number
    /// Recorded fields have values in the record file: every type but 7.
    bool isRecorded() const { return type != 7; }
};

/// A whole definition as read: the name (empty when the file is no database) and the fields.
struct DatabaseDefinition
{
    QByteArray name;
    std::vector<FieldDefinition> fields;

    /// The recorded fields (type not 7) in definition order: the record file's columns.
    std::vector<FieldDefinition> recordedFields() const;
    /// Their names: the names a record's values belong to, in record order.
    QList<QByteArray> recordedFieldNames() const;
    /// Number of recorded fields (p, the values per record).
    int recordedCount() const;
};

/// A definition file opened for slot access (the handle of OpenDefinition).
class DefinitionHandle
{
public:
    bool isOpen() const { return m_file.isOpen(); }
    void close() { m_file.close(); }
    /// Slot n (from 1); empty beyond the end of the file.
    QByteArray readSlot(qint64 n);

private:
    friend QByteArray OpenDefinition(const QString &path, DefinitionHandle &handle);
    QFile m_file;
};

/// Success unless the file is larger than any definition can be (the message says so); such a
/// file reads as missing everywhere.
foundation::Status CheckDefinitionFileSize(const QString &path);

/// Open the definition for slot access; returns the database name (text after the first '=' of
/// slot 1 when it begins "BOSDB="), empty otherwise. A missing file opens nothing.
QByteArray OpenDefinition(const QString &path, DefinitionHandle &handle);
/// The database name of a definition file, the file closed again at once.
QByteArray OpenDefinition(const QString &path);

/// Which part of a field entry ReadFieldEntry returns.
enum class EntryPart { Whole, NameOnly };
/// Slot k + 1 (field k from 1): "Name=type", or only the name; empty beyond the end.
QByteArray ReadFieldEntry(int k, DefinitionHandle &handle, EntryPart part = EntryPart::Whole);

/// Number of field slots (slots minus one); 0 when no file exists.
int CountFields(const QString &path);
/// Number of field entries whose type text is not exactly "7"; 0 for an empty or missing path.
int CountRecordedFields(const QString &path);

/// The whole definition in one read; a missing file reads as an empty name and no fields.
DatabaseDefinition ReadDefinition(const QString &path);

/// Position (from 0) among the recorded fields of the first recorded field of type 1 (email
/// address): the index of its value in a record. None when the database has no such field.
std::optional<int> EmailField(const DatabaseDefinition &definition);
/// The same read from a definition file.
std::optional<int> EmailField(const QString &definitionPath);

/// A database found in the databases folder.
struct DatabaseEntry
{
    QString fileName;       // "Clients.ddb"
    QString definitionPath; // folder + file name
    QByteArray name;        // from slot 1
};
/// The databases of a folder: its *.ddb files in ascending file-name order (ignoring case, then
/// exact), only those whose slot 1 gives a name. A file larger than any definition is left out
/// unread; the reason for each file left out is added to skipped when given.
std::vector<DatabaseEntry> DatabaseFileList(const QString &databasesFolder, QStringList *skipped = nullptr);
/// The database whose name equals the given one ignoring case (the first in list order).
std::optional<DatabaseEntry> FindDatabase(const QString &databasesFolder, const QByteArray &name);
/// The database a user names: by its title ignoring case, else by its definition's file name
/// (exactly, then ignoring case).
std::optional<DatabaseEntry> FindDatabaseByTitleOrFile(const QString &databasesFolder, const QString &wanted);

/// folder + SafeFileName(name) + ".ddb".
QString DefinitionPath(const QString &databasesFolder, const QByteArray &name);
/// The record file beside a definition (".dbe").
QString RecordFilePath(const QString &definitionPath);
/// The backup of the record file beside a definition (".bak").
QString BackupFilePath(const QString &definitionPath);
/// The HTML form beside a definition (".htm").
QString FormDocumentPath(const QString &definitionPath);

/// The question that offers the New Database Wizard when no database exists.
QString OfferDatabaseWizardQuestion();

/// Success unless the title holds a control character (TAB, CR, LF, ...), which no database
/// name may hold.
foundation::Status CheckDatabaseTitleCharacters(const QByteArray &title);

/// Longest database name and field entry ("Name=type") a definition slot holds, in bytes.
inline constexpr qsizetype MaxDatabaseNameBytes = 118;
inline constexpr qsizetype MaxFieldEntryBytes = 124;

/// Write a database's structure: the record file (if any) copied to ".bak" and removed, the
/// definition replaced, and, when given, the compiled form written as ".htm" (each through a
/// temporary file). Refuses, writing nothing, an empty name, a name over 118 bytes, an entry
/// over 124 bytes, a name holding a control character, a field name holding '=' or a type
/// outside 0-7. Clears the append cache.
/// Returns the definition path.
foundation::Result<QString> SaveStructure(const QString &databasesFolder, const QByteArray &name,
                              const std::vector<FieldDefinition> &fields,
                              const std::optional<QByteArray> &formDocument = std::nullopt,
                              AppendCache *cache = nullptr);

/// The exact bytes of a definition file (no checks; SaveStructure checks first).
QByteArray EncodeDefinition(const QByteArray &name, const std::vector<FieldDefinition> &fields);

} // namespace ostrivane::store
