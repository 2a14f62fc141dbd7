/*
 * Shows a FieldList as a flat, unsorted three-column list and carries out the field operations on
 * it: create, edit, delete and move up or down. Each operation changes m_list first. Then
 * refresh() rebuilds every row from it, selectRow() reselects the affected row and fieldsEdited is
 * emitted. Because rows are never sorted or nested, a top-level item's index is the index into
 * m_list.rows. The button bar, the Delete and Enter keys and a double-click all lead into the same
 * methods; m_operationsByKey switches off the key and double-click routes.
 */
#include "ui/design/field_list_view.h"

#include "ui/design/input_variable_editor.h"

#include "foundation/text_codec.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStyle>
#include <QToolBar>

namespace ostrivane::ui {

using namespace foundation;
using namespace htmlforms;

FieldListView::FieldListView(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("Field"), QStringLiteral("HTML"), QStringLiteral("Data Type")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // With sorting off and the header unclickable, row order stays the field order that
    // firstSelectedRow() indexes into.
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    // Only the HTML column stretches; Field and Data Type start at 140 and 190 pixels and can be
    // dragged wider.
    header()->setSectionResizeMode(1, QHeaderView::Stretch);
    header()->setSectionResizeMode(2, QHeaderView::Interactive);
    setColumnWidth(0, 140);
    setColumnWidth(2, 190);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] {
        // at(1) is the editField action, the second entry of the button table in
        // buildFieldButtons(). While the buttons are disabled a double-click does nothing; if no
        // buttons were built it edits at once.
        if (m_operationsByKey && (m_fieldActions.isEmpty() || m_fieldActions.at(1)->isEnabled()))
            editField();
    });
}

void FieldListView::setFieldList(const FieldList &list)
{
    m_list = list;
    refresh();
}

void FieldListView::refresh()
{
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    // Clearing drops the selection, so callers reselect afterwards with selectRow().
    clear();
    QList<QTreeWidgetItem *> items;
    for (const FieldRow &row : m_list.rows) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, decodeStoredText(row.field));
        // One line: an option list's HTML spans several.
        QString html = decodeStoredText(row.html);
        // A stored value of "<select>", CR-LF, "<option>" shows as "<select> <option>"; tabs also
        // become spaces, and the tooltip carries the same flattened text.
        html.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\t'), QLatin1Char(' '));
        item->setText(1, html);
        item->setToolTip(1, html);
        item->setText(2, decodeStoredText(row.dataType));
        item->setIcon(0, icon);
        items.append(item);
    }
    // Items are gathered first and added in one call, in m_list.rows order.
    addTopLevelItems(items);
}

int FieldListView::firstSelectedRow() const
{
    const std::vector<int> rows = selectedRows();
    return rows.empty() ? -1 : rows.front();
}

std::vector<int> FieldListView::selectedRows() const
{
    std::vector<int> rows;
    // Items are scanned in order, so the result is ascending.
    for (int k = 0; k < topLevelItemCount(); ++k)
        if (topLevelItem(k)->isSelected())
            rows.push_back(k);
    return rows;
}

void FieldListView::selectRow(int row, bool keepOthers)
{
    QTreeWidgetItem *item = topLevelItem(row);
    // Out-of-range rows, including -1, give no item and are ignored.
    if (!item)
        return;
    const QModelIndex index = indexFromItem(item);
    const QItemSelectionModel::SelectionFlags flags =
        (keepOthers ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
    // Moving the current index with NoUpdate leaves the selection alone; select() then replaces it
    // (ClearAndSelect) or adds to it (keepOthers), always as a whole row.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    selectionModel()->select(index, flags);
    scrollToItem(item);
}

bool FieldListView::createField()
{
    for (;;) {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, QStringLiteral("Create New Field"),
                                  QStringLiteral("Please enter a Name for the New Field to Create:"), QLineEdit::Normal,
                                  QString(), &ok);
        // Cancelling sends an empty name to the check, the same as confirming an empty box.
        const QByteArray name = ok ? encodeStoredText(text) : QByteArray();
        const Status usable = CheckNewFieldName(m_list, name);
        // An Empty refusal ends without a field; any other refusal is shown and the question is
        // asked again.
        if (usable.code() == int(FieldNameRefusal::Empty))
            return false;
        if (!usable) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Brumel Ostrivane"), usable.message(),
                            QMessageBox::Ok, this);
            box.exec();
            continue;
        }
        // The new row goes last, so its index is size() - 1 once refresh() has rebuilt the items.
        m_list.rows.push_back(NewFieldRow(name));
        refresh();
        selectRow(int(m_list.rows.size()) - 1);
        Q_EMIT fieldsEdited();
        return true;
    }
}

void FieldListView::editField()
{
    const int k = firstSelectedRow();
    if (k < 0)
        return;
    // The wait cursor covers the editor's construction, which builds all its panels. It is
    // restored before exec() so the open dialog shows the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    InputVariableEditor editor(RowFieldEntry(m_list.rows[size_t(k)]), this);
    QApplication::restoreOverrideCursor();
    if (editor.exec() != QDialog::Accepted)
        return;
    // The dialog is modal, so k still names the same row; the view is refreshed and the signal
    // sent only when ApplyFieldEntry reports a change.
    if (ApplyFieldEntry(m_list.rows[size_t(k)], editor.fieldEntry())) {
        refresh();
        selectRow(k);
        Q_EMIT fieldsEdited();
    }
}

void FieldListView::deleteField()
{
    const int k = firstSelectedRow();
    if (k < 0)
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Delete Field"),
                    QStringLiteral("Are you sure you want to Delete the '") + decodeStoredText(m_list.rows[size_t(k)].field)
                        + QStringLiteral("' Field?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Plain text keeps a field name containing markup from being rendered.
    box.setTextFormat(Qt::PlainText);
    // No is the default, so pressing Enter alone does not delete.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    m_list.rows.erase(m_list.rows.begin() + k);
    refresh();
    // Selects the row that took the deleted one's place, or the new last row. Deleting index 4 of
    // 5 selects 3; deleting index 1 of 5 selects 1. An emptied list gives -1, which selectRow()
    // ignores.
    selectRow(std::min(k, int(m_list.rows.size()) - 1));
    Q_EMIT fieldsEdited();
}

void FieldListView::moveField(int delta)
{
    // MoveFieldRow returns the row's new index, or a negative value when nothing moved; in that
    // case the view and the signal are left alone.
    const int moved = MoveFieldRow(m_list, firstSelectedRow(), delta);
    if (moved < 0)
        return;
    refresh();
    selectRow(moved);
    Q_EMIT fieldsEdited();
}

void FieldListView::moveFieldUp()
{
    moveField(-1);
}

void FieldListView::moveFieldDown()
{
    moveField(+1);
}

QToolBar *FieldListView::buildFieldButtons(QWidget *parent)
{
    auto *bar = new QToolBar(parent);
    bar->setOrientation(Qt::Vertical);
    bar->setObjectName(QStringLiteral("fieldButtons"));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    struct Button
    {
        const char *name;
        const char *tip;
        QStyle::StandardPixmap icon;
        // Null for createField, which the triggered lambda handles separately.
        void (FieldListView::*run)();
    };
    const Button buttons[] = {
        {"createField", "Create New Field", QStyle::SP_FileDialogNewFolder, nullptr},
        {"editField", "Edit Field Properties", QStyle::SP_FileDialogDetailedView, &FieldListView::editField},
        {"deleteField", "Delete Field", QStyle::SP_TrashIcon, &FieldListView::deleteField},
        {"moveFieldUp", "Move Field Up", QStyle::SP_ArrowUp, &FieldListView::moveFieldUp},
        {"moveFieldDown", "Move Field Down", QStyle::SP_ArrowDown, &FieldListView::moveFieldDown},
    };
    for (const Button &button : buttons) {
        QAction *action = bar->addAction(style()->standardIcon(button.icon), QLatin1String(button.tip));
        action->setObjectName(QLatin1String(button.name));
        action->setToolTip(QLatin1String(button.tip));
        const auto run = button.run;
        // The member pointer is captured by value, so each action keeps its own table entry.
        connect(action, &QAction::triggered, this, [this, run] {
            if (run)
                (this->*run)();
            else if (createField())
                editField();
            // Focus returns to the list, so Delete and Enter act on it after a button click.
            setFocus();
        });
        m_fieldActions.append(action);
    }
    return bar;
}

void FieldListView::setFieldButtonsEnabled(bool on)
{
    for (QAction *action : m_fieldActions)
        action->setEnabled(on);
}

void FieldListView::keyPressEvent(QKeyEvent *event)
{
    // With operations off, every key goes to the base class, so Delete and Enter keep their
    // ordinary tree behaviour.
    if (!m_operationsByKey) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        deleteField();
        return;
    }
    // Return and keypad Enter both edit; these keys and Delete are consumed and not passed on to
    // QTreeWidget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        editField();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace ostrivane::ui
