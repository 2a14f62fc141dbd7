#pragma once

#include "result.h"

#include <QString>

// An advisory lock on a file in the data folder, held for the life of the object. The desktop
// program and ostrivane-cli take the same lock file, so one mailbox check and one send run run at
// a time per data folder. The kernel drops the lock when the process dies, so a kill never leaves
// a stale lock behind.

namespace ostrivane::foundation {

enum class LockWait { No, Yes };

class FolderLock
{
public:
    FolderLock() = default;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    FolderLock(FolderLock &&other) noexcept;
    FolderLock &operator=(FolderLock &&other) noexcept;
    ~FolderLock();

    /// Take the lock file `name` in `folder` (created 0600 when missing). With LockWait::No a lock
    /// held elsewhere fails at once with code FolderLock::Busy.
    static Result<FolderLock> acquire(const QString &folder, const QString &name, LockWait wait);

    bool held() const { return m_fd >= 0; }
    /// Release the lock now (the destructor does it too).
    void release();

    static constexpr int Busy = 2;

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

/// Lock files of the data folder.
inline const QString &CheckLockName() { static const QString n = QStringLiteral("check.lock"); return n; }
inline const QString &SendLockName() { static const QString n = QStringLiteral("send.lock"); return n; }

} // namespace ostrivane::foundation
