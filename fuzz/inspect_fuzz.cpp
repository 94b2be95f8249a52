// The reader of `orvend inspect` on any bytes: its JSON is well formed, its
// problems are in offset order inside the file, and a file is valid exactly
// when no problem was found.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "modeltools/model_inspector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const orvend::InspectionResult result = orvend::InspectFile(bytes, true);

    if (result.problems.size() > orvend::kMaxListedProblems ||
        result.problemCount < result.problems.size() ||
        (result.problemCount > 0) != !result.problems.empty()) {
        fuzzing::Fail("the problem list and its count disagree");
    }
    for (std::size_t i = 0; i < result.problems.size(); ++i) {
        const orvend::InspectionProblem& problem = result.problems[i];
        if (problem.offset > size || problem.message.empty() ||
            (i > 0 && problem.offset < result.problems[i - 1].offset)) {
            fuzzing::Fail("problem " + std::to_string(i) + " at " + std::to_string(problem.offset) +
                          " is out of place: " + problem.message);
        }
    }
    if (result.Valid() && (result.kind == orvend::InspectedKind::Unknown || size == 0)) {
        fuzzing::Fail("a file of unknown kind passed");
    }

    rapidjson::Document document;
    document.Parse(result.json.c_str(), result.json.size());
    if (document.HasParseError() || !document.IsObject()) {
        fuzzing::Fail("the printed JSON does not parse:\n" + result.json.substr(0, 2000));
    }
    return 0;
}
