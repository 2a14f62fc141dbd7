#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// A list of files shown as a table: one row per file, fixed column headings, cells of stored
// text decoded for showing. Each row stays tied to its file; nothing sorts the rows.

namespace ostrivane::workspace {

class FileListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    /// The file of a row; empty for a row that does not exist.
    QString path(int row) const;
    /// The files of these rows, in row order.
    QStringList paths(QList<int> rows) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    FileListModel(QList<const char *> headings, QObject *parent);

    virtual int fileCount() const = 0;
    /// For a row that exists.
    virtual QString filePath(int row) const = 0;
    virtual QByteArray storedCell(int row, int column) const = 0;

private:
    QList<const char *> m_headings;
};

} // namespace ostrivane::workspace
