#include "store/text_slot.h"

#include <QtEndian>

namespace ostrivane {

qint64 SlotCountOfLength(qint64 length)
{
    return length <= 0 ? 0 : (length + SlotSize - 1) / SlotSize;
}

void AppendSlot(QByteArray &out, QByteArrayView text, SlotEnd end)
{
    Q_ASSERT(text.size() <= SlotTextCapacity);
    const qsizetype length = qMin(text.size(), SlotTextCapacity);
    char header[4];
    qToLittleEndian<quint16>(TextSlotTag, header);
    qToLittleEndian<quint16>(quint16(length), header + 2);
    out.append(header, 4);
    out.append(text.data(), length);
    if (end == SlotEnd::Padded)
        out.append(SlotTextCapacity - length, '\0');
}

SlotText DecodeSlot(QByteArrayView bytes)
{
    SlotText slot;
    if (bytes.size() < 4) {
        slot.damaged = true;
        return slot;
    }
    const quint16 tag = qFromLittleEndian<quint16>(bytes.data());
    const quint16 length = qFromLittleEndian<quint16>(bytes.data() + 2);
    // A foreign tag is still read as text; only the length decides what is readable.
    slot.damaged = tag != TextSlotTag;
    if (length > SlotTextCapacity) {
        slot.damaged = true;
        return slot;
    }
    const qsizetype available = qMin<qsizetype>(bytes.size(), SlotSize) - 4;
    if (available < length)
        slot.damaged = true;
    slot.text = bytes.sliced(4, qMin<qsizetype>(length, available)).toByteArray();
    return slot;
}

SlotText SlotAt(QByteArrayView file, qint64 n)
{
    const qint64 offset = (n - 1) * SlotSize;
    if (n < 1 || offset >= file.size())
        return {};
    return DecodeSlot(file.sliced(offset, qMin<qint64>(SlotSize, file.size() - offset)));
}

} // namespace ostrivane
