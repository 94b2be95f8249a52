#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/geometry.h"

namespace geometry {

namespace {

constexpr float kMatchTolerance = 0.01f;

bool Near(float a, float b) { return std::fabs(a - b) < kMatchTolerance; }

bool Near(const host::Point3& a, const host::Point3& b) {
    return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z);
}

// Colour and alpha are left out: corners that differ only in colour merge.
bool AttributesMatch(const VertexAttribute& a, const VertexAttribute& b) {
    return Near(a.normal, b.normal) && Near(a.uvw[0], b.uvw[0]) && Near(a.uvw[1], b.uvw[1]) &&
           Near(a.uvw[2], b.uvw[2]) && a.reserved == b.reserved && a.material == b.material &&
           Near(a.position, b.position);
}

int CellIndex(int x, int y, int z) {
    return (x * AttributeGrid::kCellsPerAxis + y) * AttributeGrid::kCellsPerAxis + z;
}

}  // namespace

void CleanVertexAttributes(GeometryGroup& group) {
    constexpr int kAxis = AttributeGrid::kCellsPerAxis;
    std::vector<GrowArray<std::int32_t>>& cells = group.attributeGrid.cells;
    const host::Point3 cellSize = (group.boundsMax - group.boundsMin) / static_cast<float>(kAxis);
    const int faceCount = group.faces.Count();
    const std::size_t faces = static_cast<std::size_t>(faceCount);

    // The grid is filled as the cell-by-cell scan would use it, and left so.
    for (GrowArray<std::int32_t>& cell : cells) {
        cell.SetSize(0);
    }
    std::vector<CellBounds> ranges(faces);
    for (int f = 0; f < faceCount; ++f) {
        const CellBounds r = CellRange(group, f, cellSize, kAxis, kAxis, kAxis);
        ranges[static_cast<std::size_t>(f)] = r;
        for (int x = r.x0; x <= r.x1; ++x) {
            for (int y = r.y0; y <= r.y1; ++y) {
                for (int z = r.z0; z <= r.z1; ++z) {
                    GrowArray<std::int32_t>& cell = cells[CellIndex(x, y, z)];
                    cell.GetAt(cell.Count()) = f;
                }
            }
        }
    }
    // Face f stamps itself f + 1 and then every face it shares a cell with,
    // so a face ends with one more than the last face listed in its cells.
    for (int f = 0; f < faceCount; ++f) {
        const CellBounds& r = ranges[static_cast<std::size_t>(f)];
        std::int32_t last = f;
        for (int x = r.x0; x <= r.x1; ++x) {
            for (int y = r.y0; y <= r.y1; ++y) {
                for (int z = r.z0; z <= r.z1; ++z) {
                    const GrowArray<std::int32_t>& cell = cells[CellIndex(x, y, z)];
                    last = std::max(last, cell[cell.Count() - 1]);
                }
            }
        }
        group.faces[f].visitStamp = last + 1;
    }

    const int attributeCount = group.attributes.Count();
    std::vector<std::int32_t> remap(static_cast<std::size_t>(attributeCount));
    for (int a = 0; a < attributeCount; ++a) {
        remap[a] = a;
    }

    // Only faces that share a position index can merge anything, and any two
    // that do share that position's cell. So each face meets just those, in
    // the order the cell-by-cell scan meets them: by the first cell of its
    // range that holds the other (the lowest corner of the two ranges'
    // overlap), then by index. The result depends on that order.
    const int vertexCount = group.vertices.Count();
    std::vector<std::int32_t> firstUser(static_cast<std::size_t>(vertexCount) + 1, 0);
    for (const GroupFace& face : group.faces) {
        for (const std::int32_t v : face.vertex) {
            ++firstUser[static_cast<std::size_t>(v) + 1];
        }
    }
    for (int v = 0; v < vertexCount; ++v) {
        firstUser[static_cast<std::size_t>(v) + 1] += firstUser[static_cast<std::size_t>(v)];
    }
    std::vector<std::int32_t> users(static_cast<std::size_t>(firstUser.back()));
    {
        std::vector<std::int32_t> fill(firstUser.begin(), firstUser.end() - 1);
        for (int f = 0; f < faceCount; ++f) {
            for (const std::int32_t v : group.faces[f].vertex) {
                users[static_cast<std::size_t>(fill[static_cast<std::size_t>(v)]++)] = f;
            }
        }
    }

    // The corners of every face side by side: the pair tests read only
    // these, and whole faces would take four times the cache.
    struct Corners {
        std::int32_t vertex[3];
        std::int32_t attribute[3];
    };
    std::vector<Corners> corners(faces);
    for (int f = 0; f < faceCount; ++f) {
        const GroupFace& face = group.faces[f];
        Corners& c = corners[static_cast<std::size_t>(f)];
        for (int k = 0; k < 3; ++k) {
            c.vertex[k] = face.vertex[k];
            c.attribute[k] = face.attribute[k];
        }
    }

    // Cell, then face, in one key; both are non-negative.
    std::vector<std::uint64_t> meetings;
    std::vector<std::int32_t> seenBy(faces, -1);
    for (int f = 0; f < faceCount; ++f) {
        const Corners& face = corners[static_cast<std::size_t>(f)];
        const CellBounds& rf = ranges[static_cast<std::size_t>(f)];
        seenBy[static_cast<std::size_t>(f)] = f;
        meetings.clear();
        for (const std::int32_t v : face.vertex) {
            const std::size_t at = static_cast<std::size_t>(v);
            for (std::int32_t u = firstUser[at]; u < firstUser[at + 1]; ++u) {
                const std::int32_t g = users[static_cast<std::size_t>(u)];
                if (seenBy[static_cast<std::size_t>(g)] == f) {
                    continue;
                }
                seenBy[static_cast<std::size_t>(g)] = f;
                const CellBounds& rg = ranges[static_cast<std::size_t>(g)];
                const std::int32_t cell = CellIndex(std::max(rf.x0, rg.x0), std::max(rf.y0, rg.y0),
                                                    std::max(rf.z0, rg.z0));
                meetings.push_back(static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell)) << 32 |
                                   static_cast<std::uint32_t>(g));
            }
        }
        // A face mostly meets a handful of others, where insertion sort beats
        // the general one; fans can bring thousands.
        if (meetings.size() > 32) {
            std::sort(meetings.begin(), meetings.end());
        } else {
            for (std::size_t i = 1; i < meetings.size(); ++i) {
                const std::uint64_t key = meetings[i];
                std::size_t at = i;
                for (; at > 0 && meetings[at - 1] > key; --at) {
                    meetings[at] = meetings[at - 1];
                }
                meetings[at] = key;
            }
        }
        for (const std::uint64_t meeting : meetings) {
            const Corners& other = corners[static_cast<std::size_t>(meeting & 0xFFFFFFFFu)];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const std::int32_t a = face.attribute[i];
                    const std::int32_t b = other.attribute[j];
                    if (a == b || face.vertex[i] != other.vertex[j] || remap[a] == remap[b] ||
                        !AttributesMatch(group.attributes[a], group.attributes[b])) {
                        continue;
                    }
                    // The attribute's own entry is lowered, not the entry it
                    // pointed to; compaction follows the chain.
                    if (remap[a] < remap[b]) {
                        remap[b] = remap[a];
                    } else {
                        remap[a] = remap[b];
                    }
                }
            }
        }
    }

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

    std::int32_t m = 0;
    for (int a = 0; a < attributeCount; ++a) {
        if (remap[a] == m) {
            group.attributes[m] = group.attributes[a];
            ++m;
        }
    }

    for (GroupFace& face : group.faces) {
        for (std::int32_t& attribute : face.attribute) {
            attribute = remap[attribute];
        }
    }
    group.attributes.SetSize(k);
    // Survivors moved down in place.
    group.attributeIndex.Clear();
}

}  // namespace geometry
