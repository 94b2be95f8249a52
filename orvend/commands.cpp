#include "commands.h"

#include <iostream>

#include "orvend/file_io.h"
#include "exportrun/exportrun.h"

namespace orvend {

int ReportFailure(const std::string& message) {
    std::cerr << "orvend: " << message << std::endl;
    return kExitFailed;
}

int ExitCodeOf(const exportrun::ExportOutcome& outcome) {
    switch (outcome.status) {
        case exportrun::ExportOutcome::Status::Written: return kExitWritten;
        case exportrun::ExportOutcome::Status::Cancelled: return kExitCancelled;
        case exportrun::ExportOutcome::Status::Failed:
            if (!outcome.reported) {
                ReportFailure(outcome.message);
            }
            return kExitFailed;
    }
    return kExitFailed;
}

std::unique_ptr<scenereaders::MemoryScene> LoadScene(const CommandLine& line) {
    std::string error;
    std::unique_ptr<scenereaders::MemoryScene> scene =
        scenereaders::ReadScene(line.operands[0], line.import, error);
    if (!scene) {
        ReportFailure(error);
    }
    return scene;
}

bool ReadInputFile(const std::string& path, std::string& bytes) {
    std::string error;
    if (!ReadWholeFile(path, bytes, error)) {
        ReportFailure("cannot read " + path + ": " + error);
        return false;
    }
    return true;
}

std::string ProblemsText(std::uint64_t count, const InspectionProblem& first) {
    return std::to_string(count) + (count == 1 ? " problem" : " problems") +
           ", the first at offset " + std::to_string(first.offset) + ": " + first.message;
}

namespace {

bool ReadModelForTool(const std::string& path, ModelFile& model) {
    std::string bytes;
    if (!ReadInputFile(path, bytes)) {
        return false;
    }
    ModelFileReading reading = ReadModelFile(bytes);
    if (!reading.ok) {
        ReportFailure(path + " is not a valid model file: " +
                      ProblemsText(reading.problemCount, reading.problems.front()) +
                      " (orvend inspect lists them all)");
        return false;
    }
    model = std::move(reading.model);
    return true;
}

}  // namespace

int ConvertModelFile(
    const CommandLine& line,
    const std::function<bool(const ModelFile& model, std::string& bytes)>& convert) {
    const std::string& path = line.operands[0];
    const std::string& output = line.operands[1];
    ModelFile model;
    std::string bytes;
    if (!ReadModelForTool(path, model) || !convert(model, bytes)) {
        return kExitFailed;
    }
    // A folder, device or pipe at OUTPUT is refused, as for every output.
    std::string error;
    if (!ReplaceFile(output, bytes, error)) {
        return ReportFailure("cannot write " + output + ": " + error);
    }
    return kExitWritten;
}

}  // namespace orvend
