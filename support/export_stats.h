// What an export run did, in numbers, for a build's report: the options it
// started from and confirmed, the counts of the scene and the file, and the
// time each step took. The run fills it when the front end hands one in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/export_options.h"

namespace support {

struct ExportStep {
    std::string name;
    double seconds = 0.0;
};

struct ExportStats {
    // The options before the dialog (from the store, or a first run's) and
    // those the dialog confirmed; confirmed is false until it has.
    ExportOptions loadedOptions;
    ExportOptions options;
    bool confirmed = false;

    // The scene's nodes below the root; the faces the conversion made
    // (before two-sided copies, welding and cleaning); and what the written
    // groups hold.
    std::int64_t nodes = 0;
    std::int64_t facesIn = 0;
    std::int64_t groups = 0;
    std::int64_t facesOut = 0;
    std::int64_t positions = 0;
    std::int64_t attributes = 0;
    std::int64_t batches = 0;
    std::int64_t voxels = 0;
    std::int64_t materials = 0;

    // In the order they ran.
    std::vector<ExportStep> steps;
};

}  // namespace support
