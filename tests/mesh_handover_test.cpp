// A memory scene that hands its meshes over: each object's last node takes the
// mesh, and a conversion of such a scene makes the very group a scene that
// keeps its meshes makes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "geometry/geometry.h"
#include "literal_forms.h"
#include "modelfile/modelfile.h"
#include "scene/scene.h"
#include "scene_test_fixture.h"

namespace {

using host::Point3;
using scene_testing::AddEmptyNode;
using scene_testing::AddMeshNode;
using scene_testing::Face;
using scenereaders::MemoryNode;
using scenereaders::MemoryObject;
using scenereaders::MemoryScene;

// One request as the extraction makes it; the mesh handed over is kept in
// `owned` so that the test can read it.
struct Request {
    host::RenderMesh* mesh = nullptr;
    bool needDelete = false;
    std::unique_ptr<host::RenderMesh> owned;
};

Request Ask(MemoryNode* node) {
    scene::RenderView view;
    Request request;
    request.needDelete = true;
    request.mesh = node->EvaluateWorldState(0)->GetRenderMesh(0, node, view, request.needDelete);
    if (request.needDelete) {
        request.owned.reset(request.mesh);
    }
    return request;
}

void GiveTextureCoordinates(MemoryObject* object) {
    object->mesh.textureVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    object->mesh.textureFaces.resize(object->mesh.faces.size());
    for (host::TextureFace& face : object->mesh.textureFaces) {
        face.t[0] = 0;
        face.t[1] = 1;
        face.t[2] = 2;
    }
}

TEST(MeshHandOver, TheLastNodeOfAnObjectTakesItsMesh) {
    MemoryScene scene;
    MemoryNode* first = AddMeshNode(scene, scene.Root(), "First", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                    {Face(0, 1, 2, 1)});
    MemoryObject* shared = first->object;
    GiveTextureCoordinates(shared);
    MemoryNode* second = AddEmptyNode(scene, scene.Root(), "Second");
    second->object = shared;
    MemoryNode* alone = AddMeshNode(scene, scene.Root(), "Alone", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
                                    {Face(0, 1, 2)});
    MemoryNode* meshless = AddEmptyNode(scene, scene.Root(), "Meshless");
    meshless->object = scene.AddMeshObject();
    meshless->object->hasRenderMesh = false;

    // Until the scene hands its meshes over, every request gets the kept mesh.
    for (MemoryNode* node : {first, second, alone, first}) {
        const Request kept = Ask(node);
        EXPECT_EQ(kept.mesh, &node->object->mesh) << node->name;
        EXPECT_FALSE(kept.needDelete) << node->name;
    }

    scene.HandMeshesOver();
    const Request before = Ask(first);
    EXPECT_EQ(before.mesh, &shared->mesh) << "another node still holds the object";
    EXPECT_FALSE(before.needDelete);

    const Request last = Ask(second);
    ASSERT_NE(last.mesh, nullptr);
    EXPECT_TRUE(last.needDelete);
    EXPECT_NE(last.mesh, &shared->mesh);
    EXPECT_EQ(last.mesh->VertexCount(), 3);
    EXPECT_EQ(last.mesh->FaceCount(), 1);
    EXPECT_EQ(last.mesh->faces[0].smoothingGroups, 1u);
    EXPECT_EQ(last.mesh->TextureVertexCount(), 3);
    EXPECT_EQ(last.mesh->textureFaces.size(), 1u);
    EXPECT_EQ(
        shared->mesh.VertexCount() + shared->mesh.FaceCount() + shared->mesh.TextureVertexCount(),
        0)
        << "moved out, not copied";
    // An emptied mesh handed out again would lose the node's faces in silence.
    EXPECT_THROW(Ask(second), std::logic_error);
    EXPECT_THROW(Ask(first), std::logic_error);

    const Request only = Ask(alone);
    EXPECT_TRUE(only.needDelete);
    EXPECT_EQ(only.mesh->vertices[0], Point3(0, 0, 1));
    EXPECT_EQ(Ask(meshless).mesh, nullptr);
}

class MeshHandOverTest : public scene_testing::SceneTest {
protected:
    // The scene build makes, converted twice: as kept into model, and
    // handed over into converted.
    void ConvertBoth(void (*build)(MemoryScene&)) {
        build(scene);
        model.ConvertScene(scene.Root());
        build(handing);
        handing.HandMeshesOver();
        converted.ConvertScene(handing.Root());
    }

    MemoryScene handing;
    modelfile::Model converted{run.context};
};

// Instances of a smoothed and textured mesh, one of them mirrored, one the
// child of another; a triangle whose object is shared with an excluded node
// and with a node below an empty mesh (whose children the walk never enters).
void BuildInstancedScene(MemoryScene& scene) {
    MemoryNode* root = scene.Root();
    std::vector<Point3> box = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}};
    MemoryNode* crate = AddMeshNode(
        scene, root, "Crate", box,
        {Face(0, 2, 1, 2), Face(0, 3, 2, 2), Face(0, 1, 5, 2), Face(0, 5, 4, 2), Face(1, 2, 5, 4)});
    GiveTextureCoordinates(crate->object);
    for (int i = 1; i <= 3; ++i) {
        MemoryNode* copy = AddEmptyNode(scene, i == 2 ? crate : root, "Copy");
        copy->object = crate->object;
        copy->transform.SetRow(3, Point3(3.0f * static_cast<float>(i), 0, 0));
        // A mirrored copy reverses its winding.
        if (i == 3) {
            copy->transform.SetRow(0, Point3(-1, 0, 0));
        }
    }
    MemoryNode* kept =
        AddMeshNode(scene, root, "Kept", {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, {Face(0, 1, 2, 1)});
    MemoryNode* excluded = AddEmptyNode(scene, root, "exclude_me");
    excluded->object = kept->object;
    MemoryNode* empty = AddMeshNode(scene, root, "Empty", {}, {});
    MemoryNode* below = AddEmptyNode(scene, empty, "Below");
    below->object = kept->object;
}

void ExpectSameGroup(const geometry::GeometryGroup& a, const geometry::GeometryGroup& b) {
    ASSERT_EQ(a.vertices.Count(), b.vertices.Count());
    for (int i = 0; i < a.vertices.Count(); ++i) {
        EXPECT_EQ(a.vertices[i], b.vertices[i]) << "position " << i;
    }
    ASSERT_EQ(a.faces.Count(), b.faces.Count());
    for (int f = 0; f < a.faces.Count(); ++f) {
        const geometry::GroupFace& x = a.faces[f];
        const geometry::GroupFace& y = b.faces[f];
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(x.vertex[k], y.vertex[k]) << "face " << f;
            EXPECT_EQ(x.attribute[k], y.attribute[k]) << "face " << f;
        }
        EXPECT_EQ(x.normal, y.normal) << "face " << f;
        EXPECT_EQ(x.smoothingGroup, y.smoothingGroup) << "face " << f;
        EXPECT_EQ(x.material, y.material) << "face " << f;
        EXPECT_EQ(x.faceSet, y.faceSet) << "face " << f;
    }
    ASSERT_EQ(a.attributes.Count(), b.attributes.Count());
    for (int i = 0; i < a.attributes.Count(); ++i) {
        const geometry::VertexAttribute& x = a.attributes[i];
        const geometry::VertexAttribute& y = b.attributes[i];
        EXPECT_EQ(x.position, y.position) << "attribute " << i;
        EXPECT_EQ(x.normal, y.normal) << "attribute " << i;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(x.uvw[c], y.uvw[c]) << "attribute " << i;
            EXPECT_EQ(a.colours[x.colour][static_cast<std::size_t>(c)],
                      b.colours[y.colour][static_cast<std::size_t>(c)])
                << "attribute " << i;
        }
    }
    EXPECT_EQ(a.meshNames, b.meshNames);
}

TEST_F(MeshHandOverTest, ConversionMakesTheSameGroupAndEmptiesWhatItTook) {
    ConvertBoth(BuildInstancedScene);

    ASSERT_EQ(converted.groups.Count(), 1);
    EXPECT_EQ(converted.groups.GroupAt(0)->faces.Count(), 21);
    ExpectSameGroup(*converted.groups.GroupAt(0), OnlyGroup());

    // Every instance of the crate was converted; the triangle's other nodes
    // were never asked for, so it keeps its mesh.
    const auto& objects = handing.Objects();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]->mesh.FaceCount() + objects[0]->mesh.TextureVertexCount(), 0);
    EXPECT_EQ(objects[1]->mesh.FaceCount(), 1);
}

// A smoothed strip whose faces each have their own positions, as a mesh
// that was never welded has them, under a multi-material with one textured
// slot; its second face has no area and is dropped.
void BuildUnweldedScene(MemoryScene& scene) {
    std::vector<Point3> positions;
    std::vector<host::MeshFace> faces;
    for (std::uint32_t f = 0; f < 6; ++f) {
        const auto x = static_cast<float>(f);
        const std::uint32_t at = 3 * f;
        if (f == 1) {
            positions.insert(positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 2, 0, 0}});
        } else {
            // Neighbours meet at the same coordinates, folded to differ in
            // their normals.
            positions.insert(positions.end(),
                             {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, f % 2 == 0 ? 0.0f : 0.5f}});
        }
        faces.push_back(
            Face(at, at + 1, at + 2, f == 3 ? 4u : 2u, static_cast<std::uint16_t>(f % 3)));
    }
    MemoryNode* strip = AddMeshNode(scene, scene.Root(), "Strip", positions, faces);
    MemoryObject* object = strip->object;
    for (std::uint32_t t = 0; t < 3 * 6; ++t) {
        object->mesh.textureVertices.push_back({0.05f * static_cast<float>(t), 0.5f, 0});
    }
    object->mesh.textureFaces.resize(faces.size());
    for (std::uint32_t f = 0; f < 6; ++f) {
        // The texture corners run backwards, so that a face read as another
        // shows.
        host::TextureFace& face = object->mesh.textureFaces[f];
        face.t[0] = 17 - 3 * f;
        face.t[1] = 16 - 3 * f;
        face.t[2] = 15 - 3 * f;
    }
    scenereaders::MemoryMaterial* plain = scene.AddMaterial(host::kStandardMaterialClassId);
    plain->name = "Plain";
    plain->diffuse = {0.2f, 0.4f, 0.6f};
    scenereaders::MemoryMaterial* textured = scene.AddMaterial(host::kStandardMaterialClassId);
    textured->name = "Textured";
    textured->map = scene.AddTextureMap(host::kBitmapTextureClassId);
    textured->map->file = "C:\\maps\\strip.bmp";
    scenereaders::MemoryMaterial* multi = scene.AddMaterial(host::kMultiMaterialClassId);
    multi->name = "Mix";
    multi->subMaterials = {plain, textured, plain};
    strip->material = multi;
}

TEST_F(MeshHandOverTest, AnUnweldedSmoothedMeshConvertsAlikeHandedOverOrNot) {
    ConvertBoth(BuildUnweldedScene);

    const geometry::GeometryGroup& kept = OnlyGroup();
    ASSERT_EQ(converted.groups.Count(), 1);
    const geometry::GeometryGroup& group = *converted.groups.GroupAt(0);
    ExpectSameGroup(group, kept);
    EXPECT_EQ(handing.Objects()[0]->mesh.FaceCount(), 0);

    // No corner shares its position, so each keeps its own face's normal,
    // as a scan of every face gives it; the kept faces are host faces 0, 2,
    // 3, 4 and 5, with their own materials and texture corners.
    ASSERT_EQ(group.faces.Count(), 5);
    const int hostFace[] = {0, 2, 3, 4, 5};
    for (int f = 0; f < group.faces.Count(); ++f) {
        const geometry::GroupFace& face = group.faces[f];
        EXPECT_EQ(face.material,
                  converted.materialTable.FindByName(hostFace[f] % 3 == 1 ? "Textured" : "Plain"))
            << "face " << f;
        geometry::VertexAttribute scanned[3];
        literal::ComputeSmoothedNormals(group, f, 0, 0, scanned);
        for (int k = 0; k < 3; ++k) {
            const geometry::VertexAttribute& corner = group.attributes[face.attribute[k]];
            EXPECT_EQ(corner.normal, scanned[k].normal) << "face " << f << " corner " << k;
            EXPECT_EQ(corner.normal, host::Normalize(face.normal)) << "face " << f;
        }
        // Corners wind in reverse: corner 0 is the host's third.
        EXPECT_FLOAT_EQ(group.attributes[face.attribute[0]].uvw[0],
                        0.05f * static_cast<float>(15 - 3 * hostFace[f]))
            << "face " << f;
    }
}

TEST_F(MeshHandOverTest, AnObjectWhoseNodesAreAllConvertedIsEmptied) {
    MemoryNode* a =
        AddMeshNode(scene, scene.Root(), "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face(0, 1, 2)});
    MemoryNode* b = AddEmptyNode(scene, scene.Root(), "B");
    b->object = a->object;
    b->transform.SetRow(3, Point3(5, 0, 0));
    scene.HandMeshesOver();
    model.ConvertScene(scene.Root());

    const geometry::GeometryGroup& group = OnlyGroup();
    ASSERT_EQ(group.faces.Count(), 2);
    EXPECT_EQ(group.vertices[group.faces[1].vertex[0]].x, 5.0f);
    EXPECT_EQ(a->object->mesh.VertexCount() + a->object->mesh.FaceCount(), 0);
}

}  // namespace
