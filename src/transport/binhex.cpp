/*
 * Builds the BinHex 4.0 text of a file with no resource fork. A header, the data and an empty
 * resource fork are each written as a section followed by its CRC. The whole is run-compressed,
 * then each three bytes become four characters from the alphabet, in lines of at most 64
 * characters between the opening and closing ":".
 */
#include "transport/binhex.h"

namespace ostrivane::transport {

namespace {

// Indexed by a six-bit value from 0 to 63.
constexpr char Alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
constexpr char RunMarker = char(0x90);

void appendBigEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

void appendSection(QByteArray &out, const QByteArray &section)
{
    out.append(section);
    // The CRC follows each section as two big-endian bytes; an empty section gets two zero bytes.
    appendBigEndian(out, BinHexCrc(section), 2);
}

// Runs of four or more equal bytes become byte, marker, count; the marker byte itself is always
// written as marker, 0.
QByteArray compressRuns(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size() + in.size() / 16 + 4);
    qsizetype i = 0;
    while (i < in.size()) {
        const char c = in.at(i);
        qsizetype run = 1;
        // A run stops at 255 so its count fits in one byte.
        while (i + run < in.size() && in.at(i + run) == c && run < 255)
            ++run;
        if (c == RunMarker) {
            out.append(RunMarker).append('\0');
            if (run > 1) {
                out.append(RunMarker).append(char(run));
            }
        } else if (run >= 4) {
            out.append(c).append(RunMarker).append(char(run));
        } else {
            // Runs of one to three bytes stay literal: the byte, marker, count form takes three
            // bytes and would save nothing.
            out.append(QByteArray(run, c));
        }
        i += run;
    }
    return out;
}

} // namespace

quint16 BinHexCrc(const QByteArray &bytes, quint16 crc)
{
    for (const char ch : bytes) {
        crc ^= quint16(quint8(ch)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QByteArray EncodeBinHex(const QByteArray &data, const QByteArray &fileName)
{
    // The length goes in one byte, so the name is cut to 63; an empty name becomes "untitled".
    const QByteArray name = fileName.left(63).isEmpty() ? QByteArrayLiteral("untitled") : fileName.left(63);
    QByteArray header;
    header.append(char(name.size())).append(name).append('\0');
    header.append("????????", 8); // type and creator
    appendBigEndian(header, 0, 2); // Finder flags
    appendBigEndian(header, quint32(data.size()), 4);
    appendBigEndian(header, 0, 4); // no resource fork

    QByteArray plain;
    appendSection(plain, header);
    appendSection(plain, data);
    appendSection(plain, QByteArray()); // the empty resource fork

    const QByteArray packed = compressRuns(plain);
    QByteArray out = QByteArrayLiteral("(This file must be converted with BinHex 4.0)\r\n:");
    // The opening ":" already fills the first column.
    int column = 1;
    auto put = [&](int sixBits) {
        // A line break comes only before a character that would be the 65th, so no line ends
        // empty.
        if (column == 64) {
            out.append("\r\n");
            column = 0;
        }
        out.append(Alphabet[sixBits]);
        ++column;
    };
    qsizetype i = 0;
    for (; i + 2 < packed.size(); i += 3) {
        const quint32 v = (quint32(quint8(packed.at(i))) << 16) | (quint32(quint8(packed.at(i + 1))) << 8)
                        | quint32(quint8(packed.at(i + 2)));
        put((v >> 18) & 63);
        put((v >> 12) & 63);
        put((v >> 6) & 63);
        put(v & 63);
    }
    // A last group of one or two bytes gives two or three characters.
    const qsizetype rest = packed.size() - i;
    if (rest > 0) {
        // Missing bytes of a short last group count as zero.
        quint32 v = quint32(quint8(packed.at(i))) << 16;
        if (rest == 2)
            v |= quint32(quint8(packed.at(i + 1))) << 8;
        put((v >> 18) & 63);
        put((v >> 12) & 63);
        if (rest == 2)
            put((v >> 6) & 63);
    }
    // The closing ":" never makes a line longer than 64 characters.
    if (column == 64)
        out.append("\r\n");
    out.append(":\r\n");
    return out;
}

} // namespace ostrivane::transport
