#pragma once

// Runs the ostrivane-cli binary built beside the tests, on a data folder of the test's own.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace ostrivane::testsupport {

struct CliRun
{
    int exitCode = -1; // -1: did not start, crashed or timed out
    QByteArray out;
    QByteArray err;
};

/// ostrivane-cli --data-dir DATADIR ARGS..., with INPUT on standard input.
inline CliRun runCli(const QString &dataDir, const QStringList &args, const QByteArray &input = {},
                     int timeoutMs = 60000)
{
    QProcess process;
    process.start(QStringLiteral(OSTRIVANE_CLI), QStringList{QStringLiteral("--data-dir"), dataDir} + args);
    CliRun run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    if (finished && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

} // namespace ostrivane::testsupport
