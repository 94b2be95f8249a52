#include "orvend/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace orvend {

namespace {

std::string KindReason(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    if (S_ISFIFO(mode)) return "is a FIFO";
    return "is not a regular file";
}

// Reads the regular file at path into the room holder.Room(size) gives,
// then tells the holder how much came (holder.Keep(got)).
template <typename Holder>
ReadFailure ReadInto(const std::string& path, Holder& holder, std::string& error) {
    // Non-blocking, so that a FIFO without a writer does not hold the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return ReadFailure::Open;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        close(fd);
        return ReadFailure::Read;
    }
    if (!S_ISREG(info.st_mode)) {
        error = KindReason(info.st_mode);
        close(fd);
        return ReadFailure::NotRegular;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxInputBytes) {
        error = "is too large (" + std::to_string(size) + " bytes, at most " +
                std::to_string(kMaxInputBytes) + " are read)";
        close(fd);
        return ReadFailure::TooLarge;
    }
    char* room = holder.Room(static_cast<std::size_t>(size));
    if (room == nullptr && size > 0) {
        error = std::strerror(ENOMEM);
        close(fd);
        return ReadFailure::Read;
    }
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, room + got, static_cast<std::size_t>(size) - got);
        if (n == 0) break;  // shrunk since the open
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            close(fd);
            holder.Keep(0);
            return ReadFailure::Read;
        }
        got += static_cast<std::size_t>(n);
    }
    holder.Keep(got);
    close(fd);
    return ReadFailure::None;
}

struct StringHolder {
    std::string& bytes;
    char* Room(std::size_t size) {
        bytes.resize(size);
        return &bytes[0];
    }
    void Keep(std::size_t got) { bytes.resize(got); }
};

}  // namespace

ReadFailure ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
    StringHolder holder{bytes};
    return ReadInto(path, holder, error);
}

InputBytes::~InputBytes() { Release(); }

void InputBytes::Release() {
    if (mapped_ != 0) {
        munmap(data_, mapped_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

char* InputBytes::Room(std::size_t size) {
    Release();
    if (size == 0) {
        return nullptr;
    }
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    data_ = static_cast<char*>(block);
    mapped_ = size;
    return data_;
}

void InputBytes::Keep(std::size_t got) {
    if (got == 0) {
        Release();
        return;
    }
    size_ = got;
}

ReadFailure ReadWholeFile(const std::string& path, InputBytes& bytes, std::string& error) {
    bytes.Release();
    return ReadInto(path, bytes, error);
}

std::string NotRegularReason(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return "";
    }
    return KindReason(info.st_mode);
}

bool OutputIsAnInput(const std::string& output, const std::vector<NamedInput>& inputs,
                     const char* kind) {
    struct stat written {};
    if (stat(output.c_str(), &written) != 0) {
        return false;
    }
    for (const NamedInput& input : inputs) {
        struct stat read {};
        if (!input.path.empty() && stat(input.path.c_str(), &read) == 0 &&
            read.st_dev == written.st_dev && read.st_ino == written.st_ino) {
            std::cerr << "orvend: " << output << " is " << input.role << " " << input.path
                      << ": choose another " << kind << std::endl;
            return true;
        }
    }
    return false;
}

}  // namespace orvend
