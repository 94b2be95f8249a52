// One export run from the front end's call to the bytes on disk: the options
// loaded and confirmed in the dialog, the debug log, the catalog, the
// conversion and clean-up, the file written whole, the success box, the
// options stored. The plug-in and `orvend` both run exports through here;
// a model file and a level map differ only in the job they hand in.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/export_feedback.h"
#include "host/host.h"
#include "levelmap/levelmap.h"
#include "support/export_warning.h"
#include "modelfile/modelfile.h"
#include "options/options.h"
#include "platform/platform.h"
#include "support/export_context.h"
#include "support/support.h"

namespace exportrun {

// What an export came to. The host only ever sees 1 from the export
// operation; front ends use this to set their exit status.
struct ExportOutcome {
    enum class Status {
        Written,    // the file is complete at its path
        Cancelled,  // the options dialog was cancelled
        Failed,     // nothing usable was written
        Refused,    // the output would have been one of the inputs; nothing written
    };
    Status status = Status::Failed;
    // What failed, naming the file, for Failed and Refused.
    std::string message;
    // Whether the user was already told (an error box was shown).
    bool reported = false;
};

// What the front end gives a run beside the host.
struct RunSettings {
    // The module whose resources hold the dialogs and cursors.
    platform::ModuleHandle module = nullptr;
    // The debug log's file, started afresh by the run.
    std::string logFileName = "ExportDebug.txt";
    // Places the faces that cross voxel borders; the same seed, the same
    // file. A front end that keeps one source across exports passes it in
    // random (not owned); otherwise the run starts a source at seed.
    std::uint32_t seed = support::RandomSource::kDefaultSeed;
    support::RandomSource* random = nullptr;
    // False: the run starts from the options of a first run
    // (options::StoreDefaults) and neither reads nor writes the settings store.
    bool useStore = true;
    // Told, when set, which loaded options differ from those of a first run
    // ("weld vertices on, weld distance 0.5"); only when some do.
    std::function<void(const std::string& differences)> storeNote;
    // When set, the catalog and list files the run reads are appended to it.
    std::vector<std::string>* readFiles = nullptr;
    // When set, the run's warnings are appended to it.
    std::vector<support::ExportWarning>* warnings = nullptr;
    // When set, the run's options, counts and step times go into it.
    support::ExportStats* stats = nullptr;
    // When set, called once the scene is converted, before the clean-up of a
    // model and the write: the run reads no mesh of the scene after it, so a
    // front end that owns the scene can give their memory back to the steps
    // that follow.
    std::function<void()> converted;
    // What the scene's meshes hold, when the front end knows it.
    support::MeshTotals sceneMeshes;
};

// The stored options in options that differ from options::StoreDefaults(),
// each named as the dialog labels it, lower case, with its value, joined by
// ", "; empty when none differs.
std::string OptionsDifferingFromDefaults(const support::ExportOptions& options);

// The log's services from the installed platform: debugger output and the
// millisecond clock.
support::LogServices PlatformLogServices();

// The feedback of an export over the installed platform: boxes owned by the
// host's main window where asked, cursors and the portal-errors dialog from
// the module's resources.
class PlatformFeedback final : public host::ExportFeedback {
public:
    PlatformFeedback(platform::ModuleHandle module, platform::WindowHandle mainWindow)
        : module_(module), mainWindow_(mainWindow) {}

    void ShowMessage(const char* text, const char* caption, Owner owner) override;
    void ShowWarning(const char* text) override;
    void SetCursor(Cursor cursor) override;
    void ShowPortalErrors(const std::vector<std::string>& errors) override;

private:
    platform::ModuleHandle module_;
    platform::WindowHandle mainWindow_;
};

// The "Portal Errors" dialog procedure (resource 110). The long parameter of
// the initialisation is the std::vector<std::string> of messages.
std::intptr_t PortalErrorsDialog(platform::WindowHandle dialog, std::uint32_t message,
                                 std::uintptr_t wordParam, std::intptr_t longParam);

// Times one step of a run into stats (null: nothing) from construction to
// Stop or destruction, with the standard library's steady clock.
class StepTimer {
public:
    StepTimer(support::ExportStats* stats, const char* name);
    ~StepTimer() { Stop(); }
    StepTimer(const StepTimer&) = delete;
    StepTimer& operator=(const StepTimer&) = delete;
    void Stop();

private:
    support::ExportStats* stats_;
    const char* name_;
    std::int64_t start_;
};

// The faces the model's groups hold now.
std::int64_t FaceCount(const modelfile::Model& model);
// Sets the counts of stats from the written model and the nodes below root.
void CountWrittenModel(const modelfile::Model& model, host::SceneNode* root,
                       support::ExportStats& stats);

// The output path as the export uses it: letters lowered where the file
// system ignores case, ".map" appended when there is no extension.
support::FilePath FixOutputPath(const char* fileName);

// Writes a file whole or not at all: write fills a new temporary file of the
// platform beside target (a name of its own for each call), which replaces
// target only once complete and on the disk, so a failure never leaves a
// partial file and keeps an earlier one, and simultaneous writers of one
// target each leave either their whole file or nothing. write returns what
// makes the content unusable (empty when nothing does). Returns the failure,
// naming target, or an empty text on success.
std::string WriteWholeFile(const std::string& target,
                           const std::function<std::string(std::ostream&)>& write);

// What one kind of export does at the steps where a model file and a level
// map differ.
struct ExportJob {
    // Makes the model of the run; the context is complete but for the
    // options, which the dialog confirms later.
    std::function<std::unique_ptr<modelfile::Model>(const support::ExportContext&)> createModel;
    // A reason to stop before the dialog (empty: go on).
    std::function<std::string(modelfile::Model&)> check;
    // Fills the model from the scene; returns why the model is not worth
    // writing (empty: go on).
    std::function<std::string(modelfile::Model&, host::SceneNode* root)> convert;
    // When set, cleans the model once the scene is no longer read; returns
    // why the model is not worth writing (empty: write it).
    std::function<std::string(modelfile::Model&)> cleanUp;
    // Writes the file's bytes; the model's writeProblem says whether they
    // describe it.
    std::function<void(modelfile::Model&, std::ostream&)> write;
    // Begins the message when the dialog cannot be shown ("Cannot export ").
    std::string cannotText;
    // Whether a failure nobody was told of is shown in an error box.
    bool showFailureBox = true;
};

// The model file job: QOB for a "qob" extension, ROB otherwise.
ExportJob ModelJob(const support::FilePath& path);
// The level map job: the four name lists read from lists, the time stamp
// fixed when stamp is given.
ExportJob MapJob(const levelmap::ListPaths& lists, std::optional<std::uint32_t> stamp);

// The export operation: options loaded from registry, the log opened, the
// path fixed, the job chosen for it, RunExport, the success box, the options
// stored. Exceptions of the standard family end the run quietly with a log
// line that begins with crashText.
ExportOutcome Export(const char* fileName, host::HostInterface& host,
                     options::RegistryStore& registry, const RunSettings& settings,
                     support::DebugLog& log,
                     const std::function<ExportJob(const support::FilePath&)>& job,
                     const std::string& crashText = "Export failed: ");

// The run between the options load and the success box: the model made, the
// options dialog, the catalog, the job's conversion, the file written whole
// at path. context.options is set from the confirmed dialog.
// converted, when set, is called as RunSettings::converted says.
ExportOutcome RunExport(const ExportJob& job, const support::FilePath& path, host::SceneNode* root,
                        support::ExportContext& context, platform::ModuleHandle module,
                        platform::WindowHandle owner,
                        const std::function<void()>& converted = nullptr);

}  // namespace exportrun
