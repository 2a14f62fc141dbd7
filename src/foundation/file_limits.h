#pragma once

#include "foundation/result.h"

#include <QString>

// Sizes no real file of a kind reaches. A reader checks them before it reads, so that a stray
// huge file is refused with a message instead of taking several times its size in memory.

namespace ostrivane::foundation {

/// A message event file (.evt).
inline constexpr qint64 MaxEventFileBytes = qint64(64) << 20;
/// A form-post log (.msg).
inline constexpr qint64 MaxFormPostLogBytes = qint64(64) << 20;
/// The connection file beside the settings.
inline constexpr qint64 MaxConnectionFileBytes = qint64(1) << 20;
/// A database definition (.ddb): 8,192 slots of 128 bytes, far more fields than a form has.
inline constexpr qint64 MaxDefinitionFileBytes = qint64(1) << 20;

/// Success when the file is no larger than limit (or cannot be examined: its reader reports
/// that); otherwise a message naming the file, what kind it is, its size and the limit.
Status CheckFileSize(const QString &path, qint64 limit, const QString &kind);

} // namespace ostrivane::foundation
