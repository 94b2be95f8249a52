#include <iostream>

#include "commands.h"
#include "plugin/plugin.h"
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

    const plugin::ExportOutcome outcome = [&] {
        HostServices services(line);
        plugin::OrvendMapExport exporter;
        exporter.SetLogFileName(line.logPath);
        return exporter.Export(outputPath.c_str(), scene.get());
    }();

    switch (outcome.status) {
        case plugin::ExportOutcome::Status::Written:
            return kExitWritten;
        case plugin::ExportOutcome::Status::Cancelled:
            return kExitCancelled;
        case plugin::ExportOutcome::Status::Failed:
            if (!outcome.reported) {
                std::cerr << "orvend: " << outcome.message << std::endl;
            }
            return kExitFailed;
    }
    return kExitFailed;
}

}  // namespace orvend
