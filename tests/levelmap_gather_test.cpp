// The gather: every node sorted into the map by its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levelmap_test_fixture.h"

namespace {

using levelmap::MapItem;
using levelmap_testing::AddBox;
using levelmap_testing::AddHelper;
using levelmap_testing::At;
using levelmap_testing::MemoryNode;
using scene_testing::AddEmptyNode;

// Tests build a whole node tree in memory, set names, transforms and property texts, call Gather
// once and then read the resulting map. Changes made to the tree after Gather would not be seen by
// these checks, so the order matters.
class MapGather : public levelmap_testing::MapTest {
protected:
    // Adds a unit box, under the scene root when no parent is given. The offset along x lets a
    // test tell from a position or a bound which of several boxes a result came from.
    MemoryNode* Box(const std::string& name, MemoryNode* parent = nullptr, float at = 0) {
        MemoryNode* node =
            AddBox(scene, parent != nullptr ? parent : scene.Root(), name, {0, 0, 0}, {1, 1, 1});
        node->transform = At(at, 0, 0);
        return node;
    }

    // Names come back in the order the map holds its groups, so comparing the vectors checks order
    // as well as membership.
    std::vector<std::string> GroupNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < map.groups.Count(); ++i)
            names.push_back(map.groups.GroupAt(i)->name.str());
        return names;
    }

    std::vector<std::string> ObjectNames() const {
        std::vector<std::string> names;
        for (const auto& object : map.objects) names.push_back(object->name.str());
        return names;
    }

    // Gives null both when no object has the name and when it has another type, so one null check
    // in a test covers both.
    template <typename T>
    T* ObjectNamed(const std::string& name) {
        MapItem* item = map.FindObject(host::CStr(name));
        return item != nullptr ? dynamic_cast<T*>(item) : nullptr;
    }
};

TEST_F(MapGather, NamesDecideEachNodesRole) {
    Box("_12");
    // Both room numbers come from the name. No node makes room 13, yet the portal is kept with
    // that number: the gather does not drop portals whose room is absent.
    levelmap_testing::AddPolygon(scene, scene.Root(), "p12_13",
                                 {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    scene.AddNode(scene.Root())->name = "Lightning";  // a light, by its prefix
    // The digits after the keyword do not stop the match, and the helper's position becomes the
    // scene centre.
    AddHelper(scene, scene.Root(), "SceneCenter01", At(5, 6, 7));
    Box("dyn_4");
    Gather();

    // The dyn has no model= and no origin helper: no group of its own.
    EXPECT_EQ(GroupNames(), std::vector<std::string>({"12"}));
    EXPECT_EQ(map.groups.GroupAt(0)->kind, 4);
    ASSERT_EQ(map.portals.size(), 1u);
    EXPECT_EQ(map.portals[0]->roomA, 12u);
    EXPECT_EQ(map.portals[0]->roomB, 13u);
    ASSERT_EQ(map.lights.size(), 1u);
    EXPECT_EQ(map.lights[0]->name.str(), "Lightning");
    EXPECT_TRUE(map.fixedCentre);
    EXPECT_EQ(map.sceneCentre, host::Point3(5, 6, 7));
    // Object names are put in the order number, underscore, keyword, so dyn_4 is stored as 4_dyn.
    EXPECT_EQ(ObjectNames(), std::vector<std::string>({"4_dyn"}));
    ASSERT_EQ(map.roomSet.rooms.size(), 1u);
    EXPECT_EQ(map.roomSet.rooms[0]->name.str(), "12");
}

TEST_F(MapGather, DontExportIsACaseSensitiveSubstringOfTheName) {
    // The match skips the whole branch, so _1 below it is never reached. The differently cased
    // name further down does not match, and its child _2 is gathered.
    MemoryNode* left = AddEmptyNode(scene, scene.Root(), "box_dontexport");
    Box("_1", left);
    MemoryNode* kept = AddEmptyNode(scene, scene.Root(), "DontExport_box");
    Box("_2", kept);
    Gather();
    EXPECT_EQ(GroupNames(), std::vector<std::string>({"2"}));
}

TEST_F(MapGather, LevelGeometryIsNamedByItsNumberAndNodesOfOneNumberShareTheGroup) {
    // The number after the underscore names the group: _7 and _007 both give 7, a bare underscore
    // gives 0, and the space in "_ 3" is skipped to give 3. Groups stand in the order their
    // numbers first appear.
    Box("_7", nullptr, 0);
    Box("_007", nullptr, 100);
    Box("_", nullptr, 200);
    Box("_ 3", nullptr, 300);
    Gather();
    EXPECT_EQ(GroupNames(), std::vector<std::string>({"7", "0", "3"}));

    // _007 adds its geometry to group 7 instead of being dropped, and the
    // room's one entry has a box over both.
    const geometry::GeometryGroup& seven = *map.groups.GroupAt(0);
    // A box has 12 triangles, so two make 24. The second box starts at x = 100 and is 1 wide,
    // which puts the shared bound at 101.
    EXPECT_EQ(seven.faces.Count(), 24);
    EXPECT_FLOAT_EQ(seven.boundsMax.x, 101.0f);
    const levelmap::Room& room = *map.roomSet.rooms[0];
    ASSERT_EQ(room.levelRefs.size(), 1u);
    ASSERT_EQ(room.levelRefs[0]->boxes.size(), 1u);
    EXPECT_FLOAT_EQ(room.levelRefs[0]->boxes[0].max.x, 101.0f);
    // Four nodes give three entries, since _7 and _007 share one.
    EXPECT_EQ(map.roomSet.levelEntries.size(), 3u);
}

TEST_F(MapGather, LevelGeometryTakesEffectMarkersButNotItsChildrenAsObjects) {
    MemoryNode* room = Box("_5");
    AddHelper(scene, room, "FxFire", At(1, 2, 3));
    // Markers are searched for at any depth below the geometry, not just among its direct
    // children. The marker's name is lowered and put behind the room's number, giving 5_fxsmoke.
    MemoryNode* deeper = AddEmptyNode(scene, room, "group");
    AddHelper(scene, deeper, "fxsmoke", At(4, 5, 6));
    AddHelper(scene, room, "fire_fx", At(0, 0, 0));  // not a prefix
    Box("door_9", room);                             // not gathered: inside level geometry
    Gather();

    std::vector<std::string> names = ObjectNames();
    EXPECT_EQ(names, std::vector<std::string>({"5_fxfire", "5_fxsmoke"}));
    auto* effect = ObjectNamed<levelmap::EffectObject>("5_fxsmoke");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->kind, 36);
    EXPECT_EQ(effect->transform[3], host::Point3(4, 5, 6));
    EXPECT_FALSE(effect->Query());
}

TEST_F(MapGather, KeywordsMakeTheirKindsWithTheirFlags) {
    struct Case {
        const char* node;
        const char* object;
        std::int32_t kind;
        std::uint32_t flags;
    };
    // Several nodes share a kind and differ by flag: adoor is a door with 0x4, rswitch a switch
    // with 0x10. Number and keyword may come in either order and in any case, as 14_DYN shows.
    // Without an underscore and number, as in Doorway, the whole lowered name is kept.
    const Case cases[] = {
        {"anim_1", "1_anim", 15, 0},         {"door_2", "2_door", 16, 0},
        {"adoor_3", "3_adoor", 16, 0x4},     {"dyn_4", "4_dyn", 14, 0},
        {"starget_5", "5_starget", 17, 0},   {"mtarget_6", "6_mtarget", 18, 0},
        {"switch_7", "7_switch", 19, 0},     {"rswitch_8", "8_rswitch", 19, 0x10},
        {"glass_9", "9_glass", 20, 0},       {"adtplate_10", "10_adtplate", 25, 0},
        {"rtplate_11", "11_rtplate", 33, 0}, {"tplate_12", "12_tplate", 21, 0},
        {"spawn_13", "13_spawn", 29, 0},     {"14_DYN", "14_dyn", 14, 0},
        {"Doorway", "doorway", 16, 0},
    };
    for (const Case& c : cases) Box(c.node);
    Gather();
    // Equal counts mean the nodes made one object apiece, which is what lets the loop pair them by
    // index.
    ASSERT_EQ(map.objects.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const MapItem& object = *map.objects[i];
        EXPECT_EQ(object.name.str(), cases[i].object) << cases[i].node;
        EXPECT_EQ(object.kind, cases[i].kind) << cases[i].node;
        // Flags exist on MapObject and the types derived from it; for other items this comparison
        // is skipped.
        if (const auto* mapObject = dynamic_cast<const levelmap::MapObject*>(&object)) {
            EXPECT_EQ(mapObject->objectFlags, cases[i].flags) << cases[i].node;
        }
    }
}

TEST_F(MapGather, NamesThatMakeNothingAreVisitedOrIgnored) {
    // Three outcomes are told apart by their children. A plain name is passed through, so _1 is
    // gathered. A leading digit without an underscore ends the branch, so _2 is lost. A number
    // with an unknown keyword makes no object but still lets the walk reach _3.
    MemoryNode* group = AddEmptyNode(scene, scene.Root(), "box");
    Box("_1", group);
    MemoryNode* ignored = AddEmptyNode(scene, scene.Root(), "12door");  // digit, no '_'
    Box("_2", ignored);
    MemoryNode* unknown = AddEmptyNode(scene, scene.Root(), "12_crate");  // no keyword
    Box("_3", unknown);
    Gather();
    EXPECT_EQ(GroupNames(), std::vector<std::string>({"1", "3"}));
    EXPECT_TRUE(map.objects.empty());
}

TEST_F(MapGather, BothSpellingsOfADoorBuildOneObjectAndTheSecondOverrides) {
    MemoryNode* first = Box("door_3");
    first->userProperties = "model=door.rob\r\nhitSound=glass";
    // Both spellings become 3_door, so this node finds the existing door instead of adding
    // another. Its properties name no model, so the first node's model has to survive, while its
    // own collision type is added.
    MemoryNode* second = Box("3_door", nullptr, 50);
    second->userProperties = "collisionType=oak";
    Gather();
    ASSERT_EQ(map.objects.size(), 1u);
    auto* door = ObjectNamed<levelmap::DoorObject>("3_door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->model.str(), "door.rob");
    EXPECT_EQ(door->collisionType.str(), "oak");
    EXPECT_EQ(door->transform[3], host::Point3(50, 0, 0)) << "built again from the second node";
}

TEST_F(MapGather, HashMarksTheSecondaryStateOfTheSameObject) {
    MemoryNode* closed = Box("door_3");
    closed->userProperties = "model=closed\r\noperatingSound=creak";
    AddHelper(scene, closed, "O", At(1, 0, 0));
    // The trailing # is not part of the object's name. The node fills the secondary fields of
    // 3_door and leaves the primary ones, such as the closed model, alone.
    MemoryNode* open = Box("door_3#", nullptr, 7);
    open->userProperties = "model=opened\r\ndestroyCatagory=heavy";
    AddHelper(scene, open, "O", At(2, 0, 0));
    Gather();

    ASSERT_EQ(map.objects.size(), 1u);
    auto* door = ObjectNamed<levelmap::DoorObject>("3_door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->model.str(), "closed");
    EXPECT_EQ(door->secondaryModel.str(), "opened");
    EXPECT_EQ(door->secondaryDestroyCatagory.str(), "heavy");
    // The position is that of the open state's helper, x = 2, and not the node's own x = 7.
    EXPECT_EQ(door->secondaryTransform[3], host::Point3(2, 0, 0));
    // Each state's geometry is a group of its model, recentred on its helper.
    EXPECT_EQ(GroupNames(), std::vector<std::string>({"closed", "opened"}));
    // Groups made from an object's model have kind 3, where level geometry has kind 4.
    EXPECT_EQ(map.groups.GroupAt(1)->kind, 3);
}

TEST_F(MapGather, DoorPanesBecomeGlassObjectsNumberedOnFromThePanesItHas) {
    MemoryNode* door = Box("door_3");
    Box("ExcludeGlass_left", door);
    MemoryNode* frame = AddEmptyNode(scene, door, "frame");
    Box("excludeglass_right", frame);
    // This second spelling reaches the same door, which already has panes 0 and 1, so its pane
    // becomes number 2. Starting again at 0 would reuse a name, and two panes would then share one
    // object and one geometry group.
    MemoryNode* again = Box("3_door");
    Box("excludeglassTop", again);
    Gather();

    auto* built = ObjectNamed<levelmap::DoorObject>("3_door");
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(built->panes.size(), 3u);
    EXPECT_EQ(built->panes[0].str(), "3_doorglass0");
    EXPECT_EQ(built->panes[2].str(), "3_doorglass2");
    for (const host::CStr& pane : built->panes) {
        auto* glass = ObjectNamed<levelmap::GlassObject>(pane.str());
        ASSERT_NE(glass, nullptr) << pane.str();
        ASSERT_NE(map.groups.FindGroup(pane), nullptr) << pane.str();
        // Twelve triangles are exactly one box. A pane whose group had merged with another's would
        // hold 24.
        EXPECT_EQ(map.groups.FindGroup(pane)->faces.Count(), 12)
            << "every pane keeps its own geometry";
    }
}

TEST_F(MapGather, HaloNodesShareOneCollection) {
    // The first halo node names the collection 1_halo. The second joins it although its number is
    // 2, and the third spells the collection's own name. No further object may appear, and the
    // entries keep their nodes' names and positions.
    AddHelper(scene, scene.Root(), "halo_1", At(1, 0, 0));
    AddHelper(scene, scene.Root(), "halo_2", At(2, 0, 0));
    AddHelper(scene, scene.Root(), "1_halo", At(3, 0, 0));  // finds the collection by name
    Gather();
    ASSERT_EQ(map.objects.size(), 1u);
    ASSERT_NE(map.halo, nullptr);
    EXPECT_EQ(map.halo->name.str(), "1_halo");
    ASSERT_EQ(map.halo->halos.size(), 3u);
    EXPECT_EQ(map.halo->halos[1].name.str(), "halo_2");
    EXPECT_EQ(map.halo->halos[1].position, host::Point3(2, 0, 0));
}

TEST_F(MapGather, TemplatesAndSpawnsReadTheirNodeAndStop) {
    MemoryNode* spawn = AddHelper(scene, scene.Root(), "spawn_1", At(4, 5, 6));
    Box("_9", spawn);  // children of a finished object are not visited
    MemoryNode* placed = AddHelper(scene, scene.Root(), "tplate_2", At(1, 1, 1));
    // The model value is kept as written, with its folder, backslashes and capitals.
    placed->userProperties = "model=C:\\Templates\\Barrel.tpl";
    Gather();
    EXPECT_TRUE(map.groups.Count() == 0);
    auto* spawnPoint = ObjectNamed<levelmap::SpawnPoint>("1_spawn");
    ASSERT_NE(spawnPoint, nullptr);
    EXPECT_EQ(spawnPoint->transform[3], host::Point3(4, 5, 6));
    auto* tplate = ObjectNamed<levelmap::TemplateObject>("2_tplate");
    ASSERT_NE(tplate, nullptr);
    EXPECT_EQ(tplate->model.str(), "C:\\Templates\\Barrel.tpl");
}

TEST_F(MapGather, CursorAlternatesOncePerNodeVisited) {
    // Three nodes are visited, so the cursor goes 106, 107 and back to 106. A node visited twice
    // or skipped would change the length of the list.
    Box("_1");
    AddEmptyNode(scene, scene.Root(), "group");
    Gather();
    // The root, _1 and group.
    EXPECT_EQ(platform_.cursors, std::vector<int>({106, 107, 106}));
}

// A function calling itself once per level could exhaust the stack at this depth. The tree makes
// three separate walks deep: the main one down to _1, the search for markers below level geometry,
// and the door's search for emitters and panes.
TEST_F(MapGather, HundredThousandDeepTreesAreWalkedWithoutRecursion) {
    // A chain of plain nodes with level geometry at its end, and a door over
    // a chain holding an emitter and a pane at the bottom.
    MemoryNode* node = scene.Root();
    for (int i = 0; i < 100000; ++i) node = AddEmptyNode(scene, node, "n");
    MemoryNode* level = Box("_1", node);
    MemoryNode* deep = level;
    for (int i = 0; i < 100000; ++i) deep = AddEmptyNode(scene, deep, "n");
    AddHelper(scene, deep, "fxDeep");

    MemoryNode* door = AddEmptyNode(scene, scene.Root(), "door_2");
    MemoryNode* below = door;
    for (int i = 0; i < 100000; ++i) below = AddEmptyNode(scene, below, "n");
    AddHelper(scene, below, "spark");
    Box("excludeglass", below);
    Gather();

    // Reaching the group proves the main walk got to the bottom; the marker's object proves the
    // same for the search below it.
    EXPECT_NE(map.groups.FindGroup(host::CStr("1")), nullptr);
    EXPECT_NE(map.FindObject(host::CStr("1_fxdeep")), nullptr);
    auto* built = ObjectNamed<levelmap::DoorObject>("2_door");
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->emitters.size(), 1u);
    EXPECT_EQ(built->panes.size(), 1u);
}

}  // namespace
