#include "support/support.h"

namespace support {

namespace {

// PCG32 (XSH RR): 64-bit linear congruential state, 32-bit permuted output.
// Everything is unsigned arithmetic, so every compiler gives the same values.
constexpr std::uint64_t kMultiplier = 6364136223846793005ull;
constexpr std::uint64_t kIncrement = 1442695040888963407ull;

}  // namespace

RandomSource::RandomSource(std::uint32_t seed) { Seed(seed); }

void RandomSource::Seed(std::uint32_t seed) {
    state_ = 0;
    NextUInt32();
    state_ += seed;
    NextUInt32();
}

std::uint32_t RandomSource::NextUInt32() {
    const std::uint64_t old = state_;
    state_ = old * kMultiplier + kIncrement;
    const std::uint32_t shifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const std::uint32_t rotation = static_cast<std::uint32_t>(old >> 59u);
    return (shifted >> rotation) | (shifted << ((0u - rotation) & 31u));
}

float RandomSource::NextFloat() {
    // 24 bits fit a float's mantissa exactly, so the value is never rounded
    // up to 1.
    return static_cast<float>(NextUInt32() >> 8) * (1.0f / 16777216.0f);
}

}  // namespace support
