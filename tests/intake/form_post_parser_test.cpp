/*
 * Tests ParseFormPost, which matches a mail against the databases saved in the fixture's settings
 * and appends the values as a record to the one chosen. Given an existing log path, it also writes
 * the log header above the mail, with notes on cut values, the record number and the first value.
 * Also covered are PreviewFormPost, which reports the same choice without writing,
 * ReprocessFormPosts, and the settings that pick method and separator. Check boxes and radio
 * groups read from a saved form's HTML become fields that need not occur. Settings, cache and
 * clock are shared across parses in a test, so record numbers grow from one parse to the next.
 */
#include "intake/form_post_parser.h"

#include "intake/form_post_log.h"
#include "intake/optional_fields.h"
#include "common/intake_fixture.h"

#include <QFileInfo>

#include <tuple>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::intake;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::test;

namespace {

using Fields = std::vector<FieldDefinition>;
using Rows = QList<QList<QByteArray>>;

class ParseFormPostTest : public IntakeFixture
{
protected:
    // The helper fails the test on an error result and then returns nullopt too, so in a passing
    // test nullopt means no database matched.
    std::optional<FiledFormPost> parse(const QByteArray &mail, const std::optional<QString> &logPath = std::nullopt)
    {
        Result<std::optional<FiledFormPost>> result = ParseFormPost(settings, cache, mail, logPath, clock);
        EXPECT_TRUE(result.ok()) << result.message().toStdString();
        return result.ok() ? result.value() : std::nullopt;
    }
};

// Lowercase names against capitalised field names, plus a comments value that no field takes.
const QByteArray Post = "From: a@b.example\r\nSubject: form\r\n\r\nname=Ann&city=Paris&comments=Hi\r\n";

TEST_F(ParseFormPostTest, FilesIntoTheDatabaseWhoseFileSortsFirst)
{
    const QString zeta = addDatabase("Zeta", {{"Name", 0}, {"City", 0}});
    // Both fit, yet alpha is picked though 'Z' precedes 'a' in byte order. Values are stored in
    // alpha's own field order (City, Name), record numbers start at 1 and grow by one, and Zeta's
    // record file is never created.
    const QString alpha = addDatabase("alpha", {{"City", 0}, {"Name", 0}});

    std::optional<FiledFormPost> filed = parse(Post);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->databaseName, "alpha");
    EXPECT_EQ(filed->definitionPath, alpha);
    EXPECT_EQ(filed->recordedFields, 2);
    EXPECT_EQ(filed->recordNumber, 1);
    EXPECT_EQ(parse(Post)->recordNumber, 2);
    EXPECT_EQ(records(alpha), (Rows{{"Paris", "Ann"}, {"Paris", "Ann"}}));
    EXPECT_FALSE(QFileInfo::exists(RecordFilePath(zeta)));
}

TEST_F(ParseFormPostTest, FieldsThatAreNotRecordedNeedNotOccur)
{
    // The field of type 7 is not counted among the recorded fields, so it need not occur in the
    // mail and gets no column, while Email, of type 1, is stored.
    const QString db = addDatabase("Clients", {{"Name", 0}, {"Submit", 7}, {"Email", 1}});
    std::optional<FiledFormPost> filed = parse("Subject: x\r\n\r\nName: Ann\r\nEmail: ann@x.example\r\n");
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->recordedFields, 2);
    EXPECT_EQ(records(db), (Rows{{"Ann", "ann@x.example"}}));
}

TEST_F(ParseFormPostTest, ADatabaseWithoutRecordedFieldsNeverMatches)
{
    addDatabase("Buttons", {{"Submit", 7}});
    // With its only field unrecorded, this database requires nothing, and it still never matches,
    // even when the mail names that field.
    EXPECT_FALSE(parse("Subject: x\r\n\r\nSubmit: go\r\n"));
}

TEST_F(ParseFormPostTest, NotAFormPostWritesNothing)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const QString log = settings.mailTempFolder() + QStringLiteral("00000000.msg");
    writeFile(log, "Subject: hello\r\n\r\nJust a note.\r\n");
    // No match writes no record file and leaves the log's bytes alone.
    EXPECT_FALSE(parse("Subject: hello\r\n\r\nJust a note.\r\n", log));
    EXPECT_FALSE(QFileInfo::exists(RecordFilePath(db)));
    EXPECT_EQ(readFile(log), "Subject: hello\r\n\r\nJust a note.\r\n");
}

TEST_F(ParseFormPostTest, LogHeaderOnlyWhenTheFileExists)
{
    addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const QString log = settings.mailTempFolder() + QStringLiteral("00000000.msg");
    writeFile(log, Post);

    std::optional<FiledFormPost> filed = parse(Post, log);
    ASSERT_TRUE(filed);
    EXPECT_TRUE(filed->logHeaderWritten);
    // The header takes the clock's time and date and MessageState Normal, followed by the
    // FiledRecord and FiledFirstValue notes, all above the unchanged mail.
    EXPECT_EQ(readFile(log), "Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: " + clock.timeText()
                                 + "\r\nDateReceived: 16/12/2026\r\nMessageState: Normal\r\n"
                                 + "FiledRecord: 1\r\nFiledFirstValue: Ann\r\n" + Post);

    // A log path that does not exist still lets the post be filed, but no header is written and no
    // file is created; the same holds with no path.
    filed = parse(Post, settings.mailTempFolder() + QStringLiteral("missing.msg"));
    ASSERT_TRUE(filed);
    EXPECT_FALSE(filed->logHeaderWritten);
    EXPECT_FALSE(QFileInfo::exists(settings.mailTempFolder() + QStringLiteral("missing.msg")));
    EXPECT_FALSE(parse(Post, std::nullopt)->logHeaderWritten);
}

TEST_F(ParseFormPostTest, ValuesAreCutTo120Bytes)
{
    const QString db = addDatabase("Notes", {{"Note", 0}});
    // 119 ASCII bytes then a two-byte letter: the cut never splits it.
    const QByteArray value = QByteArray(119, 'n') + "\xC3\xA9" + "tail";
    ASSERT_TRUE(parse("Subject: x\r\n\r\nnote=" + value));
    // Only the bytes before the letter are kept, 119 rather than 120.
    EXPECT_EQ(records(db), (Rows{{QByteArray(119, 'n')}}));
}

TEST_F(ParseFormPostTest, CutValuesAreListedAndNamedInTheLog)
{
    const QString db = addDatabase("Feedback", {{"Name", 0}, {"Message", 0}, {"City", 0}});
    const struct
    {
        const char *name;
        QByteArray body;
        std::vector<std::tuple<int, QByteArray, qsizetype, qsizetype>> cuts; // field, name, from, to
    } cases[] = {
        {"everything fits", "name=Ann&message=" + QByteArray(120, 'm') + "&city=Rome", {}},
        {"one value too long", "name=Ann&message=" + QByteArray(150, 'm') + "&city=Rome", {{1, "Message", 150, 120}}},
        {"two, in field order", "Name: " + QByteArray(121, 'n') + "\r\nMessage: hi\r\nCity: " + QByteArray(200, 'c'),
         {{0, "Name", 121, 120}, {2, "City", 200, 120}}},
        {"a cut before a two-byte letter keeps less", "name=Ann&message=" + QByteArray(119, 'm') + "\xC3\xA9&city=Rome",
         {{1, "Message", 121, 119}}},
    };
    // After n++ in the log name, n equals the record number of the case being filed, since each
    // case files one more record.
    int n = 0;
    for (const auto &c : cases) {
        // Log names are n zero-padded to eight digits.
        const QString log = settings.mailTempFolder() + QStringLiteral("%1.msg").arg(n++, 8, 10, QLatin1Char('0'));
        const QByteArray mail = "Subject: f\r\n\r\n" + c.body + "\r\n";
        writeFile(log, mail);
        const std::optional<FiledFormPost> filed = parse(mail, log);
        ASSERT_TRUE(filed) << c.name;
        // The last case's 119 bytes and two-byte letter make 121 in full, of which 119 are kept.
        ASSERT_EQ(filed->cuts.size(), c.cuts.size()) << c.name;
        QByteArray notes;
        // FiledFirstValue is the stored value of the first field, so when Name itself was cut it
        // is the 120 kept bytes.
        const QByteArray filing = "FiledRecord: " + QByteArray::number(n) + "\r\nFiledFirstValue: "
            + (c.cuts.empty() || std::get<0>(c.cuts[0]) != 0 ? QByteArray("Ann") : QByteArray(120, 'n')) + "\r\n";
        // Each expected cut holds the field index, field name, and full and kept byte counts; each
        // gives one ValueCut line, in field order.
        for (size_t i = 0; i < c.cuts.size(); ++i) {
            const auto &[field, fieldName, from, to] = c.cuts[i];
            EXPECT_EQ(filed->cuts[i].field, field) << c.name;
            EXPECT_EQ(filed->cuts[i].fieldName, fieldName) << c.name;
            EXPECT_EQ(filed->cuts[i].fullBytes, from) << c.name;
            EXPECT_EQ(filed->cuts[i].keptBytes, to) << c.name;
            notes += "ValueCut: " + fieldName + ": cut from " + QByteArray::number(from) + " to " + QByteArray::number(to)
                + " bytes\r\n";
        }
        // The note lines stand between the header and the mail; the header still reads.
        EXPECT_EQ(readFile(log), "Database: Feedback\r\nDatabaseFields: 3\r\nTimeReceived: " + clock.timeText()
                                     + "\r\nDateReceived: 16/12/2026\r\nMessageState: Normal\r\n" + notes + filing + mail)
            << c.name;
        const std::optional<LogHeader> header = ReadLogHeader(log);
        ASSERT_TRUE(header) << c.name;
        EXPECT_EQ((*header)[LogKey::Database], "Feedback") << c.name;
        EXPECT_EQ((*header)[LogKey::MessageState], "Normal") << c.name;
    }
    // The second case's record holds Message cut to exactly 120 bytes.
    EXPECT_EQ(records(db).at(1), (QList<QByteArray>{"Ann", QByteArray(120, 'm'), "Rome"}));
}

// The log names the record the post became, its sender (the e-mail field's value, else the
// mail's From) and its first value; the list reads them from the top of the log, and the mail
// and its cut values read as before.
TEST_F(ParseFormPostTest, TheLogNotesTheRecordTheSenderAndTheFirstValue)
{
    addDatabase("Contacts", {{"Name", 0}, {"Email", 1}, {"Note", 0}});
    addDatabase("Orders", {{"Item", 0}, {"Qty", 0}});
    const struct
    {
        const char *name;
        QByteArray mail;
        QByteArray database;
        qint64 record;
        QByteArray sender;
        QByteArray firstValue;
        qsizetype cuts;
    } cases[] = {
        {"the e-mail field's value", "From: Web Server <www@site.example>\r\nSubject: f\r\n\r\nname=Ann+Lee&email=ann%40x.org&note=hi\r\n",
         "Contacts", 1, "ann@x.org", "Ann Lee", 0},
        {"an empty e-mail value: the From", "From: Bob <bob@y.org>\r\nSubject: f\r\n\r\nname=Bob&email=&note=" + QByteArray(130, 'n') + "\r\n",
         "Contacts", 2, "bob@y.org", "Bob", 1},
        {"no e-mail field: the From, folded", "Subject: f\r\nFrom: \"Carl\"\r\n <carl@z.org>\r\n\r\nitem=Pen&qty=2\r\n", "Orders", 1,
         "carl@z.org", "Pen", 0},
    };
    int n = 0;
    // The sender is Email's decoded value, or else the address in the From header, even when that
    // header is folded onto a second line. Orders numbers its records apart from Contacts, so its
    // first post is record 1. LogMail gives back the mail as received, below the notes, and
    // CutValuesOfLog finds the second case's one cut.
    for (const auto &c : cases) {
        const QString log = settings.mailTempFolder() + QStringLiteral("%1.msg").arg(n++, 8, 10, QLatin1Char('0'));
        writeFile(log, c.mail);
        const std::optional<FiledFormPost> filed = parse(c.mail, log);
        ASSERT_TRUE(filed) << c.name;
        EXPECT_EQ(filed->recordNumber, c.record) << c.name;
        const std::optional<LogSummary> summary = ReadLogSummary(log);
        ASSERT_TRUE(summary) << c.name;
        EXPECT_EQ(summary->header[LogKey::Database], c.database) << c.name;
        EXPECT_EQ(summary->filing.recordNumber, c.record) << c.name;
        EXPECT_EQ(summary->filing.sender, c.sender) << c.name;
        EXPECT_EQ(summary->filing.firstValue, c.firstValue) << c.name;
        EXPECT_EQ(LogMail(readFile(log)), c.mail) << c.name;
        EXPECT_EQ(qsizetype(CutValuesOfLog(settings, log).size()), c.cuts) << c.name;
    }
}

TEST_F(ParseFormPostTest, PreviewShowsTheDatabaseAndValuesAndWritesNothing)
{
    const QString db = addDatabase("Feedback", {{"Name", 0}, {"Submit", 7}, {"Message", 0}});
    ASSERT_TRUE(parse("Subject: f\r\n\r\nname=Bob&message=first\r\n"));
    const QByteArray before = readFile(RecordFilePath(db));

    const std::optional<FormPostPreview> preview =
        PreviewFormPost(settings, "Subject: f\r\n\r\nname=Ann+Lee&message=" + QByteArray(130, 'm') + "\r\n");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->databaseName, "Feedback");
    EXPECT_EQ(preview->definitionPath, db);
    // Only recorded fields appear, so Submit does not.
    EXPECT_EQ(preview->fieldNames, (QList<QByteArray>{"Name", "Message"}));
    EXPECT_EQ(preview->values, (QList<QByteArray>{"Ann Lee", QByteArray(120, 'm')}));
    ASSERT_EQ(preview->cuts.size(), 1u);
    EXPECT_EQ(CutValueText(preview->cuts[0]), "Message: cut from 130 to 120 bytes");
    // The record number the post would get, one past the record already filed, while the record
    // file keeps its bytes.
    EXPECT_EQ(preview->recordNumber, 2);
    EXPECT_EQ(readFile(RecordFilePath(db)), before);

    // A mail that matches nothing gives no preview.
    EXPECT_FALSE(PreviewFormPost(settings, "Subject: hello\r\n\r\nJust a note.\r\n"));
}

TEST_F(ParseFormPostTest, TheMethodAndSeparatorComeFromTheSettings)
{
    const QString db = addDatabase("Clients", {{"Name", 0}});
    settings.ParserMethod = 3;
    settings.ValueSeparator = "-";
    // With method 3 and "-" as separator, "Name: Ann" no longer matches and only "Name - Ann"
    // does.
    EXPECT_FALSE(parse("Subject: x\r\n\r\nName: Ann\r\n"));
    ASSERT_TRUE(parse("Subject: x\r\n\r\nName - Ann\r\n"));
    EXPECT_EQ(records(db), (Rows{{"Ann"}}));
}

TEST_F(ParseFormPostTest, ReprocessFilesALogAgainAndLeavesItAsItWas)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const QString log = settings.formPostsFolder() + QStringLiteral("00000000.msg");
    // The header's own "Database" key must not be read as a form field.
    writeFile(log, "Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: t\r\nDateReceived: d\r\nMessageState: Normal\r\n"
                   "Message-ID: <1@x>\r\nSubject: f\r\n\r\nname=Ann&city=Rome\r\n");
    const QByteArray before = readFile(log);
    // The count is per path given, so the repeated path files its mail twice, and the log keeps
    // its bytes.
    EXPECT_EQ(ReprocessFormPosts({log, log}, settings, cache, clock), 2);
    EXPECT_EQ(records(db), (Rows{{"Ann", "Rome"}, {"Ann", "Rome"}}));
    EXPECT_EQ(readFile(log), before);
}

} // namespace

namespace {

// A subscription form: a text box, an address, a "newsletter" check box and a radio group.
const QByteArray SubscribeForm = "<form method=\"post\" action=\"mailto:shop@example.com\">\r\n"
                                 "Name: <input type=\"text\" name=\"Name\">\r\n"
                                 "<INPUT NAME=Email TYPE=text>\r\n"
                                 "<input type='CheckBox' name='newsletter' value='yes'>\r\n"
                                 "<input type=radio name=\"Plan\" value=\"a\"> <input type=radio name=\"Plan\" value=\"b\">\r\n"
                                 "<input type=\"submit\" value=\"Send\"></form>\r\n";

// One subscription post: the method to set, and whether it should be filed.
struct OptionalCase
{
    const char *label;
    int method;
    QByteArray body;
    bool filed;
    QList<QByteArray> values; // Name, Email, Newsletter, Plan
};

} // namespace

TEST_F(ParseFormPostTest, UntickedCheckBoxesAndRadioGroupsNeedNotOccur)
{
    const QString db = addDatabase("Subscribers", {{"Name", 0}, {"Email", 1}, {"Newsletter", 0}, {"Plan", 0}});
    // Saving the form's HTML with the structure is what makes the box and the radio group
    // optional; the form names the box "newsletter" while the field is "Newsletter".
    ASSERT_TRUE(SaveStructure(settings.databasesFolder(), "Subscribers",
                              {{"Name", 0}, {"Email", 1}, {"Newsletter", 0}, {"Plan", 0}}, SubscribeForm)
                    .ok());
    // An optional field left out is stored as an empty value. Email, a text field, is still
    // required, so the last case is not filed.
    const OptionalCase cases[] = {
        {"mailto, Auto", 0, "Name=Ann&Email=ann%40x.example&Plan=b\r\n", true, {"Ann", "ann@x.example", "", "b"}},
        {"mailto, Method 1", 1, "Name=Ann&Email=ann%40x.example\r\n", true, {"Ann", "ann@x.example", "", ""}},
        {"FormMail, Method 2", 2, "Name: Ann\r\nEmail: ann@x.example\r\n", true, {"Ann", "ann@x.example", "", ""}},
        {"FormMail, Auto", 0, "Name: Ann\r\nEmail: ann@x.example\r\nPlan: a\r\n", true, {"Ann", "ann@x.example", "", "a"}},
        {"variant, Method 3", 3, "Name : Ann\r\nEmail : ann@x.example\r\n", true, {"Ann", "ann@x.example", "", ""}},
        {"Geocities, Method 4", 4, "(Name) Ann\r\n(Email) ann@x.example\r\n", true, {"Ann", "ann@x.example", "", ""}},
        {"a ticked box is filed", 2, "Name: Ann\r\nEmail: a@x.example\r\nNewsletter: yes\r\n", true, {"Ann", "a@x.example", "yes", ""}},
        {"a text field is still needed", 0, "Name=Ann&Newsletter=yes&Plan=a\r\n", false, {}},
    };
    for (const OptionalCase &c : cases) {
        settings.ParserMethod = c.method;
        // Each case starts from no record file and a cleared cache, so its one record is the only
        // row.
        QFile::remove(RecordFilePath(db));
        cache.clear();
        const std::optional<FiledFormPost> filed = parse("From: a@b.example\r\nSubject: form\r\n\r\n" + c.body);
        EXPECT_EQ(filed.has_value(), c.filed) << c.label;
        if (c.filed) {
            EXPECT_EQ(records(db), Rows{c.values}) << c.label;
        }
    }
}

TEST_F(ParseFormPostTest, ADatabaseOfOnlyOptionalFieldsNeedsOneOfThem)
{
    const QByteArray form = "<form><input type=checkbox name=Tea><input type=checkbox name=Coffee></form>";
    const QString db = addDatabase("Drinks", {{"Tea", 0}, {"Coffee", 0}});
    ASSERT_TRUE(SaveStructure(settings.databasesFolder(), "Drinks", {{"Tea", 0}, {"Coffee", 0}}, form).ok());
    // A database of only optional fields still needs one of them in the mail: a plain note matches
    // nothing, while Coffee alone is filed with Tea empty.
    EXPECT_FALSE(parse("Subject: lunch\r\n\r\nSee you at noon.\r\n"));
    EXPECT_TRUE(parse("Subject: form\r\n\r\nCoffee=yes\r\n"));
    EXPECT_EQ(records(db), (Rows{{"", "yes"}}));
}

TEST(OptionalFieldNames, CheckBoxesAndRadioButtonsOnly)
{
    const struct
    {
        const char *label;
        QByteArray html;
        QList<QByteArray> optional;
    } cases[] = {
        {"the subscription form", SubscribeForm, {"newsletter", "Plan"}},
        {"no form", "", {}},
        {"a name also on a text box is needed", "<input type=checkbox name=a><input name=A>", {}},
        {"a hidden value is needed", "<input type=hidden name=h><select name=s></select><textarea name=t>", {}},
        {"a commented-out box", "<!-- <input type=checkbox name=x> --><input type=radio name=y>", {"y"}},
        {"a '>' inside a quoted value", "<input value=\"a>b\" type=\"checkbox\" name=\"c\">", {"c"}},
    };
    // Check-box and radio names are listed once each, in order of appearance, whatever the case or
    // quoting of type and name. A name also used by another input, matched ignoring case, is
    // dropped, and hidden inputs, selects and text areas are never optional. Commented-out inputs
    // are ignored, and a '>' inside a quoted value does not end the tag.
    for (const auto &c : cases)
        EXPECT_EQ(OptionalFieldNames(c.html), c.optional) << c.label;
}
