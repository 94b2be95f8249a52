// Vertex welding: the pair scan and its chains, compaction, the sliver test
// and the removal of collapsed faces.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using host::Point3;

using Positions = std::vector<Point3>;
using Indices = std::vector<std::int32_t>;

// Three position indices and the index of the face's set in faceSets, which Fill uses without a
// range check.
struct FaceSpec {
    std::int32_t v0, v1, v2;
    std::int32_t set;
};

// A group with the given positions and faces; each face is tagged with its
// original index in smoothingGroup so that removals can be followed.
void Fill(GeometryGroup& group, const Positions& positions, const std::vector<FaceSpec>& faces,
          int setCount = 1) {
    for (const Point3& p : positions) {
        group.vertices.GetAt(group.vertices.Count()) = p;
    }
    for (int s = 0; s < setCount; ++s) {
        // The sets are created before the faces, because each face is entered into its set's list
        // below. Every FaceSpec::set must therefore be less than setCount.
        group.FindOrAddFaceSet(static_cast<std::uint32_t>(s));
    }
    for (const FaceSpec& given : faces) {
        const int f = group.faces.Count();
        GroupFace& face = group.faces.GetAt(f);
        face.vertex[0] = given.v0;
        face.vertex[1] = given.v1;
        face.vertex[2] = given.v2;
        face.faceSet = given.set;
        face.smoothingGroup = static_cast<std::uint32_t>(f);
        // Membership is recorded twice: faceSet names the set, and the set's list names the face
        // by index. Whatever removes or moves a face has to keep both in step.
        auto& list = group.faceSets[given.set].faces;
        list.GetAt(list.Count()) = f;
    }
}

Positions PositionsOf(const GeometryGroup& group) {
    return Positions(group.vertices.begin(), group.vertices.end());
}

// Reads back the original indices that Fill stored. After a removal, {1, 5} means that the second
// and sixth faces are left, in that order.
Indices Tags(const GeometryGroup& group) {
    Indices tags;
    for (const GroupFace& face : group.faces) {
        tags.push_back(static_cast<std::int32_t>(face.smoothingGroup));
    }
    return tags;
}

Indices Entries(const geometry::GrowArray<std::int32_t>& list) {
    return Indices(list.begin(), list.end());
}

struct WeldOutcome {
    Positions survivors;  // without the anchors
    Indices newIndex;     // per input position
};

// Welds positions and reads back where each one went. Every position gets a
// probe face towards two far anchors, which no weld or sliver test touches.
WeldOutcome Weld(const Positions& positions, float distance) {
    GeometryGroup group("weld");
    Positions all = positions;
    // The anchors follow the inputs, so with three inputs they are positions 3 and 4 and the
    // inputs keep their own indices from 0.
    const auto anchor = static_cast<std::int32_t>(all.size());
    all.emplace_back(0.0f, 0.0f, 100.0f);
    all.emplace_back(0.0f, 100.0f, 0.0f);
    std::vector<FaceSpec> probes;
    for (std::int32_t i = 0; i < anchor; ++i) {
        // Corner 0 is the position being followed. Welding rewrites it to the survivor's index,
        // which is how the function learns where each input went.
        probes.push_back({i, anchor, anchor + 1, 0});
    }
    Fill(group, all, probes);

    geometry::WeldVertices(group, distance);

    WeldOutcome outcome;
    // newIndex is matched to the inputs by face order, so a lost probe would shift the entries
    // after it.
    EXPECT_EQ(group.faces.Count(), anchor) << "a probe face was removed";
    for (const GroupFace& face : group.faces) {
        outcome.newIndex.push_back(face.vertex[0]);
    }
    Positions left = PositionsOf(group);
    EXPECT_GE(left.size(), 2u);
    // Compaction has to leave the anchors last and unmoved. They are cut off afterwards so that
    // survivors holds input positions only.
    EXPECT_EQ(left[left.size() - 2], Point3(0.0f, 0.0f, 100.0f));
    EXPECT_EQ(left.back(), Point3(0.0f, 100.0f, 0.0f));
    left.resize(left.size() - 2);
    outcome.survivors = left;
    return outcome;
}

// --- Pair scan and compaction ---------------------------------------------------

TEST(WeldVertices, PairScanTakesTheRepresentativeOfTheLastEarlierPositionInReach) {
    // Neighbours on this line are 0.15 apart, within a reach of 0.2, while a and c are 0.3 apart
    // and out of reach.
    const Point3 a(0.0f, 0.0f, 0.0f);
    const Point3 b(0.15f, 0.0f, 0.0f);
    const Point3 c(0.3f, 0.0f, 0.0f);
    const Point3 far(5.0f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        Positions positions;
        float distance;
        Positions survivors;
        Indices newIndex;
    };
    // In the chain case c reaches only b, but b already stands for a, so all three map to 0. In
    // the case of two representatives the point at 0.12 lies 0.12 from a and 0.18 from c; both are
    // within 0.2, and c wins because it comes later. In the order case both a and c are 0.15 from
    // b, which came first, so they map to 0 while the far point keeps 1.
    const std::vector<Case> cases = {
        {"A-B-C chain collapses into A although A and C are 0.3 apart",
         {a, b, c},
         0.2f,
         {a},
         {0, 0, 0}},
        {"a negative distance welds like its absolute value", {a, b, c}, -0.2f, {a}, {0, 0, 0}},
        {"the later of two representatives wins, not the nearer",
         {a, c, Point3(0.12f, 0.0f, 0.0f)},
         0.2f,
         {a, c},
         {0, 1, 1}},
        {"distance 0 welds nothing, not even equal positions",
         {a, a, b},
         0.0f,
         {a, a, b},
         {0, 1, 2}},
        {"exactly at the distance is out of reach",
         {a, Point3(0.5f, 0.0f, 0.0f)},
         0.5f,
         {a, Point3(0.5f, 0.0f, 0.0f)},
         {0, 1}},
        {"survivors keep their coordinates and order",
         {b, far, a, c},
         0.2f,
         {b, far},
         {0, 1, 0, 0}},
        {"nothing in reach keeps everything", {a, far, c}, 0.2f, {a, far, c}, {0, 1, 2}},
    };
    for (const Case& c0 : cases) {
        SCOPED_TRACE(c0.what);
        const WeldOutcome outcome = Weld(c0.positions, c0.distance);
        EXPECT_EQ(outcome.survivors, c0.survivors);
        EXPECT_EQ(outcome.newIndex, c0.newIndex);
    }
}

TEST(WeldVertices, LeavesAttributesBoundsAndFaceDataAlone) {
    GeometryGroup group("g");
    // Positions 0 and 1 are 0.01 apart and weld, so the face's corners 1, 2, 3 become 0, 1, 2
    // although it never named position 0.
    Fill(group, {{0, 0, 0}, {0.01f, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{1, 2, 3, 0}});
    group.attributes.GetAt(2).uvw[0] = 0.5f;
    group.boundsMin = {-1, -2, -3};
    // These bounds do not match the positions, which reach 10, so recomputing them would show.
    group.boundsMax = {4, 5, 6};
    group.faces[0].normal = {0, 0, 1};
    // The value 2 is also a position index that welding turns into 1, so remapping attributes by
    // mistake would change it.
    group.faces[0].attribute[1] = 2;
    group.faces[0].material = 7;

    geometry::WeldVertices(group, 0.1f);

    EXPECT_EQ(group.vertices.Count(), 3);
    EXPECT_EQ(group.attributes.Count(), 3);
    EXPECT_EQ(group.attributes[2].uvw[0], 0.5f);
    EXPECT_EQ(group.boundsMin, Point3(-1, -2, -3));
    EXPECT_EQ(group.boundsMax, Point3(4, 5, 6));
    ASSERT_EQ(group.faces.Count(), 1);
    const GroupFace& face = group.faces[0];
    EXPECT_EQ((Indices{face.vertex[0], face.vertex[1], face.vertex[2]}), (Indices{0, 1, 2}));
    EXPECT_EQ(face.normal, Point3(0, 0, 1));
    EXPECT_EQ(face.attribute[1], 2);
    EXPECT_EQ(face.material, 7);
}

TEST(WeldVertices, GroupWithoutFacesIsOnlyWelded) {
    GeometryGroup group("g");
    // One face set exists but stays empty, so the removal pass has a list to look at and nothing
    // to take out.
    Fill(group, {{0, 0, 0}, {0.1f, 0, 0}, {3, 0, 0}}, {});
    geometry::WeldVertices(group, 0.2f);
    EXPECT_EQ(PositionsOf(group), (Positions{{0, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(group.faces.Count(), 0);
    EXPECT_EQ(group.faceSets[0].faces.Count(), 0);
}

TEST(WeldVertices, EmptyGroupStaysEmpty) {
    GeometryGroup group("g");
    geometry::WeldVertices(group, 1.0f);
    EXPECT_EQ(group.vertices.Count(), 0);
    EXPECT_EQ(group.faces.Count(), 0);
}

// --- Slivers --------------------------------------------------------------------

TEST(WeldSliver, IsSliverFaceMeasuresTheThirdCornerAgainstTheLineThroughTheFirstTwo) {
    struct Case {
        const char* what;
        Point3 p0, p1, p2;
        bool sliver;
    };
    // The limit applies to the squared distance: 0.3 gives 0.09 and counts as a sliver, 0.4 gives
    // 0.16 and does not. Corner order matters, too. In the reordered case the line through the
    // first two corners has risen to 0.6 at x = 10, so the third corner is about 0.6 away, or 0.36
    // squared, and the same triangle is kept.
    const std::vector<Case> cases = {
        {"0.3 off the line (0.09 < 0.1)", {0, 0, 0}, {10, 0, 0}, {5, 0.3f, 0}, true},
        {"0.4 off the line (0.16)", {0, 0, 0}, {10, 0, 0}, {5, 0.4f, 0}, false},
        {"foot beyond the edge counts the line, not the segment",
         {0, 0, 0},
         {1, 0, 0},
         {50, 0, 0.2f},
         true},
        {"the same corners in another order are far apart",
         {0, 0, 0},
         {5, 0.3f, 0},
         {10, 0, 0},
         false},
        {"third corner on the first", {2, 3, 4}, {7, 1, 0}, {2, 3, 4}, true},
        {"zero first edge: distance to p0, inside", {1, 1, 1}, {1, 1, 1}, {1.3f, 1, 1}, true},
        {"zero first edge: distance to p0, outside", {1, 1, 1}, {1, 1, 1}, {1.4f, 1, 1}, false},
        {"all three on one point", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(geometry::IsSliverFace(c.p0, c.p1, c.p2), c.sliver) << c.what;
    }
}

TEST(WeldSliver, ClosestPointOnLineMeetsThePlaneOrStaysAtTheOriginWhenParallel) {
    // The plane through (5, 0.3, 0) with normal x meets the x axis at 5.
    EXPECT_EQ(geometry::ClosestPointOnLine({0, 0, 0}, {10, 0, 0}, {1, 0, 0}, {5, 0.3f, 0}),
              Point3(5, 0, 0));
    // The line starts at z = 3 and moves by 2 per step, so it meets the plane z = -1 at step -2,
    // behind its origin.
    EXPECT_EQ(geometry::ClosestPointOnLine({1, 2, 3}, {0, 0, 2}, {0, 0, 1}, {0, 0, -1}),
              Point3(1, 2, -1));
    // |direction · normal| up to 0.0001 counts as parallel.
    EXPECT_EQ(geometry::ClosestPointOnLine({1, 2, 3}, {0.0001f, 1, 0}, {1, 0, 0}, {9, 9, 9}),
              Point3(1, 2, 3));
    // With no direction at all the product is 0 as well, so the parallel rule also prevents a
    // division by zero.
    EXPECT_EQ(geometry::ClosestPointOnLine({1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {9, 9, 9}),
              Point3(1, 2, 3));
}

TEST(WeldVertices, RemovesSliversAndKeepsFaceSetListsRight) {
    GeometryGroup group("g");
    // 0-2 a wide triangle, 3 sliver tip, 4-6 a cluster that welds into one.
    const Positions positions = {{0, 0, 0},   {10, 0, 0},      {0, 10, 0},     {5, 0.3f, 0},
                                 {20, 20, 0}, {20.05f, 20, 0}, {20, 20.05f, 0}};
    // The tip at (5, 0.3) is 0.09 squared from the edge, just below the sliver limit. The
    // cluster's positions are at most about 0.07 apart, within the welding distance of 0.1.
    Fill(group, positions,
         {
             {0, 1, 3, 0},  // sliver
             {0, 1, 2, 1},
             {4, 5, 6, 0},  // collapses into one position
             {0, 1, 3, 1},  // sliver right after another removal
             {0, 1, 3, 1},  // and another: the same index is tested again
             {2, 0, 1, 0},
         },
         2);

    geometry::WeldVertices(group, 0.1f);

    // Seven positions become five, because 4, 5 and 6 share one survivor.
    EXPECT_EQ(group.vertices.Count(), 5);
    EXPECT_EQ(Tags(group), (Indices{1, 5}));
    // Old faces 1 and 5 move to indices 0 and 1. Set 0 listed 0, 2, 5 and must now list 1; set 1
    // listed 1, 3, 4 and must now list 0.
    EXPECT_EQ(Entries(group.faceSets[0].faces), (Indices{1}));
    EXPECT_EQ(Entries(group.faceSets[1].faces), (Indices{0}));
    for (int f = 0; f < group.faces.Count(); ++f) {
        EXPECT_EQ(group.faces[f].faceSet, f == 0 ? 1 : 0);
    }
}

// The sliver answers from before the weld hold only for faces whose
// positions stay: a face the weld narrows into a sliver goes, and one it
// widens out of being one stays, as when the weld works them all out.
TEST(WeldVertices, SliverAnswersFromBeforeServeOnlyFacesWhosePositionsStay) {
    // 0-2 wide, 3 a sliver tip of 0-1; 4 sits off the line and 5 lies on
    // it, 0.05 from 4, so 5 takes 4's place; 6 a tip the same way, and 7,
    // 0.05 from it but far from the line, takes 6's place.
    const Positions positions = {{0, 0, 0},     {10, 0, 0}, {0, 10, 0},    {5, 0.3f, 0},
                                 {5, 0.05f, 0}, {5, 0, 0},  {2, 0.05f, 5}, {2, 0.05f, 5.05f}};
    const std::vector<FaceSpec> faces = {
        {0, 1, 2, 0},  // stays wide
        {0, 1, 3, 0},  // a sliver before and after
        {0, 1, 5, 0},  // a sliver, then 5 moves onto 4: still one
        {0, 2, 5, 0},  // wide, 5 moves: still wide
        {0, 1, 7, 0},  // wide, then 7 moves onto 6 (still off the line)
        {6, 7, 2, 0},  // wide, 7 moves onto 6: no first edge left
    };
    GeometryGroup plain("g");
    Fill(plain, positions, faces);
    GeometryGroup reusing("g");
    Fill(reusing, positions, faces);
    std::vector<std::uint8_t> before;
    for (const GroupFace& face : reusing.faces) {
        before.push_back(geometry::IsSliverFace(reusing.vertices[face.vertex[0]],
                                                reusing.vertices[face.vertex[1]],
                                                reusing.vertices[face.vertex[2]])
                             ? 1
                             : 0);
    }
    // One whose answer is wrong on purpose: a face with a moved position
    // must not take it.
    before[2] = 0;

    geometry::WeldVertices(plain, 0.1f);
    geometry::WeldVertices(reusing, 0.1f, &before);
    EXPECT_EQ(PositionsOf(reusing), PositionsOf(plain));
    EXPECT_EQ(Tags(reusing), Tags(plain));
    EXPECT_EQ(Entries(reusing.faceSets[0].faces), Entries(plain.faceSets[0].faces));
    // A list of the wrong length is not used at all.
    GeometryGroup shorter("g");
    Fill(shorter, positions, faces);
    const std::vector<std::uint8_t> none(2, 0);
    geometry::WeldVertices(shorter, 0.1f, &none);
    EXPECT_EQ(Tags(shorter), Tags(plain));
}

TEST(WeldVertices, DistanceZeroStillRemovesSlivers) {
    GeometryGroup group("g");
    // The two faces differ only in their tips, 0.3 and 0.4 from the shared edge, so the first goes
    // and the second stays.
    Fill(group, {{0, 0, 0}, {10, 0, 0}, {5, 0.3f, 0}, {5, 0.4f, 0}}, {{0, 1, 2, 0}, {0, 1, 3, 0}});
    geometry::WeldVertices(group, 0.0f);
    EXPECT_EQ(group.vertices.Count(), 4);
    EXPECT_EQ(Tags(group), (Indices{1}));
    EXPECT_EQ(Entries(group.faceSets[0].faces), (Indices{0}));
}

// --- Collapsed faces ------------------------------------------------------------

// Only a face whose first two corners weld together passes the sliver test:
// its first edge has no direction, and its third corner is far from the first.
TEST(WeldCollapsedFaces, TakesTheFacesTheSliverTestLetsThrough) {
    GeometryGroup group("g");
    Fill(group, {{0, 0, 0}, {0.05f, 0, 0}, {10, 0, 0}, {0, 10, 0}},
         {{0, 1, 2, 0}, {0, 2, 3, 0}, {2, 0, 1, 0}});

    // Positions 0 and 1 weld, which turns the first face into 0, 0, 1 and the last into 1, 0, 0.
    // The last has its third corner on its first edge and goes as a sliver here; the first has a
    // zero edge and a third corner 10 away, so it survives.
    geometry::WeldVertices(group, 0.1f);
    EXPECT_EQ(Tags(group), (Indices{0, 1}));

    // Has to follow the welding, since the repeated corner it looks for in face 0 exists only from
    // then on.
    geometry::RemoveCollapsedFaces(group);
    EXPECT_EQ(Tags(group), (Indices{1}));
    EXPECT_EQ(Entries(group.faceSets[0].faces), (Indices{0}));
}

TEST(WeldCollapsedFaces, RemovesEveryFaceNamingAPositionTwice) {
    GeometryGroup group("g");
    Fill(group, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {
             {0, 0, 1, 0},  // corners 0 and 1
             {0, 1, 1, 1},  // corners 1 and 2, right after a removal
             {0, 1, 2, 0},
             {2, 1, 2, 1},  // corners 0 and 2
             {1, 2, 0, 1},
             {2, 2, 2, 0},
         },
         2);

    // No welding happens in this test: the corners repeat in the input, so the removal is shown to
    // work from indices alone.
    geometry::RemoveCollapsedFaces(group);

    EXPECT_EQ(Tags(group), (Indices{2, 4}));
    // Faces 2 and 4 move to indices 0 and 1, so set 0 goes from 0, 2, 5 to 0 and set 1 from 1, 3,
    // 4 to 1.
    EXPECT_EQ(Entries(group.faceSets[0].faces), (Indices{0}));
    EXPECT_EQ(Entries(group.faceSets[1].faces), (Indices{1}));
    EXPECT_EQ(group.vertices.Count(), 3);
}

}  // namespace
