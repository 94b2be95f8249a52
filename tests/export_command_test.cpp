// The `orvend export` command end to end: the model file, the settings store,
// the dialog actions, the log and the failure paths.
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

// Runs the export command as a separate program and checks the model files, settings store, log
// and depfile it leaves, with its exit code and messages. The fixture's Export adds a store inside
// the test's temporary folder to each command line, so consecutive calls in a test pass settings
// on to each other through that file. Tests that need another store or environment call RunOrvend
// or ExportIn instead. The exit codes checked are 0 for success, 1 for a failed export, 2 for
// wrong usage and 3 for a cancelled dialog. Bytes and Counted build the expected opening bytes of
// a model file.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// A counted text is a four-byte count, low byte first, then the text and a zero byte that the
// count includes. "BeginModel" has 10 characters, so the count is 11 and the result 15 bytes long.
// Just the low byte is filled in, so text may have at most 254 characters.
std::string Counted(const std::string& text) {
    const std::size_t n = text.size() + 1;
    return Bytes({static_cast<int>(n), 0, 0, 0}) + text + std::string(1, '\0');
}

class ExportCommand : public ::testing::Test {
protected:
    // --settings goes last, after the caller's arguments, so a test can add options freely and
    // still use the fixture's store.
    RunResult Export(std::vector<std::string> args) {
        std::vector<std::string> full = {"export"};
        full.insert(full.end(), args.begin(), args.end());
        full.push_back("--settings");
        full.push_back(settings);
        return RunOrvend(full, dir.Path());
    }

    std::string Example() const { return SourcePath("examples/crate.json"); }

    TempDir dir;
    // Members are initialised in the order of their declaration, and this one calls dir.File, so
    // it must stay below `dir`.
    std::string settings = dir.File("settings.reg");
};

TEST_F(ExportCommand, WritesQobAndRobFilesAndShowsTheSuccessBox) {
    const RunResult qob = Export({Example(), "crate.qob"});
    ASSERT_EQ(qob.exitCode, 0) << qob.err;
    EXPECT_EQ(qob.out, "Text Scene Export: Scene exported successfully.\n");
    const RunResult rob = Export({Example(), "crate.rob"});
    ASSERT_EQ(rob.exitCode, 0) << rob.err;

    const std::string qobFile = ReadFile(dir.File("crate.qob"));
    const std::string robFile = ReadFile(dir.File("crate.rob"));
    // rfind with position 0 can match at the start alone, which makes this a test for a prefix.
    EXPECT_EQ(qobFile.rfind(Counted("BeginModel"), 0), 0u);
    EXPECT_NE(qobFile, robFile);
    EXPECT_FALSE(testing_support::WriterTemporaryIn(dir.Path()));
}

TEST_F(ExportCommand, OnlyTheFileNameIsLoweredAndMapIsAppended) {
    // The upper-case folder shows that lowering stops at the last part of the path: OUT stays as
    // it is while Tank.QOB becomes tank.qob.
    ASSERT_EQ(std::system(("mkdir " + dir.File("OUT")).c_str()), 0);
    RunResult run = Export({Example(), "OUT/Tank.QOB"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(FileExists(dir.File("OUT/tank.qob")));
    EXPECT_FALSE(FileExists(dir.File("OUT/Tank.QOB")));

    run = Export({Example(), "OUT/Bridge"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // This explicit .rob export of the same scene is the reference for bridge.map below.
    run = Export({Example(), "OUT/crate.rob"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // No extension: ".map" is appended and the file is in ROB form.
    EXPECT_EQ(ReadFile(dir.File("OUT/bridge.map")), ReadFile(dir.File("OUT/crate.rob")));
}

// The store does not exist before this run, and no option is given, so the values found in it are
// the defaults. Distances are stored as text with six decimals, switches as TRUE or FALSE and the
// two coordinate choices as dwords. The list holds the key's line and twelve values, and their
// order is not checked.
TEST_F(ExportCommand, FirstRunStoresAllTwelveDefaults) {
    const RunResult run = Export({Example(), "a.rob"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string store = ReadFile(settings);
    EXPECT_EQ(store.rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u) << store;
    const char* const lines[] = {
        "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]\r\n",
        "\"Welding Distance\"=\"0.100000\"\r\n",
        "\"T-Vertex Distance\"=\"10.000000\"\r\n",
        "\"Weld Vertices?\"=\"FALSE\"\r\n",
        "\"Remove t-vertices?\"=\"FALSE\"\r\n",
        "\"Snap Distance\"=\"1.000000\"\r\n",
        "\"Lighting Multiplier\"=\"1.000000\"\r\n",
        "\"Geometry Voxel Size\"=\"1000.000000\"\r\n",
        "\"Snap To Grid?\"=\"FALSE\"\r\n",
        "\"Clean vertex attributes?\"=\"FALSE\"\r\n",
        "\"Export Coordinates\"=dword:00000000\r\n",
        "\"Export Texture Coordinates\"=dword:00000000\r\n",
        "\"CXP Filename\"=\"C:\\\\Develop\\\\Orvend\\\\release\\\\data\\\\textures\\\\orvend.cxp\"\r\n",
    };
    for (const char* line : lines) {
        EXPECT_NE(store.find(line), std::string::npos) << line << "\n" << store;
    }
}

TEST_F(ExportCommand, DialogActionsCarryIntoTheNextRun) {
    RunResult run = Export({Example(), "a.rob", "--weld", "--weld-distance", "0.5", "--coordinates",
                            "2", "--clean-attributes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The second run's dialog starts from the stored values; pressing OK
    // without actions stores them unchanged.
    run = Export({Example(), "b.rob"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The store is read after the second run, so the values must survive being loaded and saved
    // again: 0.5 is expected as "0.500000" and 2 as dword:00000002.
    const std::string store = ReadFile(settings);
    EXPECT_NE(store.find("\"Weld Vertices?\"=\"TRUE\""), std::string::npos) << store;
    EXPECT_NE(store.find("\"Welding Distance\"=\"0.500000\""), std::string::npos) << store;
    EXPECT_NE(store.find("\"Export Coordinates\"=dword:00000002"), std::string::npos) << store;
    EXPECT_NE(store.find("\"Clean vertex attributes?\"=\"TRUE\""), std::string::npos) << store;
}

// Cancelling has its own exit code, 3, and prints no success box, but the store is still written.
TEST_F(ExportCommand, CancelWritesNothingButStoresWhatTookEffect) {
    const RunResult run =
        Export({Example(), "a.rob", "--weld", "--weld-distance", "0.7", "--cancel"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists(dir.File("a.rob")));
    const std::string store = ReadFile(settings);
    // The check box took effect at once; the typed distance was discarded.
    EXPECT_NE(store.find("\"Weld Vertices?\"=\"TRUE\""), std::string::npos) << store;
    EXPECT_NE(store.find("\"Welding Distance\"=\"0.100000\""), std::string::npos) << store;
}

// The store holds this one value, and the run gives no --weld. Had "tRuE" been read as false, the
// save at the end would have written FALSE.
TEST_F(ExportCommand, StoredBoolTextIgnoresCase) {
    WriteFile(settings,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]\r\n"
              "\"Weld Vertices?\"=\"tRuE\"\r\n");
    const RunResult run = Export({Example(), "a.rob"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(ReadFile(settings).find("\"Weld Vertices?\"=\"TRUE\""), std::string::npos);
}

TEST_F(ExportCommand, UnreadableStoreIsLeftAsItWas) {
    // The key line lacks its closing bracket and the value after the equals sign is missing, so
    // the text cannot be parsed.
    const std::string damaged =
        "Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\x\r\n\"a\"=\r\n";
    WriteFile(settings, damaged);
    const RunResult run = Export({Example(), "a.rob", "--weld"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(settings), std::string::npos) << run.err;
    // --weld would normally change the store, so unchanged bytes show that saving was skipped and
    // the damaged text was not replaced by defaults. The export itself goes on, with a message
    // that names the store.
    EXPECT_EQ(ReadFile(settings), damaged);
    EXPECT_TRUE(FileExists(dir.File("a.rob")));
}

TEST_F(ExportCommand, EveryExportStartsAFreshLog) {
    WriteFile(dir.File("ExportDebug.txt"), "an older export's lines\r\n");
    // A catalog that cannot be loaded does not fail the export. It is used here because it puts a
    // known line into the new log.
    const RunResult run = Export({Example(), "a.rob", "--catalog", dir.File("missing.cxp")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string log = ReadFile(dir.File("ExportDebug.txt"));
    EXPECT_EQ(log.find("older"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not load CXP file " + dir.File("missing.cxp") + "\r\n"),
              std::string::npos)
        << log;
}

TEST_F(ExportCommand, BadScenesExitOneNamingFileAndPath) {
    struct Case {
        const char* scene;
        const char* message;
    };
    // The cases are JSON that ends too early, a misspelt key, a missing "format" and a face index
    // out of range. In the last, three vertices allow the indices 0 to 2, so the 3 at place 2 of
    // face 0 is reported by its full path.
    const Case cases[] = {
        {"{\"format\": \"orvend-scene\", \"version\": 1, \"root\": {", "line 1"},
        {"{\"format\": \"orvend-scene\", \"version\": 1, \"root\": {\"nmae\": \"x\"}}",
         "root: unknown key \"nmae\""},
        {"{\"version\": 1, \"root\": {}}", "format"},
        {"{\"format\": \"orvend-scene\", \"version\": 1, \"root\": {\"children\": [{\"object\": "
         "{\"type\": \"mesh\", \"vertices\": [[0,0,0],[1,0,0],[0,1,0]], \"faces\": [[0,1,3]]}}]}}",
         "root.children[0].object.faces[0][2]"},
    };
    for (const Case& c : cases) {
        const std::string scene = dir.File("bad.json");
        WriteFile(scene, c.scene);
        const RunResult run = Export({scene, "out.rob"});
        EXPECT_EQ(run.exitCode, 1) << c.scene;
        EXPECT_NE(run.err.find("bad.json"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(FileExists(dir.File("out.rob"))) << c.scene;
        EXPECT_FALSE(FileExists(settings)) << "a scene that does not load touches no settings";
    }
}

TEST_F(ExportCommand, OutputThatCannotBeCreatedFails) {
    // The missing folders are not created for the output; the run fails and repeats the path as it
    // was given.
    const RunResult run = Export({Example(), "no/such/folder/a.rob"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no/such/folder/a.rob"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "no success box for a file that was not written";
}

TEST_F(ExportCommand, FailedWriteKeepsNoPartialFile) {
    // The target is a folder: the finished file cannot replace it.
    ASSERT_EQ(std::system(("mkdir " + dir.File("taken.rob")).c_str()), 0);
    const RunResult run = Export({Example(), "taken.rob"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("taken.rob"), std::string::npos) << run.err;
    // The temporary file must be gone even when the failure comes at the last step, putting the
    // finished file in its place.
    EXPECT_FALSE(testing_support::WriterTemporaryIn(dir.Path()));
}

TEST_F(ExportCommand, GroupPastTheIndexLimitFailsWithoutAFile) {
    std::string vertices;
    // Indices 0 to 65536 make 65537 positions, one more than a group can hold. Each has its own x,
    // so no two coincide.
    for (int i = 0; i < 65537; ++i) {
        vertices += (i ? ",[" : "[") + std::to_string(i) + ",0,0]";
    }
    const std::string scene = dir.File("big.json");
    // The face uses 65536, the last valid index, so the scene itself loads and the failure comes
    // from the limit on the group.
    WriteFile(scene, R"({"format": "orvend-scene", "version": 1, "root": {"name": "Big",
        "object": {"type": "mesh", "vertices": [)" +
                         vertices + R"(], "faces": [[0, 1, 65536]]}}})");
    WriteFile(dir.File("big.qob"), "an older export");
    const RunResult run = Export({scene, "big.qob", "--no-weld"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("65537 positions"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The older file must survive, so the limit has to be noticed before the target is replaced.
    EXPECT_EQ(ReadFile(dir.File("big.qob")), "an older export");
    EXPECT_FALSE(testing_support::WriterTemporaryIn(dir.Path()));
    EXPECT_NE(ReadFile(dir.File("ExportDebug.txt")).find("65537 positions"), std::string::npos);
}

TEST_F(ExportCommand, UsageErrorsExitTwo) {
    // No a.json exists in the folder, so exit code 2 instead of 1 also shows that the arguments
    // are checked before the scene is opened.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"export", "only-scene.json"},
        {"export", "a.json", "b.rob", "--coordinates", "4"},
        {"export", "a.json", "b.rob", "--weld-distance"},
        {"export", "a.json", "b.rob", "--no-such-option"},
        {"export", "a.json", "b.rob", "--seed", "-1"},
    };
    for (const auto& args : cases) {
        const RunResult run = RunOrvend(args, dir.Path());
        // The first case has no arguments, so args[0] may be read only after the check for empty.
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_EQ(RunOrvend({"--help"}, dir.Path()).exitCode, 0);
    const RunResult help = RunOrvend({"export", "--help"}, dir.Path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--weld-distance"), std::string::npos);
}

}  // namespace

namespace {

// Exports crate.json as OUTPUT in cwd with args and env added; the run must succeed.
RunResult ExportIn(const std::string& cwd, const std::string& output, std::vector<std::string> args,
                   const std::vector<std::string>& env = {}) {
    // Unlike the fixture's Export this adds no --settings, so the caller names the store. The exit
    // code is returned, not checked here.
    std::vector<std::string> full = {"export", SourcePath("examples/crate.json"), output};
    full.insert(full.end(), args.begin(), args.end());
    return RunOrvend(full, cwd, env);
}

}  // namespace

TEST_F(ExportCommand, DefaultsIgnoreTheStoreAndLeaveItAlone) {
    const std::string fresh = dir.File("fresh.reg");
    // A store that does not exist yet gives an export with the default options: the reference that
    // --defaults has to match.
    ASSERT_EQ(ExportIn(dir.Path(), "fresh.rob", {"--settings", fresh}).exitCode, 0);
    RunResult run =
        Export({Example(), "stored.rob", "--weld", "--weld-distance", "0.5", "--coordinates", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // If the stored options did not change the model, the comparisons below would prove nothing,
    // so the test stops here in that case.
    ASSERT_NE(ReadFile(dir.File("stored.rob")), ReadFile(dir.File("fresh.rob")));
    const std::string store = ReadFile(settings);

    // Export still passes --settings, so --defaults has to win over a store named on the same
    // command line, both for reading and for saving.
    run = Export({Example(), "defaults.rob", "--defaults"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir.File("defaults.rob")), ReadFile(dir.File("fresh.rob")));
    EXPECT_EQ(ReadFile(settings), store);

    // Without it the stored options are named on standard error, unless quiet.
    run = Export({Example(), "again.rob"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The three options that differ from their defaults are named; the others stay out of the
    // message.
    EXPECT_EQ(run.err,
              "orvend: options from the settings store: weld vertices on, weld distance 0.5, "
              "export coordinate system 1\n");
    EXPECT_EQ(ReadFile(dir.File("again.rob")), ReadFile(dir.File("stored.rob")));
    run = Export({Example(), "quiet.rob", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::string none = dir.File("none.reg");
    // With --defaults the store is not even created when its path is given.
    ASSERT_EQ(ExportIn(dir.Path(), "none.rob", {"--defaults", "--settings", none}).exitCode, 0);
    EXPECT_FALSE(FileExists(none));
}

// libfaketime from Debian's faketime package, when installed: the second run
// then believes it is another year.
const char* const kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The same export and map with --defaults in two folders, as two users, in two
// time zones and locales and (with libfaketime) at two times: the same bytes,
// and no settings store made in either home.
TEST(ExportDefaults, SameBytesInAnotherFolderAndEnvironment) {
    const std::vector<std::string> lists = {"--lists", SourcePath("examples/level-lists")};
    struct Case {
        const char* command;
        const char* scene;
        const char* output;
        std::vector<std::string> extra;
    };
    // The three rows cover the QOB and ROB forms, an export that reads a catalog, and the map
    // command with its lists.
    const Case cases[] = {
        {"export", "examples/crate.json", "out.qob", {}},
        {"export",
         "examples/building.json",
         "out.rob",
         {"--catalog", SourcePath("examples/building.cxp")}},
        {"map", "examples/level.json", "out.map", lists},
    };
    const bool fakeTime = FileExists(kFakeTime);
    for (const Case& c : cases) {
        TempDir first;
        TempDir second;
        // The second run works in a folder below its home, so the working folder and the home
        // differ there, while in the first run they are the same.
        ASSERT_EQ(std::system(("mkdir " + second.File("work")).c_str()), 0);
        std::vector<std::string> args = {c.command, SourcePath(c.scene), c.output, "--defaults"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult a =
            RunOrvend(args, first.Path(),
                      {"HOME=" + first.Path(), "XDG_CONFIG_HOME=" + first.File("config"),
                       "USER=alice", "LOGNAME=alice", "TZ=UTC", "LANG=C", "SOURCE_DATE_EPOCH=1"});
        ASSERT_EQ(a.exitCode, 0) << c.scene << a.err;
        // German number formatting uses a decimal comma, so a number written by the locale's rules
        // would change the bytes. SOURCE_DATE_EPOCH is the one variable with the same value in
        // both environments.
        std::vector<std::string> env = {"HOME=" + second.Path(),
                                        "XDG_CONFIG_HOME=" + second.File("xdg"),
                                        "USER=bob",
                                        "LOGNAME=bob",
                                        "TZ=Pacific/Chatham",
                                        "LANG=de_DE.UTF-8",
                                        "LC_ALL=de_DE.UTF-8",
                                        "SOURCE_DATE_EPOCH=1"};
        if (fakeTime) {
            // AddressSanitizer normally stops a program when another library is loaded ahead of
            // its runtime, as LD_PRELOAD does. verify_asan_link_order=0 turns that check off; a
            // build without the sanitizer ignores the variable.
            env.insert(env.end(),
                       {std::string("LD_PRELOAD=") + kFakeTime, "FAKETIME=@2041-07-08 09:10:11",
                        "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"});
        }
        const RunResult b = RunOrvend(args, second.File("work"), env);
        ASSERT_EQ(b.exitCode, 0) << c.scene << b.err;
        EXPECT_EQ(ReadFile(first.File(c.output)), ReadFile(second.File("work/") + c.output))
            << c.scene;
        // XDG_CONFIG_HOME points into each temporary folder, so a store made by mistake would show
        // up at these two paths.
        EXPECT_FALSE(FileExists(first.File("config/orvend/settings.reg")));
        EXPECT_FALSE(FileExists(second.File("xdg/orvend/settings.reg")));
    }
}

// The depfile names the output and every file read, a space escaped as Make
// and Ninja read it; the catalog only once it was read, the store only
// without --defaults.
TEST_F(ExportCommand, DepfileNamesTheFilesTheRunRead) {
    ASSERT_EQ(std::system(("mkdir '" + dir.File("my scenes") + "'").c_str()), 0);
    const std::string scene = dir.File("my scenes/crate.json");
    WriteFile(scene, ReadFile(Example()));
    const std::string catalog = SourcePath("examples/building.cxp");
    // The C++ literal holds one backslash before the space, which is how Make syntax keeps a space
    // inside a file name.
    const std::string escaped = dir.File("my\\ scenes/crate.json");

    RunResult run = Export({scene, "Out.ROB", "--catalog", catalog, "--depfile", "out.d"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The target is the lowered name the run really wrote, out.rob and not Out.ROB. Scene, catalog
    // and store follow in this order.
    EXPECT_EQ(ReadFile(dir.File("out.d")),
              "out.rob: " + escaped + " " + catalog + " " + settings + "\n");

    run = Export(
        {scene, "a.rob", "--defaults", "--catalog", dir.File("none.cxp"), "--depfile", "a.d"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Neither the catalog that could not be read nor the store is listed, although both were named
    // on the command line.
    EXPECT_EQ(ReadFile(dir.File("a.d")), "a.rob: " + escaped + "\n");

    // No depfile for a run that wrote nothing.
    run = Export({scene, "b.rob", "--cancel", "--depfile", "b.d"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_FALSE(FileExists(dir.File("b.d")));
}

TEST_F(ExportCommand, DepfileOnTheOutputOrAnInputIsRefused) {
    WriteFile(dir.File("scene.json"), ReadFile(Example()));
    // In turn: the output under its lowered name, though given as Out.rob; the scene; the store,
    // which Export names by another path than here; and the log in the working folder.
    for (const char* depfile : {"out.rob", "scene.json", "settings.reg", "ExportDebug.txt"}) {
        // A file that does not exist yet gives an empty text, and the comparison after the run is
        // then left out. For scene.json it shows that the refusal comes before anything is written
        // over the input.
        const std::string before = FileExists(dir.File(depfile)) ? ReadFile(dir.File(depfile)) : "";
        const RunResult run = Export({"scene.json", "Out.rob", "--depfile", depfile});
        EXPECT_EQ(run.exitCode, 2) << depfile << run.err;
        EXPECT_NE(run.err.find(": choose another depfile"), std::string::npos) << run.err;
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(dir.File(depfile)), before) << depfile;
        }
    }
}
