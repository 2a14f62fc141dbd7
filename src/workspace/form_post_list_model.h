#pragma once

#include "intake/form_post_log.h"

#include "workspace/file_list_model.h"

#include <vector>

// The form-post logs of one list ("Today's", "Old", "Deleted") with their four columns; each row
// stays tied to its log file.

namespace ostrivane::foundation {
class Clock;
}

namespace ostrivane::workspace {

class FormPostListModel : public FileListModel
{
    Q_OBJECT
public:
    explicit FormPostListModel(QObject *parent = nullptr);

    /// List the logs of the folder that belong to the list.
    void list(const QString &formPostsFolder, intake::FormPostList which, const foundation::Clock &clock);
    intake::FormPostList shownList() const { return m_list; }

private:
    int fileCount() const override { return int(m_rows.size()); }
    QString filePath(int row) const override { return m_rows[size_t(row)].path; }
    QByteArray storedCell(int row, int column) const override;


    std::vector<intake::FormPostRow> m_rows;
    intake::FormPostList m_list = intake::FormPostList::Todays;
};

} // namespace ostrivane::workspace
