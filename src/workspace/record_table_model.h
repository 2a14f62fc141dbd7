#pragma once

#include "foundation/result.h"
#include "store/record_edits.h"
#include "store/record_file.h"

#include <QAbstractTableModel>
#include <QList>

class QThread;

// The records of one database as the database view shows and edits them: column 0 the record
// number, then one column per recorded field. Edits stay in memory until the workspace saves them
// (Workspace::saveRecordEdits); a row keeps the number it was loaded with (deleting rows does not
// renumber) until the table is saved. Each row remembers the file record it came from, and the
// model what it knows of the file, so a save merges into the file as it is then.

namespace ostrivane::foundation {
class StatusSink;
}

namespace ostrivane::workspace {

class RecordTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    /// headerData of a field column under this role: its data type index (0-6).
    static constexpr int FieldTypeRole = Qt::UserRole + 1;

    explicit RecordTableModel(QObject *parent = nullptr);
    ~RecordTableModel() override;

    /// Load the database of a definition file (columns and records); clears modified. False when
    /// a slot was damaged (the readable values still load).
    bool load(const QString &definitionPath, foundation::StatusSink *progress = nullptr);
    /// Forget the database: no columns, no rows.
    void clear();
    /// How the model followed its record file (followFile).
    enum class FileFollow { Unchanged, Appended, Reloaded, Diverged };
    Q_ENUM(FileFollow)
    /// Take in what the file gained since it was read: records appended meanwhile become rows at
    /// the end, edits and all kept. A file replaced or restructured is reloaded when the table
    /// holds no edits (Reloaded), else left for the save to refuse (Diverged).
    FileFollow followFile();
    /// followFile with the file read on a worker thread: the records appended meanwhile join the
    /// table in one insertion on this thread, and followedFile() tells how it went. A file replaced
    /// or restructured is left to followFile on this thread. Asked again while a read runs, the
    /// table follows once more after it.
    void followFileInBackground();
    /// After a save: the rows as the file now holds them, numbered by position; clears modified.
    void acceptSaved(const store::RecordTable &table, const store::RecordFileState &state);
    /// Per row, the file record it came from (store::AddedRow for a row the user added).
    const QList<qint64> &origins() const { return m_origins; }
    /// What the model knows of the record file.
    const store::RecordFileState &fileState() const { return m_fileState; }

    const QString &definitionPath() const { return m_definitionPath; }
    const store::RecordTable &table() const { return m_table; }
    bool isModified() const { return m_modified; }
    void setModified(bool modified);

    /// Append an empty record numbered one past the row count; returns its row.
    int appendRecord();
    /// Remove rows (any order); the others keep their numbers. Adjacent rows go as one range
    /// (rowsRemoved once per range); more than ScatteredRuns ranges reset the model instead.
    void removeRecords(QList<int> rows);
    static constexpr int ScatteredRuns = 32;
    /// The record number shown in a row.
    qint64 recordNumber(int row) const { return m_numbers.value(row); }
    /// The field columns' captions and data types.
    QStringList fieldCaptions() const;
    int fieldType(int field) const { return m_table.fieldTypes.value(field); }
    /// A value as text (field from 0).
    QString value(int row, int field) const;
    /// Set a value; modified when it differs.
    void setValue(int row, int field, const QString &text);

    /// The clipboard text of these rows (in row order): "Caption: value" lines per row, CR LF
    /// between lines and an empty line between rows.
    QString copyText(QList<int> rows) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void modifiedChanged(bool modified);
    /// followFileInBackground has followed the file; how its last read went.
    void followedFile(ostrivane::workspace::RecordTableModel::FileFollow how);

private:
    void numberByPosition();
    void appendRead(const QList<QByteArray> &values, qint64 rows);

    QString m_definitionPath;
    store::RecordTable m_table;
    QStringList m_headings;
    QList<qint64> m_numbers;
    QList<qint64> m_origins;
    store::RecordFileState m_fileState;
    bool m_modified = false;
    QThread *m_reader = nullptr; // the read of followFileInBackground under way
    bool m_followAgain = false;
};

} // namespace ostrivane::workspace
