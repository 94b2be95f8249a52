// Little-endian reads over a file's bytes in memory, for the readers that
// take the whole file (the inspector, the typed model reader). Every read
// checks that its bytes are there: when they are not, it returns false and
// the reader stays where it was, so nothing is ever read outside the bytes.
// The reader knows its offset, which the callers use to name the place of a
// fault.
#pragma once

#include <cstdint>
#include <string>

namespace format {

// A string field as it lies in the bytes: its count, then count bytes that
// hold the text and its NUL when the field is well formed.
struct StringField {
    std::uint64_t bytesOffset = 0;  // of the byte after the count
    std::uint32_t count = 0;
    const char* bytes = nullptr;  // count bytes

    bool EndsOnNul() const { return count > 0 && bytes[count - 1] == '\0'; }
    // The place, from bytesOffset, of a NUL before the last byte; -1 when
    // there is none.
    std::int64_t EarlyNul() const;
    // The text: the bytes without a final NUL.
    std::string Text() const;
};

enum class StringRead {
    Read,           // count and bytes read
    CountCutShort,  // fewer than 4 bytes left; the reader has not moved
    BytesCutShort,  // the count was read (it is in the field) but its bytes are not all there;
                    // the reader stands just after the count
};

class ByteReader {
public:
    // bytes must outlive the reader.
    explicit ByteReader(const std::string& bytes) : data_(bytes.data()), size_(bytes.size()) {}
    ByteReader(const char* data, std::size_t size) : data_(data), size_(size) {}

    std::uint64_t Offset() const { return offset_; }
    std::uint64_t Size() const { return size_; }
    std::uint64_t Left() const { return size_ - offset_; }

    bool U8(std::uint8_t& value);
    bool U16(std::uint16_t& value);
    bool U32(std::uint32_t& value);
    bool I32(std::int32_t& value);
    bool F32(float& value);
    StringRead String(StringField& field);

    // The u32 ahead bytes past the offset, without moving; false when its
    // bytes are not there.
    bool PeekU32(std::uint64_t ahead, std::uint32_t& value) const;
    // Moves past count bytes; false, not moving, when fewer are left.
    bool Skip(std::uint64_t count);
    // Moves to at; false, not moving, when at is past the end.
    bool Seek(std::uint64_t at);
    // Whether count entries of each bytes fit in what is left. count is a
    // 32-bit field and each a record size, so the product cannot overflow.
    bool Fits(std::uint64_t count, std::uint64_t each) const { return count * each <= Left(); }

private:
    std::uint32_t Byte(std::uint64_t at) const { return static_cast<unsigned char>(data_[at]); }
    std::uint32_t U32At(std::uint64_t at) const {
        return Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) | (Byte(at + 3) << 24);
    }

    const char* data_;
    std::uint64_t size_;
    std::uint64_t offset_ = 0;
};

}  // namespace format
