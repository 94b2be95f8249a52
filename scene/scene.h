// Scene conversion: re-expressing host data in the export's axis conventions.
// The node walk and mesh extraction are added here.
#pragma once

#include <memory>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"

namespace scene {

// --- Coordinate conversion ---------------------------------------------------
//
// Each operation reads the current option value (coordinateSystem or
// textureCoordinates) at every call; values outside 0..3 leave the data as it
// is. Negation flips the sign bit, so 0 becomes -0.

// In place, by coordinateSystem: 0 (y, z, -x), 1 (-y, x, z), 2 unchanged,
// 3 (-x, y, z).
void ConvertPoint(host::Point3& point);

// In place, by textureCoordinates: 0 (u, -v), 1 (-u, v), 2 (-u, -v),
// 3 unchanged. w never changes.
void ConvertTexCoord(float& u, float& v, float& w);
inline void ConvertTexCoord(host::Point3& uvw) { ConvertTexCoord(uvw.x, uvw.y, uvw.z); }

// In place, by coordinateSystem, rows taken from the transform as it was. Under
// 0 the result maps ConvertPoint(p) to ConvertPoint(transform applied to p);
// under 1 and 3 the rows are rearranged literally and do not keep that
// property.
void ConvertMatrix(host::Matrix3& transform);

// Determinant of the three axis rows (translation ignored); negative exactly
// when the transform mirrors.
float Determinant3(const host::Matrix3& transform);

// --- Group list ----------------------------------------------------------------

// The groups of a model in the order they were added, owned, with the state
// of the static branches of the node walk.
class GroupList {
public:
    int Count() const { return static_cast<int>(groups_.size()); }
    // The i-th group, or null when i is not below Count().
    geometry::GeometryGroup* GroupAt(int i) const;
    // The first group whose name equals name exactly, or null.
    geometry::GeometryGroup* FindGroup(const host::CStr& name) const;
    // Appends group at the end; the list owns it from now on.
    geometry::GeometryGroup* Append(std::unique_ptr<geometry::GeometryGroup> group);

    // While true, every node's faces go to face set staticSetIndex.
    bool staticMode = false;
    // When true, the next node visited opens a new static face set.
    bool staticPending = false;
    std::int32_t staticSetIndex = 0;

private:
    std::vector<std::unique_ptr<geometry::GeometryGroup>> groups_;
};

}  // namespace scene
