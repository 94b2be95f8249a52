// NamedRecord: the base of groups, face sets and material records.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "host/host.h"

namespace support {

// The base of groups, face sets and material records: a name, a kind code and
// a version, which travel as the record's ObjectHeader.
class NamedRecord {
public:
    NamedRecord() = default;
    NamedRecord(const char* recordName, std::int32_t recordKind, std::int32_t recordVersion = 1);
    virtual ~NamedRecord();
    NamedRecord(const NamedRecord&) = default;
    NamedRecord& operator=(const NamedRecord&) = default;

    // Kept for the engine side of the record; every record here answers false.
    virtual bool Query() const;
    // Reads an ObjectHeader into kind, version and name. False when the stream
    // ends early or a string count is past limit; the fields then stay as
    // they were.
    virtual bool ReadHeader(std::istream& in, std::uint32_t limit = 1u << 20);
    // Writes kind, version and name as an ObjectHeader.
    virtual void WriteHeader(std::ostream& out) const;

    host::CStr name = "NONE";
    std::int32_t kind = 0;
    std::int32_t version = 1;
};

}  // namespace support
