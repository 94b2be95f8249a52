#include <iostream>

#include "commands.h"
#include "orvend/file_io.h"
#include "modeltools/model_file.h"
#include "modeltools/render/render.h"

namespace orvend {

// Reports a file the inspector refuses the way inspect does: how many
// problems, and the first with its offset.
bool ReadModelForTool(const std::string& path, ModelFile& model) {
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, bytes, error)) {
        std::cerr << "orvend: cannot read " << path << ": " << error << std::endl;
        return false;
    }
    ModelFileReading reading = ReadModelFile(bytes);
    if (!reading.ok) {
        const InspectionProblem& first = reading.problems.front();
        std::cerr << "orvend: " << path << " is not a valid model file: " << reading.problemCount
                  << (reading.problemCount == 1 ? " problem" : " problems") << ", the first at offset "
                  << first.offset << ": " << first.message << " (orvend inspect lists them all)" << std::endl;
        return false;
    }
    model = std::move(reading.model);
    return true;
}

int RunRenderCommand(const CommandLine& line) {
    const std::string& path = line.operands[0];
    const std::string& output = line.operands[1];
    ModelFile model;
    if (!ReadModelForTool(path, model)) return kExitFailed;

    render::Image image;
    std::string error;
    if (!render::RenderModel(model, line.render, image, error)) {
        std::cerr << "orvend: " << path << ": " << error << std::endl;
        return kExitFailed;
    }
    std::string png;
    if (!render::EncodePng(image, png, error)) {
        std::cerr << "orvend: " << output << ": " << error << std::endl;
        return kExitFailed;
    }
    if (!ReplaceFile(output, png, error)) {
        std::cerr << "orvend: cannot write " << output << ": " << error << std::endl;
        return kExitFailed;
    }
    return kExitWritten;
}

}  // namespace orvend
