#pragma once

namespace ostrivane::foundation {

/// Keep freed memory in the process instead of handing the top of the heap back after every
/// mail. Each return is a system call, and with the mail worker's threads running it makes the
/// kernel flush the address-space caches of every core: a tenth of a send run's time.
void KeepFreedHeapForReuse();

} // namespace ostrivane::foundation
