// The 2,522-byte settings record, byte by byte.

#include "foundation/settings.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace ostrivane;
using namespace ostrivane::foundation;

namespace {

// A record with every text empty, so that each member's offset is fixed.
Settings emptyTexts()
{
    // ValueSeparator is cleared so that, with the other texts as constructed, every length prefix
    // in the record is zero and each later member sits at a fixed offset.
    Settings s;
    s.ValueSeparator.clear();
    return s;
}

// Reads a little-endian number at a byte offset with no bounds check. offset + 2 (or + 4 for
// u32At) must stay within the array.
quint16 u16At(const QByteArray &b, int offset)
{
    return qFromLittleEndian<quint16>(b.constData() + offset);
}

quint32 u32At(const QByteArray &b, int offset)
{
    return qFromLittleEndian<quint32>(b.constData() + offset);
}

// Every member as text, headers row by row, for comparing two records.
QList<QByteArray> allMembers(const Settings &s)
{
    // Each entry is "name=text", so a failed comparison shows which member differs and not only
    // that the records do.
    QList<QByteArray> out;
    for (const SettingsMember &m : SettingsMembers())
        out << QByteArray(m.name) + '=' + SettingsMemberText(s, m);
    for (const HeaderRow &row : s.AdditionalHeaders)
        out << row.name + ": " + row.value;
    return out;
}

// Looks a member up by name. If there is none, the test is marked failed and the first member is
// returned, so the caller still gets a valid reference.
const SettingsMember &member(const char *name)
{
    for (const SettingsMember &m : SettingsMembers())
        if (qstrcmp(m.name, name) == 0)
            return m;
    ADD_FAILURE() << "no member " << name;
    return SettingsMembers().front();
}

} // namespace

// Spot checks at indices 0, 16, 31, 32 and 36 pin the order the record uses. The headers table and
// the toolbar flags each count as one member.
TEST(SettingsRecord, HasThirtySevenMembersInOrder)
{
    const auto &members = SettingsMembers();
    ASSERT_EQ(members.size(), 37u);
    EXPECT_STREQ(members[0].name, "DatabasesFolder");
    EXPECT_STREQ(members[16].name, "MaxBccPerSeries");
    EXPECT_STREQ(members[31].name, "AdditionalHeaders");
    EXPECT_STREQ(members[32].name, "ToolbarVisible");
    EXPECT_STREQ(members[36].name, "ParserMethod");
}

// Each folder is the program folder plus a subfolder with a trailing slash. The form-posts folder
// is nested inside the mail folder.
TEST(SettingsRecord, DefaultsAreTheDocumentedOnes)
{
    Settings s;
    SetDefaultSettings(s, QStringLiteral("/home/u/.local/share/ostrivane"));
    EXPECT_EQ(s.DatabasesFolder, "/home/u/.local/share/ostrivane/db/");
    EXPECT_EQ(s.EventsFolder, "/home/u/.local/share/ostrivane/events/");
    EXPECT_EQ(s.MailTempFolder, "/home/u/.local/share/ostrivane/email/");
    EXPECT_EQ(s.FormPostsFolder, "/home/u/.local/share/ostrivane/email/old/");
    EXPECT_EQ(s.Pop3Timeout, 60);
    EXPECT_EQ(s.Pop3Port, 110);
    EXPECT_EQ(s.SmtpTimeout, 60);
    EXPECT_EQ(s.SmtpPort, 25);
    EXPECT_EQ(s.MaxConnectionRetries, 6);
    EXPECT_EQ(s.MaxBccPerSeries, 99);
    EXPECT_EQ(s.CheckIntervalMinutes, 10);
    EXPECT_EQ(s.ValueSeparator, ":");
    EXPECT_TRUE(s.TestEventsOnStartup && s.TestEventsOnSend && s.RefreshEventsAfterSend && s.ShowWelcome);
    EXPECT_FALSE(s.RemoveDeletedEventsOnExit || s.RemoveDeletedFormsOnExit || s.CheckPeriodically
                 || s.CheckOnStartup || s.LaunchProgramOnMail);
    EXPECT_EQ(s.ToolbarVisible, (std::array<bool, 5>{true, true, true, false, true}));
    EXPECT_EQ(s.additionalHeaderCount(), 0);
    EXPECT_EQ(s.databasesFolder(), QStringLiteral("/home/u/.local/share/ostrivane/db/"));
}

// Layout with empty texts: 15 two-byte length prefixes mixed with the numbers in offsets 0 to 64.
// Then 602 header prefixes from 66 to 1268, one for each of 301 names and 301 values. Then five
// toolbar flags and four more numbers up to 1288. The remaining 1234 bytes up to 2522 are zero.
TEST(SettingsRecord, EmptyTextsUseTheFirst1288BytesAtFixedOffsets)
{
    Settings s = emptyTexts();
    // Stored as a 16-bit two's complement number: -2 is written as 0xFFFE.
    s.Pop3Timeout = -2;
    s.Pop3Port = 65535;
    s.SmtpTimeout = 300;
    s.SmtpPort = 2525;
    s.MaxConnectionRetries = 7;
    // 0x01020304 is written as bytes 04 03 02 01 at offsets 32 to 35. The two checks after the
    // table look at its ends.
    s.MaxBccPerSeries = 0x01020304;
    s.TestEventsOnStartup = true;
    s.TestEventsOnSend = false;
    s.RefreshEventsAfterSend = true;
    s.RemoveDeletedEventsOnExit = false;
    s.RemoveDeletedFormsOnExit = true;
    s.CheckPeriodically = false;
    // A 4-byte member, so -1 is written as 0xFFFFFFFF.
    s.CheckIntervalMinutes = -1;
    s.CheckOnStartup = true;
    s.LaunchProgramOnMail = false;
    s.SignatureMode = 2;
    s.ToolbarVisible = {false, true, false, true, false};
    s.EventTimerState = 1;
    s.CurrentView = 1;
    s.ShowWelcome = false;
    s.ParserMethod = 4;

    const Result<QByteArray> record = EncodeSettingsRecord(s);
    ASSERT_TRUE(record.ok());
    const QByteArray &b = record.value();
    ASSERT_EQ(b.size(), 2522);

    struct Number { const char *member; int offset; int size; quint32 expected; };
    const Number numbers[] = {
        {"Pop3Timeout", 14, 2, 0xFFFE},
        {"Pop3Port", 16, 2, 0xFFFF},
        {"SmtpTimeout", 20, 2, 300},
        {"SmtpPort", 22, 2, 2525},
        {"MaxConnectionRetries", 30, 2, 7},
        {"MaxBccPerSeries", 32, 4, 0x01020304},
        {"TestEventsOnStartup", 36, 2, 0xFFFF},
        {"TestEventsOnSend", 38, 2, 0},
        {"RefreshEventsAfterSend", 40, 2, 0xFFFF},
        {"RemoveDeletedEventsOnExit", 42, 2, 0},
        {"RemoveDeletedFormsOnExit", 44, 2, 0xFFFF},
        {"CheckPeriodically", 46, 2, 0},
        {"CheckIntervalMinutes", 48, 4, 0xFFFFFFFF},
        {"CheckOnStartup", 52, 2, 0xFFFF},
        {"LaunchProgramOnMail", 54, 2, 0},
        {"SignatureMode", 60, 2, 2},
        {"ToolbarVisible[0]", 1270, 2, 0},
        {"ToolbarVisible[1]", 1272, 2, 0xFFFF},
        {"ToolbarVisible[2]", 1274, 2, 0},
        {"ToolbarVisible[3]", 1276, 2, 0xFFFF},
        {"ToolbarVisible[4]", 1278, 2, 0},
        {"EventTimerState", 1280, 2, 1},
        {"CurrentView", 1282, 2, 1},
        {"ShowWelcome", 1284, 2, 0},
        {"ParserMethod", 1286, 2, 4},
    };
    for (const Number &n : numbers) {
        SCOPED_TRACE(n.member);
        // The size column picks a 2-byte or a 4-byte little-endian read.
        EXPECT_EQ(n.size == 2 ? u16At(b, n.offset) : u32At(b, n.offset), n.expected);
    }
    // Little-endian: the low byte first.
    EXPECT_EQ(quint8(b[32]), 0x04);
    EXPECT_EQ(quint8(b[35]), 0x01);

    // The length prefixes of every empty text are zero.
    const int textOffsets[] = {0, 2, 4, 6, 8, 10, 12, 18, 24, 26, 28, 56, 58, 62, 64};
    for (int offset : textOffsets)
        EXPECT_EQ(u16At(b, offset), 0) << "text at " << offset;
    // (1270 - 66) / 2 = 602 prefixes, one for each name and value of the 301 header rows.
    for (int offset = 66; offset < 1270; offset += 2)
        ASSERT_EQ(u16At(b, offset), 0) << "header text at " << offset;
    // Nothing after the last member but zeros.
    EXPECT_EQ(b.mid(1288), QByteArray(2522 - 1288, '\0'));
}

// The table is written as all 301 names, then all 301 values, each a length prefix and its bytes.
// The three names take (2+3) + (2+4) + (2+5) = 18 bytes.
TEST(SettingsRecord, ThreeHeadersFillRowsZeroToTwoNamesBeforeValues)
{
    Settings s = emptyTexts();
    ASSERT_TRUE(SetAdditionalHeaders(s, {{"X-A", "1"}, {"X-Bb", "22"}, {"X-Ccc", "333"}}).ok());
    EXPECT_EQ(s.additionalHeaderCount(), 3);

    const Result<QByteArray> record = EncodeSettingsRecord(s);
    ASSERT_TRUE(record.ok());
    const QByteArray &b = record.value();
    // Names, rows 0 to 2, from offset 66.
    EXPECT_EQ(b.mid(66, 18), QByteArray("\x03\x00X-A\x04\x00X-Bb\x05\x00X-Ccc", 18));
    // Rows 3 to 300 of the names are empty.
    const int valuesAt = 66 + 18 + 298 * 2;
    for (int offset = 84; offset < valuesAt; offset += 2)
        ASSERT_EQ(u16At(b, offset), 0) << offset;
    // Then the values, rows 0 to 2, then 298 empty values.
    EXPECT_EQ(b.mid(valuesAt, 12), QByteArray("\x01\x00" "1" "\x02\x00" "22" "\x03\x00" "333", 12));
    // The values take 12 bytes, then 298 empty value prefixes. 680 + 12 + 596 = 1288, which is
    // 1270 plus the 18 text bytes.
    const int toolbarsAt = valuesAt + 12 + 298 * 2;
    EXPECT_EQ(toolbarsAt, 1270 + (3 + 4 + 5) + (1 + 2 + 3));
    EXPECT_EQ(u16At(b, toolbarsAt), 0xFFFF); // ToolbarVisible[0], default true
}

// Texts are kept as raw bytes in both directions. UTF-8, Windows-1252, CR LF and a backslash path
// all come back unchanged, and so do all the numbers and flags.
TEST(SettingsRecord, EveryMemberSurvivesARoundTrip)
{
    Settings s;
    SetDefaultSettings(s, QStringLiteral("/data/ostrivane"));
    s.Pop3Host = "pop.example.org";
    s.Pop3Account = "jo";
    s.Pop3Password = "p\xC3\xA4ss";              // UTF-8
    s.SmtpHost = "smtp.example.org";
    // These bytes are not valid UTF-8, so any decode to text and back would change them. The last
    // check of this test shows they are kept as they were.
    s.SenderName = "Ren\xE9 M\xFCller";           // Windows-1252 from an older installation
    s.SenderAddress = "rene@example.org";
    s.ReplyAddress = "reply@example.org";
    s.LaunchProgramPath = "/usr/bin/true";
    s.ValueSeparator = "=";
    s.SignatureText = "--\r\nRen\xC3\xA9";
    s.SignatureFile = "C:\\sig.txt";
    ASSERT_TRUE(SetAdditionalHeaders(s, {{"X-Org", "\xE9t\xE9"}, {"X-Two", ""}}).ok());
    s.Pop3Timeout = 5;
    s.Pop3Port = 995;
    s.SmtpTimeout = 7;
    s.SmtpPort = 587;
    s.MaxConnectionRetries = 2;
    s.MaxBccPerSeries = 1000000;
    s.TestEventsOnStartup = false;
    s.TestEventsOnSend = false;
    s.RefreshEventsAfterSend = false;
    s.RemoveDeletedEventsOnExit = true;
    s.RemoveDeletedFormsOnExit = true;
    s.CheckPeriodically = true;
    s.CheckIntervalMinutes = 1440;
    s.CheckOnStartup = true;
    s.LaunchProgramOnMail = true;
    s.SignatureMode = 1;
    s.ToolbarVisible = {false, false, true, true, false};
    s.EventTimerState = 1;
    s.CurrentView = 1;
    s.ShowWelcome = false;
    s.ParserMethod = 3;

    const Result<QByteArray> record = EncodeSettingsRecord(s);
    ASSERT_TRUE(record.ok()) << record.message().toStdString();
    const Result<Settings> back = DecodeSettingsRecord(record.value());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(allMembers(back.value()), allMembers(s));
    EXPECT_EQ(back->SenderName, QByteArray("Ren\xE9 M\xFCller")); // bytes kept as they were
}

// True is written as 0xFFFF and false as 0. On reading, any non-zero value counts as true: 0x0001
// reads as true.
TEST(SettingsRecord, FlagsWriteMinusOneAndZeroAndReadAnyNonZeroAsTrue)
{
    Settings s = emptyTexts();
    s.ShowWelcome = true;
    const QByteArray b = EncodeSettingsRecord(s).value();
    EXPECT_EQ(b.mid(1284, 2), QByteArray("\xFF\xFF", 2));

    QByteArray other = b;
    other[1284] = 1;
    other[1285] = 0;
    EXPECT_TRUE(DecodeSettingsRecord(other)->ShowWelcome);
    other[1284] = 0;
    EXPECT_FALSE(DecodeSettingsRecord(other)->ShowWelcome);
}

TEST(SettingsRecord, PortsAreReadUnsigned)
{
    QByteArray b = EncodeSettingsRecord(emptyTexts()).value();
    // 0xFDE8 is 65000. Read as a signed 16-bit number it would be negative.
    b[16] = char(0xE8); // 995 would fit either way; 65000 does not fit a signed 16-bit number
    b[17] = char(0xFD);
    EXPECT_EQ(DecodeSettingsRecord(b)->Pop3Port, 65000);
}

// 1234 = 2522 - 1288, the room left when every other text is empty, so this text ends exactly at
// the record's end.
TEST(SettingsRecord, TextsOfExactly1234BytesFillTheRecord)
{
    Settings s = emptyTexts();
    s.SignatureText = QByteArray(1234, 's');
    const Result<QByteArray> record = EncodeSettingsRecord(s);
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->size(), 2522);
    EXPECT_EQ(DecodeSettingsRecord(record.value())->SignatureText, s.SignatureText);
}

// The excess is the total text bytes minus 1234. 1235 gives 1, and 1200 + 100 header bytes gives
// 66. 70000 gives 68766, even though that text would not fit a 16-bit length prefix either.
TEST(SettingsRecord, OverlongTextsAreRefusedSayingByHowMuch)
{
    struct Case { const char *name; int signatureBytes; int headerBytes; const char *says; };
    const Case cases[] = {
        {"one byte over", 1235, 0, "1 byte too long"},
        {"over through headers", 1200, 100, "66 bytes too long"},
        {"a text longer than a length prefix holds", 70000, 0, "68766 bytes too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = emptyTexts();
        s.SignatureText = QByteArray(c.signatureBytes, 's');
        if (c.headerBytes > 0) {
            ASSERT_TRUE(SetAdditionalHeaders(s, {{QByteArray(c.headerBytes, 'h'), {}}}).ok());
        }
        const Result<QByteArray> record = EncodeSettingsRecord(s);
        ASSERT_FALSE(record.ok());
        EXPECT_TRUE(record.message().contains(QLatin1String(c.says))) << record.message().toStdString();
    }
}

// Bounds seen here: ports refuse 0 and 65536 but accept 65535. Timeouts are signed 16-bit.
// MaxConnectionRetries and MaxBccPerSeries refuse 0, and MaxBccPerSeries refuses 2147483648.
// SignatureMode refuses 3 and ParserMethod refuses 5. EventTimerState refuses 2 and CurrentView
// refuses -1. Trailing text and empty input are refused, while spaces around a number are
// accepted. ToolbarVisible needs five values, as a comma list or five digits.
TEST(SettingsRecord, NumbersOutsideTheirRangeAreRefusedNamingTheMember)
{
    struct Case { const char *member; const char *text; };
    const Case refused[] = {
        {"Pop3Port", "0"},           {"Pop3Port", "65536"},        {"SmtpPort", "-25"},
        {"Pop3Timeout", "32768"},    {"SmtpTimeout", "-32769"},    {"MaxConnectionRetries", "0"},
        {"MaxBccPerSeries", "0"},    {"MaxBccPerSeries", "2147483648"}, {"CheckIntervalMinutes", "x"},
        {"SignatureMode", "3"},      {"ParserMethod", "5"},        {"EventTimerState", "2"},
        {"CurrentView", "-1"},       {"SmtpPort", "25x"},          {"SmtpPort", ""},
        {"ShowWelcome", "maybe"},    {"ToolbarVisible", "true,true"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(std::string(c.member) + "=" + c.text);
        Settings s;
        const Status set = SetSettingsMember(s, member(c.member), c.text);
        ASSERT_FALSE(set.ok());
        // The message starts with the member name, so the caller can show it without adding
        // context.
        EXPECT_TRUE(set.message().startsWith(QLatin1String(c.member))) << set.message().toStdString();
    }

    const Case accepted[] = {
        {"Pop3Port", "65535"}, {"SmtpPort", " 1 "}, {"Pop3Timeout", "-32768"}, {"MaxBccPerSeries", "2147483647"},
        {"ShowWelcome", "false"}, {"ToolbarVisible", "true,false,true,false,true"}, {"ToolbarVisible", "10101"},
    };
    for (const Case &c : accepted) {
        Settings s;
        EXPECT_TRUE(SetSettingsMember(s, member(c.member), c.text).ok()) << c.member << "=" << c.text;
    }
}

// The message names the first failing member. After MaxBccPerSeries is mended, SmtpPort 0 is the
// one reported.
TEST(SettingsRecord, ValidationNamesTheMemberOutOfRange)
{
    Settings s;
    s.MaxBccPerSeries = 0;
    const Status valid = ValidateSettings(s);
    ASSERT_FALSE(valid.ok());
    EXPECT_TRUE(valid.message().contains(QLatin1String("MaxBccPerSeries")));
    s.MaxBccPerSeries = 1;
    s.SmtpPort = 0;
    EXPECT_TRUE(ValidateSettings(s).message().contains(QLatin1String("SmtpPort")));
}

// Rows with an empty name or with CR, LF or NUL are refused, and so is a list of more than 301
// rows. The whole list is checked before anything changes.
TEST(SettingsRecord, HeadersTableRefusesWhatWouldBreakAMail)
{
    Settings s;
    ASSERT_TRUE(SetAdditionalHeaders(s, {{"X-Keep", "1"}}).ok());
    struct Case { const char *name; QList<HeaderRow> rows; };
    const Case cases[] = {
        {"empty name", {{"X-A", "1"}, {"", "2"}}},
        {"line feed in a value", {{"X-A", "1\nBcc: victim@example.org"}}},
        {"carriage return in a name", {{"X-A\r", "1"}}},
        {"NUL in a value", {{"X-A", QByteArray("a\0b", 3)}}},
        {"too many rows", QList<HeaderRow>(302, HeaderRow{"X-A", "1"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SetAdditionalHeaders(s, c.rows).ok());
        EXPECT_EQ(s.AdditionalHeaders[0].name, "X-Keep"); // unchanged
    }
    // 301 rows is the full table and is accepted.
    ASSERT_TRUE(SetAdditionalHeaders(s, QList<HeaderRow>(301, HeaderRow{"X", ""})).ok());
    ASSERT_TRUE(SetAdditionalHeaders(s, {{"Only", "one"}}).ok());
    EXPECT_EQ(s.additionalHeaderCount(), 1);
    // The second call would leave row 1 as "X" if the old rows were not cleared first.
    EXPECT_TRUE(s.AdditionalHeaders[1].name.isEmpty()); // the whole table was cleared first
}

// Only the members in which the changed copy differs from the one it was made from are taken:
// every kind of member, the headers table and the toolbar flags each as one.
TEST(TakeChangedSettings, TakesOnlyTheMembersThatDifferFromTheBase)
{
    Settings base;
    base.SmtpHost = "smtp.old.example";
    Settings changed = base;
    changed.SenderName = "Desk";
    changed.SmtpPort = 587;
    changed.MaxBccPerSeries = 50;
    changed.CheckOnStartup = true;
    changed.AdditionalHeaders[2] = {"X-Shop", "North"};
    changed.ToolbarVisible[1] = false;

    // into has its own edits to SmtpHost, SenderName and header row 0. They only survive where
    // base and changed agree.
    Settings into = base;
    into.SmtpHost = "smtp.elsewhere.example"; // changed elsewhere, not in `changed`
    into.SenderName = "Elsewhere";
    into.AdditionalHeaders[0] = {"X-Else", "1"};
    TakeChangedSettings(into, base, changed);

    // SmtpHost is equal in base and changed, so into keeps its own value.
    EXPECT_EQ(into.SmtpHost, QByteArray("smtp.elsewhere.example"));
    // SenderName differs between base and changed, so changed's value overwrites into's.
    EXPECT_EQ(into.SenderName, QByteArray("Desk"));
    EXPECT_EQ(into.SmtpPort, 587);
    EXPECT_EQ(into.MaxBccPerSeries, 50);
    EXPECT_TRUE(into.CheckOnStartup);
    EXPECT_TRUE(into.AdditionalHeaders[0].name.isEmpty()); // the table is one member: taken whole
    EXPECT_EQ(into.AdditionalHeaders[2].value, QByteArray("North"));
    EXPECT_FALSE(into.ToolbarVisible[1]);
    EXPECT_EQ(into.Pop3Port, base.Pop3Port);
}
