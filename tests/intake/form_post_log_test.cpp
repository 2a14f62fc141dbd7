/*
 * Tests the log files that form posts leave in a folder, each a five-key header (Database,
 * DatabaseFields, TimeReceived, DateReceived, MessageState) placed above the stored mail. The
 * tests cover how that header is written, read back and changed in place. They also cover how logs
 * are sorted into today's, old and deleted lists by the clock, and how they are marked, erased,
 * summarised, cleaned up on exit and fixed on first run. Each test writes files into the fixture's
 * directory, calls one function and compares results or the exact bytes left on disk. The
 * fixture's clock reads 16/12/2026 in its short date format.
 */
#include "intake/form_post_log.h"

#include "foundation/file_limits.h"

#include "common/intake_fixture.h"
#include "foundation/text_helpers.h"

#include <QDir>
#include <QFileInfo>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::intake;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::test;

namespace {

// Builds a complete five-key header in which only the database name, the received date and the
// message state vary; the field count and time stay fixed, so list placement in these tests rests
// on the date and state arguments alone.
LogHeader header(const QByteArray &db, const QByteArray &date, const QByteArray &state)
{
    LogHeader h;
    h[LogKey::Database] = db;
    h[LogKey::DatabaseFields] = "2";
    h[LogKey::TimeReceived] = "10:15:00";
    h[LogKey::DateReceived] = date;
    h[LogKey::MessageState] = state;
    return h;
}

class FormPostLogTest : public IntakeFixture
{
protected:
    // Every log in these tests lives in the fixture's temporary directory.
    QString path(const QString &name) const { return dir.filePath(name); }
    // A log as the parser leaves it.
    QString makeLog(const QString &name, const LogHeader &h, const QByteArray &mail = "Subject: x\r\n\r\nbody")
    {
        // The mail goes down first because WriteLogHeader puts the header on top of an existing
        // file and fails when there is none, as WriteLogHeaderNeedsAFile shows.
        writeFile(path(name), mail);
        EXPECT_TRUE(WriteLogHeader(path(name), h).ok());
        return path(name);
    }
};

TEST_F(FormPostLogTest, WriteLogHeaderPutsFiveLinesOnTop)
{
    // The keys come out in a fixed order, each line ended by CR LF, and the mail, written without
    // a final line break, is expected back followed by one.
    makeLog(QStringLiteral("00000000.msg"), header("Clients", "16/12/2026", "Normal"));
    EXPECT_EQ(readFile(path(QStringLiteral("00000000.msg"))),
              QByteArray("Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: 10:15:00\r\n"
                         "DateReceived: 16/12/2026\r\nMessageState: Normal\r\nSubject: x\r\n\r\nbody\r\n"));
}

TEST_F(FormPostLogTest, WriteLogHeaderNeedsAFile)
{
    // A missing log is an error, and writing the header does not create the file.
    EXPECT_FALSE(WriteLogHeader(path(QStringLiteral("none.msg")), header("C", "d", "Normal")).ok());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("none.msg"))));
}

// One ReadLogHeader input: whether a header comes back at all and, if so, the Database and
// MessageState values it must carry.
struct ReadCase
{
    const char *label;
    QByteArray content;
    bool readable;
    QByteArray database;
    QByteArray state;
};

TEST_F(FormPostLogTest, ReadLogHeaderTable)
{
    const QByteArray full = "Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: 10:15\r\nDateReceived: 16/12/2026\r\n"
                            "MessageState: Normal\r\n";
    // Keys match ignoring case and order, and values are trimmed and split only at the first
    // colon, so "DATABASE: My: Db" gives "My: Db". Reading ends once all five keys are seen, so
    // the later "Database: Other" is not taken. One missing key gives no header, while an empty
    // file does give one whose values are "<<NORECORD>>".
    const ReadCase cases[] = {
        {"as written", full + "Subject: x\r\n", true, "Clients", "Normal"},
        {"any order and case, spaces trimmed",
         "messagestate:   Deleted  \r\nDATEreceived: d\r\nTimeReceived:t\r\ndatabasefields: 1\r\nDATABASE: My: Db\r\n", true,
         "My: Db", "Deleted"},
        {"stops once complete", full + "Database: Other\r\n", true, "Clients", "Normal"},
        {"a key missing", "Database: C\r\nDatabaseFields: 2\r\nTimeReceived: t\r\nDateReceived: d\r\nSubject: x\r\n", false, "",
         ""},
        {"lone line feeds", "Database: C\nDatabaseFields: 2\nTimeReceived: t\nDateReceived: d\nMessageState: Normal", true, "C",
         "Normal"},
        {"an empty log reads", "", true, "<<NORECORD>>", "<<NORECORD>>"},
    };
    for (const ReadCase &c : cases) {
        // The same file is overwritten for each case, so each read sees only that case's bytes.
        writeFile(path(QStringLiteral("log.msg")), c.content);
        const std::optional<LogHeader> h = ReadLogHeader(path(QStringLiteral("log.msg")));
        ASSERT_EQ(h.has_value(), c.readable) << c.label;
        if (h) {
            EXPECT_EQ((*h)[LogKey::Database], c.database) << c.label;
            EXPECT_EQ((*h)[LogKey::MessageState], c.state) << c.label;
        }
    }
    // A file that does not exist gives no header, unlike an empty one.
    EXPECT_FALSE(ReadLogHeader(path(QStringLiteral("missing.msg"))).has_value());
}

// before is the whole file, key the key to set to "Deleted", and after the whole file expected
// back.
struct SetKeyCase
{
    const char *label;
    QByteArray before;
    QByteArray key;
    QByteArray after;
};

TEST_F(FormPostLogTest, SetLogKeyChangesTheHeaderBlockAlone)
{
    const QByteArray head = "Database: C\r\nDatabaseFields: 2\r\nTimeReceived: 10:15\r\nDateReceived: 16/12/2026\r\n";
    const QByteArray mail = "Subject: x\r\n\r\nmessagestate: Normal\rline\rMessageState: kept\n\xff tail";
    // Only the lines at the top that hold log keys count as the header, and the first line that is
    // not one (Subject, MessageStateX) ends it, so matching lines below stay. Within the header
    // the key is found ignoring case and its spelling is kept. The value is written after ": " and
    // each line keeps its own break, with none added where the file had none. Lone CRs and
    // non-UTF-8 bytes in the mail come back unchanged.
    const SetKeyCase cases[] = {
        {"the visitor's own key lines and lone CRs stay", head + "MessageState: Normal\r\n" + mail, "MessageState",
         head + "MessageState: Deleted\r\n" + mail},
        {"any order and case, line feeds kept", "messagestate:Normal\nDATABASE: C\nbody\nMESSAGESTATE: Normal",
         "MessageState", "messagestate: Deleted\nDATABASE: C\nbody\nMESSAGESTATE: Normal"},
        {"no final line break added", "DateReceived: 1/1/2001", "DateReceived", "DateReceived: Deleted"},
        {"a key only in the mail is not the header's", "Subject: x\r\nMessageState: Normal\r\n", "MessageState",
         "Subject: x\r\nMessageState: Normal\r\n"},
        {"a longer key is not the key", "MessageStateX: 1\r\nMessageState: Normal\r\n", "MessageState",
         "MessageStateX: 1\r\nMessageState: Normal\r\n"},
    };
    for (const SetKeyCase &c : cases) {
        writeFile(path(QStringLiteral("a.msg")), c.before);
        ASSERT_TRUE(SetLogKey(path(QStringLiteral("a.msg")), c.key, "Deleted").ok()) << c.label;
        EXPECT_EQ(readFile(path(QStringLiteral("a.msg"))), c.after) << c.label;
    }
    // Setting a key in a missing file fails and leaves no file behind.
    EXPECT_FALSE(SetLogKey(path(QStringLiteral("c.msg")), "MessageState", "Deleted").ok());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("c.msg"))));
}

TEST_F(FormPostLogTest, MarkingALogKeepsItsMailByteForByte)
{
    const QByteArray head = "Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: 10:15:00\r\nDateReceived: 16/12/2026\r\n";
    // The length is given because the text holds a NUL byte, at which a plain C-string constructor
    // would stop; 16 + 2 + 22 + 4 + 3 + 1 + 6 bytes make 54.
    const QByteArray mail("Subject: order\r\n\r\nmessagestate: Normal\r\nold\rmac\0lines\n", 54);
    const QString log = path(QStringLiteral("00000001.msg"));
    writeFile(log, head + "MessageState: Normal\r\n" + mail);
    // MarkFormPosts returns an empty list when every file was marked. It rewrites MessageState
    // both ways, while the mail, with its own lowercase "messagestate" line, its lone CR and its
    // NUL, stays unchanged.
    ASSERT_TRUE(MarkFormPosts({log}, "Deleted").isEmpty());
    EXPECT_EQ(readFile(log), head + "MessageState: Deleted\r\n" + mail);
    ASSERT_TRUE(MarkFormPosts({log}, "Normal").isEmpty());
    EXPECT_EQ(readFile(log), head + "MessageState: Normal\r\n" + mail);
}

// A lone CR ends a line for the header reader as it does when the log's text is rewritten (its
// lines joined with CR LF): both see the same header, and marking changes MessageState alone.
TEST_F(FormPostLogTest, LoneCarriageReturnsEndHeaderLinesForReadingAndRewritingAlike)
{
    const QByteArray rest = "DatabaseFields: 2\r\nTimeReceived: 10:15\r\nDateReceived: 16/12/2026\r\n";
    struct Case
    {
        const char *label;
        QByteArray log;
        QByteArray database;
        QByteArray state;
    };
    // "Cli\rents" gives Database "Cli", the "ents" line holding no key. In the second case the CR
    // puts MessageState on a line of its own, so its value is Deleted. Empty lines made of CRs do
    // not end the read.
    const Case cases[] = {
        {"inside a value", "Database: Cli\rents\r\n" + rest + "MessageState: Normal\r\nSubject: x\r\n", "Cli", "Normal"},
        {"before a key", "Database: Clients\rMessageState: Deleted\r\n" + rest + "Subject: x\r\n", "Clients", "Deleted"},
        {"at the end of a value", "Database: Clients\r\r\n" + rest + "MessageState: Normal\r\n", "Clients", "Normal"},
        {"a line of CRs only", "\r\r" + rest + "Database: C\rMessageState: Normal\r", "C", "Normal"},
    };
    const QString log = path(QStringLiteral("00000002.msg"));
    for (const Case &c : cases) {
        writeFile(log, c.log);
        const std::optional<LogHeader> read = ReadLogHeader(log);
        ASSERT_TRUE(read) << c.label;
        EXPECT_EQ((*read)[LogKey::Database], c.database) << c.label;
        EXPECT_EQ((*read)[LogKey::MessageState], c.state) << c.label;
        // Marking changes that one value.
        ASSERT_TRUE(MarkFormPosts({log}, "Gone").isEmpty()) << c.label;
        // The expected header after marking is the one read before with MessageState alone
        // replaced; the whole value map is compared, so any other key the rewrite moved would
        // fail.
        LogHeader marked = *read;
        marked[LogKey::MessageState] = "Gone";
        const std::optional<LogHeader> afterMark = ReadLogHeader(log);
        ASSERT_TRUE(afterMark) << c.label;
        EXPECT_EQ(afterMark->values, marked.values) << c.label;
        // The text rewritten line by line reads the same.
        writeFile(log, ReadWholeTextFile(log));
        const std::optional<LogHeader> rewritten = ReadLogHeader(log);
        ASSERT_TRUE(rewritten) << c.label;
        EXPECT_EQ(rewritten->values, marked.values) << c.label;
    }
}

// A header written is read back: a line break inside a value cannot end its line early.
TEST_F(FormPostLogTest, AWrittenHeaderReadsBack)
{
    LogHeader h = header("Cli\rents\nand more", "16/12/2026", "Normal");
    const QString log = makeLog(QStringLiteral("00000003.msg"), h);
    const std::optional<LogHeader> read = ReadLogHeader(log);
    ASSERT_TRUE(read);
    // WriteLogHeader writes each CR and each LF inside a value as a space, which keeps the value
    // on its line: "Cli\rents\nand more" reads back as "Cli ents and more".
    h[LogKey::Database] = "Cli ents and more";
    EXPECT_EQ(read->values, h.values);
}

TEST_F(FormPostLogTest, StatusFollowsTheDate)
{
    // A log is in today's list only when MessageState is exactly "Normal" and DateReceived equals
    // the clock's short date text. Another date makes it old, and any other state, even "normal"
    // in lowercase, makes it deleted.
    EXPECT_EQ(ListOfLog(header("C", "16/12/2026", "Normal"), clock), FormPostList::Todays);
    EXPECT_EQ(ListOfLog(header("C", "15/12/2026", "Normal"), clock), FormPostList::Old);
    EXPECT_EQ(ListOfLog(header("C", "16/12/2026", "Deleted"), clock), FormPostList::Deleted);
    EXPECT_EQ(ListOfLog(header("C", "16/12/2026", "normal"), clock), FormPostList::Deleted);

    const LogHeader received = header("C", clock.shortDateText(), "Normal");
    // The date is compared as text with the clock's current day. A minute past midnight the same
    // header is old, and so it is on the same day once the format becomes yyyy-MM-dd, since
    // "16/12/2026" no longer equals the clock's text.
    clock.setNow(QDateTime(QDate(2026, 12, 17), QTime(0, 0)));
    EXPECT_EQ(ListOfLog(received, clock), FormPostList::Old);
    clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(23, 59)));
    clock.setDateFormat(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(ListOfLog(received, clock), FormPostList::Old);
}

TEST_F(FormPostLogTest, ListingDeleteRecycleAndErase)
{
    const QString today = makeLog(QStringLiteral("00000002.msg"), header("A", "16/12/2026", "Normal"));
    const QString old = makeLog(QStringLiteral("00000001.msg"), header("B", "1/1/2020", "Normal"));
    const QString gone = makeLog(QStringLiteral("00000000.msg"), header("C", "16/12/2026", "Deleted"));
    // A log holding only one header key, and a file without the .msg name, appear in no list.
    writeFile(path(QStringLiteral("00000003.msg")), "Database: partial\r\n");
    writeFile(path(QStringLiteral("notes.txt")), "");
    // ListFormPosts is given the folder with a trailing slash.
    const QString folder = dir.path() + QLatin1Char('/');

    auto names = [&](FormPostList list) {
        QStringList out;
        for (const FormPostRow &row : ListFormPosts(folder, list, clock))
            out << row.fileName + QLatin1Char('=') + QString::fromUtf8(row.header[LogKey::Database]);
        return out;
    };
    EXPECT_EQ(names(FormPostList::Todays), QStringList{QStringLiteral("00000002.msg=A")});
    EXPECT_EQ(names(FormPostList::Old), QStringList{QStringLiteral("00000001.msg=B")});
    EXPECT_EQ(names(FormPostList::Deleted), QStringList{QStringLiteral("00000000.msg=C")});

    // Marking moves logs between lists: afterwards all three are deleted, and marking the 2020 log
    // Normal puts it back among the old ones, as its date is not today.
    EXPECT_TRUE(MarkFormPosts({today, old}, "Deleted").isEmpty());
    EXPECT_EQ(names(FormPostList::Deleted).size(), 3);
    EXPECT_TRUE(MarkFormPosts({old}, "Normal").isEmpty());
    EXPECT_EQ(names(FormPostList::Old), QStringList{QStringLiteral("00000001.msg=B")});
    // EraseFormPosts returns the paths it could not erase, so erasing an already removed log
    // returns that path.
    EXPECT_TRUE(EraseFormPosts({today, gone}).isEmpty());
    EXPECT_TRUE(names(FormPostList::Deleted).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(today));
    EXPECT_EQ(EraseFormPosts({today}), QStringList{today});
}

// Whatever the list leaves out is said with its reason: a log too large, one without a complete
// header; a log that reads again is listed again.
TEST_F(FormPostLogTest, ListingNamesTheLogsItCouldNotRead)
{
    makeLog(QStringLiteral("00000000.msg"), header("A", "16/12/2026", "Normal"));
    writeFile(path(QStringLiteral("00000001.msg")), "Database: partial\r\nSubject: x\r\n");
    QFile huge(path(QStringLiteral("00000002.msg")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(MaxFormPostLogBytes + 1)); // sparse: costs no disk
    huge.close();
    const QString folder = dir.path() + QLatin1Char('/');

    QStringList skipped;
    // The deleted list is empty here, yet the skipped logs are still reported in file-name order:
    // the incomplete header first, then the oversized file with its size in megabytes to one
    // decimal.
    EXPECT_EQ(ListFormPosts(folder, FormPostList::Deleted, clock, &skipped).size(), 0u);
    ASSERT_EQ(skipped.size(), 2);
    EXPECT_TRUE(skipped[0].contains(QStringLiteral("00000001.msg has no complete header"))) << skipped[0].toStdString();
    EXPECT_TRUE(skipped[1].contains(QStringLiteral("00000002.msg is 64.0 MB"))) << skipped[1].toStdString();

    // Once 00000001 has a complete header it is listed again, and only the oversized log is still
    // skipped.
    makeLog(QStringLiteral("00000001.msg"), header("B", "16/12/2026", "Normal"));
    skipped.clear();
    EXPECT_EQ(ListFormPosts(folder, FormPostList::Todays, clock, &skipped).size(), 2u);
    EXPECT_EQ(skipped.size(), 1);
}

// A log filed before the filing was noted under its header: the sender is its mail's From,
// read no further than the mail's headers; nothing else is known.
TEST_F(FormPostLogTest, TheSummaryOfAnOlderLogTakesTheMailsFrom)
{
    const struct
    {
        const char *name;
        QByteArray mail;
        QByteArray sender;
    } cases[] = {
        {"name and address", "Subject: x\r\nfrom: Ann Lee <ann@x.org>\r\n\r\nname=Ann\r\n", "ann@x.org"},
        {"a bare address", "From: bob@y.org\r\n\r\nname=Bob\r\n", "bob@y.org"},
        {"a From in the body is not the mail's", "Subject: x\r\n\r\nFrom: carl@z.org\r\n", ""},
        {"no mail at all", "", ""},
    };
    for (const auto &c : cases) {
        const QString log = makeLog(QStringLiteral("00000000.msg"), header("A", "16/12/2026", "Normal"), c.mail);
        // Without filing notes the sender comes from a From line, found ignoring case among the
        // mail's headers, keeping only the address inside angle brackets. A From after the blank
        // line is ignored, the record number is 0 and the first value is empty.
        const std::optional<LogSummary> summary = ReadLogSummary(log);
        ASSERT_TRUE(summary) << c.name;
        EXPECT_EQ(summary->header[LogKey::Database], "A") << c.name;
        EXPECT_EQ(summary->filing.sender, c.sender) << c.name;
        EXPECT_EQ(summary->filing.recordNumber, 0) << c.name;
        EXPECT_TRUE(summary->filing.firstValue.isEmpty()) << c.name;
    }
}

TEST_F(FormPostLogTest, RemoveDeletedOnExitOnlyWhenAsked)
{
    const QString folder = settings.formPostsFolder();
    writeFile(folder + QStringLiteral("00000000.msg"), "x");
    ASSERT_TRUE(WriteLogHeader(folder + QStringLiteral("00000000.msg"), header("A", "d", "deleted")).ok());
    writeFile(folder + QStringLiteral("00000001.msg"), "x");
    ASSERT_TRUE(WriteLogHeader(folder + QStringLiteral("00000001.msg"), header("A", "d", "Normal")).ok());
    writeFile(folder + QStringLiteral("00000002.msg"), "MessageState: Deleted\r\n"); // incomplete header
    writeFile(folder + QStringLiteral("00000003.msg"), "");                          // empty log

    settings.RemoveDeletedFormsOnExit = false;
    // The count of logs removed; with the setting off nothing is removed.
    EXPECT_EQ(RemoveDeletedFormPostsOnExit(settings), 0);
    settings.RemoveDeletedFormsOnExit = true;
    // Only the log whose complete header holds "deleted" is removed. The log with an incomplete
    // header stays, and so does the empty one, although an empty log reads as a header.
    EXPECT_EQ(RemoveDeletedFormPostsOnExit(settings), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{QStringLiteral("00000001.msg"), QStringLiteral("00000002.msg"), QStringLiteral("00000003.msg")}));
}

TEST_F(FormPostLogTest, FirstRunSetsTheDateOfTheFirstFourLogs)
{
    const QString folder = settings.formPostsFolder();
    for (const char *name : {"00000000.msg", "00000003.msg", "00000004.msg"}) {
        writeFile(folder + QLatin1String(name), "x");
        ASSERT_TRUE(WriteLogHeader(folder + QLatin1String(name), header("A", "1/1/1999", "Normal")).ok());
    }
    // An empty list comes back here. The existing logs among 00000000 to 00000003 get the clock's
    // date, 00000004 keeps 1999, and the absent 00000001 is not created.
    EXPECT_TRUE(FirstRunFixFormPosts(settings, clock).isEmpty());
    EXPECT_EQ((*ReadLogHeader(folder + QStringLiteral("00000000.msg")))[LogKey::DateReceived], "16/12/2026");
    EXPECT_EQ((*ReadLogHeader(folder + QStringLiteral("00000003.msg")))[LogKey::DateReceived], "16/12/2026");
    EXPECT_EQ((*ReadLogHeader(folder + QStringLiteral("00000004.msg")))[LogKey::DateReceived], "1/1/1999");
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("00000001.msg")));
}

// ReprocessText finds the first Message-ID line ignoring case and keeps what follows its CR, so
// the result starts with that line's LF. When that line is last with no break after it, or when
// there is no such line, the whole text is kept. Without it, though, the FiledRecord and
// FiledFirstValue lines are dropped.
TEST(ReprocessText, CutsAfterTheMessageIdLine)
{
    struct Case
    {
        const char *label;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"cut after the line", "Database: C\r\nMessage-ID: <1@x>\r\nname=a", "\nname=a"},
        {"found ignoring case", "A: 1\r\nmessage-id: <1@x>\r\nB: 2", "\nB: 2"},
        {"first occurrence", "Message-ID: 1\r\nX\r\nMessage-ID: 2\r\nY", "\nX\r\nMessage-ID: 2\r\nY"},
        {"no Message-ID keeps the whole text", "Database: C\r\nname=a", "Database: C\r\nname=a"},
        {"on the last line keeps the whole text", "name=a\r\nMessage-ID: <1@x>", "name=a\r\nMessage-ID: <1@x>"},
        {"no Message-ID leaves out the filing notes", "A\r\nB\r\nC\r\nD\r\nE\r\nFiledRecord: 3\r\nFiledFirstValue: email=x\r\nname=a",
         "A\r\nB\r\nC\r\nD\r\nE\r\nname=a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReprocessText(c.in), c.out) << c.label;
}

} // namespace
