#pragma once

#include <QString>

namespace ostrivane {

/// Flush a file and the folder entry that names it to disk. False when either cannot be synced.
[[nodiscard]] bool SyncToDisk(const QString &path);

} // namespace ostrivane
