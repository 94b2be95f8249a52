// `orvend build`: a folder of scenes exported in parallel to the same relative
// paths, outputs newer than their inputs left alone, bad scenes listed while
// the others are written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

namespace fs = std::filesystem;

// Builds a folder of scenes with the command line tool and compares outputs with single exports of
// the same scenes. SetUp fills `src` in a temporary folder, Build runs the tool there on `src` and
// `out` with --defaults, and Exported makes the reference bytes. A run is judged by its exit code,
// its printed text, where Count finds one " -> " per written scene, and the files under `out`.
// Builds within a test share `dir`, so a later one sees what the earlier ones left. Tests that
// need exit code 0 first delete the broken scene.
class BuildCommand : public ::testing::Test {
protected:
    // Four files count as scenes: crate.json, building.json, Prop.JSON and broken.json, whose text
    // stops inside an array. The file in .cache and notes.txt must be passed over, or the
    // summary's total of 4 would be wrong.
    void SetUp() override {
        fs::create_directories(dir.File("src/props/small"));
        fs::create_directories(dir.File("src/.cache"));
        WriteFile(dir.File("src/crate.json"), ReadFile(SourcePath("examples/crate.json")));
        WriteFile(dir.File("src/building.json"), ReadFile(SourcePath("examples/building.json")));
        WriteFile(dir.File("src/props/small/Prop.JSON"),
                  ReadFile(SourcePath("examples/prop.json")));
        WriteFile(dir.File("src/props/broken.json"), "{\"root\": [");
        WriteFile(dir.File("src/.cache/skipped.json"), "{");
        WriteFile(dir.File("src/notes.txt"), "not a scene");
    }

    RunResult Build(std::vector<std::string> args) {
        std::vector<std::string> full = {"build", "src", "out", "--defaults"};
        full.insert(full.end(), args.begin(), args.end());
        return RunOrvend(full, dir.Path());
    }

    // The model of one export of scene with args, for comparison.
    std::string Exported(const std::string& scene, std::vector<std::string> args = {}) {
        // Each call overwrites single.rob, which lies outside `src` and `out`, so no build picks
        // it up as a scene or an output.
        std::vector<std::string> full = {"export", dir.File(scene), "single.rob", "--defaults"};
        full.insert(full.end(), args.begin(), args.end());
        const RunResult run = RunOrvend(full, dir.Path());
        // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and do not
        // compile in a function that returns a string.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadFile(dir.File("single.rob"));
    }

    static std::size_t Count(const std::string& text, const std::string& word) {
        std::size_t count = 0;
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            ++count;
        }
        return count;
    }

    // Makes path newer than anything written so far, whatever the clock's
    // resolution.
    void Touch(const std::string& path) {
        // The file stays dated ahead of the clock for five seconds, so an output written right
        // after it still carries an earlier time. The build that expects no exports therefore has
        // to run before the first Touch.
        fs::last_write_time(dir.File(path),
                            fs::file_time_type::clock::now() + std::chrono::seconds(5));
    }

    TempDir dir;
};

// One bad scene makes the exit code 1, yet the other three must be on disk, byte for byte as a
// single export writes them.
TEST_F(BuildCommand, WritesEverySceneAtItsPathAndListsTheBrokenOne) {
    const RunResult run = Build({"-j", "3"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir.File("out/crate.rob")), Exported("src/crate.json"));
    EXPECT_EQ(ReadFile(dir.File("out/building.rob")), Exported("src/building.json"));
    // Prop.JSON becomes prop.rob: the extension is recognised in upper case and the file name is
    // lowered, while the folders props/small are kept.
    EXPECT_EQ(ReadFile(dir.File("out/props/small/prop.rob")),
              Exported("src/props/small/Prop.JSON"));
    EXPECT_FALSE(FileExists(dir.File("out/props/broken.rob")));
    EXPECT_FALSE(FileExists(dir.File("out/.cache")));
    EXPECT_FALSE(FileExists(dir.File("out/notes.rob")));

    // Plain lines off a terminal, then the summary and the failed scene with
    // its first error.
    EXPECT_EQ(Count(run.out, " -> "), 3u) << run.out;
    EXPECT_NE(run.out.find("scenes      4\nwritten     3\nup to date  0\nfailed      1\n"),
              std::string::npos)
        << run.out;
    // The scene is named twice: first relative to the source folder, then with `src/` in front, as
    // its error message gives it.
    EXPECT_NE(run.out.find("failed scenes:\n  props/broken.json: src/props/broken.json:"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("orvend: failed props/broken.json: "), std::string::npos) << run.err;
}

TEST_F(BuildCommand, ExportsOnlyWhatChanged) {
    fs::remove(dir.File("src/props/broken.json"));
    // The catalog lies beside `src`, not in it, so it is an input of the exports without being a
    // candidate scene.
    WriteFile(dir.File("building.cxp"), ReadFile(SourcePath("examples/building.cxp")));
    const std::vector<std::string> catalog = {"--catalog", "building.cxp"};
    RunResult run = Build(catalog);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.out, " -> "), 3u) << run.out;

    // The same arguments with nothing touched: all three outputs count as up to date, and no " ->
    // " line is printed.
    run = Build(catalog);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.out, " -> "), 0u) << run.out;
    EXPECT_NE(run.out.find("up to date  3\n"), std::string::npos) << run.out;

    Touch("src/crate.json");
    run = Build(catalog);
    EXPECT_EQ(Count(run.out, " -> "), 1u) << run.out;
    EXPECT_NE(run.out.find("written crate.json -> out/crate.rob"), std::string::npos) << run.out;

    // Every export read the catalog.
    Touch("building.cxp");
    run = Build(catalog);
    EXPECT_EQ(Count(run.out, " -> "), 3u) << run.out;

    // Other options: everything again, as those options export it.
    run = Build({"--catalog", "building.cxp", "--weld", "-j2"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.out, " -> "), 3u) << run.out;
    // The count above shows that files were written; this comparison shows that the new options
    // reached the bytes.
    EXPECT_EQ(ReadFile(dir.File("out/building.rob")),
              Exported("src/building.json", {"--catalog", "building.cxp", "--weld"}));
}

TEST_F(BuildCommand, TwoScenesOfOneOutputAndTheBuildsOwnOptions) {
    fs::remove(dir.File("src/props/broken.json"));
    // Both names lower to crate.qob, so the two scenes claim one output. This needs a file system
    // that tells CRATE.json from crate.json; elsewhere the write would replace the first scene.
    WriteFile(dir.File("src/CRATE.json"), ReadFile(SourcePath("examples/prop.json")));
    RunResult run = Build({"--format", "qob"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("  crate.json: writes out/crate.qob as CRATE.json does"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(FileExists(dir.File("out/building.qob")));

    for (const char* option : {"--depfile=a.d", "--report=r.json", "--log=x.txt", "--cancel"}) {
        run = Build({option});
        EXPECT_EQ(run.exitCode, 2) << option;
        EXPECT_NE(run.err.find("does not apply to build"), std::string::npos) << run.err;
    }
    // Zero jobs, a missing number and 300 are all refused as usage errors, with exit code 2.
    for (const char* jobs : {"-j0", "-j", "--jobs=300"}) {
        EXPECT_EQ(Build({jobs}).exitCode, 2) << jobs;
    }
    // A missing source folder is a failed run, exit code 1, not a usage error. Build always passes
    // `src`, so the tool is called directly.
    EXPECT_EQ(RunOrvend({"build", "missing", "out"}, dir.Path()).exitCode, 1);
}

// Import options reach the imported files, and JSON scenes (which refuse
// them) are exported without.
TEST_F(BuildCommand, ImportOptionsGoToImportedScenesOnly) {
    fs::remove(dir.File("src/props/broken.json"));
    WriteFile(dir.File("src/tri.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const RunResult run = Build({"--unit-scale", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(dir.File("out/tri.rob")), Exported("src/tri.obj", {"--unit-scale", "2"}));
    // Without this check the comparison above could pass with the option ignored in both runs; the
    // scale must change the bytes.
    EXPECT_NE(ReadFile(dir.File("out/tri.rob")), Exported("src/tri.obj"));
    EXPECT_EQ(ReadFile(dir.File("out/crate.rob")), Exported("src/crate.json"));
}

// Without --defaults every export reads the store: what differs in it is said
// once for the build, not once a scene.
TEST_F(BuildCommand, StoredOptionsAreNamedOnce) {
    fs::remove(dir.File("src/props/broken.json"));
    const std::string store = dir.File("settings.reg");
    // This export exists to leave "weld vertices on" in the store that the build then reads.
    ASSERT_EQ(RunOrvend({"export", dir.File("src/crate.json"), "x.rob", "--settings", store,
                         "--weld", "--log", "x.log"},
                        dir.Path())
                  .exitCode,
              0);
    const RunResult run = RunOrvend({"build", "src", "out", "--settings", store}, dir.Path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.err, "orvend: options from the settings store: weld vertices on\n"), 1u)
        << run.err;
    // Exported runs with --defaults and an explicit --weld, so equal bytes mean the stored option
    // took effect in the build.
    EXPECT_EQ(ReadFile(dir.File("out/crate.rob")), Exported("src/crate.json", {"--weld"}));
}

}  // namespace
