// `orvend map` end to end: the example level, the list files, reproducible
// time stamps, the portal errors and the failure paths.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "levelmap_test_fixture.h"
#include "test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each test runs the program in a temporary directory of its own. That directory is the working
// directory and holds the settings file and the outputs given as plain names, so one test's files
// cannot affect another's. The tests drive the command line and judge it by exit code, printed
// text and the files left behind.
class MapCommand : public ::testing::Test {
protected:
    // The subcommand goes first and the settings option last, so a test passes just the arguments
    // between them. The settings path points into the temporary directory, which keeps a run from
    // picking up settings of the machine or of another test.
    RunResult Map(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> full = {"map"};
        full.insert(full.end(), args.begin(), args.end());
        full.push_back("--settings");
        full.push_back(dir.File("settings.reg"));
        return RunOrvend(full, dir.Path(), env);
    }

    static std::string Example() { return SourcePath("examples/level.json"); }
    static std::string Lists() { return SourcePath("examples/level-lists"); }

    TempDir dir;
};

TEST_F(MapCommand, ExampleLevelWritesAMapThatInspectsValid) {
    // The output name is given as "Level" and found as "level.map": the name is lowered and the
    // extension added.
    const RunResult run =
        Map({Example(), "Level", "--lists", Lists()}, {"SOURCE_DATE_EPOCH=1700000000"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Text Scene Export: Scene exported successfully.\n");
    ASSERT_TRUE(FileExists(dir.File("level.map")));
    // A finished run must leave the map alone in the folder, with no half-way file of the writer
    // beside it.
    EXPECT_FALSE(testing_support::WriterTemporaryIn(dir.Path()));

    const RunResult inspect = RunOrvend({"inspect", "level.map"}, dir.Path());
    ASSERT_EQ(inspect.exitCode, 0) << inspect.out << inspect.err;
    rapidjson::Document json;
    json.Parse(inspect.out.c_str());
    ASSERT_FALSE(json.HasParseError());
    EXPECT_STREQ(json["kind"].GetString(), "map");
    EXPECT_EQ(json["timeStamp"]["seconds"].GetUint(), 1700000000u);
    // Chunks are addressed by position: portals at 2, lights at 3, objects at 4 and rooms at 5. A
    // change in chunk order breaks these lines even if the contents are right.
    const auto& chunks = json["chunks"];
    EXPECT_EQ(chunks[2]["portalCount"].GetUint(), 1u);
    EXPECT_EQ(chunks[3]["lightCount"].GetUint(), 1u);
    EXPECT_EQ(chunks[5]["roomCount"].GetUint(), 2u);
    // The door, with its properties through the example's lists.
    const rapidjson::Value* door = nullptr;
    // The door is looked up by name, so the order of the objects may change without failing the
    // test.
    for (const auto& object : chunks[4]["objects"].GetArray()) {
        if (std::string(object["header"]["name"].GetString()) == "1_door") door = &object;
    }
    ASSERT_NE(door, nullptr);
    EXPECT_STREQ((*door)["hitSound"].GetString(), "wood_hit01.wav");
    EXPECT_STREQ((*door)["secondaryOperatingSound"].GetString(), "door_slam01.wav");
    EXPECT_STREQ((*door)["secondaryModel"].GetString(), "door01open.rob");
    EXPECT_STREQ((*door)["debris"][1].GetString(), "debris_plank.rob");
    // Nothing of the dontexport branch.
    EXPECT_EQ(inspect.out.find("crate"), std::string::npos);
}

// The epoch fixes the time stamp, which would otherwise let two runs differ. Two output names are
// used so that the second run cannot overwrite the first, and so the file's own name must not
// reach its bytes.
TEST_F(MapCommand, SameSceneAndEpochGiveTheSameBytes) {
    const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=86400"};
    ASSERT_EQ(Map({Example(), "a.map", "--lists", Lists()}, env).exitCode, 0);
    ASSERT_EQ(Map({Example(), "b.map", "--lists", Lists()}, env).exitCode, 0);
    EXPECT_EQ(ReadFile(dir.File("a.map")), ReadFile(dir.File("b.map")));
}

TEST_F(MapCommand, MalformedEpochFailsBeforeAnythingIsWritten) {
    // The values cover text, a negative number, 4294967296 (one more than 32 bits can hold) and
    // digits followed by a letter.
    for (const char* epoch : {"soon", "-1", "4294967296", "12x"}) {
        const RunResult run =
            Map({Example(), "a.map"}, {std::string("SOURCE_DATE_EPOCH=") + epoch});
        EXPECT_EQ(run.exitCode, 1) << epoch;
        EXPECT_NE(run.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << run.err;
        // The rounds share one output name, so a file written for an earlier value would show up
        // here too.
        EXPECT_FALSE(FileExists(dir.File("a.map")));
    }
}

TEST_F(MapCommand, MissingListsAreReportedAndTheMapStillWritten) {
    const RunResult run = Map({Example(), "a.map", "--lists", dir.File("none")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A message box reaches standard output as "caption: text". Finding both varnockSounds.txt and
    // penetrationTypeList.txt shows that reading goes on after a missing list.
    EXPECT_NE(
        run.out.find("Where is it?: Couldn't find " + dir.File("none") + "/varnockSounds.txt\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("penetrationTypeList.txt"), std::string::npos);
}

TEST_F(MapCommand, DamagedListFailsAndLeavesTheOldFile) {
    // The lists are copied first, so the damage stays out of the examples and the other three
    // lists remain readable.
    ASSERT_EQ(std::system(("cp -r " + Lists() + " " + dir.File("lists")).c_str()), 0);
    WriteFile(dir.File("lists/debreList.txt"), "5\nrock rock.rob\n");
    // Known old content tells an untouched file from one that was truncated or replaced.
    WriteFile(dir.File("a.map"), "old");
    const RunResult run = Map({Example(), "a.map", "--lists", dir.File("lists")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("debreList.txt: the count announces 5 entries, the file holds 1"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(dir.File("a.map")), "old");
}

TEST_F(MapCommand, PortalErrorsArePrintedOneLineEach) {
    const std::string scene = dir.File("scene.json");
    // The scene has room 1 alone, while the portals ask for 1 and 2 and for 1 and 3. Both find one
    // side and miss the other, which gives one error line per portal, in scene order.
    WriteFile(scene,
              R"({ "format": "orvend-scene", "version": 1, "root": { "name": "root", "children": [
        { "name": "_1", "object": { "type": "mesh", "vertices": [[0,0,0],[4,0,0],[4,4,0]], "faces": [[0,1,2]] } },
        { "name": "p1_2", "object": { "type": "mesh", "vertices": [[1,1,0],[2,1,0],[2,2,0]], "faces": [[0,1,2]] } },
        { "name": "p1_3", "object": { "type": "mesh", "vertices": [[1,1,0],[2,1,0],[2,2,0]], "faces": [[0,1,2]] } } ] } })");
    const RunResult run = Map({scene, "a.map", "--lists", Lists()});
    // Portal errors are warnings: the map is still exported and the exit code stays 0.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "Portal Errors: Portal: p1_2 could not find room 2\n"
              "Portal Errors: Portal: p1_3 could not find room 3\n"
              "Text Scene Export: Scene exported successfully.\n");
    // Quiet drops the portal errors as well as the success line.
    EXPECT_EQ(Map({scene, "b.map", "--lists", Lists(), "--quiet"}).out, "");
}

TEST_F(MapCommand, CancelWritesNothingAndOnlyTheFileNameIsLowered) {
    // Cancelling has its own exit code, 3, so a caller can tell it from a failure, which gives 1.
    RunResult run = Map({Example(), "a.map", "--lists", Lists(), "--cancel"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_FALSE(FileExists(dir.File("a.map")));

    ASSERT_EQ(std::system(("mkdir " + dir.File("OUT")).c_str()), 0);
    // If the folder were lowered as well, the path would lead to "out", which does not exist on a
    // case-sensitive file system.
    run = Map({Example(), "OUT/Level.MAP", "--lists", Lists()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(FileExists(dir.File("OUT/level.map")));
}

TEST_F(MapCommand, SceneThatDoesNotLoadOrOutputThatCannotBeMadeFails) {
    WriteFile(dir.File("bad.json"), "{");
    RunResult run = Map({dir.File("bad.json"), "a.map"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(FileExists(dir.File("a.map")));

    // The writer does not create parent folders, so a path through absent ones has to fail with a
    // message.
    run = Map({Example(), dir.File("no/such/folder/a.map"), "--lists", Lists()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Cannot create the file"), std::string::npos) << run.err;
}

}  // namespace

TEST_F(MapCommand, DepfileNamesTheSceneAndTheLists) {
    // The target is spelled as on the command line, then come the scene and the four lists. The
    // catalogue path is passed too but is not among the dependencies.
    const RunResult run = Map({Example(), "a.map", "--lists", Lists(), "--defaults", "--catalog",
                               dir.File("none.cxp"), "--depfile", dir.File("a.d")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string lists = Lists() + "/";
    EXPECT_EQ(ReadFile(dir.File("a.d")), "a.map: " + Example() + " " + lists +
                                             "varnockSounds.txt " + lists + "debreList.txt " +
                                             lists + "destroyActionList.txt " + lists +
                                             "penetrationTypeList.txt\n");
}
