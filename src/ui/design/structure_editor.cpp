/*
 * The window lists the databases found in the workspace's databases folder, loads one database's
 * field list into a FieldListView, and saves, reverts or compiles it. m_paths and m_titles run
 * parallel to the combo box items, so the combo's current index picks both the definition path and
 * the stored title. currentPath is empty when nothing is chosen, and every command then returns at
 * once. Save asks twice: first naming the backup file, then again when m_filingNow reports a
 * mailbox check or an import that is filing posts. Apply is switched on by fieldsEdited and off
 * again after a load or a successful save.
 */
#include "ui/design/structure_editor.h"

#include "ui/design/compile_dialog.h"
#include "ui/design/database_wizard.h"
#include "ui/design/field_list_view.h"
#include "ui/design/html_import_window.h"
#include "ui/mail/import_window.h"
#include "ui/shell/main_window.h"
#include "ui/shell/screen_fit.h"

#include "htmlforms/database_design.h"
#include "htmlforms/form_compiler.h"

#include "foundation/text_codec.h"
#include "store/definition_file.h"
#include "workspace/mail_runs.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace foundation;
using namespace htmlforms;

namespace {

// What of this program files posts now: the main window's mailbox check, an import window.
StructureEditor::RunningFiling filingNow(const QWidget *editor)
{
    // Every ancestor is visited. If more than one is a MainWindow, the outermost one found sets
    // the check flag last, so its answer is the one kept.
    StructureEditor::RunningFiling running;
    for (QWidget *w = editor->parentWidget(); w; w = w->parentWidget())
        if (auto *main = qobject_cast<MainWindow *>(w))
            running.check = main->mailRuns().checkRunning();
    // Any running import window sets the flag. Import windows that exist but are not running leave
    // it false.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *import = qobject_cast<ImportWindow *>(top); import && import->isRunning())
            running.import = true;
    return running;
}

} // namespace

// Only the phrase changes: both flags give "A mailbox check and an import are", the check alone
// gives "A mailbox check is", and any other case, including neither flag, gives "An import is".
QString SaveWhileFilingQuestion(const StructureEditor::RunningFiling &running)
{
    const QString what = running.check && running.import ? QStringLiteral("A mailbox check and an import are")
                       : running.check                    ? QStringLiteral("A mailbox check is")
                                                          : QStringLiteral("An import is");
    return what
        + QStringLiteral(" filing form posts right now, maybe into this Database. Once its structure is saved, "
                         "no more posts are filed into it with the old structure: they are left on the server or in "
                         "the mailbox, to be filed by the next check or import.\n\nSave the structure now?");
}

StructureEditor::StructureEditor(workspace::Workspace &workspace, QWidget *parent)
    : QDialog(parent), m_workspace(workspace), m_filingNow([this] { return filingNow(this); })
{
    setObjectName(QStringLiteral("StructureEditor"));
    // Because of this, closing the window from OK or Cancel destroys it, so a caller must not keep
    // the pointer after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Edit Databases"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));

    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tba"));
    bar->setIconSize(QSize(24, 24));
    // The theme icon falls back to the style's standard pixmap when the theme has none. The
    // tooltip repeats the action text.
    const auto addTool = [&](const char *name, const char *tip, const char *theme, QStyle::StandardPixmap icon) {
        QAction *action =
            bar->addAction(QIcon::fromTheme(QLatin1String(theme), style()->standardIcon(icon)), QLatin1String(tip));
        action->setObjectName(QLatin1String(name));
        action->setToolTip(QLatin1String(tip));
        return action;
    };
    QAction *wizard = addTool("runWizard", "Run New Database Wizard", "document-new", QStyle::SP_FileDialogNewFolder);
    m_save = addTool("saveDatabase", "Save Current Database", "document-save", QStyle::SP_DialogSaveButton);
    m_revert = addTool("revertDatabase", "Refresh (Revert) Database", "document-revert", QStyle::SP_BrowserReload);
    m_compile = addTool("compileForm", "Compile HTML Form Document", "text-html", QStyle::SP_FileDialogContentsView);
    connect(wizard, &QAction::triggered, this, &StructureEditor::runWizard);
    connect(m_save, &QAction::triggered, this, &StructureEditor::applyStructure);
    connect(m_revert, &QAction::triggered, this, &StructureEditor::openDatabase);
    connect(m_compile, &QAction::triggered, this, &StructureEditor::compile);

    m_databases = new QComboBox(this);
    m_databases->setObjectName(QStringLiteral("cmbDB"));
    m_databases->setMinimumContentsLength(24);
    m_databases->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    QFont big = m_databases->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.25);
    m_databases->setFont(big);
    // activated comes only from a user's choice, and it comes even when the same item is chosen
    // again. That reloads the database and drops unsaved edits. Setting the index from code does
    // not emit it, so listDatabases calls openDatabase itself.
    connect(m_databases, &QComboBox::activated, this, &StructureEditor::openDatabase);
    auto *caption = new QLabel(QStringLiteral("Database Structure"), this);
    caption->setFont(big);

    auto *top = new QHBoxLayout;
    top->addWidget(bar);
    top->addWidget(m_databases);
    top->addWidget(caption);
    top->addStretch();

    m_fields = new FieldListView(this);
    m_fields->setObjectName(QStringLiteral("lvuDB"));
    QToolBar *fieldButtons = m_fields->buildFieldButtons(this);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_apply = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
    m_apply->setObjectName(QStringLiteral("apply"));
    QPushButton *apply = m_apply;
    ok->setAutoDefault(false);
    apply->setAutoDefault(false);
    // OK always closes, even when the user declines the save or the save fails. Unsaved edits are
    // then lost with the window.
    connect(ok, &QPushButton::clicked, this, [this] {
        applyStructure();
        close(); // whatever the answer was
    });
    // Cancel closes without saving. Because of WA_DeleteOnClose, the window is then deleted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    connect(apply, &QPushButton::clicked, this, &StructureEditor::applyStructure);
    // Apply has something to do only once the fields differ from what was loaded or saved.
    connect(m_fields, &FieldListView::fieldsEdited, this, [this] { m_apply->setEnabled(true); });

    auto *right = new QVBoxLayout;
    right->addWidget(fieldButtons);
    right->addStretch();
    auto *middle = new QHBoxLayout;
    middle->addWidget(m_fields, 1);
    middle->addLayout(right);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(buttons);

    // Nothing can be edited, saved, reverted or compiled until openDatabase has loaded a database.
    setEditorButtons(false);
    m_apply->setEnabled(false);
    // Tab runs as the window reads: the toolbar's buttons (which toolbars keep out of the Tab
    // order by default, leaving Create, Move and Compile to the mouse), the database choice, the
    // fields, the field buttons, OK, Cancel and Apply. The window opens in the database choice.
    QList<QWidget *> order;
    // Only actions backed by a QToolButton join the order. Other actions, such as separators, are
    // skipped.
    const auto addButtons = [&order](QToolBar *toolbar) {
        for (QAction *action : toolbar->actions())
            if (auto *button = qobject_cast<QToolButton *>(toolbar->widgetForAction(action))) {
                button->setFocusPolicy(Qt::TabFocus);
                order << button;
            }
    };
    addButtons(bar);
    order << m_databases << m_fields;
    addButtons(fieldButtons);
    for (QAbstractButton *button : buttons->buttons())
        order << button;
    // Each widget is chained to the next, so the order runs from the first toolbar button to
    // Apply.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    m_databases->setFocus();
    FitAndCentre(this, QSize(820, 480));
}

StructureEditor::~StructureEditor() = default;

void StructureEditor::showAndLoad(bool compileFirst)
{
    // listDatabases may open the first database. The compile step runs only when, after that, a
    // database with a path is chosen.
    show();
    listDatabases();
    if (compileFirst && !currentPath().isEmpty())
        compile();
}

QString StructureEditor::currentPath() const
{
    // With an empty combo the index is -1, and value() gives an empty string for any index out of
    // range.
    return m_paths.value(m_databases->currentIndex());
}

void StructureEditor::setEditorButtons(bool on)
{
    m_fields->setFieldButtonsEnabled(on);
    m_save->setEnabled(on);
    m_revert->setEnabled(on);
    m_compile->setEnabled(on);
}

void StructureEditor::listDatabases()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The combo and both parallel lists are cleared and filled together so their indexes stay
    // aligned.
    m_databases->clear();
    m_paths.clear();
    m_titles.clear();
    for (const store::DatabaseEntry &entry : store::DatabaseFileList(m_workspace.settings().databasesFolder())) {
        // The combo shows the decoded name, while m_titles keeps the stored bytes that Save and
        // Compile pass on.
        m_databases->addItem(decodeStoredText(entry.name));
        m_paths.append(entry.definitionPath);
        m_titles.append(entry.name);
    }
    QApplication::restoreOverrideCursor();
    if (m_databases->count() > 0) {
        m_databases->setCurrentIndex(0);
        openDatabase();
    }
}

void StructureEditor::openDatabase()
{
    const QString path = currentPath();
    if (path.isEmpty())
        return;
    // The load works on a copy of the current list. If it fails, the view keeps its present fields
    // and its buttons stay as they were.
    FieldList list = m_fields->fieldList();
    if (!LoadFieldList(path, list))
        return;
    // A database without its form keeps the default HTML; the reader's message is not shown.
    (void)RunFormImport(this, store::FormDocumentPath(path), list, ImportMode::Refresh);
    m_fields->setFieldList(list);
    if (!list.rows.empty())
        m_fields->selectRow(0);
    setEditorButtons(true);
    m_apply->setEnabled(false); // as stored: nothing to apply yet
}

bool StructureEditor::applyStructure()
{
    const QString path = currentPath();
    if (path.isEmpty())
        return false;
    // The path is shown with the platform's separators. Plain text (below) keeps it from being
    // read as markup.
    const QString backup = QDir::toNativeSeparators(store::BackupFilePath(path));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save Database Structure"),
                    QStringLiteral("WARNING:\nIf you choose to re-save the structure of this Database, it will be "
                                   "refreshed (any contained data will be lost).\n\nThe records it holds now are "
                                   "moved to the backup file %1, replacing any earlier backup.\n\nAre you sure this "
                                   "is what you want?")
                        .arg(backup),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes)
        return false;
    // The second question comes only when at least one kind of filing runs. Its default is No, so
    // pressing Enter keeps the old structure.
    if (const RunningFiling running = m_filingNow(); running.check || running.import) {
        QMessageBox busy(QMessageBox::Warning, QStringLiteral("Save Database Structure"), SaveWhileFilingQuestion(running),
                         QMessageBox::Yes | QMessageBox::No, this);
        busy.setDefaultButton(QMessageBox::No);
        busy.setTextFormat(Qt::PlainText);
        if (busy.exec() != QMessageBox::Yes)
            return false;
    }
    // The stored title at the combo's index names the database being saved.
    const Result<QString> saved = m_workspace.saveDatabaseDesign(m_titles.value(m_databases->currentIndex()),
                                                                 m_fields->fieldList());
    if (!saved) {
        QMessageBox failed(QMessageBox::Warning, QStringLiteral("Brumel Ostrivane"),
                           QStringLiteral("The Database structure could not be saved: %1").arg(saved.message()),
                           QMessageBox::Ok, this);
        failed.setTextFormat(Qt::PlainText);
        failed.exec();
        return false;
    }
    // Apply is switched off only after a successful save. A declined or failed save leaves it as
    // it was.
    m_apply->setEnabled(false);
    return true;
}

void StructureEditor::compile()
{
    if (currentPath().isEmpty())
        return;
    // A form tag made here stays in the list, as the default tag is what the saved form gets too.
    FieldList list = m_fields->fieldList();
    // The compile command gets a copy of the list, so any change it makes other than the form tag
    // is thrown away.
    RunCompileCommand(this, list, m_titles.value(m_databases->currentIndex()), FormTargetOf(m_workspace.settings()));
    m_fields->fieldList().formTag = list.formTag;
}

void StructureEditor::runWizard()
{
    // One wizard at a time, beside the main window's.
    QWidget *owner = parentWidget();
    // Only the owner's direct children are searched. With no owner, a new wizard is always opened,
    // and it has no parent.
    if (auto *open = owner ? owner->findChild<DatabaseWizard *>(QString(), Qt::FindDirectChildrenOnly) : nullptr) {
        open->raise();
        open->activateWindow();
        return;
    }
    (new DatabaseWizard(m_workspace, owner))->show();
}

} // namespace ostrivane::ui
