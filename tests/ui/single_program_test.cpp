// One desktop program per data folder: a second start brings the first to the front and ends;
// a folder held by a process that does not answer is named with its pid; ostrivane-cli goes on
// working beside the program, and the program's views and settings follow what it writes.

#include "common/cli_runner.h"
#include "foundation/folder_lock.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "ui/panes/database_view.h"
#include "ui/shell/desktop_program.h"
#include "ui/shell/main_window.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include "modal_answerer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::ui;
using namespace ostrivane::testing;

namespace {

// A data folder past its first run, without the welcome window.
void prepareFolder(const QString &folder)
{
    workspace::Workspace workspace;
    workspace.open(folder);
    QVERIFY(workspace.runFirstRunRepairs());
    workspace.settings().ShowWelcome = false;
    workspace.settings().TestEventsOnStartup = false;
    QVERIFY(workspace.saveSettings());
}

QStringList cli(const QString &folder, const QStringList &args, const QByteArray &input = {})
{
    const testsupport::CliRun run = testsupport::runCli(folder, args, input);
    return run.exitCode == 0 ? QStringList() : QStringList{QString::fromUtf8(run.err)};
}

QByteArray lockFileText(const QString &folder)
{
    QFile file(QDir(folder).filePath(DesktopLockName()));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

class SingleProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSecondStartRaisesTheFirstAndEnds()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path());
        const QStringList arguments{QStringLiteral("--data-dir"), dir.path()};
        QProcess first;
        first.start(QStringLiteral(OSTRIVANE_DESKTOP), arguments);
        QVERIFY(first.waitForStarted());
        // The first holds the folder once its pid is in the lock file.
        QTRY_COMPARE_WITH_TIMEOUT(lockFileText(dir.path()), QByteArray::number(first.processId()), 30000);

        QProcess second;
        second.start(QStringLiteral(OSTRIVANE_DESKTOP), arguments);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The first answered the request to come to the front, naming itself.
        const QByteArray said = second.readAllStandardOutput();
        QVERIFY2(said.contains("(process " + QByteArray::number(first.processId()) + ")"), said.constData());
        QCOMPARE(first.state(), QProcess::Running);

        // The command line is not locked out.
        QCOMPARE(testsupport::runCli(dir.path(), {QStringLiteral("settings"), QStringLiteral("show")}).exitCode, 0);

        first.terminate();
        QVERIFY(first.waitForFinished(30000));
    }

    void aHolderThatDoesNotAnswerIsNamed()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path());
        // A program that hangs: it holds the lock with its pid written, and listens nowhere.
        Result<FolderLock> held = FolderLock::acquire(dir.path(), DesktopLockName(), LockWait::No);
        QVERIFY(held.ok());
        QFile pid(QDir(dir.path()).filePath(DesktopLockName()));
        QVERIFY(pid.open(QIODevice::WriteOnly | QIODevice::Truncate));
        pid.write("4242\n");
        pid.close();

        ModalAnswerer answerer;
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        QVERIFY(!program.claimFolder());
        QCOMPARE(program.endCode(), 1);
        QCOMPARE(answerer.texts().size(), 1);
        QVERIFY2(answerer.texts().first().contains(QStringLiteral("process 4242")), qPrintable(answerer.texts().first()));

        // Once the holder has gone, the folder is this program's.
        held.value().release();
        DesktopProgram next(dir.path(), DesktopProgram::Timers::Manual);
        QVERIFY(next.claimFolder());
        QCOMPARE(lockFileText(dir.path()), QByteArray::number(QCoreApplication::applicationPid()));
    }

    void viewsAndSettingsFollowTheCommandLine()
    {
        QTemporaryDir dir;
        prepareFolder(dir.path());
        QCOMPARE(cli(dir.path(), {QStringLiteral("new-database"), QStringLiteral("Orders"), QStringLiteral("Name:0"),
                                  QStringLiteral("Email:1")}),
                 QStringList());
        ModalAnswerer answerer;
        DesktopProgram program(dir.path(), DesktopProgram::Timers::Manual);
        program.start();
        MainWindow &window = *program.mainWindow();
        window.ShowView(MainWindow::View::Databases);
        const workspace::RecordTableModel &records = window.databaseView()->model();
        QCOMPARE(records.rowCount(), 0);

        QCOMPARE(cli(dir.path(), {QStringLiteral("parse"), QStringLiteral("-")},
                     "Subject: f\r\n\r\nName=Ann&Email=ann@example.com\r\n"),
                 QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(records.rowCount(), 1, 1000);

        QCOMPARE(cli(dir.path(), {QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("SmtpHost"),
                                  QStringLiteral("smtp.cli.example")}),
                 QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(program.workspace().settings().SmtpHost, QByteArray("smtp.cli.example"), 1000);
        // The shutdown's save keeps it.
        window.close();
        workspace::Workspace reopened;
        reopened.open(dir.path());
        QCOMPARE(reopened.settings().SmtpHost, QByteArray("smtp.cli.example"));
    }
};

QTEST_MAIN(SingleProgramTest)
#include "single_program_test.moc"
