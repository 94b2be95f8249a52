// A platform for tests that records what the core asks of it: message boxes,
// debugger output and cursors, with a clock the test sets. Everything else
// answers as a machine without registry access or dialogs would.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_context.h"

namespace testing_support {

struct ShownBox {
    platform::WindowHandle owner;
    std::string text;
    std::string caption;
    unsigned style;
};

class FakePlatform : public platform::Platform {
public:
    bool CreateKey(platform::RegistryRoot, const char*, const char*, unsigned,
                   platform::RegistryKey*) override {
        return false;
    }
    bool QueryValue(platform::RegistryKey, const char*, platform::RegistryType*, void*,
                    std::uint32_t*) override {
        return false;
    }
    bool SetValue(platform::RegistryKey, const char*, platform::RegistryType, const void*,
                  std::uint32_t) override {
        return false;
    }
    void CloseKey(platform::RegistryKey) override {}
    int ShowMessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                       unsigned style) override {
        boxes.push_back(ShownBox{owner, text ? text : "", caption ? caption : "", style});
        return 1;
    }
    std::intptr_t RunModalDialog(platform::ModuleHandle, int, platform::WindowHandle,
                                 platform::DialogProc, std::intptr_t) override {
        return -1;
    }
    void EndModalDialog(platform::WindowHandle, std::intptr_t) override {}
    void SetControlText(platform::WindowHandle, int, const char*) override {}
    int GetControlText(platform::WindowHandle, int, char* buffer, int size) override {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    void SetCheck(platform::WindowHandle, int, bool) override {}
    bool IsChecked(platform::WindowHandle, int) override { return false; }
    void ListAddString(platform::WindowHandle, int, const char*) override {}
    void ListSetSelection(platform::WindowHandle, int, int) override {}
    int ListGetSelection(platform::WindowHandle, int) override { return -1; }
    bool ShowOpenFileDialog(platform::WindowHandle, const char*, char*, std::uint32_t, const char*,
                            const char*, unsigned) override {
        return false;
    }
    void DebugOutput(const char* text) override { debugOutput.emplace_back(text); }
    // Each read returns clock and then advances it by clockStep.
    std::uint32_t MillisecondClock() override {
        const std::uint32_t now = clock;
        clock += clockStep;
        return now;
    }
    // A cursor of another module than the tests' own is recorded as such.
    void SetResourceCursor(platform::ModuleHandle module, int id) override {
        cursors.push_back(module == TestModule() ? std::to_string(id) : "foreign module");
    }
    void SetWaitCursor() override { cursors.emplace_back("wait"); }
    int LoadResourceText(platform::ModuleHandle, unsigned, char*, int) override { return 0; }
    // No file can be made, as on a machine without a writable folder.
    std::unique_ptr<platform::TemporaryFile> CreateTemporaryFile(const std::string&,
                                                                 std::string* error) override {
        *error = "no files here";
        return nullptr;
    }
    // The log's file through the standard library.
    std::unique_ptr<platform::WritableFile> OpenLogFile(const std::string& path,
                                                        std::string*) override {
        struct LibraryFile final : platform::WritableFile {
            std::ofstream stream;
            bool Write(const void* data, std::size_t size, std::string*) override {
                stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
                stream.flush();
                stream.clear();
                return true;
            }
            bool Seek(std::uint64_t offset, std::string*) override {
                stream.seekp(static_cast<std::streamoff>(offset));
                return true;
            }
        };
        auto file = std::make_unique<LibraryFile>();
        file->stream.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!file->stream.good()) {
            return nullptr;
        }
        return file;
    }

    std::vector<ShownBox> boxes;
    // Each line as the debugger sees it, line feed included.
    std::vector<std::string> debugOutput;
    std::vector<std::string> cursors;
    std::uint32_t clock = 0;
    std::uint32_t clockStep = 0;
};

// Installs a platform for the length of a scope.
class ScopedPlatform {
public:
    explicit ScopedPlatform(platform::Platform& services) { platform::Install(&services); }
    ~ScopedPlatform() { platform::Install(nullptr); }
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;
};

}  // namespace testing_support
