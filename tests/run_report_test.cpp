// --report: the JSON of what an export or map run did, checked against the
// files themselves; the SHA-256 beside it against the standard's vectors.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

#include "orvend/sha256.h"
#include "test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs the orvend command with a report requested, parses the JSON and compares it with the exit
// code and the files on disk. The fixture gives each test one temporary folder, and the runs of a
// test share its settings store and report name, so options carry over from run to run and a
// report has to be looked at before the next run. The digest function used to check the reported
// output is itself tested first, against known vectors.
TEST(Sha256, StandardVectors) {
    // SHA-256 pads with one byte and an 8-byte length to a multiple of 64. For 56 bytes that makes
    // 56 + 1 + 8 = 65, so a second block is needed; a million bytes fill exactly 15625 blocks, so
    // the padding gets a block to itself.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the last block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : vectors) {
        // Prints the length instead of the text, which may be a million characters long.
        EXPECT_EQ(orvend::Sha256Hex(text), digest) << text.size();
    }
}

class RunReport : public ::testing::Test {
protected:
    // The command runs inside the temporary folder, so relative outputs and r.json land there. The
    // settings file is the same for each call in a test: what one export stores, the next one can
    // pick up.
    RunResult Run(std::vector<std::string> args) {
        args.insert(args.end(), {"--settings", dir.File("settings.reg"), "--report", "r.json"});
        return RunOrvend(args, dir.Path());
    }

    // The report of the last run, parsed; a report that is no JSON fails.
    const rapidjson::Document& Report() {
        // Reads and parses again on each call, into the same Document. A reference to the Document
        // itself stays usable, but one to a value inside it must not be used after another call,
        // and Source() makes such a call as well.
        const std::string text = ReadFile(dir.File("r.json"));
        report.Parse(text.c_str());
        EXPECT_FALSE(report.HasParseError()) << text;
        EXPECT_TRUE(report.IsObject()) << text;
        return report;
    }

    std::string Source(const char* option) {
        return Report()["options"][option]["source"].GetString();
    }

    TempDir dir;
    rapidjson::Document report;
};

TEST_F(RunReport, NamesInputsOptionsAndTheirSourcesCountsStepsAndTheOutput) {
    const std::string scene = SourcePath("examples/building.json");
    const std::string catalog = SourcePath("examples/building.cxp");
    // Only fills the store: weld and voxel-size are given here and left out of the next run, which
    // must then report them as coming from the store.
    ASSERT_EQ(Run({"export", scene, "first.rob", "--weld", "--voxel-size", "50"}).exitCode, 0);
    RunResult run =
        Run({"export", scene, "Out.ROB", "--weld-distance", "0.5", "--catalog", catalog});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const rapidjson::Document& r = Report();
    EXPECT_STREQ(r["schema"].GetString(), "orvend-report");
    EXPECT_EQ(r["version"].GetInt(), 1);
    EXPECT_STREQ(r["command"].GetString(), "export");
    EXPECT_STREQ(r["status"].GetString(), "written");
    EXPECT_TRUE(r["error"].IsNull());

    std::map<std::string, std::pair<std::string, std::size_t>> inputs;
    for (const auto& input : r["inputs"].GetArray()) {
        // Keyed by role, so a repeated role would keep only its last entry. A role that is absent
        // reads back below as an empty path and size 0, which fails the comparison.
        inputs[input["role"].GetString()] = {input["path"].GetString(), input["size"].GetUint64()};
    }
    EXPECT_EQ(inputs["scene"], std::make_pair(scene, ReadFile(scene).size()));
    EXPECT_EQ(inputs["catalog"], std::make_pair(catalog, ReadFile(catalog).size()));
    EXPECT_EQ(inputs["settings store"].second, ReadFile(dir.File("settings.reg")).size());

    EXPECT_EQ(Source("weld"), "store");
    EXPECT_TRUE(r["options"]["weld"]["value"].GetBool());
    EXPECT_EQ(Source("voxel-size"), "store");
    // 50 and 0.5 are exact in binary floating point, so plain equality is enough.
    EXPECT_EQ(r["options"]["voxel-size"]["value"].GetDouble(), 50.0);
    EXPECT_EQ(Source("weld-distance"), "command line");
    EXPECT_EQ(r["options"]["weld-distance"]["value"].GetDouble(), 0.5);
    EXPECT_EQ(Source("catalog"), "command line");
    EXPECT_EQ(Source("coordinates"), "default");
    EXPECT_EQ(Source("seed"), "default");

    // building.json: one group of 28 faces, two of them two-sided.
    const auto& counts = r["counts"];
    // The reference to the counts is taken after the last Source() call above, as that call parses
    // the report anew.
    EXPECT_EQ(counts["groups"].GetInt(), 1);
    EXPECT_EQ(counts["facesIn"].GetInt(), 28);
    EXPECT_GT(counts["facesOut"].GetInt(), 0);
    EXPECT_GT(counts["nodes"].GetInt(), 0);
    EXPECT_GT(counts["positions"].GetInt(), 0);
    EXPECT_GT(counts["attributes"].GetInt(), 0);
    EXPECT_GT(counts["batches"].GetInt(), 0);
    EXPECT_GT(counts["voxels"].GetInt(), 0);
    EXPECT_GT(counts["materials"].GetInt(), 0);
    EXPECT_EQ(counts["warnings"].GetInt(), 0);
    EXPECT_EQ(r["warnings"].Size(), 0u);

    std::vector<std::string> steps;
    for (const auto& step : r["steps"].GetArray()) {
        steps.push_back(step["name"].GetString());
        EXPECT_GE(step["seconds"].GetDouble(), 0.0);
    }
    // The command puts two steps of its own, reading the scene and settling the options, before
    // the five that RunExport records.
    EXPECT_EQ(steps, (std::vector<std::string>{"read scene", "options", "dialog", "catalog",
                                               "convert", "clean up", "write"}));

    // The run was given Out.ROB, but the file is written and reported in lower case, which matters
    // where file names are case-sensitive.
    const std::string output = ReadFile(dir.File("out.rob"));
    EXPECT_STREQ(r["output"]["path"].GetString(), "out.rob");
    EXPECT_EQ(r["output"]["size"].GetUint64(), output.size());
    EXPECT_EQ(r["output"]["sha256"].GetString(), orvend::Sha256Hex(output));

    // With --defaults the store is no input and every option a default or
    // the command line's.
    run = Run({"export", scene, "d.rob", "--defaults", "--weld"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Just the scene: no catalog was given. The store still holds a voxel size of 50 from the
    // first run, yet the option must show as a default.
    EXPECT_EQ(Report()["inputs"].Size(), 1u);
    EXPECT_EQ(Source("weld"), "command line");
    EXPECT_EQ(Source("voxel-size"), "default");
}

TEST_F(RunReport, FailedAndCancelledRunsAndAMap) {
    // Even a run that cannot read its scene leaves a report behind. The exit codes tell the cases
    // apart: 1 for failed, 3 for cancelled, and 2 in the next test for refused.
    RunResult run = Run({"export", "missing.json", "out.rob"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_STREQ(Report()["status"].GetString(), "failed");
    EXPECT_NE(std::string(Report()["error"].GetString()).find("missing.json"), std::string::npos);
    EXPECT_TRUE(Report()["output"].IsNull());

    // The scene is good and the target folder does not exist, so here the error has to name the
    // output instead of the input.
    run = Run({"export", SourcePath("examples/crate.json"), "nofolder/out.rob"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_STREQ(Report()["status"].GetString(), "failed");
    EXPECT_NE(std::string(Report()["error"].GetString()).find("nofolder/out.rob"),
              std::string::npos);

    run = Run({"export", SourcePath("examples/crate.json"), "out.rob", "--cancel"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_STREQ(Report()["status"].GetString(), "cancelled");
    // Neither run before this one could have made out.rob, so the check speaks for the cancelled
    // run alone.
    EXPECT_FALSE(FileExists(dir.File("out.rob")));

    run = Run({"map", SourcePath("examples/level.json"), "level.map", "--defaults", "--lists",
               SourcePath("examples/level-lists")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_STREQ(Report()["command"].GetString(), "map");
    std::size_t lists = 0;
    for (const auto& input : Report()["inputs"].GetArray()) {
        // Adds 1 for each input whose role is list and 0 for the others.
        lists += std::string(input["role"].GetString()) == "list";
    }
    EXPECT_EQ(lists, 4u);
    EXPECT_EQ(Report()["output"]["sha256"].GetString(),
              orvend::Sha256Hex(ReadFile(dir.File("level.map"))));
}

TEST_F(RunReport, AReportOnAFileTheRunReadsOrWritesIsRefused) {
    // Works on a copy, so that a refusal that fails to happen overwrites this file and not the
    // example.
    WriteFile(dir.File("scene.json"), ReadFile(SourcePath("examples/crate.json")));
    // The first target differs from the output argument Out.rob only in case and must still count
    // as the same file. ExportDebug.txt is not named by any other argument, yet it is refused as
    // well.
    for (const char* target : {"out.rob", "scene.json", "settings.reg", "ExportDebug.txt", "a.d"}) {
        // Calls RunOrvend directly because Run() would add a second --settings and --report.
        const RunResult run = RunOrvend({"export", "scene.json", "Out.rob", "--settings",
                                         "settings.reg", "--depfile", "a.d", "--report", target},
                                        dir.Path());
        EXPECT_EQ(run.exitCode, 2) << target << run.err;
        EXPECT_NE(run.err.find(": choose another report"), std::string::npos) << run.err;
    }
    // The refusal must come before anything is written: the scene still has its original bytes
    // after being named as the report.
    EXPECT_EQ(ReadFile(dir.File("scene.json")), ReadFile(SourcePath("examples/crate.json")));
}

}  // namespace
