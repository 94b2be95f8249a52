/*
 * Pins down how points, texture coordinates and transforms are converted for export, and which
 * sign the determinant of a transform has. Most tests walk a table of inputs and expected results:
 * each case copies its input, has the scene function change the copy in place, and compares the
 * outcome bit for bit, so that a lost or added minus sign on a zero is noticed. Matrices are
 * written as four rows, the last being the translation. One test also ties points and matrices
 * together, by checking that converting before a transform gives the same as converting after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/scene.h"

namespace {

using host::Matrix3;
using host::Point3;

// memcpy reads the float's representation without breaking the aliasing rules; a cast of the
// pointer would be undefined behaviour.
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Equal bit for bit, so that -0 and 0 differ.
::testing::AssertionResult SameBits(const Point3& actual, const Point3& expected) {
    // Comparing with == would accept -0 for 0, while their patterns differ in the sign bit.
    if (Bits(actual.x) == Bits(expected.x) && Bits(actual.y) == Bits(expected.y) &&
        Bits(actual.z) == Bits(expected.z)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") instead of ("
           << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

::testing::AssertionResult SameBits(const Matrix3& actual, const Matrix3& expected) {
    // Stops at the first row that differs, so the message names that row alone with its actual and
    // expected values.
    for (int i = 0; i < 4; ++i) {
        ::testing::AssertionResult row = SameBits(actual[i], expected[i]);
        if (!row) {
            return row << " in row " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// The first three rows are where the x, y and z axes go; r3 is the translation.
Matrix3 Rows(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) {
    Matrix3 m;
    m.SetRow(0, r0);
    m.SetRow(1, r1);
    m.SetRow(2, r2);
    m.SetRow(3, r3);
    return m;
}

Matrix3 Translation(const Point3& t) { return Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t); }

// System 0 maps (x, y, z) to (y, z, -x), system 1 to (-y, x, z) and system 3 to (-x, y, z). System
// 2 and numbers outside 0 to 3 leave the point alone.
TEST(CoordinateConversionTest, PointFollowsCoordinateSystemOfEachCall) {
    struct Case {
        std::int32_t system;
        Point3 in;
        Point3 out;
    };
    const std::vector<Case> cases = {
        {0, {1, 2, 3}, {2, 3, -1}},
        {1, {1, 2, 3}, {-2, 1, 3}},
        {2, {1, 2, 3}, {1, 2, 3}},
        {3, {1, 2, 3}, {-1, 2, 3}},
        {7, {1, 2, 3}, {1, 2, 3}},
        {4, {1, 2, 3}, {1, 2, 3}},
        {-1, {1, 2, 3}, {1, 2, 3}},
        // Negation is a sign change: 0 becomes -0 and -0 becomes 0.
        {0, {0, 0, 0}, {0, 0, -0.0f}},
        {0, {-0.0f, 0, 0}, {0, 0, 0}},
        {1, {0, 0, 0}, {-0.0f, 0, 0}},
        {3, {0, 5, 6}, {-0.0f, 5, 6}},
    };
    for (const Case& c : cases) {
        Point3 p = c.in;
        scene::ConvertPoint(p, c.system);
        EXPECT_TRUE(SameBits(p, c.out)) << "coordinate system " << c.system;
    }
}

// Choice 0 negates the second coordinate, 1 the first and 2 both; 3 and numbers outside the range
// change nothing. The third coordinate keeps even its -0, as the last case shows.
TEST(CoordinateConversionTest, TexCoordNegatesAndNeverTouchesW) {
    struct Case {
        std::int32_t choice;
        Point3 in;
        Point3 out;
    };
    const std::vector<Case> cases = {
        // A plain sign change, not 1 - v.
        {0, {0.25f, 0.75f, 0.5f}, {0.25f, -0.75f, 0.5f}},
        {1, {0.25f, 0.75f, 0.5f}, {-0.25f, 0.75f, 0.5f}},
        {2, {0.25f, 0.75f, 0.5f}, {-0.25f, -0.75f, 0.5f}},
        {3, {0.25f, 0.75f, 0.5f}, {0.25f, 0.75f, 0.5f}},
        {9, {0.25f, 0.75f, 0.5f}, {0.25f, 0.75f, 0.5f}},
        {-2, {0.25f, 0.75f, 0.5f}, {0.25f, 0.75f, 0.5f}},
        {0, {1, 0, 0}, {1, -0.0f, 0}},
        {2, {-0.0f, 0, -0.0f}, {0, -0.0f, -0.0f}},
    };
    for (const Case& c : cases) {
        Point3 uvw = c.in;
        scene::ConvertTexCoord(uvw, c.choice);
        EXPECT_TRUE(SameBits(uvw, c.out)) << "texture coordinates " << c.choice;
    }
}

TEST(CoordinateConversionTest, TexCoordIgnoresCoordinateSystem) {
    // The convention alone decides: 3 keeps the coordinates as they are,
    // whatever the coordinate system of the same export.
    Point3 uvw{0.25f, 0.75f, 0.5f};
    scene::ConvertTexCoord(uvw, 3);
    EXPECT_TRUE(SameBits(uvw, {0.25f, 0.75f, 0.5f}));
}

// Distinct rows, so that a row read after it was overwritten shows.
TEST(CoordinateConversionTest, MatrixRowsComeFromTheTransformBeforeTheCall) {
    const Matrix3 m = Rows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
    struct Case {
        std::int32_t system;
        Matrix3 out;
    };
    // Under system 0 each row is converted like a point, then the first three move: row 0 (1, 2,
    // 3) becomes (2, 3, -1), is negated to (-2, -3, 1) and lands in row 2. System 1 swaps rows 0
    // and 1 after converting them, with no further negation. System 3 negates row 0 and nothing
    // else.
    const std::vector<Case> cases = {
        {0, Rows({5, 6, -4}, {8, 9, -7}, {-2, -3, 1}, {11, 12, -10})},
        {1, Rows({-5, 4, 6}, {-2, 1, 3}, {-8, 7, 9}, {-11, 10, 12})},
        {2, m},
        {3, Rows({-1, -2, -3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12})},
        {5, m},
        {-1, m},
    };
    for (const Case& c : cases) {
        Matrix3 t = m;
        scene::ConvertMatrix(t, c.system);
        EXPECT_TRUE(SameBits(t, c.out)) << "coordinate system " << c.system;
    }
}

TEST(CoordinateConversionTest, MatrixUnderSystem0ActsOnConvertedPoints) {
    // Equal in value; the negated zeros come out as -0.
    Matrix3 identity;
    scene::ConvertMatrix(identity, 0);
    EXPECT_EQ(identity, Matrix3());

    Matrix3 moved = Translation({1, 2, 3});
    scene::ConvertMatrix(moved, 0);
    EXPECT_EQ(moved, Translation({2, 3, -1}));

    // Small integers keep every sum exact, so both sides agree bit for bit.
    const Matrix3 t = Rows({1, 2, 3}, {4, -5, 6}, {7, 8, 10}, {11, 12, 13});
    Matrix3 converted = t;
    scene::ConvertMatrix(converted, 0);
    for (const Point3& p : {Point3{1, 0, 0}, Point3{0, 1, 0}, Point3{0, 0, 1}, Point3{2, -3, 5}}) {
        Point3 lhs = p;
        scene::ConvertPoint(lhs, 0);
        // For the point (1, 0, 0) the converted point is (0, 0, -1), which picks row 2 of the
        // converted matrix, (-2, -3, 1), and negates it. That gives (2, 3, -1), the conversion of
        // row 0 of t, so the linear parts of both sides agree.
        lhs = lhs * converted;
        Point3 rhs = p * t;
        scene::ConvertPoint(rhs, 0);
        EXPECT_TRUE(SameBits(lhs, rhs)) << "point (" << p.x << ", " << p.y << ", " << p.z << ")";
    }
    // A change of axes applied on both sides of a transform keeps its determinant, here 107, and
    // with it the sign that tells mirrored transforms apart.
    EXPECT_EQ(scene::Determinant3(converted), scene::Determinant3(t));
}

TEST(CoordinateConversionTest, MatrixUnderSystem3KeepsTranslation) {
    Matrix3 moved = Translation({1, 2, 3});
    scene::ConvertMatrix(moved, 3);
    // The translation stays (1, 2, 3), although ConvertPoint would negate its x under system 3.
    // Negating the zeros of row 0 gives -0, hence the bitwise comparison.
    EXPECT_TRUE(SameBits(moved, Rows({-1, -0.0f, -0.0f}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3})));
}

TEST(Determinant3Test, SignShowsMirroringAndTranslationIsIgnored) {
    struct Case {
        const char* what;
        Matrix3 m;
        float det;
    };
    // Mirroring one axis or swapping two gives a negative sign, while a turn keeps it positive.
    // Scaling multiplies the value: 2 * 2 * 2 is 8.
    const std::vector<Case> cases = {
        {"identity", Matrix3(), 1.0f},
        {"translated identity", Translation({5, -6, 7}), 1.0f},
        {"x mirrored", Rows({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}), -1.0f},
        {"y mirrored", Rows({1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 0}), -1.0f},
        {"z mirrored", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}), -1.0f},
        {"scaled by 2", Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}), 8.0f},
        {"quarter turn about z", Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}), 1.0f},
        {"x and y swapped", Rows({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}), -1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scene::Determinant3(c.m), c.det) << c.what;
    }
}

// The rows are nearly dependent: the exact determinant is about -1.1e-7, but
// the products and differences in the written order, each rounded to float,
// cancel to exactly +0. Fused multiply-adds would give a negative value, and
// so the other winding.
TEST(Determinant3Test, NearlySingularTransformKeepsItsRoundedValue) {
    // Hexadecimal floats state the exact bits, so no decimal rounding can shift these nearly
    // cancelling values.
    const Matrix3 m = Rows({0x1.e7ef9ep+0f, 0x1.88b43ap-1f, 0x1.020c4ap-1f},
                           {-0x1.b22d0ep+0f, 0x1.8a7efap+0f, 0x1.0353f8p+0f},
                           {0x1.b020cap-3f, 0x1.276c8cp+1f, 0x1.845a1cp+0f}, {0, 0, 0});
    // The pattern 0 is +0 alone; a comparison by value would let -0 through.
    EXPECT_EQ(Bits(scene::Determinant3(m)), 0u);
}

}  // namespace
