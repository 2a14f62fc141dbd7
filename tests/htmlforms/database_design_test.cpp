/*
 * Tests the database wizard and design rules on FieldList values: proposing the email and hidden
 * fields, refusing bad choices, applying the choices to the rows and the form tag, and saving a
 * design and reading it back. Lists are built with listOf or from DefaultFieldHtml.
 * ApplyWizardChoices sets the data types and the form tag, SaveDatabaseDesign writes the
 * definition and the form document into a folder, and OpenDatabaseFields or LoadFieldList rebuild
 * a list from them. Each test that writes files gets its own TempFolder, so saves under the same
 * title never meet. Other tests cover title proposals and checks, new field names, moving rows,
 * and the "html=index" entry form.
 */
#include "htmlforms/database_design.h"

#include "htmlforms/field_editor.h"

#include "store/definition_file.h"

#include "common/test_files.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::htmlforms;
using namespace ostrivane::test;

namespace {

// Each row gets the given HTML and the data type "Ordinary text", so a test only sets what it is
// checking.
FieldList listOf(std::initializer_list<std::pair<const char *, QByteArray>> rows)
{
    FieldList list;
    for (const auto &[name, html] : rows)
        list.rows.push_back({name, html, "Ordinary text"});
    return list;
}

// The fields in row order, and the row index DetectEmailField should propose, or -1 for none.
struct EmailCase
{
    const char *name;
    std::vector<const char *> fields;
    int expected;
};

void PrintTo(const EmailCase &c, std::ostream *os)
{
    *os << c.name;
}

class DetectEmailFieldTest : public testing::TestWithParam<EmailCase> {};

// Each field gets its default HTML, so only the field names steer the proposal.
TEST_P(DetectEmailFieldTest, Proposal)
{
    FieldList list;
    for (const char *field : GetParam().fields)
        list.rows.push_back({field, DefaultFieldHtml(field), "Ordinary text"});
    EXPECT_EQ(DetectEmailField(list), GetParam().expected);
}

// A name holding "mail" wins over one holding "address", and the first row that holds "mail" wins.
// Case is ignored, and -1 means neither word appears.
INSTANTIATE_TEST_SUITE_P(Wizard, DetectEmailFieldTest,
                         testing::Values(EmailCase{"mail_wins_over_address", {"Address", "Email"}, 1},
                                         EmailCase{"first_name_holding_mail", {"Mail Address", "Email"}, 0},
                                         EmailCase{"only_address", {"Name", "Address"}, 1},
                                         EmailCase{"capitals", {"Name", "E-MAIL"}, 1},
                                         EmailCase{"none", {"Name", "Phone"}, -1}),
                         [](const testing::TestParamInfo<EmailCase> &info) { return std::string(info.param.name); });

// Inputs of type hidden, image, submit, reset and button are proposed, which gives rows 1, 2, 4,
// 5, 6 and 7, with the type matched in any case. Text and checkbox inputs are not proposed, and
// neither is a select whose option text is "hidden", because only the input type counts.
TEST(WizardRulesTest, HiddenInputsAndButtonsAreProposedWithoutCase)
{
    const FieldList list = listOf({{"a", DefaultFieldHtml("a")},
                                   {"b", "<input type=\"hidden\" name=\"b\">"},
                                   {"c", "<INPUT TYPE=HIDDEN NAME=c>"},
                                   {"d", "<input type=\"checkbox\" name=\"d\">"},
                                   {"e", "<input type=\"image\" name=\"e\" src=\"go.png\">"},
                                   {"f", "<input type=\"Submit\" name=\"f\">"},
                                   {"g", "<input type=\"reset\" name=\"g\">"},
                                   {"h", "<input type=\"button\" name=\"h\">"},
                                   {"i", "<select name=\"i\"><option>hidden</option></select>"}});
    EXPECT_EQ(DetectHiddenFields(list), (std::vector<int>{1, 2, 4, 5, 6, 7}));
}

// An empty list is refused before anything else. An email index of -1 is refused. Hiding every row
// is refused, here with {0, 1}; {1, 1} hides only row 1, so the email row may appear in the hidden
// list as long as some row is left.
TEST(WizardRulesTest, Refusals)
{
    const FieldList two = listOf({{"email", DefaultFieldHtml("email")}, {"id", DefaultFieldHtml("id")}});
    EXPECT_EQ(CheckWizardChoices(FieldList(), 0, {}).message(), NoFieldsMessage());
    EXPECT_EQ(CheckWizardChoices(two, -1, {}).code(), int(WizardRefusal::NoEmailField));
    EXPECT_EQ(CheckWizardChoices(two, -1, {}).message(), NoEmailFieldMessage());
    EXPECT_EQ(CheckWizardChoices(two, 0, {0, 1}).message(), AllFieldsHiddenMessage());
    EXPECT_TRUE(CheckWizardChoices(two, 0, {1, 1}).ok());
    EXPECT_TRUE(CheckWizardChoices(two, 0, {}).ok());
}

// The arguments are the list, the title, the address, the email row and the hidden rows. Row 0 is
// both the email and hidden, and it ends as "don't record", so the hidden choice wins. For an
// imported tag, the title argument "Other" is ignored when the tag already names the form, and
// FormTitle reads that name back.
TEST(WizardRulesTest, FinishTypesTheEmailThenTheHiddenRows)
{
    FieldList list = listOf({{"email", DefaultFieldHtml("email")}, {"id", DefaultFieldHtml("id")},
                             {"name", DefaultFieldHtml("name")}});
    ApplyWizardChoices(list, "Orders", "me@example.com", 0, {0, 1});
    EXPECT_EQ(list.formTag, "<form method=\"POST\" action=\"mailto:me@example.com\" name=\"Orders\">");
    EXPECT_EQ(list.rows[0].dataType, "(form specific - don't record)"); // chosen on both pages
    EXPECT_EQ(list.rows[1].dataType, "(form specific - don't record)");
    EXPECT_EQ(list.rows[2].dataType, "Ordinary text");

    // A document's form: its own action stays; without one it gets the mailto default.
    FieldList imported = listOf({{"email", DefaultFieldHtml("email")}});
    imported.formTag = "<form action=\"mailto:forms@site.example\" enctype=\"text/plain\" name=\"Feedback\">";
    ApplyWizardChoices(imported, "Other", "me@example.com", 0, {});
    EXPECT_EQ(imported.formTag, "<form action=\"mailto:forms@site.example\" enctype=\"text/plain\" name=\"Feedback\">");
    EXPECT_EQ(imported.rows[0].dataType, "Email address");
    EXPECT_EQ(FormTitle(imported), "Feedback");
    imported.formTag = "<form name=\"Feedback\">";
    ApplyWizardChoices(imported, "Other", "me@example.com", 0, {});
    EXPECT_EQ(imported.formTag, "<form method=\"POST\" action=\"mailto:me@example.com\" name=\"Feedback\">");
}

// Only an email element that was made here (empty form tag), still holds its default HTML and is
// not hidden is rewritten to an email input, with size 20 and maxlength 254. Edited HTML, a hidden
// email row and a document's own element are all left as they were, and the other rows are never
// touched.
TEST(WizardRulesTest, AnEmailFieldMadeHereTakesAWholeAddress)
{
    struct Case
    {
        const char *name;
        QByteArray formTag; // empty: fields made here
        QByteArray html;
        std::vector<int> hidden;
        QByteArray expected;
    };
    const QByteArray edited = "<input name=\"email\" size=\"30\" maxlength=\"80\" type=\"text\">";
    const std::vector<Case> cases = {
        {"made here", "", DefaultFieldHtml("email"), {}, "<input name=\"email\" size=\"20\" maxlength=\"254\" type=\"email\">"},
        {"edited by the user", "", edited, {}, edited},
        {"also not recorded", "", DefaultFieldHtml("email"), {0}, DefaultFieldHtml("email")},
        {"a document's element", "<form name=\"F\">", DefaultFieldHtml("email"), {}, DefaultFieldHtml("email")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FieldList list = listOf({{"email", c.html}, {"name", DefaultFieldHtml("name")}});
        list.formTag = c.formTag;
        ApplyWizardChoices(list, "Orders", "me@example.com", 0, c.hidden);
        EXPECT_EQ(list.rows[0].html, c.expected);
        EXPECT_EQ(list.rows[1].html, DefaultFieldHtml("name"));
    }
}

// The form beside the definition is the one published: it keeps the document's action, and a
// form without one mails the sender address of the settings.
TEST(WizardRulesTest, SavedFormKeepsTheDocumentsActionOrGetsTheDefault)
{
    // Pairs of the form tag given to the wizard and the tag expected at the start of the saved
    // form document.
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {"<form method=\"POST\" action=\"mailto:orders@shop.example\" enctype=\"text/plain\" name=\"Feedback\">",
         "<form method=\"POST\" action=\"mailto:orders@shop.example\" enctype=\"text/plain\" name=\"Feedback\">"},
        // Written as the default tag is: kept too, the method in lower case.
        {"<form method=\"POST\" action=\"mailto:orders@shop.example\" name=\"Orders\">",
         "<form method=\"post\" action=\"mailto:orders@shop.example\" name=\"Orders\">"},
        {"<form method=\"post\" enctype=\"text/plain\">",
         "<form action=\"mailto:me@example.com\" method=\"post\" enctype=\"text/plain\">"},
    };
    for (const auto &[documentTag, savedTag] : cases) {
        SCOPED_TRACE(documentTag.toStdString());
        // A fresh folder for each case, so the same title "Orders" can be saved again without
        // meeting the last case's files.
        TempFolder folder;
        FieldList list = listOf({{"email", DefaultFieldHtml("email")}});
        list.formTag = documentTag;
        ApplyWizardChoices(list, "Orders", "me@example.com", 0, {});
        // The same target is used for the first save and for the save after reopening, so the two
        // written tags can be compared.
        const FormTarget target{1, "me@example.com", "acct"};
        const Result<QString> saved = SaveDatabaseDesign(folder.root(), "Orders", list, target);
        ASSERT_TRUE(saved.ok());
        // The saved tag must be followed by a blank line (CR LF CR LF) at the start of the form
        // document.
        EXPECT_TRUE(readFile(FormDocumentPath(saved.value())).startsWith(savedTag + "\r\n\r\n"));
        // Opened and saved again, as the structure editor does: still the same.
        FieldList opened;
        ASSERT_TRUE(OpenDatabaseFields(saved.value(), opened));
        ASSERT_TRUE(SaveDatabaseDesign(folder.root(), "Orders", opened, target).ok());
        EXPECT_TRUE(readFile(FormDocumentPath(saved.value())).startsWith(savedTag + "\r\n\r\n"));
    }
}

// A title element is used with runs of spaces collapsed, so "Contact  Us" becomes "Contact Us".
// Without a title, the file name is used with only its last extension removed. A title with
// nothing usable, such as "...", falls back to the file name. With no document at all, the
// proposal is Database1.
TEST(WizardRulesTest, ProposedTitleIsTheDocumentsTitleElseItsFileName)
{
    TempFolder folder;
    const QString databases = folder.path(QStringLiteral("databases"));
    ASSERT_TRUE(QDir().mkpath(databases));
    const QString titled = folder.write(QStringLiteral("contact.htm"),
                                        "<html><head><title>Contact  Us</title></head><body><form></form>");
    const QString untitled = folder.write(QStringLiteral("order-form.v2.html"), "<form name=\"orders\"></form>");
    const QString unusable = folder.write(QStringLiteral("signup.htm"), "<title>...</title><form></form>");
    EXPECT_EQ(ProposeDatabaseTitle(databases, titled), "Contact Us");
    EXPECT_EQ(ProposeDatabaseTitle(databases, untitled), "order-form.v2");
    EXPECT_EQ(ProposeDatabaseTitle(databases, unusable), "signup");
    EXPECT_EQ(ProposeDatabaseTitle(databases), "Database1");

    // Titles in use get a number (or the next free DatabaseN), so the proposal can be taken.
    const FieldList list = listOf({{"email", DefaultFieldHtml("email")}});
    // Because taken titles are matched in any case, "contact us 2" blocks the number 2 and the
    // proposal becomes "Contact Us 3". Database1 being taken moves the plain proposal to
    // Database2.
    for (const QByteArray &title : {QByteArray("Contact Us"), QByteArray("contact us 2"), QByteArray("Database1")})
        ASSERT_TRUE(SaveDatabaseDesign(databases, title, list, {}).ok());
    EXPECT_EQ(ProposeDatabaseTitle(databases, titled), "Contact Us 3");
    EXPECT_EQ(ProposeDatabaseTitle(databases), "Database2");
}

// Titles are compared in any case. "MyClients" is refused as FileNameTaken because dropping the
// dot from "My.Clients" gives the same file name. "..." leaves no usable file name, and a tab
// inside the title is refused with its own message.
TEST(WizardRulesTest, TitleChecks)
{
    TempFolder folder;
    const FieldList list = listOf({{"email", DefaultFieldHtml("email")}});
    ASSERT_TRUE(SaveDatabaseDesign(folder.root(), "My.Clients", list, {}).ok());
    EXPECT_EQ(CheckNewDatabaseTitle(folder.root(), "my.clients").message(), TitleInUseMessage("my.clients"));
    EXPECT_EQ(CheckNewDatabaseTitle(folder.root(), "MyClients").code(), int(WizardRefusal::FileNameTaken));
    EXPECT_EQ(CheckNewDatabaseTitle(folder.root(), "MyClients").message(),
              QStringLiteral("The Database name 'MyClients' would use the file of the Ostrivane Database "
                             "'My.Clients'. Please type an alternate name before continuing."));
    EXPECT_EQ(CheckNewDatabaseTitle(folder.root(), "...").code(), int(WizardRefusal::UnusableTitle));
    EXPECT_TRUE(CheckNewDatabaseTitle(folder.root(), "Orders").ok());
    EXPECT_EQ(CheckNewDatabaseTitle(folder.root(), "Or\tders").message(),
              QStringLiteral("The database name 'Or\tders' holds a TAB, a line break or another control character; "
                             "a database name cannot hold one."));
}

// A form holding every shape of element the designers make, saved and opened again.
TEST(DesignRoundTripTest, CompiledFormReadBackGivesTheSameFields)
{
    // Editor-built elements (an option list, a multiline text and a checked checkbox) sit beside
    // default inputs, a radio pair and a hidden input, so that every kind of element the designers
    // make goes through the save and the reading.
    FieldEditorValues select;
    select.name = "colour";
    select.inputType = InputType::OptionList;
    select.options = {"Red", "Blue"};
    select.size = "1";
    FieldEditorValues area;
    area.name = "notes";
    area.inputType = InputType::TextMultiline;
    FieldEditorValues box;
    box.name = "agree";
    box.inputType = InputType::CheckBox;
    box.checkBoxChecked = true;

    FieldList list = listOf({{"email", DefaultFieldHtml("email")},
                             {"first name", DefaultFieldHtml("first name")},
                             {"colour", BuildElementHtml(select)},
                             {"notes", BuildElementHtml(area)},
                             {"agree", BuildElementHtml(box)},
                             {"sex", "<input type=\"radio\" name=\"sex\" value=\"m\"><input type=\"radio\" "
                                     "name=\"sex\" value=\"f\">"},
                             {"id", "<input type=\"HIDDEN\" name=\"id\" value=\"7\">"}});
    // Row 0 is the email row and row 6 is hidden, so the saved types include both special cases.
    ApplyWizardChoices(list, "Orders", "me@example.com", 0, {6});

    // Each of the send methods 0 to 4 is saved into its own folder, and each save must also write
    // the form document named after the title.
    for (int method = 0; method <= 4; ++method) {
        SCOPED_TRACE(method);
        TempFolder folder;
        const FormTarget target{method, "me@example.com", "acct"};
        const Result<QString> saved = SaveDatabaseDesign(folder.root(), "Orders", list, target);
        ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder.path(QStringLiteral("Orders.htm"))));

        FieldList opened;
        ASSERT_TRUE(OpenDatabaseFields(saved.value(), opened));
        ASSERT_EQ(opened.rows.size(), list.rows.size());
        for (size_t k = 0; k < list.rows.size(); ++k) {
            EXPECT_EQ(opened.rows[k].field, list.rows[k].field);
            // The form file's line breaks inside an option list are layout, dropped on reading.
            EXPECT_EQ(opened.rows[k].html, NormaliseElementText(StripLayoutCharacters(list.rows[k].html)));
            EXPECT_EQ(opened.rows[k].dataType, list.rows[k].dataType);
        }
        // The form tag read back equals the tag the target rewrites, cut at its first '>', because
        // only the opening tag is kept.
        EXPECT_EQ(opened.formTag, RewriteFormTag(list.formTag, target).left(RewriteFormTag(list.formTag, target).indexOf('>') + 1));
    }
}

// A design saved over existing records renames the .dbe file to .bak with its content unchanged,
// so records of the old design are kept but no longer read.
TEST(DesignRoundTripTest, SavingAgainSetsTheRecordsAside)
{
    TempFolder folder;
    const FieldList list = listOf({{"email", DefaultFieldHtml("email")}});
    folder.write(QStringLiteral("Orders.dbe"), "records");
    ASSERT_TRUE(SaveDatabaseDesign(folder.root(), "Orders", list, {}).ok());
    EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral("Orders.dbe"))));
    EXPECT_EQ(TempFolder::read(folder.path(QStringLiteral("Orders.bak"))), "records");
}

// A code of 0 means the name is accepted. Names are compared in any case, so "Email" clashes with
// "EMAIL". '=' and TAB make a name unusable, and 122 bytes is the longest accepted length, 123
// being refused. A cancelled, empty name gives an empty message.
TEST(FieldOperationsTest, NewFieldNames)
{
    const FieldList list = listOf({{"EMAIL", DefaultFieldHtml("EMAIL")}});
    // Name, the refusal (0: taken).
    const std::pair<QByteArray, int> cases[] = {
        {"Name", 0},
        {"", int(FieldNameRefusal::Empty)},
        {"Email", int(FieldNameRefusal::NotUnique)},
        {"a=b", int(FieldNameRefusal::Unusable)},
        {"a\tb", int(FieldNameRefusal::Unusable)},
        {QByteArray(122, 'x'), 0},
        {QByteArray(123, 'x'), int(FieldNameRefusal::Unusable)},
    };
    for (const auto &[name, refusal] : cases)
        EXPECT_EQ(CheckNewFieldName(list, name).code(), refusal) << name.constData();
    EXPECT_EQ(CheckNewFieldName(list, "email").message(),
              QStringLiteral("That Name is not unique. Pleas enter an alternate Name."));
    EXPECT_EQ(CheckNewFieldName(list, "").message(), QString()); // cancelled: nothing to say
}

// MoveFieldRow swaps a row with its neighbour and returns the row's new index. It returns -1 and
// changes nothing when the move would pass either end or the row is invalid. Traced: moving row 0
// by +1 on "abc" gives "bac" and returns 1, then moving row 2 by -1 gives "bca".
TEST(FieldOperationsTest, RowsMoveAndTakeEditedEntries)
{
    FieldList list = listOf({{"a", "A"}, {"b", "B"}, {"c", "C"}});
    const auto names = [&list] {
        QByteArray names;
        for (const FieldRow &row : list.rows)
            names += row.field;
        return names;
    };
    // Row, delta, new row (-1: nothing moved), the order afterwards.
    const std::tuple<int, int, int, QByteArray> moves[] = {
        {0, -1, -1, "abc"}, {2, +1, -1, "abc"}, {0, +1, 1, "bac"}, {2, -1, 1, "bca"}, {-1, +1, -1, "bca"},
    };
    for (const auto &[row, delta, to, order] : moves) {
        EXPECT_EQ(MoveFieldRow(list, row, delta), to);
        EXPECT_EQ(names(), order);
    }

    FieldRow row = NewFieldRow("Email");
    EXPECT_EQ(row.html, DefaultFieldHtml("Email"));
    EXPECT_EQ(row.dataType, "Ordinary text");
    row.dataType = "EMAIL ADDRESS";
    // The entry is the HTML, '=', then the index of the data type, matched in any case, so "EMAIL
    // ADDRESS" gives 1.
    EXPECT_EQ(RowFieldEntry(row), DefaultFieldHtml("Email") + "=1");
    // Refused entries are empty text, text with no '=', an index of 8 (past the last type) and a
    // digit with no '=' before it. A refused entry leaves the row unchanged.
    for (const QByteArray &refused : {QByteArray(), QByteArray("x"), QByteArray("<input>=8"), QByteArray("<input>7")})
        EXPECT_FALSE(ApplyFieldEntry(row, refused)) << refused.constData();
    EXPECT_EQ(row.html, DefaultFieldHtml("Email"));
    // The HTML is taken from before the '=' and the index 7 sets the type name, so the row becomes
    // a field that is not recorded.
    ASSERT_TRUE(ApplyFieldEntry(row, "<input name=\"Email\" type=\"hidden\">=7"));
    EXPECT_EQ(row.html, "<input name=\"Email\" type=\"hidden\">");
    EXPECT_EQ(row.dataType, "(form specific - don't record)");
}

TEST(LoadFieldListTest, SplitsEntriesAtTheirLastEqualsSign)
{
    TempFolder folder;
    // The definition holds (field name, type index) pairs, and "a=b" checks that a field name
    // containing '=' survives reading.
    const QString path = folder.write(QStringLiteral("odd.ddb"), EncodeDefinition("Odd", {{"a=b", 2}, {"plain", 1}}));
    FieldList list;
    list.formTag = "<form>";
    ASSERT_TRUE(LoadFieldList(path, list));
    ASSERT_EQ(list.rows.size(), 2u);
    // The field keeps its '=' because each entry is split at its last '=', and index 2 reads as
    // "Number".
    EXPECT_EQ(list.rows[0].field, "a=b");
    EXPECT_EQ(list.rows[0].dataType, "Number");
    EXPECT_EQ(list.rows[0].html, DefaultFieldHtml("a=b"));
    EXPECT_EQ(list.rows[1].dataType, "Email address");
}

// A file that holds no definition makes loading fail and leaves the rows already in the list as
// they were.
TEST(LoadFieldListTest, FileWithoutDatabaseLeavesTheList)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("x.ddb"), "not a database");
    FieldList list = listOf({{"keep", DefaultFieldHtml("keep")}});
    EXPECT_FALSE(LoadFieldList(path, list));
    EXPECT_EQ(list.rows.size(), 1u);
}

// With no form document beside the definition, every row keeps its default HTML and the form tag
// stays empty.
TEST(LoadFieldListTest, DatabaseWithoutFormKeepsDefaultHtml)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("Plain.ddb"), EncodeDefinition("Plain", {{"email", 1}}));
    FieldList list;
    ASSERT_TRUE(OpenDatabaseFields(path, list));
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].html, DefaultFieldHtml("email"));
    EXPECT_EQ(list.formTag, "");
}

} // namespace
