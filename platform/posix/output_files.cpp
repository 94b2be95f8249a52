// The output writer of every command and the debug log's file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/posix/posix.h"

namespace platform::posix {

namespace {

// Code 0 gets its own text because strerror(0) would describe a success.
std::string Reason(int code) { return code != 0 ? std::strerror(code) : "unknown error"; }

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

// The folder part of target with its slash ("" for a name alone), so that
// the temporary lands on target's file system.
std::string FolderOf(const std::string& target) {
    // "out/a.png" gives "out/" and "a.png" gives "", so a name can be appended directly in both
    // cases.
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// Six letters or digits, different for each call and process.
std::string UniqueSuffix() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds stay below 2^30, so the seconds shifted by 30 do not overlap them. The process
    // id separates processes that read the same time.
    return UniqueFileSuffix(static_cast<std::uint64_t>(now.tv_nsec) ^
                                (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                                (static_cast<std::uint64_t>(::getpid()) << 16),
                            false);
}

bool SeekTo(int fd, std::uint64_t offset, std::string* error) {
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        SetError(error, Reason(errno));
        return false;
    }
    return true;
}

// Owns fd_ and writes straight into the opened file, with no commit step: whatever was written
// before a failure stays there.
class PosixFile : public WritableFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Write(const void* data, std::size_t size, std::string* error) override {
        return WriteAllTo(fd_, data, size, error);
    }
    bool Seek(std::uint64_t offset, std::string* error) override {
        return SeekTo(fd_, offset, error);
    }

protected:
    int fd_;
};

class PosixTemporary final : public TemporaryFile {
public:
    PosixTemporary(int fd, std::string path, std::string target)
        : fd_(fd),
          path_(std::move(path)),
          target_(std::move(target)),
          slot_(RegisterTemporary(path_.c_str())) {}
    ~PosixTemporary() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(path_.c_str());
        }
        UnregisterTemporary(slot_);
    }
    bool Write(const void* data, std::size_t size, std::string* error) override {
        if (!WriteAllTo(fd_, data, size, error)) {
            return false;
        }
        position_ += size;
        StartWriteback();
        return true;
    }
    bool Seek(std::uint64_t offset, std::string* error) override {
        if (!SeekTo(fd_, offset, error)) {
            return false;
        }
        position_ = offset;
        return true;
    }
    bool Commit(std::string* error) override {
        // A file system that cannot sync (EINVAL) keeps the data as well as
        // it can; any other failure fails the write.
        if (::fsync(fd_) != 0 && errno != EINVAL) {
            SetError(error, Reason(errno));
            return false;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            SetError(error, Reason(errno));
            return false;
        }
        if (!IsReplaceable(target_, error)) {
            return false;
        }
        if (std::rename(path_.c_str(), target_.c_str()) != 0) {
            SetError(error, Reason(errno));
            return false;
        }
        committed_ = true;
        // The rename lasts only once the folder is on the disk too; the file
        // is in place already, so a folder that cannot sync fails nothing.
        const std::string folder = FolderOf(target_);
        const int dir =
            ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    // The disk starts on what the file gained, a piece at a time, while the
    // rest is still being made, so that the sync at the commit has less to
    // wait for. Only a start: errors are the sync's to report.
    void StartWriteback() {
#if defined(__linux__)
        constexpr std::uint64_t kWritebackStep = std::uint64_t{1} << 19;
        if (position_ >= writebackFrom_ + kWritebackStep) {
            ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                              static_cast<off_t>(position_ - writebackFrom_),
                              SYNC_FILE_RANGE_WRITE);
            writebackFrom_ = position_;
        }
#endif
    }

    int fd_;
    std::string path_;
    std::string target_;
    int slot_;
    bool committed_ = false;
    // Where the next write goes, and where the writeback not yet started
    // begins.
    std::uint64_t position_ = 0;
    std::uint64_t writebackFrom_ = 0;
};

}  // namespace

// write may accept fewer bytes than asked: if 4 of 10 are taken, bytes advances by 4 and the loop
// goes on with 6. A signal interruption repeats the call, and size 0 succeeds without writing.
bool WriteAllTo(int fd, const void* data, std::size_t size, std::string* error) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            SetError(error, Reason(errno));
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

std::unique_ptr<TemporaryFile> CreateTemporaryBeside(const std::string& target,
                                                     std::string* error) {
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + ".orvend-" + UniqueSuffix();
        // Lives until the returned object has been built, so creating the file and registering it
        // in PosixTemporary's constructor fall under the same hold.
        const HeldSignals held;
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return std::make_unique<PosixTemporary>(fd, std::move(path), target);
        }
        // A taken name or an interrupted open leads to another attempt with a new suffix. Other
        // errors, such as a missing folder, would recur, so they end the loop.
        if (errno != EEXIST && errno != EINTR) {
            SetError(error, Reason(errno));
            return nullptr;
        }
    }
    SetError(error, "no unused temporary name");
    return nullptr;
}

// Existing contents are discarded by O_TRUNC. When path itself is a symbolic link, O_NOFOLLOW
// makes the open fail and the caller gets null.
std::unique_ptr<WritableFile> OpenWithoutFollowing(const std::string& path, std::string* error) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetError(error, Reason(errno));
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
}

// lstat examines a link itself, not what it points to, and links pass because rename replaces the
// link. A missing target also passes, as does one that lstat cannot read; the rename then reports
// any real obstacle.
bool IsReplaceable(const std::string& path, std::string* error) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode)) {
        SetError(error, S_ISDIR(existing.st_mode) ? "is a folder" : "not a regular file");
        return false;
    }
    return true;
}

std::unique_ptr<TemporaryFile> PosixPlatform::CreateTemporaryFile(const std::string& target,
                                                                  std::string* error) {
    return CreateTemporaryBeside(target, error);
}

std::unique_ptr<WritableFile> PosixPlatform::OpenLogFile(const std::string& path,
                                                         std::string* error) {
    return OpenWithoutFollowing(path, error);
}

}  // namespace platform::posix
