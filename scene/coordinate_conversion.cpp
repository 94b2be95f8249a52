#include "scene/scene.h"

namespace scene {

namespace {

// The point mappings of coordinate systems 0 and 1.
host::Point3 Convert0(const host::Point3& p) { return {p.y, p.z, -p.x}; }
host::Point3 Convert1(const host::Point3& p) { return {-p.y, p.x, p.z}; }

host::Point3 Negated(const host::Point3& p) { return {-p.x, -p.y, -p.z}; }

}  // namespace

void ConvertMatrix(host::Matrix3& transform, std::int32_t coordinateSystem) {
    const host::Matrix3 m = transform;
    switch (coordinateSystem) {
        case 0:
            // The result acts on converted points: the new axes are the old
            // y, z and -x, each row mapped as a point.
            transform[0] = Convert0(m[1]);
            transform[1] = Convert0(m[2]);
            transform[2] = Negated(Convert0(m[0]));
            transform[3] = Convert0(m[3]);
            break;
        case 1:
            transform[0] = Convert1(m[1]);
            transform[1] = Convert1(m[0]);
            transform[2] = Convert1(m[2]);
            transform[3] = Convert1(m[3]);
            break;
        case 3: transform[0] = Negated(m[0]); break;
        default: break;
    }
}

float Determinant3(const host::Matrix3& transform) {
    const host::Point3& r0 = transform[0];
    const host::Point3& r1 = transform[1];
    const host::Point3& r2 = transform[2];
    // Kept in this grouping and order: a near-singular transform must pick
    // the same winding on every target.
    return r0.x * (r1.y * r2.z - r2.y * r1.z) - r0.y * (r1.x * r2.z - r1.z * r2.x) +
           r0.z * (r1.x * r2.y - r1.y * r2.x);
}

}  // namespace scene
