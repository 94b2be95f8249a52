/*
 * Builds a run's JSON report as one growing string and puts it at the path the command line gives.
 * ReportJson writes the opening fields, then hands the string to the Append functions in turn,
 * which add the inputs, options, counts, steps and output. They only read the command line and the
 * run record, though sizes and the output's digest are taken from disk as the report is built.
 * WriteReport therefore has to run once the output file is in place, and it folds a failed report
 * into the exit code.
 */
#include "run_report.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "options/options.h"
#include "orvend/file_io.h"
#include "orvend/input_file.h"
#include "resources/resource_ids.h"
#include "scenereaders/scenereaders.h"
#include "sha256.h"

namespace orvend {

namespace {

using platform::posix::DialogAction;

std::string Quoted(const std::string& text) { return scenereaders::JsonQuoted(text); }

// The shortest text that reads back as value, whatever the locale.
std::string Number(float value) {
    char text[32];
    // to_chars writes no terminating NUL, so the string's end comes from result.ptr. A float 0.1
    // gives "0.1", not the digits of its wider double value.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Fixed notation with six decimals keeps exponents out of the times: 1.5 becomes "1.500000".
std::string Seconds(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

// The option a dialog action of the command line sets.
const char* ActionOption(const DialogAction& action) {
    // These names must match the ones AppendOptions passes to Add, letter for letter. A name that
    // differs would make an option set on the command line show up as "store" or "default".
    switch (action.control) {
        case IDC_WELD_VERTICES: return "weld";
        case IDC_WELD_DISTANCE: return "weld-distance";
        case IDC_REMOVE_TVERTICES: return "remove-tvertices";
        case IDC_TVERTEX_DISTANCE: return "min-triangle-area";
        case IDC_SNAP_TO_GRID: return "snap";
        case IDC_SNAP_DISTANCE: return "snap-dimension";
        case IDC_CLEAN_ATTRIBUTES: return "clean-attributes";
        case IDC_LIGHTING_MULTIPLIER: return "lighting-multiplier";
        case IDC_VOXEL_SIZE: return "voxel-size";
        case IDC_VARNOCK_LIGHT_FORMAT: return "varnock-light-format";
        case IDC_COORDINATE_SYSTEM: return "coordinates";
        case IDC_TEXTURE_COORDINATES: return "texture-coordinates";
        case IDC_BROWSE: return "catalog";
        // The empty name equals no option's name, so actions on other controls mark nothing as
        // set.
        default: return "";
    }
}

// Writes the members of the options object and works out where each value came from. It holds
// references only, so the command line, record and string must outlive it.
class OptionsWriter {
public:
    OptionsWriter(const CommandLine& line, const RunRecord& record, std::string& out)
        : line_(line), record_(record), out_(out) {}

    // field is a pointer to a member of ExportOptions, which lets one function compare options of
    // different types. value must already be JSON text, since Write inserts it unquoted.
    template <typename Field>
    void Add(const char* name, Field field, const std::string& value) {
        std::string source = "default";
        // The command line wins over the store, even when its action sets the value the store
        // already held.
        if (SetOnCommandLine(name)) {
            source = "command line";
        } else if (record_.storeRead &&
                   !(record_.stats.loadedOptions.*field == options::StoreDefaults().*field)) {
            source = "store";
        }
        Write(name, value, source);
    }

    void Write(const char* name, const std::string& value, const std::string& source) {
        out_ += separator_;
        out_ += "\n    " + Quoted(name) + ": {\"value\": " + value +
                ", \"source\": " + Quoted(source) + "}";
        separator_ = ",";
    }

private:
    bool SetOnCommandLine(const std::string& name) const {
        for (const DialogAction& action : line_.actions) {
            if (name == ActionOption(action)) return true;
        }
        return false;
    }

    const CommandLine& line_;
    const RunRecord& record_;
    std::string& out_;
    // Empty before the first member and a comma from then on, so no comma trails the last one.
    const char* separator_ = "";
};

std::string Flag(bool value) { return value ? "true" : "false"; }

void AppendOptions(const CommandLine& line, const RunRecord& record, std::string& out) {
    using Options = support::ExportOptions;
    // The confirmed options; before a confirmation (a run that stopped
    // earlier) the loaded ones.
    const Options& o = record.stats.confirmed ? record.stats.options : record.stats.loadedOptions;
    OptionsWriter writer(line, record, out);
    out += "  \"options\": {";
    writer.Add("weld", &Options::weldVertices, Flag(o.weldVertices));
    writer.Add("weld-distance", &Options::weldDistance, Number(o.weldDistance));
    writer.Add("remove-tvertices", &Options::removeTVertices, Flag(o.removeTVertices));
    writer.Add("min-triangle-area", &Options::tVertexDistance, Number(o.tVertexDistance));
    writer.Add("snap", &Options::snapToGrid, Flag(o.snapToGrid));
    writer.Add("snap-dimension", &Options::snapDistance, Number(o.snapDistance));
    writer.Add("clean-attributes", &Options::cleanVertexAttributes, Flag(o.cleanVertexAttributes));
    writer.Add("lighting-multiplier", &Options::lightingMultiplier, Number(o.lightingMultiplier));
    writer.Add("voxel-size", &Options::voxelSize, Number(o.voxelSize));
    writer.Add("varnock-light-format", &Options::varnockLightFormat, Flag(o.varnockLightFormat));
    writer.Add("coordinates", &Options::coordinateSystem, std::to_string(o.coordinateSystem));
    writer.Add("texture-coordinates", &Options::textureCoordinates,
               std::to_string(o.textureCoordinates));
    writer.Add("catalog", &Options::cxpFilename, Quoted(o.cxpFilename.str()));
    // The seed is no field of ExportOptions, so it skips Add's comparison and its source is never
    // "store".
    writer.Write("seed", std::to_string(line.seed.value_or(support::RandomSource::kDefaultSeed)),
                 line.seed ? "command line" : "default");
    out += "\n  },\n";
}

// The error_code overload doesn't throw: a file that has gone or can't be queried gets a size of
// null, and the report goes on. The size is that of the moment of the report, not of when the run
// read the file.
std::string FileSize(const std::string& path) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    return unknown ? "null" : std::to_string(size);
}

void AppendInputs(const CommandLine& line, const RunRecord& record, std::string& out) {
    std::vector<NamedInput> inputs = {{"scene", line.operands[0]}};
    // The same choice of options as in AppendOptions, so the catalog path compared below is the
    // one reported there.
    const support::ExportOptions& o =
        record.stats.confirmed ? record.stats.options : record.stats.loadedOptions;
    for (const std::string& path : record.read) {
        // Paths are compared as exact text; whatever isn't the catalog's path counts as a list.
        inputs.push_back({path == o.cxpFilename.str() ? "catalog" : "list", path});
    }
    const std::string store =
        line.settingsPath.empty() ? platform::posix::DefaultSettingsPath() : line.settingsPath;
    std::error_code unknown;
    // The store may have been consulted without a file existing, so it is listed only when a
    // regular file is there. An error in the check counts as no file.
    if (record.storeRead && std::filesystem::is_regular_file(store, unknown)) {
        inputs.push_back({"settings store", store});
    }
    out += "  \"inputs\": [";
    const char* separator = "";
    for (const NamedInput& input : inputs) {
        out += separator;
        out += "\n    {\"role\": " + Quoted(input.role) + ", \"path\": " + Quoted(input.path) +
               ", \"size\": " + FileSize(input.path) + "}";
        separator = ",";
    }
    out += "\n  ],\n";
}

void AppendCounts(const RunRecord& record, std::string& out) {
    const support::ExportStats& s = record.stats;
    // The order here is the order in the report. One 64-bit type for all the counts lets a single
    // loop print them.
    const std::pair<const char*, std::int64_t> counts[] = {
        {"nodes", s.nodes},         {"groups", s.groups},
        {"facesIn", s.facesIn},     {"facesOut", s.facesOut},
        {"positions", s.positions}, {"attributes", s.attributes},
        {"batches", s.batches},     {"voxels", s.voxels},
        {"materials", s.materials}, {"warnings", static_cast<std::int64_t>(record.warnings.size())},
    };
    out += "  \"counts\": {";
    const char* separator = "";
    for (const auto& [name, value] : counts) {
        out += separator;
        out += "\n    " + Quoted(name) + ": " + std::to_string(value);
        separator = ",";
    }
    out += "\n  },\n  \"warnings\": [";
    separator = "";
    for (const support::ExportWarning& warning : record.warnings) {
        out += separator;
        out += "\n    {\"code\": " + Quoted(warning.code) + ", \"text\": " + Quoted(warning.text) +
               "}";
        separator = ",";
    }
    // With no warnings the bracket closes on the same line, giving "warnings": [].
    out += record.warnings.empty() ? "],\n" : "\n  ],\n";
}

void AppendSteps(const RunRecord& record, std::string& out) {
    out += "  \"steps\": [";
    const char* separator = "";
    for (const support::ExportStep& step : record.stats.steps) {
        out += separator;
        out += "\n    {\"name\": " + Quoted(step.name) + ", \"seconds\": " + Seconds(step.seconds) +
               "}";
        separator = ",";
    }
    // The total is the record's own time, not the sum of the steps, so the two may differ.
    out += "\n  ],\n  \"seconds\": " + Seconds(record.seconds) + ",\n";
}

// The output as it is on disk now: its size and digest.
void AppendOutput(const RunRecord& record, std::string& out) {
    // Only the exact status "written" leads to a read of the output file. This is the last
    // section, so none of its three endings adds a comma.
    if (record.status != "written") {
        out += "  \"output\": null\n";
        return;
    }
    // Size and digest come from the same bytes, so they always describe one state of the file. The
    // whole output is held in memory for this.
    std::string bytes;
    std::string error;
    if (ReadWholeFile(record.output, bytes, error) != ReadFailure::None) {
        // An output that can't be read back keeps its path with null details, and the run's status
        // stays "written".
        out += "  \"output\": {\"path\": " + Quoted(record.output) +
               ", \"size\": null, \"sha256\": null}\n";
        return;
    }
    // The digest is hexadecimal digits only, so plain quotes do without escaping.
    out += "  \"output\": {\"path\": " + Quoted(record.output) +
           ", \"size\": " + std::to_string(bytes.size()) + ", \"sha256\": \"" + Sha256Hex(bytes) +
           "\"}\n";
}

}  // namespace

std::string ReportJson(const CommandLine& line, const RunRecord& record) {
    std::string out = "{\n";
    out += "  \"schema\": " + Quoted(kReportSchema) +
           ",\n  \"version\": " + std::to_string(kReportVersion) + ",\n";
    out += "  \"command\": " + Quoted(line.command == Command::Map ? "map" : "export") + ",\n";
    out += "  \"status\": " + Quoted(record.status) + ",\n";
    out += "  \"error\": " + (record.error.empty() ? std::string("null") : Quoted(record.error)) +
           ",\n";
    // Each section but the last ends with a comma, so a new one belongs before AppendOutput.
    AppendInputs(line, record, out);
    AppendOptions(line, record, out);
    AppendCounts(record, out);
    AppendSteps(record, out);
    AppendOutput(record, out);
    return out + "}\n";
}

int WriteReport(const CommandLine& line, const RunRecord& record, int code) {
    // Without a report path nothing is built, which also spares reading the output file again.
    if (line.reportPath.empty()) {
        return code;
    }
    std::string error;
    if (!ReplaceFile(line.reportPath, ReportJson(line, record), error)) {
        ReportFailure(error);
        // Only a success is turned into a failure. A run that already ended with another code
        // keeps it, so the report's trouble doesn't hide the first cause.
        return code == kExitWritten ? kExitFailed : code;
    }
    return code;
}

}  // namespace orvend
