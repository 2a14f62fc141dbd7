/*
 * Runs the built command-line program on a temporary data folder and checks how it files form
 * posts given as a file, on standard input or inside a mailbox. The checks cover its printed
 * output, its exit codes (0 done, 1 not a form post, 2 refused or failed, 130 stopped by a signal)
 * and the records it leaves on disk. The fixture class binds each run to one shared folder. Each
 * test first adds a database and then runs commands against it. It reads the results back through
 * records(), RecordReader or LoadRecords. Where a test has to stop the program with a signal or
 * run several copies at once, it starts the program itself through QProcess.
 */
#include "intake/form_post_log.h"
#include "common/intake_fixture.h"

#include "common/cli_runner.h"

#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::intake;
using namespace ostrivane::store;
using namespace ostrivane::events;
using namespace ostrivane::test;

using ostrivane::testsupport::CliRun;
using ostrivane::testsupport::runCli;

namespace {

// Adds, on top of IntakeFixture, a way to run the program in the fixture's folder and a way to
// drop input files into that folder.
class CliIntakeTest : public IntakeFixture
{
protected:
    // Every call in a test goes to the same data folder, so records filed by one run are seen by
    // the next.
    CliRun cli(const QStringList &args, const QByteArray &input = {}) { return runCli(dir.path(), args, input); }

    // Returns the full path, so the result can go straight into a command's arguments.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
};

// A URL-encoded body with lower-case field names; the tests expect these to land in the Name and
// City columns.
const QByteArray Post = "From: a@x.example\r\nSubject: f\r\n\r\nname=Ann&city=Paris\r\n";

// Three inputs are covered: a file path, "-" for standard input, and no path at all, which also
// reads standard input. A body without fields gives exit 1 with "not a form post". A missing file
// gives exit 2 with a one-line error.
TEST_F(CliIntakeTest, ParseFilesAFileOrStandardInput)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    CliRun run = cli({QStringLiteral("parse"), file(QStringLiteral("post.eml"), Post)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "filed Clients record 1\n");

    // LF-only line ends and "Name: value" lines instead of a URL-encoded body; the test expects
    // this too to be filed as the next record.
    QByteArray unixPost = "Subject: f\n\nName: Bob\nCity: Rome\n";
    run = cli({QStringLiteral("parse"), QStringLiteral("-")}, unixPost);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "filed Clients record 2\n");
    EXPECT_EQ(records(db), (QList<QList<QByteArray>>{{"Ann", "Paris"}, {"Bob", "Rome"}}));

    run = cli({QStringLiteral("parse")}, "Subject: hi\r\n\r\nHello.\r\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "not a form post\n");

    run = cli({QStringLiteral("parse"), dir.filePath(QStringLiteral("missing.eml"))});
    EXPECT_EQ(run.exitCode, 2);
    // Exactly one newline on standard error: the failure is a single line.
    EXPECT_EQ(run.err.count('\n'), 1);
}

// A value longer than 120 bytes is cut to 120, and the output names the field with its old and new
// size. In the mailbox, the 130-byte name, the 121-byte message and the 200-byte message are each
// cut, which gives the summary "Cut 3 values to fit (Name 1, Message 2)"; the 5-byte "short" and
// the short names are not cut.
TEST_F(CliIntakeTest, ParseAndImportCountTheValuesCutToFit)
{
    const QString db = addDatabase("Feedback", {{"Name", 0}, {"Message", 0}});
    const QByteArray longPost = "Subject: f\r\n\r\nname=Ann&message=" + QByteArray(150, 'm') + "\r\n";
    CliRun run = cli({QStringLiteral("parse"), file(QStringLiteral("long.eml"), longPost)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "filed Feedback record 1, cut 1 value to fit\nMessage: cut from 150 to 120 bytes\n");
    EXPECT_EQ(records(db), (QList<QList<QByteArray>>{{"Ann", QByteArray(120, 'm')}}));

    // Messages follow one another with no From separator lines, only a "To:" header, a blank line
    // and the body.
    const QByteArray mbox = "To: f@x\r\n\r\nname=" + QByteArray(130, 'n') + "&message=" + QByteArray(121, 'm') + "\r\n"
                            "To: f@x\r\n\r\nname=Bob&message=short\r\n"
                            "To: f@x\r\n\r\nname=Cy&message=" + QByteArray(200, 'm') + "\r\n";
    run = cli({QStringLiteral("import"), file(QStringLiteral("cut.mbx"), mbox)});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith("Processed 3 message(s)\nDatabased 3 form(s)\nCut 3 values to fit (Name 1, Message 2)\n"))
        << run.out.toStdString();
}

// One post is filed first, so every dry run reports record 2. Each case then checks what would be
// filed: "+" is decoded to a space, "%0A" to a newline (printed as \n), and a cut value shows its
// cut note after a tab. Two file arguments give exit 2 and no output.
TEST_F(CliIntakeTest, ParseDryRunShowsTheDatabaseAndValuesAndFilesNothing)
{
    const QString db = addDatabase("Feedback", {{"Name", 0}, {"Submit", 7}, {"Message", 0}});
    // Post already ends in CRLF, so "message=first" becomes a second body line of the same post.
    ASSERT_EQ(cli({QStringLiteral("parse"), QStringLiteral("-")}, Post + "message=first\r\n").exitCode, 0);
    const QByteArray before = readFile(RecordFilePath(db));

    const struct
    {
        const char *name;
        QStringList args;
        QByteArray input;
        int exitCode;
        QByteArray out;
    } cases[] = {
        {"values as filed, from a file", {QStringLiteral("--dry-run"), file(QStringLiteral("a.eml"), "Subject: f\r\n\r\nname=Ann+Lee&message=Hi%0Athere\r\n")}, {}, 0,
         "would file Feedback record 2\nName\tAnn Lee\nMessage\tHi\\nthere\n"},
        {"a cut value marked, from standard input", {QStringLiteral("-"), QStringLiteral("--dry-run")},
         "Subject: f\r\n\r\nName: Bo\r\nMessage: " + QByteArray(140, 'm') + "\r\n", 0,
         "would file Feedback record 2, cut 1 value to fit\nName\tBo\nMessage\t" + QByteArray(120, 'm') + "\tcut from 140 to 120 bytes\n"},
        {"not a form post", {QStringLiteral("--dry-run")}, "Subject: hi\r\n\r\nHello.\r\n", 1, "not a form post\n"},
        {"two files", {QStringLiteral("--dry-run"), QStringLiteral("a"), QStringLiteral("b")}, {}, 2, {}},
    };
    for (const auto &c : cases) {
        // "parse" goes in front of each case's arguments, so the cases also show that --dry-run
        // may come before or after the file or "-".
        const CliRun run = cli(QStringList{QStringLiteral("parse")} + c.args, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << run.err.toStdString();
        EXPECT_EQ(run.out, c.out) << c.name;
    }
    // Comparing the record file's bytes to those before the loop shows that no dry run appended
    // anything.
    EXPECT_EQ(readFile(RecordFilePath(db)), before);
}

// Given "Inbox.snm", import reads the mailbox "Inbox" beside it. The .snm file holds no messages,
// so the three messages counted can only come from Inbox. Two of the three are forms, and the
// third is addressed elsewhere and has no fields.
TEST_F(CliIntakeTest, ImportPrintsStatusThenSummary)
{
    addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const QByteArray mbox = "From x\r\nTo: f@x\r\n\r\nname=A&city=B\r\n\r\nFrom y\r\nTo: f@x\r\n\r\nName: C\r\nCity: D\r\n\r\n"
                            "From z\r\nTo: me@x\r\n\r\nHello\r\n";
    file(QStringLiteral("Inbox"), mbox);
    file(QStringLiteral("Inbox.snm"), "summary, not a mailbox");
    CliRun run = cli({QStringLiteral("import"), dir.filePath(QStringLiteral("Inbox.snm"))});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("Loading Mailbox. . .\n")) << run.out.toStdString();
    // The progress line names the message reached; its --from stays at 1 because, by the comment
    // on the next test, posts still buffered are not yet on disk.
    EXPECT_TRUE(run.out.endsWith("Message 3: databased 2 form(s) of 3 message(s); cut off now, go on with --from 1\n"
                                 "Processed 3 message(s)\nDatabased 2 form(s)\n"))
        << run.out.toStdString();

    // A mailbox with messages but no forms ends with a line saying none were found.
    run = cli({QStringLiteral("import"), file(QStringLiteral("plain.mbx"), "From z\r\nTo: me@x\r\n\r\nHello\r\n")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.endsWith("\nOstrivane did not find any forms and/or messages.\n")) << run.out.toStdString();

    run = cli({QStringLiteral("import"), dir.filePath(QStringLiteral("missing.mbx"))});
    EXPECT_EQ(run.exitCode, 2);
}

// Messages "name=<prefix><i>&city=c<i>" for i from 0, without empty lines between them.
QByteArray FormMailbox(const QByteArray &prefix, int count)
{
    // Builds the mailbox in one buffer; for example, prefix "n" and count 2 give "To:
    // f@x\r\n\r\nname=n0&city=c0\r\nTo: f@x\r\n\r\nname=n1&city=c1\r\n".
    QByteArray text;
    // 48 bytes per message is only an estimate; longer messages just let the buffer grow.
    text.reserve(count * 48);
    for (int i = 0; i < count; ++i)
        text += "To: f@x\r\n\r\nname=" + prefix + QByteArray::number(i) + "&city=c" + QByteArray::number(i) + "\r\n";
    return text;
}

// A run killed before its summary still leaves a progress line behind: the message it reached
// and the --from that goes on without losing a post (those still buffered are not on disk yet).
TEST_F(CliIntakeTest, ImportProgressNamesTheMessageReachedAndWhereToGoOn)
{
    addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    // Three forms numbered 1 to 3, then message 4, which has a body but no fields.
    const QString path = file(QStringLiteral("Three.mbx"), FormMailbox("n", 3) + "To: f@x\r\n\r\nnot a post\r\n");
    // Starts at message 2, so messages 2, 3 and 4 are processed: three messages, of which two are
    // forms.
    const CliRun run = cli({QStringLiteral("import"), path, QStringLiteral("--from"), QStringLiteral("2")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("Loading Mailbox. . .\n")) << run.out.toStdString();
    // The line names message 4, the last one reached, while its --from keeps the run's start of 2
    // because the two filed posts may still be buffered.
    EXPECT_TRUE(run.out.endsWith("\nMessage 4: databased 2 form(s) of 3 message(s); cut off now, go on with --from 2\n"
                                 "Processed 3 message(s)\nDatabased 2 form(s)\n"))
        << run.out.toStdString();
}

// Stops a large import with a signal and checks the report it prints last: exit 130, the stop
// point, the counts, and a "To go on" line. The records on disk must match the count reported.
// Resuming with the printed --from must then file the rest so that the records run 1 to Count with
// no gap or repeat at the seam.
TEST_F(CliIntakeTest, InterruptedImportSaysWhereToGoOnAndFromContinuesThere)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    constexpr int Count = 200000; // far more than can be filed before the signal lands
    const QString path = file(QStringLiteral("Big.mbx"), FormMailbox("n", Count));

    QProcess import;
    import.start(QStringLiteral(OSTRIVANE_CLI),
                 {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("import"), path});
    ASSERT_TRUE(import.waitForStarted());
    QByteArray out;
    // Collects standard output until the loading line appears, or until 60 seconds pass with
    // nothing to read.
    while (!out.contains("Loading Mailbox") && import.waitForReadyRead(60000))
        out += import.readAllStandardOutput();
    import.terminate();
    ASSERT_TRUE(import.waitForFinished(60000));
    out += import.readAllStandardOutput();
    EXPECT_EQ(import.exitCode(), 130);

    // The $ anchor makes this report the very last thing printed; the path is captured as printed
    // and compared below.
    const QRegularExpressionMatch stopped =
        QRegularExpression(QStringLiteral("\nStopped before message (\\d+)\nProcessed (\\d+) message\\(s\\)\n"
                                          "Databased (\\d+) form\\(s\\)\nTo go on: import (.*) --from (\\d+)\n$"))
            .match(QString::fromUtf8(out));
    ASSERT_TRUE(stopped.hasMatch()) << out.right(300).toStdString();
    const int next = stopped.captured(1).toInt();
    // Stopping before message next means messages 1 to next-1 were processed and every one of them
    // was filed, e.g. stop before 1201 gives 1200 and 1200.
    EXPECT_EQ(stopped.captured(2).toInt(), next - 1);
    EXPECT_EQ(stopped.captured(3).toInt(), next - 1);
    EXPECT_EQ(stopped.captured(4), path);
    EXPECT_EQ(stopped.captured(5).toInt(), next);
    // Shows the signal landed before the end, so the resumed run has work to do.
    ASSERT_LT(next, Count);
    EXPECT_EQ(RecordCount(RecordFilePath(db), 2), next - 1) << "what was filed is on disk";

    const CliRun rest = cli({QStringLiteral("import"), path, QStringLiteral("--from"), QString::number(next)});
    EXPECT_EQ(rest.exitCode, 0) << rest.err.toStdString();
    // The resumed run handles messages next to Count inclusive; with next 1201 and Count 200000
    // that is 198800 messages and as many forms.
    EXPECT_TRUE(rest.out.endsWith("Processed " + QByteArray::number(Count - next + 1) + " message(s)\nDatabased "
                                  + QByteArray::number(Count - next + 1) + " form(s)\n"))
        << rest.out.right(200).toStdString();
    RecordReader reader(RecordFilePath(db), 2);
    ASSERT_EQ(reader.recordCount(), Count);
    // Checks the first record, both sides of the seam and the last; record r holds "n" followed by
    // r-1 because FormMailbox counts from 0. When next is 1, next-1 is 0 and is skipped.
    for (qint64 r : {qint64(1), qint64(next - 1), qint64(next), qint64(Count)})
        if (r >= 1)
            EXPECT_EQ(reader.value(r, 1), "n" + QByteArray::number(r - 1)) << r;

    // Message numbers start at 1, so --from 0 is refused with exit 2.
    EXPECT_EQ(cli({QStringLiteral("import"), path, QStringLiteral("--from"), QStringLiteral("0")}).exitCode, 2);
}

TEST_F(CliIntakeTest, ReadErrorSaysWhatWasFiledAndFails)
{
    // Reading this process's own memory at offset 0 fails with an I/O error.
    const QString unreadable = QStringLiteral("/proc/self/mem");
    // Skips the test where this path is not a regular file, as on systems without /proc.
    if (!QFileInfo(unreadable).isFile())
        GTEST_SKIP() << "no /proc";
    addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const CliRun run = cli({QStringLiteral("import"), unreadable});
    EXPECT_EQ(run.exitCode, 2);
    // Even when the first read fails, the summary prints zero counts and a "To go on" line that
    // starts again at message 1.
    EXPECT_TRUE(run.out.endsWith("Processed 0 message(s)\nDatabased 0 form(s)\nTo go on: import /proc/self/mem --from 1\n"))
        << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith("The mailbox could not be read after message 0: ")) << run.err.toStdString();
}

// Two imports and single posts write one database at the same time: every record lands whole,
// none is lost or doubled.
TEST_F(CliIntakeTest, WritersOfOneDatabaseAtOnceLoseNothing)
{
    // Two imports of 30000 posts each run in the background while five single parses are filed.
    // Afterwards the database must hold exactly 60005 whole records. Each record's city must match
    // its name, and no name may appear twice.
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    constexpr int Count = 30000;
    const QStringList mailboxes = {file(QStringLiteral("A.mbx"), FormMailbox("a", Count)),
                                   file(QStringLiteral("B.mbx"), FormMailbox("b", Count))};
    // Each QProcess is held by pointer in the vector, so adding the second process does not move
    // the first while it is running.
    std::vector<std::unique_ptr<QProcess>> imports;
    for (const QString &mailbox : mailboxes) {
        imports.push_back(std::make_unique<QProcess>());
        imports.back()->start(QStringLiteral(OSTRIVANE_CLI),
                              {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("import"), mailbox});
    }
    constexpr int Posts = 5;
    // Each post has no headers: the blank line comes first, then the body.
    for (int i = 0; i < Posts; ++i)
        EXPECT_EQ(cli({QStringLiteral("parse")}, "\r\nname=p" + QByteArray::number(i) + "&city=x\r\n").exitCode, 0);
    for (auto &import : imports) {
        // Each import gets up to 120 seconds to finish.
        ASSERT_TRUE(import->waitForFinished(120000));
        EXPECT_EQ(import->exitCode(), 0) << import->readAllStandardError().toStdString();
    }

    RecordTable table;
    SetRecordColumns(db, table);
    ASSERT_TRUE(LoadRecords(RecordFilePath(db), table));
    // No partly written record sits at the end of the file.
    EXPECT_EQ(table.incompleteRecord, 0);
    ASSERT_EQ(table.rowCount(), 2 * Count + Posts);
    QSet<QByteArray> names;
    for (qsizetype r = 0; r < table.rowCount(); ++r) {
        const QByteArray name = table.value(r, 0);
        // Pairs each name with its city: "a17" must sit beside "c17", and every "p" name beside
        // "x"; a record mixed from two writers would fail this.
        EXPECT_EQ(table.value(r, 1), name.startsWith('p') ? QByteArray("x") : "c" + name.mid(1)) << r;
        names.insert(name);
    }
    // As many distinct names as rows means no record was filed twice; with the row count above,
    // none is missing.
    EXPECT_EQ(names.size(), table.rowCount());
}

// posts prints one tab-separated line per log: file name, database, field count, time and date.
// With no filter it shows Normal logs dated today; "old" shows logs from earlier dates, and
// "deleted" shows logs in the Deleted state. An unknown filter such as "recent" exits 2.
TEST_F(CliIntakeTest, PostsListsOneLogPerLine)
{
    const QString folder = settings.formPostsFolder();
    // The expected date comes from the same clock text the program uses, so the test passes on any
    // day.
    const QByteArray today = systemClock().shortDateText();
    auto log = [&](const char *name, const QByteArray &date, const QByteArray &state) {
        writeFile(folder + QLatin1String(name), "Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: 10:15\r\nDateReceived: "
                                                    + date + "\r\nMessageState: " + state + "\r\nSubject: f\r\n");
    };
    log("00000000.msg", today, "Normal");
    log("00000001.msg", "1/1/1999", "Normal");
    log("00000002.msg", today, "Deleted");

    CliRun run = cli({QStringLiteral("posts")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "00000000.msg\tClients\t2\t10:15\t" + today + "\n");
    EXPECT_EQ(cli({QStringLiteral("posts"), QStringLiteral("old")}).out, "00000001.msg\tClients\t2\t10:15\t1/1/1999\n");
    EXPECT_EQ(cli({QStringLiteral("posts"), QStringLiteral("deleted")}).out,
              "00000002.msg\tClients\t2\t10:15\t" + today + "\n");
    EXPECT_EQ(cli({QStringLiteral("posts"), QStringLiteral("recent")}).exitCode, 2);

    // A log larger than any real one is skipped with a message; it costs no disk (sparse).
    QFile huge(folder + QStringLiteral("00000003.msg"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: 10:15\r\nDateReceived: " + today
               + "\r\nMessageState: Normal\r\n");
    // Grows the file to one byte over 64 MiB; resize leaves the added bytes unwritten, so the file
    // takes no real disk space.
    ASSERT_TRUE(huge.resize((qint64(64) << 20) + 1));
    huge.close();
    run = cli({QStringLiteral("posts")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "00000000.msg\tClients\t2\t10:15\t" + today + "\n");
    // The size is printed as 64.0 MB.
    EXPECT_TRUE(run.err.contains("00000003.msg is 64.0 MB, more than the 64 MB any form-post log can be"))
        << run.err.toStdString();
    // ReadLogHeader refuses the oversized log as well.
    EXPECT_FALSE(ReadLogHeader(huge.fileName()).has_value());
}

} // namespace

namespace {

// A visitor's values that would retitle and clear the terminal, erase a line and reverse what
// follows, as they are filed and as every command shows them.
const QByteArray HostileName = "\x1b]0;owned\x07\x1b[2J\x1b[1K";
const QByteArray HostileCity = "\xe2\x80\xae" "Paris";
// Each control byte is shown as a backslash, x and two hex digits; the backslashes here are
// literal characters in the output.
const QByteArray ShownName = "\\x1b]0;owned\\x07\\x1b[2J\\x1b[1K";
const QByteArray ShownCity = "\\u202eParis";

} // namespace

// The same post goes to standard input in every case, and the cases run in order: the dry run must
// come before parse so both report record 1, and the two records cases need the record parse
// filed. Each printing command must escape the values, while the stored bytes stay as sent.
TEST_F(CliIntakeTest, VisitorsControlCharactersArePrintedEscapedAndFiledAsSent)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const QByteArray post = "From: a@x.example\r\nSubject: f\r\n\r\nname=" + HostileName + "&city=" + HostileCity + "\r\n";
    const struct
    {
        const char *name;
        QStringList args;
        QByteArray out;
    } cases[] = {
        {"parse --dry-run", {QStringLiteral("parse"), QStringLiteral("--dry-run")},
         "would file Clients record 1\nName\t" + ShownName + "\nCity\t" + ShownCity + "\n"},
        {"parse", {QStringLiteral("parse")}, "filed Clients record 1\n"},
        {"records", {QStringLiteral("records"), QStringLiteral("Clients")},
         "Record No.\tName\tCity\n1\t" + ShownName + "\t" + ShownCity + "\n"},
        {"records --csv", {QStringLiteral("records"), QStringLiteral("Clients"), QStringLiteral("--csv")},
         "Record No.,Name,City\r\n1," + ShownName + "," + ShownCity + "\r\n"},
    };
    for (const auto &c : cases) {
        const CliRun run = cli(c.args, post);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, c.out) << c.name;
    }
    // records() reads the raw stored bytes, so the escaping happens only in what commands print.
    EXPECT_EQ(records(db), (QList<QList<QByteArray>>{{HostileName, HostileCity}})) << "stored as sent";

    // A form-post log whose header a hand or another program wrote with the same characters.
    writeFile(settings.formPostsFolder() + QStringLiteral("00000000.msg"),
              "Database: " + HostileCity + "\r\nDatabaseFields: 2\r\nTimeReceived: 10:15\x1b[1K\r\nDateReceived: "
                  + systemClock().shortDateText() + "\r\nMessageState: Normal\r\n\r\nname=x\r\n");
    // Header values from a log written outside the program, the database name and the time, are
    // escaped in the posts listing too.
    const CliRun posts = cli({QStringLiteral("posts")});
    EXPECT_EQ(posts.out, "00000000.msg\t" + ShownCity + "\t2\t10:15\\x1b[1K\t" + systemClock().shortDateText() + "\n");
}
