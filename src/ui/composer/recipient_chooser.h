#pragma once

#include "store/record_file.h"

#include <QDialog>

class QTableView;
class QToolButton;

namespace ostrivane::ui {

class RecordRowsModel;

/// "Customize Recipient List": every record of a database on the left, the chosen ones on the
/// right, and the selection text (",3,5,7") in and out.
class RecipientChooser : public QDialog
{
    Q_OBJECT
public:
    RecipientChooser(const QString &definitionPath, const QByteArray &selectionText, QWidget *parent = nullptr);
    ~RecipientChooser() override;

    /// The chosen records as a selection text, in the right-hand list's order.
    QByteArray selectionText() const;

    QTableView *databaseList() const { return m_left; }
    QTableView *recipientList() const { return m_right; }
    QToolButton *addSelectedButton() const { return m_addSelected; }
    QToolButton *addAllButton() const { return m_addAll; }
    QToolButton *removeSelectedButton() const { return m_removeSelected; }
    QToolButton *removeAllButton() const { return m_removeAll; }

private:
    static QList<int> selectedRecords(const QTableView *view, const RecordRowsModel *model);

    store::RecordTable m_table;
    RecordRowsModel *m_all = nullptr;
    RecordRowsModel *m_chosen = nullptr;
    QTableView *m_left = nullptr;
    QTableView *m_right = nullptr;
    QToolButton *m_addSelected = nullptr;
    QToolButton *m_addAll = nullptr;
    QToolButton *m_removeSelected = nullptr;
    QToolButton *m_removeAll = nullptr;
};

} // namespace ostrivane::ui
