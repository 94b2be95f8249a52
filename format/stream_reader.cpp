/*
 * Builds the typed reads on one another: integers and floats come from the four-byte read, strings
 * from a count and that many bytes. The measured rest of the stream decides whether a string's
 * buffer is sized at once or grown in steps.
 */
#include "format/stream_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <istream>

namespace format {

long long RemainingBytes(std::istream& in) {
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) {
        return -1;
    }
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    // A failed seek or tell leaves error bits that would make the seek back fail too, so they are
    // cleared first.
    in.clear();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in) {
        in.clear();
        in.seekg(here);
        return -1;
    }
    return static_cast<long long>(end - here);
}

bool ReadUInt32(std::istream& in, std::uint32_t& value) {
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) {
        return false;
    }
    // Assembled by shifts, so the host's byte order does not matter: 01 02 00 00 gives 1 + 2 * 256
    // = 513.
    value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
            (static_cast<std::uint32_t>(bytes[2]) << 16) |
            (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

bool ReadInt32(std::istream& in, std::int32_t& value) {
    std::uint32_t bits = 0;
    if (!ReadUInt32(in, bits)) {
        return false;
    }
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool ReadFloat(std::istream& in, float& value) {
    std::uint32_t bits = 0;
    if (!ReadUInt32(in, bits)) {
        return false;
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ReadStringBytes(std::istream& in, std::uint32_t limit, std::vector<char>& bytes) {
    bytes.clear();
    std::uint32_t n = 0;
    if (!ReadUInt32(in, n)) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    // Room for a NUL behind n bytes must still fit an int capacity.
    if (n > limit || n > static_cast<std::uint32_t>(INT_MAX - 1)) {
        return false;
    }

    // Never allocate more than the stream still holds: a damaged count must
    // not cost a buffer the file cannot fill.
    const long long remaining = RemainingBytes(in);
    if (remaining >= 0) {
        // A count equal to the rest still passes: the string may end the file.
        if (static_cast<long long>(n) > remaining) {
            in.setstate(std::ios::failbit);
            return false;
        }
        bytes.resize(n);
        in.read(bytes.data(), n);
        if (in.gcount() != static_cast<std::streamsize>(n)) {
            bytes.clear();
            return false;
        }
        return true;
    }
    // Unseekable: grow only as bytes actually arrive.
    constexpr std::uint32_t kChunk = 64u * 1024u;
    // A count of 100000 takes 65536 bytes, then 34464; a short step drops what came before it.
    while (bytes.size() < n) {
        const std::size_t take = std::min<std::size_t>(kChunk, n - bytes.size());
        const std::size_t at = bytes.size();
        bytes.resize(at + take);
        in.read(bytes.data() + at, static_cast<std::streamsize>(take));
        if (in.gcount() != static_cast<std::streamsize>(take)) {
            bytes.clear();
            return false;
        }
    }
    return true;
}

bool ReadString(std::istream& in, std::uint32_t limit, std::string& text) {
    std::vector<char> bytes;
    if (!ReadStringBytes(in, limit, bytes)) {
        return false;
    }
    // Without a NUL, find gives the end and all the bytes become the text.
    const auto nul = std::find(bytes.begin(), bytes.end(), '\0');
    text.assign(bytes.begin(), nul);
    return true;
}

}  // namespace format
