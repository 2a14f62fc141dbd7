// Prepares a data folder with a 100,000-record database and 20 active events, times scheduler
// passes over it with TestAllFlag raised, and writes the same records as CSV for the SQLite peer.
//
// usage: bench_scheduler DIR [RECORDS] [--reuse]   (--reuse: time the passes on data made before)
// prints: "ours_ms <median of 3 passes>" and one "event <file> <records queued>" line per job.

#include "events/event_file.h"
#include "events/record_numbers.h"
#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "store/text_slot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::events;

namespace {

// The name, domain, month, city and note tables mix letter cases and repeat values in other cases
// ("Oslo" and "oslo", "December" and "december"), so the data has both forms; the SQL texts
// lower-case the field before comparing.
const char *const FirstNames[] = {"John", "Joanna", "Anna", "Peter", "Sofie", "Jonas", "Maria", "Lars", "Eva", "Ole"};
const char *const LastNames[] = {"Smith", "Hansen", "van Dijk", "Berg", "Smedley", "Olsen", "van Berg", "Larsen"};
const char *const Domains[] = {"example.com", "mail.org", "post.net", "Example.com"};
const char *const Months[] = {"January", "february", "March", "april", "May", "June", "july", "August",
                              "September", "october", "November", "December", "december", "march"};
const char *const Cities[] = {"Oslo", "Paris", "Bergen", "Berlin", "Trondheim", "Rome", "oslo"};
const char *const Notes[] = {"VIP customer", "regular", "new", "vip", "returning"};

// One conditional event: its clause lines as stored in the event file, a WHERE text meant to
// select the same records in the SQLite peer, and whether records 1 to records / 2 are already on
// its sent-to list.
struct Condition
{
    const char *clauses; // stored clause lines
    const char *sql;     // the same test as a WHERE clause
    bool halfSent;
};

// Clock of the pass: 16 December 2026, so %CurrentMonth% is 12 and %CurrentDay% + 7 is 23.
const Condition Conditions[] = {
    {"%Month% is equal to \"%CurrentMonth%\"", "lower(month) = 'december'", false},
    {"%Month% is equal to \"%CurrentMonth%\"\r\nAND %Day% is equal to \"%CurrentDay%\" +7",
     "lower(month) = 'december' AND day = '23'", false},
    {"%Amount% is greater than \"500\"", "CAST(amount AS REAL) > 500", true},
    {"%Email% ends with \".org\"", "substr(email, -4) = '.org'", false},
    {"%FirstName% begins with \"Jo\"\r\nOR %LastName% begins with \"Sm\"",
     "substr(first, 1, 2) = 'Jo' OR substr(last, 1, 2) = 'Sm'", false},
    {"%City% is equal to \"oslo\"\r\nAND %Visits% greater or equal to \"10\"",
     "lower(city) = 'oslo' AND CAST(visits AS REAL) >= 10", false},
    {"%Year% is less than \"1980\"\r\nAND %Amount% less or equal to \"100\"\r\nAND %City% is not equal to \"Paris\"",
     "CAST(year AS REAL) < 1980 AND CAST(amount AS REAL) <= 100 AND lower(city) <> 'paris'", false},
    {"%Note% contains \"vip\"", "instr(lower(note), 'vip') > 0", true},
    {"%LastName% first word is \"VAN\"",
     "lower(CASE WHEN instr(last, ' ') > 0 THEN substr(last, 1, instr(last, ' ') - 1) ELSE last END) = 'van'", false},
    {"%Email% doesn't contain \"example\"\r\nOR %Visits% is equal to \"0\"",
     "instr(lower(email), 'example') = 0 OR visits = '0'", false},
    {"%Month% is equal to \"march\"\r\nAND %Day% greater or equal to \"10\"\r\nAND %Day% less or equal to \"20\"\r\n"
     "AND %Amount% is greater than \"250\"",
     "lower(month) = 'march' AND CAST(day AS REAL) >= 10 AND CAST(day AS REAL) <= 20 AND CAST(amount AS REAL) > 250", false},
    {"%City% is contained in \"Oslo Bergen Trondheim\"", "instr('oslo bergen trondheim', lower(city)) > 0", false},
};
// Send-now events are written after the twelve conditional ones, so they take file numbers 12 to
// 19; the odd ones (i % 2) get the half sent-to list.
constexpr int SendNowEvents = 8;

template<size_t N>
const char *pick(const char *const (&list)[N], std::mt19937 &random)
{
    // The seeded generator makes every run of generate produce the same records, so timings from
    // separate runs compare the same data.
    return list[random() % N];
}

// Builds one event's values; the database definition path goes sixth and `sent` tenth, and an
// empty `sent` gives an event with nothing sent yet.
std::array<QByteArray, EventValueCount> values(const QByteArray &database, const QByteArray &sent)
{
    return {AllDatabaseRecipients, "", "Hello", "", "Dear %FirstName%,\r\nthank you.", database, "x-UUencode", "3",
            "Multiple-Recipient", sent, "Check on Demand", "Active", ""};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed open or a short write ends the program with code 2, so a half-written data folder
    // is never timed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

void generate(const QString &dir, const Settings &settings, const QString &definition, int records, size_t fieldCount)
{
    // The record file, written slot by slot, and the same rows as CSV.
    std::mt19937 random(20261216);
    QByteArray slots;
    // Reserves one SlotSize per field per record, for example 100,000 records of ten fields give a
    // million slots, so the appends below do not have to regrow the buffer.
    slots.reserve(qsizetype(records) * qsizetype(fieldCount) * SlotSize);
    QByteArray csv;
    // Records count from 1, the numbering that the half sent-to list and the SQL NOT IN test both
    // use.
    for (int r = 1; r <= records; ++r) {
        const QByteArray first = pick(FirstNames, random);
        const QByteArray last = pick(LastNames, random);
        const QList<QByteArray> row = {
            first,
            last,
            (first + '.' + QByteArray(last).replace(' ', '.') + QByteArray::number(r) + '@' + pick(Domains, random)).toLower(),
            QByteArray::number(1 + random() % 28),
            pick(Months, random),
            QByteArray::number(1950 + random() % 56),
            QByteArray::number((random() % 100000) / 100.0, 'f', 2),
            QByteArray::number(random() % 31),
            pick(Cities, random),
            pick(Notes, random),
        };
        // Only the last field of the last record is ended with SlotEnd::Last; every other slot is
        // padded.
        for (qsizetype j = 0; j < row.size(); ++j)
            AppendSlot(slots, row.at(j), r == records && j + 1 == row.size() ? SlotEnd::Last : SlotEnd::Padded);
        // The CSV rows are joined without quoting, which works because no generated value contains
        // a comma.
        csv += row.join(',') + '\n';
    }
    writeFile(RecordFilePath(definition), slots);
    writeFile(dir + QStringLiteral("/bench.csv"), csv);

    // 12 conditional events and 8 send-now events; some have half the records on their sent-to list.
    const QByteArray database = definition.toUtf8();
    // The sent-to list for records 1 to records / 2, for example 50,000 numbers when there are
    // 100,000 records.
    const QByteArray half = AllRecordNumbers(records / 2);
    QByteArray sql;
    QByteArray sentCsv;
    int n = 0;
    // n names the event file (00000000.evt onward) and is also the ev column in sent.csv, so each
    // queries.tsv line matches the file name that the pass prints.
    for (const Condition &c : Conditions) {
        const QByteArray name = QByteArray::number(n).rightJustified(8, '0') + ".evt";
        writeFile(JoinPath(settings.eventsFolder(), QString::fromLatin1(name)),
                  EventFileText("SendConditionalMessage\r\n" + QByteArray(c.clauses), values(database, c.halfSent ? half : QByteArray())));
        // The parentheses keep the added AND NOT IN over the whole condition; without them, OR
        // conditions such as the "Jo"/"Sm" one would exempt half their matches from the sent test.
        QByteArray where = '(' + QByteArray(c.sql) + ')';
        if (c.halfSent) {
            // One "event,record" row for each record already sent, which the peer loads as its
            // sent table.
            for (int r = 1; r <= records / 2; ++r)
                sentCsv += QByteArray::number(n) + ',' + QByteArray::number(r) + '\n';
            where += " AND rowid NOT IN (SELECT rec FROM sent WHERE ev = " + QByteArray::number(n) + ')';
        }
        sql += name + '\t' + where + '\n';
        ++n;
    }
    // Send-now events get no queries.tsv line; only the conditional ones are mirrored in SQL.
    for (int i = 0; i < SendNowEvents; ++i, ++n) {
        const QByteArray name = QByteArray::number(n).rightJustified(8, '0') + ".evt";
        writeFile(JoinPath(settings.eventsFolder(), QString::fromLatin1(name)),
                  EventFileText("SendMessageNow\r\n", values(database, i % 2 ? half : QByteArray())));
    }
    // sent.csv is written even if no condition has halfSent.
    writeFile(dir + QStringLiteral("/sent.csv"), sentCsv);
    writeFile(dir + QStringLiteral("/queries.tsv"), sql);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_scheduler DIR [RECORDS] [--reuse]\n");
        return 2;
    }
    const QString dir = args.at(1);
    // toInt gives 0 for text that is not a number, but with --reuse the count is never used, so
    // "DIR --reuse" works.
    const int records = args.size() > 2 ? args.at(2).toInt() : 100000;
    const bool reuse = args.contains(QStringLiteral("--reuse"));

    Settings settings;
    SetDefaultSettings(settings, dir);
    // Folder problems are printed and the run goes on.
    for (const QString &problem : CreateDataFolders(settings))
        std::fprintf(stderr, "%s\n", qPrintable(problem));

    const std::vector<FieldDefinition> fields = {
        {"FirstName", 0}, {"LastName", 0}, {"Email", 1}, {"Day", 3}, {"Month", 4},
        {"Year", 6}, {"Amount", 2}, {"Visits", 2}, {"City", 0}, {"Note", 0},
    };
    // With --reuse the structure is not saved again and the definition path of the earlier data is
    // used as it is.
    const Result<QString> definition =
        reuse ? Result<QString>(DefinitionPath(settings.databasesFolder(), "Bench")) : SaveStructure(settings.databasesFolder(), "Bench", fields);
    if (!definition.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(definition.message()));
        return 2;
    }

    if (!reuse)
        generate(dir, settings, definition.value(), records, fields.size());

    // Passes with TestAllFlag raised; each reads every event and record file again.
    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    NullStatusSink sink;
    Scheduler scheduler(settings, clock, sink);
    QList<qint64> times;
    // The queue is cleared before each pass, so every pass queues from empty and QueuedJobs after
    // the loop holds only the last pass's jobs.
    for (int pass = 0; pass < 3; ++pass) {
        scheduler.ClearSendQueue();
        QElapsedTimer timer;
        timer.start();
        scheduler.TestAllEvents();
        times.append(timer.nsecsElapsed());
    }
    // After sorting the three times, index 1 is the median.
    std::sort(times.begin(), times.end());
    QTextStream out(stdout);
    out << "ours_ms " << QString::number(times.at(1) / 1e6, 'f', 1) << Qt::endl;
    for (const QByteArray &job : scheduler.QueuedJobs()) {
        const SendJob parts = SplitQueueEntry(job);
        // The printed count is the number of commas in the job's record list.
        out << "event " << QString::fromLatin1(parts.eventFileName) << ' ' << parts.records.count(',') << Qt::endl;
    }
    return 0;
}
