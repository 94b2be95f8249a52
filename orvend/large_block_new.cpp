// The process's operator new and operator delete: blocks of at least
// kLargeBlockMinimum in mappings of their own that go back to the system
// when deleted, the rest from the C library's heap. Every form without an
// alignment argument is here, so that each block is deleted by the code
// that made it; the aligned forms stay the runtime's, which use the C
// library's aligned_alloc and free among themselves.
#include "orvend/large_block_new.h"

#if defined(ORVEND_LARGE_BLOCK_NEW)

#include <pthread.h>

#include <cstdlib>
#include <new>

namespace orvend {

namespace {

// Address space only: room for 32,768 blocks, far more than an export's
// memory; a block that does not fit comes from the heap.
LargeBlockRange gLargeBlocks(std::size_t{64} << 30);

void HoldBlocks() { gLargeBlocks.HoldForFork(); }
void ReleaseBlocks() { gLargeBlocks.ReleaseAfterFork(); }

// As the C library does for its heap: a child forked while another thread
// makes or frees a block would otherwise wait for the table for ever.
[[maybe_unused]] const int kForkHandlers = pthread_atfork(HoldBlocks, ReleaseBlocks, ReleaseBlocks);

void* FromHeap(std::size_t size) {
    for (;;) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* TakeBlock(std::size_t size) {
    if (size >= kLargeBlockMinimum) {
        if (void* block = gLargeBlocks.Allocate(size)) return block;
    }
    return FromHeap(size);
}

void* TakeBlockOrNull(std::size_t size) noexcept {
    try {
        return TakeBlock(size);
    } catch (...) {
        return nullptr;
    }
}

void GiveBlock(void* block) noexcept {
    if (gLargeBlocks.Owns(block)) {
        gLargeBlocks.Free(block);
    } else {
        std::free(block);
    }
}

}  // namespace

LargeBlockRange* NewLargeBlocks() { return &gLargeBlocks; }

}  // namespace orvend

void* operator new(std::size_t size) { return orvend::TakeBlock(size); }
void* operator new[](std::size_t size) { return orvend::TakeBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return orvend::TakeBlockOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return orvend::TakeBlockOrNull(size);
}
void operator delete(void* block) noexcept { orvend::GiveBlock(block); }
void operator delete[](void* block) noexcept { orvend::GiveBlock(block); }
void operator delete(void* block, std::size_t) noexcept { orvend::GiveBlock(block); }
void operator delete[](void* block, std::size_t) noexcept { orvend::GiveBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { orvend::GiveBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { orvend::GiveBlock(block); }

#else

namespace orvend {

LargeBlockRange* NewLargeBlocks() { return nullptr; }

}  // namespace orvend

#endif
