// A memory scene that hands its meshes over: each object's last node takes the
// mesh, and a conversion of such a scene makes the very group a scene that
// keeps its meshes makes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "geometry/geometry.h"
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

class MeshHandOverTest : public scene_testing::SceneTest {};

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
    BuildInstancedScene(scene);
    model.ConvertScene(scene.Root());

    MemoryScene handing;
    BuildInstancedScene(handing);
    handing.HandMeshesOver();
    modelfile::Model converted(run.context);
    converted.ConvertScene(handing.Root());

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
