#include "store/record_edits.h"

#include "foundation/durable_io.h"
#include "foundation/status_sink.h"
#include "store/definition_file.h"
#include "store/file_bytes.h"
#include "store/text_slot.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrivane::store {

using namespace foundation;

namespace {

QString SystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Records in a file of that many bytes: whole ones, and a last one cut short.
qint64 RecordsOfLength(qint64 length, int p)
{
    if (p <= 0)
        return 0;
    return (SlotCountOfLength(length) + p - 1) / p;
}

bool SameStructure(const QString &definitionPath, const RecordFileState &state)
{
    QList<QByteArray> names;
    QList<int> types;
    for (const FieldDefinition &field : ReadDefinition(definitionPath).recordedFields()) {
        names.append(field.name);
        types.append(field.type);
    }
    return names == state.fieldNames && types == state.fieldTypes;
}

Status Refusal(RecordFileFault fault, const QString &recordPath)
{
    if (fault == RecordStructureChanged)
        return Status::failure(QStringLiteral("The structure of this database was changed since its records were "
                                              "read (%1).")
                                   .arg(recordPath),
                               fault);
    return Status::failure(QStringLiteral("The record file %1 was rewritten by another program since it was read.")
                               .arg(recordPath),
                           fault);
}

// The record file locked and checked against what the table knew: the same file, not shorter,
// the same columns. A file the lock had to create (there was none) is removed again on refusal.
struct CheckedFile
{
    int fd = -1;
    struct stat now = {};
    Status status;
};

CheckedFile LockAndCheck(const QString &definitionPath, const QString &recordPath, const RecordFileState &state)
{
    CheckedFile checked;
    const bool existedBefore = QFileInfo(recordPath).isFile();
    if (Status locked = LockRecordFile(recordPath, checked.fd); !locked) {
        checked.status = locked;
        return checked;
    }
    const auto refuse = [&](RecordFileFault fault) {
        if (!existedBefore && checked.now.st_size == 0)
            (void)::unlink(QFile::encodeName(recordPath).constData());
        ::close(checked.fd);
        checked.fd = -1;
        checked.status = Refusal(fault, recordPath);
        return checked;
    };
    if (::fstat(checked.fd, &checked.now) != 0) {
        ::close(checked.fd);
        checked.fd = -1;
        checked.status = Status::failure(QStringLiteral("Cannot read %1: %2").arg(recordPath, SystemError()));
        return checked;
    }
    if (!SameStructure(definitionPath, state))
        return refuse(RecordStructureChanged);
    if (state.existed
        && (quint64(checked.now.st_dev) != state.device || quint64(checked.now.st_ino) != state.inode
            || qint64(checked.now.st_size) < state.length))
        return refuse(RecordFileReplaced);
    return checked;
}

// Values of records from..to (from 1) of the file's bytes.
QList<QList<QByteArray>> RecordsOf(QByteArrayView bytes, int p, qint64 from, qint64 to)
{
    QList<QList<QByteArray>> records;
    for (qint64 r = from; r <= to; ++r) {
        QList<QByteArray> values;
        values.reserve(p);
        for (int j = 1; j <= p; ++j)
            values.append(SlotAt(bytes, (r - 1) * p + j).text);
        records.append(std::move(values));
    }
    return records;
}

} // namespace

QString RecordSaveSuffix()
{
    return QStringLiteral(".new");
}

void RemoveAbandonedRecordSaves(const QString &databasesFolder)
{
    // "<name>.dbe.<pid>-<n>.new": the process that wrote it is named, so a save under way in
    // another program is never touched.
    const QDir folder(databasesFolder);
    for (const QString &name : folder.entryList({QStringLiteral("*") + RecordSaveSuffix()}, QDir::Files | QDir::Hidden)) {
        const QStringList parts = name.chopped(RecordSaveSuffix().size()).split(QLatin1Char('.'));
        const QString owner = parts.size() >= 2 ? parts.last().section(QLatin1Char('-'), 0, 0) : QString();
        bool isNumber = false;
        const qint64 pid = owner.toLongLong(&isNumber);
        if (!isNumber || pid <= 0)
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            (void)QFile::remove(folder.filePath(name));
    }
}

EditableRecords LoadEditableRecords(const QString &definitionPath, StatusSink *progress)
{
    EditableRecords loaded;
    const QString recordPath = RecordFilePath(definitionPath);
    // Under the lock nobody appends while the file is read, so its length is what was read. A
    // missing file is not created by the lock: its first records are all new to the table.
    int fd = -1;
    const bool exists = QFileInfo(recordPath).isFile();
    if (exists && !LockRecordFile(recordPath, fd).ok())
        fd = -1; // a file we may not write is still shown
    SetRecordColumns(definitionPath, loaded.table);
    loaded.state.fieldNames = loaded.table.fieldNames;
    loaded.state.fieldTypes = loaded.table.fieldTypes;
    struct stat now = {};
    if (exists && (fd >= 0 ? ::fstat(fd, &now) : ::stat(QFile::encodeName(recordPath).constData(), &now)) == 0) {
        loaded.state.existed = true;
        loaded.state.device = quint64(now.st_dev);
        loaded.state.inode = quint64(now.st_ino);
        loaded.state.length = qint64(now.st_size);
        (void)LoadRecords(recordPath, loaded.table, progress); // its answer is table.damaged
        loaded.state.records = loaded.table.rowCount();
    } else if (progress) {
        progress->SetProgressText(QString());
    }
    if (fd >= 0)
        ::close(fd);
    return loaded;
}

Result<QList<QList<QByteArray>>> ReadAppendedRecords(const QString &definitionPath, RecordFileState &state)
{
    const QString recordPath = RecordFilePath(definitionPath);
    const int p = int(state.fieldNames.size());
    if (!QFileInfo(recordPath).isFile()) {
        if (!SameStructure(definitionPath, state))
            return Refusal(RecordStructureChanged, recordPath);
        if (state.existed)
            return Refusal(RecordFileReplaced, recordPath);
        return QList<QList<QByteArray>>();
    }
    CheckedFile checked = LockAndCheck(definitionPath, recordPath, state);
    if (!checked.status)
        return checked.status;
    QList<QList<QByteArray>> appended;
    if (p > 0 && qint64(checked.now.st_size) > state.length) {
        const FileBytes file(recordPath);
        const qint64 records = RecordsOfLength(file.view().size(), p);
        appended = RecordsOf(file.view(), p, state.records + 1, records);
        state.length = file.view().size();
        state.records = qMax(state.records, records);
    }
    state.existed = true;
    state.device = quint64(checked.now.st_dev);
    state.inode = quint64(checked.now.st_ino);
    ::close(checked.fd);
    return appended;
}

Result<RecordEditSave> RecordEditSave::prepare(const QString &definitionPath, const RecordTable &table,
                                               const QList<qint64> &origins, const RecordFileState &state,
                                               AppendCache *cache)
{
    if (cache) {
        // Records the cache still holds reach the file first: they are then kept like any other.
        if (Status flushed = cache->flush(); !flushed)
            return flushed;
        cache->clear();
    }
    RecordEditSave save;
    save.m_recordPath = RecordFilePath(definitionPath);
    CheckedFile checked = LockAndCheck(definitionPath, save.m_recordPath, state);
    if (!checked.status)
        return checked.status;
    save.m_lockFd = checked.fd;

    const int p = int(state.fieldNames.size());
    const FileBytes file(save.m_recordPath);
    if (file.failed())
        return Status::failure(QStringLiteral("Cannot read %1").arg(save.m_recordPath));
    const qint64 fileRecords = RecordsOfLength(file.view().size(), p);
    save.m_newNumbers.fill(0, fileRecords);
    save.m_saved.fieldNames = state.fieldNames;
    save.m_saved.fieldTypes = state.fieldTypes;
    qint64 number = 0;
    const qsizetype rows = table.rowCount();
    QList<bool> fromFile(rows, false);
    // The rows that came from the file, in the order the user left them, with their edits. A row
    // whose origin is no record the table read counts as added: it is never lost.
    for (qsizetype row = 0; row < rows; ++row) {
        const qint64 origin = origins.value(row, AddedRow);
        if (origin <= AddedRow || origin > state.records || origin > fileRecords || save.m_newNumbers.at(origin - 1) != 0)
            continue;
        save.m_saved.appendRow(table.row(row));
        save.m_newNumbers[origin - 1] = ++number;
        fromFile[row] = true;
    }
    // The records filed since the table read the file: all kept, in file order.
    for (const QList<QByteArray> &values : RecordsOf(file.view(), p, state.records + 1, fileRecords))
        save.m_saved.appendRow(values);
    for (qint64 r = state.records + 1; r <= fileRecords; ++r)
        save.m_newNumbers[r - 1] = ++number;
    // The rows the user added go last: no event knows them yet.
    for (qsizetype row = 0; row < rows; ++row)
        if (!fromFile.at(row))
            save.m_saved.appendRow(table.row(row));

    const qsizetype count = save.m_saved.rowCount() * p;
    QByteArray bytes;
    bytes.reserve(count * SlotSize);
    RecordTable saved;
    saved.fieldNames = state.fieldNames;
    saved.fieldTypes = state.fieldTypes;
    QList<QByteArray> stored(p);
    for (qsizetype i = 0; i < count; ++i) {
        const int column = int(i % p);
        stored[column] = StoredRecordValue(save.m_saved.value(i / p, column));
        AppendSlot(bytes, stored.at(column), i + 1 == count ? SlotEnd::Last : SlotEnd::Padded);
        if (column == p - 1)
            saved.appendRow(stored);
    }
    save.m_saved = std::move(saved);

    // A name of its own per save, so a journal names exactly this temporary file.
    static QAtomicInteger<int> counter;
    save.m_temporaryPath = save.m_recordPath
        + QStringLiteral(".%1-%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1))
        + RecordSaveSuffix();
    const QByteArray temporary = QFile::encodeName(save.m_temporaryPath);
    save.m_temporaryFd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (save.m_temporaryFd < 0)
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(save.m_temporaryPath, SystemError()));
    // Locked from the start: once renamed into place, a newcomer waits for the save to end.
    (void)::flock(save.m_temporaryFd, LOCK_EX);
    if (state.existed)
        (void)::fchmod(save.m_temporaryFd, checked.now.st_mode & 07777);
    struct stat written = {};
    if (!WriteAll(save.m_temporaryFd, bytes) || ::fsync(save.m_temporaryFd) != 0 || ::fstat(save.m_temporaryFd, &written) != 0)
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(save.m_temporaryPath, SystemError()));
    save.m_savedState.existed = count > 0;
    save.m_savedState.device = count > 0 ? quint64(written.st_dev) : 0;
    save.m_savedState.inode = count > 0 ? quint64(written.st_ino) : 0;
    save.m_savedState.length = bytes.size();
    save.m_savedState.records = save.m_saved.rowCount();
    save.m_savedState.fieldNames = state.fieldNames;
    save.m_savedState.fieldTypes = state.fieldTypes;
    return save;
}

RecordEditSave::RecordEditSave(RecordEditSave &&other) noexcept
    : m_recordPath(std::move(other.m_recordPath)), m_temporaryPath(std::move(other.m_temporaryPath)),
      m_lockFd(std::exchange(other.m_lockFd, -1)), m_temporaryFd(std::exchange(other.m_temporaryFd, -1)),
      m_committed(std::exchange(other.m_committed, true)), m_newNumbers(std::move(other.m_newNumbers)),
      m_saved(std::move(other.m_saved)), m_savedState(std::move(other.m_savedState))
{
    other.m_temporaryPath.clear();
}

RecordEditSave::~RecordEditSave()
{
    if (!m_committed && !m_temporaryPath.isEmpty())
        (void)::unlink(QFile::encodeName(m_temporaryPath).constData());
    if (m_temporaryFd >= 0)
        ::close(m_temporaryFd);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool RecordEditSave::renumbers() const
{
    for (qsizetype i = 0; i < m_newNumbers.size(); ++i)
        if (m_newNumbers.at(i) != i + 1)
            return true;
    return false;
}

Status RecordEditSave::commit()
{
    const QByteArray temporary = QFile::encodeName(m_temporaryPath);
    const QByteArray target = QFile::encodeName(m_recordPath);
    if (::rename(temporary.constData(), target.constData()) != 0)
        return Status::failure(QStringLiteral("Cannot replace %1: %2").arg(m_recordPath, SystemError()));
    m_committed = true;
    // A database without records has no record file.
    if (!m_savedState.existed && ::unlink(target.constData()) != 0)
        return Status::failure(QStringLiteral("Cannot remove %1: %2").arg(m_recordPath, SystemError()));
    const QString folder = QFileInfo(m_recordPath).absolutePath();
    if (!SyncFolder(folder))
        return Status::failure(QStringLiteral("Cannot write %1 to disk").arg(m_recordPath));
    return Status::success();
}

} // namespace ostrivane::store
