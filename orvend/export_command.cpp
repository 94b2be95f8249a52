#include <iostream>

#include "commands.h"
#include "exportrun/exportrun.h"
#include "scenereaders/scenereaders.h"

namespace orvend {

int RunExportCommand(const CommandLine& line) {
    const std::string& scenePath = line.operands[0];
    const std::string& outputPath = line.operands[1];

    // A scene that does not load stops everything before the options are
    // touched, so a bad scene changes nothing on disk.
    std::string error;
    std::unique_ptr<scenereaders::MemoryScene> scene = scenereaders::ReadScene(scenePath, line.import, error);
    if (!scene) {
        std::cerr << "orvend: " << error << std::endl;
        return kExitFailed;
    }

    const exportrun::ExportOutcome outcome = [&] {
        HostServices services(line);
        options::RegistryStore registry;
        return exportrun::Export(outputPath.c_str(), *scene, registry, services.Settings(),
                                 services.Log(), exportrun::ModelJob);
    }();

    switch (outcome.status) {
        case exportrun::ExportOutcome::Status::Written:
            return kExitWritten;
        case exportrun::ExportOutcome::Status::Cancelled:
            return kExitCancelled;
        case exportrun::ExportOutcome::Status::Failed:
            if (!outcome.reported) {
                std::cerr << "orvend: " << outcome.message << std::endl;
            }
            return kExitFailed;
    }
    return kExitFailed;
}

}  // namespace orvend
