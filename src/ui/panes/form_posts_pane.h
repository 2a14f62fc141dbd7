#pragma once

#include "intake/form_post_log.h"

#include <QObject>

class QAbstractItemModel;
class QAction;
class QComboBox;
class QIcon;
class QLineEdit;
class QMenu;
class QSortFilterProxyModel;
class QTableView;
class QToolBar;

namespace ostrivane::workspace {
class FormPostListModel;
class Workspace;
}

namespace ostrivane::ui {

class MainWindow;
class UnreadFilesBar;

/// The upper pane of the Forms/Events view: the form-post logs of one list, its toolbar and the
/// "For&ms" menu, a filter box and a bar naming the logs that could not be read. The list shows
/// the model through a sorting and filtering proxy: its rows and its selection are the proxy's,
/// and commands map them back to the logs.
class FormPostsPane : public QObject
{
    Q_OBJECT
public:
    explicit FormPostsPane(MainWindow &window);

    /// The list; its selectionModel() carries the pane's selection, in rows of shownModel().
    QTableView *list() const { return m_list; }
    /// Every log of the chosen list, in file order.
    workspace::FormPostListModel &model() const { return *m_model; }
    /// The rows as shown: filtered and sorted.
    QAbstractItemModel &shownModel() const;
    QLineEdit *filterBox() const { return m_filter; }
    UnreadFilesBar *unreadFilesBar() const { return m_unread; }
    /// The logs of the selected rows, from the top of the list as shown.
    QStringList selectedPaths() const;
    /// Toolbar buttons by object name ("checkForms", "reprocessFormPost", "recycleFormPost",
    /// "formPostInformation", "cutFormPost", "copyFormPost", "deleteFormPost").
    QAction *command(const char *name) const;

    /// Refill the list from the form-posts folder.
    void ListFormPosts();
    /// Mark or (asking first, in the "Deleted" list) remove the selected logs.
    void deleteSelected();
    /// The "For&ms" menu's entries.
    void fillMenu(QMenu *menu);

private:
    QAction *addCommand(const char *name, const QString &tip, const QIcon &icon, void (FormPostsPane::*slot)());
    intake::FormPostList shownList() const;
    void checkForms();
    void reprocess();
    void recycle();
    void information();
    void cut();
    void copy();
    void updateButtons();
    void setTabOrderOfPane();

    MainWindow &m_window;
    workspace::Workspace &m_workspace;
    workspace::FormPostListModel *m_model = nullptr;
    QSortFilterProxyModel *m_shown = nullptr;
    QTableView *m_list = nullptr;
    QLineEdit *m_filter = nullptr;
    UnreadFilesBar *m_unread = nullptr;
    QComboBox *m_choice = nullptr;
    QToolBar *m_toolbar = nullptr;
    bool m_ownChange = false; // a command of this pane is changing logs
};

} // namespace ostrivane::ui
