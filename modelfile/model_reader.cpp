#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "format/model_format.h"
#include "format/stream_reader.h"
#include "geometry/geometry.h"
#include "modelfile/modelfile.h"
#include "support/support.h"

namespace modelfile {

namespace {

// Tags, names and texture names are short; a longer count is damage.
constexpr std::uint32_t kStringLimit = 1u << 16;
// The smallest material record: body size, an old-form header with an empty
// name (kind and a zero count), and a body with an empty texture name.
constexpr long long kMinMaterialRecordBytes = format::kMinStreamMaterialRecordBytes;

// Reads one file for ReadModel, remembering where each item starts so that a
// damaged file is logged with the place of the fault.
class ModelFileReader {
public:
    ModelFileReader(std::istream& in, const host::CStr& name, support::DebugLog& log)
        : in_(in), name_(name), log_(log) {}

    std::istream& In() { return in_; }

    // Marks the start of the next item.
    void Mark() { at_ = in_.tellg(); }

    void Fault(const std::string& what) const {
        std::string line = "Model file " + name_.str() + ": " + what;
        if (at_ != std::istream::pos_type(-1)) {
            line += " at byte " + std::to_string(static_cast<long long>(at_));
        }
        support::LogLine(log_, line);
    }

    // Empty when the record was read whole, else what is wrong with it.
    std::string ReadMaterial(materials::MaterialRecord& record) {
        std::uint32_t bodySize = 0;
        support::String texture;
        std::int32_t integerProperty = 0;
        // A merged record is written in this exporter's layout, whatever kind
        // and version the file gave it.
        const std::int32_t kind = record.kind;
        const std::int32_t version = record.version;
        if (!format::ReadUInt32(in_, bodySize) || !record.ReadHeader(in_, kStringLimit)) {
            return "cut short";
        }
        record.kind = kind;
        record.version = version;
        const std::istream::pos_type bodyStart = in_.tellg();
        if (!texture.Read(in_, kStringLimit) || !format::ReadFloat(in_, record.scalarProperty3) ||
            !format::ReadFloat(in_, record.scalarProperty2) ||
            !format::ReadInt32(in_, integerProperty) || !ReadColour(record.ambient) ||
            !ReadColour(record.diffuse) || !ReadColour(record.specular) ||
            !format::ReadFloat(in_, record.shininess)) {
            return "cut short";
        }
        const int twoSided = in_.get();
        if (twoSided == std::istream::traits_type::eof()) {
            return "cut short";
        }
        // A body that is not as long as its size field says is not the
        // record the writer made: its fields came from the wrong bytes.
        const std::istream::pos_type bodyEnd = in_.tellg();
        if (bodyStart != std::istream::pos_type(-1) && bodyEnd != std::istream::pos_type(-1) &&
            static_cast<long long>(bodyEnd - bodyStart) != static_cast<long long>(bodySize)) {
            return "has a size field of " + std::to_string(bodySize) + " bytes for a body of " +
                   std::to_string(static_cast<long long>(bodyEnd - bodyStart));
        }
        record.textureName = texture.Text();
        record.integerProperty = integerProperty;
        record.twoSided = twoSided != 0;
        return std::string();
    }

private:
    bool ReadColour(materials::Colour4& colour) {
        return format::ReadFloat(in_, colour.r) && format::ReadFloat(in_, colour.g) &&
               format::ReadFloat(in_, colour.b) && format::ReadFloat(in_, colour.a);
    }

    std::istream& in_;
    const host::CStr& name_;
    support::DebugLog& log_;
    std::istream::pos_type at_ = 0;
};

}  // namespace

bool IsCompatibleStartTag(const host::CStr& tag) {
    if (tag.str().find(format::kModelStartTag) == std::string::npos) {
        return false;
    }
    host::CStr lower = tag;
    lower.toLower();
    const int v = lower.first('v');
    if (v < 0) {
        // Our own files carry no version text and count as the current one.
        return modelVersion == "v0.0";
    }
    return lower.Substr(v, lower.Length() - v) == modelVersion;
}

namespace {

// The material chunk, merged into table: remap[i] is the table index of the
// file's material i. False when the merge ends here (a fault, logged, or a
// chunk of another code).
bool ReadMaterialChunk(ModelFileReader& reader, materials::MaterialTable& table,
                       std::vector<std::int32_t>& remap) {
    std::istream& in = reader.In();
    reader.Mark();
    std::uint32_t chunkSize = 0;
    std::uint32_t chunkCode = 0;
    if (!format::ReadUInt32(in, chunkSize) || !format::ReadUInt32(in, chunkCode)) {
        reader.Fault("material chunk cut short");
        return false;
    }
    if (chunkCode != format::kMaterialChunk.code) {
        return false;
    }
    support::String chunkTag;
    std::uint32_t materialCount = 0;
    if (!chunkTag.Read(in, kStringLimit)) {
        reader.Fault("material chunk cut short");
        return false;
    }
    // The chunk's size counts the material count and the records; they must
    // end where it does, or the records would take bytes of the geometry.
    const std::istream::pos_type listStart = in.tellg();
    const long long chunkEnd = listStart == std::istream::pos_type(-1)
                                   ? -1
                                   : static_cast<long long>(listStart) + chunkSize;
    if (!format::ReadUInt32(in, materialCount)) {
        reader.Fault("material chunk cut short");
        return false;
    }
    // A count the rest of the file cannot hold is damage: refuse it before
    // reading records that would take their bytes from the geometry chunk.
    const long long remaining = format::RemainingBytes(in);
    if (remaining >= 0 &&
        static_cast<long long>(materialCount) > remaining / kMinMaterialRecordBytes) {
        reader.Mark();
        reader.Fault("material count " + std::to_string(materialCount) + " exceeds the " +
                     std::to_string(remaining) + " bytes left");
        return false;
    }

    // Grows per record read, so a damaged count cannot size it.
    for (std::uint32_t i = 0; i < materialCount; ++i) {
        reader.Mark();
        materials::MaterialRecord record;
        std::string problem = reader.ReadMaterial(record);
        if (problem.empty() && chunkEnd >= 0 && static_cast<long long>(in.tellg()) > chunkEnd) {
            problem = "runs past the end of the material chunk";
        }
        if (!problem.empty()) {
            reader.Fault("material " + std::to_string(i + 1) + " of " +
                         std::to_string(materialCount) + " " + problem);
            return false;
        }
        remap.push_back(table.FindOrAddByValue(record));
    }

    reader.Mark();
    if (chunkEnd >= 0 && static_cast<long long>(in.tellg()) != chunkEnd) {
        reader.Fault(
            "material chunk of " + std::to_string(chunkSize) + " bytes holds " +
            std::to_string(static_cast<long long>(in.tellg()) - static_cast<long long>(listStart)) +
            " bytes of materials");
        return false;
    }
    return true;
}

// The header of the geometry chunk's first group, or null when there is none
// (a fault is logged).
std::unique_ptr<geometry::GeometryGroup> ReadFirstGroupHeader(ModelFileReader& reader) {
    std::istream& in = reader.In();
    std::uint32_t chunkSize = 0;
    std::uint32_t chunkCode = 0;
    if (!format::ReadUInt32(in, chunkSize) || !format::ReadUInt32(in, chunkCode)) {
        reader.Fault("geometry chunk cut short");
        return nullptr;
    }
    if (chunkCode != format::kGeometryChunk.code) {
        return nullptr;
    }
    support::String chunkTag;
    std::uint32_t groupCount = 0;
    if (!chunkTag.Read(in, kStringLimit) || !format::ReadUInt32(in, groupCount)) {
        reader.Fault("geometry chunk cut short");
        return nullptr;
    }
    if (groupCount == 0) {
        // What follows is the end tag, not a group record.
        return nullptr;
    }
    reader.Mark();
    std::uint32_t bodySize = 0;
    auto group = std::make_unique<geometry::GeometryGroup>();
    if (!format::ReadUInt32(in, bodySize) || !group->ReadHeader(in, kStringLimit)) {
        reader.Fault("group header cut short");
        return nullptr;
    }
    return group;
}

}  // namespace

void Model::ReadModel(std::istream& in, const host::CStr& name) {
    ModelFileReader reader(in, name, Context().Log());

    reader.Mark();
    support::String startTag;
    if (!startTag.Read(in, kStringLimit)) {
        reader.Fault("no start tag");
        return;
    }
    if (!IsCompatibleStartTag(startTag.Text())) {
        const std::string text = "The Model " + name.str() + " version does not match the exporter";
        Context().Feedback().ShowMessage(text.c_str(), "Bad, Very Bad",
                                         host::ExportFeedback::Owner::None);
        return;
    }

    std::vector<std::int32_t> remap;
    if (!ReadMaterialChunk(reader, materialTable, remap)) {
        return;
    }
    std::unique_ptr<geometry::GeometryGroup> group = ReadFirstGroupHeader(reader);
    if (!group) {
        return;
    }
    group->version = geometry::GeometryGroup::kVersion;
    group->name = name;
    group->RemapMaterials(remap);
    groups.Append(std::move(group));
}

}  // namespace modelfile
