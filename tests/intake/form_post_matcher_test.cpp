/*
 * Tests FormPostMatcher, which takes databases as candidates in the order they are added, each
 * with its field names. It reports the first candidate all of whose fields a mail yields, together
 * with the decoded values. Method 1 reads mailto pairs such as "name=value&", 2 reads lines "Name:
 * value", 3 reads "Name : value" and 4 reads "(Name) value". Method 0 tries them in turn, and the
 * separator is configurable. FieldNameIndex's one-pass scan is checked against plain per-pattern
 * searches over random texts, and nearestMiss is checked after a failed match.
 */
#include "intake/form_post_matcher.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::intake;

namespace {

// Candidate indices as makeMatcher adds them; None marks a case where no match is expected.
enum Db { None = -1, Clients = 0, Cities = 1 };

struct MatchCase
{
    const char *label;
    int method;
    QByteArray text;
    int database;
    QList<QByteArray> values;
    // The value separator for the line patterns, the colon unless a case says otherwise.
    QByteArray separator = ":";
};

// Clients (Name, City) is tried before Cities (City); Empty has no recorded field.
FormPostMatcher makeMatcher(int method, const QByteArray &separator)
{
    FormPostMatcher m(method, separator);
    m.addCandidate(QStringLiteral("/db/Clients.ddb"), "Clients", {"Name", "City"});
    m.addCandidate(QStringLiteral("/db/Cities.ddb"), "Cities", {"City"});
    // A candidate with no fields never matches, so a mail in which no field is found matches
    // nothing rather than this one.
    m.addCandidate(QStringLiteral("/db/Empty.ddb"), "Empty", {});
    return m;
}

const QByteArray Head = "From: a@b.example\r\nSubject: form\r\n\r\n";
// 130 bytes, ten over the 120-byte limit on a value.
const QByteArray LongValue(130, 'v');

TEST(ParseFormPostMatching, Table)
{
    // For mailto, '+' becomes a space and %XX is decoded, a bad escape giving byte 0; "=3D" reads
    // as "=", a soft break "=\r\n" is dropped and trailing '=' are lost. A name is found ignoring
    // case, as the end of a longer name, and at its first occurrence even in the headers. A value
    // ends at '&' or an empty line, a plain line break inside it is dropped, and it is cut to 120
    // bytes.
    const MatchCase cases[] = {
        {"mailto with Auto", 0, Head + "name=Ann+Lee&city=x%41y&comments=Hi\r\n", Clients, {"Ann Lee", "xAy"}},
        {"mailto with Method 1", 1, Head + "name=Ann+Lee&city=x%41y&comments=Hi\r\n", Clients, {"Ann Lee", "xAy"}},
        {"mailto not tried by Method 2", 2, Head + "name=Ann&city=Paris\r\n", None, {}},
        {"escaped percent", 1, Head + "name=100%25&city=a+b%2Bc", Clients, {"100%", "a b+c"}},
        {"bad escape gives code 0", 1, Head + "name=x%zz&city=c", Clients, {QByteArray("x\0", 2), "c"}},
        {"quoted-printable equals", 0, Head + "name=3DAnn&city=3DParis\r\n", Clients, {"Ann", "Paris"}},
        {"soft line break inside a value", 0, Head + "name=An=\r\nn&city=Paris\r\n", Clients, {"Ann", "Paris"}},
        {"trailing equals lost", 1, Head + "name=Ann=&city=Paris==\r\n", Clients, {"Ann", "Paris"}},
        {"found as the end of a longer name", 1, Head + "username=bob&city=Rome", Clients, {"bob", "Rome"}},
        {"first occurrence in the headers", 1, "X-Name=hdr\r\n\r\nname=Ann&city=Rome", Clients, {"hdr", "Rome"}},
        {"name search ignores case", 1, Head + "NAME=Ann&City=Rome", Clients, {"Ann", "Rome"}},
        {"last value stops at the empty line", 1, Head + "name=Ann&city=Paris\r\n\r\nFrom x\r\nSubject: next\r", Clients,
         {"Ann", "Paris"}},
        {"wrapped value joins", 1, Head + "name=Ann\r\nLee&city=Rome", Clients, {"AnnLee", "Rome"}},
        {"value over 120 bytes cut", 1, Head + "name=" + LongValue + "&city=Rome", Clients, {QByteArray(120, 'v'), "Rome"}},
        {"formmail with Method 2", 2, Head + "Name: Ann\r\nCity: Paris\r\n", Clients, {"Ann", "Paris"}},
        {"formmail with Auto", 0, Head + "Name: Ann\r\nCity: Paris\r\n", Clients, {"Ann", "Paris"}},
        {"formmail not found by Method 3", 3, Head + "Name: Ann\r\nCity: Paris\r\n", None, {}},
        {"variant with Method 3", 3, Head + "Name : Ann\r\nCity : Paris\r\n", Clients, {"Ann", "Paris"}},
        {"variant with Auto", 0, Head + "Name : Ann\r\nCity : Paris\r\n", Clients, {"Ann", "Paris"}},
        {"variant not found by Method 2", 2, Head + "Name : Ann\r\nCity : Paris\r\n", None, {}},
        {"geocities with Method 4", 4, Head + "(Name) Ann\r\n(City) Paris\r\n", Clients, {"Ann", "Paris"}},
        {"geocities with Auto", 0, Head + "(Name) Ann\r\n(City) Paris\r\n", Clients, {"Ann", "Paris"}},
        {"geocities not found by Method 1", 1, Head + "(Name) Ann\r\n(City) Paris\r\n", None, {}},
        {"Auto prefers formmail over variant and geocities", 0,
         Head + "(City) G\r\nCity : V\r\nCity: F\r\nName: Ann\r\n", Clients, {"Ann", "F"}},
        {"Auto prefers variant over geocities", 0, Head + "(City) G\r\nCity : V\r\nName: Ann\r\n", Clients, {"Ann", "V"}},
        {"Auto tries mailto first", 0, Head + "Name: Line\r\nCity: Line\r\nname=Mail&city=Mail", Clients,
         {"Mail", "Mail"}},
        {"Auto falls back to lines when a mailto name is missing", 0, Head + "name=Mail\r\nName: Ann\r\nCity: Rome\r\n",
         Clients, {"Ann", "Rome"}},
        {"trailing separator lost", 2, Head + "Name: Ann:\r\nCity: Paris::\r\n", Clients, {"Ann", "Paris"}},
        {"line value runs to the end of the text", 2, Head + "Name: Ann\r\nCity: Paris", Clients, {"Ann", "Paris"}},
        {"line pattern needs a line feed before the name", 2, "City: Paris\r\nName: Ann\r\n", None, {}},
        {"line name ignores case", 2, Head + "NAME: Ann\r\ncity: Paris\r\n", Clients, {"Ann", "Paris"}},
        {"separator ignores case", 2, Head + "Name x Ann\r\nCity X Paris\r\n", Clients, {"x Ann", "X Paris"}, " "},
        {"own separator", 2, Head + "Name= Ann\r\nCity= Paris\r\n", Clients, {"Ann", "Paris"}, "="},
        {"the first matching database wins", 0, Head + "City: Paris\r\nName: Ann\r\n", Clients, {"Ann", "Paris"}},
        {"a later database when the first lacks a field", 0, Head + "City: Paris\r\n", Cities, {"Paris"}},
        {"bare line feeds read as line breaks", 2, "Subject: f\n\nName: Ann\nCity: Paris\n", Clients, {"Ann", "Paris"}},
        {"an ordinary mail", 0, Head + "Hello, see you in Paris.\r\n", None, {}},
        {"unknown method matches nothing", 7, Head + "Name: Ann\r\nCity: Paris\r\n", None, {}},
    };
    // Line patterns need a line feed before the name, compare the separator ignoring case, lose
    // trailing separators and may run to the text's end. Auto takes mailto first and falls back to
    // lines when a mailto field is missing, preferring FormMail over the variant and the variant
    // over Geocities. Each case gets a fresh matcher built with its own method and separator.
    for (const MatchCase &c : cases) {
        FormPostMatcher matcher = makeMatcher(c.method, c.separator);
        const std::optional<FormPostMatch> got = matcher.match(c.text);
        if (c.database == None) {
            EXPECT_FALSE(got.has_value()) << c.label;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.label;
        // candidate is the index in addCandidate order, and values come in that candidate's field
        // order.
        EXPECT_EQ(got->candidate, c.database) << c.label;
        EXPECT_EQ(got->values, c.values) << c.label;
    }
}

TEST(ParseFormPostMatching, OnlyThe301FirstDatabasesTakePart)
{
    FormPostMatcher m(0, ":");
    // The candidates fill the limit, so the extra one below is not taken: candidateCount stays at
    // the limit and its field is never matched.
    for (int i = 0; i < MaxFormPostCandidates; ++i)
        m.addCandidate(QStringLiteral("/db/%1.ddb").arg(i), "db", {"f" + QByteArray::number(i)});
    m.addCandidate(QStringLiteral("/db/late.ddb"), "late", {"late"});
    EXPECT_EQ(m.candidateCount(), MaxFormPostCandidates);
    EXPECT_FALSE(m.match("\r\nlate: x\r\n").has_value());
    // The leading CR LF gives the line pattern its line feed; f300 belongs to the last accepted
    // candidate, index 300.
    EXPECT_EQ(m.match("\r\nf300: x\r\n")->candidate, 300);
}

// The one-pass scan must report exactly what a search per name and pattern reports.
qsizetype naiveFind(const QByteArray &text, const QByteArray &pattern)
{
    // Lowercasing both sides makes this a case-insensitive first-occurrence search that gives -1
    // when absent.
    return text.toLower().indexOf(pattern.toLower());
}

// A line feed after the first byte without a carriage return before it.
bool naiveBareLineFeed(const QByteArray &text)
{
    // Starting at index 1 leaves out a line feed at the very start, which has no byte before it.
    for (qsizetype at = text.indexOf('\n', 1); at >= 0; at = text.indexOf('\n', at + 1))
        if (text[at - 1] != '\r')
            return true;
    return false;
}

TEST(FieldNameIndex, AgreesWithOneSearchPerNameAndPattern)
{
    // Names of one byte up to beyond a vector's width, and separators of letters (either case).
    const QList<QByteArray> names = {"name",     "Name2", "e", "city", "CITY x", "a)b", "", "username", "x(y", "ame",
                                     "contact_time_of_the_day"};
    // Whole names and separators among the bytes, so that long texts hold their patterns too.
    const QList<QByteArray> pieces = {"n", "a", "m", "e", "N", "A", "M", "E", "2", "c", "i", "t", "y", "C", "I", "T",
                                      "Y", "x", "X", "(", ")", "=", ":", "\r", "\n", " ", "&", "b", "u", "s", "r",
                                      "\r\n", "\n", "\r\nname", "\ncity", "CONTACT_time_of_the_day", "username"};
    // A fixed seed gives every run the same texts.
    QRandomGenerator random(20261216);
    for (const QByteArray &separator : {QByteArray(":"), QByteArray("::"), QByteArray(), QByteArray("x"), QByteArray("X:")}) {
        // The separators include an empty one and ones with letters, whose case must not matter.
        FieldNameIndex index(separator);
        std::vector<int> ids;
        for (const QByteArray &n : names)
            ids.push_back(index.add(n));
        // A name that differs only in case returns the id already given.
        EXPECT_EQ(index.add("NAME"), ids[0]);
        std::vector<PatternHits> hits;
        for (int round = 0; round < 600; ++round) {
            QByteArray text;
            // One round in three allows up to 399 bytes, the others fewer than 120.
            const int length = random.bounded(round % 3 == 0 ? 400 : 120);
            while (text.size() < length)
                text += pieces[random.bounded(int(pieces.size()))];
            // scan fills hits by id and returns whether the text holds a bare line feed.
            const bool bare = index.scan(text, hits);
            EXPECT_EQ(bare, naiveBareLineFeed(text)) << text.toStdString();
            for (int i = 0; i < names.size(); ++i) {
                const QByteArray &n = names[i];
                const PatternHits &h = hits[size_t(ids[size_t(i)])];
                // mailtoEquals is the position of the '=' after the name, that is, the match's
                // start plus the name's length. formMail and variant are the positions of the line
                // feed before the name, and geocities that of '('. Each is -1 when absent.
                const qsizetype mailto = naiveFind(text + '&', n + '=');
                EXPECT_EQ(h.mailtoEquals, mailto < 0 ? -1 : mailto + n.size()) << text.toStdString() << " / " << n.toStdString();
                EXPECT_EQ(h.formMail, naiveFind(text, '\n' + n + separator)) << text.toStdString() << " / " << n.toStdString();
                EXPECT_EQ(h.variant, naiveFind(text, '\n' + n + ' ' + separator)) << text.toStdString() << " / " << n.toStdString();
                EXPECT_EQ(h.geocities, naiveFind(text, '(' + n + ')')) << text.toStdString() << " / " << n.toStdString();
            }
        }
    }
}

} // namespace

// For a mail that is filed nowhere: the database it came nearest to and the fields it lacked, so
// the user sees why a post stayed on the server.
TEST(ParseFormPostMatching, TheNearestMissNamesTheDatabaseAndTheFieldsItLacked)
{
    struct Case
    {
        const char *label;
        int method;
        QByteArray text;
        QByteArray database; // empty: no database came near
        std::vector<QByteArray> missing;
    };
    // Clients lacks only City, while Orders lacks all three of its fields, City included, so
    // Clients is named; the mail's Email plays no part. When no field of any candidate is found,
    // as with a mailto text read by method 2 or a plain note, there is no near miss.
    const Case cases[] = {
        {"mailto without City", 0, Head + "Name=Ann&Email=a%40b.example\r\n", "Clients", {"City"}},
        {"FormMail lines without City", 0, Head + "Name: Ann\r\nEmail: a@b.example\r\n", "Clients", {"City"}},
        {"mailto read by FormMail only", 2, Head + "Name=Ann\r\n", "", {}},
        {"no field at all", 0, Head + "See you at noon.\r\n", "", {}},
    };
    for (const Case &c : cases) {
        FormPostMatcher matcher(c.method, ":");
        matcher.addCandidate(QStringLiteral("/db/Orders.ddb"), "Orders", {"Order", "Item", "City"});
        matcher.addCandidate(QStringLiteral("/db/Clients.ddb"), "Clients", {"Name", "City"});
        ASSERT_FALSE(matcher.match(c.text).has_value()) << c.label;
        const std::optional<NearMiss> miss = matcher.nearestMiss();
        EXPECT_EQ(miss.has_value(), !c.database.isEmpty()) << c.label;
        if (miss) {
            EXPECT_EQ(miss->name, c.database) << c.label;
            EXPECT_EQ(miss->missing, c.missing) << c.label;
        }
    }
}
