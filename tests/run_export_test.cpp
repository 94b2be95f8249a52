// RunExport on its own, over a recording platform: what a dialog that
// cannot be shown and a cancelled one do.
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

// Stands in for the platform's dialog call: it never runs the dialog procedure and hands back a
// fixed result, so RunExport sees only the number that each test picks.
class DialogAnswer : public testing_support::FakePlatform {
public:
    explicit DialogAnswer(std::intptr_t answer) : answer_(answer) {}
    std::intptr_t RunModalDialog(platform::ModuleHandle, int, platform::WindowHandle,
                                 platform::DialogProc, std::intptr_t) override {
        // Returned at once, so no option is changed and no button press is simulated before
        // RunExport looks at the result.
        return answer_;
    }

private:
    std::intptr_t answer_;
};

TEST(RunExport, DialogThatCannotBeShownFailsWithoutAFile) {
    // -1 is the result for a dialog that could not be created, which must end as Failed with a
    // message and not as a cancel.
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
    EXPECT_NE(outcome.message.find("options dialog could not be shown"), std::string::npos);
    EXPECT_FALSE(testing_support::FileExists(dir.File("out.rob")));
}

TEST(RunExport, CancelEndsTheRunWithoutAFile) {
    // 0 is the result for a dialog that was shown and dismissed, so the outcome is Cancelled and
    // not Failed.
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
    // A cancelled run must leave no empty or partial file under the target name.
    EXPECT_FALSE(testing_support::FileExists(dir.File("out.rob")));
}

}  // namespace
