// `orvend scene FILE [OUTPUT]`: the scene as the substitute host sees it, in
// the JSON scene format, so that users can check and correct what the
// importer made of their file and export that again.
#include <unistd.h>

#include <iostream>

#include "commands.h"
#include "orvend/file_io.h"
#include "platform/posix/posix.h"

namespace orvend {

namespace {

int WriteToStandardOutput(const std::string& text) {
    std::cout.flush();
    std::string reason;
    if (!platform::posix::WriteAllTo(STDOUT_FILENO, text.data(), text.size(), &reason)) {
        return ReportFailure("standard output: " + reason);
    }
    return kExitWritten;
}

// Through a new file beside OUTPUT; a folder, device or pipe at OUTPUT is
// refused, as the rename would put a plain file in its place.
int WriteToFile(const std::string& outputPath, const std::string& text) {
    std::string reason;
    if (!ReplaceFile(outputPath, text, reason)) {
        return ReportFailure(outputPath + ": cannot write: " + reason);
    }
    return kExitWritten;
}

int RunSceneCommand(const CommandLine& line) {
    if (OutputIsTheInput(line, "the scene")) {
        return kExitUsage;
    }
    const std::unique_ptr<scenereaders::MemoryScene> scene = LoadScene(line);
    if (!scene) {
        return kExitFailed;
    }
    std::string text;
    std::string error;
    if (!scenereaders::WriteJsonScene(*scene, text, error)) {
        return ReportFailure(line.operands[0] + ": cannot be written as a JSON scene: " + error);
    }
    if (line.operands.size() < 2) {
        return WriteToStandardOutput(text);
    }
    return WriteToFile(line.operands[1], text);
}

}  // namespace

const CommandEntry kSceneCommand = {
    "scene",
    Command::Scene,
    kImportOptions,
    1,
    2,
    "scene takes FILE and an optional OUTPUT",
    "Usage: orvend scene FILE [OUTPUT] [import options]\n\n"
    "Writes FILE as the exporter sees it, in the JSON scene format, to OUTPUT\n"
    "or to standard output: nodes, transforms, meshes with their smoothing\n"
    "groups and material ids, materials, user properties, helpers and lights.\n"
    "Exporting that JSON file gives the same model file as exporting FILE.\n"
    "OUTPUT is replaced only by a complete file. Exits 1 when FILE does not\n"
    "load.\n\n",
    RunSceneCommand,
};

}  // namespace orvend
