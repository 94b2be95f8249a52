// What the node-walk and mesh-extraction tests share: a platform that records
// message boxes and log lines, the process-wide values an export sets, and
// small builders for in-memory scenes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "materials/materials.h"
#include "modelfile/modelfile.h"
#include "options/options.h"
#include "platform/platform.h"
#include "scenereaders/scenereaders.h"
#include "support/support.h"

#include "fake_platform.h"

namespace scene_testing {

using testing_support::ShownBox;

// Keeps the log lines under their own name, as the scene tests read them.
class RecordingPlatform : public testing_support::FakePlatform {
public:
    void DebugOutput(const char* text) override { logLines.emplace_back(text); }

    std::vector<std::string> logLines;
};

// A model being exported, published as the export command publishes it, in
// the host's own coordinates (system 2, texture convention 3) unless a test
// chooses others.
class SceneTest : public ::testing::Test {
protected:
    SceneTest() : run(7), model(run.context) {
        run.Options().coordinateSystem = 2;
        run.Options().textureCoordinates = 3;
    }

    // Log lines go to the recorder only: the run's log has no file.
    void SetUp() override { platform::Install(&platform_); }

    void TearDown() override { platform::Install(nullptr); }

    // The only group of the model after ConvertScene.
    geometry::GeometryGroup& OnlyGroup() {
        EXPECT_EQ(model.groups.Count(), 1);
        return *model.groups.GroupAt(0);
    }

    testing_support::TestContext run;
    modelfile::Model model;
    scenereaders::MemoryScene scene;
    RecordingPlatform platform_;
};

inline host::MeshFace Face(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                           std::uint32_t smoothing = 0, std::uint16_t materialId = 0) {
    host::MeshFace face;
    face.v[0] = a;
    face.v[1] = b;
    face.v[2] = c;
    face.smoothingGroups = smoothing;
    face.flags = static_cast<std::uint32_t>(materialId) << 16;
    return face;
}

// A child of parent with a mesh object of its own.
inline scenereaders::MemoryNode* AddMeshNode(scenereaders::MemoryScene& scene,
                                             scenereaders::MemoryNode* parent,
                                             const std::string& name,
                                             std::vector<host::Point3> vertices,
                                             std::vector<host::MeshFace> faces) {
    scenereaders::MemoryNode* node = scene.AddNode(parent);
    node->name = name;
    scenereaders::MemoryObject* object = scene.AddMeshObject();
    object->mesh.vertices = std::move(vertices);
    object->mesh.faces = std::move(faces);
    node->object = object;
    return node;
}

// A child with one unit triangle, moved to x = 10 · tag so that its faces
// tell which node they came from (see TagOf).
inline scenereaders::MemoryNode* AddTaggedTriangle(scenereaders::MemoryScene& scene,
                                                   scenereaders::MemoryNode* parent,
                                                   const std::string& name, int tag,
                                                   const std::string& userProperties = "") {
    scenereaders::MemoryNode* node =
        AddMeshNode(scene, parent, name, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Face(0, 1, 2)});
    node->transform.SetRow(3, host::Point3(10.0f * static_cast<float>(tag), 0, 0));
    node->userProperties = userProperties;
    return node;
}

// A child without an object.
inline scenereaders::MemoryNode* AddEmptyNode(scenereaders::MemoryScene& scene,
                                              scenereaders::MemoryNode* parent,
                                              const std::string& name) {
    scenereaders::MemoryNode* node = scene.AddNode(parent);
    node->name = name;
    return node;
}

// The tag of the node that made face f (host coordinates).
inline int TagOf(const geometry::GeometryGroup& group, int f) {
    const float x = group.vertices[group.faces[f].vertex[0]].x;
    return static_cast<int>(x / 10.0f + 0.5f);
}

// The tags of the faces in a face set's list, in list order.
inline std::vector<int> TagsOfSet(const geometry::GeometryGroup& group, int set) {
    std::vector<int> tags;
    for (std::int32_t f : group.faceSets[set].faces) {
        tags.push_back(TagOf(group, f));
    }
    return tags;
}

// The tags of all faces in face order, which is the walk order.
inline std::vector<int> TagsInOrder(const geometry::GeometryGroup& group) {
    std::vector<int> tags;
    for (int f = 0; f < group.faces.Count(); ++f) {
        tags.push_back(TagOf(group, f));
    }
    return tags;
}

}  // namespace scene_testing
