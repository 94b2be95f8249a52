// Writers under failure: every output of `export`, `map` and `scene` written
// onto a full disk, into a read-only folder, onto a folder and onto a pipe;
// the settings store killed at random moments while it replaces its file.
// Each failure is reported, leaves no partial file and keeps the earlier file
// as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix.h"
#include "test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Outcome {
    int exitCode = -1;
    std::string err;
};

// Runs orvend with args in cwd, behind prefix (another user, say), with
// files capped at fileSizeLimit bytes when it is not 0: a write past it
// fails as on a full disk (SIGXFSZ is ignored, so the write reports EFBIG).
Outcome RunCommand(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                   const std::string& cwd, rlim_t fileSizeLimit = 0) {
    const std::string errPath = cwd + "/stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int null = ::open("/dev/null", O_RDWR);
        if (err < 0 || null < 0 || ::chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (fileSizeLimit != 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<std::string> all = prefix;
        all.push_back(ORVEND_BINARY);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.err = ReadFile(errPath);
    return outcome;
}

// One writer of the command: its arguments for an output in folder.
struct Writer {
    const char* name;
    const char* output;  // the file name; the commands keep its case and extension
    std::vector<std::string> (*arguments)(const std::string& output);
};

std::vector<std::string> ExportArgs(const std::string& output) {
    return {"export", SourcePath("examples/crate.json"), output, "--quiet"};
}
std::vector<std::string> MapArgs(const std::string& output) {
    return {"map",     SourcePath("examples/level.json"),  output,
            "--lists", SourcePath("examples/level-lists"), "--quiet"};
}
std::vector<std::string> SceneArgs(const std::string& output) {
    return {"scene", SourcePath("examples/crate.json"), output};
}

const Writer kWriters[] = {
    {"export QOB", "crate.qob", ExportArgs},
    {"export ROB", "crate.rob", ExportArgs},
    {"map", "level.map", MapArgs},
    {"scene", "crate.json", SceneArgs},
};

const char* const kEarlier = "the earlier file";

// What every failed write must leave: the earlier file and nothing beside it.
void ExpectFailedCleanly(const Outcome& run, const std::string& folder, const std::string& output,
                         const std::string& what) {
    EXPECT_EQ(run.exitCode, 1) << what << ": " << run.err;
    EXPECT_NE(run.err.find(output), std::string::npos)
        << what << ": the error names no file: " << run.err;
    EXPECT_FALSE(testing_support::WriterTemporaryIn(folder)) << what;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().rfind(".orvend-", 0), 0u)
            << what << ": the new file " << entry.path() << " stays";
    }
}

std::vector<std::string> Common(const TempDir& dir) {
    return {"--settings", dir.File("settings.reg"), "--log", dir.File("ExportDebug.txt")};
}

TEST(FaultInjection, AFullDiskFailsEveryWriterAndKeepsTheEarlierFile) {
    for (const Writer& writer : kWriters) {
        TempDir dir;
        WriteFile(dir.File(writer.output), kEarlier);
        std::vector<std::string> args = writer.arguments(writer.output);
        if (std::string(writer.name) != "scene") {
            const std::vector<std::string> common = Common(dir);
            args.insert(args.end(), common.begin(), common.end());
        }
        // Room for the settings and the log, not for the model.
        const Outcome run = RunCommand({}, args, dir.Path(), 1500);
        ExpectFailedCleanly(run, dir.Path(), writer.output, writer.name);
        EXPECT_EQ(ReadFile(dir.File(writer.output)), kEarlier) << writer.name;
    }
}

TEST(FaultInjection, ASettingsStoreThatCannotBeRewrittenStaysAsItWas) {
    TempDir dir;
    const std::vector<std::string> first = {
        "export",     SourcePath("examples/crate.json"), "crate.rob", "--quiet", "--weld",
        "--settings", dir.File("settings.reg")};
    ASSERT_EQ(RunCommand({}, first, dir.Path()).exitCode, 0);
    const std::string stored = ReadFile(dir.File("settings.reg"));
    ASSERT_NE(stored.find("\"Weld Vertices?\"=\"TRUE\""), std::string::npos) << stored;

    // Too little room for the store's new file (nor the model): the option
    // changed in the dialog cannot be kept, and the old store stays whole.
    const std::vector<std::string> second = {
        "export",     SourcePath("examples/crate.json"), "crate.rob", "--quiet", "--no-weld",
        "--settings", dir.File("settings.reg")};
    const Outcome run = RunCommand({}, second, dir.Path(), 200);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(dir.File("settings.reg") +
                           ": cannot be written (File too large); options will not be stored"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(dir.File("settings.reg")), stored);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find(".tmp") == std::string::npos &&
                    name.find(".partial") == std::string::npos)
            << name;
    }
}

TEST(FaultInjection, AReadOnlyFolderFailsEveryWriterAndKeepsTheEarlierFile) {
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        // Root writes wherever it likes; the folder only stops another user,
        // who must be able to run the command and read the examples.
        prefix = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        TempDir probe;
        std::filesystem::permissions(probe.Path(), std::filesystem::perms::all);
        std::vector<std::string> args = ExportArgs("probe.rob");
        const std::vector<std::string> common = Common(probe);
        args.insert(args.end(), common.begin(), common.end());
        if (RunCommand(prefix, args, probe.Path()).exitCode != 0) {
            GTEST_SKIP()
                << "running as root, and user nobody cannot run orvend on the examples here";
        }
    }
    for (const Writer& writer : kWriters) {
        TempDir dir;
        namespace fs = std::filesystem;
        fs::permissions(dir.Path(), fs::perms::all);
        const std::string locked = dir.File("locked");
        fs::create_directory(locked);
        WriteFile(locked + "/" + writer.output, kEarlier);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);

        std::vector<std::string> args = writer.arguments(writer.output);
        if (std::string(writer.name) != "scene") {
            const std::vector<std::string> common = Common(dir);
            args.insert(args.end(), common.begin(), common.end());
        }
        const Outcome run = RunCommand(prefix, args, locked);
        ExpectFailedCleanly(run, locked, writer.output, writer.name);
        EXPECT_EQ(ReadFile(locked + "/" + writer.output), kEarlier) << writer.name;
    }
}

TEST(FaultInjection, AFolderOrAPipeInThePlaceOfTheOutputIsNeverReplaced) {
    for (const Writer& writer : kWriters) {
        for (const bool pipe : {false, true}) {
            TempDir dir;
            const std::string target = dir.File(writer.output);
            if (pipe) {
                ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
            } else {
                std::filesystem::create_directory(target);
                WriteFile(target + "/inside.txt", kEarlier);
            }
            std::vector<std::string> args = writer.arguments(writer.output);
            if (std::string(writer.name) != "scene") {
                const std::vector<std::string> common = Common(dir);
                args.insert(args.end(), common.begin(), common.end());
            }
            const std::string what =
                std::string(writer.name) + (pipe ? " onto a pipe" : " onto a folder");
            const Outcome run = RunCommand({}, args, dir.Path());
            ExpectFailedCleanly(run, dir.Path(), writer.output, what);
            struct stat info {};
            ASSERT_EQ(::lstat(target.c_str(), &info), 0) << what;
            EXPECT_TRUE(pipe ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode))
                << what << ": replaced";
            if (!pipe) {
                EXPECT_EQ(ReadFile(target + "/inside.txt"), kEarlier) << what;
            }
        }
    }
}

TEST(FaultInjection, AFullDeviceAsLogOrSettingsLeavesTheExportWhole) {
    // The debug log and the settings store are side files: the export goes
    // on without them, as the host does, and the device stays a device.
    TempDir dir;
    const Outcome log =
        RunCommand({},
                   {"export", SourcePath("examples/crate.json"), "crate.rob", "--quiet",
                    "--settings", dir.File("settings.reg"), "--log", "/dev/full"},
                   dir.Path());
    EXPECT_EQ(log.exitCode, 0) << log.err;
    EXPECT_FALSE(ReadFile(dir.File("crate.rob")).empty());

    const Outcome settings =
        RunCommand({},
                   {"export", SourcePath("examples/crate.json"), "crate.qob", "--quiet",
                    "--settings", "/dev/full", "--log", dir.File("ExportDebug.txt")},
                   dir.Path());
    EXPECT_EQ(settings.exitCode, 0) << settings.err;
    EXPECT_NE(settings.err.find("/dev/full: is not a regular file"), std::string::npos)
        << settings.err;
    EXPECT_FALSE(ReadFile(dir.File("crate.qob")).empty());

    struct stat info {};
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// --- The settings store killed while it writes ------------------------------------

const char* const kKey = "Software\\Orvend\\Varnock\\Exporter";

// A value big enough that writing the file takes a while: the kills land
// inside the write.
std::string Payload(char fill) { return std::string(256 * 1024, fill); }

void WriteForever(const std::string& path) {
    platform::posix::SettingsStore store(path, std::cerr);
    platform::RegistryKey key = nullptr;
    if (!store.CreateKey(platform::RegistryRoot::LocalMachine, kKey, "", platform::kSetValue,
                         &key)) {
        _exit(3);
    }
    for (std::uint64_t n = 0;; ++n) {
        const std::string value = Payload(n % 2 == 0 ? 'a' : 'b');
        store.SetValue(key, "Payload", platform::RegistryType::String, value.c_str(),
                       static_cast<std::uint32_t>(value.size() + 1));
    }
}

// The store's payload as a new reader finds it; "" when there is none.
std::string StoredPayload(const std::string& path, bool& usable) {
    std::ostringstream diagnostics;
    platform::posix::SettingsStore store(path, diagnostics);
    usable = store.Usable();
    platform::RegistryKey key = nullptr;
    if (!usable || !store.CreateKey(platform::RegistryRoot::LocalMachine, kKey, "",
                                    platform::kQueryValue, &key)) {
        return "";
    }
    std::vector<char> buffer(Payload('a').size() + 16);
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    platform::RegistryType type{};
    if (!store.QueryValue(key, "Payload", &type, buffer.data(), &size) || size == 0) {
        return "";
    }
    return std::string(buffer.data(), size - 1);
}

// How long one write of the payload takes in this build on this machine, in
// microseconds: a sanitizer build writes several times slower.
long long OneWriteMicroseconds(const std::string& path) {
    platform::posix::SettingsStore store(path, std::cerr);
    platform::RegistryKey key = nullptr;
    if (!store.CreateKey(platform::RegistryRoot::LocalMachine, kKey, "", platform::kSetValue,
                         &key)) {
        return 0;
    }
    const std::string value = Payload('a');
    const auto start = std::chrono::steady_clock::now();
    store.SetValue(key, "Payload", platform::RegistryType::String, value.c_str(),
                   static_cast<std::uint32_t>(value.size() + 1));
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

TEST(FaultInjection, ASettingsStoreKilledWhileWritingIsTheOldOrTheNewFile) {
    TempDir dir;
    const std::string path = dir.File("settings.reg");
    // The kills fall from the end of a first write on, wherever that is.
    const long long firstWrite = 2 * OneWriteMicroseconds(dir.File("timing.reg"));
    std::remove(dir.File("timing.reg").c_str());
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> delay(0, 20000);  // microseconds
    int seenOld = 0;
    int seenNew = 0;
    for (int round = 0; round < 60; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WriteForever(path);
        }
        // A first write must be done before the kill can test anything.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + firstWrite + delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer ended on its own";

        bool usable = false;
        const std::string payload = StoredPayload(path, usable);
        ASSERT_TRUE(usable) << "round " << round << ": the store is damaged";
        if (payload.empty()) {
            continue;  // killed before its first value was in
        }
        ASSERT_TRUE(payload == Payload('a') || payload == Payload('b'))
            << "round " << round << ": a half-written value of " << payload.size() << " bytes";
        (payload == Payload('a') ? seenOld : seenNew)++;
    }
    EXPECT_GT(seenOld + seenNew, 0) << "no kill came after a write";

    // The new files the killed writers left go with the next write.
    {
        std::ostringstream diagnostics;
        platform::posix::SettingsStore store(path, diagnostics);
        platform::RegistryKey key = nullptr;
        ASSERT_TRUE(store.CreateKey(platform::RegistryRoot::LocalMachine, kKey, "",
                                    platform::kSetValue, &key));
        ASSERT_TRUE(store.SetValue(key, "After", platform::RegistryType::String, "x", 2));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename().string(), "settings.reg");
    }
}

}  // namespace
