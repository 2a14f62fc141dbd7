#pragma once

namespace ostrivane::transport {

/// Initialise GMime once per process (thread-safe; later calls do nothing).
void EnsureGMime();

} // namespace ostrivane::transport
