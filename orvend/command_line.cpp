#include "command_line.h"

#include <charconv>
#include <cmath>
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
    if (name == "scene") return Command::Scene;
    if (name == "render") return Command::Render;
    if (name == "gltf") return Command::Gltf;
    return Command::None;
}

// render's own options; false with the reason on a value it does not take.
bool ParseRenderValue(const std::string& option, const std::string& text, render::RenderOptions& options,
                      std::string& error) {
    if (option == "--view") {
        if (const auto view = render::ParseView(text)) {
            options.view = *view;
            return true;
        }
        error = "option --view takes front, back, left, right, top, bottom or iso, not '" + text + "'";
    } else if (option == "--color") {
        if (const auto color = render::ParseColorMode(text)) {
            options.color = *color;
            return true;
        }
        error = "option --color takes vertex, material, batch, voxel, faceset or normal, not '" + text + "'";
    } else if (option == "--size") {
        if (render::ParseImageSize(text, options.width, options.height)) return true;
        error = "option --size takes WIDTHxHEIGHT, each from 1 to " + std::to_string(render::kMaxImageSide) +
                " and " + std::to_string(render::kMaxImagePixels) + " pixels at most, not '" + text + "'";
    } else {
        float size = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, size);
        if (!text.empty() && ec == std::errc() && ptr == end && std::isfinite(size)) {
            options.voxelSize = size;
            return true;
        }
        error = "option --voxel-size takes a number, not '" + text + "'";
    }
    return false;
}

bool TakesDialog(Command command) { return command == Command::Export || command == Command::Map; }

bool TakesImport(Command command) { return TakesDialog(command) || command == Command::Scene; }

// A factor as typed, read without regard to the locale; it must stay a
// finite float above 0.
bool ParseUnitScale(const std::string& text, float& scale) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !(value > 0.0) || !(value <= 3.0e38)) {
        return false;
    }
    scale = static_cast<float>(value);
    return scale > 0.0f;
}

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
        if (TakesImport(line.command) &&
            (arg == "--unit-scale" || arg == "--join-vertices" || arg == "--no-join-vertices")) {
            if (arg == "--unit-scale") {
                std::string text;
                if (!takeValue(text)) return false;
                if (!ParseUnitScale(text, line.import.unitScale)) {
                    error = "option --unit-scale takes a number above 0, not '" + text + "'";
                    return false;
                }
            } else {
                if (!noValue()) return false;
                line.import.joinIdenticalVertices = arg == "--join-vertices";
            }
            handled = true;
        } else if (TakesDialog(line.command)) {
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
        } else if (line.command == Command::Render &&
                   (arg == "--view" || arg == "--size" || arg == "--color" || arg == "--voxel-size")) {
            std::string text;
            if (!takeValue(text) || !ParseRenderValue(arg, text, line.render, error)) return false;
            handled = true;
        }
        if (!handled) {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }

    if (!line.import.IsDefault() && !line.operands.empty() &&
        scenereaders::IsJsonScenePath(line.operands[0])) {
        error = "--unit-scale and --no-join-vertices apply to imported files, not to the JSON scene '" +
                line.operands[0] + "'";
        return false;
    }
    if (line.command == Command::Scene) {
        if (line.operands.empty() || line.operands.size() > 2) {
            error = "scene takes FILE and an optional OUTPUT";
            if (line.operands.size() > 2) {
                error += ", got an extra '" + line.operands[2] + "'";
            }
            return false;
        }
        return true;
    }
    const bool fileToFile = line.command == Command::Render || line.command == Command::Gltf;
    const std::size_t wanted = TakesDialog(line.command) || fileToFile ? 2 : 1;
    if (line.operands.size() != wanted) {
        error = line.command == Command::Inspect ? "inspect takes one FILE"
                : fileToFile                     ? "expected FILE and OUTPUT"
                                                 : "expected SCENE and OUTPUT";
        if (line.operands.size() > wanted) {
            error += ", got an extra '" + line.operands[wanted] + "'";
        }
        return false;
    }
    return true;
}

std::string HelpText(Command command) {
    static const char* const kImportHelp =
        "Import options (for scenes other than .json: FBX, 3DS, OBJ, glTF, Collada, ...):\n"
        "  --unit-scale FACTOR               scene units per file unit (default 1)\n"
        "  --join-vertices, --no-join-vertices\n"
        "                                    let the importer join vertices that agree in\n"
        "                                    every attribute, so that smoothing runs across\n"
        "                                    them (default: join)\n"
        "\n";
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
                       "Usage: orvend export SCENE OUTPUT [import options] [dialog actions]\n"
                       "                    [common options]\n"
                       "\n"
                       "Exports SCENE (a scene description, .json, or a file to import) as a\n"
                       "model file. The output file name is lowered; \".map\" is appended when\n"
                       "it has no extension. An extension of qob gives a QOB file, any other a\n"
                       "ROB file. The options are loaded from the settings store, shown in the\n"
                       "options dialog, and stored again at the end, as the host does. OUTPUT is\n"
                       "replaced only by a complete file.\n\n") +
                   kImportHelp + kDialogHelp;
        case Command::Map:
            return std::string(
                       "Usage: orvend map SCENE OUTPUT [--lists DIR] [import options] [dialog "
                       "actions]\n                 [common options]\n\n"
                       "Gathers SCENE as a level map and writes a MAP file. --lists DIR reads\n"
                       "the four name lists from DIR.\n\n") +
                   kImportHelp + kDialogHelp;
        case Command::Inspect:
            return "Usage: orvend inspect FILE [--full]\n\n"
                   "Prints a QOB, ROB or MAP file as JSON: every chunk, record and count, and\n"
                   "each problem found with its byte offset. --full adds every array. Exits 1\n"
                   "when the file is invalid.\n";
        case Command::Render:
            return "Usage: orvend render FILE OUTPUT.png [--view V] [--size WxH] [--color C]\n"
                   "                    [--voxel-size S]\n\n"
                   "Draws a QOB, ROB or MAP file into a PNG picture. The camera frames the model\n"
                   "by itself; the file's axes are taken with Y up. Collision faces are drawn as\n"
                   "a red wireframe on top; in a MAP file the objects' models stand in their\n"
                   "places, room boxes are outlined in yellow, portals in cyan, and lights are\n"
                   "squares of their colour in a white frame.\n\n"
                   "  --view V        front, back, left, right, top, bottom or iso (default iso)\n"
                   "  --size WxH      picture size in pixels (default 800x600)\n"
                   "  --color C       what colours a face (default vertex):\n"
                   "                    vertex    the exported attribute colours\n"
                   "                    material  the diffuse colour of its material\n"
                   "                    batch     one colour per render batch\n"
                   "                    voxel     one colour per voxel of the exporter's grid\n"
                   "                    faceset   one colour per face set (ROB, MAP files)\n"
                   "                    normal    the attribute normal, unshaded\n"
                   "  --voxel-size S  the voxel size the file was exported with, for --color\n"
                   "                  voxel (default 1000, the exporter's default)\n\n"
                   "OUTPUT is replaced only by a complete file. Exits 1 when FILE is not a valid\n"
                   "model file.\n";
        case Command::Gltf:
            return "Usage: orvend gltf FILE OUTPUT.glb\n\n"
                   "Writes a QOB or ROB file as glTF 2.0 binary: a mesh per group with one\n"
                   "primitive per render batch (positions, normals, texture coordinates,\n"
                   "colours), the materials with their colours (texture names in extras), the\n"
                   "collision faces of a ROB file as a mesh of their own, and the face sets\n"
                   "with their flags as extras. Coordinates are the file's own. OUTPUT is\n"
                   "replaced only by a complete file. Exits 1 when FILE is not a valid model\n"
                   "file.\n";
        case Command::Scene:
            return std::string(
                       "Usage: orvend scene FILE [OUTPUT] [import options]\n\n"
                       "Writes FILE as the exporter sees it, in the JSON scene format, to OUTPUT\n"
                       "or to standard output: nodes, transforms, meshes with their smoothing\n"
                       "groups and material ids, materials, user properties, helpers and lights.\n"
                       "Exporting that JSON file gives the same model file as exporting FILE.\n"
                       "OUTPUT is replaced only by a complete file. Exits 1 when FILE does not\n"
                       "load.\n\n") +
                   kImportHelp;
        default:
            return "Usage: orvend COMMAND ...\n"
                   "\n"
                   "Commands:\n"
                   "  export SCENE OUTPUT   export a scene as a QOB or ROB model file\n"
                   "  map SCENE OUTPUT      gather a scene as a level map (MAP file)\n"
                   "  inspect FILE          print a model or map file as JSON\n"
                   "  render FILE OUT.png   draw a model or map file into a PNG picture\n"
                   "  gltf FILE OUT.glb     write a model file as glTF 2.0 binary\n"
                   "  scene FILE [OUTPUT]   write a scene (e.g. an imported FBX) as a JSON scene\n"
                   "\n"
                   "  orvend --help | orvend COMMAND --help | orvend --version\n";
    }
}

}  // namespace orvend
