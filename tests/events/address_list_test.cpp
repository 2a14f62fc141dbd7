// CC lists as people type them: the split at "," and ";", the bare address of each piece, and
// what the composer marks as unusable (which the mails then leave out).

#include "events/address_list.h"
#include "events/composer_rules.h"

#include <gtest/gtest.h>

using namespace ostrivane::events;

namespace {

// Pieces come back trimmed, and empty ones are dropped. Separators inside double quotes or angle
// brackets do not split, a backslash escapes a quote, and an unclosed quote keeps all that follows
// it in one piece.
TEST(AddressList, SplitsAtCommasAndSemicolonsOutsideQuotesAndBrackets)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        QList<QByteArray> pieces;
    } cases[] = {
        {"empty", "", {}},
        {"only separators", " ,; ,", {}},
        {"commas", "a@x.org, b@y.org", {"a@x.org", "b@y.org"}},
        {"semicolons", "a@x.org; b@y.org", {"a@x.org", "b@y.org"}},
        {"mixed, trailing separator", "a@x.org;b@y.org , c@z.org;", {"a@x.org", "b@y.org", "c@z.org"}},
        {"quoted name keeps its comma", "\"Shop, Team\" <t@x.org>; b@y.org", {"\"Shop, Team\" <t@x.org>", "b@y.org"}},
        {"escaped quote inside a name", "\"A \\\"B\\\", C\" <a@x.org>,b@y.org", {"\"A \\\"B\\\", C\" <a@x.org>", "b@y.org"}},
        {"separator inside brackets", "<a@x.org;b@y.org>, c@z.org", {"<a@x.org;b@y.org>", "c@z.org"}},
        {"unclosed quote swallows the rest", "\"a@x.org, b@y.org", {"\"a@x.org, b@y.org"}},
        {"spaces are no separator", "a@x.org b@y.org", {"a@x.org b@y.org"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitAddressList(c.text), c.pieces) << c.name;
}

// SplitCc gives the bare address of each good piece, with the name and brackets stripped. Bad
// pieces are kept exactly as typed: two addresses joined by a space, a piece with CR LF, a stray
// bracket in a name, "nobody" and "b@y". None of them ever reaches the usable list.
TEST(AddressList, CcPiecesAreUsableOrNamedAsTyped)
{
    struct Case
    {
        const char *name;
        QByteArray cc;
        QList<QByteArray> usable;
        QList<QByteArray> unusable;
    } cases[] = {
        {"semicolons", "a@x.org; b@y.org", {"a@x.org", "b@y.org"}, {}},
        {"names and brackets", "Shop Team <team@x.org>, <b@y.org>", {"team@x.org", "b@y.org"}, {}},
        {"run together", "a@x.org b@y.org", {}, {"a@x.org b@y.org"}},
        {"one bad among good", "a@x.org; nobody; b@y", {"a@x.org"}, {"nobody", "b@y"}},
        {"line break to add a header", "a@x.org\r\nBcc: v@evil.example", {}, {"a@x.org\r\nBcc: v@evil.example"}},
        {"name hiding a line break", "x\r\nBcc: v@evil.example <t@x.org>", {}, {"x\r\nBcc: v@evil.example <t@x.org>"}},
        {"bracket in a name", "a <b> <c@x.org>", {}, {"a <b> <c@x.org>"}},
    };
    for (const Case &c : cases) {
        const CcAddresses split = SplitCc(c.cc);
        EXPECT_EQ(split.usable, c.usable) << c.name;
        EXPECT_EQ(split.unusable, c.unusable) << c.name;
    }
}

// The text is empty when nothing is left out. It uses singular or plural wording by the count of
// unusable pieces and joins them with ", ". For the two addresses run together with a space, it
// adds a hint about the separators.
TEST(AddressList, TheComposersWordsNameWhatIsLeftOut)
{
    EXPECT_EQ(CcProblemText("a@x.org; b@y.org"), QString());
    EXPECT_EQ(CcProblemText(""), QString());
    EXPECT_EQ(CcProblemText("a@x.org; nobody"), QStringLiteral("Not an e-mail address, left out of the mails: nobody"));
    EXPECT_EQ(CcProblemText("x; y@z"), QStringLiteral("Not e-mail addresses, left out of the mails: x, y@z"));
    EXPECT_EQ(CcProblemText("a@x.org b@y.org"),
              QStringLiteral("Not an e-mail address, left out of the mails: a@x.org b@y.org (separate addresses with \",\" or \";\")"));
}

} // namespace
