#include "workspace/form_post_list_model.h"

#include "foundation/text_codec.h"

#include <algorithm>

namespace ostrivane::workspace {

using namespace foundation;
using namespace intake;

namespace {

// The columns and the header value each shows.
constexpr std::array<std::pair<const char *, LogKey>, 4> Columns = {{
    {"Form Database", LogKey::Database},
    {"No. of Fields", LogKey::DatabaseFields},
    {"Time Received", LogKey::TimeReceived},
    {"Date", LogKey::DateReceived},
}};

} // namespace

FormPostListModel::FormPostListModel(QObject *parent) : QAbstractTableModel(parent) {}

void FormPostListModel::list(const QString &formPostsFolder, FormPostList which, const Clock &clock)
{
    beginResetModel();
    m_list = which;
    m_rows = ListFormPosts(formPostsFolder, which, clock);
    endResetModel();
}

QString FormPostListModel::path(int row) const
{
    return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].path : QString();
}

QStringList FormPostListModel::paths(QList<int> rows) const
{
    std::sort(rows.begin(), rows.end());
    QStringList result;
    for (int row : rows)
        if (QString file = path(row); !file.isEmpty())
            result << file;
    return result;
}

int FormPostListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FormPostListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Columns.size());
}

QVariant FormPostListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return decodeStoredText(m_rows[size_t(index.row())].header[Columns[size_t(index.column())].second]);
}

QVariant FormPostListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return QLatin1String(Columns[size_t(section)].first);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace ostrivane::workspace
