#pragma once

#include <QByteArray>
#include <QList>

// The pure pieces of a send run: merging a record into the message, checking an address and
// cutting the BCC list into series.

namespace ostrivane::events {

/// Replace every %Field% (any letter case) by the record's value; fieldNames and values are
/// parallel (the recorded fields in definition order). Unknown variables stay as they are. The
/// text and each value are decoded on their own (UTF-8, else Windows-1252), so values stored by
/// an older installation keep their letters in a UTF-8 template; the result is UTF-8. Linear in
/// the text for each field.
[[nodiscard]] QByteArray MergeRecord(const QByteArray &text, const QList<QByteArray> &fieldNames,
                                     const QList<QByteArray> &values);

/// One bare address (local@domain) fit for a header or an SMTP command: no control character,
/// space or any of <>()[],;:\" and exactly one at sign with text on both sides.
[[nodiscard]] bool IsSafeAddress(const QByteArray &address);

/// The one rule for a recipient's address: a safe address with a "." after the at sign that is
/// not the last character. The send run and the mail assembly both use it, so an address one
/// accepts the other never refuses.
[[nodiscard]] bool IsValidAddress(const QByteArray &address);

/// A record's address value as it is mailed: trimmed of surrounding white space (visitors type
/// it), or empty when the rule refuses it.
[[nodiscard]] QByteArray RecipientAddress(const QByteArray &value);

/// The list up to, not including, its n-th ","; the list without its last character when it
/// holds fewer than n commas.
[[nodiscard]] QByteArray BccSeries(const QByteArray &list, int n);

} // namespace ostrivane::events
