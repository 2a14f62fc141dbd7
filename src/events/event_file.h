#pragma once

#include "foundation/folder_lock.h"
#include "foundation/result.h"
#include "foundation/vocabulary.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// A message event lives in its own text file of 14 blocks: the timing block (kind line and its
// parameter lines), then one block per key of EventKeys, each ended by a line of 30 full stops.

namespace ostrivane::foundation {
class Clock;
} // namespace ostrivane::foundation

namespace ostrivane::events {

/// Indexes of the 13 event values, in file order (the order of EventKeys).
enum class EventKey : int {
    To = 0,
    CC,
    Subject,
    Attachments,
    MessageText,
    Database,
    Encoding,
    Priority,
    SendMode,
    EMailList,
    TestFrequency,
    EventStatus,
    EventHistory,
};
inline constexpr int EventValueCount = 13;

/// The line that ends every block.
inline const QByteArray BlockSeparator = QByteArrayLiteral("..............................");
/// What the reader reports for a missing or incomplete file.
inline const QByteArray EventErrorText = QByteArrayLiteral("<<EVENT ERROR>>");
/// The To value that addresses every record of the database.
inline const QByteArray AllDatabaseRecipients = QByteArrayLiteral("((all database))");

/// Event kinds (the first line of the file).
inline const QByteArray SendNowKind = QByteArrayLiteral("SendMessageNow");
inline const QByteArray SendLaterKind = QByteArrayLiteral("SendLaterTimeMessage");
inline const QByteArray ConditionalKind = QByteArrayLiteral("SendConditionalMessage");

/// Stored texts of some values.
inline const QByteArray CheckEveryMinute = QByteArrayLiteral("Check Every Minute");
inline const QByteArray CheckOnDemand = QByteArrayLiteral("Check on Demand");
inline const QByteArray StatusActive = foundation::EventStatusName(foundation::EventStatusIndex::Active);
inline const QByteArray StatusInactive = foundation::EventStatusName(foundation::EventStatusIndex::Inactive);
inline const QByteArray StatusDeleted = foundation::EventStatusName(foundation::EventStatusIndex::Deleted);
inline const QByteArray StatusNextDeactivate = QByteArrayLiteral("Next Deactivate");
inline const QByteArray BccSendMode = QByteArrayLiteral("BCC-Send");
inline const QByteArray MultipleRecipientMode = QByteArrayLiteral("Multiple-Recipient");

/// One event as read from its file.
struct MessageEvent
{
    /// Kind, "=", the parameter lines joined by CR LF (e.g. "SendMessageNow=").
    QByteArray timingText;
    std::array<QByteArray, EventValueCount> values;

    const QByteArray &value(EventKey key) const { return values[static_cast<int>(key)]; }
    QByteArray &value(EventKey key) { return values[static_cast<int>(key)]; }
    /// The timing text up to its first "=".
    QByteArray kind() const;
};

/// The lock every read-modify-write of an event file holds, in this process and in others: one
/// per events folder (".events.lock" in the folder of eventPath), so a change that spans several
/// events (renumbering their record lists) is one step too. The holding thread may take it again.
[[nodiscard]] foundation::Result<foundation::NestedLock> LockEvents(const QString &eventPath);
/// The same lock, named by the events folder.
[[nodiscard]] foundation::Result<foundation::NestedLock> LockEventsFolder(const QString &eventsFolder);

/// Success unless the file is larger than any event file can be (the message says so).
[[nodiscard]] foundation::Status CheckEventFileSize(const QString &path);
/// The event in the file, or nothing when the file is missing, larger than any event file,
/// lacks a key or ends inside a value.
[[nodiscard]] std::optional<MessageEvent> ReadEventFile(const QString &path);
/// The same rules on the file's bytes.
[[nodiscard]] std::optional<MessageEvent> ParseEventText(const QByteArray &bytes);

/// Why an event file is not listed: the code of CheckEventFile's failure.
enum class EventFileFault : int {
    None = 0,
    Unreadable,    // missing, or cannot be opened
    TooLarge,      // larger than any event file
    Empty,
    UnclosedTiming, // no separator line after the timing block
    UnclosedValue,  // a value runs to the end of the file
    MissingKey,     // a key block is missing
    UnknownStatus,  // EventStatus is none of the stored statuses (letter case counts)
    UnknownKind,    // the first line is none of the three kinds
    NoSendTime,     // a date event without its date and time in parentheses
};

/// Success when the bytes read as an event that a list of events shows; otherwise the reason,
/// with an EventFileFault as its code.
[[nodiscard]] foundation::Status CheckEventText(const QByteArray &bytes);
/// The same for a file (also too large or unreadable).
[[nodiscard]] foundation::Status CheckEventFile(const QString &path);
/// The rules of CheckEventText that concern an event that reads: its status and its kind.
[[nodiscard]] foundation::Status CheckListableEvent(const MessageEvent &event);

/// What the composer hands over when it saves.
struct EventDraft
{
    enum class Recipients { EveryoneOnDatabase, SelectedRecipients };
    enum class Priority { Low, Normal, High };
    enum class SendMode { Bcc, MultipleRecipient };

    /// The event being edited; empty for a new event.
    QString filePath;
    /// Kind line, CR LF, parameter lines (as the send-timing dialog builds it).
    QByteArray timingText;
    Recipients recipients = Recipients::EveryoneOnDatabase;
    /// A comma before every chosen record number: ",3,5,7".
    QByteArray selectionText;
    QByteArray cc;
    QByteArray subject;
    /// Paths each followed by "; ", or empty when none are attached.
    QByteArray attachments;
    QByteArray messageText;
    /// Full path of the database's definition file.
    QByteArray databasePath;
    /// The marked encoding caption, with or without its "&" ("x-&UUencode"). New events attach
    /// with Base64: today's mail readers do not decode x-uuencode.
    QByteArray encodingCaption = QByteArrayLiteral("&Base64");
    Priority priority = Priority::Normal;
    SendMode sendMode = SendMode::Bcc;
    /// "Deactivate After First Execution".
    bool deactivate = false;
};

/// The 13 values a save writes (the sent-to list and history are carried over from `previous`).
[[nodiscard]] std::array<QByteArray, EventValueCount> DraftValues(const EventDraft &draft,
                                                                  const MessageEvent *previous);
/// The whole file text of an event: timing text, separator, the 13 key blocks.
[[nodiscard]] QByteArray EventFileText(const QByteArray &composerTimingText,
                                       const std::array<QByteArray, EventValueCount> &values);
/// Save the draft, under the event lock: to its file, or to the lowest eight-digit name in
/// eventsFolder that neither an event nor a sent journal has. Returns the path written.
[[nodiscard]] foundation::Result<QString> WriteEventFile(const EventDraft &draft, const QString &eventsFolder);

/// Replace one key's value in an event file, keeping every other line; keys are found only at
/// block starts. Read and written through a temporary file under the event lock.
[[nodiscard]] foundation::Status SetEventValue(const QString &path, EventKey key, const QByteArray &value);
/// Remove an event file for good, with its sent journal, under the event lock.
[[nodiscard]] foundation::Status EraseEventFile(const QString &path);
/// The same rule on the file's bytes.
[[nodiscard]] QByteArray SetEventValueInText(const QByteArray &bytes, EventKey key, const QByteArray &value);

/// True when the file reads and the key's value equals the text ignoring case.
[[nodiscard]] bool EventHasValue(const QString &path, EventKey key, const QByteArray &text);

/// The texts inside the first two pairs of parentheses, each followed by a space.
[[nodiscard]] QByteArray ScheduledDateTime(const QByteArray &timingText);

/// To, CC, Subject, Attachments as "Key: value" lines, an empty line, 60 hyphens, the message.
[[nodiscard]] QByteArray EventAsText(const MessageEvent &event);
/// Save the event as it is in its file now as a text (EventAsText) at target, a page of the
/// user's own that follows the umask; the event file is only read.
[[nodiscard]] foundation::Status SaveEventAsText(const QString &eventPath, const QString &target);

/// Words of a text as the information dialog counts them.
[[nodiscard]] int WordCount(const QByteArray &text);

/// One EventHistory line: short date, 24-hour time with seconds, " - Sent to n recipient(s)".
[[nodiscard]] QByteArray EventHistoryLine(const foundation::Clock &clock, int recipients);

} // namespace ostrivane::events
