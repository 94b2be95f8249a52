// Imports that cannot hang or abort orvend: the child process the importer
// runs in, and PLY files cut short, which made the importer hang or assert.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "scenereaders/child_process.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

using scenereaders::ChildOutcome;
using scenereaders::RunInChildProcess;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

bool Reaped(int pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(ChildProcess, AnswerComesBackWholeAndTheParentsBuffersStayItsOwn) {
    TempDir dir;
    // Text the parent has buffered but not written: a child that flushed the
    // parent's buffers, or ran its exit handlers, would write it a second time.
    FILE* buffered = std::fopen(dir.File("buffered").c_str(), "w");
    ASSERT_NE(buffered, nullptr);
    std::fputs("once", buffered);
    const std::string big(3 << 20, 'x');  // far more than a pipe holds
    const ChildOutcome outcome = RunInChildProcess([&] { return big + "end"; }, 600);
    std::fclose(buffered);
    EXPECT_EQ(outcome.end, ChildOutcome::End::kAnswered);
    EXPECT_TRUE(outcome.answer == big + "end");
    EXPECT_EQ(ReadFile(dir.File("buffered")), "once");
    EXPECT_TRUE(Reaped(outcome.pid));
}

TEST(ChildProcess, AbortHangAndExitAreToldApartAndTheChildIsReaped) {
    struct Case {
        std::function<std::string()> work;
        double limit;
        ChildOutcome::End end;
        std::string description;
    };
    const Case cases[] = {
        {[]() -> std::string { std::abort(); }, 600, ChildOutcome::End::kSignalled, "it aborted"},
        {[]() -> std::string {
             for (;;) pause();
         },
         0.25, ChildOutcome::End::kTimedOut, "no answer after 0.25 s"},
        // An exec closes the answer's pipe long before the child ends.
        {[]() -> std::string {
             execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
             _exit(127);
         },
         0.25, ChildOutcome::End::kTimedOut, "no answer after 0.25 s"},
        {[]() -> std::string { _exit(3); }, 600, ChildOutcome::End::kExited,
         "it exited with status 3"},
    };
    for (const Case& c : cases) {
        const ChildOutcome outcome = RunInChildProcess(c.work, c.limit);
        EXPECT_EQ(outcome.end, c.end) << c.description;
        EXPECT_EQ(scenereaders::DescribeChildEnd(outcome, c.limit), c.description);
        EXPECT_TRUE(Reaped(outcome.pid)) << c.description;
    }
}

// --- Cut PLY files ---------------------------------------------------------------

const char* const kCubeCorners[8][3] = {{"0", "0", "0"}, {"1", "0", "0"}, {"1", "1", "0"},
                                        {"0", "1", "0"}, {"0", "0", "1"}, {"1", "0", "1"},
                                        {"1", "1", "1"}, {"0", "1", "1"}};
const int kCubeQuads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                              {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};

std::string PlyHeader(const std::string& format, int faces) {
    return "ply\nformat " + format +
           " 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
           "element face " +
           std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

// A cube of six quads, little-endian binary.
std::string BinaryCube() {
    std::string out = PlyHeader("binary_little_endian", 6);
    auto put = [&](const void* bytes, std::size_t size) {
        out.append(static_cast<const char*>(bytes), size);
    };
    for (const auto& corner : kCubeCorners) {
        for (const char* value : corner) {
            const float f = value[0] == '1' ? 1.0f : 0.0f;
            put(&f, sizeof f);
        }
    }
    for (const auto& quad : kCubeQuads) {
        const std::uint8_t count = 4;
        put(&count, 1);
        for (const int index : quad) {
            const std::int32_t i = index;
            put(&i, sizeof i);
        }
    }
    return out;
}

// A cube of twelve triangles as text, with long numbers: cut in half, its
// header is whole and promises no more than the rest could hold, yet the
// importer's triangulation asserts on it.
std::string AsciiCube() {
    std::string out = PlyHeader("ascii", 12);
    for (const auto& corner : kCubeCorners) {
        out += std::string(corner[0]) + ".00000000 " + corner[1] + ".00000000 " + corner[2] +
               ".00000000\n";
    }
    for (const auto& q : kCubeQuads) {
        out += "3 " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " +
               std::to_string(q[2]) + "\n";
        out += "3 " + std::to_string(q[0]) + " " + std::to_string(q[2]) + " " +
               std::to_string(q[3]) + "\n";
    }
    return out;
}

struct BoundedRun {
    ChildOutcome::End end;
    int exitCode;
    std::string err;
};

// orvend with args, itself under a time limit, so that a hang fails the test
// instead of stopping the suite.
BoundedRun RunOrvendWithin(double seconds, const std::vector<std::string>& args,
                           const TempDir& dir) {
    const std::string errPath = dir.File("stderr.txt");
    const ChildOutcome outcome = RunInChildProcess(
        [&]() -> std::string {
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) dup2(err, STDERR_FILENO);
            std::vector<std::string> copies = args;
            std::vector<char*> argv;
            std::string binary = ORVEND_BINARY;
            argv.push_back(binary.data());
            for (std::string& arg : copies) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        },
        seconds);
    const int code = outcome.end == ChildOutcome::End::kAnswered ? 0 : outcome.code;
    return {outcome.end == ChildOutcome::End::kAnswered ? ChildOutcome::End::kExited : outcome.end,
            code, FileExists(errPath) ? ReadFile(errPath) : std::string()};
}

TEST(CutPlyFiles, SceneAndExportFailWithTheFileAndWhatWasWrong) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const std::string binary = BinaryCube();
    const std::string ascii = AsciiCube();
    const Case cases[] = {
        // Cut inside the header: the importer read on for ever.
        {"binary84.ply", binary.substr(0, 84),
         "the PLY header never ends: there is no end_header line in its 84 bytes"},
        {"ascii84.ply", ascii.substr(0, 84),
         "the PLY header never ends: there is no end_header line in its 84 bytes"},
        // Cut in half: too short for the header's vertices (found here), and
        // short in a way only the importer's own check finds (it checks the
        // file's data before any other step, which aborted on it before).
        {"binaryhalf.ply", binary.substr(0, binary.size() / 2),
         "the PLY header promises 8 vertices, more than the 14 bytes after it can hold"},
        {"asciihalf.ply", ascii.substr(0, ascii.size() / 2),
         "Validation failed: aiMesh::mFaces[0].mNumIndices is 0"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        WriteFile(path, c.bytes);
        const std::vector<std::vector<std::string>> commands = {
            {"scene", path, dir.File("out.json")},
            {"export", path, dir.File("out.qob"), "--settings", dir.File("settings.reg"), "--log",
             dir.File("log.txt")},
        };
        for (const auto& command : commands) {
            // Twice the default import time limit: orvend must answer within it.
            const BoundedRun run = RunOrvendWithin(120, command, dir);
            EXPECT_EQ(run.end, ChildOutcome::End::kExited) << c.name << " " << command[0];
            EXPECT_EQ(run.exitCode, 1) << c.name << " " << command[0];
            EXPECT_NE(run.err.find("orvend: " + path + ": " + c.message + "\n"), std::string::npos)
                << c.name << " " << command[0] << ": " << run.err;
            EXPECT_FALSE(FileExists(dir.File("out.json")));
            EXPECT_FALSE(FileExists(dir.File("out.qob")));
        }
    }
}

TEST(ImportTimeLimit, AnImportPastTheLimitIsStoppedAndReported) {
    // A FIFO without a writer: the importer waits on it for ever.
    TempDir dir;
    const std::string path = dir.File("waits.obj");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    scenereaders::ImportSettings settings;
    settings.timeLimitSeconds = 0.25;
    std::string error;
    EXPECT_EQ(scenereaders::ReadImportedScene(path, settings, error), nullptr);
    EXPECT_EQ(error, path + ": the importer failed on this file (no answer after 0.25 s)");
}

}  // namespace
