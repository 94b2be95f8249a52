// The clean-up and extraction searches in their plain, quadratic forms: every
// pair scanned, faces removed one at a time. They are the reference that the
// differential tests hold the production forms to, and the baseline of the
// benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"
#include "scene/scene.h"

namespace literal {

// Left as a square so that WeldVertices can compare it with a squared distance and take no root.
inline float SquaredLength(const host::Point3& p) { return p.x * p.x + p.y * p.y + p.z * p.z; }

// Every pair of positions; a later match overrides an earlier one. Then
// compaction, renumbering, and sliver removal face by face.
inline void WeldVertices(geometry::GeometryGroup& group, float distance) {
    const int n = group.vertices.Count();
    // The comparison below is strict, so a distance of 0 welds nothing, not even two equal
    // positions.
    const float tolerance = distance * distance;
    std::vector<std::int32_t> remap(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        remap[i] = i;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (SquaredLength(group.vertices[i] - group.vertices[j]) < tolerance) {
                // By the time i is the outer index, remap[i] is final and names a vertex that maps
                // to itself, so chains join. With a distance of 1 and x at 0, 1.6 and 0.8, vertex
                // 2 first maps to 0 and then, from i = 1, to 1.
                remap[j] = remap[i];
            }
        }
    }
    geometry::GrowArray<host::Point3> kept(group.vertices.GrowBy(), n);
    std::int32_t k = 0;
    for (int i = 0; i < n; ++i) {
        if (remap[i] == i) {
            kept.GetAt(k) = group.vertices[i];
            remap[i] = k;
            ++k;
        } else {
            // The target has a lower index, so this pass has already replaced its entry with its
            // place in kept.
            remap[i] = remap[remap[i]];
        }
    }
    group.vertices = std::move(kept);
    // The faces must take the new numbers before the sliver test, which looks positions up in the
    // compacted array.
    for (geometry::GroupFace& face : group.faces) {
        for (std::int32_t& v : face.vertex) {
            v = remap[v];
        }
    }
    if (group.faces.Count() == 0) {
        return;
    }
    int f = 0;
    while (f < group.faces.Count()) {
        const geometry::GroupFace& face = group.faces[f];
        if (geometry::IsSliverFace(group.vertices[face.vertex[0]], group.vertices[face.vertex[1]],
                                   group.vertices[face.vertex[2]])) {
            // f stays where it is, because the next face now stands in this slot. The reference
            // face must not be used after this call.
            group.RemoveFace(f);
        } else {
            ++f;
        }
    }
}

// Compares vertex indices, not positions: two separate vertices at the same place do not make a
// face collapsed.
inline void RemoveCollapsedFaces(geometry::GeometryGroup& group) {
    int f = 0;
    while (f < group.faces.Count()) {
        const geometry::GroupFace& face = group.faces[f];
        if (face.vertex[0] == face.vertex[1] || face.vertex[1] == face.vertex[2] ||
            face.vertex[0] == face.vertex[2]) {
            group.RemoveFace(f);
        } else {
            ++f;
        }
    }
}

// RemoveFace on every marked face, one by one.
inline void RemoveFaces(geometry::GeometryGroup& group, const std::vector<std::uint8_t>& doomed) {
    // f walks the shrinking list and original the list as it was passed in, which works as long as
    // RemoveFace keeps the later faces in order. With marks 0, 1, 1, 0, f ends at 2 and original
    // at 4. doomed needs an entry for each input face.
    int f = 0;
    std::size_t original = 0;
    while (f < group.faces.Count()) {
        if (doomed[original++]) {
            group.RemoveFace(f);
        } else {
            ++f;
        }
    }
}

// An absolute and strict tolerance that does not carry over: 0 is near 0.009 and 0.009 is near
// 0.018, but 0 is not near 0.018.
inline bool Near(float a, float b) { return std::fabs(a - b) < 0.01f; }

// Colour is left out of the comparison, so two corners that differ in colour alone count as one.
// The material must be equal exactly.
inline bool AttributesMatch(const geometry::VertexAttribute& a,
                            const geometry::VertexAttribute& b) {
    for (int i = 0; i < 3; ++i) {
        if (!Near(a.normal[i], b.normal[i]) || !Near(a.uvw[i], b.uvw[i]) ||
            !Near(a.position[i], b.position[i])) {
            return false;
        }
    }
    return a.material == b.material;
}

// Faces bucketed in the 10 × 10 × 10 grid; each face meets every face of its
// cells once, cell by cell, in list order.
inline void CleanVertexAttributes(geometry::GeometryGroup& group) {
    constexpr int kAxis = geometry::AttributeGrid::kCellsPerAxis;
    // Cell (1, 2, 3) of ten per axis gets index 123. The cells vector must already have its full
    // size, since nothing here resizes it.
    auto cellIndex = [](int x, int y, int z) { return (x * kAxis + y) * kAxis + z; };
    std::vector<geometry::GrowArray<std::int32_t>>& cells = group.attributeGrid.cells;
    const host::Point3 cellSize = (group.boundsMax - group.boundsMin) / static_cast<float>(kAxis);
    const int faceCount = group.faces.Count();
    // The grid belongs to the group, so face numbers from an earlier run would otherwise be met
    // again.
    for (auto& cell : cells) {
        cell.SetSize(0);
    }
    // The stamp of the face each face was last met from.
    std::vector<std::int32_t> visitStamp(static_cast<std::size_t>(faceCount), 0);
    for (int f = 0; f < faceCount; ++f) {
        const geometry::CellBounds r = geometry::CellRange(group, f, cellSize, kAxis, kAxis, kAxis);
        for (int x = r.x0; x <= r.x1; ++x) {
            for (int y = r.y0; y <= r.y1; ++y) {
                for (int z = r.z0; z <= r.z1; ++z) {
                    auto& cell = cells[static_cast<std::size_t>(cellIndex(x, y, z))];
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
    // Raised before its first use, so the initial 0 in visitStamp means that a face has not been
    // met yet.
    std::int32_t stamp = 0;
    for (int f = 0; f < faceCount; ++f) {
        ++stamp;
        // Marking f itself keeps a face from being compared with its own corners.
        visitStamp[static_cast<std::size_t>(f)] = stamp;
        const geometry::CellBounds r = geometry::CellRange(group, f, cellSize, kAxis, kAxis, kAxis);
        for (int x = r.x0; x <= r.x1; ++x) {
            for (int y = r.y0; y <= r.y1; ++y) {
                for (int z = r.z0; z <= r.z1; ++z) {
                    for (const std::int32_t g :
                         cells[static_cast<std::size_t>(cellIndex(x, y, z))]) {
                        if (visitStamp[static_cast<std::size_t>(g)] == stamp) {
                            continue;
                        }
                        visitStamp[static_cast<std::size_t>(g)] = stamp;
                        const geometry::GroupFace& other = group.faces[g];
                        const geometry::GroupFace& face = group.faces[f];
                        for (int i = 0; i < 3; ++i) {
                            for (int j = 0; j < 3; ++j) {
                                const std::int32_t a = face.attribute[i];
                                const std::int32_t b = other.attribute[j];
                                // Corners merge only at the same vertex index. The stored values
                                // are compared, not those of the entries they map to, so 0 and 2
                                // can join through 1 without matching each other.
                                if (a == b || face.vertex[i] != other.vertex[j] ||
                                    remap[a] == remap[b] ||
                                    !AttributesMatch(group.attributes[a], group.attributes[b])) {
                                    continue;
                                }
                                // The lower target wins, which keeps remap[a] at or below a. The
                                // compaction below depends on that.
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
    std::int32_t k = 0;
    for (int a = 0; a < attributeCount; ++a) {
        if (remap[a] < a) {
            // Going upwards, the lower entry already holds its final number, so one lookup
            // resolves a whole chain: 0, 0, 1 becomes 0, 0, 0.
            remap[a] = remap[remap[a]];
        } else {
            remap[a] = k;
            ++k;
        }
    }
    std::int32_t m = 0;
    for (int a = 0; a < attributeCount; ++a) {
        // New numbers were given out in rising order, so the first entry that maps to m is the one
        // that was kept. As m is at most a, no entry is overwritten before it is read.
        if (remap[a] == m) {
            group.attributes[m] = group.attributes[a];
            ++m;
        }
    }
    for (geometry::GroupFace& face : group.faces) {
        for (std::int32_t& attribute : face.attribute) {
            attribute = remap[attribute];
        }
    }
    group.attributes.SetSize(k);
}

// A scan of the node's whole face list for every smoothed face.
inline void ComputeSmoothedNormals(const geometry::GeometryGroup& group, std::int32_t face,
                                   std::int32_t faceSet, std::int32_t base,
                                   geometry::VertexAttribute candidates[3]) {
    const geometry::GroupFace& own = group.faces[face];
    // The sum starts with the face's own normal, so a corner without smoothed neighbours ends up
    // with just that, normalised.
    for (int k = 0; k < 3; ++k) {
        candidates[k].normal = own.normal;
    }
    const geometry::GrowArray<std::int32_t>& list = group.faceSets[faceSet].faces;
    // base is where the node's own faces begin in the list; earlier entries belong to other nodes
    // of the set and must not take part.
    for (std::int32_t j = base; j < list.Count(); ++j) {
        const std::int32_t other = list[j];
        if (other == face) {
            continue;
        }
        const geometry::GroupFace& neighbour = group.faces[other];
        // One common bit is enough: 6 and 2 smooth together, 2 and 4 do not, and 0 smooths with
        // nothing.
        if ((neighbour.smoothingGroup & own.smoothingGroup) == 0) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            for (int m = 0; m < 3; ++m) {
                if (own.vertex[k] == neighbour.vertex[m]) {
                    candidates[k].normal += neighbour.normal;
                }
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        candidates[k].normal = host::Normalize(candidates[k].normal);
    }
}

// A scan of the whole pool for every corner.
inline std::int32_t FindOrAddAttribute(geometry::GeometryGroup& group,
                                       const geometry::VertexAttribute& candidate) {
    const std::int32_t count = group.attributes.Count();
    // The lowest matching index wins, and the stored entry stays as it is, including its colour.
    for (std::int32_t i = 0; i < count; ++i) {
        if (AttributesMatch(group.attributes[i], candidate)) {
            return i;
        }
    }
    // Writing at index count extends the pool by one entry.
    group.attributes.GetAt(count) = candidate;
    return count;
}

// A batch's pair list, scanned pair by pair.
struct PairList {
    std::int32_t key = -1;
    std::vector<std::int32_t> faces;
    std::vector<std::int32_t> vertices;
    std::vector<std::int32_t> attributes;

    bool Has(std::int32_t v, std::int32_t a) const {
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            if (vertices[k] == v && attributes[k] == a) {
                return true;
            }
        }
        return false;
    }

    // Refuses a face that would give a listed vertex a second attribute, so that a vertex number
    // can stand for one corner throughout the batch. The three new corners are not checked against
    // one another.
    bool CanAdd(std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t a0, std::int32_t a1,
                std::int32_t a2, std::int32_t faceKey) const {
        if (faceKey != key) {
            return false;
        }
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            if ((vertices[k] == i0 && attributes[k] != a0) ||
                (vertices[k] == i1 && attributes[k] != a1) ||
                (vertices[k] == i2 && attributes[k] != a2)) {
                return false;
            }
        }
        return true;
    }

    void Add(std::int32_t face, std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t a0,
             std::int32_t a1, std::int32_t a2) {
        // All three lookups come before the first insertion, so a new pair that occurs at two
        // corners of this face is listed twice. The key is neither checked nor set here; that is
        // left to CanAdd and the caller.
        const bool known[3] = {Has(i0, a0), Has(i1, a1), Has(i2, a2)};
        const std::int32_t v[3] = {i0, i1, i2};
        const std::int32_t a[3] = {a0, a1, a2};
        faces.push_back(face);
        for (int c = 0; c < 3; ++c) {
            if (!known[c]) {
                vertices.push_back(v[c]);
                attributes.push_back(a[c]);
            }
        }
    }
};

// What the searches read and write, copied into another group, so that both
// forms can run on the same input.
inline void CopyGroup(const geometry::GeometryGroup& from, geometry::GeometryGroup& to) {
    // The attribute grid and the cursors are not copied. CleanVertexAttributes empties the grid's
    // cells itself before it fills them.
    to.faceSets = from.faceSets;
    to.faces = from.faces;
    to.vertices = from.vertices;
    to.attributes = from.attributes;
    to.colours = from.colours;
    to.boundsMin = from.boundsMin;
    to.boundsMax = from.boundsMax;
}

}  // namespace literal
