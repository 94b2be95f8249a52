/*
 * Moves a record's kind, version and name between memory and a stream as one ObjectHeader.
 * ReadHeader fills a local header first and copies its fields only once the whole read has
 * succeeded, so a record is never half updated.
 */
#include <istream>
#include <ostream>

#include "support/named_record.h"
#include "format/object_header.h"

namespace support {

NamedRecord::NamedRecord(const char* recordName, std::int32_t recordKind,
                         std::int32_t recordVersion)
    : name(recordName), kind(recordKind), version(recordVersion) {}

NamedRecord::~NamedRecord() = default;

bool NamedRecord::Query() const { return false; }

bool NamedRecord::ReadHeader(std::istream& in, std::uint32_t limit) {
    format::ObjectHeader header;
    if (!header.Read(in, limit)) {
        return false;
    }
    kind = header.kind;
    version = header.version;
    name = header.name;
    return true;
}

void NamedRecord::WriteHeader(std::ostream& out) const {
    format::WriteObjectHeader(out, kind, version, name.data());
}

}  // namespace support
