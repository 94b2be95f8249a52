// `orvend inspect FILE [--full]`: a model or map file as JSON.
#include <iostream>

#include "commands.h"
#include "modeltools/model_inspector.h"

namespace orvend {

namespace {

// The JSON goes out before validity is judged, so an invalid file still gets its full report on
// standard output and only then the failure message and exit code.
int RunInspectCommand(const CommandLine& line) {
    const std::string& path = line.operands[0];
    std::string bytes;
    if (!ReadInputFile(path, bytes)) {
        return kExitFailed;
    }
    const InspectionResult result = InspectFile(bytes, line.full);
    std::cout << result.json << '\n';
    // A failed write ends the command here, ahead of any complaint about the file itself.
    if (CheckedStandardOutput(kExitWritten) != kExitWritten) {
        return kExitFailed;
    }
    // The message from NotAModelFileMessage wins when it is not empty; otherwise the first problem
    // stands for them all, so an invalid result must carry at least one.
    if (!result.Valid()) {
        const std::string foreign = NotAModelFileMessage(path, bytes, "inspect");
        return ReportFailure(!foreign.empty()
                                 ? foreign
                                 : path + ": " +
                                       ProblemsText(result.problemCount, result.problems.front()));
    }
    return kExitWritten;
}

}  // namespace

const CommandEntry kInspectCommand = {
    "inspect",
    Command::Inspect,
    kFullOption,
    1,
    1,
    "inspect takes one FILE",
    "Usage: orvend inspect FILE [--full]\n\n"
    "Prints a QOB, ROB or MAP file as JSON: every chunk, record and count, and\n"
    "each problem found with its byte offset. --full adds every array. Exits 1\n"
    "when the file is invalid.\n",
    RunInspectCommand,
};

}  // namespace orvend
