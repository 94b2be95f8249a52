// The PLY header against the file's size. The importer's PLY reader reads a
// header without end_header forever, and takes a body too short for the
// header's counts as far as its triangulation, which asserts; both are cheap
// to see here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "scenereaders/scenereaders.h"

namespace scenereaders {

namespace {

constexpr std::size_t kLongestLine = std::size_t(1) << 16;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > kNoLimit / a) return kNoLimit;
    return a * b;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > kNoLimit - a ? kNoLimit : a + b;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Bytes of a binary value of the type; 0 for a type the format does not name.
std::uint64_t BinarySize(std::string_view type) {
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
    if (type == "int" || type == "uint" || type == "float" || type == "int32" || type == "uint32" ||
        type == "float32") {
        return 4;
    }
    if (type == "double" || type == "float64") return 8;
    return 0;
}

bool ParseCount(std::string_view text, std::uint64_t& count) {
    if (text.empty()) return false;
    count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        count = SaturatingAdd(SaturatingMultiply(count, 10), static_cast<std::uint64_t>(c - '0'));
    }
    return true;
}

std::string CountedName(std::uint64_t count, const std::string& element) {
    const std::string number = std::to_string(count);
    if (element == "vertex") return number + (count == 1 ? " vertex" : " vertices");
    if (element == "face") return number + (count == 1 ? " face" : " faces");
    return number + " of the element \"" + element + "\"";
}

struct Element {
    std::string name;
    std::uint64_t count = 0;
    // The smallest record: every value at its shortest, every list empty.
    std::uint64_t smallestRecord = 0;
};

}  // namespace

bool CheckPlyHeader(const std::string& path, std::string& error) {
    // Non-blocking: a FIFO must not stall us here; such files are the
    // importer's to refuse.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return true;
    }
    const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);

    // The header, line by line, read until end_header or the end of the file.
    std::string pending;
    std::uint64_t offset = 0;  // of pending's first byte
    std::size_t start = 0;     // of the next line in pending
    bool ended = false;
    bool checkedMagic = false;
    bool magicLine = true;  // the first line is the magic's
    bool binary = false;
    bool known = true;  // every line understood, so the minimum can be trusted
    std::vector<Element> elements;
    std::uint64_t bodyStart = 0;
    char buffer[1 << 14];
    bool atEnd = false;
    bool skipping = false;  // inside a line too long to keep
    while (!ended) {
        std::size_t newline = pending.find('\n', start);
        if (!checkedMagic && (pending.size() >= 3 || atEnd)) {
            // The reader's test: "ply" in any case at the start.
            checkedMagic = true;
            const bool magic = pending.size() >= 3 && (pending[0] == 'p' || pending[0] == 'P') &&
                               (pending[1] == 'l' || pending[1] == 'L') &&
                               (pending[2] == 'y' || pending[2] == 'Y');
            if (!magic) {
                close(fd);
                return true;
            }
        }
        if (newline == std::string::npos && pending.size() - start > kLongestLine) {
            // No header line is this long: drop it, keep looking for the end.
            known = false;
            skipping = true;
            start = pending.size();
        }
        if (newline == std::string::npos && !atEnd) {
            offset += start;
            pending.erase(0, start);
            start = 0;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                close(fd);
                return true;  // unreadable: the importer says so
            }
            if (n == 0) atEnd = true;
            pending.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (newline == std::string::npos) {
            if (start == pending.size()) break;
            newline = pending.size();  // a last line without its line end
        }
        const std::size_t next = std::min(newline + 1, pending.size());
        const std::string_view line(pending.data() + start, newline - start);
        start = next;
        if (skipping) {
            skipping = false;
            magicLine = false;
            continue;
        }
        const std::vector<std::string_view> words = Words(line);
        const std::uint64_t lineEnd = offset + next;
        if (magicLine) {
            magicLine = false;
        } else if (!words.empty()) {
            const std::string_view keyword = words[0];
            if (keyword == "end_header") {
                ended = true;
                bodyStart = lineEnd;
            } else if (keyword == "format" && words.size() >= 2) {
                binary = words[1] != "ascii";
            } else if (keyword == "element" && words.size() >= 3) {
                Element element;
                element.name = std::string(words[1]);
                known = ParseCount(words[2], element.count) && known;
                elements.push_back(element);
            } else if (keyword == "property" && !elements.empty()) {
                // property TYPE NAME, property list COUNT_TYPE ITEM_TYPE NAME
                const bool list = words.size() >= 2 && words[1] == "list";
                const std::string_view type = words.size() >= 2 ? words[list ? 2 : 1] : "";
                const std::uint64_t size =
                    binary ? BinarySize(type) : 2;  // ASCII: a digit, a space
                if (size == 0 || words.size() < (list ? 5u : 3u)) known = false;
                elements.back().smallestRecord =
                    SaturatingAdd(elements.back().smallestRecord, size);
            } else if (keyword != "comment" && keyword != "obj_info") {
                known = false;
            }
        }
    }
    close(fd);

    if (!ended) {
        error = path + ": the PLY header never ends: there is no end_header line in its " +
                std::to_string(fileSize) + " bytes";
        return false;
    }
    if (!known) return true;
    const std::uint64_t body = fileSize > bodyStart ? fileSize - bodyStart : 0;
    std::uint64_t needed = 0;
    for (const Element& element : elements) {
        needed = SaturatingAdd(needed, SaturatingMultiply(element.count, element.smallestRecord));
        // ASCII text may end without the separator after its last value.
        const std::uint64_t least = binary || needed == 0 ? needed : needed - 1;
        if (least > body) {
            error = path + ": the PLY header promises " + CountedName(element.count, element.name) +
                    ", more than the " + std::to_string(body) + " bytes after it can hold";
            return false;
        }
    }
    return true;
}

}  // namespace scenereaders
