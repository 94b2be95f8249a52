// Map objects built from nodes: their property keys, transforms, emitters
// and records.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "levelmap_test_fixture.h"

namespace {

using levelmap::MapObject;
using levelmap_testing::AddBox;
using levelmap_testing::AddHelper;
using levelmap_testing::At;
using levelmap_testing::Bytes;
using levelmap_testing::MemoryNode;

// Builds map objects from in-memory nodes and checks either their fields or the exact bytes of
// their record body. A test writes key=value lines into a node's user properties and hands the
// node to BuildFromNode, whose bool says whether it is the main or the secondary node.
// BuildFromNode translates some values through the name tables shared by the tests here. Byte
// comparisons go through Body, which leaves out the record header.
class MapObjects : public levelmap_testing::MapTest {
protected:
    // The left word is what a node's property text may say, the right one is what the object
    // stores. Unlisted words matter too: the first test depends on "metal" being absent from the
    // sounds.
    MapObjects() {
        tables.sounds.Add("glass", "glass01.wav");
        tables.sounds.Add("creak", "creak01.wav");
        tables.debris.Add("rock", "rock.rob");
        tables.debris.Add("wood", "wood.rob");
        tables.destroyActions.Add("burst", "burst01");
        tables.penetrationTypes.Add("thin", "pen_thin");
    }

    // Without a parent the node hangs directly under the scene root. It gets no mesh or helper
    // object, so a test that needs geometry or a placed helper uses AddBox or AddHelper instead.
    MemoryNode* Node(const std::string& name, const std::string& properties,
                     MemoryNode* parent = nullptr) {
        MemoryNode* node = scene.AddNode(parent != nullptr ? parent : scene.Root());
        node->name = name;
        node->userProperties = properties;
        return node;
    }

    static std::string Body(const levelmap::MapItem& item) {
        std::ostringstream out(std::ios::binary);
        item.WriteBody(out);
        return out.str();
    }

    // Objects receive the address of these tables when constructed and use them later, in
    // BuildFromNode, so the tables have to outlive the objects.
    levelmap::NameTables tables;
};

TEST_F(MapObjects, TranslatedKeysGoThroughTheirTablesAndUnlistedValuesBecomeNone) {
    MapObject object("3_dyn", &tables);
    object.BuildFromNode(Node("dyn_3",
                              "hitSound=glass\r\ndestroySound=metal\r\noperatingSound=creak\r\n"
                              "destroyAction=burst\r\npenetrationType=thin\r\ncollisionType=wall"),
                         true, run.context);
    EXPECT_EQ(object.hitSound.str(), "glass01.wav");
    // "metal" has no entry, and the raw word is dropped rather than kept: the result is the text
    // NONE, the same as for an absent key.
    EXPECT_EQ(object.destroySound.str(), "NONE");
    EXPECT_EQ(object.operatingSound.str(), "creak01.wav");
    EXPECT_EQ(object.destroyAction.str(), "burst01");
    EXPECT_EQ(object.penetrationType.str(), "pen_thin");
    // Untranslated, and copied for 3D when not given.
    EXPECT_EQ(object.collisionType.str(), "wall");
    EXPECT_EQ(object.collisionType3D.str(), "wall");
    // Absent keys keep their defaults.
    EXPECT_EQ(object.halfDamagedSound.str(), "NONE");
    EXPECT_EQ(object.destroyCatagory.str(), "light");
    EXPECT_FLOAT_EQ(object.maxDebrisScaler, 25.0f);
}

TEST_F(MapObjects, WithoutTablesEveryTranslatedValueIsNone) {
    MapObject object("3_dyn", nullptr);
    object.BuildFromNode(Node("dyn_3", "hitSound=glass\r\ndebre=rock\r\nmodel=crate"), true,
                         run.context);
    EXPECT_EQ(object.hitSound.str(), "NONE");
    // A value that cannot be translated still takes its place in a repeated key's list, so the
    // count matches the property lines even though the entry reads NONE.
    ASSERT_EQ(object.debris.size(), 1u);
    EXPECT_EQ(object.debris[0].str(), "NONE");
    EXPECT_EQ(object.model.str(), "crate");
}

TEST_F(MapObjects, ChildrenOverrideSingleKeysAndAppendRepeatedOnes) {
    // The parent and its child both set model and debre, while light and minDebrisScaler appear on
    // the parent alone. That separates replacing, appending and leaving a value untouched.
    MemoryNode* node =
        Node("dyn_3", "model=parent\r\ndebre=rock\r\nlight=lamp1\r\nminDebrisScaler=2");
    Node("part", "model=child\r\ndebre=wood\r\nobject=chain\r\ncollisionType3D=glassy", node);
    MemoryNode* middle = Node("middle", "", node);
    Node("grandchild", "model=deep", middle);  // only direct children are read

    MapObject object("3_dyn", &tables);
    object.BuildFromNode(node, true, run.context);
    // The child is read after its parent and replaces the single value. Had the grandchild been
    // read as well, this would be "deep".
    EXPECT_EQ(object.model.str(), "child");
    ASSERT_EQ(object.debris.size(), 2u);
    EXPECT_EQ(object.debris[0].str(), "rock.rob");
    EXPECT_EQ(object.debris[1].str(), "wood.rob");
    ASSERT_EQ(object.lights.size(), 1u);
    ASSERT_EQ(object.objects.size(), 1u);
    EXPECT_EQ(object.objects[0].str(), "chain");
    // The child does not mention this key, and reading the child does not put the default back
    // over the parent's 2.
    EXPECT_FLOAT_EQ(object.minDebrisScaler, 2.0f);
    EXPECT_EQ(object.collisionType3D.str(), "glassy");
}

TEST_F(MapObjects, ClimbableAnywhereInTheTextSetsBitZero) {
    // The word is searched for as a plain substring, without splitting keys from values, so
    // "unclimbable" and "notclimbable=1" set the flag as well.
    for (const char* text : {"climbable", "model=x\r\nunclimbable", "notclimbable=1"}) {
        MapObject object("o", &tables);
        object.BuildFromNode(Node("dyn_o", text), true, run.context);
        EXPECT_EQ(object.objectFlags & levelmap::kObjectClimbable, levelmap::kObjectClimbable)
            << text;
    }
    MapObject plain("o", &tables);
    // The search is case-sensitive: a capital C is no match and leaves all the flags clear.
    plain.BuildFromNode(Node("dyn_o", "Climbable"), true, run.context);
    EXPECT_EQ(plain.objectFlags, 0u);
}

TEST_F(MapObjects, SecondaryNodeGivesOnlyItsModelCategoryAndOperatingSound) {
    MapObject object("3_door", &tables);
    object.BuildFromNode(Node("door_3", "model=closed\r\nhitSound=glass"), true, run.context);
    // The second call works on the same object and adds to what the first one stored. The false
    // argument makes this the secondary node; its keys go to the secondary fields or are ignored.
    object.BuildFromNode(Node("door_3#",
                              "model=open\r\noperatingSound=creak\r\ndestroyCatagory=heavy\r\n"
                              "hitSound=creak\r\ndebre=rock"),
                         false, run.context);
    EXPECT_EQ(object.model.str(), "closed");
    EXPECT_EQ(object.secondaryModel.str(), "open");
    EXPECT_EQ(object.secondaryOperatingSound.str(), "creak01.wav");
    EXPECT_EQ(object.secondaryDestroyCatagory.str(), "heavy");
    // The secondary node's creak went to secondaryOperatingSound. The main field stays at its
    // default because the main node gave no operatingSound.
    EXPECT_EQ(object.operatingSound.str(), "NONE");
    EXPECT_EQ(object.hitSound.str(), "glass01.wav");
    EXPECT_TRUE(object.debris.empty());
    EXPECT_TRUE(object.hasTransform);
    EXPECT_TRUE(object.hasSecondaryTransform);
}

TEST_F(MapObjects, OriginHelperPlacesTheObjectInExportCoordinates) {
    // Overrides the fixture's system 2, which leaves coordinates as the host has them, so that the
    // change of axes shows in the result.
    run.Options().coordinateSystem = 0;
    MemoryNode* node = AddBox(scene, scene.Root(), "dyn_1", {0, 0, 0}, {1, 1, 1});
    // A position far from the helper's: if the node's own place were used or added, the expected
    // (2, 3, -1) would not come out.
    node->transform = At(50, 60, 70);
    AddHelper(scene, node, "Origin", At(1, 2, 3));

    MapObject object("1_dyn", &tables);
    object.BuildFromNode(node, true, run.context);
    // (1, 2, 3) as (y, z, -x).
    EXPECT_EQ(object.transform[3], host::Point3(2, 3, -1));
}

TEST_F(MapObjects, WithoutOriginHelperTheScaleComesFromTheFirstMeshDown) {
    // A group node scaled by 5 whose first child mesh is scaled by 2.
    MemoryNode* group = scene.AddNode(scene.Root());
    group->name = "dyn_1";
    host::Matrix3 scaled = At(10, 0, 0);
    // Rows 0 to 2 are the axes and carry the scale; row 3, the position, is left at (10, 0, 0).
    for (int axis = 0; axis < 3; ++axis) scaled[axis] = scaled[axis] * 5.0f;
    group->transform = scaled;
    MemoryNode* mesh = AddBox(scene, group, "part", {0, 0, 0}, {1, 1, 1});
    for (int axis = 0; axis < 3; ++axis) mesh->transform[axis] = mesh->transform[axis] * 2.0f;

    MapObject object("1_dyn", &tables);
    object.BuildFromNode(group, true, run.context);
    // The axes have the mesh's length of 2, not the group's 5 and not the product 10, while the
    // position below is still the group's.
    EXPECT_EQ(object.transform[0], host::Point3(2, 0, 0));
    EXPECT_EQ(object.transform[2], host::Point3(0, 0, 2));
    EXPECT_EQ(object.transform[3], host::Point3(10, 0, 0));

    // Without any mesh down the first children the transform keeps its own.
    group->children.clear();
    MapObject bare("1_dyn", &tables);
    bare.BuildFromNode(group, true, run.context);
    EXPECT_EQ(bare.transform[1], host::Point3(0, 5, 0));
}

TEST_F(MapObjects, EmittersAreSparkAndSmokeHelpersOfTheWholeSubtree) {
    MemoryNode* node = AddBox(scene, scene.Root(), "dyn_1", {0, 0, 0}, {1, 1, 1});
    MemoryNode* part = scene.AddNode(node);
    part->name = "part";
    host::Matrix3 tilted = At(4, 5, 6);
    // The emitter's direction is the reverse of this row, so (0, 1, 0) is expected back as (0, -1,
    // 0).
    tilted.SetRow(2, host::Point3(0, 1, 0));  // local z points along y
    AddHelper(scene, part, "Spark01", tilted);
    AddHelper(scene, node, "bigSMOKE", At(1, 1, 1));
    AddHelper(scene, node, "steam", At(2, 2, 2));
    AddBox(scene, node, "smoke_mesh", {0, 0, 0}, {1, 1, 1});  // not a helper

    MapObject object("1_dyn", &tables);
    object.BuildFromNode(node, true, run.context);
    // Two of the four candidates remain: "steam" contains neither word, and "smoke_mesh" has the
    // word but is a mesh. The match ignores case, and names are stored in lower case.
    ASSERT_EQ(object.emitters.size(), 2u);
    // The subtree is walked depth first: the helper below "part" comes before "bigSMOKE", which is
    // a direct child of the node but was added after "part".
    EXPECT_EQ(object.emitters[0].name.str(), "spark01");
    EXPECT_EQ(object.emitters[0].position, host::Point3(4, 5, 6));
    EXPECT_EQ(object.emitters[0].direction, host::Point3(0, -1, 0));
    EXPECT_EQ(object.emitters[1].name.str(), "bigsmoke");
}

TEST_F(MapObjects, RecordBodyHoldsEveryFieldInOrder) {
    MapObject object("3_door", &tables);
    // The record keeps only the file name, in lower case: this path is written as "door01.rob".
    object.model = "C:\\Models\\Door01.ROB";
    object.hitSound = "glass01.wav";
    object.objectFlags = 5;
    object.transform = At(1, 2, 3);
    object.emitters.push_back({"spark", {1, 2, 3}, {0, 0, -1}});
    object.debris = {"rock.rob"};
    object.objects = {"a", "b"};

    // Each text is a length that counts the closing zero, then the characters and the zero, so
    // "rock.rob" is written with length 9. Each list starts with its count, and an empty one still
    // writes a 0, as just before the two objects. An emitter is its name followed by six floats,
    // position before direction. The order is fixed, so a field added or moved in WriteBody has to
    // be changed here too.
    const std::string expected = Bytes()
                                     .Text("door01.rob")
                                     .Matrix(At(1, 2, 3))
                                     .Matrix(host::Matrix3())
                                     .Text("NONE")
                                     .U32(5)
                                     .Text("glass01.wav")
                                     .Text("NONE")
                                     .Text("NONE")
                                     .Text("NONE")
                                     .Text("NONE")
                                     .Text("NONE")
                                     .Text("NONE")
                                     .Text("light")
                                     .Text("NONE")
                                     .Text("NONE")
                                     .Text("light")
                                     .U32(1)
                                     .Text("spark")
                                     .Floats({1, 2, 3, 0, 0, -1})
                                     .U32(1)
                                     .Text("rock.rob")
                                     .Floats({1.0f, 25.0f})
                                     .U32(0)
                                     .U32(2)
                                     .Text("a")
                                     .Text("b")
                                     .text;
    EXPECT_EQ(Body(object), expected);
}

TEST_F(MapObjects, TranslateMovesOnlyWhatANodePlaced) {
    MapObject object("3_door", &tables);
    object.BuildFromNode(AddHelper(scene, scene.Root(), "door_3", At(1, 0, 0)), true, run.context);
    // Added by hand, since the node has no helpers below it. Translate moves emitters along with
    // the main transform: (1, 1, 1) plus (10, 20, 30) gives (11, 21, 31).
    object.emitters.push_back({"spark", {1, 1, 1}, {0, 0, -1}});
    object.Translate({10, 20, 30});
    EXPECT_EQ(object.transform[3], host::Point3(11, 20, 30));
    EXPECT_EQ(object.secondaryTransform, host::Matrix3())
        << "no secondary node: stays the identity";
    EXPECT_EQ(object.emitters[0].position, host::Point3(11, 21, 31));
}

TEST_F(MapObjects, AnimObjectsReadTheirRotationAndDoorsListTheirPanes) {
    levelmap::DoorObject door("3_door", &tables);
    door.BuildFromNode(Node("door_3", "rotationAxis=x\r\nrotationAngle=45\r\nrotationTime=2"), true,
                       run.context);
    // Panes are filled in directly here, not read from the node's properties.
    door.panes = {"3_doorglass0"};
    // The axis is stored as a number, with x as 0, and written as a U32 ahead of the angle and
    // time.
    EXPECT_EQ(door.rotationAxis, 0u);
    EXPECT_FLOAT_EQ(door.rotationAngle, 45.0f);

    // A door's body is a plain object's body with the rotation and the pane list appended. The
    // plain object borrows the door's transform so that the shared front part is identical byte
    // for byte.
    MapObject plain("3_door", &tables);
    plain.transform = door.transform;
    plain.hasTransform = true;
    const std::string expected =
        Body(plain) + Bytes().U32(0).Floats({45.0f, 2.0f}).U32(1).Text("3_doorglass0").text;
    EXPECT_EQ(Body(door), expected);
}

}  // namespace
