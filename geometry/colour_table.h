// ColourTable: the distinct corner colours of a group, which its vertex
// attributes name by index.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace geometry {

// Red, green and blue of a corner, as the record writes them.
using CornerColour = std::array<float, 3>;

// A scene has a handful of corner colours (wire colours, the textured grey,
// material diffuse colours) over a great many attributes, so each is kept
// once, by its exact bits, and an attribute holds its index. Entry 0 is the
// default, 128 in every channel, which a new attribute names.
class ColourTable {
public:
    static constexpr std::int32_t kDefault = 0;
    static constexpr float kDefaultChannel = 128.0f;

    ColourTable();

    // The index of the entry with colour's bits, appended when there is none.
    std::int32_t IndexOf(const CornerColour& colour);
    // 0 ≤ index < Count().
    const CornerColour& operator[](std::int32_t index) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(colours_.size()); }

private:
    using Bits = std::array<std::uint32_t, 3>;
    struct BitsHash {
        std::size_t operator()(const Bits& bits) const;
    };

    std::vector<CornerColour> colours_;
    std::unordered_map<Bits, std::int32_t, BitsHash> indexOf_;
};

}  // namespace geometry
