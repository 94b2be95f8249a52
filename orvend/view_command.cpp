// `orvend view FILE [OUTPUT.html] [--open]`: a model or map file, or a scene
// exported first, as one self-contained interactive HTML page.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "exportrun/exportrun.h"
#include "format/byte_reader.h"
#include "format/map_format.h"
#include "format/model_format.h"
#include "modeltools/viewer/view_page.h"
#include "options/options.h"
#include "orvend/file_io.h"
#include "orvend/input_file.h"
#include "resources/resource_ids.h"

extern char** environ;

namespace orvend {

namespace {

namespace fs = std::filesystem;

// Texture files larger than this are left out: a page that big would not open.
constexpr std::uintmax_t kMaxTextureBytes = std::uintmax_t{64} << 20;

// Whether bytes start with the start tag of a model or map file (a counted
// string); anything else is taken for a scene.
bool IsModelFile(const std::string& bytes) {
    format::ByteReader reader(bytes);
    format::StringField field;
    if (reader.String(field) != format::StringRead::Read || field.count == 0) return false;
    const std::string tag(field.bytes, field.count - 1);
    return tag == format::kModelStartTag || tag == format::kMapStartTag;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The textures the materials name, looked up beside FILE by their file name in
// any case (the file keeps it lowered).
std::map<std::string, std::string> FindTextures(const ModelFile& model, const std::string& file) {
    std::map<std::string, std::string> found;
    const std::vector<std::string> wanted = viewer::TextureNames(model);
    if (wanted.empty()) return found;
    std::error_code error;
    fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) folder = ".";
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = Lower(it->path().filename().string());
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() || found.count(name) != 0)
            continue;
        std::error_code sizeError;
        if (!it->is_regular_file(sizeError) || it->file_size(sizeError) > kMaxTextureBytes)
            continue;
        std::string bytes;
        std::string reason;
        if (ReadWholeFile(it->path().string(), bytes, reason) == ReadFailure::None)
            found.emplace(name, std::move(bytes));
    }
    return found;
}

// A private folder for the export of a scene, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "orvend-view-XXXXXX").string();
        if (error) pattern = "/tmp/orvend-view-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The scene exported as `export` runs it (options, dialog actions, settings
// store), into the scratch folder; bytes gets the model file. Returns the
// exit code of the export.
int ExportScene(const CommandLine& line, std::string& bytes, std::vector<std::string>& read) {
    const std::unique_ptr<scenereaders::MemoryScene> scene = LoadScene(line);
    if (!scene) return kExitFailed;
    ScratchFolder scratch;
    if (scratch.Path().empty()) {
        return ReportFailure(std::string("cannot make a folder for the export: ") +
                             std::strerror(errno));
    }
    const std::string model = scratch.Path() + "/view.rob";
    exportrun::ExportOutcome outcome;
    {
        HostServices services(line);
        options::RegistryStore registry;
        outcome = exportrun::Export(model.c_str(), *scene, registry, services.Settings(),
                                    services.Log(), exportrun::ModelJob);
        read = services.ReadFiles();
    }
    const int code = ExitCodeOf(outcome);
    if (code != kExitWritten) return code;
    return ReadInputFile(model, bytes) ? kExitWritten : kExitFailed;
}

// The voxel size of a model file's page: the text of the last --voxel-size
// (the dialog's field, which a scene's export takes as well), else the
// exporter's default. False, once reported, when that text is no number.
bool VoxelSizeOf(const CommandLine& line, float& size) {
    size = support::ExportOptions().voxelSize;
    for (const platform::posix::DialogAction& action : line.actions) {
        if (action.kind != platform::posix::DialogAction::Kind::Type ||
            action.control != IDC_VOXEL_SIZE)
            continue;
        const char* end = action.text.data() + action.text.size();
        const auto [ptr, ec] = std::from_chars(action.text.data(), end, size);
        if (action.text.empty() || ec != std::errc() || ptr != end || !std::isfinite(size)) {
            std::cerr << "orvend: option --voxel-size takes a number, not '" << action.text << "'"
                      << std::endl;
            return false;
        }
    }
    return true;
}

// Starts the desktop's browser on path without waiting for it.
bool OpenInBrowser(const std::string& path, std::string& error) {
    std::error_code ignored;
    const std::string absolute = fs::absolute(path, ignored).string();
    char opener[] = "xdg-open";
    std::vector<char> argument(absolute.begin(), absolute.end());
    argument.push_back('\0');
    char* argv[] = {opener, argument.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, opener, nullptr, nullptr, argv, environ);
    if (failed != 0) {
        error = std::string("cannot start xdg-open: ") + std::strerror(failed);
        return false;
    }
    // xdg-open hands the page on and ends; its status says whether it could.
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    error = "xdg-open could not open it";
    return false;
}

std::string DefaultOutput(const std::string& file) { return file + ".html"; }

int RunViewCommand(const CommandLine& line) {
    const std::string& path = line.operands[0];
    const std::string output = line.operands.size() > 1 ? line.operands[1] : DefaultOutput(path);
    if (OutputIsAnInput(output, {{"the input", path}})) return kExitUsage;
    std::string bytes;
    if (!ReadInputFile(path, bytes)) return kExitFailed;
    std::vector<std::string> read;
    float voxelSize = 0;
    if (IsModelFile(bytes)) {
        if (!VoxelSizeOf(line, voxelSize)) return kExitUsage;
    } else {
        if (OutputIsAnExportInput(line, output)) return kExitUsage;
        bytes.clear();
        const int code = ExportScene(line, bytes, read);
        if (code != kExitWritten) return code;
        // What the dialog confirmed, the settings store's value included.
        voxelSize = options::exportOptions.voxelSize;
    }
    ModelFileReading reading = ReadModelFile(bytes);
    if (!reading.ok) {
        return ReportFailure(path + " is not a valid model file: " +
                             ProblemsText(reading.problemCount, reading.problems.front()) +
                             " (orvend inspect lists them all)");
    }
    viewer::ViewSource source;
    source.title = fs::path(path).filename().string();
    source.inspectJson = InspectFile(bytes, false).json;
    source.voxelSize = voxelSize;
    source.textures = FindTextures(reading.model, path);
    std::string html;
    std::string error;
    if (!viewer::BuildViewPage(reading.model, source, html, error)) {
        return ReportFailure(path + ": " + error);
    }
    if (!ReplaceFile(output, html, error))
        return ReportFailure("cannot write " + output + ": " + error);
    if (line.open && !OpenInBrowser(output, error)) {
        return ReportFailure(output + " is written, but " + error);
    }
    return WriteDepfile(line, output, read, kExitWritten);
}

}  // namespace

const CommandEntry kViewCommand = {
    "view",
    Command::View,
    kViewOptions | kImportOptions | kDialogActions | kCommonOptions,
    1,
    2,
    "expected FILE and at most an OUTPUT",
    "Usage: orvend view FILE [OUTPUT.html] [--open]\n"
    "                  [import options] [dialog actions] [common options]\n\n"
    "Writes a page that shows FILE in a browser: a QOB, ROB or MAP file, or a\n"
    "scene, which is exported first as `orvend export` does (a ROB file, kept\n"
    "only in a scratch folder). The page is one HTML file that opens from disk\n"
    "without a server; it shows the model shaded, as a wireframe or by its\n"
    "normals, coloured by material (textures found beside FILE), vertex colour,\n"
    "render batch, voxel or face set, with layers for the voxel grid, the\n"
    "collision-only faces, the two-sided faces and a MAP file's rooms, portals,\n"
    "lights and objects. A click on a face names its group, batch, face-table\n"
    "entry, face set, material and voxel.\n\n"
    "  --open          start the desktop's browser on the page (xdg-open)\n\n"
    "The voxel grid of a model file is rebuilt with the size of --voxel-size\n"
    "(the dialog's field, default 1000): give the size it was exported with.\n"
    "A scene's export takes the size its dialog confirms.\n\n"
    "OUTPUT defaults to FILE with \".html\" added, and is replaced only by a\n"
    "complete file. Exits 1 when FILE is not a valid model file.\n\n",
    RunViewCommand,
};

}  // namespace orvend
