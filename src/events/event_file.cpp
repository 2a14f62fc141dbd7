#include "events/event_file.h"

#include "events/event_lines.h"
#include "events/record_numbers.h"
#include "events/sent_journal.h"
#include "foundation/clock.h"
#include "foundation/file_limits.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace ostrivane::events {

using namespace foundation;

Result<NestedLock> LockEventsFolder(const QString &eventsFolder)
{
    QString folder = eventsFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return NestedLock::acquire(folder + QStringLiteral(".events.lock"));
}

Result<NestedLock> LockEvents(const QString &eventPath)
{
    return LockEventsFolder(QFileInfo(eventPath).absolutePath());
}

namespace {

const QByteArray NoRecordMarker = QByteArrayLiteral("<<NORECORD>>");

QByteArray keyLine(int index)
{
    return vocab(EventKeys[index]) + ':';
}

int keyOfLine(QByteArrayView line)
{
    if (!line.endsWith(':'))
        return -1;
    for (int i = 0; i < EventValueCount; ++i) {
        if (line.size() == qsizetype(qstrlen(EventKeys[i])) + 1 && line.startsWith(EventKeys[i]))
            return i;
    }
    return -1;
}

// A value's lines as written: every line end becomes CR LF, and a line of full stops only that
// is as long as a separator or longer gets one more, so it can never end its block.
void appendValueLines(QByteArray &out, const QByteArray &value)
{
    // Line by line in place: a sent-to list is megabytes, and every copy of it costs memory.
    qsizetype start = 0;
    const qsizetype size = value.size();
    for (;;) {
        const qsizetype end = start < size ? LineEndAt(value, start) : size;
        const QByteArrayView line = QByteArrayView(value).sliced(start, end - start);
        out += line;
        if (line.size() >= BlockSeparator.size() && std::all_of(line.begin(), line.end(), [](char c) { return c == '.'; }))
            out += '.';
        out += CrLf();
        if (end >= size)
            break;
        start = end + (value.at(end) == '\r' && end + 1 < size && value.at(end + 1) == '\n' ? 2 : 1);
    }
}

QByteArray valueLines(const QByteArray &value)
{
    QByteArray out;
    out.reserve(value.size() + 64);
    appendValueLines(out, value);
    return out;
}

// A value line read back: the extra full stop of an escaped dot line comes off.
QByteArrayView unescapeLine(QByteArrayView line)
{
    const bool escaped = line.size() > BlockSeparator.size()
        && std::all_of(line.begin(), line.end(), [](char c) { return c == '.'; });
    return escaped ? line.chopped(1) : line;
}

struct ParsedEvent
{
    MessageEvent event;
    std::array<bool, EventValueCount> found = {};
    bool timingClosed = false; // a separator line ended the timing block
    int unclosedKey = -1;      // the key whose value the end of the file cut off
    bool complete() const
    {
        for (bool f : found) {
            if (!f)
                return false;
        }
        return true;
    }
};

ParsedEvent parseEvent(const QByteArray &bytes)
{
    ParsedEvent parsed;
    if (bytes.isEmpty())
        return parsed;
    // Lines are views into the bytes: only the values are copied, so a large file costs about
    // twice its size, not a copy per line as well.
    qsizetype at = 0;
    const auto nextLine = [&bytes, &at](QByteArrayView &line) {
        if (at >= bytes.size())
            return false;
        const qsizetype end = LineEndAt(bytes, at);
        line = QByteArrayView(bytes).sliced(at, end - at);
        at = end + (end + 1 < bytes.size() && bytes.at(end) == '\r' && bytes.at(end + 1) == '\n' ? 2 : 1);
        return true;
    };
    QByteArrayView line;
    const QByteArray kind = nextLine(line) ? line.toByteArray() : QByteArray();
    QByteArray parameters;
    bool more = nextLine(line);
    for (bool first = true; more && line != BlockSeparator; more = nextLine(line), first = false) {
        if (!first)
            parameters += CrLf();
        parameters += line;
    }
    parsed.event.timingText = kind + '=' + parameters;
    parsed.timingClosed = more;

    int key = -1; // the key whose value is being read, or -1 between blocks
    QByteArray value;
    bool firstLine = true;
    for (more = more && nextLine(line); more; more = nextLine(line)) {
        if (key < 0) {
            key = keyOfLine(line); // lines without a colon and unknown keys are skipped
            value.clear();
            firstLine = true;
            continue;
        }
        if (line == BlockSeparator) {
            parsed.event.values[key] = value;
            parsed.found[key] = true;
            key = -1;
            continue;
        }
        // A value is its lines joined: empty lines at its start are the writer's too (a message
        // text may begin with them), so one empty line is the empty value.
        if (!std::exchange(firstLine, false))
            value += CrLf();
        value += unescapeLine(line);
    }
    parsed.unclosedKey = key;
    return parsed;
}

Status fault(EventFileFault code, const QString &reason)
{
    return Status::failure(reason, int(code));
}

QString quoted(QByteArrayView bytes)
{
    return QLatin1Char('"') + decodeStoredText(bytes) + QLatin1Char('"');
}

// A key line that differs from a key only in letter case: the likely cause of a missing block.
QByteArray keyLineIgnoringCase(const QByteArray &bytes, int key)
{
    const QByteArray wanted = keyLine(key);
    for (const QByteArray &line : SplitEventLines(bytes, TrailingLine::Drop)) {
        if (line != wanted && SameText(line, wanted))
            return line;
    }
    return {};
}

// Sizes for people, as the size check words them.
QString megabytes(qint64 bytes)
{
    if (bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    return QStringLiteral("%1 MB").arg(double(bytes) / double(qint64(1) << 20), 0, 'f', 1);
}

// A file larger than any event reads as missing.
QByteArray readFile(const QString &path, bool *exists)
{
    QFile file(path);
    *exists = CheckEventFileSize(path).ok() && file.open(QIODevice::ReadOnly);
    return *exists ? file.readAll() : QByteArray();
}

} // namespace

Status CheckEventFileSize(const QString &path)
{
    return CheckFileSize(path, MaxEventFileBytes, QStringLiteral("event file"));
}

QByteArray MessageEvent::kind() const
{
    return TextBefore(timingText, QByteArrayLiteral("="));
}

std::optional<MessageEvent> ParseEventText(const QByteArray &bytes)
{
    ParsedEvent parsed = parseEvent(bytes);
    if (!parsed.complete())
        return std::nullopt;
    return std::move(parsed.event);
}

Status CheckListableEvent(const MessageEvent &event)
{
    const QByteArray &status = event.value(EventKey::EventStatus);
    const QList<QByteArray> statuses = {StatusActive, StatusInactive, StatusDeleted, StatusNextDeactivate};
    if (!statuses.contains(status)) {
        return fault(EventFileFault::UnknownStatus,
                     QStringLiteral("the status %1 is not one of Active, Inactive, Deleted or Next Deactivate "
                                    "(letter case counts)")
                         .arg(quoted(status)));
    }
    const QByteArray kind = event.kind();
    if (kind != SendNowKind && kind != SendLaterKind && kind != ConditionalKind) {
        return fault(EventFileFault::UnknownKind,
                     QStringLiteral("the first line %1 is not an event kind (%2, %3 or %4)")
                         .arg(quoted(kind), decodeStoredText(SendNowKind), decodeStoredText(SendLaterKind),
                              decodeStoredText(ConditionalKind)));
    }
    if (kind == SendLaterKind && ScheduledDateTime(event.timingText).isEmpty()) {
        return fault(EventFileFault::NoSendTime,
                     QStringLiteral("the send time %1 has no date and time in parentheses, as in "
                                    "Date(5/1/1999) Time(09:30)")
                         .arg(quoted(TextAfter(event.timingText, QByteArrayLiteral("=")))));
    }
    return Status::success();
}

Status CheckEventText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return fault(EventFileFault::Empty, QStringLiteral("the file is empty"));
    const ParsedEvent parsed = parseEvent(bytes);
    if (!parsed.timingClosed) {
        return fault(EventFileFault::UnclosedTiming,
                     QStringLiteral("no line of 30 full stops ends the timing block after the first line %1")
                         .arg(quoted(parsed.event.kind())));
    }
    if (parsed.unclosedKey >= 0) {
        return fault(EventFileFault::UnclosedValue,
                     QStringLiteral("the value of %1 runs to the end of the file (no line of 30 full stops ends it)")
                         .arg(quoted(keyLine(parsed.unclosedKey))));
    }
    QStringList missing;
    QString caseHint;
    for (int i = 0; i < EventValueCount; ++i) {
        if (parsed.found[size_t(i)])
            continue;
        missing.append(quoted(keyLine(i)));
        const QByteArray near = keyLineIgnoringCase(bytes, i);
        if (caseHint.isEmpty() && !near.isEmpty())
            caseHint = QStringLiteral(" (%1 is written %2; keys are compared with letter case)").arg(quoted(keyLine(i)), quoted(near));
    }
    if (missing.size() == 1)
        return fault(EventFileFault::MissingKey, QStringLiteral("the block %1 is missing").arg(missing.first()) + caseHint);
    if (!missing.isEmpty()) {
        return fault(EventFileFault::MissingKey,
                     QStringLiteral("the blocks %1 are missing").arg(missing.join(QStringLiteral(", "))) + caseHint);
    }
    return CheckListableEvent(parsed.event);
}

Status CheckEventFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() > MaxEventFileBytes) {
        return fault(EventFileFault::TooLarge, QStringLiteral("the file is %1, more than the %2 any event file can be")
                                                   .arg(megabytes(info.size()), megabytes(MaxEventFileBytes)));
    }
    if (!info.exists())
        return fault(EventFileFault::Unreadable, QStringLiteral("the file does not exist"));
    if (!info.isFile())
        return fault(EventFileFault::Unreadable, QStringLiteral("not a file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fault(EventFileFault::Unreadable, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    return CheckEventText(file.readAll());
}

std::optional<MessageEvent> ReadEventFile(const QString &path)
{
    // The journal before the event: a write-back replaces the event file first and removes the
    // journal after, so whichever of the two this sees, no record it holds is missed.
    const QByteArray journal = ReadSentJournal(path);
    bool exists = false;
    const QByteArray bytes = readFile(path, &exists);
    if (!exists)
        return std::nullopt;
    std::optional<MessageEvent> event = ParseEventText(bytes);
    // Mails a cut send run delivered count as sent until the next write-back folds them in.
    if (event) {
        QByteArray &sent = event->value(EventKey::EMailList);
        sent += RemoveSentRecords(journal, sent);
    }
    return event;
}

std::array<QByteArray, EventValueCount> DraftValues(const EventDraft &draft, const MessageEvent *previous)
{
    std::array<QByteArray, EventValueCount> v;
    auto set = [&v](EventKey key, QByteArray text) { v[static_cast<int>(key)] = std::move(text); };
    if (draft.recipients == EventDraft::Recipients::EveryoneOnDatabase)
        set(EventKey::To, AllDatabaseRecipients);
    else
        set(EventKey::To, draft.selectionText.mid(1) + ',');
    set(EventKey::CC, draft.cc);
    set(EventKey::Subject, draft.subject);
    set(EventKey::Attachments, draft.attachments);
    set(EventKey::MessageText, draft.messageText);
    set(EventKey::Database, draft.databasePath);
    set(EventKey::Encoding, QByteArray(draft.encodingCaption).replace('&', QByteArray()));
    switch (draft.priority) {
    case EventDraft::Priority::Low: set(EventKey::Priority, QByteArrayLiteral("5")); break;
    case EventDraft::Priority::Normal: set(EventKey::Priority, QByteArrayLiteral("3")); break;
    case EventDraft::Priority::High: set(EventKey::Priority, QByteArrayLiteral("1")); break;
    }
    set(EventKey::SendMode, draft.sendMode == EventDraft::SendMode::Bcc ? BccSendMode : MultipleRecipientMode);
    // Kept from the saved file so records already reached are not mailed again, and the
    // history of send runs survives an edit.
    if (previous) {
        set(EventKey::EMailList, previous->value(EventKey::EMailList));
        set(EventKey::EventHistory, previous->value(EventKey::EventHistory));
    }
    // Events that compare with the clock must be tested every minute to catch their moment.
    bool usesClock = false;
    const QByteArray timing = draft.timingText.toLower();
    for (const char *name : ClockVariables)
        usesClock = usesClock || timing.contains('%' + QByteArray(name).toLower() + '%');
    set(EventKey::TestFrequency, usesClock ? CheckEveryMinute : CheckOnDemand);
    set(EventKey::EventStatus, draft.deactivate ? StatusNextDeactivate : StatusActive);
    return v;
}

QByteArray EventFileText(const QByteArray &composerTimingText, const std::array<QByteArray, EventValueCount> &values)
{
    QByteArray out = JoinEventLines(SplitEventLines(composerTimingText, TrailingLine::Keep));
    out += CrLf() + BlockSeparator + CrLf();
    for (int i = 0; i < EventValueCount; ++i) {
        out += keyLine(i) + CrLf();
        out += valueLines(values[i]);
        out += BlockSeparator + CrLf();
    }
    return out;
}

Result<QString> WriteEventFile(const EventDraft &draft, const QString &eventsFolder)
{
    QString path = draft.filePath;
    // The sent-to list carried over must be the one on disk when the file is replaced: a send
    // run folding its journal meanwhile would otherwise lose its records.
    Result<NestedLock> lock = path.isEmpty() ? LockEventsFolder(eventsFolder) : LockEvents(path);
    if (!lock)
        return lock.status();
    std::optional<MessageEvent> previous;
    if (!path.isEmpty()) {
        // Not replaced unread: its sent-to list would be lost.
        if (Status size = CheckEventFileSize(path); !size)
            return size;
        // A damaged file still gives up the sent-to list and history it holds.
        bool exists = false;
        ParsedEvent parsed = parseEvent(readFile(path, &exists));
        if (exists) {
            if (!parsed.found[static_cast<int>(EventKey::EMailList)])
                parsed.event.value(EventKey::EMailList).clear();
            if (!parsed.found[static_cast<int>(EventKey::EventHistory)])
                parsed.event.value(EventKey::EventHistory).clear();
            previous = std::move(parsed.event);
        }
    }
    const QByteArray text = EventFileText(draft.timingText, DraftValues(draft, previous ? &*previous : nullptr));
    if (path.isEmpty()) {
        // A new event takes its number with an exclusive create, and never the name of a sent
        // journal still there: it would count that journal's records as already mailed.
        NumberedNames names(eventsFolder, QStringLiteral(".evt"));
        names.alsoTakenWith(SentJournalPath(QString()));
        return names.writeNew(text);
    }
    const Status written = WriteFileAtomically(path, text);
    if (!written)
        return written;
    return path;
}

QByteArray SetEventValueInText(const QByteArray &bytes, EventKey key, const QByteArray &value)
{
    const QByteArray wanted = keyLine(static_cast<int>(key));
    // Lines are views into the bytes (as SplitEventLines with TrailingLine::Drop would cut them)
    // and the value is written straight into the result: no copy of a long sent-to list but one.
    std::vector<QByteArrayView> lines;
    const qsizetype size = bytes.size();
    for (qsizetype start = 0; start < size;) {
        const qsizetype end = LineEndAt(bytes, start);
        lines.push_back(QByteArrayView(bytes).sliced(start, end - start));
        start = end + (end + 1 < size && bytes.at(end) == '\r' && bytes.at(end + 1) == '\n' ? 2 : 1);
    }
    QByteArray out;
    out.reserve(bytes.size() + value.size() + 64);
    bool blockStart = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (blockStart && line == wanted) {
            out += line;
            out += CrLf();
            appendValueLines(out, value);
            while (i + 1 < lines.size() && lines[i + 1] != BlockSeparator)
                ++i;
            if (i + 1 < lines.size())
                ++i;
            out += BlockSeparator;
            out += CrLf();
            blockStart = true;
            continue;
        }
        out += line;
        out += CrLf();
        blockStart = line == BlockSeparator;
    }
    return out;
}

Status SetEventValue(const QString &path, EventKey key, const QByteArray &value)
{
    const Result<NestedLock> lock = LockEvents(path);
    if (!lock)
        return lock.status();
    bool exists = false;
    const QByteArray bytes = readFile(path, &exists);
    if (!exists)
        return Status::failure(QStringLiteral("Cannot read the event file %1").arg(path));
    return WriteFileAtomically(path, SetEventValueInText(bytes, key, value));
}

Status EraseEventFile(const QString &path)
{
    const Result<NestedLock> lock = LockEvents(path);
    if (!lock)
        return lock.status();
    if (QFile file(path); !file.remove())
        return Status::failure(QStringLiteral("Cannot remove %1: %2").arg(path, file.errorString()));
    // The journal goes with its event: left behind it would belong to nobody.
    RemoveSentJournal(path);
    return Status::success();
}

bool EventHasValue(const QString &path, EventKey key, const QByteArray &text)
{
    const std::optional<MessageEvent> event = ReadEventFile(path);
    return event && SameText(event->value(key), text);
}

QByteArray ScheduledDateTime(const QByteArray &timingText)
{
    QByteArray out;
    qsizetype from = 0;
    for (int pair = 0; pair < 2; ++pair) {
        const qsizetype open = timingText.indexOf('(', from);
        if (open < 0)
            break;
        const qsizetype close = timingText.indexOf(')', open + 1);
        if (close < 0)
            break;
        out += timingText.mid(open + 1, close - open - 1) + ' ';
        from = close + 1;
    }
    return out;
}

QByteArray EventAsText(const MessageEvent &event)
{
    QByteArray out;
    for (int i = 0; i <= static_cast<int>(EventKey::Attachments); ++i)
        out += vocab(EventKeys[i]) + ": " + event.values[i] + CrLf();
    out += CrLf() + QByteArray(60, '-') + CrLf();
    out += event.value(EventKey::MessageText);
    return out;
}

Status SaveEventAsText(const QString &eventPath, const QString &target)
{
    const std::optional<MessageEvent> event = ReadEventFile(eventPath);
    if (!event)
        return Status::failure(QStringLiteral("The event %1 could not be read.").arg(eventPath));
    return WriteFileAtomically(target, EventAsText(*event) + CrLf(), FileAccess::Shared);
}

int WordCount(const QByteArray &text)
{
    if (text.isEmpty())
        return 0;
    int words = 1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i) != ' ' || text.at(i - 1) == ' ')
            continue;
        if (i + 1 == text.size() || text.at(i + 1) != ' ')
            ++words;
    }
    return words;
}

QByteArray EventHistoryLine(const Clock &clock, int recipients)
{
    return clock.shortDateText() + ' ' + clock.now().time().toString(QStringLiteral("HH:mm:ss")).toLatin1()
        + " - Sent to " + QByteArray::number(recipients) + " recipient(s)";
}

} // namespace ostrivane::events
