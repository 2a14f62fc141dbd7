/*
 * Checks the byte-level cleaning of form values: percent decoding, the value after an '=' in a
 * mail body, the value on a 'Name: value' line, and the adding of carriage returns to bare line
 * feeds. Each row carries a label, so a failing row names itself. MailtoValue is also compared
 * with CleanedStepByStep, a slow restatement of its rule, on random short texts.
 */
#include "foundation/text_helpers.h"
#include "intake/form_post_values.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::intake;

namespace {

struct DecodeCase
{
    const char *label;
    QByteArray in;
    QByteArray out;
};

TEST(DecodePercentEscapes, Table)
{
    // A '%' takes up to two following bytes as hex, whether they are hex or not: 'x%zz' gives a
    // zero byte and '%4z!' gives byte 4 then '!'. Decoding is one pass, so '%2541' leaves '%41'.
    const DecodeCase cases[] = {
        {"plain", "abc", "abc"},
        {"letter", "x%41y", "xAy"},
        {"escaped percent stays", "100%25", "100%"},
        {"escaped percent then digits", "%2541", "%41"},
        {"plus escape", "b%2Bc", "b+c"},
        {"no hex digit gives 0", "x%zz", QByteArray("x\0", 2)},
        {"one hex digit", "%4z!", QByteArray("\x04!", 2)},
        {"percent at end", "50%", QByteArray("50\0", 3)},
        {"one char after percent at end", "5%4", QByteArray("5\x04", 2)},
        {"high byte kept as byte", "%C3%A9", "\xC3\xA9"},
        {"lower-case hex", "%2f", "/"},
    };
    for (const DecodeCase &c : cases)
        EXPECT_EQ(DecodePercentEscapes(c.in), c.out) << c.label;
}

struct MailtoCase
{
    const char *label;
    QByteArray text;
    QByteArray value;
};

// The value after the first "=" of the text.
TEST(MailtoValue, CleaningTable)
{
    // '+' becomes a space before percent decoding, so 'a+b%2Bc' gives 'a b+c'. An escaped colon is
    // decoded only after the line test, so it never ends the value.
    const MailtoCase cases[] = {
        {"runs to the next ampersand", "a=Ann+Lee&b=c", "Ann Lee"},
        {"runs to the end without ampersand", "a=Ann", "Ann"},
        {"quoted-printable equals removed", "a=3DAnn&b", "Ann"},
        {"leading and trailing equals stripped", "a==Ann==&b", "Ann"},
        {"soft line break joined", "a=Pa=\r\nris&b", "Paris"},
        {"wrapped value joined", "a=Ann\r\nLee&b", "AnnLee"},
        {"ends at an empty line", "a=Paris\r\n\r\nFrom: x\r\nTo: y\r", "Paris"},
        {"lone carriage return at the end removed", "a=Paris\r\nX-Next1\r", "ParisX-Next1"},
        {"ends before a From line", "a=import0\r\nFrom someone Mon Dec 14\r\nTo: x\r\n", "import0"},
        {"ends before a header line", "a=Paris\r\nSubject:next\r\n\r\nb=c", "Paris"},
        {"ends before a line holding a space", "a=Pa=\r\nris\r\nhello world&b", "Paris"},
        {"bare line feeds end alike", "a=Paris\nX-Mailer:y\n", "Paris"},
        {"an escaped colon is no header", "a=x%3A\r\ny", "x:y"},
        {"line feed at the end removed", "a=Paris\n", "Paris"},
        {"escaped percent after cleaning", "a=100%25&", "100%"},
        {"plus before decoding", "a=a+b%2Bc", "a b+c"},
        {"empty value", "a=&b=c", ""},
    };
    for (const MailtoCase &c : cases)
        EXPECT_EQ(MailtoValue(c.text, c.text.indexOf('=')), c.value) << c.label;
}

struct LineCase
{
    const char *label;
    QByteArray text;
    qsizetype matchAt;
    qsizetype nameLength;
    QByteArray separator;
    QByteArray value;
};

TEST(LineValue, StartArithmeticAndCleaning)
{
    // The value starts after the separator's first byte and the spaces that follow it, so '=>'
    // leaves '>Paris'. Only trailing separators are cut; trailing spaces stay.
    const LineCase cases[] = {
        {"formmail after one-byte separator", "\nCity: Paris\r\n", 0, 4, ":", "Paris"},
        {"variant starts at the separator", "\nCity : Paris\r\n", 0, 4, ":", "Paris"},
        {"variant strips one separator only once spaced", "\nCity : : Paris\r\n", 0, 4, ":", ": Paris"},
        {"geocities after the parenthesis", "(City) Paris\r\n", 0, 4, ":", "Paris"},
        {"trailing separators stripped", "\nCity: Paris::\r\n", 0, 4, ":", "Paris"},
        {"runs to the end without carriage return", "\nCity: Paris", 0, 4, ":", "Paris"},
        {"two-byte separator cut after its first byte", "\nCity=>Paris\r", 0, 4, "=>", ">Paris"},
        {"empty when the line ends early", "\nCity\r\n", 0, 4, ":", ""},
        {"inner spaces kept", "\nCity:   Rio de Janeiro  \r\n", 0, 4, ":", "Rio de Janeiro  "},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(LineValue(c.text, c.matchAt, c.nameLength, c.separator), c.value) << c.label;
}

TEST(MailText, BareLineFeedsGetCarriageReturns)
{
    EXPECT_EQ(MailTextWithCrLf("\nTo: x\r\nCity: P\n\nname=a"), QByteArray("\r\nTo: x\r\nCity: P\r\n\r\nname=a"));
}

} // namespace

// The cleaning steps one after another, as the rule states them; MailtoValue takes short cuts
// for the usual values and must give the same bytes.
QByteArray CleanedStepByStep(const QByteArray &text, qsizetype equalsAt)
{
    qsizetype end = text.indexOf('&', equalsAt + 1);
    if (end < 0)
        end = text.size();
    // Line by line: the value stops before an empty line, one with a space, or a header line.
    const QList<QByteArray> lines = text.mid(equalsAt + 1, end - equalsAt - 1).split('\n');
    QByteArray kept = lines.first();
    static const QRegularExpression header(QStringLiteral("^[A-Za-z0-9-]+:"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Lines are judged without their '\r', so CRLF and bare LF texts stop at the same lines.
        const QByteArray bare = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (bare.isEmpty() || bare.contains(' ') || header.match(QString::fromLatin1(bare)).hasMatch()) {
            // The '\r' that ended the last kept line goes with the stop, so 'Paris\r\n\r\n' gives
            // 'Paris'.
            if (kept.endsWith('\r'))
                kept.chop(1);
            break;
        }
        kept += '\n' + lines[i];
    }
    // For example, 'a=Paris\r\nSubject:next' keeps 'Paris', so end = 1 + 1 + 5 = 7 and the slice
    // is '=Paris'.
    end = equalsAt + 1 + kept.size();
    // The slice includes the '=' itself; StripAffix below removes it together with any further
    // leading ones.
    QByteArray v = text.mid(equalsAt, end - equalsAt);
    // '+' turns into a space before decoding, so '%2B' stays a plus. '=3D' goes before the strip,
    // so 'a=3DAnn' gives 'Ann'.
    v.replace('+', ' ');
    v = ReplaceAll(v, "=3D", "");
    v = StripAffix(v, "=");
    // 'Pa=\r\nris' loses its soft-break '=' here and its '\r\n' on the next line, giving 'Paris'.
    v = ReplaceAll(v, "=\r\n", "\r\n");
    v = ReplaceAll(v, "\r\n", "");
    while (v.endsWith('\r') || v.endsWith('\n'))
        v.chop(1);
    return DecodePercentEscapes(v);
}

TEST(MailtoValue, AgreesWithTheStepByStepCleaningOnRandomValues)
{
    // Holds each byte a rule reacts to, plus two plain letters. The fixed seed repeats a failing
    // text on every run, and the text is printed percent-encoded so control bytes show.
    const char alphabet[] = {'a', 'Z', '+', '%', '2', '5', '3', 'D', '4', '=', '\r', '\n', '&', ' ', ':'};
    QRandomGenerator random(20261216);
    for (int round = 0; round < 20000; ++round) {
        QByteArray text = "x=";
        const int length = int(random.bounded(12));
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(int(sizeof alphabet))];
        // Every text starts with 'x=', so equalsAt is 1.
        ASSERT_EQ(MailtoValue(text, 1), CleanedStepByStep(text, 1)) << text.toPercentEncoding().constData();
    }
}
