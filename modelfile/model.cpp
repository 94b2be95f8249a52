#include "modelfile/modelfile.h"

#include <ostream>

#include "geometry/geometry.h"
#include "options/options.h"

namespace modelfile {

const host::CStr modelVersion = "v0.0";

Model::Model(host::TimeValue exportTime) : exportTime_(exportTime) {}

Model::~Model() = default;

void Model::ConvertScene(host::SceneNode* root) { scene::ConvertScene(*this, root); }

void Model::WriteQOB(std::ostream& out) { Write(out, FileKind::Qob); }

void Model::WriteROB(std::ostream& out) { Write(out, FileKind::Rob); }

void Model::HandToEngine() {}

void Model::Write(std::ostream& out, FileKind kind) {
    WriteString(out, "BeginModel");

    SizeField materialChunk(out);
    WriteUInt32(out, 8);
    WriteString(out, "MaterialList");
    materialChunk.StartCounting();
    materialTable.WriteMaterialList(out);
    materialChunk.Patch();

    SizeField geometryChunk(out);
    WriteUInt32(out, 7);
    WriteString(out, "GeometryList");
    geometryChunk.StartCounting();
    writeProblem.clear();
    geometry::RecordContext context;
    context.materials = &materialTable;
    context.voxelSize = options::exportOptions.voxelSize;
    context.problem = &writeProblem;
    geometry::WriteGroupList(groups, out,
                             kind == FileKind::Qob ? geometry::RecordForm::Qob
                                                   : geometry::RecordForm::Rob,
                             context);
    geometryChunk.Patch();

    WriteString(out, "EndModel");
}

}  // namespace modelfile
