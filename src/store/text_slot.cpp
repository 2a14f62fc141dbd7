/*
 * Encodes and decodes the 128-byte text slot. AppendSlot and WriteSlot build a slot from its tag,
 * its little-endian length and its text, adding the zero filler unless the slot ends its file.
 * PeekSlot reads a slot in place and flags damage, and DecodeSlot, SlotAt and ReadSlotText copy
 * its text out of a view, a whole file's bytes or an open file.
 */
#include "store/text_slot.h"

#include <cstring>

#include <QFile>
#include <QtEndian>

namespace ostrivane::store {

qint64 SlotCountOfLength(qint64 length)
{
    // Rounds up, so a file that ends inside a slot still counts that slot: 129 bytes give 2 slots,
    // 128 give 1.
    return length <= 0 ? 0 : (length + SlotSize - 1) / SlotSize;
}

void AppendSlot(QByteArray &out, QByteArrayView text, SlotEnd end)
{
    Q_ASSERT(text.size() <= SlotTextCapacity);
    const qsizetype length = qMin(text.size(), SlotTextCapacity);
    // One resize and plain copies: the import writes millions of these.
    const qsizetype at = out.size();
    // A Padded slot always adds SlotSize bytes (4 + 124). A Last slot adds only 4 + length, so an
    // empty last slot adds just its 4-byte header.
    out.resize(at + 4 + (end == SlotEnd::Padded ? SlotTextCapacity : length));
    char *slot = out.data() + at;
    if (end == SlotEnd::Padded)
        return WriteSlot(slot, text);
    qToLittleEndian<quint16>(TextSlotTag, slot);
    qToLittleEndian<quint16>(quint16(length), slot + 2);
    if (length > 0) // an empty view may have no data at all
        std::memcpy(slot + 4, text.data(), size_t(length));
}

void WriteSlot(char *slot, QByteArrayView text)
{
    Q_ASSERT(text.size() <= SlotTextCapacity);
    const qsizetype length = qMin(text.size(), SlotTextCapacity);
    qToLittleEndian<quint16>(TextSlotTag, slot);
    qToLittleEndian<quint16>(quint16(length), slot + 2);
    if (length > 0) // an empty view may have no data at all
        std::memcpy(slot + 4, text.data(), size_t(length));
    // Zeros every byte after the text, so the slot's filler never carries whatever the buffer held
    // before.
    std::memset(slot + 4 + length, 0, size_t(SlotTextCapacity - length));
}

SlotTextView PeekSlot(QByteArrayView bytes)
{
    SlotTextView slot;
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
    // Capped at SlotSize, so a view holding the rest of a file never lends bytes from the next
    // slot. For example, a 40-byte tail whose length says 50 gives 36 available bytes: it is
    // damaged and yields those 36 bytes.
    const qsizetype available = qMin<qsizetype>(bytes.size(), SlotSize) - 4;
    if (available < length)
        slot.damaged = true;
    slot.text = bytes.sliced(4, qMin<qsizetype>(length, available));
    return slot;
}

SlotText DecodeSlot(QByteArrayView bytes)
{
    const SlotTextView view = PeekSlot(bytes);
    return {view.text.toByteArray(), view.damaged};
}

SlotText SlotAt(QByteArrayView file, qint64 n)
{
    const qint64 offset = (n - 1) * SlotSize;
    // A slot number below 1 or past the end reads as empty and not damaged, unlike a slot cut
    // short inside the file.
    if (n < 1 || offset >= file.size())
        return {};
    return DecodeSlot(file.sliced(offset, qMin<qint64>(SlotSize, file.size() - offset)));
}

QByteArray ReadSlotText(QFile &file, qint64 n)
{
    if (!file.isOpen() || n < 1 || !file.seek((n - 1) * SlotSize))
        return {};
    const QByteArray bytes = file.read(SlotSize);
    // Only the text is returned, so a damaged slot's flag never reaches the caller.
    return bytes.isEmpty() ? QByteArray() : DecodeSlot(bytes).text;
}

} // namespace ostrivane::store
