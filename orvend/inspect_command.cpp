#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "commands.h"
#include "modeltools/model_inspector.h"

namespace orvend {

namespace {

// Plain reads, so that a folder or an unreadable device fails with its own
// reason instead of passing as an empty file.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return true;
}

}  // namespace

int RunInspectCommand(const CommandLine& line) {
    const std::string& path = line.operands[0];
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error)) {
        std::cerr << "orvend: cannot read " << path << ": " << error << std::endl;
        return kExitFailed;
    }
    const InspectionResult result = InspectFile(bytes, line.full);
    std::cout << result.json << '\n';
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "orvend: cannot write to standard output" << std::endl;
        return kExitFailed;
    }
    if (!result.Valid()) {
        std::cerr << "orvend: " << path << ": " << result.problemCount
                  << (result.problemCount == 1 ? " problem" : " problems") << ", the first at offset "
                  << result.problems.front().offset << ": " << result.problems.front().message << std::endl;
        return kExitFailed;
    }
    return kExitWritten;
}

}  // namespace orvend
