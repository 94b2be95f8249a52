// The command line of `orvend`: commands, dialog actions and common options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modeltools/render/render.h"
#include "platform/posix/posix.h"
#include "scenereaders/scenereaders.h"

namespace orvend {

enum class Command { None, Help, Version, Export, Map, Inspect, Scene, Render, Gltf, View, Build };

struct CommandLine {
    Command command = Command::None;
    // Help for this command (Help), or the command whose --help was asked.
    Command helpFor = Command::None;
    std::vector<std::string> operands;  // SCENE OUTPUT, or FILE

    // Dialog actions in the order given, and whether Cancel ends the dialog.
    std::vector<platform::posix::DialogAction> actions;
    bool cancel = false;

    std::string settingsPath;  // empty: the default
    std::string logPath = "ExportDebug.txt";
    std::optional<std::uint32_t> seed;
    bool verbose = false;
    bool quiet = false;
    std::string depfilePath;          // --depfile: the files the run read, for a build
    std::string reportPath;           // --report: what the run did, as JSON
    bool defaults = false;            // --defaults: the initial options, no settings store
    bool full = false;                // inspect --full
    std::string listsFolder;          // map --lists
    render::RenderOptions render;     // render --view, --size, --color, --voxel-size
    unsigned jobs = 0;                // build -j: exports at once (0: one per processor)
    std::string buildFormat = "rob";  // build --format
    bool open = false;                // view --open
    // build: the options given for every export, as they were given; the
    // import options apart, for the exports of imported files only.
    std::vector<std::string> passThrough;
    std::vector<std::string> importPassThrough;

    // export, map, scene: how files other than JSON scenes are imported.
    scenereaders::ImportSettings import;
};

// The families of options a command takes, as flags of CommandEntry::options;
// the help text of a command ends with the help of its families.
enum OptionFamily : unsigned {
    kImportOptions = 1u << 0,  // --unit-scale, --import-timeout, --join-vertices, ...
    kDialogActions = 1u << 1,  // the controls of the options dialog, --cancel
    kCommonOptions = 1u << 2,  // --settings, --defaults, --log, --seed, ...
    kListsOption = 1u << 3,    // map --lists
    kFullOption = 1u << 4,     // inspect --full
    kRenderOptions = 1u << 5,  // render --view, --size, --color, --voxel-size
    kViewOptions = 1u << 6,    // view --open
    kBuildOptions = 1u << 7,   // build -j, --format
};

// A command: its name, what it takes, its help and the function that runs
// it and returns the exit code.
struct CommandEntry {
    const char* name;
    Command command;
    unsigned options;  // OptionFamily flags
    std::size_t minOperands;
    std::size_t maxOperands;
    const char* operandsError;  // the usage error when the operands do not fit
    const char* help;           // usage and description
    int (*run)(const CommandLine& line);
};

// The command, or null for None, Help and Version.
const CommandEntry* FindCommand(Command command);

// Parses argv[1..]; on a usage error returns false with the reason in error.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error);

// The help text of a command (None: the overview).
std::string HelpText(Command command);

}  // namespace orvend
