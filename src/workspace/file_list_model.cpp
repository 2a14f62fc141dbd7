/*
 * Serves a subclass's file rows to Qt views as a flat table. Row and column counts come from
 * fileCount and the heading list, and each displayed cell is the subclass's stored bytes decoded
 * to text. path and paths turn view rows back into file paths and skip rows that do not exist.
 */
#include "workspace/file_list_model.h"

#include "foundation/text_codec.h"

#include <algorithm>

namespace ostrivane::workspace {

FileListModel::FileListModel(QList<const char *> headings, QObject *parent)
    : QAbstractTableModel(parent), m_headings(std::move(headings))
{
}

QString FileListModel::path(int row) const
{
    return row >= 0 && row < fileCount() ? filePath(row) : QString();
}

QStringList FileListModel::paths(QList<int> rows) const
{
    // Sorting the copy puts the paths in row order, whatever order the rows came in. For example,
    // rows {5, 2, 9} with only 6 rows give the files of rows 2 and 5.
    std::sort(rows.begin(), rows.end());
    QStringList result;
    for (int row : rows)
        if (QString file = path(row); !file.isEmpty())
            result << file;
    return result;
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : fileCount();
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headings.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    // Only display text is served. An index beyond the current rows or columns yields an empty
    // value and never reaches storedCell.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return foundation::decodeStoredText(storedCell(index.row(), index.column()));
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return QLatin1String(m_headings[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace ostrivane::workspace
