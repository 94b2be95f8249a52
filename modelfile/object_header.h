// The binary primitives of model files and the header that starts every
// record: little-endian 32-bit integers, IEEE single floats, strings as a
// count (length + 1), the text and its NUL. Nothing is aligned.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "host/host.h"

namespace modelfile {

void WriteUInt32(std::ostream& out, std::uint32_t value);
void WriteInt32(std::ostream& out, std::int32_t value);
void WriteInt16(std::ostream& out, std::int16_t value);
void WriteUInt16(std::ostream& out, std::uint16_t value);
void WriteFloat(std::ostream& out, float value);
void WriteByte(std::ostream& out, std::uint8_t value);
void WritePoint3(std::ostream& out, const host::Point3& p);
// count = length + 1, the text, its NUL.
void WriteString(std::ostream& out, const char* text);

// Readers report false when the stream ends early.
bool ReadUInt32(std::istream& in, std::uint32_t& value);
bool ReadInt32(std::istream& in, std::int32_t& value);
bool ReadFloat(std::istream& in, float& value);

// Writes a 0 size placeholder now and the size of what followed at Patch();
// the size counts the bytes from just after the mark to the patch point.
class SizeField {
public:
    // Writes the placeholder at the stream's position.
    explicit SizeField(std::ostream& out);
    // Starts counting from here (just after a header or tag).
    void StartCounting();
    // Writes the size at the placeholder and returns to the end.
    void Patch();

private:
    std::ostream& out_;
    std::streamoff placeholder_ = 0;
    std::streamoff start_ = 0;
};

// Every record's header: kind, the marker "Version", the version and the name.
struct ObjectHeader {
    std::int32_t kind = 0;
    std::int32_t version = 1;
    host::CStr name;

    void Write(std::ostream& out) const;
    // A first string other than "Version" is the name of a record in the older
    // form without marker; its version is then 0. False when the stream ends
    // early or a count is past limit.
    bool Read(std::istream& in, std::uint32_t limit = 1u << 20);
};

}  // namespace modelfile
