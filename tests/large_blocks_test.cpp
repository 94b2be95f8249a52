// Large blocks in mappings of their own: on huge-page boundaries, given back
// to the system when freed, safe to make and free from several threads, and
// the process's operator new serving them while small blocks stay in the
// heap.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvend/heap_settings.h"
#include "orvend/large_block_new.h"
#include "orvend/large_block_range.h"

namespace {

using orvend::LargeBlockRange;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kGranule = LargeBlockRange::kGranule;

// The process's resident memory now.
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

bool OnGranule(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % kGranule == 0;
}

// A range of its own for each test, given back at its end.
class LargeBlocks : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(range.LiveBlocks(), 0u);
        range.Unreserve();
    }
    LargeBlockRange range{16 * kGranule};
};

TEST_F(LargeBlocks, BlocksStartOnHugePagesAndHoldWhatTheyWereAskedFor) {
    struct Case {
        std::size_t size;
        std::size_t held;  // bytes mapped for it
    };
    const Case cases[] = {
        {1, 4096},
        {kGranule, kGranule},
        {kGranule + 1, kGranule + 4096},
        // At most a quarter of the last huge page left over: made whole.
        {2 * kGranule - kGranule / 4, 2 * kGranule},
        {2 * kGranule - kGranule / 4 + 1, 2 * kGranule},
        {2 * kGranule - kGranule / 4 - 1, 2 * kGranule - kGranule / 4},
        {kGranule + kGranule / 2, kGranule + kGranule / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* block = range.Allocate(c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(OnGranule(block));
        EXPECT_TRUE(range.Owns(block));
        EXPECT_TRUE(range.Owns(static_cast<char*>(block) + c.size - 1));
        EXPECT_EQ(range.LiveBytes(), c.held);
        std::memset(block, 0x5a, c.size);
        range.Free(block);
        EXPECT_EQ(range.LiveBytes(), 0u);
    }
    int onTheStack = 0;
    EXPECT_FALSE(range.Owns(&onTheStack));
    EXPECT_FALSE(range.Owns(nullptr));
}

// A full range refuses the block, so that the caller takes it from the heap;
// the room a freed block leaves is used again, and none of it twice.
TEST_F(LargeBlocks, AFullRangeRefusesAndFreedRoomIsUsedAgain) {
    EXPECT_EQ(range.Allocate(16 * kGranule), nullptr);
    EXPECT_EQ(range.Allocate(0), nullptr);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 5; ++i) {
        blocks.push_back(static_cast<unsigned char*>(range.Allocate(3 * kGranule)));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), i + 1, 3 * kGranule);
    }
    EXPECT_EQ(range.Allocate(2 * kGranule), nullptr);  // one granule left
    void* last = range.Allocate(kGranule);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(range.Allocate(1), nullptr);
    // Two neighbours freed make room for one block across both, no larger.
    range.Free(blocks[1]);
    range.Free(blocks[2]);
    EXPECT_EQ(range.Allocate(6 * kGranule + 1), nullptr);
    void* across = range.Allocate(6 * kGranule);
    ASSERT_EQ(across, blocks[1]);
    std::memset(across, 0xff, 6 * kGranule);
    EXPECT_EQ(blocks[0][3 * kGranule - 1], 1);
    EXPECT_EQ(blocks[3][0], 4);
    for (void* block : {blocks[0], blocks[3], blocks[4]}) range.Free(block);
    range.Free(across);
    range.Free(last);
}

TEST_F(LargeBlocks, AFreedBlockLeavesTheProcessMemory) {
    constexpr std::size_t size = 24 * kMiB;
    const std::size_t before = ResidentBytes();
    void* block = range.Allocate(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x33, size);
    const std::size_t filled = ResidentBytes();
    EXPECT_GE(filled, before + size - kMiB);
    range.Free(block);
    EXPECT_LE(ResidentBytes() + size - kMiB, filled);
}

TEST_F(LargeBlocks, FreeingWhatIsNotABlockEndsTheProcess) {
    void* block = range.Allocate(2 * kGranule);
    ASSERT_NE(block, nullptr);
    EXPECT_DEATH(range.Free(static_cast<char*>(block) + kGranule), "");
    range.Free(block);
    EXPECT_DEATH(range.Free(block), "");
}

// Threads make, fill, check and free blocks of many sizes at once: each finds
// its own bytes in its blocks, and nothing is left at the end.
TEST_F(LargeBlocks, ThreadsMakeAndFreeBlocksTogether) {
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &faults] {
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::pair<unsigned char*, std::size_t>> held;
            for (int i = 0; i < 200; ++i) {
                if (held.size() < 2 && random() % 3 != 0) {
                    const std::size_t size = kMiB / 2 + random() % (2 * kGranule);
                    auto* block = static_cast<unsigned char*>(range.Allocate(size));
                    if (block == nullptr) continue;  // the range is full for now
                    // A byte a page: another thread's block over this one
                    // would show.
                    for (std::size_t at = 0; at < size; at += 4096) block[at] = t + 1;
                    block[size - 1] = t + 1;
                    held.emplace_back(block, size);
                } else if (!held.empty()) {
                    const auto [block, size] = held.back();
                    held.pop_back();
                    for (std::size_t at = 0; at < size; at += 4096) {
                        if (block[at] != t + 1) ++faults[t];
                    }
                    if (block[size - 1] != t + 1) ++faults[t];
                    range.Free(block);
                }
            }
            for (const auto& [block, size] : held) range.Free(block);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults, std::vector<int>(kThreads, 0));
}

// The process's operator new: every form serves a large block from the range
// and a small one from the heap, and a block too large for any throws.
TEST(LargeBlockNew, EveryFormServesLargeBlocksFromTheRange) {
    const LargeBlockRange* blocks = orvend::NewLargeBlocks();
    if (blocks == nullptr) GTEST_SKIP() << "operator new is the runtime's own in this build";
    const std::size_t liveBefore = blocks->LiveBlocks();
    constexpr std::size_t large = orvend::kLargeBlockMinimum;

    char* array = new char[large];
    void* plain = ::operator new(large + 1);
    void* quiet = ::operator new(large, std::nothrow);
    char* quietArray = new (std::nothrow) char[3 * large];
    const void* made[] = {array, plain, quiet, quietArray};
    for (const void* block : made) {
        EXPECT_TRUE(blocks->Owns(block));
        EXPECT_TRUE(OnGranule(block));
    }
    EXPECT_EQ(blocks->LiveBlocks(), liveBefore + 4);
    delete[] array;
    ::operator delete(plain, large + 1);
    ::operator delete(quiet, std::nothrow);
    delete[] quietArray;
    EXPECT_EQ(blocks->LiveBlocks(), liveBefore);

    auto* small = new std::vector<int>(1000, 7);
    char* justUnder = new char[large - 1];
    EXPECT_FALSE(blocks->Owns(small));
    EXPECT_FALSE(blocks->Owns(small->data()));
    EXPECT_FALSE(blocks->Owns(justUnder));
    EXPECT_EQ((*small)[999], 7);
    delete small;
    delete[] justUnder;

    const std::size_t absurd = std::size_t{1} << 62;
    EXPECT_THROW(static_cast<void>(::operator new(absurd)), std::bad_alloc);
    EXPECT_EQ(::operator new(absurd, std::nothrow), nullptr);
    EXPECT_EQ(blocks->LiveBlocks(), liveBefore);
}

// Under orvend's heap settings, which keep what the heap frees, a large
// block deleted still goes back to the system.
TEST(LargeBlockNew, ADeletedVectorLeavesTheProcessMemory) {
    if (orvend::NewLargeBlocks() == nullptr) {
        GTEST_SKIP() << "operator new is the runtime's own in this build";
    }
    orvend::KeepFreedMemory();
    constexpr std::size_t size = 24 * kMiB;  // under the heap's own mapping threshold
    const std::size_t before = ResidentBytes();
    auto* values = new std::vector<char>(size, 'x');
    const std::size_t filled = ResidentBytes();
    EXPECT_GE(filled, before + size - kMiB);
    delete values;
    EXPECT_LE(ResidentBytes() + size - kMiB, filled);
}

// A child forked while another thread holds the table of blocks can make
// blocks of its own: the fork waits for the table instead of handing the
// child a table held for ever.
TEST(LargeBlockNew, AChildForkedWhileAnotherThreadHoldsTheTableCanMakeBlocks) {
    LargeBlockRange* blocks = orvend::NewLargeBlocks();
    if (blocks == nullptr) GTEST_SKIP() << "operator new is the runtime's own in this build";
    std::atomic<bool> held{false};
    std::thread holder([&] {
        blocks->HoldForFork();
        held.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        blocks->ReleaseAfterFork();
    });
    while (!held.load()) std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0) {
        void* block = ::operator new(2 * orvend::kLargeBlockMinimum);
        const bool fromTheRange = blocks->Owns(block);
        ::operator delete(block);
        _exit(fromTheRange ? 0 : 2);
    }
    holder.join();
    ASSERT_GT(child, 0);
    int status = 0;
    bool stuck = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            stuck = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
