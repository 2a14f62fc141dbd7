#pragma once

#include "transport/mail_error.h"
#include "ui/shell/minute_timer.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QAbstractItemModel;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSettings;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTableView;
class QToolBar;
class QVBoxLayout;

namespace ostrivane::workspace {
class MailRuns;
class Workspace;
}

namespace ostrivane::ui {

class DatabaseView;
class ElidedLabel;
class ShownValues;
class EventsPane;
class FormPostsPane;

/// The program's frame: the main toolbar, the Forms/Events and Databases views, the seven menus,
/// the status bar with its two panels, the mail-check timer and the event timer switch. The
/// panes' contents and the mail, composer and design windows plug into the places it keeps.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum class View { FormsEvents = 0, Databases = 1 };
    /// The View menu's toolbar entries, numbered as ToolbarVisible is.
    enum class Toolbar { Forms = 0, Events = 1, Databases = 2, Main = 4 };

    MainWindow(workspace::Workspace &workspace, workspace::MailRuns &mailRuns, QWidget *parent = nullptr);
    ~MainWindow() override;

    workspace::Workspace &workspace() { return m_workspace; }
    workspace::MailRuns &mailRuns() { return m_mailRuns; }

    /// Start-up's part of the window: the status choices filled, toolbars, event timer and view
    /// restored from the settings, the check or test on start-up, the event timer started.
    /// Before each step that reads files, the word for what it loads goes to the status.
    void restoreFromSettings(const std::function<void(const QString &)> &status = {});
    /// Start-up's last step for the window: shown with the size, toolbar state, splitter and
    /// column widths the last run left in the data folder's window-state.ini (the first time:
    /// fitted to the screen and maximised), always within the available screen area.
    void showAtStartUp();
    /// Name of the file beside the settings that keeps the window's size and layout between runs.
    static QString windowStateFileName();
    /// Column widths kept between runs for a list ("forms", "events", "records/NAME.ddb").
    void rememberColumnWidths(const QString &name, const QTableView *list);
    /// Give a list the widths last remembered under that name, when it still has that many columns.
    void applyRememberedColumnWidths(const QString &name, QTableView *list) const;
    /// F6 and Shift+F6: the focus moves to the next or previous pane stop of the shown view (a
    /// status or database choice, a list).
    void focusNextPane(bool forward);

    /// Open the receive window for one check; nothing while a check is under way.
    void StartMailboxCheck();
    void ShowView(View view);
    void SwitchView();
    void ToggleToolbar(Toolbar toolbar);
    View currentView() const;
    /// The event timer switch of the File menu.
    void setEventTimerActive(bool active);
    /// Restart the event timer and test every active event at once.
    void RestartTimerAndTest();

    MinuteTimer &eventTimer() { return m_eventTimer; }
    MinuteTimer &mailCheckTimer() { return m_mailCheckTimer; }

    // Places the panes and windows fill.
    QToolBar *formsToolBar() const { return m_formsToolBar; }
    QToolBar *eventsToolBar() const { return m_eventsToolBar; }
    QToolBar *databaseToolBar() const { return m_databaseToolBar; }
    QToolBar *mainToolBar() const { return m_mainToolBar; }
    QComboBox *formsStatusChoice() const { return m_formsChoice; }
    QComboBox *eventsStatusChoice() const { return m_eventsChoice; }
    QComboBox *databaseChoice() const { return m_databaseChoice; }
    QMenu *entryMenu() const { return m_entryMenu; }
    QMenu *eventsMenu() const { return m_eventsMenu; }
    QMenu *formsMenu() const { return m_formsMenu; }
    /// The three panes.
    DatabaseView *databaseView() const { return m_databaseView; }
    FormPostsPane *formPostsPane() const { return m_formPostsPane; }
    EventsPane *eventsPane() const { return m_eventsPane; }
    /// Put a pane's list in its place (the form posts, the events or the records).
    void setFormsList(QWidget *list);
    void setEventsList(QWidget *list);
    void setRecordsList(QWidget *list);
    /// The list that "&Print" prints in each place; none prints nothing and says so.
    void setPrintableModels(QAbstractItemModel *forms, QAbstractItemModel *events, QAbstractItemModel *records);
    /// Shutdown's first step: offer to save the database being viewed; false for Cancel.
    void setAskSaveDatabase(std::function<bool()> ask) { m_askSaveDatabase = std::move(ask); }
    /// Offer to save the database being viewed (shutdown, the importer); false for Cancel.
    bool AskSaveDatabase() { return m_askSaveDatabase(); }

    // Commands whose windows live in their own areas (panes, mail, composer, design); each
    // area's code fills its own entry point, and menus, toolbars and other windows call these.
    enum class ListCommand { Open, SaveAs, Delete };
    /// The File menu's Open, Save As and Delete: they act on the list that is shown.
    void runListCommand(ListCommand command);
    /// Open the composer: a new message for an empty path, else that event file.
    void OpenEventComposer(const QString &eventPath = {});
    /// "&Import Forms From": menuIndex 0-2 one kind of mailbox, ChooseMailboxType any.
    void ImportForms(int menuIndex);
    void RunDatabaseWizard();
    void EditDatabaseStructure();
    void CompileHtmlForm();
    /// When no database exists: ask whether to run the wizard, and open it on Yes (not waiting).
    void OfferDatabaseWizard();

    /// The settings dialog, opened on one of its pages (the Options command opens the first).
    void showSettingsDialog(int page = 0);

    QAction *action(const char *name) const;
    /// The status bar's panels.
    QString statusText() const;
    QString progressText() const;

Q_SIGNALS:
    /// A check of the mailbox was asked for (by hand, by the timer or at start-up).
    void mailboxCheckRequested();
    /// The shutdown ran and the window closed: the program ends.
    void shutDown();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildViews();
    void buildStatusBar();
    void buildTray();
    void buildKeyboard();
    QList<QWidget *> paneStops() const;
    QTableView *fileCommandList() const;
    void updateListCommands();
    void saveWindowState();
    QWidget *buildStrip(QToolBar *toolbar, QComboBox *choice, const QString &title, QVBoxLayout *&listPlace);
    QAction *makeAction(const char *name, const QString &text, const QKeySequence &shortcut = {});
    void onMailCheckMinute();
    void printShownList();
    void openWebEntry(const QString &path);
    void showAbout();
    void placeList(QVBoxLayout *place, QWidget *list);
    void notifyFiled(const QString &text);
    /// Who started a check or send run: a failure of the user's own run is said in a message
    /// box, one of the timer's or start-up's in the status bar and a notification.
    enum class RunOrigin { User, Automatic };
    void startCheckFor(RunOrigin origin);
    void reportRunFailure(const transport::MailFailureNotice &notice, RunOrigin origin);
    /// The failure in a message box with a button to the settings page at fault.
    void showFailureBox(const transport::MailFailureNotice &notice, Qt::WindowModality modality);

    workspace::Workspace &m_workspace;
    workspace::MailRuns &m_mailRuns;
    MinuteTimer m_eventTimer;
    MinuteTimer m_mailCheckTimer;
    int m_checkMinutes = 0;
    std::function<bool()> m_askSaveDatabase;

    QToolBar *m_mainToolBar = nullptr;
    QToolBar *m_formsToolBar = nullptr;
    QToolBar *m_eventsToolBar = nullptr;
    QToolBar *m_databaseToolBar = nullptr;
    QComboBox *m_formsChoice = nullptr;
    QComboBox *m_eventsChoice = nullptr;
    QComboBox *m_databaseChoice = nullptr;
    QVBoxLayout *m_formsPlace = nullptr;
    QVBoxLayout *m_eventsPlace = nullptr;
    QVBoxLayout *m_recordsPlace = nullptr;
    QStackedWidget *m_views = nullptr;
    QSplitter *m_splitter = nullptr;
    QMenu *m_entryMenu = nullptr;
    QMenu *m_eventsMenu = nullptr;
    QMenu *m_formsMenu = nullptr;
    ElidedLabel *m_statusPanel = nullptr;
    ElidedLabel *m_progressPanel = nullptr;
    ShownValues *m_shownPanels = nullptr; // the two panels' texts while a mail run reports
    QPushButton *m_failureDetails = nullptr; // the last failure again, after the status line said it
    transport::MailFailureNotice m_lastFailure;
    bool m_lastFailureOfCheck = false; // else of a send run
    bool m_trayShowsFailure = false;   // the tray's last message was a failure
    RunOrigin m_checkOrigin = RunOrigin::User;
    RunOrigin m_sendOrigin = RunOrigin::Automatic;
    bool m_userAwaitsSend = false; // "Send Queued" was chosen; its run is about to start
    QSystemTrayIcon *m_tray = nullptr;
    QActionGroup *m_timerGroup = nullptr;
    QActionGroup *m_viewGroup = nullptr;
    std::array<QPointer<QAbstractItemModel>, 3> m_printable;
    DatabaseView *m_databaseView = nullptr;
    FormPostsPane *m_formPostsPane = nullptr;
    EventsPane *m_eventsPane = nullptr;
    std::unique_ptr<QSettings> m_windowState; // none without a data folder
};

} // namespace ostrivane::ui
