/*
 * Drives the records pane: a database chooser, a table over a RecordTableModel, and toolbar
 * commands and a menu that act on the selected records. m_paths holds each chooser entry's
 * definition path in the same order, and m_shown is the index of the database loaded into the
 * model, or -1. Choosing, refreshing and rebuilding the chooser pass through AskSaveDatabase
 * before the model reloads. Records added by other writers arrive through onRecordsChanged and are
 * read in the background. Column widths are remembered per definition file name before a reload
 * and applied again after it.
 */
#include "ui/panes/database_view.h"

#include "events/record_renumbering.h"
#include "store/definition_file.h"
#include "store/record_edits.h"
#include "store/record_file.h"
#include "ui/panes/pane_helpers.h"
#include "ui/panes/record_editor.h"
#include "ui/panes/unread_files_bar.h"
#include "ui/shell/main_window.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace foundation;
using namespace store;
using namespace workspace;

// The chooser and the toolbar belong to the main window; this view only fills and connects them.
// The view is a child of the window, so it is deleted with it.
DatabaseView::DatabaseView(MainWindow &window)
    : QObject(&window), m_window(window), m_workspace(window.workspace()), m_model(new RecordTableModel(this)),
      m_chooser(window.databaseChoice()), m_toolbar(window.databaseToolBar())
{
    m_table = MakePaneList(m_model, QStringLiteral("recordsList"));
    m_table->setAccessibleName(QStringLiteral("Records"));
    ShowRowIcon(m_table, PaneIcon("x-office-document", QStyle::SP_FileIcon));
    // The filter watches the table's Show event, so the chooser is filled only when the records
    // are first shown (see eventFilter).
    m_table->installEventFilter(this);

    addCommand("refreshDatabase", QStringLiteral("Refresh/Revert Database View"),
               PaneIcon("view-refresh", QStyle::SP_BrowserReload), &DatabaseView::refresh);
    addCommand("saveDatabase", QStringLiteral("Save Database"), PaneIcon("document-save", QStyle::SP_DialogSaveButton),
               &DatabaseView::save);
    m_toolbar->addSeparator();
    addCommand("newRecord", QStringLiteral("New Record"), PaneIcon("list-add", QStyle::SP_FileIcon),
               &DatabaseView::newRecord);
    addCommand("editRecord", QStringLiteral("Edit Record Properties"),
               PaneIcon("document-properties", QStyle::SP_FileDialogContentsView), &DatabaseView::editSelected);
    addCommand("cutRecord", QStringLiteral("Cut Record"), PaneIcon("edit-cut", QStyle::SP_DialogResetButton),
               &DatabaseView::cut);
    addCommand("copyRecord", QStringLiteral("Copy Record"), PaneIcon("edit-copy", QStyle::SP_FileLinkIcon),
               &DatabaseView::CopyRecords);
    m_toolbar->addSeparator();
    addCommand("deleteRecord", QStringLiteral("Delete Record"), PaneIcon("edit-delete", QStyle::SP_TrashIcon),
               &DatabaseView::deleteSelected);

    // The Delete key calls deleteSelected directly, without the wizard offer the toolbar commands
    // make when there is no database. With nothing selected, it only gives focus back to the
    // table.
    OnListKeys(m_table, {Qt::Key_Delete}, [this] { deleteSelected(); });

    // activated is emitted only when the user picks an entry, so the setCurrentIndex calls made
    // elsewhere in this view do not re-enter chooseDatabase.
    connect(m_chooser, &QComboBox::activated, this, &DatabaseView::chooseDatabase);
    connect(m_table, &QTableView::doubleClicked, this, [this] { editSelected(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DatabaseView::updateButtons);
    // A reset or a row removal can empty the selection, so the buttons are worked out again at
    // those points too.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DatabaseView::updateButtons);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DatabaseView::updateButtons);
    connect(&m_workspace, &Workspace::databasesChanged, this, [this] {
        // Until the view is first shown the chooser stays empty and nothing is read.
        if (m_chooser->count() > 0 || m_table->isVisible())
            RefreshDatabaseChooser();
    });
    connect(&m_workspace, &Workspace::recordsChanged, this, &DatabaseView::onRecordsChanged);
    connect(m_model, &RecordTableModel::followedFile, this, &DatabaseView::onFileFollowed);

    // The bar over the records appears only while database definitions could not be read.
    m_unread = new UnreadFilesBar(QStringLiteral("Show &Reasons..."));
    // The window gets the table wrapped under the unread-files bar, not the bare table.
    window.setRecordsList(m_unread->over(m_table));
    updateButtons();
}

DatabaseView::~DatabaseView() = default;

QAction *DatabaseView::addCommand(const char *name, const QString &tip, const QIcon &icon, void (DatabaseView::*slot)())
{
    return AddPaneCommand(m_toolbar, m_workspace, name, tip, icon, [this, slot] {
        // With no database at all, every button offers the wizard instead.
        if (m_chooser->count() == 0 && offerWizardInstead())
            return;
        (this->*slot)();
    });
}

QAction *DatabaseView::command(const char *name) const
{
    return PaneCommand(m_toolbar, name);
}

void DatabaseView::fillMenu(QMenu *menu)
{
    // Each entry copies the enabled state of a toolbar command. When triggered, it first switches
    // to the databases view, then triggers the command only if the command is enabled.
    const auto entry = [this, menu](const QString &text, const char *command, const QKeySequence &key = {}) {
        QAction *act = menu->addAction(text);
        act->setShortcut(key);
        // A null command name gives an entry that only switches the view.
        QAction *button = command ? this->command(command) : nullptr;
        if (button)
            FollowEnabled(act, button);
        connect(act, &QAction::triggered, this, [this, button] {
            if (m_window.currentView() != MainWindow::View::Databases)
                m_window.ShowView(MainWindow::View::Databases);
            if (button && button->isEnabled())
                button->trigger();
        });
        return act;
    };
    entry(QStringLiteral("Re&fresh Entries"), "refreshDatabase");
    menu->addSeparator();
    entry(QStringLiteral("&New Database Entry..."), "newRecord");
    entry(QStringLiteral("&Edit/Open Entry"), "editRecord");
    menu->addSeparator();
    entry(QStringLiteral("Cu&t"), "cutRecord"); // C is Copy's
    entry(QStringLiteral("&Copy"), "copyRecord");
    QAction *paste = menu->addAction(QStringLiteral("&Paste"));
    paste->setVisible(false); // records are never pasted
    entry(QStringLiteral("&Delete"), "deleteRecord");
    menu->addSeparator();
    QAction *all = menu->addAction(QStringLiteral("Select &All"));
    all->setObjectName(QStringLiteral("selectAllRecords"));
    connect(all, &QAction::triggered, this, [this] {
        if (m_window.currentView() != MainWindow::View::Databases)
            m_window.ShowView(MainWindow::View::Databases);
        selectAll();
    });
    menu->addSeparator();
    // Properties triggers the same editRecord command as Edit/Open Entry.
    entry(QStringLiteral("&Properties"), "editRecord");
}

bool DatabaseView::eventFilter(QObject *watched, QEvent *event)
{
    // The chooser is filled the first time the records are shown.
    if (watched == m_table && event->type() == QEvent::Show && m_chooser->count() == 0)
        RefreshDatabaseChooser();
    return QObject::eventFilter(watched, event);
}

void DatabaseView::RefreshDatabaseChooser()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Taken before the lists are cleared, so the same database can be found again by its path in
    // the new list.
    const QString shown = shownDefinition();
    m_chooser->clear();
    m_paths.clear();
    QStringList unread;
    // unread collects the definitions that could not be read; the bar over the records shows them.
    for (const DatabaseEntry &entry : DatabaseFileList(m_workspace.settings().databasesFolder(), &unread)) {
        m_chooser->addItem(QString::fromUtf8(entry.name));
        m_paths << entry.definitionPath;
    }
    QApplication::restoreOverrideCursor();
    m_unread->setReasons(unread);
    // The match is by exact path. For example, if the shown path now sits third in the new list,
    // keep is 2 and that entry stays selected without a reload.
    const int keep = shown.isEmpty() ? -1 : int(m_paths.indexOf(shown));
    if (keep >= 0) {
        // The shown database stays as it is, changes and all, unless its structure changed
        // under an unmodified table.
        m_shown = keep;
        m_chooser->setCurrentIndex(keep);
        // With unsaved edits, the model is left alone even if the structure changed; the save will
        // report the mismatch.
        if (!m_model->isModified() && structureChanged())
            LoadDatabaseView();
    } else if (!m_paths.isEmpty()) {
        m_shown = -1;
        m_chooser->setCurrentIndex(0);
        // Clearing the flag first keeps AskSaveDatabase from offering to save into the vanished
        // database. chooseDatabase then sets m_shown to 0 and loads it.
        m_model->setModified(false); // its database is gone: nothing left to save into
        chooseDatabase(0);
    } else {
        // With no database left, m_shown of -1 makes shownDefinition empty, and the commands offer
        // the wizard.
        m_shown = -1;
        m_model->clear();
    }
    updateButtons();
}

void DatabaseView::showDatabase(const QString &definitionPath)
{
    if (m_window.currentView() != MainWindow::View::Databases)
        m_window.ShowView(MainWindow::View::Databases);
    // Matches on the full path or on the file name alone, so a path to the same definition file
    // name in another folder still finds its entry.
    const auto indexOf = [this, &definitionPath] {
        const QString name = QFileInfo(definitionPath).fileName();
        for (int k = 0; k < m_paths.size(); ++k)
            if (m_paths.at(k) == definitionPath || QFileInfo(m_paths.at(k)).fileName() == name)
                return k;
        return -1;
    };
    // An unknown database, for example one just created, triggers one rebuild of the chooser
    // before giving up.
    if (indexOf() < 0)
        RefreshDatabaseChooser();
    const int index = indexOf();
    if (index < 0)
        return;
    // chooseDatabase can be refused by AskSaveDatabase, leaving m_shown unchanged. Setting the
    // chooser to m_shown afterwards then shows the database that is really loaded.
    if (index != m_shown)
        chooseDatabase(index);
    m_chooser->setCurrentIndex(m_shown);
}

bool DatabaseView::structureChanged() const
{
    const DatabaseDefinition definition = ReadDefinition(shownDefinition());
    QList<int> types;
    for (const FieldDefinition &field : definition.recordedFields())
        types << field.type;
    // Names and types are compared in order, so an added, removed, renamed, reordered or retyped
    // field all count as a change.
    return definition.recordedFieldNames() != m_model->table().fieldNames || types != m_model->table().fieldTypes;
}

QString DatabaseView::shownDefinition() const
{
    // An index of -1, or one past the end after m_paths shrank, gives an empty path.
    return m_shown >= 0 && m_shown < m_paths.size() ? m_paths.at(m_shown) : QString();
}

void DatabaseView::chooseDatabase(int index)
{
    // Guards refresh while m_shown is -1, and any stale index.
    if (index < 0 || index >= m_paths.size())
        return;
    // On Cancel or a failed save, the current database stays loaded; AskSaveDatabase has already
    // put the chooser back.
    if (!AskSaveDatabase())
        return;
    // This must run before m_shown changes, because the widths key comes from shownDefinition and
    // belongs to the database being left.
    rememberColumnWidths();
    m_shown = index;
    LoadDatabaseView();
}

void DatabaseView::LoadDatabaseView()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // load returns false when the records could not all be read; whatever was read is still shown,
    // followed by the warning.
    const bool whole = m_model->load(shownDefinition(), &m_workspace);
    sizeColumns();
    QApplication::restoreOverrideCursor();
    if (!whole)
        Ask(&m_window, QMessageBox::Warning, {}, CorruptRecordsWarning(), QMessageBox::Ok, QMessageBox::Ok);
    else if (m_model->table().incompleteRecord > 0)
        Ask(&m_window, QMessageBox::Warning, {}, IncompleteRecordWarning(m_model->table()), QMessageBox::Ok,
            QMessageBox::Ok);
    updateButtons();
}

bool DatabaseView::AskSaveDatabase()
{
    // Without edits there is nothing to ask, and the caller goes ahead.
    if (!m_model->isModified())
        return true;
    const QString name = m_shown >= 0 ? m_chooser->itemText(m_shown) : QString();
    switch (Ask(&m_window, QMessageBox::Warning, {}, SaveDatabaseChangesQuestion(name.toUtf8()),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        if (SaveDatabaseView())
            return true;
        // The break falls through to putting the chooser back and returning false.
        break; // a failed save keeps the changes on screen, as Cancel does
    case QMessageBox::No:
        // The edits are only marked unsaved-free here; the caller's reload then replaces them,
        // which is how Refresh reverts.
        m_model->setModified(false);
        return true;
    default:
        break;
    }
    // Undoes the user's pick in the chooser, because the database shown did not change.
    m_chooser->setCurrentIndex(m_shown);
    return false;
}

bool DatabaseView::SaveDatabaseView()
{
    // With no database shown there is nothing to save, and success lets callers continue.
    if (shownDefinition().isEmpty())
        return true;
    rememberColumnWidths(); // the widths the user gave are kept over the reload
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Status saved = m_workspace.saveRecordEdits(*m_model);
    QApplication::restoreOverrideCursor();
    if (saved) {
        sizeColumns();
        updateButtons();
        return true;
    }
    // The file changed under the edits, so the user chooses between the file and the screen
    // instead of overwriting.
    if (saved.code() == RecordFileReplaced || saved.code() == RecordStructureChanged) {
        offerReload(saved.message());
    } else if (saved.code() == events::SendRunInProgress) {
        Ask(&m_window, QMessageBox::Information, {}, saved.message(), QMessageBox::Ok, QMessageBox::Ok);
    } else {
        Ask(&m_window, QMessageBox::Warning, {},
            QStringLiteral("The database could not be saved; your changes are still shown.\n\n%1").arg(saved.message()),
            QMessageBox::Ok, QMessageBox::Ok);
    }
    return false;
}

void DatabaseView::offerReload(const QString &why)
{
    // The file no longer holds what the edits were made to: writing them would undo the other
    // program's work, so the user chooses between its file and the edits on screen.
    QMessageBox box(QMessageBox::Warning, ProgramTitle(),
                    why + QStringLiteral("\n\nYour changes were not saved. Reload the database from its file (your "
                                         "changes are lost), or keep your changes on screen?"),
                    QMessageBox::Cancel, &m_window);
    box.setTextFormat(Qt::PlainText);
    // Cancel stays the default, so Enter or Escape keeps the edits on screen, still marked
    // modified.
    QPushButton *reload = box.addButton(QStringLiteral("&Reload"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == reload)
        LoadDatabaseView();
}

void DatabaseView::refresh()
{
    // Going through chooseDatabase makes Refresh ask about unsaved edits first; answering No
    // reverts to the file.
    chooseDatabase(m_shown);
}

void DatabaseView::save()
{
    SaveDatabaseView();
}

void DatabaseView::newRecord()
{
    if (shownDefinition().isEmpty() || m_model->columnCount() < 2)
        return; // a database without recorded fields has nothing to enter
    // The new row is selected and scrolled into view so that editSelected opens the editor on it.
    const int row = m_model->appendRecord();
    SelectRows(m_table, {row});
    m_table->scrollTo(m_model->index(row, 0));
    editSelected();
}

void DatabaseView::editSelected()
{
    if (!SelectedRows(m_table).isEmpty() && m_model->columnCount() > 1) {
        // The editor works on the model and the table's selection model, and exec keeps it modal
        // until it closes.
        RecordEditor editor(*m_model, *m_table->selectionModel(), &m_window);
        editor.setFormPostSettings(m_workspace.settings());
        editor.exec();
    }
    m_table->setFocus();
    updateButtons();
}

QList<int> DatabaseView::selectedRows() const
{
    return SelectedRows(m_table);
}

void DatabaseView::CopyRecords()
{
    if (m_model->rowCount() == 0 || m_model->columnCount() < 2)
        return;
    // copyText receives the selected rows; with none selected it gets an empty list.
    QApplication::clipboard()->setText(m_model->copyText(selectedRows()));
}

void DatabaseView::deleteSelected()
{
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty()
        && Ask(&m_window, QMessageBox::Question, DeleteRecordsTitle(), DeleteRecordsQuestion(),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The rows are going anyway; a selection kept meanwhile would have its ranges moved at
        // every removal.
        m_table->selectionModel()->clearSelection();
        // rows was taken before the selection was cleared, so the records the user chose are still
        // the ones removed.
        m_model->removeRecords(rows);
        QApplication::restoreOverrideCursor();
    }
    m_table->setFocus();
}

void DatabaseView::cut()
{
    // The copy happens before the question, so answering No still leaves the records on the
    // clipboard.
    CopyRecords();
    deleteSelected();
}

void DatabaseView::selectAll()
{
    m_table->selectAll();
    m_table->setFocus();
}

void DatabaseView::updateButtons()
{
    // With no database, all four stay enabled so that pressing one offers the wizard.
    const bool none = m_chooser->count() == 0;
    const bool selected = !selectedRows().isEmpty();
    for (const char *name : {"editRecord", "cutRecord", "copyRecord", "deleteRecord"})
        command(name)->setEnabled(none || selected);
}

namespace {

QString columnWidthsName(const QString &definitionPath)
{
    // The key uses only the file name: for example, any definition file called orders gives
    // "records/orders", whatever its folder.
    return QStringLiteral("records/") + QFileInfo(definitionPath).fileName();
}

} // namespace

void DatabaseView::rememberColumnWidths()
{
    // With no database or no columns, nothing is stored, so an empty model never overwrites the
    // saved widths.
    if (!shownDefinition().isEmpty() && m_model->columnCount() > 0)
        m_window.rememberColumnWidths(columnWidthsName(shownDefinition()), m_table);
}

void DatabaseView::sizeColumns()
{
    // Wide enough for what they hold, unless the user gave this database's columns widths of their own.
    m_table->resizeColumnsToContents();
    m_window.applyRememberedColumnWidths(columnWidthsName(shownDefinition()), m_table);
    // Sizing the last column to its contents took from it the rest of the width, which it is
    // given back (the header recomputes the stretch only when switched on).
    if (QHeaderView *header = m_table->horizontalHeader(); header->stretchLastSection()) {
        header->setStretchLastSection(false);
        header->setStretchLastSection(true);
    }
}

bool DatabaseView::offerWizardInstead()
{
    m_window.OfferDatabaseWizard();
    return true;
}

void DatabaseView::onRecordsChanged(const QString &definitionPath)
{
    // Another writer (a check, the importer, the command line) added records: they join the
    // table at once, the user's edits and selection kept. A file replaced under an unmodified
    // table is read again; under edits it is left for the save to say.
    if (m_shown < 0 || (!definitionPath.isEmpty() && definitionPath != shownDefinition()))
        return;
    // Widths are kept now because the background read may end in a full reload, which sizes the
    // columns afresh.
    rememberColumnWidths();
    // A check or an import may have added thousands of records: they are read and decoded off
    // the window's thread and join the table in one insertion.
    m_model->followFileInBackground();
}

void DatabaseView::onFileFollowed(RecordTableModel::FileFollow how)
{
    // Only a full reload resizes the columns and rechecks the buttons; any other outcome leaves
    // the widths as they are.
    if (how != RecordTableModel::FileFollow::Reloaded)
        return;
    sizeColumns();
    updateButtons();
}

} // namespace ostrivane::ui
