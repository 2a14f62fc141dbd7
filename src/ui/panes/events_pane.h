#pragma once

#include "events/event_pane.h"

#include <QObject>

class QAction;
class QComboBox;
class QMenu;
class QTableView;
class QToolBar;

namespace ostrivane::workspace {
class EventListModel;
class Workspace;
}

namespace ostrivane::ui {

class MainWindow;
class UnreadFilesBar;

/// The lower pane of the Forms/Events view: the message events of one status, the eleven
/// toolbar buttons and the "&Events" menu. The rules live in events/event_pane.
class EventsPane : public QObject
{
    Q_OBJECT
public:
    explicit EventsPane(MainWindow &window);

    QTableView *list() const { return m_list; }
    UnreadFilesBar *unreadFilesBar() const { return m_unread; }
    workspace::EventListModel &model() const { return *m_model; }
    /// Toolbar buttons by object name ("sendEvents", "newEvent", "activateEvent",
    /// "deactivateEvent", "clearSentList", "eventInformation", "cutEvent", "copyEvent",
    /// "deleteEvent").
    QAction *command(const char *name) const;

    /// Refill the list from the events folder; with testAfter, test every event at once.
    void ListEvents(bool testAfter = false);
    /// Open the first selected event in the composer.
    void openSelected();
    /// Save the first selected event (or the first row) as a text file chosen by the user.
    void saveSelectedAsText();
    /// The delete logic with its action marker.
    void runDeleteLogic(events::DeleteMarker marker);
    /// The "&Events" menu's entries.
    void fillMenu(QMenu *menu);

private:
    QAction *addCommand(const char *name, const QString &tip, const QIcon &icon, void (EventsPane::*slot)());
    foundation::EventStatusIndex shownStatus() const;
    QStringList selectedPaths() const;
    QString firstSelectedPath() const;
    void showInSight();
    void sendEvents();
    void newEvent();
    void activate();
    void deactivate();
    void clearSentList();
    void information();
    void cut();
    void copy();
    void remove();
    void updateButtons();
    void reportFailures(const QStringList &failures);

    MainWindow &m_window;
    workspace::Workspace &m_workspace;
    workspace::EventListModel *m_model = nullptr;
    QTableView *m_list = nullptr;
    UnreadFilesBar *m_unread = nullptr;
    QComboBox *m_choice = nullptr;
    QToolBar *m_toolbar = nullptr;
};

} // namespace ostrivane::ui
