/*
 * Gives each test a QTemporaryDir that is deleted when the TempFolder is destroyed. write creates
 * or truncates a named file there and returns its full path. read returns a file's bytes, or an
 * empty array when it cannot be opened.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A temporary folder that lives as long as one test.
class TempFolder
{
public:
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QString root() const { return m_dir.path(); }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return file;
    }

    static QByteArray read(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};
