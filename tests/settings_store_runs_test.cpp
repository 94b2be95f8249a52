// The settings store shared by runs: runs at the same time keep each other's
// keys, and an export replaces the store at most once.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "test_support.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryType;
using testing_support::RunOrvend;
using testing_support::SourcePath;
using testing_support::TempDir;

std::string KeyOf(int process) { return "Software\\Runs\\Process " + std::to_string(process); }
std::string NameOf(int round) { return "Round " + std::to_string(round); }

// One round of process: its own value set in its own key, by a fresh store
// as a run makes one. Even processes go through the command's services, odd
// ones through the store itself.
bool SetOwnValue(const std::string& path, int process, int round) {
    std::ostringstream ignored;
    const std::string key = KeyOf(process);
    const std::string name = NameOf(round);
    const auto set = [&](auto& registry) {
        RegistryKey handle = nullptr;
        if (!registry.CreateKey(RegistryRoot::LocalMachine, key.c_str(), "", platform::kSetValue,
                                &handle)) {
            return false;
        }
        const bool stored = registry.SetValue(handle, name.c_str(), RegistryType::String, "x", 2);
        registry.CloseKey(handle);
        return stored;
    };
    if (process % 2 == 0) {
        platform::posix::PosixSettings settings;
        settings.settingsPath = path;
        settings.quiet = true;
        settings.out = &ignored;
        settings.err = &ignored;
        platform::posix::PosixPlatform services(settings);
        return set(services);
    }
    platform::posix::SettingsStore store(path, ignored);
    return set(store);
}

TEST(SettingsStoreRuns, RunsAtTheSameTimeKeepEachOthersKeys) {
    TempDir dir;
    const std::string path = dir.File("settings.reg");
    constexpr int kProcesses = 12;
    constexpr int kRounds = 25;
    // Every process waits until all are there, so that their rounds overlap.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char byte = 0;
            (void)::read(start[0], &byte, 1);
            for (int round = 0; round < kRounds; ++round) {
                if (!SetOwnValue(path, process, round)) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process failed to store";
    }

    std::ostringstream diagnostics;
    platform::posix::SettingsStore store(path, diagnostics);
    ASSERT_TRUE(store.Usable()) << diagnostics.str();
    int missing = 0;
    for (int process = 0; process < kProcesses; ++process) {
        RegistryKey handle = nullptr;
        const std::string key = KeyOf(process);
        if (!store.CreateKey(RegistryRoot::LocalMachine, key.c_str(), "", platform::kQueryValue,
                             &handle)) {
            missing += kRounds;
            continue;
        }
        for (int round = 0; round < kRounds; ++round) {
            char buffer[4];
            std::uint32_t size = sizeof buffer;
            RegistryType type{};
            missing += !store.QueryValue(handle, NameOf(round).c_str(), &type, buffer, &size);
        }
        store.CloseKey(handle);
    }
    EXPECT_EQ(missing, 0) << "values lost of " << kProcesses * kRounds;
}

// How many times a run of orvend put a new file in the place of the store:
// the renames onto its name that the folder saw. Both ends of each rename are
// watched: the queue merges an event with an identical one just before it.
int StoreReplacements(const TempDir& dir, const std::vector<std::string>& args) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 ||
        ::inotify_add_watch(watch, dir.Path().c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "no inotify here";
        return -1;
    }
    const testing_support::RunResult run = RunOrvend(args, dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    int replacements = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            replacements += (event->mask & IN_MOVED_TO) != 0 && event->len > 0 &&
                            std::string(event->name) == "settings.reg";
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return replacements;
}

TEST(SettingsStoreRuns, AnExportReplacesTheStoreOnceOrNotAtAll) {
    TempDir dir;
    const auto exportWith = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {
            "export",     SourcePath("examples/crate.json"), "crate.rob",
            "--settings", dir.File("settings.reg"),          "--quiet"};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    // A new store: the key, every default and the dialog's change.
    EXPECT_EQ(StoreReplacements(dir, exportWith({"--weld"})), 1);
    // Three options changed.
    EXPECT_EQ(StoreReplacements(
                  dir, exportWith({"--no-weld", "--coordinates", "2", "--weld-distance", "0.5"})),
              1);
    // Nothing changed: the store stays as it is.
    EXPECT_EQ(StoreReplacements(dir, exportWith({})), 0);
}

}  // namespace
