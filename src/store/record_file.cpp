#include "store/record_file.h"

#include "foundation/durable_io.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/file_bytes.h"
#include "store/text_slot.h"

#include <QFileInfo>
#include <QtEndian>

#include <limits>

#include <utility>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ostrivane::store {

using namespace foundation;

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

namespace {

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// A rewrite puts a new file at the path by a rename, and an empty rewrite deletes it, while
// others wait for the lock on the old one: once granted, the lock counts only if the path still
// names the locked file, else it is taken again on the file there now. The file is created when
// missing, 0600: records are the visitors' data and the user's alone. Closing fd (or LOCK_UN)
// releases the lock.
Status LockRecordFile(const QString &recordPath, int &fd)
{
    const QByteArray localPath = QFile::encodeName(recordPath);
    for (;;) {
        if (fd < 0) {
            fd = ::open(localPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd < 0)
                return Status::failure(QStringLiteral("Cannot write %1: %2").arg(recordPath, SystemError(errno)));
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int error = errno;
            ::close(fd);
            fd = -1;
            return Status::failure(QStringLiteral("Cannot lock %1: %2").arg(recordPath, SystemError(error)));
        }
        struct stat locked = {};
        struct stat named = {};
        if (::fstat(fd, &locked) == 0 && ::stat(localPath.constData(), &named) == 0 && locked.st_dev == named.st_dev
            && locked.st_ino == named.st_ino)
            return Status::success();
        ::close(fd);
        fd = -1;
    }
}

namespace {

// Pending bytes are written in blocks of about this size.
constexpr qsizetype kAppendBlockBytes = 256 * 1024;

// The bytes that complete a file of that length to whole records of p slots: the filler its
// last slot lacks, then empty slots for the values its last record lacks.
QByteArray CompletionOf(qint64 length, int p)
{
    const qint64 slots = SlotCountOfLength(length);
    QByteArray bytes(slots * SlotSize - length, '\0');
    for (qint64 gap = slots; gap < RecordSlotsOf(slots, p); ++gap)
        AppendSlot(bytes, {}, SlotEnd::Padded);
    return bytes;
}

// Both in one write, as one block (a block of records is not copied behind its completion).
bool WriteBoth(int fd, QByteArrayView first, QByteArrayView second)
{
    while (!first.isEmpty()) {
        iovec parts[2] = {{const_cast<char *>(first.data()), size_t(first.size())},
                          {const_cast<char *>(second.data()), size_t(second.size())}};
        const ssize_t n = ::writev(fd, parts, 2);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        const qsizetype fromFirst = qMin<qsizetype>(n, first.size());
        first = first.sliced(fromFirst);
        second = second.sliced(n - fromFirst);
    }
    return WriteAll(fd, second);
}

// A file that ends inside the header or the text of its last slot was cut short by a crash or a
// power failure. Its filler would make that slot read as a whole value with NUL bytes in it, so
// it is written again instead: the text that survived, under a tag that is not the text tag, so
// that it still reads as damaged. The bytes that replace the file from slotStart on; none when
// the last slot is not torn.
QByteArray RepairedTornSlot(const QString &path, qint64 length, qint64 &slotStart)
{
    const qint64 tail = length % SlotSize;
    slotStart = length - tail;
    if (tail == 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(slotStart))
        return {};
    const QByteArray bytes = file.read(tail);
    if (bytes.size() != tail)
        return {};
    if (tail >= 4) {
        const quint16 textLength = qFromLittleEndian<quint16>(bytes.constData() + 2);
        if (textLength > SlotTextCapacity || tail >= 4 + textLength)
            return {}; // whole, or damaged whatever follows
    }
    QByteArray slot;
    AppendSlot(slot, QByteArrayView(bytes).sliced(qMin<qint64>(tail, 4)), SlotEnd::Padded);
    constexpr quint16 TornSlotTag = 0xFFFF;
    qToLittleEndian<quint16>(TornSlotTag, slot.data());
    return slot;
}

} // namespace

AppendCache::~AppendCache()
{
    clear();
}

// Writes whole records (every slot padded) behind the file's last record, under its lock; the
// file ends right after the text of its last slot, as it always has.
Status AppendCache::write(const QByteArray &records, int p)
{
    Status locked = LockRecordFile(m_path, m_fd);
    if (!locked)
        return locked;
    struct stat now = {};
    if (::fstat(m_fd, &now) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, SystemError(error)));
    }
    if (Status same = checkStructure(p); !same) {
        (void)::flock(m_fd, LOCK_UN);
        return same;
    }
    qint64 length = qint64(now.st_size);
    qint64 slotStart = 0;
    QByteArray completion = RepairedTornSlot(m_path, length, slotStart);
    if (!completion.isEmpty()) {
        if (::ftruncate(m_fd, slotStart) != 0) {
            const int error = errno;
            (void)::flock(m_fd, LOCK_UN);
            return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, SystemError(error)));
        }
        length = slotStart;
    }
    completion += CompletionOf(length + completion.size(), p);
    const qint64 first = (length + completion.size()) / SlotSize;
    // The last slot's filler is left off: the next writer adds it.
    const qsizetype lastLength = qFromLittleEndian<quint16>(records.constData() + records.size() - SlotSize + 2);
    const bool written = WriteBoth(m_fd, completion, QByteArrayView(records).chopped(SlotTextCapacity - lastLength));
    const int error = errno;
    (void)::flock(m_fd, LOCK_UN); // fails only on a bad descriptor; closing it drops the lock anyway
    if (!written)
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, SystemError(error)));
    m_lastSlot = first + records.size() / SlotSize;
    return Status::success();
}

// Called under the record file's lock, which a structure save holds while it sets the records
// aside and writes the new definition: records of the old layout never reach the new file.
Status AppendCache::checkStructure(int p)
{
    if (!m_checkStructure)
        return Status::success();
    struct stat now = {};
    Stamp stamp;
    if (::stat(QFile::encodeName(m_definitionPath).constData(), &now) == 0) {
        stamp = {quint64(now.st_dev), quint64(now.st_ino), qint64(now.st_size),
                 qint64(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec};
        if (stamp == m_definitionStamp)
            return Status::success();
    }
    const DatabaseDefinition definition = ReadDefinition(m_definitionPath);
    const QList<QByteArray> names = definition.recordedFieldNames();
    bool same = !definition.name.isEmpty() && names.size() == p && names.size() == m_fieldNames.size();
    for (qsizetype j = 0; same && j < names.size(); ++j)
        same = SameText(names.at(j), m_fieldNames.at(j));
    if (!same) {
        const QByteArray title = definition.name.isEmpty() ? QFile::encodeName(QFileInfo(m_definitionPath).completeBaseName())
                                                           : definition.name;
        return Status::failure(
            QStringLiteral("The structure of the database %1 changed while posts were being filed into it; the "
                           "posts not yet filed were left as they are, to be filed into the new structure by the "
                           "next check or import.")
                .arg(QLatin1Char('\'') + decodeStoredText(title) + QLatin1Char('\'')),
            StructureChanged);
    }
    m_definitionStamp = stamp;
    return Status::success();
}

qsizetype AppendCache::pendingRecords() const
{
    return m_pendingP > 0 ? m_pending.size() / (qsizetype(m_pendingP) * SlotSize) : 0;
}

Status AppendCache::flush()
{
    if (m_pending.isEmpty())
        return Status::success();
    Status written = write(m_pending, m_pendingP);
    // Written or dropped with the failure; emptied, not freed, so that the next block is
    // gathered in the same memory.
    m_pending.resize(0);
    if (!written) {
        clear();
        return written;
    }
    return Status::success();
}

void AppendCache::clear()
{
    // Writers that must know of a failure flush() first and report it; for them this finds
    // nothing pending. Only a cache dropped without that loses its unwritten records here.
    (void)flush();
    m_pending.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_lastSlot = 0;
    m_pendingP = 0;
    m_definitionPath.clear();
    m_fieldNames.clear();
    m_checkStructure = false;
    m_definitionStamp = {};
}

Result<qint64> AppendRecord(const QString &recordPath, int p, const QList<QByteArray> &values, AppendCache &cache,
                            const QList<QByteArray> *fieldNames)
{
    if (p <= 0)
        return Status::failure(QStringLiteral("A database without recorded fields takes no records."));
    const bool buffered = cache.m_mode == AppendCache::Mode::Buffered;
    if (cache.m_path != recordPath || (buffered && !cache.m_pending.isEmpty() && cache.m_pendingP != p)) {
        Status flushed = cache.flush();
        if (!flushed)
            return flushed;
        cache.clear();
        cache.m_path = recordPath;
        // The layout these appends are made for: the caller's, or the definition's as it is now.
        cache.m_definitionPath = ChangeExtension(recordPath, QStringLiteral("ddb"));
        if (fieldNames) {
            cache.m_fieldNames = *fieldNames;
            cache.m_checkStructure = true;
        } else if (QFileInfo::exists(cache.m_definitionPath)) {
            cache.m_fieldNames = ReadDefinition(cache.m_definitionPath).recordedFieldNames();
            cache.m_checkStructure = true;
        }
        // A buffered run numbers its records from the file as it is now.
        cache.m_lastSlot = LastRecordSlot(recordPath, p);
    }

    // A buffered record goes straight into the block, reserved whole once.
    QByteArray single;
    QByteArray &bytes = buffered ? cache.m_pending : single;
    bytes.reserve(buffered ? kAppendBlockBytes + p * SlotSize : p * SlotSize);
    const qsizetype at = bytes.size();
    bytes.resize(at + p * SlotSize);
    char *slots = bytes.data() + at;
    for (int j = 0; j < p; ++j) {
        const QByteArray &value = j < values.size() ? values.at(j) : NoValue;
        char *slot = slots + j * SlotSize;
        if (value.size() <= MaxAppendedValueBytes)
            WriteSlot(slot, value);
        else
            WriteSlot(slot, cutToBytes(value, MaxAppendedValueBytes));
    }
    if (!buffered) {
        Status written = cache.write(bytes, p);
        if (!written) {
            cache.clear();
            return written;
        }
        return cache.m_lastSlot / p;
    }
    cache.m_pendingP = p;
    cache.m_lastSlot = RecordSlotsOf(cache.m_lastSlot, p) + p;
    const qint64 number = cache.m_lastSlot / p;
    if (cache.m_pending.size() >= kAppendBlockBytes) {
        Status flushed = cache.flush();
        if (!flushed)
            return flushed;
    }
    return number;
}

qsizetype RecordTable::rowCount() const
{
    const int columns = columnCount();
    return columns == 0 ? 0 : (m_cells.size() + columns - 1) / columns;
}

QByteArrayView RecordTable::text(qsizetype row, int column) const
{
    const qsizetype at = row * columnCount() + column;
    if (row < 0 || column < 0 || column >= columnCount() || at >= m_cells.size())
        return {};
    return textOf(m_cells.at(at));
}

QByteArray RecordTable::value(qsizetype row, int column) const
{
    return text(row, column).toByteArray();
}

RecordTable::Cell RecordTable::store(QByteArrayView value)
{
    if (value.isEmpty())
        return {};
    // Offsets are 32-bit: before the block would outgrow them, what is no longer used goes.
    if (quint64(m_text.size()) + quint64(value.size()) > std::numeric_limits<quint32>::max())
        compact();
    Q_ASSERT(quint64(m_text.size()) + quint64(value.size()) <= std::numeric_limits<quint32>::max());
    const Cell cell{quint32(m_text.size()), quint32(value.size())};
    m_text.append(value);
    return cell;
}

void RecordTable::forget(qsizetype from, qsizetype to)
{
    for (qsizetype at = from; at < to; ++at)
        m_unused += m_cells.at(at).length;
}

void RecordTable::compact()
{
    QByteArray kept;
    kept.reserve(m_text.size() - m_unused);
    for (Cell &cell : m_cells) {
        const quint32 offset = quint32(kept.size());
        kept.append(textOf(cell));
        cell.offset = cell.length == 0 ? 0 : offset;
    }
    m_text = std::move(kept);
    m_unused = 0;
}

void RecordTable::setValue(qsizetype row, int column, QByteArrayView value)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    const qsizetype at = row * columnCount() + column;
    forget(at, at + 1);
    // The bytes may lie in this table's own block, which the append can move.
    const QByteArray copy = value.toByteArray();
    m_cells[at] = store(copy);
    // Many edits of one table (a record editor kept open) must not grow it without end.
    if (m_unused > (1 << 20) && m_unused > m_text.size() / 2)
        compact();
}

void RecordTable::appendRow(const QList<QByteArray> &values)
{
    const int columns = columnCount();
    for (int j = 0; j < columns; ++j)
        m_cells.append(j < values.size() ? store(values.at(j)) : Cell());
}

void RecordTable::appendRows(const QList<QByteArray> &rowValues)
{
    m_cells.reserve(m_cells.size() + rowValues.size());
    for (const QByteArray &value : rowValues)
        m_cells.append(store(value));
}

void RecordTable::removeRow(qsizetype row)
{
    removeRows(row, 1);
}

void RecordTable::removeRows(qsizetype row, qsizetype count)
{
    const qsizetype end = qMin(row + count, rowCount());
    if (row < 0 || row >= end)
        return;
    const qsizetype from = row * columnCount();
    const qsizetype to = qMin(end * columnCount(), m_cells.size());
    forget(from, to);
    m_cells.remove(from, to - from);
    if (m_cells.isEmpty())
        clearRows();
}

void RecordTable::keepRows(const QList<bool> &keep)
{
    const int columns = columnCount();
    if (columns == 0)
        return;
    qsizetype to = 0;
    for (qsizetype at = 0; at < m_cells.size(); ++at) {
        if (keep.value(at / columns, true))
            m_cells[to++] = m_cells.at(at);
        else
            m_unused += m_cells.at(at).length;
    }
    m_cells.resize(to);
    if (m_cells.isEmpty())
        clearRows();
}

QList<QByteArray> RecordTable::row(qsizetype row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    QList<QByteArray> values;
    values.reserve(columnCount());
    for (int column = 0; column < columnCount(); ++column)
        values.append(value(row, column));
    return values;
}

void RecordTable::clearRows()
{
    m_cells.clear();
    m_text.clear();
    m_unused = 0;
}

QList<QByteArray> RecordTable::values() const
{
    QList<QByteArray> all;
    all.reserve(m_cells.size());
    for (const Cell cell : m_cells)
        all.append(textOf(cell).toByteArray());
    return all;
}

qsizetype RecordTable::storageBytes() const
{
    return m_text.capacity() + m_cells.capacity() * qsizetype(sizeof(Cell));
}

QString CorruptRecordsWarning()
{
    return QStringLiteral("WARNING:\r\n\r\nOstrivane detected a possible corrupt section of your Database. "
                          "All the uncorrupt fields have been loaded, but you may need to re-enter some "
                          "details and re-save.");
}

QString RecordNumberHeading()
{
    return QStringLiteral("Record No.");
}

QStringList RecordColumnHeadings(const RecordTable &table)
{
    QStringList headings{RecordNumberHeading()};
    for (const QByteArray &name : table.fieldNames) {
        QString heading = decodeStoredText(name);
        if (!heading.isEmpty())
            heading[0] = heading.at(0).toUpper();
        headings.append(heading);
    }
    return headings;
}

QString DeleteRecordsQuestion()
{
    return QStringLiteral("Are you sure you want to delete selected Record(s)?");
}

QString DeleteRecordsTitle()
{
    return QStringLiteral("Delete Records");
}

QString SaveDatabaseChangesQuestion(const QByteArray &databaseName)
{
    return QStringLiteral("Do you want to save changes to the '%1' database?").arg(decodeStoredText(databaseName));
}

QString IncompleteRecordWarning(const RecordTable &table)
{
    return QStringLiteral("WARNING: record %1 is incomplete: the file ends after %2 of its %3 values, so the "
                          "missing ones show as empty.")
        .arg(table.incompleteRecord)
        .arg(table.incompleteSlots)
        .arg(table.columnCount());
}

void SetRecordColumns(const QString &definitionPath, RecordTable &table)
{
    table.clearRows();
    table.damaged = false;
    table.incompleteRecord = 0;
    table.incompleteSlots = 0;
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
    table.incompleteRecord = 0;
    table.incompleteSlots = 0;
    const int p = table.columnCount();
    // Without recorded fields a record has no slots: there is nothing to read.
    if (p > 0 && QFileInfo::exists(recordPath)) {
        // Read in blocks, not mapped: every page of a mapped file that is read stays counted
        // in the program's memory while the map lives, and the slots' filler is never kept.
        QFile file(recordPath);
        const bool opened = file.open(QIODevice::ReadOnly);
        table.damaged = !opened;
        const qint64 length = opened ? file.size() : 0;
        const qint64 slots = SlotCountOfLength(length);
        const qint64 records = RecordSlotsOf(slots, p) / p;
        // A write cut short (a killed import) leaves the last record without its last slots.
        if (slots % p != 0) {
            table.incompleteRecord = records;
            table.incompleteSlots = int(slots % p);
        }
        const QString totalText = QString::number(records);
        table.m_cells.reserve(records * p);
        constexpr qint64 BlockSlots = 8192;
        QByteArray block;
        qint64 slot = 0; // slots read so far
        while (slot < slots) {
            const qint64 want = qMin(BlockSlots * SlotSize, length - slot * SlotSize);
            block.resize(want);
            const qint64 got = file.read(block.data(), want);
            if (got != want) {
                table.damaged = true; // the file ended early or could not be read
                break;
            }
            const QByteArrayView bytes(block);
            for (qint64 at = 0; at < want; at += SlotSize) {
                const SlotTextView value = PeekSlot(bytes.sliced(at, qMin<qint64>(SlotSize, want - at)));
                table.damaged = table.damaged || value.damaged;
                table.m_cells.append(table.store(value.text));
                ++slot;
                if (progress && slot % p == 0 && (slot / p) % 10 == 0)
                    progress->SetProgressText(QStringLiteral("Reading %1 of %2. . .").arg(slot / p).arg(totalText));
            }
        }
        // The last record's missing slots read as empty values.
        table.m_cells.resize(RecordSlotsOf(table.m_cells.size(), p));
        table.m_text.squeeze();
    }
    if (progress)
        progress->SetProgressText(QString());
    return !table.damaged;
}

RecordTable LoadDatabaseRecords(const QString &definitionPath, StatusSink *progress)
{
    RecordTable table;
    SetRecordColumns(definitionPath, table);
    (void)LoadRecords(RecordFilePath(definitionPath), table, progress); // its answer is table.damaged
    return table;
}

QByteArray StoredRecordValue(const QByteArray &value)
{
    // A slot holds 124 bytes; a longer value is cut where a character ends.
    return cutToBytes(TrimSpaces(value), SlotTextCapacity);
}

Status RewriteRecords(const QString &recordPath, const RecordTable &table, AppendCache *cache)
{
    if (cache) {
        // Records the cache still holds reach the file before the rewrite, or nothing is rewritten.
        if (Status flushed = cache->flush(); !flushed)
            return flushed;
        cache->clear();
    }
    const int p = table.columnCount();
    const qsizetype count = table.rowCount() * p;
    QByteArray bytes;
    bytes.reserve(count * SlotSize);
    for (qsizetype i = 0; i < count; ++i)
        AppendSlot(bytes, StoredRecordValue(table.value(i / p, int(i % p))),
                   i + 1 == count ? SlotEnd::Last : SlotEnd::Padded);
    if (count == 0 && !QFileInfo::exists(recordPath))
        return Status::success();

    // Appenders waiting for the lock meanwhile see the new file (or none) once it is released.
    int fd = -1;
    Status locked = LockRecordFile(recordPath, fd);
    if (!locked)
        return locked;
    Status done = Status::success();
    if (count == 0) {
        if (!QFile::remove(recordPath))
            done = Status::failure(QStringLiteral("Cannot remove %1").arg(recordPath));
    } else {
        done = WriteFileAtomically(recordPath, bytes);
    }
    ::close(fd);
    return done;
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

} // namespace ostrivane::store
