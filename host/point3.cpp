/*
 * Basic vector arithmetic on Point3 values, with Normalize built on Length.
 */
#include "host/host.h"

#include <cmath>

namespace host {

Point3 CrossProd(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const Point3& p) {
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

Point3 Normalize(const Point3& p) {
    const float length = Length(p);
    // A zero vector has no direction and comes back unchanged, avoiding a division by zero.
    if (length == 0.0f) {
        return p;
    }
    return {p.x / length, p.y / length, p.z / length};
}

}  // namespace host
