// The small files of tests/data/imported: one leaning pyramid per format,
// whose apex tells where the file's up and front went, files that hold
// what the exporter leaves out (points, lines, a lone light), and smoothing
// that normals alone decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

using scenereaders::ImportSettings;
using scenereaders::MemoryNode;
using scenereaders::MemoryScene;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;

std::string Fixture(const std::string& name) { return SourcePath("tests/data/imported/" + name); }

std::unique_ptr<MemoryScene> Import(const std::string& name, const ImportSettings& settings) {
    std::string error;
    auto scene = scenereaders::ReadImportedScene(Fixture(name), settings, error);
    EXPECT_NE(scene, nullptr) << error;
    return scene;
}

float Determinant(const host::Matrix3& m) {
    return m[0].x * (m[1].y * m[2].z - m[2].y * m[1].z) -
           m[0].y * (m[1].x * m[2].z - m[1].z * m[2].x) +
           m[0].z * (m[1].x * m[2].y - m[1].y * m[2].x);
}

// The pyramid is modelled with its apex 4 up, 1 to the front and 0.5 to the
// right of its base's centre, in each file's own convention. In the host's
// frame (Z up, right-handed, front towards -y) that is (0.5, -1, 4), in the
// file's unit: neither the importer's axis turn nor its unit may stay.
TEST(ImportedFixtures, EveryFormatArrivesUprightInTheHostsFrame) {
    using UpAxis = ImportSettings::UpAxis;
    const struct {
        const char* file;
        UpAxis upAxis;
        float unitScale;
    } cases[] = {
        {"pyramid.gltf", UpAxis::kY, 1},        // Y up by definition
        {"pyramid.gltf", UpAxis::kZ, 1},        // whatever --up-axis says
        {"pyramid.gltf", UpAxis::kY, 2},        // --unit-scale on top
        {"pyramid-yup.fbx", UpAxis::kZ, 1},     // axis settings: Y up, front +z, cm
        {"pyramid-zup.fbx", UpAxis::kY, 1},     // Z up, front -y; unit factor 100 not applied
        {"pyramid-yup.dae", UpAxis::kZ, 1},     // up_axis Y_UP
        {"pyramid-zup.dae", UpAxis::kY, 1},     // Z_UP, unit 0.01 m not applied
        {"pyramid.3ds", UpAxis::kY, 1},         // Z up by convention
        {"pyramid-scaled.3ds", UpAxis::kY, 1},  // master scale not applied
        {"pyramid-y.obj", UpAxis::kY, 1},       // no axes of its own: --up-axis
        {"pyramid-z.obj", UpAxis::kZ, 1},      {"pyramid-y.stl", UpAxis::kY, 1},
        {"pyramid-y.ply", UpAxis::kY, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.upAxis == UpAxis::kY ? " y" : " z") + " scale " +
                     std::to_string(c.unitScale));
        ImportSettings settings;
        settings.upAxis = c.upAxis;
        settings.unitScale = c.unitScale;
        const auto scene = Import(c.file, settings);
        ASSERT_NE(scene, nullptr);
        std::vector<host::Point3> world;
        for (const auto& node : scene->Nodes()) {
            if (node->object == nullptr) continue;
            EXPECT_GT(Determinant(node->transform), 0.0f) << "mirrored";
            for (const host::Point3& p : node->object->mesh.vertices) {
                world.push_back(p * node->transform);
            }
        }
        ASSERT_EQ(world.size(), 5u);
        host::Point3 apex = world[0];
        float lowest = world[0].z;
        for (const host::Point3& p : world) {
            if (p.z > apex.z) apex = p;
            lowest = std::min(lowest, p.z);
        }
        const float s = c.unitScale;
        EXPECT_NEAR(apex.x, 0.5f * s, 1e-5);
        EXPECT_NEAR(apex.y, -1.0f * s, 1e-5);
        EXPECT_NEAR(apex.z, 4.0f * s, 1e-5);
        EXPECT_NEAR(lowest, 0.0f, 1e-5);  // standing on its base
    }
}

// Points, lines and meshes without faces (an STL file's empty first solid,
// which the importer's own check refuses) are left out with a note; positions
// that only they use are not handed over.
TEST(ImportedFixtures, WhatIsLeftOutIsNamedInANote) {
    const struct {
        const char* file;
        const char* note;
        std::size_t faces;
        std::size_t positions;
    } cases[] = {
        {"wire.obj", ": left out 1 point and 2 lines: only triangle faces are exported", 1, 3},
        {"empty-solid.stl",
         ": left out 1 mesh without faces (0 vertices): only triangle faces are exported", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto scene = Import(c.file, {});
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->notes, std::vector<std::string>{Fixture(c.file) + c.note});
        std::size_t faces = 0, positions = 0;
        for (const auto& node : scene->Nodes()) {
            if (node->object == nullptr) continue;
            faces += node->object->mesh.faces.size();
            positions += node->object->mesh.vertices.size();
        }
        EXPECT_EQ(faces, c.faces);
        EXPECT_EQ(positions, c.positions);

        TempDir dir;
        const RunResult run = RunOrvend({"export", Fixture(c.file), dir.File("out.rob"),
                                         "--settings", dir.File("s.reg"), "--quiet"},
                                        dir.Path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("orvend: note: " + Fixture(c.file) + c.note + "\n"),
                  std::string::npos)
            << run.err;
    }
}

TEST(ImportedFixtures, FilesWithNothingToExportSayWhatWasFound) {
    TempDir dir;
    const struct {
        std::string scene;
        const char* message;
    } cases[] = {
        {Fixture("points.gltf"),
         ": holds no triangles, only 3 points in 1 mesh: only triangle faces are exported; give "
         "the model faces"},
        // Vertices without faces fail the importer's own check; we say why.
        {Fixture("cloud.obj"), ": holds no triangles, only 4 points in 1 mesh"},
        {dir.Path(), ": is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        std::string error;
        EXPECT_EQ(scenereaders::ReadImportedScene(c.scene, {}, error), nullptr);
        EXPECT_EQ(error.rfind(c.scene + c.message, 0), 0u) << error;
        const RunResult run = RunOrvend({"scene", c.scene, dir.File("out.json")}, dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("orvend: " + c.scene + ":", 0), 0u) << run.err;
        EXPECT_FALSE(testing_support::FileExists(dir.File("out.json")));
    }
}

// The importer makes up a mesh for a scene without one (a skeleton's box): a
// file of one lamp gives the lamp and nothing else.
TEST(ImportedFixtures, AFileOfOneLightGivesNoMadeUpMesh) {
    const auto scene = Import("lamp.dae", {});
    ASSERT_NE(scene, nullptr);
    int lights = 0;
    for (const auto& node : scene->Nodes()) {
        if (node->object == nullptr) continue;
        EXPECT_FALSE(node->object->convertsToTriMesh) << node->name;
        lights += node->object->isLight ? 1 : 0;
    }
    EXPECT_EQ(lights, 1);
}

// Texture names come in one form: as the file gives them with '/' between
// folders; a texture inside the file by its image's name, else by the
// scene's name and number.
TEST(ImportedFixtures, TextureNamesAreTheFilesWithSlashesOrTheSceneAndANumber) {
    const auto tree = Import("tree.glb", {});
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> files;
    for (const auto& map : tree->TextureMaps()) files.push_back(map->file);
    EXPECT_EQ(files, (std::vector<std::string>{"Bark.png", "tree_tex1.png"}));

    TempDir dir;
    testing_support::WriteFile(dir.File("wall.mtl"),
                               "newmtl Wall\nmap_Kd maps\\stone\\Wall01.bmp\n");
    testing_support::WriteFile(
        dir.File("wall.obj"), "mtllib wall.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Wall\nf 1 2 3\n");
    std::string error;
    const auto wall = scenereaders::ReadImportedScene(dir.File("wall.obj"), {}, error);
    ASSERT_NE(wall, nullptr) << error;
    ASSERT_EQ(wall->TextureMaps().size(), 1u);
    EXPECT_EQ(wall->TextureMaps()[0]->file, "maps/stone/Wall01.bmp");
}

// A 3DS file's smoothing groups overlap: the fan's faces are in groups 1,
// 1 and 2, and 2, so at the apex each face has a normal of its own. They come
// through as the file's masks, in the importer's order (the middle face, of
// the first material, first) and with group 1 moved to a bit no face uses
// (mask 1 alone is flat); positions are not split.
TEST(ImportedFixtures, ThreeDsFacesKeepTheFilesSmoothingGroups) {
    const auto scene = Import("fan-groups.3ds", {});
    ASSERT_NE(scene, nullptr);
    const MemoryNode* fan = nullptr;
    for (const auto& node : scene->Nodes()) {
        if (node->name == "Fan") fan = node.get();
    }
    ASSERT_NE(fan, nullptr);
    ASSERT_NE(fan->object, nullptr);
    const host::RenderMesh& mesh = fan->object->mesh;
    EXPECT_EQ(mesh.vertices.size(), 5u);
    std::vector<std::uint32_t> masks;
    for (const host::MeshFace& face : mesh.faces) masks.push_back(face.smoothingGroups);
    EXPECT_EQ(masks, (std::vector<std::uint32_t>{6, 4, 2}));
}

// A crease that stops inside a smooth surface (at (2, 2) of a grid whose
// faces on either side share their normal again at (2, 3)): no smoothing
// masks can part the two sides at (2, 2) and join them at (2, 3), so (2, 2)
// alone is copied, not the crease. With a faceted face at the crease's end,
// a third normal there, masks part that one: still one copy.
TEST(ImportedFixtures, ACreaseEndingInsideASurfaceCopiesOnlyItsLastPosition) {
    const auto scene = Import("seam-end.obj", {});
    ASSERT_NE(scene, nullptr);
    int grids = 0;
    for (const auto& node : scene->Nodes()) {
        if (node->object == nullptr) continue;
        SCOPED_TRACE(node->name);
        ++grids;
        const std::vector<host::Point3>& at = node->object->mesh.vertices;
        EXPECT_EQ(at.size(), 21u);  // 5 x 4 positions and one copy
        std::vector<host::Point3> twice;
        for (std::size_t i = 0; i < at.size(); ++i) {
            if (std::count(at.begin(), at.begin() + i, at[i]) != 0) twice.push_back(at[i]);
        }
        EXPECT_EQ(twice, std::vector<host::Point3>{host::Point3(2, 2, 0.8f)});
    }
    EXPECT_EQ(grids, 2);
}

// The 3DS reader on the fan and on every damage of it: a byte changed
// anywhere or the file cut short is read or refused, never read past.
TEST(ImportedFixtures, TheThreeDsSmoothingReaderStaysInsideItsChunks) {
    const std::string file = testing_support::ReadFile(Fixture("fan-groups.3ds"));
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    scenereaders::ThreeDsSmoothing read;
    ASSERT_TRUE(scenereaders::ParseThreeDsSmoothing(bytes, file.size(), read));
    EXPECT_EQ(read.materialNames, (std::vector<std::string>{"Red", "Blue"}));
    ASSERT_EQ(read.meshes.size(), 1u);
    EXPECT_EQ(read.meshes[0].name, "Fan");
    EXPECT_EQ(read.meshes[0].masks, (std::vector<std::uint32_t>{1, 3, 2}));
    EXPECT_EQ(read.meshes[0].materials, (std::vector<std::uint32_t>{1, 0, 1}));

    for (std::size_t size = 0; size < file.size(); ++size) {
        std::vector<unsigned char> cut(bytes, bytes + size);
        EXPECT_FALSE(scenereaders::ParseThreeDsSmoothing(cut.data(), cut.size(), read)) << size;
        EXPECT_TRUE(read.meshes.empty() && read.materialNames.empty());
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (const unsigned char value : {0x00, 0x01, 0x7F, 0xFF}) {
            std::vector<unsigned char> changed(bytes, bytes + file.size());
            changed[at] = value;
            scenereaders::ParseThreeDsSmoothing(changed.data(), changed.size(), read);
        }
    }
}

}  // namespace
