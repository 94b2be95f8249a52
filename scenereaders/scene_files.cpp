// Scene files by kind: JSON scenes to their reader, OBJ files to theirs,
// everything else (and the OBJ files that reader hands over) to the Open
// Asset Import Library, which runs in a child process under a time limit
// (the import itself is in scene_import.cpp).
#include "scenereaders/scenereaders.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

const std::string& ObjReaderSetting() {
    static const std::string setting = [] {
        const char* value = std::getenv("ORVEND_OBJ_READER");
        return std::string(value ? value : "");
    }();
    return setting;
}

// OBJ files have a reader of their own, unless the import route is asked for
// (ORVEND_OBJ_READER=importer; "tell" notes why a file went that route).
bool ReadsObjHere(const std::string& path, const ImportSettings& settings) {
    return LowerExtension(path) == "obj" && !settings.objThroughImporter &&
           ObjReaderSetting() != "importer";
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
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = path + ": is a folder, not a scene file";
        return nullptr;
    }
    if (ReachesPlyReader(path) && !CheckPlyHeader(path, error)) {
        return nullptr;
    }
    std::string handOver;
    if (ReadsObjHere(path, settings)) {
        std::unique_ptr<MemoryScene> scene = ReadObjScene(path, settings, error, handOver);
        if (scene || !error.empty()) return scene;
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
    std::string_view text(outcome.answer.data(), outcome.answer.size() - 1);
    if (tag == kErrorTag) {
        error = std::string(text);
        return nullptr;
    }
    const std::size_t jsonEnd = text.rfind('\0');
    if (jsonEnd == std::string_view::npos) {
        error = path + ": the importer failed on this file (its answer was cut short)";
        return nullptr;
    }
    std::vector<std::string> notes;
    for (std::size_t at = jsonEnd + 1; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        notes.emplace_back(text.substr(at, end - at));
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    text = text.substr(0, jsonEnd);
    std::unique_ptr<MemoryScene> scene = ParseJsonScene(text, path, error);
    if (scene) {
        scene->notes = std::move(notes);
        if (!handOver.empty() && ObjReaderSetting() == "tell") {
            scene->notes.push_back(path + ": read by the importer: " + handOver);
        }
    }
    return scene;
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
