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

    for (GrowArray<std::int32_t>& cell : cells) {
        cell.SetSize(0);
    }
    for (int f = 0; f < faceCount; ++f) {
        group.faces[f].visitStamp = 0;
        const CellBounds r = CellRange(group, f, cellSize, kAxis, kAxis, kAxis);
        for (int x = r.x0; x <= r.x1; ++x) {
            for (int y = r.y0; y <= r.y1; ++y) {
                for (int z = r.z0; z <= r.z1; ++z) {
                    GrowArray<std::int32_t>& cell = cells[CellIndex(x, y, z)];
                    cell.GetAt(cell.Count()) = f;
                }
            }
        }
    }

    const int attributeCount = group.attributes.Count();
    std::vector<std::int32_t> remap(static_cast<std::size_t>(attributeCount));
    for (int a = 0; a < attributeCount; ++a) {
        remap[a] = a;
    }

    // The stamp lets each neighbour meet f once however many cells they share;
    // f stamps itself first so that it never meets itself. Each pair is met
    // from both sides, and the outcome depends on that order.
    std::int32_t stamp = 0;
    for (int f = 0; f < faceCount; ++f) {
        ++stamp;
        group.faces[f].visitStamp = stamp;
        const CellBounds r = CellRange(group, f, cellSize, kAxis, kAxis, kAxis);
        for (int x = r.x0; x <= r.x1; ++x) {
            for (int y = r.y0; y <= r.y1; ++y) {
                for (int z = r.z0; z <= r.z1; ++z) {
                    const GrowArray<std::int32_t>& cell = cells[CellIndex(x, y, z)];
                    for (const std::int32_t g : cell) {
                        GroupFace& other = group.faces[g];
                        if (other.visitStamp == stamp) {
                            continue;
                        }
                        other.visitStamp = stamp;
                        const GroupFace& face = group.faces[f];
                        for (int i = 0; i < 3; ++i) {
                            for (int j = 0; j < 3; ++j) {
                                const std::int32_t a = face.attribute[i];
                                const std::int32_t b = other.attribute[j];
                                if (a == b || face.vertex[i] != other.vertex[j] ||
                                    remap[a] == remap[b] ||
                                    !AttributesMatch(group.attributes[a], group.attributes[b])) {
                                    continue;
                                }
                                // The attribute's own entry is lowered, not the
                                // entry it pointed to; compaction follows the chain.
                                if (remap[a] < remap[b]) {
                                    remap[b] = remap[a];
                                } else {
                                    remap[a] = remap[b];
                                }
                            }
                        }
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
}

}  // namespace geometry
