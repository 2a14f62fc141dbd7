#include "workspace/event_list_model.h"

#include "foundation/text_codec.h"

#include <algorithm>

namespace ostrivane::workspace {

using namespace foundation;
using namespace events;

namespace {

constexpr std::array<const char *, 6> Headings = {"Send On", "Database", "To", "Subject", "Size", "Last Sent"};

const QByteArray &cell(const EventListRow &row, int column)
{
    switch (column) {
    case 0:
        return row.sendOn;
    case 1:
        return row.database;
    case 2:
        return row.to;
    case 3:
        return row.subject;
    case 4:
        return row.size;
    default:
        return row.lastSent;
    }
}

} // namespace

EventListModel::EventListModel(QObject *parent) : QAbstractTableModel(parent) {}

void EventListModel::list(const Settings &settings, const QByteArray &status)
{
    beginResetModel();
    m_rows = ListEvents(settings, status);
    endResetModel();
}

QString EventListModel::path(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].filePath : QString();
}

QStringList EventListModel::paths(QList<int> rows) const
{
    std::sort(rows.begin(), rows.end());
    QStringList result;
    for (int row : rows)
        if (QString file = path(row); !file.isEmpty())
            result << file;
    return result;
}

int EventListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int EventListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Headings.size());
}

QVariant EventListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return decodeStoredText(cell(m_rows[size_t(index.row())], index.column()));
}

QVariant EventListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return QLatin1String(Headings[size_t(section)]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace ostrivane::workspace
