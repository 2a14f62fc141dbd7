#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The record file (.dbe): p slots per record (p = recorded fields), record r in slots
// (r - 1) * p + 1 to r * p. No header, no count: a record's number is its position, and a final
// incomplete group of slots is a record whose missing values are empty.

namespace ostrivane::foundation {
class StatusSink;
} // namespace ostrivane::foundation

namespace ostrivane::store {

class AppendCache;
/// Append one record (values 1 to p, each cut to 120 bytes; missing ones empty) and remember it
/// in the cache; creates the file when missing. Returns the new record's number (from 1).
/// fieldNames: the recorded fields the values belong to (by default those of the definition
/// beside the file when the cache starts on it). Every write checks, under the file's lock, that
/// the definition still has them; otherwise it is refused with code StructureChanged.
foundation::Result<qint64> AppendRecord(const QString &recordPath, int p, const QList<QByteArray> &values,
                            AppendCache &cache, const QList<QByteArray> *fieldNames = nullptr);

/// The code of an append refused because the database's structure changed since it began.
inline constexpr int StructureChanged = 17;

/// Take the record file's exclusive advisory lock (the file created when missing), opening fd
/// when it is -1; every writer of the file holds it. Closing fd releases it.
[[nodiscard]] foundation::Status LockRecordFile(const QString &recordPath, int &fd);

/// Longest value the parser files: longer ones are cut (at a UTF-8 boundary).
inline constexpr qsizetype MaxAppendedValueBytes = 120;

/// The record file appended to last and its last used slot after that append. Every other
/// writer of a record file calls clear(), so the next append counts the file again. It keeps that
/// file open between appends, so a run of posts to one database costs one write each.
/// Every write (an append, a buffered block) holds the record file's lock and takes its position
/// from the file itself, so other writers (another process, a rewrite) never shift its slots.
class AppendCache
{
public:
    AppendCache() = default;
    ~AppendCache();
    AppendCache(const AppendCache &) = delete;
    AppendCache &operator=(const AppendCache &) = delete;

    /// WriteThrough: every append reaches the file before AppendRecord returns (a mailbox check
    /// deletes a post from the server only after that). Buffered: appends collect in memory and
    /// are written in blocks of whole records; for imports. A buffered record's number is the one
    /// it gets if nothing else writes the file before its block does.
    enum class Mode { WriteThrough, Buffered };
    void setMode(Mode mode) { m_mode = mode; }
    /// Write what a buffered run still holds; the error names the file.
    foundation::Status flush();
    /// Forget the file (and close it): the next append counts the file again. Buffered appends
    /// are written first; call flush() before to learn of a failure.
    void clear();
    bool isEmpty() const { return m_path.isEmpty(); }
    /// Buffered records not yet written (a failed write drops them).
    qsizetype pendingRecords() const;
    const QString &path() const { return m_path; }
    qint64 lastSlot() const { return m_lastSlot; }

private:
    friend foundation::Result<qint64> AppendRecord(const QString &, int, const QList<QByteArray> &, AppendCache &,
                                                   const QList<QByteArray> *);
    foundation::Status write(const QByteArray &records, int p);
    foundation::Status checkStructure(int p);
    // The structure the appends were started with, and the definition file last found to hold it.
    QString m_definitionPath;
    QList<QByteArray> m_fieldNames;
    bool m_checkStructure = false;
    struct Stamp
    {
        quint64 device = 0, inode = 0;
        qint64 size = -1, modified = 0;
        bool operator==(const Stamp &) const = default;
    } m_definitionStamp;
    QString m_path;
    qint64 m_lastSlot = 0;
    int m_fd = -1;
    Mode m_mode = Mode::WriteThrough;
    QByteArray m_pending; // whole records, every slot padded
    int m_pendingP = 0;
};

/// The last slot used by records: p times the record count; 0 when p is 0 or there is no file.
qint64 LastRecordSlot(const QString &recordPath, int p);
/// Number of records in the file (LastRecordSlot / p; 0 when p is 0).
qint64 RecordCount(const QString &recordPath, int p);

/// Records as a plain table: the recorded fields' names and types (the columns after
/// "Record No."), p values per row; row i is record i + 1.
/// The values' bytes lie back to back in one block with a small entry per value, not one
/// allocation each: a database of a hundred thousand records is a million values.
class RecordTable
{
public:
    QList<QByteArray> fieldNames;
    QList<int> fieldTypes;
    /// Set by LoadRecords: a damaged slot was met (the readable values still loaded).
    bool damaged = false;
    /// Set by LoadRecords: the number of the last record when the file ends before all its
    /// slots (a write cut short); 0 when every record is whole.
    qint64 incompleteRecord = 0;
    /// Set with incompleteRecord: how many of that record's slots the file holds.
    int incompleteSlots = 0;

    int columnCount() const { return int(fieldNames.size()); }
    qsizetype rowCount() const;
    /// A value (empty outside the table).
    QByteArray value(qsizetype row, int column) const;
    /// The same bytes in place, valid until the table next changes.
    QByteArrayView text(qsizetype row, int column) const;
    void setValue(qsizetype row, int column, QByteArrayView value);
    /// Append a row; values beyond the column count are dropped, missing ones are empty.
    void appendRow(const QList<QByteArray> &values);
    /// Append whole rows given value after value (columnCount() per row), in one move.
    void appendRows(const QList<QByteArray> &rowValues);
    void removeRow(qsizetype row);
    /// Remove count rows from row on, in one move of the rows after them.
    void removeRows(qsizetype row, qsizetype count);
    /// Keep the rows whose keep entry is true (missing entries keep), in one pass over the table.
    void keepRows(const QList<bool> &keep);
    QList<QByteArray> row(qsizetype row) const;
    void clearRows();
    /// All values row after row (rowCount() * columnCount()), copied out.
    QList<QByteArray> values() const;
    /// Bytes the table holds for its values (their text and one entry each).
    qsizetype storageBytes() const;

private:
    friend bool LoadRecords(const QString &, RecordTable &, foundation::StatusSink *);
    struct Cell
    {
        quint32 offset = 0;
        quint32 length = 0;
    };
    Cell store(QByteArrayView value);
    QByteArrayView textOf(Cell cell) const { return QByteArrayView(m_text).sliced(cell.offset, cell.length); }
    void forget(qsizetype from, qsizetype to);
    void compact();
    // Every value's bytes; an edit adds its new bytes at the end, and what nothing points to any
    // more (m_unused bytes) is dropped when it outgrows the rest.
    QByteArray m_text;
    QList<Cell> m_cells;
    qsizetype m_unused = 0;
};

/// Heading of the view's first column, the record number.
QString RecordNumberHeading();
/// The view's column headings: RecordNumberHeading, then each field's name with its first letter
/// upper-cased.
QStringList RecordColumnHeadings(const RecordTable &table);
/// The question before the view's selected rows are deleted, and its title.
QString DeleteRecordsQuestion();
QString DeleteRecordsTitle();
/// The question before unsaved changes to the shown database would be dropped.
QString SaveDatabaseChangesQuestion(const QByteArray &databaseName);

/// The message shown when a record file held a damaged slot.
QString CorruptRecordsWarning();
/// The warning for a table whose last record lacks slots (table.incompleteRecord set).
QString IncompleteRecordWarning(const RecordTable &table);

/// The table's columns from a definition: the recorded fields' names (as stored) and types.
/// The rows are emptied.
void SetRecordColumns(const QString &definitionPath, RecordTable &table);
/// Fill the table (its columns already set; p = columnCount()) from the record file in one read.
/// Progress "Reading r of n. . ." goes to the sink every 10th record when one is given, then is
/// cleared. Returns false when a slot was damaged (table.damaged); every readable value loads.
bool LoadRecords(const QString &recordPath, RecordTable &table, foundation::StatusSink *progress = nullptr);
/// SetRecordColumns and LoadRecords for the database of a definition file.
RecordTable LoadDatabaseRecords(const QString &definitionPath, foundation::StatusSink *progress = nullptr);

/// A value as the view's save stores it: spaces trimmed from both ends, cut to 124 bytes.
QByteArray StoredRecordValue(const QByteArray &value);

/// Replace the record file by the table's rows (values trimmed of spaces, cut to 124 bytes)
/// through a temporary file, holding the record file's lock; no rows deletes the file. Clears
/// the cache when given.
foundation::Status RewriteRecords(const QString &recordPath, const RecordTable &table, AppendCache *cache = nullptr);


class FileBytes; // a whole file's bytes, mapped or read once (file_bytes.h)

/// Read access to single values: the file is mapped (or read) once on open.
class RecordReader
{
public:
    /// Opens the record file; a missing file reads as no records.
    RecordReader(const QString &recordPath, int p);
    ~RecordReader();
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    int valuesPerRecord() const { return m_p; }
    /// Number of records (LastRecordSlot / p).
    qint64 recordCount() const;
    /// Value of recorded field j (from 1) of record r (from 1); empty beyond the end of the file.
    QByteArray value(qint64 record, int field) const;

private:
    std::unique_ptr<const FileBytes> m_file; // none when there is no file
    int m_p = 0;
};

/// One value (record r, recorded field j, both from 1) read straight from the record file.
QByteArray ReadRecordValue(const QString &recordPath, int p, qint64 record, int field);

} // namespace ostrivane::store
