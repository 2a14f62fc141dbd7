/*
 * Runs the command-line tool in the fixture's directory and checks its exit codes and output.
 * parse files a single post, given as a file, as "-" or as standard input, into the matching
 * database. import reads a mailbox and prints progress, then a summary. posts lists the form-post
 * logs in the settings' folder with a filter. Exit code 0 means success, 1 means a message that is
 * not a form post, and 2 means an error such as a missing file or an unknown filter.
 */
#include "intake/form_post_log.h"
#include "intake_fixture.h"

#include "common/cli_runner.h"

using namespace ostrivane;

using ostrivane::testsupport::CliRun;
using ostrivane::testsupport::runCli;

namespace {

class CliIntakeTest : public IntakeFixture
{
protected:
    // Runs the tool with the fixture directory as working directory and feeds input to its
    // standard input.
    CliRun cli(const QStringList &args, const QByteArray &input = {}) { return runCli(dir.path(), args, input); }

    // Writes a file into the fixture directory and returns its path so it can be passed as an
    // argument.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
};

// A CRLF message whose body is URL-encoded. Its lowercase keys are filed into the fields Name and
// City, as the records check below shows.
const QByteArray Post = "From: a@x.example\r\nSubject: f\r\n\r\nname=Ann&city=Paris\r\n";

TEST_F(CliIntakeTest, ParseFilesAFileOrStandardInput)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    CliRun run = cli({QStringLiteral("parse"), file(QStringLiteral("post.eml"), Post)});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "filed Clients record 1\n");

    // LF-only line ends and "Name: value" lines in the body are accepted as a post too.
    QByteArray unixPost = "Subject: f\n\nName: Bob\nCity: Rome\n";
    run = cli({QStringLiteral("parse"), QStringLiteral("-")}, unixPost);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "filed Clients record 2\n");
    // Each filed post adds a record in order, so the numbers 1 and 2 follow the records already in
    // Clients.
    EXPECT_EQ(records(db), (QList<QList<QByteArray>>{{"Ann", "Paris"}, {"Bob", "Rome"}}));

    // With no path argument the tool reads standard input. A body with no fields exits 1, which is
    // a separate code from the errors that exit 2.
    run = cli({QStringLiteral("parse")}, "Subject: hi\r\n\r\nHello.\r\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "not a form post\n");

    run = cli({QStringLiteral("parse"), dir.filePath(QStringLiteral("missing.eml"))});
    EXPECT_EQ(run.exitCode, 2);
    // A file that cannot be read exits 2 with a single line of message on standard error.
    EXPECT_EQ(run.err.count('\n'), 1);
}

TEST_F(CliIntakeTest, ImportPrintsStatusThenSummary)
{
    addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    // Three messages: the first two are posts in the two body formats and the third is plain text,
    // which gives "2 form(s) of 3 message(s)".
    const QByteArray mbox = "From x\r\nTo: f@x\r\n\r\nname=A&city=B\r\n\r\nFrom y\r\nTo: f@x\r\n\r\nName: C\r\nCity: D\r\n\r\n"
                            "From z\r\nTo: me@x\r\n\r\nHello\r\n";
    file(QStringLiteral("Inbox"), mbox);
    file(QStringLiteral("Inbox.snm"), "summary, not a mailbox");
    // The path names the summary file beside the mailbox, yet three messages are processed, so the
    // messages were read from Inbox.
    CliRun run = cli({QStringLiteral("import"), dir.filePath(QStringLiteral("Inbox.snm"))});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("Loading Mailbox. . .\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("Databased 2 form(s) of 3 message(s). Parsing. . .\n"
                                 "Processed 3 message(s)\nDatabased 2 form(s)\n"))
        << run.out.toStdString();

    run = cli({QStringLiteral("import"), file(QStringLiteral("plain.mbx"), "From z\r\nTo: me@x\r\n\r\nHello\r\n")});
    EXPECT_EQ(run.exitCode, 0);
    // A mailbox with messages but no forms ends with this notice and still exits 0.
    EXPECT_TRUE(run.out.endsWith("\nOstrivane did not find any forms and/or messages.\n")) << run.out.toStdString();

    run = cli({QStringLiteral("import"), dir.filePath(QStringLiteral("missing.mbx"))});
    EXPECT_EQ(run.exitCode, 2);
}

TEST_F(CliIntakeTest, PostsListsOneLogPerLine)
{
    // Each log line has the file name, database, field count, time and date, separated by tabs.
    // With no filter only Normal logs from today are listed, "old" lists Normal logs from earlier
    // dates, "deleted" lists Deleted ones, and an unknown filter exits 2.
    const QString folder = settings.formPostsFolder();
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
    // 64 MiB plus one byte, one byte past the limit. The message reports it as 64.0 MB, the other
    // logs are still listed, and ReadLogHeader gives no header for it.
    ASSERT_TRUE(huge.resize((qint64(64) << 20) + 1));
    huge.close();
    run = cli({QStringLiteral("posts")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "00000000.msg\tClients\t2\t10:15\t" + today + "\n");
    EXPECT_TRUE(run.err.contains("00000003.msg is 64.0 MB, more than the 64 MB any form-post log can be"))
        << run.err.toStdString();
    EXPECT_FALSE(ReadLogHeader(huge.fileName()).has_value());
}

} // namespace
