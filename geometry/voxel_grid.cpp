#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/geometry.h"
#include "support/support.h"

namespace geometry {

namespace {

constexpr int kSamplesPerFace = 10;

// ceil(extent / size) in double. Anything that is not a count from 1 to
// INT_MAX gives 1: the conversion of a larger or non-finite quotient has no
// defined integer, and a single cell is what the format falls back to.
int CellCount(float extent, float size) {
    const double cells = std::ceil(static_cast<double>(extent) / static_cast<double>(size));
    if (!(cells >= 1.0) || cells > static_cast<double>(INT_MAX)) {
        return 1;
    }
    return static_cast<int>(cells);
}

// The rule CellRange applies to a corner, here for a sampled point.
int CellCoordinate(float p, float boundsMin, float size, int n) {
    if (size == 0.0f) {
        return 0;
    }
    const float q = (p - boundsMin) / size;
    if (!(q >= 1.0f)) {
        return 0;
    }
    if (q >= static_cast<float>(n)) {
        return n - 1;
    }
    const int cell = static_cast<int>(q);
    return cell < n ? cell : n - 1;
}

int Clamp(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

struct Hit {
    VoxelKey key;
    int count = 0;
};

// The voxel of the range that most of the sampled points fall into.
VoxelKey SampleFace(const GeometryGroup& group, const GroupFace& face, const CellBounds& range,
                    support::RandomSource& random) {
    const VoxelGrid& grid = group.voxelGrid;
    const host::Point3& p0 = group.vertices[face.vertex[0]];
    const host::Point3& p1 = group.vertices[face.vertex[1]];
    const host::Point3& p2 = group.vertices[face.vertex[2]];

    Hit hits[kSamplesPerFace];
    int hitCount = 0;
    for (int s = 0; s < kSamplesPerFace; ++s) {
        float u = random.NextFloat();
        float v = random.NextFloat();
        if (u + v > 1.0f) {
            u = 1.0f - u;
            v = 1.0f - v;
        }
        const float w = 1.0f - u - v;
        const host::Point3 point = p0 * w + p1 * u + p2 * v;
        // Rounding can put a point just past the corners' cells; it is kept
        // to the range so that it votes for a voxel the face can take.
        const VoxelKey key{
            Clamp(CellCoordinate(point.x, group.boundsMin.x, grid.cellSize.x, grid.nx), range.x0,
                  range.x1),
            Clamp(CellCoordinate(point.y, group.boundsMin.y, grid.cellSize.y, grid.ny), range.y0,
                  range.y1),
            Clamp(CellCoordinate(point.z, group.boundsMin.z, grid.cellSize.z, grid.nz), range.z0,
                  range.z1)};
        int h = 0;
        while (h < hitCount && (hits[h].key < key || key < hits[h].key)) {
            ++h;
        }
        if (h == hitCount) {
            hits[hitCount++].key = key;
        }
        ++hits[h].count;
    }

    // Ties go to the voxel that comes first in x, y, z order.
    int best = 0;
    for (int h = 1; h < hitCount; ++h) {
        if (hits[h].count > hits[best].count ||
            (hits[h].count == hits[best].count && hits[h].key < hits[best].key)) {
            best = h;
        }
    }
    return hits[best].key;
}

}  // namespace

void BuildVoxelGrid(GeometryGroup& group, float voxelSize) {
    const host::Point3 extent = group.boundsMax - group.boundsMin;
    VoxelGrid& grid = group.voxelGrid;
    // The batch list points into the voxels about to go.
    group.batchList.clear();
    grid.voxels.clear();
    grid.nx = CellCount(extent.x, voxelSize);
    grid.ny = CellCount(extent.y, voxelSize);
    grid.nz = CellCount(extent.z, voxelSize);
    grid.cellSize =
        host::Point3(extent.x / static_cast<float>(grid.nx), extent.y / static_cast<float>(grid.ny),
                     extent.z / static_cast<float>(grid.nz));
}

void AssignFacesToVoxels(GeometryGroup& group, support::RandomSource& random) {
    VoxelGrid& grid = group.voxelGrid;
    // One voxel (a group smaller than the voxel size): every corner is in
    // cell 0 on every axis, so no face spans two and none is sampled.
    if (grid.nx == 1 && grid.ny == 1 && grid.nz == 1) {
        std::vector<std::int32_t>* faces = nullptr;
        for (int f = 0; f < group.faces.Count(); ++f) {
            if (group.faces[f].rendered) {
                if (faces == nullptr) {
                    faces = &grid.At(0, 0, 0).faces;
                    faces->reserve(static_cast<std::size_t>(group.faces.Count() - f));
                }
                faces->push_back(f);
            }
        }
        return;
    }
    for (int f = 0; f < group.faces.Count(); ++f) {
        const GroupFace& face = group.faces[f];
        if (!face.rendered) {
            continue;
        }
        const CellBounds range = CellRange(group, f, grid.cellSize, grid.nx, grid.ny, grid.nz);
        VoxelKey key{range.x0, range.y0, range.z0};
        if (range.x0 != range.x1 || range.y0 != range.y1 || range.z0 != range.z1) {
            key = SampleFace(group, face, range, random);
        }
        grid.At(key.x, key.y, key.z).faces.push_back(f);
    }
}

}  // namespace geometry
