/*
 * Runs the form post list of the Forms/Events view. FormPostListModel holds the logs of the list
 * picked in the chooser, a QSortFilterProxyModel between it and the table sorts and filters them,
 * and the toolbar commands and the menu from fillMenu act on the selected logs. Because the table
 * shows proxy rows, every selection is mapped back to source rows before a path is read. Changes
 * go through the Workspace, whose formPostsChanged signal makes the model follow. m_ownChange is
 * set while the pane's own commands run, so that those follows read at once rather than in the
 * background.
 */
#include "ui/panes/form_posts_pane.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_parser.h"
#include "ui/panes/event_information_dialog.h"
#include "ui/panes/pane_helpers.h"
#include "ui/panes/unread_files_bar.h"
#include "ui/shell/main_window.h"
#include "workspace/form_post_list_model.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QScopedValueRollback>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace foundation;
using namespace intake;
using namespace workspace;

namespace {

QByteArray storedState(FormPostList list)
{
    // The list value indexes FormPostStates, so the enum's order must match that table's order;
    // the result is the stored state that markFormPosts writes for that list.
    return QByteArray(FormPostStates[size_t(list)].storedState);
}

} // namespace

FormPostsPane::FormPostsPane(MainWindow &window)
    : QObject(&window), m_window(window), m_workspace(window.workspace()), m_model(new FormPostListModel(this)),
      m_choice(window.formsStatusChoice()), m_toolbar(window.formsToolBar())
{
    m_shown = new QSortFilterProxyModel(this);
    m_shown->setSourceModel(m_model);
    // Sorting uses the model's SortRole rather than the displayed text.
    m_shown->setSortRole(FormPostListModel::SortRole);
    m_shown->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_shown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // With key column -1, a filter string matches a row when any of its columns contains the
    // string, ignoring case.
    m_shown->setFilterKeyColumn(-1); // any column
    m_list = MakePaneList(m_shown, QStringLiteral("formPostsList"));
    m_list->setAccessibleName(QStringLiteral("Form posts"));
    const QFontMetrics metrics = m_list->fontMetrics();
    for (const auto &[column, sample] :
         {std::pair{0, "A database name of length"}, std::pair{1, "No. of Fields  "}, std::pair{2, "Time Received  "},
          std::pair{3, "16/12/2026  "}, std::pair{4, "someone.else@example.org"}})
        m_list->horizontalHeader()->resizeSection(column, metrics.horizontalAdvance(QLatin1String(sample)) + 16);
    ShowRowIcon(m_list, PaneIcon("mail-unread", QStyle::SP_FileDialogDetailedView));
    // A click on a heading sorts by that column; a third click goes back to the order of the
    // files, which is the order they came in.
    QHeaderView *header = m_list->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicatorClearable(true);
    // Column -1 starts with no sort column, so the proxy keeps the model's row order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    m_list->setSortingEnabled(true);

    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(2, 0, 2, 0);
    m_filter = new QLineEdit;
    m_filter->setObjectName(QStringLiteral("formPostsFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Database, sender, value or date (Ctrl+F)"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setAccessibleName(QStringLiteral("Filter form posts"));
    auto *filterLabel = new QLabel(QStringLiteral("Fi&lter:"));
    // The buddy makes Alt+L move focus to the filter box.
    filterLabel->setBuddy(m_filter);
    top->addWidget(filterLabel);
    top->addWidget(m_filter, 2);
    top->addStretch(1);
    m_unread = new UnreadFilesBar(QStringLiteral("Show &Reasons..."));
    top->addWidget(m_unread);
    column->addLayout(top);
    column->addWidget(m_list, 1);
    // Only while the pane is in sight: the Databases view has no use for it.
    auto *find = new QShortcut(QKeySequence::Find, pane);
    connect(find, &QShortcut::activated, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The filter is a fixed string, not a pattern, so characters such as * or ? match
        // themselves. The buttons are updated because the filter can hide selected rows.
        m_shown->setFilterFixedString(text);
        updateButtons();
    });

    addCommand("checkForms", QStringLiteral("Check for New Forms"),
               PaneIcon("mail-receive", QStyle::SP_BrowserReload), &FormPostsPane::checkForms);
    m_toolbar->addSeparator();
    addCommand("reprocessFormPost", QStringLiteral("Reprocess Form Post"),
               PaneIcon("view-refresh", QStyle::SP_ArrowForward), &FormPostsPane::reprocess);
    addCommand("recycleFormPost", QStringLiteral("Recycle Form Post"),
               PaneIcon("edit-undo", QStyle::SP_ArrowBack), &FormPostsPane::recycle);
    addCommand("formPostInformation", QStringLiteral("Form Post Information"),
               PaneIcon("dialog-information", QStyle::SP_MessageBoxInformation), &FormPostsPane::information);
    m_toolbar->addSeparator();
    addCommand("cutFormPost", QStringLiteral("Cut Form Post"), PaneIcon("edit-cut", QStyle::SP_DialogDiscardButton),
               &FormPostsPane::cut);
    addCommand("copyFormPost", QStringLiteral("Copy Form Post"), PaneIcon("edit-copy", QStyle::SP_FileLinkIcon),
               &FormPostsPane::copy);
    addCommand("deleteFormPost", QStringLiteral("Delete Form Post"), PaneIcon("edit-delete", QStyle::SP_TrashIcon),
               &FormPostsPane::deleteSelected);

    OnListKeys(m_list, {Qt::Key_Delete}, [this] { deleteSelected(); });
    connect(m_list, &QTableView::doubleClicked, this, &FormPostsPane::information);
    // The commands on form posts follow the selection.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FormPostsPane::updateButtons);
    connect(m_choice, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            ListFormPosts();
    });
    // A check announces every post it files, into a folder that may hold 20,000 logs: the list
    // follows by the rows that changed, the folder read off the window's thread. The user's own
    // commands on the list show their outcome at once.
    connect(&m_workspace, &Workspace::formPostsChanged, this, [this] {
        // m_ownChange is true only inside reprocess, recycle and deleteSelected (and cut, through
        // deleteSelected), so their results are read now; a mailbox check's results are read in
        // the background.
        m_model->follow(m_ownChange ? FormPostListModel::Reading::Now : FormPostListModel::Reading::InBackground);
    });
    connect(m_model, &FormPostListModel::followed, this, [this] {
        // Unread reasons and buttons are refreshed after every follow, whether it read now or in
        // the background.
        m_unread->setReasons(m_model->unreadFiles());
        updateButtons();
    });

    // The window receives the whole pane, filter row included, rather than the bare list.
    window.setFormsList(pane);
    setTabOrderOfPane();
    updateButtons();
}

QAction *FormPostsPane::addCommand(const char *name, const QString &tip, const QIcon &icon, void (FormPostsPane::*slot)())
{
    return AddPaneCommand(m_toolbar, m_workspace, name, tip, icon, [this, slot] { (this->*slot)(); });
}

QAction *FormPostsPane::command(const char *name) const
{
    return PaneCommand(m_toolbar, name);
}

void FormPostsPane::fillMenu(QMenu *menu)
{
    // follows: the button whose enabled state the entry shares (none: always enabled).
    const auto entry = [this, menu](const QString &text, auto run, const char *follows = nullptr) {
        QAction *act = menu->addAction(text);
        if (follows)
            FollowEnabled(act, command(follows));
        connect(act, &QAction::triggered, this, [this, run] {
            // Each entry first brings the Forms/Events view forward, so a command chosen from
            // another view acts where it can be seen.
            if (m_window.currentView() != MainWindow::View::FormsEvents)
                m_window.ShowView(MainWindow::View::FormsEvents);
            run();
        });
        return act;
    };
    const auto button = [this](const char *name) {
        return [this, name] {
            // Only an enabled button is triggered, so the menu never runs a command the toolbar
            // would refuse.
            if (QAction *act = command(name); act->isEnabled())
                act->trigger();
        };
    };
    // Mnemonics unique in the menu: Check and Cut give up the C that Copy keeps.
    entry(QStringLiteral("C&heck for New Forms"), button("checkForms"));
    QAction *reprocessEntry =
        entry(QStringLiteral("Re&Database Form Post"), button("reprocessFormPost"), "reprocessFormPost");
    // The entry still exists and follows its button's enabled state, but it is hidden.
    reprocessEntry->setVisible(false); // the toolbar's button is the way to it
    entry(QStringLiteral("&Recycle Form Post"), button("recycleFormPost"), "recycleFormPost");
    menu->addSeparator();
    // Open and Properties both open the information dialog.
    entry(QStringLiteral("&Open"), button("formPostInformation"), "formPostInformation");
    menu->addSeparator();
    entry(QStringLiteral("Cu&t"), button("cutFormPost"), "cutFormPost");
    entry(QStringLiteral("&Copy"), button("copyFormPost"), "copyFormPost");
    entry(QStringLiteral("&Delete"), button("deleteFormPost"), "deleteFormPost");
    menu->addSeparator();
    entry(QStringLiteral("Select &All"), [this] {
        m_list->selectAll();
        m_list->setFocus();
    });
    entry(QStringLiteral("Re&fresh"), [this] { ListFormPosts(); });
    menu->addSeparator();
    entry(QStringLiteral("&Properties"), button("formPostInformation"), "formPostInformation");
}

FormPostList FormPostsPane::shownList() const
{
    // Index -1 from an empty chooser counts as the first list, so the result is always one of the
    // three lists.
    return FormPostList(qBound(0, m_choice->currentIndex(), 2));
}

QAbstractItemModel &FormPostsPane::shownModel() const
{
    // This returns the proxy, so callers see the rows in the order and under the filter the user
    // sees.
    return *m_shown;
}

void FormPostsPane::setTabOrderOfPane()
{
    // The filter box, the reasons' button, then the list it narrows.
    auto *reasons = m_unread->findChild<QPushButton *>();
    QWidget::setTabOrder(m_filter, reasons);
    QWidget::setTabOrder(reasons, m_list);
}

void FormPostsPane::ListFormPosts()
{
    const QStringList selected = selectedPaths();
    // The model reads the folder using the workspace's clock and settings; the selection is kept
    // by path, as in the events list.
    m_model->list(m_workspace.settings().formPostsFolder(), shownList(), m_workspace.clock(), &m_workspace.settings());
    m_unread->setReasons(m_model->unreadFiles());
    QList<int> rows;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (selected.contains(m_model->path(row)))
            if (const QModelIndex shown = m_shown->mapFromSource(m_model->index(row, 0)); shown.isValid())
                rows << shown.row();
    SelectRows(m_list, rows);
    updateButtons();
}

void FormPostsPane::updateButtons()
{
    // Every command on form posts needs one selected to act on.
    const bool selected = HasSelection(m_list);
    for (const char *name :
         {"reprocessFormPost", "recycleFormPost", "formPostInformation", "cutFormPost", "copyFormPost", "deleteFormPost"})
        command(name)->setEnabled(selected);
    // Recycle needs both a selection and a list that allows recycling.
    command("recycleFormPost")->setEnabled(selected && RecycleAvailable(shownList()));
}

QStringList FormPostsPane::selectedPaths() const
{
    // Rows of the list are rows of the proxy: each maps back to its log.
    QStringList paths;
    for (int row : SelectedRows(m_list))
        if (const QString path = m_model->path(m_shown->mapToSource(m_shown->index(row, 0)).row()); !path.isEmpty())
            paths << path;
    return paths;
}

void FormPostsPane::checkForms()
{
    m_window.StartMailboxCheck();
}

void FormPostsPane::reprocess()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    // Refiling runs on this thread, and the wait cursor covers it; the cursor is restored before
    // the status line is set.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The rollback puts m_ownChange back when the method returns, so announcements made during the
    // refile are followed at once.
    const QScopedValueRollback<bool> own(m_ownChange, true);
    const int filed = m_workspace.reprocessFormPosts(paths);
    QApplication::restoreOverrideCursor();
    // For example, five selected and three filed gives "3 of 5 form post(s) filed again."
    m_workspace.SetStatusText(QStringLiteral("%1 of %2 form post(s) filed again.").arg(filed).arg(paths.size()));
    m_list->setFocus();
}

void FormPostsPane::recycle()
{
    // The list follows the workspace's announcement.
    const QScopedValueRollback<bool> own(m_ownChange, true);
    // Recycling marks the logs with the stored state of today's list; paths that could not be
    // changed are listed after "Could not change".
    if (const QStringList failed = m_workspace.markFormPosts(selectedPaths(), storedState(FormPostList::Todays));
        !failed.isEmpty())
        m_workspace.SetStatusText(QStringLiteral("Could not change %1").arg(failed.join(QStringLiteral(", "))));
    m_list->setFocus();
}

void FormPostsPane::deleteSelected()
{
    // This uses the proxy's row count, so a filter that hides every row leaves nothing to delete.
    if (m_shown->rowCount() == 0 || !HasSelection(m_list))
        return;
    const QStringList paths = selectedPaths();
    const QScopedValueRollback<bool> own(m_ownChange, true);
    QStringList failed;
    // Lists whose deletion marks logs as Deleted do so without asking; other lists erase the logs
    // for good after a warning whose default is No.
    if (DeletionIn(shownList()) == FormPostDeletion::MarkDeleted) {
        failed = m_workspace.markFormPosts(paths, storedState(FormPostList::Deleted));
    } else if (!paths.isEmpty()
               && Ask(&m_window, QMessageBox::Warning, DeleteFormPostTitle(), EraseFormPostsQuestion(),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                      == QMessageBox::Yes) {
        failed = m_workspace.eraseFormPosts(paths);
    }
    if (!failed.isEmpty())
        m_workspace.SetStatusText(QStringLiteral("Could not change %1").arg(failed.join(QStringLiteral(", "))));
    m_list->setFocus(); // the list follows the workspace's announcement
}

void FormPostsPane::information()
{
    const QString path = selectedPaths().value(0);
    // The dialog's constructor expects a readable header, so that is checked here first; an
    // unreadable log opens nothing.
    if (path.isEmpty() || !ReadLogHeader(path))
        return;
    // The settings overload adds the filed-record check and the rows for cut values.
    FormPostInformationDialog dialog(path, m_workspace.settings(), &m_window);
    dialog.exec();
}

void FormPostsPane::copy()
{
    const QString path = selectedPaths().value(0);
    if (path.isEmpty())
        return;
    const QByteArray text = ReadWholeTextFile(path);
    // The whole log file is decoded and copied; an empty read leaves the clipboard unchanged.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(decodeStoredText(text));
}

void FormPostsPane::cut()
{
    // Copy runs first; in a list that marks deletions no question follows, so the log moves to
    // Deleted with its text already on the clipboard.
    copy();
    deleteSelected();
}

} // namespace ostrivane::ui
