// The inputs of the commands end to end: an output that is an input is
// refused, devices and FIFOs are refused before they are read, and standard
// output that cannot be written fails the command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// RunOrvend for a command that could read without end: the child's address
// space is capped (not under the sanitizer, which reserves much) and a
// generous alarm ends a read that blocks, so a regression fails instead of
// filling the memory or hanging the suite.
RunResult RunBounded(const std::vector<std::string>& args, const TempDir& dir) {
    const std::string outPath = dir.File("bounded.out");
    const std::string errPath = dir.File("bounded.err");
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(dir.Path().c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        dup2(in, STDIN_FILENO);
        if (!kSanitized) {
            const rlimit memory{rlim_t{2} << 30, rlim_t{2} << 30};
            setrlimit(RLIMIT_AS, &memory);
        }
        alarm(300);  // survives the exec
        std::vector<std::string> copies = args;
        std::string binary = ORVEND_BINARY;
        std::vector<char*> argv = {binary.data()};
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

class InputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir.File("scene.json"), ReadFile(SourcePath("examples/crate.json")));
        ASSERT_EQ(::mkdir(dir.File("lists").c_str(), 0755), 0);
        WriteFile(dir.File("lists/varnockSounds.txt"), "1 hit HIT\n");
        WriteFile(dir.File("cat.cxp"), "material wood colorkey 0 0 0 end end\n");
        // The settings store and a model file, as an export leaves them.
        const RunResult run =
            RunOrvend({"export", "scene.json", "a.qob", "--settings", "s.reg"}, dir.Path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    TempDir dir;
};

TEST_F(InputFiles, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
    ASSERT_EQ(::symlink("lists/varnockSounds.txt", dir.File("sounds.txt").c_str()), 0);
    WriteFile(dir.File("cr.json"), ReadFile(dir.File("scene.json")));
    struct Case {
        std::vector<std::string> args;
        std::string input;    // the file that must stay as it is
        std::string message;  // what standard error says
    };
    const Case cases[] = {
        {{"export", "scene.json", "scene.json"},
         "scene.json",
         "scene.json is the scene scene.json: choose another output"},
        // The output is lowered to cr.json, which is the scene.
        {{"export", "cr.json", "CR.JSON"},
         "cr.json",
         "cr.json is the scene cr.json: choose another output"},
        {{"export", "scene.json", "s.reg"},
         "s.reg",
         "s.reg is the settings store s.reg: choose another output"},
        {{"export", "scene.json", "cat.cxp", "--catalog", "cat.cxp"},
         "cat.cxp",
         "cat.cxp is the catalog cat.cxp: choose another output"},
        {{"map", "scene.json", "scene.json"},
         "scene.json",
         "scene.json is the scene scene.json: choose another output"},
        // The debug log is written too, from the start of the run.
        {{"export", "scene.json", "b.qob", "--log", "scene.json"},
         "scene.json",
         "scene.json is the scene scene.json: choose another log file"},
        {{"map", "scene.json", "sounds.txt", "--lists", "lists"},
         "lists/varnockSounds.txt",
         "sounds.txt is the list lists/varnockSounds.txt: choose another output"},
        {{"scene", "scene.json", "scene.json"},
         "scene.json",
         "scene.json is the scene scene.json: choose another output"},
        {{"gltf", "a.qob", "a.qob"}, "a.qob", "a.qob is the input a.qob: choose another output"},
        {{"render", "a.qob", "a.qob"}, "a.qob", "a.qob is the input a.qob: choose another output"},
    };
    const std::string scene = ReadFile(dir.File("scene.json"));
    const std::string model = ReadFile(dir.File("a.qob"));
    for (const Case& c : cases) {
        // Each case from inputs of its own: one run that destroyed them would
        // spoil the next.
        WriteFile(dir.File("scene.json"), scene);
        WriteFile(dir.File("a.qob"), model);
        const std::string before = ReadFile(dir.File(c.input));
        std::vector<std::string> args = c.args;
        if (c.args[0] == "export" || c.args[0] == "map") {
            args.insert(args.end(), {"--settings", "s.reg"});
        }
        const RunResult run = RunOrvend(args, dir.Path());
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.err, "orvend: " + c.message + "\n");
        EXPECT_TRUE(ReadFile(dir.File(c.input)) == before) << c.input << " changed";
    }
}

TEST_F(InputFiles, AnOutputOnTheCatalogTheStoreNamesIsRefused) {
    // A first run stores the catalog; the second names it only through the
    // store, so only the run knows it once the dialog has confirmed it.
    ASSERT_EQ(
        RunOrvend({"export", "scene.json", "b.qob", "--catalog", "cat.cxp", "--settings", "s.reg"},
                  dir.Path())
            .exitCode,
        0);
    const std::string before = ReadFile(dir.File("cat.cxp"));
    for (const char* command : {"export", "map"}) {
        const RunResult run =
            RunOrvend({command, "scene.json", "cat.cxp", "--settings", "s.reg"}, dir.Path());
        SCOPED_TRACE(command);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("cat.cxp is the catalog "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(": choose another output"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(dir.File("cat.cxp")), before);
    }
}

TEST_F(InputFiles, DevicesAndFifosAreRefusedBeforeTheyAreRead) {
    // No writer ever opens the FIFO: a reader that opened it as a file would
    // wait for one.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    struct Kind {
        std::string path;
        std::string reason;
    };
    for (const Kind& kind :
         {Kind{"/dev/zero", "is a device"}, Kind{dir.File("fifo"), "is a FIFO"}}) {
        ::unlink(dir.File("in.json").c_str());
        ::unlink(dir.File("lists/varnockSounds.txt").c_str());
        ASSERT_EQ(::symlink(kind.path.c_str(), dir.File("in.json").c_str()), 0);
        ASSERT_EQ(::symlink(kind.path.c_str(), dir.File("lists/varnockSounds.txt").c_str()), 0);
        struct Case {
            std::vector<std::string> args;
            int exitCode;
            std::string message;
        };
        const Case cases[] = {
            {{"inspect", kind.path}, 1, "orvend: cannot read " + kind.path + ": " + kind.reason},
            {{"render", kind.path, "out.png"}, 1, "cannot read " + kind.path + ": " + kind.reason},
            {{"gltf", kind.path, "out.glb"}, 1, "cannot read " + kind.path + ": " + kind.reason},
            // An imported scene, then a JSON one.
            {{"scene", kind.path}, 1, kind.path + ": cannot read: " + kind.reason},
            {{"scene", "in.json"}, 1, "in.json: cannot read: " + kind.reason},
            {{"map", "scene.json", "out.map", "--lists", "lists", "--settings", "s.reg"},
             1,
             "lists/varnockSounds.txt: " + kind.reason},
            // A catalog that cannot be read is logged, and the export goes on.
            {{"export", "scene.json", "out.qob", "--catalog", kind.path, "--settings", "s.reg"},
             0,
             ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args[0] + " " + kind.path);
            const RunResult run = RunBounded(c.args, dir);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
        EXPECT_NE(
            ReadFile(dir.File("ExportDebug.txt")).find("Could not load CXP file " + kind.path),
            std::string::npos);
    }
}

TEST(StandardOutput, TextThatCannotBeWrittenFailsTheCommand) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    const TempDir dir;
    for (const char* args : {"--help", "--version", "export --help"}) {
        const std::string command = std::string("'") + ORVEND_BINARY + "' " + args +
                                    " > /dev/full 2> '" + dir.File("err") + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << args;
        EXPECT_EQ(WEXITSTATUS(status), 1) << args;
        EXPECT_EQ(ReadFile(dir.File("err")),
                  "orvend: cannot write standard output: No space left on device\n");
    }
}

}  // namespace
