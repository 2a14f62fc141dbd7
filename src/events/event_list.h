#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace ostrivane {

struct MessageEvent;
struct Settings;

/// One row of the events list.
struct EventListRow
{
    QString filePath;
    QByteArray sendOn;   // "Queue / Receive", "Condition", or the scheduled date and time
    QByteArray database; // the database's name; empty when its definition is gone
    QByteArray to;       // "Everyone on Database" or "n recipient(s)"
    QByteArray subject;
    QByteArray size;     // "nK"
    QByteArray lastSent; // date and time of the newest send run
};

/// "Queue / Receive", "Condition", the scheduled date and time, or empty for an unknown kind.
[[nodiscard]] QByteArray SendOnText(const MessageEvent &event);
/// The row of an event (database name read from definitionFile, recipients, size, last sent).
[[nodiscard]] EventListRow EventRow(const QString &filePath, const MessageEvent &event,
                                    const QString &definitionFile);
/// The events of a status ("Active" also lists "Next Deactivate"), in ascending file-name order;
/// unreadable files and unknown kinds are left out. A file larger than any event file is left
/// out unread, and the reason added to skipped when given.
[[nodiscard]] std::vector<EventListRow> ListEvents(const Settings &settings, const QByteArray &status,
                                                   QStringList *skipped = nullptr);

} // namespace ostrivane
