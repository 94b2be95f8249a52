/*
 * Builds, compares, multiplies and inverts transforms held as four rows: three axes, then the
 * translation. Points act as row vectors, so a * b applies a first and b second.
 */
#include "host/host.h"

namespace host {

Matrix3::Matrix3() { IdentityMatrix(); }

void Matrix3::IdentityMatrix() {
    rows_[0] = {1.0f, 0.0f, 0.0f};
    rows_[1] = {0.0f, 1.0f, 0.0f};
    rows_[2] = {0.0f, 0.0f, 1.0f};
    rows_[3] = {0.0f, 0.0f, 0.0f};
}

void Matrix3::SetRow(int i, const Point3& row) { rows_[i] = row; }

void Matrix3::NoTrans() { rows_[3] = {0.0f, 0.0f, 0.0f}; }

void Matrix3::NoScale() {
    for (int i = 0; i < 3; ++i) {
        rows_[i] = Normalize(rows_[i]);
    }
}

bool Matrix3::operator==(const Matrix3& o) const {
    for (int i = 0; i < 4; ++i) {
        if (rows_[i] != o.rows_[i]) {
            return false;
        }
    }
    return true;
}

Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        Point3 row = a[i];
        // An axis is a direction, so b's translation row plays no part here; it enters only
        // through row 3 below.
        r[i] = {row.x * b[0].x + row.y * b[1].x + row.z * b[2].x,
                row.x * b[0].y + row.y * b[1].y + row.z * b[2].y,
                row.x * b[0].z + row.y * b[1].z + row.z * b[2].z};
    }
    r[3] = a[3] * b;
    return r;
}

Matrix3 Inverse(const Matrix3& m) {
    // Cofactors of the 3 × 3 part; the translation row follows from it.
    const Point3& a = m[0];
    const Point3& b = m[1];
    const Point3& c = m[2];
    const float c00 = b.y * c.z - b.z * c.y;
    const float c01 = b.z * c.x - b.x * c.z;
    const float c02 = b.x * c.y - b.y * c.x;
    const float det = a.x * c00 + a.y * c01 + a.z * c02;
    // A zero determinant means there is no inverse; the identity is returned and the divisions
    // below are never reached.
    if (det == 0.0f) {
        return Matrix3();
    }
    Matrix3 r;
    r[0] = {c00 / det, (a.z * c.y - a.y * c.z) / det, (a.y * b.z - a.z * b.y) / det};
    r[1] = {c01 / det, (a.x * c.z - a.z * c.x) / det, (a.z * b.x - a.x * b.z) / det};
    r[2] = {c02 / det, (a.y * c.x - a.x * c.y) / det, (a.x * b.y - a.y * b.x) / det};
    const Point3& t = m[3];
    r[3] = {0.0f, 0.0f, 0.0f};
    const Point3 moved = t * r;
    // With axes scaled by 2 and translation (4, 0, 0), the inverse axes are 0.5 long, moved is (2,
    // 0, 0) and this row becomes (-2, 0, 0).
    r[3] = {-moved.x, -moved.y, -moved.z};
    return r;
}

}  // namespace host
