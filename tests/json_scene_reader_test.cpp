// The JSON scene reader: every field of the format read into the substitute
// host, and one table of malformed scenes with the place each error names.
// One file, as the table and the field cases share their scene builders.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

using scenereaders::MemoryScene;
using scenereaders::ParseJsonScene;

// Puts the format name and version first, so a test supplies just the fields it is about. The
// fixed part ends in a comma, so fields must hold at least one key: an empty string would leave a
// comma before the closing brace, which the reader rejects as a syntax error.
std::string Top(const std::string& fields) {
    return R"({"format": "orvend-scene", "version": 1, )" + fields + "}";
}

// The node text is pasted in unchecked, so it may be any JSON value. Root("5") is how the error
// table gets a root that is not an object.
std::string Root(const std::string& node) { return Top(R"("root": )" + node); }

// The default node is an empty object, which is a valid root. When a case passes only materials,
// the fault it reports must therefore lie in the materials.
std::string WithMaterials(const std::string& materials, const std::string& node = "{}") {
    return Top(R"("materials": )" + materials + R"(, "root": )" + node);
}

// Hangs the object on the root node, so the place in an error starts with root.object.
std::string Object(const std::string& object) { return Root(R"({"object": )" + object + "}"); }

// As in Top, the type is followed by a comma, so fields must not be empty. A mesh without further
// keys is written through Object instead.
std::string Mesh(const std::string& fields) {
    return Object(R"({"type": "mesh", )" + fields + "}");
}

// For texts that must load. Returns null after a failed check, so callers that go on to use the
// scene assert it first.
std::unique_ptr<MemoryScene> Load(const std::string& text) {
    // Starts with text in it, so the check for an empty error below shows that a successful parse
    // clears the string and does not merely leave it alone.
    std::string error = "untouched";
    auto scene = ParseJsonScene(text, "t.json", error);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_NE(scene, nullptr) << error;
    EXPECT_EQ(error, "");
    return scene;
}

// For texts that must fail. Returns the whole message, which starts with the name passed here, so
// expected texts begin with "t.json: ". If the text loads after all, the check fails and the
// caller compares whatever the error string holds.
std::string LoadError(const std::string& text) {
    std::string error;
    auto scene = ParseJsonScene(text, "t.json", error);
    EXPECT_EQ(scene, nullptr) << "loaded: " << text;
    return error;
}

// Compares the four rows exactly, with row 3 as the translation. rows needs four entries, since
// the loop indexes it without looking at its size.
void ExpectMatrix(const host::Matrix3& m, const std::vector<host::Point3>& rows) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m.GetRow(i), rows[static_cast<std::size_t>(i)]) << "row " << i;
    }
}

// Exact comparison, with no tolerance: a channel read as a double and narrowed to float has to
// give the same float as the literal in the test, 0.1f for 0.1.
void ExpectColour(const host::Colour& c, float r, float g, float b) {
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
}

// Default-constructed. The defaults test expects a node without a transform to return this same
// matrix.
const host::Matrix3 kIdentity;

// Eight vertices, and face 17 names vertex 9.
std::string MeshWithBadSeventeenthFace() {
    std::string faces;
    // Eighteen faces, numbered 0 to 17, so the bad one is the last. All those before it are valid,
    // and the error has to read faces[17][1]: entry 1 holds the 9, and eight vertices allow 0 to
    // 7.
    for (int i = 0; i < 18; ++i) {
        // A separator goes before each face but the first, as JSON allows no trailing comma.
        faces += i ? ", " : "";
        faces += i == 17 ? "[0, 9, 2]" : "[0, 1, 2]";
    }
    return Mesh(
        R"("vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0],[0,0,1],[1,0,1],[1,1,1],[0,1,1]], "faces": [)" +
        faces + "]");
}

// name is raw JSON, quotes included, and lands at root.children[1].children[2].name. The two
// indices differ and neither is zero, so a path that mixes up the levels or drops an index does
// not match.
std::string Deep(const std::string& name) {
    return Root(R"({"children": [{}, {"children": [{}, {}, {"name": )" + name + "}]}]}");
}

// Gives each field a value unlike its default and unlike its neighbours, so that a field which is
// dropped or swapped with another shows up. The checks go through the host interface, in the order
// nodes, mesh, materials, light.
TEST(JsonSceneReader, EveryFieldReachesTheHost) {
    // A raw string, so the backslashes reach the JSON parser as they stand: the doubled ones in
    // the file name are JSON escapes for a single backslash, and \r\n in userProperties is decoded
    // by the parser, not by C++.
    const std::string text = R"({
      "format": "orvend-scene", "version": 1, "time": 4800,
      "materials": {
        "tex": { "type": "standard", "name": "Wall",
                 "ambient": [0.1, 0.2, 0.3], "diffuse": [0.4, 0.5, 0.6], "specular": [0.7, 0.8, 0.9],
                 "shininess": 0.25, "scalar2": 0.5, "scalar3": 0.75, "integerProperty": -7, "twoSided": true,
                 "map": { "type": "bitmap", "file": "C:\\maps\\Wall01.bmp",
                          "transform": [[2, 0, 0], [0, 3, 0], [0, 0, 1], [0.5, 0.25, 0]] } },
        "odd": { "type": "other", "classId": [4294967295, 7], "name": "Odd",
                 "map": { "type": "other", "classId": [1, 2], "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 1, 0]] } },
        "mix": { "type": "multi", "name": "Mix", "subMaterials": ["tex", null, "odd"] }
      },
      "root": { "name": "Scene Root", "children": [
        { "name": "Floor", "material": "mix", "wireColor": [255, 128, 1],
          "userProperties": "floorface\r\nclimbable",
          "transform": [[0, 1, 0], [-1, 0, 0], [0, 0, 2], [10, 20, 30]],
          "object": { "type": "mesh",
                      "vertices": [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]],
                      "faces": [[0, 1, 2], [0, 2, 3, 4294967295], [3, 2, 1, 2, 65535]],
                      "textureVertices": [[0, 0, 0], [1, 0, 0], [1, 1, 0.5]],
                      "textureFaces": [[0, 1, 2], [2, 1, 0], [1, 1, 1]] },
          "children": [{ "name": "Child", "material": "tex" }] },
        { "name": "Lamp", "material": null,
          "object": { "type": "light", "light": "targetSpot", "color": [0.5, 0.25, 1], "intensity": 2,
                      "hotspot": 30, "falloff": 45, "attenuationStart": 1, "attenuationEnd": 9,
                      "useAttenuation": true } }
      ] }
    })";
    auto scene = Load(text);
    ASSERT_TRUE(scene);
    // Bound to the base interface, so what follows sees the scene as an exporter would and not
    // through members of MemoryScene.
    const host::HostInterface& h = *scene;
    EXPECT_EQ(h.CurrentTime(), 4800);
    EXPECT_EQ(h.MainWindow(), nullptr);

    host::SceneNode* root = h.RootNode();
    EXPECT_STREQ(root->Name(), "Scene Root");
    // Asserted, not expected, because the next lines index the children.
    ASSERT_EQ(root->ChildCount(), 2);
    host::SceneNode* floor = root->Child(0);
    host::SceneNode* lamp = root->Child(1);
    EXPECT_STREQ(floor->Name(), "Floor");
    EXPECT_STREQ(lamp->Name(), "Lamp");
    ASSERT_EQ(floor->ChildCount(), 1);
    EXPECT_STREQ(floor->Child(0)->Name(), "Child");

    // Red sits in the lowest byte, then green, then blue: [255, 128, 1] becomes 0xFF + (0x80 << 8)
    // + (0x01 << 16) = 0x000180FF. Three different values make a swapped order visible.
    EXPECT_EQ(floor->WireColour(), 0x0001'80FFu);
    host::CStr properties;
    floor->UserPropertyText(properties);
    EXPECT_EQ(properties.str(), "floorface\r\nclimbable");
    // The root has no transform of its own here, so the rows must come back just as they are
    // written. The fourth row, 10, 20, 30, is the translation.
    ExpectMatrix(floor->ObjectToWorld(4800), {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {10, 20, 30}});

    // Mesh, faces with their smoothing masks and material ids.
    host::EvaluatedObject* object = floor->EvaluateWorldState(4800);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ClassID(), host::kTriObjectClassId);
    EXPECT_TRUE(object->CanConvertToType(host::kTriObjectClassId));
    host::RenderMesh* mesh = nullptr;
    {
        // GetRenderMesh requires a view. This one returns each point unchanged, which is enough
        // because no check depends on a projection.
        struct : host::View {
            host::Point3 ViewToScreen(const host::Point3& p) const override { return p; }
        } view;
        // Set to true beforehand, so that false afterwards shows the call wrote it. False tells
        // the caller not to delete the mesh, which stays part of the scene.
        bool needDelete = true;
        mesh = object->GetRenderMesh(4800, floor, view, needDelete);
        EXPECT_FALSE(needDelete);
    }
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->VertexCount(), 4);
    EXPECT_EQ(mesh->vertices[2], host::Point3(10, 10, 0));
    ASSERT_EQ(mesh->FaceCount(), 3);
    // Expected result for the three lengths a face may have. With three entries both extras are 0;
    // a fourth entry is the smoothing mask; a fifth is the material id, stored in the upper 16
    // bits of flags, so 65535 gives 65535 << 16 = 0xFFFF0000.
    const struct {
        std::uint32_t v0, v1, v2, smoothing, flags;
    } faces[] = {{0, 1, 2, 0, 0}, {0, 2, 3, 0xFFFFFFFFu, 0}, {3, 2, 1, 2, 0xFFFF0000u}};
    for (int i = 0; i < 3; ++i) {
        const host::MeshFace& f = mesh->faces[static_cast<std::size_t>(i)];
        // Adds the face number to a failure message, since the checks below read the same for each
        // face.
        SCOPED_TRACE(i);
        EXPECT_EQ(f.v[0], faces[i].v0);
        EXPECT_EQ(f.v[1], faces[i].v1);
        EXPECT_EQ(f.v[2], faces[i].v2);
        EXPECT_EQ(f.smoothingGroups, faces[i].smoothing);
        EXPECT_EQ(f.flags, faces[i].flags);
    }
    // The largest id the format allows. It must come back as 65535 and not as -1, which a
    // sign-extending shift of the flags would give.
    EXPECT_EQ(mesh->faces[2].MaterialId(), 65535);
    ASSERT_EQ(mesh->TextureVertexCount(), 3);
    EXPECT_EQ(mesh->textureVertices[2], host::Point3(1, 1, 0.5f));
    ASSERT_EQ(mesh->textureFaces.size(), 3u);
    // Texture face 1 is [2, 1, 0], the reverse of face 0, so reading the wrong face or reversing
    // the corners gives other numbers.
    EXPECT_EQ(mesh->textureFaces[1].t[0], 2u);
    EXPECT_EQ(mesh->textureFaces[1].t[2], 0u);

    // The multi material and what it holds.
    host::HostMaterial* mix = floor->Material();
    ASSERT_NE(mix, nullptr);
    EXPECT_EQ(mix->ClassID(), host::kMultiMaterialClassId);
    EXPECT_EQ(mix->Name(), "Mix");
    ASSERT_EQ(mix->SubMaterialCount(), 3);
    // A null entry keeps its slot. If it were dropped, "odd" would move from index 2 to 1 and the
    // material ids on faces would point at the wrong sub-material.
    EXPECT_EQ(mix->SubMaterial(1), nullptr);
    host::HostMaterial* wall = mix->SubMaterial(0);
    ASSERT_NE(wall, nullptr);
    // The wall is reached once through the multi material and once directly from the child node.
    // Both ways must give the same pointer, not two equal copies.
    EXPECT_EQ(wall, floor->Child(0)->Material()) << "one id, one host material";
    EXPECT_EQ(wall->ClassID(), host::kStandardMaterialClassId);
    EXPECT_EQ(wall->Name(), "Wall");
    // The colour index picks the field: 0 is ambient, 1 is diffuse, 2 is specular. Nine different
    // channel values catch swapped fields as well as swapped channels.
    ExpectColour(wall->ColourProperty(0, 4800), 0.1f, 0.2f, 0.3f);
    ExpectColour(wall->ColourProperty(1, 4800), 0.4f, 0.5f, 0.6f);
    ExpectColour(wall->ColourProperty(2, 4800), 0.7f, 0.8f, 0.9f);
    // The scalar index works likewise: 0 is shininess, 1 is scalar2 and 2 is scalar3.
    EXPECT_EQ(wall->ScalarProperty(0, 4800), 0.25f);
    EXPECT_EQ(wall->ScalarProperty(1, 4800), 0.5f);
    EXPECT_EQ(wall->ScalarProperty(2, 4800), 0.75f);
    EXPECT_EQ(wall->IntegerProperty(), -7);
    // Compared with zero rather than with 1, as the flag is an integer and a caller may rely only
    // on its being nonzero.
    EXPECT_NE(wall->TwoSided(), 0);
    // The single "map" of a material is found in slot 1.
    host::TextureMap* bitmap = wall->SubTextureMap(1);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->ClassID(), host::kBitmapTextureClassId);
    EXPECT_STREQ(bitmap->BitmapFileName(), "C:\\maps\\Wall01.bmp");
    EXPECT_NE(bitmap->HasTextureTransform(), 0);
    host::Matrix3 transform;
    bitmap->GetTextureTransform(transform);
    ExpectMatrix(transform, {{2, 0, 0}, {0, 3, 0}, {0, 0, 1}, {0.5f, 0.25f, 0}});

    host::HostMaterial* odd = mix->SubMaterial(2);
    ASSERT_NE(odd, nullptr);
    // The first part is the largest 32-bit value, so the id has to be read as unsigned; a signed
    // 32-bit read could not hold 4294967295.
    EXPECT_EQ(odd->ClassID(), (host::ClassId{0xFFFFFFFFu, 7}));
    host::TextureMap* other = odd->SubTextureMap(1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->ClassID(), (host::ClassId{1, 2}));
    // A map that is not a bitmap gives an empty string and not null, so callers can use the
    // pointer without a check.
    EXPECT_STREQ(other->BitmapFileName(), "");
    EXPECT_NE(other->HasTextureTransform(), 0);
    // Reuses the matrix that still holds the bitmap's transform. Its last row was 0.5, 0.25, 0, so
    // the 0, 1, 0 checked next can only come from this call.
    other->GetTextureTransform(transform);
    EXPECT_EQ(transform.GetRow(3), host::Point3(0, 1, 0));

    // The light.
    EXPECT_EQ(lamp->Material(), nullptr);
    host::EvaluatedObject* light = lamp->EvaluateWorldState(4800);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->ClassID(), host::kTargetSpotLightClassId);
    host::LightState state;
    // Asserted because state is filled by this call; the checks below mean nothing if it returns
    // false.
    ASSERT_TRUE(light->EvalLightState(4800, state));
    ExpectColour(state.colour, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(state.intensity, 2.0f);
    EXPECT_EQ(state.hotspot, 30.0f);
    EXPECT_EQ(state.falloff, 45.0f);
    EXPECT_EQ(state.attenuationStart, 1.0f);
    EXPECT_EQ(state.attenuationEnd, 9.0f);
    EXPECT_TRUE(state.useAttenuation);
}

// Leaves out each optional key in turn and pins what the host then sees. The children are found by
// position, so a new one belongs at the end of the list, or the indices below have to change.
TEST(JsonSceneReader, AbsentFieldsTakeTheirDefaults) {
    auto scene = Load(Top(R"(
      "materials": { "plain": { "type": "standard" }, "empty": { "type": "multi" },
                     "mapped": { "type": "standard", "map": { "type": "bitmap" } },
                     "unmapped": { "type": "standard", "map": null } },
      "root": { "children": [
        {},
        { "material": "plain", "object": { "type": "mesh" } },
        { "material": "empty", "object": { "type": "light", "light": "omni" } },
        { "material": "mapped" }, { "material": "unmapped" } ] })"));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->CurrentTime(), 0);
    host::SceneNode* root = scene->RootNode();
    // Guards the fixed indices 0 to 4 used below.
    ASSERT_EQ(root->ChildCount(), 5);

    host::SceneNode* bare = root->Child(0);
    EXPECT_STREQ(bare->Name(), "");
    EXPECT_EQ(bare->ChildCount(), 0);
    EXPECT_EQ(bare->ObjectToWorld(0), kIdentity);
    EXPECT_EQ(bare->WireColour(), 0u);
    // Starts with "x" to show that a node without user properties overwrites the caller's string
    // with an empty one.
    host::CStr properties("x");
    bare->UserPropertyText(properties);
    EXPECT_EQ(properties.str(), "");
    EXPECT_EQ(bare->Material(), nullptr);
    // A node without an object evaluates to null. This differs from an object with nothing in it,
    // such as the empty mesh of the next child, which does give an object.
    EXPECT_EQ(bare->EvaluateWorldState(0), nullptr);

    host::SceneNode* meshNode = root->Child(1);
    struct : host::View {
        host::Point3 ViewToScreen(const host::Point3& p) const override { return p; }
    } view;
    // Preset only because the call takes a reference; the flag itself is checked in the tests
    // around this one.
    bool needDelete = true;
    host::RenderMesh* mesh =
        meshNode->EvaluateWorldState(0)->GetRenderMesh(0, meshNode, view, needDelete);
    ASSERT_NE(mesh, nullptr) << "renderMesh defaults to true";
    EXPECT_EQ(mesh->VertexCount(), 0);
    EXPECT_EQ(mesh->FaceCount(), 0);
    EXPECT_EQ(mesh->TextureVertexCount(), 0);
    // No texture vertices means no texture faces either, which is why a mesh may leave out both
    // keys.
    EXPECT_TRUE(mesh->textureFaces.empty());

    host::HostMaterial* plain = meshNode->Material();
    EXPECT_EQ(plain->Name(), "");
    // Covers each of the three colour and scalar indices: an absent material colour is black,
    // while the absent colour of a light, checked further down, is white.
    for (int i = 0; i < 3; ++i) {
        ExpectColour(plain->ColourProperty(i, 0), 0, 0, 0);
        EXPECT_EQ(plain->ScalarProperty(i, 0), 0.0f);
    }
    EXPECT_EQ(plain->IntegerProperty(), 0);
    EXPECT_EQ(plain->TwoSided(), 0);
    EXPECT_EQ(plain->SubMaterialCount(), 0);
    // A standard material without "map" has nothing in slot 1.
    EXPECT_EQ(plain->SubTextureMap(1), nullptr);

    // "subMaterials" is optional too: a multi material without it has no entries and is no error.
    EXPECT_EQ(root->Child(2)->Material()->SubMaterialCount(), 0);
    host::LightState state;
    // A value no default could produce, so that the 0 expected below proves the call sets the
    // intensity and does not leave the caller's value in place.
    state.intensity = 99.0f;
    ASSERT_TRUE(root->Child(2)->EvaluateWorldState(0)->EvalLightState(0, state));
    // White, though the intensity defaults to 0. A light that gives neither is white with no
    // strength.
    ExpectColour(state.colour, 1, 1, 1);
    EXPECT_EQ(state.intensity, 0.0f);
    EXPECT_EQ(state.hotspot, 0.0f);
    EXPECT_EQ(state.falloff, 0.0f);
    EXPECT_EQ(state.attenuationStart, 0.0f);
    EXPECT_EQ(state.attenuationEnd, 0.0f);
    EXPECT_FALSE(state.useAttenuation);

    host::TextureMap* map = root->Child(3)->Material()->SubTextureMap(1);
    // A bitmap map with neither file nor transform is still a map: it exists, its name is empty
    // and it reports that it has no transform.
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->BitmapFileName(), "");
    EXPECT_EQ(map->HasTextureTransform(), 0);
    // Writing "map": null means the same as leaving the key out, as the "plain" material above
    // shows.
    EXPECT_EQ(root->Child(4)->Material()->SubTextureMap(1), nullptr);
}

// Three answers vary independently: the class id, whether the object converts to a triangle mesh,
// and whether it hands one out. "renderMesh": false leaves the conversion true but gives a null
// mesh, and "triMesh" lets an object with a foreign class id behave as a mesh.
TEST(JsonSceneReader, ObjectTypesGiveTheirClassConversionAndMesh) {
    const struct {
        const char* object;
        host::ClassId classId;
        bool converts;
        bool hasMesh;
        bool isLight;
    } cases[] = {
        {R"({"type": "mesh"})", host::kTriObjectClassId, true, true, false},
        {R"({"type": "mesh", "renderMesh": false})", host::kTriObjectClassId, true, false, false},
        {R"({"type": "helper"})", host::kPointHelperClassId, false, false, false},
        {R"({"type": "light", "light": "omni"})", host::kOmniLightClassId, false, false, true},
        {R"({"type": "light", "light": "targetSpot"})", host::kTargetSpotLightClassId, false, false,
         true},
        {R"({"type": "light", "light": "directional"})", host::kDirectionalLightClassId, false,
         false, true},
        {R"({"type": "light", "light": "freeSpot"})", host::kFreeSpotLightClassId, false, false,
         true},
        {R"({"type": "other", "classId": [5, 6]})", {5, 6}, false, false, false},
        {R"({"type": "other", "classId": [5, 6], "triMesh": false})", {5, 6}, false, false, false},
        {R"({"type": "other", "classId": [5, 6], "triMesh": true, "vertices": [[1, 2, 3]]})",
         {5, 6},
         true,
         true,
         false},
        {R"({"type": "other", "classId": [5, 6], "triMesh": true, "renderMesh": false})",
         {5, 6},
         true,
         false,
         false},
    };
    struct : host::View {
        host::Point3 ViewToScreen(const host::Point3& p) const override { return p; }
    } view;
    // Each case is a scene of its own, with the object on the root node.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        auto scene = Load(Object(c.object));
        ASSERT_TRUE(scene);
        host::SceneNode* node = scene->RootNode();
        host::EvaluatedObject* object = node->EvaluateWorldState(0);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->ClassID(), c.classId);
        EXPECT_EQ(object->CanConvertToType(host::kTriObjectClassId), c.converts);
        // False for each case, including the helper, whose own class id is the one asked for.
        // Conversion is offered only to the triangle class.
        EXPECT_FALSE(object->CanConvertToType(host::kPointHelperClassId));
        bool needDelete = true;
        // Compares the presence of the mesh with the table, as null is a valid answer here: the
        // object converts but has no mesh to give.
        EXPECT_EQ(object->GetRenderMesh(0, node, view, needDelete) != nullptr, c.hasMesh);
        // Has to be cleared even when the returned mesh is null, so a caller that looks at the
        // flag first never tries to delete.
        EXPECT_FALSE(needDelete);
        host::LightState state;
        // EvalLightState doubles as the test for a light: it returns false for meshes, helpers and
        // other objects.
        EXPECT_EQ(object->EvalLightState(0, state), c.isLight);
    }
}

// An error has one of two kinds of place. Text that is not JSON gets a line and column; valid JSON
// that is no valid scene gets the path to the value. A bad value is named with its key, as in
// root.name, but a missing, unknown or duplicate key is named by the object around it. The format
// is judged before unknown keys: a file with an extra "scene" key and the format "other-scene" is
// reported for its format.
TEST(JsonSceneReader, RejectsMalformedScenesWithPathAndReason) {
    // Built with a count, because std::string("\0") stops at the NUL and would be empty.
    const std::string nul(1, '\0');
    // Both are std::string, so a text can carry a NUL in its middle. Lines and columns count from
    // 1: in {"a" 1} the brace is column 1, the key fills 2 to 4, the space is 5, and the missing
    // colon is noticed at 6. Numbers in messages are printed from the parsed value, so 1e39
    // appears as 1e+39. Counts take the singular for one, as in "1 entry" and "1 vertex".
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        // Not JSON.
        {"", "line 1, column 1: no JSON value in the text"},
        {"  \n\t ", "line 2, column 3: no JSON value in the text"},
        {R"({"format": })", "line 1, column 12: invalid value"},
        {"{\n  \"format\": \"orvend-scene\",\n}",
         "line 3, column 1: expected a key in double quotes"},
        {"{\"a\" 1}", "line 1, column 6: expected ':' after the key"},
        {"{\"a\": 1 \"b\": 2}", "line 1, column 9: expected ',' or '}' after an object member"},
        {"[1 2]", "line 1, column 4: expected ',' or ']' after an array element"},
        {"{} {}", "line 1, column 4: more text after the top-level value"},
        {"{\"a\": \"x\ty\"}", "line 1, column 9: invalid escape or control character in a string"},
        {"{\"a\": \"\\q\"}", "line 1, column 8: invalid escape or control character in a string"},
        {"{\"a\": \"\\u12G4\"}", "line 1, column 8: invalid hex digits in a \\u escape"},
        {"{\"a\": \"abc", "line 1, column 11: string without its closing quotation mark"},
        {"{\"a\": 1e400}", "line 1, column 7: number too big for a 64-bit float"},
        {"{\"a\": 1.}", "line 1, column 9: expected digits after the decimal point"},
        {"{\"a\": 1e}", "line 1, column 9: expected digits in the exponent"},
        // Columns count characters, not bytes.
        {"{\"\xC3\xA9t\xC3\xA9\": x}", "line 1, column 9: invalid value"},
        // A NUL byte ends the text for the parser; what follows must not be ignored.
        {Root("{}") + nul + "garbage", "line 1, column 53: NUL character in the text"},
        {"{\"a\": " + nul + "1}", "line 1, column 7: NUL character in the text"},
        {"{\"a\": x" + nul + "}", "line 1, column 7: invalid value"},

        // Top level.
        {"[]", "(top level): expected an object, found an array"},
        {"{}", "(top level): missing required key \"format\""},
        {R"({"format": "orvend-scene", "version": 1, "root": {}, "scene": 1})",
         "(top level): unknown key \"scene\""},
        {R"({"scene": {}, "format": "other-scene"})",
         "format: expected \"orvend-scene\", found \"other-scene\""},
        {R"({"format": "orvend-scene", "format": "orvend-scene", "version": 1, "root": {}})",
         "(top level): duplicate key \"format\""},
        {R"({"format": "other-scene", "version": 1, "root": {}})",
         "format: expected \"orvend-scene\", found \"other-scene\""},
        {R"({"format": 1, "version": 1, "root": {}})",
         "format: expected \"orvend-scene\", found a number"},
        {R"({"format": "orvend-scene", "root": {}})",
         "(top level): missing required key \"version\""},
        {R"({"format": "orvend-scene", "version": 2, "root": {}})",
         "version: unsupported version 2 (this reader reads version 1)"},
        {R"({"format": "orvend-scene", "version": "1", "root": {}})",
         "version: expected a whole number, found a string"},
        {Top(R"("time": 0)"), "(top level): missing required key \"root\""},
        {Top(R"("time": 2147483648, "root": {})"),
         "time: 2147483648 is out of range (-2147483648 to 2147483647)"},
        {Top(R"("time": -2147483649, "root": {})"),
         "time: -2147483649 is out of range (-2147483648 to 2147483647)"},
        {Top(R"("time": 1.5, "root": {})"), "time: expected a whole number, found 1.5"},
        {Top(R"("time": 18446744073709551615, "root": {})"),
         "time: 18446744073709551615 is out of range (-2147483648 to 2147483647)"},

        // Nodes.
        {Root("5"), "root: expected an object, found a number"},
        {Root(R"({"colour": [1, 2, 3]})"), "root: unknown key \"colour\""},
        {Root(R"({"name": "a", "name": "b"})"), "root: duplicate key \"name\""},
        {Root(R"({"name": 7})"), "root.name: expected a string, found a number"},
        {Root(R"({"name": "a\u0000b"})"), "root.name: the text contains a NUL character"},
        {Root(R"({"userProperties": "x\u0000"})"),
         "root.userProperties: the text contains a NUL character"},
        {Root(R"({"children": {}})"), "root.children: expected an array, found an object"},
        {Root(R"({"children": [{}, null]})"), "root.children[1]: expected an object, found null"},
        {Deep("false"), "root.children[1].children[2].name: expected a string, found a boolean"},
        {Root(R"({"transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1]]})"),
         "root.transform: expected 4 rows, found 3 entries"},
        {Root(R"({"transform": [[1, 0, 0], [0, 1, 0], [0, 0], [0, 0, 0]]})"),
         "root.transform[2]: expected 3 numbers, found 2 entries"},
        {Root(R"({"transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], ["0", 0, 0]]})"),
         "root.transform[3][0]: expected a number, found a string"},
        {Root(R"({"transform": 1})"),
         "root.transform: expected an array of 4 rows, found a number"},
        {Root(R"({"transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 1e39, 0]]})"),
         "root.transform[3][1]: 1e+39 is out of the range of a 32-bit float"},
        {Root(R"({"wireColor": [256, 0, 0]})"),
         "root.wireColor[0]: 256 is out of range (0 to 255)"},
        {Root(R"({"wireColor": [0, -1, 0]})"), "root.wireColor[1]: -1 is out of range (0 to 255)"},
        {Root(R"({"wireColor": [0, 0, 0.5]})"),
         "root.wireColor[2]: expected a whole number, found 0.5"},
        {Root(R"({"wireColor": [0, 0]})"),
         "root.wireColor: expected 3 whole numbers, found 2 entries"},
        {Root(R"({"material": "nope"})"), "root.material: unknown material id \"nope\""},
        {Root(R"({"material": 3})"),
         "root.material: expected a material id or null, found a number"},
        {Root(R"({"object": null})"), "root.object: expected an object, found null"},

        // Objects.
        {Object("{}"), "root.object: missing required key \"type\""},
        {Object(R"({"type": 1})"), "root.object.type: expected a string, found a number"},
        {Object(R"({"type": "camera"})"),
         "root.object.type: unknown object type \"camera\" (expected \"mesh\", \"helper\", \"light\" or \"other\")"},
        {Object(R"({"type": "helper", "vertices": []})"),
         "root.object: unknown key \"vertices\" for objects of type \"helper\""},
        {Object(R"({"type": "mesh", "light": "omni"})"),
         "root.object: unknown key \"light\" for objects of type \"mesh\""},
        {Object(R"({"type": "mesh", "normals": []})"), "root.object: unknown key \"normals\""},
        {Object(R"({"type": "light"})"),
         "root.object: missing required key \"light\" for objects of type \"light\""},
        {Object(R"({"type": "light", "light": "spot"})"),
         "root.object.light: unknown light \"spot\" (expected \"omni\", \"targetSpot\", \"directional\" or \"freeSpot\")"},
        {Object(R"({"type": "light", "light": "omni", "faces": []})"),
         "root.object: unknown key \"faces\" for objects of type \"light\""},
        {Object(R"({"type": "light", "light": "omni", "color": [1, 1]})"),
         "root.object.color: expected 3 numbers, found 2 entries"},
        {Object(R"({"type": "light", "light": "omni", "useAttenuation": 1})"),
         "root.object.useAttenuation: expected true or false, found a number"},
        {Object(R"({"type": "light", "light": "omni", "falloff": null})"),
         "root.object.falloff: expected a number, found null"},
        {Object(R"({"type": "other"})"),
         "root.object: missing required key \"classId\" for objects of type \"other\""},
        {Object(R"({"type": "other", "classId": [1]})"),
         "root.object.classId: expected 2 whole numbers, found 1 entry"},
        {Object(R"({"type": "other", "classId": [-1, 0]})"),
         "root.object.classId[0]: -1 is out of range (0 to 4294967295)"},
        {Object(R"({"type": "other", "classId": [0, 4294967296]})"),
         "root.object.classId[1]: 4294967296 is out of range (0 to 4294967295)"},
        {Object(R"({"type": "other", "classId": [1, 2], "triMesh": "yes"})"),
         "root.object.triMesh: expected true or false, found a string"},
        {Object(R"({"type": "other", "classId": [1, 2], "faces": []})"),
         "root.object: unknown key \"faces\" for objects of type \"other\" without \"triMesh\": true"},
        {Object(R"({"type": "other", "classId": [1, 2], "triMesh": true, "faces": [[0, 0, 0]]})"),
         "root.object.faces[0][0]: vertex index 0 is out of range (0 vertices)"},

        // Meshes.
        {MeshWithBadSeventeenthFace(),
         "root.object.faces[17][1]: vertex index 9 is out of range (8 vertices)"},
        {Mesh(R"("vertices": [[0, 0]])"),
         "root.object.vertices[0]: expected 3 numbers, found 2 entries"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 1]])"),
         "root.object.faces[0][2]: vertex index 1 is out of range (1 vertex)"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, -1, 0]])"),
         "root.object.faces[0][1]: vertex index -1 is out of range (1 vertex)"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 4294967296]])"),
         "root.object.faces[0][2]: vertex index 4294967296 is out of range (1 vertex)"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0.5, 0, 0]])"),
         "root.object.faces[0][0]: expected a whole number, found 0.5"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, "0", 0]])"),
         "root.object.faces[0][1]: expected a whole number, found a string"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0]])"),
         "root.object.faces[0]: expected [a, b, c], [a, b, c, smoothing] or [a, b, c, smoothing, materialId], found 2 entries"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0, 0, 0, 0]])"),
         "root.object.faces[0]: expected [a, b, c], [a, b, c, smoothing] or [a, b, c, smoothing, materialId], found 6 entries"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [0])"),
         "root.object.faces[0]: expected an array of 3 to 5 whole numbers, found a number"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0, 4294967296]])"),
         "root.object.faces[0][3]: 4294967296 is out of range (0 to 4294967295)"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0, -1]])"),
         "root.object.faces[0][3]: -1 is out of range (0 to 4294967295)"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0, 0, 65536]])"),
         "root.object.faces[0][4]: 65536 is out of range (0 to 65535)"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0]], "textureVertices": [[0, 0, 0]])"),
         "root.object: missing required key \"textureFaces\" (the mesh has texture vertices)"},
        {Mesh(
             R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0], [0, 0, 0]], "textureVertices": [[0, 0, 0]], "textureFaces": [[0, 0, 0]])"),
         "root.object.textureFaces: expected one texture face per face (2 faces), found 1"},
        {Mesh(
             R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0]], "textureVertices": [[0, 0, 0], [1, 0, 0], [1, 1, 0]], "textureFaces": [[0, 1, 3]])"),
         "root.object.textureFaces[0][2]: texture-vertex index 3 is out of range (3 texture vertices)"},
        {Mesh(R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0]], "textureFaces": [[0, 0, 0]])"),
         "root.object.textureFaces[0][0]: texture-vertex index 0 is out of range (0 texture vertices)"},
        {Mesh(
             R"("vertices": [[0, 0, 0]], "faces": [[0, 0, 0]], "textureVertices": [[0, 0, 0]], "textureFaces": [[0, 0, 0, 0]])"),
         "root.object.textureFaces[0]: expected 3 texture-vertex indices, found 4 entries"},
        {Mesh(R"("textureVertices": [[0, 0]])"),
         "root.object.textureVertices[0]: expected 3 numbers, found 2 entries"},
        {Mesh(R"("renderMesh": 1)"),
         "root.object.renderMesh: expected true or false, found a number"},
        {Mesh(R"("vertices": [[0, 0, 3.5e38]])"),
         "root.object.vertices[0][2]: 3.5e+38 is out of the range of a 32-bit float"},
        {Mesh(R"("vertices": [[-1.7976931348623157e308, 0, 0]])"),
         "root.object.vertices[0][0]: -1.7976931348623157e+308 is out of the range of a 32-bit float"},

        // Materials.
        {WithMaterials("[]"), "materials: expected an object, found an array"},
        {WithMaterials(R"({"wall": 1})"), "materials.wall: expected an object, found a number"},
        {WithMaterials(R"({"wall": {}})"), "materials.wall: missing required key \"type\""},
        {WithMaterials(R"({"wall": {"type": 1}})"),
         "materials.wall.type: expected a string, found a number"},
        {WithMaterials(R"({"wall": {"type": "standard", "ambient": [0, 0]}})"),
         "materials.wall.ambient: expected 3 numbers, found 2 entries"},
        {WithMaterials(R"({"wall": {"type": "standard", "specular": [0, 0, true]}})"),
         "materials.wall.specular[2]: expected a number, found a boolean"},
        {WithMaterials(R"({"wall": {"type": "standard", "scalar3": "1"}})"),
         "materials.wall.scalar3: expected a number, found a string"},
        {WithMaterials(R"({"wall": {"type": "phong"}})"),
         "materials.wall.type: unknown material type \"phong\" (expected \"standard\", \"multi\" or \"other\")"},
        {WithMaterials(R"({"wall": {"type": "standard"}, "wall": {"type": "standard"}})"),
         "materials: duplicate key \"wall\""},
        {WithMaterials(R"({"wall": {"type": "standard", "colour": [0, 0, 0]}})"),
         "materials.wall: unknown key \"colour\""},
        {WithMaterials(R"({"wall": {"type": "standard", "subMaterials": []}})"),
         "materials.wall: unknown key \"subMaterials\" for materials of type \"standard\""},
        {WithMaterials(R"({"wall": {"type": "multi", "classId": [1, 2]}})"),
         "materials.wall: unknown key \"classId\" for materials of type \"multi\""},
        {WithMaterials(R"({"wall": {"type": "other"}})"),
         "materials.wall: missing required key \"classId\" for materials of type \"other\""},
        {WithMaterials(R"({"my wall": {"type": "standard", "diffuse": ["0", 0, 0]}})"),
         "materials[\"my wall\"].diffuse[0]: expected a number, found a string"},
        {WithMaterials(R"({"wall": {"type": "standard", "name": "a\u0000"}})"),
         "materials.wall.name: the text contains a NUL character"},
        {WithMaterials(R"({"wall": {"type": "standard", "shininess": 1e39}})"),
         "materials.wall.shininess: 1e+39 is out of the range of a 32-bit float"},
        {WithMaterials(R"({"wall": {"type": "standard", "integerProperty": 2147483648}})"),
         "materials.wall.integerProperty: 2147483648 is out of range (-2147483648 to 2147483647)"},
        {WithMaterials(R"({"wall": {"type": "standard", "twoSided": "yes"}})"),
         "materials.wall.twoSided: expected true or false, found a string"},
        {WithMaterials(
             R"({"mix": {"type": "multi", "subMaterials": ["wall", "nope"]}, "wall": {"type": "standard"}})"),
         "materials.mix.subMaterials[1]: unknown material id \"nope\""},
        {WithMaterials(R"({"mix": {"type": "multi", "subMaterials": [1]}})"),
         "materials.mix.subMaterials[0]: expected a material id or null, found a number"},
        {WithMaterials(R"({"mix": {"type": "multi", "subMaterials": "wall"}})"),
         "materials.mix.subMaterials: expected an array, found a string"},
        // Multi materials that contain themselves.
        {WithMaterials(R"({"mix": {"type": "multi", "subMaterials": ["mix"]}})"),
         "materials.mix.subMaterials[0]: multi material \"mix\" contains itself: \"mix\" -> \"mix\""},
        {WithMaterials(
             R"({"a": {"type": "multi", "subMaterials": ["b"]}, "b": {"type": "multi", "subMaterials": [null, "a"]}})"),
         "materials.b.subMaterials[1]: multi material \"a\" contains itself: \"a\" -> \"b\" -> \"a\""},
        {WithMaterials(
             R"({"a": {"type": "multi", "subMaterials": ["s", "b"]}, "b": {"type": "multi", "subMaterials": ["c"]},
                           "c": {"type": "multi", "subMaterials": ["s", "b"]}, "s": {"type": "standard"}})"),
         "materials.c.subMaterials[1]: multi material \"b\" contains itself: \"b\" -> \"c\" -> \"b\""},
        {WithMaterials(R"({"x y": {"type": "multi", "subMaterials": ["x y"]}})"),
         "materials[\"x y\"].subMaterials[0]: multi material \"x y\" contains itself: \"x y\" -> \"x y\""},

        // Texture maps.
        {WithMaterials(R"({"wall": {"type": "standard", "map": "wall.bmp"}})"),
         "materials.wall.map: expected a texture map or null, found a string"},
        {WithMaterials(R"({"wall": {"type": "standard", "map": {}}})"),
         "materials.wall.map: missing required key \"type\""},
        {WithMaterials(R"({"wall": {"type": "standard", "map": {"type": null}}})"),
         "materials.wall.map.type: expected a string, found null"},
        {WithMaterials(R"({"wall": {"type": "standard", "map": {"type": "noise"}}})"),
         "materials.wall.map.type: unknown texture map type \"noise\" (expected \"bitmap\" or \"other\")"},
        {WithMaterials(
             R"({"wall": {"type": "standard", "map": {"type": "bitmap", "classId": [1, 2]}}})"),
         "materials.wall.map: unknown key \"classId\" for texture maps of type \"bitmap\""},
        {WithMaterials(
             R"({"wall": {"type": "standard", "map": {"type": "other", "classId": [1, 2], "file": "a.bmp"}}})"),
         "materials.wall.map: unknown key \"file\" for texture maps of type \"other\""},
        {WithMaterials(R"({"wall": {"type": "standard", "map": {"type": "other"}}})"),
         "materials.wall.map: missing required key \"classId\" for texture maps of type \"other\""},
        {WithMaterials(
             R"({"wall": {"type": "standard", "map": {"type": "bitmap", "file": "a\u0000.bmp"}}})"),
         "materials.wall.map.file: the text contains a NUL character"},
        {WithMaterials(
             R"({"wall": {"type": "standard", "map": {"type": "bitmap", "transform": [[1, 0, 0]]}}})"),
         "materials.wall.map.transform: expected 4 rows, found 1 entry"},
        {WithMaterials(R"({"wall": {"type": "standard", "map": {"type": "bitmap", "size": 1}}})"),
         "materials.wall.map: unknown key \"size\""},
    };
    // Among the material cases, an id may be used before its entry: "mix" names "wall" ahead of it
    // and only "nope" is refused. A cycle is reported at the reference that closes it, and its
    // chain starts at the repeated material. With a -> b, b -> c and c -> b, the place is in c and
    // the chain reads b -> c -> b, without a.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares the whole message, so a change of wording in the reader has to be made in this
        // table as well.
        EXPECT_EQ(LoadError(c.text), "t.json: " + c.error);
    }
}

// Cuts a real scene after each byte in turn, from the empty text to all but the last byte. None of
// the pieces may load, and each must fail as JSON, with a line, and not as a scene with something
// missing.
TEST(JsonSceneReader, EveryProperPrefixOfASceneIsASyntaxError) {
    std::string text =
        testing_support::ReadFile(testing_support::SourcePath("examples/crate.json"));
    // Without this, a prefix that lacks just the final newline would still be a complete scene,
    // load, and fail the test.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    // With an empty text the loop below would not run once and the test would pass without
    // checking anything.
    ASSERT_FALSE(text.empty());
    for (std::size_t length = 0; length < text.size(); ++length) {
        std::string error;
        // The view shares the full text, so the bytes after the cut are still there in memory,
        // with no NUL at the cut. The parser has to stop at the length it is given; reading on
        // would find the rest of the scene.
        auto scene = ParseJsonScene(std::string_view(text).substr(0, length), "crate.json", error);
        // ASSERT stops at the first bad length. With EXPECT one mistake could print a failure for
        // nearly each byte of the file.
        ASSERT_EQ(scene, nullptr) << "prefix of " << length << " bytes loaded";
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with this text. The word "line" tells a syntax error from one that names a path.
        ASSERT_EQ(error.rfind("crate.json: line ", 0), 0u) << length << ": " << error;
    }
    // The uncut text must load, or the failures above could come from the example itself and not
    // from the cuts. Load makes the checks, so its result is not needed.
    Load(text);
}

// One call per level would use up a usual thread stack at this depth, so parsing, building and
// destroying the nodes all have to work without recursion on the tree.
TEST(JsonSceneReader, NodeTreeDeeperThanTheStackLoadsInOrder) {
    constexpr int kDepth = 100000;
    std::string node;
    node.reserve(kDepth * 40);
    // Opens the levels. Each node has a leaf as child 0 and the next level as child 1, so a wrong
    // order of children can be seen at any depth.
    for (int i = 0; i < kDepth; ++i) {
        node += R"({"name": "n", "children": [{"name": "leaf"}, )";
    }
    // The innermost node is empty. It completes the last open array and ends the walk below, as it
    // has no children.
    node += "{}";
    // Closes the array and the object of each level, one pair for each pass of the loop above.
    for (int i = 0; i < kDepth; ++i) {
        node += "]}";
    }
    auto scene = Load(Root(node));
    ASSERT_TRUE(scene);
    host::SceneNode* at = scene->RootNode();
    int depth = 0;
    // Walks down with a loop for the same reason: a recursive check would itself run out of stack.
    // The walk stops at the first node that does not have two children.
    while (at->ChildCount() == 2) {
        ASSERT_STREQ(at->Child(0)->Name(), "leaf") << "at depth " << depth;
        at = at->Child(1);
        ++depth;
    }
    // The root is the first of the opened levels, so 100000 steps through child 1 end at the
    // innermost node. A lower count means the chain was cut short.
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(at->ChildCount(), 0);
    // Destroying the scene must not recurse either.
    scene.reset();
}

// Numbers are rounded twice, first to double and then to float, and the table holds values for
// which this order or the exact limit matters. Text that rounds to infinity as a float is an
// error, while text too small for a float becomes 0.
TEST(JsonSceneReader, FloatsAreReadAs64BitAndNarrowed) {
    // The smallest positive float, about 1.4e-45. The case 1e-45 lies above half of it and rounds
    // up to it; 1e-50 lies far below half and gives 0.
    const float tiny = std::nextafter(0.0f, 1.0f);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. It lies midway between
    // 16777216 and 16777218 and goes to the even one. 1.000000059604645 is far enough above the
    // midpoint of its two floats to stay above it as a double, so it goes up.
    const struct {
        const char* number;
        float expected;
    } cases[] = {
        {"0.1", 0.1f},
        {"-2.5", -2.5f},
        {"16777217", 16777216.0f},
        // Exactly halfway between 1 and the next float: ties to even.
        {"1.000000059604644775390625", 1.0f},
        // Just above halfway, but no double lies between: narrowing a double
        // gives 1, where reading straight to float would give the next float.
        {"1.0000000596046447753906251", 1.0f},
        {"1.000000059604645", std::nextafter(1.0f, 2.0f)},
        // The largest float, as shortest round-trip writers print it.
        {"3.4028235e38", FLT_MAX},
        {"-3.4028235e38", -FLT_MAX},
        {"3.4028235677973362e38", FLT_MAX},
        {"1e-50", 0.0f},
        {"1e-45", tiny},
        {"1.17549435e-38", FLT_MIN},
        {"1e3", 1000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The number goes into the first entry of the translation row as text, so the JSON parser
        // sees just the digits of the table.
        auto scene = Load(Root(std::string(R"({"transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [)") +
                               c.number + ", 0, 0]]}"));
        ASSERT_TRUE(scene);
        const float got = scene->RootNode()->ObjectToWorld(0).GetRow(3).x;
        // Compares the bits, as == takes 0 and -0 for equal. The values beside the failure are
        // printed in short form and may look the same although the bits differ.
        EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0) << got << " != " << c.expected;
    }
    // Negative zero keeps its sign, also when written as an integer (as
    // shortest round-trip writers print it).
    auto scene = Load(Root(R"({"transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [-0.0, -0, 0]]})"));
    ASSERT_TRUE(scene);
    const host::Point3 zeros = scene->RootNode()->ObjectToWorld(0).GetRow(3);
    // Signs are tested with signbit, since -0.0 == 0.0. The second value is written -0, and an
    // integer has no negative zero, so its sign is lost if it passes through an integer type on
    // the way to float.
    EXPECT_TRUE(std::signbit(zeros.x));
    EXPECT_TRUE(std::signbit(zeros.y));
    // The counterpart: a plain 0 must not pick up a sign.
    EXPECT_FALSE(std::signbit(zeros.z));
    // Halfway between the largest float and 2^128: the first double that
    // rounds to infinity.
    EXPECT_EQ(
        LoadError(Root(
            R"({"transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, -3.4028235677973366e38, 0]]})")),
        "t.json: root.transform[3][1]: -3.4028235677973366e+38 is out of the range of a 32-bit float");
}

// What counts is the value and not the spelling: 1e3 and 2.0 are whole numbers. The two limits of
// a 32-bit time are included, one of them written with a decimal point. The time field stands in
// for the whole-number fields here.
TEST(JsonSceneReader, WholeNumbersMayBeWrittenInAnyNumberForm) {
    const struct {
        const char* number;
        host::TimeValue expected;
    } cases[] = {{"1e3", 1000},
                 {"2.0", 2},
                 {"-0", 0},
                 {"-2147483648", INT32_MIN},
                 {"2147483647.0", INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto scene = Load(Top(std::string(R"("time": )") + c.number + R"(, "root": {})"));
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->CurrentTime(), c.expected);
    }
    // The version follows the same rule, so a writer that prints 1.0 is accepted.
    EXPECT_TRUE(Load(R"({"format": "orvend-scene", "version": 1.0, "root": {}})"));
    // A fraction is refused, not cut off. Truncation would turn 1.5 into the supported version 1
    // and load the file.
    EXPECT_EQ(LoadError(R"({"format": "orvend-scene", "version": 1.5, "root": {}})"),
              "t.json: version: expected a whole number, found 1.5");
}

// Apart from decoding JSON escapes, texts are not changed: no trimming, no line-end conversion, no
// check of the encoding. The same text goes through the four places that carry free text.
TEST(JsonSceneReader, TextsPassByteForByte) {
    const struct {
        const char* json;
        std::string expected;
    } cases[] = {
        {R"("")", ""},
        {R"("  Wall 01 \t")", "  Wall 01 \t"},
        {R"("floorface\r\nclimbable\r\n")", "floorface\r\nclimbable\r\n"},
        {R"("caf\u00e9")", "caf\xC3\xA9"},
        {"\"caf\xE9\"", "caf\xE9"},  // an ANSI byte, not UTF-8: kept as it is
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A std::string, so that + joins it to the raw literals below; two char pointers cannot be
        // added.
        const std::string json = c.json;
        // Puts the text in the material name, the bitmap file, the node name and the user
        // properties, so one scene per case checks them all.
        auto scene = Load(WithMaterials(
            R"({"m": {"type": "standard", "name": )" + json +
                R"(, "map": {"type": "bitmap", "file": )" + json + "}}}",
            R"({"material": "m", "name": )" + json + R"(, "userProperties": )" + json + "}"));
        ASSERT_TRUE(scene);
        host::SceneNode* root = scene->RootNode();
        // Converted to std::string, as comparing the returned pointer with == should compare the
        // text and not the address.
        EXPECT_EQ(std::string(root->Name()), c.expected);
        host::CStr properties;
        root->UserPropertyText(properties);
        EXPECT_EQ(properties.str(), c.expected);
        EXPECT_EQ(root->Material()->Name().str(), c.expected);
        EXPECT_EQ(std::string(root->Material()->SubTextureMap(1)->BitmapFileName()), c.expected);
    }
}

// Identity comes from the id, the key in "materials"; the name is just a label. Two ids may share
// a name, and one id gives one host material however often it is used. "top" also names "left" and
// "right" before they are defined.
TEST(JsonSceneReader, MaterialsAreOnePerIdWhateverTheirNames) {
    auto scene = Load(WithMaterials(
        R"({"a": {"type": "standard", "name": "Brick", "diffuse": [1, 0, 0]},
            "b": {"type": "standard", "name": "Brick", "diffuse": [0, 1, 0]},
            "top": {"type": "multi", "subMaterials": ["left", "right", "a"]},
            "left": {"type": "multi", "subMaterials": ["shared"]},
            "right": {"type": "multi", "subMaterials": ["shared", "shared"]},
            "shared": {"type": "multi", "subMaterials": ["a", null, "b"]}})",
        R"({"children": [{"material": "a"}, {"material": "b"}, {"material": "top"}]})"));
    ASSERT_TRUE(scene);
    host::SceneNode* root = scene->RootNode();
    host::HostMaterial* a = root->Child(0)->Material();
    host::HostMaterial* b = root->Child(1)->Material();
    // The pointers are compared, not the contents. Merging materials by name would make them equal
    // and give one node the other's colour.
    ASSERT_NE(a, b) << "same name, still two host materials";
    EXPECT_EQ(a->Name(), b->Name());
    // Index 1 is diffuse. Red for one and green for the other shows that each node got the
    // material of its own id, which the equal names cannot show.
    EXPECT_EQ(a->ColourProperty(1, 0).r, 1.0f);
    EXPECT_EQ(b->ColourProperty(1, 0).g, 1.0f);
    // A material reached along several ways is no cycle.
    host::HostMaterial* top = root->Child(2)->Material();
    // Follows top to left to shared. The next line gets there by way of right, through its second
    // entry, and must end at the same pointer.
    host::HostMaterial* shared = top->SubMaterial(0)->SubMaterial(0);
    EXPECT_EQ(shared, top->SubMaterial(1)->SubMaterial(1));
    EXPECT_EQ(shared->SubMaterial(0), a);
    EXPECT_EQ(shared->SubMaterial(2), b);
    // Six ids, six materials. "shared" is referred to three times, and a copy for each reference
    // would raise the count.
    EXPECT_EQ(scene->Materials().size(), 6u);
}

// The same reader, but fed from a path. The path takes the place of "t.json" at the start of each
// error.
TEST(JsonSceneReader, ReadsFilesAndNamesThemInErrors) {
    testing_support::TempDir dir;
    // One path for three different contents: each WriteFile below replaces the scene before it.
    const std::string path = dir.File("scene.json");
    // A byte-order mark is allowed and does not count as a column.
    testing_support::WriteFile(path, "\xEF\xBB\xBF" + Root(R"({"name": "From File"})"));
    std::string error = "untouched";
    auto scene = scenereaders::ReadJsonScene(path, error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(error, "");
    EXPECT_STREQ(scene->RootNode()->Name(), "From File");

    // Big enough for more than one read.
    const std::string longName(300000, 'x');
    testing_support::WriteFile(path, Root(R"({"name": ")" + longName + R"("})"));
    scene = scenereaders::ReadJsonScene(path, error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->RootNode()->Name(), longName);

    // With the byte-order mark left out of the count, the brace is column 1 and the x is column 2.
    testing_support::WriteFile(path, "\xEF\xBB\xBF{x}");
    EXPECT_EQ(scenereaders::ReadJsonScene(path, error), nullptr);
    EXPECT_EQ(error, path + ": line 1, column 2: expected a key in double quotes");

    // Never created, so opening it fails. The message carries the system's own text for ENOENT,
    // taken from strerror because the wording differs between platforms.
    const std::string missing = dir.File("missing.json");
    EXPECT_EQ(scenereaders::ReadJsonScene(missing, error), nullptr);
    EXPECT_EQ(error, missing + ": cannot open: " + std::strerror(ENOENT));

    // A directory instead of a file. Some systems refuse to open it, others open it and fail at
    // the first read, so the check stops after "cannot ".
    EXPECT_EQ(scenereaders::ReadJsonScene(dir.Path(), error), nullptr);
    EXPECT_EQ(error.rfind(dir.Path() + ": cannot ", 0), 0u) << error;
}

// Ties the shipped example to what is said about it. The children are taken by position: 0 the
// crate, 1 the ramp, 2 a helper, 3 a light. Reordering them in the JSON file breaks this test even
// if the scene stays valid.
TEST(JsonSceneReader, ExampleCrateHoldsWhatItsReadmeSays) {
    std::string error;
    auto scene =
        scenereaders::ReadJsonScene(testing_support::SourcePath("examples/crate.json"), error);
    ASSERT_TRUE(scene) << error;
    host::SceneNode* root = scene->RootNode();
    ASSERT_EQ(root->ChildCount(), 4);

    host::SceneNode* crate = root->Child(0);
    struct : host::View {
        host::Point3 ViewToScreen(const host::Point3& p) const override { return p; }
    } view;
    bool needDelete = true;
    host::RenderMesh* box = crate->EvaluateWorldState(0)->GetRenderMesh(0, crate, view, needDelete);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->VertexCount(), 8);
    // A box has six sides of two triangles each, which makes 12 faces on 8 shared corners. The
    // texture faces run parallel to the faces, so there must be 12 of them too.
    EXPECT_EQ(box->FaceCount(), 12);
    EXPECT_EQ(box->textureFaces.size(), 12u);
    // A nonzero mask, so the example shows the optional fourth entry of a face in use.
    EXPECT_NE(box->faces[0].smoothingGroups, 0u);
    host::TextureMap* map = crate->Material()->SubTextureMap(1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->ClassID(), host::kBitmapTextureClassId);
    EXPECT_NE(map->HasTextureTransform(), 0);

    host::SceneNode* ramp = root->Child(1);
    host::HostMaterial* multi = ramp->Material();
    ASSERT_EQ(multi->ClassID(), host::kMultiMaterialClassId);
    ASSERT_EQ(multi->SubMaterialCount(), 3);
    // The gap in the middle is part of the example: three slots with the second one empty.
    EXPECT_EQ(multi->SubMaterial(1), nullptr);
    EXPECT_NE(multi->SubMaterial(0)->TwoSided(), 0);
    host::CStr properties;
    ramp->UserPropertyText(properties);
    EXPECT_EQ(properties.str(), "climbable");

    // The helper and the light are told apart as the host does it, by class id here and by the
    // result of EvalLightState below.
    EXPECT_EQ(root->Child(2)->EvaluateWorldState(0)->ClassID(), host::kPointHelperClassId);
    host::LightState state;
    EXPECT_TRUE(root->Child(3)->EvaluateWorldState(0)->EvalLightState(0, state));
}

// Builds a scene without JSON, for what the reader's own scenes do not reach: indices out of
// range, a file name on a map that is no bitmap, and one object used by two nodes.
TEST(JsonSceneMemoryScene, BuildsByHandThroughTheHostInterface) {
    // A new scene already has its root, which is why nodes can be added to Root() at once and why
    // three added nodes give a count of 4 below.
    MemoryScene scene;
    scenereaders::MemoryNode* a = scene.AddNode(scene.Root());
    scenereaders::MemoryNode* b = scene.AddNode(scene.Root());
    scenereaders::MemoryNode* c = scene.AddNode(a);
    // Passing the parent sets both directions, the parent pointer of the new node and its place at
    // the end of the parent's children.
    EXPECT_EQ(c->parent, a);
    ASSERT_EQ(scene.RootNode()->ChildCount(), 2);
    EXPECT_EQ(scene.RootNode()->Child(0), a);
    EXPECT_EQ(scene.RootNode()->Child(1), b);
    EXPECT_EQ(a->Child(0), c);
    EXPECT_EQ(scene.Nodes().size(), 4u);

    scenereaders::MemoryMaterial* multi = scene.AddMaterial(host::kMultiMaterialClassId);
    // The list is assigned directly, null included, without the checks that the reader makes on
    // ids and cycles.
    multi->subMaterials = {scene.AddMaterial(host::kStandardMaterialClassId), nullptr};
    // Indices just outside the two entries, -1 and 2, give null and do not read beyond the list.
    EXPECT_EQ(multi->SubMaterial(-1), nullptr);
    EXPECT_EQ(multi->SubMaterial(2), nullptr);
    EXPECT_EQ(multi->SubTextureMap(0), nullptr);
    // Makes one colour white, so that the black expected for index 3 is seen to be the answer for
    // an index out of range and not a stored colour.
    multi->ambient = {1, 1, 1};
    ExpectColour(multi->ColourProperty(3, 0), 0, 0, 0);
    // Scalars follow the same rule: a negative index gives 0.
    EXPECT_EQ(multi->ScalarProperty(-1, 0), 0.0f);

    scenereaders::MemoryTextureMap* other = scene.AddTextureMap({7, 7});
    // The name is stored but not shown: BitmapFileName goes by the class id, and {7, 7} is not the
    // bitmap class.
    other->file = "kept.bmp";
    EXPECT_STREQ(other->BitmapFileName(), "") << "only bitmaps have file names";

    scenereaders::MemoryObject* mesh = scene.AddMeshObject();
    mesh->mesh.vertices.push_back({1, 2, 3});
    // Two nodes may point at one object. The nodes do not own it; it was created by the scene, and
    // both see the same mesh.
    a->object = mesh;
    c->object = mesh;
    struct : host::View {
        host::Point3 ViewToScreen(const host::Point3& p) const override { return p; }
    } view;
    bool needDelete = true;
    // The returned address is that of the object's own mesh, not of a copy. That is why needDelete
    // has to be false: a caller that deleted it would destroy part of the scene.
    EXPECT_EQ(c->EvaluateWorldState(0)->GetRenderMesh(0, c, view, needDelete), &mesh->mesh);
    EXPECT_FALSE(needDelete);
    host::LightState state;
    // A helper returns false, so a caller must look at the result before it reads state.
    EXPECT_FALSE(scene.AddHelperObject()->EvalLightState(0, state));
}

}  // namespace
