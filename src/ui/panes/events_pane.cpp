/*
 * Runs the event list of the Forms/Events view: a table over EventListModel, filled with the
 * events of the status picked in the window's chooser, plus the toolbar commands and the "&Events"
 * menu that act on the selected rows. Commands read the selection as event file paths and pass
 * them to the Workspace. They then either relist at once or leave it to the workspace's
 * eventsChanged signal. Each button's enabled state follows the selection and the shown status.
 * Each menu entry either shares a button's state or triggers that button, so both routes run the
 * same code.
 */
#include "ui/panes/events_pane.h"

#include "events/event_file.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "ui/panes/event_information_dialog.h"
#include "ui/panes/pane_helpers.h"
#include "ui/panes/unread_files_bar.h"
#include "ui/shell/main_window.h"
#include "workspace/event_list_model.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace events;
using namespace foundation;
using namespace workspace;

EventsPane::EventsPane(MainWindow &window)
    : QObject(&window), m_window(window), m_workspace(window.workspace()), m_model(new EventListModel(this)),
      m_choice(window.eventsStatusChoice()), m_toolbar(window.eventsToolBar())
{
    m_list = MakePaneList(m_model, QStringLiteral("eventsList"));
    m_list->setAccessibleName(QStringLiteral("Message events"));
    const QFontMetrics metrics = m_list->fontMetrics();
    // Each column starts as wide as its sample text plus 12 pixels, so the widths follow the font
    // in use.
    for (const auto &[column, sample] : {std::pair{0, "Queue / Receive  "}, std::pair{1, "Database name  "},
                                         std::pair{2, "Everyone on Database  "}, std::pair{3, "A subject of some length, longer"},
                                         std::pair{4, "Size  "}, std::pair{5, "16/12/2026 10:00:00"}})
        m_list->horizontalHeader()->resizeSection(column, metrics.horizontalAdvance(QLatin1String(sample)) + 12);
    ShowRowIcon(m_list, PaneIcon("mail-message", QStyle::SP_FileDialogContentsView));
    // The subject is what tells events apart: it takes the room the other columns leave.
    m_list->horizontalHeader()->setStretchLastSection(false);
    // Column 3 is the subject column, matching its sample above.
    m_list->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);

    addCommand("sendEvents", QStringLiteral("Send Message Events"), PaneIcon("mail-send", QStyle::SP_ArrowRight),
               &EventsPane::sendEvents);
    addCommand("newEvent", QStringLiteral("New Message Event"), PaneIcon("mail-message-new", QStyle::SP_FileIcon),
               &EventsPane::newEvent);
    m_toolbar->addSeparator();
    addCommand("activateEvent", QStringLiteral("Activate Message Event"),
               PaneIcon("media-playback-start", QStyle::SP_MediaPlay), &EventsPane::activate);
    addCommand("deactivateEvent", QStringLiteral("Deactivate Message Event"),
               PaneIcon("media-playback-pause", QStyle::SP_MediaPause), &EventsPane::deactivate);
    addCommand("clearSentList", QStringLiteral("Clear 'Sent To' list"),
               PaneIcon("edit-clear", QStyle::SP_DialogResetButton), &EventsPane::clearSentList);
    addCommand("eventInformation", QStringLiteral("Message Event Information"),
               PaneIcon("dialog-information", QStyle::SP_MessageBoxInformation), &EventsPane::information);
    m_toolbar->addSeparator();
    addCommand("cutEvent", QStringLiteral("Cut Event"), PaneIcon("edit-cut", QStyle::SP_DialogDiscardButton),
               &EventsPane::cut);
    addCommand("copyEvent", QStringLiteral("Copy Event"), PaneIcon("edit-copy", QStyle::SP_FileLinkIcon),
               &EventsPane::copy);
    addCommand("deleteEvent", QStringLiteral("Delete Event"), PaneIcon("edit-delete", QStyle::SP_TrashIcon),
               &EventsPane::remove);

    // Delete runs the same question logic as the toolbar's Delete but with no marker; Return,
    // Enter and a double-click open the event in the composer.
    OnListKeys(m_list, {Qt::Key_Delete}, [this] { runDeleteLogic(DeleteMarker::None); });
    OnListKeys(m_list, {Qt::Key_Return, Qt::Key_Enter}, [this] { openSelected(); });
    connect(m_list, &QTableView::doubleClicked, this, &EventsPane::openSelected);
    // The commands on events follow the selection.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &EventsPane::updateButtons);
    // Clearing the chooser emits index -1, so only a real choice relists.
    connect(m_choice, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            ListEvents(false);
    });
    // Both workspace signals relist without testing; the selection survives by path, as ListEvents
    // keeps it.
    connect(&m_workspace, &Workspace::eventsChanged, this, [this] { ListEvents(false); });
    connect(&m_workspace, &Workspace::databasesChanged, this, [this] { ListEvents(false); });

    // The bar over the list appears only while event files could not be read.
    m_unread = new UnreadFilesBar(QStringLiteral("Show Rea&sons..."));
    // The window shows the combined bar-and-list widget returned by over(), not the bare list.
    window.setEventsList(m_unread->over(m_list));
    // With nothing selected yet, every command that acts on an event starts disabled.
    updateButtons();
}

QAction *EventsPane::addCommand(const char *name, const QString &tip, const QIcon &icon, void (EventsPane::*slot)())
{
    return AddPaneCommand(m_toolbar, m_workspace, name, tip, icon, [this, slot] { (this->*slot)(); });
}

QAction *EventsPane::command(const char *name) const
{
    return PaneCommand(m_toolbar, name);
}

void EventsPane::fillMenu(QMenu *menu)
{
    // follows: the button whose enabled state the entry shares (none: always enabled).
    const auto entry = [this, menu](const QString &text, auto run, const QKeySequence &key = {},
                                    const char *follows = nullptr) {
        QAction *act = menu->addAction(text);
        act->setShortcut(key);
        if (follows)
            FollowEnabled(act, command(follows));
        // showInSight runs before the command, so an entry chosen while another view is shown
        // first brings the Forms/Events view forward.
        connect(act, &QAction::triggered, this, [this, run] {
            showInSight();
            run();
        });
        return act;
    };
    // An entry that stands for a button runs only while the button is enabled.
    const auto button = [this](const char *name) {
        // Checking isEnabled here keeps a shortcut from running a command the button would refuse,
        // such as Ctrl+Y on a status where activation is not offered.
        return [this, name] {
            if (QAction *act = command(name); act->isEnabled())
                act->trigger();
        };
    };
    // Mnemonics unique in the menu: Create, Activate, Deactivate and Send Queued give up the
    // letters Copy, Select All, Delete and Sent To keep.
    entry(QStringLiteral("Create &New Message Event"), button("newEvent"));
    // Open has no button of its own: it calls openSelected directly and shares Copy's state, which
    // is enabled exactly when an event is selected.
    entry(QStringLiteral("&Open"), [this] { openSelected(); }, {}, "copyEvent");
    menu->addSeparator();
    entry(QStringLiteral("C&ut"), button("cutEvent"), {}, "cutEvent");
    entry(QStringLiteral("&Copy"), [this] { copy(); }, {}, "copyEvent");
    entry(QStringLiteral("&Delete"), button("deleteEvent"), {}, "deleteEvent");
    menu->addSeparator();
    entry(QStringLiteral("Select &All"), [this] {
        m_list->selectAll();
        m_list->setFocus();
    });
    menu->addSeparator();
    entry(QStringLiteral("Ac&tivate Event"), button("activateEvent"), QKeySequence(Qt::CTRL | Qt::Key_Y),
          "activateEvent");
    entry(QStringLiteral("D&eactivate Event"), button("deactivateEvent"), QKeySequence(Qt::CTRL | Qt::Key_T),
          "deactivateEvent");
    entry(QStringLiteral("Clear '&Sent To' list"), button("clearSentList"), {}, "clearSentList");
    menu->addSeparator();
    // Refresh relists without testing events.
    entry(QStringLiteral("Re&fresh"), [this] { ListEvents(false); });
    entry(QStringLiteral("&Properties"), button("eventInformation"), {}, "eventInformation");
    menu->addSeparator();
    // This entry has no follows, so it is always enabled, and it triggers sendEvents, which
    // updateButtons never disables.
    entry(QStringLiteral("Send &Queued Event(s)"), button("sendEvents"), QKeySequence(Qt::CTRL | Qt::Key_S));
}

void EventsPane::showInSight()
{
    if (m_window.currentView() != MainWindow::View::FormsEvents)
        m_window.ShowView(MainWindow::View::FormsEvents);
}

EventStatusIndex EventsPane::shownStatus() const
{
    // An empty chooser (index -1) counts as the first status, and any index past 2 counts as the
    // third.
    return EventStatusIndex(qBound(0, m_choice->currentIndex(), 2));
}

void EventsPane::ListEvents(bool testAfter)
{
    // The rows selected stay selected when their events are still listed.
    const QStringList selected = selectedPaths();
    m_model->list(m_workspace.settings(), EventStatusName(shownStatus()));
    m_unread->setReasons(m_model->unreadFiles());
    QList<int> rows;
    // Rows are matched by file path, so an event that moved to another row stays selected, while
    // one no longer listed under this status is dropped.
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (selected.contains(m_model->path(row)))
            rows << row;
    SelectRows(m_list, rows);
    updateButtons();
    if (testAfter) {
        m_workspace.scheduler().RaiseTestAllFlag();
        m_window.RestartTimerAndTest();
    }
}

void EventsPane::updateButtons()
{
    // Every command on events needs one selected to act on; a listed but unselected event is not
    // "the selected Event(s)" a question could ask about.
    const bool selected = HasSelection(m_list);
    // The loop enables all seven commands by selection alone. The two lines after it then narrow
    // activate and deactivate to what the shown status allows: with a selection on a status where
    // ActivateAvailable is false, activate ends disabled.
    for (const char *name :
         {"activateEvent", "deactivateEvent", "clearSentList", "eventInformation", "cutEvent", "copyEvent", "deleteEvent"})
        command(name)->setEnabled(selected);
    command("activateEvent")->setEnabled(selected && ActivateAvailable(shownStatus()));
    command("deactivateEvent")->setEnabled(selected && DeactivateAvailable(shownStatus()));
}

QStringList EventsPane::selectedPaths() const
{
    // Selected rows are model rows directly, since this list sits straight on the model with no
    // proxy.
    return m_model->paths(SelectedRows(m_list));
}

QString EventsPane::firstSelectedPath() const
{
    // This is empty when nothing is selected; value(0) returns an empty string on an empty list.
    return selectedPaths().value(0);
}

void EventsPane::reportFailures(const QStringList &failures)
{
    // Failures are joined with "; " into the status text; with no failures, the status text is
    // left alone.
    if (!failures.isEmpty())
        m_workspace.SetStatusText(failures.join(QStringLiteral("; ")));
}

void EventsPane::sendEvents()
{
    // Sending tests every event now, not only the selected ones.
    m_workspace.scheduler().TestAllEvents();
}

void EventsPane::newEvent()
{
    m_window.OpenEventComposer();
}

void EventsPane::openSelected()
{
    const QString path = firstSelectedPath();
    // An event file that cannot be read opens nothing.
    if (!path.isEmpty() && ReadEventFile(path))
        m_window.OpenEventComposer(path);
}

void EventsPane::activate()
{
    // Activation relists with testAfter, so the newly active events are tested straight away;
    // focus returns to the list for keyboard use.
    reportFailures(m_workspace.applyEventAction(selectedPaths(), EventAction::Activate));
    ListEvents(true);
    m_list->setFocus();
}

void EventsPane::deactivate()
{
    // Deactivation is one outcome of the delete rules, chosen by the NextDeactivate marker.
    runDeleteLogic(DeleteMarker::NextDeactivate);
}

void EventsPane::clearSentList()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    if (Ask(&m_window, QMessageBox::Information, {}, ClearSentListQuestion(), QMessageBox::Yes | QMessageBox::No,
            QMessageBox::Yes)
        == QMessageBox::Yes) {
        reportFailures(m_workspace.clearSentLists(paths));
    }
    // On the Active list the retest question is asked whether or not the lists were cleared,
    // including after a No.
    if (shownStatus() == EventStatusIndex::Active
        && Ask(&m_window, QMessageBox::Information, {}, RetestEventsQuestion(), QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes)
               == QMessageBox::Yes)
        m_workspace.scheduler().TestAllEvents();
}

void EventsPane::information()
{
    const QString path = firstSelectedPath();
    if (path.isEmpty())
        return;
    if (const std::optional<MessageEvent> event = ReadEventFile(path)) {
        // The dialog gets the event's texts as the file reads now, not as the row was listed.
        EventInformationDialog dialog(EventInformationTexts(*event), &m_window);
        dialog.exec();
    }
    m_list->setFocus();
}

void EventsPane::copy()
{
    const QString path = firstSelectedPath();
    if (path.isEmpty())
        return;
    if (const std::optional<MessageEvent> event = ReadEventFile(path))
        QApplication::clipboard()->setText(decodeStoredText(EventAsText(*event)));
}

void EventsPane::cut()
{
    // Copy runs first, so the text is on the clipboard before the delete logic runs; that logic
    // may still ask and be refused, leaving the event in place with its text copied.
    copy();
    runDeleteLogic(DeleteMarker::Unconditional);
}

void EventsPane::remove()
{
    runDeleteLogic(DeleteMarker::Unconditional);
}

void EventsPane::runDeleteLogic(DeleteMarker marker)
{
    // An empty list or no selection returns before any question is asked.
    if (m_model->rowCount() == 0 || !HasSelection(m_list))
        return; // nothing to ask about

    const EventStatusIndex list = shownStatus();
    Answer answer = Answer::Yes;
    // EventDeleteQuestion picks which question, if any, the shown status and marker need; with
    // None the answer stays Yes.
    switch (EventDeleteQuestion(list, marker)) {
    case DeleteQuestion::DeactivateInstead:
        // Yes and No map straight across, while Cancel, Escape or closing the box all count as
        // Cancel.
        switch (Ask(&m_window, QMessageBox::Question, DeleteEventTitle(), DeactivateInsteadQuestion(),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
        case QMessageBox::Yes:
            answer = Answer::Yes;
            break;
        case QMessageBox::No:
            answer = Answer::No;
            break;
        default:
            answer = Answer::Cancel;
            break;
        }
        break;
    case DeleteQuestion::EraseForGood:
        // No is the default, and anything other than Yes counts as No, so closing the box never
        // erases.
        answer = Ask(&m_window, QMessageBox::Warning, DeleteEventTitle(), EraseEventsQuestion(),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                      == QMessageBox::Yes
                  ? Answer::Yes
                  : Answer::No;
        break;
    case DeleteQuestion::None:
        break;
    }
    // The action comes from the status, the marker and the answer together; Nothing leaves the
    // files untouched.
    const EventAction action = EventDeleteAction(list, marker, answer);
    if (action != EventAction::Nothing) {
        reportFailures(m_workspace.applyEventAction(selectedPaths(), action)); // the list follows its signal
    }
    m_list->setFocus();
}

void EventsPane::saveSelectedAsText()
{
    if (m_model->rowCount() == 0)
        return;
    QString path = firstSelectedPath();
    // Without a selection, the first listed event is saved.
    if (path.isEmpty())
        path = m_model->path(0);
    const QString target = QFileDialog::getSaveFileName(&m_window, QStringLiteral("Save Message as Text"), QString(),
                                                        QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (target.isEmpty())
        return;
    // Read when saved, not when chosen: a send run may have changed the event meanwhile.
    if (Status written = SaveEventAsText(path, target); !written)
        Ask(&m_window, QMessageBox::Warning, {}, written.message(), QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace ostrivane::ui
