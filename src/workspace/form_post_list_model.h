#pragma once

#include "intake/form_post_log.h"

#include <QAbstractTableModel>

#include <vector>

// The form-post logs of one list ("Today's", "Old", "Deleted") with their four columns; each row
// stays tied to its log file.

namespace ostrivane::foundation {
class Clock;
}

namespace ostrivane::workspace {

class FormPostListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit FormPostListModel(QObject *parent = nullptr);

    /// List the logs of the folder that belong to the list.
    void list(const QString &formPostsFolder, intake::FormPostList which, const foundation::Clock &clock);
    intake::FormPostList shownList() const { return m_list; }
    /// The log file of a row; empty for a row that does not exist.
    QString path(int row) const;
    /// The log files of these rows, in row order.
    QStringList paths(QList<int> rows) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<intake::FormPostRow> m_rows;
    intake::FormPostList m_list = intake::FormPostList::Todays;
};

} // namespace ostrivane::workspace
