// The shared text operations: which occurrence, which case, what happens at the ends.

#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ostrivane;
using namespace ostrivane::foundation;

namespace {

struct Case
{
    const char *name;
    std::function<QByteArray()> actual;
    QByteArray expected;
};

QByteArray yes(bool b)
{
    return b ? "yes" : "no";
}

QByteArray num(int n)
{
    return QByteArray::number(n);
}

} // namespace

TEST(TextHelpers, EdgeCases)
{
    const Case cases[] = {
        {"CrLf", [] { return CrLf(); }, "\r\n"},
        {"RepeatText three times", [] { return RepeatText("ab", 3); }, "ababab"},
        {"RepeatText zero times", [] { return RepeatText("ab", 0); }, ""},
        {"RepeatText negative", [] { return RepeatText("ab", -2); }, ""},
        {"Quoted", [] { return Quoted("a b"); }, "\"a b\""},
        {"SameText ignores case", [] { return yes(SameText("Email", "EMAIL")); }, "yes"},
        {"SameText non-ASCII UTF-8", [] { return yes(SameText("\xC3\x84pfel", "\xC3\xA4PFEL")); }, "yes"},
        {"SameText Windows-1252", [] { return yes(SameText("\xC4pfel", "\xE4pfel")); }, "yes"},
        {"SameText differing lengths", [] { return yes(SameText("abc", "abcd")); }, "no"},
        {"FieldTypeIndex any case", [] { return num(FieldTypeIndex("EMAIL Address")); }, "1"},
        {"FieldTypeIndex don't record", [] { return num(FieldTypeIndex("(form specific - don't record)")); }, "7"},
        {"FieldTypeIndex unknown", [] { return num(FieldTypeIndex("colour")); }, "0"},
        {"CountOccurrences overlapping", [] { return num(CountOccurrences("aaaa", "aa")); }, "3"},
        {"CountOccurrences with case", [] { return num(CountOccurrences("Aa aa", "aa")); }, "1"},
        {"CountOccurrences none", [] { return num(CountOccurrences("abc", "x")); }, "0"},
        {"CountOccurrences empty part", [] { return num(CountOccurrences("abc", "")); }, "0"},
        {"CapitaliseFirst", [] { return CapitaliseFirst("hello world"); }, "Hello world"},
        {"CapitaliseFirst UTF-8", [] { return CapitaliseFirst("\xC3\xA9lan"); }, "\xC3\x89lan"},
        {"CapitaliseFirst empty", [] { return CapitaliseFirst(""); }, ""},
        {"TextBefore first occurrence", [] { return TextBefore("a:b:c", ":"); }, "a"},
        {"TextBefore none", [] { return TextBefore("abc", ":"); }, "abc"},
        {"TextBefore at the start", [] { return TextBefore(":x", ":"); }, ""},
        {"TextAfter first occurrence", [] { return TextAfter("a:b:c", ":"); }, "b:c"},
        {"TextAfter none", [] { return TextAfter("abc", ":"); }, "abc"},
        {"TextAfter at the end", [] { return TextAfter("abc:", ":"); }, ""},
        {"TextAfter skips one character only", [] { return TextAfter("a=>b", "=>"); }, ">b"},
        {"TextAfterNth fifth line", [] { return TextAfterNth("1\r\n2\r\n3\r\n4\r\n5\r\nrest\r\nmore", "\n", 5); },
         "rest\r\nmore"},
        {"TextAfterNth second", [] { return TextAfterNth("a\nb\nc", "\n", 2); }, "c"},
        {"TextAfterNth n-th search fails", [] { return TextAfterNth("a\nb", "\n", 2); }, "a\nb"},
        {"TextAfterNth restarts after a failed search", [] { return TextAfterNth("a\nb", "\n", 3); }, "b"},
        {"StripAffix both ends", [] { return StripAffix("==x==", "="); }, "x"},
        {"StripAffix everything", [] { return StripAffix("::", ":"); }, ""},
        {"StripAffix repeated affix", [] { return StripAffix("ababXab", "ab"); }, "X"},
        {"StripAffix with case", [] { return StripAffix("AxA", "a"); }, "AxA"},
        {"StripAffix empty affix", [] { return StripAffix("x", ""); }, "x"},
        {"ReplaceAll searches from the start again", [] { return ReplaceAll("aabb", "ab", ""); }, ""},
        {"ReplaceAll every occurrence", [] { return ReplaceAll("Dear %Name%, %Name%", "%Name%", "Jo"); },
         "Dear Jo, Jo"},
        {"ReplaceAll with case", [] { return ReplaceAll("Ab ab", "ab", "x"); }, "Ab x"},
        {"ReplaceAll empty find", [] { return ReplaceAll("abc", "", "z"); }, "abc"},
        {"ReplaceAll replacement holds find", [] { return ReplaceAll("a-a", "a", "aa"); }, "aa-aa"},
        {"ReplaceAll replacement is find", [] { return ReplaceAll("%x%", "%x%", "%x%"); }, "%x%"},
        {"ReplaceAll none", [] { return ReplaceAll("abc", "x", "y"); }, "abc"},
        // Searching from the start again would rebuild "ab" across the boundary forever.
        {"ReplaceAll growing replacement ends", [] { return ReplaceAll("aab", "ab", "bbaa").left(4); }, "bbbb"},
        {"ReplaceChars pairs", [] { return ReplaceChars("a.b/c", "./", "-_"); }, "a-b_c"},
        {"ReplaceChars space removes", [] { return ReplaceChars("a.b/c", "./", " _"); }, "ab_c"},
        {"ReplaceChars missing removes", [] { return ReplaceChars("a.b/c", "./", "-"); }, "a-bc"},
        {"SafeFileName", [] { return SafeFileName("Client List 1.0"); }, "Client List 10"},
        {"SafeFileName all ten", [] { return SafeFileName("a\"b/c\\d:e*f?g<h>i|j.k"); }, "abcdefghijk"},
        {"SafeFileName first 256", [] { return SafeFileName(QByteArray(300, 'x')); }, QByteArray(256, 'x')},
        {"FileNameOfPath backslashes", [] { return FileNameOfPath(QByteArray("C:\\db\\Orders.ddb")); }, "Orders.ddb"},
        {"FileNameOfPath slashes", [] { return FileNameOfPath(QByteArray("/x/y/Orders.ddb")); }, "Orders.ddb"},
        {"FileNameOfPath bare", [] { return FileNameOfPath(QByteArray("Orders.ddb")); }, "Orders.ddb"},
        {"ChangeExtension last dot", [] { return ChangeExtension(QByteArray("a.b.ddb"), "dbe"); }, "a.b.dbe"},
        {"ChangeExtension no dot", [] { return ChangeExtension(QByteArray("abc"), "dbe"); }, ""},
        {"ChangeExtension path", [] { return ChangeExtension(QByteArray("/d/x.ddb"), "dbe"); }, "/d/x.dbe"},
        {"ChangeExtension dot only in a folder", [] { return ChangeExtension(QByteArray("/u/.local/x"), "dbe"); },
         ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual(), c.expected) << c.name;
}

TEST(TextHelpers, PathFormsMatchTheByteForms)
{
    EXPECT_EQ(FileNameOfPath(QStringLiteral("/x/Orders.ddb")), QStringLiteral("Orders.ddb"));
    EXPECT_EQ(ChangeExtension(QStringLiteral("/x/a.b.ddb"), QStringLiteral("dbe")), QStringLiteral("/x/a.b.dbe"));
    EXPECT_EQ(ChangeExtension(QStringLiteral("/x.y/abc"), QStringLiteral("dbe")), QString());
    EXPECT_EQ(JoinPath(QStringLiteral("/d/"), QStringLiteral("f")), QStringLiteral("/d/f"));
    EXPECT_EQ(JoinPath(QStringLiteral("/d"), QStringLiteral("f")), QStringLiteral("/d/f"));
    EXPECT_EQ(JoinPath(QString(), QStringLiteral("f")), QStringLiteral("f"));
}
