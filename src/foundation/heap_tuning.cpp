#include "foundation/heap_tuning.h"

#include <malloc.h>

namespace ostrivane::foundation {

void KeepFreedHeapForReuse()
{
#ifdef M_TRIM_THRESHOLD
    // Fixed values also stop glibc from moving the thresholds as large blocks come and go.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

} // namespace ostrivane::foundation
