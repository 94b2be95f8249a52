// Inputs far past anything real: node trees 100,000 levels deep through the
// readers, the writer and the export and map commands; counts that announce
// billions of entries; a room past the 16-bit indices of the map. Each ends
// with a clear result or a clear error, never a stack overflow or a memory
// the input cannot back.
#include <gtest/gtest.h>

#include "fake_platform.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "levelmap/levelmap.h"
#include "materials/materials.h"
#include "modelfile/modelfile.h"
#include "modeltools/model_file.h"
#include "modeltools/model_inspector.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

// Shared by the JSON, glTF and COLLADA trees. A JSON scene has one node more than this, its root,
// and the glTF tree one more, its leaf.
constexpr int kDepth = 100000;

// A chain of kDepth nodes below the root; the deepest holds a triangle, so
// the export has geometry to carry all the way up.
std::string DeepScene() {
    std::string text = R"({"format": "orvend-scene", "version": 1, "root": {"name": "root")";
    for (int i = 0; i < kDepth; ++i) {
        // Each pass opens a children array and one node and leaves both open, so the next pass
        // nests inside this node. The mesh added after the loop therefore belongs to the last node
        // opened.
        text += R"(, "children": [{"name": "n)" + std::to_string(i) + "\"";
    }
    text += R"(, "object": {"type": "mesh", "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
        "faces": [[0, 1, 2, 1]]})";
    for (int i = 0; i < kDepth; ++i) {
        // One node and its array are closed for each level; the two braces at the end close the
        // root and the document.
        text += "}]";
    }
    return text + "}}";
}

bool Crashed(const RunResult& run) {
    // Exit codes from 128 up are the shell convention for death by a signal, such as 139 for a
    // segmentation fault. A sanitizer may stop the program with a smaller code, so its report is
    // looked for in the error output as well.
    return run.exitCode >= 128 || run.err.find("Sanitizer") != std::string::npos;
}

TEST(Limits, ADeepNodeTreeReadsWritesAndReadsBack) {
    std::string error;
    const auto scene = scenereaders::ParseJsonScene(DeepScene(), "deep.json", error);
    ASSERT_NE(scene, nullptr) << error;
    EXPECT_EQ(scene->Nodes().size(), static_cast<std::size_t>(kDepth) + 1);

    std::string written;
    ASSERT_TRUE(scenereaders::WriteJsonScene(*scene, written, error)) << error;
    // Reading the written text back shows that the writer closed its nesting properly at full
    // depth; only the node counts are compared.
    const auto again = scenereaders::ParseJsonScene(written, "written.json", error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(again->Nodes().size(), scene->Nodes().size());
    // The scene is destroyed here too: that must not recurse either.
}

TEST(Limits, ADeepNodeTreeExportsAndMaps) {
    TempDir dir;
    WriteFile(dir.File("deep.json"), DeepScene());
    // The settings file lies in the temporary folder, and each run also works in that folder, so
    // the scene and output names can be relative.
    const std::vector<std::string> common = {"--settings", dir.File("settings.reg"), "--quiet"};
    struct Row {
        const char* command;
        const char* output;
    };
    for (const Row& row :
         {Row{"export", "deep.qob"}, Row{"export", "deep.rob"}, Row{"map", "deep.map"}}) {
        std::vector<std::string> args = {row.command, "deep.json", row.output};
        args.insert(args.end(), common.begin(), common.end());
        const RunResult run = RunOrvend(args, dir.Path());
        // A crash is checked ahead of the exit code, and both checks are fatal because the output
        // file is read next.
        ASSERT_FALSE(Crashed(run)) << row.output << ": " << run.err;
        ASSERT_EQ(run.exitCode, 0) << row.output << ": " << run.err;
        const orvend::InspectionResult result =
            orvend::InspectFile(ReadFile(dir.File(row.output)), false);
        EXPECT_TRUE(result.Valid()) << row.output;
    }
}

// The importer walks node trees by recursion; it reads on a stack made for
// such depths.
TEST(Limits, DeepImportedNodeTreesExport) {
    TempDir dir;
    std::string gltf =
        R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [)";
    std::string collada =
        R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema")"
        R"( version="1.4.1"><library_visual_scenes><visual_scene id="s">)";
    for (int i = 0; i < kDepth; ++i) {
        // glTF keeps its nodes in one flat array, and node i names i + 1 as its child. The last
        // pass, i = 99999, points at index 100000, the leaf added after the loop. COLLADA nests
        // the elements themselves, so there the XML is as deep as the tree.
        gltf += R"({"name": "n)" + std::to_string(i) + R"(", "children": [)" +
                std::to_string(i + 1) + "]},";
        collada += "<node id=\"n" + std::to_string(i) + "\">";
    }
    gltf += R"({"name": "leaf"}]})";
    for (int i = 0; i < kDepth; ++i) {
        collada += "</node>";
    }
    collada +=
        R"(</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>)";
    WriteFile(dir.File("deep.gltf"), gltf);
    WriteFile(dir.File("deep.dae"), collada);
    for (const char* scene : {"deep.gltf", "deep.dae"}) {
        const RunResult run = RunOrvend(
            {"export", scene, "deep.rob", "--settings", dir.File("settings.reg"), "--quiet"},
            dir.Path());
        ASSERT_FALSE(Crashed(run)) << scene << ": " << run.err;
        // Neither tree holds a mesh, so this also requires that an export without geometry
        // succeeds and writes a valid file.
        EXPECT_EQ(run.exitCode, 0) << scene << ": " << run.err;
        EXPECT_TRUE(orvend::InspectFile(ReadFile(dir.File("deep.rob")), false).Valid()) << scene;
    }
}

TEST(Limits, DeepJsonThatIsNoSceneIsAnErrorWithItsPath) {
    // A million nested arrays where a number belongs.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    std::string error;
    const auto scene = scenereaders::ParseJsonScene(
        R"({"format": "orvend-scene", "version": 1, "time": )" + deep + R"(, "root": {}})",
        "deep.json", error);
    EXPECT_EQ(scene, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the file's name and the path of the field.
    EXPECT_EQ(error.rfind("deep.json: time: ", 0), 0u) << error;
}

// Little-endian fields of the model files.
std::string U32(std::uint32_t v) {
    std::string out(4, '\0');
    // The lowest byte goes first: 1234 is 0x04D2 and becomes D2 04 00 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}
std::string Text(const std::string& text) {
    // The length counts the closing zero: EndModel has 8 characters, is stored with length 9 and
    // takes 13 bytes in all.
    return U32(static_cast<std::uint32_t>(text.size() + 1)) + text + '\0';
}

// A model file whose material count, or group count, is count.
std::string ModelWithCounts(std::uint32_t materials, std::uint32_t groups) {
    // No entries follow either count, so with any count above zero the file announces data it does
    // not hold.
    return Text("BeginModel") + U32(4) + U32(8) + Text("MaterialList") + U32(materials) + U32(4) +
           U32(7) + Text("GeometryList") + U32(groups) + Text("EndModel");
}

TEST(Limits, HugeCountsInModelFilesAreRefusedUpFront) {
    struct Row {
        const char* what;
        std::string bytes;
    };
    const Row rows[] = {
        {"material count 2^32 - 1", ModelWithCounts(0xFFFFFFFFu, 0)},
        {"group count 2^32 - 1", ModelWithCounts(0, 0xFFFFFFFFu)},
        {"map portal count 2^32 - 1", Text("BeginMapv2.1") + U32(4) + U32(8) +
                                          Text("MaterialList") + U32(0) + U32(4) + U32(7) +
                                          Text("GeometryList") + U32(0) + U32(4) + U32(9) +
                                          Text("PortalList") + U32(0xFFFFFFFFu)},
        {"a tag of 2^32 - 1 bytes", U32(0xFFFFFFFFu) + "BeginModel"},
    };
    // The same bytes go through three readers: the inspector, ReadModelFile and Model::ReadModel.
    // The last is judged by what it leaves behind, so its material table and groups must stay
    // empty.
    for (const Row& row : rows) {
        const orvend::InspectionResult inspected = orvend::InspectFile(row.bytes, true);
        EXPECT_FALSE(inspected.Valid()) << row.what;
        const orvend::ModelFileReading reading = orvend::ReadModelFile(row.bytes);
        EXPECT_FALSE(reading.ok) << row.what;

        testing_support::FakePlatform recorder;
        // Declared after recorder and so destroyed before it; the fake platform outlives its
        // installation. Each row gets a fresh set.
        testing_support::ScopedPlatform installed(recorder);
        testing_support::TestContext run;
        modelfile::Model model(run.context);
        std::istringstream in(row.bytes, std::ios::in | std::ios::binary);
        model.ReadModel(in, "huge");
        EXPECT_EQ(model.materialTable.Count(), 0) << row.what;
        EXPECT_EQ(model.groups.Count(), 0) << row.what;
    }
}

TEST(Limits, HugeCountsInTextFilesEndWithTheText) {
    TempDir dir;
    // The announced count is 2^31 - 1, the largest signed 32-bit value, with a single entry behind
    // it.
    WriteFile(dir.File("list.txt"), "2147483647\r\nwood wood_hit01.wav\r\n");
    testing_support::FakePlatform recorder;
    testing_support::ScopedPlatform installed(recorder);
    testing_support::TestContext run;
    levelmap::NameTable table;
    std::string problem;
    EXPECT_EQ(table.Load(dir.File("list.txt"), run.feedback, &problem),
              levelmap::NameTable::LoadStatus::Damaged);
    EXPECT_NE(problem.find("announces 2147483647 entries, the file holds 1"), std::string::npos)
        << problem;

    // A catalog whose mipmap and animation counts run past its end.
    for (const char* catalog : {"material a.tga mipmap 1 2147483647 x y end",
                                "material a.tga animated 1 2 2147483647 alphablend end"}) {
        std::istringstream in(catalog, std::ios::in | std::ios::binary);
        materials::TokenReader reader(in);
        materials::TransparentTextureList list;
        // The tokens run out long before the announced count is reached, and that must end in the
        // reader's own exception.
        EXPECT_THROW(materials::ReadMaterialCatalog(reader, list),
                     materials::VxParser::ReadException);
        // The material that was being read when the text ended must not be left in the list.
        EXPECT_EQ(list.Count(), 0u) << catalog;
    }
}

TEST(Limits, ARoomPastTheIndexLimitFailsTheMapWithoutAFile) {
    TempDir dir;
    // 21,846 triangles of their own corners: 65,538 positions in room 1.
    std::string vertices;
    std::string faces;
    for (int t = 0; t < 21846; ++t) {
        // Triangles stand 3 units apart in rows of 200, with sides of 1 unit, so no two share a
        // corner. Triangle 0 starts at (0, 0), 1 at (3, 0) and 200 at (0, 3). A 16-bit index
        // reaches 65,536 positions; 21,845 triangles would need 65,535, so this is the first count
        // that goes past.
        const int x = t % 200 * 3;
        const int y = t / 200 * 3;
        for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
            vertices += (vertices.empty() ? "[" : ",[") + std::to_string(x + dx) + "," +
                        std::to_string(y + dy) + ",0]";
        }
        faces += (t ? ",[" : "[") + std::to_string(3 * t) + "," + std::to_string(3 * t + 1) + "," +
                 std::to_string(3 * t + 2) + "]";
    }
    WriteFile(dir.File("big.json"),
              R"({"format": "orvend-scene", "version": 1, "root": {"children": [
        {"name": "_1", "object": {"type": "mesh", "vertices": [)" +
                  vertices + R"(], "faces": [)" + faces + "]}}]}}");
    // A map already at the target path shows whether a failed run leaves the old file as it was.
    WriteFile(dir.File("big.map"), "an older map");
    // Welding is switched off so that all 65,538 positions reach the limit check.
    const RunResult run = RunOrvend({"map", "big.json", "big.map", "--settings",
                                     dir.File("settings.reg"), "--no-weld", "--quiet"},
                                    dir.Path());
    ASSERT_FALSE(Crashed(run)) << run.err;
    // Exit code 1 stands for a reported error, and the message must give the number of positions.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("65538 positions"), std::string::npos) << run.err;
    EXPECT_TRUE(ReadFile(dir.File("big.map")) == "an older map");
    // A failed run must not leave the writer's temporary file behind either.
    EXPECT_FALSE(testing_support::WriterTemporaryIn(dir.Path()));
}

}  // namespace
