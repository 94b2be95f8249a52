// Imported scenes: FBX, OBJ and glTF files that the tests write themselves,
// read through the importer into the substitute host, exported, and written
// back as JSON scenes.
// One file, as every case shares the writers of the test files and the
// importer set-up above them.
#include <gtest/gtest.h>

#include <assimp/scene.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

using scenereaders::ImportSettings;
using scenereaders::MemoryMaterial;
using scenereaders::MemoryNode;
using scenereaders::MemoryObject;
using scenereaders::MemoryScene;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// --- Small file builders -------------------------------------------------------

std::string Join(const std::vector<double>& values) {
    // Numbers go out with the stream's default six significant digits, enough for the short values
    // passed here such as 0.25 or 10; a longer fraction would be rounded in the file.
    std::ostringstream out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The comma goes in front of each value but the first, so {0.25, 0.5} gives "0.25,0.5" and
        // an empty vector gives an empty string.
        out << (i ? "," : "") << values[i];
    }
    return out.str();
}

// Integer twin of Join, kept apart so that polygon indices, negative ones included, are written as
// whole numbers.
std::string JoinInts(const std::vector<int>& values) {
    std::ostringstream out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out << (i ? "," : "") << values[i];
    }
    return out.str();
}

// An ASCII FBX file of triangle meshes, null nodes and materials, as the
// host's FBX export lays them out.
class FbxText {
public:
    // Triangles only; normals +z on every corner; one material index per
    // triangle, or none for the model's first material throughout.
    long Geometry(const std::vector<double>& points, const std::vector<int>& triangles,
                  const std::vector<int>& materials = {}) {
        // Geometries, models, node attributes, materials and textures all draw from this one
        // counter, because the Connections section refers to objects by id alone and a repeated id
        // would make a link ambiguous.
        const long id = next_++;
        std::vector<int> polygon = triangles;
        // FBX has no corner count per polygon: the last corner is marked by storing -index - 1.
        // Every third entry is therefore rewritten, so {0, 1, 2, 0, 2, 3} becomes {0, 1, -3, 0, 2,
        // -4}. The subtraction keeps index 0 markable, as it turns into -1.
        for (std::size_t i = 2; i < polygon.size(); i += 3) {
            polygon[i] = -polygon[i] - 1;
        }
        std::vector<double> normals;
        // The loop runs over corners, not points, to match the "ByPolygonVertex" mapping below:
        // two triangles give six normals, or 18 numbers, even when they share points.
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            normals.insert(normals.end(), {0, 0, 1});
        }
        // The number after each asterisk is the length of the array that follows and is taken from
        // the same vector, so the two cannot drift apart. The polygon array has as many entries as
        // the triangles passed in, since the end marks replace values and add none.
        objects_ << "\tGeometry: " << id << ", \"Geometry::g" << id << "\", \"Mesh\" {\n"
                 << "\t\tVertices: *" << points.size() << " {\n\t\t\ta: " << Join(points)
                 << "\n\t\t}\n"
                 << "\t\tPolygonVertexIndex: *" << polygon.size()
                 << " {\n\t\t\ta: " << JoinInts(polygon) << "\n\t\t}\n"
                 << "\t\tGeometryVersion: 124\n"
                 << "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                 << "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
                 << "\t\t\tReferenceInformationType: \"Direct\"\n"
                 << "\t\t\tNormals: *" << normals.size() << " {\n\t\t\t\ta: " << Join(normals)
                 << "\n\t\t\t}\n\t\t}\n";
        // With no materials given, "AllSame" and the single index 0 cover the whole mesh.
        // Otherwise "ByPolygon" needs one index per triangle, as in {0, 1} for the two triangles
        // of a quad. The numbers count the materials connected to the model, in the order of their
        // Connect calls.
        objects_ << "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                 << "\t\t\tMappingInformationType: \""
                 << (materials.empty() ? "AllSame" : "ByPolygon") << "\"\n"
                 << "\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
                 << "\t\t\tMaterials: *" << std::max<std::size_t>(materials.size(), 1)
                 << " {\n\t\t\t\ta: " << (materials.empty() ? "0" : JoinInts(materials))
                 << "\n\t\t\t}\n\t\t}\n";
        // The layer is what puts the normals and materials above into use: it names each element
        // by type and by the index 0 it was declared with.
        objects_
            << "\t\tLayer: 0 {\n\t\t\tVersion: 100\n"
            << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
        objects_ << "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n"
                 << "\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
        objects_ << "\t\t}\n\t}\n";
        // The geometry is not linked to anything yet. The caller passes this id to Connect with a
        // model's id, and without that link the mesh belongs to no node.
        return id;
    }

    // kind "Mesh" or "Null"; parent 0 is the root. userProperties as the host
    // writes them, with "&cr;&lf;" for line breaks.
    long Model(const std::string& name, const std::string& kind, long parent,
               const std::vector<double>& translation = {0, 0, 0},
               const std::vector<double>& scaling = {1, 1, 1},
               const std::string& userProperties = "") {
        // The id is taken before the node attribute below takes its own, and it is the one
        // returned, so that children, geometry and materials can be connected to it.
        const long id = next_++;
        objects_ << "\tModel: " << id << ", \"Model::" << name << "\", \"" << kind << "\" {\n"
                 << "\t\tVersion: 232\n\t\tProperties70:  {\n"
                 << "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\","
                 << Join(translation) << "\n"
                 << "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\"," << Join(scaling)
                 << "\n";
        // The property is left out altogether when there is no text, so that tests also cover
        // nodes that never had user properties, such as static_house.
        if (!userProperties.empty()) {
            objects_ << "\t\t\tP: \"UDP3DSMAX\", \"KString\", \"\", \"U\", \"" << userProperties
                     << "\"\n";
        }
        objects_ << "\t\t}\n\t\tShading: T\n\t\tCulling: \"CullingOff\"\n\t}\n";
        // A null node needs a second object, its attribute, linked to the model. That mark is what
        // lets the import tell a helper from a plain node: static_house is expected to come back
        // with a helper object.
        if (kind == "Null") {
            const long attribute = next_++;
            objects_ << "\tNodeAttribute: " << attribute << ", \"NodeAttribute::\", \"Null\" {\n"
                     << "\t\tTypeFlags: \"Null\"\n\t}\n";
            Connect(attribute, id);
        }
        // The model links itself to its parent, so callers connect just geometry and materials. A
        // parent's Model call has to come first, since its id is needed here.
        Connect(id, parent);
        return id;
    }

    long Material(const std::string& name, const std::vector<double>& diffuse,
                  const std::vector<double>& ambient = {0, 0, 0}) {
        // Nothing is linked here, so one material can be connected to several models, as Red is to
        // Floor, Wall and Mirror in LevelFbx.
        const long id = next_++;
        objects_ << "\tMaterial: " << id << ", \"Material::" << name << "\", \"\" {\n"
                 << "\t\tVersion: 102\n\t\tShadingModel: \"phong\"\n\t\tProperties70:  {\n"
                 << "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\"," << Join(diffuse) << "\n"
                 << "\t\t\tP: \"AmbientColor\", \"Color\", \"\", \"A\"," << Join(ambient) << "\n"
                 << "\t\t}\n\t}\n";
        return id;
    }

    // A bitmap on the material's diffuse colour, with the texture's offset,
    // tiling and rotation (degrees).
    long Texture(long material, const std::string& file, const std::vector<double>& translation,
                 const std::vector<double>& scaling, double rotation) {
        // Pass two numbers for translation and two for scaling: the text below adds the third
        // itself, 0 for the offset and 1 for the tiling. The rotation is written as a turn about
        // the third axis.
        const long id = next_++;
        objects_ << "\tTexture: " << id << ", \"Texture::t" << id << "\", \"\" {\n"
                 << "\t\tType: \"TextureVideoClip\"\n\t\tVersion: 202\n\t\tProperties70:  {\n"
                 << "\t\t\tP: \"Translation\", \"Vector\", \"\", \"A\"," << Join(translation)
                 << ",0\n"
                 << "\t\t\tP: \"Scaling\", \"Vector\", \"\", \"A\"," << Join(scaling) << ",1\n"
                 << "\t\t\tP: \"Rotation\", \"Vector\", \"\", \"A\",0,0," << rotation << "\n"
                 << "\t\t}\n\t\tFileName: \"" << file << "\"\n\t\tRelativeFilename: \"" << file
                 << "\"\n\t}\n";
        // An "OP" link joins an object to a named property of another, here the diffuse colour,
        // where Connect writes the plain object-to-object "OO" form. The texture is thus already
        // attached, and the caller must not connect it again.
        connections_ << "\tC: \"OP\"," << id << "," << material << ", \"DiffuseColor\"\n";
        return id;
    }

    // The child's id comes first, then the parent's. The order of calls matters for materials: the
    // first one connected to a model is its material 0, the next its material 1.
    void Connect(long child, long parent) {
        connections_ << "\tC: \"OO\"," << child << "," << parent << "\n";
    }

    std::string Text() const {
        // Z up, front -y, right x: the host's own axes.
        return "; FBX 7.4.0 project file\n"
               "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
               "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
               "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",2\n"
               "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",1\n"
               "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",-1\n"
               "\t}\n}\n"
               "Objects:  {\n" +
               objects_.str() + "}\nConnections:  {\n" + connections_.str() + "}\n";
    }

private:
    // Starting well above 0 keeps real objects apart from id 0, which stands for the scene's root
    // in links.
    long next_ = 1000;
    std::ostringstream objects_;
    std::ostringstream connections_;
};

// --- Reading helpers -----------------------------------------------------------

std::unique_ptr<MemoryScene> Import(const std::string& path, const ImportSettings& settings = {}) {
    // Imports inside the test process, without the orvend command, so that the scene can be
    // examined in memory.
    std::string error;
    std::unique_ptr<MemoryScene> scene = scenereaders::ReadImportedScene(path, settings, error);
    // A failed import is recorded with the importer's message, but the test goes on and null is
    // returned. Callers therefore assert on the result before they use it.
    EXPECT_NE(scene, nullptr) << error;
    // The error text must be empty after a success too, so a reader that leaves a message behind
    // while returning a scene fails here.
    EXPECT_EQ(error, "");
    return scene;
}

// Returns the first node with this name, so the names looked up in a test scene have to be unique.
// The pointer belongs to the scene and ends with it. A miss records a failure and returns null; it
// does not stop the test by itself.
const MemoryNode* Node(const MemoryScene& scene, const std::string& name) {
    for (const auto& node : scene.Nodes()) {
        if (node->name == name) {
            return node.get();
        }
    }
    ADD_FAILURE() << "no node " << name;
    return nullptr;
}

// Flattens the matrix to twelve numbers, row by row, so that one comparison covers it and a
// failure prints it whole. The fourth row is the translation: a node moved to x = 21 gives 1, 0,
// 0, 0, 1, 0, 0, 0, 1, 21, 0, 0.
std::vector<float> Rows(const host::Matrix3& m) {
    std::vector<float> out;
    for (int i = 0; i < 4; ++i) {
        out.insert(out.end(), {m[i].x, m[i].y, m[i].z});
    }
    return out;
}

// Settings that keep an OBJ file's axes: the file's numbers are the host's.
ImportSettings FileAxes() {
    ImportSettings settings;
    settings.upAxis = ImportSettings::UpAxis::kZ;
    return settings;
}

// Gives each test its own temporary folder, with orvend run on files in it. gtest builds a new
// fixture object per test, so files left by one test are not seen by another.
class ImportedScene : public ::testing::Test {
protected:
    // The folder is passed along with the arguments, which lets tests name their files relatively,
    // as in "level.fbx", and expect messages that start with that same short name.
    RunResult Run(std::vector<std::string> args) { return RunOrvend(args, dir.Path()); }

    RunResult Export(const std::string& scene, const std::string& output,
                     std::vector<std::string> more = {}) {
        // The settings file is placed in the test's folder, so runs of different tests do not
        // share settings.
        std::vector<std::string> args = {
            "export", scene, output, "--settings", dir.File("settings.reg"), "--quiet"};
        // Extra options follow the fixed ones, which lets a case add import options such as
        // --unit-scale without repeating the rest of the command.
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }

    TempDir dir;
};

// --- User-property text --------------------------------------------------------

TEST(UserProperties, HostEscapesBecomeLineBreaksAndTheRestStays) {
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"notrendered&cr;&lf;climbable", "notrendered\r\nclimbable"},
        {"a&cr;&lf;&cr;&lf;b&cr;&lf;", "a\r\n\r\nb\r\n"},
        {"&lf;&cr;", "\n\r"},
        {"key = a&amp;b", "key = a&amp;b"},
        {"&cr &lf &CR;&LF; &c", "&cr &lf &CR;&LF; &c"},
        {"a&&cr;;b", "a&\r;b"},
        {"&cr;&", "\r&"},
    };
    // The table pins down how narrow the decoding is: just the exact lower-case "&cr;" and "&lf;"
    // are replaced, each on its own and in either order. In "a&&cr;;b" the first ampersand starts
    // no escape and stays, the second does, and the extra semicolon stays, giving "a&", a carriage
    // return and ";b". "&amp;" is left as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(scenereaders::DecodeUserProperties(c.in), c.out) << c.in;
    }
    // The explicit length 17 counts 6 for "static", 8 for the two escapes and 3 for "x", the zero
    // byte and "y". Without it the string would end at the zero byte before the decoder saw it.
    // The expected result shows that decoding stops there and drops the "y".
    EXPECT_EQ(scenereaders::DecodeUserProperties(std::string("static&cr;&lf;x\0y", 17)),
              "static\r\nx");
}

// --- FBX -------------------------------------------------------------------------

// The scene of the FBX checks: a two-material floor with two keywords, a
// static branch whose child's own keywords do not count, a node that is not
// rendered, and a mirrored node.
std::string LevelFbx() {
    FbxText fbx;
    // Red has an ambient colour and Blue keeps the default black, so that both a written and a
    // zero value reach the comparison with the JSON scene.
    const long red = fbx.Material("Red", {1, 0, 0}, {0.25, 0.25, 0.25});
    const long blue = fbx.Material("Blue", {0, 0, 1});
    // A 10 by 10 quad split along the diagonal from point 0 to point 2, the first triangle with
    // material 0 and the second with material 1.
    const long floorGeometry =
        fbx.Geometry({0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0}, {0, 1, 2, 0, 2, 3}, {0, 1});
    const long floor =
        fbx.Model("Floor", "Mesh", 0, {0, 0, 0}, {1, 1, 1}, "climbable&cr;&lf;floorface");
    fbx.Connect(floorGeometry, floor);
    // Red before Blue: this order makes Red material 0 and Blue material 1 of the floor, matching
    // the indices {0, 1} above and the order of "subMaterials" in kLevelJson.
    fbx.Connect(red, floor);
    fbx.Connect(blue, floor);

    // The branch stands at x = 20 and the wall inside it at x = 1. FBX stores the move relative to
    // the parent, whereas kLevelJson holds the wall's full transform, so the same wall appears
    // there at x = 21.
    const long house = fbx.Model("static_house", "Null", 0, {20, 0, 0});
    const long wallGeometry = fbx.Geometry({0, 0, 0, 4, 0, 0, 4, 0, 3}, {0, 1, 2});
    const long wall = fbx.Model("Wall", "Mesh", house, {1, 0, 0}, {1, 1, 1}, "notcollidable");
    fbx.Connect(wallGeometry, wall);
    fbx.Connect(red, wall);

    // The ghost's height of 5 is in its points and its node stays at the origin, unlike the wall
    // and the mirror, which are placed by their nodes.
    const long ghostGeometry = fbx.Geometry({0, 0, 5, 1, 0, 5, 0, 1, 5}, {0, 1, 2});
    const long ghost = fbx.Model("Ghost", "Mesh", 0, {0, 0, 0}, {1, 1, 1}, "notrendered");
    fbx.Connect(ghostGeometry, ghost);
    fbx.Connect(blue, ghost);

    // The scale of -1 along x turns the triangle's winding over, a case in which an exporter has
    // to take care of the face direction. The JSON scene holds the same flip as the first row of
    // its matrix.
    const long mirrorGeometry = fbx.Geometry({0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2});
    const long mirror = fbx.Model("Mirror", "Mesh", 0, {-5, 0, 0}, {-1, 1, 1});
    fbx.Connect(mirrorGeometry, mirror);
    fbx.Connect(red, mirror);
    return fbx.Text();
}

// The same scene as a host holds it, written by hand.
const char* const kLevelJson = R"({
  "format": "orvend-scene", "version": 1,
  "materials": {
    "red": { "type": "standard", "name": "Red", "diffuse": [1, 0, 0], "ambient": [0.25, 0.25, 0.25] },
    "blue": { "type": "standard", "name": "Blue", "diffuse": [0, 0, 1] },
    "both": { "type": "multi", "name": "Floor materials", "subMaterials": ["red", "blue"] }
  },
  "root": {
    "name": "RootNode",
    "children": [
      { "name": "Floor", "material": "both", "userProperties": "climbable\r\nfloorface",
        "object": { "type": "mesh",
                    "vertices": [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]],
                    "faces": [[0, 1, 2, 0, 0], [0, 2, 3, 0, 1]] } },
      { "name": "static_house", "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [20, 0, 0]],
        "object": { "type": "helper" },
        "children": [
          { "name": "Wall", "material": "red", "userProperties": "notcollidable",
            "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [21, 0, 0]],
            "object": { "type": "mesh", "vertices": [[0, 0, 0], [4, 0, 0], [4, 0, 3]],
                        "faces": [[0, 1, 2]] } }
        ] },
      { "name": "Ghost", "material": "blue", "userProperties": "notrendered",
        "object": { "type": "mesh", "vertices": [[0, 0, 5], [1, 0, 5], [0, 1, 5]], "faces": [[0, 1, 2]] } },
      { "name": "Mirror", "material": "red", "transform": [[-1, 0, 0], [0, 1, 0], [0, 0, 1], [-5, 0, 0]],
        "object": { "type": "mesh", "vertices": [[0, 0, 0], [2, 0, 0], [0, 2, 0]], "faces": [[0, 1, 2]] } }
    ]
  }
})";

// Exports one scene twice, once through the importer and once from hand-written JSON, and requires
// equal bytes. The JSON serves as the reference, so any change to LevelFbx needs the same change
// in kLevelJson.
TEST_F(ImportedScene, FbxLevelExportsAsTheSameSceneWrittenAsJson) {
    WriteFile(dir.File("level.fbx"), LevelFbx());
    WriteFile(dir.File("level.json"), kLevelJson);
    const RunResult fromFbx = Export("level.fbx", "fbx.rob");
    ASSERT_EQ(fromFbx.exitCode, 0) << fromFbx.err;
    const RunResult fromJson = Export("level.json", "json.rob");
    ASSERT_EQ(fromJson.exitCode, 0) << fromJson.err;
    const std::string rob = ReadFile(dir.File("fbx.rob"));
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a mismatch does not print two binary
    // files.
    EXPECT_TRUE(rob == ReadFile(dir.File("json.rob"))) << "the two ROB files differ";

    // And the file holds what the scene asks for: the keyword, static and
    // not-rendered face sets, and both materials.
    const RunResult inspect = Run({"inspect", "fbx.rob"});
    ASSERT_EQ(inspect.exitCode, 0) << inspect.out;
    // Equal files could still both lack something, so the content is checked as well. The pieces
    // are searched as raw text, line breaks and indentation included, so a change to the layout
    // that inspect prints also needs a change here.
    for (const char* expected :
         {"\"name\": \"static_house\",\n              \"flags\": 128,\n              \"count\": 1",
          "\"flags\": 17,\n              \"count\": 2", "\"flags\": 4,\n              \"count\": 1",
          "\"flags\": 0,\n              \"count\": 1", "\"name\": \"Red\"", "\"name\": \"Blue\""}) {
        EXPECT_NE(inspect.out.find(expected), std::string::npos) << expected << "\n" << inspect.out;
    }
}

// Looks at the imported nodes themselves, which shows where a difference arises when the byte
// comparison of the exported files fails.
TEST_F(ImportedScene, FbxNodesKeepUserPropertiesHelpersAndMaterials) {
    WriteFile(dir.File("level.fbx"), LevelFbx());
    const auto scene = Import(dir.File("level.fbx"));
    ASSERT_NE(scene, nullptr);
    // The root comes from the importer and not from LevelFbx, which never writes one; it carries
    // no object of its own.
    EXPECT_EQ(scene->Root()->name, "RootNode");
    EXPECT_EQ(scene->Root()->object, nullptr);

    const MemoryNode* floor = Node(*scene, "Floor");
    EXPECT_EQ(floor->userProperties, "climbable\r\nfloorface");
    ASSERT_NE(floor->material, nullptr);
    EXPECT_EQ(floor->material->classId, host::kMultiMaterialClassId);
    // The size is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(floor->material->subMaterials.size(), 2u);
    EXPECT_EQ(floor->material->subMaterials[0]->name, "Red");
    EXPECT_EQ(floor->material->subMaterials[1]->name, "Blue");
    // Shared, not copied: the other nodes' standard materials are the same.
    EXPECT_EQ(Node(*scene, "Wall")->material, floor->material->subMaterials[0]);
    EXPECT_EQ(Node(*scene, "Ghost")->material, floor->material->subMaterials[1]);
    const MemoryMaterial& red = *floor->material->subMaterials[0];
    EXPECT_EQ(red.diffuse.r, 1.0f);
    EXPECT_EQ(red.ambient.g, 0.25f);

    const host::RenderMesh& mesh = floor->object->mesh;
    ASSERT_EQ(mesh.faces.size(), 2u);
    // A face's material ID is an index into the node's sub-materials, so 0 is Red and 1 is Blue.
    EXPECT_EQ(mesh.faces[0].MaterialId(), 0);
    EXPECT_EQ(mesh.faces[1].MaterialId(), 1);
    // The two triangles of the quad share their diagonal across the materials.
    EXPECT_EQ(mesh.vertices.size(), 4u);

    const MemoryNode* house = Node(*scene, "static_house");
    ASSERT_NE(house->object, nullptr);
    EXPECT_EQ(house->object->classId, host::kPointHelperClassId);
    EXPECT_EQ(house->userProperties, "");
    // The transform is the node's full one, not relative to its parent: 20 from static_house plus
    // 1 of its own gives 21. The comparison is exact, which works because these are whole numbers
    // that a float holds without rounding.
    EXPECT_EQ(Rows(Node(*scene, "Wall")->transform),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 21, 0, 0}));
    EXPECT_EQ(Rows(Node(*scene, "Mirror")->transform),
              (std::vector<float>{-1, 0, 0, 0, 1, 0, 0, 0, 1, -5, 0, 0}));
}

TEST_F(ImportedScene, FbxTextureGivesFileAndTransformWithRotationInDegrees) {
    FbxText fbx;
    const long material = fbx.Material("Brick", {1, 1, 1});
    // Texture links itself to the material, so of the two just the material is connected to the
    // model below.
    fbx.Texture(material, "maps/Brick01.bmp", {0.25, 0.5}, {2, 4}, 90);
    const long geometry = fbx.Geometry({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    const long model = fbx.Model("Wall", "Mesh", 0);
    fbx.Connect(geometry, model);
    fbx.Connect(material, model);
    WriteFile(dir.File("brick.fbx"), fbx.Text());

    const auto scene = Import(dir.File("brick.fbx"));
    ASSERT_NE(scene, nullptr);
    const MemoryMaterial* brick = Node(*scene, "Wall")->material;
    ASSERT_NE(brick, nullptr);
    ASSERT_NE(brick->map, nullptr);
    EXPECT_EQ(brick->map->file, "maps/Brick01.bmp");
    ASSERT_TRUE(brick->map->hasTransform);
    // Scale (2, 4), a quarter turn about the centre, then the offset: u' = 1.25 - 4v, v' = 2u.
    const std::vector<float> rows = Rows(brick->map->transform);
    // Points are row vectors, so the first row says what u adds to each result, the second what v
    // adds, and the fourth is the constant part: u' = 1.25 - 4v and v' = 2u + 0.5. For (0.5, 0.25)
    // that gives (0.25, 1.5).
    const std::vector<float> expected = {0, 2, 0, -4, 0, 0, 0, 0, 1, 1.25f, 0.5f, 0};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A quarter turn worked out in floating point may leave a tiny remainder where the exact
        // entry is 0, hence the tolerance.
        EXPECT_NEAR(rows[i], expected[i], 1e-6) << "entry " << i;
    }
}

// --- OBJ and glTF ------------------------------------------------------------------

TEST_F(ImportedScene, ObjMaterialsBecomeStandardOrMultiMaterials) {
    WriteFile(
        dir.File("m.mtl"),
        "newmtl Wall\nKa 0.25 0.5 0.75\nKd 0.5 0.25 1\nKs 1 1 0.5\nNs 12.5\nmap_Kd maps/Wall01.bmp\n"
        "newmtl Floor\nKd 1 0 0\n");
    WriteFile(dir.File("m.obj"),
              "mtllib m.mtl\n"
              "o Box\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\n"
              "usemtl Wall\nf 1//1 2//1 3//1\nusemtl Floor\nf 1//1 3//1 4//1\n"
              "o Single\nv 5 5 5\nv 6 5 5\nv 6 6 5\nusemtl Wall\nf 5 6 7\n");
    const auto scene = Import(dir.File("m.obj"), FileAxes());
    ASSERT_NE(scene, nullptr);

    const MemoryNode* box = Node(*scene, "Box");
    ASSERT_NE(box->material, nullptr);
    ASSERT_EQ(box->material->classId, host::kMultiMaterialClassId);
    ASSERT_EQ(box->material->subMaterials.size(), 2u);
    const MemoryMaterial& wall = *box->material->subMaterials[0];
    EXPECT_EQ(wall.name, "Wall");
    EXPECT_EQ(box->material->subMaterials[1]->name, "Floor");
    const host::RenderMesh& mesh = box->object->mesh;
    ASSERT_EQ(mesh.faces.size(), 2u);
    EXPECT_EQ(mesh.faces[0].MaterialId(), 0);
    EXPECT_EQ(mesh.faces[1].MaterialId(), 1);

    EXPECT_EQ(wall.ambient.r, 0.25f);
    EXPECT_EQ(wall.diffuse.b, 1.0f);
    EXPECT_EQ(wall.specular.b, 0.5f);
    EXPECT_EQ(wall.shininess, 12.5f);
    ASSERT_NE(wall.map, nullptr);
    EXPECT_EQ(wall.map->file, "maps/Wall01.bmp");
    EXPECT_FALSE(wall.map->hasTransform);

    const MemoryNode* single = Node(*scene, "Single");
    EXPECT_EQ(single->material, &wall);
    EXPECT_EQ(single->object->mesh.faces[0].flags, 0u);
    // Other formats have no user properties.
    EXPECT_EQ(box->userProperties, "");
}

// A flat-shaded box corner and a smooth tent: positions are joined by place,
// and the file's normals decide the masks.
TEST_F(ImportedScene, PositionsJoinByPlaceAndNormalsDecideTheSmoothing) {
    WriteFile(dir.File("s.obj"),
              // Two faces of a box meeting at a hard edge: flat on both sides.
              "o Hard\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 1 0 -1\nv 1 1 -1\n"
              "vn 0 0 1\nvn 1 0 0\n"
              "f 1//1 2//1 3//1\nf 1//1 3//1 4//1\nf 2//2 5//2 6//2\nf 2//2 6//2 3//2\n"
              // A tent whose ridge has one averaged normal: smooth, shared ridge.
              "o Soft\nv 0 0 10\nv 1 0 11\nv 2 0 10\nv 0 1 10\nv 1 1 11\nv 2 1 10\n"
              "vn -0.70710677 0 0.70710677\nvn 0 0 1\nvn 0.70710677 0 0.70710677\n"
              "f 7//3 8//4 11//4\nf 7//3 11//4 10//3\nf 8//4 9//5 12//5\nf 8//4 12//5 11//4\n"
              // The same ridge without normals: nothing to reproduce, flat. A
              // position no face uses is not handed over.
              "o Bare\nv 0 0 20\nv 1 0 21\nv 2 0 20\nv 9 9 9\nf 13 14 15\n");
    const auto scene = Import(dir.File("s.obj"), FileAxes());
    ASSERT_NE(scene, nullptr);

    const host::RenderMesh& hard = Node(*scene, "Hard")->object->mesh;
    EXPECT_EQ(hard.vertices.size(), 6u);  // the edge's two positions are shared
    for (const host::MeshFace& face : hard.faces) {
        EXPECT_EQ(face.smoothingGroups, 0u);
    }
    const host::RenderMesh& soft = Node(*scene, "Soft")->object->mesh;
    EXPECT_EQ(soft.vertices.size(), 6u);
    ASSERT_EQ(soft.faces.size(), 4u);
    EXPECT_NE(soft.faces[0].smoothingGroups, 0u);
    for (const host::MeshFace& face : soft.faces) {
        EXPECT_EQ(face.smoothingGroups, soft.faces[0].smoothingGroups);
    }
    const host::RenderMesh& bare = Node(*scene, "Bare")->object->mesh;
    EXPECT_EQ(bare.vertices.size(), 3u);
    EXPECT_EQ(bare.faces[0].smoothingGroups, 0u);
}

// Smoothing groups from corner normals, on a strip of quads (two triangles
// each) along x whose normals the cases choose per quad and corner.
TEST(SmoothingFromNormals, SmoothEdgesShareABitHardEdgesAndTouchingRegionsDoNot) {
    // Quad q spans x = q .. q + 1, y = 0 .. 1, positions 2q (y 0) and 2q + 1
    // (y 1); z zigzags, so even quads face left (-x, +z) and odd ones right.
    auto strip = [](int quads, std::vector<host::Point3>& positions,
                    std::vector<host::MeshFace>& faces) {
        for (int x = 0; x <= quads; ++x) {
            positions.push_back(host::Point3(float(x), 0, float(x % 2)));
            positions.push_back(host::Point3(float(x), 1, float(x % 2)));
        }
        for (int q = 0; q < quads; ++q) {
            const auto a = std::uint32_t(2 * q);
            host::MeshFace f1, f2;
            f1.v[0] = a, f1.v[1] = a + 2, f1.v[2] = a + 3;
            f2.v[0] = a, f2.v[1] = a + 3, f2.v[2] = a + 1;
            faces.push_back(f1);
            faces.push_back(f2);
        }
    };
    const host::Point3 up(0, 0, 1);
    const host::Point3 left(-1, 0, 1);
    const host::Point3 right(1, 0, 1);
    // Per quad: the normal at its x = q corners and at its x = q + 1 corners.
    const struct {
        const char* what;
        std::vector<std::pair<host::Point3, host::Point3>> quads;
        std::vector<int> group;  // per quad: equal numbers share a bit, 0 is flat
    } cases[] = {
        // Normals agree across every inner edge: one smooth region.
        {"smooth", {{up, left}, {left, up}, {up, right}}, {1, 1, 1}},
        // The file's own face normals, different per quad: all flat.
        {"faceted", {{left, left}, {right, right}, {left, left}}, {0, 0, 0}},
        // A hard edge between quads 1 and 2: two regions that touch there.
        {"hard edge", {{up, left}, {left, up}, {right, up}, {up, left}}, {1, 1, 2, 2}},
        // Smooth, flat, smooth: the outer regions never touch and may share.
        {"apart",
         {{up, left}, {left, up}, {left, left}, {right, left}, {left, up}},
         {1, 1, 0, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<host::Point3> positions;
        std::vector<host::MeshFace> faces;
        strip(int(c.quads.size()), positions, faces);
        std::vector<host::Point3> normals;
        for (const auto& q : c.quads) {
            // Corners a (x = q), a + 2, a + 3 (x = q + 1); a, a + 3, a + 1.
            normals.insert(normals.end(), {q.first, q.second, q.second});
            normals.insert(normals.end(), {q.first, q.second, q.first});
        }
        scenereaders::SmoothingFromNormals(positions, faces, normals);
        std::vector<std::uint32_t> masks;
        for (const host::MeshFace& face : faces) masks.push_back(face.smoothingGroups);
        EXPECT_EQ(positions.size(), 2 * c.quads.size() + 2);  // nothing to split
        for (std::size_t q = 0; q < c.quads.size(); ++q) {
            const std::uint32_t mask = masks[2 * q];
            EXPECT_EQ(masks[2 * q + 1], mask) << "quad " << q;
            EXPECT_NE(mask, 1u) << "quad " << q;  // mask 1 is flat to the exporter
            EXPECT_EQ(mask == 0, c.group[q] == 0) << "quad " << q;
            EXPECT_TRUE((mask & (mask - 1)) == 0) << "quad " << q << ": one bit";
            for (std::size_t r = 0; r < q; ++r) {
                const bool touch = r + 1 == q;
                if (c.group[q] == 0 || c.group[r] == 0) continue;
                if (c.group[q] == c.group[r]) {
                    EXPECT_EQ(mask, masks[2 * r]) << "quads " << r << ", " << q;
                } else if (touch) {
                    EXPECT_NE(mask, masks[2 * r]) << "quads " << r << ", " << q;
                }
            }
        }
    }
}

TEST_F(ImportedScene, TextureSeamsShareVerticesUnlessJoiningIsOff) {
    // Two triangles sharing an edge with one normal but different texture
    // coordinates along it (a UV seam).
    WriteFile(
        dir.File("seam.obj"),
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\nvt 0.25 0.25\n"
        "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1/6/1 3/5/1 4/4/1\n");
    const auto joined = Import(dir.File("seam.obj"));
    ASSERT_NE(joined, nullptr);
    // The file has no "o" line, and "defaultobject" is the name the importer gives such geometry.
    const host::RenderMesh& mesh = Node(*joined, "defaultobject")->object->mesh;
    // Four positions stay four vertices although the corners have six texture coordinates. The
    // seam is kept in the separate list of texture vertices, which the texture faces index on
    // their own.
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.textureVertices.size(), 6u);
    ASSERT_EQ(mesh.textureFaces.size(), 2u);
    // The first corners of both triangles are position 1, once with texture coordinate 1 and once
    // with 6: same vertex, different texture vertex.
    EXPECT_EQ(mesh.faces[1].v[0], mesh.faces[0].v[0]);
    EXPECT_NE(mesh.textureFaces[1].t[0], mesh.textureFaces[0].t[0]);
    // Follows the second face's middle corner, written 3/5/1, to its fifth texture coordinate, 0.5
    // 0.5. The third component, absent from the file, is 0.
    const host::Point3 seam = mesh.textureVertices[mesh.textureFaces[1].t[1]];
    EXPECT_EQ(seam, host::Point3(0.5f, 0.5f, 0.0f));

    ImportSettings apart;
    apart.joinIdenticalVertices = false;
    const auto separate = Import(dir.File("seam.obj"), apart);
    ASSERT_NE(separate, nullptr);
    const host::RenderMesh& loose = Node(*separate, "defaultobject")->object->mesh;
    // Two triangles with three corners each make six vertices, as positions 1 and 3 are no longer
    // shared.
    EXPECT_EQ(loose.vertices.size(), 6u);
    EXPECT_EQ(loose.textureVertices.size(), 6u);
}

// A small glTF scene with its buffer file beside it: a parent with a mesh
// child, three lights, a camera and an empty node. secondX is the x of the
// mesh's second vertex.
void WriteGltfScene(const TempDir& dir, const std::string& name, float secondX = 1.0f) {
    // One triangle: positions, normals (+z), texture coordinates, indices.
    const float floats[] = {0, 0, 0, secondX, 0, 0, 0, 1, 0, 0, 0, 1,
                            0, 0, 1, 0,       0, 1, 0, 0, 1, 0, 0, 1};
    // The fourth index is padding and is never read, as the accessor counts 3. The buffer is then
    // 24 floats of 4 bytes and 4 indices of 2 bytes, 96 + 8 = 104, the byteLength in the JSON
    // below.
    const std::uint16_t indices[] = {0, 1, 2, 0};
    // The arrays are copied byte for byte. glTF buffers are little-endian, so this relies on a
    // machine with that byte order.
    std::string bin(reinterpret_cast<const char*>(floats), sizeof floats);
    bin.append(reinterpret_cast<const char*>(indices), sizeof indices);
    WriteFile(dir.File(name + ".bin"), bin);
    // The offsets are written out by hand to match the arrays: positions at 0, normals at 36,
    // texture coordinates at 72, indices at 96. Changing an array means changing these too. The
    // name is put into the buffer's uri, so several scenes can lie in one folder, each with its
    // own buffer.
    WriteFile(dir.File(name + ".gltf"), std::string(R"({
  "asset": {"version": "2.0"},
  "extensionsUsed": ["KHR_lights_punctual"],
  "extensions": {"KHR_lights_punctual": {"lights": [
    {"type": "point", "color": [1, 0.5, 0.25], "intensity": 2},
    {"type": "spot", "spot": {"innerConeAngle": 0.5, "outerConeAngle": 1}},
    {"type": "directional", "color": [0.5, 0.5, 0.5]}]}},
  "scene": 0,
  "scenes": [{"nodes": [0, 6]}],
  "nodes": [
    {"name": "Parent", "translation": [1, 2, 3], "scale": [2, 2, 2], "children": [1, 2, 3, 4, 5]},
    {"name": "Child", "mesh": 0, "translation": [0, 0, 1]},
    {"name": "Bulb", "extensions": {"KHR_lights_punctual": {"light": 0}}},
    {"name": "Spot", "extensions": {"KHR_lights_punctual": {"light": 1}}},
    {"name": "Sun", "extensions": {"KHR_lights_punctual": {"light": 2}}},
    {"name": "Eye", "camera": 0},
    {"name": "Empty"}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 1, "znear": 0.1}}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2},
                              "indices": 3, "material": 0}]}],
  "materials": [{"name": "Tile", "doubleSided": true,
                 "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1, 1],
                                          "baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}],
  "images": [{"uri": "maps/tile.png"}],
  "buffers": [{"byteLength": 104, "uri": ")") +
                                            name + R"(.bin"}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 72},
                  {"buffer": 0, "byteOffset": 72, "byteLength": 24},
                  {"buffer": 0, "byteOffset": 96, "byteLength": 6}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 0, "byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC3"},
    {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"},
    {"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"}]
})");
}

// Adds a ready-made scene.gltf to the folder of ImportedScene. gtest calls SetUp before each test
// body, so the tests below can read the file straight away.
class GltfScene : public ImportedScene {
protected:
    void SetUp() override { WriteGltfScene(dir, "scene"); }
};

TEST_F(GltfScene, NodeTransformsComposeDownTheTreeAndScaleWithTheUnit) {
    const auto scene = Import(dir.File("scene.gltf"));
    ASSERT_NE(scene, nullptr);
    // glTF is Y up: the root turns it a quarter about x, so y becomes z.
    EXPECT_EQ(Rows(Node(*scene, "Parent")->transform),
              (std::vector<float>{2, 0, 0, 0, 0, 2, 0, -2, 0, 1, -3, 2}));
    // (0, 0, 1) in the parent's space lands at (1, 2, 5) in the file, (1, -5, 2) here.
    EXPECT_EQ(Rows(Node(*scene, "Child")->transform),
              (std::vector<float>{2, 0, 0, 0, 0, 2, 0, -2, 0, 1, -5, 2}));

    ImportSettings centimetres;
    centimetres.unitScale = 0.5f;
    const auto scaled = Import(dir.File("scene.gltf"), centimetres);
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(Rows(Node(*scaled, "Child")->transform),
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0, -1, 0, 0.5f, -2.5f, 1}));
    // Object-space vertices are the file's; only the transforms scale.
    EXPECT_EQ(Node(*scaled, "Child")->object->mesh.vertices[1], host::Point3(1, 0, 0));
}

TEST_F(GltfScene, LightsCamerasAndEmptyNodesBecomeTheirHostObjects) {
    const auto scene = Import(dir.File("scene.gltf"));
    ASSERT_NE(scene, nullptr);
    const MemoryObject* bulb = Node(*scene, "Bulb")->object;
    ASSERT_NE(bulb, nullptr);
    EXPECT_EQ(bulb->classId, host::kOmniLightClassId);
    ASSERT_TRUE(bulb->isLight);
    // The importer folds the intensity into the colour; it is taken out again.
    EXPECT_EQ(bulb->light.colour.r, 1.0f);
    EXPECT_EQ(bulb->light.colour.g, 0.5f);
    EXPECT_EQ(bulb->light.colour.b, 0.25f);
    EXPECT_EQ(bulb->light.intensity, 2.0f);
    // Inverse-square falloff: full strength to distance 1, under 1/256 from 16.
    EXPECT_TRUE(bulb->light.useAttenuation);
    EXPECT_EQ(bulb->light.attenuationStart, 1.0f);
    EXPECT_EQ(bulb->light.attenuationEnd, 16.0f);

    const MemoryObject* spot = Node(*scene, "Spot")->object;
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->classId, host::kFreeSpotLightClassId);
    // The file gives the cone angles in radians and the light holds degrees: 0.5 rad is about
    // 28.648 and 1 rad about 57.296. The conversion is not exact in floats, hence the tolerance.
    EXPECT_NEAR(spot->light.hotspot, 28.6478897f, 1e-4);
    EXPECT_NEAR(spot->light.falloff, 57.2957795f, 1e-4);

    const MemoryObject* sun = Node(*scene, "Sun")->object;
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->classId, host::kDirectionalLightClassId);
    // The brightest part of this light's colour is 0.5, below 1. The colour is then kept and the
    // intensity stays 1; the light is not rewritten as white at half strength.
    EXPECT_EQ(sun->light.colour.r, 0.5f);
    EXPECT_EQ(sun->light.intensity, 1.0f);
    EXPECT_FALSE(sun->light.useAttenuation);

    const MemoryObject* eye = Node(*scene, "Eye")->object;
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->classId, scenereaders::kImportedCameraClassId);
    // A camera gets an object, but one that refuses to become a triangle mesh, so it is not taken
    // for geometry.
    EXPECT_FALSE(eye->CanConvertToType(host::kTriObjectClassId));
    // Null nodes are helpers only where the FBX importer marks them.
    EXPECT_EQ(Node(*scene, "Empty")->object, nullptr);

    const MemoryMaterial* tile = Node(*scene, "Child")->material;
    ASSERT_NE(tile, nullptr);
    // The mesh uses one material, so the node holds a standard material and no multi material
    // around it.
    EXPECT_EQ(tile->classId, host::kStandardMaterialClassId);
    EXPECT_TRUE(tile->twoSided);
    EXPECT_EQ(tile->diffuse.g, 0.25f);
    ASSERT_NE(tile->map, nullptr);
    EXPECT_EQ(tile->map->file, "maps/tile.png");
}

// A crease that ends inside a surface: around the apex C of a four-sided
// fan, one face's normal differs from its neighbours', yet outer faces join
// it to them smoothly, so all are one surface. One bit cannot part them at C:
// C is split, and that face's corner moves to the copy.
TEST(SmoothingFromNormals, ASurfaceMeetingItselfAcrossACreaseSplitsThatPosition) {
    // C, A, B, D, E, F.
    std::vector<host::Point3> positions = {{0, 0, 1},  {1, 0, 0},  {0, 1, 0},
                                           {-1, 0, 0}, {0, -1, 0}, {2, 0, 0}};
    auto face = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        host::MeshFace f;
        f.v[0] = a, f.v[1] = b, f.v[2] = c;
        return f;
    };
    // t0 CAB, t1 CBD, t2 CDE, t3 CEA around C; t4 AFB and t5 AEF join t0 to t3.
    std::vector<host::MeshFace> faces = {face(0, 1, 2), face(0, 2, 3), face(0, 3, 4),
                                         face(0, 4, 1), face(1, 5, 2), face(1, 4, 5)};
    const host::Point3 up(0, 0, 1), one(0.3f, 0, 1), other(-0.3f, 0, 1);
    std::vector<host::Point3> normals;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (const std::uint32_t v : faces[f].v) {
            normals.push_back(v != 0 ? up : f == 3 ? other : one);
        }
    }
    scenereaders::SmoothingFromNormals(positions, faces, normals);
    ASSERT_EQ(positions.size(), 7u);
    EXPECT_EQ(positions[6], positions[0]);
    EXPECT_EQ(faces[3].v[0], 6u);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        EXPECT_NE(faces[f].smoothingGroups, 0u) << f;
        EXPECT_EQ(faces[f].smoothingGroups, faces[0].smoothingGroups) << f;
        if (f != 3) {
            EXPECT_NE(faces[f].v[0], 6u) << f;
        }
    }
}

// A small mesh and the file's normal at each corner: at a position, the corners
// of one key get the sum of their faces' own normals, as a modeller's smooth
// normals are.
struct KeyedMesh {
    std::vector<host::Point3> positions;
    std::vector<host::MeshFace> faces;
    std::vector<int> keys;  // per corner

    void Face(std::uint32_t a, std::uint32_t b, std::uint32_t c, int ka, int kb, int kc) {
        host::MeshFace f;
        f.v[0] = a, f.v[1] = b, f.v[2] = c;
        faces.push_back(f);
        keys.insert(keys.end(), {ka, kb, kc});
    }
    host::Point3 Own(const host::MeshFace& f, const std::vector<host::Point3>& at) const {
        return host::Normalize(host::CrossProd(at[f.v[1]] - at[f.v[0]], at[f.v[2]] - at[f.v[0]]));
    }
    std::vector<host::Point3> Normals() const {
        std::vector<host::Point3> out(keys.size());
        for (std::size_t c = 0; c < keys.size(); ++c) {
            host::Point3 sum;
            for (std::size_t d = 0; d < keys.size(); ++d) {
                if (faces[d / 3].v[d % 3] == faces[c / 3].v[c % 3] && keys[d] == keys[c]) {
                    sum += Own(faces[d / 3], positions);
                }
            }
            out[c] = host::Normalize(sum);
        }
        return out;
    }
};

// Corners at one place numbered by class: joined where a chain of normals
// within 0.01 a component joins them, as the exporter joins corners.
std::vector<int> ClassesOf(const std::vector<host::Point3>& normals) {
    std::vector<int> link(normals.size());
    for (std::size_t i = 0; i < normals.size(); ++i) link[i] = int(i);
    auto find = [&](int i) {
        while (link[i] != i) i = link[i];
        return i;
    };
    for (std::size_t i = 0; i < normals.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const host::Point3 d = normals[i] - normals[j];
            if (std::fabs(d.x) < 0.01f && std::fabs(d.y) < 0.01f && std::fabs(d.z) < 0.01f) {
                link[std::max(find(int(i)), find(int(j)))] = std::min(find(int(i)), find(int(j)));
            }
        }
    }
    std::vector<int> number(normals.size(), -1), out;
    int next = 0;
    for (std::size_t i = 0; i < normals.size(); ++i) {
        const int root = find(int(i));
        if (number[root] < 0) number[root] = next++;
        out.push_back(number[root]);
    }
    return out;
}

// Smoothing groups from a table of small meshes, each judged by what the
// exporter makes of the masks: a corner's normal is its face's own plus those
// of the other faces at its host vertex that share a bit. At every position of
// the file, the corners must share a normal exactly where the file's do, and
// positions are copied no more often than the case needs.
TEST(SmoothingFromNormals, CornersShareANormalExactlyWhereTheFilesDoWithFewCopies) {
    // A curved grid of quads, two triangles each: 4 x 3 quads, positions
    // (i, j) numbered i + 5 j. key(quad column, vertex i, vertex j, face).
    auto grid = [](int (*key)(int, int, int, int)) {
        KeyedMesh m;
        for (int j = 0; j <= 3; ++j) {
            for (int i = 0; i <= 4; ++i) {
                m.positions.push_back(
                    host::Point3(float(i), float(j), 0.2f * float((i - 2) * (i - 2) + j * j)));
            }
        }
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 4; ++i) {
                const int face = int(m.faces.size());
                auto at = [&](int di, int dj) { return std::uint32_t(i + di + 5 * (j + dj)); };
                auto k = [&](int di, int dj, int f) { return key(i, i + di, j + dj, f); };
                m.Face(at(0, 0), at(1, 0), at(1, 1), k(0, 0, face), k(1, 0, face), k(1, 1, face));
                m.Face(at(0, 0), at(1, 1), at(0, 1), k(0, 0, face + 1), k(1, 1, face + 1),
                       k(0, 1, face + 1));
            }
        }
        return m;
    };
    // Around an apex, more faces than there are bits, each smooth with an
    // outer face across its rim edge and sharp at the apex: the faces at the
    // apex cannot all have bits of their own.
    auto cone = [](int count) {
        KeyedMesh m;
        m.positions.push_back(host::Point3(0, 0, 1));
        for (int i = 0; i < count; ++i) {
            const double a = 6.283185307179586 * i / count, b = a + 3.14159265358979 / count;
            m.positions.push_back(host::Point3(float(std::cos(a)), float(std::sin(a)), 0));
            m.positions.push_back(
                host::Point3(float(2 * std::cos(b)), float(2 * std::sin(b)), -0.5f));
        }
        for (int i = 0; i < count; ++i) {
            const auto r = std::uint32_t(1 + 2 * i), o = r + 1;
            const auto next = std::uint32_t(1 + 2 * ((i + 1) % count));
            m.Face(0, r, next, -1 - 2 * i, i, i);
            m.Face(r, o, next, i, -2 - 2 * i, i);
        }
        return m;
    };
    auto shallow = [] {
        KeyedMesh m;
        m.positions.push_back(host::Point3(0, 0, 0.007f));
        for (int i = 0; i < 6; ++i) {
            const double a = 6.283185307179586 * i / 6;
            m.positions.push_back(host::Point3(float(std::cos(a)), float(std::sin(a)), 0));
        }
        for (int i = 0; i < 6; ++i) {
            m.Face(0, std::uint32_t(1 + i), std::uint32_t(1 + (i + 1) % 6), i, i, i);
        }
        return m;
    };
    const struct {
        const char* what;
        KeyedMesh mesh;
        std::size_t copies;  // at most
    } cases[] = {
        {"smooth", grid([](int, int, int, int) { return 0; }), 0},
        {"faceted", grid([](int, int, int, int face) { return face; }), 0},
        // A faceted cone so shallow that neighbouring facets' normals are
        // within 0.01 a component, opposite ones not: one chain, one class.
        {"chain of facets", shallow(), 0},
        // Left and right of column 2 meet at a hard edge from end to end.
        {"hard edge", grid([](int q, int, int, int) { return q < 2 ? 0 : 1; }), 0},
        // The crease stops at (2, 2); the faces on either side share (2, 3):
        // only (2, 2) is copied, not the whole crease.
        {"crease ending inside",
         grid([](int q, int i, int j, int) { return i == 2 && j <= 2 && q < 2 ? 1 : 0; }), 1},
        // The same, with a faceted face at the crease's end too: three
        // classes there, and still one copy, since masks part the third.
        {"crease ending beside a facet", grid([](int q, int i, int j, int face) {
             return face == 11 ? 100 : i == 2 && j <= 2 && q < 2 ? 1 : 0;
         }),
         1},
        // 40 faces at the apex, 31 bits: a few of them move to copies of it
        // (one copy would do; each holds the faces one freed bit could part).
        {"bits running out", cone(40), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<host::Point3> normals = c.mesh.Normals();
        std::vector<host::Point3> positions = c.mesh.positions;
        std::vector<host::MeshFace> faces = c.mesh.faces;
        scenereaders::SmoothingFromNormals(positions, faces, normals);
        // At most: fewer copies than a case needs cannot be exact below.
        EXPECT_LE(positions.size(), c.mesh.positions.size() + c.copies);

        std::vector<host::Point3> again = c.mesh.positions;
        std::vector<host::MeshFace> againFaces = c.mesh.faces;
        scenereaders::SmoothingFromNormals(again, againFaces, normals);
        EXPECT_EQ(again, positions);

        // The exporter's corner normals, collected by the file's position.
        std::vector<std::vector<host::Point3>> file(c.mesh.positions.size()),
            exported(c.mesh.positions.size());
        for (std::size_t f = 0; f < faces.size(); ++f) {
            EXPECT_NE(faces[f].smoothingGroups, 1u);  // 1 alone is flat to the exporter
            EXPECT_EQ(againFaces[f].smoothingGroups, faces[f].smoothingGroups);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(positions[faces[f].v[k]], c.mesh.positions[c.mesh.faces[f].v[k]]);
                host::Point3 sum = c.mesh.Own(faces[f], positions);
                for (std::size_t g = 0; g < faces.size(); ++g) {
                    const bool there = std::find(std::begin(faces[g].v), std::end(faces[g].v),
                                                 faces[f].v[k]) != std::end(faces[g].v);
                    if (g != f && there &&
                        (faces[g].smoothingGroups & faces[f].smoothingGroups) != 0) {
                        sum += c.mesh.Own(faces[g], positions);
                    }
                }
                file[c.mesh.faces[f].v[k]].push_back(normals[f * 3 + k]);
                exported[c.mesh.faces[f].v[k]].push_back(host::Normalize(sum));
            }
        }
        for (std::size_t p = 0; p < file.size(); ++p) {
            EXPECT_EQ(ClassesOf(exported[p]), ClassesOf(file[p])) << "position " << p;
        }
    }
}

// --- orvend scene, then export ---------------------------------------------------

TEST_F(GltfScene, SceneCommandOutputExportsToTheSameBytes) {
    WriteFile(dir.File("level.fbx"), LevelFbx());
    // Both triangles use positions 1 and 3 with the same normal and texture coordinates. Joining
    // would merge those corners, so the --no-join-vertices case gives a different mesh and the
    // option has something to act on.
    WriteFile(dir.File("m.obj"),
              "o A\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
              "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/2/1\n");
    const struct {
        const char* file;
        std::vector<std::string> options;
    } cases[] = {
        {"level.fbx", {}},
        {"scene.gltf", {}},
        {"scene.gltf", {"--unit-scale", "0.01"}},
        {"m.obj", {"--no-join-vertices"}},
    };
    // Numbers the output files, because scene.gltf occurs twice in the table and the second run
    // would otherwise overwrite the first.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string json = "scene" + std::to_string(n) + ".json";
        const std::string direct = "direct" + std::to_string(n) + ".rob";
        const std::string again = "again" + std::to_string(n) + ".rob";
        ++n;
        std::vector<std::string> args = {"scene", c.file, json};
        // The import options go to the scene command and to the direct export, but not to the
        // export of the JSON, which already holds their effect. Passing them there would be
        // refused, as ImportOptionsAreCheckedAsTheyAreTyped shows.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult scene = Run(args);
        ASSERT_EQ(scene.exitCode, 0) << scene.err;
        EXPECT_EQ(scene.out, "");
        ASSERT_EQ(Export(c.file, direct, c.options).exitCode, 0);
        const RunResult fromJson = Export(json, again);
        ASSERT_EQ(fromJson.exitCode, 0) << fromJson.err;
        // Equal bytes mean that the JSON lost nothing on the way. The 0.01 case is the hard one:
        // its products have no short decimal form, so the numbers must be written with enough
        // digits to read back as the same floats.
        EXPECT_TRUE(ReadFile(dir.File(direct)) == ReadFile(dir.File(again)));
    }
    // Without OUTPUT the JSON goes to standard output.
    const RunResult toStdout = Run({"scene", "scene.gltf"});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    // scene1.json is the output of the table's second case, scene.gltf without options. Moving the
    // cases around means changing this name.
    EXPECT_EQ(toStdout.out, ReadFile(dir.File("scene1.json")));
    // An OUTPUT that cannot be made fails without leaving anything.
    const RunResult nowhere = Run({"scene", "scene.gltf", "no-such-folder/out.json"});
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_NE(nowhere.err.find("no-such-folder/out.json: cannot write: "), std::string::npos)
        << nowhere.err;
    EXPECT_EQ(nowhere.out, "");
}

// --- Failures ----------------------------------------------------------------------

TEST_F(ImportedScene, ImportErrorsExitOneWithTheImportersMessageAndNoOutput) {
    const std::string fbx = LevelFbx();
    WriteFile(dir.File("cut.fbx"), fbx.substr(0, fbx.size() / 2));
    WriteFile(dir.File("notes.xyz1"), "hello world\n");
    WriteGltfScene(dir, "nan", std::numeric_limits<float>::quiet_NaN());
    WriteGltfScene(dir, "huge", std::numeric_limits<float>::infinity());
    WriteFile(dir.File("range.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.obj", "Unable to open file"},
        {"cut.fbx", "unexpected end of file"},
        {"notes.xyz1", "No suitable reader found"},
        {"nan.gltf", "mesh \"meshes[0]\" of node \"Child\", vertex 1: the position is not finite"},
        {"huge.gltf", "vertex 1: the position is not finite"},
        {"range.obj", "range.obj: line 4: vertex index 9 is out of range (3 vertices)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult exported = Export(c.file, "out.rob");
        EXPECT_EQ(exported.exitCode, 1);
        EXPECT_EQ(exported.err.rfind(std::string("orvend: ") + c.file + ": ", 0), 0u)
            << exported.err;
        EXPECT_NE(exported.err.find(c.message), std::string::npos) << exported.err;
        EXPECT_FALSE(FileExists(dir.File("out.rob")));

        const RunResult scene = Run({"scene", c.file, "out.json"});
        EXPECT_EQ(scene.exitCode, 1);
        EXPECT_NE(scene.err.find(c.message), std::string::npos) << scene.err;
        EXPECT_FALSE(FileExists(dir.File("out.json")));
        EXPECT_FALSE(testing_support::WriterTemporaryIn(dir.Path()));
        EXPECT_EQ(Run({"scene", c.file}).out, "");
    }
}

TEST_F(ImportedScene, ImportOptionsAreCheckedAsTheyAreTyped) {
    WriteFile(dir.File("crate.json"), kLevelJson);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"scene", "a.obj", "--unit-scale", "0"}, "--unit-scale takes a number above 0, not '0'"},
        {{"scene", "a.obj", "--unit-scale", "-1"}, "not '-1'"},
        {{"scene", "a.obj", "--unit-scale", "1e39"}, "not '1e39'"},
        {{"scene", "a.obj", "--unit-scale", "2cm"}, "not '2cm'"},
        {{"scene", "a.obj", "--unit-scale", "nan"}, "not 'nan'"},
        {{"scene", "a.obj", "--unit-scale"}, "needs a value"},
        {{"scene", "a.obj", "--join-vertices=yes"}, "takes no value"},
        {{"scene", "a.obj", "--up-axis", "x"}, "option --up-axis takes y or z, not 'x'"},
        {{"scene", "a.obj", "--up-axis", "Y"}, "not 'Y'"},
        {{"scene", "a.obj", "--up-axis"}, "needs a value"},
        {{"export", "crate.json", "out.rob", "--up-axis", "z"}, "not to the JSON scene"},
        {{"scene"}, "scene takes FILE and an optional OUTPUT"},
        {{"scene", "a", "b", "c"}, "got an extra 'c'"},
        {{"scene", "a.obj", "--weld"}, "unknown option '--weld'"},
        {{"export", "crate.json", "out.rob", "--unit-scale", "2"},
         "not to the JSON scene 'crate.json'"},
        {{"scene", "Crate.JSON", "--no-join-vertices"}, "not to the JSON scene"},
    };
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    const RunResult help = Run({"export", "--help"});
    EXPECT_NE(help.out.find("--unit-scale FACTOR"), std::string::npos);
    EXPECT_NE(Run({"scene", "--help"}).out.find("Usage: orvend scene FILE [OUTPUT]"),
              std::string::npos);
    // The defaults given explicitly change nothing, so a JSON scene takes them.
    const RunResult json =
        Run({"scene", "crate.json", "--unit-scale", "1", "--up-axis", "y", "--join-vertices"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
}

// --- Scenes the importer made, in memory -------------------------------------------

// An importer scene built by hand. The importer's destructors recurse, so the
// nodes are unlinked and freed one by one.
class HandMadeScene {
public:
    HandMadeScene() { scene.mRootNode = NewNode("root"); }
    // Each node loses its child array and count before it is deleted, so its destructor finds no
    // children to descend into. The nodes themselves are freed from the list, once each and in any
    // order. The body runs before the member scene is destroyed, so the root pointer must be
    // cleared here or the scene would delete the root again. Meshes and materials are left to the
    // scene's own destructor.
    ~HandMadeScene() {
        for (aiNode* node : nodes_) {
            delete[] node->mChildren;
            node->mChildren = nullptr;
            node->mNumChildren = 0;
            delete node;
        }
        scene.mRootNode = nullptr;
    }
    // A copy would hold the same raw node pointers and free them a second time.
    HandMadeScene(const HandMadeScene&) = delete;
    HandMadeScene& operator=(const HandMadeScene&) = delete;

    aiNode* NewNode(const char* name) {
        // The list owns the node from here on, whether or not it is ever linked into the tree, so
        // callers must not delete it.
        nodes_.push_back(new aiNode(name));
        return nodes_.back();
    }

    // A chain of depth nodes below the root, each moved by +1 along x.
    aiNode* Chain(std::size_t depth) {
        aiNode* parent = scene.mRootNode;
        for (std::size_t i = 0; i < depth; ++i) {
            aiNode* child = NewNode("link");
            // The importer's matrices keep the translation in the fourth column, so a4 is the move
            // along x.
            child->mTransformation.a4 = 1.0f;
            child->mParent = parent;
            // A child array of one, made with new[] to match the delete[] in the destructor above.
            // Any array the parent already had would be replaced, so Chain is meant to be called
            // once for a scene.
            parent->mChildren = new aiNode* [1] { child };
            parent->mNumChildren = 1;
            parent = child;
        }
        // The last node of the chain, or the root itself when depth is 0.
        return parent;
    }

    // One triangle mesh with one material, attached to node.
    void AddTriangle(aiNode* node, unsigned meshIndex, unsigned materialIndex,
                     unsigned badIndex = 0) {
        // Sets the scene's mesh and material arrays outright, so call it once per scene. With one
        // of each, index 0 is the sole valid value for meshIndex and materialIndex; tests pass
        // others to provoke errors.
        scene.mNumMeshes = 1;
        scene.mMeshes = new aiMesh* [1] { new aiMesh };
        aiMesh* mesh = scene.mMeshes[0];
        mesh->mNumVertices = 3;
        mesh->mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->mNumFaces = 1;
        mesh->mFaces = new aiFace[1];
        mesh->mFaces[0].mNumIndices = 3;
        // A badIndex of 0 means "none" and leaves the third corner at 2, completing a valid
        // triangle. Any other value takes that corner's place: 7 gives the corners 0, 1, 7 on a
        // mesh with three vertices.
        mesh->mFaces[0].mIndices = new unsigned[3]{0, 1, badIndex ? badIndex : 2};
        mesh->mMaterialIndex = materialIndex;
        scene.mNumMaterials = 1;
        scene.mMaterials = new aiMaterial* [1] { new aiMaterial };
        node->mNumMeshes = 1;
        // The index is stored unchecked, and the node's destructor frees the array, which is why
        // it comes from new[].
        node->mMeshes = new unsigned[1]{meshIndex};
    }

    aiScene scene;

private:
    std::vector<aiNode*> nodes_;
};

TEST(ConvertImportedScene, DeepTreesComposeTransformsWithoutRecursion) {
    HandMadeScene imported;
    // Deep enough that a converter calling itself once per level would be likely to run out of
    // stack.
    const std::size_t depth = 200000;
    imported.Chain(depth);
    std::string error;
    const auto scene = scenereaders::ConvertImportedScene(
        imported.scene, {}, scenereaders::ImportedFormat::kOther, "deep", error);
    ASSERT_NE(scene, nullptr) << error;
    // One node per link plus the root.
    ASSERT_EQ(scene->Nodes().size(), depth + 1);
    // The chain has a single node at each depth, so with parents listed before their children the
    // last entry is the deepest one.
    const MemoryNode* deepest = scene->Nodes().back().get();
    EXPECT_EQ(deepest->children.size(), 0u);
    // Every link adds 1, so x counts the levels. Whole numbers up to 2^24, or 16777216, are exact
    // in a float, so adding up 200000 steps loses nothing and the comparison can be exact.
    EXPECT_EQ(deepest->transform[3].x, static_cast<float>(depth));
}

TEST(ConvertImportedScene, IndicesOutOfRangeAreErrorsWithTheirPlace) {
    // Each row spoils one index and leaves the others usable. A 0 under vertex asks AddTriangle
    // for the regular triangle, so the first two rows fail for their mesh or material alone.
    const struct {
        unsigned mesh;
        unsigned material;
        unsigned vertex;
        const char* message;
    } cases[] = {
        {1, 0, 0, "file.x: node \"root\": mesh index 1 is out of range (1 meshes)"},
        {0, 3, 0,
         "file.x: mesh \"\" of node \"root\": material index 3 is out of range (1 materials)"},
        {0, 0, 7,
         "file.x: mesh \"\" of node \"root\", face 0: vertex index 7 is out of range (3 vertices)"},
    };
    for (const auto& c : cases) {
        // A new scene for each case, since AddTriangle fills the arrays of a scene once.
        HandMadeScene imported;
        imported.AddTriangle(imported.scene.mRootNode, c.mesh, c.material, c.vertex);
        std::string error;
        EXPECT_EQ(scenereaders::ConvertImportedScene(
                      imported.scene, {}, scenereaders::ImportedFormat::kOther, "file.x", error),
                  nullptr);
        // The whole message is compared, including the name passed as the file, the node, the bad
        // index and the count it is measured against. An index equal to the count is already out
        // of range, as mesh 1 of 1 shows.
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
