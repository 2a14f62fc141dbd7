// Message event commands: the events listing, a scheduler pass and a merge preview.

#include "app/cli_events.h"

#include "events/event_database.h"
#include "events/event_file.h"
#include "events/event_list.h"
#include "events/merge.h"
#include "events/scheduler.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace events;
using namespace transport;
using namespace workspace;

SendRunHook &cliSendRunHook()
{
    static SendRunHook hook;
    return hook;
}

namespace {

// A column of a TAB-separated row: line breaks and TABs would split the row; other control
// characters are shown escaped.
QString column(const QByteArray &stored)
{
    QString text = decodeStoredText(stored);
    for (QChar &c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return VisibleText(text, OutputLines::Escape);
}

// "events [active|inactive|deleted]": one row per line, file name first, TAB-separated. Every
// event file that no list shows is named on standard error with the reason.
int runEvents(cli::Context &context, const QStringList &args)
{
    if (args.size() > 1)
        return context.fail(QStringLiteral("usage: events [active|inactive|deleted]"));
    QByteArray status = StatusActive;
    if (!args.isEmpty()) {
        status.clear();
        for (const char *name : EventStatusNames)
            if (args.first().compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
                status = name;
        if (status.isEmpty())
            return context.fail(QStringLiteral("Unknown event status: %1 (active, inactive or deleted)").arg(args.first()));
    }
    std::vector<UnlistedEventFile> unlisted;
    const std::vector<EventListRow> rows = ListEvents(context.settings, status, &unlisted);
    for (const UnlistedEventFile &file : unlisted)
        *context.err << FileNameOfPath(file.filePath) << ": " << file.reason << Qt::endl;
    for (const EventListRow &row : rows) {
        const QList<QByteArray> columns = {row.sendOn, row.database, row.to, row.subject, row.size, row.lastSent};
        *context.out << FileNameOfPath(row.filePath);
        for (const QByteArray &text : columns)
            *context.out << '\t' << column(text);
        *context.out << Qt::endl;
    }
    // Some items failed: the rows printed are still the whole of what reads.
    return unlisted.empty() ? cli::ExitOk : cli::ExitNo;
}

// The clock of "--at": standing at a chosen minute, with the system's date and time texts.
class StandingClock : public Clock
{
public:
    explicit StandingClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }

private:
    QDateTime m_at;
};

// Status texts go nowhere: the command prints the queue itself.
class QuietSink : public StatusSink
{
public:
    void SetStatusText(const QString &) override {}
};

// "test-events --dry-run [--at "YYYY-MM-DD HH:MM"] [--tick]"
int runTestEvents(cli::Context &context, const QStringList &args)
{
    bool dryRun = false;
    bool tick = false;
    std::optional<QDateTime> at;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--dry-run")) {
            dryRun = true;
        } else if (arg == QLatin1String("--tick")) {
            tick = true;
        } else if (arg == QLatin1String("--at") && i + 1 < args.size()) {
            const QDateTime parsed = QDateTime::fromString(args.at(++i), QStringLiteral("yyyy-MM-dd HH:mm"));
            if (!parsed.isValid())
                return context.fail(QStringLiteral("--at wants \"YYYY-MM-DD HH:MM\", not \"%1\"").arg(args.at(i)));
            at = parsed;
        } else {
            return context.fail(QStringLiteral("usage: test-events [--dry-run] [--at \"YYYY-MM-DD HH:MM\"] [--tick]"));
        }
    }
    std::optional<StandingClock> standing;
    if (at)
        standing.emplace(*at);
    const Clock &clock = standing ? static_cast<const Clock &>(*standing) : *context.clock;
    QuietSink sink;
    Scheduler scheduler(context.settings, clock, sink);
    if (tick)
        scheduler.TimerTick();
    else
        scheduler.TestAllEvents();

    if (dryRun) {
        const QList<QByteArray> jobs = scheduler.QueuedJobs();
        if (jobs.isEmpty())
            *context.out << "No Events to Process." << Qt::endl;
        for (const QByteArray &job : jobs)
            *context.out << decodeStoredText(job) << Qt::endl;
        return cli::ExitOk;
    }
    if (!cli::cliSendRunHook()) {
        *context.err << "Sending is not available in this build." << Qt::endl;
        return cli::ExitError;
    }
    return cli::cliSendRunHook()(context, scheduler);
}

// "merge EVENT-FILE RECORD-NUMBER": the message text merged with one record, as it will be sent.
int runMerge(cli::Context &context, const QStringList &args)
{
    if (args.size() != 2)
        return context.fail(QStringLiteral("usage: merge EVENT-FILE RECORD-NUMBER"));
    QString path = args.at(0);
    if (!path.contains(QLatin1Char('/')))
        path = JoinPath(context.settings.eventsFolder(), path);
    bool ok = false;
    const qint64 record = args.at(1).toLongLong(&ok);
    if (!ok || record < 1)
        return context.fail(QStringLiteral("Not a record number: %1").arg(args.at(1)));
    const std::optional<MessageEvent> event = ReadEventFile(path);
    if (!event)
        return context.fail(QStringLiteral("Cannot read the event file %1").arg(path));

    const QString definitionFile = EventDefinitionFile(context.settings, *event);
    const DatabaseDefinition definition = ReadDefinition(definitionFile);
    if (definition.name.isEmpty())
        return context.fail(QStringLiteral("The event's database is missing: %1").arg(definitionFile));
    const QList<QByteArray> names = definition.recordedFieldNames();
    const RecordReader reader(EventRecordFile(context.settings, *event), int(names.size()));
    if (record > reader.recordCount())
        return context.fail(QStringLiteral("The database has no record %1 (it holds %2)").arg(record).arg(reader.recordCount()));
    QList<QByteArray> values;
    for (int j = 1; j <= names.size(); ++j)
        values.append(reader.value(record, j));
    const QByteArray merged = MergeRecord(event->value(EventKey::MessageText), names, values);
    // The record's values are a visitor's: the terminal is shown them, never given them to act on.
    *context.out << VisibleText(decodeStoredText(merged).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                                OutputLines::KeepTabsAndLineFeeds)
                 << Qt::endl;
    return cli::ExitOk;
}

} // namespace

OSTRIVANE_CLI_COMMAND("events", "events [active|inactive|deleted]", runEvents);
OSTRIVANE_CLI_COMMAND("test-events", "test-events [--dry-run] [--at \"YYYY-MM-DD HH:MM\"] [--tick]", runTestEvents);
OSTRIVANE_CLI_COMMAND("merge", "merge EVENT-FILE RECORD-NUMBER", runMerge);

} // namespace ostrivane::cli
