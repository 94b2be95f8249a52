// `orvend map SCENE OUTPUT`: the scene gathered as a level map, through the
// same export run as a model with the map job in the model's place.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "commands.h"
#include "exportrun/exportrun.h"
#include "levelmap/levelmap.h"
#include "options/options.h"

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

levelmap::ListPaths ListPathsFor(const CommandLine& line) {
    return line.listsFolder.empty() ? levelmap::ListPaths::BuiltIn()
                                    : levelmap::ListPaths::InFolder(line.listsFolder);
}

int RunMapCommand(const CommandLine& line) {
    std::optional<std::uint32_t> stamp;
    std::string error;
    if (!SourceDateEpoch(stamp, error)) {
        return ReportFailure(error);
    }
    const levelmap::ListPaths lists = ListPathsFor(line);
    return RunSceneExport(
        line, {lists.sounds, lists.debris, lists.destroyActions, lists.penetrationTypes},
        [&](const support::FilePath&) { return exportrun::MapJob(lists, stamp); },
        "Map export failed: ");
}

}  // namespace

const CommandEntry kMapCommand = {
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
