/*
 * Reads an input file whole into memory and tells whether an output path is really one of the
 * inputs. ReadWholeFile opens first and then judges the open descriptor, so kind and size belong
 * to the very file it reads; NotRegularReason and OutputIsAnInput work on paths and open nothing.
 * Both kind checks take their wording from KindReason.
 */
#include "orvend/input_file.h"

#include <fcntl.h>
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

}  // namespace

ReadFailure ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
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
    // Tested before the size, which describes stored content only for a regular file.
    if (!S_ISREG(info.st_mode)) {
        error = KindReason(info.st_mode);
        close(fd);
        return ReadFailure::NotRegular;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Checked before the resize, so an oversized file costs no memory.
    if (size > kMaxInputBytes) {
        error = "is too large (" + std::to_string(size) + " bytes, at most " +
                std::to_string(kMaxInputBytes) + " are read)";
        close(fd);
        return ReadFailure::TooLarge;
    }
    // The size at the open bounds the loop: a file of 100 bytes that grows to 150 is read to 100,
    // and one that shrinks to 60 ends the loop early with got at 60. An empty file skips the loop.
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, &bytes[got], bytes.size() - got);
        if (n == 0) break;  // shrunk since the open
        if (n < 0) {
            // A signal interrupted the read before any byte came; the same read is tried again.
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            close(fd);
            bytes.clear();
            return ReadFailure::Read;
        }
        got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes left by the first resize when the file came up short.
    bytes.resize(got);
    close(fd);
    return ReadFailure::None;
}

std::string NotRegularReason(const std::string& path) {
    struct stat info {};
    // A path that cannot be examined passes too, leaving whoever opens it to report the error.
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
        // Inode numbers are unique only within one device, so both must match. stat follows links,
        // so a link to an input counts as that input.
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
