// The program folder and the four data folders.

#include "common/test_files.h"

#include "foundation/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::test;

namespace {

// Sets an environment variable for one scope and puts it back when the scope ends. The destructor
// restores the old value if the variable was set before, and unsets it otherwise. m_had is kept
// apart from m_old because qgetenv returns an empty array both for an unset variable and for one
// set to an empty value.
class ScopedEnv
{
public:
    // m_had is taken in the initialiser list, before the body overwrites the variable, so it
    // records the state from before the test.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The string literals used here
    // do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// With an argument, the path is cleaned: "/srv/x/../ostrivane/" resolves the ".." and drops the
// trailing slash, giving "/srv/ostrivane". Without one, an absolute XDG_DATA_HOME gets
// "/ostrivane" appended. Anything else falls back to the home folder's .local/share.
TEST(ProgramFolder, DataDirXdgDataHomeOrTheHomeDefault)
{
    EXPECT_EQ(ProgramFolder(QStringLiteral("/srv/x/../ostrivane/")), QStringLiteral("/srv/ostrivane"));
    {
        // Each ScopedEnv sits in its own block, so the variable is restored before the next case
        // reads it.
        ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(ProgramFolder(), QStringLiteral("/xdg/data/ostrivane"));
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "relative/data"); // not absolute: ignored, as XDG says
        EXPECT_EQ(ProgramFolder(), QDir::homePath() + QStringLiteral("/.local/share/ostrivane"));
    }
}

TEST(EnsureFolder, CreatesOnlyTheLastLevel)
{
    QTemporaryDir dir;
    // The trailing slash matches how folder settings are written. EnsureFolder has to accept it.
    const QString folder = dir.filePath(QStringLiteral("db/"));
    ASSERT_TRUE(EnsureFolder(folder).ok());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(EnsureFolder(folder).ok()) << "an existing folder is fine";
}

// Each failure message must hold the full folder path and the system's reason, matched
// case-insensitively. The last check shows that the missing parent "no" was not created on the
// way.
TEST(EnsureFolder, FailureNamesThePathAndTheReason)
{
    QTemporaryDir dir;
    struct Case { const char *name; QString folder; const char *reason; };
    // A plain file named "file" is the obstacle for the last two cases: once as the folder itself
    // and once as its parent.
    writeFile(dir.filePath(QStringLiteral("file")), "x");
    const Case cases[] = {
        {"parent missing", dir.filePath(QStringLiteral("no/db/")), "No such file or directory"},
        {"a file in the way", dir.filePath(QStringLiteral("file/")), "exists"},
        {"a file as parent", dir.filePath(QStringLiteral("file/db/")), "Not a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Status made = EnsureFolder(c.folder);
        ASSERT_FALSE(made.ok());
        EXPECT_TRUE(made.message().contains(c.folder)) << made.message().toStdString();
        EXPECT_TRUE(made.message().contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << made.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
}

// CreateDataFolders returns one message per folder it could not make. An empty list means all four
// exist.
TEST(CreateDataFolders, MakesTheFourInOrderAndGoesOnAfterAFailure)
{
    QTemporaryDir dir;
    Settings s;
    SetDefaultSettings(s, dir.path());
    EXPECT_TRUE(CreateDataFolders(s).isEmpty());
    for (const QString &f : {s.databasesFolder(), s.eventsFolder(), s.mailTempFolder(), s.formPostsFolder()})
        EXPECT_TRUE(QFileInfo(f).isDir()) << f.toStdString();

    Settings broken = s;
    // The folder members are byte arrays, so the path is put into the local file-name encoding.
    broken.DatabasesFolder = QFile::encodeName(dir.filePath(QStringLiteral("missing/db/")));
    broken.EventsFolder = QFile::encodeName(dir.filePath(QStringLiteral("events2/")));
    const QStringList problems = CreateDataFolders(broken);
    // Only the databases folder fails, because its parent is missing. The events folder set after
    // it in the settings is still made, as the next check shows.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains(QLatin1String("missing/db/")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("events2"))).isDir());
}

TEST(EnsureFolder, AFolderItMakesIsTheUsersAloneAndAnOldOneKeepsItsMode)
{
    // Three umasks, from permissive to none, show that the 0700 mode comes from the code and not
    // from the process umask.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        QTemporaryDir dir;
        // The program folder with missing levels above it, then the data folders below it.
        const QString program = dir.filePath(QStringLiteral("share/ostrivane"));
        ASSERT_TRUE(EnsureFolderPath(program).ok());
        // "share" is an intermediate level made by EnsureFolderPath. It gets 0700 just like the
        // last level.
        EXPECT_EQ(fileMode(dir.filePath(QStringLiteral("share"))), 0700);
        EXPECT_EQ(fileMode(program), 0700);
        Settings s;
        SetDefaultSettings(s, program);
        EXPECT_TRUE(CreateDataFolders(s).isEmpty());
        for (const QString &folder : {s.databasesFolder(), s.eventsFolder(), s.mailTempFolder(), s.formPostsFolder()})
            EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();

        // A folder the user made is left as it is.
        const QString own = dir.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkdir(own));
        // Owner rwx plus group rx gives 0750. Neither EnsureFolder nor EnsureFolderPath may
        // tighten an existing folder to 0700.
        ASSERT_TRUE(QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
        EXPECT_TRUE(EnsureFolder(own).ok());
        EXPECT_TRUE(EnsureFolderPath(own).ok());
        EXPECT_EQ(fileMode(own), 0750);
    }
}
