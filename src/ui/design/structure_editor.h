#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QAction;
class QComboBox;
class QPushButton;

namespace ostrivane::workspace {
class Workspace;
}

namespace ostrivane::ui {

class FieldListView;

/// "Edit Databases": the fields of one database at a time, the five field operations, Save
/// (which sets the records aside in the backup), Refresh (Revert), Compile and the wizard. Not
/// modal; deletes itself when closed.
class StructureEditor : public QDialog
{
    Q_OBJECT
public:
    explicit StructureEditor(workspace::Workspace &workspace, QWidget *parent = nullptr);
    ~StructureEditor() override;

    /// Show the window, list the databases and open the first; with compileFirst, then run the
    /// compile command once on it.
    void showAndLoad(bool compileFirst = false);

    /// Fill the database list from the definition files; opens the first.
    void listDatabases();
    /// Load the chosen database's fields, with their HTML read back from its form.
    void openDatabase();
    /// Ask (the backup named) and save the structure; whether it was saved.
    bool applyStructure();
    /// The compile command on the field list and the chosen title.
    void compile();
    /// Open the New Database Wizard.
    void runWizard();

    FieldListView *fieldList() const { return m_fields; }
    QComboBox *databaseChoice() const { return m_databases; }
    /// The definition path of the chosen database (empty when none).
    QString currentPath() const;

    /// Whether this program files posts now, which Save asks about first.
    struct RunningFiling
    {
        bool check = false;
        bool import = false;
    };
    /// How Save learns of it (by default from the main window and the import windows).
    void setFilingQuery(std::function<RunningFiling()> query) { m_filingNow = std::move(query); }

private:
    void setEditorButtons(bool on);

    workspace::Workspace &m_workspace;
    QComboBox *m_databases = nullptr;
    FieldListView *m_fields = nullptr;
    QStringList m_paths;
    QList<QByteArray> m_titles;
    QAction *m_save = nullptr;
    QAction *m_revert = nullptr;
    QAction *m_compile = nullptr;
    QPushButton *m_apply = nullptr; // enabled while there are changes to apply
    std::function<RunningFiling()> m_filingNow;
};

/// The question before a structure is saved while this program files posts.
QString SaveWhileFilingQuestion(const StructureEditor::RunningFiling &running);

} // namespace ostrivane::ui
