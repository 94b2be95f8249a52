#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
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

// Stands in for the plug-in module's handle: resources come from the string
// table compiled into the command.
char mapModuleToken;

const char* const kSuccessText = "Scene exported successfully.\n";
const char* const kCaption = "Text Scene Export";

std::string Reason() {
    const int code = errno;
    return code != 0 ? std::strerror(code) : "unknown error";
}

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

    if (platform::Current().RunModalDialog(plugin::moduleInstance, IDD_EXPORT_OPTIONS,
                                           host.MainWindow(), options::OptionsDialog, 0) == 0) {
        return MapOutcome{MapStatus::Cancelled, {}};
    }

    materials::transparentTextureList.Clear();
    materials::LoadMaterialCatalog();

    map->GatherMap(host.RootNode());
    if (stamp) {
        map->SetTimeStamp(*stamp);
    }

    const std::string target = path.Text();
    const std::string partial = target + ".partial";
    std::ofstream out;
    errno = 0;
    out.open(partial, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) {
        return Failed("Cannot create the file " + target + ": " + Reason());
    }
    errno = 0;
    map->WriteMap(out);
    out.flush();
    const bool written = out.good();
    const std::string writeReason = written ? "" : Reason();
    out.close();
    if (!written || out.fail()) {
        platform::Current().RemoveFile(partial);
        return Failed("Cannot write the file " + target + ": " +
                      (writeReason.empty() ? Reason() : writeReason));
    }
    if (!map->writeProblem.empty()) {
        platform::Current().RemoveFile(partial);
        return Failed("Cannot write the file " + target + ": " + map->writeProblem);
    }
    std::string commitError;
    if (!platform::Current().CommitFile(partial, target, &commitError)) {
        platform::Current().RemoveFile(partial);
        return Failed("Cannot write the file " + target + ": " + commitError);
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
    plugin::moduleInstance = &mapModuleToken;
    // A fixed seed unless one is given: the same scene gives the same file.
    support::VoxelRandom().Seed(line.seed.value_or(support::RandomSource::kDefaultSeed));

    const levelmap::ListPaths lists = line.listsFolder.empty()
                                          ? levelmap::ListPaths::BuiltIn()
                                          : levelmap::ListPaths::InFolder(line.listsFolder);
    options::RegistryStore registry;
    MapOutcome outcome;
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
    services.EndStatusLine();
    support::DebugLog::Instance().Close();
    plugin::hostInterface = nullptr;
    platform::Install(nullptr);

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
