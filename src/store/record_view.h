#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>

namespace ostrivane::store {

class FileBytes;

/// A database as the condition engine reads it: the recorded fields' names and the record file
/// mapped once, its values seen in place (no copy per value).
class RecordView
{
public:
    /// Reads the definition's recorded fields and maps the record file; a missing file has no records.
    RecordView(const QString &definitionFile, const QString &recordFile);
    ~RecordView();
    RecordView(const RecordView &) = delete;
    RecordView &operator=(const RecordView &) = delete;

    const QList<QByteArray> &fieldNames() const { return m_fieldNames; }
    int valuesPerRecord() const { return int(m_fieldNames.size()); }
    /// Records in the file; a last incomplete group of slots counts as a record.
    qint64 recordCount() const { return m_records; }
    /// Value of field j (from 0) of record r (from 1); empty beyond the end of the file.
    /// Valid while the view lives.
    QByteArrayView value(qint64 record, int field) const;

private:
    QList<QByteArray> m_fieldNames;
    std::unique_ptr<const FileBytes> m_file; // none without recorded fields or a file
    QByteArrayView m_data;
    qint64 m_records = 0;
};

} // namespace ostrivane::store
