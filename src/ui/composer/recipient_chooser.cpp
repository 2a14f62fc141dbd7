/*
 * Shows a dialog for choosing a message's recipients from a database's records, read once into
 * m_table from the definition path. Two RecordRowsModel instances read that one table: m_all lists
 * every record number and m_chosen the chosen ones, seeded from the incoming selection text. The
 * four move buttons only replace m_chosen's record list, and selectionText turns that list back
 * into text. Each reset of m_chosen copies the left list's column widths onto the right list
 * again.
 */
#include "ui/composer/recipient_chooser.h"

#include "events/composer_rules.h"
#include "foundation/text_codec.h"
#include "ui/shell/screen_fit.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrivane::ui {

using namespace events;
using namespace store;

/// Rows of a record table by record number, with the database view's columns; the chooser's
/// two lists are two of these over the same table.
class RecordRowsModel : public QAbstractTableModel
{
public:
    RecordRowsModel(const RecordTable &table, QList<int> records, QObject *parent)
        : QAbstractTableModel(parent), m_table(table), m_headings(RecordColumnHeadings(table)), m_records(std::move(records))
    {
    }

    const QList<int> &records() const { return m_records; }
    void setRecords(QList<int> records)
    {
        // The reset tells both the view and its selection model that every row may have changed,
        // so no stale selection survives a new list.
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
    }

    // Flat table: only the invisible root has rows, so a valid parent gets none.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_records.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_headings.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Rejects an index whose row lies past the end of the current list, so a view holding an
        // old index cannot read out of range.
        if (!index.isValid() || index.row() >= m_records.size())
            return {};
        const int record = m_records.at(index.row());
        // Every row carries the same icon in its record-number column.
        if (role == Qt::DecorationRole && index.column() == 0)
            return QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView);
        if (role != Qt::DisplayRole)
            return {};
        if (index.column() == 0)
            return record;
        // Record r, column c reads table row r - 1, column c - 1: record 3 at column 2 shows the
        // table's row 2, column 1, decoded from its stored bytes.
        return foundation::decodeStoredText(m_table.value(record - 1, index.column() - 1));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Out-of-range sections give an empty heading through value(); vertical headings are never
        // given, since the lists hide that header.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_headings.value(section);
        return {};
    }

private:
    const RecordTable &m_table;
    QStringList m_headings;
    QList<int> m_records;
};

namespace {

// Builds a read-only list that selects whole rows, several at once, with one line per row.
QTableView *recordList(QAbstractItemModel *model, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    // Row height is one text line plus six pixels of padding.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    // Tab leaves the list for the next control; the arrow keys move within it.
    view->setTabKeyNavigation(false);
    // Widths from the first rows only: a database may hold many thousands.
    view->horizontalHeader()->setResizeContentsPrecision(100);
    return view;
}

QToolButton *moveButton(QStyle::StandardPixmap icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QApplication::style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

RecipientChooser::RecipientChooser(const QString &definitionPath, const QByteArray &selectionText, QWidget *parent)
    : QDialog(parent), m_table(LoadDatabaseRecords(definitionPath))
{
    setWindowTitle(QStringLiteral("Customize Recipient List"));
    // Record numbers 1 to rowCount in table order: a three-row table gives 1, 2, 3; an empty table
    // gives an empty list.
    const QList<int> all = [this] {
        QList<int> out;
        for (qsizetype r = 1; r <= m_table.rowCount(); ++r)
            out << int(r);
        return out;
    }();
    // Both models are children of the dialog and read from m_table.
    m_all = new RecordRowsModel(m_table, all, this);
    m_chosen = new RecordRowsModel(m_table, SelectionRecords(selectionText, m_table.rowCount()), this);

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
    auto *title = new QLabel(QStringLiteral("Message Recipients"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    heading->addWidget(icon);
    heading->addWidget(title, 1);
    layout->addLayout(heading);

    m_left = recordList(m_all, this);
    m_right = recordList(m_chosen, this);
    m_addSelected = moveButton(QStyle::SP_ArrowRight, QStringLiteral("Add Selected to List"), this);
    m_addAll = moveButton(QStyle::SP_MediaSeekForward, QStringLiteral("Add All to List"), this);
    m_removeSelected = moveButton(QStyle::SP_ArrowLeft, QStringLiteral("Remove Selected Recipient(s)"), this);
    m_removeAll = moveButton(QStyle::SP_MediaSeekBackward, QStringLiteral("Remove All Recipients"), this);

    auto *lists = new QHBoxLayout;
    auto *leftColumn = new QVBoxLayout;
    auto *leftLabel = new QLabel(QStringLiteral("&Database:"), this);
    // The buddy makes Alt+D move focus into the database list; Alt+R does the same for the
    // recipients list.
    leftLabel->setBuddy(m_left);
    leftColumn->addWidget(leftLabel);
    leftColumn->addWidget(m_left);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QToolButton *b : {m_addSelected, m_addAll, m_removeSelected, m_removeAll})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *rightColumn = new QVBoxLayout;
    auto *rightLabel = new QLabel(QStringLiteral("&Recipients:"), this);
    rightLabel->setBuddy(m_right);
    rightColumn->addWidget(rightLabel);
    rightColumn->addWidget(m_right);
    lists->addLayout(leftColumn, 1);
    lists->addLayout(buttons);
    lists->addLayout(rightColumn, 1);
    layout->addLayout(lists, 1);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    connect(m_addSelected, &QToolButton::clicked, this, [this] {
        // Only rows selected in the left list are passed, in list order, to AddRecipients, which
        // builds the new chosen list from the old one.
        m_chosen->setRecords(AddRecipients(m_chosen->records(), selectedRecords(m_left, m_all)));
    });
    connect(m_addAll, &QToolButton::clicked, this, [this] { m_chosen->setRecords(AddRecipients(m_chosen->records(), m_all->records())); });
    connect(m_removeSelected, &QToolButton::clicked, this, [this] {
        // Collected before the reset, since setRecords clears the right list's selection.
        const QList<int> gone = selectedRecords(m_right, m_chosen);
        QList<int> kept = m_chosen->records();
        // Drops every entry whose record number was selected, so a number listed twice leaves with
        // both copies.
        kept.removeIf([&gone](int r) { return gone.contains(r); });
        m_chosen->setRecords(kept);
    });
    // The empty list leaves the right-hand side empty; the left-hand list is never changed by any
    // button.
    connect(m_removeAll, &QToolButton::clicked, this, [this] { m_chosen->setRecords({}); });
    // The chosen rows are rows of the left list: the same widths fit them.
    m_left->resizeColumnsToContents();
    auto copyWidths = [this] {
        for (int c = 0; c < m_all->columnCount(); ++c)
            m_right->setColumnWidth(c, m_left->columnWidth(c));
    };
    copyWidths();
    // Every setRecords resets m_chosen, so the right list takes the left list's widths again after
    // each move.
    connect(m_chosen, &QAbstractItemModel::modelReset, this, copyWidths);
    FitAndCentre(this, QSize(900, 480));
    // The dialog opens on its first field, the database's records, with its focus frame shown.
    m_left->setFocus();
    ShowFocusFrameOnOpen(this);
}

RecipientChooser::~RecipientChooser() = default;

// Selected rows come in the order they were clicked; sorting them first gives records in the
// list's own order. Each row is then mapped through the model to its record number, so row 0 of
// the right list may stand for record 7.
QList<int> RecipientChooser::selectedRecords(const QTableView *view, const RecordRowsModel *model)
{
    QList<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QList<int> records;
    for (const int row : rows)
        records << model->records().at(row);
    return records;
}

QByteArray RecipientChooser::selectionText() const
{
    // The order of m_chosen's list is the order of the text.
    return SelectionText(m_chosen->records());
}

} // namespace ostrivane::ui
