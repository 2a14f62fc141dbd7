#pragma once

#include "workspace/record_table_model.h"

#include <QObject>
#include <QStringList>

class QAction;
class QComboBox;
class QMenu;
class QTableView;
class QToolBar;

namespace ostrivane::workspace {
class RecordTableModel;
class Workspace;
}

namespace ostrivane::ui {

class MainWindow;
class UnreadFilesBar;

/// The Databases view: the database chooser, the records table over the record model, the
/// view's toolbar and the "&Entry" menu. The table is edited in memory until saved.
class DatabaseView : public QObject
{
    Q_OBJECT
public:
    explicit DatabaseView(MainWindow &window);
    ~DatabaseView() override;

    QTableView *table() const { return m_table; }
    UnreadFilesBar *unreadFilesBar() const { return m_unread; }
    workspace::RecordTableModel &model() const { return *m_model; }
    /// The toolbar's and the menu's commands by object name ("refreshDatabase", "saveDatabase",
    /// "newRecord", "editRecord", "cutRecord", "copyRecord", "deleteRecord", "selectAllRecords").
    QAction *command(const char *name) const;

    /// Fill the chooser with the databases; the shown one stays shown when it still exists,
    /// otherwise the first is loaded.
    void RefreshDatabaseChooser();
    /// Bring the Databases view forward on the database of that definition (a new one is listed
    /// first); unsaved changes of the shown database are offered for saving as a choice would.
    void showDatabase(const QString &definitionPath);
    /// Offer to save unsaved changes; false for Cancel (the chooser is put back on the shown
    /// database then) or when the save failed.
    bool AskSaveDatabase();
    /// Write the table to the shown database's record file; false (after saying why) when it
    /// could not, the table staying modified.
    bool SaveDatabaseView();
    /// The selected records as text on the clipboard.
    void CopyRecords();
    /// Ask, then remove the selected rows.
    void deleteSelected();
    /// Open the record editor on the first selected row.
    void editSelected();
    /// The "&Entry" menu's entries.
    void fillMenu(QMenu *menu);
    /// The rows selected, in row order.
    QList<int> selectedRows() const;
    /// The definition file of the database shown; empty when none is.
    QString shownDefinition() const;
    /// Keep the shown database's column widths for when it is shown again, in this run or the next.
    void rememberColumnWidths();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QAction *addCommand(const char *name, const QString &tip, const QIcon &icon, void (DatabaseView::*slot)());
    void chooseDatabase(int index);
    void LoadDatabaseView();
    void refresh();
    void save();
    void newRecord();
    void cut();
    void selectAll();
    void updateButtons();
    void sizeColumns();
    bool offerWizardInstead();
    void onRecordsChanged(const QString &definitionPath);
    void onFileFollowed(workspace::RecordTableModel::FileFollow how);
    bool structureChanged() const;
    void offerReload(const QString &why);

    MainWindow &m_window;
    workspace::Workspace &m_workspace;
    workspace::RecordTableModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    UnreadFilesBar *m_unread = nullptr;
    QComboBox *m_chooser = nullptr;
    QToolBar *m_toolbar = nullptr;
    QStringList m_paths;   // DatabasePaths: the definition of each chooser entry
    int m_shown = -1;      // the chooser entry whose records are shown
};

} // namespace ostrivane::ui
