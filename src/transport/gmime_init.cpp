/*
 * Runs GMime's process-wide setup at most once, whichever thread calls first.
 */
#include <gmime/gmime.h>

#include "transport/gmime_init.h"

#include <mutex>

namespace ostrivane::transport {

void EnsureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace ostrivane::transport
