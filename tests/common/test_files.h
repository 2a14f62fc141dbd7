#pragma once

// Files in a test's own temporary folder.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ostrivane::test {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

/// A file of the given size holding head at its start: the rest is a hole that costs no disk.
inline void writeSparseFile(const QString &path, const QByteArray &head, qint64 size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(head);
        file.resize(size);
    }
}

/// The permission bits of a file (e.g. 0600), or -1 when it cannot be examined.
inline int fileMode(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

/// Sets the process umask for the scope, so that a test sees modes the umask cannot narrow.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

/// A temporary folder that lives as long as one test.
class TempFolder
{
public:
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString root() const { return m_dir.path(); }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString file = path(name);
        writeFile(file, bytes);
        return file;
    }

    static QByteArray read(const QString &file) { return readFile(file); }

private:
    QTemporaryDir m_dir;
};

} // namespace ostrivane::test
