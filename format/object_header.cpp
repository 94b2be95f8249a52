/*
 * Writes and reads a record's header. Both writers go through one helper, so their bytes agree;
 * the reader tells the two forms apart by the first string after the kind.
 */
#include "format/object_header.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "format/byte_writer.h"

namespace format {

namespace {

void WriteFields(std::ostream& out, std::int32_t kind, std::int32_t version, const char* name,
                 std::size_t nameLength) {
    WriteInt32(out, kind);
    WriteString(out, kVersionMarker);
    WriteInt32(out, version);
    WriteString(out, name, nameLength);
}

}  // namespace

void WriteObjectHeader(std::ostream& out, std::int32_t kind, std::int32_t version,
                       const char* name) {
    // strlen must not see a null name, which is written as the empty text.
    WriteFields(out, kind, version, name, name ? std::strlen(name) : 0);
}

void ObjectHeader::Write(std::ostream& out) const {
    WriteFields(out, kind, version, name.data(), name.size());
}

bool ObjectHeader::Read(std::istream& in, std::uint32_t limit) {
    if (!ReadInt32(in, kind)) {
        return false;
    }
    std::string first;
    if (!ReadString(in, limit, first)) {
        return false;
    }
    // Without the marker this string is already the name, and the stream now stands behind the
    // header.
    if (first != kVersionMarker) {
        version = 0;
        name = std::move(first);
        return true;
    }
    std::string text;
    if (!ReadInt32(in, version) || !ReadString(in, limit, text)) {
        return false;
    }
    name = std::move(text);
    return true;
}

}  // namespace format
