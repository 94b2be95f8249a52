// The material list and its records.
#include "modeltools/inspect_session.h"

#include "format/model_format.h"

namespace orvend {
namespace inspection {

// Reads a chunk's material list into the JSON document, field by field in file order.
// ReadMaterialList hands ReadList two callbacks, one that stores the count in materialCount_ and
// one that reads a single record. ReadMaterial puts each value in the record as soon as it is read
// and returns false at the first failed read, so the values before it stay in the output. A kind
// or version mismatch does not stop the reading.
bool ModelInspector::ReadMaterial(Value& record, const std::string& where) {
    std::uint64_t at = 0;
    std::uint32_t bodySize = 0;
    Header header;
    if (!ReadRecordStart(record, header, where, at, bodySize)) return false;
    ExpectKind(header, format::kMaterialRecord.kind, where);
    ExpectVersion(header, format::kMaterialRecord.version, where, true);

    // Taken after the record start, so the size check at the end counts body bytes only.
    const std::uint64_t bodyAt = reader_.Offset();
    Put(record, "bodyOffset", Num(bodyAt));
    if (!ReadText(record, "textureName", where + " texture name")) return false;
    // Property 3 comes before property 2 in the file. Both are floats, so swapping the reads would
    // swap the values without any read failing.
    float scalar3 = 0;
    float scalar2 = 0;
    std::int32_t integer = 0;
    if (!reader_.F32(scalar3, where + " scalarProperty3")) return false;
    Put(record, "scalarProperty3", Flt(scalar3));
    if (!reader_.F32(scalar2, where + " scalarProperty2")) return false;
    Put(record, "scalarProperty2", Flt(scalar2));
    if (!reader_.I32(integer, where + " integerProperty")) return false;
    Put(record, "integerProperty", Num(integer));
    for (const char* colour : {"ambient", "diffuse", "specular"}) {
        Value& rgba = PutArray(record, colour);
        for (int c = 0; c < 4; ++c) {
            float value = 0;
            if (!reader_.F32(value, where + " " + colour)) return false;
            rgba.PushBack(Flt(value), alloc_);
        }
    }
    float shininess = 0;
    if (!reader_.F32(shininess, where + " shininess")) return false;
    Put(record, "shininess", Flt(shininess));
    if (!ReadBool(record, "twoSided", where + " twoSided")) return false;
    CheckSize(at, bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

bool ModelInspector::ReadMaterialList(Value& chunk) {
    // The batches of the groups check their materials against the count.
    const auto counted = [&](std::uint32_t count) { materialCount_ = count; };
    const auto read = [&](Value& record, const std::string& where) {
        return ReadMaterial(record, where);
    };
    return ReadList(chunk,
                    {"materialCount", "materials", "material", format::kMinMaterialRecordBytes},
                    read, counted);
}

}  // namespace inspection
}  // namespace orvend
