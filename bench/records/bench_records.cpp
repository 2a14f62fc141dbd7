// Makes a database of RECORDS records (ten fields) in DIR's databases folder, then times loading
// it into the record model, and into the database view's table (offscreen), and scrolling it.
//
// usage: bench_records DIR [RECORDS]
// prints: "model_ms", "view_ms", "scroll_ms" lines (medians of 3 runs) and "records N".

#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "ui/panes/pane_helpers.h"
#include "workspace/record_table_model.h"

#include <QApplication>
#include <QElapsedTimer>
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
        shown.load(definition);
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
    std::printf("records %d\nmodel_ms %.1f\nview_ms %.1f\nscroll_ms %.2f\n", records, median(model), median(view),
                median(scroll));
    return 0;
}
