// What the level-map tests share: a platform that runs dialogs and records
// what they show, a map being gathered as `orvend map` gathers it, and
// builders for small scenes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "levelmap/levelmap.h"
#include "modeltools/model_inspector.h"
#include "scene_test_fixture.h"

namespace levelmap_testing {

using scenereaders::MemoryNode;
using scenereaders::MemoryScene;

struct RunDialog {
    int resourceId = 0;
    std::vector<std::string> listEntries;
};

// Runs a dialog procedure as a user who presses OK at once, and records the
// list entries it shows and the cursors set.
class MapPlatform : public scene_testing::RecordingPlatform {
public:
    std::intptr_t RunModalDialog(platform::ModuleHandle, int resourceId, platform::WindowHandle,
                                 platform::DialogProc proc, std::intptr_t param) override {
        dialogs.push_back(RunDialog{resourceId, {}});
        ended_ = false;
        result_ = 0;
        proc(this, platform::kMsgInitDialog, 0, param);
        proc(this, platform::kMsgCommand,
             platform::MakeCommandParam(1, platform::kNotifyButtonClicked), 0);
        return ended_ ? result_ : 0;
    }
    void EndModalDialog(platform::WindowHandle, std::intptr_t result) override {
        ended_ = true;
        result_ = result;
    }
    void ListAddString(platform::WindowHandle, int id, const char* text) override {
        if (!dialogs.empty() && id == 1062) {
            dialogs.back().listEntries.emplace_back(text);
        }
    }
    void SetResourceCursor(platform::ModuleHandle, int resourceId) override {
        cursors.push_back(resourceId);
    }

    std::vector<RunDialog> dialogs;
    std::vector<int> cursors;

private:
    bool ended_ = false;
    std::intptr_t result_ = 0;
};

// A map gathered from `scene`, in the host's own coordinates (system 2)
// unless a test chooses others.
class MapTest : public ::testing::Test {
protected:
    MapTest() : run(7), map(run.context, false) {
        run.Options().coordinateSystem = 2;
        run.Options().textureCoordinates = 3;
        run.Options().varnockLightFormat = false;
    }

    void SetUp() override { platform::Install(&platform_); }

    void TearDown() override { platform::Install(nullptr); }

    void Gather() { map.GatherMap(scene.Root()); }

    // The whole MAP file, with a fixed time stamp.
    std::string Written() {
        map.SetTimeStamp(1234);
        std::ostringstream out(std::ios::binary);
        map.WriteMap(out);
        return out.str();
    }

    testing_support::TestContext run;
    levelmap::MapModel map;
    MemoryScene scene;
    MapPlatform platform_;
};

inline host::Matrix3 At(float x, float y, float z) {
    host::Matrix3 m;
    m.SetRow(3, host::Point3(x, y, z));
    return m;
}

// A closed box from lo to hi, in the node's object space.
inline MemoryNode* AddBox(MemoryScene& scene, MemoryNode* parent, const std::string& name,
                          const host::Point3& lo, const host::Point3& hi) {
    using scene_testing::Face;
    return scene_testing::AddMeshNode(
        scene, parent, name,
        {{lo.x, lo.y, lo.z},
         {hi.x, lo.y, lo.z},
         {hi.x, hi.y, lo.z},
         {lo.x, hi.y, lo.z},
         {lo.x, lo.y, hi.z},
         {hi.x, lo.y, hi.z},
         {hi.x, hi.y, hi.z},
         {lo.x, hi.y, hi.z}},
        {Face(0, 2, 1), Face(0, 3, 2), Face(4, 5, 6), Face(4, 6, 7), Face(0, 1, 5), Face(0, 5, 4),
         Face(1, 2, 6), Face(1, 6, 5), Face(2, 3, 7), Face(2, 7, 6), Face(3, 0, 4), Face(3, 4, 7)});
}

// A mesh of the given corners as a fan of triangles from the first.
inline MemoryNode* AddPolygon(MemoryScene& scene, MemoryNode* parent, const std::string& name,
                              std::vector<host::Point3> corners) {
    std::vector<host::MeshFace> faces;
    for (std::uint32_t i = 1; i + 1 < corners.size(); ++i) {
        faces.push_back(scene_testing::Face(0, i, i + 1));
    }
    return scene_testing::AddMeshNode(scene, parent, name, std::move(corners), std::move(faces));
}

inline MemoryNode* AddHelper(MemoryScene& scene, MemoryNode* parent, const std::string& name,
                             const host::Matrix3& transform = host::Matrix3()) {
    MemoryNode* node = scene.AddNode(parent);
    node->name = name;
    node->object = scene.AddHelperObject();
    node->transform = transform;
    return node;
}

// Little-endian bytes in the file's encodings, for golden records.
class Bytes {
public:
    Bytes& U8(std::uint8_t v) {
        text.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& F32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    Bytes& Floats(std::initializer_list<float> values) {
        for (float v : values) F32(v);
        return *this;
    }
    Bytes& Matrix(const host::Matrix3& m) {
        for (int row = 0; row < 4; ++row) Floats({m[row].x, m[row].y, m[row].z});
        return *this;
    }
    Bytes& Text(const std::string& s) {
        U32(static_cast<std::uint32_t>(s.size() + 1));
        text += s;
        return U8(0);
    }
    Bytes& Header(std::int32_t kind, std::int32_t version, const std::string& name) {
        return U32(static_cast<std::uint32_t>(kind))
            .Text("Version")
            .U32(static_cast<std::uint32_t>(version))
            .Text(name);
    }

    std::string text;
};

// The inspector's verdict on a written map, as one text for failures.
inline std::string MapProblems(const std::string& bytes) {
    const orvend::InspectionResult result = orvend::InspectMap(bytes, true);
    std::string text;
    for (const orvend::InspectionProblem& problem : result.problems) {
        text += std::to_string(problem.offset) + ": " + problem.message + "\n";
    }
    return text;
}

inline std::uint32_t U32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value =
            (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

inline float F32At(const std::string& bytes, std::size_t at) {
    const std::uint32_t bits = U32At(bytes, at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace levelmap_testing
