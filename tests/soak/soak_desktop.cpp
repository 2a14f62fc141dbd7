// The desktop side of the soak trial: a workspace opened as the desktop program opens it, with a
// database view's model that follows its file, driven by a seeded "user" who edits values, deletes
// records, re-saves the structure, saves the auto-reply and changes a setting, while the command
// line checks the mailbox beside it. Nothing is answered modally: a refused save is reloaded, as a
// user would. Every step goes to the log (one line each, epoch seconds first), so the trial's
// checker knows what the user removed and when.
//
// soak_desktop --data-dir DIR --database TITLE --log FILE --archive DIR --stop-file FILE [--seed N]
//              [--no-structure]

#include "events/event_editing.h"
#include "events/event_file.h"
#include "events/record_renumbering.h"
#include "events/scheduler.h"
#include "foundation/text_helpers.h"
#include "htmlforms/database_design.h"
#include "store/definition_file.h"
#include "store/record_edits.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <optional>

using namespace ostrivane;

namespace {

// Runs the whole trial. A workspace and a record model on one database are driven by a 500 ms
// timer, and each tick performs at most one seeded action. Record saves and settings applies are
// scheduled a few ticks ahead, as a user pauses before pressing Save or OK.
class Driver : public QObject
{
public:
    // QString::toUInt reads an absent --seed as 0, so every run without one repeats the same
    // sequence of actions.
    Driver(const QCommandLineParser &args, QObject *parent = nullptr)
        : QObject(parent), m_random(args.value(QStringLiteral("seed")).toUInt()), m_log(args.value(QStringLiteral("log"))),
          m_archive(args.value(QStringLiteral("archive"))), m_stopFile(args.value(QStringLiteral("stop-file"))),
          m_title(args.value(QStringLiteral("database")).toUtf8()),
          m_structureSaves(!args.isSet(QStringLiteral("no-structure")))
    {
        // Unbuffered append: each line reaches the file as soon as it is written, so the checker
        // can read the log of a process that is still running or was killed.
        m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        QDir().mkpath(m_archive);
        m_workspace.open(args.value(QStringLiteral("data-dir")));
        m_workspace.startWatching();
        const std::optional<store::DatabaseEntry> entry =
            store::FindDatabase(m_workspace.settings().databasesFolder(), m_title);
        if (!entry) {
            log("error", QStringLiteral("no database %1").arg(QString::fromUtf8(m_title)));
            // Queued, because QCoreApplication::exit has no effect before the event loop runs;
            // app.exec() in main then returns 2 at once. Returning here also leaves the timer
            // unstarted.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(2); });
            return;
        }
        m_definition = entry->definitionPath;
        // The view follows what the check appends, as the database view does.
        connect(&m_workspace, &workspace::Workspace::recordsChanged, this, [this](const QString &path) {
            // An empty path may mean this database, so only a signal naming another file is
            // ignored.
            if (!path.isEmpty() && path != m_definition)
                return;
            // followFile brings in what the check appended. A file that changed under unsaved
            // edits is logged as diverged.
            if (m_model.followFile() == workspace::RecordTableModel::FileFollow::Diverged)
                log("diverged", QStringLiteral("the file changed under unsaved edits"));
        });
        // The first load logs the starting field captions, so the checker knows the layout from
        // the start.
        reload(QStringLiteral("start"));
        connect(&m_timer, &QTimer::timeout, this, &Driver::tick);
        m_timer.start(500);
    }

private:
    void log(const char *what, const QString &details = {})
    {
        // Milliseconds since the epoch, divided by 1000 and printed with three decimals, so lines
        // from both processes can be ordered to the millisecond.
        const QString line = QStringLiteral("%1 %2 %3\n")
                                 .arg(QDateTime::currentMSecsSinceEpoch() / 1000.0, 0, 'f', 3)
                                 .arg(QLatin1String(what), details);
        m_log.write(line.toUtf8());
    }

    // Caption matching ignores case. A result of -1 means the layout has no such field, and
    // callers then skip their action.
    int column(const char *caption) const
    {
        const QStringList captions = m_model.fieldCaptions();
        for (int i = 0; i < captions.size(); ++i)
            if (captions.at(i).compare(QLatin1String(caption), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // Reloading throws away unsaved edits. Deletions still waiting for a save are forgotten and
    // never logged as deleted, and any scheduled save is cancelled.
    void reload(const QString &why)
    {
        m_model.load(m_definition);
        m_pendingDeletes.clear();
        m_saveAt = -1;
        log("fields", m_model.fieldCaptions().join(QLatin1Char(',')) + QStringLiteral(" (") + why + QLatin1Char(')'));
    }

    // One action per tick, in this priority: the stop file, then a due record save, then a due
    // settings apply, then a random roll.
    void tick()
    {
        ++m_ticks;
        if (QFile::exists(m_stopFile)) {
            finish();
            return;
        }
        if (m_saveAt >= 0 && m_ticks >= m_saveAt) {
            saveRecords();
            return;
        }
        if (m_settingsAt >= 0 && m_ticks >= m_settingsAt) {
            applySettings();
            return;
        }
        // A roll of 0-39 edits (40%), 40-45 deletes (6%), 46-48 saves the structure (3%), 49-53
        // saves the auto-reply (5%), 54-58 opens the settings (5%) and 59-99 does nothing (41%).
        const quint32 roll = m_random.bounded(100);
        if (roll < 40)
            editValue();
        else if (roll < 46)
            deleteRecords();
        else if (roll < 49) {
            // With --no-structure this 3% band stays idle instead of going to another action, so
            // the odds of the other actions do not change.
            if (m_structureSaves)
                saveStructure();
        }
        else if (roll < 54)
            saveEvent();
        else if (roll < 59)
            openSettings();
    }

    void editValue()
    {
        const int field = column("Message");
        // An edit needs a Message field and at least one row.
        if (m_model.rowCount() == 0 || field < 0)
            return;
        const int row = int(m_random.bounded(m_model.rowCount()));
        m_model.setValue(row, field, QStringLiteral("edited %1").arg(++m_edits));
        // Only the first unsaved change schedules the save, 1 to 4 ticks (0.5 to 2 s) ahead. Later
        // edits are saved with it.
        if (m_saveAt < 0)
            m_saveAt = m_ticks + 1 + int(m_random.bounded(4));
    }

    void deleteRecords()
    {
        const int serial = column("Serial");
        // At least three rows, so deleting two still leaves one.
        if (m_model.rowCount() < 3 || serial < 0)
            return;
        QList<int> rows;
        // One or two picks. A repeated pick is dropped, so two picks of the same row delete a
        // single record.
        const int count = 1 + int(m_random.bounded(2));
        for (int i = 0; i < count; ++i) {
            const int row = int(m_random.bounded(m_model.rowCount()));
            if (!rows.contains(row))
                rows.append(row);
        }
        // Serials are read before removeRecords, while these row numbers still point at the chosen
        // records.
        for (int row : rows)
            m_pendingDeletes.append(m_model.value(row, serial));
        m_model.removeRecords(rows);
        if (m_saveAt < 0)
            m_saveAt = m_ticks + 1 + int(m_random.bounded(4));
    }

    void saveRecords()
    {
        // Cleared first, so a refused or empty save is not retried on every tick.
        m_saveAt = -1;
        if (!m_model.isModified())
            return;
        const foundation::Status saved = m_workspace.saveRecordEdits(m_model);
        if (saved) {
            log("saved", QStringLiteral("%1 rows").arg(m_model.rowCount()));
            // Deletions are logged only once a save has written them, so the checker never counts
            // a removal that a refused save discarded.
            for (const QString &serial : std::as_const(m_pendingDeletes))
                log("deleted", serial);
            m_pendingDeletes.clear();
            return;
        }
        // These three refusals, the record file replaced, the structure changed or a send run in
        // progress, are what the command line working beside the view is expected to cause. Any
        // other failure is logged as an error.
        const bool expected = saved.code() == store::RecordFileReplaced || saved.code() == store::RecordStructureChanged
            || saved.code() == events::SendRunInProgress;
        log(expected ? "refused" : "error", QStringLiteral("record save: ") + saved.message().simplified());
        // As a user dismissing the refusal would, the view reloads the file and drops its edits.
        reload(QStringLiteral("after a refused save"));
    }

    void saveStructure()
    {
        // The user saves the view's edits before redesigning, as the program asks them to.
        if (m_model.isModified())
            saveRecords();
        htmlforms::FieldList list;
        if (!htmlforms::OpenDatabaseFields(m_definition, list)) {
            log("error", QStringLiteral("structure: the definition does not read"));
            return;
        }
        // Captured before the toggle below changes list.rows.
        QStringList before;
        for (const htmlforms::FieldRow &row : list.rows)
            before.append(QString::fromUtf8(row.field));
        // Toggle a "Note" field every other time; otherwise the same fields again.
        if (m_random.bounded(2) == 0) {
            // A present Note is removed and an absent one is added, so successive toggles
            // alternate between the two layouts.
            auto note = std::find_if(list.rows.begin(), list.rows.end(),
                                     [](const htmlforms::FieldRow &row) { return row.field == "Note"; });
            if (note != list.rows.end())
                list.rows.erase(note);
            else
                list.rows.push_back(htmlforms::NewFieldRow("Note"));
        }
        const QString backup = store::BackupFilePath(m_definition);
        const foundation::Result<QString> saved = m_workspace.saveDatabaseDesign(m_title, list);
        if (!saved) {
            // A send run of the command line holds the folder: the user is told and saves later.
            const bool expected = saved.status().code() == events::SendRunInProgress;
            log(expected ? "refused" : "error", QStringLiteral("structure: ") + saved.message().simplified());
            return;
        }
        QStringList after;
        for (const htmlforms::FieldRow &row : list.rows)
            after.append(QString::fromUtf8(row.field));
        // The next structure save replaces the backup: it is kept aside for the checker, with
        // the layout its records have.
        QString archived = QStringLiteral("-");
        // The backup exists only if the save had a record file to move aside.
        if (QFile::exists(backup)) {
            // Archive names count up as 0001.bak, 0002.bak and so on, so no backup is lost. A
            // failed rename still logs the structure line with the name that was meant.
            archived = QStringLiteral("%1.bak").arg(++m_backups, 4, 10, QLatin1Char('0'));
            if (!QFile::rename(backup, m_archive + QLatin1Char('/') + archived))
                log("error", QStringLiteral("structure: the backup could not be kept aside"));
        }
        log("structure", QStringLiteral("archive=%1 before=%2 after=%3")
                             .arg(archived, before.join(QLatin1Char(',')), after.join(QLatin1Char(','))));
    }

    void saveEvent()
    {
        const QString folder = m_workspace.settings().eventsFolder();
        const QStringList names = events::EventFileNames(folder);
        // Only an existing auto-reply file is rewritten; with none, the step does nothing.
        if (names.isEmpty())
            return;
        events::EventRequest request;
        request.definitionPath = m_definition;
        // A counter in the subject makes each save's content differ from the last.
        request.subject = QByteArrayLiteral("Thank you for your message (") + QByteArray::number(++m_eventSaves) + ')';
        request.text = QByteArrayLiteral("Dear %Name%, thank you for writing. We answer within a day.");
        foundation::Result<events::EventDraft> draft = events::BuildEventDraft(request);
        if (!draft) {
            log("error", QStringLiteral("event: ") + draft.status().message().simplified());
            return;
        }
        // The draft is pointed at the first event file, so each save replaces that file instead of
        // adding one.
        draft.value().filePath = foundation::JoinPath(folder, names.first());
        const foundation::Result<QString> written = m_workspace.writeEvent(draft.value());
        if (written)
            log("event", written.value());
        else
            log("error", QStringLiteral("event: ") + written.status().message().simplified());
    }

    void openSettings()
    {
        // The dialog is filled now and its OK pressed a little later.
        m_shown = m_workspace.settings();
        m_shownConnection = m_workspace.connection();
        // Applying this snapshot 1 to 4 ticks later leaves a window in which the settings can
        // change under the open dialog.
        m_settingsAt = m_ticks + 1 + int(m_random.bounded(4));
    }

    void applySettings()
    {
        // Cleared first, so a failed apply is not repeated on each tick.
        m_settingsAt = -1;
        foundation::Settings edited = m_shown;
        const QByteArray name = QByteArrayLiteral("Soak Shop ") + QByteArray::number(++m_settingsSaves);
        edited.SenderName = name;
        const foundation::Status applied =
            m_workspace.applySettings(edited, m_shownConnection, nullptr, &m_shown, &m_shownConnection);
        if (applied)
            log("settings", QStringLiteral("SenderName=") + QString::fromUtf8(name));
        else
            log("error", QStringLiteral("settings: ") + applied.message().simplified());
    }

    // Work the user started is finished before closing. Unsaved edits are saved and an open dialog
    // is confirmed, so the log holds every change the checker should expect.
    void finish()
    {
        m_timer.stop();
        if (m_model.isModified())
            saveRecords();
        if (m_settingsAt >= 0)
            applySettings();
        if (const foundation::Status closed = m_workspace.close(); !closed)
            log("error", QStringLiteral("close: ") + closed.message().simplified());
        log("end");
        // Exits with 0 even when the close failed; that failure shows only as an error line.
        QCoreApplication::exit(0);
    }

    QRandomGenerator m_random;
    QFile m_log;
    QString m_archive;
    QString m_stopFile;
    QByteArray m_title;
    bool m_structureSaves = true;
    workspace::Workspace m_workspace;
    workspace::RecordTableModel m_model;
    QString m_definition;
    QTimer m_timer;
    // Serials removed in the view but not yet saved; a successful save or a reload clears them.
    QStringList m_pendingDeletes;
    // The settings as the open dialog shows them, kept until its OK is applied.
    foundation::Settings m_shown;
    foundation::ConnectionSettings m_shownConnection;
    int m_ticks = 0;
    // Tick at which unsaved record edits are saved; -1 when no save is due. m_settingsAt works the
    // same way for the dialog.
    int m_saveAt = -1;
    int m_settingsAt = -1;
    int m_edits = 0;
    int m_backups = 0;
    int m_eventSaves = 0;
    int m_settingsSaves = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // Each option takes a value. Only --seed may be left out.
    for (const char *name : {"data-dir", "database", "log", "archive", "stop-file", "seed"})
        parser.addOption(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value")));
    // Leaves structure saves out, to look at the other steps on their own.
    parser.addOption(QCommandLineOption(QStringLiteral("no-structure")));
    parser.process(app);
    for (const char *name : {"data-dir", "database", "log", "archive", "stop-file"})
        if (parser.value(QLatin1String(name)).isEmpty()) {
            std::fprintf(stderr, "soak_desktop: --%s is needed\n", name);
            // Exit code 2, the same code the Driver uses for a database that is not found.
            return 2;
        }
    // Driver does all of its setup in its constructor and lives on main's stack for the whole
    // event loop.
    Driver driver(parser);
    return app.exec();
}
