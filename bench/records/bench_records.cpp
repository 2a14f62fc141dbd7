// Makes a database of RECORDS records (ten fields) in DIR's databases folder, then times loading
// it into the record model, and into the database view's table (offscreen, with its progress
// texts going to a label as in the main window), and scrolling it.
//
// usage: bench_records DIR [RECORDS]
// Then lists 10,000 form-post logs (5,000 of them today's) and 1,000 events.
// Leaves DIR ready for the desktop program (settings saved, the Databases view shown first).
// prints: "model_ms", "view_ms", "scroll_ms", "logs_ms", "events_ms" lines (medians of 3 runs)
// and "records N".

#include "events/event_file.h"
#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "ui/panes/pane_helpers.h"
#include "workspace/event_list_model.h"
#include "workspace/form_post_list_model.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;

namespace {

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString makeDatabase(const QString &folder, int records)
{
    const std::vector<FieldDefinition> fields = {{"First", 0}, {"Last", 0}, {"Email", 1}, {"Day", 3}, {"Month", 4},
                                                 {"Year", 6}, {"Amount", 2}, {"Visits", 2}, {"City", 0}, {"Note", 0}};
    const Result<QString> saved = SaveStructure(folder, "Bench", fields);
    if (!saved.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(saved.message()));
        std::exit(1);
    }
    AppendCache cache;
    cache.setMode(AppendCache::Mode::Buffered);
    const char *cities[] = {"Oslo", "Paris", "Bergen", "Berlin", "Rome"};
    for (int r = 1; r <= records; ++r) {
        const QByteArray n = QByteArray::number(r);
        (void)AppendRecord(RecordFilePath(saved.value()), int(fields.size()),
                           {"First" + n, "Last" + n, "person" + n + "@example.com", QByteArray::number(r % 28 + 1),
                            "March", QByteArray::number(1950 + r % 60), QByteArray::number(r * 7 % 10000),
                            QByteArray::number(r % 13), cities[r % 5], "note for record " + n},
                           cache);
    }
    if (!cache.flush()) {
        std::fprintf(stderr, "cannot write the records\n");
        std::exit(1);
    }
    return saved.value();
}

// LOGS form-post logs (half of them today's) and EVENTS active events for the lists' timings.
void makeLogsAndEvents(const Settings &settings, const QString &definition, int logs, int events, const Clock &clock)
{
    for (int n = 0; n < logs; ++n) {
        QFile log(JoinPath(settings.formPostsFolder(), QStringLiteral("%1.msg").arg(n, 8, 10, QLatin1Char('0'))));
        if (!log.open(QIODevice::WriteOnly))
            std::exit(1);
        log.write("Database: Bench\r\nDatabaseFields: 10\r\nTimeReceived: 10:00:00\r\nDateReceived: "
                  + (n % 2 ? clock.shortDateText() : QByteArray("1999-01-01")) + "\r\nMessageState: Normal\r\n"
                  + "From: visitor@example.net\r\nSubject: Form posted\r\n\r\nFirst=Ann&Last=Berg\r\n");
    }
    for (int n = 0; n < events; ++n) {
        QFile event(JoinPath(settings.eventsFolder(), QStringLiteral("%1.evt").arg(n, 8, 10, QLatin1Char('0'))));
        if (!event.open(QIODevice::WriteOnly))
            std::exit(1);
        event.write(events::EventFileText(events::SendNowKind + "\r\n",
                                          {events::AllDatabaseRecipients, "", "Thank you " + QByteArray::number(n), "",
                                           "Dear %First%, thanks.", definition.toUtf8(), "x-UUencode", "3",
                                           "Multiple-Recipient", "1,2,3,", "Check on Demand", "Active", ""}));
    }
}

// What the main window does with the progress texts of a load: one status bar label.
class LabelSink : public StatusSink
{
public:
    void SetStatusText(const QString &text) override { label.setText(text); }
    void SetProgressText(const QString &text) override { label.setText(text); }
    QLabel label;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_records DIR [RECORDS]\n");
        return 2;
    }
    Settings settings;
    SetDefaultSettings(settings, args.at(1));
    (void)CreateDataFolders(settings);
    const int records = args.size() > 2 ? args.at(2).toInt() : 100000;
    const QString definition = makeDatabase(settings.databasesFolder(), records);

    std::vector<double> model, view, scroll;
    LabelSink progress;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        workspace::RecordTableModel records;
        records.load(definition);
        model.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        workspace::RecordTableModel shown;
        QTableView *table = ui::MakePaneList(&shown, QStringLiteral("recordsList"));
        table->resize(1000, 600);
        table->show();
        shown.load(definition, &progress); // as the database view loads, progress texts shown
        table->resizeColumnsToContents();
        QApplication::processEvents(); // laid out and painted once
        view.push_back(timer.nsecsElapsed() / 1e6);

        // A hundred page-downs spread over the whole table, each painted.
        timer.restart();
        QScrollBar *bar = table->verticalScrollBar();
        for (int step = 1; step <= 100; ++step) {
            bar->setValue(bar->maximum() / 100 * step);
            table->viewport()->repaint();
        }
        scroll.push_back(timer.nsecsElapsed() / 1e6 / 100);
        delete table;
    }
    const int logs = 10000;
    const int eventCount = 1000;
    makeLogsAndEvents(settings, definition, logs, eventCount, systemClock());
    std::vector<double> logTimes, eventTimes;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        workspace::FormPostListModel posts;
        posts.list(settings.formPostsFolder(), intake::FormPostList::Todays, systemClock());
        logTimes.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        workspace::EventListModel list;
        list.list(settings, "Active");
        eventTimes.push_back(timer.nsecsElapsed() / 1e6);
        if (posts.rowCount() != logs / 2 || list.rowCount() != eventCount) {
            std::fprintf(stderr, "listed %d logs and %d events\n", posts.rowCount(), list.rowCount());
            return 1;
        }
    }
    // run.sh then starts the desktop program on this folder: no welcome window, no check or
    // test at start-up, the Databases view (this database) shown first.
    {
        workspace::Workspace desktop;
        desktop.open(args.at(1));
        (void)desktop.runFirstRunRepairs();
        desktop.settings().ShowWelcome = false;
        desktop.settings().CheckOnStartup = false;
        desktop.settings().TestEventsOnStartup = false;
        desktop.settings().CurrentView = 1;
        if (!desktop.saveSettings()) {
            std::fprintf(stderr, "cannot save the settings\n");
            return 1;
        }
    }
    std::printf("logs_ms %.1f\nevents_ms %.1f\n", median(logTimes), median(eventTimes));
    std::printf("records %d\nmodel_ms %.1f\nview_ms %.1f\nscroll_ms %.2f\n", records, median(model), median(view),
                median(scroll));
    return 0;
}
