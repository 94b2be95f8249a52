#include "format/byte_buffer.h"

#include <algorithm>
#include <ostream>

#include "format/object_header.h"

namespace format {

void ByteBuffer::Grow(std::size_t bytes) {
    // Doubling: a record of a few megabytes takes a few dozen moves.
    const std::size_t wanted = std::max(size_ + bytes, std::max<std::size_t>(capacity_ * 2, 4096));
    std::unique_ptr<char[]> grown(new char[wanted]);
    if (size_ != 0) {
        std::memcpy(grown.get(), data_.get(), size_);
    }
    data_ = std::move(grown);
    capacity_ = wanted;
}

void ByteBuffer::WriteTo(std::ostream& out) const {
    if (size_ != 0) {
        out.write(data_.get(), static_cast<std::streamsize>(size_));
    }
}

void WriteString(ByteBuffer& out, const char* text) {
    WriteString(out, text, text ? std::strlen(text) : 0);
}

void WriteString(ByteBuffer& out, const char* text, std::size_t length) {
    out.PutUInt32(static_cast<std::uint32_t>(length + 1));
    out.Reserve(length + 1);
    if (length > 0) {
        out.Put(text, length);
    }
    out.Put("", 1);
}

void WriteObjectHeader(ByteBuffer& out, std::int32_t kind, std::int32_t version, const char* name) {
    WriteInt32(out, kind);
    WriteString(out, kVersionMarker);
    WriteInt32(out, version);
    WriteString(out, name);
}

}  // namespace format
