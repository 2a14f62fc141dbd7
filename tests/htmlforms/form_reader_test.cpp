/*
 * Tests the HTML form reader. ImportFormFields reads one form of a document into a FieldList: it
 * sets the form tag and builds rows of field name, element text with layout normalised, and data
 * type. Parameterised cases each write a document to a temporary folder, import it into a list
 * that already holds a row, and compare the form tag and rows. Further tests cover form listing,
 * failures that keep the existing rows, progress callbacks, refresh mode, element extraction from
 * text and from files, layout stripping, radio-group collection and title extraction.
 */
#include "htmlforms/form_reader.h"
#include "htmlforms/attribute_rules.h"

#include "common/test_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::htmlforms;
using namespace ostrivane::test;

namespace {

using Rows = std::vector<std::pair<QByteArray, QByteArray>>; // Field, HTML

// Flattens rows to (field, html) pairs so each case compares with a single EXPECT_EQ. It also
// checks that every imported row has the data type "Ordinary text".
Rows rowsOf(const FieldList &list)
{
    Rows rows;
    for (const FieldRow &row : list.rows) {
        rows.emplace_back(row.field, row.html);
        EXPECT_EQ(row.dataType, "Ordinary text");
    }
    return rows;
}

// One import case: name becomes the test name, document is the file's whole content, and formTag
// and rows are the expected results, with rows in document order.
struct ImportCase
{
    const char *name;
    QByteArray document;
    QByteArray formTag;
    Rows rows;
};

// gtest calls this to print a failing parameter, so a failure shows the case name rather than a
// byte dump of the struct.
void PrintTo(const ImportCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImportTest : public testing::TestWithParam<ImportCase> {};

TEST_P(ImportTest, Rows)
{
    const ImportCase &c = GetParam();
    TempFolder folder;
    FieldList list;
    // The pre-existing "old" row proves import replaces the rows rather than appending to them,
    // because any leftover row would make the comparison on the last line fail.
    list.rows.push_back({"old", "<input name=\"old\">", "Ordinary text"});
    // An empty message means the import succeeded; every case reuses the file name form.htm inside
    // its own folder.
    EXPECT_EQ(ImportFormFields(folder.write(QStringLiteral("form.htm"), c.document), list, ImportMode::Import).message(), QString());
    EXPECT_EQ(list.formTag, c.formTag);
    EXPECT_EQ(rowsOf(list), c.rows);
}

// The cases pin these rules. Lowercase "radio" inputs with one name in an unbroken run share a
// row, while "Radio" in capitals and same-named checkboxes give a row each. Only the first form is
// read, and a form without a closing tag runs to the end. A select without a closing tag stops
// before its first '>'. "< input" is not an element, and an element lacking '>' or a name is
// dropped. Text after "</form>" is read only when it sits on the file's last line.
INSTANTIATE_TEST_SUITE_P(
    Reader, ImportTest,
    testing::Values(
        ImportCase{"capitals", "<HTML><FORM NAME=\"f\"><INPUT TYPE=\"text\" NAME=\"Email\"></FORM>",
                   "<FORM NAME=\"f\">", {{"Email", "<INPUT TYPE=\"text\" NAME=\"Email\">"}}},
        // A line break inside a tag parts attributes as a space does, so an unquoted value
        // does not swallow the next attribute (a browser posts "kept").
        ImportCase{"tag_split_across_lines",
                   "<form>\r\n<input type=\"text\"\r\nname=\"email\">\r\n<input type=text\r\nname=kept>\r\n"
                   "<input name=\"a\">\r\n</form>\r\n",
                   "<form>",
                   {{"email", "<input type=\"text\" name=\"email\">"}, {"kept", "<input type=text name=kept>"},
                    {"a", "<input name=\"a\">"}}},
        ImportCase{"spaces_around_equals", "<form><input name = \"x\"><input name=\"y\"></form>", "<form>",
                   {{"x", "<input name = \"x\">"}, {"y", "<input name=\"y\">"}}},
        ImportCase{"quoted_name_with_space", "<form><input type=\"text\" name=\"first name\"></form>", "<form>",
                   {{"first name", "<input type=\"text\" name=\"first name\">"}}},
        ImportCase{"unquoted_name_then_quote", "<form><input name=email size=\"30\"></form>", "<form>",
                   {{"email", "<input name=email size=\"30\">"}}},
        ImportCase{"gt_inside_quoted_value_keeps_the_tag",
                   "<form name=\"a>b\"><input value=\"a > b\" name=\"n\"></form>", "<form name=\"a>b\">",
                   {{"n", "<input value=\"a >b\" name=\"n\">"}}}, // normalised as any element text
        ImportCase{"comments_skipped",
                   "<form><!-- <input name=\"old\"> --><select name=\"s\"><!-- <option>x</option> --><option>A"
                   "</option></select></form>",
                   "<form>", {{"s", "<select name=\"s\"><option>A</option></select>"}}},
        ImportCase{"radio_group_one_row",
                   "<form><input type=\"radio\" name=\"sex\" value=\"m\"> Male <input type=\"radio\" name=\"sex\" "
                   "value=\"f\"> Female</form>",
                   "<form>",
                   {{"sex", "<input type=\"radio\" name=\"sex\" value=\"m\"><input type=\"radio\" name=\"sex\" "
                            "value=\"f\">"}}},
        ImportCase{"radio_in_capitals_is_no_group",
                   "<form><input TYPE=\"Radio\" name=\"sex\" value=\"m\"><input TYPE=\"Radio\" name=\"sex\" "
                   "value=\"f\"></form>",
                   "<form>",
                   {{"sex", "<input TYPE=\"Radio\" name=\"sex\" value=\"m\">"},
                    {"sex", "<input TYPE=\"Radio\" name=\"sex\" value=\"f\">"}}},
        ImportCase{"radio_group_followed_directly_by_input",
                   "<form><input type=\"radio\" name=\"sex\" value=\"m\"><input type=\"radio\" name=\"sex\" "
                   "value=\"f\"><input type=\"text\" name=\"age\"></form>",
                   "<form>",
                   {{"sex", "<input type=\"radio\" name=\"sex\" value=\"m\"><input type=\"radio\" name=\"sex\" "
                            "value=\"f\">"},
                    {"age", "<input type=\"text\" name=\"age\">"}}},
        ImportCase{"two_check_boxes_one_name",
                   "<form><input type=\"checkbox\" name=\"a\" value=\"1\"><input type=\"checkbox\" name=\"a\" "
                   "value=\"2\"></form>",
                   "<form>",
                   {{"a", "<input type=\"checkbox\" name=\"a\" value=\"1\">"},
                    {"a", "<input type=\"checkbox\" name=\"a\" value=\"2\">"}}},
        ImportCase{"only_first_form",
                   "<form name=\"a\">\n<input name=\"x\">\n</form>\n<form name=\"b\">\n<input name=\"y\">\n</form>\n",
                   "<form name=\"a\">", {{"x", "<input name=\"x\">"}}},
        ImportCase{"form_without_closing_tag_runs_to_end", "<form>\n<input name=\"x\">\n<input name=\"y\">",
                   "<form>", {{"x", "<input name=\"x\">"}, {"y", "<input name=\"y\">"}}},
        ImportCase{"last_line_read_to_its_end", "<form><input name=a></form><p><input name=b>", "<form>",
                   {{"a", "<input name=a>"}, {"b", "<input name=b>"}}},
        ImportCase{"line_after_closing_tag_not_read", "<form><input name=a></form><p><input name=b>\r\n<p>\r\n",
                   "<form>", {{"a", "<input name=a>"}}},
        ImportCase{"textarea_and_select_with_layout",
                   "<form>\r\n<textarea name=\"c\" rows=4>hello   there</textarea>\r\n<SELECT name=\"s\">\r\n\t<option>"
                   "A</option>\r\n</SELECT>\r\n</form>\r\n",
                   "<form>",
                   {{"c", "<textarea name=\"c\" rows=4>hello there</textarea>"},
                    {"s", "<SELECT name=\"s\"><option>A</option></SELECT>"}}},
        ImportCase{"select_without_closing_tag_ends_before_gt", "<form><select name=\"s\"><option>A</option>",
                   "<form>", {{"s", "<select name=\"s\""}}},
        ImportCase{"spaces_collapsed", "<form><input  name=\"a\"   type=\"text\" > < input name=\"b\"></form>",
                   "<form>", {{"a", "<input name=\"a\" type=\"text\" >"}}},
        ImportCase{"element_without_gt_skipped", "<form><input name=\"a\"", "<form>", {}},
        ImportCase{"unnamed_elements_skipped", "<form><input type=\"submit\" value=\"Go\"><input name=\"n\"></form>",
                   "<form>", {{"n", "<input name=\"n\">"}}},
        ImportCase{"lone_cr_line_ends", "<form>\r<input name=\"a\">\r</form>\r", "<form>",
                   {{"a", "<input name=\"a\">"}}}),
    [](const testing::TestParamInfo<ImportCase> &info) { return std::string(info.param.name); });

// The forms of hand_written_forms.txt: each gives the fields html.parser finds in it.
struct HandWrittenForm
{
    // Taken from the text after "== " on the line that opens the form, trimmed.
    QByteArray name;
    // Lines between the "== " line and the "->" line, each with '\n' put back.
    QByteArray document;
    // Expected field names in order, from the "->" line split on '|', each trimmed, with empty
    // entries dropped.
    QList<QByteArray> fields;
};

// A "== name" line starts a form and each following line joins its document. A "->" line lists the
// expected fields and closes the form. Lines outside a form, and a "->" line with no open form,
// are ignored.
std::vector<HandWrittenForm> handWrittenForms()
{
    // The file is read from the source tree through the build-time OSTRIVANE_SOURCE_DIR string, so
    // the test does not depend on the working directory.
    QFile file(QStringLiteral(OSTRIVANE_SOURCE_DIR "/tests/htmlforms/hand_written_forms.txt"));
    // EXPECT rather than ASSERT because the function returns a value. If the open fails, readAll
    // gives nothing and the size check in the caller fails instead.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<HandWrittenForm> forms;
    std::optional<HandWrittenForm> form;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("== ")) {
            form = HandWrittenForm{line.mid(3).trimmed(), {}, {}};
        } else if (line.startsWith("->") && form) {
            for (const QByteArray &field : line.mid(2).split('|'))
                if (!field.trimmed().isEmpty())
                    form->fields.append(field.trimmed());
            // A form is kept only once its "->" line is reached, so a form left open at the end of
            // the file is dropped.
            forms.push_back(*form);
            form.reset();
        } else if (form) {
            form->document += line + '\n';
        }
    }
    return forms;
}

TEST(ImportFormFieldsTest, HandWrittenFormsGiveTheFieldsABrowserPosts)
{
    const std::vector<HandWrittenForm> forms = handWrittenForms();
    // Stops the loop from passing with nothing checked when the file is missing or misparsed and
    // yields no forms.
    ASSERT_GE(forms.size(), 10u);
    TempFolder folder;
    for (const HandWrittenForm &form : forms) {
        // Tags every failure in this iteration with the form's name, since all forms share one
        // test.
        SCOPED_TRACE(form.name.toStdString());
        FieldList list;
        ASSERT_EQ(ImportFormFields(folder.write(QStringLiteral("form.htm"), form.document), list, ImportMode::Import).message(),
                  QString());
        QList<QByteArray> fields;
        for (const FieldRow &row : list.rows)
            fields.append(row.field);
        EXPECT_EQ(fields, form.fields);
    }
}

// The input is outside any form, so it does not count. The import fails with NoForm and keeps the
// old row, but it still clears formTag to "".
TEST(ImportFormFieldsTest, DocumentWithoutFormKeepsTheRows)
{
    TempFolder folder;
    FieldList list;
    list.rows.push_back({"old", "<input name=\"old\">", "Ordinary text"});
    list.formTag = "<form>";
    const QString path = folder.write(QStringLiteral("page.htm"), "<html><input name=\"x\"></html>\r\n");
    const Status read = ImportFormFields(path, list, ImportMode::Import);
    EXPECT_EQ(read.code(), int(FormImportError::NoForm));
    EXPECT_EQ(read.message(), QStringLiteral("This HTML Document does not contain a form."));
    EXPECT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.formTag, "");
}

// Forms inside an HTML comment are not listed. A form without a name attribute has the name "".
// fieldCount counts named elements, so the named submit button brings the second form to 3.
TEST(ImportFormFieldsTest, FormsOfADocumentAreListedAndEachCanBeRead)
{
    TempFolder folder;
    const QString path = folder.write(
        QStringLiteral("page.htm"),
        "<html><body>\r\n<form action=\"/search\" name=\"find\"><input name=\"q\"></form>\r\n"
        "<!-- <form name=\"old\"><input name=\"gone\"></form> -->\r\n"
        "<FORM method=\"POST\" action=\"mailto:a@b.c\">\r\n<input name=\"Name\">\r\n"
        "<textarea name=\"Note\"></textarea>\r\n<input type=\"submit\" name=\"Go\">\r\n</FORM>\r\n</body></html>\r\n");
    const std::vector<DocumentForm> forms = ListDocumentForms(path);
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms[0].name, "find");
    EXPECT_EQ(forms[0].fieldCount, 1);
    EXPECT_EQ(forms[1].formTag, "<FORM method=\"POST\" action=\"mailto:a@b.c\">");
    EXPECT_EQ(forms[1].name, "");
    EXPECT_EQ(forms[1].fieldCount, 3);

    FieldList list;
    // The fourth argument is the progress sink (none here) and the fifth is the zero-based index
    // of the form to read, so 1 picks the FORM tag.
    ASSERT_TRUE(ImportFormFields(path, list, ImportMode::Import, nullptr, 1).ok());
    EXPECT_EQ(list.formTag, forms[1].formTag);
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(list.rows[0].field, "Name");
    EXPECT_EQ(list.rows[2].field, "Go");
    // Past the last form there is none.
    EXPECT_EQ(ImportFormFields(path, list, ImportMode::Import, nullptr, 2).code(), int(FormImportError::NoForm));
    // The failed read at index 2 left the three rows of the earlier import untouched.
    EXPECT_EQ(list.rows.size(), 3u);
    // A document that cannot be opened lists no forms.
    EXPECT_TRUE(ListDocumentForms(folder.path(QStringLiteral("none.htm"))).empty());
}

// A missing file is not reported as an error, yet it clears formTag while keeping the rows, the
// same as NoForm.
TEST(ImportFormFieldsTest, MissingDocumentGivesNoMessageAndKeepsTheRows)
{
    TempFolder folder;
    FieldList list;
    list.rows.push_back({"old", "<input name=\"old\">", "Ordinary text"});
    list.formTag = "<form>";
    EXPECT_EQ(ImportFormFields(folder.path(QStringLiteral("none.htm")), list, ImportMode::Import).message(), QString());
    EXPECT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.formTag, "");
}

// Each "<select name=a " is 15 bytes, so the file is about 300,000 bytes. Element i runs to the
// final '>', so its text is about 15 × (20000 − i) bytes, and the sum is about 15 × 20000 × 20001
// / 2, roughly 3 × 10⁹.
TEST(ImportFormFieldsTest, TangledFormStopsAndKeepsTheRows)
{
    // Every "<select" runs to the one '>' at the end: the element texts alone would add up to
    // gigabytes.
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("tangled.htm"),
                                      "<form>" + QByteArray("<select name=a ").repeated(20000) + ">\r\n");
    FieldList list;
    list.rows.push_back({"old", "<input name=\"old\">", "Ordinary text"});
    const Status read = ImportFormFields(path, list, ImportMode::Import);
    // Hitting the limit gives TooLarge and rolls back to the original single row instead of
    // filling the list partway.
    EXPECT_EQ(read.code(), int(FormImportError::TooLarge));
    EXPECT_EQ(read.message(), FormTooLargeMessage());
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].field, "old");
}

// Records each callback in call order, so the test can compare the whole sequence at once.
class RecordingProgress : public FormImportProgress
{
public:
    void statusChanged(const QString &text) override { statuses.append(text); }
    void percentChanged(int percent, const QString &label) override
    {
        percents.push_back(percent);
        labels.append(label);
    }
    QStringList statuses;
    std::vector<int> percents;
    QStringList labels;
};

TEST(ImportFormFieldsTest, ProgressCountsAgainstTheLengthBeforeLayoutWentAndRoundsHalfToEven)
{
    // The form text is 200 characters long as read; its TABs go before it is scanned. Elements
    // start at positions 25, 50 and 75: 12.5% rounds to 12, 25%, 37.5% rounds to 38.
    const QByteArray filler(18, 'a');
    QByteArray form = "<form>" + filler + "<input name=\"q\">" + QByteArray(9, 'b') + "<input name=\"r\">"
                      + QByteArray(9, 'c') + "<input name=\"s\">" + "</form>";
    // Before padding the form is 97 bytes. The 103 TABs go just before "</form>", after all three
    // inputs, so those start at 24, 49 and 74 (positions 25, 50, 75 counting from one) while the
    // counted length becomes 200.
    form.insert(form.size() - 7, QByteArray(200 - form.size(), '\t'));
    ASSERT_EQ(form.size(), 200);
    ASSERT_EQ(form.indexOf("<input name=\"r\">"), 49);

    TempFolder folder;
    FieldList list;
    RecordingProgress progress;
    EXPECT_EQ(ImportFormFields(folder.write(QStringLiteral("f.htm"), form + "\r\n"), list, ImportMode::Import,
                               &progress)
                  .message(),
              QString());
    // One percentage per element found: 25/200 = 12.5 → 12, 50/200 = 25, and 75/200 = 37.5 → 38,
    // since halves round to the even neighbour.
    EXPECT_EQ(progress.percents, (std::vector<int>{12, 25, 38}));
    // The label is the percentage followed by '%'.
    EXPECT_EQ(progress.labels.at(1), QStringLiteral("25%"));
    // Two statuses come before scanning, then one "Found" status per field, in document order.
    EXPECT_EQ(progress.statuses,
              (QStringList{QStringLiteral("Searching HTML Document for Form. . ."),
                           QStringLiteral("Form Found. Filtering Layout for Import. . ."),
                           QStringLiteral("Found 'q'. Searching. . ."), QStringLiteral("Found 'r'. Searching. . ."),
                           QStringLiteral("Found 's'. Searching. . .")}));
}

// Refresh only updates the html of existing rows, matched by name without regard to case. The
// stray field adds no row, and each data type stays as it was.
TEST(ImportFormFieldsTest, RefreshSetsTheHtmlOfRowsMatchedWithoutCase)
{
    TempFolder folder;
    FieldList list;
    list.rows = {{"Email", "<input name=\"Email\">", "Email address"}, {"Other", "<input name=\"Other\">", "Number"}};
    const QString path = folder.write(QStringLiteral("db.htm"),
                                      "<form name=\"db\">\r\n<input name=\"email\" size=\"40\">\r\n"
                                      "<input name=\"stray\">\r\n<input name=\"EMAIL\" size=\"50\">\r\n</form>\r\n");
    EXPECT_EQ(ImportFormFields(path, list, ImportMode::Refresh).message(), QString());
    EXPECT_EQ(list.formTag, "<form name=\"db\">");
    ASSERT_EQ(list.rows.size(), 2u);
    // Both "email" and "EMAIL" match the row "Email"; the later element in the form overwrites the
    // earlier one.
    EXPECT_EQ(list.rows[0].html, "<input name=\"EMAIL\" size=\"50\">"); // the last match wins
    EXPECT_EQ(list.rows[0].dataType, "Email address");
    // A row with no matching element keeps its old html.
    EXPECT_EQ(list.rows[1].html, "<input name=\"Other\">");
}

// An extraction case: the source text, the tag name in lowercase, and the expected result of
// extracting from text.
struct ExtractCase
{
    const char *name;
    QByteArray text;
    const char *tag;
    QByteArray expected;
};

void PrintTo(const ExtractCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExtractElementTextTest : public testing::TestWithParam<ExtractCase> {};

// From text, extraction starts at "<tag" matched without regard to case. It runs through the
// closing tag if there is one, otherwise up to the first '>' (not included), otherwise to the end.
TEST_P(ExtractElementTextTest, FromText)
{
    EXPECT_EQ(ExtractElementText(GetParam().text, GetParam().tag), GetParam().expected);
}

TEST_P(ExtractElementTextTest, FromAOneLineFileTheLineRunsToItsEnd)
{
    // A file of one line is its own last line: read from the opening to the end of the line.
    const ExtractCase &c = GetParam();
    TempFolder folder;
    // Searching in lowercased text with the lowercase tag finds "<SELECT" too. The expected file
    // result is everything from that point to the end, so "<textarea name=a>text" comes back
    // whole, where extraction from text stops before '>'.
    const qsizetype at = c.text.toLower().indexOf("<" + QByteArray(c.tag));
    EXPECT_EQ(ExtractElementTextFromFile(folder.write(QStringLiteral("x.htm"), c.text), c.tag),
              at < 0 ? QByteArray() : c.text.mid(at));
}

INSTANTIATE_TEST_SUITE_P(
    Reader, ExtractElementTextTest,
    testing::Values(ExtractCase{"through_closing_tag", "ab<SELECT name=x><option>1</option></select>cd", "select",
                                "<SELECT name=x><option>1</option></select>"},
                    ExtractCase{"up_to_gt_without_closing_tag", "<textarea name=a>text", "textarea",
                                "<textarea name=a"},
                    ExtractCase{"to_end_without_gt", "x <textarea name=a", "textarea", "<textarea name=a"},
                    ExtractCase{"absent", "<p>none</p>", "form", ""}),
    [](const testing::TestParamInfo<ExtractCase> &info) { return std::string(info.param.name); });

// Line ends are dropped and the lines joined; the result starts at "<Form" and ends at "</FORM>",
// so " tail" on the same line is cut.
TEST(ExtractElementTextTest, FromAFileJoinsLinesWithoutTheirEnds)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("x.htm"), "head\r\nx<Form a>\r\n<b>\n</FORM> tail\r\nmore\r\n");
    EXPECT_EQ(ExtractElementTextFromFile(path, "form"), "<Form a><b></FORM>");
    // Within a tag a line end parts two attributes, as it does for a browser.
    const QString split = folder.write(QStringLiteral("y.htm"), "<form method=post\r\naction=\"mailto:a@b.org\"\n"
                                                                "  name=f>\r\n<input\nname=Email>\r\n</form>\r\nend\r\n");
    // Inside a tag each line end becomes one space and the spaces that follow are kept: "\"\n
    // name" gives three spaces. Between tags, as in ">\r\n<input", the line end simply goes.
    EXPECT_EQ(ExtractElementTextFromFile(split, "form"), "<form method=post action=\"mailto:a@b.org\"   name=f><input name=Email></form>");
    FieldList list;
    ASSERT_TRUE(ImportFormFields(split, list, ImportMode::Import).ok());
    // The attribute split across lines still reads back from the imported form tag.
    EXPECT_EQ(GetAttributeValue(list.formTag, "action"), "mailto:a@b.org");
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].field, "Email");
}

TEST(LayoutTest, StripAndNormalise)
{
    // Only TAB, CR and LF are removed; the letters join with no space.
    EXPECT_EQ(StripLayoutCharacters("a\tb\r\nc\n"), "abc");
    // Spaces after '<' and after '>' are removed, and other runs of spaces shrink to one, so the
    // single space before '>' in "a >" survives.
    EXPECT_EQ(NormaliseElementText("<  input    a >   <  b>  c"), "<input a ><b>c");
    EXPECT_EQ(NormaliseElementText(">  <  >"), "><>");
}

// The element has no name, so there is no group: the text is empty and lastClose is −1.
TEST(CollectRadioGroupTest, WithoutNameOrTypeTheGroupIsEmpty)
{
    const RadioGroup group = CollectRadioGroup("<input type=\"radio\" value=\"1\">");
    EXPECT_EQ(group.text, "");
    EXPECT_EQ(group.lastClose, -1);
}

TEST(CollectRadioGroupTest, EndsAtTheFirstElementWithAnotherName)
{
    const QByteArray text = "<input type=\"radio\" name=\"a\"><input type=\"radio\" name=\"a\"><select name=\"b\">"
                            "<input type=\"radio\" name=\"a\">";
    const RadioGroup group = CollectRadioGroup(text);
    EXPECT_EQ(group.text, "<input type=\"radio\" name=\"a\"><input type=\"radio\" name=\"a\">");
    // The group stops before "<select name=\"b\">", and the radio named "a" that follows is not
    // added to it. lastClose is the index of the group's last '>', one before the select.
    EXPECT_EQ(group.lastClose, text.indexOf("<select") - 1);
}

// The wizard proposes a document's title as the database's title.
TEST(DocumentTitleTest, TheFirstTitleElementWithSpacesCollapsedAndReferencesDecoded)
{
    // Only a true <title> element counts ("<titles>" is skipped), and its attributes are ignored.
    // Line ends, TABs and runs of spaces become one space and the ends are trimmed. Named
    // references such as &nbsp; and numeric ones in decimal or hex (&#x41; gives A) are decoded,
    // and an unknown reference is kept as written. UTF-8 bytes pass through unchanged. An empty,
    // unclosed or absent title gives "".
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {"<html><head><title>Contact Us</title></head><body><form></form></body></html>", "Contact Us"},
        {"<HTML><HEAD>\r\n<TITLE lang=\"en\">\r\n  Orders   and\r\n\tPayments </TITLE>", "Orders and Payments"},
        {"<title>Tom &amp; Jerry&#39;s &lt;Shop&gt;&nbsp;&#x41;&unknown;</title>", "Tom & Jerry's <Shop> A&unknown;"},
        {"<title>Caf\xc3\xa9 Sign-up</title>", "Caf\xc3\xa9 Sign-up"},
        {"<titles>No</titles><title>Yes</title>", "Yes"},
        {"<title></title><form></form>", ""},
        {"<title>Never closed", ""},
        {"<html><body><form><input name=\"a\"></form></body></html>", ""},
    };
    TempFolder folder;
    for (const auto &[document, title] : cases) {
        SCOPED_TRACE(document.toStdString());
        EXPECT_EQ(DocumentTitle(folder.write(QStringLiteral("page.htm"), document)), title);
    }
    // A file that cannot be opened gives an empty title rather than an error.
    EXPECT_EQ(DocumentTitle(folder.path(QStringLiteral("none.htm"))), "");
}

} // namespace
