// What the fuzz targets share: a platform that keeps quiet, and inputs handed
// to readers that only take a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "exportrun/exportrun.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"
#include "support/export_context.h"

namespace fuzzing {

// Swallows everything: message boxes and diagnostics of a million inputs are
// noise.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

inline std::ostream& NullStream() {
    static NullBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

// Installs the POSIX services once, silent, with a settings store that is
// never written (a path below /dev/null cannot be created).
inline void InstallQuietPlatform() {
    static platform::posix::PosixPlatform* services = [] {
        platform::posix::PosixSettings settings;
        settings.settingsPath = "/dev/null/settings.reg";
        settings.quiet = true;
        settings.out = &NullStream();
        settings.err = &NullStream();
        auto* made = new platform::posix::PosixPlatform(settings);
        platform::Install(made);
        return made;
    }();
    (void)services;
}

// The context of an export for targets that run core steps by themselves:
// default options, a log without a file, feedback through the platform.
class FuzzContext {
public:
    explicit FuzzContext(host::TimeValue time = 0)
        : log(exportrun::PlatformLogServices()), feedback(nullptr, nullptr) {
        context.time = time;
        context.log = &log;
        context.random = &random;
        context.feedback = &feedback;
    }
    FuzzContext(const FuzzContext&) = delete;
    FuzzContext& operator=(const FuzzContext&) = delete;

    support::DebugLog log;
    support::RandomSource random;
    exportrun::PlatformFeedback feedback;
    support::ExportContext context;
};

// The input as a file that needs no disk: a memory file opened by its
// /proc/self/fd path.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) {
        fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) {
                std::perror("write");
                std::abort();
            }
            done += static_cast<std::size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// A finding the sanitizers cannot see: a broken promise of the reader.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzzing
