#include <cerrno>
#include <cstring>
#include <fstream>

#include "exportrun/exportrun.h"

namespace exportrun {

namespace {

std::string Reason() {
    const int code = errno;
    return code != 0 ? std::strerror(code) : "unknown error";
}

}  // namespace

std::string WriteWholeFile(const std::string& target,
                           const std::function<std::string(std::ostream&)>& write) {
    const std::string partial = target + ".partial";
    std::ofstream out;
    errno = 0;
    out.open(partial, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) {
        return "Cannot create the file " + target + ": " + Reason();
    }

    errno = 0;
    const std::string problem = write(out);
    out.flush();
    const bool written = out.good();
    const std::string writeReason = written ? "" : Reason();
    out.close();
    if (!written || out.fail()) {
        platform::Current().RemoveFile(partial);
        return "Cannot write the file " + target + ": " +
               (writeReason.empty() ? Reason() : writeReason);
    }
    if (!problem.empty()) {
        platform::Current().RemoveFile(partial);
        return "Cannot write the file " + target + ": " + problem;
    }

    std::string commitError;
    if (!platform::Current().CommitFile(partial, target, &commitError)) {
        platform::Current().RemoveFile(partial);
        return "Cannot write the file " + target + ": " + commitError;
    }
    return {};
}

}  // namespace exportrun
