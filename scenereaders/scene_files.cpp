// Scene files by kind: JSON scenes to their reader, everything else to the
// Open Asset Import Library, which runs in a child process under a time limit
// (the import itself is in scene_import.cpp).
#include "scenereaders/scenereaders.h"

#include <cmath>
#include <string>
#include <string_view>

#include "scenereaders/child_process.h"
#include "scenereaders/importer.h"

namespace scenereaders {

namespace {

// The PLY reader takes a file with the extension "ply", and one of an
// extension no reader claims that starts as PLY files do.
bool ReachesPlyReader(const std::string& path) {
    const std::string extension = LowerExtension(path);
    if (extension == "ply") return true;
    if (!extension.empty() && ImporterReadsExtension("." + extension)) {
        return false;
    }
    return true;  // CheckPlyHeader looks at the start itself
}

}  // namespace

std::unique_ptr<MemoryScene> ReadImportedScene(const std::string& path,
                                               const ImportSettings& settings, std::string& error) {
    error.clear();
    if (!(settings.unitScale > 0.0f) || !std::isfinite(settings.unitScale)) {
        error = path + ": the unit scale must be a finite number above 0";
        return nullptr;
    }
    if (!(settings.timeLimitSeconds > 0.0) || !std::isfinite(settings.timeLimitSeconds)) {
        error = path + ": the import time limit must be a finite number of seconds above 0";
        return nullptr;
    }
    if (ReachesPlyReader(path) && !CheckPlyHeader(path, error)) {
        return nullptr;
    }
    const ChildOutcome outcome = RunInChildProcess(
        [&] { return ImportAnswerForParent(path, settings); }, settings.timeLimitSeconds);
    const char tag = outcome.answer.empty() ? '\0' : outcome.answer.back();
    if (outcome.end != ChildOutcome::End::kAnswered || (tag != kSceneTag && tag != kErrorTag)) {
        std::string why = DescribeChildEnd(outcome, settings.timeLimitSeconds);
        if (why.empty()) why = "its answer was cut short";
        error = path + ": the importer failed on this file (" + why + ")";
        return nullptr;
    }
    const std::string_view text(outcome.answer.data(), outcome.answer.size() - 1);
    if (tag == kErrorTag) {
        error = std::string(text);
        return nullptr;
    }
    return ParseJsonScene(text, path, error);
}

bool IsJsonScenePath(const std::string& path) { return LowerExtension(path) == "json"; }

std::unique_ptr<MemoryScene> ReadScene(const std::string& path, const ImportSettings& settings,
                                       std::string& error) {
    if (IsJsonScenePath(path)) {
        return ReadJsonScene(path, error);
    }
    return ReadImportedScene(path, settings, error);
}

}  // namespace scenereaders
