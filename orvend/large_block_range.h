#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace orvend {

// Large blocks, each in pages of its own inside one address range reserved
// (inaccessible) at the first block, starting on a 2 MiB boundary so that its
// whole 2 MiB parts can be huge pages (its last part too where at most a
// quarter of that huge page would be left over). A block freed goes back to
// the system at once: its pages are dropped and its addresses made
// inaccessible again, ready for a later block. An export allocates its large
// arrays once or twice and frees them step after step; in the heap they would
// stay resident after their step, and the heap's top would round up to a huge
// page.
//
// Owns is two compares and takes no lock; Allocate and Free take one for the
// table of blocks only, never across a system call. The range stays reserved
// for the life of the process (the destructor does nothing, so that blocks
// freed by other static objects' destructors still find it); Unreserve gives
// it back where no block is left.
class LargeBlockRange {
public:
    // Blocks start on multiples of this.
    static constexpr std::size_t kGranule = std::size_t{2} << 20;

    // reserveBytes: the address range to reserve at the first block, a
    // multiple of kGranule; larger blocks than the room left are refused.
    constexpr explicit LargeBlockRange(std::size_t reserveBytes) noexcept
        : granules_(reserveBytes / kGranule) {}

    // A block of size bytes, readable and writable, on a kGranule boundary;
    // nullptr when the range has no room for it or the system refuses the
    // pages (then the caller takes the block from elsewhere).
    void* Allocate(std::size_t size) noexcept;

    // Whether the address lies in the range, which holds only blocks
    // Allocate gave. Safe from any thread at any time.
    bool Owns(const void* address) const noexcept {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        // end_ is published after begin_: once it is set, begin_ is too.
        const std::uintptr_t end = end_.load(std::memory_order_acquire);
        return at < end && at >= begin_.load(std::memory_order_relaxed);
    }

    // Gives a block Allocate returned back to the system. Anything else in the
    // range is a fault of the caller's and ends the process.
    void Free(void* block) noexcept;

    // Blocks now allocated, and the bytes they hold (whole small pages).
    std::size_t LiveBlocks() const noexcept;
    std::size_t LiveBytes() const noexcept;

    // Gives the reserved range back; only where no block is left.
    void Unreserve() noexcept;

    // Around a fork: the table held by the forking thread, so that the child
    // does not start with it held by a thread it does not have.
    void HoldForFork() noexcept { lock_.lock(); }
    void ReleaseAfterFork() noexcept { lock_.unlock(); }

private:
    bool ReserveLocked() noexcept;

    std::size_t granules_;
    mutable std::mutex lock_;
    std::atomic<std::uintptr_t> begin_{0};
    std::atomic<std::uintptr_t> end_{0};
    // Per granule: the length in small pages of the block that starts there,
    // 0 where none starts (free, or inside a longer block).
    std::uint32_t* pages_ = nullptr;
    std::size_t firstFree_ = 0;  // no free granule below it
    std::size_t liveBlocks_ = 0;
    std::size_t livePages_ = 0;
    bool refused_ = false;  // the reservation failed: no retry
};

}  // namespace orvend
