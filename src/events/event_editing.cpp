/*
 * Turns an edit request into a checked EventDraft, and offers helpers that name event files, look
 * up event keys, clear the sent list and explain when an event will send. BuildEventDraft runs its
 * checks in a fixed order and returns the first failure. timingText builds the stored timing text,
 * parsing conditions back the way the scheduler reads them. EventDueText reads an event file and
 * uses the shared database-path helpers, the candidate records and the condition engine to count
 * the records still waiting.
 */
#include "events/event_editing.h"

#include "events/composer_rules.h"
#include "events/condition_engine.h"
#include "events/record_numbers.h"
#include "events/scheduler.h"
#include "events/sent_journal.h"
#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "store/definition_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace ostrivane::events {

using namespace foundation;
using namespace store;

// BuildEventDraft returns this text as its failure when a BCC request carries record variables.
QString SendModeIssueText()
{
    return QStringLiteral("You cannot send this message in BCC mode because it contains record specific variables, "
                          "which make the content of every message to send unique.\n\n"
                          "OK to send in Multiple Recipient mode instead?");
}

namespace {

bool holdsRecordVariable(const QByteArray &text, const QList<QByteArray> &fieldNames)
{
    return RecordVariableIn(text, fieldNames).has_value();
}

// Builds the stored timing text: the kind, then the clause lines, nothing, or a Date(d/m/yyyy)
// Time(HH:mm) line. Conditions take precedence over when.
Result<QByteArray> timingText(const EventRequest &request, const QList<QByteArray> &fieldNames)
{
    if (!request.conditions.isEmpty()) {
        // Requests with more than four conditions are refused before any parsing, which keeps to
        // the engine's four-clause limit.
        if (request.conditions.size() > 4)
            return Status::failure(QStringLiteral("An event has at most four conditions."));
        QByteArray lines;
        // Each line is trimmed, and lines are joined by CRLF with no separator before the first.
        for (qsizetype i = 0; i < request.conditions.size(); ++i)
            lines += (i ? CrLf() : QByteArray()) + request.conditions.at(i).trimmed();
        // Read back as the scheduler reads a stored event: kind, "=", the clause lines.
        const QList<Clause> clauses = ParseClauses(ConditionalKind + '=' + lines);
        for (qsizetype i = 0; i < clauses.size(); ++i) {
            const Clause &clause = clauses.at(i);
            const QString shown = QString::fromUtf8(request.conditions.value(i));
            bool field = false;
            // Field names are compared with SameText, while relations and join words must match
            // the vocabulary lists byte for byte.
            for (const QByteArray &name : fieldNames)
                field = field || SameText(name, clause.field);
            bool relation = false;
            for (const char *name : RelationNames)
                relation = relation || clause.relation == name;
            // The first clause needs no valid join word, but each later clause must carry one of
            // JoinWords.
            bool join = i == 0;
            for (const char *word : JoinWords)
                join = join || clause.joinWord == word;
            // A clause fails when its quotes were not both found or when its field, relation or
            // join is unknown, and the first failing clause ends the build.
            if (!clause.wellFormed || !field || !relation || !join)
                return Status::failure(QStringLiteral("Not a condition of this database: %1 (write [AND|OR|...] %Field% "
                                                      "relation \"value\" [+n], e.g. %Month% is equal to \"%CurrentMonth%\")")
                                           .arg(shown));
        }
        // The stored form puts CRLF after the kind, where the parse above used '='.
        return ConditionalKind + CrLf() + lines;
    }
    // Without conditions, an empty or "now" value means send now, and the kind is followed by a
    // bare CRLF.
    if (request.when.isEmpty() || request.when == "now")
        return SendNowKind + CrLf();
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(request.when), QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!at.isValid())
        return Status::failure(QStringLiteral("Not a date and minute: %1 (write \"YYYY-MM-DD HH:MM\" or now)")
                                   .arg(QString::fromUtf8(request.when)));
    // Day and month come from QByteArray::number, so they have no leading zeros: day 5 and month 3
    // are written as 5/3.
    return SendLaterKind + CrLf() + "Date(" + QByteArray::number(at.date().day()) + '/'
        + QByteArray::number(at.date().month()) + '/' + QByteArray::number(at.date().year()) + ") Time("
        + at.time().toString(QStringLiteral("HH:mm")).toLatin1() + ')';
}

} // namespace

// Checks run in order: definition file, recorded fields, BCC against record variables, timing,
// record numbers, attachments, encoding. Only the earliest problem is reported.
Result<EventDraft> BuildEventDraft(const EventRequest &request)
{
    if (!QFileInfo(request.definitionPath).isFile())
        return Status::failure(QStringLiteral("No such database: %1").arg(request.definitionPath));
    const DatabaseDefinition definition = ReadDefinition(request.definitionPath);
    const QList<QByteArray> fieldNames = definition.recordedFieldNames();
    if (fieldNames.isEmpty())
        return Status::failure(QStringLiteral("The database %1 has no fields to record.").arg(request.definitionPath));
    // The subject is merged like the text, so its variables make each mail unique too.
    if (request.sendMode == EventDraft::SendMode::Bcc
        && (holdsRecordVariable(request.subject, fieldNames) || holdsRecordVariable(request.text, fieldNames)))
        return Status::failure(SendModeIssueText());

    EventDraft draft;
    const Result<QByteArray> timing = timingText(request, fieldNames);
    if (!timing)
        return timing.status();
    draft.timingText = timing.value();
    // An empty record list makes the event target every record of the database.
    draft.recipients = request.records.isEmpty() ? EventDraft::Recipients::EveryoneOnDatabase
                                                 : EventDraft::Recipients::SelectedRecipients;
    for (const int r : request.records) {
        if (r < 1)
            return Status::failure(QStringLiteral("Not a record number: %1").arg(r));
        // Each number is prefixed with a comma, so records 3 and 7 give ",3,7". Any number below 1
        // aborts the whole draft.
        draft.selectionText += ',' + QByteArray::number(r);
    }
    draft.cc = request.cc;
    draft.subject = request.subject;
    draft.messageText = request.text;
    draft.databasePath = QFile::encodeName(request.definitionPath);
    for (const QByteArray &file : request.attachments) {
        if (!QFileInfo(storedPathToLocal(file)).isFile())
            return Status::failure(QStringLiteral("No such file to attach: %1").arg(decodeStoredText(file)));
        // Attachments keep their stored form, each followed by "; ", so the text ends with a
        // separator.
        draft.attachments += file + "; ";
    }
    // The encoding is matched case-insensitively, and the caption from this list is stored, so
    // "base64" is saved as "Base64".
    const QList<QByteArray> encodings = {"Base64", "Binhex40", "Quoted-Printable", "x-UUencode"};
    bool knownEncoding = false;
    for (const QByteArray &name : encodings)
        knownEncoding = knownEncoding || SameText(name, request.encoding);
    if (!knownEncoding)
        return Status::failure(QStringLiteral("Unknown encoding %1 (Base64, Binhex40, Quoted-Printable or x-UUencode)")
                                   .arg(QString::fromUtf8(request.encoding)));
    for (const QByteArray &name : encodings)
        if (SameText(name, request.encoding))
            draft.encodingCaption = name;
    draft.priority = request.priority;
    draft.sendMode = request.sendMode;
    draft.deactivate = request.deactivateAfterFirst;
    return draft;
}

QString EventFilePath(const Settings &settings, const QString &nameOrPath)
{
    // A name containing '/' is taken as a path as it is. Any other name is placed in the events
    // folder.
    if (nameOrPath.contains(QLatin1Char('/')))
        return nameOrPath;
    // "3" or "00000003" name the event file 00000003.evt.
    QString name = nameOrPath;
    bool number = false;
    const int n = name.toInt(&number);
    // Negative numbers and non-numeric names are used unchanged as the file name.
    if (number && n >= 0)
        name = QStringLiteral("%1.evt").arg(n, 8, 10, QLatin1Char('0'));
    return JoinPath(settings.eventsFolder(), name);
}

std::optional<EventKey> EventKeyNamed(const QString &name)
{
    // The index of the matching name in EventKeys becomes the key's value.
    for (int i = 0; i < EventValueCount; ++i)
        if (name.compare(QLatin1String(EventKeys[size_t(i)]), Qt::CaseInsensitive) == 0)
            return EventKey(i);
    return std::nullopt;
}

Status ClearSentList(const QString &eventPath)
{
    // The events lock is held while EMailList is emptied. The sent journal is removed only after
    // that write succeeds.
    const Result<NestedLock> lock = LockEvents(eventPath);
    if (!lock)
        return lock.status();
    if (Status set = SetEventValue(eventPath, EventKey::EMailList, QByteArray()); !set)
        return set;
    RemoveSentJournal(eventPath);
    return Status::success();
}

// Gives a sentence on whether and when the event will send. It checks for a readable event, then
// an active or next-deactivate status, then an existing record file, and finally looks at the
// timing kind.
QString EventDueText(const Settings &settings, const Clock &clock, const QString &eventPath)
{
    const std::optional<MessageEvent> event = ReadEventFile(eventPath);
    if (!event)
        return QStringLiteral("Not sent: the file does not read as an event.");
    const QByteArray &status = event->value(EventKey::EventStatus);
    if (status != StatusActive && status != StatusNextDeactivate)
        return QStringLiteral("Not sent: its status is %1.").arg(decodeStoredText(status));
    const QString definition = EventDefinitionFile(settings, *event);
    const QString records = EventRecordFile(settings, *event);
    if (records.isEmpty() || !QFileInfo(records).isFile())
        return QStringLiteral("Not sent yet: its database has no records (%1).").arg(records);
    // Candidates are the chosen records the event has not reached, and their count is the waiting
    // number used in each later message.
    const QByteArray candidates = CandidateRecords(*event, definition, records);
    const int waiting = int(RecordNumbers(candidates).size());
    const QByteArray kind = event->kind();
    if (kind == SendLaterKind) {
        // A send-later event reports its scheduled time even with nothing waiting, because this
        // return comes before the zero check.
        const QByteArray when = ScheduledDateTime(event->timingText).trimmed();
        return QStringLiteral("Sent at %1 to the %2 record(s) it has not reached.").arg(QString::fromLatin1(when)).arg(waiting);
    }
    const bool everyMinute = event->value(EventKey::TestFrequency) == CheckEveryMinute;
    const QString when = everyMinute ? QStringLiteral("at every minute's test")
                                     : QStringLiteral("when all events are tested (a check, test-events)");
    if (waiting == 0)
        return QStringLiteral("Not sent now: every chosen record has been reached.");
    if (kind == ConditionalKind) {
        // The clauses are evaluated now against the waiting records with the given clock, so this
        // count can change from minute to minute.
        const int matching = int(RecordNumbers(MatchConditions(records, definition, candidates, event->timingText, clock)).size());
        return QStringLiteral("%1 of the %2 record(s) it has not reached meet its conditions now; sent %3.")
            .arg(matching).arg(waiting).arg(when);
    }
    // Send-now events and any other kind report all waiting records.
    return QStringLiteral("Sent %1 to the %2 record(s) it has not reached.").arg(when).arg(waiting);
}

} // namespace ostrivane::events
