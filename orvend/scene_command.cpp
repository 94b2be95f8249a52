// `orvend scene FILE [OUTPUT]`: the scene as the substitute host sees it, in
// the JSON scene format, so that users can check and correct what the
// importer made of their file and export that again.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "commands.h"
#include "scenereaders/scenereaders.h"

namespace orvend {

namespace {

bool WriteAll(int fd, const std::string& text, std::string& reason) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole text into a file beside target, then renamed over it: no failure
// leaves a partial file, and an existing target is replaced only when the
// new one is complete.
bool WriteFileWhole(const std::string& target, const std::string& text, std::string& reason) {
    // The rename would replace whatever has the name: a device (as root,
    // /dev/null itself) or a pipe would be swapped for a plain file.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode)) {
        reason = S_ISDIR(existing.st_mode) ? "is a folder" : "not a regular file";
        return false;
    }
    const std::string partial = target + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fileno(file), text, reason);
    if (ok && ::fsync(fileno(file)) != 0 && errno != EINVAL) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(partial.c_str(), target.c_str()) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::remove(partial.c_str());
    }
    return ok;
}

}  // namespace

int RunSceneCommand(const CommandLine& line) {
    const std::string& scenePath = line.operands[0];
    std::string error;
    const std::unique_ptr<scenereaders::MemoryScene> scene =
        scenereaders::ReadScene(scenePath, line.import, error);
    if (!scene) {
        std::cerr << "orvend: " << error << std::endl;
        return kExitFailed;
    }
    std::string text;
    if (!scenereaders::WriteJsonScene(*scene, text, error)) {
        std::cerr << "orvend: " << scenePath << ": cannot be written as a JSON scene: " << error << std::endl;
        return kExitFailed;
    }
    std::string reason;
    if (line.operands.size() < 2) {
        std::cout.flush();
        if (!WriteAll(STDOUT_FILENO, text, reason)) {
            std::cerr << "orvend: standard output: " << reason << std::endl;
            return kExitFailed;
        }
        return kExitWritten;
    }
    const std::string& outputPath = line.operands[1];
    if (!WriteFileWhole(outputPath, text, reason)) {
        std::cerr << "orvend: " << outputPath << ": cannot write: " << reason << std::endl;
        return kExitFailed;
    }
    return kExitWritten;
}

}  // namespace orvend
