// The send-timing dialog's rules: choices, enabling, loading a stored timing text and building
// it back.

#include "events/condition_engine.h"
#include "events/timing_form.h"

#include <gtest/gtest.h>

using namespace ostrivane::events;

namespace {

// Exercises the send-timing form: its fixed choice lists, the rules that turn the date, rows,
// joins, operator and number boxes on and off, the filtering of typed values, and the loading and
// rebuilding of stored timing texts. Each test gets its own form from formWithOption over the four
// names in Fields, drives it through setters or LoadTimingDialog, and reads back row state or the
// bytes BuildTimingText writes. Loading a well-formed text and building again must give the same
// bytes. The last form test checks that ParseClauses from the condition engine reads the built
// clauses back field by field.
const QStringList Fields = {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Month"), QStringLiteral("Day")};

// Builds a form over Fields with fixed date and time numbers, then picks the option. The stored
// texts loaded below show option 0 as send-now, 1 as dated and 2 as conditional. It returns by
// value, so no state is shared between tests.
TimingForm formWithOption(int option)
{
    TimingForm form(Fields, 2026, 12, 16, 18, 45);
    form.setOption(option);
    return form;
}

// SelectComboItem returns the index of the first entry equal to the text ignoring case, else the
// index passed in. "OR" matches "Or" at 2 before "or" at 3, "%Day%" matches nothing so 3 stays,
// and a null text matches the empty entry at 0.
TEST(SelectComboItem, FirstEqualEntryIgnoringCaseElseUnchanged)
{
    const QStringList entries = {QStringLiteral(""), QStringLiteral("And"), QStringLiteral("Or"), QStringLiteral("or")};
    EXPECT_EQ(SelectComboItem(entries, 0, QStringLiteral("AND")), 1);
    EXPECT_EQ(SelectComboItem(entries, 0, QStringLiteral("OR")), 2);
    EXPECT_EQ(SelectComboItem(entries, 3, QStringLiteral("%Day%")), 3);
    EXPECT_EQ(SelectComboItem(entries, 2, QString()), 0);
}

TEST(TimingChoices, FixedEntries)
{
    // The join list starts with an empty entry, so join index 0 means no join and the six words
    // follow at 1 to 6.
    EXPECT_EQ(JoinChoiceEntries(), (QStringList{QString(), QStringLiteral("And"), QStringLiteral("Or"), QStringLiteral("Xor"),
                                                QStringLiteral("Not"), QStringLiteral("Eqv"), QStringLiteral("Imp")}));
    // The first value entry is the any-text placeholder, which setValue stores as an empty value
    // (see the value test below).
    EXPECT_EQ(ValueListEntries().first(), QStringLiteral("(( any text ))"));
    EXPECT_EQ(ValueListEntries().at(7), QStringLiteral("%FullTime%"));
    EXPECT_EQ(OperatorChoiceEntries().size(), 6);
    EXPECT_EQ(RelationChoiceEntries().size(), 18);
    EXPECT_EQ(MonthChoiceEntries().at(1), QStringLiteral("February"));
}

// The operator is enabled for a number or for text starting with "%", even "%" alone. "07", "7.0"
// and " 7" are refused although they hold numbers, so a leading zero, a trailing decimal zero or a
// space turns the operator off.
TEST(ValueEnablesOperator, NumbersAndVariablesOnly)
{
    const std::pair<const char *, bool> cases[] = {
        {"25", true},   {"-3", true},       {"2.5", true}, {"%CurrentDay%", true}, {"%", true},
        {"", false},    {"word", false},    {"07", false}, {"7.0", false},        {" 7", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ValueEnablesOperator(QString::fromLatin1(text)), expected) << text;
}

// Every year divisible by four counts as leap, so "1900" and "0" give a 29-day February.
TEST(DaysInMonth, LeapYearsAreThoseDivisibleByFour)
{
    const std::tuple<int, const char *, int> cases[] = {
        {2, "2024", 29}, {2, "2026", 28}, {2, "1900", 29}, {2, "0", 29}, {1, "2026", 31}, {4, "2026", 30}, {12, "1999", 31},
    };
    for (const auto &[month, year, days] : cases)
        EXPECT_EQ(DaysInMonth(month, QString::fromLatin1(year)), days) << month << ' ' << year;
}

// The day is cut to the month's length. 31 January 2028 moved to February gives 29, because 2028
// is divisible by four. Changing the year to 2027 then cuts it to 28.
TEST(TimingForm, DayFollowsMonthAndYear)
{
    TimingForm form = formWithOption(1);
    form.setYear(QStringLiteral("2028"));
    form.setMonth(1);
    form.setDay(31);
    form.setMonth(2);
    EXPECT_EQ(form.dayCount(), 29);
    EXPECT_EQ(form.day(), 29);
    form.setYear(QStringLiteral("2027"));
    EXPECT_EQ(form.day(), 28);
    // An empty year reads back as "0", and "20a2:7" keeps only its digits, giving "2027".
    form.setYear(QString());
    EXPECT_EQ(form.year(), QStringLiteral("0"));
    form.setYear(QStringLiteral("20a2:7"));
    EXPECT_EQ(form.year(), QStringLiteral("2027"));
}

TEST(TimingForm, EnablingFollowsOptionAndJoins)
{
    // The conditional option turns the date off and starts with row 0 alone. Setting row i's join
    // turns on row i+1.
    TimingForm form = formWithOption(2);
    EXPECT_FALSE(form.dateEnabled());
    EXPECT_TRUE(form.rowEnabled(0));
    EXPECT_FALSE(form.rowEnabled(1));
    EXPECT_EQ(form.row(0).field, 0);

    form.setJoin(0, 1);
    form.setJoin(1, 2);
    EXPECT_TRUE(form.rowEnabled(2));
    EXPECT_EQ(form.row(2).field, 0); // filled from row 0 with its first field selected
    form.setJoin(2, 3);
    EXPECT_TRUE(form.rowEnabled(3));
    // Row 3 is the last row, so its join stays off and four clauses are the most a form holds.
    EXPECT_FALSE(form.joinEnabled(3));

    // Blanking row 1's join disables rows 2 and 3 and blanks row 2's join.
    form.setJoin(1, 0);
    EXPECT_FALSE(form.rowEnabled(2));
    EXPECT_FALSE(form.rowEnabled(3));
    EXPECT_EQ(form.row(2).join, 0);

    // Another option disables every row; coming back enables row 0 alone.
    form.setOption(1);
    EXPECT_TRUE(form.dateEnabled());
    EXPECT_FALSE(form.rowEnabled(0));
    form.setOption(2);
    EXPECT_TRUE(form.rowEnabled(0));
    EXPECT_FALSE(form.rowEnabled(1));
}

// The value decides whether the operator is enabled, and the operator decides whether the number
// box is. Operator index 0 leaves the number off, and index 3 turns it on.
TEST(TimingForm, ValueBoxDecidesTheOperatorAndTheOperatorTheNumber)
{
    TimingForm form = formWithOption(2);
    form.setValue(0, QStringLiteral("25"));
    EXPECT_TRUE(form.operatorEnabled(0));
    EXPECT_FALSE(form.numberEnabled(0));
    form.setOperator(0, 3);
    EXPECT_TRUE(form.numberEnabled(0));
    // A word disables the operator and also resets it to 0, so no operator from an earlier number
    // survives.
    form.setValue(0, QStringLiteral("Smith"));
    EXPECT_FALSE(form.operatorEnabled(0));
    EXPECT_EQ(form.row(0).op, 0);
    form.setValue(0, QStringLiteral("%CurrentDay%"));
    EXPECT_TRUE(form.operatorEnabled(0));
    // The placeholder entry is stored as an empty value, and double quotes are stripped because
    // the built clause wraps the value in quotes.
    form.setValue(0, QStringLiteral("(( any text ))"));
    EXPECT_EQ(form.row(0).value, QString());
    form.setValue(0, QStringLiteral("say \"hi\""));
    EXPECT_EQ(form.row(0).value, QStringLiteral("say hi"));
}

// Typed text keeps its digits plus a minus only in first place. So "7-" gives "7", "1:30" gives
// "130", "+5" gives "5", and "a" gives an empty number.
TEST(TimingForm, NumberBoxTakesDigitsAndALeadingMinus)
{
    TimingForm form = formWithOption(2);
    const std::pair<const char *, const char *> cases[] = {
        {"12", "12"}, {"-7", "-7"}, {"7-", "7"}, {"1:30", "130"}, {"+5", "5"}, {"2.5", "25"}, {"a", ""},
    };
    for (const auto &[typed, kept] : cases) {
        form.setNumber(0, QString::fromLatin1(typed));
        EXPECT_EQ(form.row(0).number, QString::fromLatin1(kept)) << typed;
    }
    // Stepping stops at 32767: 32766 stepped up twice stays at 32767.
    form.setNumber(0, QStringLiteral("32766"));
    form.stepNumber(0, 1);
    form.stepNumber(0, 1);
    EXPECT_EQ(form.row(0).number, QStringLiteral("32767"));
    // An empty number steps as if it were 0, so stepping down gives "-1".
    form.setNumber(0, QString());
    form.stepNumber(0, -1);
    EXPECT_EQ(form.row(0).number, QStringLiteral("-1"));
}

// Each text is loaded into a form of its own kind and must build back byte for byte. Clauses are
// split by CR LF, join words are written upper case, and an operator with its number follows the
// quoted value after a space, as in " +7".
TEST(TimingForm, StoredTimingTextsRoundTrip)
{
    const std::pair<int, const char *> cases[] = {
        {0, "SendMessageNow\r\n"},
        {1, "SendLaterTimeMessage\r\nDate(29/2/2028) Time(09:05)"},
        {1, "SendLaterTimeMessage\r\nDate(1/12/2031) Time(23:59)"},
        {2, "SendConditionalMessage\r\n%Name% contains \"Smith\""},
        {2, "SendConditionalMessage\r\n%Month% is equal to \"%CurrentMonth%\"\r\nAND %Day% is equal to \"%CurrentDay%\" +7"},
        {2, "SendConditionalMessage\r\n%Name% first word isn't \"\"\r\nOR %Email% ends with \".org\"\r\n"
            "XOR %Day% greater or equal to \"10\" \\-3\r\nIMP %Month% doesn't begin with \"Ja\""},
        {2, "SendConditionalMessage\r\n%Day% is less than \"%CurrentHour%\" *2\r\nNOT %Day% is greater than \"4\"\r\n"
            "EQV %Name% last word is \"Jr\"\r\nAND %Email% is not contained in \"a@b.c\""},
    };
    for (const auto &[option, text] : cases) {
        TimingForm form = formWithOption(option);
        form.LoadTimingDialog(QByteArray(text));
        EXPECT_EQ(form.BuildTimingText(), QByteArray(text));
    }
}

TEST(TimingForm, ClauseLinesLoadByTheDialogsOwnRules)
{
    // name labels a failing case, timing is the text loaded, and built is the text expected back
    // from a form of option 2.
    struct Case
    {
        const char *name;
        const char *timing;
        const char *built;
    };
    const Case cases[] = {
        // A join word the join choice lacks ends the loading: one clause only.
        {"unknown join", "SendConditionalMessage\r\n%Name% is equal to \"A\"\r\nBUT %Day% is equal to \"3\"",
         "SendConditionalMessage\r\n%Name% is equal to \"A\""},
        // Join words load ignoring case and are written upper case; field names take the database's case.
        {"case", "sendconditionalmessage\r\n%name% IS EQUAL TO \"A\"\r\nor %DAY% contains \"3\"",
         "SendConditionalMessage\r\n%Name% is equal to \"A\"\r\nOR %Day% contains \"3\""},
        // A row without a field keeps what the row showed (first field, first relation, empty value).
        {"no field", "SendConditionalMessage\r\n%Name% contains \"A\"\r\nAND no field here",
         "SendConditionalMessage\r\n%Name% contains \"A\"\r\nAND %Name% is equal to \"\""},
        // An operator after a word is dropped with the value rule; after a number it stays.
        {"operator", "SendConditionalMessage\r\n%Name% is equal to \"word\" +1\r\nAND %Day% is equal to \"5\" -2",
         "SendConditionalMessage\r\n%Name% is equal to \"word\"\r\nAND %Day% is equal to \"5\" -2"},
        // More than four lines: the fifth is not loaded.
        {"five", "SendConditionalMessage\r\n%Name% contains \"1\"\r\nOR %Name% contains \"2\"\r\nOR %Name% contains \"3\"\r\n"
                 "OR %Name% contains \"4\"\r\nOR %Name% contains \"5\"",
         "SendConditionalMessage\r\n%Name% contains \"1\"\r\nOR %Name% contains \"2\"\r\nOR %Name% contains \"3\"\r\n"
         "OR %Name% contains \"4\""},
        // An unknown field or relation leaves the row's choice as it was.
        {"unknown names", "SendConditionalMessage\r\n%Town% resembles \"x\"", "SendConditionalMessage\r\n%Name% is equal to \"x\""},
    };
    // Each case gets a fresh form, so a row left over from one case cannot show up in the next.
    for (const Case &c : cases) {
        TimingForm form = formWithOption(2);
        form.LoadTimingDialog(QByteArray(c.timing));
        EXPECT_EQ(form.BuildTimingText(), QByteArray(c.built)) << c.name;
    }
}

// A text of another option's kind changes nothing, and neither does a dated text with no Date
// line. Both are checked by comparing the built text before and after loading.
TEST(TimingForm, OnlyTheChosenOptionsKindLoads)
{
    const std::pair<int, const char *> cases[] = {
        {0, "SendLaterTimeMessage\r\nDate(5/1/1999) Time(09:30)"},
        {2, "SendLaterTimeMessage\r\nDate(5/1/1999) Time(09:30)"},
        {1, "SendConditionalMessage\r\n%Name% contains \"A\""},
        {1, "SendLaterTimeMessage\r\n"},
    };
    for (const auto &[option, text] : cases) {
        TimingForm form = formWithOption(option);
        const QByteArray before = form.BuildTimingText();
        form.LoadTimingDialog(QByteArray(text));
        EXPECT_EQ(form.BuildTimingText(), before) << text;
    }
}

TEST(TimingForm, DateLoadsDayMonthYearAndMinute)
{
    // All five of day, month, year, hour and minute come from the Date(d/m/y) Time(hh:mm) line.
    TimingForm form = formWithOption(1);
    form.LoadTimingDialog("SendLaterTimeMessage\r\nDate(5/1/1999) Time(09:30)");
    EXPECT_EQ(form.day(), 5);
    EXPECT_EQ(form.month(), 1);
    EXPECT_EQ(form.year(), QStringLiteral("1999"));
    EXPECT_EQ(form.hour(), 9);
    EXPECT_EQ(form.minute(), 30);
    // A time without ":" keeps the minute shown.
    form.LoadTimingDialog("SendLaterTimeMessage\r\nDate(6/2/2000) Time(0930)");
    EXPECT_EQ(form.day(), 6);
    EXPECT_EQ(form.hour(), 9);
    EXPECT_EQ(form.minute(), 30);
}

TEST(TimingForm, TheBuiltClausesAreTheOnesTheEngineReads)
{
    // Field 3 is "Day" in Fields, relation 15 reads back as "is greater than", and operator 3 with
    // number 7 gives "+7". Join 2 ("Or") turns on row 1.
    TimingForm form = formWithOption(2);
    form.setField(0, 3);
    form.setRelation(0, 15);
    form.setValue(0, QStringLiteral("%CurrentDay%"));
    form.setOperator(0, 3);
    form.setNumber(0, QStringLiteral("7"));
    form.setJoin(0, 2);
    // Row 1 gets only a value, so its field stays on the first one, "Name", as the parsed clause
    // shows.
    form.setValue(1, QStringLiteral("Smith"));
    const QList<Clause> clauses = ParseClauses(form.StoredTimingText());
    ASSERT_EQ(clauses.size(), 2);
    EXPECT_EQ(clauses.at(0).field, "Day");
    EXPECT_EQ(clauses.at(0).relation, "is greater than");
    EXPECT_EQ(clauses.at(0).operand, "%CurrentDay%");
    EXPECT_EQ(clauses.at(0).arithmeticPart, "+7");
    EXPECT_EQ(clauses.at(1).joinWord, "OR");
    EXPECT_EQ(clauses.at(1).field, "Name");
    EXPECT_EQ(clauses.at(1).operand, "Smith");
    EXPECT_TRUE(clauses.at(1).wellFormed);
}

// The caption of the send-now option depends only on the flag passed in.
TEST(SendNowOptionCaption, FollowsTheDeactivateBox)
{
    EXPECT_EQ(SendNowOptionCaption(true), QStringLiteral("&Send Now"));
    EXPECT_EQ(SendNowOptionCaption(false), QStringLiteral("&Send and Queue as Auto Responder"));
}

} // namespace
