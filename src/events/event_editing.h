#pragma once

#include "events/event_file.h"
#include "foundation/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writing and changing events without the composer: the same rules the composer applies, for the
// command line and scripts.

namespace ostrivane::foundation {
class Clock;
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::events {

/// What a new event is made of, as a user states it.
struct EventRequest
{
    QString definitionPath;          // the database's definition file
    QByteArray subject;
    QByteArray text;
    QByteArray when;                 // "now" (or empty) or "YYYY-MM-DD HH:MM"; ignored with conditions
    QList<QByteArray> conditions;    // clause lines as stored: [JOIN ]%Field% relation "operand"[ +n]
    QList<int> records;              // chosen records; empty: everyone on the database
    QByteArray cc;
    QList<QByteArray> attachments;   // file paths
    QByteArray encoding = QByteArrayLiteral("Base64");
    EventDraft::Priority priority = EventDraft::Priority::Normal;
    EventDraft::SendMode sendMode = EventDraft::SendMode::MultipleRecipient;
    bool deactivateAfterFirst = false;
};

/// The composer's question when a BCC message holds a record variable.
[[nodiscard]] QString SendModeIssueText();

/// The draft for a request, or why it cannot be saved: a database that does not read, a date
/// that is not a date, a clause that names no field of the database or no relation, a missing
/// attachment, an unknown encoding, or BCC mode with a record variable in the subject or the text.
[[nodiscard]] foundation::Result<EventDraft> BuildEventDraft(const EventRequest &request);

/// An event's file: a path as given, a bare name in the events folder, or its number ("3").
[[nodiscard]] QString EventFilePath(const foundation::Settings &settings, const QString &nameOrPath);

/// The key of EventKeys with that name (any letter case), or nothing.
[[nodiscard]] std::optional<EventKey> EventKeyNamed(const QString &name);

/// Empty the sent-to list (and the journal of a cut run), so every record is a candidate again.
[[nodiscard]] foundation::Status ClearSentList(const QString &eventPath);

/// Why the event would or would not be sent at this minute, in one line for people.
[[nodiscard]] QString EventDueText(const foundation::Settings &settings, const foundation::Clock &clock, const QString &eventPath);

} // namespace ostrivane::events
