/*
 * The program's main window: it creates every command as a named QAction, then the main toolbar,
 * the two stacked views (form posts over message events, and the database records), the menus, the
 * status bar, the tray icon and the keyboard order, and ties them to the Workspace and MailRuns it
 * is given. Later code looks commands up by object name through action(), so menus, toolbars and
 * restoreFromSettings all drive the same QAction objects. Mail checks and send runs report through
 * MailRuns signals; the window records whether the user or a timer started each run and, on
 * failure, shows a modal box or a tray message to match. Geometry, toolbar state, splitter sizes
 * and column widths live in a separate INI file in the program folder, written on close and read
 * back in showAtStartUp.
 */
#include "ui/shell/main_window.h"

#include "events/event_pane.h"
#include "foundation/vocabulary.h"
#include "intake/mailbox_import.h"
#include "store/definition_file.h"
#include "transport/receive_session.h"
#include "transport/send_run.h"
#include "ui/composer/composer_window.h"
#include "ui/design/database_wizard.h"
#include "ui/design/structure_editor.h"
#include "ui/mail/import_window.h"
#include "ui/mail/mail_window_parts.h"
#include "ui/mail/receive_window.h"
#include "ui/mail/send_window.h"
#include "ui/panes/database_view.h"
#include "ui/panes/events_pane.h"
#include "ui/panes/form_posts_pane.h"
#include "ui/shell/about_dialog.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/elided_label.h"
#include "ui/shell/product_icon.h"
#include "ui/shell/screen_fit.h"
#include "ui/shell/settings_dialog.h"
#include "ui/shell/table_printer.h"
#include "workspace/event_list_model.h"
#include "workspace/form_post_list_model.h"
#include "workspace/mail_runs.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace foundation;
using namespace workspace;

namespace {

// Captions of the switchView toolbar action: ShowView gives it the caption of the other view, e.g.
// while Databases is shown the button reads "View Forms/Events".
const QString ViewEditDatabaseText = QStringLiteral("View/Edit Database");
const QString ViewFormsEventsText = QStringLiteral("View Forms/Events");

// The View menu's toolbar entries: action name, caption, the toolbar it switches.
struct ToolbarEntry
{
    // Object name of the checkable View-menu action; action() finds it by this name.
    const char *action;
    // Menu caption, with its & mnemonic.
    const char *text;
    // Also used, cast to size_t, as the index into Settings::ToolbarVisible.
    MainWindow::Toolbar toolbar;
};
// The order here is the View menu's order; buildMenus puts a separator before the Main entry, and
// restoreFromSettings walks the same order when it hides the remembered toolbars.
constexpr std::array<ToolbarEntry, 4> ToolbarEntries = {{
    {"toggleFormsToolbar", "&Forms Toolbar", MainWindow::Toolbar::Forms},
    {"toggleEventsToolbar", "&Events Toolbar", MainWindow::Toolbar::Events},
    {"toggleDatabasesToolbar", "&Databases Toolbar", MainWindow::Toolbar::Databases},
    {"toggleMainToolbar", "&Main Toolbar", MainWindow::Toolbar::Main},
}};

// Maps a toolbar to its View-menu action name by a linear search; each toolbar listed in the table
// finds its entry.
const char *toolbarActionName(MainWindow::Toolbar toolbar)
{
    for (const ToolbarEntry &entry : ToolbarEntries)
        if (entry.toolbar == toolbar)
            return entry.action;
    // An empty name for a toolbar not in the table.
    return "";
}

// QIcon::fromTheme with a fallback looks in the desktop's theme and its fallback theme first; the
// style's standard picture comes back only when neither has the name.
QIcon themeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

// The first of these theme icons the desktop's theme or the shipped one has.
QIcon themeIcon(std::initializer_list<const char *> names, QStyle::StandardPixmap fallback)
{
    // Names are tried in order, so the first that exists wins: for {"mail-send-receive",
    // "mail-receive"} a theme with only the second yields "mail-receive".
    for (const char *name : names)
        if (QIcon::hasThemeIcon(QLatin1String(name)))
            return QIcon::fromTheme(QLatin1String(name));
    // No name found: the style's picture.
    return QApplication::style()->standardIcon(fallback);
}

// Where the window's layout is kept between runs.
const QString GeometryKey = QStringLiteral("MainWindow/geometry");
// Value from QMainWindow::saveState: positions and visibility of toolbars that carry an object
// name.
const QString ToolbarsKey = QStringLiteral("MainWindow/toolbars");
// Value from QSplitter::saveState for the form posts / message events split.
const QString SplitterKey = QStringLiteral("MainWindow/splitter");
// Prefix of the column-width keys: with "forms" it becomes "Columns/forms", holding one string per
// column.
const QString ColumnsGroup = QStringLiteral("Columns/");
// The least size the window has when it is not maximised and no earlier run left one.
constexpr QSize FirstSize(1000, 680);

} // namespace

// The build order matters: buildToolBar copies icons from actions made in buildActions; buildMenus
// and buildKeyboard use the panes made in buildViews; the panel lambdas below capture
// m_statusPanel and m_progressPanel, which buildStatusBar creates.
MainWindow::MainWindow(Workspace &workspace, MailRuns &mailRuns, QWidget *parent)
    : QMainWindow(parent), m_workspace(workspace), m_mailRuns(mailRuns)
{
    setWindowTitle(QStringLiteral("Brumel Ostrivane"));
    setWindowIcon(ProductIcon());
    buildActions();
    buildToolBar();
    buildViews();
    buildMenus();
    buildStatusBar();
    buildTray();
    buildKeyboard();
    // ImportForms and closeEvent ask AskSaveDatabase before going on; this hands in the database
    // view's question as the callback.
    setAskSaveDatabase([this] { return m_databaseView->AskSaveDatabase(); });
    // The order is fixed: printShownList reads slot 0 as form posts, 1 as message events, 2 as
    // database records.
    setPrintableModels(&m_formPostsPane->shownModel(), &m_eventsPane->model(), &m_databaseView->model());

    // A mail run reports every mail: its texts are shown a few times a second, the last at its end.
    m_shownPanels = new ShownValues(this);
    // Builds one slot per panel. While a check or send run is under way the text is passed to
    // m_shownPanels under that panel instead of being set on the label at once; at any other time
    // anything still held is flushed first, then the new text is set directly.
    const auto showInPanel = [this](ElidedLabel *panel) {
        return [this, panel](const QString &text) {
            if (m_mailRuns.checkRunning() || m_mailRuns.sendRunning()) {
                m_shownPanels->set(panel, [panel, text] { panel->setFullText(text); });
            } else {
                m_shownPanels->flush(); // an older text must not follow this one
                panel->setFullText(text);
            }
        };
    };
    // Status texts go to the wide left panel, progress texts to the permanent panel on the right.
    connect(&m_workspace, &Workspace::statusTextChanged, this, showInPanel(m_statusPanel));
    connect(&m_workspace, &Workspace::progressTextChanged, this, showInPanel(m_progressPanel));
    // At the end of either kind of run whatever text is still held goes on screen at once.
    connect(&m_mailRuns, &MailRuns::checkFinished, m_shownPanels, &ShownValues::flush);
    connect(&m_mailRuns, &MailRuns::sendRunFinished, m_shownPanels, &ShownValues::flush);
    // Each timeout gives the scheduler one TimerTick; this timer is started only by
    // restoreFromSettings, setEventTimerActive and RestartTimerAndTest, never here.
    connect(&m_eventTimer, &MinuteTimer::timeout, this, [this] { m_workspace.scheduler().TimerTick(); });
    connect(&m_mailCheckTimer, &MinuteTimer::timeout, this, &MainWindow::onMailCheckMinute);
    // After a check the notice of filed posts goes out only when it is not empty and
    // DesktopNotifications is set; notifyFiled puts it in the tray when it can and always in the
    // progress panel.
    connect(&m_mailRuns, &MailRuns::checkFinished, this, [this](bool, const FiledPosts &filed) {
        const QString text = FiledPostsNotice(filed);
        if (!text.isEmpty() && m_workspace.connection().DesktopNotifications)
            notifyFiled(text);
    });
    // A check and a send run each show their own window while they run.
    connect(&m_mailRuns, &MailRuns::checkStarted, this,
            [this](transport::ReceiveSession *session) { OpenReceiveWindow(*session, this); });
    // The origin of a send run is fixed when it starts. Example: a user's Send Queued leaves
    // m_userAwaitsSend up, so User; a check started from the minute timer queues a send,
    // m_checkOrigin is Automatic, so Automatic and a later failure goes to the tray instead of a
    // modal box.
    connect(&m_mailRuns, &MailRuns::sendRunStarted, this, [this](transport::SendRun *run) {
        // The user's run: the one "Send Queued" asked for, or the one their check's pass queued.
        m_sendOrigin = m_userAwaitsSend || (m_mailRuns.checkRunning() && m_checkOrigin == RunOrigin::User)
                           ? RunOrigin::User
                           : RunOrigin::Automatic;
        // The send window is opened whatever the origin.
        OpenSendWindow(*run, this);
    });
    // "Send Queued" queues its run for the next turn of the event loop after its pass; this flag
    // is read then and dropped after it. The pass may read on its own thread: then the flag lasts
    // until the turn after the pass has ended.
    connect(action("sendQueued"), &QAction::triggered, this, [this] {
        // This slot runs after the one connected in buildActions, which starts TestAllEvents: Qt
        // calls slots in the order they were connected.
        m_userAwaitsSend = true;
        // Clearing on the next event-loop turn, not at once, leaves the flag up for a
        // sendRunStarted queued by the pass that just ran.
        const auto drop = [this] { QTimer::singleShot(0, this, [this] { m_userAwaitsSend = false; }); };
        // When the scheduler reports no pass under way, the flag is dropped on the next turn;
        // otherwise it waits for PassFinished.
        if (!m_workspace.scheduler().isTesting()) {
            drop();
            return;
        }
        // The connection is held in a shared_ptr so the lambda can disconnect itself after the
        // first PassFinished; each click makes its own one-shot link.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&m_workspace.scheduler(), &events::Scheduler::PassFinished, this, [once, drop] {
            disconnect(*once);
            drop();
        });
    });
    // A run of the same kind that went well makes the last failure's details stale.
    connect(&m_mailRuns, &MailRuns::checkFinished, this, [this] {
        // A finished check hides the details only when the last failure was a check's; a send
        // failure stays visible.
        if (m_lastFailureOfCheck)
            m_failureDetails->hide();
    });
    connect(&m_mailRuns, &MailRuns::sendRunFinished, this, [this](int, int serverErrors) {
        // A send run clears only a send failure, and only when no server error was counted: a run
        // with one server error leaves the button.
        if (!m_lastFailureOfCheck && serverErrors == 0)
            m_failureDetails->hide();
    });
    connect(&m_mailRuns, &MailRuns::checkFailed, this, [this](const transport::MailFailureNotice &notice) {
        // Which kind failed last decides which later success hides the details button.
        m_lastFailureOfCheck = true;
        reportRunFailure(notice, m_checkOrigin);
    });
    connect(&m_mailRuns, &MailRuns::sendRunFailed, this, [this](const transport::MailFailureNotice &notice) {
        m_lastFailureOfCheck = false;
        reportRunFailure(notice, m_sendOrigin);
    });
    // The minute counter of the mail check runs from start-up to shutdown.
    m_mailCheckTimer.start();

    // The window's size and layout live beside the settings record, whose layout is fixed.
    if (!m_workspace.programFolder().isEmpty())
        m_windowState = std::make_unique<QSettings>(
            QDir(m_workspace.programFolder()).filePath(windowStateFileName()), QSettings::IniFormat);
    // Most of a large screen, all of a small one (a window manager maximises it at start-up).
    FitAndCentre(this, FirstSize.expandedTo(AvailableArea(this).size() * 0.85));
}

// The link cut here is the qApp focusChanged one made in buildKeyboard; updateListCommands reads
// the panes' lists, which QWidget's destructor deletes after this body has run.
MainWindow::~MainWindow()
{
    // The children go after this part of the window: no focus change may reach it meanwhile.
    disconnect(qApp, nullptr, this, nullptr);
}

// Every action is a child of the window and carries an object name, which is how action() finds
// it; an empty shortcut is left unset.
QAction *MainWindow::makeAction(const char *name, const QString &text, const QKeySequence &shortcut)
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

// findChild searches all descendants and returns the first QAction with this object name, or null
// when there is none.
QAction *MainWindow::action(const char *name) const
{
    return findChild<QAction *>(QLatin1String(name));
}

// The panes' entry point: the records in the Databases view, else the form posts while their
// list has the focus, else the message events.
void MainWindow::runListCommand(ListCommand command)
{
    // In the Databases view Open edits and Delete deletes the selected record; Save As is not a
    // record command and falls through to the message events.
    if (currentView() == View::Databases && command != ListCommand::SaveAs) {
        if (command == ListCommand::Open)
            m_databaseView->editSelected();
        else
            m_databaseView->deleteSelected();
        return;
    }
    // fileCommandList names the form posts list only while the focus is inside it.
    if (fileCommandList() == m_formPostsPane->list() && command != ListCommand::SaveAs) {
        // Open on a form post runs the pane's "formPostInformation" command.
        if (command == ListCommand::Open)
            m_formPostsPane->command("formPostInformation")->trigger();
        else
            m_formPostsPane->deleteSelected();
        return;
    }
    // Everything else acts on the message events list.
    switch (command) {
    case ListCommand::Open:
        m_eventsPane->openSelected();
        break;
    case ListCommand::SaveAs:
        m_eventsPane->saveSelectedAsText();
        break;
    case ListCommand::Delete:
        // Delete passes DeleteMarker::None.
        m_eventsPane->runDeleteLogic(events::DeleteMarker::None);
        break;
    }
}

// The composer's entry point.
void MainWindow::OpenEventComposer(const QString &eventPath)
{
    // With no database file in the databases folder the wizard is offered instead, and no composer
    // is made.
    if (store::DatabaseFileList(m_workspace.settings().databasesFolder()).empty()) {
        OfferDatabaseWizard();
        return;
    }
    // Owned by the main window, so every composer goes with it; each one is a window of its own.
    auto *composer = new ComposerWindow(m_workspace, this);
    // An empty path means a new message.
    if (!eventPath.isEmpty()) {
        if (const Status opened = composer->openEvent(eventPath); !opened) {
            // A composer that cannot open the event is deleted before it was ever shown.
            delete composer;
            QMessageBox box(QMessageBox::Warning, windowTitle(), opened.message(), QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText); // the message names the file
            box.exec();
            return;
        }
    }
    // After each save with TestEventsOnSend set, the timer restarts and every event is tested at
    // once.
    connect(composer, &ComposerWindow::eventSaved, this, [this] {
        if (m_workspace.settings().TestEventsOnSend)
            RestartTimerAndTest();
    });
    composer->show();
}

// The mail windows' entry point.
void MainWindow::ImportForms(int menuIndex)
{
    // findChild finds an import window still parented here; one that is no longer running does not
    // block a new import.
    if (auto *running = findChild<ImportWindow *>(); running && running->isRunning()) {
        running->raise(); // one import at a time: the event timer is held for it
        return;
    }
    // An empty choice means the user cancelled; a refused save also stops here, before the timer
    // is touched.
    const QString chosen = ChooseMailboxFile(this, menuIndex);
    if (chosen.isEmpty() || !AskSaveDatabase())
        return;
    // No event is sent while the import runs; the timer comes back as the user had it.
    const bool timerWasActive = action("timerActive")->isChecked();
    // Stopping through the Inactive action keeps the menu marks right; setEventTimerActive(false)
    // writes EventTimerState 1, which the next line overwrites.
    if (timerWasActive) {
        action("timerInactive")->trigger();
        // Held, not chosen: a program closed mid-import still starts with the timer Active.
        m_workspace.settings().EventTimerState = 0;
    }
    // The import window is a child of the main window and reports the end of its import through
    // ended.
    auto *window = new ImportWindow(m_workspace, intake::MailboxPathToImport(chosen), this);
    // Triggering Active restarts a stopped timer, and setEventTimerActive then runs TestAllEvents
    // once because the timer was not active.
    connect(window, &ImportWindow::ended, this, [this, timerWasActive] {
        if (timerWasActive)
            action("timerActive")->trigger();
    });
    window->start();
}

// The design windows' entry points. One wizard and one editor at a time: asking again brings
// the open one forward.
void MainWindow::RunDatabaseWizard()
{
    // One wizard at a time: an open one is raised and activated instead of a second being made.
    if (auto *open = findChild<DatabaseWizard *>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *wizard = new DatabaseWizard(m_workspace, this);
    wizard->show();
}

void MainWindow::EditDatabaseStructure()
{
    // Same rule for the structure editor.
    if (auto *open = findChild<StructureEditor *>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    (new StructureEditor(m_workspace, this))->showAndLoad();
}

void MainWindow::CompileHtmlForm()
{
    // With an editor already open the compile runs in that editor.
    if (auto *open = findChild<StructureEditor *>()) {
        open->raise();
        open->activateWindow();
        open->compile();
        return;
    }
    (new StructureEditor(m_workspace, this))->showAndLoad(true);
}

// Yes is the default button; No leaves everything as it was.
void MainWindow::OfferDatabaseWizard()
{
    QMessageBox box(QMessageBox::Information, windowTitle(), store::OfferDatabaseWizardQuestion(),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() == QMessageBox::Yes)
        RunDatabaseWizard();
}

// Every command is made here with an object name; menus, toolbars, restoreFromSettings and other
// methods look them up with action(), so a name changed here must change at each lookup or
// action() returns null.
void MainWindow::buildActions()
{
    QAction *newMessage = makeAction("newMessage", QStringLiteral("&New Message"), QKeySequence(Qt::CTRL | Qt::Key_N));
    newMessage->setIcon(themeIcon("mail-message-new", QStyle::SP_FileIcon));
    connect(newMessage, &QAction::triggered, this, [this] { OpenEventComposer(); });

    QAction *sendReceive =
        makeAction("sendAndReceive", QStringLiteral("Send and R&eceive"), QKeySequence(Qt::CTRL | Qt::Key_M));
    // Send and Receive and Receive New Posts both start the same check with a User origin.
    sendReceive->setIcon(themeIcon({"mail-send-receive", "mail-receive"}, QStyle::SP_BrowserReload));
    connect(sendReceive, &QAction::triggered, this, &MainWindow::StartMailboxCheck);

    QAction *sendQueued = makeAction("sendQueued", QStringLiteral("&Send Queued"));
    // The constructor connects a second slot to this action, which marks the following send run as
    // the user's.
    connect(sendQueued, &QAction::triggered, this, [this] { m_workspace.scheduler().TestAllEvents(); });
    QAction *receive = makeAction("receiveNewPosts", QStringLiteral("&Receive New Posts"));
    connect(receive, &QAction::triggered, this, &MainWindow::StartMailboxCheck);

    // Each tuple makes one File-menu list command; runListCommand decides which list it acts on.
    for (const auto &[name, text, key, command] :
         {std::tuple{"open", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O), ListCommand::Open},
          std::tuple{"saveAs", QStringLiteral("Save &As..."), QKeySequence(), ListCommand::SaveAs},
          std::tuple{"delete", QStringLiteral("&Delete"), QKeySequence(Qt::CTRL | Qt::Key_D), ListCommand::Delete}}) {
        QAction *act = makeAction(name, text, key);
        // Copied into a plain local because a lambda cannot capture a structured binding before
        // C++20.
        const ListCommand which = command;
        connect(act, &QAction::triggered, this, [this, which] { runListCommand(which); });
    }
    QAction *print = makeAction("print", QStringLiteral("&Print"), QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(print, &QAction::triggered, this, &MainWindow::printShownList);

    // The menu index follows the order below, 0 to 2, and goes to ImportForms, which passes it on
    // to ChooseMailboxFile.
    int menuIndex = 0;
    for (const auto &[name, text] : {std::pair{"importOutlookExpress", QStringLiteral("&Outlook Express Mailbox")},
                                     std::pair{"importEudora", QStringLiteral("&Eudora Mailbox")},
                                     std::pair{"importNetscape", QStringLiteral("&Netscape Communicator Mailbox")}}) {
        QAction *act = makeAction(name, text);
        const int index = menuIndex++;
        connect(act, &QAction::triggered, this, [this, index] { ImportForms(index); });
    }

    // The group makes Active and Inactive exclusive; Active is checked until restoreFromSettings
    // sets the remembered choice.
    m_timerGroup = new QActionGroup(this);
    QAction *active = makeAction("timerActive", QStringLiteral("&Active"));
    QAction *inactive = makeAction("timerInactive", QStringLiteral("&Inactive"));
    for (QAction *act : {active, inactive}) {
        act->setCheckable(true);
        m_timerGroup->addAction(act);
    }
    active->setChecked(true);
    // triggered fires on a click or trigger() but not on setChecked, so restoreFromSettings and
    // setEventTimerActive can set the mark without starting or stopping the timer.
    connect(active, &QAction::triggered, this, [this] { setEventTimerActive(true); });
    connect(inactive, &QAction::triggered, this, [this] { setEventTimerActive(false); });

    QAction *fileWizard = makeAction("fileWizard", QStringLiteral("New Database &Wizard"));
    connect(fileWizard, &QAction::triggered, this, &MainWindow::RunDatabaseWizard);
    QAction *exit = makeAction("exit", QStringLiteral("E&xit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // View
    for (const ToolbarEntry &entry : ToolbarEntries) {
        // All four toolbar entries start checked, matching toolbars that start shown.
        QAction *act = makeAction(entry.action, QLatin1String(entry.text));
        act->setCheckable(true);
        act->setChecked(true);
        const Toolbar toolbar = entry.toolbar;
        // ToggleToolbar reverses the mark itself, as the menu command does.
        connect(act, &QAction::triggered, this, [this, act, toolbar] {
            // Qt has already flipped a checkable action's mark when triggered fires; this undoes
            // it so ToggleToolbar's own flip leaves it right. Example: checked, click, Qt sets
            // unchecked, this sets checked, ToggleToolbar unchecks and hides.
            act->setChecked(!act->isChecked());
            ToggleToolbar(toolbar);
        });
    }
    // Exclusive pair for the current view; Forms/Events is checked first, matching stack page 0.
    m_viewGroup = new QActionGroup(this);
    QAction *formsView = makeAction("viewFormsEvents", QStringLiteral("&Forms/Events"));
    QAction *databasesView = makeAction("viewDatabases", QStringLiteral("&Databases"));
    for (QAction *act : {formsView, databasesView}) {
        act->setCheckable(true);
        m_viewGroup->addAction(act);
    }
    formsView->setChecked(true);
    connect(formsView, &QAction::triggered, this, [this] { ShowView(View::FormsEvents); });
    connect(databasesView, &QAction::triggered, this, [this] { ShowView(View::Databases); });
    QAction *options = makeAction("options", QStringLiteral("&Options..."));
    // Opens the settings dialog at its default page.
    connect(options, &QAction::triggered, this, [this] { showSettingsDialog(); });

    // Database
    QAction *databaseWizard =
        makeAction("databaseWizard", QStringLiteral("New Database &Wizard"), QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(databaseWizard, &QAction::triggered, this, &MainWindow::RunDatabaseWizard);
    QAction *compile = makeAction("compileHtmlForm", QStringLiteral("Compile &HTML Form. . ."));
    connect(compile, &QAction::triggered, this, &MainWindow::CompileHtmlForm);
    // The Database menu entry and the toolbar's switchView do the same switch.
    QAction *viewEdit = makeAction("viewEditDatabases", QStringLiteral("&View/Edit Database(s)"));
    connect(viewEdit, &QAction::triggered, this, &MainWindow::SwitchView);
    QAction *editStructure = makeAction("editStructure", QStringLiteral("Edit Database &Structure..."));
    connect(editStructure, &QAction::triggered, this, &MainWindow::EditDatabaseStructure);

    // Help
    QAction *helpTopics = makeAction("helpTopics", QStringLiteral("&Help Topics"), QKeySequence(Qt::Key_F1));
    helpTopics->setIcon(themeIcon("help-contents", QStyle::SP_DialogHelpButton));
    connect(helpTopics, &QAction::triggered, this, [this] { ShowHelpContents(this); });
    // Each path is appended to MakerWebAddress by openWebEntry.
    for (const auto &[name, text, path] :
         {std::tuple{"ostrivaneHomepage", QStringLiteral("&Ostrivane Homepage"), QStringLiteral("/Ostrivane")},
          std::tuple{"brumelHomepage", QStringLiteral("&Brumel Homepage"), QStringLiteral("/")},
          std::tuple{"otherProducts", QStringLiteral("Other &Products"), QStringLiteral("/products.htm")}}) {
        QAction *act = makeAction(name, text);
        const QString where = path;
        connect(act, &QAction::triggered, this, [this, where] { openWebEntry(where); });
    }
    QAction *about = makeAction("about", QStringLiteral("&About Brumel Ostrivane"));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);

    // The main toolbar's own captions.
    QAction *switchView = makeAction("switchView", ViewEditDatabaseText);
    // switchView's caption is swapped by ShowView; its icon stays.
    switchView->setIcon(themeIcon("view-list-details", QStyle::SP_FileDialogDetailedView));
    connect(switchView, &QAction::triggered, this, &MainWindow::SwitchView);
    QAction *modify = makeAction("modifyDatabase", QStringLiteral("Modify Database"));
    modify->setIcon(themeIcon("document-properties", QStyle::SP_FileDialogInfoView));
    connect(modify, &QAction::triggered, this, &MainWindow::EditDatabaseStructure);
    QAction *toolbarWizard = makeAction("toolbarWizard", QStringLiteral("  Database Wizard  "));
    toolbarWizard->setIcon(themeIcon("document-new", QStyle::SP_FileDialogNewFolder));
    connect(toolbarWizard, &QAction::triggered, this, &MainWindow::RunDatabaseWizard);
}

// Needs buildViews first: three menus are filled by the panes themselves.
void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(action("newMessage"));
    file->addSeparator();
    file->addAction(action("sendAndReceive"));
    file->addAction(action("sendQueued"));
    file->addAction(action("receiveNewPosts"));
    file->addSeparator();
    file->addAction(action("open"));
    file->addAction(action("print"));
    file->addAction(action("saveAs"));
    file->addAction(action("delete"));
    file->addSeparator();
    QMenu *import = file->addMenu(QStringLiteral("&Import Forms From"));
    import->addAction(action("importOutlookExpress"));
    import->addAction(action("importEudora"));
    import->addAction(action("importNetscape"));
    QMenu *timer = file->addMenu(QStringLiteral("Event &Timer"));
    timer->addAction(action("timerActive"));
    timer->addAction(action("timerInactive"));
    file->addAction(action("fileWizard"));
    file->addSeparator();
    file->addAction(action("exit"));

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    for (const ToolbarEntry &entry : ToolbarEntries) {
        // The separator goes just before the Main Toolbar entry.
        if (entry.toolbar == Toolbar::Main)
            view->addSeparator(); // where the record keeps its unused entry 3
        view->addAction(action(entry.action));
    }
    QMenu *current = view->addMenu(QStringLiteral("&Current View"));
    current->addAction(action("viewFormsEvents"));
    current->addAction(action("viewDatabases"));
    view->addSeparator();
    view->addAction(action("options"));

    // The panes put their own commands in these three menus.
    m_entryMenu = menuBar()->addMenu(QStringLiteral("E&ntry")); // Alt+E is the Events menu
    // The database view's commands go in the Entry menu.
    m_databaseView->fillMenu(m_entryMenu);

    QMenu *database = menuBar()->addMenu(QStringLiteral("&Database"));
    database->addAction(action("databaseWizard"));
    database->addAction(action("compileHtmlForm"));
    database->addSeparator();
    database->addAction(action("viewEditDatabases"));
    database->addAction(action("editStructure"));

    // The Events and Forms menus are filled by their panes.
    m_eventsMenu = menuBar()->addMenu(QStringLiteral("&Events"));
    m_eventsPane->fillMenu(m_eventsMenu);
    m_formsMenu = menuBar()->addMenu(QStringLiteral("For&ms"));
    m_formPostsPane->fillMenu(m_formsMenu);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(action("helpTopics"));
    help->addSeparator();
    help->addAction(action("ostrivaneHomepage"));
    help->addAction(action("brumelHomepage"));
    help->addAction(action("otherProducts"));
    help->addSeparator();
    help->addAction(action("about"));
}

// The main toolbar has its own, shorter captions: New Message forwards to the menu action's
// trigger so one slot does the work, and Send/Receive starts the user check directly.
void MainWindow::buildToolBar()
{
    m_mainToolBar = addToolBar(QStringLiteral("Main Toolbar"));
    m_mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    m_mainToolBar->setMovable(false);
    // Hidden so the window's own context menu does not offer a second switch beside the View
    // menu's.
    m_mainToolBar->toggleViewAction()->setVisible(false); // the View menu's entry is the switch
    m_mainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QAction *newMessage = action("newMessage");
    QAction *toolbarNew = m_mainToolBar->addAction(newMessage->icon(), QStringLiteral("New Message"));
    toolbarNew->setObjectName(QStringLiteral("toolbarNewMessage"));
    connect(toolbarNew, &QAction::triggered, newMessage, &QAction::trigger);
    QAction *sendReceive = m_mainToolBar->addAction(action("sendAndReceive")->icon(), QStringLiteral("Send/Receive"));
    sendReceive->setObjectName(QStringLiteral("toolbarSendReceive"));
    connect(sendReceive, &QAction::triggered, this, &MainWindow::StartMailboxCheck);
    m_mainToolBar->addSeparator();
    m_mainToolBar->addAction(action("switchView"));
    m_mainToolBar->addAction(action("modifyDatabase"));
    m_mainToolBar->addAction(action("toolbarWizard"));
    m_mainToolBar->addSeparator();
    QAction *help = m_mainToolBar->addAction(action("helpTopics")->icon(), QStringLiteral("Help Topics"));
    help->setObjectName(QStringLiteral("toolbarHelpTopics"));
    connect(help, &QAction::triggered, this, [this] { ShowHelpContents(this); });
}

// Builds one pane: a top strip of toolbar, choice box, bold title and stretch, and below it an
// empty layout returned through listPlace, into which placeList later puts the pane's list; the
// returned widget has no parent until the splitter or stack takes it.
QWidget *MainWindow::buildStrip(QToolBar *toolbar, QComboBox *choice, const QString &title, QVBoxLayout *&listPlace)
{
    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 2, 2, 2);
    // Strip toolbars show small icons only, unlike the main toolbar's text under icons.
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    row->addWidget(toolbar);
    row->addWidget(choice);
    // The choice box fits its longest entry and is never narrower than ten characters.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    choice->setMinimumContentsLength(10);
    auto *label = new QLabel(title);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    row->addSpacing(8);
    row->addWidget(label);
    row->addStretch(1);
    column->addWidget(strip);
    // Stretch 1 gives the list all the height below the strip.
    listPlace = new QVBoxLayout;
    listPlace->setContentsMargins(0, 0, 0, 0);
    column->addLayout(listPlace, 1);
    return pane;
}

// The three strips, and with them the list places, exist before the panes are made; setFormsList,
// setEventsList and setRecordsList write into those places.
void MainWindow::buildViews()
{
    m_formsToolBar = new QToolBar(QStringLiteral("Forms Toolbar"));
    m_formsToolBar->setObjectName(QStringLiteral("formsToolBar"));
    m_eventsToolBar = new QToolBar(QStringLiteral("Events Toolbar"));
    m_eventsToolBar->setObjectName(QStringLiteral("eventsToolBar"));
    m_databaseToolBar = new QToolBar(QStringLiteral("Databases Toolbar"));
    m_databaseToolBar->setObjectName(QStringLiteral("databaseToolBar"));
    m_formsChoice = new QComboBox;
    m_formsChoice->setObjectName(QStringLiteral("formsStatusChoice"));
    m_formsChoice->setAccessibleName(QStringLiteral("Form posts to list"));
    m_eventsChoice = new QComboBox;
    m_eventsChoice->setObjectName(QStringLiteral("eventsStatusChoice"));
    m_eventsChoice->setAccessibleName(QStringLiteral("Message events to list"));
    m_databaseChoice = new QComboBox;
    m_databaseChoice->setObjectName(QStringLiteral("databaseChoice"));
    m_databaseChoice->setAccessibleName(QStringLiteral("Database to view"));

    QWidget *forms = buildStrip(m_formsToolBar, m_formsChoice, QStringLiteral("Form Posts"), m_formsPlace);
    QWidget *events = buildStrip(m_eventsToolBar, m_eventsChoice, QStringLiteral("Message Events"), m_eventsPlace);
    QWidget *records = buildStrip(m_databaseToolBar, m_databaseChoice, QStringLiteral("Database View"), m_recordsPlace);
    m_formPostsPane = new FormPostsPane(*this);
    m_eventsPane = new EventsPane(*this);
    m_databaseView = new DatabaseView(*this);

    // Form posts above, message events below; neither can be collapsed away.
    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->setObjectName(QStringLiteral("formsEventsSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(forms);
    m_splitter->addWidget(events);
    // Extra height goes to the events pane; showAtStartUp restores saved splitter sizes over the
    // 260/380 start.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({260, 380});

    // Page 0 is the splitter and page 1 the records: ShowView and currentView cast View to and
    // from this index, so the enum's values must match these pages.
    m_views = new QStackedWidget;
    m_views->addWidget(m_splitter);
    m_views->addWidget(records);
    setCentralWidget(m_views);
}

// Removes whatever the place holds, deleting its widget, then adds the new list: a pane that sets
// its list again loses the old one.
void MainWindow::placeList(QVBoxLayout *place, QWidget *list)
{
    while (QLayoutItem *item = place->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    place->addWidget(list);
}

void MainWindow::setFormsList(QWidget *list)
{
    placeList(m_formsPlace, list);
}

void MainWindow::setEventsList(QWidget *list)
{
    placeList(m_eventsPlace, list);
}

void MainWindow::setRecordsList(QWidget *list)
{
    placeList(m_recordsPlace, list);
}

// Any of the three may be null; printShownList then reports there is nothing to print.
void MainWindow::setPrintableModels(QAbstractItemModel *forms, QAbstractItemModel *events, QAbstractItemModel *records)
{
    m_printable = {forms, events, records};
}

// Stretch 3 to 1 between the status and progress panels.
void MainWindow::buildStatusBar()
{
    m_statusPanel = new ElidedLabel;
    m_statusPanel->setObjectName(QStringLiteral("statusPanel"));
    m_progressPanel = new ElidedLabel;
    m_progressPanel->setObjectName(QStringLiteral("progressPanel"));
    m_progressPanel->setMinimumWidth(120);
    // Each panel keeps its share and cuts its own text: the two never cut each other.
    statusBar()->addWidget(m_statusPanel, 3);
    statusBar()->addPermanentWidget(m_progressPanel, 1);
    // Hidden until a run fails; the run-finished slots hide it again.
    m_failureDetails = new QPushButton(QStringLiteral("Error De&tails..."));
    m_failureDetails->setObjectName(QStringLiteral("failureDetails"));
    m_failureDetails->setToolTip(QStringLiteral("What went wrong with the last mail check or send run"));
    m_failureDetails->setFlat(true);
    m_failureDetails->hide();
    statusBar()->addPermanentWidget(m_failureDetails);
    // The box of the last failure, non-modal since the user asked for it.
    connect(m_failureDetails, &QPushButton::clicked, this, [this] { showFailureBox(m_lastFailure, Qt::NonModal); });
}

// Flushing first returns the text that is on screen now, not one older than a text still held
// during a run.
QString MainWindow::statusText() const
{
    m_shownPanels->flush();
    return m_statusPanel->fullText();
}

QString MainWindow::progressText() const
{
    m_shownPanels->flush();
    return m_progressPanel->fullText();
}

// No tray, no m_tray: notifyFiled and reportRunFailure then skip their tray messages, and
// changeEvent does not hide a minimised window.
void MainWindow::buildTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return; // a desktop without a tray: the window alone, notices in the status bar
    // The tray icon copies the window icon set in the constructor.
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setToolTip(QStringLiteral("Brumel Ostrivane"));
    auto *menu = new QMenu(this);
    QAction *show = menu->addAction(QStringLiteral("&Show Ostrivane"));
    connect(show, &QAction::triggered, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    QAction *sendReceive = menu->addAction(QStringLiteral("Send/&Receive"));
    connect(sendReceive, &QAction::triggered, this, &MainWindow::StartMailboxCheck);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
        // std::exchange reads and clears the flag: a click on a failure message opens the box
        // once; a click on a filed-posts message does nothing.
        if (std::exchange(m_trayShowsFailure, false))
            showFailureBox(m_lastFailure, Qt::NonModal);
    });
    // A single or double click on the icon acts like Show.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this, show](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            show->trigger();
    });
    m_tray->show();
}

// The tray message lasts about 8 seconds; the flag is cleared so a click on it does not open the
// box of an older failure.
void MainWindow::notifyFiled(const QString &text)
{
    if (m_tray && QSystemTrayIcon::supportsMessages()) {
        m_tray->showMessage(QStringLiteral("Brumel Ostrivane"), text, QSystemTrayIcon::Information, 8000);
        m_trayShowsFailure = false;
    }
    // The text also goes to the progress panel whether or not a tray exists.
    m_workspace.SetProgressText(text);
}

// m_lastFailure is what the details button and a tray click show later.
void MainWindow::reportRunFailure(const transport::MailFailureNotice &notice, RunOrigin origin)
{
    // The status line has said it already; the details stay a click away.
    m_lastFailure = notice;
    m_failureDetails->show();
    // A run the user started gets an application-modal box at once.
    if (origin == RunOrigin::User) {
        showFailureBox(notice, Qt::ApplicationModal);
        return;
    }
    // No modal box from a timer: the user may be busy elsewhere, or away.
    if (m_tray && QSystemTrayIcon::supportsMessages()) {
        // A timer's run gets a tray warning of about 15 seconds; with no tray messages only the
        // details button is left.
        m_tray->showMessage(notice.title, notice.sentence, QSystemTrayIcon::Warning, 15000);
        m_trayShowsFailure = true;
    }
}

// Any box of an earlier failure still open is closed before the new one is made.
void MainWindow::showFailureBox(const transport::MailFailureNotice &notice, Qt::WindowModality modality)
{
    // One box of a failure at a time: a newer failure replaces the one still shown.
    if (auto *old = findChild<QMessageBox *>(QStringLiteral("mailFailureBox")))
        old->close();
    // Example: sentence "Could not log in", serverWords "bad password", fromServer true gives
    // "Could not log in", a blank line, then "The server answered: bad password"; with fromServer
    // false the label is "Details: ".
    QString text = notice.sentence;
    if (!notice.serverWords.isEmpty())
        text += (notice.fromServer ? QStringLiteral("\n\nThe server answered: ") : QStringLiteral("\n\nDetails: "))
              + notice.serverWords;
    auto *box = new QMessageBox(QMessageBox::Warning, notice.title, text, QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("mailFailureBox"));
    box->setTextFormat(Qt::PlainText); // the server's words are never markup
    // Deleted on close so closed boxes do not pile up as children of the window.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(modality);
    box->button(QMessageBox::Close)->setText(QStringLiteral("&Close"));
    // With a settings place there is an Open Settings button: Security opens the Security page,
    // any other place the mail settings page.
    if (notice.place != transport::SettingsPlace::None) {
        QPushButton *settings = box->addButton(QStringLiteral("Open &Settings"), QMessageBox::AcceptRole);
        settings->setObjectName(QStringLiteral("openSettings"));
        box->setDefaultButton(settings);
        const SettingsDialog::Page page = notice.place == transport::SettingsPlace::Security ? SettingsDialog::Page::Security
                                                                                              : SettingsDialog::Page::MailSettings;
        // The dialog opens on the next turn, after the box has closed.
        connect(settings, &QPushButton::clicked, this, [this, page] {
            // After the box has gone: the settings dialog is modal itself.
            QTimer::singleShot(0, this, [this, page] { showSettingsDialog(int(page)); });
        });
    }
    box->show();
}

// The base handler runs first; minimising with a tray hides the window on a later turn, and the
// tray's Show brings it back with showNormal.
void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Minimised with a tray: the tray icon stands for the program, so the taskbar is left free.
    if (event->type() == QEvent::WindowStateChange && m_tray && isMinimized())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

// status is optional; each stage word is reported before that stage's work.
void MainWindow::restoreFromSettings(const std::function<void(const QString &)> &status)
{
    const auto showStatus = [&status](const QString &word) {
        if (status)
            status(word);
    };
    // Values are read from the settings record; the window's layout file is not used here.
    Settings &settings = m_workspace.settings();
    // Filling a choice lists its first entry: the form-post logs, then the events, are read here.
    showStatus(QStringLiteral("Form Posts"));
    m_formsChoice->clear();
    // One entry per FormPostState, in order; index 0 is selected.
    for (const FormPostState &state : FormPostStates)
        m_formsChoice->addItem(QLatin1String(state.listName));
    m_formsChoice->setCurrentIndex(0);
    showStatus(QStringLiteral("Message Events"));
    m_eventsChoice->clear();
    // One entry per event status name, in order; index 0 is selected.
    for (const char *name : EventStatusNames)
        m_eventsChoice->addItem(QLatin1String(name));
    m_eventsChoice->setCurrentIndex(0);

    // Hidden toolbars are switched off by triggering their actions, through ToggleToolbar, which
    // may switch the view as a side effect; ShowView below runs afterwards so the remembered view
    // wins.
    showStatus(QStringLiteral("Toolbars"));
    // The View menu's commands carried out for each hidden toolbar, as a user would.
    for (const ToolbarEntry &entry : ToolbarEntries)
        if (!settings.ToolbarVisible[size_t(entry.toolbar)])
            action(entry.action)->trigger();
    // A remembered Inactive keeps the timer stopped; the choice is the user's.
    const bool timerActive = settings.EventTimerState == 0;
    // Only the mark is set here; no triggered signal fires, so the timer is started at the end,
    // not here.
    action(timerActive ? "timerActive" : "timerInactive")->setChecked(true);
    // CurrentView 1 means Databases; any other value means Forms/Events.
    ShowView(settings.CurrentView == 1 ? View::Databases : View::FormsEvents);
    // The records of a shown database are read now, under their own word, rather than when the
    // window first appears.
    if (currentView() == View::Databases && m_databaseView->model().definitionPath().isEmpty()) {
        showStatus(QStringLiteral("Databases"));
        m_databaseView->RefreshDatabaseChooser();
    }

    // A check at start-up takes the place of the start-up event test, and runs as Automatic, so
    // its failures go to the tray.
    if (settings.CheckOnStartup)
        startCheckFor(RunOrigin::Automatic);
    else if (settings.TestEventsOnStartup && timerActive)
        RestartTimerAndTest();

    m_workspace.scheduler().RaiseTestAllFlag();
    // A remembered Inactive never starts the timer.
    if (timerActive)
        m_eventTimer.start();
}

// Every menu, toolbar and tray Send/Receive comes here, so their failures get the modal box.
void MainWindow::StartMailboxCheck()
{
    startCheckFor(RunOrigin::User);
}

// One check at a time: a request while one runs is dropped, including its signal.
void MainWindow::startCheckFor(RunOrigin origin)
{
    if (m_mailRuns.checkRunning())
        return;
    Q_EMIT mailboxCheckRequested();
    // Known before the check starts: a check can fail before startCheck returns.
    const RunOrigin before = std::exchange(m_checkOrigin, origin);
    if (!m_mailRuns.startCheck())
        m_checkOrigin = before;
}

// Counts minutes only while CheckPeriodically is set; with an interval of 15 the 15th minute
// starts a check and resets the count, and an interval of 0 or less starts one every minute.
void MainWindow::onMailCheckMinute()
{
    const Settings &settings = m_workspace.settings();
    if (!settings.CheckPeriodically)
        return;
    if (++m_checkMinutes >= settings.CheckIntervalMinutes) {
        m_checkMinutes = 0;
        // The count is reset even if a check is still running and this start is dropped.
        startCheckFor(RunOrigin::Automatic);
    }
}

// EventTimerState is 0 for Active and 1 for Inactive; starting a stopped timer also runs
// TestAllEvents once, while choosing Active again on a running timer only restarts it.
void MainWindow::setEventTimerActive(bool active)
{
    action(active ? "timerActive" : "timerInactive")->setChecked(true);
    const bool wasActive = m_eventTimer.isActive();
    m_workspace.settings().EventTimerState = active ? 0 : 1;
    if (!active) {
        m_eventTimer.stop();
        return;
    }
    m_eventTimer.start();
    if (!wasActive)
        m_workspace.scheduler().TestAllEvents();
}

// The restart makes a full interval count from now, and only when Active; the test runs either
// way.
void MainWindow::RestartTimerAndTest()
{
    if (action("timerActive")->isChecked()) {
        m_eventTimer.stop();
        m_eventTimer.start();
    }
    m_workspace.scheduler().TestAllEvents();
}

// The mark and the stored view are written even when the view is already shown; the early return
// skips only the caption, page and command updates.
void MainWindow::ShowView(View view)
{
    action(view == View::Databases ? "viewDatabases" : "viewFormsEvents")->setChecked(true);
    m_workspace.settings().CurrentView = qint16(view);
    if (currentView() == view)
        return;
    action("switchView")->setText(view == View::Databases ? ViewFormsEventsText : ViewEditDatabaseText);
    m_views->setCurrentIndex(int(view));
    // The list commands follow the list of the new view.
    updateListCommands();
}

// The stack page index cast back to View.
MainWindow::View MainWindow::currentView() const
{
    return View(m_views->currentIndex());
}

// Goes by the Forms/Events mark, not the stack page.
void MainWindow::SwitchView()
{
    ShowView(action("viewFormsEvents")->isChecked() ? View::Databases : View::FormsEvents);
}

// Flips the mark itself; the triggered slot at buildActions has already undone Qt's own flip.
void MainWindow::ToggleToolbar(Toolbar toolbar)
{
    QAction *entry = action(toolbarActionName(toolbar));
    entry->setChecked(!entry->isChecked());
    const bool shown = entry->isChecked();
    // The pane whose toolbar changes is brought into sight first.
    const View view = currentView();
    // The Forms and Events toolbars are on the splitter page and the Databases toolbar on the
    // records page, so the view switches first when the toolbar is out of sight; the main toolbar
    // never switches it.
    if ((toolbar == Toolbar::Databases && view != View::Databases)
        || ((toolbar == Toolbar::Forms || toolbar == Toolbar::Events) && view != View::FormsEvents))
        SwitchView();
    switch (toolbar) {
    case Toolbar::Forms:
        m_formsToolBar->setVisible(shown);
        break;
    case Toolbar::Events:
        m_eventsToolBar->setVisible(shown);
        break;
    case Toolbar::Databases:
        m_databaseToolBar->setVisible(shown);
        break;
    case Toolbar::Main:
        m_mainToolBar->setVisible(shown);
        break;
    }
    // Stored by toolbar index for restoreFromSettings to read back.
    m_workspace.settings().ToolbarVisible[size_t(toolbar)] = shown;
}

// Databases view: the records; otherwise the events when the focus is inside the events strip and
// an events model was given; else the form posts.
void MainWindow::printShownList()
{
    QAbstractItemModel *model = nullptr;
    QString title;
    if (currentView() == View::Databases) {
        model = m_printable[2];
        title = QStringLiteral("Database View: %1").arg(m_databaseChoice->currentText());
    } else if (m_eventsPlace->parentWidget()->isAncestorOf(focusWidget()) && m_printable[1]) {
        model = m_printable[1];
        title = QStringLiteral("Message Events: %1").arg(m_eventsChoice->currentText());
    } else {
        model = m_printable[0];
        title = QStringLiteral("Form Posts: %1").arg(m_formsChoice->currentText());
    }
    // A null model here means none was given for that list.
    if (!model) {
        m_workspace.SetStatusText(QStringLiteral("There is no list to print in this view."));
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The title is the list's name and its choice, e.g. "Form Posts: " followed by the chosen
    // state's name.
    PrintTable(printer, *model, title);
}

// The path is appended to MakerWebAddress, e.g. "/products.htm"; when no browser opens, the user
// may copy the address instead.
void MainWindow::openWebEntry(const QString &path)
{
    const QString address = MakerWebAddress + path;
    if (OpenWebPage(this, QUrl(address)))
        return;
    if (QMessageBox::question(this, QStringLiteral("Error with Default Browser"),
                              QStringLiteral("There was an error connecting to our Web Site. Copy URL to Clipboard?"),
                              QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        QApplication::clipboard()->setText(address);
}

// The int is cast straight to SettingsDialog::Page; the dialog is modal.
void MainWindow::showSettingsDialog(int page)
{
    SettingsDialog dialog(m_workspace, this);
    dialog.showPage(static_cast<SettingsDialog::Page>(page));
    dialog.exec();
}

void MainWindow::showAbout()
{
    AboutDialog about(this);
    about.exec();
}

// Each check may refuse the close by ignoring the event, leaving timers, tray and windows as they
// were; only after all three pass are the timers stopped, the tray hidden, the layout saved and
// shutDown emitted.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // Each open composer asks about its unsaved message first; Cancel in one keeps the program.
    for (ComposerWindow *composer : findChildren<ComposerWindow *>()) {
        // Only visible composers are asked; QWidget::close returns false when a composer's own
        // close is refused.
        if (composer->isVisible() && !composer->close()) {
            event->ignore();
            return;
        }
    }
    if (!AskSaveDatabase()) {
        event->ignore();
        return;
    }
    // A failed workspace close asks whether to quit anyway, with No as the default.
    if (Status closed = m_workspace.close(); !closed) {
        const auto answer = QMessageBox::warning(this, QStringLiteral("Brumel Ostrivane"),
                                                 QStringLiteral("%1\n\nQuit anyway?").arg(closed.message()),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    m_eventTimer.stop();
    m_mailCheckTimer.stop();
    if (m_tray)
        m_tray->hide();
    // Saved before accept, while the window still has its geometry.
    saveWindowState();
    event->accept();
    Q_EMIT shutDown();
}

// Kept in the program folder, beside the settings record.
QString MainWindow::windowStateFileName()
{
    return QStringLiteral("window-state.ini");
}

// With no saved geometry, or a failed restore, the window is maximised.
void MainWindow::showAtStartUp()
{
    // The first start fills the screen; later ones come back as the last run left the window
    // (restoreGeometry brings a maximised window back maximised).
    bool maximise = true;
    if (m_windowState && m_windowState->contains(GeometryKey)) {
        // restoreGeometry returns false on bad data, and then the window is maximised.
        maximise = !restoreGeometry(m_windowState->value(GeometryKey).toByteArray());
        restoreState(m_windowState->value(ToolbarsKey).toByteArray());
        // The View menu's entry, kept in the settings record, stays the truth for the main toolbar.
        m_mainToolBar->setVisible(action("toggleMainToolbar")->isChecked());
        m_splitter->restoreState(m_windowState->value(SplitterKey).toByteArray());
    }
    // Column widths are applied to the form posts and events lists here; the database view handles
    // its own.
    applyRememberedColumnWidths(QStringLiteral("forms"), m_formPostsPane->list());
    applyRememberedColumnWidths(QStringLiteral("events"), m_eventsPane->list());
    // A window left on a larger screen, or one at a larger scale, is brought within this one.
    KeepOnScreen(this);
    if (maximise)
        showMaximized();
    else
        show();
    KeepOnScreen(this); // now that the frame is known
    // The second stop: the form posts list in Forms/Events, the record table in Databases;
    // value(1) is null when fewer than two stops remain.
    if (QWidget *first = paneStops().value(1))
        first->setFocus(Qt::OtherFocusReason);
}

// Without a program folder there is no layout file and nothing is saved.
void MainWindow::saveWindowState()
{
    if (!m_windowState)
        return;
    m_windowState->setValue(GeometryKey, saveGeometry());
    m_windowState->setValue(ToolbarsKey, saveState());
    m_windowState->setValue(SplitterKey, m_splitter->saveState());
    // Widths of the form posts and events lists; the database view saves its own.
    rememberColumnWidths(QStringLiteral("forms"), m_formPostsPane->list());
    rememberColumnWidths(QStringLiteral("events"), m_eventsPane->list());
    m_databaseView->rememberColumnWidths();
    // Synced before the permissions change, so the file exists on disk.
    m_windowState->sync();
    // Like every file the program makes in the data folder: the owner's alone.
    QFile::setPermissions(m_windowState->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Stores one width per section as strings; a hidden column saves "0", which
// applyRememberedColumnWidths skips.
void MainWindow::rememberColumnWidths(const QString &name, const QTableView *list)
{
    if (!m_windowState || !list)
        return;
    const QHeaderView *header = list->horizontalHeader();
    QStringList widths;
    for (int column = 0; column < header->count(); ++column)
        widths << QString::number(header->sectionSize(column));
    m_windowState->setValue(ColumnsGroup + name, widths);
}

// Widths are applied only when their count matches the header's sections.
void MainWindow::applyRememberedColumnWidths(const QString &name, QTableView *list) const
{
    if (!m_windowState || !list)
        return;
    const QStringList widths = m_windowState->value(ColumnsGroup + name).toStringList();
    QHeaderView *header = list->horizontalHeader();
    // Widths of another set of columns (a database whose fields changed) mean nothing here.
    if (widths.size() != header->count())
        return;
    for (int column = 0; column < header->count(); ++column) {
        bool number = false;
        const int width = widths.at(column).toInt(&number);
        // Stretched sections, and the last one when the header stretches it, keep the header's own
        // size.
        const bool stretches = header->sectionResizeMode(column) == QHeaderView::Stretch
                            || (header->stretchLastSection() && column == header->count() - 1);
        if (number && width > 0 && !stretches)
            header->resizeSection(column, width);
    }
}

// Stops in reading order for the current view; stops hidden or disabled are removed, so with the
// forms toolbar hidden the count is still four, but a disabled choice leaves three.
QList<QWidget *> MainWindow::paneStops() const
{
    QList<QWidget *> stops;
    if (currentView() == View::FormsEvents)
        stops = {m_formsChoice, m_formPostsPane->list(), m_eventsChoice, m_eventsPane->list()};
    else
        stops = {m_databaseChoice, m_databaseView->table()};
    stops.removeIf([this](const QWidget *stop) { return !stop->isVisibleTo(this) || !stop->isEnabled(); });
    return stops;
}

// F6 moves among the pane stops; with no stops it does nothing.
void MainWindow::focusNextPane(bool forward)
{
    const QList<QWidget *> stops = paneStops();
    if (stops.isEmpty())
        return;
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = -1;
    // The last stop holding the focus, directly or inside it, wins.
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (focus && (stops.at(i) == focus || stops.at(i)->isAncestorOf(focus)))
            at = i;
    QWidget *target = nullptr;
    if (at >= 0) {
        // Wraps around: with 4 stops at index 3 going forward, (3 + 1) % 4 = 0; at 0 going back,
        // (0 + 3) % 4 = 3.
        target = stops.at((at + (forward ? 1 : stops.size() - 1)) % stops.size());
    } else {
        // From a toolbar button or the like: the next stop along the Tab order.
        target = forward ? stops.first() : stops.last();
        if (focus && isAncestorOf(focus)) {
            // Walks the focus chain from the focused widget until it meets a stop, or gets back to
            // the start or to null, keeping the first or last stop then.
            for (QWidget *w = focus;;) {
                w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
                if (!w || w == focus)
                    break;
                if (stops.contains(w)) {
                    target = w;
                    break;
                }
            }
        }
    }
    // The reason tells the target the focus came by Tab or Backtab.
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// The pane keys are window actions, not menu entries, so they are added to the window to take
// effect.
void MainWindow::buildKeyboard()
{
    QAction *next = makeAction("nextPane", QStringLiteral("Next Pane"), QKeySequence(Qt::Key_F6));
    connect(next, &QAction::triggered, this, [this] { focusNextPane(true); });
    QAction *previous =
        makeAction("previousPane", QStringLiteral("Previous Pane"), QKeySequence(Qt::SHIFT | Qt::Key_F6));
    connect(previous, &QAction::triggered, this, [this] { focusNextPane(false); });
    addAction(next);
    addAction(previous);

    // Tab runs through each strip as it reads: its toolbar's buttons (which toolbars keep out of
    // the Tab order by default, so a command without a menu entry could not be reached), its
    // choice, its list; the lists themselves let Tab go on.
    QWidget *before = nullptr;
    // Each widget is placed in the Tab order after the one before it, across strips too: Tab runs
    // from the form posts list to the events toolbar's buttons.
    const auto chain = [this, &before](QWidget *widget) {
        if (before)
            setTabOrder(before, widget);
        before = widget;
    };
    for (const auto &[toolbar, choice, list] :
         {std::tuple{m_formsToolBar, m_formsChoice, m_formPostsPane->list()},
          std::tuple{m_eventsToolBar, m_eventsChoice, m_eventsPane->list()},
          std::tuple{m_databaseToolBar, m_databaseChoice, m_databaseView->table()}}) {
        for (QAction *act : toolbar->actions()) {
            // Only actions shown as tool buttons are chained; separators and widgets are skipped.
            if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(act))) {
                button->setFocusPolicy(Qt::TabFocus);
                chain(button);
            }
        }
        chain(choice);
        chain(list);
    }

    // The File menu's list commands follow the selection of the list they act on.
    for (QTableView *list : {m_formPostsPane->list(), m_eventsPane->list(), m_databaseView->table()}) {
        // Selection changes and row changes of each list update the commands.
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateListCommands);
        QAbstractItemModel *model = list->model();
        connect(model, &QAbstractItemModel::modelReset, this, &MainWindow::updateListCommands);
        connect(model, &QAbstractItemModel::rowsInserted, this, &MainWindow::updateListCommands);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateListCommands);
    }
    // The focus decides which list fileCommandList names.
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::updateListCommands);
    updateListCommands();
}

// Databases view: the record table; otherwise the form posts list only while the focus is in it,
// and the events list at all other times.
QTableView *MainWindow::fileCommandList() const
{
    if (currentView() == View::Databases)
        return m_databaseView->table();
    QTableView *forms = m_formPostsPane->list();
    const QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == forms || forms->isAncestorOf(focus)))
        return forms;
    return m_eventsPane->list();
}

void MainWindow::updateListCommands()
{
    const QTableView *list = fileCommandList();
    // A list without a selection model counts as having no selection.
    const bool selected = list->selectionModel() && list->selectionModel()->hasSelection();
    action("open")->setEnabled(selected);
    // Save As ignores the list chosen above: runListCommand always sends it to the events pane.
    action("delete")->setEnabled(selected);
    // Save As takes the first event when none is selected.
    action("saveAs")->setEnabled(m_eventsPane->list()->model()->rowCount() > 0);
}

} // namespace ostrivane::ui
