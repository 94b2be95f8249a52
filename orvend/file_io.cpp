/*
 * Replaces a file by way of a temporary one beside it, leaving the file system work to the POSIX
 * platform layer. ReplaceFile asks IsReplaceable first, so a refused path never gets a temporary
 * file.
 */
#include "orvend/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/posix/posix.h"

namespace orvend {

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error) {
    if (!IsReplaceable(path, error)) {
        return false;
    }
    // Removed on every failure when it goes out of scope.
    const std::unique_ptr<platform::TemporaryFile> file =
        platform::posix::CreateTemporaryBeside(path, &error);
    // The steps stop at the first failure, so Commit runs only after the whole write succeeded.
    return file && file->Write(bytes.data(), bytes.size(), &error) && file->Commit(&error);
}

bool IsReplaceable(const std::string& path, std::string& error) {
    return platform::posix::IsReplaceable(path, &error);
}

}  // namespace orvend
