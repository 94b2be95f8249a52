// Every output of the examples damaged in every way a byte can be: cut at
// every length, and each byte set to 0 and 0xFF and moved by +1 and -1. Each
// copy goes through the inspector and through Model::ReadModel. Neither may
// crash; the inspector must report every cut copy, and a damaged copy that it
// passes must be a file that holds exactly what the typed reader makes of it
// (for QOB and ROB files: encoding the reading gives the copy back byte for
// byte), so nothing it calls valid is damage it missed. ReadModel, which
// merges the materials and the first group header, reports every cut inside
// what it reads, and for every other damaged copy either says what is wrong
// or merges nothing but what the intact file gives.
//
// Every cut of every file is swept, and every byte of the model files; the
// level map's bytes go with a stride of 2 (every even offset, each change),
// as its full sweep takes more than a minute in the sanitizer build.
#include <gtest/gtest.h>

#include "fake_platform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "modelfile/modelfile.h"
#include "modeltools/model_file.h"
#include "modeltools/model_inspector.h"
#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::SourcePath;
using testing_support::TempDir;

struct ExampleOutput {
    const char* scene;   // in examples/
    const char* output;  // its extension picks the file kind; .map runs `orvend map`
    std::size_t byteStride;
};

const ExampleOutput kOutputs[] = {
    {"crate.json", "crate.qob", 1},       {"crate.json", "crate.rob", 1},
    {"building.json", "building.qob", 1}, {"building.json", "building.rob", 1},
    {"prop.json", "prop.qob", 1},         {"prop.json", "prop.rob", 1},
    {"level.json", "level.map", 2},
};

// Names the case in test output by its file.
void PrintTo(const ExampleOutput& example, std::ostream* out) { *out << example.output; }

std::string Make(const ExampleOutput& example, const TempDir& dir) {
    const std::string output(example.output);
    const bool map = output.size() > 4 && output.compare(output.size() - 4, 4, ".map") == 0;
    std::vector<std::string> args = {map ? "map" : "export",
                                     SourcePath(std::string("examples/") + example.scene),
                                     output,
                                     "--settings",
                                     dir.File("settings.reg"),
                                     "--quiet"};
    if (map) {
        args.insert(args.end(), {"--lists", SourcePath("examples/level-lists")});
    } else {
        args.insert(args.end(), {"--catalog", SourcePath("examples/building.cxp"), "--weld"});
    }
    const testing_support::RunResult run = RunOrvend(args, dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadFile(dir.File(output));
}

// What ReadModel made of a copy.
struct Merge {
    int materials = 0;
    int groups = 0;
    // The merged materials' numbers, in order. Their texts are left out: a
    // byte inside a text changes the text (it is cut at a NUL, as host texts
    // are) without moving anything else; so is the two-sided flag, which any
    // byte but 0 sets.
    std::vector<float> materialValues;
    bool reported = false;  // a log line or a message box says what is wrong
    std::uint64_t stoppedAt = 0;

    // Less of the same: the merge stopped early, but what it took is what
    // the intact file gives.
    bool PartOf(const Merge& whole) const {
        return materials <= whole.materials && groups <= whole.groups &&
               std::equal(materialValues.begin(), materialValues.end(),
                          whole.materialValues.begin(),
                          [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; });
    }
};

Merge ReadModelOf(const std::string& bytes) {
    testing_support::FakePlatform recorder;
    testing_support::ScopedPlatform installed(recorder);
    testing_support::TestContext run;
    modelfile::Model model(run.context);
    std::istringstream in(bytes, std::ios::in | std::ios::binary);
    model.ReadModel(in, "sweep");
    Merge merge;
    merge.materials = model.materialTable.Count();
    merge.groups = model.groups.Count();
    for (int i = 0; i < merge.materials; ++i) {
        const materials::MaterialRecord& m = model.materialTable.At(i);
        for (const materials::Colour4& c : {m.ambient, m.diffuse, m.specular}) {
            merge.materialValues.insert(merge.materialValues.end(), {c.r, c.g, c.b, c.a});
        }
        merge.materialValues.insert(merge.materialValues.end(),
                                    {m.shininess, m.scalarProperty2, m.scalarProperty3,
                                     static_cast<float>(m.integerProperty),
                                     static_cast<float>(m.kind), static_cast<float>(m.version)});
    }
    merge.reported =
        !recorder.boxes.empty() ||
        std::any_of(recorder.debugOutput.begin(), recorder.debugOutput.end(),
                    [](const std::string& line) { return line.find("Model file") == 0; });
    in.clear();
    const std::streamoff at = in.tellg();
    merge.stoppedAt = at < 0 ? bytes.size() : static_cast<std::uint64_t>(at);
    return merge;
}

class DamagedExampleOutput : public ::testing::TestWithParam<ExampleOutput> {
protected:
    void SetUp() override {
        original = Make(GetParam(), dir);
        ASSERT_FALSE(original.empty());
        const orvend::InspectionResult result = orvend::InspectFile(original, false);
        ASSERT_TRUE(result.Valid()) << result.json.substr(0, 2000);
        isMap = result.kind == orvend::InspectedKind::Map;
        intact = ReadModelOf(original);
    }

    // For a copy the inspector passes: the typed reader takes it, and a model
    // file encodes back into the very same bytes.
    void ExpectHoldsWhatItReads(const std::string& copy, const std::string& what) const {
        const orvend::ModelFileReading reading = orvend::ReadModelFile(copy);
        ASSERT_TRUE(reading.ok) << what << ": passed by the inspector, refused by the typed reader";
        if (!isMap) {
            EXPECT_EQ(orvend::EncodeModelFile(reading.model), copy)
                << what << ": passed by the inspector, but the bytes are not what they read as";
        }
    }

    TempDir dir;
    std::string original;
    bool isMap = false;
    Merge intact;
};

TEST_P(DamagedExampleOutput, EncodingTheReadingGivesTheFileBack) {
    // What the oracle of the byte sweep rests on.
    ExpectHoldsWhatItReads(original, "the intact file");
}

TEST_P(DamagedExampleOutput, EveryCutIsReportedAndReadModelStopsCleanly) {
    for (std::size_t length = 0; length < original.size(); ++length) {
        const std::string copy = original.substr(0, length);
        const orvend::InspectionResult result = orvend::InspectFile(copy, false);
        EXPECT_FALSE(result.Valid()) << "cut at " << length << " passed the inspector";
        for (const orvend::InspectionProblem& problem : result.problems) {
            EXPECT_LE(problem.offset, length) << "cut at " << length << ": " << problem.message;
        }

        const Merge merge = ReadModelOf(copy);
        EXPECT_LE(merge.materials, intact.materials) << "cut at " << length;
        EXPECT_LE(merge.groups, intact.groups) << "cut at " << length;
        if (length < intact.stoppedAt) {
            // The cut lies in what the merge reads: it must say so.
            EXPECT_TRUE(merge.reported) << "cut at " << length << " merged silently";
            EXPECT_EQ(merge.groups, 0) << "cut at " << length;
        }
    }
}

TEST_P(DamagedExampleOutput, EveryChangedByteIsReportedOrReadsAsItIs) {
    using Change = std::uint8_t (*)(std::uint8_t);
    const std::pair<const char*, Change> changes[] = {
        {"0", [](std::uint8_t) -> std::uint8_t { return 0x00; }},
        {"0xFF", [](std::uint8_t) -> std::uint8_t { return 0xFF; }},
        {"+1", [](std::uint8_t b) -> std::uint8_t { return static_cast<std::uint8_t>(b + 1); }},
        {"-1", [](std::uint8_t b) -> std::uint8_t { return static_cast<std::uint8_t>(b - 1); }},
    };
    std::size_t passed = 0;
    std::size_t reported = 0;
    for (std::size_t at = 0; at < original.size(); at += GetParam().byteStride) {
        const auto byte = static_cast<std::uint8_t>(original[at]);
        for (const auto& [name, change] : changes) {
            const std::uint8_t changed = change(byte);
            if (changed == byte) {
                continue;
            }
            std::string copy = original;
            copy[at] = static_cast<char>(changed);
            const std::string what = "byte " + std::to_string(at) + " set " + name;

            const orvend::InspectionResult result = orvend::InspectFile(copy, false);
            if (result.Valid()) {
                ++passed;
                ExpectHoldsWhatItReads(copy, what);
            } else {
                ++reported;
                ASSERT_FALSE(result.problems.empty()) << what;
                for (const orvend::InspectionProblem& problem : result.problems) {
                    EXPECT_LE(problem.offset, copy.size()) << what << ": " << problem.message;
                }
            }

            // Damage the merge reads past unnoticed would end up in the
            // export: it either takes only what is sound (at a wrong chunk
            // code it stops quietly, as designed) or is reported.
            const Merge merge = ReadModelOf(copy);
            EXPECT_LE(merge.groups, 1) << what;
            if (!result.Valid() && !merge.reported) {
                EXPECT_TRUE(merge.PartOf(intact))
                    << what << ": merged silently into something else";
            }
        }
    }
    EXPECT_GT(reported, 0u);
    EXPECT_GT(passed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Examples, DamagedExampleOutput, ::testing::ValuesIn(kOutputs),
                         [](const ::testing::TestParamInfo<ExampleOutput>& param) {
                             std::string name = param.param.output;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
