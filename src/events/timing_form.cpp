/*
 * Models the message timing dialog as plain state: an option (0 send now, 1 send later at a date
 * and time, 2 conditional) plus a chain of condition rows linked by join words. The free functions
 * build the combo box entries, whose index layout the form's setters and BuildTimingText rely on.
 * LoadTimingDialog fills the form from stored timing text, but only for the option already chosen,
 * and the setters clamp or drop what does not fit. BuildTimingText and StoredTimingText turn the
 * form back into text in the layout LoadTimingDialog reads.
 */
#include "events/timing_form.h"

#include "events/clock_values.h"
#include "events/condition_engine.h"
#include "events/event_file.h"
#include "events/event_lines.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include <algorithm>
#include <cmath>

namespace ostrivane::events {

using namespace foundation;

// Compares case-insensitively; when nothing matches, the current index is returned, so unknown
// text leaves a combo as it was.
int SelectComboItem(const QStringList &entries, int current, const QString &text)
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return current;
}

QStringList JoinChoiceEntries()
{
    // Entry 0 is blank and means no join, so entry k is JoinWords[k-1]. BuildTimingText subtracts
    // 1 for this reason.
    QStringList out{QString()};
    for (const char *word : JoinWords) {
        const QString w = QLatin1String(word);
        // Keeps the first letter and lowercases the rest of each word.
        out << w.left(1) + w.mid(1).toLower();
    }
    return out;
}

QStringList OperatorChoiceEntries()
{
    // Entry 0 is blank and means no operator; entry k maps to ArithmeticOperators[k-1].
    QStringList out{QString()};
    for (const char *op : ArithmeticOperators)
        out << QLatin1String(op);
    return out;
}

QStringList RelationChoiceEntries()
{
    QStringList out;
    for (const char *name : RelationNames)
        out << QLatin1String(name);
    return out;
}

QString AnyTextEntry()
{
    return QStringLiteral("(( any text ))");
}

QStringList ValueListEntries()
{
    // The first entry stands for free text, and setValue turns it into an empty value; each clock
    // variable follows, wrapped in percent signs.
    QStringList out{AnyTextEntry()};
    for (const char *name : ClockVariables)
        out << QLatin1Char('%') + QLatin1String(name) + QLatin1Char('%');
    return out;
}

QStringList MonthChoiceEntries()
{
    QStringList out;
    // Only the names are taken from the table, so the year passed in has no effect on the result.
    for (const MonthEntry &month : BuildMonthTable(2000)) {
        const QString name = QLatin1String(month.name);
        out << name.left(1).toUpper() + name.mid(1);
    }
    return out;
}

bool ValueEnablesOperator(const QString &text)
{
    // An operator makes sense only for a clock variable or a plain number.
    return text.startsWith(QLatin1Char('%')) || IsPlainNumber(text.toUtf8());
}

int DaysInMonth(int month, const QString &yearText)
{
    // A month outside 1..12 gets 31 days, so a day is never clamped below what any month allows.
    if (month < 1 || month > 12)
        return 31;
    return BuildMonthTable(int(NumericValue(yearText.toLatin1()))).at(size_t(month - 1)).days;
}

int TimingOptionForKind(const QByteArray &kind)
{
    if (kind == SendLaterKind)
        return 1;
    if (kind == ConditionalKind)
        return 2;
    return 0;
}

QString SendNowOptionCaption(bool deactivate)
{
    return deactivate ? QStringLiteral("&Send Now") : QStringLiteral("&Send and Queue as Auto Responder");
}

TimingForm::TimingForm(const QStringList &fields, int year, int month, int day, int hour, int minute)
    : m_fields(fields), m_year(QString::number(year))
{
    // The month is set before the day, so the day is clamped to the days of the given month.
    setMonth(month);
    setDay(day);
    setHour(hour);
    setMinute(minute);
}

bool TimingForm::rowEnabled(int r) const
{
    // Row r counts only when every earlier row has a join. For example, with joins on rows 0 and 1
    // but none on row 2, rows 0 to 2 are enabled and row 3 is not.
    if (m_option != 2 || r < 0 || r >= RowCount)
        return false;
    for (int k = 0; k < r; ++k)
        if (m_rows[size_t(k)].join == 0)
            return false;
    return true;
}

bool TimingForm::operatorEnabled(int r) const
{
    return rowEnabled(r) && ValueEnablesOperator(row(r).value);
}

void TimingForm::setOption(int option)
{
    m_option = std::clamp(option, 0, 2);
    // Any other option clears every join (disableRowsAfter(-1) starts at row 0), which leaves no
    // row enabled.
    if (m_option == 2)
        enableRow(0);
    else
        disableRowsAfter(-1);
}

void TimingForm::enableRow(int r)
{
    TimingRow &row = m_rows[size_t(r)];
    // A newly enabled row with no field takes the first field, as long as there are fields.
    if (row.field < 0 && !m_fields.isEmpty())
        row.field = 0;
    if (!ValueEnablesOperator(row.value))
        row.op = 0;
}

void TimingForm::disableRowsAfter(int r)
{
    // Zeroing the joins from r+1 on cuts the chain, so later rows stop counting even if their
    // contents stay.
    for (int k = std::max(r + 1, 0); k < RowCount; ++k)
        m_rows[size_t(k)].join = 0;
}

void TimingForm::setJoin(int r, int join)
{
    // The last row has no row after it, so it takes no join.
    if (r < 0 || r >= RowCount - 1)
        return;
    m_rows[size_t(r)].join = std::clamp(join, 0, int(JoinWords.size()));
    if (m_rows[size_t(r)].join != 0)
        enableRow(r + 1);
    else
        disableRowsAfter(r);
}

void TimingForm::setField(int r, int field)
{
    // A field of -1 means none; BuildTimingText then writes an empty field name.
    if (field >= -1 && field < m_fields.size())
        m_rows[size_t(r)].field = field;
}

void TimingForm::setRelation(int r, int relation)
{
    if (relation >= 0 && relation < int(RelationNames.size()))
        m_rows[size_t(r)].relation = relation;
}

void TimingForm::setValue(int r, const QString &text)
{
    TimingRow &row = m_rows[size_t(r)];
    // A double quote would end the stored operand early.
    row.value = text == AnyTextEntry() ? QString() : QString(text).remove(QLatin1Char('"'));
    if (!ValueEnablesOperator(row.value))
        row.op = 0;
}

void TimingForm::setOperator(int r, int op)
{
    // 0 is no operator; values up to the operator count pick ArithmeticOperators[op-1].
    m_rows[size_t(r)].op = std::clamp(op, 0, int(ArithmeticOperators.size()));
}

void TimingForm::setNumber(int r, const QString &text)
{
    // Keeps ASCII digits and a minus only in first place. For example, "a-1-2x" becomes "-12".
    QString kept;
    for (const QChar c : text)
        if (c.isDigit() && c.unicode() < 128)
            kept += c;
        else if (c == QLatin1Char('-') && kept.isEmpty())
            kept += c;
    m_rows[size_t(r)].number = kept;
}

void TimingForm::stepNumber(int r, int step)
{
    const double now = NumericValue(m_rows[size_t(r)].number.toLatin1());
    // The current text is rounded before the step is added, then clamped to ±32767. For example,
    // "7" stepped by 1 gives "8", while "32767" stays at 32767.
    const int next = std::clamp(int(std::lround(now)) + step, -32767, 32767);
    m_rows[size_t(r)].number = QString::number(next);
}

void TimingForm::setDay(int day)
{
    m_day = std::clamp(day, 1, dayCount());
}

void TimingForm::setMonth(int month)
{
    m_month = std::clamp(month, 1, 12);
    refreshDay();
}

void TimingForm::setYear(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
    // An empty year becomes "0", and the day is then clamped again for the new year.
    m_year = digits.isEmpty() ? QStringLiteral("0") : digits;
    refreshDay();
}

void TimingForm::refreshDay()
{
    m_day = std::clamp(m_day, 1, dayCount());
}

void TimingForm::setHour(int hour)
{
    if (hour >= 0 && hour <= 23)
        m_hour = hour;
}

void TimingForm::setMinute(int minute)
{
    if (minute >= 0 && minute <= 59)
        m_minute = minute;
}

namespace {

// The text between the first opening character at or after `from` and the next closing one;
// `end` receives the position of the closing one (-1 when there is no pair).
QByteArray between(const QByteArray &text, char open, char close, qsizetype from, qsizetype *end)
{
    // For example, in "a(x)b(y)" with from 0, the result is "x" and end is 3, the position of the
    // first closing bracket.
    const qsizetype a = text.indexOf(open, from);
    const qsizetype b = a < 0 ? -1 : text.indexOf(close, a + 1);
    if (end)
        *end = b;
    return b < 0 ? QByteArray() : text.mid(a + 1, b - a - 1);
}

int numberIn(const QByteArray &text, bool *ok)
{
    return text.trimmed().toInt(ok);
}

} // namespace

void TimingForm::LoadTimingDialog(const QByteArray &timingText)
{
    // The kind is the text before the first CR, and the parameters are everything after the first
    // LF.
    const qsizetype cr = timingText.indexOf('\r');
    const QByteArray kind = cr < 0 ? timingText : timingText.left(cr);
    const qsizetype lf = timingText.indexOf('\n');
    const QByteArray parameters = lf < 0 ? QByteArray() : timingText.mid(lf + 1);
    if (parameters.isEmpty())
        return;

    if (m_option == 1 && SameText(kind, SendLaterKind)) {
        qsizetype dateEnd = -1;
        const QList<QByteArray> date = between(parameters, '(', ')', 0, &dateEnd).split('/');
        if (dateEnd < 0)
            return;
        bool ok = false;
        // The year is set before the month and day, so the day check below uses that year's days.
        if (date.size() >= 3)
            setYear(QString::fromLatin1(date.at(2).trimmed()));
        if (const int month = numberIn(date.value(1), &ok); ok && month >= 1 && month <= 12)
            setMonth(month);
        // The date is read as day/month/year, the order BuildTimingText writes it in. A day
        // outside the month is ignored, not clamped.
        if (const int day = numberIn(date.value(0), &ok); ok && day >= 1 && day <= dayCount())
            setDay(day);
        // The time is the next bracketed text after the date's closing bracket, read as
        // hour:minute; out-of-range parts are ignored by the setters.
        const QByteArray time = between(parameters, '(', ')', dateEnd + 1, nullptr);
        const qsizetype colon = time.indexOf(':');
        if (colon >= 0) {
            if (const int hour = numberIn(time.left(colon), &ok); ok)
                setHour(hour);
            if (const int minute = numberIn(time.mid(colon + 1), &ok); ok)
                setMinute(minute);
        }
        return;
    }

    if (m_option != 2 || !SameText(kind, ConditionalKind))
        return;
    const QList<QByteArray> lines = SplitEventLines(parameters, TrailingLine::Drop);
    const QStringList joins = JoinChoiceEntries();
    const QStringList operators = OperatorChoiceEntries();
    const QStringList relations = RelationChoiceEntries();
    for (int r = 0; r < RowCount && r < lines.size(); ++r) {
        QByteArray line = lines.at(r);
        if (r > 0) {
            const qsizetype space = line.indexOf(' ');
            const QByteArray word = space < 0 ? line : line.left(space);
            // Every line after the first starts with the join of the row before it. A word that
            // matches no join keeps the previous join, and a blank join ends reading.
            setJoin(r - 1, SelectComboItem(joins, row(r - 1).join, QString::fromLatin1(word)));
            if (row(r - 1).join == 0)
                break;
            line = space < 0 ? QByteArray() : line.mid(space + 1);
        }
        qsizetype fieldEnd = -1;
        const QByteArray field = between(line, '%', '%', 0, &fieldEnd);
        // A line without a %field% leaves its row as it was.
        if (field.isEmpty())
            continue;
        setField(r, SelectComboItem(m_fields, row(r).field, decodeStoredText(field)));
        const qsizetype open = line.indexOf('"');
        const qsizetype close = open < 0 ? -1 : line.indexOf('"', open + 1);
        setValue(r, close < 0 ? QString() : decodeStoredText(line.mid(open + 1, close - open - 1)));
        const QByteArray rest = close < 0 ? QByteArray() : line.mid(close + 1).trimmed();
        if (!rest.isEmpty()) {
            // After the closing quote, the first character picks the operator and the rest is the
            // number.
            setOperator(r, SelectComboItem(operators, row(r).op, QString::fromLatin1(rest.left(1))));
            setNumber(r, QString::fromLatin1(rest.mid(1).trimmed()));
        }
        // The relation is the text between the field's closing percent sign and the opening quote.
        if (open > fieldEnd) {
            const QByteArray relation = line.mid(fieldEnd + 1, open - fieldEnd - 1).trimmed();
            setRelation(r, SelectComboItem(relations, row(r).relation, QString::fromLatin1(relation)));
        }
    }
}

QByteArray TimingForm::BuildTimingText() const
{
    // Pads to two digits, so 9 becomes "09".
    auto twoDigits = [](int n) { return QByteArray::number(n).rightJustified(2, '0'); };
    switch (m_option) {
    case 1:
        return SendLaterKind + CrLf() + "Date(" + QByteArray::number(m_day) + '/' + QByteArray::number(m_month) + '/'
            + m_year.toLatin1() + ") Time(" + twoDigits(m_hour) + ':' + twoDigits(m_minute) + ')';
    case 2: {
        QByteArray text = ConditionalKind + CrLf();
        // Rows are written only while enabled, so the first row without a join ends the text.
        for (int r = 0; rowEnabled(r); ++r) {
            const TimingRow &row = m_rows[size_t(r)];
            if (r > 0)
                text += CrLf() + QByteArray(JoinWords[size_t(m_rows[size_t(r - 1)].join - 1)]) + ' ';
            text += '%' + encodeStoredText(m_fields.value(row.field)) + "% " + RelationNames[size_t(row.relation)]
                + " \"" + encodeStoredText(row.value) + '"';
            // The operator is written only when the value allows one and an operator is chosen.
            if (operatorEnabled(r) && row.op != 0)
                text += ' ' + QByteArray(ArithmeticOperators[size_t(row.op - 1)]) + row.number.toLatin1();
        }
        return text;
    }
    default:
        return SendNowKind + CrLf();
    }
}

QByteArray TimingForm::StoredTimingText() const
{
    QByteArray text = BuildTimingText();
    const qsizetype at = text.indexOf(CrLf());
    // The break after the kind becomes "=". A conditional text keeps its CR LF breaks between
    // rows.
    return text.replace(at, 2, "=");
}

} // namespace ostrivane::events
