#include "command_line.h"

#include <charconv>
#include <cstring>

#include "resources/resource_ids.h"

namespace orvend {

namespace {

using platform::posix::DialogAction;

struct CheckAction {
    const char* on;
    const char* off;
    int control;
};

// Check boxes of the options dialog and their flag pairs.
const CheckAction kChecks[] = {
    {"--weld", "--no-weld", IDC_WELD_VERTICES},
    {"--remove-tvertices", "--no-remove-tvertices", IDC_REMOVE_TVERTICES},
    {"--snap", "--no-snap", IDC_SNAP_TO_GRID},
    {"--clean-attributes", "--no-clean-attributes", IDC_CLEAN_ATTRIBUTES},
    {"--varnock-light-format", "--no-varnock-light-format", IDC_VARNOCK_LIGHT_FORMAT},
};

struct TypeAction {
    const char* name;
    int control;
};

// Edit boxes: the text is typed as given.
const TypeAction kTypes[] = {
    {"--weld-distance", IDC_WELD_DISTANCE},
    {"--min-triangle-area", IDC_TVERTEX_DISTANCE},
    {"--snap-dimension", IDC_SNAP_DISTANCE},
    {"--lighting-multiplier", IDC_LIGHTING_MULTIPLIER},
    {"--voxel-size", IDC_VOXEL_SIZE},
};

bool ParseUnsigned(const std::string& text, std::uint32_t& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

Command CommandNamed(const std::string& name) {
    if (name == "export") return Command::Export;
    if (name == "map") return Command::Map;
    if (name == "inspect") return Command::Inspect;
    return Command::None;
}

bool TakesDialog(Command command) { return command == Command::Export || command == Command::Map; }

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error) {
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        line.command = Command::Help;
        if (argc > 2) {
            line.helpFor = CommandNamed(argv[2]);
        }
        return true;
    }
    if (first == "--version") {
        line.command = Command::Version;
        return true;
    }
    line.command = CommandNamed(first);
    if (line.command == Command::None) {
        error = "unknown command '" + first + "'";
        return false;
    }

    bool onlyOperands = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyOperands || arg.size() < 2 || arg[0] != '-' ) {
            line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        // --name=value is the same as --name value.
        std::optional<std::string> inlineValue;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.erase(eq);
        }
        auto takeValue = [&](std::string& value) {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto noValue = [&]() {
            if (inlineValue) {
                error = "option " + arg + " takes no value";
                return false;
            }
            return true;
        };

        if (arg == "--help" || arg == "-h") {
            line.helpFor = line.command;
            line.command = Command::Help;
            return true;
        }

        bool handled = false;
        if (TakesDialog(line.command)) {
            for (const CheckAction& check : kChecks) {
                if (arg == check.on || arg == check.off) {
                    if (!noValue()) return false;
                    DialogAction action;
                    action.kind = DialogAction::Kind::Check;
                    action.control = check.control;
                    action.checked = arg == check.on;
                    line.actions.push_back(action);
                    handled = true;
                }
            }
            for (const TypeAction& type : kTypes) {
                if (arg == type.name) {
                    DialogAction action;
                    action.kind = DialogAction::Kind::Type;
                    action.control = type.control;
                    if (!takeValue(action.text)) return false;
                    line.actions.push_back(action);
                    handled = true;
                }
            }
            if (arg == "--coordinates" || arg == "--texture-coordinates") {
                std::string text;
                if (!takeValue(text)) return false;
                std::uint32_t index = 0;
                if (!ParseUnsigned(text, index) || index > 3) {
                    error = "option " + arg + " takes an entry from 0 to 3, not '" + text + "'";
                    return false;
                }
                DialogAction action;
                action.kind = DialogAction::Kind::Select;
                action.control =
                    arg == "--coordinates" ? IDC_COORDINATE_SYSTEM : IDC_TEXTURE_COORDINATES;
                action.index = static_cast<int>(index);
                line.actions.push_back(action);
                handled = true;
            } else if (arg == "--catalog") {
                DialogAction action;
                action.kind = DialogAction::Kind::Browse;
                action.control = IDC_BROWSE;
                if (!takeValue(action.text)) return false;
                line.actions.push_back(action);
                handled = true;
            } else if (arg == "--cancel") {
                if (!noValue()) return false;
                line.cancel = true;
                handled = true;
            } else if (arg == "--settings") {
                if (!takeValue(line.settingsPath)) return false;
                handled = true;
            } else if (arg == "--log") {
                if (!takeValue(line.logPath)) return false;
                if (line.logPath.empty()) {
                    error = "option --log needs a file name";
                    return false;
                }
                handled = true;
            } else if (arg == "--seed") {
                std::string text;
                if (!takeValue(text)) return false;
                std::uint32_t seed = 0;
                if (!ParseUnsigned(text, seed)) {
                    error = "option --seed takes a whole number from 0 to 4294967295, not '" +
                            text + "'";
                    return false;
                }
                line.seed = seed;
                handled = true;
            } else if (arg == "--verbose") {
                if (!noValue()) return false;
                line.verbose = true;
                handled = true;
            } else if (arg == "--quiet") {
                if (!noValue()) return false;
                line.quiet = true;
                handled = true;
            } else if (arg == "--lists" && line.command == Command::Map) {
                if (!takeValue(line.listsFolder)) return false;
                handled = true;
            }
        } else if (line.command == Command::Inspect && arg == "--full") {
            if (!noValue()) return false;
            line.full = true;
            handled = true;
        }
        if (!handled) {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }

    const std::size_t wanted = TakesDialog(line.command) ? 2 : 1;
    if (line.operands.size() != wanted) {
        error = line.command == Command::Inspect ? "inspect takes one FILE"
                                                 : "expected SCENE and OUTPUT";
        if (line.operands.size() > wanted) {
            error += ", got an extra '" + line.operands[wanted] + "'";
        }
        return false;
    }
    return true;
}

std::string HelpText(Command command) {
    static const char* const kDialogHelp =
        "Dialog actions (applied to the options dialog in order, then OK is pressed):\n"
        "  --weld, --no-weld                 click \"Weld Vertices\" into that state\n"
        "  --weld-distance TEXT              type TEXT into \"Weld Distance:\"\n"
        "  --remove-tvertices, --no-remove-tvertices\n"
        "                                    click \"Remove T-Vertices\" into that state\n"
        "  --min-triangle-area TEXT          type into \"Min Triangle Area:\"\n"
        "  --snap, --no-snap                 click \"Snap To Grid\" into that state\n"
        "  --snap-dimension TEXT             type into \"Snap Dimension:\"\n"
        "  --clean-attributes, --no-clean-attributes\n"
        "                                    click \"Clean Vertex Attributes\" into that state\n"
        "  --lighting-multiplier TEXT        type into \"Lighting Multiplier:\"\n"
        "  --voxel-size TEXT                 type into \"Voxel Size:\"\n"
        "  --varnock-light-format, --no-varnock-light-format\n"
        "                                    click \"Varnock Light Format\" into that state\n"
        "  --coordinates N                   select entry N (0-3) of \"Export Coordinate System\"\n"
        "                                    0 Left-handed, 1 Right-handed, 2 host axes, 3 inverse\n"
        "  --texture-coordinates N           select entry N (0-3) of \"Texture Coordinates\"\n"
        "                                    0 Invert Y, 1 Invert X, 2 Invert X & Y, 3 unchanged\n"
        "  --catalog FILE                    press Browse and choose the material catalog FILE\n"
        "  --cancel                          press Cancel instead of OK\n"
        "Typed texts are taken as typed: --weld-distance abc gives 0.0, as in the dialog.\n"
        "\n"
        "Common options:\n"
        "  --settings FILE   settings store (default $ORVEND_SETTINGS, else\n"
        "                    $XDG_CONFIG_HOME/orvend/settings.reg, else\n"
        "                    ~/.config/orvend/settings.reg)\n"
        "  --log FILE        debug log (default ExportDebug.txt in the current folder)\n"
        "  --seed N          seed of the random source that places faces crossing voxel\n"
        "                    borders (default: a fixed seed)\n"
        "  --verbose         every log line on standard error\n"
        "  --quiet           no message boxes on standard output\n"
        "\n"
        "Exit codes: 0 written, 1 nothing usable written, 2 usage error, 3 cancelled.\n";
    switch (command) {
        case Command::Export:
            return std::string(
                       "Usage: orvend export SCENE OUTPUT [dialog actions] [common options]\n"
                       "\n"
                       "Exports SCENE (a scene description, .json) as a model file. The output\n"
                       "file name is lowered; \".map\" is appended when it has no extension. An\n"
                       "extension of qob gives a QOB file, any other a ROB file. The options are\n"
                       "loaded from the settings store, shown in the options dialog, and stored\n"
                       "again at the end, as the host does. OUTPUT is replaced only by a complete\n"
                       "file.\n\n") +
                   kDialogHelp;
        case Command::Map:
            return std::string(
                       "Usage: orvend map SCENE OUTPUT [--lists DIR] [dialog actions] [common "
                       "options]\n\n"
                       "Gathers SCENE as a level map and writes a MAP file. --lists DIR reads\n"
                       "the four name lists from DIR.\n\n") +
                   kDialogHelp;
        case Command::Inspect:
            return "Usage: orvend inspect FILE [--full]\n\n"
                   "Prints a QOB, ROB or MAP file as JSON: every chunk, record and count, and\n"
                   "each problem found with its byte offset. --full adds every array. Exits 1\n"
                   "when the file is invalid.\n";
        default:
            return "Usage: orvend COMMAND ...\n"
                   "\n"
                   "Commands:\n"
                   "  export SCENE OUTPUT   export a scene as a QOB or ROB model file\n"
                   "  map SCENE OUTPUT      gather a scene as a level map (MAP file)\n"
                   "  inspect FILE          print a model or map file as JSON\n"
                   "\n"
                   "  orvend --help | orvend COMMAND --help | orvend --version\n";
    }
}

}  // namespace orvend
