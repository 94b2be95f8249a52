#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/geometry.h"

namespace geometry {

namespace {

constexpr int kAxis = AttributeGrid::kCellsPerAxis;

// The number of the lowest set bit of a non-zero word.
unsigned LowestBit(std::uint32_t bits) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctz(bits));
#else
    unsigned n = 0;
    for (; (bits & 1u) == 0; bits >>= 1) {
        ++n;
    }
    return n;
#endif
}

int CellIndex(int x, int y, int z) { return (x * kAxis + y) * kAxis + z; }

// The corners of every face side by side: the pair tests read only these,
// and whole faces would take four times the cache.
struct Corners {
    std::int32_t vertex[3];
    std::int32_t attribute[3];
};

// Each use of a position as face · 4 + corner, grouped by position: the uses
// of v are users[firstUser[v]] up to users[firstUser[v + 1]].
struct PositionUsers {
    std::vector<std::int32_t> firstUser;
    std::vector<std::uint32_t> users;
};

// A face met: cell, then face, in one key (both are non-negative), and the
// corner pairs i · 3 + j that share a position, as bits. Rising bits are the
// literal order of the corner tests, i before j.
struct Meeting {
    std::uint64_t key;
    std::uint32_t pairs;
};

// Files every face in the cells its range spans, as the cell-by-cell scan
// would use the grid (and leaves it so). Returns the ranges by face.
std::vector<CellBounds> FileFaces(GeometryGroup& group) {
    std::vector<GrowArray<std::int32_t>>& cells = group.attributeGrid.cells;
    const host::Point3 cellSize = (group.boundsMax - group.boundsMin) / static_cast<float>(kAxis);
    const int faceCount = group.faces.Count();
    // Each position's cell once, rather than once per corner; a face's range
    // spans those of its corners, as CellRange gives it.
    std::vector<CellPoint> cellOf(static_cast<std::size_t>(group.vertices.Count()));
    for (int v = 0; v < group.vertices.Count(); ++v) {
        cellOf[static_cast<std::size_t>(v)] =
            CellOf(group, group.vertices[v], cellSize, kAxis, kAxis, kAxis);
    }
    std::vector<CellBounds> ranges(static_cast<std::size_t>(faceCount));
    // The cells' lengths first, so that each is sized once and then filled in
    // face order, as appending face by face would leave it.
    std::vector<std::int32_t> filled(cells.size(), 0);
    for (int f = 0; f < faceCount; ++f) {
        const GroupFace& face = group.faces[f];
        const CellBounds r = CellRangeOf(cellOf[static_cast<std::size_t>(face.vertex[0])],
                                         cellOf[static_cast<std::size_t>(face.vertex[1])],
                                         cellOf[static_cast<std::size_t>(face.vertex[2])]);
        ranges[static_cast<std::size_t>(f)] = r;
        for (int x = r.x0; x <= r.x1; ++x) {
            for (int y = r.y0; y <= r.y1; ++y) {
                for (int z = r.z0; z <= r.z1; ++z) {
                    const auto c = static_cast<std::size_t>(CellIndex(x, y, z));
                    ++filled[c];
                }
            }
        }
    }
    // Where each cell's next entry goes.
    std::vector<std::int32_t*> next(cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
        cells[c].SetSize(filled[c]);
        next[c] = cells[c].begin();
    }
    for (int f = 0; f < faceCount; ++f) {
        const CellBounds& r = ranges[static_cast<std::size_t>(f)];
        for (int x = r.x0; x <= r.x1; ++x) {
            for (int y = r.y0; y <= r.y1; ++y) {
                for (int z = r.z0; z <= r.z1; ++z) {
                    *next[static_cast<std::size_t>(CellIndex(x, y, z))]++ = f;
                }
            }
        }
    }
    return ranges;
}

PositionUsers ListPositionUsers(const GeometryGroup& group) {
    const int faceCount = group.faces.Count();
    const int vertexCount = group.vertices.Count();
    PositionUsers out;
    std::vector<std::int32_t>& firstUser = out.firstUser;
    firstUser.assign(static_cast<std::size_t>(vertexCount) + 1, 0);
    for (const GroupFace& face : group.faces) {
        for (const std::int32_t v : face.vertex) {
            ++firstUser[static_cast<std::size_t>(v) + 1];
        }
    }
    for (int v = 0; v < vertexCount; ++v) {
        firstUser[static_cast<std::size_t>(v) + 1] += firstUser[static_cast<std::size_t>(v)];
    }
    out.users.resize(static_cast<std::size_t>(firstUser.back()));
    std::vector<std::int32_t> fill(firstUser.begin(), firstUser.end() - 1);
    for (int f = 0; f < faceCount; ++f) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::size_t v = static_cast<std::size_t>(group.faces[f].vertex[k]);
            out.users[static_cast<std::size_t>(fill[v]++)] = static_cast<std::uint32_t>(f) << 2 | k;
        }
    }
    return out;
}

std::vector<Corners> CopyCorners(const GeometryGroup& group) {
    std::vector<Corners> corners(static_cast<std::size_t>(group.faces.Count()));
    for (int f = 0; f < group.faces.Count(); ++f) {
        const GroupFace& face = group.faces[f];
        Corners& c = corners[static_cast<std::size_t>(f)];
        for (int k = 0; k < 3; ++k) {
            c.vertex[k] = face.vertex[k];
            c.attribute[k] = face.attribute[k];
        }
    }
    return corners;
}

// A corner pair can only merge at a position where two corners carry
// different attributes that match, and attributes never change in the scan.
// Extraction already shares every match, so in most groups no position
// qualifies and the faces are passed over. A position with more distinct
// attributes than are compared here counts as one that can merge.
std::vector<std::uint8_t> MergeablePositions(const GeometryGroup& group, const PositionUsers& uses,
                                             const std::vector<Corners>& corners) {
    const int vertexCount = group.vertices.Count();
    std::vector<std::uint8_t> canMerge(static_cast<std::size_t>(vertexCount), 0);
    constexpr int kMostCompared = 16;
    std::int32_t distinct[kMostCompared];
    for (int v = 0; v < vertexCount; ++v) {
        int count = 0;
        bool merge = false;
        for (std::int32_t u = uses.firstUser[static_cast<std::size_t>(v)];
             u < uses.firstUser[static_cast<std::size_t>(v) + 1] && !merge; ++u) {
            const std::uint32_t use = uses.users[static_cast<std::size_t>(u)];
            const std::int32_t a = corners[use >> 2].attribute[use & 3u];
            bool known = false;
            for (int m = 0; m < count; ++m) {
                known = known || distinct[m] == a;
            }
            if (known) {
                continue;
            }
            if (count == kMostCompared) {
                merge = true;
                break;
            }
            for (int m = 0; m < count && !merge; ++m) {
                merge =
                    AttributesWithinTolerance(group.attributes[distinct[m]], group.attributes[a]);
            }
            distinct[count++] = a;
        }
        canMerge[static_cast<std::size_t>(v)] = merge ? 1 : 0;
    }
    return canMerge;
}

// The meeting of every face that shares a mergeable position with face f,
// made once per face met; seenBy and meetingOf tell those already made.
void CollectMeetings(int f, const std::vector<Corners>& corners,
                     const std::vector<CellBounds>& ranges, const PositionUsers& uses,
                     const std::vector<std::uint8_t>& canMerge, std::vector<std::int32_t>& seenBy,
                     std::vector<std::uint32_t>& meetingOf, std::vector<Meeting>& meetings) {
    const Corners& face = corners[static_cast<std::size_t>(f)];
    const CellBounds& rf = ranges[static_cast<std::size_t>(f)];
    meetings.clear();
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::size_t at = static_cast<std::size_t>(face.vertex[i]);
        if (canMerge[at] == 0) {
            continue;
        }
        for (std::int32_t u = uses.firstUser[at]; u < uses.firstUser[at + 1]; ++u) {
            const std::uint32_t use = uses.users[static_cast<std::size_t>(u)];
            const std::size_t g = use >> 2;
            if (g == static_cast<std::size_t>(f)) {
                continue;
            }
            if (seenBy[g] != f) {
                seenBy[g] = f;
                meetingOf[g] = static_cast<std::uint32_t>(meetings.size());
                const CellBounds& rg = ranges[g];
                const std::int32_t cell = CellIndex(std::max(rf.x0, rg.x0), std::max(rf.y0, rg.y0),
                                                    std::max(rf.z0, rg.z0));
                meetings.push_back(
                    {static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell)) << 32 | g, 0});
            }
            meetings[meetingOf[g]].pairs |= 1u << (i * 3 + (use & 3u));
        }
    }
}

// A face mostly meets a handful of others, where insertion sort beats the
// general one; fans can bring thousands.
void SortMeetings(std::vector<Meeting>& meetings) {
    const auto earlier = [](const Meeting& a, const Meeting& b) { return a.key < b.key; };
    if (meetings.size() > 32) {
        std::sort(meetings.begin(), meetings.end(), earlier);
        return;
    }
    for (std::size_t i = 1; i < meetings.size(); ++i) {
        const Meeting m = meetings[i];
        std::size_t at = i;
        for (; at > 0 && meetings[at - 1].key > m.key; --at) {
            meetings[at] = meetings[at - 1];
        }
        meetings[at] = m;
    }
}

// Merges the matching corner pairs of face with the faces it meets, in
// meeting order.
void MergeMet(const Corners& face, const std::vector<Meeting>& meetings,
              const std::vector<Corners>& corners, const GrowArray<VertexAttribute>& attributes,
              std::vector<std::int32_t>& remap) {
    for (const Meeting& meeting : meetings) {
        const Corners& other = corners[static_cast<std::size_t>(meeting.key & 0xFFFFFFFFu)];
        for (std::uint32_t pairs = meeting.pairs; pairs != 0; pairs &= pairs - 1) {
            const unsigned bit = LowestBit(pairs);
            const std::int32_t a = face.attribute[bit / 3];
            const std::int32_t b = other.attribute[bit % 3];
            if (a == b || remap[a] == remap[b] ||
                !AttributesWithinTolerance(attributes[a], attributes[b])) {
                continue;
            }
            // The attribute's own entry is lowered, not the entry it pointed
            // to; compaction follows the chain.
            if (remap[a] < remap[b]) {
                remap[b] = remap[a];
            } else {
                remap[a] = remap[b];
            }
        }
    }
}

// Only faces that share a position index can merge anything, and any two
// that do share that position's cell. So each face meets just those, in the
// order the cell-by-cell scan meets them: by the first cell of its range that
// holds the other (the lowest corner of the two ranges' overlap), then by
// index. The result depends on that order. Returns what each attribute
// merged into (remap[a] ≤ a), unnumbered yet.
std::vector<std::int32_t> MergeMatchingCorners(const GeometryGroup& group,
                                               const std::vector<CellBounds>& ranges) {
    const int faceCount = group.faces.Count();
    const std::size_t faces = static_cast<std::size_t>(faceCount);
    const int attributeCount = group.attributes.Count();
    std::vector<std::int32_t> remap(static_cast<std::size_t>(attributeCount));
    for (int a = 0; a < attributeCount; ++a) {
        remap[a] = a;
    }
    const PositionUsers uses = ListPositionUsers(group);
    const std::vector<Corners> corners = CopyCorners(group);
    const std::vector<std::uint8_t> canMerge = MergeablePositions(group, uses, corners);
    // No position where anything could merge: no face meets another.
    if (std::find(canMerge.begin(), canMerge.end(), std::uint8_t{1}) == canMerge.end()) {
        return remap;
    }

    std::vector<Meeting> meetings;
    std::vector<std::int32_t> seenBy(faces, -1);
    std::vector<std::uint32_t> meetingOf(faces, 0);
    for (int f = 0; f < faceCount; ++f) {
        CollectMeetings(f, corners, ranges, uses, canMerge, seenBy, meetingOf, meetings);
        SortMeetings(meetings);
        MergeMet(corners[static_cast<std::size_t>(f)], meetings, corners, group.attributes, remap);
    }
    return remap;
}

// Numbers the surviving attributes, moves them down in place, renumbers the
// faces and drops the rest.
void CompactAttributes(GeometryGroup& group, std::vector<std::int32_t>& remap) {
    const int attributeCount = group.attributes.Count();
    // remap[a] ≤ a throughout, so a merged entry points at one converted
    // earlier in this loop.
    std::int32_t k = 0;
    for (int a = 0; a < attributeCount; ++a) {
        if (remap[a] < a) {
            remap[a] = remap[remap[a]];
        } else {
            remap[a] = k;
            ++k;
        }
    }

    // Nothing merged: every attribute keeps its place and its number.
    if (k < attributeCount) {
        std::int32_t m = 0;
        for (int a = 0; a < attributeCount; ++a) {
            if (remap[a] == m) {
                // Survivors below the first merged one stay where they are.
                if (m != a) {
                    group.attributes[m] = group.attributes[a];
                }
                ++m;
            }
        }
        for (GroupFace& face : group.faces) {
            for (std::int32_t& attribute : face.attribute) {
                attribute = remap[attribute];
            }
        }
    }
    group.attributes.SetSize(k);
    // Survivors moved down in place.
    group.attributeIndex.Clear();
}

}  // namespace

void CleanVertexAttributes(GeometryGroup& group) {
    const std::vector<CellBounds> ranges = FileFaces(group);
    std::vector<std::int32_t> remap = MergeMatchingCorners(group, ranges);
    CompactAttributes(group, remap);
}

}  // namespace geometry
