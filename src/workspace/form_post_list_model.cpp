#include "workspace/form_post_list_model.h"

#include <array>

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

FormPostListModel::FormPostListModel(QObject *parent)
    : FileListModel({Columns[0].first, Columns[1].first, Columns[2].first, Columns[3].first}, parent)
{
}

void FormPostListModel::list(const QString &formPostsFolder, FormPostList which, const Clock &clock)
{
    beginResetModel();
    m_list = which;
    m_rows = ListFormPosts(formPostsFolder, which, clock);
    endResetModel();
}

QByteArray FormPostListModel::storedCell(int row, int column) const
{
    return m_rows[size_t(row)].header[Columns[size_t(column)].second];
}

} // namespace ostrivane::workspace
