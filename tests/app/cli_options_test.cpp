// ostrivane-cli as a Unix user calls it: options before the command, a command's own --help,
// --version, the settings explained, and a mistyped call that leaves nothing behind.

#include "common/cli_runner.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ostrivane::testsupport::runCli;

namespace {

// Starts the program with exactly the given arguments and adds no --data-dir, unlike runCli, so
// the option parsing itself can be tested.
ostrivane::testsupport::CliRun runBare(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(OSTRIVANE_CLI), args);
    ostrivane::testsupport::CliRun run;
    // Only a run that ended normally within 60 seconds sets an exit code; otherwise the CliRun
    // default is kept.
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

TEST(CliOptions, CallsAUnixUserExpects)
{
    QTemporaryDir dir;
    // A folder path that does not exist yet, so the calls below also show the program working on a
    // data folder not yet made.
    const QString fresh = dir.path() + QStringLiteral("/fresh");
    // Each case needs a substring of standard output and one of standard error; an empty text is
    // found in any output, so "" checks nothing.
    const struct
    {
        const char *name;
        QStringList args;
        int exitCode;
        const char *outHas;
        const char *errHas;
    } cases[] = {
        {"version", {QStringLiteral("--version")}, 0, "ostrivane-cli ", ""},
        {"help names the exit codes", {QStringLiteral("--help")}, 0, "130 stopped", ""},
        {"command help", {QStringLiteral("--data-dir=") + fresh, QStringLiteral("check"), QStringLiteral("--help")}, 0,
         "usage: ostrivane-cli [--data-dir DIR] check", ""},
        {"data-dir with equals sign", {QStringLiteral("--data-dir=") + fresh, QStringLiteral("settings"), QStringLiteral("list")}, 0,
         "SignatureMode\twhat ends every mail [0=none, 1=text, 2=file]", ""},
        {"coded values explained", {QStringLiteral("--data-dir"), fresh, QStringLiteral("settings"), QStringLiteral("show")}, 0,
         "ParserMethod=0 (Auto)", ""},
        {"nearest name suggested", {QStringLiteral("--data-dir"), fresh, QStringLiteral("settings"), QStringLiteral("set"),
                                    QStringLiteral("SmtpHots"), QStringLiteral("x")}, 2, "", "did you mean SmtpHost?"},
        {"unknown option", {QStringLiteral("--colour"), QStringLiteral("databases")}, 2, "", "Unknown option: --colour"},
    };
    for (const auto &c : cases) {
        const auto run = runBare(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.err.constData();
        EXPECT_TRUE(run.out.contains(c.outHas)) << c.name << "\n" << run.out.constData();
        EXPECT_TRUE(run.err.contains(c.errHas)) << c.name << "\n" << run.err.constData();
    }
    // Only the calls that did their work left a data folder; a failed one leaves none.
    const QString other = dir.path() + QStringLiteral("/typo");
    // "Colour" is no setting, so the set is refused with exit 2.
    EXPECT_EQ(runCli(other, {QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("Colour"), QStringLiteral("1")}).exitCode, 2);
    // The refused call did not create its data folder.
    EXPECT_FALSE(QFileInfo::exists(other));
}

} // namespace
