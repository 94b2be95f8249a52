#include "orvend/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvend {

namespace {

// The new file of ReplaceFile, open for writing; fd < 0 when it could not be
// made (error says why).
struct NewFileHandle {
    std::string path;
    int fd = -1;
};

NewFileHandle CreateUnique(const std::string& target, std::string& error) {
    NewFileHandle file{target + ".XXXXXX"};
    file.fd = mkstemp(file.path.data());
    if (file.fd < 0) {
        error = std::strerror(errno);
        return file;
    }
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(file.fd, 0666 & ~mask) != 0) {
        error = std::strerror(errno);
        close(file.fd);
        unlink(file.path.c_str());
        file.fd = -1;
    }
    return file;
}

NewFileHandle CreatePartial(const std::string& target, std::string& error) {
    NewFileHandle file{target + ".partial"};
    file.fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file.fd < 0) {
        error = std::strerror(errno);
    }
    return file;
}

bool SyncFailed(int fd, NewFile newFile) {
    return fsync(fd) != 0 && (newFile == NewFile::Unique || errno != EINVAL);
}

}  // namespace

bool WriteAll(int fd, const std::string& bytes, std::string& error) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        written += static_cast<std::size_t>(put);
    }
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error,
                 NewFile newFile) {
    const NewFileHandle file =
        newFile == NewFile::Unique ? CreateUnique(path, error) : CreatePartial(path, error);
    if (file.fd < 0) {
        return false;
    }
    bool ok = WriteAll(file.fd, bytes, error);
    if (ok && SyncFailed(file.fd, newFile)) {
        error = std::strerror(errno);
        ok = false;
    }
    if (close(file.fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(file.path.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(file.path.c_str());
    }
    return ok;
}

bool IsReplaceable(const std::string& path, std::string& error) {
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode)) {
        error = S_ISDIR(existing.st_mode) ? "is a folder" : "not a regular file";
        return false;
    }
    return true;
}

}  // namespace orvend
