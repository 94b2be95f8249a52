#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/cell_hash.h"
#include "geometry/geometry.h"

namespace geometry {

namespace {

// Matching positions differ by less than the tolerance on every axis (the
// float difference is below 0.01f only when the exact one is). Below 2^20 in
// magnitude a coordinate falls into cells of 1/16, so its partners lie in the
// one or two cells that [v − 0.01, v + 0.01] touches. From 2^20 on,
// neighbouring floats are 0.0625 or more apart, so partners share the exact
// coordinate, which is then the cell.
constexpr float kReach = kAttributeMatchTolerance;
constexpr double kCellsPerUnit = 16.0;
constexpr double kExactFrom = 0x1p20;

// Callers keep |v| below 2^21, well within the conversion.
std::int64_t Regular(double v) { return FloorCell(v * kCellsPerUnit + kCellBorderOffset); }

std::int64_t Own(float v) {
    return std::fabs(static_cast<double>(v)) < kExactFrom ? Regular(v) : ExactCell(v);
}

AxisCells Near(float v) {
    AxisCells out;
    if (!(std::fabs(static_cast<double>(v)) < kExactFrom)) {
        out.cell[0] = ExactCell(v);
        out.count = 1;
        return out;
    }
    SpanCells(Regular(static_cast<double>(v) - static_cast<double>(kReach)),
              Regular(static_cast<double>(v) + static_cast<double>(kReach)), out);
    return out;
}

// Where cell stands among an axis's cells, or −1.
int IndexIn(const AxisCells& cells, std::int64_t cell) {
    for (int k = 0; k < cells.count; ++k) {
        if (cells.cell[k] == cell) {
            return k;
        }
    }
    return -1;
}

// Cells are told apart by a 64-bit key; two that share one only share a
// chain, which costs tests, never a match.
std::uint64_t Key(std::int32_t material, std::int64_t x, std::int64_t y, std::int64_t z) {
    std::uint64_t h = CellHashMaterial(material);
    h = (h ^ (h >> 32)) + CellHashX(x);
    h = (h ^ (h >> 29)) + CellHashY(y);
    h = (h ^ (h >> 32)) + CellHashZ(z);
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

}  // namespace

void AttributeIndex::Clear() {
    // The memory goes too: a group's index is large, and a scene has many.
    std::vector<CellSlot>().swap(cellTable_);
    std::vector<Cell>().swap(cells_);
    std::vector<Place>().swap(places_);
    placeBits_ = 0;
    std::vector<std::int32_t>().swap(next_);
    filed_ = 0;
    lastOwn_ = -1;
}

std::int32_t AttributeIndex::CellFor(std::uint64_t key) {
    // At most half full: a position's place is made once, but the cells
    // around it are looked up then, most of them new.
    if ((cells_.size() + 1) * 2 > cellTable_.size()) {
        GrowCells(cellTable_.empty() ? 64 : cellTable_.size() * 2);
    }
    const auto shortKey = static_cast<std::uint32_t>(key);
    const std::size_t mask = cellTable_.size() - 1;
    for (std::size_t at = shortKey & mask;; at = (at + 1) & mask) {
        CellSlot& slot = cellTable_[at];
        if (slot.cell < 0) {
            slot.key = shortKey;
            slot.cell = static_cast<std::int32_t>(cells_.size());
            cells_.emplace_back();
            return slot.cell;
        }
        if (slot.key == shortKey) {
            return slot.cell;
        }
    }
}

void AttributeIndex::GrowCells(std::size_t slots) {
    std::vector<CellSlot> old;
    old.swap(cellTable_);
    cellTable_.assign(slots, CellSlot());
    const std::size_t mask = cellTable_.size() - 1;
    for (const CellSlot& slot : old) {
        if (slot.cell < 0) {
            continue;
        }
        std::size_t at = static_cast<std::size_t>(slot.key) & mask;
        while (cellTable_[at].cell >= 0) {
            at = (at + 1) & mask;
        }
        cellTable_[at] = slot;
    }
}

void AttributeIndex::ExpectSearches(std::int64_t count) {
    // A slot for every four searches, from 4 KiB up to 512 KiB (the places
    // of the last few thousand corners): a small group's table costs little
    // to make. A larger table starts empty; places are only worked out again.
    constexpr int kFewestBits = 6;
    constexpr int kMostBits = 13;
    int bits = kFewestBits;
    while (bits < kMostBits && (std::int64_t{4} << bits) < count) {
        ++bits;
    }
    if (places_.empty() || bits > placeBits_) {
        placeBits_ = bits;
        places_.assign(std::size_t{1} << bits, Place());
    }
    ExpectCellsFor(count);
}

void AttributeIndex::ExpectCellsFor(std::int64_t searches) {
    // The cell table at once at the size a mesh of shared positions brings
    // it to, a cell every four searches or so at half load, rather than
    // through every doubling on the way, each of which files all cells
    // again. A mesh that makes more cells grows it further.
    std::size_t slots = 64;
    while (static_cast<std::int64_t>(slots) < searches / 2) {
        slots *= 2;
    }
    if (slots > cellTable_.size()) {
        GrowCells(slots);
    }
}

AttributeIndex::PlaceView AttributeIndex::PlaceFor(const VertexAttribute& attribute) {
    if (places_.empty()) {
        ExpectSearches(0);
    }
    std::uint32_t bits[3];
    std::memcpy(&bits[0], &attribute.position.x, sizeof bits[0]);
    std::memcpy(&bits[1], &attribute.position.y, sizeof bits[1]);
    std::memcpy(&bits[2], &attribute.position.z, sizeof bits[2]);
    const std::uint64_t slot = PositionBitsHash(bits) ^ CellHashMaterial(attribute.material);
    Place& place = places_[static_cast<std::size_t>(slot >> (64 - placeBits_))];
    if (place.own >= 0 && place.bits[0] == bits[0] && place.bits[1] == bits[1] &&
        place.bits[2] == bits[2] && place.material == attribute.material) {
        return {place.cells, place.cellCount, place.own};
    }
    // The cells are made now if empty, so that attributes filed there later
    // are found through them.
    const AxisCells x = Near(attribute.position.x);
    const AxisCells y = Near(attribute.position.y);
    const AxisCells z = Near(attribute.position.z);
    std::int32_t count = 0;
    for (int a = 0; a < x.count; ++a) {
        for (int b = 0; b < y.count; ++b) {
            for (int c = 0; c < z.count; ++c) {
                overflow_[count++] =
                    CellFor(Key(attribute.material, x.cell[a], y.cell[b], z.cell[c]));
            }
        }
    }
    // The own cell is one of those around, but for rounding.
    const int ownX = IndexIn(x, Own(attribute.position.x));
    const int ownY = IndexIn(y, Own(attribute.position.y));
    const int ownZ = IndexIn(z, Own(attribute.position.z));
    const std::int32_t own =
        ownX >= 0 && ownY >= 0 && ownZ >= 0
            ? overflow_[(ownX * y.count + ownY) * z.count + ownZ]
            : CellFor(Key(attribute.material, Own(attribute.position.x), Own(attribute.position.y),
                          Own(attribute.position.z)));
    if (count > kPlaceCells) {
        return {overflow_, count, own};
    }
    std::memcpy(place.bits, bits, sizeof bits);
    place.material = attribute.material;
    place.own = own;
    place.cellCount = count;
    std::memcpy(place.cells, overflow_, sizeof(std::int32_t) * static_cast<std::size_t>(count));
    return {place.cells, place.cellCount, place.own};
}

void AttributeIndex::FileLastCandidate(const GrowArray<VertexAttribute>& pool) {
    // Only right behind a search that filed everything before it; otherwise
    // the next search files the attribute itself.
    if (filed_ + 1 != pool.Count()) {
        return;
    }
    next_.push_back(-1);
    if (lastOwn_ >= 0) {
        Cell& cell = cells_[static_cast<std::size_t>(lastOwn_)];
        if (cell.tail >= 0) {
            next_[static_cast<std::size_t>(cell.tail)] = filed_;
        } else {
            cell.head = filed_;
        }
        cell.tail = filed_;
    }
    ++filed_;
    lastOwn_ = -1;
}

AttributeIndex::PlaceView AttributeIndex::Search(const GrowArray<VertexAttribute>& pool,
                                                 const VertexAttribute& candidate) {
    if (pool.Count() < filed_) {
        Clear();
    }
    for (; filed_ < pool.Count(); ++filed_) {
        next_.push_back(-1);
        const VertexAttribute& attribute = pool[filed_];
        if (!FinitePosition(attribute.position)) {
            continue;
        }
        Cell& cell = cells_[static_cast<std::size_t>(PlaceFor(attribute).own)];
        if (cell.tail >= 0) {
            next_[static_cast<std::size_t>(cell.tail)] = filed_;
        } else {
            cell.head = filed_;
        }
        cell.tail = filed_;
    }
    if (!FinitePosition(candidate.position)) {
        return {nullptr, 0, -1};
    }
    return PlaceFor(candidate);
}

}  // namespace geometry
