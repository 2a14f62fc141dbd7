#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QFile;

// The 128-byte slot both database files are made of: a 16-bit type tag (8, text), a 16-bit text
// length, the text and a filler, all little-endian. A file may end right after the text of its
// last slot.

namespace ostrivane::store {

/// Bytes per slot.
inline constexpr qsizetype SlotSize = 128;
/// The longest text a slot holds.
inline constexpr qsizetype SlotTextCapacity = 124;
/// The type tag of a text slot.
inline constexpr quint16 TextSlotTag = 8;

/// Number of slots in a file of the given length (a last partial slot counts).
qint64 SlotCountOfLength(qint64 length);

/// One slot as written: header, text and, unless it is the last of its file, the zero filler.
/// The text must be at most SlotTextCapacity bytes.
enum class SlotEnd { Padded, Last };
void AppendSlot(QByteArray &out, QByteArrayView text, SlotEnd end);
/// A padded slot written into the SlotSize bytes at slot.
void WriteSlot(char *slot, QByteArrayView text);

/// A slot as read. damaged: the tag is not 8, the length is over 124, or the file ends inside it.
struct SlotText
{
    QByteArray text;
    bool damaged = false;
};
/// The same without a copy: the text in place, valid while the bytes are.
struct SlotTextView
{
    QByteArrayView text;
    bool damaged = false;
};
SlotTextView PeekSlot(QByteArrayView bytes);
/// Decode the slot that starts at the view's beginning; the view may run short at the file end.
SlotText DecodeSlot(QByteArrayView bytes);
/// Slot n (from 1) of a whole file's bytes; empty (not damaged) beyond the end.
SlotText SlotAt(QByteArrayView file, qint64 n);
/// The text of slot n (from 1) read from an open file; empty beyond its end or when not open.
QByteArray ReadSlotText(QFile &file, qint64 n);

} // namespace ostrivane::store
