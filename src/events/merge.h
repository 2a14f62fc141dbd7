#pragma once

#include <QByteArray>
#include <QList>

// The pure pieces of a send run: merging a record into the message, checking an address and
// cutting the BCC list into series.

namespace ostrivane {

/// Replace every %Field% (any letter case) by the record's value; fieldNames and values are
/// parallel (the recorded fields in definition order). Unknown variables stay as they are.
[[nodiscard]] QByteArray MergeRecord(const QByteArray &text, const QList<QByteArray> &fieldNames,
                                     const QList<QByteArray> &values);

/// An at sign, and a "." after it that is not the last character; never with a control character.
[[nodiscard]] bool IsValidAddress(const QByteArray &address);

/// The list up to, not including, its n-th ","; the list without its last character when it
/// holds fewer than n commas.
[[nodiscard]] QByteArray BccSeries(const QByteArray &list, int n);

} // namespace ostrivane
