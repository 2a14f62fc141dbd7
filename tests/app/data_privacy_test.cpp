// The data folder and the files ostrivane-cli makes in it are the user's alone, whatever the
// umask; what the user set up beforehand keeps its modes.

#include "common/cli_runner.h"
#include "common/test_files.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::test;
using ostrivane::testsupport::CliRun;
using ostrivane::testsupport::runCli;

namespace {

// A form-post mail whose body is URL-encoded name, email and city, fed to `parse -` on standard
// input so that a record is added without any mail server.
const QByteArray Post = "From: a@x.example\r\nSubject: f\r\n\r\nname=Ann&email=ann@example.org&city=Paris\r\n";

// Each test runs once under each umask listed at the end.
class DataPrivacyTest : public ::testing::TestWithParam<mode_t>
{
protected:
    // Runs the CLI on this test's data folder, with optional bytes on standard input.
    CliRun cli(const QStringList &args, const QByteArray &input = {}) const { return runCli(m_program, args, input); }
    void expectOk(const QStringList &args, const QByteArray &input = {}) const
    {
        const CliRun run = cli(args, input);
        // On failure the message shows the full command and what the program wrote to standard
        // error.
        EXPECT_EQ(run.exitCode, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << run.err.toStdString();
    }

    QTemporaryDir m_dir;
    // The data folder is a path below the temporary directory that the test never creates, so the
    // program itself has to make it.
    QString m_program = m_dir.filePath(QStringLiteral("share/ostrivane"));
};

TEST_P(DataPrivacyTest, FoldersAndFilesTheProgramMakesAreTheUsersAlone)
{
    // Under umask 022 plain creation would give folders 0755 and files 0644, so the 0700 and 0600
    // checks below pass there only if the program sets the modes itself.
    ScopedUmask umask(GetParam());
    // The commands run here cover each kind of file the program writes: the folders, a definition,
    // records, a filed post, an event, the event rewritten by `set`, and a backup.
    expectOk({QStringLiteral("init")});
    expectOk({QStringLiteral("new-database"), QStringLiteral("Orders"), QStringLiteral("Name:0"),
              QStringLiteral("Email:1"), QStringLiteral("City:0")});
    expectOk({QStringLiteral("parse"), QStringLiteral("-")}, Post);
    expectOk({QStringLiteral("event"), QStringLiteral("new"), QStringLiteral("--database"), QStringLiteral("Orders"),
              QStringLiteral("--subject"), QStringLiteral("Thanks"), QStringLiteral("--text"), QStringLiteral("Hi %Name%")});
    expectOk({QStringLiteral("event"), QStringLiteral("set"), QStringLiteral("00000000.evt"), QStringLiteral("Subject"),
              QStringLiteral("Thank you")});
    // A new structure sets the records aside as a backup.
    expectOk({QStringLiteral("new-database"), QStringLiteral("Orders"), QStringLiteral("Name:0"),
              QStringLiteral("Email:1"), QStringLiteral("--replace")});
    // Parses again after the replace, so that the record file is written anew after the backup was
    // set aside.
    expectOk({QStringLiteral("parse"), QStringLiteral("-")}, Post);

    Settings s;
    SetDefaultSettings(s, m_program);
    EXPECT_EQ(fileMode(m_program), 0700);
    QStringList files;
    for (const QString &folder : {s.databasesFolder(), s.eventsFolder(), s.mailTempFolder(), s.formPostsFolder()}) {
        EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();
        // QDir::Hidden also takes in dot-files, so leftovers such as temporary files are held to
        // 0600 too.
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            files << name;
            EXPECT_EQ(fileMode(JoinPath(folder, name)), 0600) << name.toStdString();
        }
    }
    // Without this check an empty folder would pass the mode checks above with nothing tested; it
    // proves each expected file was actually made and checked.
    for (const QString &made : {QStringLiteral("Orders.ddb"), QStringLiteral("Orders.dbe"), QStringLiteral("Orders.bak"),
                                QStringLiteral("00000000.evt")})
        EXPECT_TRUE(files.contains(made)) << made.toStdString() << " in " << files.join(QLatin1Char(' ')).toStdString();
}

TEST_P(DataPrivacyTest, FoldersAndFilesTheUserMadeKeepTheirModes)
{
    ScopedUmask umask(GetParam());
    Settings s;
    SetDefaultSettings(s, m_program);
    // The test makes the databases folder itself, so its mode comes from the umask, not from the
    // program.
    ASSERT_TRUE(QDir().mkpath(s.databasesFolder()));
    expectOk({QStringLiteral("new-database"), QStringLiteral("Orders"), QStringLiteral("Name:0"),
              QStringLiteral("Email:1"), QStringLiteral("City:0")});
    expectOk({QStringLiteral("parse"), QStringLiteral("-")}, Post);
    // Shared on purpose by the user: the folders and the records stay readable by the group.
    const QString records = s.databasesFolder() + QStringLiteral("Orders.dbe");
    // Widens the data folder and the databases folder to 0750 and the records to 0640; the parse
    // that follows writes to those same records, and every mode must stay as it was.
    for (const QString &path : {m_program, s.databasesFolder()})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0750), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(records).constData(), 0640), 0);

    expectOk({QStringLiteral("parse"), QStringLiteral("-")}, Post);
    EXPECT_EQ(fileMode(m_program), 0750);
    EXPECT_EQ(fileMode(s.databasesFolder()), 0750);
    EXPECT_EQ(fileMode(records), 0640);
}

// 022 is the usual umask and 077 the strict one; the name generator turns each into a readable
// test name.
INSTANTIATE_TEST_SUITE_P(Umasks, DataPrivacyTest, ::testing::Values(mode_t(022), mode_t(077)),
                         [](const ::testing::TestParamInfo<mode_t> &info) {
                             return info.param == 022 ? "umask022" : "umask077";
                         });

} // namespace
