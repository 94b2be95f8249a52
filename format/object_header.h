// The header that starts every record of model and map files: the kind, the
// marker "Version", the version and the record's name. Readers also take the
// older form without marker (the kind, then the name), whose version is 0;
// the exporter never writes it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "format/model_format.h"
#include "format/stream_reader.h"

namespace format {

constexpr const char* kVersionMarker = "Version";
constexpr std::uint64_t kVersionMarkerLength = 7;

// The bytes of a header with a name of nameLength: kind, marker, version, name.
constexpr std::uint64_t HeaderBytes(std::uint64_t nameLength) {
    return kU32Bytes + StringBytes(kVersionMarkerLength) + kU32Bytes + StringBytes(nameLength);
}

struct ObjectHeader {
    std::int32_t kind = 0;
    std::int32_t version = 1;
    std::string name;

    // Always in the marker form.
    void Write(std::ostream& out) const;
    // False when the stream ends early or a count is past limit; the fields
    // read before the fault keep their new values.
    bool Read(std::istream& in, std::uint32_t limit = kDefaultStringLimit);
};

// The bytes of ObjectHeader{kind, version, name}.Write(out), without a copy
// of the name.
void WriteObjectHeader(std::ostream& out, std::int32_t kind, std::int32_t version,
                       const char* name);

}  // namespace format
