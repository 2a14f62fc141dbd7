#include "events/scheduler.h"

#include "events/clock_values.h"
#include "events/condition_engine.h"
#include "events/event_database.h"
#include "events/event_file.h"
#include "events/record_numbers.h"
#include "store/record_view.h"
#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

namespace ostrivane::events {

using namespace foundation;
using namespace store;

SendJob SplitQueueEntry(const QByteArray &entry)
{
    const qsizetype comma = entry.indexOf(',');
    if (comma < 0)
        return {entry, {}};
    return {entry.left(comma), entry.mid(comma + 1)};
}

QStringList EventFileNames(const QString &eventsFolder)
{
    QStringList names;
    const QStringList all = QDir(eventsFolder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : all) {
        if (name.endsWith(QLatin1String(".evt"), Qt::CaseInsensitive))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QString NumberingMarkPath(const QString &eventsFolder)
{
    return JoinPath(eventsFolder, QStringLiteral("numbering.mark"));
}

QByteArray ReadNumberingMark(const QString &eventsFolder)
{
    QFile file(NumberingMarkPath(eventsFolder));
    return file.open(QIODevice::ReadOnly) ? file.read(64) : QByteArray();
}

Status ChangeNumberingMark(const QString &eventsFolder)
{
    // A value never seen before, so no sequence of changes can bring an old one back.
    return WriteFileAtomically(NumberingMarkPath(eventsFolder), QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
}

QByteArray CandidateRecords(const MessageEvent &event, qint64 recordCount)
{
    const QByteArray &to = event.value(EventKey::To);
    const QByteArray list = to == AllDatabaseRecipients ? AllRecordNumbers(int(qMin<qint64>(recordCount, INT_MAX))) : to;
    return RemoveSentRecords(list, event.value(EventKey::EMailList));
}

QByteArray CandidateRecords(const MessageEvent &event, const QString &definitionFile, const QString &recordFile)
{
    qint64 count = 0;
    if (event.value(EventKey::To) == AllDatabaseRecipients)
        count = RecordCount(recordFile, CountRecordedFields(definitionFile));
    return CandidateRecords(event, count);
}

Scheduler::Scheduler(const Settings &settings, const Clock &clock, StatusSink &status, QObject *parent)
    : QObject(parent), m_settings(settings)
    , m_clock(clock)
    , m_status(status)
{
}

Scheduler::~Scheduler()
{
    if (m_worker) {
        m_cancel->store(true);
        m_worker->wait();
        delete m_worker;
    }
}

void Scheduler::RaiseTestAllFlag()
{
    if (m_testing)
        m_testAllRequested = true;
    m_testAllFlag = true;
}

void Scheduler::TestAllEvents()
{
    RaiseTestAllFlag();
    TestEvents();
}

void Scheduler::TimerTick()
{
    // The first panel holds what the last check or send run came to (or why it failed); a tick
    // wiping it would leave the user who looks later with nothing, so only the progress goes.
    m_status.SetProgressText(QString());
    TestEvents();
}

void Scheduler::TestEvents()
{
    // A request while a pass runs (from the hook that opens the send run) runs once after it.
    if (m_testing) {
        m_passRequested = true;
        return;
    }
    m_testing = true;
    if (m_threading == Threading::Worker) {
        startWorkerPass();
        return;
    }
    do {
        m_passRequested = false;
        runPass();
        if (m_testAllRequested) {
            m_testAllRequested = false;
            m_testAllFlag = true;
        }
    } while (m_passRequested);
    m_testing = false;
    Q_EMIT PassFinished();
}

QList<QByteArray> Scheduler::QueuedJobs() const
{
    QList<QByteArray> jobs;
    for (const QByteArray &entry : m_sendQueue) {
        if (entry.isEmpty())
            break;
        jobs.append(entry);
    }
    return jobs;
}

void Scheduler::ClearSendQueue()
{
    for (QByteArray &entry : m_sendQueue)
        entry.clear();
    for (QByteArray &mark : m_marks)
        mark.clear();
    m_sendQueueCount = 0;
}

void Scheduler::dropJobsOf(const QStringList &eventFileNames)
{
    int kept = 0;
    for (int i = 0; i < SendQueueSize; ++i) {
        QByteArray entry = std::exchange(m_sendQueue[i], QByteArray());
        QByteArray mark = std::exchange(m_marks[i], QByteArray());
        if (!entry.isEmpty() && !eventFileNames.contains(QString::fromUtf8(SplitQueueEntry(entry).eventFileName))) {
            m_marks[kept] = std::move(mark);
            m_sendQueue[kept++] = std::move(entry);
        }
    }
    m_sendQueueCount = kept;
}

void Scheduler::refreshStaleJobs()
{
    const QString folder = m_settings.eventsFolder();
    const QByteArray mark = ReadNumberingMark(folder);
    ClockValues clockValues(m_clock);
    int kept = 0;
    for (int i = 0; i < SendQueueSize; ++i) {
        QByteArray entry = std::exchange(m_sendQueue[i], QByteArray());
        QByteArray entryMark = std::exchange(m_marks[i], QByteArray());
        if (entry.isEmpty())
            break;
        if (entryMark != mark) {
            const SendJob job = SplitQueueEntry(entry);
            const std::optional<MessageEvent> event = ReadEventFile(JoinPath(folder, QString::fromUtf8(job.eventFileName)));
            if (event) {
                // What the pass would have found for this event had it run now.
                const QString recordFile = EventRecordFile(m_settings, *event);
                const QString definitionFile = EventDefinitionFile(m_settings, *event);
                QByteArray found = CandidateRecords(*event, definitionFile, recordFile);
                if (!found.isEmpty() && event->kind() == ConditionalKind)
                    found = QFileInfo::exists(definitionFile)
                        ? MatchConditions(RecordView(definitionFile, recordFile), found, event->timingText, clockValues)
                        : QByteArray();
                found = RemoveSentRecords(found, queuedRecords(job.eventFileName, kept));
                if (RecordNumbers(found).isEmpty())
                    continue;
                entry = job.eventFileName + ',' + found;
            }
            // An event that cannot be read is left to the send run, which says so.
            entryMark = mark;
        }
        m_marks[kept] = std::move(entryMark);
        m_sendQueue[kept++] = std::move(entry);
    }
    m_sendQueueCount = kept;
}

void Scheduler::OpenSendWindow()
{
    if (!m_sendQueue[0].isEmpty() && m_openSendWindow)
        m_openSendWindow();
}

namespace {

// The records of the waiting entries (below `before`) of one event, as one list.
QByteArray queuedRecordsIn(const std::array<QByteArray, SendQueueSize> &queue, const QByteArray &eventFileName,
                           int before = SendQueueSize)
{
    QByteArray records;
    // An entry's name ends at its first comma, so a name holding one matches no entry.
    const bool plainName = !eventFileName.contains(',');
    for (int i = 0; i < before && i < SendQueueSize; ++i) {
        const QByteArray &entry = queue[size_t(i)];
        if (entry.isEmpty())
            break;
        // Looked at in place: the entries of other events are long lists not worth copying.
        if (plainName && entry.size() > eventFileName.size() && entry.startsWith(eventFileName) && entry.at(eventFileName.size()) == ',')
            records += QByteArrayView(entry).sliced(eventFileName.size() + 1);
    }
    return records;
}

} // namespace

QByteArray Scheduler::queuedRecords(const QByteArray &eventFileName, int before) const
{
    return queuedRecordsIn(m_sendQueue, eventFileName, before);
}

bool Scheduler::queueEntry(const QByteArray &entry, const QByteArray &mark)
{
    for (int i = 0; i < m_sendQueueCount; ++i) {
        if (m_sendQueue[i] == entry)
            return false;
    }
    m_marks[m_sendQueueCount] = mark;
    m_sendQueue[m_sendQueueCount++] = entry;
    return true;
}

namespace {

// The databases a pass has read: each definition is read and each record file mapped once per
// pass, however many events use it (the view also gives the record count).
class PassDatabases
{
public:
    const RecordView &records(const QString &definitionFile, const QString &recordFile)
    {
        std::unique_ptr<RecordView> &slot = m_views[recordFile];
        if (!slot)
            slot = std::make_unique<RecordView>(definitionFile, recordFile);
        return *slot;
    }
    /// The candidates of an event for everyone on its database, as numbers: the sent-to list is
    /// read once, and no list of all records is written or read back.
    std::vector<int> unsentRecords(const MessageEvent &event, const QString &definitionFile, const QString &recordFile)
    {
        const qint64 count = records(definitionFile, recordFile).recordCount();
        return UnsentRecords(int(qMin<qint64>(count, INT_MAX)), event.value(EventKey::EMailList));
    }

private:
    std::unordered_map<QString, std::unique_ptr<RecordView>> m_views;
};

// A clock standing at the minute a pass began, with the texts of the clock it was taken from:
// a pass on its own thread never asks the program's clock.
class FrozenClock : public Clock
{
public:
    explicit FrozenClock(const Clock &from)
        : m_now(from.now()), m_date(from.shortDateText(m_now.date())), m_time(from.timeText())
    {
    }
    QDateTime now() const override { return m_now; }
    QByteArray shortDateText(const QDate &date) const override
    {
        return date == m_now.date() ? m_date : SpaceFreeDateText(QLocale::system(), date);
    }
    QByteArray timeText() const override { return m_time; }
    using Clock::shortDateText;

private:
    QDateTime m_now;
    QByteArray m_date;
    QByteArray m_time;
};

// What one pass found: the numbering mark it read first, then a job per due event, the records
// already waiting in the queue for that event left out.
struct PassFound
{
    QByteArray mark;
    std::vector<Scheduler::FoundJob> jobs;
};

// The reading part of a pass: events, records and conditions, nothing of the scheduler's own
// state but the copies it is given, so it may run on any thread. `tested` is called for each
// event that is tested.
PassFound FindDueJobs(const Settings &settings, const Clock &clock, bool testAll,
                      const std::array<QByteArray, SendQueueSize> &queue, bool queueFull,
                      const std::function<void()> &tested, const std::atomic_bool *cancel)
{
    PassFound out;
    const QString folder = settings.eventsFolder();
    // Read before any event or record: a renumbering that starts after this changes the mark.
    out.mark = ReadNumberingMark(folder);
    const QStringList files = EventFileNames(folder);
    PassDatabases databases;
    ClockValues clockValues(clock);
    const QDateTime now = clock.now();
    const QByteArray today = QByteArray::number(now.date().day()) + '/' + QByteArray::number(now.date().month()) + '/'
        + QByteArray::number(now.date().year());
    const QByteArray minute = now.time().toString(QStringLiteral("HH:mm")).toLatin1();

    for (qsizetype i = 0; i < files.size(); ++i) {
        // A full queue takes no more jobs; the ones left out are found again by a later pass.
        if (queueFull || (cancel && cancel->load()))
            break;
        const QString path = JoinPath(folder, files.at(i));
        const std::optional<MessageEvent> event = ReadEventFile(path);
        if (!event)
            continue;
        const QString recordFile = EventRecordFile(settings, *event);
        const QByteArray &status = event->value(EventKey::EventStatus);
        if (recordFile.isEmpty() || !QFileInfo(recordFile).isFile()
            || (status != StatusActive && status != StatusNextDeactivate))
            continue;
        tested();
        const QString definitionFile = EventDefinitionFile(settings, *event);
        const QByteArray kind = event->kind();
        bool due = false;
        if (kind == SendLaterKind) {
            const QByteArray when = ScheduledDateTime(event->timingText).trimmed();
            const qsizetype space = when.indexOf(' ');
            due = space >= 0 && when.left(space) == today && when.mid(space + 1) == minute;
        } else if (kind == ConditionalKind || kind == SendNowKind) {
            due = event->value(EventKey::TestFrequency) == CheckEveryMinute || testAll;
        }
        if (!due)
            continue;
        const bool conditional = kind == ConditionalKind;
        if (conditional && !QFileInfo::exists(definitionFile))
            continue;
        const QByteArray eventFileName = FileNameOfPath(path).toUtf8();
        // A record that stands in a waiting or running job of this event is not queued again:
        // its sent-to list is only written once that job has gone out.
        QByteArray queued = queuedRecordsIn(queue, eventFileName);
        if (event->value(EventKey::To) == AllDatabaseRecipients) {
            // Everyone on the database: numbers from the sent-to list to the queue entry, which
            // becomes text once.
            std::vector<int> found = databases.unsentRecords(*event, definitionFile, recordFile);
            if (!found.empty() && conditional)
                found = MatchConditions(databases.records(definitionFile, recordFile), found, event->timingText, clockValues);
            RemoveSentNumbers(found, queued);
            if (!found.empty())
                out.jobs.push_back({eventFileName, RecordNumberListText(found), std::move(queued)});
        } else {
            // Chosen recipients: a short list, kept as the text it is stored as.
            QByteArray found = CandidateRecords(*event, 0);
            if (!found.isEmpty() && conditional)
                found = MatchConditions(databases.records(definitionFile, recordFile), found, event->timingText, clockValues);
            if (found.isEmpty())
                continue;
            found = RemoveSentRecords(found, queued);
            // A list without a single record number ("," from "Selected Recipients" with nobody
            // chosen) is no work: queued, it would open an empty SMTP session on every pass.
            if (!RecordNumbers(found).isEmpty())
                out.jobs.push_back({eventFileName, std::move(found), std::move(queued)});
        }
    }
    return out;
}

} // namespace

void Scheduler::runPass()
{
    const bool full = !m_sendQueue[0].isEmpty() && m_sendQueueCount >= SendQueueSize;
    PassFound found = FindDueJobs(
        m_settings, m_clock, m_testAllFlag, m_sendQueue, full,
        [this] { m_status.SetProgressText(QStringLiteral("Testing Events. . .")); }, nullptr);
    applyPass(found.mark, std::move(found.jobs));
}

void Scheduler::startWorkerPass()
{
    m_passRequested = false;
    // The thread reads copies taken now: the settings, the minute, the flag and the queue.
    struct Input
    {
        Settings settings;
        FrozenClock clock;
        bool testAll;
        std::array<QByteArray, SendQueueSize> queue;
        bool full;
    };
    auto input = std::make_shared<Input>(Input{m_settings, FrozenClock(m_clock), m_testAllFlag, m_sendQueue,
                                               !m_sendQueue[0].isEmpty() && m_sendQueueCount >= SendQueueSize});
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    m_worker = QThread::create([this, input, cancel] {
        bool said = false;
        PassFound found = FindDueJobs(
            input->settings, input->clock, input->testAll, input->queue, input->full,
            [this, &said] {
                if (!std::exchange(said, true))
                    QMetaObject::invokeMethod(
                        this, [this] { m_status.SetProgressText(QStringLiteral("Testing Events. . .")); }, Qt::QueuedConnection);
            },
            cancel.get());
        if (cancel->load())
            return;
        // Handed back by value to the scheduler's thread; the destructor waits for this thread.
        QMetaObject::invokeMethod(
            this,
            [this, found] {
                m_worker->wait();
                delete std::exchange(m_worker, nullptr);
                applyPass(found.mark, found.jobs);
                endOfPasses();
            },
            Qt::QueuedConnection);
    });
    m_worker->start();
}

void Scheduler::endOfPasses()
{
    if (m_testAllRequested) {
        m_testAllRequested = false;
        m_testAllFlag = true;
    }
    if (m_passRequested) {
        startWorkerPass();
        return;
    }
    m_testing = false;
    Q_EMIT PassFinished();
}

void Scheduler::applyPass(const QByteArray &mark, std::vector<FoundJob> jobs)
{
    if (m_sendQueue[0].isEmpty())
        m_sendQueueCount = 0;
    bool queued = false;
    for (FoundJob &job : jobs) {
        if (m_sendQueueCount >= SendQueueSize)
            break;
        // A send run may have taken or finished jobs of this event while the pass read: what
        // waits now is left out (a record it sent meanwhile stays queued once, as between passes).
        const QByteArray waiting = queuedRecords(job.eventFileName);
        if (waiting != job.queuedBefore) {
            job.records = RemoveSentRecords(job.records, waiting);
            if (RecordNumbers(job.records).isEmpty())
                continue;
        }
        if (queueEntry(job.eventFileName + ',' + job.records, mark))
            queued = true;
    }
    m_testAllFlag = false;
    if (!m_sendQueue[0].isEmpty() || queued) {
        OpenSendWindow();
        m_status.SetProgressText(QString());
    } else {
        m_status.SetProgressText(QStringLiteral("No Events to Process."));
    }
}

} // namespace ostrivane::events
