#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "materials/materials.h"
#include "modelfile/modelfile.h"
#include "options/options.h"
#include "plugin/plugin.h"
#include "resources/resource_ids.h"

namespace plugin {

namespace {

// Publishes the model as currentModel for exactly as long as it lives, also
// when a step throws.
class CurrentModelScope {
public:
    explicit CurrentModelScope(modelfile::Model* model) { currentModel = model; }
    ~CurrentModelScope() { currentModel = nullptr; }
    CurrentModelScope(const CurrentModelScope&) = delete;
    CurrentModelScope& operator=(const CurrentModelScope&) = delete;
};

ExportOutcome Failure(const std::string& message) {
    support::LogLine(message);
    ExportOutcome outcome;
    outcome.status = ExportOutcome::Status::Failed;
    outcome.message = message;
    return outcome;
}

std::string Reason() {
    const int code = errno;
    return code != 0 ? std::strerror(code) : "unknown error";
}

}  // namespace

support::FilePath FixOutputPath(const char* fileName) {
    support::FilePath path = platform::Current().LowerPathCase(fileName ? fileName : "").c_str();
    support::String extension = path.Extension();
    extension.ToLower();
    if (extension.Length() == 0) {
        path += ".map";
    }
    return path;
}

ExportOutcome RunExport(const support::FilePath& path, host::SceneNode* root,
                        host::TimeValue time) {
    auto model = std::make_unique<modelfile::Model>(time);
    CurrentModelScope published(model.get());

    platform::WindowHandle owner = hostInterface != nullptr ? hostInterface->MainWindow() : nullptr;
    if (platform::Current().RunModalDialog(moduleInstance, IDD_EXPORT_OPTIONS, owner,
                                           options::OptionsDialog, 0) == 0) {
        ExportOutcome cancelled;
        cancelled.status = ExportOutcome::Status::Cancelled;
        return cancelled;
    }

    materials::transparentTextureList.Clear();
    materials::LoadMaterialCatalog();

    model->ConvertScene(root);

    const options::ExportOptions& values = options::exportOptions;
    modelfile::PostProcessing(*model, values.weldVertices, values.weldDistance,
                              values.cleanVertexAttributes);

    // The model goes to a file beside the target, which replaces the target
    // only once it is complete: no failure leaves a partial file, and an
    // existing file survives a failed export.
    const std::string target = path.Text();
    const std::string partial = target + ".partial";
    std::ofstream out;
    errno = 0;
    out.open(partial, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) {
        return Failure("Cannot create the file " + target + ": " + Reason());
    }

    support::String extension = path.Extension();
    extension.ToLower();
    errno = 0;
    if (extension == "qob") {
        model->WriteQOB(out);
    } else {
        model->WriteROB(out);
    }
    out.flush();
    const bool written = out.good();
    const std::string writeReason = written ? "" : Reason();
    out.close();
    if (!written || out.fail()) {
        platform::Current().RemoveFile(partial);
        return Failure("Cannot write the file " + target + ": " +
                       (writeReason.empty() ? Reason() : writeReason));
    }
    // A group past the format's 16-bit indices would be written as a file
    // that no longer describes it.
    if (!model->writeProblem.empty()) {
        platform::Current().RemoveFile(partial);
        return Failure("Cannot write the file " + target + ": " + model->writeProblem);
    }

    std::string commitError;
    if (!platform::Current().CommitFile(partial, target, &commitError)) {
        platform::Current().RemoveFile(partial);
        return Failure("Cannot write the file " + target + ": " + commitError);
    }

    ExportOutcome outcome;
    outcome.status = ExportOutcome::Status::Written;
    return outcome;
}

}  // namespace plugin
