/*
 * Gathers the materials of scene nodes into a numbered table and writes them as a list. Materials
 * from nodes are entered once per name, and callers keep the returned index, with -1 standing for
 * no material. A new entry first gets its texture name and then its colours and scalars from the
 * host, since the texture decides which colours are used. Records can also be added by value,
 * which ignores their names.
 */
#include <cassert>
#include <ostream>

#include "materials/materials.h"
#include "format/byte_writer.h"
#include "format/model_format.h"

namespace materials {

namespace {

constexpr const char* kNoTexture = format::kNoTextureName;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameColour(const Colour4& a, const Colour4& b) {
    // Alpha is always 1 in memory and not part of a material's value.
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Neither below nor above the other.
bool SameScalar(float a, float b) { return !(a < b) && !(b < a); }

// The name and the texture transform are left out, so records that differ only in those count as
// the same material.
bool SameValue(const MaterialRecord& a, const MaterialRecord& b) {
    return SameColour(a.ambient, b.ambient) && SameColour(a.diffuse, b.diffuse) &&
           SameColour(a.specular, b.specular) && SameScalar(a.shininess, b.shininess) &&
           SameScalar(a.scalarProperty3, b.scalarProperty3) &&
           SameScalar(a.scalarProperty2, b.scalarProperty2) &&
           a.integerProperty == b.integerProperty && a.textureName == b.textureName &&
           a.twoSided == b.twoSided && a.transparent == b.transparent;
}

// Alpha is left as it stands, here and in the overload below.
void SetRgb(Colour4& colour, const host::Colour& from) {
    colour.r = from.r;
    colour.g = from.g;
    colour.b = from.b;
}

void SetRgb(Colour4& colour, float value) {
    colour.r = value;
    colour.g = value;
    colour.b = value;
}

void WriteColour(std::ostream& out, const Colour4& colour) {
    format::WriteFloat(out, colour.r);
    format::WriteFloat(out, colour.g);
    format::WriteFloat(out, colour.b);
    format::WriteFloat(out, colour.a);
}

}  // namespace

MaterialRecord::MaterialRecord()
    : geometry::NamedRecord("NONE", format::kMaterialRecord.kind, format::kMaterialRecord.version) {
}

MaterialTable::MaterialTable() : records_(30) {}

// On false, kind and count are not touched, so the caller must not read them unless it set them
// before.
bool MaterialTable::GetMaterialKind(host::SceneNode* node, std::int32_t& kind,
                                    std::int32_t& count) {
    host::HostMaterial* material = node != nullptr ? node->Material() : nullptr;
    if (material == nullptr) {
        return false;
    }
    const host::ClassId id = material->ClassID();
    if (id == host::kMultiMaterialClassId) {
        kind = 0x200;
        count = material->SubMaterialCount();
        return true;
    }
    if (id == host::kStandardMaterialClassId) {
        kind = 2;
        count = 1;
        return true;
    }
    return false;
}

bool MaterialTable::AddNodeMaterial(host::SceneNode* node, std::int32_t& index) {
    host::HostMaterial* material = node != nullptr ? node->Material() : nullptr;
    if (material == nullptr) {
        index = -1;
        return false;
    }
    index = Enter(material);
    // The result tells whether the material has a texture, not whether it was entered: an
    // untextured one returns false with a valid index.
    return records_[index].textureName != kNoTexture;
}

// The caller provides room for count indices, and each of them is set. With a gap in the middle
// the result may be 4, -1, 5, so places still match the sub-material numbers. One textured
// sub-material is enough for true.
bool MaterialTable::AddMultiMaterial(host::SceneNode* node, std::int32_t* indices,
                                     std::int32_t count) {
    host::HostMaterial* material = node != nullptr ? node->Material() : nullptr;
    bool textured = false;
    for (std::int32_t i = 0; i < count; ++i) {
        host::HostMaterial* sub = material != nullptr ? material->SubMaterial(i) : nullptr;
        if (sub == nullptr) {
            indices[i] = -1;
            continue;
        }
        indices[i] = Enter(sub);
        if (records_[indices[i]].textureName != kNoTexture) {
            textured = true;
        }
    }
    return textured;
}

std::int32_t MaterialTable::FindByName(const host::CStr& name) const {
    for (int i = 0; i < records_.Count(); ++i) {
        if (records_[i].name == name) {
            return i;
        }
    }
    return -1;
}

std::int32_t MaterialTable::FindOrAddByValue(const MaterialRecord& record) {
    for (int i = 0; i < records_.Count(); ++i) {
        if (SameValue(records_[i], record)) {
            return i;
        }
    }
    // The old count is the place of the new record, so it has to be read before the record is
    // stored.
    const std::int32_t index = records_.Count();
    records_.GetAt(index) = record;
    return index;
}

void MaterialTable::WriteMaterialList(std::ostream& out) {
    format::WriteUInt32(out, static_cast<std::uint32_t>(Count()));
    for (int i = 0; i < records_.Count(); ++i) {
        const MaterialRecord& record = records_[i];
        // The size field stands before the header, but counting starts after it, so the size
        // covers the body only. Patch has to come last, once the whole body is out.
        format::SizeField bodySize(out);
        record.WriteHeader(out);
        bodySize.StartCounting();
        format::WriteString(out, record.textureName.data());
        format::WriteFloat(out, record.scalarProperty3);
        format::WriteFloat(out, record.scalarProperty2);
        format::WriteInt32(out, record.integerProperty);
        WriteColour(out, record.ambient);
        WriteColour(out, record.diffuse);
        WriteColour(out, record.specular);
        format::WriteFloat(out, record.shininess);
        format::WriteByte(out, record.twoSided ? 1 : 0);
        bodySize.Patch();
    }
}

std::int32_t MaterialTable::Enter(host::HostMaterial* material) {
    const std::int32_t found = FindByName(material->Name());
    if (found >= 0) {
        // The first material of a name wins; later ones are not compared.
        return found;
    }
    MaterialRecord record;
    record.name = material->Name();
    // This has to come before FillFromHost, which picks the colours by whether a texture name is
    // set. It may also fill in the record's texture transform.
    record.textureName = TextureNameOf(material, record.textureTransform);
    FillFromHost(record, material, time, transparentTextures);

    const std::int32_t index = records_.Count();
    // SetSize keeps the grow step, so storage moves only every 30 records.
    records_.SetSize(index + 1);
    records_[index] = record;
    return index;
}

host::CStr TextureNameOf(host::HostMaterial* material, host::Matrix3& transform) {
    if (material == nullptr) {
        return kNoTexture;
    }
    const host::TextureMap* map = material->SubTextureMap(1);
    if (map == nullptr) {
        return kNoTexture;
    }
    // Before the class test: a map of another class may still move the
    // texture coordinates.
    if (map->HasTextureTransform() != 0) {
        map->GetTextureTransform(transform);
    }
    if (map->ClassID() != host::kBitmapTextureClassId) {
        return kNoTexture;
    }
    const char* file = map->BitmapFileName();
    const host::CStr path(file);
    // The folder part ends at the separator before the first '.'; a name
    // without any '.' anchors at its end, so it loses its whole folder part.
    int anchor = path.first('.');
    if (anchor < 0) {
        anchor = path.Length();
    }
    int start = anchor;
    // In "maps\wall.v2.tga" the first '.' is at 9 and the walk back stops at 5, giving
    // "wall.v2.tga". For "maps\wall" the anchor is the length, 9, and the result is "wall".
    while (start > 0 && !IsSeparator(path.data()[start - 1])) {
        --start;
    }
    const host::CStr name = path.Substr(start, path.Length() - start);
    // A bitmap map with no file (or only a folder) names no texture.
    if (name.isNull()) {
        return kNoTexture;
    }
    return name;
}

// Expects textureName to be set already and reads everything else from the host. The material must
// not be null, which the assert checks only in builds that keep asserts.
void FillFromHost(MaterialRecord& record, host::HostMaterial* material, host::TimeValue time,
                  const TransparentTextureList* transparent) {
    assert(material != nullptr);
    const host::TimeValue t = time;
    record.name = material->Name();
    SetRgb(record.ambient, material->ColourProperty(0, t));
    if (record.textureName == kNoTexture) {
        SetRgb(record.diffuse, material->ColourProperty(1, t));
    } else {
        // A texture carries the colour; the host's colours would tint it.
        SetRgb(record.diffuse, 1.0f);
        // Replaces the ambient colour read from the host above, which therefore survives only in
        // materials without a texture.
        SetRgb(record.ambient, 0.1f);
        // The catalog stores its names in lower case without extension and Contains compares
        // exactly, so the name is brought to the same form: "Wall.TGA" becomes "wall.tga" and is
        // looked up as "wall". The record keeps the lower-case name with its extension.
        record.textureName.toLower();
        const int dot = record.textureName.first('.');
        const host::CStr title = dot < 0 ? record.textureName : record.textureName.Substr(0, dot);
        // Without a list the material counts as opaque. Untextured materials never get here and
        // keep the flag they came with.
        record.transparent = transparent != nullptr && transparent->Contains(title.data());
    }
    SetRgb(record.specular, material->ColourProperty(2, t));
    record.shininess = material->ScalarProperty(0, t);
    record.scalarProperty2 = material->ScalarProperty(1, t);
    record.scalarProperty3 = material->ScalarProperty(2, t);
    record.integerProperty = material->IntegerProperty();
    record.twoSided = material->TwoSided() != 0;
}

}  // namespace materials
