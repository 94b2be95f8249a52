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
    const std::intptr_t choice = platform::Current().RunModalDialog(
        moduleInstance, IDD_EXPORT_OPTIONS, owner, options::OptionsDialog, 0);
    if (choice == 0) {
        ExportOutcome cancelled;
        cancelled.status = ExportOutcome::Status::Cancelled;
        return cancelled;
    }
    // A dialog that could not be shown is no confirmation: the user never saw
    // the options the export would use.
    if (choice < 0) {
        return Failure("Cannot export " + std::string(path.Text()) +
                       ": the options dialog could not be shown");
    }

    materials::transparentTextureList.Clear();
    materials::LoadMaterialCatalog();

    model->ConvertScene(root);

    const options::ExportOptions& values = options::exportOptions;
    modelfile::PostProcessing(*model, values.weldVertices, values.weldDistance,
                              values.cleanVertexAttributes);

    support::String extension = path.Extension();
    extension.ToLower();
    const bool qob = extension == "qob";
    const std::string failure = WriteWholeFile(path.Text(), [&](std::ostream& out) {
        if (qob) {
            model->WriteQOB(out);
        } else {
            model->WriteROB(out);
        }
        // A group past the format's 16-bit indices would be written as a
        // file that no longer describes it.
        return model->writeProblem;
    });
    if (!failure.empty()) {
        return Failure(failure);
    }

    ExportOutcome outcome;
    outcome.status = ExportOutcome::Status::Written;
    return outcome;
}

}  // namespace plugin
