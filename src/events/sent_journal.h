#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// The sent journal of an event: an append-only file beside the event file ("NAME.evt.sent") that
// records each mail the server accepted, before the next one goes out. A send run killed in the
// middle leaves it behind; the event reader adds it to the sent-to list, so nobody already
// reached is mailed again, and the next write-back folds it into the event file.

namespace ostrivane::events {

/// The journal's path for an event file.
[[nodiscard]] QString SentJournalPath(const QString &eventPath);

/// The records in the event's journal (a RecordNumberList); empty when there is none.
[[nodiscard]] QByteArray ReadSentJournal(const QString &eventPath);

/// Remove the journal (after its records are in the event file, or when the event goes).
void RemoveSentJournal(const QString &eventPath);

/// The journal open for a run. Each append is written before it returns, so a killed run never
/// mails anybody twice; a flush to the disk follows on a helper thread within some 20 ms,
/// overlapping the next mails (one flush per mail would cost more than the mail itself), and
/// close() waits until all of it is on disk.
class SentJournal
{
public:
    SentJournal() = default;
    SentJournal(const SentJournal &) = delete;
    SentJournal &operator=(const SentJournal &) = delete;
    ~SentJournal();

    /// Open (creating) the journal of an event for appending.
    [[nodiscard]] foundation::Status open(const QString &eventPath);
    /// Append records ("3," or "3,5,"); the flush to disk follows. Fails when the write, or
    /// the flush of an earlier append, failed.
    [[nodiscard]] foundation::Status append(const QByteArray &records);
    /// Wait until every append is on disk, then close; false when that failed.
    bool close();
    bool isOpen() const { return m_fd >= 0; }

private:
    void flushLoop();

    int m_fd = -1;
    QString m_path;
    std::thread m_flusher;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_dirty = false;    // written since the last flush began
    bool m_idle = false;     // the flusher waits for an append
    bool m_closing = false;
    bool m_flushFailed = false;
};

} // namespace ostrivane::events

namespace ostrivane::foundation {
class Clock;
}

namespace ostrivane::events {

/// The write-back of a send run in one atomic rewrite of the event file: the journal's records
/// join the sent-to list; when historyLine is not empty it goes on top of the history and a
/// "Next Deactivate" event becomes "Inactive". Then the journal is removed.
[[nodiscard]] foundation::Status FoldSentJournal(const QString &eventPath, const QByteArray &historyLine);

/// The history line of a run that could not send the event at all: date, time, " - Not sent: "
/// and the reason.
[[nodiscard]] QByteArray NotSentHistoryLine(const foundation::Clock &clock, const QByteArray &reason);

/// Put a "Not sent" line on top of the event's history, unless the newest line already says the
/// same; nothing else of the event changes (it stays active and due).
[[nodiscard]] foundation::Status NoteNotSent(const QString &eventPath, const QByteArray &historyLine);

/// Whether a history line is one of NotSentHistoryLine.
[[nodiscard]] bool IsNotSentLine(const QByteArray &historyLine);

} // namespace ostrivane::events
