// The command line cut into steps: the first word (help, version or a
// command), then each option through the families its command takes, then
// the operands against what the command expects.
#include "command_line.h"

#include <charconv>
#include <cmath>
#include <initializer_list>

#include "commands.h"
#include "resources/resource_ids.h"

namespace orvend {

namespace {

using platform::posix::DialogAction;

// Both lookups search this table from the front, so a command that is not in it is reported as
// unknown and gets the overview as its help text.
const CommandEntry* const kCommands[] = {
    &kExportCommand, &kMapCommand,  &kInspectCommand, &kSceneCommand,
    &kRenderCommand, &kGltfCommand, &kViewCommand,    &kBuildCommand,
};

// Written by hand: nothing ties these lines to kCommands, so a new or renamed command has to be
// changed here too.
const char* const kOverviewHelp =
    "Usage: orvend COMMAND ...\n"
    "\n"
    "Commands:\n"
    "  export SCENE OUTPUT   export a scene as a QOB or ROB model file\n"
    "  map SCENE OUTPUT      gather a scene as a level map (MAP file)\n"
    "  inspect FILE          print a model or map file as JSON\n"
    "  render FILE OUT.png   draw a model or map file into a PNG picture\n"
    "  gltf FILE OUT.glb     write a model file as glTF 2.0 binary\n"
    "  view FILE [OUT.html]  write an interactive page of a model or map file\n"
    "  scene FILE [OUTPUT]   write a scene (e.g. an imported FBX) as a JSON scene\n"
    "  build SRC_DIR OUT_DIR export every scene under a folder, N at once\n"
    "\n"
    "  orvend --help | orvend COMMAND --help | orvend --version\n";

// Ends with an empty line because HelpText appends the help of the next family straight after it.
const char* const kImportHelp =
    "Import options (for scenes other than .json: FBX, 3DS, OBJ, glTF, Collada, ...):\n"
    "  --unit-scale FACTOR               scene units per file unit (default 1)\n"
    "  --up-axis y|z                     the up axis of files whose format has none\n"
    "                                    (OBJ, STL, PLY; default y)\n"
    "  --import-timeout SECONDS          give the importer at most SECONDS for the file,\n"
    "                                    then stop it (default 60)\n"
    "  --join-vertices, --no-join-vertices\n"
    "                                    join a node's positions at the same place, so\n"
    "                                    that smoothing follows the file's normals\n"
    "                                    (default: join)\n"
    "\n";

// "In order" rests on AddAction appending to one list, and "taken as typed" on ParseTextAction
// passing the text on without reading it as a number.
const char* const kDialogHelp =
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
    "\n";

const char* const kCommonHelp =
    "Common options:\n"
    "  --settings FILE   settings store (default $ORVEND_SETTINGS, else\n"
    "                    $XDG_CONFIG_HOME/orvend/settings.reg, else\n"
    "                    ~/.config/orvend/settings.reg)\n"
    "  --defaults        start from the default options; the settings store is\n"
    "                    neither read nor written\n"
    "  --depfile FILE    after a written OUTPUT, a Makefile rule in FILE naming the\n"
    "                    files the run read (scene, catalog, lists, settings store)\n"
    "  --report FILE     what the run did, as JSON: inputs, options and where they\n"
    "                    came from, counts, warnings, step times, the output's SHA-256\n"
    "  --log FILE        debug log (default ExportDebug.txt in the current folder)\n"
    "  --seed N          seed of the random source that places faces crossing voxel\n"
    "                    borders (default: a fixed seed)\n"
    "  --verbose         every log line on standard error\n"
    "  --quiet           no message boxes on standard output, and no line naming\n"
    "                    the stored options that differ from the defaults\n"
    "\n"
    "Exit codes: 0 written, 1 nothing usable written, 2 usage error, 3 cancelled.\n";

// --- One option ----------------------------------------------------------------

// What an option family made of an option.
enum class Parsed { NotMine, Taken, Error };

// The option at argv[index]: its name, and its value after '=' (--name=value
// is the same as --name value) or in the next argument, which it then uses up.
class Option {
public:
    // Splits at the first '=', so --catalog=a=b gives the name --catalog and the value a=b. index
    // and error are kept as references to the caller's loop index and error string, so an Option
    // must not outlive them.
    Option(int argc, const char* const* argv, int& index, std::string& error)
        : argc_(argc), argv_(argv), index_(index), error_(error), name_(argv[index]) {
        if (const auto eq = name_.find('='); eq != std::string::npos) {
            inlineValue_ = name_.substr(eq + 1);
            name_.erase(eq);
        }
    }

    const std::string& Name() const { return name_; }
    bool Is(const char* name) const { return name_ == name; }
    bool IsOneOf(std::initializer_list<const char*> names) const {
        for (const char* name : names) {
            if (Is(name)) return true;
        }
        return false;
    }

    // Without an inline value this steps the shared index onto the next argument, and the loop in
    // ParseArguments then skips it. That argument is taken whatever it looks like: --weld-distance
    // --snap types the text "--snap". A second call would use up one more argument.
    bool TakeValue(std::string& value) {
        if (inlineValue_) {
            value = *inlineValue_;
            return true;
        }
        if (index_ + 1 >= argc_) {
            error_ = "option " + name_ + " needs a value";
            return false;
        }
        value = argv_[++index_];
        return true;
    }

    // Refuses an inline value, as in --weld=1. The next argument is left alone and is read as an
    // operand or option of its own.
    bool TakesNoValue() {
        if (inlineValue_) {
            error_ = "option " + name_ + " takes no value";
            return false;
        }
        return true;
    }

    Parsed Fail(const std::string& message) {
        error_ = message;
        return Parsed::Error;
    }

private:
    int argc_;
    const char* const* argv_;
    int& index_;
    std::string& error_;
    std::string name_;
    // No value means that the argument had no '='. An optional that holds "" means that an empty
    // value was given, as in --settings=, and TakeValue accepts it.
    std::optional<std::string> inlineValue_;
};

// value is what the flag becomes, so one helper serves plain switches and on/off pairs. On an
// error flag keeps its former value.
Parsed SetFlag(Option& option, bool& flag, bool value) {
    if (!option.TakesNoValue()) return Parsed::Error;
    flag = value;
    return Parsed::Taken;
}

// An empty text passes here, so a caller that cannot use one has to check for it afterwards.
Parsed SetText(Option& option, std::string& text) {
    return option.TakeValue(text) ? Parsed::Taken : Parsed::Error;
}

// Takes decimal digits alone: from_chars skips no leading blank and reads no sign for an unsigned
// type. 4294967296 does not fit 32 bits and gives an error code, and 12x stops at the x, so ptr
// differs from end; both are refused.
bool ParseUnsigned(const std::string& text, std::uint32_t& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// --- Import options --------------------------------------------------------------

// A factor as typed, read without regard to the locale; it must stay a
// finite float above 0.
bool ParseUnitScale(const std::string& text, float& scale) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads inf and nan. The range tests are negated so that nan, for which each
    // comparison is false, is refused too. The limit 3.0e38 lies below the largest float, about
    // 3.4e38, so the cast cannot overflow.
    if (text.empty() || ec != std::errc() || ptr != end || !(value > 0.0) || !(value <= 3.0e38)) {
        return false;
    }
    scale = static_cast<float>(value);
    // A tiny double can become zero in the cast: 1e-60 is above 0 as a double but 0 as a float,
    // and is refused here.
    return scale > 0.0f;
}

// Reads like ParseUnitScale, but the result stays a double, so no second test after a cast is
// needed. seconds is written on success alone.
bool ParseImportTimeout(const std::string& text, double& seconds) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !(value > 0.0) || !(value <= 1.0e6)) {
        return false;
    }
    seconds = value;
    return true;
}

// Answers NotMine for a name it does not know, without using up an argument, so that ParseOption
// can ask the next family. With Error the reason is already set.
Parsed ParseImportOption(Option& option, CommandLine& line) {
    if (option.Is("--import-timeout")) {
        std::string text;
        if (!option.TakeValue(text)) return Parsed::Error;
        if (!ParseImportTimeout(text, line.import.timeLimitSeconds)) {
            return option.Fail(
                "option --import-timeout takes a number of seconds above 0, at most "
                "1000000, not '" +
                text + "'");
        }
        return Parsed::Taken;
    }
    if (option.Is("--unit-scale")) {
        std::string text;
        if (!option.TakeValue(text)) return Parsed::Error;
        if (!ParseUnitScale(text, line.import.unitScale)) {
            return option.Fail("option --unit-scale takes a number above 0, not '" + text + "'");
        }
        return Parsed::Taken;
    }
    if (option.Is("--up-axis")) {
        std::string text;
        if (!option.TakeValue(text)) return Parsed::Error;
        if (text != "y" && text != "z") {
            return option.Fail("option --up-axis takes y or z, not '" + text + "'");
        }
        line.import.upAxis = text == "y" ? scenereaders::ImportSettings::UpAxis::kY
                                         : scenereaders::ImportSettings::UpAxis::kZ;
        return Parsed::Taken;
    }
    if (option.IsOneOf({"--join-vertices", "--no-join-vertices"})) {
        // The name supplies the value: --no-join-vertices differs from --join-vertices and gives
        // false. When both are given, the later one stands.
        return SetFlag(option, line.import.joinIdenticalVertices, option.Is("--join-vertices"));
    }
    return Parsed::NotMine;
}

// --- Dialog actions --------------------------------------------------------------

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

struct ControlOption {
    const char* name;
    int control;
};

// Edit boxes: the text is typed as given.
const ControlOption kTypes[] = {
    {"--weld-distance", IDC_WELD_DISTANCE},  {"--min-triangle-area", IDC_TVERTEX_DISTANCE},
    {"--snap-dimension", IDC_SNAP_DISTANCE}, {"--lighting-multiplier", IDC_LIGHTING_MULTIPLIER},
    {"--voxel-size", IDC_VOXEL_SIZE},
};

// List boxes: an entry from 0 to 3 is selected.
const ControlOption kSelects[] = {
    {"--coordinates", IDC_COORDINATE_SYSTEM},
    {"--texture-coordinates", IDC_TEXTURE_COORDINATES},
};

// Actions are appended and not merged: --weld --no-weld leaves two actions in the list, in the
// order of the command line.
Parsed AddAction(CommandLine& line, DialogAction action) {
    line.actions.push_back(std::move(action));
    return Parsed::Taken;
}

// The caller has matched the name to this pair, so a name other than check.on is check.off and
// asks for an unticked box.
Parsed ParseCheck(Option& option, const CheckAction& check, CommandLine& line) {
    if (!option.TakesNoValue()) return Parsed::Error;
    DialogAction action;
    action.kind = DialogAction::Kind::Check;
    action.control = check.control;
    action.checked = option.Is(check.on);
    return AddAction(line, action);
}

// Typing into an edit box, or pressing a button and choosing the file.
Parsed ParseTextAction(Option& option, DialogAction::Kind kind, int control, CommandLine& line) {
    DialogAction action;
    action.kind = kind;
    action.control = control;
    // The action is added once its text is there, so an option without a value leaves no
    // half-filled action behind. The text is not checked here: an empty one is added as well.
    if (!option.TakeValue(action.text)) return Parsed::Error;
    return AddAction(line, action);
}

// Unlike typed texts, the entry is checked here: 3 is added, while 4, -1 and x fail. The message
// takes the name from the option because both list boxes share this code.
Parsed ParseSelect(Option& option, int control, CommandLine& line) {
    std::string text;
    if (!option.TakeValue(text)) return Parsed::Error;
    std::uint32_t index = 0;
    if (!ParseUnsigned(text, index) || index > 3) {
        return option.Fail("option " + option.Name() + " takes an entry from 0 to 3, not '" + text +
                           "'");
    }
    DialogAction action;
    action.kind = DialogAction::Kind::Select;
    action.control = control;
    action.index = static_cast<int>(index);
    return AddAction(line, action);
}

// Asks the three tables first, then the two options that have none. --cancel sets a flag and adds
// no action, so its place among the dialog options does not matter.
Parsed ParseDialogAction(Option& option, CommandLine& line) {
    for (const CheckAction& check : kChecks) {
        if (option.IsOneOf({check.on, check.off})) return ParseCheck(option, check, line);
    }
    for (const ControlOption& type : kTypes) {
        if (option.Is(type.name)) {
            return ParseTextAction(option, DialogAction::Kind::Type, type.control, line);
        }
    }
    for (const ControlOption& select : kSelects) {
        if (option.Is(select.name)) return ParseSelect(option, select.control, line);
    }
    if (option.Is("--catalog")) {
        return ParseTextAction(option, DialogAction::Kind::Browse, IDC_BROWSE, line);
    }
    if (option.Is("--cancel")) return SetFlag(option, line.cancel, true);
    return Parsed::NotMine;
}

// --- Common options and the options of one command -------------------------------

Parsed ParseSeed(Option& option, CommandLine& line) {
    std::string text;
    if (!option.TakeValue(text)) return Parsed::Error;
    std::uint32_t seed = 0;
    if (!ParseUnsigned(text, seed)) {
        return option.Fail("option --seed takes a whole number from 0 to 4294967295, not '" + text +
                           "'");
    }
    // Set after a good parse alone: an empty optional means that no seed was given, which differs
    // from --seed 0.
    line.seed = seed;
    return Parsed::Taken;
}

// An empty settingsPath stands for the default store and is let through. An empty depfilePath or
// reportPath stands for no such file, so --depfile= would be dropped in silence if it were not
// refused here.
Parsed ParseCommonOption(Option& option, CommandLine& line) {
    if (option.Is("--settings")) return SetText(option, line.settingsPath);
    if (option.Is("--log")) {
        if (!option.TakeValue(line.logPath)) return Parsed::Error;
        return line.logPath.empty() ? option.Fail("option --log needs a file name") : Parsed::Taken;
    }
    if (option.Is("--seed")) return ParseSeed(option, line);
    if (option.Is("--defaults")) return SetFlag(option, line.defaults, true);
    if (option.Is("--depfile")) {
        // The text is tested after it was taken. When the value is absent, the reason is already
        // set, and calling Fail would replace it.
        const Parsed parsed = SetText(option, line.depfilePath);
        return parsed == Parsed::Taken && line.depfilePath.empty()
                   ? option.Fail("option --depfile needs a file name")
                   : parsed;
    }
    if (option.Is("--report")) {
        const Parsed parsed = SetText(option, line.reportPath);
        return parsed == Parsed::Taken && line.reportPath.empty()
                   ? option.Fail("option --report needs a file name")
                   : parsed;
    }
    if (option.Is("--verbose")) return SetFlag(option, line.verbose, true);
    if (option.Is("--quiet")) return SetFlag(option, line.quiet, true);
    return Parsed::NotMine;
}

Parsed ParseListsOption(Option& option, CommandLine& line) {
    return option.Is("--lists") ? SetText(option, line.listsFolder) : Parsed::NotMine;
}

Parsed ParseFullOption(Option& option, CommandLine& line) {
    return option.Is("--full") ? SetFlag(option, line.full, true) : Parsed::NotMine;
}

// render's value of option, or why text is none.
std::string ParseRenderValue(const std::string& option, const std::string& text,
                             render::RenderOptions& options) {
    // An empty return means success; other text is the complete error message, which
    // ParseRenderOption hands to Fail.
    if (option == "--view") {
        if (const auto view = render::ParseView(text)) {
            options.view = *view;
            return {};
        }
        return "option --view takes front, back, left, right, top, bottom or iso, not '" + text +
               "'";
    }
    if (option == "--color") {
        if (const auto color = render::ParseColorMode(text)) {
            options.color = *color;
            return {};
        }
        return "option --color takes vertex, material, batch, voxel, faceset or normal, not '" +
               text + "'";
    }
    if (option == "--size") {
        if (render::ParseImageSize(text, options.width, options.height)) return {};
        return "option --size takes WIDTHxHEIGHT, each from 1 to " +
               std::to_string(render::kMaxImageSide) + " and " +
               std::to_string(render::kMaxImagePixels) + " pixels at most, not '" + text + "'";
    }
    // What is left is --voxel-size, because ParseRenderOption lets four names through and three
    // are handled above. A name added there needs its own branch before this point.
    float size = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, size);
    // The whole text has to be used up, so 2.5 passes and 2.5m does not. from_chars reads inf and
    // nan as numbers, and isfinite refuses them.
    if (!text.empty() && ec == std::errc() && ptr == end && std::isfinite(size)) {
        options.voxelSize = size;
        return {};
    }
    return "option --voxel-size takes a number, not '" + text + "'";
}

Parsed ParseRenderOption(Option& option, CommandLine& line) {
    // The name is tested before TakeValue, since taking a value for another family's option would
    // move the index past an argument that is not render's.
    if (!option.IsOneOf({"--view", "--size", "--color", "--voxel-size"})) return Parsed::NotMine;
    std::string text;
    if (!option.TakeValue(text)) return Parsed::Error;
    const std::string error = ParseRenderValue(option.Name(), text, line.render);
    return error.empty() ? Parsed::Taken : option.Fail(error);
}

Parsed ParseViewOption(Option& option, CommandLine& line) {
    return option.Is("--open") ? SetFlag(option, line.open, true) : Parsed::NotMine;
}

// build -j N (also -jN, --jobs N) and --format.
Parsed ParseBuildOption(Option& option, CommandLine& line) {
    const std::string& name = option.Name();
    std::string text;
    // -j8 arrives as one name, and the text behind its first two characters is the count. The size
    // test leaves a bare -j to the next branch. Long options start with two dashes and do not
    // match this prefix.
    if (name.size() > 2 && name.rfind("-j", 0) == 0) {
        text = name.substr(2);
    } else if (option.IsOneOf({"-j", "--jobs"})) {
        if (!option.TakeValue(text)) return Parsed::Error;
    } else if (option.Is("--format")) {
        if (!option.TakeValue(text)) return Parsed::Error;
        if (text != "rob" && text != "qob") {
            return option.Fail("option --format takes rob or qob, not '" + text + "'");
        }
        line.buildFormat = text;
        return Parsed::Taken;
    } else {
        return Parsed::NotMine;
    }
    std::uint32_t jobs = 0;
    // 0 is refused because line.jobs == 0 already stands for one export per processor; 256 itself
    // is accepted.
    if (!ParseUnsigned(text, jobs) || jobs < 1 || jobs > 256) {
        return option.Fail("option -j takes a number of exports from 1 to 256, not '" + text + "'");
    }
    line.jobs = jobs;
    return Parsed::Taken;
}

// The options of export that build keeps for itself: each export gets its own.
bool IsBuildOwnOption(const Option& option) {
    // ParseArguments asks this before the families, which know these names as common options and a
    // dialog action.
    return option.IsOneOf({"--depfile", "--report", "--log", "--cancel"});
}

// --- The steps of the command line -----------------------------------------------

struct OptionFamilyEntry {
    OptionFamily family;
    Parsed (*parse)(Option& option, CommandLine& line);
    const char* help;  // appended to the help of the commands that take the family
};

// The order counts twice. ParseOption stops at the first family that knows the name, so a command
// with both dialog actions and render options would give --voxel-size to the dialog. HelpText
// appends the help in the same order. Families with an empty text leave the description to the
// command's own help.
const OptionFamilyEntry kFamilies[] = {
    {kImportOptions, ParseImportOption, kImportHelp},
    {kDialogActions, ParseDialogAction, kDialogHelp},
    {kCommonOptions, ParseCommonOption, kCommonHelp},
    {kListsOption, ParseListsOption, ""},
    {kFullOption, ParseFullOption, ""},
    {kRenderOptions, ParseRenderOption, ""},
    {kViewOptions, ParseViewOption, ""},
    {kBuildOptions, ParseBuildOption, ""},
};

const CommandEntry* FindCommandNamed(const std::string& name) {
    for (const CommandEntry* command : kCommands) {
        if (name == command->name) return command;
    }
    return nullptr;
}

// An unknown name gives None, for which HelpText returns the overview, so "orvend help nosuch" is
// not an error.
Command CommandNamed(const std::string& name) {
    const CommandEntry* command = FindCommandNamed(name);
    return command != nullptr ? command->command : Command::None;
}

// argv[1] when it asks for help or the version; false when it is a command.
bool ParseHelpOrVersion(int argc, const char* const* argv, CommandLine& line) {
    // Reads argv[1] without a check, so argc has to be at least 2; ParseCommandLine returns before
    // this call otherwise.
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
    return false;
}

// The first answer other than NotMine settles the option, so a bad value keeps its own message. A
// name known to a family that the command does not take ends as an unknown option.
Parsed ParseOption(const CommandEntry& command, Option& option, CommandLine& line) {
    for (const OptionFamilyEntry& entry : kFamilies) {
        if ((command.options & entry.family) == 0) continue;
        const Parsed parsed = entry.parse(option, line);
        if (parsed != Parsed::NotMine) return parsed;
    }
    return option.Fail("unknown option '" + option.Name() + "'");
}

// argv[2..]: operands and options, up to a --help, which makes the line a
// request for the command's help.
bool ParseArguments(int argc, const char* const* argv, const CommandEntry& command,
                    CommandLine& line, std::string& error) {
    bool onlyOperands = false;
    // Starts behind the command word. i also moves inside TakeValue, through the reference held by
    // Option, so one pass may cover two arguments.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument are shorter than two characters and count as operands.
        // After "--" each argument does, so a file named -a.json can be given.
        if (onlyOperands || arg.size() < 2 || arg[0] != '-') {
            line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        Option option(argc, argv, i, error);
        // Tested before the families, so it works for each command. Later arguments are not read,
        // but a bad option before it has already ended the parse. The command has to move to
        // helpFor before Help overwrites it.
        if (option.IsOneOf({"--help", "-h"})) {
            line.helpFor = line.command;
            line.command = Command::Help;
            return true;
        }
        if (line.command == Command::Build && IsBuildOwnOption(option)) {
            error =
                "option " + option.Name() + " does not apply to build: each export gets its own";
            return false;
        }
        // Kept before parsing, because taking a separate value moves i: for --weld-distance 0.5 at
        // index 3, first is 3 and i ends at 4.
        const int first = i;
        if (ParseOption(command, option, line) == Parsed::Error) return false;
        // The options every export of a build gets, as given.
        if (line.command == Command::Build && !option.IsOneOf({"-j", "--jobs", "--format"}) &&
            option.Name().rfind("-j", 0) != 0) {
            std::vector<std::string>& kept =
                option.IsOneOf(
                    {"--unit-scale", "--import-timeout", "--join-vertices", "--no-join-vertices"})
                    ? line.importPassThrough
                    : line.passThrough;
            // The arguments are copied as typed. i is the last one used, hence the + 1:
            // --weld-distance 0.5 is kept as two strings and --weld-distance=0.5 as one.
            kept.insert(kept.end(), argv + first, argv + i + 1);
        }
    }
    return true;
}

// Runs after the arguments are parsed, since an import option may stand before or after the scene
// it is checked against. Without operands the first test is passed over and the count decides.
bool CheckOperands(const CommandEntry& command, const CommandLine& line, std::string& error) {
    if (!line.import.IsDefault() && !line.operands.empty() &&
        scenereaders::IsJsonScenePath(line.operands[0])) {
        error =
            "--unit-scale, --up-axis and --no-join-vertices apply to imported files, not to "
            "the JSON "
            "scene '" +
            line.operands[0] + "'";
        return false;
    }
    const std::size_t count = line.operands.size();
    if (count >= command.minOperands && count <= command.maxOperands) {
        return true;
    }
    error = command.operandsError;
    if (count > command.maxOperands) {
        // count is above maxOperands here, so the index is valid and names the first operand too
        // many: with a maximum of 2 and three operands it is operands[2].
        error += ", got an extra '" + line.operands[command.maxOperands] + "'";
    }
    return false;
}

}  // namespace

const CommandEntry* FindCommand(Command command) {
    for (const CommandEntry* described : kCommands) {
        if (described->command == command) return described;
    }
    return nullptr;
}

// line should come in with its default values, because options overwrite or append to what is
// there and nothing is reset. After false it may be partly filled.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& line, std::string& error) {
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    if (ParseHelpOrVersion(argc, argv, line)) {
        return true;
    }
    const CommandEntry* command = FindCommandNamed(argv[1]);
    if (command == nullptr) {
        error = "unknown command '" + std::string(argv[1]) + "'";
        return false;
    }
    line.command = command->command;
    if (!ParseArguments(argc, argv, *command, line, error)) {
        return false;
    }
    // A request for help skips the operand check, so "orvend export --help" works without SCENE
    // and OUTPUT.
    return line.command == Command::Help || CheckOperands(*command, line, error);
}

std::string HelpText(Command command) {
    const CommandEntry* described = FindCommand(command);
    if (described == nullptr) {
        return kOverviewHelp;
    }
    std::string text = described->help;
    for (const OptionFamilyEntry& entry : kFamilies) {
        if ((described->options & entry.family) != 0) {
            text += entry.help;
        }
    }
    return text;
}

}  // namespace orvend
