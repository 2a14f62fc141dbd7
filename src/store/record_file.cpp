#include "store/record_file.h"

#include "foundation/durable_io.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/text_slot.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrivane {

namespace {

qint64 FileLength(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

// Slots used by records in a file of that many slots: whole records, a last partial one counted.
qint64 RecordSlotsOf(qint64 slots, int p)
{
    return p <= 0 ? 0 : (slots + p - 1) / p * p;
}

// The view edits values with surrounding spaces removed; only spaces, as tabs are content.
QByteArray TrimSpaces(const QByteArray &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && value.at(begin) == ' ')
        ++begin;
    while (end > begin && value.at(end - 1) == ' ')
        --end;
    return value.mid(begin, end - begin);
}

} // namespace

// The whole file's bytes for reading: mapped when possible, else read in one go.
class FileBytes
{
public:
    explicit FileBytes(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            m_failed = QFileInfo::exists(path);
            return;
        }
        const qint64 length = m_file.size();
        if (length <= 0)
            return;
        if (uchar *map = m_file.map(0, length)) {
            m_map = map;
            m_view = QByteArrayView(reinterpret_cast<const char *>(map), length);
        } else {
            m_copy = m_file.readAll();
            m_view = m_copy;
            m_failed = m_copy.size() != length;
        }
    }
    ~FileBytes()
    {
        if (m_map)
            m_file.unmap(m_map);
    }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    QByteArrayView view() const { return m_view; }
    bool failed() const { return m_failed; }

private:
    QFile m_file;
    uchar *m_map = nullptr;
    QByteArray m_copy;
    QByteArrayView m_view;
    bool m_failed = false;
};

namespace {

const QByteArray NoValue;

} // namespace

qint64 LastRecordSlot(const QString &recordPath, int p)
{
    if (p <= 0)
        return 0;
    const qint64 length = FileLength(recordPath);
    return length < 0 ? 0 : RecordSlotsOf(SlotCountOfLength(length), p);
}

qint64 RecordCount(const QString &recordPath, int p)
{
    return p <= 0 ? 0 : LastRecordSlot(recordPath, p) / p;
}

AppendCache::~AppendCache()
{
    clear();
}

namespace {

// Pending bytes are written in blocks of about this size.
constexpr qsizetype kAppendBlockBytes = 256 * 1024;

} // namespace

Status AppendCache::flush()
{
    if (m_pending.isEmpty() || m_fd < 0)
        return Status::success();
    const bool written = WriteAll(m_fd, m_pending);
    const QString reason = written ? QString() : QString::fromLocal8Bit(std::strerror(errno));
    m_pending.clear();
    if (!written) {
        const QString path = m_path;
        clear();
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    }
    return Status::success();
}

void AppendCache::clear()
{
    (void)flush();
    m_pending.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_lastSlot = 0;
    m_device = m_inode = 0;
    m_length = 0;
}

Result<qint64> AppendRecord(const QString &recordPath, int p, const QList<QByteArray> &values, AppendCache &cache)
{
    if (p <= 0)
        return Status::failure(QStringLiteral("A database without recorded fields takes no records."));
    const QByteArray localPath = QFile::encodeName(recordPath);
    // The remembered file is used only while the path still names it, unchanged since the last
    // append; anything else (a rewrite, a saved structure, another program) means counting again.
    // A buffered run owns its files, so it skips the check (the file lags its pending bytes).
    struct stat now = {};
    const bool buffered = cache.m_mode == AppendCache::Mode::Buffered;
    const bool remembered = cache.m_fd >= 0 && cache.m_path == recordPath
        && (buffered
            || (::stat(localPath.constData(), &now) == 0 && quint64(now.st_dev) == cache.m_device
                && quint64(now.st_ino) == cache.m_inode && qint64(now.st_size) == cache.m_length));
    if (!remembered) {
        Status flushed = cache.flush();
        if (!flushed)
            return flushed;
        cache.clear();
        const int fd = ::open(localPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0 || ::fstat(fd, &now) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            return Status::failure(QStringLiteral("Cannot write %1: %2").arg(recordPath, reason));
        }
        cache.m_fd = fd;
        cache.m_path = recordPath;
        cache.m_device = quint64(now.st_dev);
        cache.m_inode = quint64(now.st_ino);
        cache.m_length = qint64(now.st_size);
    }
    const qint64 length = cache.m_length;
    const qint64 slots = SlotCountOfLength(length);
    const qint64 first = RecordSlotsOf(slots, p);

    QByteArray bytes;
    bytes.reserve((first - slots + p) * SlotSize + SlotSize);
    bytes.append(slots * SlotSize - length, '\0'); // the filler the last slot may lack
    for (qint64 gap = slots; gap < first; ++gap)   // missing values of an incomplete last record
        AppendSlot(bytes, {}, SlotEnd::Padded);
    for (int j = 0; j < p; ++j) {
        const QByteArray value = j < values.size() ? cutToBytes(values.at(j), MaxAppendedValueBytes) : QByteArray();
        AppendSlot(bytes, value, j + 1 == p ? SlotEnd::Last : SlotEnd::Padded);
    }
    if (buffered) {
        cache.m_pending += bytes;
        if (cache.m_pending.size() >= kAppendBlockBytes) {
            Status flushed = cache.flush();
            if (!flushed)
                return flushed;
        }
    } else if (!WriteAll(cache.m_fd, bytes)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        cache.clear();
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(recordPath, reason));
    }
    cache.m_length = length + bytes.size();
    cache.m_lastSlot = first + p;
    return first / p + 1;
}

qsizetype RecordTable::rowCount() const
{
    const int columns = columnCount();
    return columns == 0 ? 0 : (m_values.size() + columns - 1) / columns;
}

const QByteArray &RecordTable::value(qsizetype row, int column) const
{
    const qsizetype at = row * columnCount() + column;
    if (row < 0 || column < 0 || column >= columnCount() || at >= m_values.size())
        return NoValue;
    return m_values.at(at);
}

void RecordTable::setValue(qsizetype row, int column, const QByteArray &value)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    m_values[row * columnCount() + column] = value;
}

void RecordTable::appendRow(const QList<QByteArray> &values)
{
    const int columns = columnCount();
    for (int j = 0; j < columns; ++j)
        m_values.append(j < values.size() ? values.at(j) : QByteArray());
}

void RecordTable::removeRow(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    m_values.remove(row * columnCount(), columnCount());
}

QList<QByteArray> RecordTable::row(qsizetype row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_values.mid(row * columnCount(), columnCount());
}

void RecordTable::clearRows()
{
    m_values.clear();
}

QString CorruptRecordsWarning()
{
    return QStringLiteral("WARNING:\r\n\r\nOstrivane detected a possible corrupt section of your Database. "
                          "All the uncorrupt fields have been loaded, but you may need to re-enter some "
                          "details and re-save.");
}

void SetRecordColumns(const QString &definitionPath, RecordTable &table)
{
    table.clearRows();
    table.damaged = false;
    table.fieldNames.clear();
    table.fieldTypes.clear();
    for (const FieldDefinition &field : ReadDefinition(definitionPath).recordedFields()) {
        table.fieldNames.append(field.name);
        table.fieldTypes.append(field.type);
    }
}

bool LoadRecords(const QString &recordPath, RecordTable &table, StatusSink *progress)
{
    table.clearRows();
    table.damaged = false;
    const int p = table.columnCount();
    // Without recorded fields a record has no slots: there is nothing to read.
    if (p > 0 && QFileInfo::exists(recordPath)) {
        const FileBytes file(recordPath);
        table.damaged = file.failed();
        const QByteArrayView bytes = file.view();
        const qint64 slots = SlotCountOfLength(bytes.size());
        const qint64 records = RecordSlotsOf(slots, p) / p;
        const QString totalText = QString::number(records);
        table.m_values.reserve(records * p);
        qint64 slot = 1;
        for (qint64 r = 1; r <= records; ++r) {
            for (int j = 0; j < p; ++j, ++slot) {
                SlotText value = SlotAt(bytes, slot);
                table.damaged = table.damaged || value.damaged;
                table.m_values.append(std::move(value.text));
            }
            if (progress && r % 10 == 0)
                progress->SetProgressText(QStringLiteral("Reading %1 of %2. . .").arg(r).arg(totalText));
        }
    }
    if (progress)
        progress->SetProgressText(QString());
    return !table.damaged;
}

RecordTable LoadDatabaseRecords(const QString &definitionPath, StatusSink *progress)
{
    RecordTable table;
    SetRecordColumns(definitionPath, table);
    (void)LoadRecords(RecordFilePath(definitionPath), table, progress);
    return table;
}

Status RewriteRecords(const QString &recordPath, const RecordTable &table, AppendCache *cache)
{
    if (cache)
        cache->clear();
    if (table.rowCount() == 0) {
        if (QFileInfo::exists(recordPath) && !QFile::remove(recordPath))
            return Status::failure(QStringLiteral("Cannot remove %1").arg(recordPath));
        return Status::success();
    }
    const qsizetype count = table.rowCount() * table.columnCount();
    QByteArray bytes;
    bytes.reserve(count * SlotSize);
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray value = i < table.values().size() ? table.values().at(i) : QByteArray();
        // A slot holds 124 bytes; a longer value is cut where a character ends.
        AppendSlot(bytes, cutToBytes(TrimSpaces(value), SlotTextCapacity), i + 1 == count ? SlotEnd::Last : SlotEnd::Padded);
    }
    return WriteFileAtomically(recordPath, bytes);
}

RecordReader::RecordReader(const QString &recordPath, int p) : m_p(qMax(0, p))
{
    if (QFileInfo(recordPath).isFile())
        m_file = std::make_unique<const FileBytes>(recordPath);
}

RecordReader::~RecordReader() = default;

qint64 RecordReader::recordCount() const
{
    return m_p == 0 || !m_file ? 0 : RecordSlotsOf(SlotCountOfLength(m_file->view().size()), m_p) / m_p;
}

QByteArray RecordReader::value(qint64 record, int field) const
{
    if (record < 1 || field < 1 || field > m_p || !m_file)
        return {};
    return SlotAt(m_file->view(), (record - 1) * m_p + field).text;
}

QByteArray ReadRecordValue(const QString &recordPath, int p, qint64 record, int field)
{
    if (p <= 0 || record < 1 || field < 1 || field > p)
        return {};
    QFile file(recordPath);
    if (!QFileInfo(recordPath).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return ReadSlotText(file, (record - 1) * p + field);
}

} // namespace ostrivane
