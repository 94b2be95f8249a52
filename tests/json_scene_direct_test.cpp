// The JSON scene's direct read against the document reader: what the direct
// read takes becomes the scene the document reader makes of the same text,
// and what it leaves (faulty texts among them) reads as the document reader
// reads it, with the same message.
#include <gtest/gtest.h>

#include <string>

#include "scenereaders/json_scene_direct.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

using scenereaders::json::ParseThroughDocument;
using scenereaders::json::ReadSceneDirectly;

std::string Top(const std::string& fields) {
    return R"({"format": "orvend-scene", "version": 1, )" + fields + "}";
}

std::string Root(const std::string& node) { return Top(R"("root": )" + node); }

const char kMaterials[] = R"("materials": {
    "wall": {"type": "standard", "name": "Wall", "diffuse": [0.5, 0.25, 1], "twoSided": true,
             "map": {"type": "bitmap", "file": "wall.bmp", "transform": [[1,0,0],[0,1,0],[0,0,1],[0.5,0,0]]}},
    "odd": {"type": "other", "classId": [7, 9], "map": {"type": "other", "classId": [1, 2]}},
    "mix": {"type": "multi", "subMaterials": ["wall", null, "odd"]}})";

const char kBox[] =
    R"("vertices": [[0,0,0],[1,0,0],[0,1,0],[1,1,0]], "faces": [[0,1,2],[1,3,2,1],[0,1,3,2,7]])";

// The scene as text, for comparing two scenes field by field.
std::string Written(const scenereaders::MemoryScene& scene) {
    std::string text;
    std::string error;
    EXPECT_TRUE(scenereaders::WriteJsonScene(scene, text, error)) << error;
    return text;
}

TEST(JsonSceneDirectRead, TakesThePlainFormIntoTheDocumentReadersScene) {
    const struct {
        std::string text;
        bool direct;  // whether the direct read takes it
    } cases[] = {
        {testing_support::ReadFile(testing_support::SourcePath("examples/crate.json")), true},
        {testing_support::ReadFile(testing_support::SourcePath("examples/level.json")), true},
        {testing_support::ReadFile(testing_support::SourcePath("examples/building.json")), true},
        // Every node field, materials, texts with escapes, spaces everywhere.
        {Top(std::string(kMaterials) + R"(, "time": -160, "root": {"name": "Scene Root",
            "children": [ {"name": "a\"b\\c\/d\b\f\n\r\t\u00e9\u20ac", "userProperties": "k = 1\r\n",
            "wireColor": [255, 0, 7], "material": "mix",
            "transform": [[1, 0, -0], [0, 1e2, 0], [0, 0, 0.1], [-3.25, 1E-3, 12345678901234567890]],
            "object": {"type": "mesh", )" +
             kBox + R"(, "renderMesh": false}},
            {"material": null, "object": {"type": "helper"}} ] })"),
         true},
        // Keys in any order: the type behind the arrays, texture faces first.
        {Root(R"({"object": {"textureFaces": [[0,1,2]], "faces": [[0,1,2]], "textureVertices":
            [[0,0,0],[1,0,0],[1,1,0]], "vertices": [[0,0,0],[1,0,0],[0,1,0]], "type": "mesh"}})"),
         true},
        {R"({"root": {"children": []}, "version": 1, "format": "orvend-scene"})", true},
        // Objects of the other kinds go through a document of their own.
        {Root(R"({"children": [{"object": {"type": "light", "light": "targetSpot",
            "color": [1, 0.5, 0], "hotspot": 30, "useAttenuation": true}},
            {"object": {"type": "other", "classId": [5, 6], "triMesh": true, )" +
              std::string(kBox) + R"(}}, {"object": {"type": "other", "classId": [5, 6]}}]})"),
         true},
        // Arrays not in the plain form take the object there too.
        {Root(R"({"object": {"type": "mesh", "vertices": [[0,0,0],[1,0,0],[0,1,0]],
            "faces": [[0, 1, 2.0]]}})"),
         true},
        // An empty children array may stand before the object.
        {Root(R"({"children": [], "object": {"type": "helper"}})"), true},
        // Left to the document reader, which takes them.
        {Root(R"({"children": [{"object": {"type": "helper"}}], "object": {"type": "helper"}})"),
         false},
        {Top(R"("root": {"material": "wall"}, )" + std::string(kMaterials)), false},
        {Root(R"({"wireColor": [1.0, 0, 0]})"), false},
        {Top(R"("time": 1e3, "root": {})"), false},
        {R"({"format": "orvend-scene", "version": 1.0, "root": {}})", false},
        {Root(R"({"n\u0061me": "x"})"), false},
        {Root(R"({"name": "\ud83d\ude00"})"), false},
        {Root(R"({"transform": [[1,0,0],[0,1,0],[0,0,1],[0,0,1e-300]]})"), false},
        {"\xEF\xBB\xBF" + Root("{}"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto expected = ParseThroughDocument(c.text, "t.json", error);
        ASSERT_NE(expected, nullptr) << error;
        const auto direct = ReadSceneDirectly(c.text);
        EXPECT_EQ(direct != nullptr, c.direct);
        if (direct) {
            EXPECT_EQ(Written(*direct), Written(*expected));
            EXPECT_EQ(direct->Nodes().size(), expected->Nodes().size());
            EXPECT_EQ(direct->Objects().size(), expected->Objects().size());
        }
        const auto read = scenereaders::ParseJsonScene(c.text, "t.json", error);
        ASSERT_NE(read, nullptr) << error;
        EXPECT_EQ(Written(*read), Written(*expected));
    }
}

TEST(JsonSceneDirectRead, LeavesFaultyTextsToTheDocumentReadersMessages) {
    const std::string texts[] = {
        // A fault in the node tree, and a syntax error behind it: the syntax
        // error is the one reported.
        R"({"format": "orvend-scene", "version": 1, "root": {"colour": 1}, "x": [1 2]})",
        R"({"format": "orvend-scene", "version": 1, "root": {"name": 7}} x)",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "mesh",
            "vertices": [[0,0,0]], "faces": [[0,0,1]]}}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "mesh",
            "textureVertices": [[0,0,0]], "faces": [[0,0,0]]}}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "helper",
            "faces": []}}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "light",
            "light": "spot"}}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"children": [{}, 5]}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"material": "nope"}})",
        R"({"format": "orvend-scene", "version": 2, "root": {}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"name": "a", "name": "a"}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"name": "a\u0000"}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"wireColor": [256, 0, 0]}})",
        std::string(R"({"format": "orvend-scene", "version": 1, "root": {}})") + '\0',
        R"({"format": "orvend-scene", "version": 1, "root": {"children": [{"children": [{})",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadSceneDirectly(text), nullptr);
        std::string expected;
        EXPECT_EQ(ParseThroughDocument(text, "t.json", expected), nullptr);
        std::string error;
        EXPECT_EQ(scenereaders::ParseJsonScene(text, "t.json", error), nullptr);
        EXPECT_EQ(error, expected);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
