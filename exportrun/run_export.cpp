/*
 * Drives an export from the options load to the options save. Export fills the global
 * options::exportOptions, builds the context, chooses the job for the fixed path and hands both to
 * RunExport, which takes the job's steps in order around the dialog and the catalog load. The
 * dialog's choices come back through that same global, from which RunExport copies them into the
 * context. RunExport reports each early end as an ExportOutcome, and Export decides which of them
 * get a box and turns standard exceptions into a failed outcome.
 */
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>

#include "exportrun/exportrun.h"
#include "materials/materials.h"
#include "resources/resource_ids.h"

namespace exportrun {

namespace {

const char* const kSuccessText = "Scene exported successfully.\n";
const char* const kCaption = "Text Scene Export";

// Leaves reported false, so that Export decides about the box. The refusal in RunExport uses it
// too and then changes the status.
ExportOutcome Failure(support::DebugLog& log, const std::string& message) {
    support::LogLine(log, message);
    ExportOutcome outcome;
    outcome.status = ExportOutcome::Status::Failed;
    outcome.message = message;
    return outcome;
}

}  // namespace

// Compares field by field, so a new option shows up here only once it has a line of its own. If
// just snapToGrid (now off) and voxelSize (now 20) differ, the text is "snap to grid off, voxel
// size 20".
std::string OptionsDifferingFromDefaults(const support::ExportOptions& options) {
    const support::ExportOptions defaults = options::StoreDefaults();
    std::ostringstream text;
    // Empty until the first difference is written, so the text never begins with a comma.
    const char* separator = "";
    const auto flag = [&](const char* label, bool value, bool initial) {
        if (value != initial) {
            text << separator << label << (value ? " on" : " off");
            separator = ", ";
        }
    };
    const auto number = [&](const char* label, auto value, auto initial) {
        if (value != initial) {
            text << separator << label << ' ' << value;
            separator = ", ";
        }
    };
    flag("weld vertices", options.weldVertices, defaults.weldVertices);
    number("weld distance", options.weldDistance, defaults.weldDistance);
    flag("remove t-vertices", options.removeTVertices, defaults.removeTVertices);
    number("min triangle area", options.tVertexDistance, defaults.tVertexDistance);
    flag("snap to grid", options.snapToGrid, defaults.snapToGrid);
    number("snap dimension", options.snapDistance, defaults.snapDistance);
    flag("clean vertex attributes", options.cleanVertexAttributes, defaults.cleanVertexAttributes);
    number("lighting multiplier", options.lightingMultiplier, defaults.lightingMultiplier);
    number("voxel size", options.voxelSize, defaults.voxelSize);
    number("export coordinate system", options.coordinateSystem, defaults.coordinateSystem);
    number("texture coordinates", options.textureCoordinates, defaults.textureCoordinates);
    number("cxp filename", options.cxpFilename.str(), defaults.cxpFilename.str());
    return text.str();
}

support::FilePath FixOutputPath(const char* fileName) {
    support::FilePath path = platform::Current().LowerPathCase(fileName ? fileName : "").c_str();
    support::String extension = path.Extension();
    extension.ToLower();
    if (extension.Length() == 0) {
        // "level" becomes "level.map", while "level.qob" stays as it is. Export calls this before
        // it chooses the job, so the job sees the ending added here.
        path += ".map";
    }
    return path;
}

ExportOutcome RunExport(const ExportJob& job, const support::FilePath& path, host::SceneNode* root,
                        support::ExportContext& context, platform::ModuleHandle module,
                        platform::WindowHandle owner, const std::function<void()>& converted) {
    // The options are not confirmed yet, so createModel must not settle anything by them; convert
    // and the later steps run after they are set.
    const std::unique_ptr<modelfile::Model> model = job.createModel(context);
    if (job.check) {
        const std::string problem = job.check(*model);
        if (!problem.empty()) {
            return Failure(context.Log(), problem);
        }
    }

    StepTimer dialogTime(context.stats, "dialog");
    // A result of 0 means cancelled, a negative one that the dialog could not be shown, and a
    // positive one confirmed.
    const std::intptr_t choice = platform::Current().RunModalDialog(
        module, IDD_EXPORT_OPTIONS, owner, options::OptionsDialog, 0);
    dialogTime.Stop();
    if (choice == 0) {
        ExportOutcome cancelled;
        cancelled.status = ExportOutcome::Status::Cancelled;
        return cancelled;
    }
    // A dialog that could not be shown is no confirmation: the user never saw
    // the options the export would use.
    if (choice < 0) {
        return Failure(context.Log(), job.cannotText + std::string(path.Text()) +
                                          ": the options dialog could not be shown");
    }
    context.options = options::exportOptions;
    if (context.stats != nullptr) {
        context.stats->options = context.options;
        context.stats->confirmed = true;
    }

    // The catalog the confirmed options name is read next; an output on top
    // of it would destroy it (the front ends check the inputs they know of).
    std::error_code unknown;
    const std::string catalog = context.options.cxpFilename.str();
    // Compares the files themselves, not the spelling, so a link to the catalog or a relative path
    // to it is caught as well. When the output does not exist yet the result is false, and the
    // error goes into unknown instead of being thrown.
    if (std::filesystem::equivalent(path.Text(), catalog, unknown)) {
        ExportOutcome refused =
            Failure(context.Log(), std::string(path.Text()) + " is the catalog " + catalog +
                                       ": choose another output");
        refused.status = ExportOutcome::Status::Refused;
        return refused;
    }

    StepTimer catalogTime(context.stats, "catalog");
    materials::LoadMaterialCatalog(catalog, model->transparentTextures, context.Log(),
                                   context.readFiles);
    catalogTime.Stop();
    // A reason given here does not end the run at once: the faces are still counted and converted
    // is still called, and only the clean-up is skipped before the failure is returned.
    std::string worthless = job.convert(*model, root);
    // The faces the scene gave, before the clean-up takes any away.
    if (context.stats != nullptr) {
        context.stats->facesIn = FaceCount(*model);
    }
    if (converted) {
        converted();
    }
    if (worthless.empty() && job.cleanUp) {
        worthless = job.cleanUp(*model);
    }
    if (!worthless.empty()) {
        return Failure(context.Log(), job.cannotText + std::string(path.Text()) + ": " + worthless);
    }

    StepTimer writeTime(context.stats, "write");
    // writeProblem is read after job.write, so it can include what the write itself found. Any
    // text in it keeps the temporary file from being committed.
    const std::string failure = WriteWholeFile(path.Text(), [&](std::ostream& out) {
        job.write(*model, out);
        // A group past the format's 16-bit indices would be written as a
        // file that no longer describes it.
        return model->writeProblem;
    });
    writeTime.Stop();
    if (context.stats != nullptr) {
        // Comes before the failure check, so a failed write is counted too. It also comes after
        // converted, so it may walk the nodes below root but must not need their mesh data.
        CountWrittenModel(*model, root, *context.stats);
    }
    if (!failure.empty()) {
        return Failure(context.Log(), failure);
    }

    ExportOutcome outcome;
    outcome.status = ExportOutcome::Status::Written;
    return outcome;
}

ExportOutcome Export(const char* fileName, host::HostInterface& host,
                     options::RegistryStore& registry, const RunSettings& settings,
                     support::DebugLog& log,
                     const std::function<ExportJob(const support::FilePath&)>& job,
                     const std::string& crashText) {
    try {
        StepTimer optionsTime(settings.stats, "options");
        if (settings.useStore) {
            options::LoadOptions(registry);
            const std::string differences = OptionsDifferingFromDefaults(options::exportOptions);
            if (settings.storeNote && !differences.empty()) {
                settings.storeNote(differences);
            }
        } else {
            // Resets the global, or the options of an earlier export in the same process would
            // carry over into this run.
            options::exportOptions = options::StoreDefaults();
        }
        optionsTime.Stop();
        if (settings.stats != nullptr) {
            settings.stats->loadedOptions = options::exportOptions;
        }

        // The context only points to this source and to the feedback, so both must outlive
        // RunExport.
        support::RandomSource ownRandom(settings.seed);
        PlatformFeedback feedback(settings.module, host.MainWindow());
        support::ExportContext context;
        // Holds the loaded options only until RunExport puts the confirmed ones in their place.
        context.options = options::exportOptions;
        context.time = host.CurrentTime();
        context.log = &log;
        context.random = settings.random != nullptr ? settings.random : &ownRandom;
        context.feedback = &feedback;
        context.readFiles = settings.readFiles;
        context.warnings = settings.warnings;
        context.stats = settings.stats;
        context.sceneMeshes = settings.sceneMeshes;
        host::SceneNode* root = host.RootNode();

        log.Open(settings.logFileName.c_str());

        const support::FilePath path = FixOutputPath(fileName);
        const ExportJob chosen = job(path);
        ExportOutcome outcome = RunExport(chosen, path, root, context, settings.module,
                                          host.MainWindow(), settings.converted);

        // A cancelled run matches neither branch and ends without a box.
        if (outcome.status == ExportOutcome::Status::Written) {
            platform::Current().ShowMessageBox(nullptr, kSuccessText, kCaption,
                                               platform::kMessageBoxOk);
        } else if ((outcome.status == ExportOutcome::Status::Failed ||
                    outcome.status == ExportOutcome::Status::Refused) &&
                   !outcome.reported && chosen.showFailureBox) {
            // A file that could not be written is never a silent success.
            platform::Current().ShowMessageBox(host.MainWindow(), outcome.message.c_str(), kCaption,
                                               platform::kMessageBoxIconError);
            // For a job with showFailureBox false, such as the map's, reported stays false and the
            // message is left to the front end.
            outcome.reported = true;
        }

        // Reached whatever the outcome, cancelled and failed runs included; an exception from the
        // steps above skips it.
        if (settings.useStore) {
            options::SaveOptions(registry);
        }
        return outcome;
    } catch (const std::exception& error) {
        // Ends the export quietly, as the host expects, but leaves a trace.
        ExportOutcome outcome;
        // The status keeps its default, Failed, and no box is shown. Exceptions outside the
        // standard family are not caught here and pass on to the caller.
        outcome.message = crashText + error.what();
        support::LogLine(log, outcome.message);
        return outcome;
    }
}

}  // namespace exportrun
