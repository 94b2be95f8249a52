// <cstdlib> comes first: it is what defines __GLIBC__, which the settings
// below depend on.
#include <cstdlib>

#include "heap_settings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace orvend {

namespace {

#if defined(__GLIBC__)
constexpr int kMiB = 1024 * 1024;
constexpr std::uintptr_t kHugePage = 2 * kMiB;

// Grows the heap by its top pad now and asks for huge pages over the part
// that is whole huge pages: an export faults in tens of megabytes, and one
// fault a huge page costs far less than one a small page. Where the kernel
// offers no huge pages the advice is refused, and nothing changes.
void AdviseHugePages() {
    const auto start = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // volatile, so that the pair is not left out: its effect is the growth.
    void* volatile block = std::malloc(kMiB);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = end & ~(kHugePage - 1);
    if (to > from) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
}
#endif

}  // namespace

bool KeepFreedMemory() {
#if defined(__GLIBC__)
    // Blocks up to 32 MiB (the allocator's largest setting) come from the
    // heap rather than from maps of their own, and the top of the heap is
    // trimmed only past 256 MiB free. The process ends soon after the
    // export, so nothing is held for long. The heap grows 64 MiB at a time,
    // which is address space only until it is used. (The C++ blocks of a
    // huge page and more do not come here: operator new gives them mappings
    // of their own, large_block_new.cpp, which go back when deleted. The
    // heap keeps its huge pages for the many small blocks, whose faults
    // they cut most.)
    const bool mapped = mallopt(M_MMAP_THRESHOLD, 32 * kMiB) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, 256 * kMiB) == 1;
    const bool padded = mallopt(M_TOP_PAD, 64 * kMiB) == 1;
    // One arena for every thread: the mesh arrays read on threads of their
    // own then come from the same heap as the rest and, once freed, make
    // room for the later steps instead of lying unused in arenas of their
    // own while the main heap faults in fresh pages.
    const bool shared = mallopt(M_ARENA_MAX, 1) == 1;
    if (mapped && trimmed && padded && shared) {
        AdviseHugePages();
        return true;
    }
#endif
    return false;
}

}  // namespace orvend
