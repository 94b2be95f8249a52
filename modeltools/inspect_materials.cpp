// The material list and its records.
#include "modeltools/inspect_session.h"

#include "format/model_format.h"

namespace orvend {
namespace inspection {

bool ModelInspector::ReadMaterialList(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "material count")) return false;
    Put(chunk, "materialCount", Num(count));
    if (!reader_.FitsAtLeast(count, format::kMinMaterialRecordBytes, countAt, "material count")) return false;
    materialCount_ = count;
    Value& list = PutArray(chunk, "materials");
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ReadMaterial(PushObject(list), "material " + Str(i))) return false;
    }
    return true;
}

bool ModelInspector::ReadMaterial(Value& record, const std::string& where) {
    const std::uint64_t at = reader_.Offset();
    Put(record, "offset", Num(at));
    std::uint32_t bodySize = 0;
    if (!reader_.U32(bodySize, where + " body size")) return false;
    Put(record, "bodySize", Num(bodySize));
    Header header;
    if (!ReadHeader(PutObject(record, "header"), header, where)) return false;
    ExpectKind(header, format::kMaterialKind, where);
    ExpectVersion(header, format::kMaterialVersion, where, true);

    const std::uint64_t bodyAt = reader_.Offset();
    Put(record, "bodyOffset", Num(bodyAt));
    std::string textureName;
    if (!reader_.String(textureName, where + " texture name")) return false;
    Put(record, "textureName", Text(textureName));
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
    const std::uint64_t twoSidedAt = reader_.Offset();
    std::uint8_t twoSided = 0;
    if (!reader_.U8(twoSided, where + " twoSided")) return false;
    Put(record, "twoSided", Value(twoSided != 0));
    if (twoSided > 1) {
        Problem(twoSidedAt, where + " twoSided byte " + Str(std::uint32_t{twoSided}) + " is neither 0 nor 1");
    }
    CheckSize(at, bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

}  // namespace inspection
}  // namespace orvend
