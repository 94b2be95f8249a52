/*
 * Builds the two sets of callbacks that RunExport works through, one for a model file and one for
 * a level map. Each callback gets a plain modelfile::Model, and those of the map cast it,
 * unchecked, back to the levelmap::MapModel that the same job's createModel made, so callbacks of
 * different jobs must not be mixed. What they capture is copied, so a job can outlive the
 * arguments it was built from.
 */
#include <memory>

#include "exportrun/exportrun.h"

namespace exportrun {

ExportJob ModelJob(const support::FilePath& path) {
    support::String extension = path.Extension();
    extension.ToLower();
    const bool qob = extension == "qob";

    ExportJob job;
    job.createModel = [](const support::ExportContext& context) {
        return std::make_unique<modelfile::Model>(context);
    };
    job.convert = [](modelfile::Model& model, host::SceneNode* root) {
        StepTimer convertTime(model.Context().stats, "convert");
        model.ConvertScene(root);
        return std::string();
    };
    // Apart from convert so that RunExport can count the incoming faces and call converted between
    // the two.
    job.cleanUp = [](modelfile::Model& model) {
        StepTimer cleanTime(model.Context().stats, "clean up");
        return modelfile::PostProcessing(model);
    };
    job.write = [qob](modelfile::Model& model, std::ostream& out) {
        if (qob) {
            model.WriteQOB(out);
        } else {
            model.WriteROB(out);
        }
    };
    job.cannotText = "Cannot export ";
    return job;
}

ExportJob MapJob(const levelmap::ListPaths& lists, std::optional<std::uint32_t> stamp) {
    ExportJob job;
    job.createModel = [lists](const support::ExportContext& context) {
        return std::make_unique<levelmap::MapModel>(context, true, lists);
    };
    job.check = [](modelfile::Model& model) {
        const auto& map = static_cast<levelmap::MapModel&>(model);
        return map.listProblem.empty() ? std::string()
                                       : "Cannot read the list file " + map.listProblem;
    };
    job.convert = [stamp](modelfile::Model& model, host::SceneNode* root) {
        auto& map = static_cast<levelmap::MapModel&>(model);
        StepTimer gatherTime(model.Context().stats, "gather");
        map.GatherMap(root);
        // Stopped by hand, or "gather" would also time the stamp below.
        gatherTime.Stop();
        // A stamp of 0 still counts as given: the test asks whether there is a value.
        if (stamp) {
            map.SetTimeStamp(*stamp);
        }
        return std::string();
    };
    job.write = [](modelfile::Model& model, std::ostream& out) {
        static_cast<levelmap::MapModel&>(model).WriteMap(out);
    };
    job.cannotText = "Cannot write the map ";
    // orvend names a failed map on standard error; the map has no box of its own.
    job.showFailureBox = false;
    // cleanUp stays unset, so RunExport passes over that step.
    return job;
}

}  // namespace exportrun
