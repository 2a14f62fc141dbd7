#include "events/condition_engine.h"

#include "events/clock_values.h"
#include "events/record_numbers.h"
#include "store/record_view.h"
#include "foundation/clock.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace ostrivane::events {

using namespace foundation;
using namespace store;

namespace {

enum Relation {
    IsEqualTo, IsNotEqualTo, Contains, DoesntContain, IsContainedIn, IsNotContainedIn,
    BeginsWith, DoesntBeginWith, EndsWith, DoesntEndWith, FirstWordIs, FirstWordIsnt,
    LastWordIs, LastWordIsnt, IsLessThan, IsGreaterThan, LessOrEqualTo, GreaterOrEqualTo,
};

int relationIndex(const QByteArray &relation)
{
    for (size_t i = 0; i < RelationNames.size(); ++i) {
        if (relation == RelationNames[i])
            return int(i);
    }
    return -1;
}

bool isAscii(QByteArrayView text)
{
    for (char c : text) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

// Texts compared "ignoring case" are folded once: ASCII by bytes, anything else through Unicode
// (stored text may be UTF-8 or Windows-1252), so both sides end up in one form.
QByteArray foldCase(QByteArrayView text)
{
    if (isAscii(text))
        return text.toByteArray().toLower();
    return encodeStoredText(decodeStoredText(text).toLower());
}

// A folded value without a heap allocation for the usual short ASCII value.
class FoldedValue
{
public:
    explicit FoldedValue(QByteArrayView value)
    {
        if (value.size() <= qsizetype(sizeof m_buffer) && isAscii(value)) {
            for (qsizetype i = 0; i < value.size(); ++i) {
                const char c = value[i];
                m_buffer[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
            }
            m_view = QByteArrayView(m_buffer, value.size());
        } else {
            m_heap = foldCase(value);
            m_view = m_heap;
        }
    }
    QByteArrayView view() const { return m_view; }

private:
    char m_buffer[256];
    QByteArray m_heap;
    QByteArrayView m_view;
};

// strtod on a piece of text (a value is at most a slot long, so the copy stays on the stack).
double parseNumber(QByteArrayView text)
{
    char buffer[160];
    if (text.size() >= qsizetype(sizeof buffer))
        return std::strtod(text.toByteArray().constData(), nullptr);
    if (!text.isEmpty()) // an empty view may have no data at all
        std::memcpy(buffer, text.data(), size_t(text.size()));
    buffer[text.size()] = '\0';
    return std::strtod(buffer, nullptr);
}

// True when the whole text, spaces aside, is one number: sign, digits, at most one point.
std::optional<double> wholeNumber(QByteArrayView text)
{
    // Most values are names and words: they fail at their first character.
    if (text.isEmpty())
        return std::nullopt;
    const char first = text.front();
    if (!(first >= '0' && first <= '9') && first != '-' && first != '+' && first != '.' && first != ' '
        && (first < '\t' || first > '\r'))
        return std::nullopt;
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Short integers and amounts ("512.40") are the usual numbers: up to 15 digits, the digits as
    // one integer divided by an exact power of ten is the correctly rounded value, as strtod's.
    static constexpr double PowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15};
    qint64 mantissa = 0;
    int digitCount = 0;
    int fraction = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digitCount;
            if (digitCount <= 15)
                mantissa = mantissa * 10 + (c - '0');
            if (fraction >= 0)
                ++fraction;
        } else if (c == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digitCount == 0)
        return std::nullopt;
    if (digitCount > 15)
        return parseNumber(text);
    const double value = double(mantissa) / PowersOfTen[fraction < 0 ? 0 : fraction];
    return negative ? -value : value;
}

QByteArrayView firstWord(QByteArrayView value)
{
    const qsizetype space = value.indexOf(' ');
    return space < 0 ? value : value.first(space);
}

// The text after the last space that is not the final character (a trailing space stays part of
// the last word).
QByteArrayView lastWord(QByteArrayView value)
{
    if (value.size() < 2)
        return value;
    const qsizetype space = value.first(value.size() - 1).lastIndexOf(' ');
    return space < 0 ? value : value.sliced(space + 1);
}

// The operand of a clause once clock variable and arithmetic are applied.
struct Operand
{
    QByteArray text;
    QByteArray folded;
    std::optional<double> number;
    bool valid = true; // false after a division by zero

    void set(QByteArray t)
    {
        text = std::move(t);
        folded = foldCase(text);
        number = wholeNumber(text);
        valid = true;
    }
};

// Ordering: two texts that both read wholly as numbers compare as numbers, anything else as
// text ignoring case. Returns <0, 0, >0.
int order(QByteArrayView value, const Operand &operand)
{
    if (operand.number) {
        if (const std::optional<double> v = wholeNumber(value))
            return *v < *operand.number ? -1 : (*v > *operand.number ? 1 : 0);
    }
    const FoldedValue folded(value);
    return folded.view().compare(operand.folded) < 0 ? -1 : (folded.view() == QByteArrayView(operand.folded) ? 0 : 1);
}

// A search in a short value: the library's first-byte scan beats a general substring search set
// up anew for every record. An empty needle always occurs.
bool containsText(QByteArrayView haystack, QByteArrayView needle)
{
    return std::string_view(haystack.data(), size_t(haystack.size())).find(std::string_view(needle.data(), size_t(needle.size())))
        != std::string_view::npos;
}

bool compare(int relation, QByteArrayView value, const Operand &operand)
{
    if (!operand.valid)
        return false;
    const QByteArrayView op(operand.text);
    switch (relation) {
    case IsEqualTo: return FoldedValue(value).view() == QByteArrayView(operand.folded);
    case IsNotEqualTo: return !compare(IsEqualTo, value, operand);
    case Contains: return containsText(FoldedValue(value).view(), operand.folded);
    case DoesntContain: return !compare(Contains, value, operand);
    case IsContainedIn: return containsText(operand.folded, FoldedValue(value).view());
    case IsNotContainedIn: return !compare(IsContainedIn, value, operand);
    case BeginsWith: return op.size() <= value.size() && value.startsWith(op);
    case DoesntBeginWith: return !compare(BeginsWith, value, operand);
    case EndsWith: return op.size() <= value.size() && value.endsWith(op);
    case DoesntEndWith: return !compare(EndsWith, value, operand);
    case FirstWordIs: return FoldedValue(firstWord(value)).view() == QByteArrayView(operand.folded);
    case FirstWordIsnt: return !compare(FirstWordIs, value, operand);
    case LastWordIs: return FoldedValue(lastWord(value)).view() == QByteArrayView(operand.folded);
    case LastWordIsnt: return !compare(LastWordIs, value, operand);
    case IsLessThan: return order(value, operand) < 0;
    case IsGreaterThan: return order(value, operand) > 0;
    case LessOrEqualTo: return order(value, operand) <= 0;
    case GreaterOrEqualTo: return order(value, operand) >= 0;
    default: return false;
    }
}

// The clock variable named by an operand ("%CurrentDay%"), or empty when it holds fewer than two
// percent signs.
std::optional<QByteArray> clockName(const QByteArray &operand)
{
    const qsizetype first = operand.indexOf('%');
    const qsizetype second = first < 0 ? -1 : operand.indexOf('%', first + 1);
    if (second < 0)
        return std::nullopt;
    return operand.mid(first + 1, second - first - 1);
}

bool isCurrentMonth(const QByteArray &name)
{
    return SameText(name, QByteArrayLiteral("CurrentMonth"));
}

// A record value compared with %CurrentMonth%: a month name becomes its number; a value that
// already is a number compares as the number it is.
QByteArray monthValue(QByteArrayView value)
{
    // The month names mapped once, not a month table built for every record. A name matches
    // ignoring the case of ASCII letters, as ConvertMonth does; the year plays no part here.
    static const std::array<QByteArray, 12> Numbers = [] {
        std::array<QByteArray, 12> numbers;
        for (int m = 0; m < 12; ++m)
            numbers[size_t(m)] = QByteArray::number(m + 1);
        return numbers;
    }();
    static const std::array<QByteArrayView, 12> Names = [] {
        const MonthTable table = BuildMonthTable(1);
        std::array<QByteArrayView, 12> names;
        for (size_t m = 0; m < names.size(); ++m)
            names[m] = QByteArrayView(table[m].name);
        return names;
    }();
    if (value.size() < 3 || value.size() > 9) {
        if (const std::optional<double> n = wholeNumber(value))
            return NumberText(*n);
        return {};
    }
    char lower[9];
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    const QByteArrayView folded(lower, value.size());
    for (size_t m = 0; m < Names.size(); ++m) {
        if (folded == Names[m])
            return Numbers[m];
    }
    // No name; a value that is already a number compares as the number it is.
    if (const std::optional<double> n = wholeNumber(value))
        return NumberText(*n);
    return {};
}

// The operand after its clock variable and arithmetic part.
Operand resolveOperand(const QByteArray &operandText, const std::optional<QByteArray> &clock,
                       const QByteArray &arithmeticPart, ClockValues &clockValues)
{
    Operand operand;
    QByteArray text = clock ? clockValues.ClockValue(*clock) : operandText;
    if (!arithmeticPart.isEmpty()) {
        const QByteArray op = arithmeticPart.left(1);
        const QByteArray number = arithmeticPart.mid(1).trimmed();
        if (IsPlainNumber(number)) {
            const std::optional<double> result = ApplyOperator(NumericValue(text), op, NumericValue(number));
            if (!result) {
                operand.valid = false;
                return operand;
            }
            text = NumberText(*result);
        }
    }
    operand.set(std::move(text));
    return operand;
}

} // namespace

std::optional<double> ApplyOperator(double a, const QByteArray &op, double b)
{
    if (op == "*")
        return a * b;
    if (op == "-")
        return a - b;
    if (op == "+")
        return a + b;
    if (op == "/") {
        if (b == 0)
            return std::nullopt;
        return a / b;
    }
    if (op == "\\") {
        const double ra = std::nearbyint(a);
        const double rb = std::nearbyint(b);
        if (rb == 0)
            return std::nullopt;
        return std::trunc(ra / rb);
    }
    return a;
}

double NumericValue(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == ' ' || text.at(i) == '\t'))
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == '-' || text.at(i) == '+'))
        ++i;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '.' && !point)
            point = true;
        else if (c < '0' || c > '9')
            break;
    }
    return parseNumber(QByteArrayView(text).sliced(start, i - start));
}

QByteArray NumberText(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? QByteArrayLiteral("0") : QByteArray::number(value);
    return QByteArray::number(value, 'g', 15);
}

bool IsPlainNumber(const QByteArray &text)
{
    return !text.isEmpty() && text == NumberText(NumericValue(text));
}

bool TestClause(const QByteArray &value, const QByteArray &operand, const QByteArray &relation,
                const QByteArray &arithmeticPart, ClockValues &clock)
{
    const std::optional<QByteArray> name = clockName(operand);
    QByteArray v = value;
    if (name && isCurrentMonth(*name)) {
        clock.RefreshClockValues();
        v = monthValue(value);
    }
    const Operand resolved = resolveOperand(operand, name, arithmeticPart, clock);
    return compare(relationIndex(relation), v, resolved);
}

namespace {

enum class Join { And, Or, Xor, Not, Eqv, Imp, Unknown };

Join joinOf(const QByteArray &joinWord)
{
    static const std::pair<const char *, Join> Words[] = {
        {"AND", Join::And}, {"OR", Join::Or}, {"XOR", Join::Xor}, {"NOT", Join::Not}, {"EQV", Join::Eqv}, {"IMP", Join::Imp},
    };
    for (const auto &[word, join] : Words) {
        if (joinWord == word)
            return join;
    }
    return Join::Unknown;
}

bool combine(Join join, bool earlier, bool later)
{
    switch (join) {
    case Join::And: return earlier && later;
    case Join::Or: return earlier || later;
    case Join::Xor: return earlier != later;
    case Join::Not: return earlier && !later;
    case Join::Eqv: return earlier == later;
    case Join::Imp: return !(later && !earlier);
    case Join::Unknown: break;
    }
    return false;
}

} // namespace

bool CombineJoin(const QByteArray &joinWord, bool earlier, bool later)
{
    return combine(joinOf(joinWord), earlier, later);
}

QList<Clause> ParseClauses(const QByteArray &timingText)
{
    QList<Clause> clauses;
    const QByteArray parameters = TextAfter(timingText, QByteArrayLiteral("="));
    const QList<QByteArray> pieces = parameters.split('\r');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QByteArray text = pieces.at(i).trimmed();
        if (i == 0)
            text = "AND " + text;
        Clause clause;
        const qsizetype space = text.indexOf(' ', 1);
        clause.joinWord = (space < 0 ? text : text.left(space)).toUpper();
        const qsizetype p1 = text.indexOf('%');
        const qsizetype p2 = p1 < 0 ? -1 : text.indexOf('%', p1 + 1);
        if (p2 >= 0)
            clause.field = text.mid(p1 + 1, p2 - p1 - 1);
        const qsizetype q1 = text.indexOf('"');
        const qsizetype q2 = q1 < 0 ? -1 : text.indexOf('"', q1 + 1);
        clause.wellFormed = q2 >= 0;
        if (clause.wellFormed) {
            clause.operand = text.mid(q1 + 1, q2 - q1 - 1);
            if (q2 + 1 < text.size() && text.at(q2 + 1) == ' ')
                clause.arithmeticPart = text.mid(q2 + 2).trimmed();
            const qsizetype from = p2 + 1;
            const qsizetype to = q1 - 1; // the relation ends two characters before the quote
            if (p2 >= 0 && to > from)
                clause.relation = text.mid(from, to - from).trimmed();
        }
        clauses.append(clause);
    }
    return clauses;
}

namespace {

// A clause ready to run over many records: its field position, relation and operand are worked
// out once; an operand with a clock variable is worked out again when the clock value moves.
struct PreparedClause
{
    const Clause *clause = nullptr;
    int field = -1;
    int relation = -1;
    Join join = Join::Unknown;
    std::optional<QByteArray> clock;
    bool currentMonth = false;
    std::optional<QByteArray> lastClockValue;
    Operand operand;
};

constexpr qsizetype ClockReadInterval = 1024;

std::optional<bool> runClause(PreparedClause &c, QByteArrayView value, ClockValues &clock)
{
    if (value.isEmpty() || !c.clause->wellFormed)
        return std::nullopt;
    if (c.clock && !c.lastClockValue) {
        c.lastClockValue = clock.ClockValue(*c.clock);
        c.operand = resolveOperand(*c.lastClockValue, std::nullopt, c.clause->arithmeticPart, clock);
    }
    if (c.currentMonth)
        return compare(c.relation, monthValue(value), c.operand);
    return compare(c.relation, value, c.operand);
}

// valueOf(field index) gives the record's value of a field (-1: no such field, empty).
template<typename ValueOf>
bool runClauses(QList<PreparedClause> &clauses, const ValueOf &valueOf, ClockValues &clock)
{
    bool running = false;
    std::optional<bool> previous;
    for (qsizetype i = 0; i < clauses.size(); ++i) {
        PreparedClause &c = clauses[i];
        const std::optional<bool> result = runClause(c, c.field >= 0 ? valueOf(c.field) : QByteArrayView(), clock);
        if (!result) {
            previous.reset(); // a skipped clause counts as false when the next is joined to it
            continue;
        }
        if (i == 0) {
            if (clauses.size() == 1)
                running = *result;
        } else {
            // Each join combines its clause with the one directly before it.
            running = combine(c.join, previous.value_or(false), *result);
            if (!running)
                return false;
        }
        previous = result;
    }
    return running;
}

QList<PreparedClause> prepare(const QList<Clause> &clauses, const QList<QByteArray> &fieldNames, ClockValues &clock)
{
    QList<PreparedClause> prepared;
    for (const Clause &clause : clauses) {
        PreparedClause c;
        c.clause = &clause;
        for (qsizetype f = 0; f < fieldNames.size(); ++f) {
            if (SameText(fieldNames.at(f), clause.field)) {
                c.field = int(f);
                break;
            }
        }
        c.relation = relationIndex(clause.relation);
        c.join = joinOf(clause.joinWord);
        c.clock = clockName(clause.operand);
        c.currentMonth = c.clock && isCurrentMonth(*c.clock);
        if (c.currentMonth)
            clock.RefreshClockValues();
        if (!c.clock)
            c.operand = resolveOperand(clause.operand, std::nullopt, clause.arithmeticPart, clock);
        prepared.append(c);
    }
    return prepared;
}

} // namespace

bool RecordMatches(const QList<Clause> &clauses, const QList<QByteArray> &fieldNames, const QList<QByteArray> &values,
                   ClockValues &clock)
{
    QList<PreparedClause> prepared = prepare(clauses, fieldNames, clock);
    return runClauses(prepared, [&values](int field) { return QByteArrayView(values.value(field)); }, clock);
}

QByteArray MatchConditions(const RecordView &records, const QByteArray &candidates, const QByteArray &timingText,
                           ClockValues &clock)
{
    const QList<int> numbers = RecordNumbers(candidates);
    return RecordNumberListText(
        MatchConditions(records, std::vector<int>(numbers.begin(), numbers.end()), timingText, clock));
}

std::vector<int> MatchConditions(const RecordView &records, const std::vector<int> &candidates,
                                 const QByteArray &timingText, ClockValues &clock)
{
    const QList<Clause> clauses = ParseClauses(timingText);
    QList<PreparedClause> prepared = prepare(clauses, records.fieldNames(), clock);
    std::vector<int> out;
    qsizetype tested = 0;
    for (const int r : candidates) {
        // The clock is read again every so many records, so a long test follows the minute
        // without formatting the time for every record.
        if (tested++ % ClockReadInterval == 0) {
            for (PreparedClause &c : prepared)
                c.lastClockValue.reset();
        }
        if (runClauses(prepared, [&records, r](int field) { return records.value(r, field); }, clock))
            out.push_back(r);
    }
    return out;
}

QByteArray MatchConditions(const QString &recordFile, const QString &definitionFile, const QByteArray &candidates,
                           const QByteArray &timingText, const Clock &clock)
{
    if (!QFileInfo::exists(recordFile) || !QFileInfo::exists(definitionFile))
        return {};
    const RecordView records(definitionFile, recordFile);
    ClockValues values(clock);
    return MatchConditions(records, candidates, timingText, values);
}

} // namespace ostrivane::events
