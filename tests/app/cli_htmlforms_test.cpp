// ostrivane-cli's form commands on a fresh data folder.

#include "htmlforms/form_compiler.h"
#include "htmlforms/form_reader.h"

#include "store/definition_file.h"

#include "common/test_files.h"

#include "common/cli_runner.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::htmlforms;
using namespace ostrivane::test;

using ostrivane::testsupport::CliRun;
using ostrivane::testsupport::runCli;

namespace {

// Input HTML and written pages go into m_docs, a separate folder from m_data. This way dbFiles
// sees only what the CLI itself wrote under db/.
class FormCommandsTest : public testing::Test
{
protected:
    CliRun cli(const QStringList &args) { return runCli(m_data.root(), args); }
    QString db(const QString &name) const { return m_data.path(QStringLiteral("db/") + name); }
    // The names are sorted, so each list can be compared with a fixed expected list.
    QStringList dbFiles() const
    {
        return QDir(m_data.path(QStringLiteral("db"))).entryList(QDir::Files, QDir::Name);
    }
    // Every call writes form.htm again, replacing the last document; that file name is also the
    // fallback database name in the untitled-form test.
    QString document(const QByteArray &html) { return m_docs.write(QStringLiteral("form.htm"), html); }

    TempFolder m_data;
    TempFolder m_docs;
};

// The form is named Feedback and has CRLF line ends. It has two text inputs, a hidden input with a
// value, and a textarea containing only a line break.
const QByteArray FeedbackForm = "<html><body>\r\n"
                                "<form method=\"POST\" action=\"mailto:x@y.com\" name=\"Feedback\">\r\n"
                                "<input type=\"text\" name=\"Address\">\r\n"
                                "<input type=\"text\" name=\"Email\">\r\n"
                                "<input type=\"hidden\" name=\"source\" value=\"web\">\r\n"
                                "<textarea name=\"comments\">\r\n</textarea>\r\n"
                                "</form>\r\n</body></html>\r\n";

// Each row is the field name, its tag and its type, separated by tabs. The textarea's inner line
// break is dropped from its tag, and the hidden input is reported as ordinary text too.
TEST_F(FormCommandsTest, ReadFormPrintsTheTagAndOneLinePerRow)
{
    const CliRun run = cli({QStringLiteral("read-form"), document(FeedbackForm)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "<form method=\"POST\" action=\"mailto:x@y.com\" name=\"Feedback\">\n"
                       "Address\t<input type=\"text\" name=\"Address\">\tOrdinary text\n"
                       "Email\t<input type=\"text\" name=\"Email\">\tOrdinary text\n"
                       "source\t<input type=\"hidden\" name=\"source\" value=\"web\">\tOrdinary text\n"
                       "comments\t<textarea name=\"comments\"></textarea>\tOrdinary text\n");
}

// A document without a form gives exit code 1, with the message on standard error only.
TEST_F(FormCommandsTest, ReadFormWithoutFormSaysSo)
{
    const CliRun run = cli({QStringLiteral("read-form"), document("<html><input name=\"x\"></html>")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "This HTML Document does not contain a form.\n");
    EXPECT_EQ(run.out, "");
}

// 20000 unclosed select tags, about 300,000 bytes of tangled markup, must end in exit code 2 with
// the too-large message rather than a result.
TEST_F(FormCommandsTest, ReadFormOfATangledFormIsAnError)
{
    const CliRun run = cli({QStringLiteral("read-form"),
                            document("<form>" + QByteArray("<select name=a ").repeated(20000) + ">")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, FormTooLargeMessage().toUtf8() + '\n');
}

// Field types may be given as codes or as names in any case: "email address" encodes as 1 and
// "NUMBER" as 2. The generated form has an empty mailto action, maxlength 120 for text and 254 for
// the email field.
TEST_F(FormCommandsTest, NewDatabaseFromScratchWritesDefinitionAndForm)
{
    const CliRun run = cli({QStringLiteral("new-database"), QStringLiteral("Clients"), QStringLiteral("Name:0"),
                         QStringLiteral("Email:email address"), QStringLiteral("Age:NUMBER"),
                         QStringLiteral("Note:7")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(dbFiles(), (QStringList{QStringLiteral("Clients.ddb"), QStringLiteral("Clients.htm")}));
    EXPECT_EQ(TempFolder::read(db(QStringLiteral("Clients.ddb"))),
              EncodeDefinition("Clients", {{"Name", 0}, {"Email", 1}, {"Age", 2}, {"Note", 7}}));
    const QByteArray form = TempFolder::read(db(QStringLiteral("Clients.htm")));
    EXPECT_TRUE(form.startsWith("<form method=\"POST\" action=\"mailto:\" name=\"Clients\">\r\n\r\n"
                                "Name  <input name=\"Name\" size=\"20\" maxlength=\"120\" type=\"text\"><br><br>\r\n"
                                "Email  <input name=\"Email\" size=\"20\" maxlength=\"254\" type=\"email\"><br><br>\r\n"))
        << form.toStdString();
    EXPECT_TRUE(form.endsWith("\r\n</form>\r\n"));
}

// error is matched as a prefix of standard error. The empty prefix in field_with_equals matches
// anything, so that case checks only the exit code, the single line and that no files were
// written.
struct BadArgsCase
{
    const char *name;
    QStringList args;
    const char *error; // the start of the one error line
};

// Lets gtest print a failing case by its label rather than as raw bytes.
void PrintTo(const BadArgsCase &c, std::ostream *os)
{
    *os << c.name;
}

class NewDatabaseRefusalTest : public FormCommandsTest, public testing::WithParamInterface<BadArgsCase> {};

// The placeholders DOC and NOFORM are replaced with the path of a freshly written document. Both
// use form.htm, and only one appears in any case.
TEST_P(NewDatabaseRefusalTest, ExitTwoAndNothingWritten)
{
    QStringList args = GetParam().args;
    for (QString &arg : args)
        if (arg == QLatin1String("DOC"))
            arg = document(FeedbackForm);
        else if (arg == QLatin1String("NOFORM"))
            arg = document("<p>no form</p>");
    const CliRun run = cli(QStringList{QStringLiteral("new-database")} + args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.startsWith(GetParam().error)) << run.err.toStdString();
    // The refusal is exactly one line; no usage text or second message follows.
    EXPECT_EQ(run.err.count('\n'), 1);
    EXPECT_EQ(dbFiles(), QStringList());
}

// The name generator uses each case's label as the test name, so labels must be valid identifiers,
// hence the underscores.
INSTANTIATE_TEST_SUITE_P(
    Cli, NewDatabaseRefusalTest,
    testing::Values(
        BadArgsCase{"unknown_type", {QStringLiteral("A"), QStringLiteral("x:8")}, "Unknown data type '8'"},
        BadArgsCase{"unknown_type_name", {QStringLiteral("A"), QStringLiteral("x:text")}, "Unknown data type 'text'"},
        BadArgsCase{"no_fields", {QStringLiteral("A")}, "Please add at least one Field"},
        BadArgsCase{"duplicate_field",
                    {QStringLiteral("A"), QStringLiteral("x:0"), QStringLiteral("X:1")},
                    "That Name is not unique."},
        BadArgsCase{"field_with_equals", {QStringLiteral("A"), QStringLiteral("a=b:0")}, ""},
        BadArgsCase{"no_form", {QStringLiteral("--from-html"), QStringLiteral("NOFORM")},
                    "This HTML Document does not contain a form."},
        BadArgsCase{"every_field_hidden",
                    {QStringLiteral("--from-html"), QStringLiteral("DOC"), QStringLiteral("--hidden"),
                     QStringLiteral("Address"), QStringLiteral("Email"), QStringLiteral("source"),
                     QStringLiteral("comments")},
                    "You must at least have one Field visible to incoming Form Posts."},
        BadArgsCase{"unknown_email_field",
                    {QStringLiteral("--from-html"), QStringLiteral("DOC"), QStringLiteral("--email"),
                     QStringLiteral("phone")},
                    "The form has no field named 'phone'"}),
    [](const testing::TestParamInfo<BadArgsCase> &info) { return std::string(info.param.name); });

// Phone is not detected as an e-mail field, and without one nothing is created.
TEST_F(FormCommandsTest, NoEmailFieldDetectedIsRefused)
{
    const QString doc = document("<form name=\"F\"><input name=\"Phone\"></form>");
    const CliRun run = cli({QStringLiteral("new-database"), QStringLiteral("--from-html"), doc});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "Please select a Field for the person's e-mail address before choosing to continue.\n");
    EXPECT_EQ(dbFiles(), QStringList());
}

// Detection gives Email type 1 and the hidden source type 7, and the database takes the form's
// name Feedback. The published tag is rewritten with method "post".
TEST_F(FormCommandsTest, FromHtmlUsesTheWizardsDetections)
{
    const CliRun run = cli({QStringLiteral("new-database"), QStringLiteral("--from-html"), document(FeedbackForm)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The title is the form's name; Email wins over Address; the hidden input is not recorded;
    // the published form keeps the document's own action.
    EXPECT_EQ(TempFolder::read(db(QStringLiteral("Feedback.ddb"))),
              EncodeDefinition("Feedback", {{"Address", 0}, {"Email", 1}, {"source", 7}, {"comments", 0}}));
    const QByteArray form = TempFolder::read(db(QStringLiteral("Feedback.htm")));
    EXPECT_TRUE(form.startsWith("<form method=\"post\" action=\"mailto:x@y.com\" name=\"Feedback\">\r\n\r\n"
                                "Address  <input type=\"text\" name=\"Address\"><br><br>\r\n"))
        << form.toStdString();
    EXPECT_TRUE(form.contains("\r\n<input type=\"hidden\" name=\"source\" value=\"web\">\r\n"));

    // The same title again, in another case, is refused with the wizard's words.
    const CliRun again = cli({QStringLiteral("new-database"), QStringLiteral("FEEDBACK"), QStringLiteral("--from-html"),
                           document(FeedbackForm)});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_EQ(again.err, "The Database name 'FEEDBACK' is already in use by another Ostrivane Database. Please "
                         "type an alternate name before continuing.\n");
}

// The second document has no title either, so its database is named "form" after form.htm; both
// databases remain.
TEST_F(FormCommandsTest, FromHtmlWithoutAFormNameTakesThePagesTitleElseItsFileName)
{
    const QByteArray unnamed = "<html><head><title>Garden Club</title></head><body><form action=\"mailto:c@example.org\">"
                               "<input name=\"Email\"></form></body></html>";
    ASSERT_EQ(cli({QStringLiteral("new-database"), QStringLiteral("--from-html"), document(unnamed)}).exitCode, 0);
    QByteArray untitled = unnamed;
    untitled.replace("<title>Garden Club</title>", "");
    ASSERT_EQ(cli({QStringLiteral("new-database"), QStringLiteral("--from-html"), document(untitled)}).exitCode, 0);
    EXPECT_EQ(dbFiles(), (QStringList{QStringLiteral("Garden Club.ddb"), QStringLiteral("Garden Club.htm"),
                                      QStringLiteral("form.ddb"), QStringLiteral("form.htm")}));
}

// --email address makes Address the e-mail field, though its case differs. Once --hidden is given,
// only comments gets type 7, and source, hidden in the HTML, becomes 0.
TEST_F(FormCommandsTest, FromHtmlWithChoicesAndTitle)
{
    const CliRun run = cli({QStringLiteral("new-database"), QStringLiteral("Contacts"), QStringLiteral("--from-html"),
                         document(FeedbackForm), QStringLiteral("--email"), QStringLiteral("address"),
                         QStringLiteral("--hidden"), QStringLiteral("comments")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(TempFolder::read(db(QStringLiteral("Contacts.ddb"))),
              EncodeDefinition("Contacts", {{"Address", 1}, {"Email", 0}, {"source", 0}, {"comments", 7}}));
}

// "orders" matches the existing Orders database; it is refused until --replace is given. The
// replacement is saved under the stored title Orders, and the old record file Orders.dbe is kept,
// unchanged, as Orders.bak.
TEST_F(FormCommandsTest, ReplaceResavesUnderTheStoredTitleAndSetsRecordsAside)
{
    ASSERT_EQ(cli({QStringLiteral("new-database"), QStringLiteral("Orders"), QStringLiteral("Email:1")}).exitCode, 0);
    m_data.write(QStringLiteral("db/Orders.dbe"), "old records");

    const CliRun refused = cli({QStringLiteral("new-database"), QStringLiteral("orders"), QStringLiteral("Email:1"),
                             QStringLiteral("Item:0")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.startsWith("The Database name 'orders' is already in use"));

    const CliRun replaced = cli({QStringLiteral("new-database"), QStringLiteral("orders"), QStringLiteral("Email:1"),
                              QStringLiteral("Item:0"), QStringLiteral("--replace")});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_EQ(dbFiles(),
              (QStringList{QStringLiteral("Orders.bak"), QStringLiteral("Orders.ddb"), QStringLiteral("Orders.htm")}));
    EXPECT_EQ(TempFolder::read(db(QStringLiteral("Orders.bak"))), "old records");
    EXPECT_EQ(TempFolder::read(db(QStringLiteral("Orders.ddb"))), EncodeDefinition("Orders", {{"Email", 1}, {"Item", 0}}));
}

// compile-form accepts the name in any case or with .ddb, printing the stored form unchanged. With
// --page it writes WebPageText of that form, and an unknown name gives exit code 2.
TEST_F(FormCommandsTest, CompileFormPrintsTheFormOrWritesThePage)
{
    ASSERT_EQ(cli({QStringLiteral("new-database"), QStringLiteral("--from-html"), document(FeedbackForm)}).exitCode, 0);
    const QByteArray stored = TempFolder::read(db(QStringLiteral("Feedback.htm")));

    const CliRun printed = cli({QStringLiteral("compile-form"), QStringLiteral("feedback")});
    ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    EXPECT_EQ(printed.out, stored);
    EXPECT_EQ(cli({QStringLiteral("compile-form"), QStringLiteral("Feedback.ddb")}).out, stored);

    const QString page = m_docs.path(QStringLiteral("page.htm"));
    const CliRun written = cli({QStringLiteral("compile-form"), QStringLiteral("Feedback"), QStringLiteral("--page"), page});
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_EQ(TempFolder::read(page), WebPageText(stored, "Feedback"));

    EXPECT_EQ(cli({QStringLiteral("compile-form"), QStringLiteral("Nothing")}).exitCode, 2);
}

TEST_F(FormCommandsTest, ThePageIsHeadedByTheDatabasesTitle)
{
    // A form without a name: its first field's name is no heading for the page.
    const QString doc = document("<form action=\"mailto:x@y.com\"><input name=\"Email\"><input name=\"Size\"></form>");
    ASSERT_EQ(cli({QStringLiteral("new-database"), QStringLiteral("Orders"), QStringLiteral("--from-html"), doc}).exitCode, 0);
    const QString page = m_docs.path(QStringLiteral("page.htm"));
    ASSERT_EQ(cli({QStringLiteral("compile-form"), QStringLiteral("Orders"), QStringLiteral("--page"), page}).exitCode, 0);
    const QByteArray written = TempFolder::read(page);
    EXPECT_TRUE(written.contains("<title>Orders</title>")) << written.toStdString();
    EXPECT_TRUE(written.contains("<h2>Orders</h2>")) << written.toStdString();
}

} // namespace
