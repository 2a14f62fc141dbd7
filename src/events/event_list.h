#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace ostrivane::foundation {
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::events {

struct MessageEvent;

/// One row of the events list.
struct EventListRow
{
    QString filePath;
    QByteArray sendOn;   // "Queue / Receive", "Condition", or the scheduled date and time
    QByteArray database; // the database's name; empty when its definition is gone
    QByteArray to;       // "Everyone on Database" or "n recipient(s)"
    QByteArray subject;
    QByteArray size;     // "nK"
    QByteArray lastSent; // date and time of the newest send run, or why the newest could not send
};

/// "Queue / Receive", "Condition", the scheduled date and time, or empty for an unknown kind.
[[nodiscard]] QByteArray SendOnText(const MessageEvent &event);
/// The row of an event (database name read from definitionFile, recipients, size, last sent).
[[nodiscard]] EventListRow EventRow(const QString &filePath, const MessageEvent &event,
                                    const QString &definitionFile);
/// An event file that no list shows, and why.
struct UnlistedEventFile
{
    QString filePath;
    QString reason;
};

/// The events of a status ("Active" also lists "Next Deactivate"), in ascending file-name order.
/// Files that do not read as an event, or hold an unknown status or kind, are left out (a file
/// larger than any event file unread), and added to unlisted with the reason when given.
[[nodiscard]] std::vector<EventListRow> ListEvents(const foundation::Settings &settings, const QByteArray &status,
                                                   std::vector<UnlistedEventFile> *unlisted = nullptr);

} // namespace ostrivane::events
