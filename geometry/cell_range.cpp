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

CellPoint CellOf(const GeometryGroup& group, const host::Point3& p, const host::Point3& cellSize, int nx,
                 int ny, int nz) {
    return {CellCoordinate(p.x, group.boundsMin.x, cellSize.x, nx),
            CellCoordinate(p.y, group.boundsMin.y, cellSize.y, ny),
            CellCoordinate(p.z, group.boundsMin.z, cellSize.z, nz)};
}

CellBounds CellRange(const GeometryGroup& group, int face, const host::Point3& cellSize, int nx,
                     int ny, int nz) {
    const GroupFace& f = group.faces[face];
    CellBounds range;
    for (int c = 0; c < 3; ++c) {
        const CellPoint cell = CellOf(group, group.vertices[f.vertex[c]], cellSize, nx, ny, nz);
        if (c == 0) {
            range = {cell.x, cell.x, cell.y, cell.y, cell.z, cell.z};
            continue;
        }
        range.x0 = cell.x < range.x0 ? cell.x : range.x0;
        range.x1 = cell.x > range.x1 ? cell.x : range.x1;
        range.y0 = cell.y < range.y0 ? cell.y : range.y0;
        range.y1 = cell.y > range.y1 ? cell.y : range.y1;
        range.z0 = cell.z < range.z0 ? cell.z : range.z0;
        range.z1 = cell.z > range.z1 ? cell.z : range.z1;
    }
    return range;
}

}  // namespace geometry
