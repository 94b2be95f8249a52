// Mesh extraction: positions, winding, normals and smoothing, texture
// coordinates, colours and materials of one node's render mesh, and the
// shared corner attributes. One file, as the cases share the mesh builders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "modelfile/modelfile.h"
#include "scene/scene.h"
#include "scene_test_fixture.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using geometry::VertexAttribute;
using host::Point3;
using scene::ExtractResult;
using scene_testing::AddEmptyNode;
using scene_testing::AddMeshNode;
using scene_testing::Face;
using scenereaders::MemoryMaterial;
using scenereaders::MemoryNode;

// 1/255 as a float, which takes a colour byte to the range 0 to 1. The tests compare colours
// exactly, so expected values are built as byte times this same constant.
constexpr float kScale = 0.003921569f;

// A closed unit box whose faces wind counter-clockwise seen from outside, so
// the host's order gives outward normals.
const std::vector<Point3> kBoxVertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                          {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// One side as its two triangles in host order, with the unit normal that points out of the box.
struct BoxSide {
    std::uint32_t a[3];
    std::uint32_t b[3];
    Point3 outward;
};
// BoxFaces emits two faces for each entry in this order, so faces 2s and 2s + 1 belong to side s;
// the tests rely on that when they compute f / 2.
const std::vector<BoxSide> kBoxSides = {
    {{0, 2, 1}, {0, 3, 2}, {0, 0, -1}}, {{4, 5, 6}, {4, 6, 7}, {0, 0, 1}},
    {{0, 1, 5}, {0, 5, 4}, {0, -1, 0}}, {{3, 7, 6}, {3, 6, 2}, {0, 1, 0}},
    {{0, 4, 7}, {0, 7, 3}, {-1, 0, 0}}, {{1, 2, 6}, {1, 6, 5}, {1, 0, 0}},
};

// Gives all twelve triangles the same smoothing mask, so a test chooses between a flat and a
// smooth box with one number.
std::vector<host::MeshFace> BoxFaces(std::uint32_t smoothing) {
    std::vector<host::MeshFace> faces;
    for (const BoxSide& side : kBoxSides) {
        faces.push_back(Face(side.a[0], side.a[1], side.a[2], smoothing));
        faces.push_back(Face(side.b[0], side.b[1], side.b[2], smoothing));
    }
    return faces;
}

// A zero component becomes −0, which still compares equal to 0.
Point3 Negated(const Point3& p) { return {-p.x, -p.y, -p.z}; }

// Goes from face corner to pool entry. Corners that share an attribute yield the same entry, so
// comparing values does not show whether they share; for that, compare the indices.
const VertexAttribute& CornerAttribute(const GeometryGroup& group, int face, int k) {
    return group.attributes[group.faces[face].attribute[k]];
}

// A vector, so that one EXPECT_EQ compares and prints all three components.
std::vector<float> Uvw(const VertexAttribute& a) { return {a.uvw[0], a.uvw[1], a.uvw[2]}; }
// An attribute holds just an index into the group's colour table, so the group it came from must
// be passed along.
std::vector<float> Rgb(const GeometryGroup& group, const VertexAttribute& a) {
    const geometry::CornerColour& c = group.colours[a.colour];
    return {c[0], c[1], c[2]};
}

// Calls to Extract add up in the one model and group of the fixture, which the tests on cursors
// and bounds want. Tests that loop over cases use a group of their own, so that no case sees the
// faces of the one before.
class MeshExtractionTest : public scene_testing::SceneTest {
protected:
    ExtractResult Extract(MemoryNode* node) { return scene::ExtractNodeMesh(model, group, node); }

    // In host order its normal is +z; under an identity transform the stored corners are 2, 1, 0
    // and the normal is −z.
    MemoryNode* Triangle(const std::string& name = "Tri") {
        return AddMeshNode(scene, scene.Root(), name, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                           {Face(0, 1, 2)});
    }

    // Has no map, so its corners are expected to take the diffuse colour.
    MemoryMaterial* Standard(const std::string& name, host::Colour diffuse) {
        MemoryMaterial* material = scene.AddMaterial(host::kStandardMaterialClassId);
        material->name = name.c_str();
        material->diffuse = diffuse;
        return material;
    }

    // The diffuse colour is 0.2 and not the 0.5 grey expected of textured corners, so a test can
    // tell which of the two was used. The bitmap class matters too: a map of another class does
    // not make a material textured.
    MemoryMaterial* Textured(const std::string& name) {
        MemoryMaterial* material = Standard(name, {0.2f, 0.2f, 0.2f});
        material->map = scene.AddTextureMap(host::kBitmapTextureClassId);
        material->map->file = "C:\\maps\\" + name + ".bmp";
        return material;
    }

    // A face's material id is its index in subs, and a null entry stands for an empty slot.
    MemoryMaterial* Multi(const std::string& name, std::vector<MemoryMaterial*> subs) {
        MemoryMaterial* material = scene.AddMaterial(host::kMultiMaterialClassId);
        material->name = name.c_str();
        material->subMaterials = std::move(subs);
        return material;
    }

    GeometryGroup group{"G"};
};

// Mask 1 alone means flat shading, so the normals keep the sides apart: 6 sides of 4 corners make
// 24 attributes, although the box has just 8 vertices.
TEST_F(MeshExtractionTest, FlatBoxSharesCornersOnlyWithinASide) {
    MemoryNode* box = AddMeshNode(scene, scene.Root(), "Box", kBoxVertices, BoxFaces(1));
    ASSERT_EQ(Extract(box), ExtractResult::Continue);

    ASSERT_EQ(group.faces.Count(), 12);
    EXPECT_EQ(group.attributes.Count(), 24) << "four corners a side";
    for (int f = 0; f < 12; ++f) {
        const GroupFace& face = group.faces[f];
        EXPECT_EQ(face.smoothingGroup, 0u) << "group 1 alone is stored as flat";
        // Reversed winding under an identity transform turns the normals in.
        EXPECT_EQ(face.normal, Negated(kBoxSides[static_cast<std::size_t>(f / 2)].outward)) << f;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(CornerAttribute(group, f, k).normal, face.normal) << f;
            EXPECT_EQ(CornerAttribute(group, f, k).position, group.vertices[face.vertex[k]]);
        }
    }
    // The two triangles of a side meet along its diagonal. On side 0 they are 0, 2, 1 and 0, 3, 2,
    // so the corners at 0 and 2 must use the same entries and the other two must not.
    for (int side = 0; side < 6; ++side) {
        std::set<std::int32_t> first(group.faces[2 * side].attribute,
                                     group.faces[2 * side].attribute + 3);
        int shared = 0;
        for (std::int32_t a : group.faces[2 * side + 1].attribute) {
            shared += static_cast<int>(first.count(a));
        }
        EXPECT_EQ(shared, 2) << "side " << side;
    }
}

// Uses mask 2, since 1 would be stored as flat. With every face smoothed, the corners at a vertex
// all get the same normal, and the 36 corners fall together into 8 attributes.
TEST_F(MeshExtractionTest, SmoothBoxHasOneAttributePerCorner) {
    MemoryNode* box = AddMeshNode(scene, scene.Root(), "Box", kBoxVertices, BoxFaces(2));
    ASSERT_EQ(Extract(box), ExtractResult::Continue);

    ASSERT_EQ(group.attributes.Count(), 8);
    for (int f = 0; f < group.faces.Count(); ++f) {
        EXPECT_EQ(group.faces[f].smoothingGroup, 2u);
        for (int k = 0; k < 3; ++k) {
            // Unweighted sum of the unit normals of every face at the vertex.
            const std::int32_t vertex = group.faces[f].vertex[k];
            // Recomputes the expected normal by brute force, in double precision. The sum counts
            // triangles, not sides: vertex 1 has one triangle on two of its sides and two on the
            // third, which gives (−2, 1, 1) before normalising.
            double sum[3] = {0, 0, 0};
            for (int g = 0; g < group.faces.Count(); ++g) {
                for (std::int32_t v : group.faces[g].vertex) {
                    if (v == vertex) {
                        for (int axis = 0; axis < 3; ++axis) {
                            sum[axis] += group.faces[g].normal[axis];
                        }
                    }
                }
            }
            const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            const VertexAttribute& attribute = CornerAttribute(group, f, k);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(attribute.normal[axis], sum[axis] / length, 1e-6)
                    << "face " << f << " corner " << k;
            }
        }
    }
    // Corner 0 touches two triangles of each of its three sides.
    const float third = 1.0f / std::sqrt(3.0f);
    // Host face 0 is 0, 2, 1 and is stored as 1, 2, 0, so its corner 2 is vertex 0. The inward
    // normals there add up to (2, 2, 2), hence three positive components.
    const VertexAttribute& origin = CornerAttribute(group, 0, 2);
    ASSERT_EQ(origin.position, Point3(0, 0, 0));
    EXPECT_FLOAT_EQ(origin.normal.x, third);
    EXPECT_FLOAT_EQ(origin.normal.y, third);
    EXPECT_FLOAT_EQ(origin.normal.z, third);
}

TEST_F(MeshExtractionTest, SmoothingNeedsACommonBitAndASharedVertex) {
    struct Case {
        std::uint32_t maskA;
        std::uint32_t maskB;
        bool smoothed;
    };
    // 6 and 2 have bit 2 in common. 1 alone is stored as 0, so 1 and 1 do not smooth, and neither
    // do 3 and 1, although the host masks share a bit.
    const std::vector<Case> cases = {
        {2, 2, true}, {6, 2, true}, {2, 4, false}, {1, 1, false}, {3, 1, false}, {0, 0, false},
    };
    for (const Case& c : cases) {
        GeometryGroup local("G");
        // Two triangles folded along the shared edge from vertex 0 to vertex 2.
        MemoryNode* fold =
            AddMeshNode(scene, scene.Root(), "Fold", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                        {Face(0, 1, 2, c.maskA), Face(0, 2, 3, c.maskB)});
        scene::ExtractNodeMesh(model, local, fold);

        ASSERT_EQ(local.faces.Count(), 2);
        // Of the six corners, the two pairs on the fold merge when they are smoothed, which leaves
        // 4. Unsmoothed, their normals differ and all 6 remain.
        EXPECT_EQ(local.attributes.Count(), c.smoothed ? 4 : 6) << c.maskA << "/" << c.maskB;
        // The stored normals are (0, 0, −1) and (−1, 0, 0). Their sum (−1, 0, −1) has length √2,
        // so x and z are both −1/√2.
        const float half = -1.0f / std::sqrt(2.0f);
        for (int f = 0; f < 2; ++f) {
            for (int k = 0; k < 3; ++k) {
                const std::int32_t vertex = local.faces[f].vertex[k];
                const Point3 normal = CornerAttribute(local, f, k).normal;
                // Vertices 1 and 3 belong to one face each, so they keep that face's normal even
                // in a smoothed pair.
                if (c.smoothed && (vertex == 0 || vertex == 2)) {
                    EXPECT_FLOAT_EQ(normal.x, half);
                    EXPECT_EQ(normal.y, 0.0f);
                    EXPECT_FLOAT_EQ(normal.z, half);
                } else {
                    EXPECT_EQ(normal, local.faces[f].normal) << c.maskA << "/" << c.maskB;
                }
            }
        }
    }
}

TEST_F(MeshExtractionTest, WindingFollowsTheNodeTransformOnly) {
    struct Case {
        const char* what;
        Point3 row0;
        std::int32_t coordinateSystem;
        bool hostOrder;
    };
    // Only the sign of the node's own transform decides: a negative determinant keeps the host's
    // order, anything else here reverses it. System 0 mirrors too, as it takes (x, y, z) to (y, z,
    // −x), yet it must not change the order.
    const std::vector<Case> cases = {
        {"identity", {1, 0, 0}, 2, false},
        {"mirrored in x", {-1, 0, 0}, 2, true},
        {"scaled by 3", {3, 0, 0}, 2, false},
        {"identity under a mirroring export system", {1, 0, 0}, 0, false},
        {"mirrored under a mirroring export system", {-1, 0, 0}, 3, true},
    };
    for (const Case& c : cases) {
        run.Options().coordinateSystem = c.coordinateSystem;
        GeometryGroup local("G");
        MemoryNode* node = Triangle();
        node->transform.SetRow(0, c.row0);
        scene::ExtractNodeMesh(model, local, node);

        ASSERT_EQ(local.faces.Count(), 1);
        const GroupFace& face = local.faces[0];
        const std::vector<std::int32_t> stored(face.vertex, face.vertex + 3);
        EXPECT_EQ(stored, c.hostOrder ? (std::vector<std::int32_t>{0, 1, 2})
                                      : (std::vector<std::int32_t>{2, 1, 0}))
            << c.what;
        // Computed from the stored positions in stored order, so the normal has to agree with the
        // final winding after the change of axes, whatever the system.
        const Point3 p0 = local.vertices[face.vertex[0]];
        const Point3 expected = host::Normalize(host::CrossProd(
            local.vertices[face.vertex[1]] - p0, local.vertices[face.vertex[2]] - p0));
        EXPECT_EQ(face.normal, expected) << c.what;
    }
}

// Two nodes go into one group, one after the other, to show that vertices, faces and mesh numbers
// continue where the first node stopped and that the bounds only grow.
TEST_F(MeshExtractionTest, PositionsGoToWorldAndExportAxesAndWidenBounds) {
    run.Options().coordinateSystem = 0;
    MemoryNode* first = AddMeshNode(scene, scene.Root(), "First",
                                    {{1, 2, 3}, {-1, 5, 0}, {0, 0, -4}}, {Face(0, 1, 2, 3)});
    // Row 3 is the translation, so each x moves up by 10 before the axes are exchanged.
    first->transform.SetRow(3, Point3(10, 0, 0));
    MemoryNode* second = AddMeshNode(scene, scene.Root(), "Second",
                                     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face(0, 1, 2, 1)});

    ASSERT_EQ(Extract(first), ExtractResult::Continue);
    // World (11, 2, 3), (9, 5, 0), (10, 0, −4) as (y, z, −x).
    ASSERT_EQ(group.vertices.Count(), 3);
    EXPECT_EQ(group.vertices[0], Point3(2, 3, -11));
    EXPECT_EQ(group.vertices[1], Point3(5, 0, -9));
    EXPECT_EQ(group.vertices[2], Point3(0, -4, -10));
    EXPECT_EQ(group.boundsMin, Point3(0, -4, -11));
    EXPECT_EQ(group.boundsMax, Point3(5, 3, -9));

    ASSERT_EQ(Extract(second), ExtractResult::Continue);
    // Three vertices from each node, with nothing welded during extraction.
    EXPECT_EQ(group.vertexCursor, 6);
    EXPECT_EQ(group.faceCursor, 2);
    EXPECT_EQ(group.meshCounter, 2);
    EXPECT_EQ(group.boundsMin, Point3(0, -4, -11));
    // The second node's corners are (0, 0, 0), (0, 0, −1) and (1, 0, 0) in export axes. Only the
    // upper z bound moves, from −9 to 0.
    EXPECT_EQ(group.boundsMax, Point3(5, 3, 0));

    const GroupFace& a = group.faces[0];
    const GroupFace& b = group.faces[1];
    EXPECT_EQ(a.meshNumber, 0);
    EXPECT_EQ(b.meshNumber, 1);
    // A mask that has other bits besides 1 is kept whole; 1 alone becomes 0.
    EXPECT_EQ(a.smoothingGroup, 3u);
    EXPECT_EQ(b.smoothingGroup, 0u);
    // Host corners 0, 1, 2 are offset by the three vertices already present and then reversed: 5,
    // 4, 3.
    EXPECT_EQ((std::vector<std::int32_t>(b.vertex, b.vertex + 3)),
              (std::vector<std::int32_t>{5, 4, 3}));
    ASSERT_EQ(group.faceSets.Count(), 1);
    EXPECT_EQ(a.faceSet, 0);
    EXPECT_EQ(b.faceSet, 0);
    EXPECT_EQ(
        (std::vector<std::int32_t>(group.faceSets[0].faces.begin(), group.faceSets[0].faces.end())),
        (std::vector<std::int32_t>{0, 1}));
}

TEST_F(MeshExtractionTest, ZeroAreaFaceIsDroppedLoggedAndItsSlotReused) {
    // Four host faces, of which the middle two have no area. The last one must move into the slot
    // of the first dropped face and bring none of that face's data with it.
    MemoryNode* node =
        AddMeshNode(scene, scene.Root(), "Wall Piece", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}},
                    {Face(0, 1, 2, 0, 0), Face(0, 0, 1, 0, 1),  // two equal corners
                     Face(0, 1, 3, 0, 1),                       // three corners on a line
                     Face(1, 3, 2, 0, 2)});
    // Each texture vertex has its own u, so the u of a stored corner tells which host face and
    // corner it came from.
    node->object->mesh.textureVertices = {{0.0f, 0, 0}, {0.1f, 0, 0}, {0.2f, 0, 0}, {0.3f, 0, 0},
                                          {0.4f, 0, 0}, {0.5f, 0, 0}, {0.6f, 0, 0}, {0.7f, 0, 0}};
    node->object->mesh.textureFaces = {{{0, 1, 2}}, {{3, 3, 3}}, {{4, 4, 4}}, {{5, 6, 7}}};
    // The dropped faces use B and the last face uses C, so a material left over from a dropped
    // face would show.
    node->material = Multi("Mix", {Standard("A", {0.1f, 0, 0}), Standard("B", {0.2f, 0, 0}),
                                   Standard("C", {0.3f, 0, 0})});

    ASSERT_EQ(Extract(node), ExtractResult::Continue);
    ASSERT_EQ(group.faces.Count(), 2);
    EXPECT_EQ(group.faceCursor, 2);
    EXPECT_EQ(group.meshCounter, 1);
    EXPECT_EQ(
        (std::vector<std::int32_t>(group.faceSets[0].faces.begin(), group.faceSets[0].faces.end())),
        (std::vector<std::int32_t>{0, 1}));
    // One line for each dropped face, with the node's name.
    EXPECT_EQ(platform_.logLines,
              (std::vector<std::string>{"Invalid FACE in GROUP  Wall Piece\n",
                                        "Invalid FACE in GROUP  Wall Piece\n"}));

    // The second kept face is host face 3, with its own material and texture
    // corners (reversed with its vertices).
    const GroupFace& kept = group.faces[1];
    // Host corners 1, 3, 2 reversed.
    EXPECT_EQ((std::vector<std::int32_t>(kept.vertex, kept.vertex + 3)),
              (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(kept.material, model.materialTable.FindByName("C"));
    EXPECT_EQ(kept.meshNumber, 0);
    EXPECT_EQ(kept.faceSet, 0);
    // Host face 3 has texture corners 5, 6, 7, that is 0.5, 0.6 and 0.7, and these are reversed
    // along with the vertices.
    EXPECT_EQ(CornerAttribute(group, 1, 0).uvw[0], 0.7f);
    EXPECT_EQ(CornerAttribute(group, 1, 1).uvw[0], 0.6f);
    EXPECT_EQ(CornerAttribute(group, 1, 2).uvw[0], 0.5f);
    EXPECT_EQ(Rgb(group, CornerAttribute(group, 1, 0))[0], 0.3f);
}

// Dropping every face is not an error: the node still uses up a mesh number and its three vertices
// and still opens a face set, which stays empty.
TEST_F(MeshExtractionTest, NodeOfOnlyDegenerateFacesStillCountsAsAMesh) {
    MemoryNode* node = AddMeshNode(scene, scene.Root(), "Flat", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                                   {Face(0, 1, 2), Face(2, 2, 2)});

    EXPECT_EQ(Extract(node), ExtractResult::Continue);
    EXPECT_EQ(group.faces.Count(), 0);
    EXPECT_EQ(group.faceCursor, 0);
    EXPECT_EQ(group.meshCounter, 1);
    EXPECT_EQ(group.vertexCursor, 3);
    ASSERT_EQ(group.faceSets.Count(), 1);
    EXPECT_EQ(group.faceSets[0].faces.Count(), 0);
    EXPECT_EQ(platform_.logLines.size(), 2u);

    // The next node starts cleanly at face 0.
    ASSERT_EQ(Extract(Triangle()), ExtractResult::Continue);
    ASSERT_EQ(group.faces.Count(), 1);
    EXPECT_EQ(group.faces[0].meshNumber, 1);
    // Three vertices of the flat node come first, and the reversed triangle starts with its host
    // corner 2, so 3 + 2.
    EXPECT_EQ(group.faces[0].vertex[0], 5);
}

// Each face has its own triangle, so corners never share an attribute across
// faces and each keeps its own colour.
TEST_F(MeshExtractionTest, CornerColoursFollowTheMaterial) {
    // One face of a case: the material id it is given, and the table entry and corner colour it
    // must end up with.
    struct Expected {
        std::uint16_t materialId;
        const char* materialName;  // null: no material (−1)
        std::vector<float> rgb;
    };
    struct Case {
        const char* what;
        // A function, so that the material is made when its case runs and not while the table is
        // being built.
        std::function<MemoryMaterial*()> material;
        std::vector<Expected> faces;
    };
    // The host packs red in the lowest byte: 0x00FF8040 is red 0x40, green 0x80, blue 0xFF.
    const std::vector<float> wire = {0x40 * kScale, 0x80 * kScale, 0xFF * kScale};
    const std::vector<float> grey = {0.5f, 0.5f, 0.5f};
    // The colour table's default entry, which lies outside the 0 to 1 range of the other colours.
    // It is expected where a multi-material has nothing for the face's id.
    const std::vector<float> unset = {128.0f, 128.0f, 128.0f};
    const std::vector<Case> cases = {
        {"no material", [] { return nullptr; }, {{0, nullptr, wire}, {3, nullptr, wire}}},
        {"another material class",
         [&] {
             return scene.AddMaterial(host::ClassId{0x100, 0});
         },
         {{0, nullptr, wire}}},
        {"standard",
         [&] {
             return Standard("Plain", {0.2f, 0.4f, 0.6f});
         },
         {{0, "Plain", {0.2f, 0.4f, 0.6f}}, {7, "Plain", {0.2f, 0.4f, 0.6f}}}},
        {"textured standard", [&] { return Textured("Wall"); }, {{0, "Wall", grey}}},
        {"multi without textures",
         [&] {
             // Ids 5 and 3 lie past the three slots and must yield no material. Wrapping them
             // would give S2 and S0 instead, which the expected names would catch.
             return Multi("Mix",
                          {Standard("S0", {0.1f, 0.1f, 0.1f}), Standard("S1", {0.3f, 0.2f, 0.1f}),
                           Standard("S2", {0.9f, 0.9f, 0.9f})});
         },
         {{1, "S1", {0.3f, 0.2f, 0.1f}},
          {5, nullptr, unset},
          {3, nullptr, unset},
          {1, "S1", {0.3f, 0.2f, 0.1f}},
          {2, "S2", {0.9f, 0.9f, 0.9f}}}},
        {"multi with an empty slot",
         [&] {
             // An empty slot behaves like an id out of range, and the slot next to it is not
             // affected.
             return Multi("Gap", {Standard("G0", {0.1f, 0.1f, 0.1f}), nullptr});
         },
         {{1, nullptr, unset}, {0, "G0", {0.1f, 0.1f, 0.1f}}}},
        {"multi with one textured slot",
         [&] {
             // One textured slot makes the whole material count as textured: T1 has no map but its
             // corners are grey, and so are those of id 4, which has no slot at all.
             return Multi("Some", {Textured("Brick"), Standard("T1", {0.3f, 0.2f, 0.1f})});
         },
         {{1, "T1", grey}, {4, nullptr, grey}}},
    };
    for (const Case& c : cases) {
        // A fresh model and group for each case, so that material indices and the colour count owe
        // nothing to earlier cases.
        modelfile::Model fresh(run.context);
        GeometryGroup local("G");
        std::vector<Point3> vertices;
        std::vector<host::MeshFace> faces;
        for (const Expected& e : c.faces) {
            // The vertex count doubles as the x offset. Triangles start at 0, 3, 6 and are one
            // unit wide, which keeps their corners far outside the attribute tolerance.
            const auto at = static_cast<float>(vertices.size());
            vertices.insert(vertices.end(), {{at, 0, 0}, {at + 1, 0, 0}, {at, 1, 0}});
            // Taken after the insertion, hence the minus 3.
            const auto first = static_cast<std::uint32_t>(vertices.size() - 3);
            faces.push_back(Face(first, first + 1, first + 2, 0, e.materialId));
        }
        MemoryNode* node = AddMeshNode(scene, scene.Root(), c.what, vertices, faces);
        node->wireColour = 0x00FF8040;
        node->material = c.material();
        scene::ExtractNodeMesh(fresh, local, node);

        ASSERT_EQ(local.faces.Count(), static_cast<int>(c.faces.size())) << c.what;
        for (int f = 0; f < local.faces.Count(); ++f) {
            const Expected& e = c.faces[static_cast<std::size_t>(f)];
            const std::int32_t material =
                e.materialName != nullptr ? fresh.materialTable.FindByName(e.materialName) : -1;
            EXPECT_EQ(local.faces[f].material, material) << c.what << " face " << f;
            for (int k = 0; k < 3; ++k) {
                const VertexAttribute& attribute = CornerAttribute(local, f, k);
                EXPECT_EQ(attribute.material, material) << c.what;
                EXPECT_EQ(Rgb(local, attribute), e.rgb) << c.what << " face " << f;
            }
        }
        // The table holds each colour once, the default first.
        std::set<std::vector<float>> distinct = {unset};
        for (const Expected& e : c.faces) {
            distinct.insert(e.rgb);
        }
        EXPECT_EQ(local.colours.Count(), static_cast<std::int32_t>(distinct.size())) << c.what;
    }
}

// The wire colour is read per node, not once per group. The third node repeats the first one's
// colour, to show that the table reuses an entry.
TEST_F(MeshExtractionTest, NodesOfOneGroupKeepTheirOwnWireColours) {
    const std::uint32_t wires[] = {0x00FF8040, 0x00102030, 0x00FF8040};
    for (const std::uint32_t wire : wires) {
        // Read before the node adds its own three vertices, so the triangles stand at x = 0, 3 and
        // 6 and share no attributes.
        const auto at = static_cast<float>(group.vertices.Count());
        MemoryNode* node =
            AddMeshNode(scene, scene.Root(), "Wire", {{at, 0, 0}, {at + 1, 0, 0}, {at, 1, 0}},
                        {Face(0, 1, 2, 0)});
        node->wireColour = wire;
        ASSERT_EQ(Extract(node), ExtractResult::Continue);
    }
    ASSERT_EQ(group.faces.Count(), 3);
    const std::vector<float> first = {0x40 * kScale, 0x80 * kScale, 0xFF * kScale};
    const std::vector<float> second = {0x30 * kScale, 0x20 * kScale, 0x10 * kScale};
    EXPECT_EQ(Rgb(group, CornerAttribute(group, 0, 0)), first);
    EXPECT_EQ(Rgb(group, CornerAttribute(group, 1, 2)), second);
    EXPECT_EQ(Rgb(group, CornerAttribute(group, 2, 1)), first);
    EXPECT_EQ(CornerAttribute(group, 2, 1).colour, CornerAttribute(group, 0, 0).colour);
    // The default and two wire colours; the repeated one adds nothing.
    EXPECT_EQ(group.colours.Count(), 3);
}

TEST_F(MeshExtractionTest, TextureCoordinatesTakeMaterialTransformThenConvention) {
    struct Case {
        const char* what;
        bool textureVertices;
        // 0: none, 1: textured with a transform, 2: a non-bitmap map with a
        // transform (untextured, but the transform still counts).
        int material;
        std::int32_t convention;
        std::vector<float> uvw;
    };
    // The input is (0.25, 0.5, 0.75), and the transform moves it by (1, 2, 0) to (1.25, 2.5,
    // 0.75). Inverting is a plain change of sign, not 1 − v. It must come second: done first, u
    // would end at −0.25 + 1 = 0.75 and not −1.25.
    const std::vector<Case> cases = {
        {"no material, host convention", true, 0, 3, {0.25f, 0.5f, 0.75f}},
        {"no material, v inverted", true, 0, 0, {0.25f, -0.5f, 0.75f}},
        {"textured, u and v inverted", true, 1, 2, {-1.25f, -2.5f, 0.75f}},
        {"other map's transform", true, 2, 1, {-1.25f, 2.5f, 0.75f}},
        {"no texture vertices", false, 1, 0, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        run.Options().textureCoordinates = c.convention;
        modelfile::Model fresh(run.context);
        GeometryGroup local("G");
        MemoryNode* node = Triangle(c.what);
        if (c.textureVertices) {
            // All three corners use the one texture vertex, so the reversed winding has no effect
            // on this test.
            node->object->mesh.textureVertices = {{0.25f, 0.5f, 0.75f}};
            node->object->mesh.textureFaces = {{{0, 0, 0}}};
        }
        if (c.material != 0) {
            MemoryMaterial* material = c.material == 1 ? Textured("Wall") : Standard("Plain", {});
            if (c.material == 2) {
                // Replaces no bitmap but sets a map of an unrelated class, whose transform must
                // still be applied.
                material->map = scene.AddTextureMap(host::ClassId{0x999, 0});
            }
            material->map->hasTransform = true;
            material->map->transform.SetRow(3, Point3(1, 2, 0));
            node->material = material;
        }
        scene::ExtractNodeMesh(fresh, local, node);

        ASSERT_EQ(local.faces.Count(), 1) << c.what;
        for (int k = 0; k < 3; ++k) {
            const VertexAttribute& attribute = CornerAttribute(local, 0, k);
            EXPECT_EQ(Uvw(attribute), c.uvw) << c.what;
            if (!c.textureVertices) {
                // Inverting would have made the zero negative.
                EXPECT_FALSE(std::signbit(attribute.uvw[1]));
            }
        }
    }
}

// Vertices and texture corners must be reversed together or not at all, or the texture would be
// attached to the wrong corners. The mirrored node keeps the host's order for both.
TEST_F(MeshExtractionTest, TextureCornersFollowTheWinding) {
    for (const bool mirrored : {false, true}) {
        GeometryGroup local("G");
        MemoryNode* node = Triangle();
        node->transform.SetRow(0, Point3(mirrored ? -1.0f : 1.0f, 0, 0));
        node->object->mesh.textureVertices = {{0.1f, 0, 0}, {0.2f, 0, 0}, {0.3f, 0, 0}};
        node->object->mesh.textureFaces = {{{0, 1, 2}}};
        scene::ExtractNodeMesh(model, local, node);

        const std::vector<float> expected =
            mirrored ? std::vector<float>{0.1f, 0.2f, 0.3f} : std::vector<float>{0.3f, 0.2f, 0.1f};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(CornerAttribute(local, 0, k).uvw[0], expected[static_cast<std::size_t>(k)])
                << (mirrored ? "mirrored" : "plain") << " corner " << k;
        }
    }
}

// The second triangle is the first one moved along x. The normals, texture coordinates and
// material agree, so the position alone decides between 3 and 6 attributes.
TEST_F(MeshExtractionTest, CornersWithinTheToleranceShareAnAttribute) {
    for (const float offset : {0.005f, 0.015f}) {
        GeometryGroup local("G");
        MemoryNode* node = AddMeshNode(
            scene, scene.Root(), "Pair",
            {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {offset, 0, 0}, {1 + offset, 0, 0}, {offset, 1, 0}},
            {Face(0, 1, 2), Face(3, 4, 5)});
        scene::ExtractNodeMesh(model, local, node);
        EXPECT_EQ(local.attributes.Count(), offset < 0.01f ? 3 : 6) << offset;
        // Both faces are reversed alike, so corner 0 of one lies beside corner 0 of the other.
        EXPECT_EQ(local.faces[1].attribute[0] == local.faces[0].attribute[0], offset < 0.01f);
    }
}

TEST(MeshExtractionAttributes, FindOrAddMatchesByTolerancePerField) {
    VertexAttribute base;
    base.normal = {0, 0, 1};
    base.uvw[0] = 0.5f;
    base.uvw[1] = 0.5f;
    base.position = {1, 2, 3};
    base.material = 0;

    struct Case {
        const char* what;
        std::function<void(VertexAttribute&)> change;
        bool shared;
    };
    // Each case changes one field of base, on either side of the 0.01 limit. The material has no
    // tolerance, and the colour is expected to be ignored.
    const std::vector<Case> cases = {
        {"same", [](VertexAttribute&) {}, true},
        {"position 0.005 off", [](VertexAttribute& a) { a.position.x += 0.005f; }, true},
        {"position 0.015 off", [](VertexAttribute& a) { a.position.x += 0.015f; }, false},
        {"position 0.009 off on z", [](VertexAttribute& a) { a.position.z -= 0.009f; }, true},
        {"normal 0.009 off", [](VertexAttribute& a) { a.normal.y = 0.009f; }, true},
        {"normal 0.02 off", [](VertexAttribute& a) { a.normal.z = 0.98f; }, false},
        {"w 0.011 off", [](VertexAttribute& a) { a.uvw[2] = 0.011f; }, false},
        {"u 0.001 off", [](VertexAttribute& a) { a.uvw[0] = 0.501f; }, true},
        {"other material", [](VertexAttribute& a) { a.material = 1; }, false},
        {"no material", [](VertexAttribute& a) { a.material = -1; }, false},
        {"other colour", [](VertexAttribute& a) { a.colour = 1; }, true},
    };
    for (const Case& c : cases) {
        GeometryGroup group("G");
        // The default already holds index 0, so a new colour gets 1. This makes the index used by
        // the "other colour" case a real entry.
        ASSERT_EQ(group.colours.IndexOf({0.0f, 128.0f, 128.0f}), 1);
        // An empty pool has nothing to match, so base is stored at 0 and the candidate then meets
        // exactly one entry.
        ASSERT_EQ(scene::FindOrAddAttribute(group, base), 0);
        VertexAttribute candidate = base;
        c.change(candidate);
        EXPECT_EQ(scene::FindOrAddAttribute(group, candidate), c.shared ? 0 : 1) << c.what;
        EXPECT_EQ(group.attributes.Count(), c.shared ? 1 : 2) << c.what;
        EXPECT_EQ(group.attributes[0].colour, geometry::ColourTable::kDefault)
            << "the first stored colour stays";
    }
}

TEST(MeshExtractionAttributes, FindOrAddReturnsLowestMatchAndStoresTheCandidate) {
    GeometryGroup group("G");
    const std::int32_t red = group.colours.IndexOf({255.0f, 0.0f, 0.0f});
    VertexAttribute a;
    a.material = 3;
    VertexAttribute nearby = a;
    nearby.position.x = 0.009f;
    EXPECT_EQ(scene::FindOrAddAttribute(group, a), 0);
    // Matches a but is added directly, as a later clean-up could leave it.
    group.attributes.GetAt(1) = nearby;

    VertexAttribute between = a;
    // 0.005 from the first entry and 0.004 from the second. Both match, and the lower index must
    // win over the closer one.
    between.position.x = 0.005f;
    between.colour = red;
    EXPECT_EQ(scene::FindOrAddAttribute(group, between), 0);

    VertexAttribute past = a;
    // 0.0185 from the first entry but 0.0095 from the second, so the search has to go on past a
    // failed match.
    past.position.x = 0.0185f;
    past.colour = red;
    EXPECT_EQ(scene::FindOrAddAttribute(group, past), 1) << "only the second is close enough";
    VertexAttribute distant = a;
    distant.position.x = 1.0f;
    distant.colour = red;
    EXPECT_EQ(scene::FindOrAddAttribute(group, distant), 2);
    // The two red candidates that matched left no trace of their colour. Only the one stored as a
    // new entry brought red into the pool.
    EXPECT_EQ(group.attributes[1].colour, geometry::ColourTable::kDefault);
    EXPECT_EQ(group.attributes[2].colour, red);
    EXPECT_EQ(group.attributes[2].position.x, 1.0f);
}

// Nodes of one static set share a face list, but each node smooths over its
// own faces and vertices only.
TEST_F(MeshExtractionTest, SmoothingStaysWithinANodeOfAStaticSet) {
    // Both triangles have mask 2 and share the positions (0, 0, 0) and (0, 1, 0), so only the
    // division by node keeps their normals apart. The whole scene is converted here, since the
    // grouping under static_house happens there.
    MemoryNode* house = AddEmptyNode(scene, scene.Root(), "static_house");
    AddMeshNode(scene, house, "Floor", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face(0, 1, 2, 2)});
    AddMeshNode(scene, house, "Wall", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {Face(0, 1, 2, 2)});
    model.ConvertScene(scene.Root());

    const GeometryGroup& converted = OnlyGroup();
    ASSERT_EQ(converted.faceSets.Count(), 1);
    ASSERT_EQ(converted.faceSets[0].faces.Count(), 2);
    // Three corners for each node; along the common edge the face normals differ, so nothing is
    // shared.
    EXPECT_EQ(converted.attributes.Count(), 6);
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(CornerAttribute(converted, f, k).normal, converted.faces[f].normal);
        }
    }
}

// An object that hands out a fresh mesh per request and counts deletions.
class HandingObject : public host::EvaluatedObject {
public:
    // Counts in its destructor through a pointer, so the counter must outlive the mesh.
    class CountedMesh : public host::RenderMesh {
    public:
        explicit CountedMesh(int* deleted) : deleted_(deleted) {}
        ~CountedMesh() override { ++*deleted_; }

    private:
        int* deleted_;
    };

    host::ClassId ClassID() const override { return host::kTriObjectClassId; }
    bool CanConvertToType(host::ClassId target) const override {
        return target == host::kTriObjectClassId;
    }
    host::RenderMesh* GetRenderMesh(host::TimeValue t, host::SceneNode*, host::View& view,
                                    bool& needDelete) override {
        // The view is only borrowed for the call, so what the test wants to know is copied out of
        // it here.
        time = t;
        screenWidth = view.screenWidth;
        screenHeight = view.screenHeight;
        worldToView = view.worldToView;
        projectionType = view.projectionType;
        // The three coordinates differ, so a swapped or dropped one shows in the result.
        projected = view.ViewToScreen(Point3(3, 4, 5));
        // True hands the mesh to the caller, who must delete it; false means that the object still
        // owns it.
        needDelete = handOver;
        auto* mesh = new CountedMesh(&deleted);
        if (withFaces) {
            mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            mesh->faces = {Face(0, 1, 2)};
        }
        // Without the hand-over, kept owns the mesh and the returned pointer is merely lent.
        if (!handOver) {
            kept.reset(mesh);
        }
        return mesh;
    }
    bool EvalLightState(host::TimeValue, host::LightState&) const override { return false; }

    bool handOver = true;
    bool withFaces = true;
    int deleted = 0;
    // Declared after deleted and therefore destroyed before it, so a mesh that is still held can
    // raise the counter safely to the end.
    std::unique_ptr<host::RenderMesh> kept;

    // These start with values the test does not expect, such as −1 for the time and 0 for the
    // projection type, so an object that was never asked fails the checks.
    host::TimeValue time = -1;
    float screenWidth = 0;
    float screenHeight = 0;
    host::Matrix3 worldToView;
    int projectionType = 0;
    Point3 projected;
};

// A node with nothing but an object of the test's choosing.
class StubNode : public host::SceneNode {
public:
    // The node borrows the object, which has to outlive it.
    explicit StubNode(host::EvaluatedObject* object) : object_(object) {}
    const char* Name() const override { return "Stub"; }
    int ChildCount() const override { return 0; }
    host::SceneNode* Child(int) const override { return nullptr; }
    host::EvaluatedObject* EvaluateWorldState(host::TimeValue) override { return object_; }
    host::Matrix3 ObjectToWorld(host::TimeValue) const override { return host::Matrix3(); }
    std::uint32_t WireColour() const override { return 0; }
    void UserPropertyText(host::CStr& text) const override { text = ""; }
    host::HostMaterial* Material() const override { return nullptr; }

private:
    host::EvaluatedObject* object_;
};

TEST_F(MeshExtractionTest, RenderMeshIsDeletedExactlyWhenTheHostSaysSo) {
    struct Case {
        bool handOver;
        bool withFaces;
        ExtractResult result;
    };
    // Covers both owners with a usable and an empty mesh. An empty one ends the extraction early
    // with Stop, and that path must release a mesh it was handed as well.
    for (const Case& c : std::vector<Case>{{true, true, ExtractResult::Continue},
                                           {true, false, ExtractResult::Stop},
                                           {false, true, ExtractResult::Continue},
                                           {false, false, ExtractResult::Stop}}) {
        HandingObject object;
        object.handOver = c.handOver;
        object.withFaces = c.withFaces;
        StubNode node(&object);
        GeometryGroup local("G");
        EXPECT_EQ(scene::ExtractNodeMesh(model, local, &node), c.result);
        // Read before kept is reset below, since that deletes the object's own mesh and would
        // raise the count to 1.
        EXPECT_EQ(object.deleted, c.handOver ? 1 : 0);
        EXPECT_EQ(local.faces.Count(), c.withFaces ? 1 : 0);
        object.kept.reset();

        EXPECT_EQ(object.time, 7) << "asked at the export time";
        EXPECT_EQ(object.screenWidth, 640.0f);
        EXPECT_EQ(object.screenHeight, 480.0f);
        EXPECT_EQ(object.worldToView, host::Matrix3::Identity());
        EXPECT_EQ(object.projectionType, -1);
        // The view passes x and y through unchanged and flattens the depth of 5 to 0.
        EXPECT_EQ(object.projected, Point3(3, 4, 0));
    }
}

}  // namespace
