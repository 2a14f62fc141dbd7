/*
 * Wraps POSIX write, fsync, fdatasync and syncfs for the few files whose loss would cost data.
 * Every flush sent to the kernel adds one to a shared atomic counter, which DiskSyncCount reads;
 * the path-based helpers go through SyncFile, so they are counted too. SyncToDisk flushes a file
 * first and then its folder entry, while SyncFileSystems flushes each distinct file system once
 * for a whole list of paths.
 */
#include "foundation/durable_io.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrivane::foundation {

namespace {

// Relaxed ordering is enough here because the counter orders no other memory and only its own
// total is ever read.
std::atomic<quint64> s_syncs{0};

bool syncPath(const QString &path, int flags)
{
    // O_CLOEXEC keeps this short-lived descriptor out of any program that another thread starts
    // before the close.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = SyncFile(fd);
    ::close(fd);
    return ok;
}

} // namespace

bool SyncFile(int fd)
{
    s_syncs.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd) == 0;
}

bool SyncFileData(int fd)
{
    s_syncs.fetch_add(1, std::memory_order_relaxed);
    return ::fdatasync(fd) == 0;
}

bool SyncFileSystems(const QStringList &paths)
{
    // Holds the device numbers already flushed. syncfs covers a whole file system, so a second
    // path on the same device adds nothing.
    std::vector<dev_t> done;
    bool ok = true;
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        QByteArray name = QFile::encodeName(path);
        // O_NONBLOCK keeps open from waiting when a path names a FIFO or a similar special file.
        int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
            continue;
        }
        struct stat info = {};
        if (::fstat(fd, &info) != 0) {
            ok = false;
        } else if (std::find(done.begin(), done.end(), info.st_dev) == done.end()) {
            done.push_back(info.st_dev);
            s_syncs.fetch_add(1, std::memory_order_relaxed);
            // A failure makes the result false, but the loop goes on, so the remaining file
            // systems are still flushed.
            ok = ::syncfs(fd) == 0 && ok;
        }
        ::close(fd);
    }
    return ok;
}

quint64 DiskSyncCount()
{
    return s_syncs.load(std::memory_order_relaxed);
}

bool WriteAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes also counts as failure, which keeps the loop from spinning without
        // progress.
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool SyncFolder(const QString &folder)
{
    return syncPath(folder, O_RDONLY | O_DIRECTORY);
}

bool SyncToDisk(const QString &path)
{
    // SyncFolder runs only when the file flush succeeds, because && stops at the first failure.
    return syncPath(path, O_RDONLY) && SyncFolder(QFileInfo(path).absolutePath());
}

} // namespace ostrivane::foundation
