#include <cstdint>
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

    // Every pair, no spatial sorting. remap[i] is final when row i starts, so
    // each entry names a representative; a later match overrides an earlier.
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (SquaredLength(group.vertices[i] - group.vertices[j]) < tolerance) {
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
    // RemoveFace moves the later faces down, so the same f is tested again.
    int f = 0;
    while (f < group.faces.Count()) {
        const GroupFace& face = group.faces[f];
        if (IsSliverFace(group.vertices[face.vertex[0]], group.vertices[face.vertex[1]],
                         group.vertices[face.vertex[2]])) {
            group.RemoveFace(f);
        } else {
            ++f;
        }
    }
}

void RemoveCollapsedFaces(GeometryGroup& group) {
    int f = 0;
    while (f < group.faces.Count()) {
        const GroupFace& face = group.faces[f];
        if (face.vertex[0] == face.vertex[1] || face.vertex[1] == face.vertex[2] ||
            face.vertex[0] == face.vertex[2]) {
            group.RemoveFace(f);
        } else {
            ++f;
        }
    }
}

}  // namespace geometry
