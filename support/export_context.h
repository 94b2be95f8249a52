// The values of one export run, set up by the front end and handed down to
// every step: the confirmed options, the scene time, the debug log, the
// source of the voxel sampling and what the user is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/export_feedback.h"
#include "host/host.h"
#include "support/export_options.h"
#include "support/export_stats.h"
#include "support/export_warning.h"
#include "support/support.h"

namespace support {

// What the scene's meshes hold in all, when the front end knows it; 0 when
// not. The conversion makes room for it at once instead of growing through
// every size on the way, each growth a copy into fresh pages. A hint only:
// nothing depends on it but memory use and speed.
struct MeshTotals {
    std::int64_t faces = 0;
    std::int64_t positions = 0;
};

struct ExportContext {
    ExportOptions options;
    MeshTotals sceneMeshes;
    // The scene time every host query is made at.
    host::TimeValue time = 0;
    // The pointers are not owned and must outlive the run; the front end sets
    // all three (a run without them is a programming error).
    DebugLog* log = nullptr;
    RandomSource* random = nullptr;
    host::ExportFeedback* feedback = nullptr;
    // When set, the files the run reads are appended to it (a build's depfile).
    std::vector<std::string>* readFiles = nullptr;
    // When set, every warning of the run is appended to it (a build's report).
    std::vector<ExportWarning>* warnings = nullptr;
    // When set, the run's counts and step times go into it (a build's report).
    ExportStats* stats = nullptr;

    DebugLog& Log() const { return *log; }
    host::ExportFeedback& Feedback() const { return *feedback; }

    // Tells the user of a warning (and the debug log and the warnings list);
    // the run goes on.
    void Warn(std::string code, std::string text) const;
};

}  // namespace support
