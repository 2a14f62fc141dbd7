#pragma once

#include <QByteArray>

// BinHex 4.0, the Macintosh attachment text (application/mac-binhex40). No library keeps it,
// so this encoder is ours.

namespace ostrivane::transport {

/// CRC-16 (polynomial 0x1021, start 0) as BinHex uses it for each of its three sections.
[[nodiscard]] quint16 BinHexCrc(const QByteArray &bytes, quint16 crc = 0);

/// The whole BinHex 4.0 text of a file: the comment line, then ":" data ":" in lines of 64
/// characters, CR LF line ends. The name is cut to 63 bytes; type and creator are "????".
[[nodiscard]] QByteArray EncodeBinHex(const QByteArray &data, const QByteArray &fileName);

} // namespace ostrivane::transport
