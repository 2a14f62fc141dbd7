#pragma once

#include "result.h"

#include <QString>

#include <utility>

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

/// An exclusive lock on a lock file that the thread holding it may take again (a read-modify-write
/// inside another one); other threads of the process and other processes wait for it. For short
/// critical sections over many files of one folder, such as the event files.
class NestedLock
{
public:
    NestedLock() = default;
    NestedLock(const NestedLock &) = delete;
    NestedLock &operator=(const NestedLock &) = delete;
    NestedLock(NestedLock &&other) noexcept;
    NestedLock &operator=(NestedLock &&other) noexcept;
    ~NestedLock();

    /// Wait for the lock file at path (created 0600 when missing); failure when it cannot be
    /// opened or locked.
    static Result<NestedLock> acquire(const QString &lockFilePath);
    bool held() const { return !m_path.isEmpty(); }
    void release();

private:
    explicit NestedLock(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

/// Lock files of the data folder.
inline const QString &CheckLockName() { static const QString n = QStringLiteral("check.lock"); return n; }
inline const QString &SendLockName() { static const QString n = QStringLiteral("send.lock"); return n; }
/// Held while the settings and connection files are read, merged and written again.
inline const QString &SettingsLockName() { static const QString n = QStringLiteral("settings.lock"); return n; }
/// Held by the desktop program for its whole run: one per data folder; the file holds its pid.
inline const QString &DesktopLockName() { static const QString n = QStringLiteral("desktop.lock"); return n; }

} // namespace ostrivane::foundation
