#pragma once

#include <QByteArrayView>
#include <QString>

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

} // namespace ostrivane::foundation
