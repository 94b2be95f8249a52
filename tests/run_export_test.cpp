// RunExport on its own, over a recording platform: what a dialog that
// cannot be shown and a cancelled one do, and what a run hands up for a
// report.
#include <gtest/gtest.h>

#include <sstream>

#include "fake_platform.h"
#include "platform/posix/posix.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

// Runs RunExport in-process and checks both the outcome it returns and what is on disk afterwards.
// Two tests install a platform whose modal dialog gives a fixed answer, so the run ends at the
// dialog and must leave no file behind. The third installs the POSIX platform, takes a real scene
// through to a written model, and hooks into the job's conversion and the callback after it to see
// in what order things happen.
class DialogAnswer : public testing_support::FakePlatform {
public:
    explicit DialogAnswer(std::intptr_t answer) : answer_(answer) {}
    // Ignores its arguments and never calls the dialog procedure, so the returned number alone
    // decides how the run goes on: -1 ends it as failed, 0 as cancelled.
    std::intptr_t RunModalDialog(platform::ModuleHandle, int, platform::WindowHandle,
                                 platform::DialogProc, std::intptr_t) override {
        return answer_;
    }

private:
    std::intptr_t answer_;
};

TEST(RunExport, DialogThatCannotBeShownFailsWithoutAFile) {
    DialogAnswer services(-1);
    testing_support::ScopedPlatform installed(services);
    testing_support::TempDir dir;
    scenereaders::MemoryScene scene;
    const support::FilePath path = dir.File("out.rob").c_str();

    testing_support::TestContext run;
    const exportrun::ExportOutcome outcome =
        exportrun::RunExport(exportrun::ModelJob(path), path, scene.RootNode(), run.context,
                             testing_support::TestModule(), nullptr);
    EXPECT_EQ(outcome.status, exportrun::ExportOutcome::Status::Failed);
    // The scene is empty too, so the text is checked to make sure the dialog caused the failure
    // and not the missing content.
    EXPECT_NE(outcome.message.find("options dialog could not be shown"), std::string::npos);
    EXPECT_FALSE(testing_support::FileExists(dir.File("out.rob")));
}

TEST(RunExport, CancelEndsTheRunWithoutAFile) {
    DialogAnswer services(0);
    testing_support::ScopedPlatform installed(services);
    testing_support::TempDir dir;
    scenereaders::MemoryScene scene;
    const support::FilePath path = dir.File("out.rob").c_str();

    testing_support::TestContext run;
    const exportrun::ExportOutcome outcome =
        exportrun::RunExport(exportrun::ModelJob(path), path, scene.RootNode(), run.context,
                             testing_support::TestModule(), nullptr);
    EXPECT_EQ(outcome.status, exportrun::ExportOutcome::Status::Cancelled);
    EXPECT_FALSE(testing_support::FileExists(dir.File("out.rob")));
}

// The counts of the written model, a step time for each step, and a warning
// of the job with its code, in the lists the front end handed in; the front
// end's call once the scene is converted.
TEST(RunExport, StatisticsAndWarningsGoIntoTheListsHandedIn) {
    testing_support::TempDir dir;
    std::ostringstream out, err;
    platform::posix::PosixSettings settings;
    settings.settingsPath = dir.File("settings.reg");
    settings.quiet = true;
    settings.out = &out;
    settings.err = &err;
    platform::posix::PosixPlatform services(settings);
    testing_support::ScopedPlatform installed(services);
    std::string error;
    const std::unique_ptr<scenereaders::MemoryScene> scene = scenereaders::ParseJsonScene(
        testing_support::ReadFile(testing_support::SourcePath("examples/crate.json")), "crate.json",
        error);
    ASSERT_TRUE(scene) << error;
    const support::FilePath path = dir.File("out.rob").c_str();

    testing_support::TestContext run;
    support::ExportStats stats;
    std::vector<support::ExportWarning> warnings;
    run.context.stats = &stats;
    run.context.warnings = &warnings;
    exportrun::ExportJob job = exportrun::ModelJob(path);
    // A copy, taken before job.convert is replaced below: the wrapper calls this one, whereas
    // calling job.convert from inside would recurse without end.
    const auto convert = job.convert;
    job.convert = [&](modelfile::Model& model, host::SceneNode* root) {
        const std::string worthless = convert(model, root);
        // Warns through the model's own context, so the warning reaches the list only if the model
        // works on the context handed to RunExport.
        model.Context().Warn("test-warning", "a warning of the job");
        return worthless;
    };
    // The front end's call comes between the conversion and the clean-up,
    // and the scene's meshes are not read after it.
    std::vector<std::string> stepsWhenConverted;
    const auto converted = [&] {
        for (const support::ExportStep& step : stats.steps) stepsWhenConverted.push_back(step.name);
        // Empties each mesh while the run is still going, so a later step that went back to the
        // scene would find no geometry.
        for (const auto& object : scene->Objects()) object->mesh = host::RenderMesh();
    };
    const exportrun::ExportOutcome outcome =
        exportrun::RunExport(job, path, scene->RootNode(), run.context,
                             testing_support::TestModule(), nullptr, converted);
    ASSERT_EQ(outcome.status, exportrun::ExportOutcome::Status::Written) << outcome.message;
    // The convert step is already recorded when the callback comes, and the two steps after it are
    // not.
    EXPECT_EQ(stepsWhenConverted, (std::vector<std::string>{"dialog", "catalog", "convert"}));

    EXPECT_TRUE(stats.confirmed);
    EXPECT_GT(stats.nodes, 0);
    EXPECT_GT(stats.facesIn, 0);
    EXPECT_EQ(stats.groups, 1);
    // A lower bound only: output may have more faces than came in, but losing even one fails.
    EXPECT_GE(stats.facesOut, stats.facesIn);
    EXPECT_GT(stats.positions, 0);
    EXPECT_GT(stats.batches, 0);
    EXPECT_GT(stats.voxels, 0);
    std::vector<std::string> steps;
    for (const support::ExportStep& step : stats.steps) steps.push_back(step.name);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"dialog", "catalog", "convert", "clean up", "write"}));
    // Exactly one, so the run added no warning of its own to the injected one.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].code, "test-warning");
}

}  // namespace
