// Writing the binary primitives of model and map files to a stream:
// little-endian integers, IEEE single floats, strings as a count (length + 1),
// the text and its NUL, and size fields patched once what they count is
// written. Nothing is aligned. A stream that has failed takes nothing more.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "format/model_format.h"

namespace format {

void WriteUInt32(std::ostream& out, std::uint32_t value);
void WriteInt32(std::ostream& out, std::int32_t value);
void WriteInt16(std::ostream& out, std::int16_t value);
void WriteUInt16(std::ostream& out, std::uint16_t value);
void WriteFloat(std::ostream& out, float value);
void WriteByte(std::ostream& out, std::uint8_t value);
// count = length + 1, the text, its NUL. text may be null (the empty text).
void WriteString(std::ostream& out, const char* text);
// The same for length bytes of text, which may hold NULs of their own.
void WriteString(std::ostream& out, const char* text, std::size_t length);
inline void WriteString(std::ostream& out, const std::string& text) {
    WriteString(out, text.data(), text.size());
}

// x, y, z of any point type with float members of those names, to a stream
// or a ByteBuffer.
template <typename Out, typename Point>
void WritePoint3(Out& out, const Point& p) {
    WriteFloat(out, p.x);
    WriteFloat(out, p.y);
    WriteFloat(out, p.z);
}

// Each of values in order; values is any range of floats.
template <typename Out, typename Floats>
void WriteFloats(Out& out, const Floats& values) {
    for (const float v : values) WriteFloat(out, v);
}

// Writes a 0 size placeholder now and the size of what followed at Patch();
// the size counts the bytes from the counting mark to the patch point. out
// must be seekable and outlive the field.
class SizeField {
public:
    // Writes the placeholder at the stream's position; counting starts just
    // after it.
    explicit SizeField(std::ostream& out);
    // Starts counting from here (just after a header or tag).
    void StartCounting();
    // Writes the size at the placeholder and returns to the end. Once only.
    void Patch();

private:
    std::ostream& out_;
    std::streamoff placeholder_ = 0;
    std::streamoff start_ = 0;
};

// A framed record: its body size, then what record.WriteHeader(out) and
// record.WriteBody(out) write; the size counts the body.
template <typename Record>
void WriteFramedRecord(std::ostream& out, Record& record) {
    SizeField bodySize(out);
    record.WriteHeader(out);
    bodySize.StartCounting();
    record.WriteBody(out);
    bodySize.Patch();
}

// A chunk's frame: the size field, the code and the tag. The size counts the
// payload, from the end of the tag to Patch(), unless countsHeader (the MAP
// file's material chunk), when it counts the code and tag too.
class ChunkFrame {
public:
    ChunkFrame(std::ostream& out, const ChunkId& chunk, bool countsHeader = false);
    void Patch() { size_.Patch(); }

private:
    SizeField size_;
};

}  // namespace format
