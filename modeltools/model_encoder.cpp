// The file bytes of a ModelFile, laid out by the format's writers exactly as
// the exporter lays out its records.
#include <sstream>

#include "format/byte_writer.h"
#include "format/model_format.h"
#include "format/object_header.h"
#include "modeltools/model_file.h"

namespace orvend {

namespace {

void WriteTriple(std::ostream& out, const Triple16& t) {
    for (const std::uint16_t v : t) format::WriteUInt16(out, v);
}

// Writes the rows alone, with no count. The caller must already have written a count that holds
// for them, and one count may serve several lists.
template <typename Rows>
void WriteRows(std::ostream& out, const Rows& rows) {
    for (const auto& row : rows) format::WriteFloats(out, row);
}

void WriteHeader(std::ostream& out, std::int32_t kind, std::int32_t version,
                 const std::string& name) {
    format::ObjectHeader header;
    header.kind = kind;
    header.version = version;
    header.name = name;
    header.Write(out);
}

// The size field comes before the header but counts only the bytes after it. Counting therefore
// starts once the header is written, and the size is filled in when the body is complete. A field
// added after Patch would fall outside the size.
void EncodeMaterial(std::ostream& out, const ModelMaterial& m) {
    format::SizeField bodySize(out);
    WriteHeader(out, format::kMaterialRecord.kind, format::kMaterialRecord.version, m.name);
    bodySize.StartCounting();
    format::WriteString(out, m.textureName);
    // Property 3 goes before property 2; ReadMaterial takes them in the same order, so swapping
    // them here would exchange the two values on reading.
    format::WriteFloat(out, m.scalarProperty3);
    format::WriteFloat(out, m.scalarProperty2);
    format::WriteInt32(out, m.integerProperty);
    format::WriteFloats(out, m.ambient);
    format::WriteFloats(out, m.diffuse);
    format::WriteFloats(out, m.specular);
    format::WriteFloat(out, m.shininess);
    format::WriteByte(out, m.twoSided ? 1 : 0);
    bodySize.Patch();
}

// Two counts govern six lists. The number of corners also stands for planes and attribute indices,
// and the number of normals also stands for texcoords and colours, so the caller must keep each
// trio equally long. With 2 corners and 5 normals, a reader takes 2 planes, 2 corner triples and 2
// attribute triples, then 5 rows of each of the other lists.
void EncodeBatch(std::ostream& out, const ModelBatch& batch) {
    format::WriteInt32(out, batch.material);
    format::WriteUInt32(out, static_cast<std::uint32_t>(batch.corners.size()));
    WriteRows(out, batch.planes);
    for (const Triple16& c : batch.corners) WriteTriple(out, c);
    for (const Triple16& a : batch.attributeIndices) WriteTriple(out, a);
    format::WriteUInt32(out, static_cast<std::uint32_t>(batch.normals.size()));
    WriteRows(out, batch.normals);
    WriteRows(out, batch.texcoords);
    WriteRows(out, batch.colours);
}

// Serves both as a whole record of the geometry chunk and as the record nested in a ROB body, so
// it always writes its own size and header.
void EncodeQobRecord(std::ostream& out, const ModelGroup& group) {
    format::SizeField bodySize(out);
    WriteHeader(out, group.kind, format::kGroupVersion, group.name);
    bodySize.StartCounting();
    format::WriteUInt32(out, static_cast<std::uint32_t>(group.positions.size()));
    WriteRows(out, group.positions);
    format::WriteUInt32(out, static_cast<std::uint32_t>(group.batches.size()));
    for (const ModelBatch& batch : group.batches) EncodeBatch(out, batch);
    bodySize.Patch();
}

// An entry takes 16 bytes: three 16-bit vertices, a 16-bit link and two 32-bit numbers.
void EncodeFaceTable(std::ostream& out, const std::vector<ModelFaceEntry>& faces) {
    format::WriteUInt32(out, static_cast<std::uint32_t>(faces.size()));
    for (const ModelFaceEntry& face : faces) {
        WriteTriple(out, face.vertices);
        format::WriteUInt16(out, face.link);
        format::WriteInt32(out, face.faceSet);
        format::WriteInt32(out, face.batchNumber);
    }
}

void EncodeFaceSets(std::ostream& out, const std::vector<ModelFaceSet>& sets) {
    format::WriteUInt32(out, static_cast<std::uint32_t>(sets.size()));
    for (const ModelFaceSet& set : sets) {
        format::WriteString(out, set.name);
        format::WriteUInt32(out, set.flags);
        format::WriteUInt32(out, static_cast<std::uint32_t>(set.faces.size()));
        for (const std::uint16_t f : set.faces) format::WriteUInt16(out, f);
    }
}

// The body opens with a complete QOB record, so two size fields are open at once; the inner one is
// patched before the outer, whose size includes it. The outer header carries the kind from
// RobKindFor and the nested one keeps group.kind, which is where ReadRobBody gets the kind back.
// Both headers carry the same name.
void EncodeRobRecord(std::ostream& out, const ModelGroup& group) {
    format::SizeField bodySize(out);
    WriteHeader(out, format::RobKindFor(group.kind), format::kGroupVersion, group.name);
    bodySize.StartCounting();
    EncodeQobRecord(out, group);
    format::WriteUInt32(out, static_cast<std::uint32_t>(group.collisionVertices.size()));
    WriteRows(out, group.collisionVertices);
    format::WriteUInt32(out, static_cast<std::uint32_t>(group.collisionPlanes.size()));
    WriteRows(out, group.collisionPlanes);
    EncodeFaceTable(out, group.faces);
    EncodeFaceSets(out, group.faceSets);
    bodySize.Patch();
}

}  // namespace

std::string EncodeModelFile(const ModelFile& model) {
    const bool rob = model.kind == ModelFileKind::Rob;
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    format::WriteString(out, format::kModelStartTag);

    format::ChunkFrame materialChunk(out, format::kMaterialChunk);
    format::WriteUInt32(out, static_cast<std::uint32_t>(model.materials.size()));
    for (const ModelMaterial& m : model.materials) EncodeMaterial(out, m);
    materialChunk.Patch();

    // The material chunk is patched before this frame opens, because the chunks follow each other
    // and do not nest. ReadModel expects them in this order.
    format::ChunkFrame geometryChunk(out, format::kGeometryChunk);
    format::WriteUInt32(out, static_cast<std::uint32_t>(model.groups.size()));
    for (const ModelGroup& group : model.groups) {
        if (rob) {
            EncodeRobRecord(out, group);
        } else {
            EncodeQobRecord(out, group);
        }
    }
    geometryChunk.Patch();

    format::WriteString(out, format::kModelEndTag);
    return out.str();
}

}  // namespace orvend
