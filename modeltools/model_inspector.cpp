/*
 * Routes a file's bytes to an inspector run by comparing the text of the start tag with a small
 * table, while ModelInspector does the inspecting itself, a fresh one for each call.
 */
#include "modeltools/model_inspector.h"

#include "format/byte_reader.h"
#include "format/map_format.h"
#include "modeltools/inspect_session.h"

namespace orvend {

namespace {

using inspection::ModelInspector;

// The start tag's text as the count gives it, or "" when it cannot be read.
std::string PeekStartTag(const std::string& bytes) {
    format::ByteReader reader(bytes);
    format::StringField field;
    if (reader.String(field) != format::StringRead::Read || field.count == 0) return {};
    // The count takes in one byte past the text, which is left off so that the tag can equal the
    // table's plain strings. A count of 0 has to be turned away before this, as count - 1 would
    // not give a usable length.
    return std::string(field.bytes, field.count - 1);
}

struct FormatReader {
    const char* startTag;
    InspectionResult (*inspect)(const std::string& bytes, bool full);
};

const FormatReader kFormatReaders[] = {
    {format::kModelStartTag, InspectModel},
    {format::kMapStartTag, InspectMap},
};

}  // namespace

const char* InspectedKindName(InspectedKind kind) {
    switch (kind) {
        case InspectedKind::Empty: return "empty";
        case InspectedKind::Qob: return "qob";
        case InspectedKind::Rob: return "rob";
        case InspectedKind::Map: return "map";
        case InspectedKind::Unknown: break;
    }
    return "unknown";
}

InspectionResult InspectModel(const std::string& bytes, bool full) {
    return ModelInspector(bytes, full).Run();
}

InspectionResult InspectMap(const std::string& bytes, bool full) {
    return ModelInspector(bytes, full, true).Run();
}

InspectionResult InspectFile(const std::string& bytes, bool full) {
    const std::string tag = PeekStartTag(bytes);
    for (const FormatReader& reader : kFormatReaders) {
        if (tag == reader.startTag) return reader.inspect(bytes, full);
    }
    return InspectModel(bytes, full);
}

}  // namespace orvend
