// `orvend build SOURCE_DIR OUTPUT_DIR`: every scene under a folder exported
// to the same relative path in another, by child processes of orvend itself
// (the export run keeps its options in process-wide state, so runs in one
// process cannot overlap), a number at once; outputs newer than every file
// their last export read are left alone.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>
#include <thread>

#include "build_progress.h"
#include "child_runs.h"
#include "commands.h"
#include "depfile.h"
#include "orvend/file_io.h"
#include "orvend/input_file.h"

namespace orvend {

namespace {

namespace fs = std::filesystem;

// The extensions of the scenes a build takes: JSON scenes and the common
// interchange files of the importer.
const char* const kSceneExtensions[] = {"json", "fbx", "obj", "gltf", "glb", "dae", "3ds", "ply"};

// The build's own files in OUTPUT_DIR: the options of the last build, and
// the depfile and debug log of each scene's last export.
const char* const kStateFolder = ".orvend.build";

struct Scene {
    std::string relative;  // below SOURCE_DIR, as found
    std::string source;    // SOURCE_DIR/relative
    std::string output;    // OUTPUT_DIR/relative with the output's extension, file name lowered
    std::string depfile;
    std::string log;
};

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsSceneFile(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.size() < 2) return false;
    extension = LowerAscii(extension.substr(1));
    return std::find(std::begin(kSceneExtensions), std::end(kSceneExtensions), extension) !=
           std::end(kSceneExtensions);
}

// The scenes below source in path order; hidden files and folders and the
// output folder (when it lies inside) are passed over.
bool FindScenes(const fs::path& source, const fs::path& output, std::vector<fs::path>& scenes,
                std::string& error) {
    std::error_code failure;
    const fs::path outputCanonical = fs::weakly_canonical(output, failure);
    fs::recursive_directory_iterator it(source, failure);
    if (failure) {
        error = "cannot read the folder " + source.string() + ": " + failure.message();
        return false;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(failure)) {
        if (failure) {
            error = "cannot read the folder " + it->path().string() + ": " + failure.message();
            return false;
        }
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        std::error_code unknown;
        if (name.empty() || name[0] == '.' ||
            (it->is_directory(unknown) && fs::weakly_canonical(path, unknown) == outputCanonical)) {
            if (it->is_directory(unknown)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(unknown) && IsSceneFile(path)) {
            scenes.push_back(path.lexically_relative(source));
        }
    }
    std::sort(scenes.begin(), scenes.end());
    return true;
}

// What decides the bytes beside the inputs: the version and the options
// passed to every export, each argument counted so none can run into
// another.
std::string BuildSignature(const CommandLine& line) {
    std::string signature =
        std::string("orvend ") + ORVEND_VERSION + "\nformat " + line.buildFormat + "\n";
    for (const std::string& arg : line.passThrough) {
        signature += std::to_string(arg.size()) + ":" + arg + "\n";
    }
    signature += "import\n";
    for (const std::string& arg : line.importPassThrough) {
        signature += std::to_string(arg.size()) + ":" + arg + "\n";
    }
    return signature;
}

// True when output exists and is newer than every file its depfile names.
bool IsUpToDate(const Scene& scene) {
    std::error_code unknown;
    const fs::file_time_type written = fs::last_write_time(scene.output, unknown);
    if (unknown || !fs::is_regular_file(scene.output, unknown)) return false;
    std::string text;
    std::string error;
    if (ReadWholeFile(scene.depfile, text, error) != ReadFailure::None) return false;
    std::vector<std::string> inputs;
    if (!ParseDepfile(text, scene.output, inputs) || inputs.empty()) return false;
    for (const std::string& input : inputs) {
        const fs::file_time_type changed = fs::last_write_time(input, unknown);
        if (unknown || !(changed < written)) return false;
    }
    return true;
}

// What a child's standard error may hold beside its errors.
const char* const kStoreNote = "orvend: options from the settings store: ";
const char* const kWarning = "orvend: warning: ";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// The line of a child's standard error that says what went wrong.
std::string FirstError(const ChildResult& result) {
    std::string fallback;
    for (const std::string& line : Lines(result.errors)) {
        if (StartsWith(line, kStoreNote) || StartsWith(line, kWarning)) continue;
        if (StartsWith(line, "orvend: ")) return line.substr(8);
        if (fallback.empty() && !line.empty()) fallback = line;
    }
    if (!fallback.empty()) return fallback;
    if (result.exitCode > 128) return "ended by signal " + std::to_string(result.exitCode - 128);
    return "exit code " + std::to_string(result.exitCode);
}

// The child's arguments: the build's options, then its own, then the
// operands after "--" (a scene whose name starts with '-' stays a scene).
std::vector<std::string> ExportArgs(const CommandLine& line, const Scene& scene) {
    std::vector<std::string> args = {"orvend", "export"};
    args.insert(args.end(), line.passThrough.begin(), line.passThrough.end());
    // A JSON scene refuses the import options that would change an import.
    if (!scenereaders::IsJsonScenePath(scene.source)) {
        args.insert(args.end(), line.importPassThrough.begin(), line.importPassThrough.end());
    }
    // Its standard output (the message boxes) goes nowhere; its standard
    // error comes back to the build.
    args.insert(args.end(),
                {"--depfile", scene.depfile, "--log", scene.log, "--", scene.source, scene.output});
    return args;
}

struct Failure {
    std::string scene;
    std::string error;
};

void PrintSummary(std::size_t found, std::size_t written, std::size_t upToDate,
                  const std::vector<Failure>& failures, std::size_t warnings, double seconds,
                  unsigned jobs) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.2f s (%.1f scenes/s, -j %u)", seconds,
                  seconds > 0 ? static_cast<double>(written + failures.size()) / seconds : 0.0,
                  jobs);
    std::cout << "scenes      " << found << "\n"
              << "written     " << written << "\n"
              << "up to date  " << upToDate << "\n"
              << "failed      " << failures.size() << "\n"
              << "warnings    " << warnings << "\n"
              << "time        " << rate << "\n";
    if (!failures.empty()) {
        std::cout << "\nfailed scenes:\n";
        for (const Failure& failure : failures) {
            std::cout << "  " << failure.scene << ": " << failure.error << "\n";
        }
    }
}

int RunBuildCommand(const CommandLine& line) {
    const fs::path source = line.operands[0];
    const fs::path output = line.operands[1];
    std::error_code unknown;
    if (!fs::is_directory(source, unknown)) {
        return ReportFailure(source.string() + " is not a folder");
    }
    fs::create_directories(output / kStateFolder, unknown);
    if (unknown) {
        return ReportFailure("cannot make the folder " + (output / kStateFolder).string() + ": " +
                             unknown.message());
    }
    const std::string program = OwnProgramPath();
    if (program.empty()) {
        return ReportFailure("cannot find the orvend program to run");
    }
    std::vector<fs::path> found;
    std::string error;
    if (!FindScenes(source, output, found, error)) {
        return ReportFailure(error);
    }

    // New options make every output old: the depfiles of the last build go
    // before the new options are noted, so a build stopped half-way leaves
    // nothing that looks done.
    const fs::path state = output / kStateFolder;
    const std::string signature = BuildSignature(line);
    std::string stored;
    if (ReadWholeFile((state / "options").string(), stored, error) != ReadFailure::None ||
        stored != signature) {
        fs::remove_all(state / "deps", unknown);
        if (!ReplaceFile((state / "options").string(), signature, error)) {
            return ReportFailure(error);
        }
    }

    std::vector<Scene> scenes;
    std::vector<Failure> failures;
    std::map<std::string, std::string> outputs;  // output -> the scene that writes it
    std::size_t upToDate = 0;
    for (const fs::path& relative : found) {
        Scene scene;
        scene.relative = relative.string();
        scene.source = (source / relative).string();
        fs::path out = output / relative.parent_path() /
                       LowerAscii(relative.stem().string() + "." + line.buildFormat);
        scene.output = out.string();
        scene.depfile = (state / "deps" / relative).string() + ".d";
        scene.log = (state / "logs" / relative).string() + ".log";
        const auto [where, added] = outputs.emplace(scene.output, scene.relative);
        if (!added) {
            failures.push_back(
                {scene.relative, "writes " + scene.output + " as " + where->second + " does"});
            continue;
        }
        if (IsUpToDate(scene)) {
            ++upToDate;
            continue;
        }
        scenes.push_back(scene);
    }

    const unsigned jobs =
        line.jobs != 0 ? line.jobs : std::max(1u, std::thread::hardware_concurrency());
    BuildProgress progress(scenes.size(), isatty(STDERR_FILENO) == 1);
    for (const Failure& failure : failures) {
        std::cerr << "orvend: failed " << failure.scene << ": " << failure.error << std::endl;
    }
    std::size_t written = 0;
    std::size_t warnings = 0;
    bool storeNoted = false;
    {
        ChildRuns children;
        std::size_t next = 0;
        const auto collect = [&] {
            const ChildResult result = children.WaitAny();
            const Scene& scene = scenes[result.tag];
            // The stored options are the same for every export: said once.
            for (const std::string& text : Lines(result.errors)) {
                if (StartsWith(text, kStoreNote) && !storeNoted) {
                    storeNoted = true;
                    progress.Note(text);
                } else if (StartsWith(text, kWarning)) {
                    ++warnings;
                    progress.Note(kWarning + scene.relative + ": " +
                                  text.substr(std::strlen(kWarning)));
                }
            }
            if (result.exitCode == kExitWritten) {
                ++written;
                progress.Written(scene.relative, scene.output);
            } else {
                const std::string first = FirstError(result);
                failures.push_back({scene.relative, first});
                progress.Failed(scene.relative, first);
            }
        };
        while (next < scenes.size() || children.Running() > 0) {
            if (next < scenes.size() && children.Running() < jobs) {
                const Scene& scene = scenes[next];
                // The depfile goes first: a failed export must not leave the
                // last one's, which would call the old output up to date.
                fs::remove(scene.depfile, unknown);
                fs::create_directories(fs::path(scene.depfile).parent_path(), unknown);
                fs::create_directories(fs::path(scene.log).parent_path(), unknown);
                fs::create_directories(fs::path(scene.output).parent_path(), unknown);
                if (unknown) {
                    failures.push_back(
                        {scene.relative,
                         "cannot make the folder of " + scene.output + ": " + unknown.message()});
                    progress.Failed(scene.relative, failures.back().error);
                } else if (!children.Start(program, ExportArgs(line, scene), next, error)) {
                    failures.push_back({scene.relative, error});
                    progress.Failed(scene.relative, error);
                }
                ++next;
                continue;
            }
            collect();
        }
    }
    progress.End();
    std::sort(failures.begin(), failures.end(),
              [](const Failure& a, const Failure& b) { return a.scene < b.scene; });
    PrintSummary(found.size(), written, upToDate, failures, warnings, progress.Seconds(), jobs);
    return CheckedStandardOutput(failures.empty() ? kExitWritten : kExitFailed);
}

}  // namespace

const CommandEntry kBuildCommand = {
    "build",
    Command::Build,
    kImportOptions | kDialogActions | kCommonOptions | kBuildOptions,
    2,
    2,
    "expected SOURCE_DIR and OUTPUT_DIR",
    "Usage: orvend build SOURCE_DIR OUTPUT_DIR [-j N] [--format rob|qob]\n"
    "                   [import options] [dialog actions] [common options]\n"
    "\n"
    "Exports every scene under SOURCE_DIR (.json, .fbx, .obj, .gltf, .glb,\n"
    ".dae, .3ds, .ply; hidden files and folders passed over) to the same\n"
    "relative path under OUTPUT_DIR, file names lowered, N at once (default:\n"
    "one per processor). An output newer than every file its last export read\n"
    "is left alone; new options export everything again. Each export gets the\n"
    "options given here; --depfile, --report, --log and --cancel are the\n"
    "build's own. A scene that fails never stops the others: they are listed\n"
    "at the end with their first error, and the exit code is 1.\n"
    "  -j N, --jobs N      run N exports at once (1 to 256)\n"
    "  --format rob|qob    the model files' kind (default rob)\n\n",
    RunBuildCommand,
};

}  // namespace orvend
