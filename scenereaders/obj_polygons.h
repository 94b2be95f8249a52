// Polygons into triangles as the importer's triangulation step makes them.
// Private to the scene readers.
#pragma once

#include <vector>

namespace scenereaders {
namespace obj {

// A corner projected on the polygon's plane.
struct FlatPoint {
    float x, y;
    bool operator!=(const FlatPoint& o) const { return x != o.x || y != o.y; }
};

class PolygonTriangles {
public:
    // Cuts the polygon of these corners (x, y, z each); Corners() then holds
    // three corner numbers a triangle, fewer triangles than corners minus two
    // where the importer finds no ear to clip.
    void Cut(const std::vector<const float*>& corners);
    const std::vector<unsigned>& Corners() const { return triangles_; }

private:
    std::vector<unsigned> triangles_;
    std::vector<FlatPoint> flat_;
    std::vector<bool> done_;
};

}  // namespace obj
}  // namespace scenereaders
