#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "commands.h"
#include "exportrun/exportrun.h"
#include "levelmap/levelmap.h"
#include "options/options.h"
#include "scenereaders/scenereaders.h"

namespace orvend {

namespace {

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

    exportrun::ExportOutcome outcome;
    {
        HostServices services(line);
        const levelmap::ListPaths lists = line.listsFolder.empty()
                                              ? levelmap::ListPaths::BuiltIn()
                                              : levelmap::ListPaths::InFolder(line.listsFolder);
        options::RegistryStore registry;
        outcome = exportrun::Export(
            outputPath.c_str(), *scene, registry, services.Settings(), services.Log(),
            [&](const support::FilePath&) { return exportrun::MapJob(lists, stamp); },
            "Map export failed: ");
    }
    switch (outcome.status) {
        case exportrun::ExportOutcome::Status::Written:
            return kExitWritten;
        case exportrun::ExportOutcome::Status::Cancelled:
            return kExitCancelled;
        case exportrun::ExportOutcome::Status::Failed:
            std::cerr << "orvend: " << outcome.message << std::endl;
            return kExitFailed;
    }
    return kExitFailed;
}

}  // namespace orvend
