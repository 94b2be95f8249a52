#include <algorithm>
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

    static bool Finite(const host::Point3& q) {
        return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
    }

    // A cell by its number on each axis.
    struct Cell {
        std::int64_t x, y, z;
    };

    Cell Own(const host::Point3& q) const { return {Own(q.x), Own(q.y), Own(q.z)}; }

    // Per axis the one to three cells a finite coordinate's partners can lie
    // in (one or two but for rounding).
    struct AxisCells {
        std::int64_t cell[3];
        int count = 0;
    };

    void Near(const host::Point3& q, AxisCells axes[3]) const {
        Near(q.x, axes[0]);
        Near(q.y, axes[1]);
        Near(q.z, axes[2]);
    }

    // Cells are sorted into buckets by the low two bits of their numbers on
    // each axis and a 64-bit hash of the rest, so that the 4 × 4 × 4 cells of
    // a block take neighbouring buckets and a position finds the cells
    // around it close together. Two cells in one bucket only share it, which
    // costs tests, never a pair.
    static std::size_t Bucket(const Cell& c, int bits) {
        const int low = bits < 6 ? bits : 6;
        const std::uint64_t inBlock =
            static_cast<std::uint64_t>((c.x & 3) << 4 | (c.y & 3) << 2 | (c.z & 3)) & ((std::uint64_t{1} << low) - 1);
        if (bits == low) {
            return static_cast<std::size_t>(inBlock);
        }
        const std::uint64_t block = Key(c.x >> 2, c.y >> 2, c.z >> 2);
        return static_cast<std::size_t>((block >> (64 - (bits - low))) << low | inBlock);
    }

private:
    static constexpr std::int64_t kExactTag = std::int64_t{1} << 40;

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

    double reach_ = 0.0;
    double cellsPerUnit_ = 1.0;
    double exactFrom_ = 0.0;
};

// For each position j the highest i < j whose squared distance to it is below
// tolerance, or −1.
//
// The finite positions are sorted into buckets by the top bits of their
// cell's key, in index order within each bucket, with their coordinates
// beside them. Each position then searches the buckets of its partners'
// cells from the highest index below its own downwards; the first in reach
// is the highest of that bucket. Every partner is in one of those buckets;
// others there are only tested. Buckets are searched one after another, so
// positions that share a place (an unwelded mesh has several at each) search
// the same buckets while they are in cache.
std::vector<std::int32_t> HighestEarlierInReach(const GrowArray<host::Point3>& p, float distance,
                                                float tolerance) {
    const int n = p.Count();
    std::vector<std::int32_t> best(static_cast<std::size_t>(n), -1);
    if (n == 0) {
        return best;
    }
    const WeldCells cells(distance);

    int bits = 0;
    while (bits < 31 && (std::int64_t{1} << bits) < n) {
        ++bits;
    }
    const std::size_t buckets = std::size_t{1} << bits;

    // Bucket of each position; `buckets` for one that is not finite.
    std::vector<std::uint32_t> bucket(static_cast<std::size_t>(n));
    std::vector<std::uint32_t> first(buckets + 1, 0);
    for (int j = 0; j < n; ++j) {
        const host::Point3& q = p[j];
        const std::size_t b = WeldCells::Finite(q) ? WeldCells::Bucket(cells.Own(q), bits) : buckets;
        bucket[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(b);
        if (b < buckets) {
            ++first[b + 1];
        }
    }
    for (std::size_t b = 0; b < buckets; ++b) {
        first[b + 1] += first[b];
    }
    struct Entry {
        std::int32_t index;
        host::Point3 position;
    };
    std::vector<Entry> entries(first[buckets]);
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (int j = 0; j < n; ++j) {
            const std::size_t b = bucket[static_cast<std::size_t>(j)];
            if (b < buckets) {
                entries[fill[b]++] = Entry{j, p[j]};
            }
        }
    }

    WeldCells::AxisCells axes[3];
    std::size_t searched[27];
    int searchedCount = 0;
    const Entry* previous = nullptr;
    for (const Entry& e : entries) {
        const host::Point3& q = e.position;
        // Positions of equal bits search the same buckets.
        if (previous == nullptr || std::memcmp(&previous->position, &q, sizeof q) != 0) {
            cells.Near(q, axes);
            searchedCount = 0;
            for (int a = 0; a < axes[0].count; ++a) {
                for (int b = 0; b < axes[1].count; ++b) {
                    for (int c = 0; c < axes[2].count; ++c) {
                        const std::size_t bucketIndex = WeldCells::Bucket(
                            {axes[0].cell[a], axes[1].cell[b], axes[2].cell[c]}, bits);
                        bool seen = false;
                        for (int m = 0; m < searchedCount; ++m) {
                            seen = seen || searched[m] == bucketIndex;
                        }
                        if (!seen) {
                            searched[searchedCount++] = bucketIndex;
                        }
                    }
                }
            }
            previous = &e;
        }
        const std::int32_t j = e.index;
        std::int32_t found = -1;
        for (int m = 0; m < searchedCount; ++m) {
            const Entry* lo = entries.data() + first[searched[m]];
            const Entry* at = entries.data() + first[searched[m] + 1];
            // Down to the first entry below j: a few steps, or a binary
            // search in a crowded bucket.
            if (at - lo > 16) {
                at = std::lower_bound(lo, at, j,
                                      [](const Entry& x, std::int32_t index) { return x.index < index; });
            } else {
                while (at > lo && at[-1].index >= j) {
                    --at;
                }
            }
            while (at > lo && at[-1].index > found) {
                --at;
                if (SquaredLength(at->position - q) < tolerance) {
                    found = at->index;
                    break;
                }
            }
        }
        best[static_cast<std::size_t>(j)] = found;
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

void WeldVertices(GeometryGroup& group, float distance) {
    const int n = group.vertices.Count();
    const float tolerance = distance * distance;

    std::vector<std::int32_t> remap(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        remap[i] = i;
    }
    // remap[j] takes the representative of the highest earlier position in
    // reach, which the cells find without testing every pair.
    if (tolerance > 0.0f) {
        const std::vector<std::int32_t> best = HighestEarlierInReach(group.vertices, distance, tolerance);
        for (int j = 0; j < n; ++j) {
            const std::int32_t i = best[static_cast<std::size_t>(j)];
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
