// The README's first hour, followed step by step: its command block is run as it stands against
// the project's test servers, on a data folder of the test's own.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QByteArray firstHourBlock()
{
    QFile readme(QStringLiteral(OSTRIVANE_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = readme.readAll();
    const qsizetype start = text.indexOf("<!-- first-hour -->\n```sh\n");
    const qsizetype end = text.indexOf("```\n<!-- /first-hour -->");
    if (start < 0 || end < start)
        return {};
    const qsizetype from = start + qsizetype(qstrlen("<!-- first-hour -->\n```sh\n"));
    return text.mid(from, end - from);
}

TEST(ReadmeFirstHour, TheStepsAsWrittenFileThePostAndReplyOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test servers' scripts need root, as the README says";
    QByteArray block = firstHourBlock();
    ASSERT_FALSE(block.isEmpty()) << "README.md has no first-hour block";
    // The program under test, wherever this build lives.
    block.replace("$PWD/build/src/app", QFile::encodeName(QFileInfo(QStringLiteral(OSTRIVANE_CLI)).absolutePath()));

    QTemporaryDir home;
    QProcess shell;
    shell.setWorkingDirectory(QStringLiteral(OSTRIVANE_SOURCE_DIR));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path()); // the default data folder, but ours
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-eu")});
    ASSERT_TRUE(shell.waitForStarted());
    shell.write(block);
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(180000));
    const QByteArray out = shell.readAllStandardOutput();
    const QByteArray err = shell.readAllStandardError();
    ASSERT_EQ(shell.exitCode(), 0) << out.constData() << err.constData();

    EXPECT_TRUE(out.contains("1\tAnn Lee\tann@example.org\tHello\n")) << out.constData();
    EXPECT_TRUE(out.contains("filed 1 form post, left 0 other mails, sent 1 mail\n")) << out.constData();
    EXPECT_TRUE(out.contains("000001.eml\n000001.env\n")) << out.constData(); // one reply
    EXPECT_FALSE(out.contains("000002")) << out.constData();
    EXPECT_FALSE(out.contains("secret")) << out.constData();
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/ostrivane/db/Contacts.dbe")));
}

} // namespace
