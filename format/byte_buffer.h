// A record built in memory before it goes to a stream in one write: the same
// little-endian primitives as byte_writer.h, appended to a growing buffer,
// and size fields patched in place instead of by seeking the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>

namespace format {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Room for bytes more without a move.
    void Reserve(std::size_t bytes) {
        if (capacity_ - size_ < bytes) {
            Grow(bytes);
        }
    }
    void Put(const void* bytes, std::size_t count) {
        Reserve(count);
        std::memcpy(data_.get() + size_, bytes, count);
        size_ += count;
    }
    void PutUInt32(std::uint32_t value) {
        Reserve(4);
        StoreUInt32(data_.get() + size_, value);
        size_ += 4;
    }
    void PutUInt16(std::uint16_t value) {
        Reserve(2);
        StoreUInt16(data_.get() + size_, value);
        size_ += 2;
    }
    void PutFloat(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        PutUInt32(bits);
    }

    // count more bytes, to be filled through the pointer returned (with the
    // Store functions below): a run of fixed-size items checks the room
    // once instead of at every field.
    char* Append(std::size_t count) {
        Reserve(count);
        char* at = data_.get() + size_;
        size_ += count;
        return at;
    }

    // The primitives' bytes at a place Append gave.
    static void StoreUInt32(char* at, std::uint32_t value) {
        at[0] = static_cast<char>(value & 0xFFu);
        at[1] = static_cast<char>((value >> 8) & 0xFFu);
        at[2] = static_cast<char>((value >> 16) & 0xFFu);
        at[3] = static_cast<char>((value >> 24) & 0xFFu);
    }
    static void StoreUInt16(char* at, std::uint16_t value) {
        at[0] = static_cast<char>(value & 0xFFu);
        at[1] = static_cast<char>((value >> 8) & 0xFFu);
    }
    static void StoreFloat(char* at, float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        StoreUInt32(at, bits);
    }

    std::size_t Size() const { return size_; }
    // Forgets the bytes and keeps the room.
    void Clear() { size_ = 0; }
    const char* Data() const { return data_.get(); }

    // Overwrites the four bytes at offset (written before) with value.
    void PatchUInt32(std::size_t offset, std::uint32_t value) {
        StoreUInt32(data_.get() + offset, value);
    }

    // All of it to out in one write.
    void WriteTo(std::ostream& out) const;

private:
    void Grow(std::size_t bytes);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The primitives of byte_writer.h, for a buffer.
inline void WriteUInt32(ByteBuffer& out, std::uint32_t value) { out.PutUInt32(value); }
inline void WriteInt32(ByteBuffer& out, std::int32_t value) {
    out.PutUInt32(static_cast<std::uint32_t>(value));
}
inline void WriteUInt16(ByteBuffer& out, std::uint16_t value) { out.PutUInt16(value); }
inline void WriteFloat(ByteBuffer& out, float value) { out.PutFloat(value); }
// count = length + 1, the text, its NUL. text may be null (the empty text).
void WriteString(ByteBuffer& out, const char* text);
void WriteString(ByteBuffer& out, const char* text, std::size_t length);

// The header of object_header.h: kind, marker, version, name.
void WriteObjectHeader(ByteBuffer& out, std::int32_t kind, std::int32_t version, const char* name);

// A size field in a buffer: a 0 placeholder now, and at Patch() the number of
// bytes from the counting mark to the end of the buffer.
class BufferSizeField {
public:
    explicit BufferSizeField(ByteBuffer& out)
        : out_(out), placeholder_(out.Size()), start_(out.Size() + 4) {
        out.PutUInt32(0);
    }
    void StartCounting() { start_ = out_.Size(); }
    void Patch() {
        out_.PatchUInt32(placeholder_, static_cast<std::uint32_t>(out_.Size() - start_));
    }

private:
    ByteBuffer& out_;
    std::size_t placeholder_;
    std::size_t start_;
};

}  // namespace format
