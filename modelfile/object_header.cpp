/*
 * Writes and reads the primitives that model records are made of, with integers and floats as
 * little-endian bytes whatever the host's byte order. The multi-byte writers narrow down to
 * WriteUInt32 or WriteUInt16, and these, like the byte and string writers, go through PutBytes, so
 * errors show up only in the stream's state. The readers return false instead and leave their
 * argument alone. SizeField reserves a size before a record's body and fills it in afterwards, and
 * ObjectHeader builds its own layout from these pieces.
 */
#include "modelfile/object_header.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "support/support.h"

namespace modelfile {

namespace {

// As out.write, straight into the stream's buffer: records are written a few
// bytes at a time, and the guard object write sets up for each call costs
// more than the copy. A stream already failed takes nothing more.
void PutBytes(std::ostream& out, const char* bytes, std::streamsize count) {
    // Errors set the same state bits as out.write would, so callers can test the stream once after
    // many writes.
    if (!out.good()) {
        out.setstate(std::ios::failbit);
        return;
    }
    std::streambuf* buffer = out.rdbuf();
    if (buffer == nullptr || buffer->sputn(bytes, count) != count) {
        out.setstate(std::ios::badbit);
    }
}

}  // namespace

void WriteUInt32(std::ostream& out, std::uint32_t value) {
    // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
    const char bytes[4] = {static_cast<char>(value & 0xFFu), static_cast<char>((value >> 8) & 0xFFu),
                           static_cast<char>((value >> 16) & 0xFFu),
                           static_cast<char>((value >> 24) & 0xFFu)};
    PutBytes(out, bytes, 4);
}

void WriteInt32(std::ostream& out, std::int32_t value) {
    WriteUInt32(out, static_cast<std::uint32_t>(value));
}

void WriteUInt16(std::ostream& out, std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFFu), static_cast<char>((value >> 8) & 0xFFu)};
    PutBytes(out, bytes, 2);
}

void WriteInt16(std::ostream& out, std::int16_t value) {
    WriteUInt16(out, static_cast<std::uint16_t>(value));
}

void WriteFloat(std::ostream& out, float value) {
    std::uint32_t bits = 0;
    // Copies the bit pattern rather than converting the value, so 1.0f becomes 0x3F800000, and
    // negative zero and NaN bits are kept.
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt32(out, bits);
}

void WriteByte(std::ostream& out, std::uint8_t value) {
    const char byte = static_cast<char>(value);
    PutBytes(out, &byte, 1);
}

void WritePoint3(std::ostream& out, const host::Point3& p) {
    WriteFloat(out, p.x);
    WriteFloat(out, p.y);
    WriteFloat(out, p.z);
}

void WriteString(std::ostream& out, const char* text) {
    const std::size_t length = text ? std::strlen(text) : 0;
    // The stored length counts the closing zero: "ab" gives 3, then a, b and 0. A null text is
    // written like an empty one, as length 1 and the zero byte.
    WriteUInt32(out, static_cast<std::uint32_t>(length + 1));
    if (length > 0) {
        PutBytes(out, text, static_cast<std::streamsize>(length));
    }
    PutBytes(out, "", 1);
}

bool ReadUInt32(std::istream& in, std::uint32_t& value) {
    // Unsigned, since a signed char of 0x80 or more would spread its sign over the higher bytes
    // when widened.
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) {
        return false;
    }
    value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
            (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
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

// Writes a zero to hold the place and counts from just behind it. The stream must be able to seek,
// and must outlive this object, which keeps a reference to it.
SizeField::SizeField(std::ostream& out) : out_(out) {
    placeholder_ = out_.tellp();
    WriteUInt32(out_, 0);
    start_ = out_.tellp();
}

void SizeField::StartCounting() { start_ = out_.tellp(); }

// With the placeholder at 10, counting from 14 and the end at 34, this writes 20 at 10 and returns
// to 34, so later writes carry on behind the body. Call it when the last counted byte is out.
void SizeField::Patch() {
    const std::streamoff end = out_.tellp();
    out_.seekp(placeholder_);
    WriteUInt32(out_, static_cast<std::uint32_t>(end - start_));
    out_.seekp(end);
}

void ObjectHeader::Write(std::ostream& out) const {
    WriteInt32(out, kind);
    WriteString(out, "Version");
    WriteInt32(out, version);
    WriteString(out, name.data());
}

bool ObjectHeader::Read(std::istream& in, std::uint32_t limit) {
    if (!ReadInt32(in, kind)) {
        return false;
    }
    support::String first;
    if (!first.Read(in, limit)) {
        return false;
    }
    // Without the marker, the string just read is already the name and no version follows. On a
    // failed read, name keeps its old value, though kind and version may have changed.
    if (first != "Version") {
        version = 0;
        name = first.Text();
        return true;
    }
    support::String text;
    if (!ReadInt32(in, version) || !text.Read(in, limit)) {
        return false;
    }
    name = text.Text();
    return true;
}

}  // namespace modelfile
