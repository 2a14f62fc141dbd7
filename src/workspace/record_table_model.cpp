/*
 * Holds one database's records as a Qt table model: column 0 shows a number from m_numbers, and
 * the other columns decode the table's stored bytes only when a view asks. load, clear and
 * acceptSaved reset the whole model and number the rows by position, while appendRecord,
 * removeRecords and setValue edit in memory and set the modified flag. followFile, and
 * followFileInBackground on a worker QThread, take in records appended to the file since
 * m_fileState was taken, and splice them in on the model's own thread. m_numbers and m_origins run
 * beside the table's rows, and every method that adds or removes rows changes all three together.
 */
#include "workspace/record_table_model.h"

#include "foundation/text_codec.h"
#include "store/definition_file.h"
#include "store/record_edits.h"

#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

namespace ostrivane::workspace {

using namespace foundation;
using namespace store;

RecordTableModel::RecordTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// A read under way has captured this, so its thread is waited for before it is deleted and before
// the members it reports into go away.
RecordTableModel::~RecordTableModel()
{
    if (m_reader) {
        m_reader->wait();
        delete m_reader;
    }
}

// progress may be null. setModified comes after endResetModel, so a slot of modifiedChanged
// already sees the new rows. The result only reports damaged slots: the readable values load
// either way.
bool RecordTableModel::load(const QString &definitionPath, StatusSink *progress)
{
    beginResetModel();
    m_definitionPath = definitionPath;
    EditableRecords loaded = LoadEditableRecords(definitionPath, progress);
    m_table = std::move(loaded.table);
    m_fileState = std::move(loaded.state);
    m_headings = RecordColumnHeadings(m_table);
    numberByPosition();
    endResetModel();
    setModified(false);
    return !m_table.damaged;
}

void RecordTableModel::clear()
{
    beginResetModel();
    m_definitionPath.clear();
    m_table = RecordTable();
    m_headings.clear();
    m_numbers.clear();
    m_origins.clear();
    m_fileState = RecordFileState();
    endResetModel();
    setModified(false);
}

// The read works on a copy of m_fileState, so a failed read leaves the known state as it was. Each
// appended record is padded or cut to the column count: with 3 columns, a record of 2 values gets
// an empty third, and a record of 4 loses its fourth.
RecordTableModel::FileFollow RecordTableModel::followFile()
{
    if (m_definitionPath.isEmpty())
        return FileFollow::Unchanged;
    RecordFileState state = m_fileState;
    const Result<QList<QList<QByteArray>>> appended = ReadAppendedRecords(m_definitionPath, state);
    if (!appended) {
        // Only a replaced or restructured file leads to a reload. Any other failure is taken as
        // passing.
        if (appended.status().code() != RecordFileReplaced && appended.status().code() != RecordStructureChanged)
            return FileFollow::Unchanged; // unreadable for now: the next change tries again
        if (m_modified)
            return FileFollow::Diverged;
        // The result of load (damaged or not) is dropped here; the caller is told Reloaded either
        // way.
        load(m_definitionPath);
        return FileFollow::Reloaded;
    }
    // The new state is taken even when nothing was appended, so the next read starts from it.
    m_fileState = std::move(state);
    if (appended->isEmpty())
        return FileFollow::Unchanged;
    QList<QByteArray> values;
    values.reserve(appended->size() * m_table.columnCount());
    for (const QList<QByteArray> &record : *appended)
        for (int j = 0; j < m_table.columnCount(); ++j)
            values.append(j < record.size() ? record.at(j) : QByteArray());
    appendRead(values, appended->size());
    return FileFollow::Appended;
}

// values must hold rows × columnCount entries, row after row, and m_fileState must already count
// the new records. For example, with state.records 13 and rows 3, the new rows get numbers and
// origins 11, 12 and 13.
void RecordTableModel::appendRead(const QList<QByteArray> &values, qint64 rows)
{
    // The state already counts these records: they were file records state.records - rows + 1 on.
    const qint64 firstNumber = m_fileState.records - rows + 1;
    const int first = rowCount();
    beginInsertRows({}, first, first + int(rows) - 1);
    m_table.appendRows(values);
    for (qint64 i = 0; i < rows; ++i) {
        // A record filed meanwhile shows the number it has in the file.
        m_numbers.append(firstNumber + i);
        m_origins.append(firstNumber + i);
    }
    endInsertRows();
}

// Only one read runs at a time. The worker is given copies of the path, the state and the column
// count, and it touches no member. Members change only in the queued hand-back, which runs on the
// model's thread.
void RecordTableModel::followFileInBackground()
{
    if (m_definitionPath.isEmpty())
        return;
    if (m_reader) {
        m_followAgain = true; // the read under way may have begun before this change
        return;
    }
    // What a read found, handed back by value.
    struct Read
    {
        std::optional<Result<QList<QList<QByteArray>>>> appended;
        RecordFileState state;
        QList<QByteArray> values; // the appended records' values, row after row
        bool ok = false;
    };
    const QString definition = m_definitionPath;
    const RecordFileState from = m_fileState;
    const int columns = m_table.columnCount();
    m_reader = QThread::create([this, definition, from, columns] {
        auto read = std::make_shared<Read>();
        read->state = from;
        read->appended = ReadAppendedRecords(definition, read->state);
        // On failure the values stay empty and ok stays false; the hand-back then calls followFile
        // to read again and classify the failure.
        if (read->appended->ok()) {
            // Decoded and laid out here, so the window's thread only splices them in.
            const QList<QList<QByteArray>> &records = read->appended->value();
            read->values.reserve(records.size() * columns);
            for (const QList<QByteArray> &record : records)
                for (int j = 0; j < columns; ++j)
                    read->values.append(j < record.size() ? record.at(j) : QByteArray());
            // The decoded lists are dropped once values holds them, so only the flat list crosses
            // to the model's thread.
            read->appended.reset();
            read->ok = true;
        }
        // With this as the context object and a queued connection, the lambda runs in the model's
        // own thread, after the worker has posted it.
        QMetaObject::invokeMethod(
            this,
            [this, read, definition, from] {
                // The lambda is posted from the thread's body, so that body may still be
                // returning. Waiting makes the delete safe, and the null pointer lets the next
                // read start.
                m_reader->wait();
                delete std::exchange(m_reader, nullptr);
                FileFollow how = FileFollow::Unchanged;
                // A load, a followFile or a save since the read began changes the path or the
                // state. The read's records would then not fit the table, so they are dropped and
                // another follow is asked for.
                if (definition != m_definitionPath || from.inode != m_fileState.inode || from.length != m_fileState.length
                    || from.records != m_fileState.records) {
                    // The table was loaded or followed meanwhile: this read is of what it was.
                    m_followAgain = true;
                } else if (!read->ok) {
                    how = followFile(); // replaced, restructured, or unreadable for now
                } else {
                    // Here m_fileState still equals from. For example, from.records 10 and
                    // read->state.records 13 give 3 rows, which matches the records whose values
                    // were laid out.
                    const qint64 rows = read->state.records - m_fileState.records;
                    m_fileState = read->state;
                    if (rows > 0) {
                        appendRead(read->values, rows);
                        how = FileFollow::Appended;
                    }
                }
                // While another follow is pending, no signal goes out. followedFile reports only
                // the read after which nothing was pending.
                if (std::exchange(m_followAgain, false))
                    followFileInBackground();
                else
                    Q_EMIT followedFile(how);
            },
            Qt::QueuedConnection);
    });
    m_reader->start();
}

// Rows are renumbered by position: rows shown as 1, 3 and 4 after a deletion become 1, 2 and 3,
// and each origin becomes that position.
void RecordTableModel::acceptSaved(const RecordTable &table, const RecordFileState &state)
{
    beginResetModel();
    m_table = table;
    m_fileState = state;
    numberByPosition();
    endResetModel();
    setModified(false);
}

// Row i shows number i + 1 and is taken to be file record i + 1.
void RecordTableModel::numberByPosition()
{
    m_numbers.resize(m_table.rowCount());
    m_origins.resize(m_table.rowCount());
    for (qsizetype i = 0; i < m_numbers.size(); ++i)
        m_numbers[i] = m_origins[i] = i + 1;
}

// modifiedChanged goes out only on a real change, so repeated edits send it once.
void RecordTableModel::setModified(bool modified)
{
    if (m_modified == modified)
        return;
    m_modified = modified;
    Q_EMIT modifiedChanged(modified);
}

// An origin of AddedRow marks the row as having no file record.
int RecordTableModel::appendRecord()
{
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_table.appendRow({});
    m_numbers.append(row + 1);
    m_origins.append(AddedRow);
    endInsertRows();
    setModified(true);
    return row;
}

// The rows are sorted, duplicates are dropped and rows out of range are ignored, so any list is
// accepted. For example, {7, 2, 3, 4, 3} becomes the runs 2–4 and 7–7.
void RecordTableModel::removeRecords(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int row) { return row < 0 || row >= rowCount(); }),
               rows.end());
    if (rows.isEmpty())
        return;
    // Runs of adjacent rows: each goes in one move of the rows after it and one notice to the views.
    QList<std::pair<int, int>> runs;
    for (int row : rows) {
        if (!runs.isEmpty() && runs.last().second + 1 == row)
            runs.last().second = row;
        else
            runs.append({row, row});
    }
    // With 32 runs or fewer, each run is removed on its own. More runs lead to one model reset.
    if (runs.size() <= ScatteredRuns) {
        // From the end, so the runs still to go keep their row numbers.
        for (qsizetype k = runs.size() - 1; k >= 0; --k) {
            const auto [first, last] = runs.at(k);
            const int count = last - first + 1;
            beginRemoveRows({}, first, last);
            m_table.removeRows(first, count);
            m_numbers.remove(first, count);
            m_origins.remove(first, count);
            endRemoveRows();
        }
    } else {
        // Rows picked here and there: run by run, the rows behind would move again each time,
        // so all go in one pass and the views read the table anew.
        beginResetModel();
        // keep marks each row that stays. The table drops the others, and the loop below compacts
        // numbers and origins in place, in the same order.
        QList<bool> keep(rowCount(), true);
        for (int row : rows)
            keep[row] = false;
        m_table.keepRows(keep);
        qsizetype to = 0;
        for (qsizetype at = 0; at < keep.size(); ++at) {
            if (!keep.at(at))
                continue;
            m_numbers[to] = m_numbers.at(at);
            m_origins[to] = m_origins.at(at);
            ++to;
        }
        m_numbers.resize(to);
        m_origins.resize(to);
        endResetModel();
    }
    setModified(true);
}

QStringList RecordTableModel::fieldCaptions() const
{
    return m_headings.mid(1);
}

// An index out of range gives an empty string, the same as an empty value.
QString RecordTableModel::value(int row, int field) const
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= m_table.columnCount())
        return {};
    // Decoded when a view asks: the table keeps bytes, never a text per value.
    return decodeStoredText(m_table.text(row, field));
}

void RecordTableModel::setValue(int row, int field, const QString &text)
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= m_table.columnCount())
        return;
    // The text is compared as stored bytes, so entering the same text again changes nothing and
    // sends no signal.
    const QByteArray bytes = encodeStoredText(text);
    if (m_table.text(row, field) == bytes)
        return;
    m_table.setValue(row, field, bytes);
    // Field columns start at view column 1, after the number column.
    const QModelIndex changed = index(row, field + 1);
    Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
    setModified(true);
}

// Rows out of range are skipped. Duplicates are kept, so a row listed twice is copied twice.
QString RecordTableModel::copyText(QList<int> rows) const
{
    std::sort(rows.begin(), rows.end());
    const QStringList captions = fieldCaptions();
    QStringList records;
    for (int row : rows) {
        if (row < 0 || row >= rowCount())
            continue;
        QStringList lines;
        for (int field = 0; field < captions.size(); ++field)
            lines << captions.at(field) + QStringLiteral(": ") + value(row, field);
        records << lines.join(QStringLiteral("\r\n"));
    }
    return records.join(QStringLiteral("\r\n\r\n"));
}

int RecordTableModel::rowCount(const QModelIndex &parent) const
{
    // The row count comes from m_numbers, which always has one entry per table row.
    return parent.isValid() ? 0 : int(m_numbers.size());
}

int RecordTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_headings.isEmpty() ? 0 : int(m_headings.size());
}

// Column 0 is the row's record number; column c shows field c − 1. Roles other than display and
// edit give nothing.
QVariant RecordTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (index.column() == 0)
        return QString::number(m_numbers.at(index.row()));
    return value(index.row(), index.column() - 1);
}

bool RecordTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The number column cannot be set. true is returned even when setValue finds the value
    // unchanged or the field out of range.
    if (role != Qt::EditRole || !index.isValid() || index.column() == 0 || index.row() >= rowCount())
        return false;
    setValue(index.row(), index.column() - 1, value.toString());
    return true;
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headings.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_headings.at(section);
    // A field column's type comes from fieldTypes, and value() gives 0 when the list is too short.
    if (role == FieldTypeRole && section > 0)
        return m_table.fieldTypes.value(section - 1);
    return {};
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No ItemIsEditable: views open no editors from the flags, but setData still takes EditRole
    // values.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace ostrivane::workspace
