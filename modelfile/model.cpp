#include "modelfile/modelfile.h"

#include <ostream>

#include "geometry/geometry.h"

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
    WriteUInt32(out, static_cast<std::uint32_t>(groups.Count()));
    for (int i = 0; i < groups.Count(); ++i) {
        (void)kind;
    }
    geometryChunk.Patch();

    WriteString(out, "EndModel");
}

}  // namespace modelfile
