// Two-sided face duplication.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"
#include "materials/materials.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using host::Point3;

using Indices = std::vector<std::int32_t>;

// Turns the list into a vector, which gtest can compare and print as a whole.
Indices Entries(const geometry::GrowArray<std::int32_t>& list) {
    return Indices(list.begin(), list.end());
}

// Material 0 one-sided, material 1 two-sided.
class TwoSidedTest : public ::testing::Test {
protected:
    void SetUp() override {
        table.GetAt(0).twoSided = false;
        table.GetAt(1).twoSided = true;
        // The tests index faceSets with 0 and 1 directly, so the two keys must be added in this
        // order to a group without sets.
        group.FindOrAddFaceSet(0);
        group.FindOrAddFaceSet(1);
    }

    // Face f: corners 3f, 3f+1, 3f+2 for positions and attributes alike.
    GroupFace& AddFace(std::int32_t material, std::int32_t set) {
        // GetAt with the current count as its index appends an element; the face set's list below
        // grows the same way. Callers use the returned reference only until they add the next
        // face.
        const int f = group.faces.Count();
        GroupFace& face = group.faces.GetAt(f);
        for (int k = 0; k < 3; ++k) {
            face.vertex[k] = 3 * f + k;
            // Attributes start at 30 so that the two kinds of index cannot be confused: face 1 has
            // positions 3, 4, 5 and attributes 33, 34, 35.
            face.attribute[k] = 30 + 3 * f + k;
        }
        face.normal = {0.6f, -0.8f, 0.0f};
        face.smoothingGroup = 0x10u + static_cast<std::uint32_t>(f);
        face.meshNumber = 5 + f;
        face.material = material;
        face.faceSet = set;
        auto& list = group.faceSets[set].faces;
        list.GetAt(list.Count()) = f;
        return face;
    }

    materials::MaterialTable table;
    GeometryGroup group{"two"};
};

// Faces 0 and 2 have the two-sided material and face 1 does not, so the copies must land at 3 and
// 4 behind all the sources.
TEST_F(TwoSidedTest, CopiesFollowInSourceOrderReversedAndInTheirSourcesSet) {
    GroupFace& first = AddFace(1, 0);
    first.batchNumber = 4;  // working fields stay with the slot
    first.rendered = 0;
    AddFace(0, 1);
    AddFace(1, 1);

    geometry::DuplicateTwoSidedFaces(group, table);

    ASSERT_EQ(group.faces.Count(), 5);
    struct Expect {
        int copy;
        int source;
    };
    for (const Expect e : {Expect{3, 0}, Expect{4, 2}}) {
        SCOPED_TRACE(e.copy);
        const GroupFace& source = group.faces[e.source];
        const GroupFace& copy = group.faces[e.copy];
        // Swapping the last two corners turns the winding round: source face 0 with corners 0, 1,
        // 2 gives a copy with 0, 2, 1.
        EXPECT_EQ((Indices{copy.vertex[0], copy.vertex[1], copy.vertex[2]}),
                  (Indices{source.vertex[0], source.vertex[2], source.vertex[1]}));
        EXPECT_EQ((Indices{copy.attribute[0], copy.attribute[1], copy.attribute[2]}),
                  (Indices{source.attribute[0], source.attribute[2], source.attribute[1]}));
        EXPECT_EQ(copy.normal, Point3(-0.6f, 0.8f, -0.0f));
        // 0.0 and -0.0 compare equal, so only the sign bit shows that z was negated too.
        EXPECT_TRUE(std::signbit(copy.normal.z));
        EXPECT_EQ(copy.smoothingGroup, source.smoothingGroup);
        EXPECT_EQ(copy.meshNumber, source.meshNumber);
        EXPECT_EQ(copy.material, 1);
        EXPECT_EQ(copy.faceSet, source.faceSet);
        // Source face 0 holds 4 and 0 in these two fields, so -1 and 1 prove that the copy did not
        // inherit them.
        EXPECT_EQ(copy.batchNumber, -1);
        EXPECT_EQ(copy.rendered, 1);
    }
    EXPECT_EQ(Entries(group.faceSets[0].faces), (Indices{0, 3}));
    EXPECT_EQ(Entries(group.faceSets[1].faces), (Indices{1, 2, 4}));
    // The sources are untouched.
    EXPECT_EQ(group.faces[0].vertex[1], 1);
    EXPECT_EQ(group.faces[0].normal, Point3(0.6f, -0.8f, 0.0f));
    EXPECT_EQ(group.faces[0].batchNumber, 4);
}

TEST_F(TwoSidedTest, FacesWithoutATwoSidedMaterialAreLeftAlone) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> materials;
    };
    const std::vector<Case> cases = {
        {"no faces", {}},
        {"no material", {-1, -1}},
        {"one-sided materials only", {0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by the cases, so each starts by emptying the faces and the one set
        // that AddFace fills here.
        group.faces.SetSize(0);
        group.faceSets[0].faces.SetSize(0);
        for (std::int32_t material : c.materials) {
            AddFace(material, 0);
        }
        // Taken after the faces are added, so an unchanged capacity shows that the call reserved
        // no room for copies it does not need.
        const int capacity = group.faces.Capacity();

        geometry::DuplicateTwoSidedFaces(group, table);

        EXPECT_EQ(group.faces.Count(), static_cast<int>(c.materials.size()));
        EXPECT_EQ(group.faces.Capacity(), capacity);
        EXPECT_EQ(group.faceSets[0].faces.Count(), static_cast<int>(c.materials.size()));
        EXPECT_EQ(group.vertices.Count(), 0);
        EXPECT_EQ(group.attributes.Count(), 0);
    }
}

}  // namespace
