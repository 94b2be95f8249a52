#include <algorithm>

#include "geometry/geometry.h"

namespace geometry {

namespace {

// The coordinate decided in floats, so that NaN, infinities and values past
// the int range never reach the integer conversion.
int CellCoordinate(float p, float boundsMin, float size, int n) {
    if (size == 0.0f) {
        return 0;
    }
    const float q = (p - boundsMin) / size;
    if (!(q >= 1.0f)) {
        return 0;  // below 1 truncates to 0 or clamps up to it; NaN too
    }
    if (q >= static_cast<float>(n)) {
        return n - 1;
    }
    const int cell = static_cast<int>(q);
    return cell < n ? cell : n - 1;
}

}  // namespace

CellPoint CellOf(const GeometryGroup& group, const host::Point3& p, const host::Point3& cellSize,
                 int nx, int ny, int nz) {
    return {CellCoordinate(p.x, group.boundsMin.x, cellSize.x, nx),
            CellCoordinate(p.y, group.boundsMin.y, cellSize.y, ny),
            CellCoordinate(p.z, group.boundsMin.z, cellSize.z, nz)};
}

CellBounds CellRangeOf(const CellPoint& a, const CellPoint& b, const CellPoint& c) {
    return {std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}),
            std::max({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}), std::max({a.z, b.z, c.z})};
}

CellBounds CellRange(const GeometryGroup& group, int face, const host::Point3& cellSize, int nx,
                     int ny, int nz) {
    const GroupFace& f = group.faces[face];
    const auto cellOf = [&](int corner) {
        return CellOf(group, group.vertices[f.vertex[corner]], cellSize, nx, ny, nz);
    };
    return CellRangeOf(cellOf(0), cellOf(1), cellOf(2));
}

}  // namespace geometry
