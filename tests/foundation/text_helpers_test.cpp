// The shared text operations: which occurrence, which case, what happens at the ends.

#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ostrivane;
using namespace ostrivane::foundation;

namespace {

// One named check whose result is computed only when the loop reaches it, so results of every type
// can go into one table as bytes.
struct Case
{
    const char *name;
    std::function<QByteArray()> actual;
    QByteArray expected;
};

// Turns a predicate's answer into bytes, so it fits the byte comparison of the table.
QByteArray yes(bool b)
{
    return b ? "yes" : "no";
}

// Turns a count or an index into its decimal bytes for the same comparison.
QByteArray num(int n)
{
    return QByteArray::number(n);
}

} // namespace

// Traced examples: CountOccurrences counts overlapping matches, so "aa" is found three times in
// "aaaa", at 0, 1 and 2, and it is case sensitive. TextAfter skips one character past where the
// match starts, so "a=>b" split at "=>" leaves ">b". The two TextAfterNth cases fit a failed
// search putting the whole text back: with n of 2 on "a\nb" the second search fails and the whole
// text returns, while with n of 3 the third search runs on the restored text and leaves "b".
// ReplaceChars pairs characters by position; a space, or no partner at that position, deletes the
// character.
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
    // The case name is printed on failure, so a failing row can be found in the table.
    for (const Case &c : cases)
        EXPECT_EQ(c.actual(), c.expected) << c.name;
}

// The QString forms give the same results as the byte forms. JoinPath adds a slash only when the
// folder does not end with one, and an empty folder gives the bare file name.
TEST(TextHelpers, PathFormsMatchTheByteForms)
{
    EXPECT_EQ(FileNameOfPath(QStringLiteral("/x/Orders.ddb")), QStringLiteral("Orders.ddb"));
    EXPECT_EQ(ChangeExtension(QStringLiteral("/x/a.b.ddb"), QStringLiteral("dbe")), QStringLiteral("/x/a.b.dbe"));
    EXPECT_EQ(ChangeExtension(QStringLiteral("/x.y/abc"), QStringLiteral("dbe")), QString());
    EXPECT_EQ(JoinPath(QStringLiteral("/d/"), QStringLiteral("f")), QStringLiteral("/d/f"));
    EXPECT_EQ(JoinPath(QStringLiteral("/d"), QStringLiteral("f")), QStringLiteral("/d/f"));
    EXPECT_EQ(JoinPath(QString(), QStringLiteral("f")), QStringLiteral("f"));
}

TEST(TextHelpers, VisibleTextShowsWhatATerminalWouldActOn)
{
    struct Visible
    {
        const char *name;
        QString text;
        QString oneLine; // OutputLines::Escape
        QString block;   // OutputLines::KeepTabsAndLineFeeds
    };
    // Builds a one-character string from a code point, so NUL, C1 and bidi characters can be
    // joined into test texts.
    const auto u = [](char16_t c) { return QString(QChar(c)); };
    const Visible cases[] = {
        {"plain text and non-ASCII letters", QStringLiteral("Ann Lee, Zürich €"), QStringLiteral("Ann Lee, Zürich €"),
         QStringLiteral("Ann Lee, Zürich €")},
        {"TAB, CR LF and LF", QStringLiteral("a\tb\r\nc\nd"), QStringLiteral("a\\tb\\r\\nc\\nd"),
         QStringLiteral("a\tb\r\nc\nd")},
        {"a lone CR that would overwrite the line", QStringLiteral("paid\rdue"), QStringLiteral("paid\\rdue"),
         QStringLiteral("paid\\rdue")},
        {"ESC of a title sequence and BEL", QStringLiteral("\x1b]0;owned\x07"), QStringLiteral("\\x1b]0;owned\\x07"),
         QStringLiteral("\\x1b]0;owned\\x07")},
        {"clear screen and erase line", QStringLiteral("\x1b[2J\x1b[1K"), QStringLiteral("\\x1b[2J\\x1b[1K"),
         QStringLiteral("\\x1b[2J\\x1b[1K")},
        {"NUL, backspace, DEL", QStringLiteral("a") + u(0) + QStringLiteral("\bb\x7f"), QStringLiteral("a\\x00\\x08b\\x7f"),
         QStringLiteral("a\\x00\\x08b\\x7f")},
        {"C1: CSI and NEL", u(0x9b) + QStringLiteral("2J") + u(0x85), QStringLiteral("\\x9b2J\\x85"),
         QStringLiteral("\\x9b2J\\x85")},
        {"right-to-left override", QStringLiteral("exe") + u(0x202e) + QStringLiteral("txt.js"),
         QStringLiteral("exe\\u202etxt.js"), QStringLiteral("exe\\u202etxt.js")},
        {"every bidi control", u(0x061c) + u(0x200e) + u(0x200f) + u(0x202a) + u(0x202b) + u(0x202c) + u(0x202d)
                                   + u(0x2066) + u(0x2067) + u(0x2068) + u(0x2069),
         QStringLiteral("\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069"),
         QStringLiteral("\\u061c\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069")},
        {"neighbours of the bidi controls are kept", u(0x200d) + u(0x2029) + u(0x2065) + u(0x206a) + u(0x00a0),
         u(0x200d) + u(0x2029) + u(0x2065) + u(0x206a) + u(0x00a0), u(0x200d) + u(0x2029) + u(0x2065) + u(0x206a) + u(0x00a0)},
        {"empty", QString(), QString(), QString()},
    };
    // Every case is checked in both output modes, and the two expected columns differ only where
    // line breaks or tabs are involved.
    for (const Visible &c : cases) {
        EXPECT_EQ(VisibleText(c.text, OutputLines::Escape), c.oneLine) << c.name;
        EXPECT_EQ(VisibleText(c.text, OutputLines::KeepTabsAndLineFeeds), c.block) << c.name;
    }
}

// A CR LF pair becomes a single space, while a lone CR, a lone LF, U+2028 and U+2029 each become
// one space. So "a\n\nb" keeps two spaces and a trailing break leaves a trailing space. TAB is not
// a line break and stays.
TEST(TextHelpers, LineBreaksToSpaces)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Order question"), QStringLiteral("Order question")},
        {QStringLiteral("Order question\n"), QStringLiteral("Order question ")},
        {QStringLiteral("a\r\nb\rc\nd"), QStringLiteral("a b c d")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a  b")},
        {QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029), QStringLiteral("a b ")},
        {QStringLiteral("tab\tstays"), QStringLiteral("tab\tstays")},
    };
    // The text itself is printed on failure, since these pairs have no names.
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(LineBreaksToSpaces(text), expected) << text.toStdString();
}
