#include "events/merge.h"

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::events;

namespace {

TEST(MergeRecord, Rules)
{
    const QList<QByteArray> fields = {"Name", "City", "Note"};
    const struct
    {
        const char *name;
        QByteArray text;
        QList<QByteArray> values;
        QByteArray expected;
    } cases[] = {
        {"any letter case", "Dear %name%, %NAME% and %Name%.", {"Ann", "", ""}, "Dear Ann, Ann and Ann."},
        {"value holding its own variable is not expanded again", "Hi %NAME%!", {"%Name%x", "", ""}, "Hi %Name%x!"},
        {"later fields search inserted text", "Hi %Name%", {"from %City%", "Oslo", ""}, "Hi from Oslo"},
        {"earlier fields do not", "Hi %City%", {"Ann", "%Name%", ""}, "Hi %Name%"},
        {"unknown variables stay", "%Submit% %CurrentDay% %Nam%", {"Ann", "", ""}, "%Submit% %CurrentDay% %Nam%"},
        {"empty value removes the variable", "a%Note%b", {"", "", ""}, "ab"},
        {"percent signs around", "100% %Name% 5%", {"Ann", "", ""}, "100% Ann 5%"},
        {"missing values are empty", "[%Note%]", {"Ann"}, "[]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MergeRecord(c.text, fields, c.values), c.expected) << c.name;
}

TEST(MergeRecord, EachValueKeepsItsOwnText)
{
    // A UTF-8 template and a value an older installation stored as Windows-1252.
    EXPECT_EQ(MergeRecord("Schöne Grüße, %Name%", {"Name"}, {"J\xfcrgen"}), QByteArray("Schöne Grüße, Jürgen"));
    // And the other way round.
    EXPECT_EQ(MergeRecord("Gr\xfc\xdf Gott, %Name%", {"Name"}, {"Jürgen"}), QByteArray("Grüß Gott, Jürgen"));
}

TEST(MergeRecord, ManyVariablesMergeInOnePass)
{
    // 200,000 variables: each replaced once, in a text built once per field.
    QByteArray text;
    for (int i = 0; i < 200000; ++i)
        text += "%Name%;";
    const QByteArray merged = MergeRecord(text, {"Name"}, {"Ann"});
    EXPECT_EQ(merged.size(), 200000 * 4);
    EXPECT_EQ(merged.count("Ann;"), 200000);
}

TEST(IsValidAddress, Rules)
{
    const struct
    {
        const char *address;
        bool valid;
    } cases[] = {
        {"ann@example.com", true},
        {"ann@.com", true},          // the dot right after the at sign
        {"ann@examplecom.", false},  // the only dot is the last character
        {"ann.b@examplecom", false}, // every dot before the at sign
        {"ann.example.com", false},
        {"", false},
        {"a@b.c\r\nBcc: x@y.z", false},
        {"a@b.c\n", false},
        {"a@b.c\tx", false},
        // What the mail assembly would refuse is refused here too.
        {"a@x.org b@y.org", false},
        {"a@x.org, b@y.org", false},
        {"a@x.org;b@y.org", false},
        {"<a@x.org>", false},
        {"a@b@x.org", false},
        {"Ann <a@x.org", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidAddress(c.address), c.valid) << c.address;
    // Surrounding spaces are trimmed first; what is left must pass the rule.
    EXPECT_EQ(RecipientAddress(" ann@example.org \t"), QByteArray("ann@example.org"));
    EXPECT_EQ(RecipientAddress("a@x.org, b@y.org"), QByteArray());
    EXPECT_FALSE(IsValidAddress(QByteArray("a@b.c\0d", 7)));
}

TEST(BccSeries, UpToTheNthComma)
{
    const QByteArray list = "<a@x.y>,<b@x.y>,<c@x.y>,<d@x.y>,<e@x.y>,";
    EXPECT_EQ(BccSeries(list, 2), "<a@x.y>,<b@x.y>");
    EXPECT_EQ(BccSeries(list, 5), "<a@x.y>,<b@x.y>,<c@x.y>,<d@x.y>,<e@x.y>");
    EXPECT_EQ(BccSeries(list, 9), "<a@x.y>,<b@x.y>,<c@x.y>,<d@x.y>,<e@x.y>");
    EXPECT_EQ(BccSeries("<e@x.y>,", 2), "<e@x.y>");
    EXPECT_EQ(BccSeries(list, 0), "<a@x.y>"); // never an empty series
}

} // namespace
