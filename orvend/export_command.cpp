// `orvend export SCENE OUTPUT`: the export exactly as the host runs it.
#include "commands.h"
#include "exportrun/exportrun.h"
#include "options/options.h"

namespace orvend {

namespace {

int RunExportCommand(const CommandLine& line) {
    // A scene that does not load stops everything before the options are
    // touched, so a bad scene changes nothing on disk.
    const std::unique_ptr<scenereaders::MemoryScene> scene = LoadScene(line);
    if (!scene) {
        return kExitFailed;
    }
    const std::string& outputPath = line.operands[1];
    bool refused = false;
    std::string fixedOutput;
    std::vector<std::string> read;
    const exportrun::ExportOutcome outcome = [&] {
        HostServices services(line);
        fixedOutput = exportrun::FixOutputPath(outputPath.c_str()).Text();
        // Checked on the path as the run will write it, before the options
        // are loaded or stored.
        if (OutputIsAnExportInput(line, fixedOutput)) {
            refused = true;
            return exportrun::ExportOutcome{};
        }
        options::RegistryStore registry;
        exportrun::ExportOutcome result =
            exportrun::Export(outputPath.c_str(), *scene, registry, services.Settings(),
                              services.Log(), exportrun::ModelJob);
        read = services.ReadFiles();
        return result;
    }();
    // The depfile once the store is stored: it names it.
    return refused ? kExitUsage : WriteDepfile(line, fixedOutput, read, ExitCodeOf(outcome));
}

}  // namespace

const CommandEntry kExportCommand = {
    "export",
    Command::Export,
    kImportOptions | kDialogActions | kCommonOptions,
    2,
    2,
    "expected SCENE and OUTPUT",
    "Usage: orvend export SCENE OUTPUT [import options] [dialog actions]\n"
    "                    [common options]\n"
    "\n"
    "Exports SCENE (a scene description, .json, or a file to import) as a\n"
    "model file. The output file name is lowered; \".map\" is appended when\n"
    "it has no extension. An extension of qob gives a QOB file, any other a\n"
    "ROB file. The options are loaded from the settings store, shown in the\n"
    "options dialog, and stored again at the end, as the host does. OUTPUT is\n"
    "replaced only by a complete file.\n\n",
    RunExportCommand,
};

}  // namespace orvend
