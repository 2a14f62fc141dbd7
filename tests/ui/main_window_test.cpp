// The desktop program's frame as a user meets it: start-up on a fresh data folder, the toolbar
// and timer choices kept across a restart, the mail-check minute counter, view switching, the
// welcome window's choices and the shutdown's Cancel.

#include "foundation/settings.h"
#include "ui/shell/desktop_program.h"
#include "ui/shell/main_window.h"
#include "workspace/mail_runs.h"
#include "workspace/workspace.h"

#include "modal_answerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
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
    Workspace workspace;
    workspace.open(folder);
    QVERIFY(workspace.runFirstRunRepairs());
    workspace.settings().ShowWelcome = false;
    change(workspace.settings());
    QVERIFY(workspace.saveSettings());
}

// Click the button of that caption; a window without one is closed (the test then fails).
bool clickButton(QWidget *window, const QString &text)
{
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return true;
        }
    }
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->reject();
    return false;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstRunShowsTheSettingsDialogBeforeTheMainWindowAndSavesOnClose()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/data");
        bool mainWindowShownDuringDialog = true;
        DesktopProgram *running = nullptr;
        ModalAnswerer answers([&](QWidget *modal) {
            if (modal->windowTitle() == QStringLiteral("Please enter and check these Settings"))
                mainWindowShownDuringDialog = running->mainWindow() && running->mainWindow()->isVisible();
            qobject_cast<QDialog *>(modal)->reject();
        });
        DesktopProgram program(folder, DesktopProgram::Timers::Manual);
        running = &program;
        program.start();
        QCOMPARE(answers.titles().value(0), QStringLiteral("Please enter and check these Settings"));
        QVERIFY(!mainWindowShownDuringDialog);
        QCOMPARE(answers.titles().value(1), QStringLiteral("Welcome!"));
        QVERIFY(program.mainWindow()->isVisible());

        QVERIFY(program.mainWindow()->close());
        QFile file(SettingsFilePath(folder));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), qint64(SettingsRecordLength));
    }

    void toolbarsAndTheEventTimerChoiceAreKeptAcrossARestart()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        prepareFolder(folder, [](Settings &) {});
        {
            DesktopProgram program(folder, DesktopProgram::Timers::Manual);
            program.start();
            MainWindow &window = *program.mainWindow();
            QVERIFY(window.eventTimer().isActive());
            window.action("toggleEventsToolbar")->trigger();
            window.action("toggleMainToolbar")->trigger();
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
        QVERIFY(window.action("toggleFormsToolbar")->isChecked());
        QVERIFY(window.formsToolBar()->isVisibleTo(&window));
        // A remembered Inactive keeps the timer stopped, start-up notwithstanding.
        QVERIFY(window.action("timerInactive")->isChecked());
        QVERIFY(!window.eventTimer().isActive());
        window.action("timerActive")->trigger();
        QVERIFY(window.eventTimer().isActive());
        window.close();
    }

    void theMailCheckComesEveryIntervalAndAManualCheckDoesNotMoveIt()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &settings) {
            settings.CheckPeriodically = true;
            settings.CheckIntervalMinutes = 10;
        });
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        QSignalSpy checks(&window, &MainWindow::mailboxCheckRequested);
        for (int minute = 1; minute <= 5; ++minute)
            window.mailCheckTimer().tick();
        QCOMPARE(checks.count(), 0);
        window.action("sendAndReceive")->trigger(); // by hand, in between
        QCOMPARE(checks.count(), 1);
        // No POP3 host is set: the check ends at once and says why.
        QTRY_VERIFY(!window.mailRuns().checkRunning());
        QVERIFY(!window.statusText().isEmpty());
        for (int minute = 6; minute <= 9; ++minute)
            window.mailCheckTimer().tick();
        QCOMPARE(checks.count(), 1);
        window.mailCheckTimer().tick(); // ten minutes after start-up
        QCOMPARE(checks.count(), 2);
        window.close();
    }

    void hidingTheDatabasesToolbarShowsTheDatabasesViewFirst()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &) {});
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        QCOMPARE(window.currentView(), MainWindow::View::FormsEvents);
        QCOMPARE(window.action("switchView")->text(), QStringLiteral("View/Edit Database"));
        window.action("toggleDatabasesToolbar")->trigger();
        QCOMPARE(window.currentView(), MainWindow::View::Databases);
        QVERIFY(!window.databaseToolBar()->isVisibleTo(&window));
        QVERIFY(!program.workspace().settings().ToolbarVisible[2]);
        QCOMPARE(window.action("switchView")->text(), QStringLiteral("View Forms/Events"));
        // The toolbar button and the Database menu switch back and forth.
        window.action("switchView")->trigger();
        QCOMPARE(window.currentView(), MainWindow::View::FormsEvents);
        window.action("viewEditDatabases")->trigger();
        QCOMPARE(window.currentView(), MainWindow::View::Databases);
        QVERIFY(window.action("viewDatabases")->isChecked());
        window.close();
    }

    void welcomeChoices_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("view");
        QTest::addColumn<QStringList>("modals");   // the windows that came up after the welcome window
        QTest::newRow("run") << QStringLiteral("Run Ostrivane") << 0 << QStringList();
        QTest::newRow("maintain") << QStringLiteral("Maintain a Database") << 1 << QStringList();
        QTest::newRow("import") << QStringLiteral("Import a Mailbox") << 0
                                << QStringList{QStringLiteral("Import Mailbox (select type)")};
        // No database yet: the composer offers the wizard first.
        QTest::newRow("message") << QStringLiteral("Create a Message") << 0
                                 << QStringList{QStringLiteral("Brumel Ostrivane")};
        QTest::newRow("database") << QStringLiteral("Create a Database") << 0 << QStringList();
    }

    void welcomeChoices()
    {
        QFETCH(QString, button);
        QFETCH(int, view);
        QFETCH(QStringList, modals);
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &settings) { settings.ShowWelcome = true; });
        bool clicked = false;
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
        QCOMPARE(wizard && wizard->isVisible(), button == QLatin1String("Create a Database"));
        QVERIFY(program.workspace().settings().ShowWelcome);
        window.close();
    }

    void cancelAtTheSaveQuestionKeepsTheProgramOpenAndWritesNothing()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path(), [](Settings &settings) { settings.RemoveDeletedFormsOnExit = true; });
        QFile file(SettingsFilePath(dir.path()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        window.action("toggleFormsToolbar")->trigger(); // a change that closing would save
        window.setAskSaveDatabase([] { return false; });
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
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
        window.showNormal();
        window.resize(640, 480);
        auto *status = window.findChild<QLabel *>(QStringLiteral("statusPanel"));
        auto *progress = window.findChild<QLabel *>(QStringLiteral("progressPanel"));
        QVERIFY(status && progress);
        const QString longText = QStringLiteral("There was an error with the POP Server. ")
                               + QStringLiteral("The POP3 server at mail.example.com:110 refused the login. ").repeated(4);
        window.workspace().SetProgressText(QStringLiteral("Checking. . ."));
        window.workspace().SetStatusText(longText);
        QTRY_VERIFY(status->text() != longText);
        const QString narrow = status->text();
        QVERIFY2(narrow.endsWith(QChar(0x2026)), qPrintable(narrow));
        QVERIFY(longText.startsWith(narrow.chopped(1)));
        QCOMPARE(status->toolTip(), longText);
        QCOMPARE(window.statusText(), longText);
        // Both panels in sight, side by side.
        QCOMPARE(progress->text(), QStringLiteral("Checking. . ."));
        QVERIFY(progress->isVisible());
        QVERIFY(status->geometry().right() < progress->geometry().left());
        QVERIFY(progress->geometry().right() <= window.width());

        window.resize(1000, 480);
        QTRY_VERIFY(status->text().size() > narrow.size());
        QCOMPARE(status->toolTip(), status->text() == longText ? QString() : longText);
        // A text that fits is shown whole, without a tooltip.
        window.workspace().SetStatusText(QStringLiteral("Sent 2 mails"));
        QCOMPARE(status->text(), QStringLiteral("Sent 2 mails"));
        QVERIFY(status->toolTip().isEmpty());
        window.setAskSaveDatabase([] { return true; });
        window.close();
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
