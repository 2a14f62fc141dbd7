#include "store/record_view.h"

#include "store/definition_file.h"
#include "store/file_bytes.h"
#include "store/text_slot.h"

#include <QFileInfo>
#include <QtEndian>

namespace ostrivane::store {

using namespace foundation;

RecordView::RecordView(const QString &definitionFile, const QString &recordFile)
    : m_fieldNames(ReadDefinition(definitionFile).recordedFieldNames())
{
    const int p = valuesPerRecord();
    if (p == 0 || !QFileInfo(recordFile).isFile())
        return;
    m_file = std::make_unique<const FileBytes>(recordFile);
    m_data = m_file->view();
    m_records = (SlotCountOfLength(m_data.size()) + p - 1) / p;
}

RecordView::~RecordView() = default;

QByteArrayView RecordView::value(qint64 record, int field) const
{
    // The text of a slot in place, read by the same rules as the store's DecodeSlot (the 16-bit
    // length after the tag, at most 124 bytes, cut where the file ends; an impossible length reads
    // as empty). DecodeSlot and RecordReader::value copy every value into a new QByteArray, which
    // a condition test over every record of a large database cannot afford; keep both in step.
    const qint64 offset = ((record - 1) * valuesPerRecord() + field) * SlotSize;
    if (record < 1 || field < 0 || field >= valuesPerRecord() || offset + 4 > m_data.size())
        return {};
    const quint16 length = qFromLittleEndian<quint16>(m_data.data() + offset + 2);
    if (length > SlotTextCapacity)
        return {};
    return m_data.sliced(offset + 4, qMin<qint64>(length, m_data.size() - offset - 4));
}

} // namespace ostrivane::store
