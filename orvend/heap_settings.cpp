#include "heap_settings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvend {

void KeepFreedMemory() {
#if defined(__GLIBC__)
    // Blocks up to 32 MiB (the allocator's largest setting) come from the
    // heap rather than from maps of their own, and the top of the heap is
    // trimmed only past 256 MiB free. The process ends soon after the
    // export, so nothing is held for long.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace orvend
