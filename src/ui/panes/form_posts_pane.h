#pragma once

#include "intake/form_post_log.h"

#include <QObject>

class QAction;
class QComboBox;
class QIcon;
class QMenu;
class QTableView;
class QToolBar;

namespace ostrivane::workspace {
class FormPostListModel;
class Workspace;
}

namespace ostrivane::ui {

class MainWindow;

/// The upper pane of the Forms/Events view: the form-post logs of one list, its toolbar and the
/// "For&ms" menu.
class FormPostsPane : public QObject
{
    Q_OBJECT
public:
    explicit FormPostsPane(MainWindow &window);

    QTableView *list() const { return m_list; }
    workspace::FormPostListModel &model() const { return *m_model; }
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
    QStringList selectedPaths() const;
    void checkForms();
    void reprocess();
    void recycle();
    void information();
    void cut();
    void copy();
    void updateButtons();

    MainWindow &m_window;
    workspace::Workspace &m_workspace;
    workspace::FormPostListModel *m_model = nullptr;
    QTableView *m_list = nullptr;
    QComboBox *m_choice = nullptr;
    QToolBar *m_toolbar = nullptr;
};

} // namespace ostrivane::ui
