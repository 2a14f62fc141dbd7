#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Conditional events: up to four clauses, each comparing a field of a record with an operand (a
// text, a number or a clock variable, optionally changed by an arithmetic operator), joined
// pairwise by join words.

namespace ostrivane::foundation {
class Clock;
} // namespace ostrivane::foundation

namespace ostrivane::store {
class RecordView;
} // namespace ostrivane::store

namespace ostrivane::events {

class ClockValues;

/// a op b for * - + / and \ (integer division, both rounded, quotient towards zero); any other
/// operator gives a. Nothing for a zero divisor.
[[nodiscard]] std::optional<double> ApplyOperator(double a, const QByteArray &op, double b);

/// The leading number of a text (sign, digits, decimal point); 0 when it has none.
[[nodiscard]] double NumericValue(const QByteArray &text);
/// A number's text form: no leading zeros, no trailing ".0".
[[nodiscard]] QByteArray NumberText(double value);
/// True when the text equals the text form of its own numeric value ("7", "-3", "2.5").
[[nodiscard]] bool IsPlainNumber(const QByteArray &text);

/// One clause test. A zero divisor in the arithmetic part makes it false.
[[nodiscard]] bool TestClause(const QByteArray &value, const QByteArray &operand, const QByteArray &relation,
                              const QByteArray &arithmeticPart, ClockValues &clock);

/// earlier JOIN later; an unknown join word gives false.
[[nodiscard]] bool CombineJoin(const QByteArray &joinWord, bool earlier, bool later);

/// One stored clause line taken apart ("AND %Day% is equal to \"%CurrentDay%\" +7").
struct Clause
{
    QByteArray joinWord;       // upper case; "AND" for the first clause
    QByteArray field;
    QByteArray relation;
    QByteArray operand;
    QByteArray arithmeticPart;
    bool wellFormed = false;   // both quotes found
};
/// The clauses of a conditional event's timing text.
[[nodiscard]] QList<Clause> ParseClauses(const QByteArray &timingText);

/// Whether one record's values (parallel to fieldNames) satisfy the clauses.
[[nodiscard]] bool RecordMatches(const QList<Clause> &clauses, const QList<QByteArray> &fieldNames,
                                 const QList<QByteArray> &values, ClockValues &clock);

/// The candidates (a RecordNumberList) whose records satisfy the clauses of the timing text, in
/// candidate order; empty when the record or definition file is missing.
[[nodiscard]] QByteArray MatchConditions(const QString &recordFile, const QString &definitionFile,
                                         const QByteArray &candidates, const QByteArray &timingText,
                                         const foundation::Clock &clock);
/// The same on a database already opened.
[[nodiscard]] QByteArray MatchConditions(const store::RecordView &records, const QByteArray &candidates,
                                         const QByteArray &timingText, ClockValues &clock);
/// The same on record numbers, for a pass that keeps its candidates as numbers.
[[nodiscard]] std::vector<int> MatchConditions(const store::RecordView &records, const std::vector<int> &candidates,
                                               const QByteArray &timingText, ClockValues &clock);

} // namespace ostrivane::events
