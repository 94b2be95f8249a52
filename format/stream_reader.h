// Reading the binary primitives of model files from a stream, for the readers
// that take a std::istream (the model merge, support::String). A stream may
// be unseekable; the reads then check each byte as it comes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace format {

// The longest string a stream reader takes unless told otherwise.
constexpr std::uint32_t kDefaultStringLimit = 1u << 20;

// Bytes from the read position to the end, or -1 when the stream cannot tell
// (it is not seekable). The read position stays where it was.
long long RemainingBytes(std::istream& in);

// Each read gives false when the stream ends early; value is then unchanged.
bool ReadUInt32(std::istream& in, std::uint32_t& value);
bool ReadInt32(std::istream& in, std::int32_t& value);
bool ReadFloat(std::istream& in, float& value);

// A string field's count bytes as the file holds them (text, NUL and anything
// after it); empty for a count of 0. False, with bytes empty, when the stream
// ends early or the count is above limit or too large for an int-sized
// buffer; a count past the stream's end also sets failbit. Never allocates
// more than the stream still holds.
bool ReadStringBytes(std::istream& in, std::uint32_t limit, std::vector<char>& bytes);

// The same, as the text up to the first NUL.
bool ReadString(std::istream& in, std::uint32_t limit, std::string& text);

}  // namespace format
