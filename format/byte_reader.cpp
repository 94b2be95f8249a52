/*
 * Decodes values from bytes in memory by checking Left() first, then assembling the value and
 * moving the offset. I32 and F32 go through U32 and inherit its check. The offset stays at or
 * below the size, which keeps the unsigned subtraction in Left() from wrapping.
 */
#include "format/byte_reader.h"

#include <cstring>

namespace format {

std::int64_t StringField::EarlyNul() const {
    const void* nul = count > 0 ? std::memchr(bytes, 0, count) : nullptr;
    if (nul == nullptr) return -1;
    const std::int64_t at = static_cast<const char*>(nul) - bytes;
    // With count 5, a NUL at 2 is early and returned; one at 4 is the terminator and gives -1.
    return at < static_cast<std::int64_t>(count) - 1 ? at : -1;
}

std::string StringField::Text() const {
    if (count == 0) return {};
    return std::string(bytes, EndsOnNul() ? count - 1 : count);
}

bool ByteReader::U8(std::uint8_t& value) {
    if (Left() < 1) return false;
    value = static_cast<std::uint8_t>(Byte(offset_));
    offset_ += 1;
    return true;
}

bool ByteReader::U16(std::uint16_t& value) {
    if (Left() < 2) return false;
    value = static_cast<std::uint16_t>(Byte(offset_) | (Byte(offset_ + 1) << 8));
    offset_ += 2;
    return true;
}

bool ByteReader::U32(std::uint32_t& value) {
    if (Left() < 4) return false;
    value = U32At(offset_);
    offset_ += 4;
    return true;
}

bool ByteReader::I32(std::int32_t& value) {
    std::uint32_t bits = 0;
    if (!U32(bits)) return false;
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool ByteReader::F32(float& value) {
    std::uint32_t bits = 0;
    if (!U32(bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

StringRead ByteReader::String(StringField& field) {
    if (!U32(field.count)) return StringRead::CountCutShort;
    // Set before the length check, so a field cut short still names its place; its bytes pointer
    // is not set then and must not be read.
    field.bytesOffset = offset_;
    if (field.count > Left()) return StringRead::BytesCutShort;
    field.bytes = data_ + offset_;
    offset_ += field.count;
    return StringRead::Read;
}

bool ByteReader::PeekU32(std::uint64_t ahead, std::uint32_t& value) const {
    if (Left() < ahead + 4) return false;
    value = U32At(offset_ + ahead);
    return true;
}

bool ByteReader::Skip(std::uint64_t count) {
    // Comparing with Left() instead of adding to the offset keeps a huge count from wrapping
    // round.
    if (count > Left()) return false;
    offset_ += count;
    return true;
}

bool ByteReader::Seek(std::uint64_t at) {
    // The end itself is allowed and leaves nothing to read.
    if (at > size_) return false;
    offset_ = at;
    return true;
}

}  // namespace format
