// The geometry model: GrowArray, the slot rules of faces and attributes, face
// sets, and the group operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"

namespace {

using geometry::FaceSet;
using geometry::GeometryGroup;
using geometry::GroupFace;
using geometry::GrowArray;
using geometry::VertexAttribute;
using host::Point3;

// Copies just the counted entries, so a face set's list can be compared with a plain vector in one
// check; spare capacity beyond Count() does not show.
std::vector<std::int32_t> Entries(const GrowArray<std::int32_t>& list) {
    return std::vector<std::int32_t>(list.begin(), list.end());
}

// --- GrowArray ---------------------------------------------------------------

TEST(GrowArray, GetAtGrowsCapacityByWholeStepsAndExtendsCount) {
    // One access and what the array must report right after it. The steps of a case run on the
    // same array, so each capacity builds on the one before.
    struct Step {
        int index;
        int capacity;
        int count;
    };
    struct Case {
        int growBy;
        int initialCapacity;
        std::vector<Step> steps;
    };
    // Growth adds whole steps to the capacity at hand until the index fits; it does not round to a
    // multiple of the step. With step 100 and capacity 1, index 1 gives 101 and index 350 then
    // gives 401. The count becomes index + 1, or stays when the index is already below it, as for
    // index 5 after 25.
    const Case cases[] = {
        {10, 0, {{0, 10, 1}, {9, 10, 10}, {10, 20, 11}, {25, 30, 26}, {5, 30, 26}}},
        {100, 1, {{0, 1, 1}, {1, 101, 2}, {350, 401, 351}}},
        {1, 0, {{0, 1, 1}, {5, 6, 6}, {6, 7, 7}}},
        {0, 0, {{3, 4, 4}}},  // a step below 1 counts as 1
    };
    for (const Case& c : cases) {
        GrowArray<int> a(c.growBy, c.initialCapacity);
        for (const Step& s : c.steps) {
            SCOPED_TRACE("growBy " + std::to_string(c.growBy) + " index " +
                         std::to_string(s.index));
            // GetAt grows first and returns a reference into the storage after growth, so the
            // write must land in the slot that operator[] reads below.
            a.GetAt(s.index) = s.index * 2;
            EXPECT_EQ(a.Capacity(), s.capacity);
            EXPECT_EQ(a.Count(), s.count);
            EXPECT_EQ(a[s.index], s.index * 2);
        }
    }
}

TEST(GrowArray, GrowingKeepsElementsAndNewSlotsAreDefault) {
    GrowArray<int> a(4);
    for (int i = 0; i < 4; ++i) {
        a.GetAt(i) = i + 1;
    }
    // Index 9 is two steps of 4 beyond the capacity of 4. Slots 4 to 8 come into the count without
    // being written and must read 0.
    a.GetAt(9) = 42;
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()),
              (std::vector<int>{1, 2, 3, 4, 0, 0, 0, 0, 0, 42}));
}

TEST(GrowArray, SetSizeRoundsCapacityToStepsAndKeepsPrefix) {
    GrowArray<int> a(10);
    // Even size 0 leaves one whole step of room.
    a.SetSize(0);
    EXPECT_EQ(a.Capacity(), 10);
    EXPECT_EQ(a.Count(), 0);
    for (int i = 0; i < 25; ++i) {
        a.GetAt(i) = i;
    }
    // The 25 elements sit in a capacity of 30. Cutting to 20 gives up storage too, and 20 is
    // already a whole number of steps, so no further step is added.
    a.SetSize(20);
    EXPECT_EQ(a.Capacity(), 20);
    EXPECT_EQ(a.Count(), 20);
    EXPECT_EQ(a[19], 19);
    // 31 rounds up to 40. Slots 20 to 24 held values before the cut to 20; they must come back as
    // 0, while the prefix up to 19 stays.
    a.SetSize(31);
    EXPECT_EQ(a.Capacity(), 40);
    EXPECT_EQ(a[19], 19);
    EXPECT_EQ(a[20], 0);
    EXPECT_EQ(a[30], 0);
    // A negative size counts as 0 and, like 0, keeps one step of capacity.
    a.SetSize(-3);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 10);
}

// Room reserved for n elements must hold them however the grow rule rounds
// the capacity up, by SetSize or by appending: a move would copy the whole
// array into fresh memory after all.
TEST(GrowArray, ReservedRoomHoldsTheCountWithoutAMove) {
    // The counts fall below, at and past a step: 65 with step 64 makes SetSize round up to 128, so
    // reserving exactly 65 would not be enough.
    for (const int growBy : {1, 10, 64}) {
        for (const int n : {1, 9, 65, 1000}) {
            SCOPED_TRACE("growBy " + std::to_string(growBy) + ", n " + std::to_string(n));
            GrowArray<int> bySize(growBy);
            bySize.ReserveStorage(n);
            // The address of the first element is the witness: if it is the same after the size
            // change, the elements were not moved to other memory.
            const int* room = bySize.begin();
            bySize.SetSize(n);
            EXPECT_EQ(bySize.begin(), room);

            // Starting at capacity 3 puts appending off the multiples of the step. With step 10
            // and 1000 elements it goes 3, 13, 23 and so on up to 1003, whereas SetSize would stop
            // at 1000; the reserve has to cover both.
            GrowArray<int> byAppend(growBy, 3);
            byAppend.ReserveStorage(n);
            room = byAppend.begin();
            for (int i = 0; i < n; ++i) {
                byAppend.GetAt(i) = i;
            }
            EXPECT_EQ(byAppend.begin(), room);
        }
    }
}

TEST(GrowArray, SlotsComingBackIntoUseStartFresh) {
    GrowArray<int> a(10);
    for (int i = 0; i < 6; ++i) {
        a.GetAt(i) = 7;
    }
    a.SetSize(2);  // same capacity: the old values are still in the slots
    // The access alone takes the count from 2 to 5, and slots 2 to 4 must be reset although they
    // still hold 7 and no memory was allocated.
    a.GetAt(4);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{7, 7, 0, 0, 0}));
    a.RemoveLast();
    a.SetSize(5);
    EXPECT_EQ(a[4], 0);
}

TEST(GrowArray, CopyCarriesCapacityCountStepAndElements) {
    GrowArray<int> a(10);
    a.GetAt(0) = 1;
    a.GetAt(2) = 3;
    GrowArray<int> b(a);
    EXPECT_EQ(b.Capacity(), 10);
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(b.GrowBy(), 10);
    EXPECT_EQ(std::vector<int>(b.begin(), b.end()), (std::vector<int>{1, 0, 3}));
    // Writing to the copy must leave the source alone, so the two may not share storage.
    b.GetAt(0) = 9;
    EXPECT_EQ(a[0], 1);

    // The target starts with another step and capacity, to show that assignment replaces both and
    // does not keep its own growth rule.
    GrowArray<int> c(100, 1);
    c = a;
    EXPECT_EQ(c.GrowBy(), 10);
    EXPECT_EQ(c.Capacity(), 10);
    EXPECT_EQ(c[2], 3);
}

TEST(GrowArray, RemoveAtShiftsDownAndKeepsCapacity) {
    GrowArray<int> a(10);
    for (int i = 0; i < 4; ++i) {
        a.GetAt(i) = i;
    }
    // Elements above the removed one move down by one place and keep their order.
    a.RemoveAt(1);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 2, 3}));
    // Index 2 is now the last element, so nothing has to shift and only the count drops.
    a.RemoveAt(2);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 2}));
    EXPECT_EQ(a.Capacity(), 10);
}

// --- Slot rules of faces and attributes --------------------------------------------

GroupFace MakeFace(int v0, int v1, int v2, int set) {
    // Callers assign the result to a slot, and that assignment leaves out batchNumber and
    // rendered. They are therefore not set here; a test that needs them sets them on the slot
    // itself.
    GroupFace f;
    f.vertex[0] = v0;
    f.vertex[1] = v1;
    f.vertex[2] = v2;
    // Attribute indices are the vertex indices plus 100, so a copy that mixed up the two arrays
    // would show: vertex 2 goes with attribute 102.
    f.attribute[0] = v0 + 100;
    f.attribute[1] = v1 + 100;
    f.attribute[2] = v2 + 100;
    f.normal = Point3(0.0f, 0.0f, 1.0f);
    f.smoothingGroup = 5;
    f.faceSet = set;
    f.material = 2;
    f.meshNumber = 4;
    return f;
}

TEST(GroupFace, AssignmentLeavesWorkingFieldsWithTheSlot) {
    GroupFace source = MakeFace(1, 2, 3, 0);
    source.batchNumber = 8;
    source.rendered = 0;

    GroupFace target;
    target.batchNumber = 5;
    // Face data is copied, but batchNumber and rendered belong to the slot: the target keeps its 5
    // and its default 1, not the source's 8 and 0. RemoveFace shows the same rule when faces move
    // down.
    target = source;
    EXPECT_EQ(target.vertex[2], 3);
    EXPECT_EQ(target.attribute[1], 102);
    EXPECT_EQ(target.normal, Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(target.smoothingGroup, 5u);
    EXPECT_EQ(target.material, 2);
    EXPECT_EQ(target.meshNumber, 4);
    EXPECT_EQ(target.batchNumber, 5);
    EXPECT_EQ(target.rendered, 1);

    // Unset numbers start at -1, not 0, because 0 is a valid material, as RemapMaterials treats
    // it.
    const GroupFace fresh;
    EXPECT_EQ(fresh.material, -1);
    EXPECT_EQ(fresh.batchNumber, -1);
    EXPECT_EQ(fresh.rendered, 1);
    EXPECT_EQ(fresh.meshNumber, -1);
}

TEST(GroupFace, GrowingTheArrayKeepsWorkingFields) {
    GrowArray<GroupFace> faces(10);
    // This reference is good only until the array next grows or shrinks, so the checks below go
    // through faces[0] again.
    GroupFace& f = faces.GetAt(0);
    f = MakeFace(1, 2, 3, 0);
    f.batchNumber = 7;
    f.rendered = 0;
    // Relocation has to carry the working fields that assignment leaves out, so moving slots by
    // GroupFace's own assignment would lose the 7 and the 0. Index 100 takes the capacity from 10
    // to 110, and SetSize(5) takes it back to 10.
    faces.GetAt(100);  // relocates every slot
    faces.SetSize(5);  // and again
    EXPECT_EQ(faces[0].vertex[0], 1);
    EXPECT_EQ(faces[0].batchNumber, 7);
    EXPECT_EQ(faces[0].rendered, 0);
    EXPECT_EQ(faces[4].batchNumber, -1);
}

TEST(VertexAttribute, CopiesWholeAndStartsWithTheDefaultColour) {
    VertexAttribute source;
    source.normal = Point3(0.0f, 1.0f, 0.0f);
    source.uvw[0] = 0.25f;
    source.colour = 3;
    source.position = Point3(1.0f, 2.0f, 3.0f);
    source.material = 6;

    VertexAttribute target;
    // Unlike a face, an attribute has no fields that stay with the slot: assignment carries every
    // field set above.
    target = source;
    EXPECT_EQ(target.normal, source.normal);
    EXPECT_EQ(target.uvw[0], 0.25f);
    EXPECT_EQ(target.colour, 3);
    EXPECT_EQ(target.position, source.position);
    EXPECT_EQ(target.material, 6);

    const VertexAttribute fresh;
    EXPECT_EQ(fresh.colour, geometry::ColourTable::kDefault);
    EXPECT_EQ(fresh.material, -1);
}

// --- Records ------------------------------------------------------------------

TEST(GeometryGroup, ConstructorsSetDefaults) {
    // A group built with a name grows its lists in small steps; the one built without a name,
    // further down, uses steps of 100 for faces and attributes and starts meshCounter at -1.
    const GeometryGroup node("Box01");
    EXPECT_EQ(node.name, "Box01");
    EXPECT_EQ(node.kind, 3);
    EXPECT_EQ(node.version, 2);
    EXPECT_EQ(node.faces.GrowBy(), 10);
    EXPECT_EQ(node.attributes.GrowBy(), 1);
    EXPECT_EQ(node.vertices.GrowBy(), 1);
    EXPECT_EQ(node.faceSets.GrowBy(), 1);
    EXPECT_EQ(node.meshCounter, 0);
    EXPECT_EQ(node.vertexCursor, 0);
    EXPECT_EQ(node.faceCursor, 0);
    // No positions: the extent is negative.
    EXPECT_EQ(node.boundsMax, Point3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    // The box starts inside out, so the first position taken in by a minimum and maximum replaces
    // both corners. Until then max minus min is negative, which marks the group as empty.
    EXPECT_EQ(node.boundsMin, Point3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_LT(node.boundsMax.x - node.boundsMin.x, 0.0f);

    // The size must be asserted first, since the checks below index the last cell, 999. Each cell
    // starts empty but with room for 10.
    ASSERT_EQ(node.attributeGrid.cells.size(), 1000u);
    EXPECT_EQ(node.attributeGrid.cells[999].Capacity(), 10);
    EXPECT_EQ(node.attributeGrid.cells[999].GrowBy(), 10);
    EXPECT_EQ(node.attributeGrid.cells[999].Count(), 0);

    const GeometryGroup read;
    EXPECT_EQ(read.name, "NONE");
    EXPECT_EQ(read.version, 2);
    EXPECT_EQ(read.faces.GrowBy(), 100);
    EXPECT_EQ(read.attributes.GrowBy(), 100);
    EXPECT_EQ(read.meshCounter, -1);

    const FaceSet set;
    EXPECT_EQ(set.name, "NONE");
    EXPECT_EQ(set.kind, 6);
    EXPECT_EQ(set.version, 1);
    EXPECT_EQ(set.faces.Capacity(), 1);
    EXPECT_EQ(set.faces.GrowBy(), 100);
    EXPECT_EQ(set.flags, 0u);

    EXPECT_FALSE(node.Query());
    EXPECT_FALSE(set.Query());
}

// Builds the expected header by hand, apart from WriteHeader: kind, the length 8 and the text
// Version with its zero, the version, the name's length with its zero, then the name. For Stairs
// the length field holds 7 and the whole header is 31 bytes.
std::string HeaderBytes(std::int32_t kind, std::int32_t version, const std::string& name) {
    // Puts the lowest byte first by shifting, so the expected bytes do not depend on the machine's
    // own byte order.
    auto le = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int k = 0; k < 4; ++k) {
            s[static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFFu);
        }
        return s;
    };
    // The explicit length 8 keeps the zero after Version; building the string from the literal
    // alone would stop before it.
    return le(static_cast<std::uint32_t>(kind)) + le(8) + std::string("Version\0", 8) +
           le(static_cast<std::uint32_t>(version)) +
           le(static_cast<std::uint32_t>(name.size() + 1)) + name + std::string(1, '\0');
}

TEST(NamedRecord, HeaderWritesAndReadsBack) {
    const FaceSet set("Stairs", geometry::kClimbable);
    std::ostringstream out;
    set.WriteHeader(out);
    EXPECT_EQ(out.str(), HeaderBytes(6, 1, "Stairs"));

    // Version 7 differs from the group's default 2, so the check shows that the stream's value is
    // taken over.
    std::istringstream in(HeaderBytes(3, 7, "Wall"));
    GeometryGroup group;
    ASSERT_TRUE(group.ReadHeader(in));
    EXPECT_EQ(group.kind, 3);
    EXPECT_EQ(group.version, 7);
    EXPECT_EQ(group.name, "Wall");
}

TEST(NamedRecord, CutHeaderLeavesFieldsAsTheyWere) {
    const std::string whole = HeaderBytes(9, 4, "Lost");
    GeometryGroup group("Kept");
    // Two bytes less cuts off the closing zero and the last letter, so reading fails in the name,
    // after kind 9 and version 4 have gone by. ReadHeader must therefore hold back its fields
    // until the whole header is in.
    std::istringstream in(whole.substr(0, whole.size() - 2));
    EXPECT_FALSE(group.ReadHeader(in));
    EXPECT_EQ(group.kind, 3);
    EXPECT_EQ(group.version, 2);
    EXPECT_EQ(group.name, "Kept");
}

// --- Face sets -------------------------------------------------------------------

TEST(GeometryGroup, FaceSetLookup) {
    GeometryGroup group("g");
    EXPECT_EQ(group.FindOrAddFaceSet(geometry::kFloorFace), 0);
    // A set added by name goes to the end, and its flags are set separately afterwards. The set at
    // 0 must still be found by its flags.
    EXPECT_EQ(group.AddFaceSet("static01"), 1);
    group.faceSets[1].flags |= geometry::kStatic;
    EXPECT_EQ(group.FindOrAddFaceSet(geometry::kFloorFace), 0);
    // No set has this combination yet, so one is added at the end with the default name.
    EXPECT_EQ(group.FindOrAddFaceSet(geometry::kClimbable | geometry::kNotRendered), 2);
    EXPECT_EQ(group.faceSets.Count(), 3);
    EXPECT_EQ(group.faceSets[1].name, "static01");
    EXPECT_EQ(group.faceSets[2].name, "NONE");
    EXPECT_EQ(group.faceSets[2].flags, 5u);
}

TEST(GeometryGroup, FlagsZeroBesideOnlyAStaticSetAddsNoneSet) {
    GeometryGroup group("g");
    // GetAt on the empty list creates the set directly. A static set must not be taken for the
    // plain set of flags 0, so the lookup adds an empty one at index 1.
    group.faceSets.GetAt(0).flags = geometry::kStatic;
    group.faceSets[0].name = "static";
    EXPECT_EQ(group.FindOrAddFaceSet(0), 1);
    EXPECT_EQ(group.faceSets[1].name, "NONE");
    EXPECT_EQ(group.faceSets[1].flags, 0u);
    EXPECT_EQ(group.faceSets[1].faces.Count(), 0);
}

// --- RemoveFace ----------------------------------------------------------------

// Faces 0..n−1 with vertex[0] = their index, listed in the sets given.
class RemoveFaceTest : public testing::Test {
protected:
    void Build(const std::vector<std::vector<std::int32_t>>& sets) {
        int faceCount = 0;
        for (std::size_t s = 0; s < sets.size(); ++s) {
            // Flags 2, 4, 6 and so on are distinct and not zero, so each set is new and gets index
            // s, which the lines below count on.
            group.FindOrAddFaceSet(static_cast<std::uint32_t>(s + 1) * 2u);
            for (std::int32_t f : sets[s]) {
                // GetAt at Count() appends. The face below goes to slot f itself, so lists may
                // name faces in any order, as {3, 1} does.
                group.faceSets[static_cast<int>(s)].faces.GetAt(
                    group.faceSets[static_cast<int>(s)].faces.Count()) = f;
                group.faces.GetAt(f) = MakeFace(f, 0, 0, static_cast<int>(s));
                faceCount = std::max(faceCount, f + 1);
            }
        }
        ASSERT_EQ(group.faces.Count(), faceCount);
        for (int f = 0; f < faceCount; ++f) {
            group.faces[f].batchNumber = 100 + f;  // marks the slot
        }
    }

    // vertex[0] was set to the face's index at the start, so this tells which faces are left and
    // in what order after a removal.
    std::vector<int> FirstVertices() const {
        std::vector<int> out;
        for (const GroupFace& f : group.faces) {
            out.push_back(f.vertex[0]);
        }
        return out;
    }

    GeometryGroup group{"g"};
};

TEST_F(RemoveFaceTest, RemovingFirstFaceRenumbersTheList) {
    Build({{0, 1, 2}});
    group.RemoveFace(0);
    EXPECT_EQ(Entries(group.faceSets[0].faces), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(group.faces.Count(), 2);
    EXPECT_EQ(FirstVertices(), (std::vector<int>{1, 2}));
    // The moved faces took on the working fields of the slots they moved into.
    EXPECT_EQ(group.faces[0].batchNumber, 100);
    EXPECT_EQ(group.faces[1].batchNumber, 101);
}

TEST_F(RemoveFaceTest, RemovingAMiddleFaceTouchesEverySet) {
    Build({{0, 2}, {3, 1}});
    // Both kinds of change occur: set 1 loses its entry 1, and the entries above it drop by one, 2
    // to 1 in set 0 and 3 to 2 in set 1.
    group.RemoveFace(1);
    EXPECT_EQ(Entries(group.faceSets[0].faces), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(Entries(group.faceSets[1].faces), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(FirstVertices(), (std::vector<int>{0, 2, 3}));
    // The faceSet number travels with the face: old face 2, now in slot 1, still says set 0, and
    // old face 3 says set 1.
    EXPECT_EQ(group.faces[1].faceSet, 0);
    EXPECT_EQ(group.faces[2].faceSet, 1);
}

TEST_F(RemoveFaceTest, RemovingTheLastFace) {
    Build({{0, 1, 2}});
    const int capacity = group.faces.Capacity();
    // No face lies above the last one, so no entry is renumbered; the storage keeps its size.
    group.RemoveFace(2);
    EXPECT_EQ(Entries(group.faceSets[0].faces), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(FirstVertices(), (std::vector<int>{0, 1}));
    EXPECT_EQ(group.faces.Capacity(), capacity);
}

TEST_F(RemoveFaceTest, IndexThatIsNoFaceChangesNothing) {
    Build({{0, 1, 2}});
    const int capacity = group.faces.Capacity();
    // One past the end, the first index beyond the capacity of 10, one far out and a negative one.
    // GetAt would grow the array for the first three, so the capacity is checked along with the
    // count.
    for (std::int32_t f : {3, 10, 1000, -1}) {
        group.RemoveFace(f);
        EXPECT_EQ(group.faces.Count(), 3) << f;
        EXPECT_EQ(group.faces.Capacity(), capacity) << f;
        EXPECT_EQ(Entries(group.faceSets[0].faces), (std::vector<std::int32_t>{0, 1, 2})) << f;
    }
}

TEST_F(RemoveFaceTest, FaceMissingFromItsListOnlyRenumbers) {
    Build({{0, 2}, {1}});
    group.faces[1].faceSet = 0;  // says set 0, but set 0 does not list it
    // Set 0 has no entry to drop, so its 2 just becomes 1. Set 1 is not searched for the face; its
    // entry 1 is lowered to 0 like any entry from the removed index up.
    group.RemoveFace(1);
    EXPECT_EQ(Entries(group.faceSets[0].faces), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(Entries(group.faceSets[1].faces), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(group.faces.Count(), 2);

    group.faces[0].faceSet = 99;  // no such set
    // A set number out of range must not be used as an index, yet the face itself still goes.
    group.RemoveFace(0);
    EXPECT_EQ(group.faces.Count(), 1);
}

// --- Materials and transforms ------------------------------------------------------

TEST(GeometryGroup, RemapMaterialsMapsKnownAndDropsUncovered) {
    GeometryGroup group("g");
    const std::int32_t materials[] = {-1, 0, 1, 2, -5};
    for (int f = 0; f < 5; ++f) {
        group.faces.GetAt(f).material = materials[f];
    }
    // The table has two entries, so 0 becomes 5 and 1 becomes 7. Material 2 lies past its end, and
    // -5 below its start; both become -1, and -1 stays.
    group.RemapMaterials(std::vector<std::int32_t>{5, 7});
    std::vector<std::int32_t> after;
    for (const GroupFace& f : group.faces) {
        after.push_back(f.material);
    }
    EXPECT_EQ(after, (std::vector<std::int32_t>{-1, 5, 7, -1, -1}));
}

TEST(GeometryGroup, TransformMovesPositionsAndTurnsNormalsOnly) {
    GeometryGroup group("g");
    group.vertices.GetAt(0) = Point3(1.0f, 0.0f, 0.0f);
    group.vertices.GetAt(1) = Point3(0.0f, 0.0f, 1.0f);
    group.faces.GetAt(0).normal = Point3(1.0f, 0.0f, 0.0f);
    VertexAttribute& a = group.attributes.GetAt(0);
    a.normal = Point3(0.0f, 1.0f, 0.0f);
    a.position = Point3(1.0f, 0.0f, 0.0f);
    group.boundsMin = Point3(1.0f, 0.0f, 0.0f);

    // A quarter turn about z, scale 2, then a move by (1, 2, 3).
    host::Matrix3 m;
    m.SetRow(0, Point3(0.0f, 2.0f, 0.0f));
    m.SetRow(1, Point3(-2.0f, 0.0f, 0.0f));
    m.SetRow(2, Point3(0.0f, 0.0f, 2.0f));
    m.SetRow(3, Point3(1.0f, 2.0f, 3.0f));
    // Points are row vectors: (1, 0, 0) picks row 0, giving (0, 2, 0), and the move in row 3 makes
    // it (1, 4, 3). Normals take the turn but not the move and come out at length 1, so (0, 1, 0)
    // goes by (-2, 0, 0) to (-1, 0, 0).
    group.Transform(m);

    EXPECT_EQ(group.vertices[0], Point3(1.0f, 4.0f, 3.0f));
    EXPECT_EQ(group.vertices[1], Point3(1.0f, 2.0f, 5.0f));
    EXPECT_EQ(group.faces[0].normal, Point3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(group.attributes[0].normal, Point3(-1.0f, 0.0f, 0.0f));
    // Attribute positions and the bounds are left as they were, so after Transform they still
    // describe the group before it.
    EXPECT_EQ(group.attributes[0].position, Point3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(group.boundsMin, Point3(1.0f, 0.0f, 0.0f));
}

TEST(GeometryGroup, TranslateMovesPositionsAndBoundsOnly) {
    GeometryGroup group("g");
    group.vertices.GetAt(0) = Point3(1.0f, 2.0f, 3.0f);
    group.boundsMin = Point3(1.0f, 2.0f, 3.0f);
    group.boundsMax = Point3(4.0f, 5.0f, 6.0f);
    group.faces.GetAt(0).normal = Point3(0.0f, 0.0f, 1.0f);
    group.attributes.GetAt(0).position = Point3(1.0f, 2.0f, 3.0f);

    // Here the bounds move along with the vertices, unlike in Transform. A move does not turn
    // anything, so normals stay, and attribute positions stay as well.
    group.Translate(Point3(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(group.vertices[0], Point3(11.0f, 22.0f, 33.0f));
    EXPECT_EQ(group.boundsMin, Point3(11.0f, 22.0f, 33.0f));
    EXPECT_EQ(group.boundsMax, Point3(14.0f, 25.0f, 36.0f));
    EXPECT_EQ(group.faces[0].normal, Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(group.attributes[0].position, Point3(1.0f, 2.0f, 3.0f));
}

}  // namespace
