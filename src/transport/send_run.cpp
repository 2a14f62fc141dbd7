#include "transport/send_run.h"

#include "events/merge.h"
#include "events/record_numbers.h"
#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "transport/mail_component.h"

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

void SendRun::runEntry(const QByteArray &entry)
{
    SendJob job = SplitQueueEntry(entry);
    const QString eventPath = JoinPath(m_settings.eventsFolder(), QString::fromUtf8(job.eventFileName));
    const std::optional<MessageEvent> read = ReadEventFile(eventPath);
    if (!read)
        return; // an event that cannot be read reaches nobody and writes nothing back
    m_event = *read;
    // A pass during the run may have queued this event again with the records of an earlier
    // entry still on it: whoever the event reached already is not mailed twice.
    job.records = RemoveSentRecords(job.records, m_event.value(EventKey::EMailList));

    const QString definitionPath = storedPathToLocal(m_event.value(EventKey::Database));
    const DatabaseDefinition definition = ReadDefinition(definitionPath);
    QList<QByteArray> fieldNames;
    for (const FieldDefinition &field : definition.recordedFields())
        fieldNames.append(field.name);
    const std::optional<int> emailField = EmailField(definition);
    const int p = int(fieldNames.size());

    m_databaseLabel = definition.name;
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

    const int c = int(job.records.count(','));
    const QString recordPath = JoinPath(m_settings.databasesFolder(),
                                        ChangeExtension(FileNameOfPath(definitionPath), QStringLiteral("dbe")));
    QByteArray bccList;
    QByteArray sentList;
    QByteArray mergedText;
    int n = 0;
    {
        const RecordReader records(recordPath, p);
        QList<QByteArray> values(p);
        for (const int r : RecordNumbers(job.records)) {
            ++n;
            if (!bccMode)
                setStatusLine(QStringLiteral("Preparing Message") + Ellipsis);
            m_messageLabel = QStringLiteral("%1 of %2").arg(n).arg(c);
            yield();
            m_state = SendState::Merging;
            for (int j = 0; j < p; ++j)
                values[j] = records.value(r, j + 1);
            mergedText = MergeRecord(m_event.value(EventKey::MessageText), fieldNames, values);
            const QByteArray address = emailField ? values.value(*emailField) : QByteArray();
            if (emailField && IsValidAddress(address)) {
                if (bccMode) {
                    bccList += '<' + address + ">,";
                } else if (multipleMode) {
                    m_toLabel = address;
                    const int error = SendOneMail(mergedText, address);
                    if (error != 0) {
                        ++m_serverErrors;
                        setStatusLine(QStringLiteral("There was an error sending mail. ") + m_lastErrorText);
                        break;
                    }
                    sentList += QByteArray::number(r) + ',';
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
        while (!bccList.isEmpty()) {
            const QByteArray series = BccSeries(bccList, perSeries);
            bccList.remove(0, series.size() + 1);
            const int error = SendOneMail(mergedText, series);
            if (error != 0) {
                ++m_serverErrors;
                m_status.SetStatusText(QStringLiteral("There was an error sending mail. ") + m_lastErrorText);
            } else {
                sentList = job.records;
            }
        }
    }

    if (sentList.isEmpty())
        return;
    (void)SetEventValue(eventPath, EventKey::EMailList, m_event.value(EventKey::EMailList) + sentList);
    (void)SetEventValue(eventPath, EventKey::EventHistory,
                        EventHistoryLine(m_clock, n) + CrLf() + m_event.value(EventKey::EventHistory));
    if (m_event.value(EventKey::EventStatus) == StatusNextDeactivate)
        (void)SetEventValue(eventPath, EventKey::EventStatus, StatusInactive);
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
