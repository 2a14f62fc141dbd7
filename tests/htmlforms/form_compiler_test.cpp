/*
 * Tests the form compiler. DefaultFormTag and DefaultFieldHtml give the starting tag and fields.
 * CompileFormText lays out the tag, then each row, then submit and reset buttons, and
 * RewriteFormTag adapts the tag to the sending method (0 to 4) and sender address. Other tests
 * cover writing the compiled document and reading it back, the web page wrapper and its title,
 * radio labels, attribute lookup inside a form tag, and inserting a default mailto action. One
 * test runs a Python html5lib script on a saved page and skips when that script exits with 77.
 */
#include "htmlforms/form_compiler.h"
#include "htmlforms/form_reader.h"

#include "common/test_files.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <string>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::htmlforms;
using namespace ostrivane::test;

namespace {

// Sender address passed in every FormTarget built here.
const QByteArray Address = "me@example.com";

FormTarget targetFor(int method)
{
    // The account "acct" shows up only in the Geocities action query.
    return {method, Address, "acct"};
}

// The Orders list: a text input and a hidden input under the default form tag.
FieldList ordersList()
{
    FieldList list;
    // The tag is made for an old address. Compiling replaces it with Address, because it is the
    // program's own default tag.
    DefaultFormTag(list, "old@example.com", "Orders");
    // Each row holds the field name, its HTML, and a type label.
    list.rows = {{"name", DefaultFieldHtml("name"), "Ordinary text"},
                 {"id", "<input type=\"hidden\" name=\"id\" value=\"7\">", "(form specific - don't record)"}};
    return list;
}

QByteArray body()
{
    // Expected text after the head and its blank line. A visible row is written as its name, two
    // spaces, its HTML and two line breaks. A hidden row is written alone. Submit and reset
    // buttons, a blank line and the closing tag follow.
    return "name  <input name=\"name\" size=\"20\" maxlength=\"120\" type=\"text\"><br><br>\r\n"
           "<input type=\"hidden\" name=\"id\" value=\"7\">\r\n"
           "<input type=\"submit\" value=\"Submit\">\r\n"
           "<input type=\"reset\" value=\"Reset Form\">\r\n"
           "\r\n"
           "</form>\r\n";
}

TEST(DefaultsTest, FormTagAndFieldHtml)
{
    FieldList list;
    DefaultFormTag(list, Address, "Orders");
    // DefaultFormTag keeps an existing tag, so the second call leaves the name "Orders".
    EXPECT_EQ(list.formTag, "<form method=\"POST\" action=\"mailto:me@example.com\" name=\"Orders\">");
    DefaultFormTag(list, Address, "Other");
    EXPECT_EQ(list.formTag, "<form method=\"POST\" action=\"mailto:me@example.com\" name=\"Orders\">");
    // A text field takes as much as a record keeps; an e-mail field a whole address.
    EXPECT_EQ(DefaultFieldHtml("name"), "<input name=\"name\" size=\"20\" maxlength=\"120\" type=\"text\">");
    EXPECT_EQ(DefaultFieldHtmlFor("name", 0), DefaultFieldHtml("name"));
    EXPECT_EQ(DefaultFieldHtmlFor("name", 2), DefaultFieldHtml("name"));
    // Type 1 gives an email input with maxlength 254. Types 0 and 2 give the plain default text
    // field.
    EXPECT_EQ(DefaultFieldHtmlFor("email", 1), "<input name=\"email\" size=\"20\" maxlength=\"254\" type=\"email\">");
}

struct MethodCase
{
    const char *name;
    int method;
    QByteArray head; // line 1, with the hidden inputs of the method
};

void PrintTo(const MethodCase &c, std::ostream *os)
{
    *os << c.name;
}

// Parameterised over the sending method number.
class CompileMethodTest : public testing::TestWithParam<MethodCase> {};

TEST_P(CompileMethodTest, Layout)
{
    const MethodCase &c = GetParam();
    // The compiled text is the method's head, a blank line, then the shared body.
    EXPECT_EQ(CompileFormText(ordersList(), targetFor(c.method)), c.head + "\r\n\r\n" + body());
}

const QByteArray MailtoHead = "<form method=\"POST\" action=\"mailto:me@example.com\" name=\"Orders\">";

// Methods 0, 1 and 3 give a mailto head with the old address replaced. Method 2 points the action
// at FormMail.pl and adds hidden recipient, redirect, print_config and env_report inputs. Method 4
// points it at the homestead script, with the account as query, and adds subject and next-url
// inputs.
INSTANTIATE_TEST_SUITE_P(
    Compiler, CompileMethodTest,
    testing::Values(
        MethodCase{"auto_keeps_mailto_with_sender", 0, MailtoHead},
        MethodCase{"mailto", 1, MailtoHead},
        MethodCase{"formmail_variant", 3, MailtoHead},
        MethodCase{"formmail",
                   2,
                   "<form method=\"POST\" action=\"/cgi-bin/FormMail.pl\" name=\"Orders\">\r\n"
                   "<input name=\"recipient\" type=\"hidden\" value=\"me@example.com\">\r\n"
                   "<input name=\"redirect\" type=\"hidden\" value=\"./\">\r\n"
                   "<input name=\"print_config\" type=\"hidden\"value=\"email,realname\">\r\n"
                   "<input name=\"env_report\" type=\"hidden\" "
                   "value=\"REMOTE_HOST,REMOTE_ADDR,REMOTE_USER,HTTP_USER_AGENT\">"},
        MethodCase{"geocities",
                   4,
                   "<form method=\"POST\" action=\"/cgi-bin/homestead/mail.pl?acct\" name=\"Orders\">\r\n"
                   "<input type=\"hidden\" name=\"subject\" value=\"Form Post from Geocities Form\">\r\n"
                   "<input type=\"hidden\" name=\"next-url\" value=\"./\">"}),
    [](const testing::TestParamInfo<MethodCase> &info) { return std::string(info.param.name); });

TEST(CompileTest, TagsWithoutAQuotedMailtoActionAreKeptUnderEveryMethod)
{
    // A cgi path, an upper-case MAILTO and an unquoted mailto do not count as the program's mailto
    // action, so no method changes these tags.
    for (const QByteArray &tag : {QByteArray("<form method=\"post\" action=\"/cgi-bin/mail.pl\">"),
                                 QByteArray("<form action=\"MAILTO:a@b.com\">"),
                                 QByteArray("<form action=mailto:a@b.com>")}) {
        for (int method = 0; method <= 4; ++method) {
            SCOPED_TRACE(tag.toStdString() + " method " + std::to_string(method));
            EXPECT_EQ(RewriteFormTag(tag, targetFor(method)), tag);
        }
    }
}

TEST(CompileTest, EmptyOrShortSenderAddressKeepsTheTagWhole)
{
    FieldList list;
    for (const QByteArray &address : {QByteArray(), QByteArray("a")}) {
        // The tag is cleared first, because DefaultFormTag would otherwise keep the tag from the
        // previous address.
        list.formTag.clear();
        DefaultFormTag(list, address, "Orders");
        // With an empty or one-letter sender, method 0 returns the tag unchanged. Method 4 still
        // rewrites it, since it needs only the account.
        EXPECT_EQ(RewriteFormTag(list.formTag, {0, address, "acct"}), list.formTag);
        EXPECT_EQ(RewriteFormTag(list.formTag, {4, address, "acct"}),
                  "<form method=\"POST\" action=\"/cgi-bin/homestead/mail.pl?acct\" name=\"Orders\">\r\n"
                  "<input type=\"hidden\" name=\"subject\" value=\"Form Post from Geocities Form\">\r\n"
                  "<input type=\"hidden\" name=\"next-url\" value=\"./\">");
    }
}

TEST(CompileTest, HiddenInCapitalsIsWrittenAlone)
{
    FieldList list;
    list.formTag = "<form>";
    // The hidden check ignores case, so this row is written without its name, label or line
    // breaks.
    list.rows = {{"id", "<INPUT TYPE=\"HIDDEN\" NAME=\"id\">", "Ordinary text"}};
    EXPECT_TRUE(CompileFormText(list, targetFor(0)).startsWith("<form>\r\n\r\n<INPUT TYPE=\"HIDDEN\" NAME=\"id\">\r\n"));
}

TEST(CompileTest, DocumentIsReplacedAndTheListUnchanged)
{
    TempFolder folder;
    // The old file is far longer than the compiled text. Comparing whole contents shows the file
    // is truncated to the new text, with no leftover bytes.
    const QString path = folder.write(QStringLiteral("Orders.htm"), QByteArray(5000, 'x'));
    const FieldList list = ordersList();
    ASSERT_TRUE(CompileFormDocument(path, list, targetFor(0)).ok());
    EXPECT_EQ(TempFolder::read(path), CompileFormText(list, targetFor(0)));
    EXPECT_EQ(list.formTag, ordersList().formTag);
}

TEST(WebPageTest, WrapperEndsWithoutLineBreak)
{
    const QByteArray compiled = CompileFormText(ordersList(), targetFor(0));
    // The title comes from the form tag's name attribute.
    const QByteArray title = WebPageTitle(compiled);
    EXPECT_EQ(title, "Orders");
    // The wrapper puts the title in both title and h2, and it ends at "</html>" with no trailing
    // line break.
    EXPECT_EQ(WebPageText(compiled, title),
              "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n\t<meta charset=\"utf-8\">\r\n\t<title>Orders</title>\r\n</head>\r\n\r\n<body bgcolor=\"white\">\r\n\r\n"
              "<center>\r\n<table width=\"500\">\r\n<tr>\r\n<td>\r\n<h2>Orders</h2>\r\n\r\n"
                  + compiled + "</td>\r\n</tr>\r\n</table>\r\n</center>\r\n\r\n</body>\r\n</html>");
}

TEST(WebPageTest, TitleFallsBackToTheFirstNameThenToSubmissionForm)
{
    // Without a name in the tag, the title is the first field's name, taken from the text before
    // the two spaces. With no fields either, it is "Submission Form".
    EXPECT_EQ(WebPageTitle("<form action=\"x\">\r\n\r\nemail  <input name=\"email\" type=\"text\">"), "email");
    EXPECT_EQ(WebPageTitle("<form action=\"x\">\r\n</form>\r\n"), "Submission Form");
}

TEST(WebPageTest, PageTextIsUtf8AndTheTitleIsShownAsText)
{
    // Text from an older installation (Windows-1252) is converted, as the page declares UTF-8.
    const QByteArray compiled = "<form name=\"x\">\r\n\xD6sterreich  <input name=\"land\">\r\n</form>\r\n";
    // The Windows-1252 bytes in the compiled text and in the title come out as UTF-8. Angle
    // brackets in the title are escaped in both places where it appears.
    const QByteArray page = WebPageText(compiled, "Kunden \xD6sterreich <neu>");
    EXPECT_TRUE(page.contains("\r\n\xC3\x96sterreich  <input name=\"land\">\r\n")) << page.toStdString();
    EXPECT_TRUE(page.contains("<title>Kunden \xC3\x96sterreich &lt;neu&gt;</title>")) << page.toStdString();
    EXPECT_TRUE(page.contains("<h2>Kunden \xC3\x96sterreich &lt;neu&gt;</h2>")) << page.toStdString();
}

TEST(CompileTest, RadioButtonsAreLabelledWithTheirValues)
{
    struct Case
    {
        const char *name;
        QByteArray html;
        QByteArray written;
    };
    const QByteArray group = "<input type=\"radio\" name=\"size\" value=\"S\"><input type=\"radio\" name=\"size\" "
                             "value=\"M\" checked><input type=\"radio\" name=\"size\" value=\"L\">";
    const QByteArray ownLabel = "<label><input type=\"radio\" name=\"size\" value=\"S\">Small</label>";
    // A radio with a value is wrapped in a label with a space and its value after it, and buttons
    // are separated by spaces. Upper case and unquoted attributes are handled. Existing labels,
    // radios without a value and other inputs are written unchanged.
    const std::vector<Case> cases = {
        {"group", group,
         "<label><input type=\"radio\" name=\"size\" value=\"S\"> S</label> <label><input type=\"radio\" "
         "name=\"size\" value=\"M\" checked> M</label> <label><input type=\"radio\" name=\"size\" value=\"L\"> L</label>"},
        {"capitals, unquoted", "<INPUT TYPE=RADIO NAME=size VALUE=XL>", "<label><INPUT TYPE=RADIO NAME=size VALUE=XL> XL</label>"},
        {"labels of its own", ownLabel, ownLabel},
        {"no value", "<input type=\"radio\" name=\"size\">", "<input type=\"radio\" name=\"size\">"},
        {"text input", DefaultFieldHtml("size"), DefaultFieldHtml("size")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FieldList list;
        list.formTag = "<form>";
        list.rows = {{"size", c.html, "Ordinary text"}};
        // Each row is compared as the visible-row layout: name, two spaces, written HTML, then the
        // line breaks.
        EXPECT_TRUE(CompileFormText(list, targetFor(0)).startsWith("<form>\r\n\r\nsize  " + c.written + "<br><br>\r\n"))
            << CompileFormText(list, targetFor(0)).toStdString();
    }

    // The stored form is where the field's HTML is read back from: the labels do not come with it.
    TempFolder folder;
    const QString path = folder.path(QStringLiteral("Sizes.htm"));
    FieldList list;
    list.formTag = "<form>";
    list.rows = {{"size", group, "Ordinary text"}};
    ASSERT_TRUE(CompileFormDocument(path, list, targetFor(0)).ok());
    FieldList readBack;
    // The row starts with different HTML, so the equality check below shows that the Refresh
    // import replaced it from the file.
    readBack.rows = {{"size", DefaultFieldHtml("size"), "Ordinary text"}};
    ASSERT_TRUE(ImportFormFields(path, readBack, ImportMode::Refresh).ok());
    // Import gives back the group without the labels the compiler added.
    EXPECT_EQ(readBack.rows[0].html, group);
}

// A browser reading the saved page from a server that names no charset: html5lib, given the bytes
// alone, decides the encoding from the page and shows the heading and the radio buttons' labels.
TEST(WebPageTest, Html5libReadsTheSavedPageAsWritten)
{
    FieldList list;
    DefaultFormTag(list, Address, "Kunden");
    list.rows = {{"email", DefaultFieldHtml("email"), "Ordinary text"},
                 {"Land", "<input type=\"radio\" name=\"Land\" value=\"\xC3\x96sterreich\"><input type=\"radio\" "
                          "name=\"Land\" value=\"Schweiz\">", "Ordinary text"}};
    TempFolder folder;
    const QString page = folder.write(QStringLiteral("page.htm"), WebPageText(CompileFormText(list, targetFor(0)),
                                                                              "Kunden in \xC3\x96sterreich"));
    QProcess reader;
    // The script gets the page path. Exit code 77 means html5lib is missing, and any other
    // non-zero code is a failure that carries the script's standard error.
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(OSTRIVANE_SOURCE_DIR "/tests/htmlforms/read_page.py"), page});
    // -1 waits with no timeout.
    ASSERT_TRUE(reader.waitForFinished(-1));
    if (reader.exitCode() == 77)
        GTEST_SKIP() << "python3-html5lib is not installed";
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // The script prints a JSON object holding the detected encoding, title, heading and radio
    // labels.
    const QJsonObject result = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    EXPECT_EQ(result[QStringLiteral("encoding")].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(result[QStringLiteral("title")].toString(), QString::fromUtf8("Kunden in \xC3\x96sterreich"));
    EXPECT_EQ(result[QStringLiteral("heading")].toString(), QString::fromUtf8("Kunden in \xC3\x96sterreich"));
    EXPECT_EQ(result[QStringLiteral("labels")].toArray(),
              QJsonArray({QString::fromUtf8("\xC3\x96sterreich"), QStringLiteral("Schweiz")}));
}

// A published form mails its posts where its own action says: the compiler keeps an imported
// document's action, method and enctype under every parser method.
TEST(CompileTest, ADocumentsOwnMailtoActionIsKeptUnderEveryMethod)
{
    // Mailto actions to other addresses are kept whole, along with enctype, name and id.
    for (const QByteArray &tag :
         {QByteArray("<form method=\"POST\" action=\"mailto:orders@shop.example\" enctype=\"text/plain\" name=\"Feedback\">"),
          QByteArray("<form action=\"mailto:forms@other.example\" method=\"post\">"),
          QByteArray("<form method=\"POST\" action=\"mailto:orders@shop.example\" name=\"Orders\" id=\"f\">")}) {
        for (int method = 0; method <= 4; ++method) {
            SCOPED_TRACE(tag.toStdString() + " method " + std::to_string(method));
            EXPECT_EQ(RewriteFormTag(tag, targetFor(method)), tag);
        }
    }
}

TEST(CompileTest, ActionsTheProgramMadeFollowTheSettings)
{
    // The default tag of an earlier address, and a mailto to the sender address itself.
    EXPECT_TRUE(IsDefaultFormTag(DefaultFormTagText("old@example.com", "Orders")));
    // The default tag counts as the program's own for any address, including an empty one.
    EXPECT_TRUE(IsDefaultFormTag(DefaultFormTagText("", "A title")));
    // An added id, or "post" in lower case, makes the tag differ from the default text, so it is
    // not treated as a default.
    EXPECT_FALSE(IsDefaultFormTag("<form method=\"POST\" action=\"mailto:old@example.com\" name=\"Orders\" id=\"f\">"));
    EXPECT_FALSE(IsDefaultFormTag("<form method=\"post\" action=\"mailto:old@example.com\" name=\"Orders\">"));
    EXPECT_EQ(RewriteFormTag(DefaultFormTagText("old@example.com", "Orders"), targetFor(1)),
              DefaultFormTagText(Address, "Orders"));
    const QByteArray own = "<form method=\"post\" action=\"mailto:ME@example.com\" enctype=\"text/plain\">";
    // A mailto to the sender address matches whatever its case. Method 0 rewrites it to Address
    // and keeps the other attributes.
    EXPECT_EQ(RewriteFormTag(own, targetFor(0)),
              "<form method=\"post\" action=\"mailto:me@example.com\" enctype=\"text/plain\">");
    // Method 2 replaces only that action with the FormMail path and puts its hidden inputs after
    // the tag.
    EXPECT_TRUE(RewriteFormTag(own, targetFor(2))
                    .startsWith("<form method=\"post\" action=\"/cgi-bin/FormMail.pl\" enctype=\"text/plain\">\r\n"));
}

TEST(FormTagTest, AttributesAreMatchedAsWholeNames)
{
    struct Case
    {
        QByteArray tag;
        QByteArray name;
        bool present;
        QByteArray value;
    };
    // Names match whole, so "transaction" and "data-action" do not match action. Single quotes,
    // unquoted values, spaces around "=" and a missing space between attributes are all read. A
    // bare attribute is present with an empty value.
    const std::vector<Case> cases = {
        {"<form method=\"POST\" action=\"mailto:a@b.c\">", "action", true, "mailto:a@b.c"},
        {"<FORM ACTION='/cgi-bin/x.pl' NAME=f>", "action", true, "/cgi-bin/x.pl"},
        {"<FORM ACTION='/cgi-bin/x.pl' NAME=f>", "name", true, "f"},
        {"<form action = \"x y\" method=post>", "method", true, "post"},
        {"<form method=\"post\"action=\"x\">", "action", true, "x"},
        {"<form name=\"transaction\" data-action=\"x\">", "action", false, ""},
        {"<form action>", "action", true, ""},
        {"<form>", "action", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag.toStdString() + " " + c.name.toStdString());
        // present starts as the opposite of the expected flag, which shows that the call sets it.
        bool present = !c.present;
        EXPECT_EQ(FormTagAttribute(c.tag, c.name, &present), c.value);
        EXPECT_EQ(present, c.present);
    }
}

TEST(FormTagTest, ATagWithoutActionGetsTheMailtoDefault)
{
    // A missing or empty action gets the mailto default. A tag with its own method gets only an
    // action, inserted after the element name, and keeps its method. Any other tag gets POST and
    // the action before its own attributes.
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {"<form name=\"Feedback\">", "<form method=\"POST\" action=\"mailto:me@example.com\" name=\"Feedback\">"},
        {"<FORM METHOD=post ENCTYPE=\"text/plain\">",
         "<FORM action=\"mailto:me@example.com\" METHOD=post ENCTYPE=\"text/plain\">"},
        {"<form action=\"\" name=\"x\">", "<form method=\"POST\" action=\"mailto:me@example.com\" name=\"x\">"},
        {"<form name=\"transaction\">", "<form method=\"POST\" action=\"mailto:me@example.com\" name=\"transaction\">"},
        {"<form>", "<form method=\"POST\" action=\"mailto:me@example.com\">"},
        // An action of its own stays, whatever it is.
        {"<form action=\"/cgi-bin/x.pl\">", "<form action=\"/cgi-bin/x.pl\">"},
        {"<form action=mailto:a@b.c>", "<form action=mailto:a@b.c>"},
    };
    for (const auto &[tag, expected] : cases) {
        SCOPED_TRACE(tag.toStdString());
        EXPECT_EQ(FormTagWithDefaultAction(tag, Address), expected);
    }
}

} // namespace
