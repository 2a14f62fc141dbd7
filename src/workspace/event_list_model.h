#pragma once

#include "events/event_list.h"

#include "workspace/file_list_model.h"

#include <QStringList>

#include <vector>

// The message events of one status with the six columns of the events list; each row stays tied
// to its event file.

namespace ostrivane::foundation {
struct Settings;
}

namespace ostrivane::workspace {

class EventListModel : public FileListModel
{
    Q_OBJECT
public:
    explicit EventListModel(QObject *parent = nullptr);

    /// List the events of a status ("Active" also lists "Next Deactivate" events).
    void list(const foundation::Settings &settings, const QByteArray &status);
    /// Each event file no list shows, as "file name: why", as found by the last list().
    const QStringList &unreadFiles() const { return m_unread; }

private:
    int fileCount() const override { return int(m_rows.size()); }
    QString filePath(int row) const override { return m_rows[size_t(row)].filePath; }
    QByteArray storedCell(int row, int column) const override;


    std::vector<events::EventListRow> m_rows;
    QStringList m_unread;
};

} // namespace ostrivane::workspace
