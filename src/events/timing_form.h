#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// The send-timing dialog's controls as values: the three timing options, the date and minute,
// the four condition rows and the deactivate box. The dialog only mirrors them; every enabling
// rule, the loading of a stored timing text and the building of one live here.

namespace ostrivane::events {

/// The first entry equal to the text ignoring case; `current` when none is.
[[nodiscard]] int SelectComboItem(const QStringList &entries, int current, const QString &text);

/// The choices' fixed entries.
[[nodiscard]] QStringList JoinChoiceEntries();     // "", "And", "Or", "Xor", "Not", "Eqv", "Imp"
[[nodiscard]] QStringList OperatorChoiceEntries(); // "", then the arithmetic operators
[[nodiscard]] QStringList RelationChoiceEntries(); // the 18 relation names
[[nodiscard]] QStringList ValueListEntries();      // "(( any text ))", then "%CurrentDay%" ...
[[nodiscard]] QStringList MonthChoiceEntries();    // "January" ... "December"
/// The value list's first entry, which empties the box for the user's own text.
[[nodiscard]] QString AnyTextEntry();

/// True when a value box's text allows an arithmetic operator: a plain number or a variable.
[[nodiscard]] bool ValueEnablesOperator(const QString &text);
/// Days of a month (1-12) in the year a year box's text names (its leading number).
[[nodiscard]] int DaysInMonth(int month, const QString &yearText);
/// The timing option of an event kind: 0 send now (also for unknown kinds), 1 date, 2 conditions.
[[nodiscard]] int TimingOptionForKind(const QByteArray &kind);
/// The caption of timing option 0, which follows the deactivate box.
[[nodiscard]] QString SendNowOptionCaption(bool deactivate);

/// One condition row.
struct TimingRow
{
    int join = 0;      // JoinChoiceEntries index of the join to the next row (rows 0-2); 0 blank
    int field = -1;    // index into TimingForm::fields; -1 none shown
    int relation = 0;  // RelationChoiceEntries index
    QString value;
    int op = 0;        // OperatorChoiceEntries index; 0 blank
    QString number;
};

/// The dialog's state and its rules.
class TimingForm
{
public:
    static constexpr int RowCount = 4;

    /// Start as a freshly loaded dialog: option 0, the date and minute given, rows empty.
    TimingForm(const QStringList &fields, int year, int month, int day, int hour, int minute);

    // What the dialog shows.
    int option() const { return m_option; }
    bool deactivate() const { return m_deactivate; }
    const QStringList &fields() const { return m_fields; }
    const TimingRow &row(int r) const { return m_rows[size_t(r)]; }
    int day() const { return m_day; }
    int month() const { return m_month; }
    const QString &year() const { return m_year; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    int dayCount() const { return DaysInMonth(m_month, m_year); }

    bool dateEnabled() const { return m_option == 1; }
    /// A row's field, relation and value are enabled (option 2 and a join on every row above).
    bool rowEnabled(int r) const;
    /// The row's join to the next one can be chosen.
    bool joinEnabled(int r) const { return r < RowCount - 1 && rowEnabled(r); }
    bool operatorEnabled(int r) const;
    bool numberEnabled(int r) const { return operatorEnabled(r) && row(r).op != 0; }

    // The user's choices, each applying its rules.
    void setOption(int option);
    void setDeactivate(bool on) { m_deactivate = on; }
    /// A join choice: a blank one blanks the joins below; a chosen one fills the next row's field.
    void setJoin(int r, int join);
    void setField(int r, int field);
    void setRelation(int r, int relation);
    /// A typed or chosen value: "(( any text ))" empties the box; a word blanks the operator.
    void setValue(int r, const QString &text);
    void setOperator(int r, int op);
    /// Digits and a leading minus only; anything else is dropped.
    void setNumber(int r, const QString &text);
    /// The up/down scroller: the box's number plus step, within -32767 and 32767.
    void stepNumber(int r, int step);
    void setDay(int day);
    /// A month click: the day stays, or becomes the last day when past the end.
    void setMonth(int month);
    /// A year: digits only; empty becomes "0"; the day follows as for a month click.
    void setYear(const QString &text);
    void setHour(int hour);
    void setMinute(int minute);

    /// Set the controls from a composer's timing text (kind, CR LF, parameter lines) for the
    /// option already chosen. Clause lines load as the dialog always loaded them, row by row,
    /// stopping at a join word the join choice lacks.
    void LoadTimingDialog(const QByteArray &timingText);
    /// The timing text of the chosen option: kind, CR LF, parameter lines.
    [[nodiscard]] QByteArray BuildTimingText() const;
    /// The timing text to test records with (kind, "=", parameter lines), as a stored event has.
    [[nodiscard]] QByteArray StoredTimingText() const;

private:
    void enableRow(int r);
    void disableRowsAfter(int r);
    void refreshDay();

    QStringList m_fields;
    std::array<TimingRow, RowCount> m_rows;
    int m_option = 0;
    bool m_deactivate = false;
    int m_day = 1;
    int m_month = 1;
    QString m_year;
    int m_hour = 0;
    int m_minute = 0;
};

} // namespace ostrivane::events
