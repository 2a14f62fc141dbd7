/*
 * Tests the condition engine that decides whether a database record satisfies a
 * SendConditionalMessage line. TestClause compares one value with an operand under a named
 * relation, after clock variables are filled in and optional arithmetic is applied. CombineJoin
 * folds two clause results by a join word. ParseClauses splits a stored line into clauses that
 * RecordMatches and MatchConditions run over records. Clock-dependent cases are pinned to one
 * fixed moment, and the number and month helpers are tested on their own at the end.
 */
#include "common/event_fixtures.h"

#include "events/clock_values.h"
#include "events/condition_engine.h"
#include "foundation/clock.h"
#include "store/record_view.h"

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::store;
using namespace ostrivane::testing;

namespace {

// 30 December 2026, 14:05.
FixedClock thirtiethOfDecember()
{
    // A FixedClock makes every %Current...% variable the same on any day the tests run. Day 30 is
    // chosen so that %CurrentDay% plus 7 gives 37, a day no month has.
    return FixedClock(QDateTime(QDate(2026, 12, 30), QTime(14, 5)));
}

TEST(TestClause, Relations)
{
    struct Case
    {
        const char *value;
        const char *operand;
        const char *relation;
        const char *arithmetic;
        bool expected;
    };
    // Equality, contains and the word relations ignore letter case, but begins with and ends with
    // do not, as the john/Jo and Smith/TH rows show. An empty operand is contained in any text. A
    // relation name the engine does not know makes the clause false rather than failing.
    const Case cases[] = {
        {"John", "john", "is equal to", "", true},
        {"John", "joan", "is not equal to", "", true},
        {"John Smith", "SMITH", "contains", "", true},
        {"x", "", "contains", "", true},
        {"John", "Jo", "doesn't contain", "", false},
        {"ohn", "JOHN", "is contained in", "", true},
        {"Jane", "John", "is not contained in", "", true},
        {"John", "Jo", "begins with", "", true},
        {"john", "Jo", "begins with", "", false},
        {"Jo", "John", "doesn't begin with", "", true},
        {"Smith", "th", "ends with", "", true},
        {"Smith", "TH", "ends with", "", false},
        {"th", "Smith", "doesn't end with", "", true},
        {"John Smith", "jo", "first word is", "", false},
        {"John Smith", "JOHN", "first word is", "", true},
        {"John Smith", "john", "first word isn't", "", false},
        {"Smith", "smith", "last word is", "", true},
        {"John Smith ", "smith ", "last word is", "", true},
        {"John Smith", "smith", "last word isn't", "", false},
        {"9", "10", "is less than", "", true},          // both numbers: ordered as numbers
        {"b", "A", "is greater than", "", true},        // texts: ordered ignoring case
        {"10", "10", "less or equal to", "", true},
        {"abc", "10", "greater or equal to", "", true}, // a text against a number: as texts
        {"Zoë", "ZOË", "is equal to", "", true},        // UTF-8 folded as Unicode
        {"x", "x", "is like", "", false},               // no such relation
    };
    FixedClock fixed = thirtiethOfDecember();
    ClockValues clock(fixed);
    // TestClause takes the clock values even for rows with no variable. The streamed text names
    // the failing row.
    for (const Case &c : cases)
        EXPECT_EQ(TestClause(c.value, c.operand, c.relation, c.arithmetic, clock), c.expected)
            << c.value << " " << c.relation << " " << c.operand;
}

TEST(TestClause, ClockVariablesAndArithmetic)
{
    struct Case
    {
        const char *name;
        const char *value;
        const char *operand;
        const char *relation;
        const char *arithmetic;
        bool expected;
    };
    // Month variables match the name in any case, or the month number with or without leading
    // zeros. Text around a variable in the operand is dropped. An unknown variable becomes empty,
    // which any value contains. Arithmetic works on the operand's leading number: 12/25/1998 + 0
    // is 12 and 5 / 2 is 2.5. An arithmetic part whose number is not plain, such as +07, leaves
    // the operand at 30. A zero divisor makes even is not equal to false, and \0.4 rounds to that
    // zero.
    const Case cases[] = {
        {"month name, lower case", "december", "%CurrentMonth%", "is equal to", "", true},
        {"month name, capitalised", "December", "%CurrentMonth%", "is equal to", "", true},
        {"numeric month as its number", "12", "%CurrentMonth%", "is equal to", "", true},
        {"numeric month with zero", "012", "%CurrentMonth%", "is equal to", "", true},
        {"other month", "March", "%CurrentMonth%", "is equal to", "", false},
        {"day plus seven does not wrap", "37", "%CurrentDay%", "is equal to", "+7", true},
        {"+07 is no plain number", "30", "%CurrentDay%", "is equal to", "+07", true},
        {"year", "2026", "%CurrentYear%", "is equal to", "", true},
        {"hour", "14", "%CurrentHour%", "is equal to", "", true},
        {"minute", "5", "%CurrentMinute%", "is equal to", "", true},
        {"full date", "30/12/2026", "%FullDate%", "is equal to", "", true},
        {"text around the variable dropped", "30", "on %CurrentDay% please", "is equal to", "", true},
        {"unknown clock variable is empty", "x", "%Tomorrow%", "contains", "", true},
        {"leading number of a date", "12", "12/25/1998", "is equal to", "+0", true},
        {"division", "2.5", "5", "is equal to", "/2", true},
        {"integer division rounds then truncates", "3", "7.4", "is equal to", "\\2", true},
        {"zero divisor is false", "5", "10", "is not equal to", "/0", false},
        {"zero integer divisor is false", "5", "10", "is not equal to", "\\0.4", false},
        {"less than after arithmetic", "8", "%CurrentDay%", "is less than", "-20", true},
    };
    // Worked from this clock: %CurrentDay% + 7 is 37 and %CurrentDay% - 20 is 10, which 8 is less
    // than. The backslash row rounds 7.4 to 7 and 2 stays 2, and 7 / 2 = 3.5 truncates to 3.
    FixedClock fixed = thirtiethOfDecember();
    ClockValues clock(fixed);
    for (const Case &c : cases)
        EXPECT_EQ(TestClause(c.value, c.operand, c.relation, c.arithmetic, clock), c.expected) << c.name;
}

TEST(CombineJoin, EveryJoinWord)
{
    // Results for (earlier, later) = (F,F), (F,T), (T,F), (T,T).
    const struct
    {
        const char *word;
        std::array<bool, 4> results;
    } cases[] = {
        {"AND", {false, false, false, true}}, {"OR", {false, true, true, true}},
        {"XOR", {false, true, true, false}},  {"NOT", {false, false, true, false}},
        {"EQV", {true, false, false, true}},  {"IMP", {true, false, true, true}},
        {"and", {false, false, false, false}},
    };
    for (const auto &c : cases) {
        // i counts 0 to 3 in binary, with i >= 2 as the earlier result and odd i as the later one,
        // matching the column order above. For example, i = 2 asks NOT with earlier true and later
        // false, which gives true.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(CombineJoin(c.word, i >= 2, i % 2 == 1), c.results[i]) << c.word << " " << i;
    }
}

TEST(RecordMatches, PairwiseJoinsAndSkippedClauses)
{
    const QList<QByteArray> fields = {"A", "B", "C"};
    // Each join word combines the clause before it with the clause after it. So with A = 1, B = 0,
    // C = 1 the pair B AND C is false, and the record fails although A alone holds.
    const QByteArray threeClauses = "SendConditionalMessage=%A% is equal to \"1\"\r\nOR %b% is equal to \"1\"\r\n"
                                    "AND %C% is equal to \"1\"";
    // An empty field value skips its clause, and the skipped clause counts as false. A OR B then
    // rests on B alone.
    const QByteArray twoClauses = "SendConditionalMessage=%A% is equal to \"1\"\r\nOR %B% is equal to \"1\"";
    const QByteArray oneClause = "SendConditionalMessage=%A% is equal to \"1\"";
    const struct
    {
        const char *name;
        QByteArray timing;
        QList<QByteArray> values;
        bool expected;
    } cases[] = {
        {"A false, B true, C true", threeClauses, {"0", "1", "1"}, true},
        {"A true, B false, C true: (B AND C) fails", threeClauses, {"1", "0", "1"}, false},
        {"skipped A counts as false, B holds", twoClauses, {"", "1", "0"}, true},
        {"one clause on an empty field", oneClause, {"", "1", "1"}, false},
        {"one clause holds", oneClause, {"1", "", ""}, true},
        {"unknown field never matches", "SendConditionalMessage=%Z% is equal to \"\"", {"", "", ""}, false},
        {"missing closing quote is skipped", "SendConditionalMessage=%A% is equal to \"1", {"1", "", ""}, false},
    };
    FixedClock fixed = thirtiethOfDecember();
    ClockValues clock(fixed);
    for (const auto &c : cases)
        EXPECT_EQ(RecordMatches(ParseClauses(c.timing), fields, c.values, clock), c.expected) << c.name;

    // The birthday example: this month, seven days from today.
    const QByteArray birthday = "SendConditionalMessage=%Month% is equal to \"%CurrentMonth%\"\r\n"
                                "AND %Day% is equal to \"%CurrentDay%\" +7";
    // December equals %CurrentMonth% and 37 equals 30 + 7, so both clauses hold. November breaks
    // the first clause, and AND makes the record fail.
    EXPECT_TRUE(RecordMatches(ParseClauses(birthday), {"Month", "Day"}, {"December", "37"}, clock));
    EXPECT_FALSE(RecordMatches(ParseClauses(birthday), {"Month", "Day"}, {"November", "37"}, clock));
}

TEST(ParseClauses, PartsOfAStoredLine)
{
    // The first clause gets AND as its join word, and a later join word is trimmed and
    // upper-cased. The quoted operand keeps its inner space, and the trailing space after +7 is
    // dropped.
    const QList<Clause> clauses =
        ParseClauses("SendConditionalMessage=%Month% doesn't begin with \"%CurrentMonth%\"\r\n xor %Day% is equal to \"a b\" +7 ");
    ASSERT_EQ(clauses.size(), 2);
    EXPECT_EQ(clauses[0].joinWord, "AND");
    EXPECT_EQ(clauses[0].field, "Month");
    EXPECT_EQ(clauses[0].relation, "doesn't begin with");
    EXPECT_EQ(clauses[0].operand, "%CurrentMonth%");
    EXPECT_EQ(clauses[1].joinWord, "XOR");
    EXPECT_EQ(clauses[1].operand, "a b");
    EXPECT_EQ(clauses[1].arithmeticPart, "+7");
}

TEST(MatchConditions, ReadsTheDatabaseFiles)
{
    DataFolder data;
    const QString definition = data.makeClients();
    data.addRecord({"Ann", "ann@example.com", "December", "30"});
    data.addRecord({"Bob", "bob@example.com", "March", "30"});
    data.addRecord({"Cy", "cy@example.com", "december", "1"});
    // The records file is found from the definition path.
    const QString records = RecordFilePath(definition);
    FixedClock clock = thirtiethOfDecember();
    const QByteArray timing = "SendConditionalMessage=%month% is equal to \"%CurrentMonth%\"";
    // The selection is a list of record numbers, each followed by a comma, and the answer has the
    // same form. Record 3's lower-case december still matches. Record 2 (March) is left out.
    EXPECT_EQ(MatchConditions(records, definition, "1,2,3,", timing, clock), "1,3,");
    // Matches come back in selection order, not file order. Record 9 does not exist among the
    // three records and is dropped.
    EXPECT_EQ(MatchConditions(records, definition, "3,1,9,", timing, clock), "3,1,");
    // A definition path that names no file gives an empty result rather than an error.
    EXPECT_EQ(MatchConditions(records, definition + QStringLiteral("x"), "1,", timing, clock), "");
    // The pass's form, on numbers: the same records in the same order.
    ClockValues values(clock);
    // The numeric form takes a RecordView and ClockValues and must agree with the text form.
    EXPECT_EQ(MatchConditions(RecordView(definition, records), std::vector<int>{3, 1, 9, 2}, timing, values),
              (std::vector<int>{3, 1}));
}

TEST(TestClause, ValuesReadAsNumbersAndMonthNames)
{
    struct Case
    {
        const char *value;
        const char *operand;
        const char *relation;
        bool expected;
    };
    // Values that read as numbers are compared as doubles. So 0.3 and 0.29999999999999999 are one
    // value, and the 17-digit pair collapses to one too, while 16 digits still differ. Leading
    // zeros and surrounding spaces still read as numbers. 1.2.3 is no number, so it is ordered as
    // text, where 1 sorts before 2. A month name is equal to %CurrentMonth% in any case, but not
    // abbreviated or with a trailing space. June is less than December only by month number, since
    // as text j sorts after d.
    const Case cases[] = {
        {"512.40", "512.39", "is greater than", true},
        {"512.40", "512.4", "less or equal to", true},
        {"512.40", "512.4", "greater or equal to", true},
        {"0.1", "0.1", "greater or equal to", true},
        {"0.3", "0.29999999999999999", "is greater than", false}, // the same double
        {"-0", "0", "greater or equal to", true},
        {"-2.5", "-2.49", "is less than", true},
        {"007", "7", "greater or equal to", true},
        {" 12 ", "13", "is less than", true},
        {"12345678901234567", "12345678901234568", "is less than", false}, // past a double's digits
        {"1234567890123456", "1234567890123457", "is less than", true},
        {"1.2.3", "2", "is less than", true}, // no number: ordered as text
        {"DECEMBER", "%CurrentMonth%", "is equal to", true},
        {"Dec", "%CurrentMonth%", "is equal to", false},
        {"december ", "%CurrentMonth%", "is equal to", false},
        {"septembers", "%CurrentMonth%", "is not equal to", true},
        {"June", "%CurrentMonth%", "is less than", true},
    };
    FixedClock fixed = thirtiethOfDecember();
    ClockValues clock(fixed);
    for (const Case &c : cases)
        EXPECT_EQ(TestClause(c.value, c.operand, c.relation, "", clock), c.expected) << c.value << ' ' << c.relation << ' ' << c.operand;
}

TEST(Numbers, PlainNumbersOperatorsAndMonths)
{
    const struct
    {
        const char *text;
        bool plain;
    } plain[] = {{"7", true}, {"-3", true}, {"2.5", true}, {"07", false}, {"+7", false}, {"7.0", false}, {"", false}};
    for (const auto &c : plain)
        EXPECT_EQ(IsPlainNumber(c.text), c.plain) << c.text;
    // NumericValue reads the leading number of a text, and gives 0 when the text starts with none.
    EXPECT_EQ(NumericValue("12/25/1998"), 12);
    EXPECT_EQ(NumericValue("-3.5kg"), -3.5);
    EXPECT_EQ(NumericValue("kg"), 0);

    // A backslash rounds both sides before dividing and truncates toward zero. 7.6 and 2.4 become
    // 8 and 2, giving 4, and -7 / 2 = -3.5 becomes -3. An unknown operator such as ^ returns the
    // left side unchanged, and a zero divisor gives a result that tests false.
    EXPECT_EQ(ApplyOperator(5, "-", 3), 2);
    EXPECT_EQ(ApplyOperator(5, "*", 3), 15);
    EXPECT_EQ(ApplyOperator(5, "/", 2), 2.5);
    EXPECT_EQ(ApplyOperator(7.6, "\\", 2.4), 4);
    EXPECT_EQ(ApplyOperator(-7, "\\", 2), -3);
    EXPECT_EQ(ApplyOperator(5, "^", 3), 5);
    EXPECT_FALSE(ApplyOperator(5, "/", 0));

    // Text that is a month number comes back as the lower-case name even when NameToNumber is
    // asked. A number outside 1 to 12, or a name that is no month, gives empty text.
    EXPECT_EQ(ConvertMonth("March", MonthDirection::NameToNumber, 2026), "3");
    EXPECT_EQ(ConvertMonth("3", MonthDirection::NameToNumber, 2026), "march");
    EXPECT_EQ(ConvertMonth("13", MonthDirection::NumberToName, 2026), "");
    EXPECT_EQ(ConvertMonth("Marz", MonthDirection::NameToNumber, 2026), "");
    // Index 1 is February. The year decides between 28 and 29 days, and 1900 gets 29.
    EXPECT_EQ(BuildMonthTable(2024)[1].days, 29);
    EXPECT_EQ(BuildMonthTable(1900)[1].days, 29);
    EXPECT_EQ(BuildMonthTable(2026)[1].days, 28);
}

} // namespace
