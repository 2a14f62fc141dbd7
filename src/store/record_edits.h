#pragma once

#include "foundation/result.h"
#include "store/record_file.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Saving the database view's edits into the record file as it is now. The table remembers what it
// knew of the file when it read it (which file, how much of it, the database's structure) and,
// per row, the file record it came from. A save writes the kept rows with their edits, then every
// record the table never saw (appended meanwhile by a check, an import or the command line), then
// the rows the user added; a file that changed in any other way is never overwritten.

namespace ostrivane::foundation {
class StatusSink;
} // namespace ostrivane::foundation

namespace ostrivane::store {

/// What a table knows of its record file.
struct RecordFileState
{
    bool existed = false;
    quint64 device = 0;
    quint64 inode = 0;
    /// Bytes of the file the table has read.
    qint64 length = 0;
    /// File records the table has read (records 1 to this).
    qint64 records = 0;
    /// The database's recorded fields when the table was read: its columns.
    QList<QByteArray> fieldNames;
    QList<int> fieldTypes;
};

/// Status codes of a refused save or read, for callers that offer a reload.
enum RecordFileFault : int {
    /// The record file was replaced or shortened by another writer since the table read it.
    RecordFileReplaced = 40,
    /// The database's recorded fields changed since the table read it.
    RecordStructureChanged = 41,
};

/// The row origin of a row the user added (it comes from no file record).
inline constexpr qint64 AddedRow = 0;

/// A database's records for editing, read under the record file's lock, with what was read.
struct EditableRecords
{
    RecordTable table;
    RecordFileState state;
};
/// Read the records of a definition's database and note the file's identity and length.
[[nodiscard]] EditableRecords LoadEditableRecords(const QString &definitionPath,
                                                  foundation::StatusSink *progress = nullptr);

/// The records appended to the file since the state was taken (p values each); the state then
/// covers them too. Refused (RecordFileFault) when the file changed otherwise.
[[nodiscard]] foundation::Result<QList<QList<QByteArray>>> ReadAppendedRecords(const QString &definitionPath,
                                                                                RecordFileState &state);

/// A save of edited rows made ready under the record file's lock: the new file is written to a
/// temporary file beside it and flushed, and the old-to-new numbering is known. commit() puts it in
/// place; a save dropped before that leaves the record file as it was. The lock is held until the
/// object goes, so work that must agree with the new numbering (the events) happens under it.
class RecordEditSave
{
public:
    /// table: the rows in view order; origins: per row the file record it came from (AddedRow for
    /// a new one); state: what the table knew of the file. The cache's records are written first.
    [[nodiscard]] static foundation::Result<RecordEditSave> prepare(const QString &definitionPath, const RecordTable &table,
                                                                    const QList<qint64> &origins,
                                                                    const RecordFileState &state,
                                                                    AppendCache *cache = nullptr);
    RecordEditSave(RecordEditSave &&other) noexcept;
    RecordEditSave &operator=(RecordEditSave &&other) = delete;
    RecordEditSave(const RecordEditSave &) = delete;
    ~RecordEditSave();

    const QString &recordPath() const { return m_recordPath; }
    const QString &temporaryPath() const { return m_temporaryPath; }
    /// Per record of the file before the save (index r - 1), its number after it; 0 when removed.
    const QList<qint64> &newNumbers() const { return m_newNumbers; }
    /// True when a record of the file is removed or gets another number.
    bool renumbers() const;
    /// The records as saved, and what the table knows of the file after commit().
    const RecordTable &savedTable() const { return m_saved; }
    const RecordFileState &savedState() const { return m_savedState; }

    /// Rename the temporary file into place (no records: remove the file) and flush the folder.
    [[nodiscard]] foundation::Status commit();

private:
    RecordEditSave() = default;
    QString m_recordPath;
    QString m_temporaryPath;
    int m_lockFd = -1;
    int m_temporaryFd = -1;
    bool m_committed = false;
    QList<qint64> m_newNumbers;
    RecordTable m_saved;
    RecordFileState m_savedState;
};

/// The temporary files a save writes beside the record file end in this.
[[nodiscard]] QString RecordSaveSuffix();
/// Remove the temporary files of saves whose process is gone (killed before it renamed them).
/// Only while no renumbering journal names one of them.
void RemoveAbandonedRecordSaves(const QString &databasesFolder);

} // namespace ostrivane::store
