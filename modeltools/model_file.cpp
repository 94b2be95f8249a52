/*
 * Turns the bytes of a model or map file into a ModelFile, once InspectFile has found them valid.
 * The inspected kind selects the path: maps go to ReadMap, the rest to ReadModel, and both use the
 * material and group readers defined here. One Cursor passes through all of them and holds the
 * position and the first failure, so fields must be read in file order. Because a failure sticks,
 * a function can read several fields and test once. The caller gets either a complete model or a
 * list of problems.
 */
#include "modeltools/model_file.h"

#include "format/model_format.h"
#include "modeltools/model_cursor.h"

namespace orvend {

namespace model_reading {

// Expects the cursor at the record's size field and leaves it just after the last field, where the
// next record starts.
bool ReadMaterial(Cursor& in, ModelMaterial& material) {
    in.U32();  // body size
    std::int32_t kind = 0;
    in.Header(kind, material.name);
    material.textureName = in.String();
    material.scalarProperty3 = in.F32();
    material.scalarProperty2 = in.F32();
    material.integerProperty = in.I32();
    material.ambient = in.Floats<4>();
    material.diffuse = in.Floats<4>();
    material.specular = in.Floats<4>();
    material.shininess = in.F32();
    material.twoSided = in.U8() != 0;
    return !in.Failed();
}

bool ReadMaterialList(Cursor& in, std::vector<ModelMaterial>& materials) {
    if (!in.List(materials, format::kMinMaterialRecordBytes)) return false;
    for (ModelMaterial& material : materials) {
        if (!ReadMaterial(in, material)) return false;
    }
    // No further test is needed: ReadMaterial has reported the failure of any record, and an empty
    // list is valid.
    return true;
}

namespace {

bool ReadBatch(Cursor& in, ModelBatch& batch) {
    batch.material = in.I32();
    const std::uint32_t faces = in.U32();
    // Each face has a row in three lists, 16 bytes of plane and two triples of 6, so 28 bytes are
    // read per face. The count is tested for all three together before the first list is reserved.
    // The results of Rows can be dropped because the last line tests for failure.
    if (!in.Fits(faces, format::kBatchFaceBytes)) return false;
    in.Rows(batch.planes, faces, format::kPlaneBytes, [&] { return in.Floats<4>(); });
    in.Rows(batch.corners, faces, format::kIndexTripleBytes, [&] { return in.Triple(); });
    in.Rows(batch.attributeIndices, faces, format::kIndexTripleBytes, [&] { return in.Triple(); });
    const std::uint32_t pairs = in.U32();
    // The same for pairs: 12 bytes of normal, 8 of texcoord and 16 of colour.
    if (!in.Fits(pairs, format::kPairBytes)) return false;
    in.Rows(batch.normals, pairs, format::kPointBytes, [&] { return in.Floats<3>(); });
    in.Rows(batch.texcoords, pairs, format::kTexcoordBytes, [&] { return in.Floats<2>(); });
    in.Rows(batch.colours, pairs, format::kColourBytes, [&] { return in.Floats<4>(); });
    return !in.Failed();
}

ModelFaceEntry ReadFaceEntry(Cursor& in) {
    ModelFaceEntry face;
    face.vertices = in.Triple();
    face.link = in.U16();
    face.faceSet = in.I32();
    face.batchNumber = in.I32();
    return face;
}

bool ReadFaceSets(Cursor& in, std::vector<ModelFaceSet>& sets) {
    if (!in.List(sets, format::kMinFaceSetBytes)) return false;
    for (ModelFaceSet& set : sets) {
        set.name = in.String();
        set.flags = in.U32();
        const std::uint32_t faces = in.U32();
        // A failed name, flags or count also ends here, since Rows refuses once the cursor has
        // failed. That is why the function can return true after the loop.
        if (!in.Rows(set.faces, faces, format::kU16Bytes, [&] { return in.U16(); })) return false;
    }
    return true;
}

}  // namespace

// Starts after a record header, so it serves both a plain QOB record and the one nested in a ROB
// body.
bool ReadQobBody(Cursor& in, ModelGroup& group) {
    const std::uint32_t positions = in.U32();
    const auto point = [&] { return in.Floats<3>(); };
    if (!in.Rows(group.positions, positions, format::kPointBytes, point)) return false;
    if (!in.List(group.batches, format::kMinBatchBytes)) return false;
    for (ModelBatch& batch : group.batches) {
        if (!ReadBatch(in, batch)) return false;
    }
    return true;
}

bool ReadRobBody(Cursor& in, ModelGroup& group) {
    in.U32();  // nested body size
    std::string nestedName;
    // Replaces the kind that ReadGroupList took from the outer header with the nested one. The
    // nested name is read only to get past it; group.name stays the outer one.
    in.Header(group.kind, nestedName);
    if (!ReadQobBody(in, group)) return false;
    const std::uint32_t vertices = in.U32();
    const auto point = [&] { return in.Floats<3>(); };
    if (!in.Rows(group.collisionVertices, vertices, format::kPointBytes, point)) return false;
    const std::uint32_t planes = in.U32();
    const auto plane = [&] { return in.Floats<4>(); };
    if (!in.Rows(group.collisionPlanes, planes, format::kPlaneBytes, plane)) return false;
    const std::uint32_t faces = in.U32();
    const auto face = [&] { return ReadFaceEntry(in); };
    if (!in.Rows(group.faces, faces, format::kFaceEntryBytes, face)) return false;
    if (!ReadFaceSets(in, group.faceSets)) return false;
    return !in.Failed();
}

bool ReadGroupList(Cursor& in, bool rob, std::vector<ModelGroup>& groups) {
    if (!in.List(groups, format::kMinGroupRecordBytes)) return false;
    for (ModelGroup& group : groups) {
        in.U32();  // body size
        in.Header(group.kind, group.name);
        // The body size is not used to find the next group, so the body reader must consume its
        // record exactly.
        const bool ok = rob ? ReadRobBody(in, group) : ReadQobBody(in, group);
        if (!ok) return false;
    }
    return true;
}

}  // namespace model_reading

namespace {

using model_reading::Cursor;

// The chunk frame (size, code, tag) before a payload the reader knows.
void SkipChunkFrame(Cursor& in) {
    // The size is dropped, so the payload reader must stop exactly where the next frame or the end
    // tag begins.
    in.U32();
    in.U32();
    in.String();
}

bool ReadModel(Cursor& in, bool rob, ModelFile& model) {
    in.String();  // the start tag
    SkipChunkFrame(in);
    if (!model_reading::ReadMaterialList(in, model.materials)) return false;
    SkipChunkFrame(in);
    if (!model_reading::ReadGroupList(in, rob, model.groups)) return false;
    in.String();  // the end tag
    return !in.Failed();
}

}  // namespace

ModelFileReading ReadModelFile(const std::string& bytes) {
    ModelFileReading reading;
    InspectionResult inspection = InspectFile(bytes, false);
    if (!inspection.Valid()) {
        reading.problems = std::move(inspection.problems);
        reading.problemCount = inspection.problemCount;
        return reading;
    }
    // A kind that is none of the three becomes Empty, which is then read along the QOB path.
    reading.model.kind = inspection.kind == InspectedKind::Map   ? ModelFileKind::Map
                         : inspection.kind == InspectedKind::Rob ? ModelFileKind::Rob
                         : inspection.kind == InspectedKind::Qob ? ModelFileKind::Qob
                                                                 : ModelFileKind::Empty;
    Cursor in(bytes);
    const bool read = reading.model.kind == ModelFileKind::Map
                          ? model_reading::ReadMap(in, reading.model)
                          : ReadModel(in, reading.model.kind == ModelFileKind::Rob, reading.model);
    if (!read) {
        // Discards what was read before the failure, so that no half-filled model is returned. The
        // problem carries the offset of the first failure, which later reads do not overwrite.
        reading.model = ModelFile{};
        reading.problems.push_back(
            {in.FailedAt(), "the model reader could not follow the file here"});
        reading.problemCount = 1;
        return reading;
    }
    reading.ok = true;
    return reading;
}

}  // namespace orvend
