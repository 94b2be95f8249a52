/*
 * Interns colours: a hash map from a colour's bit pattern to its position in a vector, which grows
 * in step with it.
 */
#include "geometry/colour_table.h"

#include <cassert>
#include <cstring>

namespace geometry {

namespace {

// Comparing bits keeps 0.0 and -0.0 apart and lets a NaN find its own entry again.
std::array<std::uint32_t, 3> BitsOf(const CornerColour& colour) {
    std::array<std::uint32_t, 3> bits;
    static_assert(sizeof bits == sizeof colour, "a channel is 32 bits");
    std::memcpy(bits.data(), colour.data(), sizeof bits);
    return bits;
}

}  // namespace

std::size_t ColourTable::BitsHash::operator()(const Bits& bits) const {
    std::uint64_t h = bits[0];
    h = h * 0x9E3779B97F4A7C15ull + bits[1];
    h = h * 0x9E3779B97F4A7C15ull + bits[2];
    // Products carry only upwards, and round floats end in zero bits (128.0f is 0x43000000), so
    // high bits are folded down.
    return static_cast<std::size_t>(h ^ (h >> 29));
}

ColourTable::ColourTable() {
    const std::int32_t index = IndexOf({kDefaultChannel, kDefaultChannel, kDefaultChannel});
    assert(index == kDefault);
    (void)index;
}

std::int32_t ColourTable::IndexOf(const CornerColour& colour) {
    // Count() is taken before the append, so it is the new entry's index.
    const auto found = indexOf_.emplace(BitsOf(colour), Count());
    if (found.second) {
        colours_.push_back(colour);
    }
    return found.first->second;
}

// The reference lasts only until IndexOf next appends, which may reallocate.
const CornerColour& ColourTable::operator[](std::int32_t index) const {
    assert(index >= 0 && index < Count());
    return colours_[static_cast<std::size_t>(index)];
}

}  // namespace geometry
