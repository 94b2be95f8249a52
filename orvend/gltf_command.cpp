#include <iostream>

#include "commands.h"
#include "orvend/file_io.h"
#include "modeltools/gltf_model.h"

namespace orvend {

int RunGltfCommand(const CommandLine& line) {
    const std::string& path = line.operands[0];
    const std::string& output = line.operands[1];
    ModelFile model;
    if (!ReadModelForTool(path, model)) return kExitFailed;
    if (model.kind == ModelFileKind::Map) {
        std::cerr << "orvend: " << path << " is a MAP file; gltf converts QOB and ROB files" << std::endl;
        return kExitFailed;
    }
    std::string glb;
    std::string error;
    if (!ModelToGlb(model, glb, error)) {
        std::cerr << "orvend: " << path << ": " << error << std::endl;
        return kExitFailed;
    }
    if (!ReplaceFile(output, glb, error)) {
        std::cerr << "orvend: cannot write " << output << ": " << error << std::endl;
        return kExitFailed;
    }
    return kExitWritten;
}

}  // namespace orvend
