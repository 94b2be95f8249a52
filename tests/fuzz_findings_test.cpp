// What the fuzz targets found, one row each, so that none comes back: the
// input that broke a reader (cut down to what shows the fault) and what the
// reader must make of it now.
#include <gtest/gtest.h>

#include "fake_platform.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "levelmap/levelmap.h"
#include "materials/materials.h"
#include "modelfile/modelfile.h"
#include "options/options.h"
#include "modeltools/model_file.h"
#include "modeltools/model_inspector.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

std::uint32_t Bits(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A scene whose one mesh has the vertex [x, 0, 0], x given as JSON text.
std::string SceneWithX(const std::string& x) {
    return R"({"format": "orvend-scene", "version": 1, "root": {"children": [{"object":
        {"type": "mesh", "vertices": [[)" +
           x + R"(, 0, 0]]}}]}})";
}

// json_scene: the number parser's full-precision path read outside its table
// of powers of ten (SEGV) for a number with hundreds of zeros after the
// point; and the quick read of mesh arrays added up an exponent of ten
// digits in an int (signed overflow). Such numbers read as their value now,
// like any other.
TEST(FuzzFindings, LongNumbersReadAsTheirValue) {
    const std::string zeros(600, '0');
    struct Row {
        std::string text;
        float x;
    };
    const Row rows[] = {
        {"0." + zeros, 0.0f},  // the input the fuzzer found
        {"-0." + zeros, -0.0f},
        {"0." + zeros + "1", 0.0f},  // underflows
        {"0." + zeros + "1e601", 1.0f},
        {"1." + zeros, 1.0f},
        {"1" + std::string(300, '0') + "e-300", 1.0f},
        {"0.1", 0.1f},
        {"-0", -0.0f},
        {"4294967296", 4294967296.0f},
        {"-9223372036854775809", -9223372036854775808.0f},
        {"18446744073709551616", 18446744073709551616.0f},
        {"2.5e-324", 0.0f},
        {"1e-320", 0.0f},          // a double's subnormal, a float's 0
        {"77e-4677777777", 0.0f},  // the exponent the quick read overflowed on
        {"1e+0000000000000000001", 10.0f},
    };
    for (const Row& row : rows) {
        std::string error;
        const auto scene = scenereaders::ParseJsonScene(SceneWithX(row.text), "zeros.json", error);
        ASSERT_NE(scene, nullptr) << row.text.substr(0, 40) << ": " << error;
        const float x = scene->Nodes()[1]->object->mesh.vertices[0].x;
        EXPECT_EQ(Bits(x), Bits(row.x)) << row.text.substr(0, 40) << " read as " << x;
    }
}

TEST(FuzzFindings, NumbersPastADoubleAreStillRefused) {
    for (const std::string& text :
         std::vector<std::string>{"1e309", "1" + std::string(400, '0'), "-1.8e308"}) {
        std::string error;
        EXPECT_EQ(scenereaders::ParseJsonScene(SceneWithX(text), "big.json", error), nullptr)
            << text;
        EXPECT_FALSE(error.empty());
    }
}

// scene_export: the inspector compared a door's pane names as it prints them
// (Latin-1 turned into UTF-8) with the glass objects' names as the file holds
// them, and so refused every map whose door has a name beyond ASCII.
TEST(FuzzFindings, ADoorNamedBeyondAsciiWritesAValidMap) {
    std::string scene =
        testing_support::ReadFile(testing_support::SourcePath("examples/level.json"));
    for (std::size_t at = scene.find("\"door_1"); at != std::string::npos;
         at = scene.find("\"door_1", at)) {
        scene.replace(at, 7, "\"door_\xc3\x91");
    }
    std::string error;
    const auto host = scenereaders::ParseJsonScene(scene, "level.json", error);
    ASSERT_NE(host, nullptr) << error;

    testing_support::FakePlatform recorder;
    testing_support::ScopedPlatform installed(recorder);
    testing_support::TestContext run(host->CurrentTime());
    run.UseHost(host.get());
    run.Options() = options::ExportOptions();
    std::ostringstream out(std::ios::out | std::ios::binary);
    {
        levelmap::MapModel map(run.context, false);
        map.GatherMap(host->RootNode());
        map.SetTimeStamp(0);
        map.WriteMap(out);
        EXPECT_EQ(map.writeProblem, "");
    }

    const orvend::InspectionResult result = orvend::InspectFile(out.str(), false);
    ASSERT_EQ(result.kind, orvend::InspectedKind::Map);
    EXPECT_TRUE(result.Valid()) << (result.problems.empty() ? "" : result.problems[0].message);
    EXPECT_NE(result.json.find("\xc3\x83\xc2\x91_doorglass0"), std::string::npos)
        << "the pane is printed as UTF-8 still";
}

// The byte sweep over the examples' files: Model::ReadModel took a material
// count one too high as one more material, read from the geometry chunk's
// bytes, and merged it without a word. It now holds each record to its size
// field and the records to their chunk's size.
TEST(FuzzFindings, AMaterialCountOrSizeThatDisagreesIsReportedNotMerged) {
    orvend::ModelFile file;
    file.kind = orvend::ModelFileKind::Qob;
    for (const char* name : {"wood", "stone"}) {
        orvend::ModelMaterial material;
        material.name = name;
        material.textureName = std::string(name) + ".bmp";
        material.diffuse = {0.5f, 0.25f, 0.125f, 1.0f};
        file.materials.push_back(material);
    }
    orvend::ModelGroup group;
    group.name = "box";
    group.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    orvend::ModelBatch batch;
    batch.material = 1;
    batch.planes = {{0, 0, 1, 0}};
    batch.corners = {{0, 1, 2}};
    batch.attributeIndices = {{0, 1, 2}};
    batch.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    batch.texcoords = {{0, 0}, {1, 0}, {0, 1}};
    batch.colours = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    group.batches.push_back(batch);
    file.groups.push_back(group);
    const std::string bytes = orvend::EncodeModelFile(file);
    ASSERT_TRUE(orvend::InspectFile(bytes, false).Valid());

    // BeginModel (15 bytes), the chunk's size and code, its tag (17): the
    // count, then the first record's size field.
    constexpr std::size_t kCountAt = 15 + 8 + 17;
    constexpr std::size_t kFirstSizeAt = kCountAt + 4;
    struct Row {
        const char* what;
        std::size_t at;
        int delta;
        int merged;  // materials kept: those before the damage
    };
    const Row rows[] = {
        {"count one too high", kCountAt, +1, 2},
        {"count one too low", kCountAt, -1, 1},
        {"first record's size one too high", kFirstSizeAt, +1, 0},
        {"first record's size one too low", kFirstSizeAt, -1, 0},
    };
    for (const Row& row : rows) {
        std::string copy = bytes;
        copy[row.at] = static_cast<char>(static_cast<std::uint8_t>(copy[row.at]) + row.delta);
        testing_support::FakePlatform recorder;
        testing_support::ScopedPlatform installed(recorder);
        testing_support::TestContext run;
        modelfile::Model model(run.context);
        std::istringstream in(copy, std::ios::in | std::ios::binary);
        model.ReadModel(in, "damaged");
        EXPECT_EQ(model.materialTable.Count(), row.merged) << row.what;
        EXPECT_EQ(model.groups.Count(), 0) << row.what;
        ASSERT_FALSE(recorder.debugOutput.empty()) << row.what << ": nothing reported";
        EXPECT_EQ(recorder.debugOutput.back().rfind("Model file damaged: material", 0), 0u)
            << row.what << ": " << recorder.debugOutput.back();
    }
}

}  // namespace
