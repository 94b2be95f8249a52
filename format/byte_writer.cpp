/*
 * Writes little-endian values, counted strings and chunk headers to a stream. The writers end in
 * PutBytes, which reports failure through the stream's state, so callers check the stream once at
 * the end. Sizes not yet known are written as 0 and filled in by SizeField::Patch, which needs a
 * stream that can seek.
 */
#include "format/byte_writer.h"

#include <cstring>
#include <ostream>

namespace format {

namespace {

// As out.write, straight into the stream's buffer: records are written a few
// bytes at a time, and the guard object write sets up for each call costs
// more than the copy. A stream already failed takes nothing more.
void PutBytes(std::ostream& out, const char* bytes, std::streamsize count) {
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
    // Shifts make the order independent of the machine: 0x12345678 goes out as 78 56 34 12.
    const char bytes[4] = {
        static_cast<char>(value & 0xFFu), static_cast<char>((value >> 8) & 0xFFu),
        static_cast<char>((value >> 16) & 0xFFu), static_cast<char>((value >> 24) & 0xFFu)};
    PutBytes(out, bytes, 4);
}

void WriteInt32(std::ostream& out, std::int32_t value) {
    WriteUInt32(out, static_cast<std::uint32_t>(value));
}

void WriteUInt16(std::ostream& out, std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFFu),
                           static_cast<char>((value >> 8) & 0xFFu)};
    PutBytes(out, bytes, 2);
}

void WriteInt16(std::ostream& out, std::int16_t value) {
    WriteUInt16(out, static_cast<std::uint16_t>(value));
}

void WriteFloat(std::ostream& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt32(out, bits);
}

void WriteByte(std::ostream& out, std::uint8_t value) {
    const char byte = static_cast<char>(value);
    PutBytes(out, &byte, 1);
}

void WriteString(std::ostream& out, const char* text) {
    WriteString(out, text, text ? std::strlen(text) : 0);
}

void WriteString(std::ostream& out, const char* text, std::size_t length) {
    // The count includes the NUL: "abc" is written as 4 and four bytes, a null or empty text as 1
    // and a single NUL.
    WriteUInt32(out, static_cast<std::uint32_t>(length + 1));
    if (length > 0) {
        PutBytes(out, text, static_cast<std::streamsize>(length));
    }
    PutBytes(out, "", 1);
}

SizeField::SizeField(std::ostream& out) : out_(out) {
    placeholder_ = out_.tellp();
    WriteUInt32(out_, 0);
    start_ = out_.tellp();
}

// Leaves out of the size whatever was written since the field.
void SizeField::StartCounting() { start_ = out_.tellp(); }

// With the field at 100, counting from 104 and the end at 150, 46 is written at 100. The stream
// then returns to 150, or the next write would overwrite the content.
void SizeField::Patch() {
    const std::streamoff end = out_.tellp();
    out_.seekp(placeholder_);
    WriteUInt32(out_, static_cast<std::uint32_t>(end - start_));
    out_.seekp(end);
}

// size_ is constructed first, which puts the size field ahead of code and tag. With the tag "ab"
// those take 4 + 7 = 11 bytes, so a body of 20 gives 31 when the header counts and 20 when not.
ChunkFrame::ChunkFrame(std::ostream& out, const ChunkId& chunk, bool countsHeader) : size_(out) {
    WriteUInt32(out, chunk.code);
    WriteString(out, chunk.tag);
    if (!countsHeader) {
        size_.StartCounting();
    }
}

}  // namespace format
