/*
 * Tests the `databases` and `records` commands of the command-line program against a temporary
 * data folder whose databases are written directly through the store's own SaveStructure and
 * AppendRecord, not through the CLI. Most tests first call makeClients to lay down a four-field
 * "Clients" database with two records and a one-field "Abc Empty" one with none. They then run the
 * CLI on that folder and compare exact standard output bytes, the exit code and standard error.
 * Two tests first damage the Clients record file on disk, to see that reading warns but still
 * lists.
 */
#include "common/cli_runner.h"
#include "foundation/settings.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using ostrivane::testsupport::CliRun;
using ostrivane::testsupport::runCli;

namespace {

// A fresh data folder with two databases prepared through the store itself.
class CliStoreTest : public ::testing::Test
{
protected:
    // Takes the databases folder from the default settings rooted at the temporary directory and
    // creates it, because the fixture writes database files there without running init; a failed
    // mkpath stops the test here.
    void SetUp() override
    {
        Settings settings;
        SetDefaultSettings(settings, m_dir.path());
        m_databases = settings.databasesFolder();
        ASSERT_TRUE(QDir().mkpath(m_databases));
    }

    // Every run uses the temporary directory as its data folder, so no test reads or writes a real
    // one.
    CliRun run(const QStringList &args) const { return runCli(m_dir.path(), args); }

    void makeClients()
    {
        // The field typed 7 gets no value: each record below carries three values, and the
        // listings show only Name, Email and Note.
        const Result<QString> saved =
            SaveStructure(m_databases, "Clients", {{"Name", 0}, {"Go", 7}, {"Email", 1}, {"Note", 0}});
        ASSERT_TRUE(saved.ok());
        AppendCache cache;
        const QString records = RecordFilePath(saved.value());
        // The Note holds quotes and a comma so that the CSV case has to quote the field and double
        // the inner quotes; both appends share one AppendCache.
        ASSERT_TRUE(AppendRecord(records, 3, {"Ann", "ann@example.org", "likes \"tea\", cake"}, cache).ok());
        // A non-ASCII UTF-8 name plus CR LF and a TAB inside the Note, which the tab-separated
        // output must escape and CSV must quote.
        ASSERT_TRUE(AppendRecord(records, 3, {"B\xC3\xB8rge", "b@example.org", "line\r\nbreak\tTAB"}, cache).ok());
        // One field and no records; its name sorts before Clients, which fixes the order of the
        // listing lines.
        ASSERT_TRUE(SaveStructure(m_databases, "Abc Empty", {{"X", 0}}).ok());
    }

    QTemporaryDir m_dir;
    QString m_databases;
};

TEST_F(CliStoreTest, DatabasesListsOneLinePerDatabase)
{
    makeClients();
    const CliRun result = run({QStringLiteral("databases")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // One line per database, sorted by name: file name, name, then three counts, the last being
    // the number of records (0 and 2). For Clients the first two counts differ (4, then 3) because
    // one of its four fields holds no value.
    EXPECT_EQ(result.out, QByteArray("Abc Empty.ddb\tAbc Empty\t1\t1\t0\n"
                                     "Clients.ddb\tClients\t4\t3\t2\n"));
}

TEST_F(CliStoreTest, DatabasesSkipsADefinitionLargerThanAnyRealOne)
{
    makeClients();
    // Sparse: one real slot, then a hole up to just over 1 MB.
    QFile huge(m_databases + QStringLiteral("Huge.ddb"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(EncodeDefinition("Huge", {{"A", 0}}));
    // (1 << 20) + 1 = 1048577 bytes, one byte over 1 MB, the smallest size that trips the limit;
    // resizing past the written bytes leaves a hole instead of writing a megabyte.
    ASSERT_TRUE(huge.resize((qint64(1) << 20) + 1));
    huge.close();

    const CliRun result = run({QStringLiteral("databases")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QByteArray("Abc Empty.ddb\tAbc Empty\t1\t1\t0\n"
                                     "Clients.ddb\tClients\t4\t3\t2\n"));
    // The skipped file is named on standard error while the other two databases are still listed
    // and the exit code stays 0.
    EXPECT_TRUE(result.err.contains("Huge.ddb is 1.0 MB, more than the 1 MB any database definition can be"))
        << result.err.toStdString();
    // Reading the definition directly refuses the file too, giving zero fields rather than the one
    // that was encoded.
    EXPECT_EQ(ReadDefinition(huge.fileName()).fields.size(), 0u);
}

TEST_F(CliStoreTest, DatabasesOnAnEmptyFolderPrintsNothing)
{
    // The databases folder exists but holds nothing: an empty listing is a success, not an error.
    const CliRun result = run({QStringLiteral("databases")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.isEmpty());
}

TEST_F(CliStoreTest, RecordsAsCsvOrTabSeparated)
{
    makeClients();
    struct Case
    {
        const char *label;
        QStringList args;
        QByteArray out;
    };
    // Each case gives the whole expected output. CSV ends lines with CR LF and quotes only fields
    // with quotes, commas or line breaks. Tab-separated output escapes CR, LF and TAB as backslash
    // sequences and leaves quotes alone. A database can be named in any case or by its file name,
    // and one without records still prints its header row.
    const Case cases[] = {
        {"CSV quotes what needs it, by name ignoring case",
         {QStringLiteral("records"), QStringLiteral("clients"), QStringLiteral("--csv")},
         "Record No.,Name,Email,Note\r\n"
         "1,Ann,ann@example.org,\"likes \"\"tea\"\", cake\"\r\n"
         "2,B\xC3\xB8rge,b@example.org,\"line\r\nbreak\tTAB\"\r\n"},
        {"TABs and line breaks escaped, by file name",
         {QStringLiteral("records"), QStringLiteral("Clients.ddb")},
         "Record No.\tName\tEmail\tNote\n"
         "1\tAnn\tann@example.org\tlikes \"tea\", cake\n"
         "2\tB\xC3\xB8rge\tb@example.org\tline\\r\\nbreak\\tTAB\n"},
        {"no records", {QStringLiteral("records"), QStringLiteral("Abc Empty"), QStringLiteral("--csv")},
         "Record No.,X\r\n"},
    };
    // The label goes into each failure message so that a failing case can be told apart from the
    // others.
    for (const Case &c : cases) {
        const CliRun result = run(c.args);
        EXPECT_EQ(result.exitCode, 0) << c.label << ": " << result.err.toStdString();
        EXPECT_EQ(result.out, c.out) << c.label;
    }
}

TEST_F(CliStoreTest, RecordsErrors)
{
    makeClients();
    struct Case
    {
        const char *label;
        QStringList args;
    };
    const Case cases[] = {
        {"unknown database", {QStringLiteral("records"), QStringLiteral("Nobody")}},
        {"no database", {QStringLiteral("records")}},
        {"two databases", {QStringLiteral("records"), QStringLiteral("Clients"), QStringLiteral("Abc Empty")}},
        {"arguments to databases", {QStringLiteral("databases"), QStringLiteral("x")}},
    };
    // A usage mistake exits with 2, prints nothing to standard output and exactly one line to
    // standard error.
    for (const Case &c : cases) {
        const CliRun result = run(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.label;
        EXPECT_TRUE(result.out.isEmpty()) << c.label;
        EXPECT_EQ(result.err.count('\n'), 1) << c.label << ": " << result.err.toStdString();
    }
}

TEST_F(CliStoreTest, DamagedRecordFileWarnsAndStillLists)
{
    makeClients();
    QFile file(m_databases + QStringLiteral("Clients.dbe"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Values sit in 128-byte slots, record after record, so 128 + 2 lands two bytes into record
    // 1's second value, the Email.
    ASSERT_TRUE(file.seek(128 + 2));
    // Read low byte first, 0xC8 0x00 is 200, longer than a 128-byte slot can hold.
    ASSERT_EQ(file.write(QByteArray("\xC8\x00", 2)), 2); // second value claims 200 bytes
    file.close();
    const CliRun result = run({QStringLiteral("records"), QStringLiteral("Clients")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.err.startsWith("WARNING: Ostrivane detected a possible corrupt section")) << result.err.toStdString();
    // Only the damaged Email comes out empty; the Name before it and the Note after it are still
    // read, and the exit code stays 0.
    EXPECT_TRUE(result.out.contains("1\tAnn\t\tlikes")) << result.out.toStdString();
}

TEST_F(CliStoreTest, TornLastRecordWarnsNamingIt)
{
    makeClients();
    const QString path = m_databases + QStringLiteral("Clients.dbe");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // 4 × 128 = 512 bytes keeps record 1's three slots and only the first slot of record 2.
    ASSERT_TRUE(file.resize(4 * 128)); // the second record keeps one of its three values
    file.close();
    const CliRun result = run({QStringLiteral("records"), QStringLiteral("Clients")});
    EXPECT_EQ(result.exitCode, 0);
    // The warning names the record and how many of its values survived, and it is the only text on
    // standard error.
    EXPECT_EQ(result.err, "WARNING: record 2 is incomplete: the file ends after 1 of its 3 values, so the missing ones "
                          "show as empty.\n");
    // Record 2 still prints, its two missing values as empty fields.
    EXPECT_TRUE(result.out.endsWith("\n2\tB\xC3\xB8rge\t\t\n")) << result.out.toStdString();
}

} // namespace
