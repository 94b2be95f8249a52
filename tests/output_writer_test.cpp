// The one writer of every output under hostile and concurrent use: links
// planted at the output and the debug log, many commands writing one path at
// once, pipes in the output's place, names as long as the file system
// allows, and signals in the middle of a write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
using testing_support::WriterTemporaryIn;

// Starts orvend with args in cwd, its output streams on /dev/null.
pid_t Start(const std::vector<std::string>& args, const std::string& cwd) {
    const pid_t child = fork();
    if (child == 0) {
        // The child leaves through _exit, not exit, so it neither runs the test program's exit
        // handlers nor flushes output buffers copied by the fork. The codes tell two failures
        // apart: 126 when the null device or the folder can't be reached, 127 when execv returns,
        // which it does only on failure.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<std::string> all = {ORVEND_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        // execv takes an array of mutable char pointers that ends in a null. These pointers lead
        // into the strings of all, so all must not grow or change once they are taken.
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// The exit status, or −signal for a process a signal ended.
int Wait(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // A program that catches SIGTERM and exits by itself with 143 yields 143, while one that
    // SIGTERM kills yields −15. The signal test relies on this difference.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The entries of folder that are not in known: temporary files left behind.
std::vector<std::string> Leftovers(const std::string& folder, const std::set<std::string>& known) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The check goes one way: an entry missing from known is reported, but a known name that
        // isn't in the folder is not. Callers may therefore list files that are not there yet or
        // have been removed.
        if (known.count(name) == 0) {
            left.push_back(name);
        }
    }
    return left;
}

bool IsLink(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, where stat would report on its target. A path that doesn't
    // exist gives false.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsFifo(const std::string& path) {
    struct stat info {};
    // Asking for the type with lstat never opens the pipe; an open for reading would wait for a
    // writer.
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// One writing command: its arguments for an output, in a folder that holds
// model.qob (the input of render and gltf).
struct Command {
    const char* name;
    const char* extension;
    // A plain function pointer is enough because the lambdas in kCommands capture nothing.
    std::vector<std::string> (*arguments)(const std::string& output);
};

// The file names here are relative, so each command must run with the test's folder as its working
// directory. The extensions all differ, which lets one test run the commands in turn in the same
// folder without their outputs colliding.
const Command kCommands[] = {
    {"export", ".qob",
     [](const std::string& out) -> std::vector<std::string> {
         return {"export",     SourcePath("examples/crate.json"),
                 out,          "--quiet",
                 "--settings", "settings.reg",
                 "--log",      "ExportDebug.txt"};
     }},
    {"scene", ".json",
     [](const std::string& out) -> std::vector<std::string> {
         return {"scene", SourcePath("examples/crate.json"), out};
     }},
    {"render", ".png",
     [](const std::string& out) -> std::vector<std::string> {
         return {"render", "model.qob", out, "--size", "64x48"};
     }},
    {"gltf", ".glb",
     [](const std::string& out) -> std::vector<std::string> {
         return {"gltf", "model.qob", out};
     }},
};

// What the folder may hold before a test adds its own output: the model made by SetUp and the
// settings and log names given to export. Each test copies the set and extends it as it goes.
const std::set<std::string> kFolderFiles = {"model.qob", "settings.reg", "ExportDebug.txt"};

class OutputWriter : public testing::Test {
protected:
    void SetUp() override {
        // render and gltf read this model, so it is made afresh for every test. A failed assertion
        // in SetUp keeps the test body from running, so no test goes on without its input.
        const RunResult model =
            RunOrvend({"export", SourcePath("examples/crate.json"), "model.qob", "--quiet",
                       "--settings", "settings.reg", "--log", "ExportDebug.txt"},
                      dir.Path());
        ASSERT_EQ(model.exitCode, 0) << model.err;
    }

    TempDir dir;
    // Holds the targets of planted links, apart from the working folder, so that they never show
    // up among the leftovers.
    TempDir outside;
};

TEST_F(OutputWriter, LinksAtTheOutputAndBesideItAreReplacedNotFollowed) {
    std::set<std::string> known = kFolderFiles;
    for (const Command& command : kCommands) {
        const std::string out = std::string("out") + command.extension;
        const std::string victim = outside.File(std::string(command.name) + "-victim");
        // Two separate targets, so a failure shows which of the two links was written through.
        const std::string besideVictim = outside.File(std::string(command.name) + "-beside");
        WriteFile(victim, "outside");
        WriteFile(besideVictim, "outside");
        // The output a link, and a link where a fixed temporary name would be.
        ASSERT_EQ(::symlink(victim.c_str(), dir.File(out).c_str()), 0);
        ASSERT_EQ(::symlink(besideVictim.c_str(), dir.File(out + ".partial").c_str()), 0);

        const RunResult run = RunOrvend(command.arguments(out), dir.Path());
        EXPECT_EQ(run.exitCode, 0) << command.name << ": " << run.err;
        // Reading the output would follow a link, so its content alone couldn't show that the link
        // was replaced. The three checks belong together: no link at the name, something written
        // there, and the target unchanged.
        EXPECT_FALSE(IsLink(dir.File(out))) << command.name << ": the output is still a link";
        EXPECT_FALSE(ReadFile(dir.File(out)).empty()) << command.name;
        EXPECT_EQ(ReadFile(victim), "outside") << command.name;
        EXPECT_EQ(ReadFile(besideVictim), "outside") << command.name;
        // The link at the .partial name belongs to the test, not to the writer, so it must survive
        // and then count as known.
        EXPECT_TRUE(IsLink(dir.File(out + ".partial"))) << command.name;
        known.insert({out, out + ".partial"});
        EXPECT_EQ(Leftovers(dir.Path(), known), std::vector<std::string>{}) << command.name;
    }
}

TEST_F(OutputWriter, ANameOfTheLongestLengthIsWritten) {
    std::set<std::string> known = kFolderFiles;
    for (const Command& command : kCommands) {
        const std::string extension = command.extension;
        // Common Linux file systems allow 255 bytes in a name. For .qob that makes 251 letters
        // plus 4, for .json 250 plus 5. A temporary name formed by adding anything to such an
        // output name would be too long to create.
        const std::string out = std::string(255 - extension.size(), 'n') + extension;
        const RunResult run = RunOrvend(command.arguments(out), dir.Path());
        EXPECT_EQ(run.exitCode, 0) << command.name << ": " << run.err;
        EXPECT_FALSE(ReadFile(dir.File(out)).empty()) << command.name;
        known.insert(out);
        EXPECT_EQ(Leftovers(dir.Path(), known), std::vector<std::string>{}) << command.name;
        std::filesystem::remove(dir.File(out));
    }
}

TEST_F(OutputWriter, APipeInThePlaceOfAnyOutputIsRefused) {
    std::set<std::string> known = kFolderFiles;
    for (const Command& command : kCommands) {
        const std::string out = std::string("pipe") + command.extension;
        // Nobody reads from this pipe, so a plain blocking open for writing would hang the command
        // instead of failing. The expected result is exit code 1, a message naming the output, and
        // the pipe still in place.
        ASSERT_EQ(::mkfifo(dir.File(out).c_str(), 0644), 0);
        const RunResult run = RunOrvend(command.arguments(out), dir.Path());
        EXPECT_EQ(run.exitCode, 1) << command.name;
        EXPECT_NE(run.err.find(out), std::string::npos) << command.name << ": " << run.err;
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos)
            << command.name << ": " << run.err;
        EXPECT_TRUE(IsFifo(dir.File(out))) << command.name << ": replaced";
        known.insert(out);
        EXPECT_EQ(Leftovers(dir.Path(), known), std::vector<std::string>{}) << command.name;
    }
}

TEST(OutputWriterRace, ExportsOfDifferentScenesToOnePathLeaveOneWholeFileOfARun) {
    TempDir dir;
    const std::vector<std::string> scenes = {SourcePath("examples/crate.json"),
                                             SourcePath("examples/prop.json"),
                                             SourcePath("examples/building.json")};
    // The run number picks the scene and gives each run its own settings and log, so that the
    // output path is the only file the runs write in common. Run 4 takes scene 4 % 3 = 1 with
    // settings4.reg and log4.txt.
    auto arguments = [&](std::size_t run, const std::string& out) {
        const std::string tag = std::to_string(run);
        return std::vector<std::string>{
            "export",     scenes[run % scenes.size()], out,     "--quiet",
            "--settings", "settings" + tag + ".reg",   "--log", "log" + tag + ".txt"};
    };
    // The bytes of each scene, written by a run with no competitor. The comparison below depends
    // on export giving the same bytes for the same scene every time.
    std::vector<std::string> expected;
    std::set<std::string> known = {"out.rob"};
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const std::string own = "expected" + std::to_string(i) + ".rob";
        ASSERT_EQ(RunOrvend(arguments(i, own), dir.Path()).exitCode, 0);
        expected.push_back(ReadFile(dir.File(own)));
        known.insert(own);
    }
    constexpr std::size_t kProcesses = 16;
    for (std::size_t i = 0; i < kProcesses; ++i) {
        known.insert("settings" + std::to_string(i) + ".reg");
        known.insert("log" + std::to_string(i) + ".txt");
    }
    for (int round = 0; round < 20; ++round) {
        std::vector<pid_t> children;
        // All the processes are started before the first is waited for, so that their writes can
        // overlap.
        for (std::size_t i = 0; i < kProcesses; ++i) {
            children.push_back(Start(arguments(i, "out.rob"), dir.Path()));
        }
        // Holds scene numbers, not run numbers: runs 1 and 4 both add scene 1. Which run finishes
        // last is not predictable, so the bytes of any scene with a successful run are accepted,
        // but a mixture or a shortened file matches none.
        std::set<std::size_t> succeeded;
        for (std::size_t i = 0; i < kProcesses; ++i) {
            const int code = Wait(children[i]);
            EXPECT_EQ(code, 0) << "round " << round << ", run " << i;
            if (code == 0) {
                succeeded.insert(i % scenes.size());
            }
        }
        const std::string written = ReadFile(dir.File("out.rob"));
        bool fromASuccess = false;
        for (const std::size_t scene : succeeded) {
            fromASuccess = fromASuccess || written == expected[scene];
        }
        ASSERT_TRUE(fromASuccess) << "round " << round << ": " << written.size()
                                  << " bytes that no successful run wrote";
        ASSERT_EQ(Leftovers(dir.Path(), known), std::vector<std::string>{}) << "round " << round;
    }
}

// A terrain of cells × cells quads as a JSON scene: big enough, at some
// size, that the model file takes a while to write.
std::string Terrain(int cells) {
    std::ostringstream text;
    text << R"({"format": "orvend-scene", "version": 1, "root": {"name": "Root", "children": [)"
         << R"({"name": "Ground", "object": {"type": "mesh", "vertices": [)";
    // There are (cells + 1) squared vertices, written row by row; 100 cells give 10201. Only the
    // first one, where x + y is 0, has no comma before it. The height varies from 0 to 4: x = 1, y
    // = 2 gives 33 % 5 = 3, hence [10,20,3].
    for (int y = 0; y <= cells; ++y) {
        for (int x = 0; x <= cells; ++x) {
            text << (x + y > 0 ? "," : "") << '[' << x * 10 << ',' << y * 10 << ','
                 << (x * 7 + y * 13) % 5 << ']';
        }
    }
    text << R"(], "faces": [)";
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            // The corners of one quad, counted in the row order above. With 100 cells, x = 2 and y
            // = 1 give a = 103, b = 104, c = 204 and d = 205, so the triangles are [103,104,205]
            // and [103,205,204], sharing the edge from a to d.
            const int a = y * (cells + 1) + x;
            const int b = a + 1;
            const int c = a + cells + 1;
            const int d = c + 1;
            text << (x + y > 0 ? "," : "") << '[' << a << ',' << b << ',' << d << "],[" << a << ','
                 << d << ',' << c << ']';
        }
    }
    text << "]}}]}}";
    return text.str();
}

TEST(OutputWriterSignals, ASignalDuringTheWriteLeavesNoTemporaryAndExits128PlusItsNumber) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        WriteFile(dir.File("out.rob"), "the earlier file");
        const std::set<std::string> known = {"scene.json", "settings.reg", "ExportDebug.txt",
                                             "out.rob"};
        // The scene grows until the write lasts long enough on this machine
        // to be seen; the signal comes as soon as the temporary file is there.
        bool caught = false;
        for (int cells = 100, attempt = 0; !caught && attempt < 30; ++attempt) {
            WriteFile(dir.File("scene.json"), Terrain(cells));
            const pid_t child = Start({"export", "scene.json", "out.rob", "--quiet", "--settings",
                                       "settings.reg", "--log", "ExportDebug.txt"},
                                      dir.Path());
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs. Once it returns the child's
            // number, the child has been reaped and status is filled in, so Wait must not be
            // called for it; only the path that sent a signal still has a child to wait for.
            while (::waitpid(child, &status, WNOHANG) == 0) {
                if (WriterTemporaryIn(dir.Path())) {
                    ::kill(child, signal);
                    caught = true;
                    break;
                }
                // Gives up the processor without a fixed sleep, which could outlast the short life
                // of the temporary file.
                std::this_thread::yield();
            }
            if (!caught) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "cells " << cells << ": the export failed";
                // The finished export has replaced the output, so the earlier content is put back
                // before the next attempt.
                WriteFile(dir.File("out.rob"), "the earlier file");
                cells = cells < 180 ? cells * 3 / 2 : 180;
                continue;
            }
            const int code = Wait(child);
            if (code == 0) {
                // The file was in place before the signal came: try again.
                caught = false;
                WriteFile(dir.File("out.rob"), "the earlier file");
                continue;
            }
            // SIGTERM must give 143, SIGINT 130 and SIGHUP 129. A child killed outright would come
            // back from Wait as a negative number and fail here.
            EXPECT_EQ(code, 128 + signal) << "signal " << signal;
            EXPECT_EQ(Leftovers(dir.Path(), known), std::vector<std::string>{})
                << "signal " << signal;
            const std::string out = ReadFile(dir.File("out.rob"));
            // The signal may land before or after the new file takes its name, so either content
            // is accepted. The length 4 is needed because the string would otherwise end at its
            // first zero byte, and rfind from position 0 tests only the beginning.
            EXPECT_TRUE(out == "the earlier file" ||
                        out.rfind(std::string("\x0b\0\0\0", 4), 0) == 0)
                << "signal " << signal << ": a partial output";
        }
        EXPECT_TRUE(caught) << "signal " << signal << ": no write lasted long enough to be seen";
    }
}

TEST(OutputWriterLog, TheDebugLogDoesNotFollowALinkAtItsName) {
    // Both ways to the same name are tried: the log's default name in the working folder, then the
    // full path given with --log.
    for (const bool named : {false, true}) {
        TempDir dir;
        TempDir outside;
        const std::string victim = outside.File("victim");
        WriteFile(victim, "outside");
        ASSERT_EQ(::symlink(victim.c_str(), dir.File("ExportDebug.txt").c_str()), 0);
        std::vector<std::string> args = {
            "export",     SourcePath("examples/crate.json"), "crate.rob", "--quiet",
            "--settings", dir.File("settings.reg"),          "--verbose"};
        if (named) {
            args.insert(args.end(), {"--log", dir.File("ExportDebug.txt")});
        }
        const RunResult run = RunOrvend(args, dir.Path());
        // A log that can't be opened is reported on the error stream but doesn't fail the export.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadFile(victim), "outside") << (named ? "--log" : "the default log");
        EXPECT_NE(run.err.find("Unable to open the file ["), std::string::npos) << run.err;
        // Unlike an output, where the link gives way to a new file, the log leaves the link where
        // it is.
        EXPECT_TRUE(IsLink(dir.File("ExportDebug.txt")));
    }
}

}  // namespace
