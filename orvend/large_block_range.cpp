#include "orvend/large_block_range.h"

#include <sys/mman.h>

#include <cstdlib>
#include <type_traits>

namespace orvend {

namespace {

// Block lengths are kept in these units: the smallest page size there is;
// the system rounds a length up to its own page size.
constexpr std::size_t kUnit = 4096;

std::uintptr_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

void* Pointer(std::uintptr_t address) { return reinterpret_cast<void*>(address); }

}  // namespace

// The process's range is a static object that must outlive every other.
static_assert(std::is_trivially_destructible<LargeBlockRange>::value,
              "the range must stay usable while other static objects are destroyed");

bool LargeBlockRange::ReserveLocked() noexcept {
    if (end_.load(std::memory_order_relaxed) != 0) return true;
    if (refused_ || granules_ == 0) return false;
    refused_ = true;  // until it has worked
    const std::size_t length = granules_ * kGranule;
    // One granule more than the range, to start it on a granule boundary.
    // Inaccessible pages are not charged to the system's commit; a block's
    // are when it is made writable, so that a block the system cannot back
    // is refused then, as the C library's own mappings would be.
    void* reserved =
        mmap(nullptr, length + kGranule, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) return false;
    const std::uintptr_t begin = (Address(reserved) + kGranule - 1) & ~(kGranule - 1);
    const std::size_t table = granules_ * sizeof(std::uint32_t);
    void* pages = mmap(nullptr, table, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        munmap(reserved, length + kGranule);
        return false;
    }
    if (begin > Address(reserved)) munmap(reserved, begin - Address(reserved));
    const std::uintptr_t tail = begin + length;
    munmap(Pointer(tail), Address(reserved) + length + kGranule - tail);
    // Advised once for the whole range, so that the blocks' mappings and the
    // gaps between them keep the same flags and merge again when freed.
    // Refused where the kernel has no huge pages: the blocks work the same.
    madvise(Pointer(begin), length, MADV_HUGEPAGE);
    pages_ = static_cast<std::uint32_t*>(pages);
    refused_ = false;
    begin_.store(begin, std::memory_order_relaxed);
    end_.store(tail, std::memory_order_release);
    return true;
}

void* LargeBlockRange::Allocate(std::size_t size) noexcept {
    if (size == 0 || size / kGranule >= granules_) return nullptr;
    const std::size_t granules = (size + kGranule - 1) / kGranule;
    // The last huge page is made whole where at most a quarter of it would
    // be left over: on a huge page its small pages cost a tenth of their
    // faults each.
    const std::size_t units = granules * kGranule - size <= kGranule / 4
                                  ? granules * (kGranule / kUnit)
                                  : (size + kUnit - 1) / kUnit;
    std::size_t at = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!ReserveLocked()) return nullptr;
        // First fit: blocks are few, and skipped whole.
        std::size_t run = 0;
        at = firstFree_;
        for (std::size_t g = firstFree_; g < granules_ && run < granules;) {
            if (pages_[g] != 0) {
                g += (pages_[g] * kUnit + kGranule - 1) / kGranule;
                at = g;
                run = 0;
            } else {
                ++g;
                ++run;
            }
        }
        if (run < granules) return nullptr;
        pages_[at] = static_cast<std::uint32_t>(units);
        if (at == firstFree_) firstFree_ = at + granules;
        ++liveBlocks_;
        livePages_ += units;
    }
    void* block = Pointer(begin_.load(std::memory_order_relaxed) + at * kGranule);
    if (mprotect(block, units * kUnit, PROT_READ | PROT_WRITE) != 0) {
        std::lock_guard<std::mutex> hold(lock_);
        pages_[at] = 0;
        if (at < firstFree_) firstFree_ = at;
        --liveBlocks_;
        livePages_ -= units;
        return nullptr;
    }
    return block;
}

void LargeBlockRange::Free(void* block) noexcept {
    const std::uintptr_t offset = Address(block) - begin_.load(std::memory_order_relaxed);
    const std::size_t at = offset / kGranule;
    // The entry was written when the block was made, before its address
    // could reach the caller; it changes only here.
    const std::size_t units = offset % kGranule == 0 ? pages_[at] : 0;
    if (units == 0) {
        std::abort();  // not a block of this range's, or freed twice
    }
    // The pages go first, then the address is free for another block.
    madvise(block, units * kUnit, MADV_DONTNEED);
    mprotect(block, units * kUnit, PROT_NONE);
    std::lock_guard<std::mutex> hold(lock_);
    pages_[at] = 0;
    if (at < firstFree_) firstFree_ = at;
    --liveBlocks_;
    livePages_ -= units;
}

std::size_t LargeBlockRange::LiveBlocks() const noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    return liveBlocks_;
}

std::size_t LargeBlockRange::LiveBytes() const noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    return livePages_ * kUnit;
}

void LargeBlockRange::Unreserve() noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    const std::uintptr_t end = end_.load(std::memory_order_relaxed);
    if (end == 0) return;
    const std::uintptr_t begin = begin_.load(std::memory_order_relaxed);
    end_.store(0, std::memory_order_relaxed);
    begin_.store(0, std::memory_order_relaxed);
    munmap(Pointer(begin), end - begin);
    munmap(pages_, granules_ * sizeof(std::uint32_t));
    pages_ = nullptr;
    firstFree_ = 0;
    liveBlocks_ = 0;
    livePages_ = 0;
}

}  // namespace orvend
