// Portals: their names, their polygons and the check against their rooms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "levelmap_test_fixture.h"
#include "resources/resource_ids.h"

namespace {

using levelmap_testing::AddBox;
using levelmap_testing::AddPolygon;
using levelmap_testing::MemoryNode;

// Feeds named polygon nodes to the map and checks which become portals, how their points are
// ordered, what the room check reports and which bytes are written. Single portals go in through
// AddPortal or BuildPortalPolygon; the room check first needs Gather, so that the rooms and
// portals of the whole scene are known.
class Portals : public levelmap_testing::MapTest {
protected:
    // A unit square in the plane z = 0 with its corners counterclockwise seen from +z. AddPolygon
    // splits it into the faces (0, 1, 2) and (0, 2, 3).
    MemoryNode* Quad(const std::string& name, float x = 0) {
        return AddPolygon(scene, scene.Root(), name,
                          {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
    }
};

TEST_F(Portals, NameGivesTheTwoRoomsOrNoPortal) {
    struct Case {
        const char* name;
        bool portal;
        std::uint32_t a, b;
    };
    // A name needs a p in either case, a first room number and an underscore after it. Missing
    // digits after the underscore give room 0, so "portal07_x" joins 7 and 0, whereas "p3" has no
    // underscore and is refused. A line break between the number and the underscore also refuses
    // the name.
    const Case cases[] = {
        {"p3_4", true, 3, 4},    {"P12_13", true, 12, 13}, {"portal07_x", true, 7, 0},
        {"pillar", false, 0, 0}, {"p3", false, 0, 0},      {"p3\n_4", false, 0, 0},
        {"p_3_4", true, 3, 4},
    };
    for (const Case& c : cases) {
        // AddPortal appends, so the list is emptied for each case; its size then tells whether
        // this name was accepted.
        map.portals.clear();
        map.AddPortal(Quad(c.name));
        ASSERT_EQ(map.portals.size(), c.portal ? 1u : 0u) << c.name;
        if (c.portal) {
            EXPECT_EQ(map.portals[0]->roomA, c.a) << c.name;
            EXPECT_EQ(map.portals[0]->roomB, c.b) << c.name;
        }
    }
}

TEST_F(Portals, QuadGivesFourPointsFacingLikeItsExportedFaces) {
    map.AddPortal(Quad("p3_4"));
    ASSERT_EQ(map.portals.size(), 1u);
    const levelmap::Portal& portal = *map.portals[0];
    EXPECT_EQ(portal.pointCount, 4);
    // Walking the corners as 3, 2, 1, 0 goes clockwise seen from +z, which is a turn about -z.
    EXPECT_TRUE(levelmap::IsConvexWinding(portal.points, portal.pointOrder, {0, 0, -1}));
    // The host's faces turn about +z; a node that does not mirror has them
    // reversed in the geometry list, and so has its portal.
    EXPECT_EQ(portal.pointOrder, std::vector<std::int32_t>({3, 2, 1, 0}));

    map.portals.clear();
    MemoryNode* mirrored = Quad("p3_4");
    // Negating one axis turns the node into a mirroring one, and the order then stays as the faces
    // have it, without the reversal.
    mirrored->transform.SetRow(0, host::Point3(-1, 0, 0));
    map.AddPortal(mirrored);
    EXPECT_EQ(map.portals[0]->pointOrder, std::vector<std::int32_t>({0, 1, 2, 3}));
}

TEST_F(Portals, VerticesAreOrderedIntoAConvexPolygonOrRefused) {
    struct Case {
        const char* what;
        std::vector<host::Point3> vertices;
        std::vector<host::MeshFace> faces;
        bool built;
        std::vector<std::int32_t> order;  // before the final reversal
    };
    using scene_testing::Face;
    // The expected orders start from the first face, and other vertices are placed between its
    // corners. In the pentagon, vertex 4 at (0.5, -0.5) lies below the edge from 0 to 1 and so
    // goes between them. A vertex on an edge is kept, even if no face uses it. The L shape fails
    // because its corner (1, 1) points inward, and a first face with its three corners on one line
    // gives no direction to turn about.
    const Case cases[] = {
        {"a pentagon whose last vertex belongs between the first two",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, -0.5f, 0}},
         {Face(0, 1, 2), Face(0, 2, 3), Face(0, 4, 1)},
         true,
         {0, 4, 1, 2, 3}},
        {"a vertex on an edge",
         {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 0, 0}},
         {Face(0, 1, 2)},
         true,
         {0, 3, 1, 2}},
        {"an L shape",
         {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}},
         {Face(0, 1, 2), Face(0, 2, 3), Face(0, 3, 4), Face(0, 4, 5)},
         false,
         {}},
        {"a degenerate first face",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}},
         {Face(0, 1, 2)},
         false,
         {}},
        {"no faces", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, false, {}},
    };
    for (const Case& c : cases) {
        MemoryNode* node =
            scene_testing::AddMeshNode(scene, scene.Root(), "p1_2", c.vertices, c.faces);
        node->transform.SetRow(0, host::Point3(-1, 0, 0));  // mirrored: no final reversal
        levelmap::Portal portal("p1_2", 1, 2);
        ASSERT_EQ(levelmap::BuildPortalPolygon(portal, node, run.context), c.built) << c.what;
        if (c.built) {
            EXPECT_EQ(portal.pointOrder, c.order) << c.what;
            // Mirrored in x, the first face turns about −z.
            EXPECT_TRUE(levelmap::IsConvexWinding(portal.points, portal.pointOrder, {0, 0, -1}))
                << c.what;
            // The same order must fail for the opposite normal, which shows that the check depends
            // on direction and not only on shape.
            EXPECT_FALSE(levelmap::IsConvexWinding(portal.points, portal.pointOrder, {0, 0, 1}))
                << c.what;
        }
    }
    // A node without a mesh is no portal either.
    MemoryNode* helper = levelmap_testing::AddHelper(scene, scene.Root(), "p1_2");
    levelmap::Portal portal("p1_2", 1, 2);
    EXPECT_FALSE(levelmap::BuildPortalPolygon(portal, helper, run.context));
}

TEST_F(Portals, CheckListsMissingRoomsAndPortalsOutsideTheirRoom) {
    AddBox(scene, scene.Root(), "_3", {0, 0, 0}, {10, 10, 10});
    AddBox(scene, scene.Root(), "_4", {10, 0, 0}, {20, 10, 10});
    // The rooms' bounds are 0..10 and 10..20 in x, 0..10 in y and z.
    AddPolygon(scene, scene.Root(), "p3_4",
               {{10, 2, 2}, {10, 4, 2}, {10, 4, 10.4f}, {10, 2, 10.4f}});
    AddPolygon(scene, scene.Root(), "p4_9",
               {{15, 2, 2}, {15, 4, 2}, {15, 4, 10.6f}, {15, 2, 10.6f}});
    // Rooms and portals both come from this walk of the scene, so it has to run before
    // CheckPortals can look up a room.
    Gather();
    map.CheckPortals();
    // p3_4 reaches 0.4 beyond its rooms in z and is accepted, while p4_9 reaches 0.6 beyond room 4
    // and is listed. Each of a portal's two rooms is checked separately, so p4_9 gives two lines.
    EXPECT_EQ(map.portalErrors, std::vector<std::string>({
                                    "Portal: p4_9 not contained in room 4",
                                    "Portal: p4_9 could not find room 9",
                                }));
    // All problems share one dialog, rather than one for each portal.
    ASSERT_EQ(platform_.dialogs.size(), 1u);
    EXPECT_EQ(platform_.dialogs[0].resourceId, IDD_PORTAL_ERRORS);
    EXPECT_EQ(platform_.dialogs[0].listEntries, map.portalErrors);
}

TEST_F(Portals, WithoutProblemsNoDialogIsShown) {
    AddBox(scene, scene.Root(), "_3", {0, 0, 0}, {10, 10, 10});
    AddPolygon(scene, scene.Root(), "p3_3", {{1, 1, 1}, {2, 1, 1}, {2, 2, 1}});
    Gather();
    map.CheckPortals();
    EXPECT_TRUE(map.portalErrors.empty());
    EXPECT_TRUE(platform_.dialogs.empty());
}

TEST_F(Portals, RecordHoldsThePointsInWindingOrderAndTheRooms) {
    map.AddPortal(Quad("p3_4"));
    std::ostringstream out(std::ios::binary);
    map.WritePortalList(out);
    // The points are written already sorted by pointOrder 3, 2, 1, 0, so the first is (0, 1, 0)
    // and no index list follows.
    const std::string body = levelmap_testing::Bytes()
                                 .U32(4)
                                 .Floats({0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0})
                                 .U32(3)
                                 .U32(4)
                                 .text;
    // The size stands before the header but counts only the body: 4 bytes for the point count, 48
    // for twelve floats and 8 for the two rooms make 60.
    const std::string expected = levelmap_testing::Bytes()
                                     .U32(1)
                                     .U32(static_cast<std::uint32_t>(body.size()))
                                     .Header(0, 1, "p3_4")
                                     .text +
                                 body;
    EXPECT_EQ(out.str(), expected);
}

}  // namespace
