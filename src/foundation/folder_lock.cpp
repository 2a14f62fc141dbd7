/*
 * Provides two exclusive flock-based locks. FolderLock owns one descriptor whose open file
 * description carries the lock, so moving the object hands the descriptor over, and closing it
 * releases the lock. NestedLock adds re-entry by the same thread on top of flock. A process-wide
 * map, guarded by one mutex and a condition variable, records for each lock-file path its
 * descriptor, its owning thread and how deeply that thread has nested. The descriptor is closed
 * only when the depth falls back to zero.
 */
#include "folder_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrivane::foundation {

FolderLock::FolderLock(FolderLock &&other) noexcept : m_fd(other.m_fd)
{
    // The moved-from object keeps -1, so its destructor closes nothing.
    other.m_fd = -1;
}

FolderLock &FolderLock::operator=(FolderLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FolderLock::~FolderLock()
{
    release();
}

void FolderLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd); // closing the descriptor drops the flock
        m_fd = -1;
    }
}

Result<FolderLock> FolderLock::acquire(const QString &folder, const QString &name, LockWait wait)
{
    QString path = folder;
    // An empty folder leaves name alone, opened relative to the working directory. A folder
    // without a trailing slash gets one, so "/data" and "lock" give "/data/lock".
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += name;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::failure(QStringLiteral("Cannot open the lock file %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const int op = LOCK_EX | (wait == LockWait::No ? LOCK_NB : 0);
    int rc;
    // Only a waiting call retries after a signal. With LockWait::No, an interrupted flock ends in
    // the generic failure below rather than Busy.
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR && wait == LockWait::Yes);
    if (rc != 0) {
        // errno is saved before close, because close may overwrite it.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Status::failure(QStringLiteral("busy"), Busy);
        return Status::failure(QStringLiteral("Cannot lock %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
    return FolderLock(fd);
}

namespace {

// flock belongs to an open file description: a second open of the same file in this process
// would wait for itself. So the process keeps one descriptor per lock file, owned by one thread.
struct NestedEntry
{
    int fd = -1;
    int depth = 0;
    std::thread::id owner;
};
std::mutex g_nestedMutex;
std::condition_variable g_nestedFreed;
std::map<QString, NestedEntry> g_nested;

} // namespace

NestedLock::NestedLock(NestedLock &&other) noexcept : m_path(std::exchange(other.m_path, QString())) {}

NestedLock &NestedLock::operator=(NestedLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

NestedLock::~NestedLock()
{
    release();
}

Result<NestedLock> NestedLock::acquire(const QString &lockFilePath)
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(g_nestedMutex);
    for (;;) {
        // The path is looked up again on each wake, since notify_all wakes every waiter and
        // another thread may have claimed the path first.
        auto it = g_nested.find(lockFilePath);
        if (it == g_nested.end())
            break;
        if (it->second.owner == self) {
            ++it->second.depth;
            return NestedLock(lockFilePath);
        }
        g_nestedFreed.wait(guard);
    }
    // Claimed for this thread before the wait on other processes, so other threads wait here.
    g_nested[lockFilePath] = NestedEntry{-1, 1, self};
    // The mutex is released during open and flock, so threads using other lock files are not held
    // up while this one waits on another process.
    guard.unlock();

    const QByteArray native = QFile::encodeName(lockFilePath);
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            err = errno;
            ::close(fd);
            fd = -1;
        }
    }
    guard.lock();
    if (fd < 0) {
        // Removing the claim and waking the waiters lets another thread try the lock itself
        // instead of waiting on an entry that will never be freed.
        g_nested.erase(lockFilePath);
        g_nestedFreed.notify_all();
        return Status::failure(QStringLiteral("Cannot lock %1: %2")
                                   .arg(lockFilePath, QString::fromLocal8Bit(std::strerror(err))));
    }
    g_nested[lockFilePath].fd = fd;
    return NestedLock(lockFilePath);
}

void NestedLock::release()
{
    if (m_path.isEmpty())
        return;
    std::lock_guard guard(g_nestedMutex);
    auto it = g_nested.find(m_path);
    // Each NestedLock returned by acquire counts as one depth level; the descriptor is closed only
    // when the outermost one is released.
    if (it != g_nested.end() && --it->second.depth == 0) {
        ::close(it->second.fd); // drops the flock
        g_nested.erase(it);
        g_nestedFreed.notify_all();
    }
    // Clearing the path makes a second release, or the destructor after an explicit release, do
    // nothing.
    m_path.clear();
}

} // namespace ostrivane::foundation
