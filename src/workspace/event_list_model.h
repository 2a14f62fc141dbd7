#pragma once

#include "events/event_list.h"

#include <QAbstractTableModel>

#include <vector>

// The message events of one status with the six columns of the events list; each row stays tied
// to its event file.

namespace ostrivane::foundation {
struct Settings;
}

namespace ostrivane::workspace {

class EventListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit EventListModel(QObject *parent = nullptr);

    /// List the events of a status ("Active" also lists "Next Deactivate" events).
    void list(const foundation::Settings &settings, const QByteArray &status);
    /// The event file of a row; empty for a row that does not exist.
    QString path(int row) const;
    /// The event files of these rows, in row order.
    QStringList paths(QList<int> rows) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<events::EventListRow> m_rows;
};

} // namespace ostrivane::workspace
