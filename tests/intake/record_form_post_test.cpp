/*
 * Tests how a record's possibly shortened value is traced back to the logged form post it was
 * filed from. MayBeCutValue judges from a stored value's byte length alone whether the parser may
 * have cut it, and a second test checks that every cut the matcher really makes falls in that
 * range. The fixture files mails through ParseFormPost. FindRecordFormPost then searches the logs
 * of the database for one whose values agree with the record, reporting the full posted value,
 * whether it was cut, how the values agreed and how many other full values would also fit.
 */
#include "intake/record_form_post.h"

#include "intake/form_post_matcher.h"
#include "intake/form_post_parser.h"
#include "common/intake_fixture.h"

#include <QFile>

#include <algorithm>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::intake;
using namespace ostrivane::store;
using namespace ostrivane::testing;
using namespace ostrivane::test;

namespace {

// A value the parser keeps only the first 120 bytes of, and one that fits exactly.
const QByteArray LongCity = "Llanfairpwllgwyngyll " + QByteArray(110, 'g') + " tail one";
// LongCity is 21 + 110 + 9 = 140 bytes, so its first 120 bytes end inside the run of 'g'.
// OtherTail differs only after that point, so both cut to the same 120 bytes and only the logged
// whole value tells them apart.
const QByteArray OtherTail = "Llanfairpwllgwyngyll " + QByteArray(110, 'g') + " tail two";
// Exactly 120 bytes: stored uncut, yet the same length as a cut value.
const QByteArray ExactCity = QByteArray(120, 'e');

// ---- Which stored lengths may be the parser's cut ----

struct CutCase
{
    const char *name;
    QByteArray stored;
    bool mayBeCut;
};

// Lets gtest name a failing parameter by its label instead of dumping its bytes.
void PrintTo(const CutCase &c, std::ostream *out)
{
    *out << c.name;
}

class MayBeCutValueTest : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(MayBeCutValueTest, MarksTheLengthsTheParserCutsTo)
{
    EXPECT_EQ(MayBeCutValue(GetParam().stored), GetParam().mayBeCut);
}

// Only 117 to 120 bytes count as a possible cut. The parser keeps at most 120 bytes and does not
// split a character of up to four bytes, so it may stop as much as three bytes short. A value of
// 121 bytes or more can only have been typed.
INSTANTIATE_TEST_SUITE_P(Lengths, MayBeCutValueTest,
                         ::testing::Values(CutCase{"empty", "", false}, CutCase{"short", "Paris", false},
                                           CutCase{"116", QByteArray(116, 'a'), false},
                                           CutCase{"117", QByteArray(117, 'a'), true},
                                           CutCase{"119", QByteArray(119, 'a'), true},
                                           CutCase{"120", QByteArray(120, 'a'), true},
                                           CutCase{"121 typed", QByteArray(121, 'a'), false},
                                           CutCase{"124 typed", QByteArray(124, 'a'), false}),
                         [](const auto &info) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so a label such as "121 typed" becomes "121_typed".
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Whatever the parser cuts, at any character boundary, is marked.
TEST(MayBeCutValue, EveryValueTheParserCutsIsMarked)
{
    const QByteArray e = "\xC3\xA9";          // two bytes
    const QByteArray euro = "\xE2\x82\xAC";   // three
    const QByteArray face = "\xF0\x9F\x98\x80"; // four
    const struct
    {
        QByteArray city;
        qsizetype kept;
    } cases[] = {
        {QByteArray(130, 'g'), 120},
        {QByteArray(119, 'a') + e + "more", 119},
        {QByteArray(118, 'a') + euro + "more", 118},
        {QByteArray(117, 'a') + face + "more", 117},
        {QByteArray(119, 'a') + face + "more", 119},
        {QByteArray(60, 'a') + e.repeated(40), 120},
    };
    // Traced: 118 'a' plus a three-byte character would end at byte 121, so the whole character is
    // dropped and 118 bytes stay. 60 'a' plus two-byte characters reach exactly 120 after thirty
    // of them, so 120 bytes stay.
    for (const auto &c : cases) {
        // A fresh matcher for each case, with one candidate database whose third field, City,
        // takes the long value.
        FormPostMatcher matcher(int(ParserMethodKind::Auto), ":");
        matcher.addCandidate(QStringLiteral("/x/Orders.ddb"), "Orders", {"Name", "Email", "City"});
        const std::optional<FormPostMatch> match = matcher.match(mailtoPost("Ann", "ann%40example.org", c.city));
        ASSERT_TRUE(match);
        const QByteArray kept = match->values.at(2);
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_TRUE(MayBeCutValue(kept)) << kept.size();
    }
}

// ---- Finding the post a record was filed from ----

class RecordFormPostTest : public IntakeFixture
{
protected:
    void SetUp() override { orders = addDatabase("Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}}); }

    // File a mail as a check does: the log written, then its header; the log's path.
    QString file(const QByteArray &mail)
    {
        // An eight-digit, zero-padded counter names each log, so paths.at(i) in the parameterised
        // test is the log of the i-th post.
        const QString log = settings.formPostsFolder() + QStringLiteral("%1.msg").arg(logs++, 8, 10, QLatin1Char('0'));
        writeFile(log, mail);
        // Every post here must file; a failure shows at this point instead of as an unexplained
        // miss in find().
        const Result<std::optional<FiledFormPost>> filed = ParseFormPost(settings, cache, mail, log, clock);
        EXPECT_TRUE(filed.ok() && filed.value());
        return log;
    }

    // Defaults to the Orders database and its City field, index 2 of the record's values.
    std::optional<RecordPostFound> find(const QList<QByteArray> &values, int field = 2, const QString &definition = {})
    {
        return FindRecordFormPost(settings, {definition.isEmpty() ? orders : definition, values, field});
    }

    QString orders;
    int logs = 0;
};

struct FindCase
{
    const char *name;
    QList<QByteArray> posts;     // FormMail when starting with "F:", else mailto (Name, Email, City)
    int parserMethodNow;
    QList<QByteArray> record;    // the record's values; "=r1" takes record 1 as filed
    int expectedLog;             // -1: none found
    QByteArray whole;
    bool cut;
    RecordPostAgreement agreement;
    int otherWholeValues;
};

void PrintTo(const FindCase &c, std::ostream *out)
{
    *out << c.name;
}

class FindRecordFormPostTest : public RecordFormPostTest, public ::testing::WithParamInterface<FindCase>
{
};

TEST_P(FindRecordFormPostTest, FindsTheLogWhoseValuesAreTheRecords)
{
    const FindCase &c = GetParam();
    QStringList paths;
    for (const QByteArray &post : c.posts) {
        const QList<QByteArray> v = post.mid(post.startsWith("F:") ? 2 : 0).split('|');
        paths << file(post.startsWith("F:") ? formMailPost(v.at(0), v.at(1), v.at(2)) : mailtoPost(v.at(0), v.at(1), v.at(2)));
    }
    // Set only after filing, so a log parsed under one method is looked up while another is
    // current.
    settings.ParserMethod = c.parserMethodNow;
    const std::optional<RecordPostFound> found = find(c.record);
    if (c.expectedLog < 0) {
        // The message is streamed only when the expectation fails, so found is dereferenced only
        // when it holds a value.
        EXPECT_FALSE(found) << found->logPath.toStdString();
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->logPath, paths.at(c.expectedLog));
    // A cut of false means the record holds the same bytes as the log, as in
    // a_value_that_fitted_exactly.
    EXPECT_EQ(found->whole, c.whole);
    EXPECT_EQ(found->cut, c.cut);
    EXPECT_EQ(found->agreement, c.agreement);
    // Counts differing full values among other matching logs: 1 when a second post has another
    // tail, 0 when the same post was filed twice.
    EXPECT_EQ(found->otherWholeValues, c.otherWholeValues);
}

const QByteArray AnnMail = "ann%40example.org";
const QByteArray Ann = "ann@example.org";
// In all_values_beat_field_and_email, Bob's post shares Ann's email and cuts to this same City,
// but only Ann's agrees on every value, so log 1 wins.
const QByteArray Cut = LongCity.left(120);

// In saved_through_the_view_spaces_dropped the '+' posts a leading space, so the whole is " " +
// LongCity while the record keeps 119 bytes, still in the may-be-cut range. When two logs match
// equally, the first one filed is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindRecordFormPostTest,
    ::testing::Values(
        FindCase{"filed_and_unchanged", {"Bob|bob%40example.org|Rome", "Ann|" + AnnMail + "|" + LongCity}, 0,
                 {"Ann", Ann, Cut}, 1, LongCity, true, RecordPostAgreement::AllValues, 0},
        FindCase{"name_edited_since", {"Ann|" + AnnMail + "|" + LongCity}, 0, {"Ann Lee", Ann, Cut}, 0, LongCity, true,
                 RecordPostAgreement::FieldAndEmail, 0},
        FindCase{"saved_through_the_view_spaces_dropped", {"Ann|" + AnnMail + "|+" + LongCity}, 0, {"Ann", Ann, Cut.left(119)}, 0,
                 " " + LongCity, true, RecordPostAgreement::AllValues, 0},
        FindCase{"email_edited_as_well", {"Ann|" + AnnMail + "|" + LongCity}, 0, {"Ann Lee", "ann@example.net", Cut}, -1, {},
                 false, RecordPostAgreement::AllValues, 0},
        FindCase{"typed_value_of_the_same_length", {"Ann|" + AnnMail + "|" + LongCity}, 0, {"Ann", Ann, QByteArray(120, 'x')},
                 -1, {}, false, RecordPostAgreement::AllValues, 0},
        FindCase{"a_value_that_fitted_exactly", {"Ann|" + AnnMail + "|" + ExactCity}, 0, {"Ann", Ann, ExactCity}, 0, ExactCity,
                 false, RecordPostAgreement::AllValues, 0},
        FindCase{"filed_under_another_method", {"F:Ann|" + Ann + "|" + LongCity}, 1, {"Ann", Ann, Cut}, 0, LongCity, true,
                 RecordPostAgreement::AllValues, 0},
        FindCase{"all_values_beat_field_and_email",
                 {"Bob|" + AnnMail + "|" + OtherTail, "Ann|" + AnnMail + "|" + LongCity}, 0, {"Ann", Ann, Cut}, 1, LongCity,
                 true, RecordPostAgreement::AllValues, 0},
        FindCase{"two_posts_alike_with_different_tails",
                 {"Ann|" + AnnMail + "|" + OtherTail, "Ann|" + AnnMail + "|" + LongCity}, 0, {"Ann", Ann, Cut}, 0, OtherTail,
                 true, RecordPostAgreement::AllValues, 1},
        FindCase{"the_same_post_filed_twice", {"Ann|" + AnnMail + "|" + LongCity, "Ann|" + AnnMail + "|" + LongCity}, 0,
                 {"Ann", Ann, Cut}, 0, LongCity, true, RecordPostAgreement::AllValues, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RecordFormPostTest, OnlyLogsNamingTheDatabaseAreRead)
{
    // The same post in a log of another database (its header says so) is not this record's.
    const QString log = file(mailtoPost("Ann", "ann%40example.org", LongCity));
    // Only the header line changes to name another database; the post itself stays the same.
    QByteArray text = readFile(log);
    text.replace("Database: Orders", "Database: Clients");
    writeFile(log, text);
    EXPECT_FALSE(find({"Ann", "ann@example.org", LongCity.left(120)}));
}

// Notes has no type-1 field. Its record still agrees with a log on the cut field alone, even
// though its Topic, Hello, differs from the posted Hi.
TEST_F(RecordFormPostTest, ADatabaseWithoutAnEmailFieldAgreesOnTheFieldAlone)
{
    const QString notes = addDatabase("Notes", {{"Topic", 0}, {"Text", 0}});
    const QString log = file("Subject: x\r\n\r\nTopic=Hi&Text=" + LongCity + "\r\n");
    // Field 1 is Text, the value the parser cut to 120 bytes.
    const std::optional<RecordPostFound> found = find({"Hello", LongCity.left(120)}, 1, notes);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->logPath, log);
    EXPECT_EQ(found->whole, LongCity);
    EXPECT_EQ(found->agreement, RecordPostAgreement::FieldOnly);
}

TEST_F(RecordFormPostTest, NothingForARecordThatDoesNotFitTheDefinitionOrACancelledSearch)
{
    file(mailtoPost("Ann", "ann%40example.org", LongCity));
    const QList<QByteArray> record = {"Ann", "ann@example.org", LongCity.left(120)};
    EXPECT_TRUE(find(record));
    // Two values for a three-field definition, and then field index 3 past the last value, each
    // give no result.
    EXPECT_FALSE(find(record.mid(0, 2)));
    EXPECT_FALSE(find(record, 3));
    // Set before the call, so the search returns nothing even though the same record was just
    // found.
    const std::atomic_bool cancelled{true};
    EXPECT_FALSE(FindRecordFormPost(settings, {orders, record, 2}, &cancelled));
}

} // namespace

