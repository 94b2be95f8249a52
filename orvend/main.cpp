// `orvend`: the exporter off the modelling host.
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "heap_settings.h"

int main(int argc, char** argv) {
    using namespace orvend;
    KeepFreedMemory();
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, line, error)) {
        std::cerr << "orvend: " << error << "\n";
        std::cerr << "Try 'orvend --help'." << std::endl;
        return kExitUsage;
    }
    switch (line.command) {
        case Command::Help:
            std::cout << HelpText(line.helpFor);
            return 0;
        case Command::Version:
            std::cout << "orvend " << ORVEND_VERSION << std::endl;
            return 0;
        case Command::Export:
            return RunExportCommand(line);
        case Command::Inspect:
            return RunInspectCommand(line);
        case Command::Scene:
            return RunSceneCommand(line);
        case Command::Render:
            return RunRenderCommand(line);
        case Command::Gltf:
            return RunGltfCommand(line);
        case Command::Map:
            return RunMapCommand(line);
        case Command::None:
            break;
    }
    std::cerr << HelpText(Command::None);
    return kExitUsage;
}
