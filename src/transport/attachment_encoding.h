#pragma once

#include "foundation/result.h"

#include <QByteArray>

// Attachments go out in one of the four encodings an event names. Blocks use CR LF line ends.

namespace ostrivane::transport {

enum class AttachmentEncoding { Base64, Binhex40, QuotedPrintable, UUencode };

/// The encoding for an event's Encoding value ("Base64", "Binhex40", "Quoted-Printable",
/// "x-UUencode"); nothing for another text.
[[nodiscard]] std::optional<AttachmentEncoding> AttachmentEncodingFromName(const QByteArray &name);

/// The bytes encoded. UUencode: the classic block "begin 666 " + name, the lines, "`", "end".
/// Binhex40: the BinHex 4.0 text of a file with that name.
[[nodiscard]] QByteArray EncodeAttachmentBytes(const QByteArray &bytes, AttachmentEncoding encoding,
                                               const QByteArray &name);

/// Read the file (a stored path) and encode it; the name in the block is the path as given.
[[nodiscard]] foundation::Result<QByteArray> EncodeAttachmentFile(const QByteArray &path, const QByteArray &encodingName);

/// A file name in printable ASCII for a uuencode begin line: accents dropped, other characters "_".
[[nodiscard]] QByteArray AsciiFileName(const QByteArray &name);

/// The name line: the first "666" from the block's second character, when a CR follows it,
/// keeps "666" and the character after it, then the bare file name, then the block from that CR.
[[nodiscard]] QByteArray ApplyNameLine(const QByteArray &block, const QByteArray &itemPath);

} // namespace ostrivane::transport
