/*
 * Shared building blocks for the panes: theme icons with a style fallback, read-only lists that
 * select whole rows, one icon per row drawn by a delegate, named toolbar commands that clear the
 * status line before they run, menu entries that follow a button's enabled state, selection
 * helpers, key filters that send keys to commands, and plain-text message boxes. Commands are
 * found again by object name, so the name given to AddPaneCommand is what PaneCommand and its
 * callers depend on. The selection helpers work in the rows of whatever model the view shows.
 */
#include "ui/panes/pane_helpers.h"

#include "workspace/workspace.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>

#include <algorithm>

namespace ostrivane::ui {

QIcon PaneIcon(const char *themeName, QStyle::StandardPixmap fallback)
{
    // fromTheme returns the second argument when the theme has no icon of that name.
    return QIcon::fromTheme(QLatin1String(themeName), QApplication::style()->standardIcon(fallback));
}

QTableView *MakePaneList(QAbstractItemModel *model, const QString &name)
{
    auto *list = new QTableView;
    list->setObjectName(name);
    list->setModel(model);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setTabKeyNavigation(false); // Tab leaves the list for the next control; arrows move in it
    list->setSortingEnabled(false); // a row stays tied to its file or record number
    list->setWordWrap(false);
    list->setAlternatingRowColors(true);
    list->verticalHeader()->hide();
    // Fixed row heights keep a list of 100,000 rows quick to lay out and scroll.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height plus 6 pixels of padding: a 16-pixel font gives 22-pixel rows.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    // With sorting off, a clickable heading would do nothing, so it neither reacts nor highlights.
    list->horizontalHeader()->setSectionsClickable(false);
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setStretchLastSection(true);
    list->horizontalHeader()->setMinimumSectionSize(60);
    return list;
}

namespace {

// Draws the same icon, a square as tall as the font, in every cell of the column it is set on,
// whatever the model returns for decoration.
class RowIconDelegate : public QStyledItemDelegate
{
public:
    RowIconDelegate(const QIcon &icon, QObject *parent) : QStyledItemDelegate(parent), m_icon(icon) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Forcing HasDecoration makes the icon appear even when the model supplies no decoration
        // for the cell.
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = m_icon;
        const int side = option->fontMetrics.height();
        option->decorationSize = QSize(side, side);
    }

private:
    QIcon m_icon;
};

} // namespace

void ShowRowIcon(QTableView *list, const QIcon &icon)
{
    // The delegate is parented to the list and is deleted with it; only column 0 gets it.
    list->setItemDelegateForColumn(0, new RowIconDelegate(icon, list));
    // Room for the icon beside what the first column was sized for.
    QHeaderView *header = list->horizontalHeader();
    // A model with no columns has no section 0 to widen. Otherwise the section grows by font
    // height plus 6: a 100-pixel column with a 16-pixel font becomes 122.
    if (header->count() > 0)
        header->resizeSection(0, header->sectionSize(0) + list->fontMetrics().height() + 6);
}

QAction *AddPaneCommand(QToolBar *toolbar, workspace::Workspace &workspace, const char *name, const QString &tip,
                        const QIcon &icon, std::function<void()> run)
{
    QAction *act = toolbar->addAction(icon, tip);
    act->setObjectName(QLatin1String(name));
    act->setToolTip(tip);
    // The workspace is captured by reference, so it must outlive the toolbar; the toolbar is the
    // connection's context, so the connection ends with it.
    QObject::connect(act, &QAction::triggered, toolbar, [&workspace, run = std::move(run)] {
        workspace.SetStatusText(QString());
        run();
    });
    return act;
}

QAction *PaneCommand(const QToolBar *toolbar, const char *name)
{
    // findChild searches children recursively and returns nullptr when no action has the name, so
    // names must be unique within one toolbar.
    return toolbar->findChild<QAction *>(QLatin1String(name));
}

void FollowEnabled(QAction *entry, const QAction *button)
{
    entry->setEnabled(button->isEnabled());
    // The entry is the connection's context, so deleting the entry ends the link.
    QObject::connect(button, &QAction::enabledChanged, entry, &QAction::setEnabled);
}

bool HasSelection(const QTableView *list)
{
    // A view with no model has no selection model, which counts here as nothing selected.
    return list->selectionModel() && list->selectionModel()->hasSelection();
}

QList<int> SelectedRows(const QTableView *list)
{
    QList<int> rows;
    if (!list->selectionModel())
        return rows;
    // selectedRows() gives one index per fully selected row in selection order, hence the sort.
    for (const QModelIndex &index : list->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void SelectRows(QTableView *list, const QList<int> &rows)
{
    QItemSelectionModel *selection = list->selectionModel();
    // Requires the list to have a model. Each row is selected whole through its column-0 index;
    // the current index ends on the last row given, so rows {2, 5} leave row 5 current.
    selection->clearSelection();
    for (int row : rows) {
        const QModelIndex index = list->model()->index(row, 0);
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

namespace {

// Keys a list hands to its pane's commands before the list itself sees them.
class ListKeys : public QObject
{
public:
    ListKeys(QObject *parent, QList<int> keys, std::function<void()> command)
        : QObject(parent), m_keys(std::move(keys)), m_command(std::move(command))
    {
    }

protected:
    // Only presses without Ctrl or Alt whose key is listed are consumed; Shift passes, so
    // Shift+Delete runs the same command as Delete. Returning true keeps the key from the list.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier) || !m_keys.contains(key->key()))
            return false;
        m_command();
        return true;
    }

private:
    QList<int> m_keys;
    std::function<void()> m_command;
};

} // namespace

void OnListKeys(QTableView *list, const QList<int> &keys, std::function<void()> command)
{
    // The filter is parented to the list and lives as long as it; each call adds another filter.
    list->installEventFilter(new ListKeys(list, keys, std::move(command)));
}

QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // An empty title falls back to ProgramTitle().
    QMessageBox box(icon, title.isEmpty() ? ProgramTitle() : title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText); // database names and file names come from outside
    box.setDefaultButton(defaultButton);
    // exec() blocks until a button is chosen and returns that button's StandardButton value as an
    // int.
    return QMessageBox::StandardButton(box.exec());
}

QString ProgramTitle()
{
    return QStringLiteral("Brumel Ostrivane");
}

} // namespace ostrivane::ui
