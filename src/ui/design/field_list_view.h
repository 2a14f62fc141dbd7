#pragma once

#include "htmlforms/field_list.h"

#include <QTreeWidget>

#include <vector>

class QToolBar;

namespace ostrivane::ui {

/// A FieldList as a report list ("Field", "HTML", "Data Type"), with the five field operations
/// the wizard and the structure editor share. Rows are never sorted: their order is the field
/// order.
class FieldListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit FieldListView(QWidget *parent = nullptr);

    void setFieldList(const htmlforms::FieldList &list);
    const htmlforms::FieldList &fieldList() const { return m_list; }
    htmlforms::FieldList &fieldList() { return m_list; }
    /// Show the list's rows again after it was changed through fieldList().
    void refresh();

    /// The first selected row (from 0), -1 when none.
    int firstSelectedRow() const;
    std::vector<int> selectedRows() const;
    void selectRow(int row, bool keepOthers = false);

    /// Ask a name ("Create New Field"), refuse one already used, append the row and select it;
    /// whether a field was created.
    bool createField();
    /// Open the input-variable editor on the selected row.
    void editField();
    /// Ask ("Delete Field", No the default) and remove the selected row.
    void deleteField();
    void moveFieldUp();
    void moveFieldDown();

    /// A column of five buttons ("Create New Field" ... "Move Field Down") working on this list;
    /// their actions are named createField, editField, deleteField, moveFieldUp, moveFieldDown.
    QToolBar *buildFieldButtons(QWidget *parent);
    /// Whether Delete, Enter and a double-click run the field operations (the wizard's copies
    /// for choosing rows do not).
    void setFieldOperationsByKey(bool on) { m_operationsByKey = on; }
    /// Enable or disable the five buttons.
    void setFieldButtonsEnabled(bool on);

Q_SIGNALS:
    /// The rows changed (a field created, edited, deleted or moved).
    void fieldsEdited();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void moveField(int delta);

    htmlforms::FieldList m_list;
    QList<QAction *> m_fieldActions;
    bool m_operationsByKey = true;
};

} // namespace ostrivane::ui
