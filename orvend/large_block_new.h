#pragma once

#include <cstddef>
#include <cstdint>

#include "orvend/large_block_range.h"

// Sanitizers bring an operator new of their own, which checks every block.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define ORVEND_SANITIZER_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#define ORVEND_SANITIZER_NEW 1
#endif
#endif

// The process's operator new serves large blocks from a LargeBlockRange
// where there is address space to reserve for one (64-bit Linux), except
// under a sanitizer.
#if defined(__linux__) && UINTPTR_MAX > 0xFFFFFFFFu && !defined(ORVEND_SANITIZER_NEW)
#define ORVEND_LARGE_BLOCK_NEW 1
#endif

namespace orvend {

// The smallest block operator new takes from the range: one huge page.
// Smaller ones come from the C library's heap, as do those the range has no
// room for; there they share huge pages instead of faulting in small pages
// of their own, which costs more time than the memory they keep.
constexpr std::size_t kLargeBlockMinimum = LargeBlockRange::kGranule;

// The range of the process's large blocks; nullptr where operator new is the
// C++ runtime's own.
LargeBlockRange* NewLargeBlocks();

}  // namespace orvend
