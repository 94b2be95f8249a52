// The fast searches of welding, attribute cleaning, attribute sharing,
// smoothing and batching against their plain forms (literal_forms.h): the
// same groups must come out bit for bit, on seeded random groups and on the
// inputs a grid gets wrong first (cell borders and one float across them,
// ±0, NaN, infinities, coordinates near the float limit, chains). One file,
// as every case runs through the same comparison helpers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"
#include "literal_forms.h"
#include "scene/scene.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using geometry::VertexAttribute;
using host::Point3;

// Besides being a test value, this gives nextafter its direction in Up and Down.
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Comparing bit patterns tells -0 from +0 and lets a NaN equal a NaN of the same bits. With == the
// two zeros would pass as equal, and a NaN would differ even from itself. The memcpy reads the
// bits without breaking the aliasing rules.
std::uint32_t Bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// One representable float, so the step grows with the value: around 0.2 it is about 1.5e-8, at
// 0x1p90f it is 2^67. Up(FLT_MAX) is infinity.
float Up(float v) { return std::nextafter(v, kInf); }
float Down(float v) { return std::nextafter(v, -kInf); }

// --- Comparing groups -------------------------------------------------------------

void ExpectSamePoint(const Point3& a, const Point3& b, const std::string& what) {
    EXPECT_EQ(Bits(a.x), Bits(b.x)) << what;
    EXPECT_EQ(Bits(a.y), Bits(b.y)) << what;
    EXPECT_EQ(Bits(a.z), Bits(b.z)) << what;
}

// Capacity and grow step are compared as well as the count, so a fast form that leaves an array
// with other bookkeeping fails even when its elements are right.
template <typename T>
void ExpectSameShape(const geometry::GrowArray<T>& a, const geometry::GrowArray<T>& b,
                     const std::string& what) {
    EXPECT_EQ(a.Count(), b.Count()) << what;
    EXPECT_EQ(a.Capacity(), b.Capacity()) << what;
    EXPECT_EQ(a.GrowBy(), b.GrowBy()) << what;
}

// Everything a clean-up step may touch, working fields and the attribute
// grid included.
void ExpectSameGroup(const GeometryGroup& fast, const GeometryGroup& plain) {
    ExpectSameShape(fast.vertices, plain.vertices, "vertices");
    for (int i = 0; i < fast.vertices.Count() && i < plain.vertices.Count(); ++i) {
        ExpectSamePoint(fast.vertices[i], plain.vertices[i], "vertex " + std::to_string(i));
    }
    ExpectSameShape(fast.faces, plain.faces, "faces");
    for (int f = 0; f < fast.faces.Count() && f < plain.faces.Count(); ++f) {
        const GroupFace& a = fast.faces[f];
        const GroupFace& b = plain.faces[f];
        const std::string what = "face " + std::to_string(f);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(a.vertex[c], b.vertex[c]) << what;
            EXPECT_EQ(a.attribute[c], b.attribute[c]) << what;
        }
        ExpectSamePoint(a.normal, b.normal, what);
        EXPECT_EQ(a.smoothingGroup, b.smoothingGroup) << what;
        EXPECT_EQ(a.faceSet, b.faceSet) << what;
        EXPECT_EQ(a.material, b.material) << what;
        EXPECT_EQ(a.batchNumber, b.batchNumber) << what;
        EXPECT_EQ(a.rendered, b.rendered) << what;
        EXPECT_EQ(a.meshNumber, b.meshNumber) << what;
    }
    ExpectSameShape(fast.faceSets, plain.faceSets, "face sets");
    for (int s = 0; s < fast.faceSets.Count() && s < plain.faceSets.Count(); ++s) {
        const auto& a = fast.faceSets[s].faces;
        const auto& b = plain.faceSets[s].faces;
        ExpectSameShape(a, b, "face set " + std::to_string(s));
        EXPECT_EQ(std::vector<std::int32_t>(a.begin(), a.end()),
                  std::vector<std::int32_t>(b.begin(), b.end()))
            << "face set " << s;
    }
    ExpectSameShape(fast.attributes, plain.attributes, "attributes");
    for (int i = 0; i < fast.attributes.Count() && i < plain.attributes.Count(); ++i) {
        const VertexAttribute& a = fast.attributes[i];
        const VertexAttribute& b = plain.attributes[i];
        const std::string what = "attribute " + std::to_string(i);
        ExpectSamePoint(a.normal, b.normal, what);
        ExpectSamePoint(a.position, b.position, what);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(Bits(a.uvw[k]), Bits(b.uvw[k])) << what;
        }
        EXPECT_EQ(a.colour, b.colour) << what;
        EXPECT_EQ(a.material, b.material) << what;
    }
    for (std::size_t c = 0; c < fast.attributeGrid.cells.size(); ++c) {
        const auto& a = fast.attributeGrid.cells[c];
        const auto& b = plain.attributeGrid.cells[c];
        ASSERT_EQ(std::vector<std::int32_t>(a.begin(), a.end()),
                  std::vector<std::int32_t>(b.begin(), b.end()))
            << "attribute grid cell " << c;
    }
}

// --- Building groups --------------------------------------------------------------

void Append(GeometryGroup& group, const Point3& p) {
    // Asking GetAt for the slot one past the end makes the array one longer, so this is an append.
    group.vertices.GetAt(group.vertices.Count()) = p;
}

// A face in set s, listed there, with a tag in meshNumber to follow it.
void AddFace(GeometryGroup& group, std::int32_t v0, std::int32_t v1, std::int32_t v2,
             std::int32_t s) {
    const int f = group.faces.Count();
    GroupFace& face = group.faces.GetAt(f);
    face.vertex[0] = v0;
    face.vertex[1] = v1;
    face.vertex[2] = v2;
    face.faceSet = s;
    face.meshNumber = f;
    // A working field, which stays with the slot as faces move down.
    face.batchNumber = 1000 + f;
    auto& list = group.faceSets[s].faces;
    list.GetAt(list.Count()) = f;
}

// Bounds are only widened from what the group already holds, so this needs a group whose bounds
// still start out empty, with min above max. A NaN coordinate fails both comparisons and leaves
// the bounds as they are.
void FitBounds(GeometryGroup& group) {
    for (const Point3& p : group.vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            if (p[axis] < group.boundsMin[axis]) {
                group.boundsMin[axis] = p[axis];
            }
            if (p[axis] > group.boundsMax[axis]) {
                group.boundsMax[axis] = p[axis];
            }
        }
    }
}

// Faces over every position: probes towards two far anchors, which welding
// never touches, plus random triangles, some of them slivers or collapsed
// once welded, spread over three face sets.
void AddWeldFaces(GeometryGroup& group, std::mt19937& random) {
    // Counted before the anchors are added, which puts them at n and n + 1 and keeps them out of
    // the loops and the random draw below.
    const int n = group.vertices.Count();
    Append(group, {0.0f, 0.0f, 1.0e6f});
    Append(group, {0.0f, 1.0e6f, 0.0f});
    for (int s = 0; s < 3; ++s) {
        group.FindOrAddFaceSet(static_cast<std::uint32_t>(s));
    }
    std::uniform_int_distribution<int> set(0, 2);
    for (int i = 0; i < n; ++i) {
        // A corner on position i with the other two on the anchors shows what becomes of position
        // i by itself, whichever random triangles happen to use it.
        AddFace(group, i, n, n + 1, set(random));
    }
    // The random triangles need something to choose from. With n = 0 the distribution below would
    // run from 0 to -1, a range the standard library does not allow.
    if (n < 3) {
        return;
    }
    std::uniform_int_distribution<int> vertex(0, n - 1);
    for (int k = 0; k < n; ++k) {
        AddFace(group, vertex(random), vertex(random), vertex(random), set(random));
    }
}

// Runs both forms from one starting group: faces are added to the first group and the second is
// copied from it, so neither side depends on drawing the same random numbers twice. The removal of
// collapsed faces works on the welded result, so the comparison at the end covers both steps
// together.
void ExpectWeldAgrees(const std::vector<Point3>& positions, float distance, std::uint32_t seed,
                      const std::string& what) {
    SCOPED_TRACE(what + ", distance " + std::to_string(distance));
    std::mt19937 random(seed);
    GeometryGroup fast("weld");
    for (const Point3& p : positions) {
        Append(fast, p);
    }
    AddWeldFaces(fast, random);
    GeometryGroup plain("weld");
    literal::CopyGroup(fast, plain);

    geometry::WeldVertices(fast, distance);
    geometry::RemoveCollapsedFaces(fast);
    literal::WeldVertices(plain, distance);
    literal::RemoveCollapsedFaces(plain);
    ExpectSameGroup(fast, plain);
}

// Squared as floats, these values cover the ends of the range: 1.0e-20f gives a denormal, 3.0e-23f
// rounds to the smallest denormal, 1.0e-30f and FLT_MIN give 0, 1.0e19f stays finite at 1e38, and
// 2.0e19f and 0x1p64f overflow to infinity. The negative ones show whether the sign is treated
// alike in both forms.
const float kDistances[] = {0.2f,     0.0f,     -0.0f,   -0.2f,   1.0f,    1.0e-20f,
                            3.0e-23f, 1.0e-30f, FLT_MIN, 1.0e19f, 2.0e19f, 0x1p64f,
                            1.0e30f,  FLT_MAX,  kInf,    -kInf};

// --- Welding ----------------------------------------------------------------------

TEST(FastWeld, AgreesOnRandomAndClusteredGroups) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> wide(-5.0f, 5.0f);
    std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
    std::vector<Point3> scattered;
    for (int i = 0; i < 300; ++i) {
        // The compiler may evaluate these arguments in any order, so the positions can differ
        // between compilers. That does not matter, as both groups are built from the one vector.
        scattered.emplace_back(wide(random), wide(random), wide(random) * 0.1f);
    }
    std::vector<Point3> clustered;
    for (int i = 0; i < 300; ++i) {
        // Seven clusters centred on x = 0 to 6. Within one, two positions can be up to 0.3 apart
        // on an axis, so a distance of 0.2 joins some pairs and not others. Between clusters at
        // least 0.7 remains, out of reach even for 0.6.
        const float cx = static_cast<float>(i % 7);
        clustered.emplace_back(cx + jitter(random), jitter(random), jitter(random));
    }
    // A wide terrain-like sheet with exact duplicates, as unwelded meshes give.
    std::vector<Point3> sheet;
    for (int i = 0; i < 400; ++i) {
        // Point i = 21 lies at (0.5, 0.5). At distance 0.2 only the exact duplicates are in reach,
        // at 0.6 the neighbours 0.5 away are too, while the diagonals at about 0.71 still are not.
        const Point3 p(static_cast<float>(i % 20) * 0.5f, static_cast<float>(i / 20) * 0.5f, 0.25f);
        sheet.push_back(p);
        sheet.push_back(p);
    }
    // A few positions, each repeated many times, close together.
    std::vector<Point3> repeated;
    for (int i = 0; i < 3000; ++i) {
        // 7 and 30 have no common factor, so the steps visit all 30 values before starting over:
        // 0, 0.07, 0.14, 0.21, 0.28, 0.05 and so on. That makes 30 positions, 100 times each, with
        // close ones scattered through the order.
        repeated.emplace_back(static_cast<float>((i * 7) % 30) * 0.01f, 0.0f, 0.0f);
    }
    for (const float d : {0.2f, 0.05f, 0.6f, -0.3f, 1.0e-20f, kInf}) {
        // Each set keeps its own seed for all distances, so its faces stay the same and only the
        // distance changes from run to run.
        ExpectWeldAgrees(scattered, d, 1, "scattered");
        ExpectWeldAgrees(clustered, d, 2, "clustered");
        ExpectWeldAgrees(sheet, d, 3, "sheet");
        ExpectWeldAgrees(repeated, d, 4, "repeated");
    }
}

TEST(FastWeld, AgreesWhenRepeatsComeLongAfterTheirFirst) {
    // Thousands of distinct positions, then all of them again in the other
    // order, some a hair off, as separate meshes of one group give: a repeat
    // may no longer be recognised as one by the time it comes.
    std::mt19937 random(10);
    std::uniform_real_distribution<float> wide(-40.0f, 40.0f);
    std::vector<Point3> first;
    for (int i = 0; i < 5000; ++i) {
        first.emplace_back(wide(random), wide(random), wide(random) * 0.05f);
    }
    std::vector<Point3> points = first;
    // The reverse walk varies how long a repeat takes to come: the last position returns at once
    // at index 5000, while position 0 returns only at index 9999. Offsets 0, 7, 14 and so on are
    // moved by one float in x, so they are near repeats and not exact ones.
    for (auto p = first.rbegin(); p != first.rend(); ++p) {
        points.push_back((p - first.rbegin()) % 7 == 0 ? Point3(Up(p->x), p->y, p->z) : *p);
    }
    for (const float d : {0.2f, 0.01f}) {
        ExpectWeldAgrees(points, d, 11, "late repeats");
    }
}

TEST(FastWeld, AgreesOnCellBordersAndOneFloatAcross) {
    for (const float d : {0.2f, 0.25f, 1.0f, 3.0e-5f}) {
        // The grid cells are 4·|d| wide, their borders set off from round
        // numbers; positions sit on borders, one float to either side, and d
        // apart (in reach only just, or not).
        std::vector<Point3> points;
        for (int k = -3; k <= 3; ++k) {
            // The first value is a cell border, the second a round multiple of half a cell. For d
            // = 0.25 a cell is 1 wide, and k = 1 gives 0.6816901 and 0.5.
            for (const float border : {(static_cast<float>(k) - 0.3183099f) * 4.0f * d,
                                       static_cast<float>(k) * 2.0f * d}) {
                for (const float x : {border, Up(border), Down(border), border + d, Up(border + d),
                                      Down(border + d), border - d}) {
                    points.emplace_back(x, 0.0f, 0.0f);
                    // The second row lies just over 2d away in y, so it is out of reach of the
                    // first, while its z is just under d. It gives the other two axes values
                    // beside a limit as well.
                    points.emplace_back(x, Up(2.0f * d), Down(d));
                }
            }
        }
        ExpectWeldAgrees(points, d, 4, "borders");
        // With the distance one float larger, pairs that were exactly d apart are inside the limit
        // whether the comparison is strict or not, so a form that confuses the two shows in one of
        // the two runs.
        ExpectWeldAgrees(points, Up(d), 5, "borders, distance a float up");
    }
}

TEST(FastWeld, AgreesOnSignedZerosNonFiniteAndHugeCoordinates) {
    // Neighbouring floats can be far apart here. Up(0x1p90f) is 2^67 above 0x1p90f, and the square
    // of that overflows. 0x1p26f * 0.2f is exactly 13421773, where floats are 1 apart, so its
    // neighbours are out of reach for 0.2 although no float lies between. The order matters too,
    // since the repeated zero comes only after the non-finite positions.
    const std::vector<Point3> points = {{0.0f, 0.0f, 0.0f},
                                        {-0.0f, -0.0f, -0.0f},
                                        {kNaN, 0.0f, 0.0f},
                                        {0.0f, kNaN, 0.0f},
                                        {kInf, 0.0f, 0.0f},
                                        {-kInf, 0.0f, 0.0f},
                                        {kInf, kInf, kInf},
                                        {FLT_MAX, 0.0f, 0.0f},
                                        {Down(FLT_MAX), 0.0f, 0.0f},
                                        {-FLT_MAX, 0.0f, 0.0f},
                                        {FLT_MAX, FLT_MAX, FLT_MAX},
                                        {1.0e30f, 1.0e30f, 0.0f},
                                        {Up(1.0e30f), 1.0e30f, 0.0f},
                                        {0x1p64f, 0.0f, 0.0f},
                                        {-0x1p64f, 0.0f, 0.0f},
                                        {0x1p90f, 0.0f, 0.0f},
                                        {Up(0x1p90f), 0.0f, 0.0f},
                                        {FLT_MIN, 0.0f, 0.0f},
                                        {1.0e-45f, 0.0f, 0.0f},
                                        {-1.0e-45f, 0.0f, 0.0f},
                                        {0.1f, 0.0f, 0.0f},
                                        {0.0f, 0.0f, 0.0f},
                                        {kNaN, kNaN, kNaN},
                                        {0x1p26f * 0.2f, 0.0f, 0.0f},
                                        {Down(0x1p26f * 0.2f), 0.0f, 0.0f},
                                        {Up(0x1p26f * 0.2f), 0.0f, 0.0f}};
    for (const float d : kDistances) {
        ExpectWeldAgrees(points, d, 6, "specials");
    }
    // Comparisons such as < and <= are false when one side is NaN, so a search that tests for
    // "within" and one that tests for "not beyond" part ways at this distance.
    ExpectWeldAgrees(points, kNaN, 6, "specials");
}

TEST(FastWeld, FollowsChainsAndTheLastEarlierPositionInReach) {
    // A–B–C: each in reach of the one before only; D in reach of both A and
    // the far end, which are out of each other's reach.
    const std::vector<Point3> points = {
        {0.0f, 0.0f, 0.0f}, {0.15f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f},  {0.45f, 0.0f, 0.0f},
        {5.0f, 0.0f, 0.0f}, {5.3f, 0.0f, 0.0f},  {5.15f, 0.0f, 0.0f}, {0.6f, 0.1f, 0.0f}};
    ExpectWeldAgrees(points, 0.2f, 8, "chains");
    std::vector<Point3> line;
    for (int i = 0; i < 200; ++i) {
        // The step of 0.19, with the change of 0.01 or 0.02 in z, comes to at most about 0.191, so
        // neighbours are just in reach at 0.2 and positions two steps apart are not.
        line.emplace_back(static_cast<float>(i) * 0.19f, 0.0f, static_cast<float>(i % 3) * 0.01f);
    }
    ExpectWeldAgrees(line, 0.2f, 9, "long chain");
}

TEST(FastWeld, RemovingMarkedFacesMatchesRemovingThemOneByOne) {
    // Lists that do not follow the group's rules too: entries past the faces,
    // negative ones, faces listed twice or in a set that is not theirs, a
    // face whose set does not exist.
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        GeometryGroup fast("remove");
        for (int s = 0; s < 3; ++s) {
            fast.FindOrAddFaceSet(static_cast<std::uint32_t>(s));
        }
        const int faceCount = 1 + round % 13;
        std::uniform_int_distribution<int> set(0, 2);
        for (int f = 0; f < faceCount; ++f) {
            // The group holds no positions at all. The corner numbers are only there to be
            // compared afterwards, as removal is about faces and lists.
            AddFace(fast, f, f + 1, f + 2, set(random));
        }
        // With 4 faces the entries run from -2 to 6, of which only 0 to 3 name a face. A real one
        // drawn here is a second listing, possibly in a set the face does not belong to.
        std::uniform_int_distribution<int> entry(-2, faceCount + 2);
        for (int k = 0; k < round % 5; ++k) {
            auto& list = fast.faceSets[set(random)].faces;
            list.GetAt(list.Count()) = entry(random);
        }
        if (round % 4 == 3) {
            // Only sets 0 to 2 exist. The face stays listed in the set it was added to, so its own
            // field and the lists now disagree.
            fast.faces[faceCount / 2].faceSet = 7;
        }
        // One flag per face, by index, and about one in three is set. With a single face a round
        // may remove nothing or everything.
        std::vector<std::uint8_t> doomed(static_cast<std::size_t>(faceCount));
        for (auto& d : doomed) {
            d = static_cast<std::uint8_t>(random() % 3 == 0);
        }
        GeometryGroup plain("remove");
        // The copy has to be taken before the first removal, and after the stray entries, so that
        // both forms meet the same damaged lists.
        literal::CopyGroup(fast, plain);
        fast.RemoveFaces(doomed);
        literal::RemoveFaces(plain, doomed);
        ExpectSameGroup(fast, plain);
    }
}

// --- Attribute cleaning -----------------------------------------------------------

// Attributes near one another in every way the match looks at, so that many
// pairs merge and many just miss.
VertexAttribute RandomAttribute(GeometryGroup& group, std::mt19937& random,
                                const Point3& position) {
    static const float kOffsets[] = {0.0f, 0.004f, -0.006f, 0.009f, 0.011f, 0.02f};
    std::uniform_int_distribution<int> pick(0, 5);
    VertexAttribute a;
    a.position = {position.x + kOffsets[pick(random)], position.y,
                  position.z + kOffsets[pick(random)] * 0.5f};
    a.normal = {kOffsets[pick(random)], kOffsets[pick(random)], 1.0f};
    a.uvw[0] = 0.5f + kOffsets[pick(random)];
    a.uvw[1] = kOffsets[pick(random)];
    a.colour = group.colours.IndexOf({static_cast<float>(pick(random)), 128.0f, 128.0f});
    a.material = pick(random) == 0 ? 1 : -1;
    return a;
}

// A sheet of positions over several cells with faces that share them, each
// corner given an attribute of its own.
void BuildCleaningGroup(GeometryGroup& group, std::mt19937& random, int side, float zSpread) {
    std::uniform_real_distribution<float> lift(0.0f, zSpread);
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            Append(group, {static_cast<float>(x), static_cast<float>(y), lift(random)});
        }
    }
    group.FindOrAddFaceSet(0);
    std::uniform_int_distribution<int> far(0, (side + 1) * (side + 1) - 1);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int v = y * (side + 1) + x;
            AddFace(group, v, v + 1, v + side + 1, 0);
            AddFace(group, v + 1, v + side + 2, v + side + 1, 0);
        }
    }
    // A few long faces spanning many cells.
    for (int k = 0; k < side; ++k) {
        AddFace(group, far(random), far(random), far(random), 0);
    }
    for (GroupFace& face : group.faces) {
        for (int c = 0; c < 3; ++c) {
            face.attribute[c] = group.attributes.Count();
            group.attributes.GetAt(group.attributes.Count()) =
                RandomAttribute(group, random, group.vertices[face.vertex[c]]);
        }
    }
    // Some corners share an attribute already, some attributes are unused.
    for (int k = 0; k < group.faces.Count(); k += 5) {
        group.faces[k].attribute[1] = group.faces[k].attribute[0];
    }
    FitBounds(group);
}

// The group passed in is cleaned as well, so a caller needs a fresh one for each comparison.
void ExpectCleaningAgrees(GeometryGroup& fast) {
    GeometryGroup plain("clean");
    literal::CopyGroup(fast, plain);
    geometry::CleanVertexAttributes(fast);
    literal::CleanVertexAttributes(plain);
    ExpectSameGroup(fast, plain);
}

TEST(FastCleaning, AgreesOnRandomSheets) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        // The flat sheet keeps all positions at one height, the other spreads them over up to 3
        // units in z, so the third axis takes part in the search.
        for (const float zSpread : {0.0f, 3.0f}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " spread " + std::to_string(zSpread));
            std::mt19937 random(seed);
            GeometryGroup group("clean");
            BuildCleaningGroup(group, random, 14, zSpread);
            ExpectCleaningAgrees(group);
        }
    }
}

TEST(FastCleaning, AgreesWhatEverTheBoundsSay) {
    struct Case {
        const char* what;
        Point3 min, max;
    };
    const Case cases[] = {
        {"bounds inside the positions", {3.0f, 3.0f, 0.0f}, {6.0f, 6.0f, 0.5f}},
        {"bounds of an empty group", {FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {"NaN bounds", {kNaN, 0.0f, 0.0f}, {kNaN, 8.0f, 1.0f}},
        {"infinite bounds", {-kInf, 0.0f, 0.0f}, {kInf, 8.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(5);
        GeometryGroup group("clean");
        BuildCleaningGroup(group, random, 8, 1.0f);
        // Set after building, because BuildCleaningGroup ends by fitting the bounds to the
        // positions and would otherwise widen these.
        group.boundsMin = c.min;
        group.boundsMax = c.max;
        ExpectCleaningAgrees(group);
    }
    // NaN and infinite positions fall into cell 0 on their axis.
    std::mt19937 random(6);
    GeometryGroup group("clean");
    BuildCleaningGroup(group, random, 6, 1.0f);
    // Changed only now, after the attributes and bounds were made from finite positions. The
    // attributes at these corners therefore still hold ordinary coordinates, and only the group's
    // positions are odd.
    group.vertices[3].x = kNaN;
    group.vertices[10].y = kInf;
    ExpectCleaningAgrees(group);
}

TEST(FastCleaning, AgreesOnFansAndFacesNamingAPositionTwice) {
    std::mt19937 random(8);
    GeometryGroup group("clean");
    group.FindOrAddFaceSet(0);
    Append(group, {0.0f, 0.0f, 0.0f});
    for (int k = 0; k < 40; ++k) {
        const float angle = static_cast<float>(k) * 0.157f;
        Append(group, {std::cos(angle) * 9.0f, std::sin(angle) * 9.0f, static_cast<float>(k % 4)});
    }
    for (int k = 1; k < 40; ++k) {
        AddFace(group, 0, k, k + 1, 0);
    }
    AddFace(group, 0, 0, 5, 0);
    AddFace(group, 7, 7, 7, 0);
    for (GroupFace& face : group.faces) {
        for (int c = 0; c < 3; ++c) {
            face.attribute[c] = group.attributes.Count();
            group.attributes.GetAt(group.attributes.Count()) =
                RandomAttribute(group, random, group.vertices[face.vertex[c]]);
        }
    }
    FitBounds(group);
    ExpectCleaningAgrees(group);
}

// --- Attribute sharing --------------------------------------------------------------

TEST(FastAttributeSharing, FindsTheLowestMatchAsTheScanDoes) {
    // Positions on and next to the index's cell borders (1/16 apart, set
    // off from round numbers) and where it switches to exact coordinates
    // (2^20), with candidates 0.01 around them.
    const float border = (1.0f - 0.3183099f) / 16.0f;
    const float bases[] = {0.0f,       -0.0f,         1.0f / 32.0f, border,
                           Up(border), Down(border),  -border,      Down(-3.0f / 32.0f),
                           0x1p20f,    Down(0x1p20f), -0x1p20f,     1.0e30f,
                           FLT_MAX,    kNaN,          kInf,         -kInf,
                           12.34f};
    const float offsets[] = {0.0f,   0.005f,    -0.0099f,    0.01f,
                             -0.01f, Up(0.01f), Down(0.01f), 0.0101f};
    std::mt19937 random(12);
    std::uniform_int_distribution<int> base(0, static_cast<int>(std::size(bases)) - 1);
    std::uniform_int_distribution<int> offset(0, static_cast<int>(std::size(offsets)) - 1);
    GeometryGroup fast("share");
    GeometryGroup plain("share");
    for (int k = 0; k < 3000; ++k) {
        VertexAttribute candidate;
        for (int axis = 0; axis < 3; ++axis) {
            candidate.position[axis] = bases[base(random)] + offsets[offset(random)];
        }
        candidate.normal = {offsets[offset(random)], 0.0f, 1.0f};
        candidate.uvw[0] = offsets[offset(random)];
        candidate.material = static_cast<std::int32_t>(random() % 3) - 1;
        // Both tables get the same entries, so the indices agree.
        const geometry::CornerColour colour = {128.0f, static_cast<float>(k), 128.0f};
        candidate.colour = fast.colours.IndexOf(colour);
        plain.colours.IndexOf(colour);
        const std::int32_t got = scene::FindOrAddAttribute(fast, candidate);
        ASSERT_EQ(got, literal::FindOrAddAttribute(plain, candidate)) << "candidate " << k;
        if (k % 500 == 250) {
            // Appended behind the index's back, as a reader or a test may do.
            fast.attributes.GetAt(fast.attributes.Count()) = candidate;
            plain.attributes.GetAt(plain.attributes.Count()) = candidate;
        }
        if (k == 2000) {
            // A shorter pool, as after cleaning, is indexed afresh.
            fast.attributes.SetSize(fast.attributes.Count() / 2);
            plain.attributes.SetSize(plain.attributes.Count() / 2);
        }
    }
    ExpectSameGroup(fast, plain);
}

TEST(FastAttributeSharing, AgreesWhenPositionsComeBackLongAfter) {
    // More positions than the index keeps at hand, each met again after all
    // the others, on a grid fine enough that neighbours match.
    GeometryGroup fast("share");
    GeometryGroup plain("share");
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 9000; ++k) {
            VertexAttribute candidate;
            candidate.position = {static_cast<float>(k % 100) * 0.0125f,
                                  static_cast<float>(k / 100) * 0.0125f, 0.0f};
            // The second pass shifts the normals: k = 0 goes from 0 to 0.006, but k = 2 goes from
            // 0.012 to 0. So some candidates return with a small change and others with a larger
            // one at the same position.
            candidate.normal = {static_cast<float>((k + pass) % 3) * 0.006f, 0.0f, 1.0f};
            const std::int32_t got = scene::FindOrAddAttribute(fast, candidate);
            ASSERT_EQ(got, literal::FindOrAddAttribute(plain, candidate))
                << "pass " << pass << " candidate " << k;
        }
    }
    ExpectSameGroup(fast, plain);
}

TEST(FastAttributeSharing, ClearedIndexSeesAttributesChangedInPlace) {
    GeometryGroup group("share");
    VertexAttribute a;
    a.position = {1.0f, 2.0f, 3.0f};
    ASSERT_EQ(scene::FindOrAddAttribute(group, a), 0);
    VertexAttribute b = a;
    b.position = {7.0f, 2.0f, 3.0f};
    ASSERT_EQ(scene::FindOrAddAttribute(group, b), 1);
    // Attribute cleaning moves survivors down in place; it clears the index.
    group.attributes[0] = b;
    group.attributes[1] = a;
    // The pool's length is the same after the swap, so the length cannot reveal the change. The
    // clear is what makes the lookups below read the attributes again.
    group.attributeIndex.Clear();
    EXPECT_EQ(scene::FindOrAddAttribute(group, a), 1);
    EXPECT_EQ(scene::FindOrAddAttribute(group, b), 0);
}

// --- Smoothing ----------------------------------------------------------------------

TEST(FastSmoothing, SumsTheSameNormalsInTheSameOrder) {
    std::mt19937 random(13);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    // As bit masks, 2, 3 and 6 share a bit, 4 shares one only with 6, the top bit stands alone,
    // and 0 shares nothing, not even with another 0.
    const std::uint32_t masks[] = {0u, 2u, 3u, 4u, 6u, 0x80000000u};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        GeometryGroup group("smooth");
        group.FindOrAddFaceSet(0);
        // At most 25 positions for more than 120 corners, so most positions are shared by several
        // faces and the sums have more than one term.
        const int positions = 6 + round;
        for (int v = 0; v < positions; ++v) {
            Append(group, {static_cast<float>(v), 0.0f, 0.0f});
        }
        std::uniform_int_distribution<int> vertex(0, positions - 1);
        std::uniform_int_distribution<int> mask(0, 5);
        // Faces of an earlier node in the same list, which must not count.
        const int before = round % 3;
        for (int f = 0; f < 40 + before; ++f) {
            AddFace(group, vertex(random), vertex(random), vertex(random), 0);
            GroupFace& face = group.faces[f];
            // The normals are random and have nothing to do with the positions. With rounded float
            // sums, adding the same ones in another order can change the last bits, which the
            // bitwise comparison notices.
            face.normal =
                host::Normalize({component(random), component(random), component(random)});
            face.smoothingGroup = masks[mask(random)];
        }
        auto& list = group.faceSets[0].faces;
        // A face listed twice counts twice.
        list.GetAt(list.Count()) = before + 3;
        // One neighbours object serves all faces of the loop, while the other overload is given
        // the set and the start itself. Both are held against the plain form.
        const scene::SmoothingNeighbours neighbours(group, 0, before);
        for (int j = before; j < list.Count(); ++j) {
            VertexAttribute fast[3];
            VertexAttribute plain[3];
            scene::ComputeSmoothedNormals(group, list[j], neighbours, fast);
            literal::ComputeSmoothedNormals(group, list[j], 0, before, plain);
            VertexAttribute single[3];
            scene::ComputeSmoothedNormals(group, list[j], 0, before, single);
            for (int k = 0; k < 3; ++k) {
                ExpectSamePoint(fast[k].normal, plain[k].normal, "entry " + std::to_string(j));
                ExpectSamePoint(single[k].normal, plain[k].normal, "entry " + std::to_string(j));
            }
        }
    }
}

// Faces that each have three positions of their own, as a mesh never welded
// has them, but for the sharing a case names; the faces of an earlier node
// use the same positions and must not count.
TEST(FastSmoothing, UnsharedPositionsSumTheSameAsAScan) {
    struct Case {
        const char* what;
        // Corner (face, k) made to use the position of corner (0, 0); a
        // face of −1 shares nothing.
        int face;
        int k;
    };
    const int faces = 30;
    const Case cases[] = {
        {"no position shared", -1, 0},
        {"the last face shares the first face's position", faces - 1, 2},
        {"one face has two corners on one position", 0, 1},
    };
    std::mt19937 random(15);
    std::uniform_real_distribution<float> component(-2.0f, 2.0f);
    // Most faces share bit 2, among them the first and the last of the node.
    const std::uint32_t masks[] = {2u, 3u, 6u, 0x80000002u};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeometryGroup group("smooth");
        group.FindOrAddFaceSet(0);
        const int before = 2;
        for (int v = 0; v < 3 * faces; ++v) {
            Append(group, {static_cast<float>(v), 0.0f, 0.0f});
        }
        for (int f = 0; f < before; ++f) {
            AddFace(group, 0, 3 * f + 1, 3 * f + 2, 0);
        }
        for (int f = 0; f < faces; ++f) {
            AddFace(group, 3 * f, 3 * f + 1, 3 * f + 2, 0);
        }
        if (c.face >= 0) {
            group.faces[before + c.face].vertex[c.k] = 0;
        }
        for (int f = 0; f < group.faces.Count(); ++f) {
            GroupFace& face = group.faces[f];
            // Not unit, so that the normalisation shows.
            face.normal = {component(random), component(random), component(random)};
            face.smoothingGroup = f % 5 == 4 ? 0u : masks[static_cast<std::size_t>(f % 4)];
        }
        const scene::SmoothingNeighbours neighbours(group, 0, before);
        const auto& list = group.faceSets[0].faces;
        for (int j = before; j < list.Count(); ++j) {
            VertexAttribute fast[3];
            VertexAttribute single[3];
            VertexAttribute plain[3];
            scene::ComputeSmoothedNormals(group, list[j], neighbours, fast);
            scene::ComputeSmoothedNormals(group, list[j], 0, before, single);
            literal::ComputeSmoothedNormals(group, list[j], 0, before, plain);
            for (int k = 0; k < 3; ++k) {
                ExpectSamePoint(fast[k].normal, plain[k].normal, "entry " + std::to_string(j));
                ExpectSamePoint(single[k].normal, plain[k].normal, "entry " + std::to_string(j));
            }
        }
        if (c.face < 0) {
            EXPECT_EQ(neighbours.begin(0), neighbours.end(0)) << "nothing kept";
        } else {
            EXPECT_EQ(neighbours.end(0) - neighbours.begin(0), 2);
        }
    }
}

// --- Batches ------------------------------------------------------------------------

TEST(FastBatches, PairChecksAgreeWithAScanOfThePairs) {
    std::mt19937 random(14);
    // 12 positions with 4 attributes make 48 possible pairs, against up to 120 corners, so pairs
    // recur often and both answers of the check come up.
    std::uniform_int_distribution<int> position(0, 11);
    std::uniform_int_distribution<int> attribute(0, 3);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        geometry::RenderBatch batch(0, -1);
        literal::PairList pairs;
        for (int f = 0; f < 40; ++f) {
            const std::int32_t i[3] = {position(random), position(random), position(random)};
            const std::int32_t a[3] = {attribute(random), attribute(random), attribute(random)};
            const std::int32_t key = random() % 8 == 0 ? 5 : -1;
            const bool can =
                geometry::CanAddFaceToBatch(batch, i[0], i[1], i[2], a[0], a[1], a[2], key);
            ASSERT_EQ(can, pairs.CanAdd(i[0], i[1], i[2], a[0], a[1], a[2], key)) << "face " << f;
            // Also faces the check turned down: the pair list still follows.
            if (can || f % 4 == 0) {
                // Both sides take the face under the same condition, so they hold the same
                // contents at the next check. Faces 0, 4, 8 and so on go in whatever the check
                // said.
                geometry::AddFaceToBatch(batch, f, i[0], i[1], i[2], a[0], a[1], a[2]);
                pairs.Add(f, i[0], i[1], i[2], a[0], a[1], a[2]);
            }
        }
        EXPECT_EQ(batch.faces, pairs.faces);
        EXPECT_EQ(batch.cornerVertices, pairs.vertices);
        EXPECT_EQ(batch.cornerAttributes, pairs.attributes);
    }
}

// --- GrowArray ----------------------------------------------------------------------

// The grow rule held against a plain model of it: capacities, counts and
// fresh slots, through random appends, resizes and copies.
TEST(GrowArrayStorage, KeepsTheGrowRuleWhateverTheStorageDoes) {
    std::mt19937 random(15);
    for (const int growBy : {1, 3, 10, 100}) {
        SCOPED_TRACE("growBy " + std::to_string(growBy));
        geometry::GrowArray<int> array(growBy);
        std::vector<int> values;
        // A new array is expected to have no capacity at all. After SetSize the model has at least
        // one grow step, even for a count of 0.
        long long capacity = 0;
        for (int step = 0; step < 2000; ++step) {
            // 0 to 5 write through GetAt, 6 and 7 set the size, 8 touches storage only, 9 copies
            // and 10 empties. Because 8 is tested first, the later branch for values below 9 gets
            // just 6 and 7.
            const int what = static_cast<int>(random() % 11);
            if (what < 6) {
                // Up to two slots past the end, so a write can leave a gap, and the skipped slots
                // must read 0.
                const int i = static_cast<int>(values.size()) + static_cast<int>(random() % 3);
                if (i >= capacity) {
                    // Grows by whole steps until i fits. With growBy 3 and capacity 3, i = 5 gives
                    // (2 / 3 + 1) * 3 = 3 more, so 6. With growBy 1 and capacity 4, i = 6 gives 3
                    // more, so 7.
                    capacity += ((i - capacity) / growBy + 1) * growBy;
                }
                values.resize(std::max<std::size_t>(values.size(), static_cast<std::size_t>(i) + 1),
                              0);
                array.GetAt(i) = step;
                values[static_cast<std::size_t>(i)] = step;
            } else if (what == 8) {
                // Room underneath only.
                if (random() % 2 == 0) {
                    // The model is left alone here: neither reserving nor shrinking storage may
                    // show in Capacity(), the count or the values.
                    array.ReserveStorage(static_cast<int>(random() % (values.size() * 2 + 10)));
                } else {
                    array.ShrinkStorage();
                }
            } else if (what < 9) {
                // Runs from -2 to two past the current size, so it covers shrinking, growing and a
                // negative count, which the model treats as 0.
                const int n = static_cast<int>(random() % (values.size() + 5)) - 2;
                const int kept = std::max(n, 0);
                // Rounds up to whole steps, with one step as the least. For growBy 10 a count of 0
                // or 10 gives 10, and 11 gives 20. Unlike a write through GetAt, this can also
                // lower the capacity.
                capacity = std::max<long long>(
                    (static_cast<long long>(kept) + growBy - 1) / growBy * growBy, growBy);
                values.resize(static_cast<std::size_t>(kept), 0);
                array.SetSize(n);
            } else if (what == 9) {
                // Goes through copy construction and then assignment. The model does not change,
                // so values and capacity must survive both, and a lost grow step would show in the
                // steps that follow.
                geometry::GrowArray<int> copy(array);
                array = copy;
            } else {
                // Slots left behind by a longer count come back as new ones.
                array.SetSize(0);
                values.clear();
                capacity = growBy;
            }
            // Checked after each step, and the first difference ends the test, since the model and
            // the array would no longer start the next step from the same state.
            ASSERT_EQ(array.Capacity(), capacity) << "step " << step;
            ASSERT_EQ(std::vector<int>(array.begin(), array.end()), values) << "step " << step;
        }
    }
}

}  // namespace
