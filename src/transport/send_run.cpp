#include "transport/send_run.h"

#include "events/merge.h"
#include "events/record_numbers.h"
#include "events/scheduler.h"
#include "events/sent_journal.h"
#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "transport/mail_component.h"

#include <QFileInfo>

namespace ostrivane {

namespace {

const QString Ellipsis = QStringLiteral(". . .");

} // namespace

SendRun::SendRun(MailComponent &component, const Settings &settings, const ConnectionSettings &connection,
                 Scheduler &scheduler, const Clock &clock, StatusSink &status, QObject *parent)
    : QObject(parent), m_component(component), m_settings(settings), m_connection(connection),
      m_scheduler(scheduler), m_clock(clock), m_status(status)
{
    connect(&m_component, &MailComponent::MailProgress, this, [this](qint64 done, qint64 total) {
        if (total != 0)
            m_messageBar = int(double(done) / double(total) * 100.0);
    });
}

void SendRun::setStatusLine(const QString &text)
{
    m_statusLine = text;
    Q_EMIT StatusLineChanged(text);
}

void SendRun::yield()
{
    if (m_yield)
        m_yield();
}

void SendRun::Activate()
{
    if (m_running)
        return;
    m_databaseLabel.clear();
    m_messageLabel.clear();
    m_toLabel.clear();
    m_subjectLabel.clear();
    m_attachedLabel.clear();
    m_overallBar = 0;
    m_messageBar = 0;
    yield();
    ConnectSmtp();
}

void SendRun::Stop()
{
    // Stop ends the run after the record under way, whatever the state: closing the connection
    // at once would leave the loop sending into nothing.
    if (m_running)
        m_stopRequest = true;
    if (m_state == SendState::Idle)
        Q_EMIT Hidden();
}

void SendRun::reportRunError(const QString &text)
{
    if (m_reported.contains(text))
        return;
    m_reported.insert(text);
    ++m_runErrors;
    m_status.SetStatusText(text);
}

struct SendRun::PreparedEntry
{
    QByteArray eventFileName;
    QString eventPath;
    MessageEvent event;
    QByteArray records; // without those the event reached already
    QString definitionPath;
    QString recordPath;
    DatabaseDefinition definition;
    QList<QByteArray> fieldNames;
    std::optional<int> emailField;
};

std::optional<SendRun::PreparedEntry> SendRun::prepareEntry(const QByteArray &entry)
{
    PreparedEntry prepared;
    SendJob job = SplitQueueEntry(entry);
    prepared.eventFileName = job.eventFileName;
    prepared.eventPath = JoinPath(m_settings.eventsFolder(), QString::fromUtf8(job.eventFileName));
    std::optional<MessageEvent> read = ReadEventFile(prepared.eventPath);
    if (!read) {
        reportRunError(QStringLiteral("The event file %1 cannot be read.").arg(prepared.eventPath));
        return std::nullopt;
    }
    prepared.event = std::move(*read);
    // A pass during the run may have queued this event again with the records of an earlier
    // entry still on it, and a cut run may have left its journal: whoever the event reached
    // already is not mailed twice.
    prepared.records = RemoveSentRecords(job.records, prepared.event.value(EventKey::EMailList));
    // The same lookup as the scheduler's, so a run never mails nobody for an event the pass
    // found work for (a database path from another installation).
    prepared.definitionPath = EventDefinitionFile(m_settings, prepared.event);
    if (prepared.definitionPath.isEmpty() || !QFileInfo(prepared.definitionPath).isFile()) {
        reportRunError(QStringLiteral("The database of the event %1 cannot be found: %2")
                           .arg(QString::fromUtf8(job.eventFileName), decodeStoredText(prepared.event.value(EventKey::Database))));
        return std::nullopt;
    }
    prepared.recordPath = EventRecordFile(m_settings, prepared.event);
    prepared.definition = ReadDefinition(prepared.definitionPath);
    for (const FieldDefinition &field : prepared.definition.recordedFields())
        prepared.fieldNames.append(field.name);
    prepared.emailField = EmailField(prepared.definition);
    return prepared;
}

bool SendRun::queueHasRecipient()
{
    for (int i = 0; i < SendQueueSize; ++i) {
        const QByteArray entry = m_scheduler.SendQueue()[size_t(i)];
        if (entry.isEmpty())
            break;
        const std::optional<PreparedEntry> prepared = prepareEntry(entry);
        if (!prepared || !prepared->emailField)
            continue;
        const QByteArray &mode = prepared->event.value(EventKey::SendMode);
        if (mode != BccSendMode && mode != MultipleRecipientMode)
            continue;
        const RecordReader records(prepared->recordPath, int(prepared->fieldNames.size()));
        for (const int r : RecordNumbers(prepared->records)) {
            if (!RecipientAddress(records.value(r, *prepared->emailField + 1)).isEmpty())
                return true;
        }
    }
    return false;
}

void SendRun::runLoop()
{
    for (int i = 0; i < SendQueueSize; ++i) {
        const QByteArray entry = m_scheduler.SendQueue()[size_t(i)];
        if (entry.isEmpty())
            break;
        yield();
        if (!m_stopRequest)
            runEntry(entry);
        if (m_stopRequest) {
            m_stopRequest = false;
            break;
        }
    }
    m_scheduler.ClearSendQueue();
    EndSendRun();
}

namespace {

// One line of history text: notes come from servers and file names, and a line break would
// split the history.
QByteArray historyNote(const QString &text)
{
    QString flat = text;
    for (QChar &c : flat)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return encodeStoredText(flat);
}

} // namespace

void SendRun::runEntry(const QByteArray &entry)
{
    std::optional<PreparedEntry> prepared = prepareEntry(entry);
    if (!prepared)
        return; // an event or database that cannot be read reaches nobody and writes nothing back
    m_event = prepared->event;
    const QString &eventPath = prepared->eventPath;
    const int p = int(prepared->fieldNames.size());
    const std::optional<int> &emailField = prepared->emailField;
    const bool leftoverJournal = !ReadSentJournal(eventPath).isEmpty();

    m_databaseLabel = prepared->definition.name;
    m_subjectLabel = m_event.value(EventKey::Subject);
    m_attachedLabel = QStringLiteral("%1 file(s)").arg(CountOccurrences(m_event.value(EventKey::Attachments), "; "));
    yield();

    const QByteArray &sendMode = m_event.value(EventKey::SendMode);
    const bool bccMode = sendMode == BccSendMode;
    const bool multipleMode = sendMode == MultipleRecipientMode;
    if (bccMode) {
        m_toLabel = QByteArrayLiteral("Compiling Recipient List") + Ellipsis.toLatin1();
        setStatusLine(QStringLiteral("Initializing") + Ellipsis);
    }

    // Each accepted mail is on disk before the next goes out, so a kill re-mails at most the
    // one in flight.
    SentJournal journal;
    int sentCount = 0;
    QStringList notes;
    auto note = [&notes](const QString &text) {
        if (!notes.contains(text))
            notes.append(text);
    };
    auto recordSent = [&](const QByteArray &records) {
        sentCount += int(records.count(','));
        Status written = journal.isOpen() ? Status::success() : journal.open(eventPath);
        if (written)
            written = journal.append(records);
        if (!written) {
            // Without the journal a kill would mail these people again: stop after this mail.
            reportRunError(written.message());
            m_stopRequest = true;
        }
    };
    // Tallies for the history line: recipients the server refused for good (they are written
    // off, or every pass would mail the same refusal again), refused for now (tried again on the
    // next pass), and mails that failed as a whole.
    int refused = 0, deferred = 0, failed = 0;
    QString refusedReply, deferredReply, failure;
    auto noteLeftOut = [&](const MailOutcome &outcome) {
        for (const QString &text : outcome.leftOut)
            note(QStringLiteral("left out ") + text);
        if (!outcome.leftOut.isEmpty())
            setStatusLine(QStringLiteral("Sent, but left out ") + outcome.leftOut.join(QStringLiteral(", ")));
    };
    // Whether a recipient of a mail counts as reached, by the server's answer alone.
    auto reached = [&](const MailOutcome &outcome, const QByteArray &address) {
        if (const RefusedRecipient *refusal = outcome.refusalOf(address)) {
            if (refusal->permanent()) {
                ++refused;
                refusedReply = refusal->reply;
                return true;
            }
            ++deferred;
            deferredReply = refusal->reply;
            return false;
        }
        if (!outcome.sent()) {
            ++failed;
            failure = outcome.errorText;
        }
        return outcome.sent();
    };

    const int c = int(prepared->records.count(','));
    struct BccRecipient
    {
        QByteArray address;
        int record;
    };
    QList<BccRecipient> bccList;
    QByteArray mergedText;
    int n = 0;
    {
        const RecordReader records(prepared->recordPath, p);
        QList<QByteArray> values(p);
        for (const int r : RecordNumbers(prepared->records)) {
            ++n;
            if (!bccMode)
                setStatusLine(QStringLiteral("Preparing Message") + Ellipsis);
            m_messageLabel = QStringLiteral("%1 of %2").arg(n).arg(c);
            yield();
            m_state = SendState::Merging;
            for (int j = 0; j < p; ++j)
                values[j] = records.value(r, j + 1);
            mergedText = MergeRecord(m_event.value(EventKey::MessageText), prepared->fieldNames, values);
            // An address the rule refuses is skipped like any invalid one: it never blocks the
            // records after it and never counts as sent.
            const QByteArray address = emailField ? RecipientAddress(values.value(*emailField)) : QByteArray();
            if (!address.isEmpty()) {
                if (bccMode) {
                    bccList.append({address, r});
                } else if (multipleMode) {
                    m_toLabel = address;
                    const MailOutcome outcome = SendOneMail(mergedText, address);
                    noteLeftOut(outcome);
                    if (reached(outcome, address))
                        recordSent(QByteArray::number(r) + ',');
                    if (!outcome.sent() || outcome.refusalOf(address)) {
                        ++m_serverErrors;
                        const RefusedRecipient *refusal = outcome.refusalOf(address);
                        setStatusLine(QStringLiteral("There was an error sending mail. ")
                                      + (refusal ? refusal->reply : outcome.errorText));
                        // A refusal of this one recipient does not stop the others; any other
                        // failure (a lost connection, a refused mail) ends the entry.
                        if (!refusal)
                            break;
                    }
                }
            }
            m_overallBar = c > 0 ? int(qint64(n) * 100 / c) : 0;
            if (m_stopRequest)
                break;
        }
    }

    if (!m_stopRequest && !bccList.isEmpty()) {
        m_toLabel = QByteArray::number(c) + " BCC recipient(s)";
        const int perSeries = std::max(1, int(m_settings.MaxBccPerSeries));
        for (qsizetype start = 0; start < bccList.size() && !m_stopRequest; start += perSeries) {
            const QList<BccRecipient> series = bccList.mid(start, perSeries);
            QByteArray recipients;
            for (const BccRecipient &one : series)
                recipients += '<' + one.address + ">,";
            recipients.chop(1);
            const MailOutcome outcome = SendOneMail(mergedText, recipients);
            noteLeftOut(outcome);
            // A series the server refuses as a whole leaves its records unsent.
            QByteArray reachedRecords;
            for (const BccRecipient &one : series)
                if (reached(outcome, one.address))
                    reachedRecords += QByteArray::number(one.record) + ',';
            if (!outcome.sent() || !outcome.refused.isEmpty()) {
                ++m_serverErrors;
                m_status.SetStatusText(QStringLiteral("There was an error sending mail. ")
                                       + (outcome.sent() ? outcome.refused.last().reply : outcome.errorText));
            }
            if (!reachedRecords.isEmpty())
                recordSent(reachedRecords);
        }
    }
    journal.close();

    if (sentCount == 0 && !leftoverJournal)
        return;
    QByteArray history;
    if (sentCount > 0 || leftoverJournal) {
        history = EventHistoryLine(m_clock, sentCount > 0 ? n : int(ReadSentJournal(eventPath).count(',')));
        if (refused > 0)
            notes.append(QStringLiteral("refused by the server: %1 (%2)").arg(refused).arg(refusedReply));
        if (deferred > 0)
            notes.append(QStringLiteral("deferred by the server: %1 (%2)").arg(deferred).arg(deferredReply));
        if (failed > 0)
            notes.append(QStringLiteral("not sent to %1: %2").arg(failed).arg(failure));
        if (!notes.isEmpty())
            history += "; " + historyNote(notes.join(QStringLiteral("; ")));
    }
    if (Status folded = FoldSentJournal(eventPath, history); !folded)
        reportRunError(folded.message());
}

QList<QByteArray> AttachmentItems(const QByteArray &list)
{
    QList<QByteArray> items;
    qsizetype start = 0;
    for (qsizetype end = list.indexOf("; ", start); end >= 0; end = list.indexOf("; ", start)) {
        items.append(list.mid(start, end - start).trimmed());
        start = end + 2;
    }
    return items;
}

} // namespace ostrivane
