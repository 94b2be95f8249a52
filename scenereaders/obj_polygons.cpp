// Polygons cut into triangles as the importer's triangulation step cuts
// them, to the same corners in the same order: a quad is fanned from its
// concave corner; a larger polygon is projected on the plane its Newell
// normal is most nearly square to and its ears are clipped in turn. The
// arithmetic is the importer's, float where it works in float and double
// where it works in double, so that every decision falls the same way.
#include "scenereaders/obj_polygons.h"

#include <cmath>

namespace scenereaders {
namespace obj {

namespace {

struct Vec {
    float x, y, z;
};

using Vec2 = FlatPoint;

Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec2 Sub(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }
float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }

// Times the reciprocal of the length, as the importer's vectors normalise.
void Normalize(Vec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return;
    const float inverse = 1.0f / length;
    v = {v.x * inverse, v.y * inverse, v.z * inverse};
}

// The first corner whose two angles to the opposite corner sum to more than
// a half turn (a concave corner), else the first.
unsigned QuadFanCorner(const float* const (&p)[4]) {
    for (unsigned i = 0; i < 4; ++i) {
        const Vec v{p[i][0], p[i][1], p[i][2]};
        const float* a = p[(i + 3) % 4];
        const float* d = p[(i + 2) % 4];
        const float* b = p[(i + 1) % 4];
        Vec left = Sub({a[0], a[1], a[2]}, v);
        Vec diagonal = Sub({d[0], d[1], d[2]}, v);
        Vec right = Sub({b[0], b[1], b[2]}, v);
        Normalize(left);
        Normalize(diagonal);
        Normalize(right);
        const float angle = std::acos(Dot(left, diagonal)) + std::acos(Dot(right, diagonal));
        if (angle > 3.1415926538f) return i;
    }
    return 0;
}

double Area2D(const Vec2& v1, const Vec2& v2, const Vec2& v3) {
    return 0.5 *
           (v1.x * (static_cast<double>(v3.y) - v2.y) + v2.x * (static_cast<double>(v1.y) - v3.y) +
            v3.x * (static_cast<double>(v2.y) - v1.y));
}

bool PointInTriangle2D(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& pp) {
    const Vec2 v0 = Sub(p1, p0);
    const Vec2 v1 = Sub(p2, p0);
    const Vec2 v2 = Sub(pp, p0);
    double dot00 = Dot(v0, v0);
    double dot11 = Dot(v1, v1);
    const double dot01 = Dot(v0, v1);
    const double dot02 = Dot(v0, v2);
    const double dot12 = Dot(v1, v2);
    const double denom = dot00 * dot11 - dot01 * dot01;
    if (denom == 0.0) return false;
    const double inverse = 1.0 / denom;
    dot11 = (dot11 * dot02 - dot01 * dot12) * inverse;
    dot00 = (dot00 * dot12 - dot01 * dot02) * inverse;
    return dot11 > 0 && dot00 > 0 && dot11 + dot00 < 1;
}

float Component(const float* p, unsigned axis) { return p[axis]; }

}  // namespace

void PolygonTriangles::Cut(const std::vector<const float*>& corners) {
    triangles_.clear();
    const int max = static_cast<int>(corners.size());
    if (max <= 3) {
        triangles_.insert(triangles_.end(), {0, 1, 2});
        return;
    }
    if (max == 4) {
        const float* const p[4] = {corners[0], corners[1], corners[2], corners[3]};
        const unsigned s = QuadFanCorner(p);
        triangles_.insert(triangles_.end(),
                          {s, (s + 1) % 4, (s + 2) % 4, s, (s + 2) % 4, (s + 3) % 4});
        return;
    }
    // The Newell normal, summed in float in the importer's order.
    float sumXy = 0.0f, sumYz = 0.0f, sumZx = 0.0f;
    for (int i = 0; i < max; ++i) {
        const float* low = corners[static_cast<std::size_t>(i)];
        const float* at = corners[static_cast<std::size_t>((i + 1) % max)];
        const float* high = corners[static_cast<std::size_t>((i + 2) % max)];
        sumXy += at[0] * (high[1] - low[1]);
        sumYz += at[1] * (high[2] - low[2]);
        sumZx += at[2] * (high[0] - low[0]);
    }
    const Vec n{sumYz, sumZx, sumXy};
    const float ax = n.x > 0 ? n.x : -n.x;
    const float ay = n.y > 0 ? n.y : -n.y;
    const float az = n.z > 0 ? n.z : -n.z;
    unsigned ac = 0, bc = 1;
    float inv = n.z;
    if (ax > ay) {
        if (ax > az) {
            ac = 1;
            bc = 2;
            inv = n.x;
        }
    } else if (ay > az) {
        ac = 2;
        bc = 0;
        inv = n.y;
    }
    if (inv < 0.0f) std::swap(ac, bc);
    flat_.resize(corners.size());
    done_.assign(corners.size(), false);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        flat_[i] = {Component(corners[i], ac), Component(corners[i], bc)};
    }
    const std::size_t first = triangles_.size();
    int num = max, ear = 0, prev = num - 1, next = 0;
    while (num > 3) {
        int found = 0;
        for (ear = next;; prev = ear, ear = next) {
            for (next = ear + 1; done_[static_cast<std::size_t>(next >= max ? next = 0 : next)];
                 ++next) {
            }
            if (next < ear && ++found == 2) break;
            const Vec2& p1 = flat_[static_cast<std::size_t>(ear)];
            const Vec2& p0 = flat_[static_cast<std::size_t>(prev)];
            const Vec2& p2 = flat_[static_cast<std::size_t>(next)];
            if (Area2D(p0, p1, p2) > 0) continue;  // not convex here
            int tmp = 0;
            for (; tmp < max; ++tmp) {
                const Vec2& v = flat_[static_cast<std::size_t>(tmp)];
                if (v != p1 && v != p2 && v != p0 && PointInTriangle2D(p0, p1, p2, v)) break;
            }
            if (tmp != max) continue;
            break;
        }
        if (found == 2) {
            // No ear: the importer keeps the triangles it has and drops the rest.
            num = 0;
            break;
        }
        triangles_.insert(
            triangles_.end(),
            {static_cast<unsigned>(prev), static_cast<unsigned>(ear), static_cast<unsigned>(next)});
        done_[static_cast<std::size_t>(ear)] = true;
        --num;
    }
    if (num > 0) {
        unsigned rest[3];
        unsigned k = 0;
        for (unsigned i = 0; k < 3; ++i) {
            if (!done_[i]) rest[k++] = i;
        }
        triangles_.insert(triangles_.end(), {rest[0], rest[1], rest[2]});
    }
    // A triangle that starts where the one before it starts is turned, so
    // that it does not read as part of the same polygon: (a b c) to (c a b).
    unsigned last = ~0u;
    for (std::size_t t = first; t < triangles_.size(); t += 3) {
        if (triangles_[t] == last) {
            const unsigned a = triangles_[t], b = triangles_[t + 1], c = triangles_[t + 2];
            triangles_[t] = c;
            triangles_[t + 1] = a;
            triangles_[t + 2] = b;
        }
        last = triangles_[t];
    }
}

}  // namespace obj
}  // namespace scenereaders
