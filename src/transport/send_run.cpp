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

#include <QFile>
#include <QFileInfo>

namespace ostrivane::transport {

using namespace foundation;
using namespace store;
using namespace events;

namespace {

const QString Ellipsis = QStringLiteral(". . .");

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

/// The same for a stored text (a file name as the event holds it).
QByteArray historyNote(const QByteArray &stored)
{
    QByteArray flat = stored;
    for (char &c : flat)
        if (uchar(c) < 0x20)
            c = ' ';
    return flat;
}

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
    // An event goes out with all its files or not at all: a mail without its price list is a
    // different mail. It stays due, so it goes once the file is back.
    for (const QByteArray &item : AttachmentItems(prepared.event.value(EventKey::Attachments))) {
        QFile file(storedPathToLocal(item));
        if (item.isEmpty() || file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QStringLiteral("The event %1 is not sent: its attachment %2 cannot be read (%3).")
                                 .arg(QString::fromUtf8(job.eventFileName), decodeStoredText(item), file.errorString());
        if (!m_reported.contains(text)) {
            const QByteArray reason = "the attachment " + item + " cannot be read";
            if (Status noted = NoteNotSent(prepared.eventPath, NotSentHistoryLine(m_clock, historyNote(reason))); !noted)
                reportRunError(noted.message());
            else
                Q_EMIT EventsChanged(); // the events list shows why
        }
        reportRunError(text);
        return std::nullopt;
    }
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
    QList<QByteArray> refusedAddresses;
    // Refused without a reason while the server had taken nobody yet in this run: a server that
    // refuses everyone must not write anybody off, so these wait until it takes someone.
    struct Unsettled
    {
        int record;
        QByteArray address;
        QString reply;
    };
    QList<Unsettled> unsettled;

    int c = 0;                  // records of the entry
    QList<int> records;
    qsizetype nextRecord = 0;
    int n = 0;                  // records merged so far
    bool recordsEnded = false;
    std::optional<RecordReader> reader;
    QList<QByteArray> values;
    QByteArray mergedText;
    QByteArray mergedSubject;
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
            // Every recipient of the run refused and none taken: the server's or the settings'
            // fault, not the addresses', so none of them was written off.
            if (!m_serverTookMail && !m_unsettledReply.isEmpty() && m_serverStopText.isEmpty())
                stopForServer(QStringLiteral("Sending stopped: the SMTP server refused every recipient of the run, none is "
                                             "counted as sent (check SmtpHost, and SmtpUser and SmtpPassword if the server "
                                             "wants a login). It answered: ")
                              + m_unsettledReply);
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
        // The subject is merged as the text is: the composer's preview shows it so.
        e.mergedSubject = MergeRecord(m_event.value(EventKey::Subject), prepared.fieldNames, e.values);
        // An address the rule refuses is skipped like any invalid one: it never blocks the
        // records after it and never counts as sent.
        const QByteArray address = prepared.emailField ? RecipientAddress(e.values.value(*prepared.emailField)) : QByteArray();
        if (!address.isEmpty()) {
            if (e.bccMode) {
                e.bccList.append({address, r});
            } else if (e.multipleMode) {
                setToLabel(address);
                if (e.mergedSubject != m_subjectLabel) // the window shows the subject the mail carries
                    setSubjectLabel(e.mergedSubject);
                e.mailedRecord = r;
                e.mailedAddress = address;
                SendOneMail(e.mergedText, address, e.mergedSubject);
                prepareNextMail();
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
        // A series carries one mail for all: its text and subject are merged with the last
        // record of the entry, as they always were for the text.
        if (e.mergedSubject != m_subjectLabel)
            setSubjectLabel(e.mergedSubject);
        SendOneMail(e.mergedText, recipients, e.mergedSubject);
        return true; // afterSeriesMail goes on
    }
    finishEntry();
    return false;
}

int SendRun::mailedRecord() const
{
    return m_entry && !m_entry->inSeries ? m_entry->mailedRecord : 0;
}

void SendRun::prepareNextMail()
{
    m_ahead.reset();
    if (!m_component.preparesAhead() || !m_entry || m_stopRequest)
        return;
    EntryRun &e = *m_entry;
    const PreparedEntry &prepared = e.prepared;
    // Files are read for each mail (attachments, a signature file): such mails are made as they go.
    if (!e.multipleMode || !prepared.emailField || !e.reader || !m_event.value(EventKey::Attachments).isEmpty()
        || m_settings.SignatureMode == 2)
        return;
    const int p = int(prepared.fieldNames.size());
    QList<QByteArray> values(p);
    // Records without a valid address are passed over as the run will pass them, a few at most.
    constexpr qsizetype lookFurthest = 64;
    for (qsizetype i = e.nextRecord; i < e.records.size() && i < e.nextRecord + lookFurthest; ++i) {
        const int r = e.records.at(i);
        for (int j = 0; j < p; ++j)
            values[j] = e.reader->value(r, j + 1);
        const QByteArray address = RecipientAddress(values.value(*prepared.emailField));
        if (address.isEmpty())
            continue;
        AheadMail ahead;
        ahead.entry = &e;
        ahead.record = r;
        ahead.text = MergeRecord(m_event.value(EventKey::MessageText), prepared.fieldNames, values);
        ahead.subject = MergeRecord(m_event.value(EventKey::Subject), prepared.fieldNames, values);
        ahead.recipients = address;
        if (m_settings.SignatureMode == 1)
            ahead.message.text = CrLf() + m_settings.SignatureText;
        fillMessage(ahead.message, ahead.text, address, ahead.subject);
        m_component.MailPrepare(ahead.message);
        m_ahead = std::move(ahead);
        return;
    }
}

void SendRun::afterRecordMail(const MailOutcome &outcome)
{
    EntryRun &e = *m_entry;
    const QByteArray &address = e.mailedAddress;
    noteLeftOut(outcome);
    if (outcome.sent())
        serverTookMail(); // for this recipient, or for the CC
    const RefusedRecipient *refusal = outcome.refusalOf(address);
    if (refusal) {
        if (!settleRefusal(e.mailedRecord, *refusal))
            return; // the run stops
        ++m_serverErrors;
        const QString text = refusalText(address, *refusal);
        Q_EMIT ErrorReported(text);
        setStatusLine(text);
    } else if (outcome.sent()) {
        recordSent(QByteArray::number(e.mailedRecord) + ',');
    } else {
        ++e.failed;
        e.failure = outcome.errorText;
        if (m_component.lastFailure() == MailFailure::NeedsSettings) {
            stopForServer(QStringLiteral("Sending stopped: ") + outcome.errorText);
            return;
        }
        ++m_serverErrors;
        const QString text = QStringLiteral("There was an error sending mail. ") + outcome.errorText;
        Q_EMIT ErrorReported(text);
        setStatusLine(text);
        // Any failure of the mail as a whole (a lost connection, a refused mail) ends the entry.
        e.recordsEnded = true;
        return;
    }
    setOverallBar(e.c > 0 ? int(qint64(e.n) * 100 / e.c) : 0);
    if (m_stopRequest)
        e.recordsEnded = true;
}

QString SendRun::refusalText(const QByteArray &address, const RefusedRecipient &refusal) const
{
    switch (ClassifyRecipientRefusal(refusal.reply)) {
    case RecipientRefusal::Later:
        return QStringLiteral("There was an error sending mail. Refused for now, tried again later: %1").arg(refusal.reply);
    case RecipientRefusal::Address:
        break;
    case RecipientRefusal::Unclear:
    case RecipientRefusal::Server:
        if (!m_serverTookMail)
            return QStringLiteral("There was an error sending mail. ") + refusal.reply;
        break;
    }
    return QStringLiteral("Not sent to %1, refused for good (counted as done): %2")
        .arg(decodeStoredText(address), refusal.reply);
}

bool SendRun::settleRefusal(int record, const RefusedRecipient &refusal)
{
    EntryRun &e = *m_entry;
    switch (ClassifyRecipientRefusal(refusal.reply)) {
    case RecipientRefusal::Later:
        ++e.deferred;
        e.deferredReply = refusal.reply;
        return true;
    case RecipientRefusal::Server:
        stopForServer(QStringLiteral("Sending stopped: the SMTP server refuses the recipients of this run, nobody more "
                                     "is counted as sent (check SmtpHost, and SmtpUser and SmtpPassword if the server "
                                     "wants a login). It answered: ")
                      + refusal.reply);
        return false;
    case RecipientRefusal::Unclear:
        if (!m_serverTookMail) {
            e.unsettled.append({record, refusal.address, refusal.reply});
            m_unsettledReply = refusal.reply;
            return true;
        }
        break;
    case RecipientRefusal::Address:
        break;
    }
    writeOff(record, refusal.address, refusal.reply);
    return true;
}

void SendRun::writeOff(int record, const QByteArray &address, const QString &reply)
{
    EntryRun &e = *m_entry;
    ++e.refused;
    e.refusedReply = reply;
    e.refusedAddresses.append(address);
    recordSent(QByteArray::number(record) + ',');
}

void SendRun::serverTookMail()
{
    if (m_serverTookMail)
        return;
    m_serverTookMail = true;
    // The server takes mail: what it refused without a reason was about those addresses.
    if (!m_entry)
        return;
    const QList<EntryRun::Unsettled> unsettled = std::exchange(m_entry->unsettled, {});
    for (const EntryRun::Unsettled &one : unsettled) {
        writeOff(one.record, one.address, one.reply);
        const QString text = refusalText(one.address, {one.address, one.reply});
        Q_EMIT ErrorReported(text);
        m_status.SetStatusText(text);
    }
}

void SendRun::stopForServer(const QString &text)
{
    ++m_serverErrors;
    m_serverStopText = text;
    Q_EMIT ErrorReported(text);
    m_status.SetStatusText(text);
    m_stopRequest = true;
    if (m_entry)
        m_entry->recordsEnded = true;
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
    if (outcome.sent())
        serverTookMail();
    // A series the server refuses as a whole leaves its records unsent.
    QByteArray reachedRecords;
    if (outcome.sent())
        for (const EntryRun::BccRecipient &one : std::as_const(e.series))
            if (!outcome.refusalOf(one.address))
                reachedRecords += QByteArray::number(one.record) + ',';
    if (!reachedRecords.isEmpty())
        recordSent(reachedRecords);
    for (const EntryRun::BccRecipient &one : std::as_const(e.series))
        if (const RefusedRecipient *refusal = outcome.refusalOf(one.address); refusal && !settleRefusal(one.record, *refusal))
            return; // the run stops
    if (!outcome.sent() && outcome.refused.isEmpty()) {
        ++e.failed;
        e.failure = outcome.errorText;
        if (m_component.lastFailure() == MailFailure::NeedsSettings) {
            stopForServer(QStringLiteral("Sending stopped: ") + outcome.errorText);
            return;
        }
    }
    if (!outcome.sent() || !outcome.refused.isEmpty()) {
        ++m_serverErrors;
        const QString text = outcome.refused.isEmpty() ? QStringLiteral("There was an error sending mail. ") + outcome.errorText
                                                       : refusalText(outcome.refused.last().address, outcome.refused.last());
        Q_EMIT ErrorReported(text);
        m_status.SetStatusText(text);
    }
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
    m_ahead.reset();
    EntryRun &e = *done;
    const QString &eventPath = e.prepared.eventPath;
    e.journal.close();

    if (e.sentCount == 0 && !e.leftoverJournal)
        return;
    QByteArray history;
    if (e.sentCount > 0 || e.leftoverJournal) {
        history = EventHistoryLine(m_clock, e.sentCount > 0 ? e.n : int(ReadSentJournal(eventPath).count(',')));
        if (e.refused > 0) {
            // Named, so the user can mend or remove them: they are not tried again.
            QStringList names;
            for (const QByteArray &address : std::as_const(e.refusedAddresses).first(std::min<qsizetype>(3, e.refusedAddresses.size())))
                names.append(decodeStoredText(address));
            if (e.refusedAddresses.size() > names.size())
                names.append(QStringLiteral("%1 more").arg(e.refusedAddresses.size() - names.size()));
            e.notes.append(QStringLiteral("refused by the server for good: %1 (%2)").arg(names.join(QStringLiteral(", ")), e.refusedReply));
        }
        if (!e.unsettled.isEmpty())
            e.notes.append(QStringLiteral("refused, tried again later: %1 (%2)").arg(e.unsettled.size()).arg(e.unsettled.last().reply));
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
