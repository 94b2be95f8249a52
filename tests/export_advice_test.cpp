// What `orvend` says when an export goes wrong for reasons of the model: a
// weld that takes the model apart, a group past the format's limits, more
// render batches than faces call for, a scene given where a model file
// belongs. Each message names what happened and what to do; the fixtures
// are in tests/fixtures/export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/export/" + name); }

class ExportAdvice : public ::testing::Test {
protected:
    RunResult Export(std::vector<std::string> args) {
        std::vector<std::string> full = {"export"};
        full.insert(full.end(), args.begin(), args.end());
        full.insert(full.end(), {"--defaults", "--quiet"});
        return RunOrvend(full, dir.Path());
    }

    // The sphere of the fixture, 1 unit across, made 1000 times larger.
    std::string LargeSphere() {
        std::string scene = ReadFile(Fixture("metre-sphere.json"));
        const std::string name = "\"name\":\"Ball\",";
        scene.replace(scene.find(name), name.size(),
                      name + "\"transform\":[[1000,0,0],[0,1000,0],[0,0,1000],[0,0,0]],");
        WriteFile(dir.File("large-sphere.json"), scene);
        return dir.File("large-sphere.json");
    }

    TempDir dir;
};

// A sphere of one metre, as many imported files are: the default weld
// distance and the fixed sliver width take it apart.
TEST_F(ExportAdvice, WeldingThatTakesMostFacesWarnsWithTheSizeAndWhatSuitsIt) {
    struct Case {
        const char* what;
        std::string scene;
        std::vector<std::string> options;
        int exitCode;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"metre sphere, default distance",
         Fixture("metre-sphere.json"),
         {"--weld"},
         0,
         {"orvend: warning: welding removed 514 of 528 faces (266 vertices -> 128); the model "
          "measures 1 x 1 x 1 units, and the weld distance 0.1 joins every two positions closer "
          "than that: a weld distance of about 0.001 (a thousandth of its size, --weld-distance "
          "0.001) would suit it. But welding also removes every face narrower than 0.32 units, "
          "whatever the weld distance, and 528 of the 528 faces are that narrow at this size. "
          "Scale the model up by 10 (--unit-scale 10 for an imported file) and weld at about 0.01 "
          "(a thousandth of its size then), or export without \"Weld Vertices\" (--no-weld)\n"}},
        {"metre sphere, a thousandth",
         Fixture("metre-sphere.json"),
         {"--weld", "--weld-distance", "0.001"},
         1,
         {"orvend: Cannot export out.rob: welding removed all 528 faces, which leaves nothing to "
          "write; the model measures 1 x 1 x 1 units. Welding also removes every face narrower",
          "Scale the model up by 10"}},
        {"large sphere, a distance past its faces",
         LargeSphere(),
         {"--weld", "--weld-distance", "100"},
         0,
         {"orvend: warning: welding removed 288 of 528 faces (266 vertices -> 128); the model "
          "measures 1000 x 1000 x 1000 units, and the weld distance 100 joins every two positions "
          "closer than that: a weld distance of about 1 (a thousandth of its size, "
          "--weld-distance 1) would suit it\n"}},
        {"large sphere, everything welded",
         LargeSphere(),
         {"--weld", "--weld-distance", "5000"},
         1,
         {"orvend: Cannot export out.rob: welding removed all 528 faces",
          "--weld-distance 1) would suit it\n"}},
        {"large sphere, the default distance", LargeSphere(), {"--weld"}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.File("out.rob"), "an older export");
        std::vector<std::string> args = {c.scene, "out.rob"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = Export(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.said.empty()) {
            EXPECT_EQ(run.err, "");
        }
        for (const std::string& text : c.said) {
            EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        }
        // A failed run leaves the older file; a warned one writes its file.
        EXPECT_EQ(ReadFile(dir.File("out.rob")) == "an older export", c.exitCode != 0);
        EXPECT_FALSE(testing_support::WriterTemporaryIn(dir.Path()));
    }
}

// A strip of count positions zigzagging along x, count − 2 faces; a node of
// the scene's root.
std::string StripNode(const std::string& name, int count, const char* material = nullptr) {
    std::string vertices, faces;
    for (int i = 0; i < count; ++i) {
        vertices += (i ? ",[" : "[") + std::to_string(i / 2) + "," + std::to_string(i % 2) + ",0]";
        if (i + 2 < count) {
            faces += (i ? ",[" : "[") + std::to_string(i) + "," + std::to_string(i + 1) + "," +
                     std::to_string(i + 2) + "]";
        }
    }
    return R"({"name": ")" + name + "\"" +
           (material ? std::string(R"(, "material": ")") + material + "\"" : std::string()) +
           R"(, "object": {"type": "mesh", "vertices": [)" + vertices + R"(], "faces": [)" + faces +
           "]}}";
}

std::string SceneOf(const std::vector<std::string>& nodes) {
    std::string children;
    for (const std::string& node : nodes) {
        children += (children.empty() ? "" : ",") + node;
    }
    return R"({"format": "orvend-scene", "version": 1, "materials": {"fence": {"type": "standard",
        "name": "Fence", "twoSided": true}}, "root": {"name": "Scene Root", "children": [)" +
           children + "]}}";
}

// Past the 16-bit limits: the count, the limit, the nodes that bring most,
// and what to do; a ROB face table that overflows says that a QOB file
// holds the group, and counts the two-sided copies.
TEST_F(ExportAdvice, LimitErrorsNameTheCountTheNodesAndWhatToDo) {
    WriteFile(dir.File("positions.json"),
              SceneOf({StripNode("Terrain", 40000), StripNode("Rocks", 15000),
                       StripNode("Fence", 11000), StripNode("Pebble", 10)}));
    WriteFile(dir.File("faces.json"),
              SceneOf({StripNode("Terrain", 40000), StripNode("Fence", 12000, "fence"),
                       StripNode("Rocks", 2000)}));
    struct Case {
        const char* scene;
        const char* output;
        int exitCode;
        std::string said;
    };
    const Case cases[] = {
        {"positions.json", "out.qob", 1,
         "orvend: Cannot write the file out.qob: the group \"Scene Root\" has 66010 positions; a "
         "model file can index at most 65536 positions in a group. Most positions come from "
         "\"Terrain\" (40000), \"Rocks\" (15000) and \"Fence\" (11000). To fit, turn on \"Weld "
         "Vertices\" (--weld) to join positions that coincide, use fewer faces, or split the "
         "scene into several model files\n"},
        {"faces.json", "out.rob", 1,
         "orvend: Cannot write the file out.rob: the group \"Scene Root\" has 65992 faces (11998 "
         "of them the reversed copies of faces with two-sided materials); the face table of a ROB "
         "file can index at most 65536 faces. Most faces come from \"Terrain\" (39998), "
         "\"Fence\" (23996) and \"Rocks\" (1998). A QOB file has no face table and holds this "
         "group: export to a .qob file where its collision faces and face sets are not needed; "
         "or use fewer faces, fewer two-sided materials, or split the scene into several model "
         "files\n"},
        {"faces.json", "out.qob", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " as " + c.output);
        const RunResult run = Export({dir.File(c.scene), c.output, "--no-weld"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, c.said);
        EXPECT_EQ(FileExists(dir.File(c.output)), c.exitCode == 0);
    }
}

// A flat-shaded cone: its 128 side faces meet at the tip with 128 normals,
// so no two share a batch; small voxels cut the rest apart too.
TEST_F(ExportAdvice, ManyRenderBatchesAreWarnedOfWithTheVoxelSizeAndTheCause) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string said;
    };
    const Case cases[] = {
        {"the tip",
         {},
         "orvend: warning: the group \"Scene Root\" has 128 render batches for 256 faces (a batch "
         "for every 2.0 faces), in 1 voxel of the voxel size 1000 (\"Voxel Size:\", "
         "--voxel-size). Faces that meet at a position with different normals or texture "
         "coordinates never share a batch, and up to 128 differ at one position here (flat "
         "shading, hard edges, texture seams, the tip of a flat-shaded cone): smoothing them "
         "together lowers the count; a larger voxel size does not\n"},
        {"small voxels",
         {"--voxel-size", "5"},
         "orvend: warning: the group \"Scene Root\" has 238 render batches for 256 faces (a batch "
         "for every 1.1 faces), in 222 voxels of the voxel size 5 (\"Voxel Size:\", "
         "--voxel-size); a larger voxel size puts more faces in each batch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {Fixture("flat-cone.json"), "cone.rob"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = Export(args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, c.said);
    }
    // The smooth sphere keeps to a few batches and says nothing.
    const RunResult smooth = Export({LargeSphere(), "sphere.rob"});
    EXPECT_EQ(smooth.exitCode, 0);
    EXPECT_EQ(smooth.err, "");
}

// One primitive per material, whatever the batches: the glTF file stays near
// the model file's size.
TEST_F(ExportAdvice, GltfOfManyBatchesStaysNearTheModelFilesSize) {
    for (const char* output : {"cone.qob", "cone.rob"}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(Export({Fixture("flat-cone.json"), output, "--voxel-size", "5"}).exitCode, 0);
        const RunResult run = RunOrvend({"gltf", output, "cone.glb"}, dir.Path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::size_t model = ReadFile(dir.File(output)).size();
        const std::size_t glb = ReadFile(dir.File("cone.glb")).size();
        EXPECT_LE(glb, 2 * model) << glb << " bytes of glTF for " << model;
    }
}

// A scene, a picture or any other file given where a model file belongs is
// named for what it is, with what to do; nothing is written.
TEST_F(ExportAdvice, ModelFileCommandsNameWhatTheyWereGiven) {
    WriteFile(dir.File("ball.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    WriteFile(dir.File("ball.gltf"), R"({"asset": {"version": "2.0"}})");
    WriteFile(dir.File("notes.txt"), "start tag count 815942989\n");
    WriteFile(dir.File("empty.rob"), "");
    ASSERT_EQ(Export({Fixture("flat-cone.json"), "cone.rob"}).exitCode, 0);
    ASSERT_EQ(RunOrvend({"render", "cone.rob", "cone.png", "--size", "8x8"}, dir.Path()).exitCode,
              0);
    const std::string scene = Fixture("flat-cone.json");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"render", scene, "out.png"},
         scene + " is a JSON scene, not a model file: export it first (orvend export " + scene +
             " model.rob) and give render the model file"},
        {{"gltf", "ball.obj", "out.glb"},
         "ball.obj is an OBJ scene, not a model file: export it first (orvend export ball.obj "
         "model.rob) and give gltf the model file"},
        {{"inspect", "ball.gltf"},
         "ball.gltf is a glTF scene, not a model file: export it first (orvend export ball.gltf "
         "model.rob) and give inspect the model file"},
        {{"render", "cone.png", "out.png"},
         "cone.png is a PNG picture, not a model file: render reads QOB, ROB and MAP files, which "
         "begin with the text BeginModel or BeginMap"},
        {{"gltf", "notes.txt", "out.glb"},
         "notes.txt is not a model file: gltf reads QOB, ROB and MAP files, which begin with the "
         "text BeginModel or BeginMap"},
        {{"render", "empty.rob", "out.png"}, "empty.rob is empty, not a model file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult run = RunOrvend(c.args, dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "orvend: " + c.said + "\n");
        EXPECT_FALSE(FileExists(dir.File("out.png")));
        EXPECT_FALSE(FileExists(dir.File("out.glb")));
    }
}

}  // namespace
