#include <unistd.h>

#include <iostream>

#include "commands.h"
#include "plugin/plugin.h"
#include "scenereaders/scenereaders.h"

namespace orvend {

namespace {

// Stands in for the plug-in module's handle: resources come from the string
// table compiled into the command.
char moduleToken;

}  // namespace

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

    platform::posix::PosixSettings settings;
    settings.settingsPath =
        line.settingsPath.empty() ? platform::posix::DefaultSettingsPath() : line.settingsPath;
    settings.dialogActions = line.actions;
    settings.cancelDialog = line.cancel;
    settings.verbose = line.verbose;
    settings.quiet = line.quiet;
    settings.statusLine = isatty(STDERR_FILENO) == 1;
    platform::posix::PosixPlatform services(settings);
    platform::Install(&services);
    plugin::moduleInstance = &moduleToken;

    // A fixed seed unless one is given: the same scene gives the same file.
    support::VoxelRandom().Seed(line.seed.value_or(support::RandomSource::kDefaultSeed));

    plugin::OrvendMapExport exporter;
    exporter.SetLogFileName(line.logPath);
    const plugin::ExportOutcome outcome = exporter.Export(outputPath.c_str(), scene.get());
    services.EndStatusLine();
    platform::Install(nullptr);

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
