/*
 * Fills the events table from ListEvents. list() replaces all rows inside a model reset and
 * records each event file that ListEvents left out. The base model reads rows back through
 * fileCount, filePath and storedCell, and cell maps the six columns in heading order.
 */
#include "workspace/event_list_model.h"

#include "foundation/text_helpers.h"

namespace ostrivane::workspace {

using namespace foundation;
using namespace events;

namespace {

const QByteArray &cell(const EventListRow &row, int column)
{
    // Columns 0 to 4 follow the headings; any other index, 5 included, gives lastSent.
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

EventListModel::EventListModel(QObject *parent)
    : FileListModel({"Send On", "Database", "To", "Subject", "Size", "Last Sent"}, parent)
{
}

void EventListModel::list(const Settings &settings, const QByteArray &status)
{
    // The rows and the unread list are replaced between begin and end reset, so views never read a
    // half-replaced vector.
    beginResetModel();
    std::vector<UnlistedEventFile> unlisted;
    m_rows = ListEvents(settings, status, &unlisted);
    // As the command line names them.
    m_unread.clear();
    for (const UnlistedEventFile &file : unlisted)
        m_unread.append(FileNameOfPath(file.filePath) + QStringLiteral(": ") + file.reason);
    endResetModel();
}

QByteArray EventListModel::storedCell(int row, int column) const
{
    return cell(m_rows[size_t(row)], column);
}

} // namespace ostrivane::workspace
