/*
 * Carries the work behind the commands, from reading the input to the exit code. A scene export
 * loads the scene, refuses an output that names an input, runs the export and then writes the
 * depfile and the report. A model conversion reads the model, converts it in memory and then
 * writes the bytes. The exit code is passed on from step to step, so a late failure can replace a
 * code for success. The steps of a scene export fill one run record, which the report is made
 * from.
 */
#include "commands.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>

#include "exportrun/exportrun.h"
#include "options/options.h"
#include "depfile.h"
#include "orvend/file_io.h"
#include "orvend/input_file.h"
#include "run_report.h"

namespace orvend {

int ReportFailure(const std::string& message) {
    std::cerr << "orvend: " << message << std::endl;
    return kExitFailed;
}

// Gives code back unless the depfile itself fails; then a run with a written output still ends in
// kExitFailed. For output a.rob, scene a.json and read holding c.cat, --defaults gives the rule
// "a.rob: a.json c.cat".
int WriteDepfile(const CommandLine& line, const std::string& output,
                 const std::vector<std::string>& read, int code) {
    if (line.depfilePath.empty() || code != kExitWritten) {
        return code;
    }
    std::vector<std::string> files = {line.operands[0]};
    files.insert(files.end(), read.begin(), read.end());
    // With --defaults the store is not part of the run, so it must not become a dependency of the
    // output.
    if (!line.defaults) {
        files.push_back(line.settingsPath.empty() ? platform::posix::DefaultSettingsPath()
                                                  : line.settingsPath);
    }
    std::string rule;
    bool writable = AppendDepfileWord(rule, output);
    rule += ':';
    for (const std::string& file : files) {
        rule += ' ';
        writable = AppendDepfileWord(rule, file) && writable;
    }
    rule += '\n';
    if (!writable) {
        return ReportFailure(line.depfilePath +
                             ": a file name holds a line break and cannot be written in a depfile");
    }
    std::string error;
    if (!ReplaceFile(line.depfilePath, rule, error)) {
        return ReportFailure(error);
    }
    return code;
}

// reported tells whether the reason has been shown already, so that it is not printed twice.
// Failed and Refused differ in the code they give, not in how they are reported.
int ExitCodeOf(const exportrun::ExportOutcome& outcome) {
    switch (outcome.status) {
        case exportrun::ExportOutcome::Status::Written: return kExitWritten;
        case exportrun::ExportOutcome::Status::Cancelled: return kExitCancelled;
        case exportrun::ExportOutcome::Status::Failed:
            if (!outcome.reported) {
                ReportFailure(outcome.message);
            }
            return kExitFailed;
        case exportrun::ExportOutcome::Status::Refused:
            if (!outcome.reported) {
                ReportFailure(outcome.message);
            }
            return kExitUsage;
    }
    return kExitFailed;
}

namespace {

// Gives back the memory of the scene's meshes, which the export has
// converted by now: the clean-up and the write reuse it instead of fresh
// pages. The nodes, materials and notes stay.
void ReleaseMeshes(scenereaders::MemoryScene& scene) {
    for (const std::unique_ptr<scenereaders::MemoryObject>& object : scene.Objects()) {
        host::RenderMesh& mesh = object->mesh;
        // Swapping with an empty temporary frees the storage at the end of the statement; clear()
        // would keep the capacity and give no memory back.
        std::vector<host::Point3>().swap(mesh.vertices);
        std::vector<host::MeshFace>().swap(mesh.faces);
        std::vector<host::Point3>().swap(mesh.textureVertices);
        std::vector<host::TextureFace>().swap(mesh.textureFaces);
    }
}

// The faces and positions of every mesh object of the scene.
support::MeshTotals MeshTotalsOf(const scenereaders::MemoryScene& scene) {
    support::MeshTotals totals;
    for (const std::unique_ptr<scenereaders::MemoryObject>& object : scene.Objects()) {
        totals.faces += static_cast<std::int64_t>(object->mesh.faces.size());
        totals.positions += static_cast<std::int64_t>(object->mesh.vertices.size());
    }
    return totals;
}

// A JSON scene is read here, within its size; any other file is checked to
// be a regular one before the importer opens it.
std::unique_ptr<scenereaders::MemoryScene> ReadSceneFile(const std::string& path,
                                                         const scenereaders::ImportSettings& import,
                                                         std::string& error) {
    if (!scenereaders::IsJsonScenePath(path)) {
        const std::string reason = NotRegularReason(path);
        if (!reason.empty()) {
            error = path + ": cannot read: " + reason;
            return nullptr;
        }
        return scenereaders::ReadScene(path, import, error);
    }
    InputBytes text;
    std::string reason;
    const ReadFailure failure = ReadWholeFile(path, text, reason);
    if (failure != ReadFailure::None) {
        error =
            path + (failure == ReadFailure::Open ? ": cannot open: " : ": cannot read: ") + reason;
        return nullptr;
    }
    return scenereaders::ParseJsonScene(text.View(), path, error, &text);
}

}  // namespace

// message may be null. On failure the reason is printed here as well as copied, so a caller that
// gets a null scene need not print it again.
std::unique_ptr<scenereaders::MemoryScene> LoadScene(const CommandLine& line,
                                                     std::string* message) {
    std::string error;
    std::unique_ptr<scenereaders::MemoryScene> scene =
        ReadSceneFile(line.operands[0], line.import, error);
    if (!scene) {
        ReportFailure(error);
        if (message != nullptr) {
            *message = error;
        }
        return scene;
    }
    for (const std::string& note : scene->notes) {
        std::cerr << "orvend: note: " << note << std::endl;
    }
    return scene;
}

int RunSceneExport(const CommandLine& line, const std::vector<std::string>& lists,
                   const std::function<exportrun::ExportJob(const support::FilePath&)>& job,
                   const std::string& crashText, SceneMeshes meshes) {
    const auto start = std::chrono::steady_clock::now();
    RunRecord record;
    // Endings that go through finish get their run time and are passed to WriteReport, whose
    // result becomes the exit code. The two refused endings below return without it.
    const auto finish = [&](int code) {
        record.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return WriteReport(line, record, code);
    };
    std::unique_ptr<scenereaders::MemoryScene> scene;
    {
        exportrun::StepTimer readTime(&record.stats, "read scene");
        scene = LoadScene(line, &record.error);
    }
    if (!scene) {
        return finish(kExitFailed);
    }
    bool refused = false;
    // The services and the registry live inside this lambda, so both are destroyed before the
    // depfile and the final report are written below.
    const exportrun::ExportOutcome outcome = [&] {
        HostServices services(line);
        record.output = exportrun::FixOutputPath(line.operands[1].c_str()).Text();
        // Checked on the path as the run will write it, before the options
        // are loaded or stored.
        if (OutputIsAnExportInput(line, record.output, lists)) {
            refused = true;
            return exportrun::ExportOutcome{};
        }
        options::RegistryStore registry;
        exportrun::RunSettings settings = services.Settings();
        settings.converted = [&scene] { ReleaseMeshes(*scene); };
        // Counted before the export starts, because the callback set above empties the meshes when
        // it is called and the sums would then be 0.
        settings.sceneMeshes = MeshTotalsOf(*scene);
        if (meshes == SceneMeshes::HandedOver) {
            scene->HandMeshesOver();
        }
        exportrun::ExportOutcome result = exportrun::Export(
            line.operands[1].c_str(), *scene, registry, settings, services.Log(), job, crashText);
        record.read = services.ReadFiles();
        record.warnings = services.Warnings();
        // services.Stats() replaces record.stats, which holds the scene read by now. The earlier
        // steps are set aside and put in front again, so the list keeps the order in which they
        // ran.
        const std::vector<support::ExportStep> before = record.stats.steps;
        record.stats = services.Stats();
        record.stats.steps.insert(record.stats.steps.begin(), before.begin(), before.end());
        record.storeRead = !line.defaults;
        return result;
    }();
    // The check also refuses a depfile or report that would land on an input, so nothing may be
    // written from here on: no depfile and no report.
    if (refused) {
        return kExitUsage;
    }
    switch (outcome.status) {
        case exportrun::ExportOutcome::Status::Written: record.status = "written"; break;
        case exportrun::ExportOutcome::Status::Cancelled: record.status = "cancelled"; break;
        case exportrun::ExportOutcome::Status::Refused:
        case exportrun::ExportOutcome::Status::Failed:
            record.status = "failed";
            record.error = outcome.message;
            break;
    }
    // The depfile once the store is stored: it names it.
    const int code = WriteDepfile(line, record.output, record.read, ExitCodeOf(outcome));
    // Returns without a report. WriteDepfile has written nothing either, as the code is not
    // kExitWritten.
    if (outcome.status == exportrun::ExportOutcome::Status::Refused) {
        return code;
    }
    return finish(code);
}

// Running out of memory while reading becomes an ordinary read failure, so a huge file ends in a
// message and false instead of an exception.
bool ReadInputFile(const std::string& path, std::string& bytes) {
    std::string error;
    ReadFailure failure = ReadFailure::None;
    try {
        failure = ReadWholeFile(path, bytes, error);
    } catch (const std::bad_alloc&) {
        failure = ReadFailure::Read;
        error = "out of memory";
    }
    if (failure != ReadFailure::None) {
        ReportFailure("cannot read " + path + ": " + error);
        return false;
    }
    return true;
}

bool OutputIsAnExportInput(const CommandLine& line, const std::string& output,
                           const std::vector<std::string>& lists) {
    // The scene comes first and the store second; inputs[1] below relies on that order.
    std::vector<NamedInput> inputs = {
        {"the scene", line.operands[0]},
        {"the settings store",
         line.settingsPath.empty() ? platform::posix::DefaultSettingsPath() : line.settingsPath},
    };
    for (const platform::posix::DialogAction& action : line.actions) {
        if (action.kind == platform::posix::DialogAction::Kind::Browse) {
            inputs.push_back({"the catalog", action.text});
        }
    }
    for (const std::string& list : lists) {
        inputs.push_back({"the list", list});
    }
    if (OutputIsAnInput(output, inputs) || OutputIsAnInput(line.logPath, inputs, "log file")) {
        return true;
    }
    // The depfile and the report are written last, over whatever they name;
    // the files the run writes may not exist yet.
    const auto where = [](const std::string& path) {
        std::error_code unknown;
        // weakly_canonical resolves the part of the path that exists and tidies the rest, so
        // out/../a.d and a.d compare equal even before a.d is written.
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, unknown), unknown);
    };
    const struct {
        // A reference and not a copy, so that its address can tell the report's entry from the
        // depfile's further down.
        const std::string& path;
        const char* kind;
    } lastWritten[] = {{line.depfilePath, "depfile"}, {line.reportPath, "report"}};
    for (const auto& last : lastWritten) {
        if (last.path.empty()) {
            continue;
        }
        std::vector<NamedInput> written = {
            {"the output", output},
            {"the settings store", inputs[1].path},
            {"the log file", line.logPath},
        };
        // Compares addresses because both options may hold the same text. That clash is found on
        // the report's turn, when the depfile counts as already written.
        if (&last.path == &line.reportPath && !line.depfilePath.empty()) {
            written.push_back({"the depfile", line.depfilePath});
        }
        const std::filesystem::path target = where(last.path);
        for (const NamedInput& file : written) {
            if (target == where(file.path)) {
                std::cerr << "orvend: " << last.path << " is " << file.role << " " << file.path
                          << ": choose another " << last.kind << std::endl;
                return true;
            }
        }
        if (OutputIsAnInput(last.path, inputs, last.kind)) {
            return true;
        }
    }
    return false;
}

bool OutputIsTheInput(const CommandLine& line, const char* role) {
    // With a single operand there is no output to compare, and the size test keeps operands[1]
    // from being read.
    return line.operands.size() > 1 &&
           OutputIsAnInput(line.operands[1], {{role, line.operands[0]}});
}

int CheckedStandardOutput(int code) {
    // Cleared so that a value left by an earlier call is not taken for the reason. The stream also
    // stays failed after an earlier failed write; errno may then still be 0, and the text falls
    // back to "write error".
    errno = 0;
    std::cout.flush();
    if (!std::cout) {
        const int error = errno;
        return ReportFailure(std::string("cannot write standard output: ") +
                             (error != 0 ? std::strerror(error) : "write error"));
    }
    return code;
}

std::string ProblemsText(std::uint64_t count, const InspectionProblem& first) {
    // Three problems with the first at offset 16 give "3 problems, the first at offset 16: " and
    // then its message.
    return std::to_string(count) + (count == 1 ? " problem" : " problems") +
           ", the first at offset " + std::to_string(first.offset) + ": " + first.message;
}

namespace {

// model is written on success alone. problems must not be empty when reading.ok is false, because
// its first entry is printed.
bool ReadModelForTool(const std::string& path, const char* command, ModelFile& model) {
    std::string bytes;
    if (!ReadInputFile(path, bytes)) {
        return false;
    }
    ModelFileReading reading = ReadModelFile(bytes);
    if (!reading.ok) {
        const std::string foreign = NotAModelFileMessage(path, bytes, command);
        if (!foreign.empty()) {
            ReportFailure(foreign);
            return false;
        }
        ReportFailure(path + " is not a valid model file: " +
                      ProblemsText(reading.problemCount, reading.problems.front()) +
                      " (orvend inspect lists them all)");
        return false;
    }
    model = std::move(reading.model);
    return true;
}

}  // namespace

// The output is touched after convert has succeeded, so a failed conversion leaves a file already
// there as it was. Nothing is printed here when convert returns false, so the reason has to come
// from convert.
int ConvertModelFile(
    const CommandLine& line, const char* command,
    const std::function<bool(const ModelFile& model, std::string& bytes)>& convert) {
    const std::string& path = line.operands[0];
    const std::string& output = line.operands[1];
    if (OutputIsTheInput(line)) {
        return kExitUsage;
    }
    ModelFile model;
    std::string bytes;
    if (!ReadModelForTool(path, command, model) || !convert(model, bytes)) {
        return kExitFailed;
    }
    // A folder, device or pipe at OUTPUT is refused, as for every output.
    std::string error;
    if (!ReplaceFile(output, bytes, error)) {
        return ReportFailure("cannot write " + output + ": " + error);
    }
    return kExitWritten;
}

}  // namespace orvend
