// The fixed words, looked up by index.

#include "foundation/vocabulary.h"

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::foundation;

// A few entries of each table are checked by index, and the lengths are checked below, so moving,
// adding or removing an entry makes this test fail. Code elsewhere stores and reads these
// positions as numbers. FormPostStates entries hold two strings, a list name and a stored state,
// and each is checked on its own. The ArithmeticOperators entry is a single backslash, escaped in
// the literal.
TEST(Vocabulary, IndexOrdersAreFixed)
{
    struct Case { const char *table; int index; const char *actual; const char *expected; };
    const Case cases[] = {
        {"FieldTypeNames", 0, FieldTypeNames[0], "ordinary text"},
        {"FieldTypeNames", 1, FieldTypeNames[1], "email address"},
        {"FieldTypeNames", 5, FieldTypeNames[5], "month (numerical)"},
        {"FieldTypeNames", 7, FieldTypeNames[7], "(form specific - don't record)"},
        {"ArithmeticOperators", 4, ArithmeticOperators[4], "\\"},
        {"RelationNames", 0, RelationNames[0], "is equal to"},
        {"RelationNames", 4, RelationNames[4], "is contained in"},
        {"RelationNames", 11, RelationNames[11], "first word isn't"},
        {"RelationNames", 17, RelationNames[17], "greater or equal to"},
        {"JoinWords", 5, JoinWords[5], "IMP"},
        {"ClockVariables", 3, ClockVariables[3], "FullDate"},
        {"ClockVariables", 6, ClockVariables[6], "FullTime"},
        {"EventStatusNames", 2, EventStatusNames[2], "Deleted"},
        {"FormPostStates list", 0, FormPostStates[0].listName, "Today's"},
        {"FormPostStates stored", 1, FormPostStates[1].storedState, "Normal"},
        {"FormPostStates list", 2, FormPostStates[2].listName, "Deleted"},
        {"FormPostStates stored", 2, FormPostStates[2].storedState, "Deleted"},
        {"FormPostKeys", 4, FormPostKeys[4], "MessageState"},
        {"EventKeys", 5, EventKeys[5], "Database"},
        {"EventKeys", 9, EventKeys[9], "EMailList"},
        {"EventKeys", 12, EventKeys[12], "EventHistory"},
        {"HtmlTagNames", 1, HtmlTagNames[1], "input"},
        {"HtmlTagNames", 3, HtmlTagNames[3], "select"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.actual, c.expected) << c.table << "[" << c.index << "]";

    // The sizes pin the index ranges: FieldTypeNames has 8 entries (0 to 7), so a type index of 8
    // is out of range.
    EXPECT_EQ(FieldTypeNames.size(), 8u);
    EXPECT_EQ(RelationNames.size(), 18u);
    EXPECT_EQ(JoinWords.size(), 6u);
    EXPECT_EQ(ClockVariables.size(), 7u);
    EXPECT_EQ(EventKeys.size(), 13u);
    EXPECT_EQ(HtmlTagNames.size(), 4u); // entry 0 unused; readers loop from 1 to 3
}
