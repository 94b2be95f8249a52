// The report of an export or map run (--report FILE.json): what the run read,
// the options it used and where each came from, its counts, warnings and step
// times, and the file it wrote with its size and SHA-256.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "support/export_stats.h"
#include "support/export_warning.h"

namespace orvend {

// The schema's name and version, written first in every report.
constexpr const char* kReportSchema = "orvend-report";
constexpr int kReportVersion = 1;

// What a run came to, as the command saw it.
struct RunRecord {
    std::string status = "failed";  // "written", "failed" or "cancelled"
    std::string error;              // the first error, when not written
    std::string output;             // OUTPUT as written (lowered, .map appended)
    std::vector<std::string> read;  // the catalog and lists the run read
    bool storeRead = false;         // whether the run read the settings store
    support::ExportStats stats;
    std::vector<support::ExportWarning> warnings;
    double seconds = 0.0;  // the whole run, scene read included
};

// The report as JSON text (the schema is in docs/cli.md).
std::string ReportJson(const CommandLine& line, const RunRecord& record);

// With --report, the report put at its path whole (through ReplaceFile);
// returns code, or kExitFailed once a report that cannot be written has been
// reported.
int WriteReport(const CommandLine& line, const RunRecord& record, int code);

}  // namespace orvend
