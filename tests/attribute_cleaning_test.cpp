// Vertex-attribute cleaning: the match, the grid, the remap rule, compaction
// and renumbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using geometry::VertexAttribute;
using host::Point3;

using Indices = std::vector<std::int32_t>;

// One triangle for AddFace: corner k uses position v[k] and attribute a[k], both plain indices
// into the group's arrays. Two corners can therefore name the same position with different
// attributes, which is the situation the cleaning looks for.
struct FaceSpec {
    std::int32_t v[3];
    std::int32_t a[3];
};

// Entries the fixture's colour table holds beside the default.
constexpr std::int32_t kBlack = 1;
constexpr std::int32_t kBlue = 2;

// A group over positions whose bounds cover them, as mesh extraction leaves
// it. Attribute i starts with u = i, so that no two match unless a test makes
// them.
class CleanFixture {
public:
    // Face set 0 has to exist before AddFace runs, because AddFace appends to faceSets[0]. The two
    // IndexOf calls also fix the colour indices by their order, black first and then blue, and
    // check them against the constants above.
    explicit CleanFixture(const std::vector<Point3>& positions) : group("clean") {
        group.FindOrAddFaceSet(0);
        EXPECT_EQ(group.colours.IndexOf({0.0f, 0.0f, 0.0f}), kBlack);
        EXPECT_EQ(group.colours.IndexOf({0.0f, 0.0f, 255.0f}), kBlue);
        for (const Point3& p : positions) {
            // GetAt on the index equal to the count extends the array by one, so this appends. The
            // other adders rely on the same behaviour.
            group.vertices.GetAt(group.vertices.Count()) = p;
            for (int k = 0; k < 3; ++k) {
                group.boundsMin[k] = std::min(group.boundsMin[k], p[k]);
                group.boundsMax[k] = std::max(group.boundsMax[k], p[k]);
            }
        }
    }

    // An attribute made at position vertex.
    VertexAttribute& AddAttribute(std::int32_t vertex) {
        // The index is taken before GetAt, which raises the count. The callers finish with the
        // returned reference before they add another attribute.
        const int a = group.attributes.Count();
        VertexAttribute& attribute = group.attributes.GetAt(a);
        // A distinct whole-number u keeps attributes at least 1 apart, far beyond the 0.01
        // tolerance, and lets Us tell which of them survived.
        attribute.uvw[0] = static_cast<float>(a);
        attribute.position = group.vertices[vertex];
        attribute.material = 0;
        return attribute;
    }

    void AddFace(const FaceSpec& given) {
        const int f = group.faces.Count();
        GroupFace& face = group.faces.GetAt(f);
        for (int k = 0; k < 3; ++k) {
            face.vertex[k] = given.v[k];
            face.attribute[k] = given.a[k];
        }
        // The face is listed in face set 0 as well as stored in the group, so the set's list holds
        // the face's index and not a copy.
        auto& list = group.faceSets[0].faces;
        list.GetAt(list.Count()) = f;
    }

    Indices AttributesOf(int f) const {
        const GroupFace& face = group.faces[f];
        return {face.attribute[0], face.attribute[1], face.attribute[2]};
    }

    Indices Us() const {
        Indices us;
        for (const VertexAttribute& a : group.attributes) {
            // Adding 0.5 before the cast rounds a non-negative u to the nearest thousandth, so
            // 0.016 becomes 16 and a u of 4 becomes 4000. Exact integer comparison then works
            // despite float error.
            us.push_back(static_cast<std::int32_t>(a.uvw[0] * 1000.0f + 0.5f));
        }
        return us;
    }

    GeometryGroup group;
};

// Two triangles that share position 0 and nothing else; the second face's
// attribute at that corner (3) is attribute 0 changed by edit.
struct SharedCorner : CleanFixture {
    // Attributes 0 to 2 sit at positions 0 to 2, 3 is the edited copy at position 0, and 4 and 5
    // sit at positions 3 and 4. Only the pair 0 and 3 can merge.
    explicit SharedCorner(const std::function<void(VertexAttribute&)>& edit)
        : CleanFixture({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}) {
        for (std::int32_t v : {0, 1, 2}) {
            AddAttribute(v);
        }
        VertexAttribute& copy = AddAttribute(0);
        // The whole record is overwritten, including the u of 3 that AddAttribute gave it. Without
        // this the two would differ in u and no case could merge.
        copy = group.attributes[0];
        edit(copy);
        AddAttribute(3);
        AddAttribute(4);
        AddFace({{0, 1, 2}, {0, 1, 2}});
        AddFace({{0, 3, 4}, {3, 4, 5}});
    }
};

TEST(AttributeCleaning, MatchIgnoresColourWithinStrictTolerance) {
    struct Case {
        const char* what;
        std::function<void(VertexAttribute&)> edit;
        bool merged;
    };
    // Each edit changes one field of the copy. The position edits touch only the attribute's own
    // position; the group's vertices stay put, so both faces still share position index 0 and the
    // comparison still takes place.
    const std::vector<Case> cases = {
        {"identical", [](VertexAttribute&) {}, true},
        {"colour differs", [](VertexAttribute& a) { a.colour = kBlue; }, true},
        {"normal within 0.01", [](VertexAttribute& a) { a.normal.y += 0.009f; }, true},
        {"normal beyond 0.01", [](VertexAttribute& a) { a.normal.z -= 0.011f; }, false},
        {"u within 0.01", [](VertexAttribute& a) { a.uvw[0] += 0.009f; }, true},
        {"v beyond 0.01", [](VertexAttribute& a) { a.uvw[1] += 0.011f; }, false},
        {"w beyond 0.01", [](VertexAttribute& a) { a.uvw[2] -= 0.011f; }, false},
        {"w exactly 0.01 off is not less", [](VertexAttribute& a) { a.uvw[2] = 0.01f; }, false},
        {"position within 0.01", [](VertexAttribute& a) { a.position.x = 0.009f; }, true},
        {"position beyond 0.01", [](VertexAttribute& a) { a.position.y = 0.011f; }, false},
        {"material differs", [](VertexAttribute& a) { a.material = -1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedCorner fx(c.edit);
        geometry::CleanVertexAttributes(fx.group);
        if (c.merged) {
            // Six attributes less one merged leaves five. The second face's corners go from 3, 4,
            // 5 to 0, 3, 4: the copy becomes 0 and the two above it each move down one.
            EXPECT_EQ(fx.group.attributes.Count(), 5);
            EXPECT_EQ(fx.AttributesOf(0), (Indices{0, 1, 2}));
            EXPECT_EQ(fx.AttributesOf(1), (Indices{0, 3, 4}));
        } else {
            EXPECT_EQ(fx.group.attributes.Count(), 6);
            EXPECT_EQ(fx.AttributesOf(1), (Indices{3, 4, 5}));
        }
    }
}

TEST(AttributeCleaning, MergeKeepsTheLowerAttributeAndMovesTheRestDown) {
    SharedCorner fx([](VertexAttribute& a) { a.colour = kBlack; });
    // Set after construction, so attribute 0 is blue while its copy is black. The colour left
    // after the merge then shows which record was kept.
    fx.group.attributes[0].colour = kBlue;
    // A mark on the last attribute, to check that compaction moves whole records: it must turn up
    // at index 4 together with its position.
    fx.group.attributes[5].uvw[1] = 0.5f;

    geometry::CleanVertexAttributes(fx.group);

    ASSERT_EQ(fx.group.attributes.Count(), 5);
    EXPECT_EQ(fx.group.attributes[0].colour, kBlue);
    // There is no 3000 because the dropped copy took its u from attribute 0. Old attributes 4 and
    // 5 keep their u in their new places 3 and 4.
    EXPECT_EQ(fx.Us(), (Indices{0, 1000, 2000, 4000, 5000}));
    EXPECT_EQ(fx.group.attributes[4].uvw[1], 0.5f);
    EXPECT_EQ(fx.group.attributes[4].position, Point3(0, -1, 0));
}

TEST(AttributeCleaning, MatchingAttributesAtDifferentPositionIndicesStay) {
    // Positions 0 and 3 are 0.005 apart but are different positions.
    CleanFixture fx({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.005f, 0, 0}});
    for (std::int32_t v : {0, 1, 2}) {
        fx.AddAttribute(v);
    }
    VertexAttribute& twin = fx.AddAttribute(3);
    // This copies the position field too, so the two attributes are identical in every field. The
    // different position indices, 0 and 3, are then all that keeps them apart.
    twin = fx.group.attributes[0];
    fx.AddFace({{0, 1, 2}, {0, 1, 2}});
    fx.AddFace({{3, 1, 2}, {3, 1, 2}});

    geometry::CleanVertexAttributes(fx.group);

    EXPECT_EQ(fx.group.attributes.Count(), 4);
    EXPECT_EQ(fx.AttributesOf(1), (Indices{3, 1, 2}));
}

// Attributes 0, 1 and 2 sit at one position with u = 0, 0.016 and 0.008: 2
// matches both others, which do not match each other. Which of them merge
// depends on the order in which the faces meet.
TEST(AttributeCleaning, RemapLowersTheEntryOfTheAttributeItself) {
    struct Case {
        const char* what;
        std::int32_t firstCorners[3];  // corner 0 of faces 0, 1, 2
        Indices survivingUs;           // u × 1000 of the survivors at position 0
        Indices newFirstCorners;
    };
    const std::vector<Case> cases = {
        // 2 joins 1 first; meeting 0 then lowers 2's own entry, so 1 stays.
        {"1, 2, 0", {1, 2, 0}, {0, 16}, {1, 0, 0}},
        // 2 joins 0 first; 1 meeting 2 then lowers 1's entry to 2's, which is 0.
        {"0, 2, 1", {0, 2, 1}, {0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleanFixture fx({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 1, 0}});
        // The differences are 0.008 between neighbouring values, inside the tolerance, and 0.016
        // between the outer two, outside it. Matching is therefore not transitive here.
        for (float u : {0.0f, 0.016f, 0.008f}) {
            fx.AddAttribute(0).uvw[0] = u;
        }
        // These become attributes 3 to 8 and keep u = 3 to 8. The first and last share position 1,
        // where faces 0 and 2 meet again, but their u differ by 5 and they stay separate.
        for (std::int32_t v : {1, 2, 3, 4, 5, 1}) {
            fx.AddAttribute(v);
        }
        fx.AddFace({{0, 1, 2}, {c.firstCorners[0], 3, 4}});
        fx.AddFace({{0, 3, 4}, {c.firstCorners[1], 5, 6}});
        fx.AddFace({{0, 5, 1}, {c.firstCorners[2], 7, 8}});

        geometry::CleanVertexAttributes(fx.group);

        // The survivors at position 0 come first, so old attributes 3 to 8 are renumbered from
        // this count: to 2 to 7 when two survive, to 1 to 6 when one does.
        const auto kept = static_cast<std::int32_t>(c.survivingUs.size());
        Indices us = c.survivingUs;
        for (std::int32_t a = 3; a <= 8; ++a) {
            us.push_back(a * 1000);
        }
        EXPECT_EQ(fx.Us(), us);
        EXPECT_EQ(fx.AttributesOf(0), (Indices{c.newFirstCorners[0], kept, kept + 1}));
        EXPECT_EQ(fx.AttributesOf(1), (Indices{c.newFirstCorners[1], kept + 2, kept + 3}));
        EXPECT_EQ(fx.AttributesOf(2), (Indices{c.newFirstCorners[2], kept + 4, kept + 5}));
    }
}

TEST(AttributeCleaning, KeepsEverythingWhenNothingIsShared) {
    // No faces: nothing is compared.
    {
        CleanFixture fx({{0, 0, 0}});
        // Held by value, so the source is not a reference into the array that GetAt is about to
        // extend.
        const VertexAttribute first = fx.AddAttribute(0);
        fx.group.attributes.GetAt(1) = first;
        geometry::CleanVertexAttributes(fx.group);
        EXPECT_EQ(fx.group.attributes.Count(), 2);
    }
    // An attribute no face uses is its own representative, even when it
    // matches a used one.
    {
        CleanFixture fx({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        for (std::int32_t v : {0, 1, 2}) {
            fx.AddAttribute(v);
        }
        const VertexAttribute first = fx.group.attributes[0];
        fx.group.attributes.GetAt(3) = first;
        fx.AddFace({{0, 1, 2}, {0, 1, 2}});
        geometry::CleanVertexAttributes(fx.group);
        EXPECT_EQ(fx.group.attributes.Count(), 4);
        EXPECT_EQ(fx.AttributesOf(0), (Indices{0, 1, 2}));
    }
}

// --- The grid -------------------------------------------------------------------

Indices CellList(const GeometryGroup& group, int cell) {
    // The face indices listed in one cell, in stored order; the tests expect them ascending.
    const auto& list = group.attributeGrid.cells[static_cast<std::size_t>(cell)];
    return Indices(list.begin(), list.end());
}

Indices OccupiedCells(const GeometryGroup& group) {
    Indices cells;
    for (int c = 0; c < geometry::AttributeGrid::kCells; ++c) {
        if (group.attributeGrid.cells[static_cast<std::size_t>(c)].Count() > 0) {
            cells.push_back(c);
        }
    }
    return cells;
}

TEST(AttributeCleaning, BucketsFacesByTheirCellRangeOverTheBounds) {
    // Bounds 0..10 on every axis: cells of size 1, cell x·100 + y·10 + z.
    CleanFixture fx({{0, 0, 0},
                     {10, 10, 10},
                     {0.2f, 0.2f, 0.2f},
                     {0.4f, 0.2f, 0.2f},
                     {9.5f, 0, 0},
                     {9.7f, 0, 0},
                     {1.5f, 0.5f, 0.5f},
                     {0.3f, 9.9f, 0}});
    // Every corner below uses this one attribute, so nothing can merge and the test looks at the
    // grid alone.
    fx.AddAttribute(0);
    fx.AddFace({{0, 2, 3}, {0, 0, 0}});  // cell 0
    fx.AddFace({{4, 5, 4}, {0, 0, 0}});  // cell 900
    fx.AddFace({{0, 6, 2}, {0, 0, 0}});  // cells 0 and 100
    fx.AddFace({{7, 7, 7}, {0, 0, 0}});  // cell 90
    fx.AddFace({{1, 1, 1}, {0, 0, 0}});  // the far corner clamps to cell 999

    geometry::CleanVertexAttributes(fx.group);
    EXPECT_EQ(OccupiedCells(fx.group), (Indices{0, 90, 100, 900, 999}));
    EXPECT_EQ(CellList(fx.group, 0), (Indices{0, 2}));
    EXPECT_EQ(CellList(fx.group, 100), (Indices{2}));
    EXPECT_EQ(CellList(fx.group, 900), (Indices{1}));

    // A second pass starts from empty cells.
    geometry::CleanVertexAttributes(fx.group);
    // Cells that were not emptied first would list 0, 2, 0, 2 here.
    EXPECT_EQ(CellList(fx.group, 0), (Indices{0, 2}));
}

// Every z is 2, so the bounds have no extent on that axis and a cell size taken from them would be
// 0. The faces must still be bucketed, and the twin at position 1 must still merge.
TEST(AttributeCleaning, FlatGroupPutsEveryFaceInCellZeroOfTheFlatAxis) {
    CleanFixture fx({{0, 0, 2}, {10, 0, 2}, {0, 10, 2}, {10, 10, 2}});
    for (std::int32_t v : {0, 1, 2, 3}) {
        fx.AddAttribute(v);
    }
    VertexAttribute& twin = fx.AddAttribute(1);
    twin = fx.group.attributes[1];
    fx.AddFace({{0, 1, 2}, {0, 1, 2}});
    fx.AddFace({{1, 3, 2}, {4, 3, 2}});

    geometry::CleanVertexAttributes(fx.group);

    for (int cell : OccupiedCells(fx.group)) {
        // The z cell is the last decimal digit of the cell number, so a remainder of 0 means z
        // cell 0.
        EXPECT_EQ(cell % 10, 0) << "cell " << cell;
    }
    // Each triangle's box spans the full x and y range, which gives 10 × 10 × 1 cells. Cells the
    // triangle itself misses count too, since the box decides.
    EXPECT_EQ(OccupiedCells(fx.group).size(), 100u);
    EXPECT_EQ(fx.group.attributes.Count(), 4);
    EXPECT_EQ(fx.AttributesOf(1), (Indices{1, 3, 2}));
}

TEST(AttributeCleaning, FacesCoveringTheWholeGridAreListedEverywhereAndStillMerge) {
    // Positions 0 and 1 are opposite corners of the bounds and both faces use them, so each face's
    // box covers all 1000 cells.
    CleanFixture fx({{0, 0, 0}, {10, 10, 10}, {10, 0, 10}, {0, 10, 0}});
    for (std::int32_t v : {0, 1, 2, 3}) {
        fx.AddAttribute(v);
    }
    VertexAttribute& twin = fx.AddAttribute(0);
    twin = fx.group.attributes[0];
    fx.AddFace({{0, 1, 2}, {0, 1, 2}});
    fx.AddFace({{0, 3, 1}, {4, 3, 1}});

    geometry::CleanVertexAttributes(fx.group);

    EXPECT_EQ(fx.group.attributeGrid.cells[0].Count(), 2);
    EXPECT_EQ(fx.group.attributeGrid.cells[999].Count(), 2);
    // The two faces meet in every cell, yet the repeated comparisons must drop the twin just once:
    // five attributes become four.
    EXPECT_EQ(fx.group.attributes.Count(), 4);
    EXPECT_EQ(fx.AttributesOf(1), (Indices{0, 3, 1}));
}

}  // namespace
