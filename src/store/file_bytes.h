#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

// The one way the store reads a whole database file: mapped when possible, else read in one go.

namespace ostrivane::store {

/// A whole file's bytes for reading, valid while the object lives.
class FileBytes
{
public:
    /// Opens and maps (or reads) the file; a missing or empty file has no bytes.
    explicit FileBytes(const QString &path);
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    QByteArrayView view() const { return m_view; }
    /// The file exists but could not be opened or read whole.
    bool failed() const { return m_failed; }

private:
    QFile m_file;
    uchar *m_map = nullptr;
    QByteArray m_copy;
    QByteArrayView m_view;
    bool m_failed = false;
};

} // namespace ostrivane::store
