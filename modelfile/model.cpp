/*
 * Writes a model as one stream: a start tag, a material chunk, a geometry chunk and an end tag.
 * Both public write calls run through the same private routine and differ only in the record form
 * passed to the group writer. The group records share a context that points back into the model,
 * and through it a problem found while writing reaches the model's own text.
 */
#include "modelfile/modelfile.h"

#include <ostream>

#include "format/byte_writer.h"
#include "format/model_format.h"
#include "geometry/geometry.h"

namespace modelfile {

const host::CStr modelVersion = "v0.0";

Model::Model(const support::ExportContext& context) : SceneModel(context) {
    // References to other model files merge through this model's reader.
    readModel = [this](std::istream& in, const host::CStr& name) { ReadModel(in, name); };
}

Model::~Model() = default;

void Model::ConvertScene(host::SceneNode* root) { scene::ConvertScene(*this, root); }

void Model::WriteQOB(std::ostream& out) { Write(out, FileKind::Qob); }

void Model::WriteROB(std::ostream& out) { Write(out, FileKind::Rob); }

void Model::HandToEngine() {}

void Model::Write(std::ostream& out, FileKind kind) {
    format::WriteString(out, format::kModelStartTag);

    format::ChunkFrame materialChunk(out, format::kMaterialChunk);
    materialTable.WriteMaterialList(out);
    // The size is known only once the list has been written, so Patch comes after it.
    materialChunk.Patch();

    format::ChunkFrame geometryChunk(out, format::kGeometryChunk);
    WriteGroupList(groups, out,
                   kind == FileKind::Qob ? geometry::RecordForm::Qob : geometry::RecordForm::Rob,
                   GroupRecordContext());
    geometryChunk.Patch();
    // Building the context above emptied writeProblem before the first record, so this text can
    // only come from the present write.
    if (writeProblem.empty()) {
        WarnOfManyBatches(Context(), groups);
    }

    format::WriteString(out, format::kModelEndTag);
}

// The context holds pointers to this model's members, so it must not be used after the model is
// gone.
geometry::RecordContext Model::GroupRecordContext(bool levelMap) {
    writeProblem.clear();
    geometry::RecordContext context;
    context.materials = &materialTable;
    context.voxelSize = Context().options.voxelSize;
    context.levelMap = levelMap;
    context.welded = Context().options.weldVertices;
    context.random = Context().random;
    context.problem = &writeProblem;
    return context;
}

void WriteGroupList(const scene::GroupList& groups, std::ostream& out, geometry::RecordForm form,
                    const geometry::RecordContext& context) {
    // An empty list still writes its count of zero, which ReadModel takes as no group to merge.
    format::WriteUInt32(out, static_cast<std::uint32_t>(groups.Count()));
    for (int i = 0; i < groups.Count(); ++i) {
        geometry::GeometryGroup& group = *groups.GroupAt(i);
        if (form == geometry::RecordForm::Qob) {
            geometry::WriteQobRecord(group, out, context);
        } else {
            geometry::WriteRobRecord(group, out, context);
        }
    }
}

}  // namespace modelfile
