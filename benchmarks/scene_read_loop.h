// The loop of the benchmarks that read a scene: one read an iteration, and
// bytes_per_second the rate at which the input is read.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace bench {

// read(error) gives the scene, or null with the reason, which ends the run.
template <typename Read>
void ReadSceneEachIteration(benchmark::State& state, std::int64_t inputBytes, Read read) {
    for (auto _ : state) {
        std::string error;
        auto scene = read(error);
        if (!scene) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(scene.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * inputBytes);
}

}  // namespace bench
