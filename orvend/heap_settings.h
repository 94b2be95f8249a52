#pragma once

namespace orvend {

// Keeps memory the process frees for its own later allocations instead of
// handing it back to the system at once, and backs the heap with huge pages
// where the kernel offers them. An export frees and allocates tens of
// megabytes step after step; memory handed back comes again as fresh pages,
// each faulted in and cleared anew. True when the C library took the settings
// (the GNU C library, without a sanitizer's allocator in its place).
bool KeepFreedMemory();

}  // namespace orvend
