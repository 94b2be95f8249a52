// The context of an export as the export run sets it up, for tests that run
// its steps one by one: the log writes to the installed platform's debugger
// output, boxes and cursors go through the platform, the sampling starts at
// the default seed.
#pragma once

#include "exportrun/exportrun.h"
#include "options/options.h"
#include "support/export_context.h"

namespace testing_support {

// Stands in for the plug-in's module: the fake platform records cursors of
// this module by their id.
inline int testModuleMarker = 0;
inline platform::ModuleHandle TestModule() { return &testModuleMarker; }

class TestContext {
public:
    // The options start as the process-wide values are.
    explicit TestContext(host::TimeValue time = 0)
        : log(exportrun::PlatformLogServices()), feedback(TestModule(), nullptr) {
        context.options = options::exportOptions;
        context.time = time;
        context.log = &log;
        context.random = &random;
        context.feedback = &feedback;
    }
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    // Boxes owned by the host's window are owned by host's main window.
    void UseHost(host::HostInterface* host) {
        feedback = exportrun::PlatformFeedback(TestModule(), host ? host->MainWindow() : nullptr);
    }
    support::ExportOptions& Options() { return context.options; }

    support::DebugLog log;
    support::RandomSource random;
    exportrun::PlatformFeedback feedback;
    support::ExportContext context;
};

}  // namespace testing_support
