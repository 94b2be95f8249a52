/*
 * Reads a whole regular file into a string or into an anonymous memory mapping, and tells whether
 * an output path leads to one of the inputs. Both ReadWholeFile overloads go through ReadInto,
 * which calls the holder's Opened, Room and Keep in that order. The mapped form can give pages
 * back with Shed; they then read as zeros until Restore has filled them from the file again.
 * shedLock_ guards the list of those ranges, not the bytes themselves.
 */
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

// Callers rule out regular files first; the last answer covers what remains, such as a socket.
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
        // Taken before close, which may change errno.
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
    // The holder gets the file's state from before the first read, so a later change to the file
    // shows when Restore compares.
    holder.Opened(path, info);
    char* room = holder.Room(static_cast<std::size_t>(size));
    // A null room is a failure only when bytes were asked for: InputBytes has no mapping for an
    // empty file.
    if (room == nullptr && size > 0) {
        error = std::strerror(ENOMEM);
        close(fd);
        return ReadFailure::Read;
    }
    std::size_t got = 0;
    // A read may return less than asked, hence the loop. It stops at the size fstat gave, so bytes
    // appended meanwhile are left out and the room is not overrun.
    while (got < size) {
        const ssize_t n = read(fd, room + got, static_cast<std::size_t>(size) - got);
        if (n == 0) break;  // shrunk since the open
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            close(fd);
            // Drops the bytes read so far, so that a failed read leaves an empty holder rather
            // than a part of the file.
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
    void Opened(const std::string&, const struct stat&) {}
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

// Leaves path_ and read_ alone: Room calls this after Opened has set them, and Restore needs them
// later.
void InputBytes::Release() {
    if (mapped_ != 0) {
        munmap(data_, mapped_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
    const std::lock_guard<std::mutex> hold(shedLock_);
    shed_.clear();
}

void InputBytes::Opened(const std::string& path, const struct stat& info) {
    path_ = path;
    read_ = info;
}

void InputBytes::Shed(const char* from, const char* to) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (data_ == nullptr || from < data_ || to > data_ + size_ || from >= to) {
        return;
    }
    // Rounds inward to whole pages, since bytes next to the range must survive. With 4096-byte
    // pages, offsets 5000 to 13000 give 8192 to 12288, so one page goes; 100 to 5000 gives 4096
    // for both ends, and nothing does.
    const std::size_t first = (static_cast<std::size_t>(from - data_) + page - 1) / page * page;
    const std::size_t last = static_cast<std::size_t>(to - data_) / page * page;
    if (last <= first) {
        return;
    }
    // Recorded first, so that a Restore after a failed give-back still reads
    // the pages again (they are then intact, and read the same).
    {
        const std::lock_guard<std::mutex> hold(shedLock_);
        shed_.emplace_back(first, last - first);
    }
    madvise(data_ + first, last - first, MADV_DONTNEED);
}

bool InputBytes::Restore() {
    std::vector<std::pair<std::size_t, std::size_t>> shed;
    {
        const std::lock_guard<std::mutex> hold(shedLock_);
        // Swapped out so that the lock is not held while the file is read.
        shed.swap(shed_);
    }
    if (shed.empty()) {
        return true;
    }
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat now {};
    // Device, inode, size and modification time must all match the first read; otherwise bytes of
    // another version would be mixed with the pages still in memory.
    bool same = fstat(fd, &now) == 0 && now.st_dev == read_.st_dev && now.st_ino == read_.st_ino &&
                now.st_size == read_.st_size && now.st_mtim.tv_sec == read_.st_mtim.tv_sec &&
                now.st_mtim.tv_nsec == read_.st_mtim.tv_nsec;
    for (const auto& [offset, length] : shed) {
        std::size_t got = 0;
        while (same && got < length) {
            // The file was read from its start, so an offset in the mapping is also the offset in
            // the file. An end of file here counts as a change.
            const ssize_t n =
                pread(fd, data_ + offset + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                same = false;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return same;
}

char* InputBytes::Room(std::size_t size) {
    Release();
    if (size == 0) {
        return nullptr;
    }
    // On a huge-page boundary and with huge pages where the kernel offers
    // them: the read faults the text in, and small pages cost it a fault
    // every 4 KiB.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // The extra huge page leaves room to move the start up to a boundary. For 5 MiB, 7 MiB are
    // mapped; if the block begins 1 MiB past a boundary, the start moves up by 1 MiB and 5 MiB
    // still fit behind it.
    const std::size_t whole = size < kHugePage ? size : size + kHugePage;
    void* block = mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    auto* start = static_cast<char*>(block);
    if (whole != size) {
        const auto at = reinterpret_cast<std::uintptr_t>(start);
        auto* aligned = reinterpret_cast<char*>((at + kHugePage - 1) & ~(kHugePage - 1));
        if (aligned != start) {
            munmap(start, static_cast<std::size_t>(aligned - start));
        }
        char* const end = start + whole;
        if (end != aligned + size) {
            munmap(aligned + size, static_cast<std::size_t>(end - (aligned + size)));
        }
        start = aligned;
        madvise(start, size, MADV_HUGEPAGE);
    }
    data_ = start;
    // size_ stays 0 until Keep, so Shed refuses every range before the read is complete.
    mapped_ = size;
    return data_;
}

// size_ may end up below mapped_ when the file shrank, which is why Release unmaps by mapped_.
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

// Empty both for a regular file and for a path that stat cannot reach, so an empty answer does not
// prove that the file exists.
std::string NotRegularReason(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return "";
    }
    return KindReason(info.st_mode);
}

// Compares device and inode instead of the text of the paths, so another spelling, a symbolic link
// or a hard link to an input is recognised too. An output that does not exist yet cannot be an
// input, and inputs with an empty path or a failing stat are passed over.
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
