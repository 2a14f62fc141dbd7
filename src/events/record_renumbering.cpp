#include "events/record_renumbering.h"

#include "events/event_database.h"
#include "events/event_file.h"
#include "events/record_numbers.h"
#include "events/scheduler.h"
#include "events/sent_journal.h"
#include "foundation/durable_io.h"
#include "foundation/folder_lock.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>

namespace ostrivane::events {

using namespace foundation;
using namespace store;

QString SendRunInProgressText()
{
    return QStringLiteral("A send run is in progress; save the database when it has ended.");
}

QByteArray RenumberRecordList(const QByteArray &list, const QList<qint64> &newNumbers)
{
    QByteArray renumbered;
    for (int number : RecordNumbers(list)) {
        const qint64 now = number <= newNumbers.size() ? newNumbers.at(number - 1) : 0;
        if (now > 0)
            AppendRecordNumber(renumbered, now);
    }
    return renumbered;
}

QString RenumberingJournalPath(const QString &programFolder)
{
    return JoinPath(programFolder, QStringLiteral("renumbering.journal"));
}

namespace {

std::function<void(RenumberingStep)> &StepHook()
{
    static std::function<void(RenumberingStep)> hook;
    return hook;
}

void StepDone(RenumberingStep step)
{
    if (StepHook())
        StepHook()(step);
}

} // namespace

void SetRenumberingStepHook(std::function<void(RenumberingStep)> hook)
{
    StepHook() = std::move(hook);
}

namespace {

// The new record lists of one event, as the journal keeps them. Applying them sets values, so
// applying them twice does no harm.
struct EventLists
{
    QString path;
    std::optional<QByteArray> to;          // only for a list of chosen records
    QByteArray sent;                       // EMailList
    std::optional<QByteArray> sentJournal; // only when the event has one; empty: remove it
    bool differs = false;                  // not kept in the journal
};

struct Journal
{
    QString records;
    QString temporary; // a save of records: they are not in place while this file exists
    // A structure save: the identity the record file had; they are set aside once it is gone.
    std::optional<QByteArray> setAside;
    QList<EventLists> events;
};

// What a structure save's journal says of a record file that did not exist.
const QByteArray NoRecordFile = QByteArrayLiteral("none");

// Which file a path names: a rename keeps it, a new file gets another.
QByteArray FileIdentity(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return NoRecordFile;
    return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino));
}

// One "Key=value" line per item; paths in the file system's encoding. Lists hold only digits and
// commas, and an event path a line break never.
QByteArray JournalText(const Journal &journal)
{
    QByteArray text = "Records=" + QFile::encodeName(journal.records) + '\n';
    if (!journal.temporary.isEmpty())
        text += "Temporary=" + QFile::encodeName(journal.temporary) + '\n';
    if (journal.setAside)
        text += "SetAside=" + *journal.setAside + '\n';
    for (const EventLists &event : journal.events) {
        text += "Event=" + QFile::encodeName(event.path) + '\n';
        if (event.to)
            text += "To=" + *event.to + '\n';
        text += "EMailList=" + event.sent + '\n';
        if (event.sentJournal)
            text += "SentJournal=" + *event.sentJournal + '\n';
    }
    return text + "End\n";
}

// A journal is written whole through a rename; one without its last line is no journal of ours.
std::optional<Journal> ParseJournal(const QByteArray &text)
{
    if (!text.endsWith("\nEnd\n"))
        return std::nullopt;
    Journal journal;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = equals < 0 ? line : line.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : line.mid(equals + 1);
        if (key == "Records")
            journal.records = QFile::decodeName(value);
        else if (key == "Temporary")
            journal.temporary = QFile::decodeName(value);
        else if (key == "SetAside")
            journal.setAside = value;
        else if (key == "Event")
            journal.events.append(EventLists{QFile::decodeName(value), std::nullopt, {}, std::nullopt, false});
        else if (journal.events.isEmpty())
            continue;
        else if (key == "To")
            journal.events.last().to = value;
        else if (key == "EMailList")
            journal.events.last().sent = value;
        else if (key == "SentJournal")
            journal.events.last().sentJournal = value;
    }
    if (journal.records.isEmpty() || journal.temporary.isEmpty() == !journal.setAside)
        return std::nullopt;
    return journal;
}

// The event file's values as stored, without the sent journal the reader adds.
std::optional<MessageEvent> ReadStoredEvent(const QString &path)
{
    if (!CheckEventFileSize(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseEventText(file.readAll());
}

Status ApplyEventLists(const QList<EventLists> &events)
{
    Status result = Status::success();
    for (const EventLists &event : events) {
        QFile file(event.path);
        if (!file.open(QIODevice::ReadOnly))
            continue; // erased meanwhile: nothing left to renumber
        const QByteArray bytes = file.readAll();
        file.close();
        QByteArray text = bytes;
        if (event.to)
            text = SetEventValueInText(text, EventKey::To, *event.to);
        text = SetEventValueInText(text, EventKey::EMailList, event.sent);
        if (text != bytes)
            if (Status written = WriteFileAtomically(event.path, text); !written)
                result = written;
        if (event.sentJournal) {
            if (event.sentJournal->isEmpty())
                RemoveSentJournal(event.path);
            else if (Status written = WriteFileAtomically(SentJournalPath(event.path), *event.sentJournal); !written)
                result = written;
        }
    }
    return result;
}

// The events that read the record file, with their lists renumbered.
QList<EventLists> RenumberedEvents(const Settings &settings, const QString &recordPath, const QList<qint64> &newNumbers)
{
    QList<EventLists> changed;
    const QString folder = settings.eventsFolder();
    const QString wanted = QDir::cleanPath(QFileInfo(recordPath).absoluteFilePath());
    for (const QString &name : EventFileNames(folder)) {
        const QString path = JoinPath(folder, name);
        const std::optional<MessageEvent> event = ReadStoredEvent(path);
        if (!event)
            continue;
        const QString reads = EventRecordFile(settings, *event);
        if (reads.isEmpty() || QDir::cleanPath(QFileInfo(reads).absoluteFilePath()) != wanted)
            continue;
        EventLists lists{path, std::nullopt, {}, std::nullopt, false};
        bool &differs = lists.differs;
        const QByteArray &to = event->value(EventKey::To);
        if (to != AllDatabaseRecipients && !to.isEmpty()) {
            QByteArray renumbered = RenumberRecordList(to, newNumbers);
            // The composer writes a choice of nobody as a lone comma.
            if (renumbered.isEmpty())
                renumbered = QByteArrayLiteral(",");
            differs = differs || renumbered != to;
            lists.to = renumbered;
        }
        const QByteArray &sent = event->value(EventKey::EMailList);
        lists.sent = RenumberRecordList(sent, newNumbers);
        differs = differs || lists.sent != sent;
        if (QFileInfo::exists(SentJournalPath(path))) {
            const QByteArray journal = ReadSentJournal(path);
            lists.sentJournal = RenumberRecordList(journal, newNumbers);
            differs = differs || *lists.sentJournal != journal;
        }
        changed.append(lists);
    }
    return changed;
}

// The journal left by a renumbering that was cut short, finished or dropped; the caller holds the
// send lock, so no other save is under way.
Status FinishPendingRenumbering(const QString &programFolder)
{
    const QString journalPath = RenumberingJournalPath(programFolder);
    QFile file(journalPath);
    if (!file.exists())
        return Status::success();
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Cannot read %1").arg(journalPath));
    const std::optional<Journal> journal = ParseJournal(file.readAll());
    file.close();
    if (journal && !journal->temporary.isEmpty() && QFileInfo::exists(journal->temporary)) {
        // The record file never went into place: the old numbers still hold everywhere.
        QFile::remove(journal->temporary);
    } else if (journal && journal->setAside && *journal->setAside != NoRecordFile
               && FileIdentity(journal->records) == *journal->setAside) {
        // The structure save never set the records aside: they keep their numbers.
    } else if (journal && !journal->events.isEmpty()) {
        Result<NestedLock> lock = LockEvents(journal->events.first().path);
        if (!lock)
            return lock.status();
        const QString eventsFolder = QFileInfo(journal->events.first().path).absolutePath();
        (void)ChangeNumberingMark(eventsFolder);
        if (Status applied = ApplyEventLists(journal->events); !applied)
            return applied;
        (void)ChangeNumberingMark(eventsFolder);
    }
    if (!QFile::remove(journalPath))
        return Status::failure(QStringLiteral("Cannot remove %1").arg(journalPath));
    return Status::success();
}

} // namespace

namespace {

// Whether a change of the records went through, and whether it moved them (a failure may come
// after the move).
struct RecordsMoved
{
    Status status;
    bool moved = false;
};

struct ListsChanged
{
    Status status;
    QStringList changed; // events whose lists took new values
    QStringList stale;   // every event of the database
};

// The journalled step both saves share, with the send lock held: the new lists of the database's
// events are journalled, moveRecords changes the record file, then the events take their lists.
ListsChanged ChangeRecordLists(const Settings &settings, const QString &programFolder, Journal journal,
                               const QList<qint64> &newNumbers, const std::function<RecordsMoved()> &moveRecords)
{
    ListsChanged result;
    if (Status finished = FinishPendingRenumbering(programFolder); !finished)
        return {finished, {}, {}};
    Result<NestedLock> eventsLock = LockEventsFolder(settings.eventsFolder());
    if (!eventsLock)
        return {eventsLock.status(), {}, {}};

    for (const EventLists &event : RenumberedEvents(settings, journal.records, newNumbers)) {
        result.stale.append(QFileInfo(event.path).fileName());
        if (event.differs)
            journal.events.append(event);
    }
    const QString journalPath = RenumberingJournalPath(programFolder);
    if (!journal.events.isEmpty()) {
        if (Status written = WriteFileAtomically(journalPath, JournalText(journal)); !written)
            return {written, {}, {}};
        if (!SyncToDisk(journalPath)) {
            QFile::remove(journalPath);
            return {Status::failure(QStringLiteral("Cannot write %1 to disk").arg(journalPath)), {}, {}};
        }
    }
    // A pass of another program that read the numbers before this point finds its jobs stale.
    if (Status marked = ChangeNumberingMark(settings.eventsFolder()); !marked) {
        QFile::remove(journalPath);
        return {marked, {}, {}};
    }
    StepDone(RenumberingStep::JournalWritten);
    const RecordsMoved moved = moveRecords();
    if (!moved.moved) {
        QFile::remove(journalPath);
        return {moved.status, {}, {}};
    }
    StepDone(RenumberingStep::RecordsInPlace);
    // Should an event not take its new lists now, the journal stays and the next start (or the
    // next save) finishes it.
    if (!journal.events.isEmpty() && ApplyEventLists(journal.events).ok())
        QFile::remove(journalPath);
    // ... and one that read them while the events were rewritten, too.
    (void)ChangeNumberingMark(settings.eventsFolder());
    for (const EventLists &event : journal.events)
        result.changed.append(QFileInfo(event.path).fileName());
    result.status = moved.status;
    return result;
}

// A send run mails by the numbers it read: none may run while they change.
Result<FolderLock> TakeSendLock(const QString &programFolder)
{
    Result<FolderLock> sendLock = FolderLock::acquire(programFolder, SendLockName(), LockWait::No);
    if (!sendLock && sendLock.status().code() == FolderLock::Busy)
        return Status::failure(SendRunInProgressText(), SendRunInProgress);
    return sendLock;
}

} // namespace

Result<RecordEditsSaved> SaveRecordEdits(const Settings &settings, const QString &programFolder,
                                         const QString &definitionPath, const RecordTable &table,
                                         const QList<qint64> &origins, const RecordFileState &state,
                                         AppendCache *cache)
{
    Result<RecordEditSave> prepared = RecordEditSave::prepare(definitionPath, table, origins, state, cache);
    if (!prepared)
        return prepared.status();
    RecordEditSave save = std::move(prepared).value();
    RecordEditsSaved saved{save.savedTable(), save.savedState(), {}, {}};
    if (!save.renumbers()) {
        if (Status committed = save.commit(); !committed)
            return committed;
        return saved;
    }

    StepDone(RenumberingStep::RecordsWrittenAside);
    Result<FolderLock> sendLock = TakeSendLock(programFolder);
    if (!sendLock)
        return sendLock.status();
    const ListsChanged lists = ChangeRecordLists(
        settings, programFolder, Journal{save.recordPath(), save.temporaryPath(), std::nullopt, {}}, save.newNumbers(),
        [&save] {
            Status committed = save.commit();
            const bool moved = committed.ok();
            return RecordsMoved{std::move(committed), moved};
        });
    if (!lists.status)
        return lists.status;
    saved.renumberedEvents = lists.changed;
    saved.staleJobEvents = lists.stale;
    return saved;
}

Result<StructureSaved> SaveStructureSettingRecordsAside(const Settings &settings, const QString &programFolder,
                                                        const QString &definitionPath,
                                                        const std::function<Result<QString>()> &saveStructure)
{
    const QString recordPath = RecordFilePath(definitionPath);
    if (!QFileInfo::exists(definitionPath) && !QFileInfo::exists(recordPath)) {
        // A new database: it has no records, so no event holds numbers of them.
        Result<QString> saved = saveStructure();
        if (!saved)
            return saved.status();
        return StructureSaved{saved.value(), {}, {}};
    }
    Result<FolderLock> sendLock = TakeSendLock(programFolder);
    if (!sendLock)
        return sendLock.status();
    const QByteArray identity = FileIdentity(recordPath);
    std::optional<Result<QString>> saved;
    // Every record is set aside: every number drops out of every list.
    const ListsChanged lists = ChangeRecordLists(
        settings, programFolder, Journal{recordPath, {}, identity, {}}, {}, [&] {
            saved.emplace(saveStructure());
            // A save that failed after moving the records (the definition could not be written)
            // still started the database afresh.
            const bool moved = saved->ok()
                || (identity != NoRecordFile && FileIdentity(BackupFilePath(definitionPath)) == identity);
            return RecordsMoved{saved->ok() ? Status::success() : saved->status(), moved};
        });
    if (!lists.status)
        return lists.status;
    return StructureSaved{saved->value(), lists.changed, lists.stale};
}

Status RecoverRenumbering(const QString &programFolder, const QString &databasesFolder)
{
    if (QFileInfo::exists(RenumberingJournalPath(programFolder))) {
        Result<FolderLock> sendLock = FolderLock::acquire(programFolder, SendLockName(), LockWait::No);
        if (!sendLock)
            return sendLock.status().code() == FolderLock::Busy ? Status::success() : sendLock.status();
        if (Status finished = FinishPendingRenumbering(programFolder); !finished)
            return finished;
    }
    // Only now: the temporary file a journal names tells whether its records went into place.
    RemoveAbandonedRecordSaves(databasesFolder);
    return Status::success();
}

} // namespace ostrivane::events
