// The desktop program's frame as a user meets it: start-up on a fresh data folder, the toolbar
// and timer choices kept across a restart, the mail-check minute counter, view switching, the
// welcome window's choices and the shutdown's Cancel; the window's fit on a small screen and its
// layout kept across a restart, the keyboard, commands following the selection, the icons.

#include "mnemonics.h"
#include "events/event_file.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "ui/shell/desktop_program.h"
#include "ui/panes/database_view.h"
#include "ui/panes/events_pane.h"
#include "ui/panes/form_posts_pane.h"
#include "ui/panes/unread_files_bar.h"
#include "ui/shell/main_window.h"
#include "workspace/event_list_model.h"
#include "workspace/mail_runs.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include "modal_answerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QWizard>
#include <QtTest>

#include <functional>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::workspace;
using namespace ostrivane::ui;
using namespace ostrivane::testing;

namespace {

// A data folder whose settings file exists, changed as the test needs.
void prepareFolder(const QString &folder, const std::function<void(Settings &)> &change)
{
    // The first-run repairs give the folder a settings record before it is changed and saved.
    // ShowWelcome is cleared ahead of the change, so a test that wants the welcome window sets it
    // back inside change, as welcomeChoices does. A failing check here returns from this helper
    // only, and the caller goes on.
    Workspace workspace;
    workspace.open(folder);
    QVERIFY(workspace.runFirstRunRepairs());
    workspace.settings().ShowWelcome = false;
    change(workspace.settings());
    // The saved settings are what each DesktopProgram built on this folder reads when it starts.
    QVERIFY(workspace.saveSettings());
}

// Click the button of that caption; a window without one is closed (the test then fails).
bool clickButton(QWidget *window, const QString &text)
{
    // Captions are compared with their '&' marks removed, so "&Run Ostrivane" matches "Run
    // Ostrivane". The first matching button in findChildren order is the one clicked.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return true;
        }
    }
    // Rejecting the window ends its modal loop, so start-up can go on instead of waiting. The
    // false result is what welcomeChoices checks through its clicked flag.
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->reject();
    return false;
}

// A message event and a form-post log, enough for the panes to list one row each.
void writeEventAndFormPost(const QString &folder)
{
    // A Workspace of its own gives the events and form-posts folders without starting the program.
    // Its settings are read-only here, and nothing is saved.
    Workspace workspace;
    workspace.open(folder);
    const Settings &settings = workspace.settings();
    // The array holds EventValueCount values in the order EventFileText expects. The first value
    // targets every recipient of a database, with a greeting that uses the %Name% field.
    const std::array<QByteArray, EventValueCount> values = {
        AllDatabaseRecipients, "", "Thank you", "", "Dear %Name%, thanks.", "/nowhere/Orders.ddb",
        "Base64", "3", "Multiple-Recipient", "", "Check on Demand", "Active", ""};
    // The event file is the kind line, SendNowKind with a CRLF, followed by the values.
    QFile event(JoinPath(settings.eventsFolder(), QStringLiteral("00000000.evt")));
    QVERIFY(event.open(QIODevice::WriteOnly));
    event.write(EventFileText(SendNowKind + "\r\n", values));
    event.close();
    // The log is header lines, an empty line, and then one field line. That field line matches
    // "DatabaseFields: 1". The date comes from the workspace's clock rather than being fixed, so
    // the post counts as today's whenever the test runs.
    QFile log(JoinPath(settings.formPostsFolder(), QStringLiteral("00000000.msg")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // Received today, so Today's list shows it.
    log.write("Database: Orders\r\nDatabaseFields: 1\r\nTimeReceived: 10:00\r\nDateReceived: "
              + workspace.clock().shortDateText() + "\r\nMessageState: Normal\r\n\r\nName=Ann\r\n");
}

using ostrivane::testing::mnemonicOf;

// Every shown entry of a menu (or of the menu bar) has a mnemonic no other entry of it has;
// the problems found are added to the list.
void checkMnemonics(const QString &where, const QList<QAction *> &entries, QStringList &problems)
{
    // taken maps each letter to the first entry that claimed it, so a clash report names both the
    // earlier entry and the later one.
    QHash<QChar, QString> taken;
    for (const QAction *entry : entries) {
        // Separators and hidden entries are skipped before the submenu step, so a hidden entry may
        // share a letter, and its submenu is not checked.
        if (entry->isSeparator() || !entry->isVisible())
            continue;
        // mnemonicOf returns a null QChar when the text has no mnemonic. That case is reported
        // rather than treated as a letter.
        const QChar letter = mnemonicOf(entry->text());
        if (letter.isNull())
            problems << QStringLiteral("%1: \"%2\" has no mnemonic").arg(where, entry->text());
        else if (taken.contains(letter))
            problems << QStringLiteral("%1: \"%2\" and \"%3\" share %4")
                            .arg(where, taken[letter], entry->text(), letter);
        else
            taken.insert(letter, entry->text());
        // Each submenu is checked with a fresh taken map, because a letter needs to be unique only
        // among the entries of one menu. The path grows, for example "menu bar > &File", so a
        // report says where it was found.
        if (entry->menu())
            checkMnemonics(where + QStringLiteral(" > ") + entry->text(), entry->menu()->actions(), problems);
    }
}

// Widths are listed by logical section index, so two runs compare column by column of the model.
// This holds even if a user moved columns. A hidden section counts with its size.
QList<int> columnWidths(const QTableView *list)
{
    QList<int> widths;
    for (int column = 0; column < list->horizontalHeader()->count(); ++column)
        widths << list->horizontalHeader()->sectionSize(column);
    return widths;
}

} // namespace

// Each private slot is one test. Every test builds its own DesktopProgram on its own
// QTemporaryDir, with Timers::Manual so that no timer fires on its own, and closes the main window
// before it ends.
class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstRunShowsTheSettingsDialogBeforeTheMainWindowAndSavesOnClose()
    {
        // The "/data" folder does not exist yet, so the program meets a folder with no settings at
        // all.
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/data");
        // The flag starts true, so the later check passes only if the settings dialog really came
        // up and, at that moment, found no visible main window.
        bool mainWindowShownDuringDialog = true;
        // running is set after construction but before start(), and the answerer is called only
        // during start(). The pointer is therefore never null when it is used.
        DesktopProgram *running = nullptr;
        ModalAnswerer answers([&](QWidget *modal) {
            if (modal->windowTitle() == QStringLiteral("Please enter and check these Settings"))
                mainWindowShownDuringDialog = running->mainWindow() && running->mainWindow()->isVisible();
            // Every window that comes up, the settings dialog and the welcome window alike, is
            // rejected. So the settings are never confirmed by the user.
            qobject_cast<QDialog *>(modal)->reject();
        });
        DesktopProgram program(folder, DesktopProgram::Timers::Manual);
        running = &program;
        program.start();
        // titles() lists the modal windows in the order they appeared. value() returns an empty
        // string for a missing index, so an absent window gives a failed comparison rather than a
        // crash.
        QCOMPARE(answers.titles().value(0), QStringLiteral("Please enter and check these Settings"));
        QVERIFY(!mainWindowShownDuringDialog);
        QCOMPARE(answers.titles().value(1), QStringLiteral("Welcome!"));
        QVERIFY(program.mainWindow()->isVisible());

        // close() returns true when the window accepted the close. Only then is the settings file
        // expected on disk.
        QVERIFY(program.mainWindow()->close());
        QFile file(SettingsFilePath(folder));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file size equals one whole settings record, even though the settings dialog was
        // rejected.
        QCOMPARE(file.size(), qint64(SettingsRecordLength));
    }

    void toolbarsAndTheEventTimerChoiceAreKeptAcrossARestart()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        // An unchanged folder starts with the default choices: every toolbar shown and the event
        // timer running.
        prepareFolder(folder, [](Settings &) {});
        {
            // The inner scope destroys the first program before the second one reads the same
            // folder. So the second program sees only what the close wrote.
            DesktopProgram program(folder, DesktopProgram::Timers::Manual);
            program.start();
            MainWindow &window = *program.mainWindow();
            QVERIFY(window.eventTimer().isActive());
            window.action("toggleEventsToolbar")->trigger();
            window.action("toggleMainToolbar")->trigger();
            // Choosing Inactive stops the timer at once, without a restart.
            window.action("timerInactive")->trigger();
            QVERIFY(!window.eventTimer().isActive());
            QVERIFY(window.close());
        }
        DesktopProgram program(folder, DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        QVERIFY(!window.action("toggleEventsToolbar")->isChecked());
        QVERIFY(!window.eventsToolBar()->isVisibleTo(&window));
        QVERIFY(!window.mainToolBar()->isVisibleTo(&window));
        // The forms toolbar was not touched, so it must come back shown. Only the toggled toolbars
        // are remembered as hidden.
        QVERIFY(window.action("toggleFormsToolbar")->isChecked());
        QVERIFY(window.formsToolBar()->isVisibleTo(&window));
        // A remembered Inactive keeps the timer stopped, start-up notwithstanding.
        QVERIFY(window.action("timerInactive")->isChecked());
        QVERIFY(!window.eventTimer().isActive());
        // Active restarts the timer right away in the running program.
        window.action("timerActive")->trigger();
        QVERIFY(window.eventTimer().isActive());
        window.close();
    }

    void theMailCheckComesEveryIntervalAndAManualCheckDoesNotMoveIt()
    {
        QTemporaryDir dir;
        // A ten-minute interval with periodic checks on, so the timer asks for a mailbox check
        // every tenth tick.
        prepareFolder(dir.path(), [](Settings &settings) {
            settings.CheckPeriodically = true;
            settings.CheckIntervalMinutes = 10;
        });
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        // The spy counts each mailboxCheckRequested, whether it comes from the timer or from the
        // menu.
        QSignalSpy checks(&window, &MainWindow::mailboxCheckRequested);
        // With manual timers, each tick() stands for one minute. Minutes 1 to 5 stay short of the
        // interval, so no check is requested.
        for (int minute = 1; minute <= 5; ++minute)
            window.mailCheckTimer().tick();
        QCOMPARE(checks.count(), 0);
        window.action("sendAndReceive")->trigger(); // by hand, in between
        QCOMPARE(checks.count(), 1);
        // No POP3 host is set: the check ends at once and says why.
        QTRY_VERIFY(!window.mailRuns().checkRunning());
        QVERIFY(!window.statusText().isEmpty());
        // Counting went on from start-up: had the manual check restarted the count, the timer
        // check would come at minute 15, not at minute 10.
        for (int minute = 6; minute <= 9; ++minute)
            window.mailCheckTimer().tick();
        QCOMPARE(checks.count(), 1);
        window.mailCheckTimer().tick(); // ten minutes after start-up
        QCOMPARE(checks.count(), 2);
        window.close();
    }

    // Each splash line names what start-up reads while it shows: the form posts, the events
    // and the shown database's records are each read under their own line, not under another's.
    void theSplashNamesWhatStartUpLoadsAtThatTime()
    {
        QTemporaryDir dir;
        // CurrentView 1 starts the program in the Databases view, which the last comparison
        // confirms. In that view the records are read during start-up.
        prepareFolder(dir.path(), [](Settings &settings) { settings.CurrentView = 1; });
        writeEventAndFormPost(dir.path());
        {
            // A separate Workspace writes the "Orders" database with one field, Name, and three
            // records. Its scope ends before the program opens the folder.
            Workspace workspace;
            workspace.open(dir.path());
            const Result<QString> saved =
                store::SaveStructure(workspace.settings().databasesFolder(), "Orders", {{"Name", 0}});
            QVERIFY(saved.ok());
            // One AppendCache is shared by the three appends to the same record file.
            store::AppendCache cache;
            for (const QByteArray name : {"Ann", "Bob", "Cy"})
                QVERIFY(store::AppendRecord(store::RecordFilePath(saved.value()), 1, {name}, cache).ok());
        }
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        // Per splash line, what the main window had read when it appeared: form posts, events,
        // records listed (-1: no main window yet).
        QStringList lines;
        QList<std::array<int, 3>> listed;
        // The slot runs during start(), once per splash line, and it captures the program by
        // reference. Each call records the line and the row counts of the three panes at that
        // moment.
        connect(&program, &DesktopProgram::startUpStatusShown, this, [&](const QString &text) {
            lines << text;
            const MainWindow *window = program.mainWindow();
            listed << (window ? std::array<int, 3>{window->formPostsPane()->shownModel().rowCount(),
                                                   window->eventsPane()->model().rowCount(),
                                                   window->databaseView()->model().rowCount()}
                              : std::array<int, 3>{-1, -1, -1});
        });
        program.start();
        QCOMPARE(lines, QStringList({QStringLiteral("Loading Preferences. . ."), QStringLiteral("Loading Form Posts. . ."),
                                     QStringLiteral("Loading Message Events. . ."), QStringLiteral("Loading Toolbars. . ."),
                                     QStringLiteral("Loading Databases. . ."), QStringLiteral("Loading Interface. . .")}));
        // Each count becomes nonzero on the line after its own. For example, "Loading Form Posts"
        // sees 0 posts and "Loading Message Events" sees 1, so a post is read while its own line
        // shows. The three records appear only by "Loading Interface", after "Loading Databases".
        const QList<std::array<int, 3>> expected = {
            {-1, -1, -1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 3}};
        QCOMPARE(listed, expected);
        QCOMPARE(program.mainWindow()->currentView(), MainWindow::View::Databases);
        program.mainWindow()->close();
    }

    void hidingTheDatabasesToolbarShowsTheDatabasesViewFirst()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &) {});
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        // Without a remembered choice, the window starts in the forms and events view. switchView
        // is then named after the other view.
        QCOMPARE(window.currentView(), MainWindow::View::FormsEvents);
        QCOMPARE(window.action("switchView")->text(), QStringLiteral("View/Edit Database"));
        window.action("toggleDatabasesToolbar")->trigger();
        QCOMPARE(window.currentView(), MainWindow::View::Databases);
        QVERIFY(!window.databaseToolBar()->isVisibleTo(&window));
        // Hiding the toolbar is written into the workspace settings at once, at index 2 of
        // ToolbarVisible, before any close.
        QVERIFY(!program.workspace().settings().ToolbarVisible[2]);
        QCOMPARE(window.action("switchView")->text(), QStringLiteral("View Forms/Events"));
        // The toolbar button and the Database menu switch back and forth.
        window.action("switchView")->trigger();
        QCOMPARE(window.currentView(), MainWindow::View::FormsEvents);
        // viewEditDatabases, from the Database menu, leads to the same view as switchView.
        // viewDatabases stays checked to show which view is in sight.
        window.action("viewEditDatabases")->trigger();
        QCOMPARE(window.currentView(), MainWindow::View::Databases);
        QVERIFY(window.action("viewDatabases")->isChecked());
        window.close();
    }

    void welcomeChoices_data()
    {
        QTest::addColumn<QString>("button");
        // view is compared as an int with currentView(): 0 for forms and events, and 1 for the
        // Databases view, as the "maintain" row shows.
        QTest::addColumn<int>("view");
        QTest::addColumn<QStringList>("modals");   // the windows that came up after the welcome window
        QTest::newRow("run") << QStringLiteral("Run Ostrivane") << 0 << QStringList();
        QTest::newRow("maintain") << QStringLiteral("Maintain a Database") << 1 << QStringList();
        // The import choice opens its type dialog once the welcome window has closed. The answerer
        // rejects that dialog.
        QTest::newRow("import") << QStringLiteral("Import a Mailbox") << 0
                                << QStringList{QStringLiteral("Import Mailbox (select type)")};
        // No database yet: the composer offers the wizard first.
        QTest::newRow("message") << QStringLiteral("Create a Message") << 0
                                 << QStringList{QStringLiteral("Brumel Ostrivane")};
        // The wizard is not modal, so it adds no title; it is checked through findChild instead.
        QTest::newRow("database") << QStringLiteral("Create a Database") << 0 << QStringList();
    }

    void welcomeChoices()
    {
        QFETCH(QString, button);
        QFETCH(int, view);
        QFETCH(QStringList, modals);
        QTemporaryDir dir;
        // ShowWelcome is set back to true after prepareFolder cleared it, so the welcome window
        // comes up.
        prepareFolder(dir.path(), [](Settings &settings) { settings.ShowWelcome = true; });
        bool clicked = false;
        // Only the welcome window gets the button from the data row. Every dialog that follows it
        // is rejected, so start-up never blocks.
        ModalAnswerer answers([&](QWidget *modal) {
            if (modal->windowTitle() == QStringLiteral("Welcome!"))
                clicked = clickButton(modal, button);
            else if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        // The choice acted on after the welcome window closed.
        QCOMPARE(answers.titles(), QStringList{QStringLiteral("Welcome!")} + modals);
        QVERIFY2(clicked, qPrintable(button));
        MainWindow &window = *program.mainWindow();
        QCOMPARE(int(window.currentView()), view);
        // "Create a Database" opens the wizard, not waiting for it.
        auto *wizard = window.findChild<QWizard *>();
        // Only "Create a Database" must leave a visible wizard. Every other row must have none or
        // a hidden one.
        QCOMPARE(wizard && wizard->isVisible(), button == QLatin1String("Create a Database"));
        // A choice made in the welcome window leaves ShowWelcome on, so the window comes up again
        // at the next start.
        QVERIFY(program.workspace().settings().ShowWelcome);
        window.close();
    }

    void theWindowFitsASmallScreenAndComesBackAsItWasLeft()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &) {});
        {
            Workspace workspace;
            workspace.open(dir.path());
            // The database has two fields, Name and City. The table shows three columns for them,
            // as checked further on.
            QVERIFY(store::SaveStructure(workspace.settings().databasesFolder(), "Orders", {{"Name", 0}, {"City", 0}})
                        .ok());
        }
        // The offscreen screen (800x800) is smaller than the size the window would like.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // On failure, the frame and screen rectangles are logged so that the report shows by how
        // much the window overflows.
        const auto fits = [&area](const MainWindow &window) {
            if (area.contains(window.frameGeometry()))
                return true;
            qWarning() << "window" << window.frameGeometry() << "on" << area;
            return false;
        };
        QList<int> events;
        QList<int> forms;
        QList<int> records;
        int formsHeight = 0;
        {
            DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
            program.start();
            MainWindow &window = *program.mainWindow();
            QVERIFY(fits(window));
            // 1920x1080 at scale 2 leaves 960x540: the bars of the window must still be in sight.
            const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
            QVERIFY2(least.width() <= 960 && least.height() <= 540,
                     qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
            // Each database keeps the widths of its own columns.
            window.ShowView(MainWindow::View::Databases);
            QTableView *table = window.databaseView()->table();
            QCOMPARE(table->horizontalHeader()->count(), 3);
            // The columns fill the list: the last one takes what the others leave.
            QVERIFY(table->horizontalHeader()->length() >= table->viewport()->width());
            table->horizontalHeader()->resizeSection(1, 177);
            // Only the first two widths are kept, because the last column stretches and its width
            // depends on the window.
            records = columnWidths(table).mid(0, 2); // the last column takes the rest
            window.ShowView(MainWindow::View::FormsEvents);
            // showNormal comes before setGeometry so a maximized window does not ignore the size.
            // The second run then checks that it is not maximized.
            window.showNormal();
            window.setGeometry(40, 30, 700, 500);
            auto *splitter = window.findChild<QSplitter *>(QStringLiteral("formsEventsSplitter"));
            // The first pane gets 120 pixels and the second gets the rest. The value read back is
            // stored because the splitter may adjust a requested size.
            splitter->setSizes({120, splitter->height() - 120});
            formsHeight = splitter->sizes().value(0);
            window.eventsPane()->list()->horizontalHeader()->resizeSection(0, 150);
            // Setting one section in each list gives a width that differs from the default, so
            // restoring it is actually tested.
            window.formPostsPane()->list()->horizontalHeader()->resizeSection(1, 133);
            events = columnWidths(window.eventsPane()->list());
            forms = columnWidths(window.formPostsPane()->list());
            QVERIFY(window.close());
        }
        {
            DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
            program.start();
            MainWindow &window = *program.mainWindow();
            QVERIFY(!window.isMaximized());
            QCOMPARE(window.geometry().size(), QSize(700, 500));
            auto *splitter = window.findChild<QSplitter *>(QStringLiteral("formsEventsSplitter"));
            QCOMPARE(splitter->sizes().value(0), formsHeight);
            QCOMPARE(columnWidths(window.eventsPane()->list()), events);
            QCOMPARE(columnWidths(window.formPostsPane()->list()), forms);
            window.ShowView(MainWindow::View::Databases);
            QCOMPARE(columnWidths(window.databaseView()->table()).mid(0, 2), records);
            window.ShowView(MainWindow::View::FormsEvents);
            // Left larger than this screen (on another one, at another scale): brought within it.
            window.resize(1900, 1000);
            QVERIFY(window.close());
        }
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        QVERIFY(fits(window));
        // Each bar's rectangle is mapped to window coordinates and must lie inside the window's
        // own rectangle. That means no bar is cut off at an edge.
        for (QWidget *bar : {static_cast<QWidget *>(window.menuBar()), static_cast<QWidget *>(window.mainToolBar()),
                             static_cast<QWidget *>(window.statusBar())})
            QVERIFY2(window.rect().contains(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size())),
                     bar->metaObject()->className());
        window.close();
    }

    void everyMenuHasUniqueMnemonics()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &) {});
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        QStringList problems;
        checkMnemonics(QStringLiteral("menu bar"), window.menuBar()->actions(), problems);
        // In each view, the letters of the labels and buttons in sight (the filter box, the bars
        // over the lists, the status bar's button) are the menu bar's own too.
        window.show();
        // Giving each bar a reason fills it with text, so its labels and buttons count among the
        // letters in sight.
        const QList<UnreadFilesBar *> bars = window.findChildren<UnreadFilesBar *>();
        QCOMPARE(bars.size(), 3); // over the form posts, the events and the records
        for (UnreadFilesBar *bar : bars)
            bar->setReasons({QStringLiteral("a file: cannot be read")});
        // The status bar's buttons are shown by hand, because normally they appear only after a
        // failed run.
        for (QPushButton *button : window.statusBar()->findChildren<QPushButton *>())
            button->show(); // the failure's details, in sight after a failed run
        for (MainWindow::View view : {MainWindow::View::FormsEvents, MainWindow::View::Databases}) {
            window.ShowView(view);
            // taken starts anew in each view, seeded with the menu bar's own letters. So a label
            // can clash with a menu title or with another label in sight.
            QHash<QChar, QString> taken;
            for (const QAction *entry : window.menuBar()->actions())
                if (entry->isVisible() && !mnemonicOf(entry->text()).isNull())
                    taken.insert(mnemonicOf(entry->text()), entry->text());
            QList<QPair<QString, QWidget *>> shown;
            for (QLabel *label : window.findChildren<QLabel *>())
                shown.append({label->text(), label});
            for (QAbstractButton *button : window.findChildren<QAbstractButton *>())
                shown.append({button->text(), button});
            for (const auto &[text, widget] : shown) {
                const QChar letter = mnemonicOf(text);
                // isVisibleTo(&window) skips widgets that belong to the other view or are hidden,
                // even when they have a mnemonic.
                if (letter.isNull() || !widget->isVisibleTo(&window))
                    continue;
                if (taken.contains(letter))
                    problems << QStringLiteral("view %1: \"%2\" and \"%3\" share %4")
                                    .arg(int(view)).arg(taken[letter], text, letter);
                else
                    taken.insert(letter, text);
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        window.close();
    }

    void keyboardLeavesListsAndMovesBetweenPanes()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &) {});
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        QTableView *forms = window.formPostsPane()->list();
        QTableView *events = window.eventsPane()->list();
        // With Tab navigation off, Tab moves the focus out of a table instead of moving between
        // its cells.
        for (QTableView *list : {forms, events, window.databaseView()->table()})
            QVERIFY2(!list->tabKeyNavigation(), qPrintable(list->objectName()));
        // The panes' toolbar buttons are in the Tab order, so a command without a menu entry is
        // reachable too.
        for (QToolBar *toolbar : {window.formsToolBar(), window.eventsToolBar(), window.databaseToolBar()})
            for (QToolButton *button : toolbar->findChildren<QToolButton *>())
                if (button->defaultAction() && !button->defaultAction()->isSeparator())
                    QVERIFY2(button->focusPolicy() & Qt::TabFocus, qPrintable(button->defaultAction()->toolTip()));
        // The window opens with the keyboard in its first list.
        QCOMPARE(window.focusWidget(), static_cast<QWidget *>(forms));

        QAction *next = window.action("nextPane");
        QAction *previous = window.action("previousPane");
        QVERIFY(next && previous);
        QCOMPARE(next->shortcut(), QKeySequence(Qt::Key_F6));
        QCOMPARE(previous->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
        // QApplication::focusWidget() follows only the active window, so the window is made active
        // before any focus is compared.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Tab leaves the list for the next control.
        forms->setFocus();
        QTest::keyClick(forms, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != forms);
        // F6 goes round the panes of the view, Shift+F6 back.
        forms->setFocus();
        // The four stops form a cycle: starting from the forms list, the fourth F6 lands on it
        // again.
        const QList<QWidget *> round = {window.eventsStatusChoice(), events, window.formsStatusChoice(), forms};
        for (QWidget *stop : round) {
            next->trigger();
            QCOMPARE(QApplication::focusWidget(), stop);
        }
        // Starting from the forms list, Shift+F6 goes one stop back, to the forms status choice.
        previous->trigger();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window.formsStatusChoice()));
        window.ShowView(MainWindow::View::Databases);
        // In the Databases view, F6 goes round that view's panes: first the database choice, then
        // its table.
        next->trigger();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window.databaseChoice()));
        next->trigger();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window.databaseView()->table()));
        window.close();
    }

    void commandsFollowTheSelection()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &) {});
        writeEventAndFormPost(dir.path());
        // The default answerer records every modal title. The check after Ctrl+D relies on this
        // list staying empty.
        ModalAnswerer answers;
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        EventsPane &eventsPane = *window.eventsPane();
        FormPostsPane &formsPane = *window.formPostsPane();
        // Each pane lists exactly the one row written by writeEventAndFormPost.
        QCOMPARE(eventsPane.list()->model()->rowCount(), 1);
        QCOMPARE(formsPane.list()->model()->rowCount(), 1);
        // The lookup ignores '&' marks. When no entry matches it returns nullptr, which the checks
        // test before reading isEnabled().
        const auto entry = [](QMenu *menu, const QString &text) -> QAction * {
            for (QAction *act : menu->actions())
                if (act->text().remove(QLatin1Char('&')) == text)
                    return act;
            return nullptr;
        };
        // What must follow the selection: the buttons and the menu entries standing for them.
        const QStringList eventButtons = {QStringLiteral("deactivateEvent"), QStringLiteral("clearSentList"),
                                          QStringLiteral("eventInformation"), QStringLiteral("cutEvent"),
                                          QStringLiteral("copyEvent"), QStringLiteral("deleteEvent")};
        const QStringList eventEntries = {QStringLiteral("Open"), QStringLiteral("Cut"), QStringLiteral("Copy"),
                                          QStringLiteral("Delete"), QStringLiteral("Deactivate Event"),
                                          QStringLiteral("Properties")};
        const QStringList formButtons = {QStringLiteral("reprocessFormPost"), QStringLiteral("recycleFormPost"),
                                         QStringLiteral("formPostInformation"), QStringLiteral("cutFormPost"),
                                         QStringLiteral("copyFormPost"), QStringLiteral("deleteFormPost")};
        const QStringList formEntries = {QStringLiteral("Open"), QStringLiteral("Cut"), QStringLiteral("Copy"),
                                         QStringLiteral("Delete"), QStringLiteral("Properties")};
        // A QVERIFY2 that fails inside this lambda returns from the lambda only. The failure is
        // still recorded for the test.
        const auto verifyEnabled = [&](bool eventsSelected, bool formsSelected) {
            for (const QString &name : eventButtons)
                QVERIFY2(eventsPane.command(name.toLatin1().constData())->isEnabled() == eventsSelected,
                         qPrintable(name));
            for (const QString &text : eventEntries) {
                QAction *act = entry(window.eventsMenu(), text);
                QVERIFY2(act && act->isEnabled() == eventsSelected, qPrintable(QStringLiteral("Events > ") + text));
            }
            for (const QString &name : formButtons) {
                // Recycling is for the Old and Deleted lists only.
                const bool expected = formsSelected && name != QLatin1String("recycleFormPost");
                QVERIFY2(formsPane.command(name.toLatin1().constData())->isEnabled() == expected, qPrintable(name));
            }
            for (const QString &text : formEntries) {
                QAction *act = entry(window.formsMenu(), text);
                QVERIFY2(act && act->isEnabled() == formsSelected, qPrintable(QStringLiteral("Forms > ") + text));
            }
        };

        verifyEnabled(false, false);
        QVERIFY(!window.action("open")->isEnabled());
        QVERIFY(!window.action("delete")->isEnabled());
        // Ctrl+D with nothing selected asks nothing.
        window.action("delete")->trigger();
        QVERIFY2(answers.titles().isEmpty(), qPrintable(answers.titles().join(QLatin1Char(','))));

        // The File menu acts on the list that has the focus, the events unless it is the form posts'.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The focus is set before the selection, so the File menu's open and delete follow the
        // events list.
        eventsPane.list()->setFocus();
        eventsPane.list()->selectRow(0);
        verifyEnabled(true, false);
        QVERIFY(window.action("open")->isEnabled());
        QVERIFY(window.action("delete")->isEnabled());
        formsPane.list()->setFocus();
        // With the empty forms list focused, delete turns off even though an event is still
        // selected. The File menu follows the focused list only.
        QVERIFY(!window.action("delete")->isEnabled());
        formsPane.list()->selectRow(0);
        verifyEnabled(true, true);
        QVERIFY(window.action("delete")->isEnabled());
        formsPane.list()->clearSelection();
        verifyEnabled(true, false);
        // open is off again because the focused forms list has no selection, while the event stays
        // selected.
        QVERIFY(!window.action("open")->isEnabled());
        window.close();
    }

    void toolbarIconsAreFoundWithoutADesktopIconTheme()
    {
        const QString desktopTheme = QIcon::themeName();
        // An unknown theme name means no desktop theme can supply the icons, so each icon must
        // come from the program itself.
        QIcon::setThemeName(QStringLiteral("no-such-theme"));
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &) {});
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        QStringList missing;
        for (QToolBar *toolbar :
             {window.mainToolBar(), window.formsToolBar(), window.eventsToolBar(), window.databaseToolBar()}) {
            for (QAction *act : toolbar->actions()) {
                if (act->isSeparator())
                    continue;
                // A theme icon (named), drawn sharp at twice the toolbar's size.
                const QIcon icon = act->icon();
                // A non-empty name() shows that the icon was made from a theme name. The 64x64
                // pixmap must exist at twice the toolbar size.
                if (icon.name().isEmpty() || icon.pixmap(QSize(64, 64)).isNull())
                    missing << act->text();
            }
        }
        window.close();
        // The window is closed and the theme restored before the QVERIFY2, because a failing
        // QVERIFY2 returns at once. Later tests then still get the desktop theme.
        QIcon::setThemeName(desktopTheme);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    void cancelAtTheSaveQuestionKeepsTheProgramOpenAndWritesNothing()
    {
        QTemporaryDir dir;
        // The settings file is read whole before start, so it can be compared byte for byte
        // afterwards.
        prepareFolder(dir.path(), [](Settings &settings) { settings.RemoveDeletedFormsOnExit = true; });
        QFile file(SettingsFilePath(dir.path()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        // Toggling the toolbar makes closing want to save. So an unchanged file after Cancel shows
        // that nothing was written, not that nothing needed writing.
        window.action("toggleFormsToolbar")->trigger(); // a change that closing would save
        // The save question is answered by this function instead of a dialog. Returning false
        // stands for Cancel.
        window.setAskSaveDatabase([] { return false; });
        // close() returns false and the window stays visible, so the program keeps running.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        // Answering true lets the close go through. The file then differs because of the toolbar
        // change.
        window.setAskSaveDatabase([] { return true; });
        QVERIFY(window.close());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() != before);
    }

    // A status text wider than its panel is cut with an ellipsis and whole in the tooltip, cut
    // again when the window widens, and never pushes the progress panel aside.
    void aLongStatusTextIsElidedWithTheWholeTextAsItsTooltip()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &) {});
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        // showNormal comes before resize so a maximized window takes the 640 width.
        window.showNormal();
        window.resize(640, 480);
        auto *status = window.findChild<QLabel *>(QStringLiteral("statusPanel"));
        auto *progress = window.findChild<QLabel *>(QStringLiteral("progressPanel"));
        QVERIFY(status && progress);
        // Five sentences, one plus four repeats, are far wider than a 640-pixel status panel.
        const QString longText = QStringLiteral("There was an error with the POP Server. ")
                               + QStringLiteral("The POP3 server at mail.example.com:110 refused the login. ").repeated(4);
        window.workspace().SetProgressText(QStringLiteral("Checking. . ."));
        window.workspace().SetStatusText(longText);
        // Eliding may wait for layout, so the test polls until the panel's text differs from the
        // long text.
        QTRY_VERIFY(status->text() != longText);
        const QString narrow = status->text();
        QVERIFY2(narrow.endsWith(QChar(0x2026)), qPrintable(narrow));
        // chopped(1) drops the trailing ellipsis. The part left must be the start of the long
        // text, so the cut is only at the end.
        QVERIFY(longText.startsWith(narrow.chopped(1)));
        QCOMPARE(status->toolTip(), longText);
        // statusText() gives back the whole text, not the cut one shown in the panel.
        QCOMPARE(window.statusText(), longText);
        // Both panels in sight, side by side.
        QCOMPARE(progress->text(), QStringLiteral("Checking. . ."));
        QVERIFY(progress->isVisible());
        // The status panel ends left of the progress panel, and the progress panel ends inside the
        // window. So the long text does not push it aside.
        QVERIFY(status->geometry().right() < progress->geometry().left());
        QVERIFY(progress->geometry().right() <= window.width());

        window.resize(1000, 480);
        QTRY_VERIFY(status->text().size() > narrow.size());
        // After widening, the tooltip is empty only if the whole text now fits. Otherwise it still
        // holds the whole text.
        QCOMPARE(status->toolTip(), status->text() == longText ? QString() : longText);
        // A text that fits is shown whole, without a tooltip.
        window.workspace().SetStatusText(QStringLiteral("Sent 2 mails"));
        // A short text is shown at once and whole, so no polling is needed.
        QCOMPARE(status->text(), QStringLiteral("Sent 2 mails"));
        QVERIFY(status->toolTip().isEmpty());
        // The save question is answered yes so that close() is not stopped.
        window.setAskSaveDatabase([] { return true; });
        window.close();
    }
};

// QTEST_MAIN builds the QApplication and runs the private slots in their order. welcomeChoices
// runs once per row of welcomeChoices_data.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
