// `orvend gltf FILE OUTPUT.glb`: a QOB or ROB file as glTF 2.0 binary.
#include "commands.h"
#include "modeltools/gltf_model.h"

namespace orvend {

namespace {

// Each false return comes after a ReportFailure, because ConvertModelFile leaves it to the
// callback to say why a conversion failed. A MAP file is turned away before ModelToGlb sees it.
bool WriteGlb(const std::string& path, const ModelFile& model, std::string& glb) {
    if (model.kind == ModelFileKind::Map) {
        ReportFailure(path + " is a MAP file; gltf converts QOB and ROB files");
        return false;
    }
    std::string error;
    if (!ModelToGlb(model, glb, error)) {
        ReportFailure(path + ": " + error);
        return false;
    }
    return true;
}

// The callback gets only the parsed model, so the lambda brings in the FILE operand for the
// messages. It captures line by reference, which holds because the conversion is done before
// ConvertModelFile returns.
int RunGltfCommand(const CommandLine& line) {
    return ConvertModelFile(line, "gltf", [&](const ModelFile& model, std::string& glb) {
        return WriteGlb(line.operands[0], model, glb);
    });
}

}  // namespace

// The 0 stands where export lists its option groups, so gltf takes none of them.
const CommandEntry kGltfCommand = {
    "gltf",
    Command::Gltf,
    0,
    2,
    2,
    "expected FILE and OUTPUT",
    "Usage: orvend gltf FILE OUTPUT.glb\n\n"
    "Writes a QOB or ROB file as glTF 2.0 binary: a mesh per group with one\n"
    "primitive per material (positions, normals, texture coordinates, colours;\n"
    "the render batches it holds named in extras), the materials with their\n"
    "colours (texture names in extras; a neutral grey for faces without one),\n"
    "the collision faces of a ROB file as a mesh of their own, and the face sets\n"
    "with their flags as extras. Coordinates are the file's own. OUTPUT is\n"
    "replaced only by a complete file. Exits 1 when FILE is not a valid model\n"
    "file.\n",
    RunGltfCommand,
};

}  // namespace orvend
