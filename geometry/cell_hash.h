// Cell numbers and cell hashes shared by the weld's pair scan and the
// attribute index, which both sort positions into cells of space: a
// coordinate is numbered by regular cells near the origin, and far out, where
// neighbouring floats lie further apart than the reach, by its exact bits.
// Inline throughout: both call these in their inner loops.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/host.h"

namespace geometry {

// Positions that are not finite have no cell: neither search can find a
// partner for them.
inline bool FinitePosition(const host::Point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Exact cells are numbered apart from every regular one.
constexpr std::int64_t kExactCellTag = std::int64_t{1} << 40;

// Borders set off from round numbers, on which modelled positions tend to
// lie and would then search two cells per axis.
constexpr double kCellBorderOffset = 0.3183098861837907;

// floor(c), without the library call it takes on plain x86-64; c must lie
// well within the int64 range.
inline std::int64_t FloorCell(double c) {
    const auto t = static_cast<std::int64_t>(c);
    return static_cast<double>(t) > c ? t - 1 : t;
}

// The exact cell of a coordinate: its bits.
inline std::int64_t ExactCell(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return kExactCellTag + static_cast<std::int64_t>(bits);
}

// Per axis the one to three cells a coordinate's partners can lie in (one or
// two but for rounding).
struct AxisCells {
    std::int64_t cell[3];
    int count = 0;
};

// The cells lo to hi of one axis, three at most.
inline void SpanCells(std::int64_t lo, std::int64_t hi, AxisCells& out) {
    out.count = 0;
    for (std::int64_t c = lo; c <= hi && out.count < 3; ++c) {
        out.cell[out.count++] = c;
    }
}

// A cell's hash is a sum or mix of products of its numbers with odd
// constants, one per axis (and one for a material); a position's cells then
// share the products per axis.
inline std::uint64_t CellHashX(std::int64_t x) {
    return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
}
inline std::uint64_t CellHashY(std::int64_t y) {
    return static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
}
inline std::uint64_t CellHashZ(std::int64_t z) {
    return static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull;
}
inline std::uint64_t CellHashMaterial(std::int32_t material) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(material)) * 0xD6E8FEB86659FD93ull;
}

// The hash of a position by its bits: independent products, so that a table
// hit costs little more than the load.
inline std::uint64_t PositionBitsHash(const std::uint32_t bits[3]) {
    return CellHashX(bits[0]) ^ CellHashY(bits[1]) ^ CellHashZ(bits[2]);
}

}  // namespace geometry
