#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "commands.h"
#include "levelmap/levelmap.h"
#include "materials/materials.h"
#include "options/options.h"
#include "plugin/plugin.h"
#include "resources/resource_ids.h"
#include "scenereaders/scenereaders.h"

namespace orvend {

namespace {

const char* const kSuccessText = "Scene exported successfully.\n";
const char* const kCaption = "Text Scene Export";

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

// Publishes the map as the model being exported for as long as it lives.
class CurrentModelScope {
public:
    explicit CurrentModelScope(modelfile::Model* model) { plugin::currentModel = model; }
    ~CurrentModelScope() { plugin::currentModel = nullptr; }
    CurrentModelScope(const CurrentModelScope&) = delete;
    CurrentModelScope& operator=(const CurrentModelScope&) = delete;
};

enum class MapStatus { Written, Cancelled, Failed };

struct MapOutcome {
    MapStatus status = MapStatus::Failed;
    std::string message;
};

MapOutcome Failed(const std::string& message) {
    support::LogLine(message);
    return MapOutcome{MapStatus::Failed, message};
}

// The map as the export runs a model: the dialog, the catalog, then the
// gather and the writer, into a file beside the target that replaces it only
// once complete.
MapOutcome RunMap(const support::FilePath& path, host::HostInterface& host,
                  const levelmap::ListPaths& lists, std::optional<std::uint32_t> stamp) {
    auto map = std::make_unique<levelmap::MapModel>(plugin::exportTime, true, lists);
    CurrentModelScope published(map.get());
    if (!map->listProblem.empty()) {
        return Failed("Cannot read the list file " + map->listProblem);
    }

    const std::intptr_t choice = platform::Current().RunModalDialog(
        plugin::moduleInstance, IDD_EXPORT_OPTIONS, host.MainWindow(), options::OptionsDialog, 0);
    if (choice == 0) {
        return MapOutcome{MapStatus::Cancelled, {}};
    }
    if (choice < 0) {
        return Failed("Cannot write the map " + std::string(path.Text()) +
                      ": the options dialog could not be shown");
    }

    materials::transparentTextureList.Clear();
    materials::LoadMaterialCatalog();

    map->GatherMap(host.RootNode());
    if (stamp) {
        map->SetTimeStamp(*stamp);
    }

    const std::string failure = plugin::WriteWholeFile(path.Text(), [&](std::ostream& out) {
        map->WriteMap(out);
        return map->writeProblem;
    });
    if (!failure.empty()) {
        return Failed(failure);
    }
    return MapOutcome{MapStatus::Written, {}};
}

}  // namespace

int RunMapCommand(const CommandLine& line) {
    const std::string& scenePath = line.operands[0];
    const std::string& outputPath = line.operands[1];

    std::optional<std::uint32_t> stamp;
    std::string error;
    if (!SourceDateEpoch(stamp, error)) {
        std::cerr << "orvend: " << error << std::endl;
        return kExitFailed;
    }
    // A scene that does not load stops everything before the options are
    // touched, so a bad scene changes nothing on disk.
    std::unique_ptr<scenereaders::MemoryScene> scene = scenereaders::ReadScene(scenePath, line.import, error);
    if (!scene) {
        std::cerr << "orvend: " << error << std::endl;
        return kExitFailed;
    }

    MapOutcome outcome;
    {
        HostServices services(line);

        const levelmap::ListPaths lists = line.listsFolder.empty()
                                              ? levelmap::ListPaths::BuiltIn()
                                              : levelmap::ListPaths::InFolder(line.listsFolder);
        options::RegistryStore registry;
        try {
            options::LoadOptions(registry);
            plugin::hostInterface = scene.get();
            plugin::exportTime = scene->CurrentTime();
            support::DebugLog::Instance().Open(line.logPath.c_str());

            const support::FilePath path = plugin::FixOutputPath(outputPath.c_str());
            outcome = RunMap(path, *scene, lists, stamp);
            if (outcome.status == MapStatus::Written) {
                platform::Current().ShowMessageBox(nullptr, kSuccessText, kCaption,
                                                   platform::kMessageBoxOk);
            }
            options::SaveOptions(registry);
        } catch (const std::exception& failure) {
            outcome = Failed(std::string("Map export failed: ") + failure.what());
        }
        support::DebugLog::Instance().Close();
        plugin::hostInterface = nullptr;
    }

    switch (outcome.status) {
        case MapStatus::Written:
            return kExitWritten;
        case MapStatus::Cancelled:
            return kExitCancelled;
        case MapStatus::Failed:
            std::cerr << "orvend: " << outcome.message << std::endl;
            return kExitFailed;
    }
    return kExitFailed;
}

}  // namespace orvend
