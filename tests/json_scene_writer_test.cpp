// The JSON scene writer: what it writes reads back as a scene the exporter
// cannot tell apart from the one written.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "scenereaders/scenereaders.h"

namespace {

using scenereaders::MemoryMaterial;
using scenereaders::MemoryNode;
using scenereaders::MemoryObject;
using scenereaders::MemoryScene;
using scenereaders::MemoryTextureMap;

// Returns null when the text does not parse. ASSERT macros work only in functions returning void,
// so the failure is recorded with EXPECT and each caller must assert on the pointer before using
// it. The message quotes at most 2000 characters, because some tests write very large texts.
std::unique_ptr<MemoryScene> Parse(const std::string& text) {
    std::string error;
    std::unique_ptr<MemoryScene> scene = scenereaders::ParseJsonScene(text, "written.json", error);
    EXPECT_NE(scene, nullptr) << error << "\n" << text.substr(0, 2000);
    return scene;
}

// A failed write is recorded with the writer's error but does not stop the caller, which still
// receives whatever the writer left in the text.
std::string Write(const MemoryScene& scene) {
    std::string text;
    std::string error;
    EXPECT_TRUE(scenereaders::WriteJsonScene(scene, text, error)) << error;
    return text;
}

// --- Field-by-field comparison, floats by bit pattern ---------------------------------

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Formats a float for failure messages. Nine significant digits are enough to tell any two finite
// floats apart by value, and the hex pattern also shows the sign of a zero: 0.1f prints as
// 0.100000001 (0x3dcccccd).
std::string Bits(float x) {
    std::uint32_t b;
    // Copying the bytes reads the pattern without the undefined behaviour of accessing a float
    // through an integer pointer.
    std::memcpy(&b, &x, sizeof b);
    char text[32];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(x), b);
    return text;
}

// Walks two scenes in parallel, the first being the expected one. Pointers cannot be equal across
// two scenes, so links to materials and parents are compared by position in each scene's own list.
// An ASSERT in a helper leaves only that helper, so one bad mesh or material does not stop the
// rest from being compared.
class SceneComparer {
public:
    SceneComparer(const MemoryScene& a, const MemoryScene& b) : a_(a), b_(b) {}

    void Compare() {
        EXPECT_EQ(a_.time, b_.time);
        // The sizes are asserted, not just expected, because the loop uses one index for both
        // lists and would run past the end of a shorter second one. The same holds for the other
        // size assertions in this class.
        ASSERT_EQ(a_.Materials().size(), b_.Materials().size());
        for (std::size_t i = 0; i < a_.Materials().size(); ++i) {
            Material(*a_.Materials()[i], *b_.Materials()[i], "material " + std::to_string(i));
        }
        ASSERT_EQ(a_.Nodes().size(), b_.Nodes().size());
        // Both readers make nodes depth first, so equal trees list them alike.
        for (std::size_t i = 0; i < a_.Nodes().size(); ++i) {
            Node(*a_.Nodes()[i], *b_.Nodes()[i], "node " + std::to_string(i));
        }
    }

private:
    // Goes through the bit pattern because == would accept -0 in place of 0, which is one of the
    // losses these tests must catch.
    void Float(float a, float b, const std::string& where) {
        EXPECT_TRUE(Same(a, b)) << where << ": " << Bits(a) << " became " << Bits(b);
    }

    void Point(const host::Point3& a, const host::Point3& b, const std::string& where) {
        Float(a.x, b.x, where + ".x");
        Float(a.y, b.y, where + ".y");
        Float(a.z, b.z, where + ".z");
    }

    void Colour(const host::Colour& a, const host::Colour& b, const std::string& where) {
        Float(a.r, b.r, where + ".r");
        Float(a.g, b.g, where + ".g");
        Float(a.b, b.b, where + ".b");
    }

    // A matrix is four rows of three floats, so the index in a failure message runs from [0].x to
    // [3].z.
    void Matrix(const host::Matrix3& a, const host::Matrix3& b, const std::string& where) {
        for (int i = 0; i < 4; ++i) {
            Point(a[i], b[i], where + "[" + std::to_string(i) + "]");
        }
    }

    // Turns a pointer into its position in the list, or -1 if it is null or not in the list. Two
    // null links therefore compare equal, while null against a real item does not. The search is
    // linear, so comparing all nodes takes quadratic time; keep this comparer to small scenes.
    template <typename T>
    static std::ptrdiff_t IndexOf(const std::vector<std::unique_ptr<T>>& list, const T* item) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].get() == item) {
                return static_cast<std::ptrdiff_t>(i);
            }
        }
        return -1;
    }

    void Material(const MemoryMaterial& a, const MemoryMaterial& b, const std::string& where) {
        EXPECT_EQ(a.classId, b.classId) << where;
        EXPECT_EQ(a.name, b.name) << where;
        // Slots matter only for multi materials. Order, empty slots and repeats all count: a null
        // slot gives -1 and must be null on the other side too, and a material used in two slots
        // must give the same index in both.
        if (a.classId == host::kMultiMaterialClassId) {
            ASSERT_EQ(a.subMaterials.size(), b.subMaterials.size()) << where;
            for (std::size_t i = 0; i < a.subMaterials.size(); ++i) {
                EXPECT_EQ(IndexOf(a_.Materials(), a.subMaterials[i]),
                          IndexOf(b_.Materials(), b.subMaterials[i]))
                    << where << " slot " << i;
            }
        }
        // Runs for multi materials as well, since they can carry colours of their own; "Mix" in
        // the test scene has a diffuse colour.
        Colour(a.ambient, b.ambient, where + ".ambient");
        Colour(a.diffuse, b.diffuse, where + ".diffuse");
        Colour(a.specular, b.specular, where + ".specular");
        Float(a.shininess, b.shininess, where + ".shininess");
        Float(a.scalar2, b.scalar2, where + ".scalar2");
        Float(a.scalar3, b.scalar3, where + ".scalar3");
        EXPECT_EQ(a.integerProperty, b.integerProperty) << where;
        EXPECT_EQ(a.twoSided, b.twoSided) << where;
        // Both materials must have a map or neither; the block below dereferences both pointers
        // after testing only the first.
        ASSERT_EQ(a.map == nullptr, b.map == nullptr) << where;
        if (a.map != nullptr) {
            const MemoryTextureMap& ma = *a.map;
            const MemoryTextureMap& mb = *b.map;
            EXPECT_EQ(ma.classId, mb.classId) << where;
            // Compares the characters, not the pointers, and takes two null names as equal.
            EXPECT_STREQ(ma.BitmapFileName(), mb.BitmapFileName()) << where;
            EXPECT_EQ(ma.hasTransform, mb.hasTransform) << where;
            // The matrix counts only when the flag is set. Without it the values are not compared,
            // so they may differ.
            if (ma.hasTransform) {
                Matrix(ma.transform, mb.transform, where + ".map.transform");
            }
        }
    }

    void Node(const MemoryNode& a, const MemoryNode& b, const std::string& where) {
        EXPECT_STREQ(a.Name(), b.Name()) << where;
        Matrix(a.transform, b.transform, where + ".transform");
        EXPECT_EQ(a.wireColour, b.wireColour) << where;
        EXPECT_EQ(a.userProperties, b.userProperties) << where;
        EXPECT_EQ(IndexOf(a_.Materials(), a.material), IndexOf(b_.Materials(), b.material))
            << where;
        // With both lists in the same order, equal parent positions pin down the whole tree. That
        // is why the children are checked by count alone, without following the child pointers.
        EXPECT_EQ(IndexOf(a_.Nodes(), a.parent), IndexOf(b_.Nodes(), b.parent)) << where;
        EXPECT_EQ(a.children.size(), b.children.size()) << where;
        ASSERT_EQ(a.object == nullptr, b.object == nullptr) << where;
        if (a.object != nullptr) {
            Object(*a.object, *b.object, where + ".object");
        }
    }

    void Object(const MemoryObject& a, const MemoryObject& b, const std::string& where) {
        EXPECT_EQ(a.classId, b.classId) << where;
        EXPECT_EQ(a.convertsToTriMesh, b.convertsToTriMesh) << where;
        EXPECT_EQ(a.isLight, b.isLight) << where;
        // The light state is compared only for lights, so differences in it on other objects go
        // unnoticed.
        if (a.isLight) {
            const host::LightState& la = a.light;
            const host::LightState& lb = b.light;
            Colour(la.colour, lb.colour, where + ".colour");
            Float(la.intensity, lb.intensity, where + ".intensity");
            Float(la.hotspot, lb.hotspot, where + ".hotspot");
            Float(la.falloff, lb.falloff, where + ".falloff");
            Float(la.attenuationStart, lb.attenuationStart, where + ".attenuationStart");
            Float(la.attenuationEnd, lb.attenuationEnd, where + ".attenuationEnd");
            EXPECT_EQ(la.useAttenuation, lb.useAttenuation) << where;
        }
        // Mesh data is ignored for objects that do not convert to a triangle mesh. For those that
        // do, it is compared even when hasRenderMesh is false, as with the first mesh of the test
        // scene, which has "renderMesh": false and still lists vertices and faces.
        if (!a.convertsToTriMesh) {
            return;
        }
        EXPECT_EQ(a.hasRenderMesh, b.hasRenderMesh) << where;
        const host::RenderMesh& ma = a.mesh;
        const host::RenderMesh& mb = b.mesh;
        ASSERT_EQ(ma.vertices.size(), mb.vertices.size()) << where;
        for (std::size_t i = 0; i < ma.vertices.size(); ++i) {
            Point(ma.vertices[i], mb.vertices[i], where + ".vertices[" + std::to_string(i) + "]");
        }
        ASSERT_EQ(ma.faces.size(), mb.faces.size()) << where;
        for (std::size_t i = 0; i < ma.faces.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(ma.faces[i].v[k], mb.faces[i].v[k]) << where << " face " << i;
            }
            EXPECT_EQ(ma.faces[i].smoothingGroups, mb.faces[i].smoothingGroups)
                << where << " face " << i;
            EXPECT_EQ(ma.faces[i].flags, mb.faces[i].flags) << where << " face " << i;
        }
        ASSERT_EQ(ma.textureVertices.size(), mb.textureVertices.size()) << where;
        for (std::size_t i = 0; i < ma.textureVertices.size(); ++i) {
            Point(ma.textureVertices[i], mb.textureVertices[i],
                  where + ".textureVertices[" + std::to_string(i) + "]");
        }
        // Texture faces index into the texture vertices, so they are compared only when there are
        // some. With no texture vertices, the two face lists may differ.
        if (!ma.textureVertices.empty()) {
            ASSERT_EQ(ma.textureFaces.size(), mb.textureFaces.size()) << where;
            for (std::size_t i = 0; i < ma.textureFaces.size(); ++i) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(ma.textureFaces[i].t[k], mb.textureFaces[i].t[k])
                        << where << " texture face " << i;
                }
            }
        }
    }

    // Both scenes are borrowed and must outlive the comparer.
    const MemoryScene& a_;
    const MemoryScene& b_;
};

void ExpectSameScene(const MemoryScene& a, const MemoryScene& b) { SceneComparer(a, b).Compare(); }

// Every field the format has, with values chosen to trip a careless writer:
// negative zero, the float extremes, shortest forms that need care, texts with
// every kind of escape and bytes beyond ASCII, repeated material names.
const char* const kEverything = R"({
  "format": "orvend-scene", "version": 1, "time": -160,
  "materials": {
    "a": { "type": "standard", "name": "Wall", "ambient": [-0.0, 1e-45, 3.4028234663852886e38],
           "diffuse": [0.1, 0.2, 0.3], "specular": [1, 16777217, -2.5e-38], "shininess": 0.333333343,
           "scalar2": 7, "scalar3": -1e-7, "integerProperty": -2147483648, "twoSided": true,
           "map": { "type": "bitmap", "file": "C:\\maps\\W\u00e4ll \"01\".bmp",
                    "transform": [[1, 0, 0], [0, -1, 0], [0, 0, 1], [0.5, 1.0000001, -0]] } },
    "b": { "type": "standard", "name": "Wall", "map": { "type": "other", "classId": [4294967295, 7] } },
    "": { "type": "other", "classId": [9, 10], "name": "", "diffuse": [1, 1, 1] },
    "m": { "type": "multi", "name": "Mix", "subMaterials": ["b", null, "a", "a"], "diffuse": [0.5, 0, 0] },
    "e": { "type": "multi", "name": "Empty multi" }
  },
  "root": {
    "name": "Scene Root",
    "transform": [[0, 0, -0.0], [0, 1, 0], [0, 0, 1], [0, 0, 0]],
    "children": [
      { "name": "Tab\tquote\"back\\slash\u0001\u001f\u007f\u00ff end", "wireColor": [255, 1, 128],
        "userProperties": "floorface\r\nclimbable\r\nkey = \"x\"\n", "material": "m",
        "object": { "type": "mesh", "renderMesh": false,
                    "vertices": [[1.17549435e-38, -1.4e-45, 123456.789], [0, 0, 0], [-0, 1, 2]],
                    "faces": [[0, 1, 2], [2, 1, 0, 4294967295], [0, 2, 1, 0, 65535], [1, 2, 0, 1, 3]],
                    "textureVertices": [[0.25, 0.75, 0], [1e10, -1e-10, 0.1]],
                    "textureFaces": [[0, 1, 0], [1, 1, 1], [0, 0, 0], [1, 0, 1]] } },
      { "name": "", "children": [
          { "name": "Lamp", "object": { "type": "light", "light": "targetSpot", "color": [1, 0.5, 0.002],
                                        "intensity": 2, "hotspot": 43, "falloff": 45,
                                        "attenuationStart": 1, "attenuationEnd": 100, "useAttenuation": true } },
          { "name": "Sun", "object": { "type": "light", "light": "directional" } },
          { "name": "Omni", "object": { "type": "light", "light": "omni" } },
          { "name": "Free", "object": { "type": "light", "light": "freeSpot" } },
          { "name": "Point", "object": { "type": "helper" } },
          { "name": "Cam", "object": { "type": "other", "classId": [4097, 0] } },
          { "name": "Box", "material": "", "object": { "type": "other", "classId": [16, 0], "triMesh": true,
                                                      "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                                                      "faces": [[0, 1, 2, 6]] } },
          { "name": "Empty mesh", "material": "e", "object": { "type": "mesh" } }
        ] }
    ]
  }
})";

// Parses the full scene, writes it, parses the result and compares the two scenes. The comparison
// cannot see the layout or the ids in the text, so the text itself is checked as well.
TEST(JsonSceneWriter, EveryFieldReadsBackBitForBit) {
    const auto original = Parse(kEverything);
    ASSERT_NE(original, nullptr);
    const std::string text = Write(*original);
    const auto again = Parse(text);
    ASSERT_NE(again, nullptr);
    ExpectSameScene(*original, *again);
    // What was written once is written again unchanged.
    EXPECT_EQ(Write(*again), text);
    // Two materials of one name stay two, under two ids.
    EXPECT_NE(text.find("\"Wall\": {"), std::string::npos);
    // The ids in the output come from the material names, not from the ids in the input: "a" and
    // "b" are both named "Wall" and come out as "Wall" and "Wall#2".
    EXPECT_NE(text.find("\"Wall#2\": {"), std::string::npos);
}

// The scene is built in memory, so the values reach the writer without first passing through the
// reader.
TEST(JsonSceneWriter, EveryFloatBitPatternReadsBack) {
    MemoryScene scene;
    MemoryObject* object = scene.AddMeshObject();
    scene.Root()->object = object;
    // Hand-picked edges: both zeros, the largest and smallest normal values, the smallest
    // subnormals and the neighbours just inside those limits. 16777217 is 2^24 + 1, which a float
    // cannot hold, so it is stored as 16777216.
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 FLT_MAX,
                                 -FLT_MAX,
                                 FLT_MIN,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 std::nextafter(FLT_MAX, 0.0f),
                                 std::nextafter(FLT_MIN, 0.0f),
                                 16777217.0f,
                                 0.1f,
                                 1.0f / 3.0f};
    // Random bit patterns cover every exponent; finite ones only.
    std::mt19937 random(12345);
    // The fixed seed gives the same values on every run. A rejected pattern is not counted, so the
    // list ends at exactly 300000 values.
    while (values.size() < 300000) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        float x;
        std::memcpy(&x, &bits, sizeof x);
        // Infinities and NaNs, about one pattern in 256, are left out because the format cannot
        // hold them and the whole write would fail.
        if (std::isfinite(x)) {
            values.push_back(x);
        }
    }
    // Packs three values into each vertex. The bound keeps i + 2 inside the list; 300000 divides
    // by three, so all values are used, in 100000 vertices.
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
        object->mesh.vertices.push_back({values[i], values[i + 1], values[i + 2]});
    }
    const auto again = Parse(Write(scene));
    ASSERT_NE(again, nullptr);
    const std::vector<host::Point3>& back = again->Root()->object->mesh.vertices;
    ASSERT_EQ(back.size(), object->mesh.vertices.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < back.size(); ++i) {
        const host::Point3& a = object->mesh.vertices[i];
        const host::Point3& b = back[i];
        if (!Same(a.x, b.x) || !Same(a.y, b.y) || !Same(a.z, b.z)) {
            // Only the first four bad vertices are printed, so a systematic error does not flood
            // the log. The count goes on and is checked at the end.
            if (++wrong < 5) {
                ADD_FAILURE() << "vertex " << i << ": " << Bits(a.x) << " " << Bits(a.y) << " "
                              << Bits(a.z);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(JsonSceneWriter, TextsEndAtTheirFirstNulAsTheHostHandsThemOver) {
    MemoryScene scene;
    // The explicit length of 11 keeps the NUL and the tail in the string. Without it the
    // constructor would stop at the NUL and the test would prove nothing.
    scene.Root()->name = std::string("Root\0hidden", 11);
    scene.Root()->userProperties = std::string("static\0rest", 11);
    MemoryMaterial* material = scene.AddMaterial(host::kStandardMaterialClassId);
    material->name = host::CStr("Stone");
    scene.Root()->material = material;
    const auto again = Parse(Write(scene));
    ASSERT_NE(again, nullptr);
    // Comparing a std::string with a literal checks the length too, so a surviving NUL or tail
    // would fail.
    EXPECT_EQ(again->Root()->name, "Root");
    EXPECT_EQ(again->Root()->userProperties, "static");
}

TEST(JsonSceneWriter, NumbersTheFormatCannotHoldFailWithTheirPath) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case damages one float in a fresh scene and names the path the error must report. The
    // lambdas capture nothing, so they convert to plain function pointers.
    struct Case {
        void (*spoil)(MemoryScene&, float);
        const char* path;
    };
    // Nodes are numbered depth first: 0 is the root, 1 its first child, 2 the mesh node under
    // that, 3 the light. So vertices[1].z of node 2 is reported as
    // root.children[0].children[0].object.vertices[1][2], with x, y and z as 0, 1 and 2.
    const Case cases[] = {
        {[](MemoryScene& s, float x) { s.Nodes()[2]->object->mesh.vertices[1].z = x; },
         "root.children[0].children[0].object.vertices[1][2]"},
        {[](MemoryScene& s, float x) { s.Nodes()[1]->transform[3].y = x; },
         "root.children[0].transform[3][1]"},
        {[](MemoryScene& s, float x) { s.Materials()[0]->diffuse.g = x; },
         "materials.stone.diffuse[1]"},
        {[](MemoryScene& s, float x) { s.Materials()[0]->map->transform[0].x = x; },
         "materials.stone.map.transform[0][0]"},
        {[](MemoryScene& s, float x) { s.Nodes()[3]->object->light.attenuationEnd = x; },
         "root.children[1].object.attenuationEnd"},
    };
    for (const Case& c : cases) {
        for (const float bad : {nan, inf, -inf}) {
            // Parsed anew for each value, so exactly one number is bad at a time. The scene must
            // contain every part the cases reach into, such as the map with its transform, and its
            // node order must match the indexes in the table.
            const auto scene = Parse(R"({"format": "orvend-scene", "version": 1,
              "materials": {"stone": {"type": "standard", "name": "stone",
                                      "map": {"type": "bitmap", "transform": [[1,0,0],[0,1,0],[0,0,1],[0,0,0]]}}},
              "root": {"children": [
                {"transform": [[1,0,0],[0,1,0],[0,0,1],[0,0,0]], "children": [
                  {"object": {"type": "mesh", "vertices": [[0,0,0],[1,1,1]]}}]},
                {"object": {"type": "light", "light": "omni"}}]}})");
            ASSERT_NE(scene, nullptr);
            c.spoil(*scene, bad);
            // Starts non-empty so that the check below can tell a cleared output from an untouched
            // one. A failed write must leave no partial text.
            std::string text = "left over";
            std::string error;
            EXPECT_FALSE(scenereaders::WriteJsonScene(*scene, text, error));
            EXPECT_EQ(error, std::string(c.path) +
                                 ": not a finite number; the JSON scene format cannot hold it");
            EXPECT_EQ(text, "");
        }
    }
}

// Builds a single chain of 100000 nodes below the root. Code that used one call frame per level
// could run out of stack at this depth.
TEST(JsonSceneWriter, DeepTreesWriteAndReadBackInLinearSpace) {
    MemoryScene scene;
    MemoryNode* node = scene.Root();
    const std::size_t depth = 100000;
    // Each new node becomes the parent of the next, so the chain never branches.
    for (std::size_t i = 0; i < depth; ++i) {
        node = scene.AddNode(node);
        node->name = "n";
    }
    node->name = "leaf";
    const std::string text = Write(scene);
    // Indentation stops growing, so each level costs a bounded number of bytes
    // (growing indentation would give some 10^10 here).
    EXPECT_LT(text.size(), depth * 1000);
    const auto again = Parse(text);
    ASSERT_NE(again, nullptr);
    // The root comes on top of the added nodes, hence the extra one. The assertion also protects
    // the indexing below.
    ASSERT_EQ(again->Nodes().size(), depth + 1);
    EXPECT_EQ(again->Nodes().back()->name, "leaf");
    // In a chain, depth-first order is order of depth: the leaf is node 100000 and its parent node
    // 99999.
    EXPECT_EQ(again->Nodes().back()->parent, again->Nodes()[depth - 1].get());
}

}  // namespace
