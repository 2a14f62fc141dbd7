#include "transport/send_run.h"

#include "transport/mail_error.h"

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

namespace ostrivane::transport {

using namespace foundation;
using namespace store;
using namespace events;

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
            setMessageBar(int(double(done) / double(total) * 100.0));
    });
    connect(&m_component, &MailComponent::MailDone, this, &SendRun::onMailDone);
    connect(&m_component, &MailComponent::MailError, this, &SendRun::onMailError);
}

void SendRun::setStatusLine(const QString &text)
{
    m_statusLine = text;
    Q_EMIT StatusLineChanged(text);
}

void SendRun::setDatabaseLabel(const QByteArray &text)
{
    m_databaseLabel = text;
    Q_EMIT DatabaseChanged(text);
}

void SendRun::setMessageLabel(const QString &text)
{
    m_messageLabel = text;
    Q_EMIT MessageChanged(text);
}

void SendRun::setToLabel(const QByteArray &text)
{
    m_toLabel = text;
    Q_EMIT ToChanged(text);
}

void SendRun::setSubjectLabel(const QByteArray &text)
{
    m_subjectLabel = text;
    Q_EMIT SubjectChanged(text);
}

void SendRun::setAttachedLabel(const QString &text)
{
    m_attachedLabel = text;
    Q_EMIT AttachedChanged(text);
}

void SendRun::setMessageBar(int percent)
{
    if (percent == m_messageBar)
        return;
    m_messageBar = percent;
    Q_EMIT MessageProgress(percent);
}

void SendRun::setOverallBar(int percent)
{
    if (percent == m_overallBar)
        return;
    m_overallBar = percent;
    Q_EMIT OverallProgress(percent);
}

void SendRun::Activate()
{
    if (m_running)
        return;
    setDatabaseLabel(QByteArray());
    setMessageLabel(QString());
    setToLabel(QByteArray());
    setSubjectLabel(QByteArray());
    setAttachedLabel(QString());
    setOverallBar(0);
    setMessageBar(0);
    ConnectSmtp();
}

void SendRun::Stop()
{
    // Stop ends the run after the record under way, whatever the state: closing the connection
    // at once would cut the mail in flight, and the session always ends with QUIT.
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
    Q_EMIT ErrorReported(text);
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
    prepared.fieldNames = prepared.definition.recordedFieldNames();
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

// What one queue entry needs from step to step: its records, the journal of whom it reached and
// the tallies for its history line.
struct SendRun::EntryRun
{
    explicit EntryRun(PreparedEntry &&from) : prepared(std::move(from)) {}

    struct BccRecipient
    {
        QByteArray address;
        int record;
    };

    PreparedEntry prepared;
    bool started = false;
    bool leftoverJournal = false;
    bool bccMode = false;
    bool multipleMode = false;
    // Each accepted mail is in the journal before the next goes out, so a kill re-mails at most
    // the one in flight.
    SentJournal journal;
    int sentCount = 0;
    QStringList notes;
    // Tallies for the history line: recipients the server refused for good (they are written
    // off, or every pass would mail the same refusal again), refused for now (tried again on the
    // next pass), and mails that failed as a whole.
    int refused = 0, deferred = 0, failed = 0;
    QString refusedReply, deferredReply, failure;

    int c = 0;                  // records of the entry
    QList<int> records;
    qsizetype nextRecord = 0;
    int n = 0;                  // records merged so far
    bool recordsEnded = false;
    std::optional<RecordReader> reader;
    QList<QByteArray> values;
    QByteArray mergedText;
    int mailedRecord = 0;       // the record whose mail is out
    QByteArray mailedAddress;

    QList<BccRecipient> bccList;
    bool inSeries = false;
    qsizetype seriesStart = 0;
    QList<BccRecipient> series; // the series whose mail is out

    void note(const QString &text)
    {
        if (!notes.contains(text))
            notes.append(text);
    }
    /// Whether a recipient of a mail counts as reached, by the server's answer alone.
    bool reached(const MailOutcome &outcome, const QByteArray &address)
    {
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
    }
};

void SendRun::onMailDone()
{
    mailAnswered(0);
}

void SendRun::onMailError(int number, const QString &text)
{
    Q_UNUSED(text);
    mailAnswered(number);
}

void SendRun::mailAnswered(int error)
{
    switch (m_phase) {
    case Phase::Idle:
    case Phase::Running:
        return; // not ours (a disconnect's answer)
    case Phase::Connecting:
        if (error == 0) {
            m_state = SendState::Connected;
            m_phase = Phase::Running;
            m_queueIndex = 0;
            nextEntry();
            return;
        }
        m_connectError = error;
        m_phase = Phase::Reconnecting;
        m_component.MailDisconnect();
        return;
    case Phase::Reconnecting:
        // A failure that only a changed setting mends (no host, a refused login, an untrusted
        // certificate) is not tried again: more attempts would only hammer the server.
        if (++m_connectAttempts >= std::max(1, int(m_settings.MaxConnectionRetries))
            || m_component.lastFailure() == MailFailure::NeedsSettings) {
            ++m_serverErrors;
            // The queue stays as it is: the next scheduler pass opens the run again.
            const QString text = QStringLiteral("Unable to Connect to SMTP Server. ") + m_component.lastErrorText();
            Q_EMIT ErrorReported(text);
            m_status.SetStatusText(text);
            finishRun();
            return;
        }
        setStatusLine(QStringLiteral("Error %1. Retrying Connection").arg(m_connectError) + Ellipsis);
        m_phase = Phase::Connecting;
        m_component.MailConnect();
        return;
    case Phase::Sending:
        break;
    }
    // The server's answer alone decides whether the mail went.
    m_phase = m_running ? Phase::Running : Phase::Idle;
    MailOutcome outcome = std::move(m_pending);
    m_pending = MailOutcome();
    outcome.error = error;
    outcome.leftOut += m_component.lastLeftOut();
    if (error != 0) {
        outcome.errorText = m_component.lastErrorText();
        m_lastErrorText = outcome.errorText;
    } else {
        m_lastErrorText.clear();
        ++m_mailsSent;
    }
    outcome.refused = m_component.lastRefusedRecipients();
    Q_EMIT MailFinished(outcome);
    if (!m_running || !m_entry)
        return; // a single mail, outside a run
    if (m_entry->inSeries)
        afterSeriesMail(outcome);
    else
        afterRecordMail(outcome);
    if (!continueEntry())
        nextEntry();
}

void SendRun::nextEntry()
{
    for (;;) {
        const QByteArray entry = m_queueIndex < SendQueueSize ? m_scheduler.SendQueue()[size_t(m_queueIndex)] : QByteArray();
        if (m_stopRequest || entry.isEmpty()) {
            m_stopRequest = false;
            m_scheduler.ClearSendQueue();
            EndSendRun();
            return;
        }
        ++m_queueIndex;
        std::optional<PreparedEntry> prepared = prepareEntry(entry);
        if (!prepared)
            continue; // an event or database that cannot be read reaches nobody and writes nothing back
        m_entry = std::make_unique<EntryRun>(std::move(*prepared));
        if (continueEntry())
            return; // a mail is out: its answer goes on
    }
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

bool SendRun::continueEntry()
{
    EntryRun &e = *m_entry;
    const PreparedEntry &prepared = e.prepared;
    const int p = int(prepared.fieldNames.size());
    if (!e.started) {
        e.started = true;
        m_event = prepared.event;
        e.leftoverJournal = !ReadSentJournal(prepared.eventPath).isEmpty();
        setDatabaseLabel(prepared.definition.name);
        setSubjectLabel(m_event.value(EventKey::Subject));
        setAttachedLabel(QStringLiteral("%1 file(s)").arg(CountOccurrences(m_event.value(EventKey::Attachments), "; ")));
        const QByteArray &sendMode = m_event.value(EventKey::SendMode);
        e.bccMode = sendMode == BccSendMode;
        e.multipleMode = sendMode == MultipleRecipientMode;
        if (e.bccMode) {
            setToLabel(QByteArrayLiteral("Compiling Recipient List") + Ellipsis.toLatin1());
            setStatusLine(QStringLiteral("Initializing") + Ellipsis);
        }
        e.c = int(prepared.records.count(','));
        e.records = RecordNumbers(prepared.records);
        e.reader.emplace(prepared.recordPath, p);
        e.values = QList<QByteArray>(p);
    }

    while (!e.recordsEnded && e.nextRecord < e.records.size()) {
        const int r = e.records.at(e.nextRecord++);
        ++e.n;
        static const QString preparing = QStringLiteral("Preparing Message") + Ellipsis; // per mail: built once
        if (!e.bccMode)
            setStatusLine(preparing);
        setMessageLabel(QStringLiteral("%1 of %2").arg(e.n).arg(e.c));
        m_state = SendState::Merging;
        for (int j = 0; j < p; ++j)
            e.values[j] = e.reader->value(r, j + 1);
        e.mergedText = MergeRecord(m_event.value(EventKey::MessageText), prepared.fieldNames, e.values);
        // An address the rule refuses is skipped like any invalid one: it never blocks the
        // records after it and never counts as sent.
        const QByteArray address = prepared.emailField ? RecipientAddress(e.values.value(*prepared.emailField)) : QByteArray();
        if (!address.isEmpty()) {
            if (e.bccMode) {
                e.bccList.append({address, r});
            } else if (e.multipleMode) {
                setToLabel(address);
                e.mailedRecord = r;
                e.mailedAddress = address;
                SendOneMail(e.mergedText, address);
                return true; // afterRecordMail goes on
            }
        }
        setOverallBar(e.c > 0 ? int(qint64(e.n) * 100 / e.c) : 0);
        if (m_stopRequest)
            break;
    }
    e.recordsEnded = true;
    e.reader.reset();

    if (!e.inSeries) {
        e.inSeries = true;
        if (m_stopRequest || e.bccList.isEmpty())
            e.seriesStart = e.bccList.size(); // no series at all
        else
            setToLabel(QByteArray::number(e.c) + " BCC recipient(s)");
    }
    const int perSeries = std::max(1, int(m_settings.MaxBccPerSeries));
    if (e.seriesStart < e.bccList.size() && !m_stopRequest) {
        e.series = e.bccList.mid(e.seriesStart, perSeries);
        e.seriesStart += perSeries;
        QByteArray recipients;
        for (const EntryRun::BccRecipient &one : std::as_const(e.series))
            recipients += '<' + one.address + ">,";
        recipients.chop(1);
        SendOneMail(e.mergedText, recipients);
        return true; // afterSeriesMail goes on
    }
    finishEntry();
    return false;
}

void SendRun::afterRecordMail(const MailOutcome &outcome)
{
    EntryRun &e = *m_entry;
    const QByteArray &address = e.mailedAddress;
    noteLeftOut(outcome);
    if (e.reached(outcome, address))
        recordSent(QByteArray::number(e.mailedRecord) + ',');
    if (!outcome.sent() || outcome.refusalOf(address)) {
        ++m_serverErrors;
        const RefusedRecipient *refusal = outcome.refusalOf(address);
        const QString text = QStringLiteral("There was an error sending mail. ") + (refusal ? refusal->reply : outcome.errorText);
        Q_EMIT ErrorReported(text);
        setStatusLine(text);
        // A refusal of this one recipient does not stop the others; any other failure (a lost
        // connection, a refused mail) ends the entry.
        if (!refusal) {
            e.recordsEnded = true;
            return;
        }
    }
    setOverallBar(e.c > 0 ? int(qint64(e.n) * 100 / e.c) : 0);
    if (m_stopRequest)
        e.recordsEnded = true;
}

void SendRun::noteLeftOut(const MailOutcome &outcome)
{
    if (outcome.leftOut.isEmpty())
        return;
    for (const QString &text : outcome.leftOut)
        m_entry->note(QStringLiteral("left out ") + text);
    // The mail went; what it lacks is worth reporting as a problem all the same.
    const QString text = QStringLiteral("Sent, but left out ") + outcome.leftOut.join(QStringLiteral(", "));
    Q_EMIT ErrorReported(text);
    setStatusLine(text);
}

void SendRun::afterSeriesMail(const MailOutcome &outcome)
{
    EntryRun &e = *m_entry;
    noteLeftOut(outcome);
    // A series the server refuses as a whole leaves its records unsent.
    QByteArray reachedRecords;
    for (const EntryRun::BccRecipient &one : std::as_const(e.series))
        if (e.reached(outcome, one.address))
            reachedRecords += QByteArray::number(one.record) + ',';
    if (!outcome.sent() || !outcome.refused.isEmpty()) {
        ++m_serverErrors;
        const QString text = QStringLiteral("There was an error sending mail. ")
                           + (outcome.sent() ? outcome.refused.last().reply : outcome.errorText);
        Q_EMIT ErrorReported(text);
        m_status.SetStatusText(text);
    }
    if (!reachedRecords.isEmpty())
        recordSent(reachedRecords);
}

void SendRun::recordSent(const QByteArray &records)
{
    EntryRun &e = *m_entry;
    e.sentCount += int(records.count(','));
    Status written = e.journal.isOpen() ? Status::success() : e.journal.open(e.prepared.eventPath);
    if (written)
        written = e.journal.append(records);
    if (!written) {
        // Without the journal a kill would mail these people again: stop after this mail.
        reportRunError(written.message());
        m_stopRequest = true;
    }
}

void SendRun::finishEntry()
{
    std::unique_ptr<EntryRun> done = std::move(m_entry);
    EntryRun &e = *done;
    const QString &eventPath = e.prepared.eventPath;
    e.journal.close();

    if (e.sentCount == 0 && !e.leftoverJournal)
        return;
    QByteArray history;
    if (e.sentCount > 0 || e.leftoverJournal) {
        history = EventHistoryLine(m_clock, e.sentCount > 0 ? e.n : int(ReadSentJournal(eventPath).count(',')));
        if (e.refused > 0)
            e.notes.append(QStringLiteral("refused by the server: %1 (%2)").arg(e.refused).arg(e.refusedReply));
        if (e.deferred > 0)
            e.notes.append(QStringLiteral("deferred by the server: %1 (%2)").arg(e.deferred).arg(e.deferredReply));
        if (e.failed > 0)
            e.notes.append(QStringLiteral("not sent to %1: %2").arg(e.failed).arg(e.failure));
        if (!e.notes.isEmpty())
            history += "; " + historyNote(e.notes.join(QStringLiteral("; ")));
    }
    if (Status folded = FoldSentJournal(eventPath, history); !folded)
        reportRunError(folded.message());
}

SendRun::~SendRun() = default;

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

} // namespace ostrivane::transport
