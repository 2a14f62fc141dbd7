#pragma once

#include "events/event_database.h"
#include "foundation/result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

// The scheduler decides which events are due and for which records, and hands that work to the
// send run through the send queue. A pass never sends anything itself.

namespace ostrivane::foundation {
class Clock;
class StatusSink;
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::events {

struct MessageEvent;

/// Entries of the send queue.
inline constexpr int SendQueueSize = 901;

/// One queue entry taken apart at its first comma: "00000003.evt,1,2,5,".
struct SendJob
{
    QByteArray eventFileName;
    QByteArray records; // a RecordNumberList
};
[[nodiscard]] SendJob SplitQueueEntry(const QByteArray &entry);

/// The *.evt files of a folder in ascending name order (bare names).
[[nodiscard]] QStringList EventFileNames(const QString &eventsFolder);

/// A mark in the events folder that changes whenever the record numbers its events hold change
/// (records removed, reordered or set aside by a structure save). A queued job names records by
/// the numbers of its pass; a mark that changed since then means they may name other people.
[[nodiscard]] QString NumberingMarkPath(const QString &eventsFolder);
[[nodiscard]] QByteArray ReadNumberingMark(const QString &eventsFolder);
/// Give the mark a value it never had; called, under the send lock, before the first and after
/// the last file a renumbering changes.
foundation::Status ChangeNumberingMark(const QString &eventsFolder);

/// The event's candidates: its To list, or every record of a database of recordCount records,
/// without its sent-to list.
[[nodiscard]] QByteArray CandidateRecords(const MessageEvent &event, qint64 recordCount);
/// The same, counting the records of the files.
[[nodiscard]] QByteArray CandidateRecords(const MessageEvent &event, const QString &definitionFile,
                                          const QString &recordFile);

/// Owns the send queue and TestAllFlag; runs scheduler passes. A pass never re-enters itself: a
/// pass asked for while one runs (from the hook that opens the send run, say) runs once after it,
/// however many times it was asked for.
class Scheduler : public QObject
{
    Q_OBJECT
public:
    /// Where a pass reads the events and records. Inline: TestEvents returns with the pass done.
    /// Worker: TestEvents returns at once; a thread of the pass reads the files, and what it found
    /// is queued on the scheduler's thread (PassFinished then), so a window stays responsive
    /// however many records the events test.
    enum class Threading { Inline, Worker };

    /// settings must outlive the scheduler (its folders are read at every pass).
    Scheduler(const foundation::Settings &settings, const foundation::Clock &clock, foundation::StatusSink &status, QObject *parent = nullptr);
    ~Scheduler() override;

    /// How the next passes run (Inline at first).
    void setThreading(Threading threading) { m_threading = threading; }
    Threading threading() const { return m_threading; }

    /// One pass over all event files.
    void TestEvents();
    /// Raise TestAllFlag, then TestEvents.
    void TestAllEvents();
    /// The event timer's tick: clear both status panels, then TestEvents.
    void TimerTick();

    /// While raised, "Check on Demand" events are tested too; every pass lowers it at its end.
    bool TestAllFlag() const { return m_testAllFlag; }
    /// Raise TestAllFlag (during a pass: for the pass that runs after it).
    void RaiseTestAllFlag();

    /// The 901 entries; filled ones are contiguous from 0, the first empty one ends the queue.
    const std::array<QByteArray, SendQueueSize> &SendQueue() const { return m_sendQueue; }
    /// The index of the next entry a pass fills.
    int SendQueueCount() const { return m_sendQueueCount; }
    /// The filled entries from 0 up to the first empty one.
    [[nodiscard]] QList<QByteArray> QueuedJobs() const;
    /// Empty every entry (the send run's end, or a stop).
    void ClearSendQueue();
    /// Drop the waiting entries of these events (bare file names), keeping the others in order:
    /// their record numbers no longer hold, and the next pass finds the work again.
    void dropJobsOf(const QStringList &eventFileNames);
    /// For the send run, once it holds the send lock: a waiting job queued before the numbering
    /// mark last changed is found again from its event and the records as they are now (the
    /// event's candidates, matched against its conditions again), or dropped when that finds
    /// nobody. Jobs of a pass after the change are kept as they are.
    void refreshStaleJobs();

    /// Show the send window when entry 0 is filled (the host's hook decides whether it is shown).
    void OpenSendWindow();
    /// The host's way of opening the send run; called by OpenSendWindow.
    void setOpenSendWindowHook(std::function<void()> hook) { m_openSendWindow = std::move(hook); }
    /// True while a pass runs.
    bool isTesting() const { return m_testing; }

Q_SIGNALS:
    /// A pass (with any asked for during it) is over; the queue holds what it found.
    void PassFinished();

public:
    /// What a pass found for one event: its file name and the records, as queue text.
    struct FoundJob
    {
        QByteArray eventFileName;
        QByteArray records;
        QByteArray queuedBefore; // the event's records waiting in the queue when the pass began
    };

private:
    void runPass();
    void startWorkerPass();
    void applyPass(const QByteArray &mark, std::vector<FoundJob> jobs);
    void endOfPasses();
    bool queueEntry(const QByteArray &entry, const QByteArray &mark);
    QByteArray queuedRecords(const QByteArray &eventFileName, int before = SendQueueSize) const;

    const foundation::Settings &m_settings;
    const foundation::Clock &m_clock;
    foundation::StatusSink &m_status;
    std::array<QByteArray, SendQueueSize> m_sendQueue;
    std::array<QByteArray, SendQueueSize> m_marks; // the numbering mark each entry's pass read
    int m_sendQueueCount = 0;
    bool m_testAllFlag = false;
    bool m_testing = false;
    bool m_passRequested = false;
    bool m_testAllRequested = false;
    std::function<void()> m_openSendWindow;
    Threading m_threading = Threading::Inline;
    QThread *m_worker = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancel; // the running worker's
};

} // namespace ostrivane::events
