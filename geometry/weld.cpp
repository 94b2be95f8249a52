#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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

// Earlier positions by cell, for the pair scan. Two positions in reach
// differ by less than r = |distance| on every axis: each squared difference
// alone is below the tolerance, and rounding keeps that order. Per axis a
// coordinate below T = 2^26·r in magnitude falls into cells of 4r, so its
// partners lie in the one or two cells that [v − r, v + r] touches. From T
// on, neighbouring floats are more than r apart, so partners share the exact
// coordinate, which is then the key. Positions that are not finite are never
// in reach (a difference with them is infinite or NaN) and stay out.
class WeldGrid {
public:
    WeldGrid(float distance, int positions) {
        reach_ = std::fabs(static_cast<double>(distance));
        // Past 2^64 no finite squared difference is out of reach.
        if (!(reach_ <= 0x1p64)) {
            reach_ = 0x1p64;
        }
        // The box of half-width r covers half a cell: mostly one cell per
        // axis, two at most.
        cellsPerUnit_ = 1.0 / (4.0 * reach_);
        exactFrom_ = 0x1p26 * reach_;
        std::size_t slots = 16;
        while (slots < static_cast<std::size_t>(positions) + static_cast<std::size_t>(positions) / 3) {
            slots *= 2;
        }
        table_.assign(slots, Slot());
        next_.assign(static_cast<std::size_t>(positions), -1);
    }

    // The highest i < j whose squared distance to position j is below
    // tolerance, or −1; then files j for the positions after it. Called for
    // j = 0, 1, … in order.
    std::int32_t LastInReach(const GrowArray<host::Point3>& p, int j, float tolerance) {
        // The cells of the positions a few places ahead are worked out now
        // and their slots fetched, so the table's cache misses overlap.
        if (j == 0) {
            for (int k = 0; k < kAhead && k < p.Count(); ++k) {
                Prepare(p, k);
            }
        }
        const Pending pending = ahead_[static_cast<std::size_t>(j % kAhead)];
        if (j + kAhead < p.Count()) {
            Prepare(p, j + kAhead);
        }
        if (pending.count < 0) {
            return -1;
        }
        const host::Point3& q = p[j];
        std::int32_t best = -1;
        for (int k = 0; k < pending.count; ++k) {
            const Slot* slot = Find(pending.keys[k]);
            // Chains run from the newest position down, so the first in reach
            // is the highest of its cell.
            for (std::int32_t i = slot ? slot->newest : -1; i > best; i = next_[static_cast<std::size_t>(i)]) {
                if (SquaredLength(p[i] - q) < tolerance) {
                    best = i;
                    break;
                }
            }
        }
        Slot& own = Insert(pending.own);
        next_[static_cast<std::size_t>(j)] = own.newest;
        own.newest = j;
        return best;
    }

private:
    // Cells are told apart by a 64-bit key; two cells that share one only
    // share a chain, which costs tests, never a pair.
    struct Slot {
        std::uint64_t key = 0;
        std::int32_t newest = -1;  // −1: empty slot
    };

    struct AxisCells {
        std::int64_t cell[3];
        int count = 0;
    };

    static constexpr std::int64_t kExactTag = std::int64_t{1} << 40;

    // The keys of one position's cells; count −1 for a position that is not
    // finite.
    struct Pending {
        std::uint64_t keys[27];
        std::uint64_t own = 0;
        int count = -1;
    };
    static constexpr int kAhead = 8;

    void Prepare(const GrowArray<host::Point3>& p, int j) {
        Pending& out = ahead_[static_cast<std::size_t>(j % kAhead)];
        const host::Point3& q = p[j];
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) {
            out.count = -1;
            return;
        }
        AxisCells x, y, z;
        Near(q.x, x);
        Near(q.y, y);
        Near(q.z, z);
        [[maybe_unused]] const std::size_t mask = table_.size() - 1;
        out.count = 0;
        for (int a = 0; a < x.count; ++a) {
            for (int b = 0; b < y.count; ++b) {
                for (int c = 0; c < z.count; ++c) {
                    const std::uint64_t key = Key(x.cell[a], y.cell[b], z.cell[c]);
#if defined(__GNUC__)
                    __builtin_prefetch(&table_[static_cast<std::size_t>(key) & mask]);
#endif
                    out.keys[out.count++] = key;
                }
            }
        }
        out.own = Key(Own(q.x), Own(q.y), Own(q.z));
    }

    std::int64_t Regular(double v) const {
        // |v| < T + r keeps v / 4r within ±2^24 + 1; the clamp only guards
        // the conversion. Any cell numbering that never decreases with v
        // finds every partner, and the distance test alone decides, so the
        // product with 1 / 4r serves as well as the quotient.
        // Borders set off from round numbers, on which modelled positions
        // tend to lie and would then search two cells per axis.
        double c = v * cellsPerUnit_ + 0.3183098861837907;
        c = c < -0x1p30 ? -0x1p30 : (c > 0x1p30 ? 0x1p30 : c);
        // floor, without the library call it takes on plain x86-64.
        const auto t = static_cast<std::int64_t>(c);
        return static_cast<double>(t) > c ? t - 1 : t;
    }

    static std::int64_t Exact(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return kExactTag + static_cast<std::int64_t>(bits);
    }

    std::int64_t Own(float v) const {
        return std::fabs(static_cast<double>(v)) < exactFrom_ ? Regular(v) : Exact(v);
    }

    void Near(float v, AxisCells& out) const {
        if (!(std::fabs(static_cast<double>(v)) < exactFrom_)) {
            out.cell[0] = Exact(v);
            out.count = 1;
            return;
        }
        const std::int64_t lo = Regular(static_cast<double>(v) - reach_);
        const std::int64_t hi = Regular(static_cast<double>(v) + reach_);
        out.count = 0;
        for (std::int64_t c = lo; c <= hi && out.count < 3; ++c) {
            out.cell[out.count++] = c;
        }
    }

    static std::uint64_t Key(std::int64_t x, std::int64_t y, std::int64_t z) {
        std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29)) + static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ (h >> 32)) + static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull;
        h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
        h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }

    const Slot* Find(std::uint64_t key) const {
        const std::size_t mask = table_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(key) & mask;; at = (at + 1) & mask) {
            const Slot& slot = table_[at];
            if (slot.newest < 0) {
                return nullptr;
            }
            if (slot.key == key) {
                return &slot;
            }
        }
    }

    // At most one slot per position, and the table has a third more.
    Slot& Insert(std::uint64_t key) {
        const std::size_t mask = table_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(key) & mask;; at = (at + 1) & mask) {
            Slot& slot = table_[at];
            if (slot.newest < 0 || slot.key == key) {
                slot.key = key;
                return slot;
            }
        }
    }

    double reach_ = 0.0;
    double cellsPerUnit_ = 1.0;
    double exactFrom_ = 0.0;
    std::vector<Slot> table_;
    std::vector<std::int32_t> next_;
    Pending ahead_[kAhead];
};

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

void WeldVertices(GeometryGroup& group, float distance) {
    const int n = group.vertices.Count();
    const float tolerance = distance * distance;

    std::vector<std::int32_t> remap(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        remap[i] = i;
    }
    // remap[j] takes the representative of the highest earlier position in
    // reach, which the grid finds without testing every pair.
    if (tolerance > 0.0f) {
        WeldGrid grid(distance, n);
        for (int j = 0; j < n; ++j) {
            const std::int32_t i = grid.LastInReach(group.vertices, j, tolerance);
            if (i >= 0) {
                remap[j] = remap[i];
            }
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

    for (GroupFace& face : group.faces) {
        for (std::int32_t& v : face.vertex) {
            v = remap[v];
        }
    }

    if (group.faces.Count() == 0) {
        return;
    }
    // Positions no longer change, so each face's test does not depend on the
    // removals before it.
    std::vector<std::uint8_t> slivers(static_cast<std::size_t>(group.faces.Count()), 0);
    for (int f = 0; f < group.faces.Count(); ++f) {
        const GroupFace& face = group.faces[f];
        slivers[static_cast<std::size_t>(f)] =
            IsSliverFace(group.vertices[face.vertex[0]], group.vertices[face.vertex[1]],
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
        collapsed[static_cast<std::size_t>(f)] =
            face.vertex[0] == face.vertex[1] || face.vertex[1] == face.vertex[2] ||
                    face.vertex[0] == face.vertex[2]
                ? 1
                : 0;
    }
    group.RemoveFaces(collapsed);
}

}  // namespace geometry
