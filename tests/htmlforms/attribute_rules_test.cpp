/*
 * Tests the byte-level readers of HTML tag text: finding one attribute's value, the name
 * attribute, or an attribute that must be preceded by a space, plus finding where a tag ends,
 * removing comments, and reading option texts. The three attribute readers are each run as a
 * parameterised suite over AttributeCase rows, and each row's name becomes the gtest parameter
 * name. The cases set out where the readers differ, for example in how they handle an unclosed
 * quote, a doubled equals sign or a missing space before the attribute name. The remaining tests
 * call each helper directly with small inputs whose expected positions or texts can be traced by
 * hand.
 */
#include "htmlforms/attribute_rules.h"

#include <gtest/gtest.h>

#include <string>

using namespace ostrivane;
using namespace ostrivane::htmlforms;

namespace {

// Test input and expected output; the attribute is ignored by the GetNameValue suite, and the name
// must be unique and hold only letters, digits and underscores, because gtest uses it as the
// parameter name.
struct AttributeCase
{
    const char *name;
    const char *text;
    const char *attribute;
    const char *expected;
};

// gtest uses this to print only the case name when a case fails, instead of the struct's raw
// bytes.
void PrintTo(const AttributeCase &c, std::ostream *os)
{
    *os << c.name;
}

class GetAttributeValueTest : public testing::TestWithParam<AttributeCase> {};

// The rows show that only a whole attribute name matches, in any case, and never text inside a
// value, a comment or an end tag. A quoted value may hold spaces and '>'; an unclosed quote runs
// to the next '>'. An unquoted value ends at a space or '>'. "name==x" gives "=x", and a missing
// attribute or a missing value gives an empty result.
TEST_P(GetAttributeValueTest, Value)
{
    const AttributeCase &c = GetParam();
    EXPECT_EQ(GetAttributeValue(c.text, c.attribute), QByteArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GetAttributeValueTest,
    testing::Values(
        AttributeCase{"quoted_last", R"(<input name="x" type="hidden">)", "type", "hidden"},
        AttributeCase{"capitals", R"(<INPUT TYPE="TEXT" NAME="Email">)", "name", "Email"},
        AttributeCase{"cut_before_next_attribute", R"(<input type="radio" name="sex" value="m">)", "type", "radio"},
        AttributeCase{"unquoted_before_quoted", R"(<input name=email size="30">)", "name", "email"},
        AttributeCase{"whole_attribute_names_only", R"(<input username="u" name="n">)", "name", "n"},
        AttributeCase{"not_inside_a_value", R"(<input value="type=x" type="text">)", "type", "text"},
        AttributeCase{"gt_terminates_before_space", R"(<option value=x>text</option><input name=y>)", "value", "x"},
        AttributeCase{"unclosed_quote_runs_to_gt", R"(<input value="a b>)", "value", "a b"},
        AttributeCase{"open_quote_no_space", R"(<input value="ab>)", "value", "ab"},
        AttributeCase{"unquoted_ends_at_space", R"(<input value=a "b>)", "value", "a"},
        AttributeCase{"double_equals", R"(<input name==x type=y>)", "name", "=x"},
        AttributeCase{"single_quotes", "<input type='radio' name='Last_Name'>", "name", "Last_Name"},
        AttributeCase{"spaces_around_equals", R"(<input name = "x" type= 'y'>)", "type", "y"},
        AttributeCase{"gt_inside_quoted_value", R"(<input value="a > b" name="n">)", "value", "a > b"},
        AttributeCase{"later_tag", R"(<p class="x">text <input name="n">)", "name", "n"},
        AttributeCase{"not_in_comments_or_end_tags", R"(<!-- <a name="c"> --></b name="e"><i name="n">)", "name", "n"},
        AttributeCase{"unquoted_then_space", "<input value=abc >", "value", "abc"},
        AttributeCase{"unquoted_at_end", "<input name=abc>", "name", "abc"},
        AttributeCase{"no_equals", "<input name>", "name", ""},
        AttributeCase{"absent", "<input type=text>", "name", ""},
        AttributeCase{"empty_text", "", "name", ""}),
    [](const testing::TestParamInfo<AttributeCase> &info) { return std::string(info.param.name); });

// Only the first tag is searched: a name on a later option tag is not found. A quoted value has
// its outer spaces trimmed. The name is still found after a quote with no space before it, but not
// after an unquoted value, because that value runs on through "name=email". Without a '>', the
// value runs to the end of the text.
class GetNameValueTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(GetNameValueTest, Name)
{
    EXPECT_EQ(GetNameValue(GetParam().text), QByteArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GetNameValueTest,
    testing::Values(
        AttributeCase{"quoted", R"(<input type="text" name="email">)", "", "email"},
        AttributeCase{"capitals", R"(<INPUT TYPE="text" NAME="Email">)", "", "Email"},
        AttributeCase{"quoted_with_space", R"(<input type="text" name="first name">)", "", "first name"},
        AttributeCase{"unquoted_then_quoted_attribute", R"(<input name=email size="30">)", "", "email"},
        AttributeCase{"unquoted_then_next_tag", R"(<SELECT NAME=Product><OPTION VALUE="a">)", "", "Product"},
        AttributeCase{"single_quoted", "<input name='Last_Name'>", "", "Last_Name"},
        AttributeCase{"name_text_inside_a_value", R"(<input value=" name=fake" name="real">)", "", "real"},
        AttributeCase{"only_the_first_tag", R"(<select id="s"><option name="o">)", "", ""},
        AttributeCase{"unquoted_then_space", "<input name=email size=30>", "", "email"},
        AttributeCase{"unquoted_then_gt", "<input name=abc>", "", "abc"},
        AttributeCase{"spaces_around_equals", R"(<input name = "x">)", "", "x"},
        AttributeCase{"joined_after_a_quote", R"(<input type="text"name="email">)", "", "email"},
        AttributeCase{"joined_after_an_unquoted_value", "<input type=textname=email>", "", ""},
        AttributeCase{"empty_unquoted_at_end", "<input name=>", "", ""},
        AttributeCase{"runs_to_end", "<textarea name=comments", "", "comments"},
        AttributeCase{"spaces_trimmed", R"(<input name=" x ">)", "", "x"},
        AttributeCase{"empty_quoted", R"(<input name="">)", "", ""}),
    [](const testing::TestParamInfo<AttributeCase> &info) { return std::string(info.param.name); });

// This reader differs from GetAttributeValue: the attribute name must follow whitespace, an
// unclosed quote gives nothing, a quoted value keeps its spaces, and leading '=' signs are
// dropped, so "name==x" gives "x". An unquoted value is trimmed of tabs, spaces and the single
// no-break space byte 0xA0.
class GetSpacedAttributeTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(GetSpacedAttributeTest, Value)
{
    const AttributeCase &c = GetParam();
    EXPECT_EQ(GetSpacedAttribute(c.text, c.attribute), QByteArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, GetSpacedAttributeTest,
    testing::Values(
        AttributeCase{"spaces_around_equals", R"(<input name = "x" type="text">)", "name", "x"},
        AttributeCase{"capitals", R"(<input NAME="x">)", "name", "x"},
        AttributeCase{"unquoted_then_space", "<input name=abc size=3>", "name", "abc"},
        AttributeCase{"unquoted_then_gt", "<input name=abc>", "name", "abc"},
        AttributeCase{"quote_not_closed", R"(<input name="abc>)", "name", ""},
        AttributeCase{"single_quotes", "<input name='abc' size=3>", "name", "abc"},
        AttributeCase{"needs_space_before_name", R"(<input type="text"name="x">)", "name", ""},
        AttributeCase{"runs_to_end", "<input size=20", "size", "20"},
        AttributeCase{"quoted_keeps_spaces", R"(<input value=" a ">)", "value", " a "},
        AttributeCase{"equals_stripped", "<input name==x>", "name", "x"},
        AttributeCase{"unquoted_trimmed", "<input value=\xa0" "x\t >", "value", "x"}),
    [](const testing::TestParamInfo<AttributeCase> &info) { return std::string(info.param.name); });

// TagEnd returns the index of the '>' that ends the tag, skipping any '>' inside single or double
// quotes, or -1 when none follows. In the third call the unclosed quote starts at 13 and runs to
// the '>' at 18.
TEST(TagEndTest, AGtInsideAQuotedValueDoesNotEndTheTag)
{
    const QByteArray text = R"(<input value="a > b" title='c>d' name=e>rest)";
    EXPECT_EQ(TagEnd(text, 0), text.indexOf(">rest"));
    EXPECT_EQ(TagEnd("<input name=\"a", 0), -1);
    EXPECT_EQ(TagEnd("<input value=\"open>rest", 0), 18); // an unclosed quote runs to the next '>'
}

// Empty comments and an unclosed comment that runs to the end are removed too.
// IndexOutsideComments ignores case, since "<form" finds "<FORM", and it gives -1 when the only
// match is inside a comment.
TEST(CommentTest, CommentsGoAndNothingInsideThemIsFound)
{
    EXPECT_EQ(RemoveComments("a<!-- <input name=x> -->b<!---->c<!-- open"), "abc");
    const QByteArray text = "<!-- <form> --><FORM><!-- </form> --></form>";
    EXPECT_EQ(IndexOutsideComments(text, "<form"), text.indexOf("<FORM"));
    EXPECT_EQ(IndexOutsideComments(text, "</form>"), text.lastIndexOf("</form>"));
    EXPECT_EQ(IndexOutsideComments("<!-- <form>", "<form"), -1);
}

// Options are counted from 1 and the tag is matched in any case. The text is trimmed, and an index
// past the last option gives an empty result.
TEST(OptionTextTest, CountsOptionsWithoutCase)
{
    const QByteArray select = "<select><option>Red</option><OPTION selected> Blue </option></select>";
    EXPECT_EQ(OptionText(select, 1), "Red");
    EXPECT_EQ(OptionText(select, 2), "Blue");
    EXPECT_EQ(OptionText(select, 3), "");
    EXPECT_EQ(OptionTexts(select), (QList<QByteArray>{"Red", "Blue"}));
}

// With no closing tag, an option's text ends at the next '<' or at the end of the input.
TEST(OptionTextTest, WithoutClosingTagEndsAtNextTag)
{
    const QByteArray select = "<option value=\"a\"> Red <option>Blue";
    EXPECT_EQ(OptionText(select, 1), "Red");
    EXPECT_EQ(OptionText(select, 2), "Blue");
}

// An empty option stops the list, so options after it are not returned.
TEST(OptionTextTest, EmptyOptionEndsTheList)
{
    EXPECT_EQ(OptionTexts("<option></option><option>B</option>"), QList<QByteArray>());
}

// Both the single byte 0xA0 and layout characters are trimmed, and text that is all whitespace
// trims to nothing.
TEST(TrimWhitespaceTest, RemovesLayoutAndNoBreakSpaceAtBothEnds)
{
    EXPECT_EQ(TrimWhitespace("\t \xa0x y\r\n"), "x y");
    EXPECT_EQ(TrimWhitespace(" \t\r\n"), "");
    // UTF-8: the two-byte no-break space goes, the tail byte of another character stays.
    EXPECT_EQ(TrimWhitespace("\xc2\xa0voil\xc3\xa0 \xc2\xa0"), "voil\xc3\xa0");
}

} // namespace
