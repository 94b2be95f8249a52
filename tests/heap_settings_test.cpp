// The heap settings of the orvend process take effect: a block of tens of
// megabytes, which the allocator would otherwise map on its own, comes from
// the heap and goes back to it; threads take their blocks from that heap.
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "orvend/heap_settings.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

TEST(HeapSettings, BigBlocksStayInTheHeap) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the settings are the GNU C library's own allocator's";
#else
    ASSERT_TRUE(orvend::KeepFreedMemory());
    const std::size_t mappedBefore = mallinfo2().hblks;
    void* volatile block = std::malloc(24 * 1024 * 1024);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore);
    std::free(block);
#endif
}

// A block a thread takes comes from the one shared heap, so that the memory
// the threads of a read give back is there for the steps after it.
TEST(HeapSettings, ThreadsShareTheHeap) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the settings are the GNU C library's own allocator's";
#else
    ASSERT_TRUE(orvend::KeepFreedMemory());
    // mallinfo2 counts the main heap only.
    const std::size_t usedBefore = mallinfo2().uordblks;
    std::size_t usedDuring = 0;
    std::thread([&] {
        void* volatile block = std::malloc(4 * 1024 * 1024);
        usedDuring = mallinfo2().uordblks;
        std::free(block);
    }).join();
    EXPECT_GE(usedDuring, usedBefore + 4 * 1024 * 1024);
#endif
}

}  // namespace
