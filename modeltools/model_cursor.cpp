/*
 * Reads strings and record headers for the typed reader on top of the cursor's sticky failure.
 */
#include "modeltools/model_cursor.h"

#include "format/object_header.h"

namespace orvend {
namespace model_reading {

std::string Cursor::String() {
    format::StringField field;
    if (failed_ || bytes_.String(field) != format::StringRead::Read || field.count == 0) {
        Fail();
        return {};
    }
    // The count includes one closing byte: a count of 5 gives 4 characters.
    return std::string(field.bytes, field.count - 1);
}

void Cursor::Header(std::int32_t& kind, std::string& name) {
    kind = I32();
    std::string first = String();
    // Without the marker, this string is already the name.
    if (first != format::kVersionMarker) {
        name = std::move(first);
        return;
    }
    I32();  // version
    name = String();
}

}  // namespace model_reading
}  // namespace orvend
