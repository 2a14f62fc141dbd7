/*
 * Builds the month table, converts month names and numbers, and holds the clock variables as text.
 * ClockValues reads its clock on each refresh into seven slots. ClockValue finds a name's position
 * in ClockVariables and returns the slot at that position, so the order of ClockIndex has to
 * follow the order of ClockVariables.
 */
#include "events/clock_values.h"

#include "events/condition_engine.h"
#include "foundation/clock.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

namespace ostrivane::events {

using namespace foundation;

MonthTable BuildMonthTable(int year)
{
    MonthTable table = {{
        {31, "january"}, {28, "february"}, {31, "march"}, {30, "april"}, {31, "may"}, {30, "june"},
        {31, "july"}, {31, "august"}, {30, "september"}, {31, "october"}, {30, "november"}, {31, "december"},
    }};
    // Any year that divides by 4, for example 2024, gets a 29-day February.
    if (year % 4 == 0)
        table[1].days = 29;
    return table;
}

QByteArray ConvertMonth(const QByteArray &value, MonthDirection direction, int year)
{
    const MonthTable table = BuildMonthTable(year);
    // A plain number always goes to its name whatever direction was asked for: "3" gives "march".
    if (IsPlainNumber(value))
        direction = MonthDirection::NumberToName;
    if (direction == MonthDirection::NumberToName) {
        const double n = NumericValue(value);
        // A fraction such as "2.5" fails the whole-number test and gives empty.
        if (n >= 1 && n <= 12 && n == int(n))
            return QByteArray(table[int(n) - 1].name);
        return {};
    }
    // Only full English names match, in any case: "March" gives "3", and "Mar" gives empty.
    const QByteArray lower = value.toLower();
    for (int m = 0; m < 12; ++m) {
        if (lower == table[m].name)
            return QByteArray::number(m + 1);
    }
    return {};
}

namespace {
enum ClockIndex { CurrentDay, CurrentMonth, CurrentYear, FullDate, CurrentMinute, CurrentHour, FullTime };
}

ClockValues::ClockValues(const Clock &clock)
    : m_clock(clock)
{
}

void ClockValues::RefreshClockValues()
{
    // Read once, so the date and the time come from the same instant.
    const QDateTime now = m_clock.now();
    const QDate date = now.date();
    const QTime time = now.time();
    m_year = date.year();
    m_values[CurrentDay] = QByteArray::number(date.day());
    m_values[CurrentMonth] = QByteArray::number(date.month());
    m_values[CurrentYear] = QByteArray::number(date.year());
    m_values[FullDate] = m_clock.shortDateText(date);
    m_values[CurrentMinute] = QByteArray::number(time.minute());
    m_values[CurrentHour] = QByteArray::number(time.hour());
    m_values[FullTime] = m_clock.timeText();
}

QByteArray ClockValues::ClockValue(const QByteArray &name)
{
    // The clock is read again on every lookup, so a value is never older than the call.
    RefreshClockValues();
    for (size_t i = 0; i < ClockVariables.size(); ++i) {
        if (SameText(name, vocab(ClockVariables[i])))
            return m_values[i];
    }
    return {};
}

} // namespace ostrivane::events
