// Whole-file reading, numbered names, moving and atomic writing.

#include "common/test_files.h"

#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::test;

namespace {

// Tests the file helpers: ReadWholeTextFile's line joining, the eight-digit numbered names that
// NextFreeNumberedName picks, the NumberedNames claimer that creates numbered files without
// replacing any, MoveFileTo, and WriteFileAtomically's modes and behaviour on failure. touch makes
// an empty file through the shared writeFile helper. Several tests set the umask with ScopedUmask,
// so the file modes checked show what the helpers chose and not what the process mask gave.
void touch(const QString &folder, const QString &name)
{
    writeFile(JoinPath(folder, name), {});
}

} // namespace

// A missing file reads as empty. Lines ending in CR LF, LF or a lone CR are joined by CR LF and
// the last break is dropped. So "a\r\n\r\n" keeps one "\r\n" for its empty last line, and other
// bytes pass unchanged.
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

// The name is eight zero-padded digits plus the extension, and the lowest free number wins. Only
// names of exactly that form block a number: seven digits, a prefix or another extension do not.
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
    // A trailing slash on the folder gives the same answer.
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

// Creating names 0 to 32767 leaves 32768 as the next free number, so counting goes past 32767.
TEST(NextFreeNumberedName, CountsPast32767)
{
    QTemporaryDir dir;
    for (int n = 0; n <= 32767; ++n) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + QByteArray::number(n).rightJustified(8, '0') + ".msg";
        ::close(::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    }
    EXPECT_EQ(NextFreeNumberedName(dir.path(), QStringLiteral(".msg")), QStringLiteral("00032768.msg"));
}

// The first claim fills the gap at 1. Later claims go on from the last claimed number, so the
// freed 1 is not reused and 4 follows 3.
TEST(NumberedNames, ClaimsGoOnFromTheLastNumberAndNeverReplaceAFile)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    touch(folder, QStringLiteral("00000000.msg"));
    touch(folder, QStringLiteral("00000002.msg"));
    NumberedNames names(folder, QStringLiteral(".msg"));

    // The first claim takes the lowest free number, the next ones go on from there.
    EXPECT_EQ(names.claimEmpty().value(), JoinPath(folder, QStringLiteral("00000001.msg")));
    EXPECT_EQ(names.claimEmpty().value(), JoinPath(folder, QStringLiteral("00000003.msg")));
    QFile::remove(JoinPath(folder, QStringLiteral("00000001.msg")));
    EXPECT_EQ(names.claimEmpty().value(), JoinPath(folder, QStringLiteral("00000004.msg")));

    // Another writer took the next number meanwhile: its file stays as it is.
    writeFile(JoinPath(folder, QStringLiteral("00000005.msg")), "theirs");
    const QString source = JoinPath(folder, QStringLiteral("mail.tmp"));
    writeFile(source, "mine");
    // moveIn skips 5, taken by another writer, and moves the file to 6. Both contents survive.
    const Result<QString> moved = names.moveIn(source);
    ASSERT_TRUE(moved.ok()) << moved.message().toStdString();
    EXPECT_EQ(moved.value(), JoinPath(folder, QStringLiteral("00000006.msg")));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(readFile(moved.value()), QByteArray("mine"));
    EXPECT_EQ(readFile(JoinPath(folder, QStringLiteral("00000005.msg"))), QByteArray("theirs"));

    // The seven files left are numbers 0 and 2 to 7.
    const Result<QString> written = names.writeNew("new file");
    ASSERT_TRUE(written.ok()) << written.message().toStdString();
    EXPECT_EQ(written.value(), JoinPath(folder, QStringLiteral("00000007.msg")));
    EXPECT_EQ(readFile(written.value()), QByteArray("new file"));
    // Nothing else is left in the folder (no temporary files).
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 7);
}

// Two claimers over one folder alternate 20 times each. Forty distinct paths and forty files show
// that each claim is made on disk and that neither claimer takes a name the other holds.
TEST(NumberedNames, TwoWritersOfOneFolderNeverShareAName)
{
    QTemporaryDir dir;
    NumberedNames first(dir.path(), QStringLiteral(".msg"));
    NumberedNames second(dir.path(), QStringLiteral(".msg"));
    QSet<QString> taken;
    for (int i = 0; i < 20; ++i) {
        const Result<QString> a = first.claimEmpty();
        const Result<QString> b = second.writeNew(QByteArray::number(i));
        ASSERT_TRUE(a.ok() && b.ok());
        taken << a.value() << b.value();
    }
    EXPECT_EQ(taken.size(), 40);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 40);
}

// The existing target is replaced. A missing source fails with its path in the message and leaves
// the target untouched.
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

// Shorter new content leaves no tail of the old file. A missing parent folder fails with the path
// in the message.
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

TEST(WriteFileAtomically, AWriteTheDiskRefusesKeepsTheOldFile)
{
    QTemporaryDir dir;
    for (const FileAccess access : {FileAccess::Private, FileAccess::OwnerOnly, FileAccess::Shared}) {
        const QString path = dir.filePath(QStringLiteral("kept.dat"));
        writeFile(path, "old");
        // A file size limit stands in for a full disk: every write past 16 bytes fails.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old = {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const Status written = WriteFileAtomically(path, QByteArray(4096, 'x'), access);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        // For each access kind, the old content stays and no temporary file remains beside it.
        EXPECT_FALSE(written.ok()) << int(access);
        EXPECT_EQ(readFile(path), QByteArray("old")) << int(access);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.dat")}) << int(access);
    }
}

// With umask 0, OwnerOnly gives 0600 on create. It gives 0600 again on a rewrite of a file that
// others could read and write.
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
    // The only file left is the secret itself, so no hidden temporary file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("secret")});

    const Status failed = WriteFileAtomically(dir.filePath(QStringLiteral("no/secret")), "pw", FileAccess::OwnerOnly);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.message().contains(QLatin1String("no/secret")));
}

// Under both masks, the default access gives a new file mode 0600, and a rewrite keeps it.
TEST(WriteFileAtomically, NewDataFilesAreTheUsersAloneAndOldOnesKeepTheirMode)
{
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("new.dbe"));
        ASSERT_TRUE(WriteFileAtomically(fresh, "records").ok());
        EXPECT_EQ(fileMode(fresh), 0600);
        ASSERT_TRUE(WriteFileAtomically(fresh, "records again").ok());
        EXPECT_EQ(fileMode(fresh), 0600);

        // A mode the user gave a file stays through a rewrite.
        const QString chosen = dir.filePath(QStringLiteral("chosen.evt"));
        writeFile(chosen, "old");
        // A rewrite keeps the mode 0640 the user set.
        ASSERT_TRUE(::chmod(QFile::encodeName(chosen).constData(), 0640) == 0);
        ASSERT_TRUE(WriteFileAtomically(chosen, "new").ok());
        EXPECT_EQ(fileMode(chosen), 0640);
        EXPECT_EQ(readFile(chosen), "new");

        // A linked data file is written where the link points, and the link stays.
        const QString linked = dir.filePath(QStringLiteral("linked.ddb"));
        // Writing through the symlink changes the file it points to, and the link itself stays a
        // link.
        ASSERT_TRUE(QFile::link(chosen, linked));
        ASSERT_TRUE(WriteFileAtomically(linked, "through the link").ok());
        EXPECT_TRUE(QFileInfo(linked).isSymLink());
        EXPECT_EQ(readFile(chosen), "through the link");

        // A page to publish follows the umask.
        const QString page = dir.filePath(QStringLiteral("page.htm"));
        // Shared follows the umask: 0666 & ~022 is 0644, and 0666 & ~077 is 0600. The four files
        // are new.dbe, chosen.evt, linked.ddb and page.htm.
        ASSERT_TRUE(WriteFileAtomically(page, "<html>", FileAccess::Shared).ok());
        EXPECT_EQ(fileMode(page), int(0666 & ~mask));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4) << "no temporary file is left";
    }
}

// claimEmpty and writeNew give 0600 under both masks.
TEST(NumberedNames, MailLogsAndEventsAreTheUsersAlone)
{
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        QTemporaryDir dir;
        NumberedNames names(dir.path(), QStringLiteral(".msg"));
        const Result<QString> claimed = names.claimEmpty();
        ASSERT_TRUE(claimed.ok());
        EXPECT_EQ(fileMode(claimed.value()), 0600);
        const Result<QString> written = names.writeNew("an event");
        ASSERT_TRUE(written.ok());
        EXPECT_EQ(fileMode(written.value()), 0600);
        // A mail file moved in keeps the mode it was made with.
        QTemporaryDir other;
        NumberedNames mail(other.path(), QStringLiteral(".txt"));
        const Result<QString> received = mail.claimEmpty();
        ASSERT_TRUE(received.ok());
        // moveIn keeps the mode the moved file already had, here 0600 from the other claimer.
        const Result<QString> moved = names.moveIn(received.value());
        ASSERT_TRUE(moved.ok());
        EXPECT_EQ(fileMode(moved.value()), 0600);
    }
}
