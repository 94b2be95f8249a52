// The MAP writer: the offset into the file's range, the layout of every
// chunk, and the inspector's view of what it writes.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <ctime>
#include <sstream>
#include <string>

#include "levelmap_test_fixture.h"

namespace {

using levelmap_testing::AddBox;
using levelmap_testing::AddHelper;
using levelmap_testing::AddPolygon;
using levelmap_testing::At;
using levelmap_testing::Bytes;
using levelmap_testing::MapProblems;
using levelmap_testing::MemoryNode;

// Extends the base map fixture with a stock level and a parsed inspector report. A test fills
// scene, calls Gather() to turn it into map, and only then asks map for its offset or takes the
// file's bytes from Written(). Written() also shifts the gathered level geometry in place, so
// values needed from before the shift are read first.
class MapWriter : public levelmap_testing::MapTest {
protected:
    // A level of every kind the gather makes.
    void BuildLevel() {
        // Tests below rely on what this level yields: 6 groups, 1 portal, 1 light, 8 objects and 2
        // rooms, with the door second in the object list. A node added here changes those counts
        // and may move the door's index.
        MemoryNode* one = AddBox(scene, scene.Root(), "_1", {0, 0, 0}, {10, 10, 4});
        AddHelper(scene, one, "fxTorch", At(1, 1, 3));
        AddBox(scene, scene.Root(), "_2", {10, 0, 0}, {20, 10, 4});
        // The portal lies in the plane x = 10, where box _1 (x 0 to 10) meets box _2 (x 10 to 20).
        // It spans y 4 to 6 and z 0 to 3.
        AddPolygon(scene, scene.Root(), "p1_2", {{10, 4, 0}, {10, 6, 0}, {10, 6, 3}, {10, 4, 3}});
        MemoryNode* light = scene.AddNode(scene.Root());
        light->name = "light01";
        light->object = scene.AddLightObject(host::kTargetSpotLightClassId);
        MemoryNode* door = AddBox(scene, scene.Root(), "door_1", {-0.1f, 0, 0}, {0.1f, 2, 3});
        door->userProperties = "model=models\\Door.rob\r\ndebre=rock\r\nrotationAxis=y";
        AddHelper(scene, door, "O", At(10, 4, 0));
        AddHelper(scene, door, "spark", At(10, 4, 3));
        // The pane sits inside the door's own box. It comes back as a group of its own and as a
        // glass object named 1_doorglass0, which the door lists among its panes.
        AddBox(scene, door, "excludeglass", {0, 0.5f, 1}, {0.05f, 1.5f, 2});
        // This node becomes no second door object: its model property is read back as the
        // secondaryModel of 1_door.
        MemoryNode* open = AddBox(scene, scene.Root(), "door_1#", {0, 0, 0}, {2, 0.2f, 3});
        open->userProperties = "model=models\\DoorOpen.rob";
        AddHelper(scene, open, "O", At(10, 4, 0));
        MemoryNode* crate = AddBox(scene, scene.Root(), "dyn_crate", {3, 3, 0}, {4, 4, 1});
        crate->userProperties = "model=crate";
        AddHelper(scene, crate, "O", At(3, 3, 0));
        AddHelper(scene, scene.Root(), "switch_3");
        AddHelper(scene, scene.Root(), "halo_1", At(5, 5, 3));
        AddHelper(scene, scene.Root(), "halo_2", At(15, 5, 3));
        AddHelper(scene, scene.Root(), "tplate_4")->userProperties = "model=barrel.tpl";
        AddHelper(scene, scene.Root(), "spawn_5", At(2, 2, 0));
        Gather();
    }

    rapidjson::Document Inspected(const std::string& bytes) {
        rapidjson::Document json;
        // Parse copies the strings into the document, so the result stays valid after the
        // temporary inspection result is gone.
        json.Parse(orvend::InspectMap(bytes, true).json.c_str());
        return json;
    }
};

TEST_F(MapWriter, OffsetCentresTheExtentOn32767) {
    AddBox(scene, scene.Root(), "_1", {-10, 0, 5}, {30, 20, 25});
    Gather();
    const levelmap::MapOffset placement = map.ComputeOffset();
    // The offset is 32767 less the middle of the extent. The middle is (10, 10, 15), which gives
    // 32757, 32757 and 32752.
    EXPECT_EQ(placement.offset, host::Point3(32757, 32757, 32752));
    EXPECT_TRUE(placement.inBounds);

    const std::string bytes = Written();
    EXPECT_EQ(MapProblems(bytes), "");
    // Written() has moved the group itself: -10 + 32757 = 32747 on x, and 5 + 32752 = 32757 on z.
    EXPECT_EQ(map.groups.GroupAt(0)->boundsMin, host::Point3(32747, 32757, 32757));
    EXPECT_TRUE(platform_.boxes.empty());
}

TEST_F(MapWriter, ExtentCoversObjectModelsAsTheyStoodInTheScene) {
    AddBox(scene, scene.Root(), "_1", {0, 0, 0}, {10, 10, 10});
    MemoryNode* far = AddBox(scene, scene.Root(), "dyn_far", {0, 0, 0}, {1, 1, 1});
    far->transform = At(100, 0, 0);
    far->userProperties = "model=far";
    AddHelper(scene, far, "O", At(100, 0, 0));
    Gather();
    host::Point3 min;
    host::Point3 max;
    ASSERT_TRUE(map.SceneExtent(min, max));
    // The crate-sized model stands at x 100 to 101 in the scene, but its group is recentred on the
    // helper O. Reading the extent from that group would give a largest x of 10 instead of 101.
    EXPECT_EQ(min, host::Point3(0, 0, 0));
    EXPECT_EQ(max, host::Point3(101, 10, 10)) << "the model's group was recentred after extraction";
}

TEST_F(MapWriter, FixedCentreOutOfRangeIsReportedAndTheFileStillWritten) {
    // This helper pins the offset at 32767 on each axis, whatever the extent. The box then reaches
    // 40000 + 32767 = 72767, while centring would have put it between 12767 and 52767.
    AddHelper(scene, scene.Root(), "scenecenter");
    AddBox(scene, scene.Root(), "_1", {0, 0, 0}, {40000, 1, 1});
    Gather();
    EXPECT_EQ(map.ComputeOffset().offset, host::Point3(32767, 32767, 32767));
    const std::string bytes = Written();
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_EQ(platform_.boxes[0].text, "The scene is not in bounds");
    EXPECT_EQ(platform_.boxes[0].caption, "Problem");
    EXPECT_EQ(MapProblems(bytes), "");
}

TEST_F(MapWriter, SceneWiderThanTheRangeIsReportedEvenWhenCentred) {
    // Centring gives an offset of 32767 - 35000 = -2233, so the box runs from -2233 to 67767 and
    // sticks out at both ends.
    AddBox(scene, scene.Root(), "_1", {0, 0, 0}, {70000, 1, 1});
    Gather();
    EXPECT_FALSE(map.ComputeOffset().inBounds);
    Written();
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_EQ(platform_.boxes[0].text, "The scene is not in bounds");
}

TEST_F(MapWriter, EmptyMapWritesEveryChunkWithAZeroCount) {
    Gather();
    const std::string bytes = Written();
    Bytes expected;
    // The tag takes 4 bytes of length, 12 characters and a closing zero, so the time stamp starts
    // at byte 17 and the first chunk at byte 21. Other tests use both positions.
    expected.Text("BeginMapv2.1").U32(1234);
    // The size 25 equals the chunk's code (4), name (17) and count (4). The empty chunks after it
    // give 4, the count alone.
    expected.U32(25).U32(8).Text("MaterialList").U32(0);
    // The rows stand in file order, which is not the order of their codes.
    const std::pair<std::uint32_t, const char*> chunks[] = {
        {7, "GeometryList"},       {9, "PortalList"}, {13, "LightList"},
        {10, "ObjectList"},        {11, "RoomList"},  {34, "TransitionLineList"},
        {24, "PlanningLevelList"},
    };
    for (const auto& chunk : chunks) expected.U32(4).U32(chunk.first).Text(chunk.second).U32(0);
    expected.Text("EndMap");
    EXPECT_EQ(bytes, expected.text);
    EXPECT_EQ(bytes.size(), 264u);
    EXPECT_EQ(MapProblems(bytes), "");
    EXPECT_EQ(orvend::InspectFile(bytes, false).kind, orvend::InspectedKind::Map);
}

TEST_F(MapWriter, LevelGeometryMovesWhileObjectModelsKeepTheirOwnOrigin) {
    AddBox(scene, scene.Root(), "_1", {0, 0, 0}, {2, 2, 2});
    MemoryNode* crate = AddBox(scene, scene.Root(), "dyn_crate", {0, 0, 0}, {2, 2, 2});
    crate->userProperties = "model=crate";
    AddHelper(scene, crate, "O");
    Gather();
    ASSERT_EQ(map.groups.Count(), 2);
    // Copies are taken before Written(), because the writer changes the level's vertices in place.
    const host::Point3 levelBefore = map.groups.GroupAt(0)->vertices[0];
    const host::Point3 modelBefore = map.groups.GroupAt(1)->vertices[0];
    const host::Point3 offset = map.ComputeOffset().offset;
    Written();
    EXPECT_EQ(map.groups.GroupAt(0)->vertices[0], levelBefore + offset);
    EXPECT_EQ(map.groups.GroupAt(1)->vertices[0], modelBefore);
    // The model's place in the level is carried by its object's transform. Its helper O stood at
    // the origin, so the position row ends up equal to the offset itself.
    EXPECT_EQ(dynamic_cast<levelmap::MapObject&>(*map.objects[0]).transform[3], offset);
}

TEST_F(MapWriter, TimeStampIsTheGivenOneOrTheCurrentTime) {
    Gather();
    const std::string stamped = Written();
    EXPECT_EQ(levelmap_testing::U32At(stamped, 17), 1234u);

    levelmap::MapModel current(run.context, false);
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    std::ostringstream out(std::ios::binary);
    current.WriteMap(out);
    const std::uint32_t stamp = levelmap_testing::U32At(out.str(), 17);
    // The clock is read before writing, so the stamp can't be earlier; five seconds are allowed
    // for a slow run.
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 5);
}

TEST_F(MapWriter, LevelOfEveryKindReadsBackValid) {
    BuildLevel();
    const std::string bytes = Written();
    ASSERT_EQ(MapProblems(bytes), "");
    const rapidjson::Document json = Inspected(bytes);
    // The indices follow the order of chunks in the file: 0 materials, 1 geometry, 2 portals, 3
    // lights, 4 objects, 5 rooms.
    const auto& chunks = json["chunks"];
    EXPECT_EQ(chunks[1]["groupCount"].GetUint(), 6u);  // 1, 2, door, pane, open door, crate
    EXPECT_EQ(chunks[2]["portalCount"].GetUint(), 1u);
    EXPECT_EQ(chunks[3]["lightCount"].GetUint(), 1u);
    EXPECT_EQ(chunks[4]["objectCount"].GetUint(), 8u);
    EXPECT_EQ(chunks[5]["roomCount"].GetUint(), 2u);
    // The door reads back changed from its node: door_1 becomes 1_door, the model paths lose their
    // folder and capitals, and the axis y becomes 1.
    const auto& door = chunks[4]["objects"][1];
    EXPECT_STREQ(door["header"]["name"].GetString(), "1_door");
    EXPECT_STREQ(door["model"].GetString(), "door.rob");
    EXPECT_STREQ(door["secondaryModel"].GetString(), "dooropen.rob");
    EXPECT_EQ(door["rotationAxis"].GetUint(), 1u);
    EXPECT_STREQ(door["panes"][0].GetString(), "1_doorglass0");
}

TEST_F(MapWriter, EveryPrefixOfAWrittenMapIsInvalid) {
    BuildLevel();
    const std::string bytes = Written();
    ASSERT_EQ(MapProblems(bytes), "");
    // The range starts at the empty file and stops one byte short of the whole, which is valid.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        ASSERT_FALSE(orvend::InspectMap(bytes.substr(0, size), false).Valid()) << size;
    }
}

TEST_F(MapWriter, SingleCorruptionsAreReportedAtTheirOffset) {
    BuildLevel();
    const std::string good = Written();
    const rapidjson::Document json = Inspected(good);
    const auto& chunks = json["chunks"];
    const auto at = [](const rapidjson::Value& v) {
        return static_cast<std::size_t>(v.GetUint64());
    };
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;  // written as 4 bytes
        const char* message;  // a fragment of the problem at offset
    };
    const std::size_t light = at(chunks[3]["lights"][0]["offset"]);
    const std::size_t door = at(chunks[4]["objects"][1]["bodyOffset"]);
    const std::size_t room = at(chunks[5]["rooms"][0]["header"]["offset"]);
    // Apart from the fixed byte 21, offsets come from the inspector's report on the good file, so
    // they follow changes to the level. The object list's code lies 4 bytes into its chunk, after
    // the size.
    const Case cases[] = {
        {"material chunk size", 21, 4, "MaterialList chunk size 4 does not match"},
        {"light body size", light, 88, "light 0 body size 88"},
        {"light type", at(chunks[3]["lights"][0]["bodyOffset"]), 7, "light type 7"},
        {"portal point count", at(chunks[2]["portals"][0]["bodyOffset"]), 2,
         "point count 2 is below 3"},
        {"door model count", door, 0, "model count is 0"},
        {"room kind", room, 13, "room 0 kind 13"},
        {"object list code", at(chunks[4]["offset"]) + 4, 99, "ObjectList chunk code 99"},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        // Four bytes replace four bytes, so nothing after them moves. Starting from a fresh copy
        // keeps it to one corruption per case.
        bad.replace(c.offset, 4, Bytes().U32(c.value).text);
        const orvend::InspectionResult result = orvend::InspectMap(bad, false);
        ASSERT_FALSE(result.Valid()) << c.what;
        bool found = false;
        // One corruption may cause several problems; only those with the expected text must carry
        // the corrupted offset.
        for (const orvend::InspectionProblem& problem : result.problems) {
            if (problem.message.find(c.message) != std::string::npos) {
                found = true;
                EXPECT_EQ(problem.offset, c.offset) << c.what << ": " << problem.message;
            }
        }
        EXPECT_TRUE(found) << c.what << "\n" << MapProblems(bad);
    }
}

TEST_F(MapWriter, PanesAndRoomsMustNameWhatTheFileHolds) {
    BuildLevel();
    const std::string good = Written();
    // Rename the glass object: the door's pane then names nothing.
    std::string bad = good;
    const std::string glass = Bytes().Text("1_doorglass0").text;
    const std::size_t pane = bad.find(glass);  // the group name comes first
    // The inner search finds the object's header and the outer one the name from there on. Should
    // the header be absent, the outer search starts at npos and yields npos, which the assertion
    // below catches.
    const std::size_t object =
        bad.find(glass, bad.find(Bytes().Header(20, 1, "1_doorglass0").text));
    ASSERT_NE(pane, std::string::npos);
    ASSERT_NE(object, std::string::npos);
    // Skipping the 4 length bytes changes the first character only, giving X_doorglass0 with its
    // length intact.
    bad[object + 4] = 'X';
    EXPECT_NE(MapProblems(bad).find("door pane \"1_doorglass0\" names no glass object"),
              std::string::npos)
        << MapProblems(bad);
}

}  // namespace
