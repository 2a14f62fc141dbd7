#include "folder_lock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrivane::foundation {

FolderLock::FolderLock(FolderLock &&other) noexcept : m_fd(other.m_fd)
{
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
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR && wait == LockWait::Yes);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Status::failure(QStringLiteral("busy"), Busy);
        return Status::failure(QStringLiteral("Cannot lock %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
    return FolderLock(fd);
}

} // namespace ostrivane::foundation
