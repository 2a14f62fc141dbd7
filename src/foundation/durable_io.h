#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Plain descriptor writes and flushes to disk, for the few files whose loss would cost data
// (records, logs, secrets).

namespace ostrivane::foundation {

/// Write all bytes to the descriptor, going on after short writes and interruptions; false with
/// errno set on failure.
[[nodiscard]] bool WriteAll(int fd, QByteArrayView bytes);
/// Flush the folder's entries to disk (a file just created or renamed is durable only then).
[[nodiscard]] bool SyncFolder(const QString &folder);
/// Flush a file and the folder entry that names it to disk. False when either cannot be synced.
[[nodiscard]] bool SyncToDisk(const QString &path);
/// Flush an open file's bytes and metadata (fsync), or only what reading it back needs (fdatasync).
[[nodiscard]] bool SyncFile(int fd);
[[nodiscard]] bool SyncFileData(int fd);
/// Flush everything written on the file systems that hold these paths (files or folders; a
/// missing file counts by its folder), one flush per file system: many files written in a row
/// become durable together at the cost of one.
[[nodiscard]] bool SyncFileSystems(const QStringList &paths);
/// How many flushes to disk this process has asked for through these functions, so that tests
/// can hold work to the flushes it should need.
quint64 DiskSyncCount();

} // namespace ostrivane::foundation
