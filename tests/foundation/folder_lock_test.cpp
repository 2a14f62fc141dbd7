#include "foundation/folder_lock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;

TEST(FolderLock, SecondHolderIsRefusedUntilTheFirstReleases)
{
    QTemporaryDir dir;
    auto first = FolderLock::acquire(dir.path(), CheckLockName(), LockWait::No);
    ASSERT_TRUE(first.ok()) << first.message().toStdString();

    // flock locks belong to the open file description: a second open in this process conflicts
    // just like another process would.
    auto second = FolderLock::acquire(dir.path(), CheckLockName(), LockWait::No);
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second.status().code(), FolderLock::Busy);

    // A different lock name is independent.
    EXPECT_TRUE(FolderLock::acquire(dir.path(), SendLockName(), LockWait::No).ok());

    FolderLock held = std::move(first).value();
    held.release();
    EXPECT_TRUE(FolderLock::acquire(dir.path(), CheckLockName(), LockWait::No).ok());
}

TEST(FolderLock, KilledHolderLeavesNoStaleLock)
{
    QTemporaryDir dir;
    const pid_t child = fork();
    if (child == 0) {
        auto lock = FolderLock::acquire(dir.path(), SendLockName(), LockWait::No);
        _exit(lock.ok() ? 0 : 1); // dies holding it
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(FolderLock::acquire(dir.path(), SendLockName(), LockWait::No).ok());
}
