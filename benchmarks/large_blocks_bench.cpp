// A large block's life under the process's operator new: made, written
// through (every page faulted in) and deleted, at the sizes of a terrain's
// arrays; bytes_per_second counts the bytes written. With the small blocks'
// new and delete beside it, the path every other block takes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

void BM_LargeBlockWrittenAndDeleted(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<char[]> block(new char[size]);
        std::memset(block.get(), 1, size);
        benchmark::DoNotOptimize(block.get());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Terrain positions (2.36 MB), faces (3.93 MB) and vertex attributes (8.65 MB).
BENCHMARK(BM_LargeBlockWrittenAndDeleted)->Arg(2359296)->Arg(3931320)->Arg(8648904);

void BM_SmallBlockNewAndDelete(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* block = ::operator new(size);
        benchmark::DoNotOptimize(block);
        ::operator delete(block, size);
    }
}
BENCHMARK(BM_SmallBlockNewAndDelete)->Arg(48)->Arg(4096);

}  // namespace
