// The input files of the commands: read whole but never past the size they
// had when opened, and never confused with the output a command writes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "scenereaders/scenereaders.h"

namespace orvend {

// The most an input file may hold: far past any scene or model file, short
// of what would starve the machine.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t{1} << 30;

// Why reading an input failed.
enum class ReadFailure {
    None,
    Open,        // it could not be opened (error: the system's reason)
    NotRegular,  // a folder, a device, a FIFO or a socket ("is a device", ...)
    TooLarge,    // past kMaxInputBytes
    Read,        // a read failed (error: the system's reason)
};

// The bytes of the regular file at path, at most as many as it held when it
// was opened (a file that grows meanwhile is cut there). A FIFO is opened
// without waiting for a writer and refused before anything is read.
ReadFailure ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// A file's bytes in a mapping of their own, which goes back to the system
// whole when the holder goes. A scene's text is the largest block a run
// reads; in the heap, its pages would stay with the process once freed and
// add to the peak of the steps after the read.
class InputBytes : public scenereaders::TextPages {
public:
    InputBytes() = default;
    ~InputBytes() override;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    std::string_view View() const { return {data_, size_}; }
    // Gives the bytes back now.
    void Release();

    // For the read: the file as opened, room for size bytes (null when none
    // could be mapped), then how many came.
    void Opened(const std::string& path, const struct stat& info);
    char* Room(std::size_t size);
    void Keep(std::size_t got);

    // The whole pages within [from, to) go back to the system, to be read
    // from the file again by Restore.
    void Shed(const char* from, const char* to) override;
    // Reads every shed page again, from the same file unchanged since it was
    // read (same file, size and time of change); false otherwise.
    bool Restore() override;

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    std::string path_;
    struct stat read_ {};
    std::mutex shedLock_;
    std::vector<std::pair<std::size_t, std::size_t>> shed_;
};

// The same read into bytes of their own mapping.
ReadFailure ReadWholeFile(const std::string& path, InputBytes& bytes, std::string& error);

// Empty when path is missing or a regular file (or a link to one); else what
// it is ("is a folder", "is a device", "is a FIFO", "is not a regular file").
std::string NotRegularReason(const std::string& path);

// An input a command reads, named as its messages name it: "the scene", "the
// settings store", "the catalog", "the list", "the input".
struct NamedInput {
    std::string role;
    std::string path;
};

// Reports "OUTPUT is ROLE PATH: choose another KIND" and returns true when
// output is the same file (device and inode) as one of inputs. A missing
// output or input is none of them.
bool OutputIsAnInput(const std::string& output, const std::vector<NamedInput>& inputs,
                     const char* kind = "output");

}  // namespace orvend
