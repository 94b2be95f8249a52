#pragma once

namespace orvend {

// Keeps memory the process frees for its own later allocations instead of
// handing it back to the system at once. An export frees and allocates tens
// of megabytes step after step; memory handed back comes again as fresh
// pages, each faulted in and cleared anew.
void KeepFreedMemory();

}  // namespace orvend
