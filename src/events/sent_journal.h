#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QString>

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

/// The journal open for a run: each append is on disk before it returns.
class SentJournal
{
public:
    SentJournal() = default;
    SentJournal(const SentJournal &) = delete;
    SentJournal &operator=(const SentJournal &) = delete;
    ~SentJournal();

    /// Open (creating) the journal of an event for appending.
    [[nodiscard]] foundation::Status open(const QString &eventPath);
    /// Append records ("3," or "3,5,") and flush them to disk.
    [[nodiscard]] foundation::Status append(const QByteArray &records);
    void close();
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace ostrivane::events

namespace ostrivane::events {

/// The write-back of a send run in one atomic rewrite of the event file: the journal's records
/// join the sent-to list; when historyLine is not empty it goes on top of the history and a
/// "Next Deactivate" event becomes "Inactive". Then the journal is removed.
[[nodiscard]] foundation::Status FoldSentJournal(const QString &eventPath, const QByteArray &historyLine);

} // namespace ostrivane::events
