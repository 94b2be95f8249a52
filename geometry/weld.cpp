#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "geometry/cell_hash.h"
#include "geometry/geometry.h"

namespace geometry {

namespace {

// Dot products and squared lengths are summed x, y, z in that order, so the
// results match bit for bit wherever they run.
float Dot(const host::Point3& a, const host::Point3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float SquaredLength(const host::Point3& p) { return p.x * p.x + p.y * p.y + p.z * p.z; }

// Below √0.1 from the line.
constexpr float kSliverDistanceSquared = 0.1f;
// Below this |direction · normal| the line counts as parallel to the plane.
constexpr float kParallelLimit = 0.0001f;

// Cells of the pair scan. Two positions in reach differ by less than
// r = |distance| on every axis: each squared difference alone is below the
// tolerance, and rounding keeps that order. Per axis a coordinate below
// T = 2^26·r in magnitude falls into cells of 4r, so its partners lie in the
// one or two cells that [v − r, v + r] touches. From T on, neighbouring floats
// are more than r apart, so partners share the exact coordinate, which is then
// the cell. Positions that are not finite are never in reach (a difference
// with them is infinite or NaN) and stay out.
class WeldCells {
public:
    explicit WeldCells(float distance) {
        reach_ = std::fabs(static_cast<double>(distance));
        // Past 2^64 no finite squared difference is out of reach.
        if (!(reach_ <= 0x1p64)) {
            reach_ = 0x1p64;
        }
        // The box of half-width r covers half a cell: mostly one cell per
        // axis, two at most.
        cellsPerUnit_ = 1.0 / (4.0 * reach_);
        exactFrom_ = 0x1p26 * reach_;
    }

    // A cell by its number on each axis.
    struct Cell {
        std::int64_t x, y, z;
    };

    Cell Own(const host::Point3& q) const { return {Own(q.x), Own(q.y), Own(q.z)}; }

    // Per axis the one to three cells a finite coordinate's partners can lie
    // in (one or two but for rounding).
    using AxisCells = geometry::AxisCells;

    void Near(const host::Point3& q, AxisCells axes[3]) const {
        Near(q.x, axes[0]);
        Near(q.y, axes[1]);
        Near(q.z, axes[2]);
    }

    // Cells are sorted into 2^bits buckets by the top bits of the sum of
    // their per-axis hashes. Two cells in one bucket only share it, which
    // costs tests, never a pair.
    static std::size_t Bucket(std::uint64_t sum, int bits) {
        return bits == 0 ? std::size_t{0} : static_cast<std::size_t>(sum >> (64 - bits));
    }
    static std::size_t Bucket(const Cell& c, int bits) {
        return Bucket(CellHashX(c.x) + CellHashY(c.y) + CellHashZ(c.z), bits);
    }

private:
    std::int64_t Regular(double v) const {
        // |v| < T + r keeps v / 4r within ±2^24 + 1; the clamp only guards
        // the conversion. Any cell numbering that never decreases with v
        // finds every partner, and the distance test alone decides, so the
        // product with 1 / 4r serves as well as the quotient.
        // Borders set off from round numbers, on which modelled positions
        // tend to lie and would then search two cells per axis.
        double c = v * cellsPerUnit_ + kCellBorderOffset;
        c = c < -0x1p30 ? -0x1p30 : (c > 0x1p30 ? 0x1p30 : c);
        return FloorCell(c);
    }

    std::int64_t Own(float v) const {
        return std::fabs(static_cast<double>(v)) < exactFrom_ ? Regular(v) : ExactCell(v);
    }

    void Near(float v, AxisCells& out) const {
        if (!(std::fabs(static_cast<double>(v)) < exactFrom_)) {
            out.cell[0] = ExactCell(v);
            out.count = 1;
            return;
        }
        SpanCells(Regular(static_cast<double>(v) - reach_),
                  Regular(static_cast<double>(v) + reach_), out);
    }

    double reach_ = 0.0;
    double cellsPerUnit_ = 1.0;
    double exactFrom_ = 0.0;
};

// The finite positions sorted into buckets by cell, in index order within
// each bucket, with their coordinates beside them. Every partner of a
// position lies in one of the buckets Around() names; others there are only
// tested.
class CellBuckets {
public:
    struct Entry {
        std::int32_t index;
        host::Point3 position;
    };

    // The n positions from p on.
    CellBuckets(const host::Point3* p, int n, const WeldCells& cells) : cells_(cells) {
        // Twice as many buckets as positions: most hold one cell.
        while (bits_ < 31 && (std::int64_t{1} << bits_) < 2 * static_cast<std::int64_t>(n)) {
            ++bits_;
        }
        const std::size_t buckets = std::size_t{1} << bits_;
        // Bucket of each position; `buckets` for one that is not finite.
        std::vector<std::uint32_t> bucket(static_cast<std::size_t>(n));
        first_.assign(buckets + 1, 0);
        for (int j = 0; j < n; ++j) {
            const host::Point3& q = p[j];
            const std::size_t b =
                FinitePosition(q) ? WeldCells::Bucket(cells.Own(q), bits_) : buckets;
            bucket[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(b);
            if (b < buckets) {
                ++first_[b + 1];
            }
        }
        for (std::size_t b = 0; b < buckets; ++b) {
            first_[b + 1] += first_[b];
        }
        entries_.resize(first_[buckets]);
        std::vector<std::uint32_t> fill(first_.begin(), first_.end() - 1);
        for (int j = 0; j < n; ++j) {
            const std::size_t b = bucket[static_cast<std::size_t>(j)];
            if (b < buckets) {
                entries_[fill[b]++] = Entry{j, p[j]};
            }
        }
    }

    const std::vector<Entry>& Entries() const { return entries_; }

    // The buckets of a finite position's partners; returns their count. A
    // bucket may come twice (two of the cells share it), which only repeats
    // its tests.
    int Around(const host::Point3& q, std::size_t out[27]) const {
        WeldCells::AxisCells axes[3];
        cells_.Near(q, axes);
        std::uint64_t ys[3];
        std::uint64_t zs[3];
        for (int b = 0; b < axes[1].count; ++b) {
            ys[b] = CellHashY(axes[1].cell[b]);
        }
        for (int c = 0; c < axes[2].count; ++c) {
            zs[c] = CellHashZ(axes[2].cell[c]);
        }
        int count = 0;
        for (int a = 0; a < axes[0].count; ++a) {
            const std::uint64_t x = CellHashX(axes[0].cell[a]);
            for (int b = 0; b < axes[1].count; ++b) {
                for (int c = 0; c < axes[2].count; ++c) {
                    out[count++] = WeldCells::Bucket(x + ys[b] + zs[c], bits_);
                }
            }
        }
        return count;
    }

    // Moves the position's own bucket to the front of those Around() named:
    // neighbours in a mesh are mostly close in index too, so the highest
    // earlier one in reach is mostly found there at once, and the other
    // buckets are then searched only above it.
    void OwnFirst(const host::Point3& q, std::size_t around[27], int count) const {
        const std::size_t own = WeldCells::Bucket(cells_.Own(q), bits_);
        for (int m = 0; m < count; ++m) {
            if (around[m] == own) {
                std::swap(around[0], around[m]);
                return;
            }
        }
    }

    const Entry* Begin(std::size_t bucket) const { return entries_.data() + first_[bucket]; }
    const Entry* End(std::size_t bucket) const { return entries_.data() + first_[bucket + 1]; }

private:
    const WeldCells& cells_;
    int bits_ = 0;
    std::vector<std::uint32_t> first_;
    std::vector<Entry> entries_;
};

// For each position j the highest i < j whose squared distance to it is below
// tolerance, or −1, by searching around every position: from the highest
// index below j downwards in each bucket, where the first in reach is the
// highest of that bucket.
std::vector<std::int32_t> SearchEveryPosition(const GrowArray<host::Point3>& p, float distance,
                                              float tolerance) {
    const int n = p.Count();
    std::vector<std::int32_t> best(static_cast<std::size_t>(n), -1);
    const WeldCells cells(distance);
    const CellBuckets buckets(p.begin(), n, cells);

    std::size_t searched[27];
    int searchedCount = 0;
    const CellBuckets::Entry* previous = nullptr;
    for (const CellBuckets::Entry& e : buckets.Entries()) {
        const host::Point3& q = e.position;
        // Positions of equal bits search the same buckets.
        if (previous == nullptr || std::memcmp(&previous->position, &q, sizeof q) != 0) {
            searchedCount = buckets.Around(q, searched);
            buckets.OwnFirst(q, searched, searchedCount);
            previous = &e;
        }
        const std::int32_t j = e.index;
        std::int32_t found = -1;
        for (int m = 0; m < searchedCount; ++m) {
            const CellBuckets::Entry* lo = buckets.Begin(searched[m]);
            const CellBuckets::Entry* below = buckets.End(searched[m]);
            // Down to the first entry below j: a few steps, or a binary
            // search in a crowded bucket.
            if (below - lo > 16) {
                below = std::lower_bound(lo, below, j,
                                         [](const CellBuckets::Entry& x, std::int32_t index) {
                                             return x.index < index;
                                         });
            } else {
                while (below > lo && below[-1].index >= j) {
                    --below;
                }
            }
            while (below > lo && below[-1].index > found) {
                --below;
                if (SquaredLength(below->position - q) < tolerance) {
                    found = below->index;
                    break;
                }
            }
        }
        best[static_cast<std::size_t>(j)] = found;
    }
    return best;
}

// Every ordered pair of distinct positions in reach of each other, unless
// there are more than budget: then false.
bool PairsInReach(const std::vector<host::Point3>& p, float distance, float tolerance,
                  std::size_t budget, std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
    const WeldCells cells(distance);
    const CellBuckets buckets(p.data(), static_cast<int>(p.size()), cells);
    std::size_t searched[27];
    for (const CellBuckets::Entry& e : buckets.Entries()) {
        const int count = buckets.Around(e.position, searched);
        for (int m = 0; m < count; ++m) {
            for (const CellBuckets::Entry* other = buckets.Begin(searched[m]);
                 other != buckets.End(searched[m]); ++other) {
                if (other->index != e.index &&
                    SquaredLength(other->position - e.position) < tolerance) {
                    if (pairs.size() == budget) {
                        return false;
                    }
                    pairs.emplace_back(e.index, other->index);
                }
            }
        }
    }
    return true;
}

// The finite positions of a group told apart by their bits ("places"), as
// far as a table of the most recent ones tells them: a position whose bits
// were seen too long ago becomes a second place of the same bits. That costs
// a pair of places in reach, never a result, and keeps the table in cache.
class Places {
public:
    // Up to 256 KiB: the places of a few thousand positions back, less for a
    // small group.
    explicit Places(int positions) {
        while (bits_ < 14 && (std::int64_t{1} << bits_) < positions) {
            ++bits_;
        }
        table_.assign(std::size_t{1} << bits_, Slot());
    }

    // The place of a finite position, made if not in the table.
    std::int32_t Of(const host::Point3& q) {
        std::uint32_t bits[3];
        std::memcpy(bits, &q, sizeof bits);
        Slot& slot = table_[Hash(bits)];
        if (slot.place >= 0 && std::memcmp(slot.bits, bits, sizeof bits) == 0) {
            return slot.place;
        }
        std::memcpy(slot.bits, bits, sizeof bits);
        slot.place = static_cast<std::int32_t>(positions_.size());
        positions_.push_back(q);
        return slot.place;
    }

    const std::vector<host::Point3>& Positions() const { return positions_; }

private:
    struct Slot {
        std::uint32_t bits[3] = {0, 0, 0};
        std::int32_t place = -1;  // −1: empty slot
    };
    // The slot: top bits of the position's hash.
    std::size_t Hash(const std::uint32_t bits[3]) const {
        return static_cast<std::size_t>(PositionBitsHash(bits) >> (64 - bits_));
    }

    int bits_ = 6;
    std::vector<Slot> table_;
    std::vector<host::Point3> positions_;
};

// For each position j the highest i < j whose squared distance to it is below
// tolerance, or −1.
//
// An unwelded mesh repeats each position at every corner, so the search runs
// over positions of distinct bits ("places"). A repeat of a place is in reach
// of it (tolerance > 0), so the last earlier repeat is found as the
// occurrences are counted. Two distinct places in reach of each other then
// add, for each occurrence of one, the last earlier occurrence of the other.
// Where too many places lie in reach of each other for that to pay, every
// position is searched instead.
std::vector<std::int32_t> HighestEarlierInReach(const GrowArray<host::Point3>& p, float distance,
                                                float tolerance) {
    const int n = p.Count();
    std::vector<std::int32_t> best(static_cast<std::size_t>(n), -1);
    Places places(n);
    std::vector<std::int32_t> placeOf(static_cast<std::size_t>(n), -1);
    std::vector<std::int32_t> last;
    for (int j = 0; j < n; ++j) {
        if (!FinitePosition(p[j])) {
            continue;
        }
        const std::int32_t place = places.Of(p[j]);
        if (static_cast<std::size_t>(place) == last.size()) {
            last.push_back(-1);
        }
        best[static_cast<std::size_t>(j)] = last[static_cast<std::size_t>(place)];
        last[static_cast<std::size_t>(place)] = j;
        placeOf[static_cast<std::size_t>(j)] = place;
    }

    // Pairs of distinct places in reach, both ways round. Distinct places
    // of a mesh lie about its spacing apart, so there are a few per place at
    // most; beyond a budget the whole search is the cheaper one.
    const std::vector<host::Point3>& at = places.Positions();
    const std::size_t budget = 4 * static_cast<std::size_t>(n) + 4096;
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    if (!PairsInReach(at, distance, tolerance, budget, pairs)) {
        return SearchEveryPosition(p, distance, tolerance);
    }
    if (pairs.empty()) {
        return best;
    }

    // The occurrences of each place, in index order.
    const std::size_t placeCount = at.size();
    std::vector<std::int32_t> firstOf(placeCount + 1, 0);
    for (const std::int32_t place : placeOf) {
        if (place >= 0) {
            ++firstOf[static_cast<std::size_t>(place) + 1];
        }
    }
    for (std::size_t k = 0; k < placeCount; ++k) {
        firstOf[k + 1] += firstOf[k];
    }
    const auto occurrencesOf = [&firstOf](std::int32_t place) {
        return static_cast<std::size_t>(firstOf[static_cast<std::size_t>(place) + 1] -
                                        firstOf[static_cast<std::size_t>(place)]);
    };
    std::size_t work = 0;
    for (const auto& pair : pairs) {
        work += occurrencesOf(pair.first) + occurrencesOf(pair.second);
    }
    if (work > 4 * budget) {
        return SearchEveryPosition(p, distance, tolerance);
    }
    std::vector<std::int32_t> occurrences(static_cast<std::size_t>(firstOf[placeCount]));
    {
        std::vector<std::int32_t> fill(firstOf.begin(), firstOf.end() - 1);
        for (int j = 0; j < n; ++j) {
            const std::int32_t place = placeOf[static_cast<std::size_t>(j)];
            if (place >= 0) {
                occurrences[static_cast<std::size_t>(fill[static_cast<std::size_t>(place)]++)] = j;
            }
        }
    }
    for (const auto& pair : pairs) {
        const std::int32_t* own =
            occurrences.data() + firstOf[static_cast<std::size_t>(pair.first)];
        const std::int32_t* ownEnd =
            occurrences.data() + firstOf[static_cast<std::size_t>(pair.first) + 1];
        const std::int32_t* other =
            occurrences.data() + firstOf[static_cast<std::size_t>(pair.second)];
        const std::int32_t* otherEnd =
            occurrences.data() + firstOf[static_cast<std::size_t>(pair.second) + 1];
        const std::int32_t* below = other;
        for (; own != ownEnd; ++own) {
            while (below != otherEnd && *below < *own) {
                ++below;
            }
            if (below != other) {
                std::int32_t& found = best[static_cast<std::size_t>(*own)];
                found = std::max(found, below[-1]);
            }
        }
    }
    return best;
}

}  // namespace

host::Point3 ClosestPointOnLine(const host::Point3& origin, const host::Point3& direction,
                                const host::Point3& planeNormal, const host::Point3& planePoint) {
    const float along = Dot(direction, planeNormal);
    const float w = -Dot(planeNormal, planePoint);
    if (along >= -kParallelLimit && along <= kParallelLimit) {
        return origin;
    }
    const float t = -(Dot(origin, planeNormal) + w) / along;
    return origin + direction * t;
}

bool IsSliverFace(const host::Point3& p0, const host::Point3& p1, const host::Point3& p2) {
    const host::Point3 edge = p1 - p0;
    const host::Point3 unit = host::Normalize(edge);
    const host::Point3 foot = ClosestPointOnLine(p0, edge, unit, p2);
    return SquaredLength(p2 - foot) < kSliverDistanceSquared;
}

void WeldVertices(GeometryGroup& group, float distance,
                  const std::vector<std::uint8_t>* sliversBefore) {
    const int n = group.vertices.Count();
    const bool reuse = sliversBefore != nullptr &&
                       sliversBefore->size() == static_cast<std::size_t>(group.faces.Count());
    const float tolerance = distance * distance;

    std::vector<std::int32_t> remap(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        remap[i] = i;
    }
    // remap[j] takes the representative of the highest earlier position in
    // reach, which the cells find without testing every pair.
    if (tolerance > 0.0f) {
        const std::vector<std::int32_t> best =
            HighestEarlierInReach(group.vertices, distance, tolerance);
        for (int j = 0; j < n; ++j) {
            const std::int32_t i = best[static_cast<std::size_t>(j)];
            if (i >= 0) {
                remap[j] = remap[i];
            }
        }
    }
    // Which positions take another's coordinates: only faces that use one
    // can answer the sliver test differently now.
    std::vector<std::uint8_t> moved;
    if (reuse) {
        moved.assign(static_cast<std::size_t>(n), 0);
        for (int j = 0; j < n; ++j) {
            const std::int32_t r = remap[static_cast<std::size_t>(j)];
            moved[static_cast<std::size_t>(j)] =
                r != j && std::memcmp(&group.vertices[r], &group.vertices[j],
                                      sizeof(host::Point3)) != 0
                    ? 1
                    : 0;
        }
    }

    GrowArray<host::Point3> kept(group.vertices.GrowBy(), n);
    std::int32_t k = 0;
    for (int i = 0; i < n; ++i) {
        if (remap[i] == i) {
            kept.GetAt(k) = group.vertices[i];
            remap[i] = k;
            ++k;
        } else {
            // The representative is below i, so its entry is already its new index.
            remap[i] = remap[remap[i]];
        }
    }
    group.vertices = std::move(kept);

    // 2: the face's answer from before holds.
    std::vector<std::uint8_t> slivers(static_cast<std::size_t>(group.faces.Count()), 0);
    for (int f = 0; f < group.faces.Count(); ++f) {
        GroupFace& face = group.faces[f];
        if (reuse && !moved[static_cast<std::size_t>(face.vertex[0])] &&
            !moved[static_cast<std::size_t>(face.vertex[1])] &&
            !moved[static_cast<std::size_t>(face.vertex[2])]) {
            slivers[static_cast<std::size_t>(f)] = 2;
        }
        for (std::int32_t& v : face.vertex) {
            v = remap[v];
        }
    }

    if (group.faces.Count() == 0) {
        return;
    }
    // Positions no longer change, so each face's test does not depend on the
    // removals before it.
    for (int f = 0; f < group.faces.Count(); ++f) {
        std::uint8_t& sliver = slivers[static_cast<std::size_t>(f)];
        if (sliver == 2) {
            sliver = (*sliversBefore)[static_cast<std::size_t>(f)] != 0 ? 1 : 0;
            continue;
        }
        const GroupFace& face = group.faces[f];
        sliver = IsSliverFace(group.vertices[face.vertex[0]], group.vertices[face.vertex[1]],
                              group.vertices[face.vertex[2]])
                     ? 1
                     : 0;
    }
    group.RemoveFaces(slivers);
}

void RemoveCollapsedFaces(GeometryGroup& group) {
    std::vector<std::uint8_t> collapsed(static_cast<std::size_t>(group.faces.Count()), 0);
    for (int f = 0; f < group.faces.Count(); ++f) {
        const GroupFace& face = group.faces[f];
        collapsed[static_cast<std::size_t>(f)] = face.vertex[0] == face.vertex[1] ||
                                                         face.vertex[1] == face.vertex[2] ||
                                                         face.vertex[0] == face.vertex[2]
                                                     ? 1
                                                     : 0;
    }
    group.RemoveFaces(collapsed);
}

}  // namespace geometry
