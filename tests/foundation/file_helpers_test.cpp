// Whole-file reading, numbered names, moving and atomic writing.

#include "test_files.h"

#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::test;

namespace {

void touch(const QString &folder, const QString &name)
{
    writeFile(JoinPath(folder, name), {});
}

} // namespace

TEST(ReadWholeTextFile, JoinsLinesByCrLfWithoutAFinalBreak)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    EXPECT_EQ(ReadWholeTextFile(path), QByteArray()) << "no file";

    struct Case { const char *name; QByteArray file; QByteArray expected; };
    const Case cases[] = {
        {"empty", "", ""},
        {"CR LF lines", "a\r\nb\r\n", "a\r\nb"},
        {"LF lines", "a\nb\n", "a\r\nb"},
        {"lone CR", "a\rb", "a\r\nb"},
        {"no final break", "a\r\nb", "a\r\nb"},
        {"empty last line kept", "a\r\n\r\n", "a\r\n"},
        {"only a break", "\r\n", ""},
        {"bytes kept", "caf\xE9\tx", "caf\xE9\tx"},
    };
    for (const Case &c : cases) {
        writeFile(path, c.file);
        EXPECT_EQ(ReadWholeTextFile(path), c.expected) << c.name;
    }
}

TEST(NextFreeNumberedName, TakesTheLowestFreeNumber)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    EXPECT_EQ(NextFreeNumberedName(folder, QStringLiteral(".msg")), QStringLiteral("00000000.msg"));

    touch(folder, QStringLiteral("00000000.msg"));
    touch(folder, QStringLiteral("00000002.msg"));
    touch(folder, QStringLiteral("00000001.evt"));  // another extension is no obstacle
    touch(folder, QStringLiteral("0000001.msg"));   // seven digits are another name
    touch(folder, QStringLiteral("x0000001.msg"));
    EXPECT_EQ(NextFreeNumberedName(folder, QStringLiteral(".msg")), QStringLiteral("00000001.msg"));
    EXPECT_EQ(NextFreeNumberedName(folder + QLatin1Char('/'), QStringLiteral(".msg")),
              QStringLiteral("00000001.msg"));
    EXPECT_EQ(NextFreeNumberedName(folder, QStringLiteral(".evt")), QStringLiteral("00000000.evt"));

    touch(folder, QStringLiteral("00000001.msg"));
    EXPECT_EQ(NextFreeNumberedName(folder, QStringLiteral(".msg")), QStringLiteral("00000003.msg"));
    // A folder of that name takes the number too.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("00000003.msg")));
    EXPECT_EQ(NextFreeNumberedName(folder, QStringLiteral(".msg")), QStringLiteral("00000004.msg"));
    EXPECT_EQ(NextFreeNumberedName(folder + QStringLiteral("/missing"), QStringLiteral(".msg")),
              QStringLiteral("00000000.msg"));
}

TEST(NextFreeNumberedName, CountsPast32767)
{
    QTemporaryDir dir;
    for (int n = 0; n <= 32767; ++n) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + QByteArray::number(n).rightJustified(8, '0') + ".msg";
        ::close(::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    }
    EXPECT_EQ(NextFreeNumberedName(dir.path(), QStringLiteral(".msg")), QStringLiteral("00032768.msg"));
}

TEST(MoveFileTo, MovesAndReplacesTheTarget)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.msg"));
    const QString target = dir.filePath(QStringLiteral("b.msg"));
    writeFile(source, "new");
    writeFile(target, "old");
    ASSERT_TRUE(MoveFileTo(source, target).ok());
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readFile(target), "new");

    const Status missing = MoveFileTo(source, target);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.message().contains(source));
    EXPECT_EQ(readFile(target), "new");
}

TEST(WriteFileAtomically, ReplacesTheWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    writeFile(path, "a much longer old content");
    ASSERT_TRUE(WriteFileAtomically(path, "new").ok());
    EXPECT_EQ(readFile(path), "new");
    const Status failed = WriteFileAtomically(dir.filePath(QStringLiteral("no/f")), "x");
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.message().contains(QLatin1String("no/f")));
}

TEST(WriteFileAtomically, OwnerOnlyFilesAreNeverReadableByOthers)
{
    ScopedUmask open(0); // a umask that would leave a new file world-readable
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret"));
    ASSERT_TRUE(WriteFileAtomically(path, "pw", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(readFile(path), "pw");

    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther));
    ASSERT_TRUE(WriteFileAtomically(path, "pw2", FileAccess::OwnerOnly).ok());
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(readFile(path), "pw2");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("secret")});

    const Status failed = WriteFileAtomically(dir.filePath(QStringLiteral("no/secret")), "pw", FileAccess::OwnerOnly);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.message().contains(QLatin1String("no/secret")));
}
