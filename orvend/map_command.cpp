// `orvend map SCENE OUTPUT`: the scene gathered as a level map. The steps
// follow the model export's (the frame of OrvendMapExport::Export, then
// RunExport's dialog, catalog and writer) with the map in the model's place.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "commands.h"
#include "levelmap/levelmap.h"
#include "materials/materials.h"
#include "options/options.h"
#include "plugin/plugin.h"
#include "resources/resource_ids.h"

namespace orvend {

namespace {

const char* const kSuccessText = "Scene exported successfully.\n";
const char* const kCaption = "Text Scene Export";

using Status = plugin::ExportOutcome::Status;

// SOURCE_DATE_EPOCH as the reproducible-builds convention gives it: decimal
// seconds since 1970. Unset or empty: none. A value that is no such number
// (or past what the file's 32 bits hold) is an error, not a silent "now".
bool SourceDateEpoch(std::optional<std::uint32_t>& stamp, std::string& error) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text == '\0') {
        return true;
    }
    const char* end = text + std::strlen(text);
    std::uint32_t value = 0;
    const std::from_chars_result parsed = std::from_chars(text, end, value);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        error = std::string("SOURCE_DATE_EPOCH \"") + text +
                "\" is not a number of seconds from 0 to 4294967295";
        return false;
    }
    stamp = value;
    return true;
}

levelmap::ListPaths ListPathsFor(const CommandLine& line) {
    return line.listsFolder.empty() ? levelmap::ListPaths::BuiltIn()
                                    : levelmap::ListPaths::InFolder(line.listsFolder);
}

// Publishes the map as the model being exported for as long as it lives.
class CurrentModelScope {
public:
    explicit CurrentModelScope(modelfile::Model* model) { plugin::currentModel = model; }
    ~CurrentModelScope() { plugin::currentModel = nullptr; }
    CurrentModelScope(const CurrentModelScope&) = delete;
    CurrentModelScope& operator=(const CurrentModelScope&) = delete;
};

plugin::ExportOutcome Outcome(Status status) {
    plugin::ExportOutcome outcome;
    outcome.status = status;
    return outcome;
}

// A failure goes to the debug log too; it is reported on standard error
// once the run is over.
plugin::ExportOutcome Failed(const std::string& message) {
    support::LogLine(message);
    plugin::ExportOutcome outcome = Outcome(Status::Failed);
    outcome.message = message;
    return outcome;
}

// 0: cancelled; below 0: the dialog could not be shown.
std::intptr_t RunOptionsDialog(host::HostInterface& host) {
    return platform::Current().RunModalDialog(plugin::moduleInstance, IDD_EXPORT_OPTIONS,
                                              host.MainWindow(), options::OptionsDialog, 0);
}

void LoadCatalog() {
    materials::transparentTextureList.Clear();
    materials::LoadMaterialCatalog();
}

void GatherMap(levelmap::MapModel& map, host::HostInterface& host,
               std::optional<std::uint32_t> stamp) {
    map.GatherMap(host.RootNode());
    if (stamp) {
        map.SetTimeStamp(*stamp);
    }
}

// Into a file beside the target that replaces it only once complete.
plugin::ExportOutcome WriteMapFile(const support::FilePath& path, levelmap::MapModel& map) {
    const std::string failure = plugin::WriteWholeFile(path.Text(), [&](std::ostream& out) {
        map.WriteMap(out);
        return map.writeProblem;
    });
    return failure.empty() ? Outcome(Status::Written) : Failed(failure);
}

// The map as the export runs a model: the lists, the dialog, the catalog,
// then the gather and the writer.
plugin::ExportOutcome RunMap(const support::FilePath& path, host::HostInterface& host,
                             const levelmap::ListPaths& lists, std::optional<std::uint32_t> stamp) {
    auto map = std::make_unique<levelmap::MapModel>(plugin::exportTime, true, lists);
    CurrentModelScope published(map.get());
    if (!map->listProblem.empty()) {
        return Failed("Cannot read the list file " + map->listProblem);
    }
    const std::intptr_t choice = RunOptionsDialog(host);
    if (choice == 0) {
        return Outcome(Status::Cancelled);
    }
    if (choice < 0) {
        return Failed("Cannot write the map " + std::string(path.Text()) +
                      ": the options dialog could not be shown");
    }
    LoadCatalog();
    GatherMap(*map, host, stamp);
    return WriteMapFile(path, *map);
}

// The frame of the run, as the export operation has it: options loaded, the
// scene published, the log opened, the path fixed; the success box, and the
// options stored again, also after a cancel.
plugin::ExportOutcome ExportMap(const CommandLine& line, scenereaders::MemoryScene& scene,
                                std::optional<std::uint32_t> stamp) {
    const levelmap::ListPaths lists = ListPathsFor(line);
    options::RegistryStore registry;
    plugin::ExportOutcome outcome;
    try {
        options::LoadOptions(registry);
        plugin::hostInterface = &scene;
        plugin::exportTime = scene.CurrentTime();
        support::DebugLog::Instance().Open(line.logPath.c_str());

        const support::FilePath path = plugin::FixOutputPath(line.operands[1].c_str());
        outcome = RunMap(path, scene, lists, stamp);
        if (outcome.status == Status::Written) {
            platform::Current().ShowMessageBox(nullptr, kSuccessText, kCaption,
                                               platform::kMessageBoxOk);
        }
        options::SaveOptions(registry);
    } catch (const std::exception& failure) {
        outcome = Failed(std::string("Map export failed: ") + failure.what());
    }
    support::DebugLog::Instance().Close();
    plugin::hostInterface = nullptr;
    return outcome;
}

int RunMapCommand(const CommandLine& line) {
    std::optional<std::uint32_t> stamp;
    std::string error;
    if (!SourceDateEpoch(stamp, error)) {
        return ReportFailure(error);
    }
    // A scene that does not load stops everything before the options are
    // touched, so a bad scene changes nothing on disk.
    const std::unique_ptr<scenereaders::MemoryScene> scene = LoadScene(line);
    if (!scene) {
        return kExitFailed;
    }
    const plugin::ExportOutcome outcome = [&] {
        HostServices services(line);
        return ExportMap(line, *scene, stamp);
    }();
    return ExitCodeOf(outcome);
}

}  // namespace

const CommandSpec kMapCommand = {
    "map",
    Command::Map,
    kImportOptions | kDialogActions | kCommonOptions | kListsOption,
    2,
    2,
    "expected SCENE and OUTPUT",
    "Usage: orvend map SCENE OUTPUT [--lists DIR] [import options] [dialog "
    "actions]\n                 [common options]\n\n"
    "Gathers SCENE as a level map and writes a MAP file. --lists DIR reads\n"
    "the four name lists from DIR.\n\n",
    RunMapCommand,
};

}  // namespace orvend
