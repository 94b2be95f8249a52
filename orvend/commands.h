// The commands of `orvend`, each in a file of its own, and what they share:
// exit codes, the host's services, reading the input and writing the output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "exportrun/exportrun.h"
#include "modeltools/model_file.h"
#include "platform/posix/posix.h"
#include "scenereaders/scenereaders.h"

namespace orvend {

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

extern const CommandEntry kExportCommand;
extern const CommandEntry kMapCommand;
extern const CommandEntry kInspectCommand;
extern const CommandEntry kSceneCommand;
extern const CommandEntry kRenderCommand;
extern const CommandEntry kGltfCommand;
extern const CommandEntry kViewCommand;
extern const CommandEntry kBuildCommand;

// What the host gives an export, off the host: the POSIX services set up
// from the common options and the dialog actions, installed for the
// command's length, and the voxel sampling seeded.
class HostServices {
public:
    explicit HostServices(const CommandLine& line);
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // What the export run takes from the command: the module that holds the
    // resources, the log file, the seed.
    const exportrun::RunSettings& Settings() const { return settings_; }
    support::DebugLog& Log() { return log_; }
    // The catalog and list files the run read, its warnings and numbers.
    const std::vector<std::string>& ReadFiles() const { return readFiles_; }
    const std::vector<support::ExportWarning>& Warnings() const { return warnings_; }
    const support::ExportStats& Stats() const { return stats_; }

private:
    platform::posix::PosixPlatform services_;
    exportrun::RunSettings settings_;
    std::vector<std::string> readFiles_;
    std::vector<support::ExportWarning> warnings_;
    support::ExportStats stats_;
    support::DebugLog log_;
};

// "orvend: message" on standard error; returns kExitFailed.
int ReportFailure(const std::string& message);

// The exit code of an export or map run; a failure the user was not told of
// yet is reported on standard error.
int ExitCodeOf(const exportrun::ExportOutcome& outcome);

// The scene of export, map and scene (the first operand, imported with the
// import options); one that does not load is reported (and its message put
// in error when given), and null returned.
std::unique_ptr<scenereaders::MemoryScene> LoadScene(const CommandLine& line,
                                                     std::string* error = nullptr);

// How a run may treat the scene's meshes. Kept for runs that may ask for a
// node's mesh more than once (the map walks the scene for its rooms, portals
// and objects apart); HandedOver for the model job, whose conversion walks
// the scene once: each object's last node then takes its mesh over, and the
// conversion gives its arrays back as it goes.
enum class SceneMeshes { Kept, HandedOver };

// The run of export and map: the scene loaded (one that does not load stops
// everything before the options are touched, so a bad scene changes nothing
// on disk), OUTPUT checked against the inputs as the run will write it
// (lists: the list files of map), exportrun::Export with job, then the
// depfile and the report. Returns the exit code.
int RunSceneExport(const CommandLine& line, const std::vector<std::string>& lists,
                   const std::function<exportrun::ExportJob(const support::FilePath&)>& job,
                   const std::string& crashText, SceneMeshes meshes = SceneMeshes::Kept);

// The input file of inspect, render and gltf, read within its size; one that
// cannot be read (or is a folder, a device or a FIFO) is reported.
bool ReadInputFile(const std::string& path, std::string& bytes);

// True, once reported, when output (the path as the run writes it: through
// exportrun::FixOutputPath) or the debug log is a file the export or map run
// reads: the scene, the settings store, a catalog of --catalog or one of lists;
// or when the depfile is one of those, the debug log or output.
bool OutputIsAnExportInput(const CommandLine& line, const std::string& output,
                           const std::vector<std::string>& lists = {});

// With --depfile, the rule "OUTPUT: FILES" (as Make and Ninja read it:
// spaces, '#' and '$' escaped) put at the depfile through ReplaceFile,
// naming the scene, the files in read and the settings store unless
// --defaults. Returns code, or kExitFailed once it has reported a depfile
// that cannot be written or a name that cannot be written in one.
int WriteDepfile(const CommandLine& line, const std::string& output,
                 const std::vector<std::string>& read, int code);

// True, once reported, when the OUTPUT operand of scene, render or gltf is
// its FILE (named as role in the message).
bool OutputIsTheInput(const CommandLine& line, const char* role = "the input");

// Flushes standard output; when that fails reports "cannot write standard
// output: REASON" and returns kExitFailed, else code.
int CheckedStandardOutput(int code);

// When bytes (of the file at path) do not begin as a model or map file
// does: the message, naming what the file seems to be (a JSON scene, an FBX
// scene, a PNG picture...) and, for a scene, to export it first and give
// command ("render") the model file. Empty for what begins as a model file.
std::string NotAModelFileMessage(const std::string& path, const std::string& bytes,
                                 const char* command);

// "N problems, the first at offset O: M", as inspect, render and gltf report
// a file the inspector refuses.
std::string ProblemsText(std::uint64_t count, const InspectionProblem& first);

// The run of render and gltf: FILE read as a model or map file (one the
// inspector refuses is reported with its first problem), turned into the
// bytes of OUTPUT by convert (false: it has reported why), and OUTPUT
// replaced by them. Returns the exit code.
int ConvertModelFile(
    const CommandLine& line, const char* command,
    const std::function<bool(const ModelFile& model, std::string& bytes)>& convert);

}  // namespace orvend
