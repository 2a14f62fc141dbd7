#pragma once

#include <QByteArray>

#include <array>

namespace ostrivane::foundation {
class Clock;
} // namespace ostrivane::foundation

namespace ostrivane::events {

/// One month of the month table.
struct MonthEntry
{
    int days;
    const char *name; // lower-case English
};
using MonthTable = std::array<MonthEntry, 12>;

/// The twelve months for a year (February has 29 days when the year divides by 4).
[[nodiscard]] MonthTable BuildMonthTable(int year);

enum class MonthDirection { NameToNumber, NumberToName };
/// A month name as its number or a number as its name; a plain number always goes to its name.
/// Empty when nothing matches.
[[nodiscard]] QByteArray ConvertMonth(const QByteArray &value, MonthDirection direction, int year);

/// The values of the clock variables (CurrentDay ... FullTime), read from a clock.
class ClockValues
{
public:
    explicit ClockValues(const foundation::Clock &clock);
    /// Read the date and time once and store the seven values as text.
    void RefreshClockValues();
    /// Refresh, then the value of the clock variable of that name (any case); empty when none.
    [[nodiscard]] QByteArray ClockValue(const QByteArray &name);
    /// The year of the last refresh.
    int year() const { return m_year; }

private:
    const foundation::Clock &m_clock;
    std::array<QByteArray, 7> m_values;
    int m_year = 0;
};

} // namespace ostrivane::events
