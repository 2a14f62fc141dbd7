/*
 * Tests the field editor's round trip: ParseFieldEntry turns a stored field entry (element HTML,
 * "=", then a type digit) into FieldEditorValues, and BuildFieldEntry writes them back in a fixed
 * attribute order. The round-trip cases show how each kind of element is normalised on the way.
 * Other tests cover editing the option list, the number boxes, escaping and unescaping typed text,
 * and which maximum-length box a parsed maxlength fills. Each test builds its own values, so the
 * tests share no state.
 */
#include "htmlforms/field_editor.h"

#include "htmlforms/attribute_rules.h"
#include "htmlforms/form_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::htmlforms;

namespace {

TEST(FieldEditorTest, DefaultFieldOpensAsNormalTextAndComesBackUnchanged)
{
    // The entry is the default text input with digit 0. The caption takes the name attribute. The
    // parse must give size 20, maxlength 120 and data type 0.
    const QByteArray element = DefaultFieldHtml("email") + "=0";
    EXPECT_EQ(FieldEditorCaption(element), "Edit Input Variable: email");
    const FieldEditorValues values = ParseFieldEntry(element);
    EXPECT_EQ(values.inputType, InputType::TextNormal);
    EXPECT_EQ(values.size, "20");
    EXPECT_EQ(values.maxLengthNormal, "120");
    EXPECT_EQ(values.dataType, 0);
    EXPECT_FALSE(values.valueTicked);
    // The default HTML is already in the order BuildFieldEntry writes (name, size, maxlength,
    // type), so the rebuilt entry matches byte for byte.
    EXPECT_EQ(BuildFieldEntry(values), element);
}

// A field entry, what the editor shows of it, and what "OK" gives back unchanged.
struct RoundTripCase
{
    // Used as the generated test name, so it must stay a valid test name: letters, digits and
    // underscores only.
    const char *name;
    QByteArray element;
    InputType inputType;
    // Expected output of BuildFieldEntry after parsing element; often differs from element because
    // attributes are reordered and defaults are filled in.
    QByteArray rebuilt;
};

// Lets gtest print only the case name on failure, instead of dumping the struct's bytes.
void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.name;
}

class FieldEditorRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(FieldEditorRoundTripTest, Rebuilt)
{
    const RoundTripCase &c = GetParam();
    const FieldEditorValues values = ParseFieldEntry(c.element);
    EXPECT_EQ(values.inputType, c.inputType);
    EXPECT_EQ(BuildFieldEntry(values), c.rebuilt);
}

// The cases show several rules. Textarea content is dropped, and textarea gets a default maxlength
// of 200. A radio group shrinks to its first button, and a checked later button marks that first
// button checked. Submit and unknown elements become text inputs that keep only their name. A
// select's element name ends at CR. A type digit outside the list becomes 0. An empty entry gives
// a text input with an empty name.
INSTANTIATE_TEST_SUITE_P(
    Editor, FieldEditorRoundTripTest,
    testing::Values(
        RoundTripCase{"password_maxlength_8", "<input type=\"password\" name=\"pw\" maxlength=\"8\">=0",
                      InputType::TextPassworded,
                      "<input name=\"pw\" size=\"20\" maxlength=\"8\" type=\"password\">=0"},
        RoundTripCase{"textarea_rows_cols", "<textarea name=\"c\" rows=\"4\" cols=\"40\">some text</textarea>=0",
                      InputType::TextMultiline,
                      "<textarea name=\"c\" cols=\"40\" maxlength=\"200\" rows=\"4\"></textarea>=0"},
        RoundTripCase{"textarea_value_becomes_attribute",
                      "<textarea name=\"c\" rows=\"4\" cols=\"40\" value=\"v\"></textarea>=3", InputType::TextMultiline,
                      "<textarea name=\"c\" cols=\"40\" maxlength=\"200\" rows=\"4\" value=\"v\"></textarea>=3"},
        RoundTripCase{"radio_group_becomes_one_input",
                      "<input type=\"radio\" name=\"sex\" value=\"m\"><input type=\"radio\" name=\"sex\" "
                      "value=\"f\">=0",
                      InputType::RadioButton, "<input name=\"sex\" type=\"radio\" value=\"m\">=0"},
        RoundTripCase{"radio_checked_later_selected",
                      "<input type=\"radio\" name=\"sex\" value=\"m\"><input type=\"radio\" name=\"sex\" value=\"f\" "
                      "CHECKED>=0",
                      InputType::RadioButton, "<input name=\"sex\" type=\"radio\" checked value=\"m\">=0"},
        RoundTripCase{"submit_becomes_text", "<input type=\"submit\" name=\"go\" value=\"Send\">=0",
                      InputType::TextNormal,
                      "<input name=\"go\" size=\"20\" maxlength=\"20\" type=\"text\" value=\"Send\">=0"},
        RoundTripCase{"spaces_around_equals", "<input name = \"x\" type = \"checkbox\" checked>=7",
                      InputType::CheckBox, "<input name=\"x\" type=\"checkbox\" checked>=7"},
        RoundTripCase{"hidden_with_value", "<input type=\"hidden\" name=\"id\" value=\"7\">=7", InputType::Hidden,
                      "<input name=\"id\" type=\"hidden\" value=\"7\">=7"},
        RoundTripCase{"button_without_value", "<input type=\"button\" name=\"b\">=0", InputType::Button,
                      "<input name=\"b\" type=\"button\" value=\"\">=0"},
        RoundTripCase{"element_name_without_space", "<input>=2", InputType::TextNormal,
                      "<input name=\"\" size=\"20\" maxlength=\"20\" type=\"text\">=2"},
        RoundTripCase{"unknown_element", "<button name=\"b\" size=\"5\">=1", InputType::TextNormal,
                      "<input name=\"b\" size=\"20\" maxlength=\"20\" type=\"text\">=1"},
        RoundTripCase{"element_name_ends_at_cr", "<select\r\n name=\"s\"><option>A</option></select>=4",
                      InputType::OptionList,
                      "<select name=\"s\" size=\"20\">\r\n\t<option value=\"A\">A</option>\r\n</select>=4"},
        RoundTripCase{"type_digit_out_of_list", "<input name=\"a\" type=\"text\">=9", InputType::TextNormal,
                      "<input name=\"a\" size=\"20\" maxlength=\"20\" type=\"text\">=0"},
        RoundTripCase{"empty_element", "", InputType::TextNormal,
                      "<input name=\"\" size=\"20\" maxlength=\"20\" type=\"text\">=0"}),
    [](const testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.name); });

// Size "1" is what makes a select count as a dropdown. Options are read from the text between the
// option tags.
TEST(FieldEditorTest, SelectWithSizeOneIsADropdownAndMarksTheChosenOption)
{
    const QByteArray element = "<select name=\"colour\" size=\"1\">\r\n\t<option>Red</option>\r\n\t<option selected>"
                            "Blue</option>\r\n</select>=0";
    FieldEditorValues values = ParseFieldEntry(element);
    EXPECT_EQ(values.inputType, InputType::OptionList);
    EXPECT_TRUE(values.dropdownList);
    EXPECT_EQ(values.options, (QList<QByteArray>{"Red", "Blue"}));
    // Because the selected mark is not parsed, valueTicked stays false even though Blue was
    // selected in the input.
    EXPECT_FALSE(values.valueTicked); // a selected option is not read back

    // With the value ticked, the option that matches the value is written as selected. Here " blue
    // " matches "Blue", so the comparison ignores surrounding spaces and case.
    values.valueTicked = true;
    values.value = " blue ";
    EXPECT_EQ(BuildFieldEntry(values), "<select name=\"colour\" size=\"1\">\r\n"
                                      "\t<option value=\"Red\">Red</option>\r\n"
                                      "\t<option selected value=\"Blue\">Blue</option>\r\n"
                                      "</select>=0");
}

// AddOption refuses blank text in several forms, each with the same message. Exact duplicates get
// their own message.
TEST(FieldEditorTest, ABlankOptionIsRefusedAndNeverWritten)
{
    FieldEditorValues values = ParseFieldEntry("<select name=\"colour\"></select>=0");
    ASSERT_TRUE(AddOption(values, "Red").ok());
    for (const QByteArray &blank : {QByteArray(), QByteArray(" "), QByteArray("\t\xc2\xa0")}) {
        const Status added = AddOption(values, blank);
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.message(), QStringLiteral("An option needs a text: a blank option would end the list when "
                                                  "the form is read again, and the options after it would be lost."));
    }
    EXPECT_EQ(AddOption(values, "Red").message(), QStringLiteral("Option already exists in list!"));
    ASSERT_TRUE(AddOption(values, "Blue").ok());
    EXPECT_EQ(values.options, (QList<QByteArray>{"Red", "Blue"}));

    // One that got into the list anyway is left out, so the options after it survive.
    values.options = {"Red", "", "Blue"};
    EXPECT_EQ(ParseFieldEntry(BuildFieldEntry(values)).options, (QList<QByteArray>{"Red", "Blue"}));
}

TEST(FieldEditorTest, OptionListRules)
{
    // A default-constructed FieldEditorValues starts with an empty option list.
    FieldEditorValues values;
    ASSERT_TRUE(AddOption(values, "Option1").ok());
    EXPECT_EQ(AddOption(values, "Option1").message(), QStringLiteral("Option already exists in list!"));
    // Duplicate detection compares case exactly, so "option1" is accepted alongside "Option1".
    ASSERT_TRUE(AddOption(values, "option1").ok()); // the comparison keeps case
    ASSERT_TRUE(AddOption(values, "Blue").ok());
    using Options = QList<QByteArray>;

    // Moves: from, delta, new index (-1: nothing moved), the list afterwards.
    struct Move
    {
        qsizetype from;
        int delta;
        qsizetype to;
        Options after;
    };
    // The moves are applied in order to the same list. Moving the first item up, moving the last
    // item down, or starting from an out-of-range index returns -1 and leaves the list as it was.
    // {2,-1} moves Blue from index 2 to index 1. {0,+1} then swaps Option1 below Blue.
    const Move moves[] = {
        {0, -1, -1, {"Option1", "option1", "Blue"}},
        {2, +1, -1, {"Option1", "option1", "Blue"}},
        {2, -1, 1, {"Option1", "Blue", "option1"}},
        {0, +1, 1, {"Blue", "Option1", "option1"}},
        {5, -1, -1, {"Blue", "Option1", "option1"}},
    };
    for (const Move &move : moves) {
        EXPECT_EQ(MoveOption(values, move.from, move.delta), move.to) << move.from << ' ' << move.delta;
        EXPECT_EQ(values.options, move.after);
    }
    // With three options, index 3 and index -1 are both refused. Index 1 removes "Option1".
    EXPECT_FALSE(RemoveOption(values, 3));
    EXPECT_FALSE(RemoveOption(values, -1));
    EXPECT_TRUE(RemoveOption(values, 1));
    EXPECT_EQ(values.options, (Options{"Blue", "option1"}));

    // Ticking the dropdown forces size to "1". Unticking never restores the earlier "7".
    values.size = "7";
    SetDropdownList(values, false);
    EXPECT_EQ(values.size, "7");
    SetDropdownList(values, true);
    EXPECT_EQ(values.size, "1");
    EXPECT_TRUE(values.dropdownList);
    SetDropdownList(values, false);
    EXPECT_EQ(values.size, "1"); // unticking changes nothing

    // Blank or whitespace-only text in the option box falls back to "Option1".
    EXPECT_EQ(OptionBoxText("Red"), "Red");
    EXPECT_EQ(OptionBoxText("  "), "Option1");
    EXPECT_EQ(OptionBoxText(""), "Option1");
}

TEST(FieldEditorTest, NumberBoxes)
{
    // Text, taken by the box, where the scroller goes (-1: stays).
    const std::tuple<QByteArray, bool, int> cases[] = {
        {"0", true, 0}, {"200", true, 200}, {"201", true, -1}, {"007", true, 7},
        {"", true, -1}, {"-1", false, -1}, {"2x", false, -1}, {"1 2", false, -1},
    };
    for (const auto &[text, accepted, scroller] : cases) {
        EXPECT_EQ(NumberBoxAccepts(text), accepted) << text.constData();
        // value_or(-1) turns "no scroller value" into the -1 used in the table.
        EXPECT_EQ(NumberBoxScrollerValue(text).value_or(-1), scroller) << text.constData();
    }
}

TEST(FieldEditorTest, TypedTextIsEscapedAndReadsBackAsTyped)
{
    FieldEditorValues values = ParseFieldEntry("<input name=\"q\" type=\"text\">=0");
    values.valueTicked = true;
    // Quotes, ampersand and angle brackets must come out as entities in the attribute, so the
    // element stays one tag. The size box is escaped in the same way.
    values.value = "say \"hi\" & <b>";
    values.size = "2\"0";
    const QByteArray html = BuildElementHtml(values);
    EXPECT_EQ(html, "<input name=\"q\" size=\"2&quot;0\" maxlength=\"20\" type=\"text\" "
                    "value=\"say &quot;hi&quot; &amp; &lt;b&gt;\">");
    // The form reader, which the compiler's output meets again, sees one whole element.
    EXPECT_EQ(GetAttributeValue(html, "type"), "text");
    // Parsing unescapes the attributes, so the typed value and size come back exactly as typed.
    // Building again gives the same HTML, so escape and unescape undo each other here.
    const FieldEditorValues back = ParseFieldEntry(html + "=0");
    EXPECT_EQ(back.value, values.value);
    EXPECT_EQ(back.size, values.size);
    EXPECT_EQ(BuildElementHtml(back), html);

    FieldEditorValues list = ParseFieldEntry("<select name=\"s\"></select>=0");
    // Option text is escaped both in the value attribute and in the option body, and reading the
    // select back restores the original text.
    ASSERT_TRUE(AddOption(list, "A \"B\" & <C>").ok());
    const QByteArray select = BuildElementHtml(list);
    EXPECT_EQ(select, "<select name=\"s\" size=\"20\">\r\n\t<option value=\"A &quot;B&quot; &amp; &lt;C&gt;\">"
                      "A &quot;B&quot; &amp; &lt;C&gt;</option>\r\n</select>");
    EXPECT_EQ(ParseFieldEntry(select + "=0").options, list.options);
}

TEST(FieldEditorTest, UnescapeKnowsTheCommonReferences)
{
    // Only amp, quot, lt, gt, apos and the numeric forms shown here are decoded. An unknown name,
    // an empty "&#;", "&#9999;" and a bare "&" stay as they are.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"a&amp;b", "a&b"}, {"&quot;x&quot;", "\"x\""}, {"&lt;&gt;", "<>"}, {"it&#39;s", "it's"},
        {"&apos;", "'"}, {"&#34;", "\""}, {"AT&T", "AT&T"}, {"&#;", "&#;"}, {"&#9999;", "&#9999;"}, {"&", "&"},
    };
    for (const auto &[escaped, plain] : cases)
        EXPECT_EQ(UnescapeElementText(escaped), plain) << escaped.constData();
}

TEST(FieldEditorTest, MaximumLengthGoesToTheBoxOfTheTypeFound)
{
    // A checkbox has no maxlength box, so the parsed "3" is dropped and both text boxes keep their
    // default of 20.
    const FieldEditorValues checkbox = ParseFieldEntry("<input type=\"checkbox\" name=\"a\" maxlength=\"3\">=0");
    EXPECT_EQ(checkbox.maxLengthNormal, "20");
    EXPECT_EQ(checkbox.maxLengthPassworded, "20");
    // On a textarea, maxlength goes to the multiline box. With no rows attribute, height defaults
    // to 5.
    const FieldEditorValues multiline = ParseFieldEntry("<textarea name=\"a\" maxlength=\"3\"></textarea>=0");
    EXPECT_EQ(multiline.maxLengthMultiline, "3");
    EXPECT_EQ(multiline.height, "5");
}

} // namespace
