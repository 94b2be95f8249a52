// Real exports of the example scenes, each checked by the model-file
// inspector: valid files in both forms, the clean-up's totals box against
// the file, collision faces, transparent batches and repeatable bytes.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <regex>
#include <string>
#include <vector>

#include "modeltools/model_inspector.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;

// Each test gets its own temp folder, which holds the settings store, the log and the outputs.
// Exports within one test share that store, so the tests spell out the options their result
// depends on.
class ExampleExports : public ::testing::Test {
protected:
    // Exports an example into the temp folder and returns the file's bytes.
    std::string Export(const std::string& example, const std::string& output,
                       std::vector<std::string> actions = {}) {
        // The output is a name relative to the temp folder, where the command runs. It must be
        // given in lower case, since the exporter lowers file names and the bytes are read back
        // under the name as passed.
        std::vector<std::string> args = {"export", SourcePath("examples/" + example), output,
                                         "--settings", dir.File("settings.reg")};
        args.insert(args.end(), actions.begin(), actions.end());
        last = RunOrvend(args, dir.Path());
        // EXPECT rather than ASSERT, because googletest's fatal assertions return without a value
        // and this method has to return the bytes.
        EXPECT_EQ(last.exitCode, 0) << last.err;
        return ReadFile(dir.File(output));
    }

    // The inspector's verdict is checked here, so every caller also tests that its file is valid.
    // The excerpt in the message is cut at 2000 characters, as the JSON of a whole model can be
    // long.
    static rapidjson::Document Inspect(const std::string& bytes) {
        const orvend::InspectionResult result = orvend::InspectModel(bytes, true);
        EXPECT_TRUE(result.Valid()) << result.json.substr(0, 2000);
        rapidjson::Document json;
        json.Parse(result.json.c_str());
        return json;
    }

    // Chunk 0 holds the materials and chunk 1 the groups; the tests look at the first group. The
    // reference points into json, which must outlive it.
    static const rapidjson::Value& Group(const rapidjson::Document& json) {
        return json["chunks"][1]["groups"][0];
    }

    TempDir dir;
    RunResult last;
};

TEST_F(ExampleExports, EveryExampleIsValidInBothFormsUnderEveryCoordinateSystem) {
    const char* const examples[] = {"crate.json", "building.json", "prop.json"};
    for (const char* example : examples) {
        // Three scenes under four coordinate systems in two forms make 24 exports; the trace names
        // the scene and system of a failing one.
        for (const char* coordinates : {"0", "1", "2", "3"}) {
            SCOPED_TRACE(std::string(example) + " coordinates " + coordinates);
            const std::vector<std::string> actions = {"--coordinates", coordinates, "--weld",
                                                      "--clean-attributes"};
            const rapidjson::Document qob = Inspect(Export(example, "out.qob", actions));
            EXPECT_STREQ(qob["kind"].GetString(), "qob");
            const rapidjson::Document rob = Inspect(Export(example, "out.rob", actions));
            EXPECT_STREQ(rob["kind"].GetString(), "rob");
        }
    }
}

TEST_F(ExampleExports, ResultsBoxCountsMatchTheFile) {
    const std::string bytes = Export("building.json", "b.rob",
                                     {"--weld", "--weld-distance", "0.2", "--clean-attributes"});
    // Captures 1 to 3 are faces, vertices and attributes before the clean-up, 4 to 6 the same
    // after it, and 7 to 9 the change. The optional minus sign is needed for the change, which is
    // negative when the clean-up removes something.
    const std::regex box(
        R"(Results: (-?\d+) faces, (-?\d+) vertices, (-?\d+) attributes -> (-?\d+) faces, (-?\d+) vertices, (-?\d+) attributes\n\(Change = (-?\d+) faces, (-?\d+) vertices, (-?\d+) attributes\))");
    std::smatch match;
    // The captures are iterators into last.out, so no other export may run while match is in use.
    ASSERT_TRUE(std::regex_search(last.out, match, box)) << last.out;
    const int facesAfter = std::stoi(match[4]);
    const int verticesAfter = std::stoi(match[5]);
    // The change is after minus before: 10 faces reduced to 8 would have to show as -2.
    EXPECT_EQ(std::stoi(match[7]), facesAfter - std::stoi(match[1]));

    const rapidjson::Document rob = Inspect(bytes);
    const rapidjson::Value& group = Group(rob);
    EXPECT_EQ(group["faceCount"].GetInt(), facesAfter);
    // Welded positions that only collision faces use leave the render list.
    EXPECT_EQ(group["qob"]["positionCount"].GetInt() + group["collisionVertexCount"].GetInt(),
              verticesAfter);

    // The durations vary from run to run and are matched as plain digits, while the order, the
    // tabs and the \r\n line ends must be exact.
    const std::string log = ReadFile(dir.File("ExportDebug.txt"));
    const std::regex lines(
        "\t\tWeldVertices\\(\\) took \\d+ msec\\.\r\n\t\tCleanVertexAttributes\\(\\) took \\d+ "
        "msec\\.\r\n\t\tPostProcessing\\(\\) took \\d+ msec\\.\r\n\t\tTotal PostProcessing\\(\\) "
        "took \\d+ msec\\.\r\n");
    EXPECT_TRUE(std::regex_search(log, lines)) << log;
}

TEST_F(ExampleExports, NotRenderedFacesAreCollisionFacesOnlyInRob) {
    // Both clean-up steps are switched off, so the counts below are those of the scene as it was
    // modelled.
    const std::vector<std::string> actions = {"--no-weld", "--no-clean-attributes"};
    const rapidjson::Document rob = Inspect(Export("building.json", "b.rob", actions));
    const rapidjson::Value& group = Group(rob);
    // The hull: eight faces with their own eight positions and planes.
    EXPECT_EQ(group["collisionVertexCount"].GetInt(), 8);
    EXPECT_EQ(group["collisionPlaneCount"].GetInt(), 8);
    int collisionFaces = 0;
    for (const auto& face : group["faces"].GetArray()) {
        // A batchNumber of -1 marks a face that belongs to no render batch and so serves for
        // collision only.
        collisionFaces += face["batchNumber"].GetInt() == -1 ? 1 : 0;
    }
    EXPECT_EQ(collisionFaces, 8);

    const rapidjson::Document qob = Inspect(Export("building.json", "b.qob", actions));
    int rendered = 0;
    for (const auto& batch : Group(qob)["batches"].GetArray()) {
        rendered += batch["faceCount"].GetInt();
    }
    // The QOB batches together hold as many faces as the whole ROB group, so in that form the hull
    // is drawn along with the rest.
    EXPECT_EQ(rendered, group["faceCount"].GetInt());
}

TEST_F(ExampleExports, TransparentWindowsFromTwoMeshesNeverShareABatch) {
    // Returns how many batches of the building use the Window material. The actions are taken by
    // value because the lambda adds its own option to them.
    auto windowBatches = [&](std::vector<std::string> actions) {
        actions.push_back("--no-weld");
        const rapidjson::Document qob = Inspect(Export("building.json", "b.qob", actions));
        const rapidjson::Value& materials = qob["chunks"][0]["materials"];
        int window = -1;
        for (rapidjson::SizeType i = 0; i < materials.Size(); ++i) {
            // GetString gives a char pointer; the std::string makes this a comparison of text and
            // not of addresses.
            if (std::string(materials[i]["header"]["name"].GetString()) == "Window") {
                window = static_cast<int>(i);
            }
        }
        // Without this check a missing material would leave window at -1 and the count below would
        // mean nothing.
        EXPECT_GE(window, 0);
        int batches = 0;
        for (const auto& batch : Group(qob)["batches"].GetArray()) {
            batches += batch["material"].GetInt() == window ? 1 : 0;
        }
        return batches;
    };
    // With the catalog the windows of the two meshes stay in separate batches. With a catalog that
    // does not exist the export still succeeds, but the windows are then batched as one, so the
    // split depends on what the catalog says.
    EXPECT_EQ(windowBatches({"--catalog", SourcePath("examples/building.cxp")}), 2);
    EXPECT_EQ(windowBatches({"--catalog", SourcePath("examples/missing.cxp")}), 1);
}

TEST_F(ExampleExports, TwoSidedFacesAppearTwiceWithOppositePlanes) {
    const rapidjson::Document qob =
        Inspect(Export("crate.json", "c.qob", {"--no-weld", "--no-clean-attributes"}));
    // The ramp's two faces are two-sided: four planes, pairwise opposite.
    std::vector<std::vector<double>> planes;
    for (const auto& batch : Group(qob)["batches"].GetArray()) {
        if (batch["material"].GetInt() == 0) continue;  // the crate is one-sided
        for (const auto& plane : batch["planes"].GetArray()) {
            planes.push_back({plane[0].GetDouble(), plane[1].GetDouble(), plane[2].GetDouble(),
                              plane[3].GetDouble()});
        }
    }
    // Two faces with two sides each; the count also keeps the loop below from passing on an empty
    // list.
    ASSERT_EQ(planes.size(), 4u);
    for (const auto& a : planes) {
        bool found = false;
        for (const auto& b : planes) {
            // Turning a plane round negates its normal and its distance, so all four numbers must
            // change sign. Exact comparison works because negation does not round, and 0 equals -0
            // here.
            found = found || (a[0] == -b[0] && a[1] == -b[1] && a[2] == -b[2] && a[3] == -b[3]);
        }
        EXPECT_TRUE(found) << "a two-sided face without its reversed copy";
    }
}

TEST_F(ExampleExports, SameSceneAndSeedGiveTheSameBytes) {
    // The seed is fixed so that anything drawn from it repeats. The two outputs have different
    // names, so equal bytes also show that the file name does not get into the model.
    const std::vector<std::string> actions = {"--seed", "1234", "--voxel-size", "1"};
    const std::string first = Export("building.json", "a.rob", actions);
    const std::string second = Export("building.json", "b.rob", actions);
    EXPECT_EQ(first, second);
    // Two empty strings would be equal as well.
    EXPECT_FALSE(first.empty());
}

}  // namespace
