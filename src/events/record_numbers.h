#pragma once

#include <QByteArray>
#include <QList>

#include <vector>

// A RecordNumberList is record numbers as decimal text, each followed by a comma: "3,5,7,".
// Event recipients, sent-to lists, scheduler results and queue entries all use it.

namespace ostrivane::events {

/// The numbers of a list, in order; pieces that are not positive numbers are left out.
[[nodiscard]] QList<int> RecordNumbers(const QByteArray &list);
/// Append the number and its comma.
void AppendRecordNumber(QByteArray &list, qint64 number);
/// "1,2,...,n," for the records 1 to n; empty for n < 1.
[[nodiscard]] QByteArray AllRecordNumbers(int count);
/// The list without the first occurrence of each number of the sent list (taken in order).
[[nodiscard]] QByteArray RemoveSentRecords(const QByteArray &list, const QByteArray &sentList);

// The same lists as integers, for work over whole databases: a pass keeps them so from the sent-to
// list to the queue entry, and writes text only for what it stores.

/// The records 1 to count that the sent list does not hold, ascending: what RemoveSentRecords
/// gives for AllRecordNumbers(count), as numbers.
[[nodiscard]] std::vector<int> UnsentRecords(int count, const QByteArray &sentList);
/// Remove from the numbers the first occurrence of each number of the sent list, as
/// RemoveSentRecords does on their text.
void RemoveSentNumbers(std::vector<int> &numbers, const QByteArray &sentList);
/// The numbers as a RecordNumberList.
[[nodiscard]] QByteArray RecordNumberListText(const std::vector<int> &numbers);

} // namespace ostrivane::events
