// Whole exports of any scene the JSON reader accepts: the model export (QOB
// or ROB, with and without the clean-up passes) and the level-map gather and
// writer. Whatever the scene, the exporter ends, and every file it writes
// passes the inspector.
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "levelmap/levelmap.h"
#include "materials/materials.h"
#include "options/options.h"
#include "modeltools/model_inspector.h"
#include "exportrun/exportrun.h"
#include "resources/resource_ids.h"
#include "scenereaders/scenereaders.h"
#include "support/support.h"

namespace {

// Only its address is used, as a non-null module handle for the run settings.
char moduleToken;

// The folder is made on the first call and kept for the life of the process. The process id in its
// name keeps fuzzers running side by side out of each other's files.
const std::string& Folder() {
    static const std::string folder = [] {
        const std::string made = "/dev/shm/orvend-export-fuzz-" + std::to_string(::getpid());
        ::mkdir(made.c_str(), 0700);
        return made;
    }();
    return folder;
}

// A file that cannot be opened comes back as an empty string, not as an error.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reading problems[0] relies on the inspector listing at least one problem for every file that is
// not valid.
void RequireValid(const std::string& bytes, const char* what) {
    const orvend::InspectionResult result = orvend::InspectFile(bytes, false);
    if (!result.Valid()) {
        fuzzing::Fail(std::string(what) + " fails the inspector: " + result.problems[0].message +
                      " at " + std::to_string(result.problems[0].offset));
    }
}

// The dialog's check boxes as a user might set them; the input's length picks
// one of the combinations, so each input always exports the same way.
std::vector<platform::posix::DialogAction> Actions(std::size_t pick) {
    using Action = platform::posix::DialogAction;
    std::vector<Action> actions;
    // Bit 0 drives welding, its distance and attribute cleaning together; bit 1 drives the
    // texture-vertex pass alone. Length 7 sets both bits, length 6 only the second.
    const bool on = (pick & 1) != 0;
    actions.push_back(Action{Action::Kind::Check, IDC_WELD_VERTICES, on, {}, 0});
    actions.push_back(Action{Action::Kind::Check, IDC_CLEAN_ATTRIBUTES, on, {}, 0});
    actions.push_back(Action{Action::Kind::Check, IDC_REMOVE_TVERTICES, (pick & 2) != 0, {}, 0});
    actions.push_back(Action{Action::Kind::Type, IDC_WELD_DISTANCE, false, on ? "0.5" : "0", 0});
    return actions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto scene = scenereaders::ParseJsonScene(text, "fuzz.json", error);
    if (!scene) {
        return 0;
    }

    const std::string& folder = Folder();
    const std::string settingsPath = folder + "/settings.reg";
    // Settings left by an earlier input would make the result depend on the order of the inputs.
    std::remove(settingsPath.c_str());
    platform::posix::PosixSettings settings;
    settings.settingsPath = settingsPath;
    settings.dialogActions = Actions(size);
    settings.quiet = true;
    settings.out = &fuzzing::NullStream();
    settings.err = &fuzzing::NullStream();
    platform::posix::PosixPlatform services(settings);
    // The installed pointer refers to a local object, so it has to be taken back before this
    // function returns.
    platform::Install(&services);

    // The remainder picks the path: length 9 exports a QOB, 10 a ROB, and 11 gathers and writes a
    // level map. As 3 shares no factor with the 4 check-box combinations, both model formats meet
    // all of them.
    if (size % 3 != 2) {
        const std::string output = folder + (size % 3 == 0 ? "/out.qob" : "/out.rob");
        // With the old output gone, a file found after a failed export can only come from this
        // run.
        std::remove(output.c_str());
        exportrun::RunSettings run;
        run.module = &moduleToken;
        run.logFileName = "/dev/null";
        support::DebugLog log(exportrun::PlatformLogServices());
        options::RegistryStore registry;
        const exportrun::ExportOutcome outcome =
            exportrun::Export(output.c_str(), *scene, registry, run, log, exportrun::ModelJob);
        if (outcome.status == exportrun::ExportOutcome::Status::Written) {
            RequireValid(Contents(output), "an exported model");
        } else if (::access(output.c_str(), F_OK) == 0) {
            fuzzing::Fail("an export that failed left its file: " + outcome.message);
        }
        // Checked after success and failure alike; rfind from position 0 tests for the prefix
        // only.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(".orvend-", 0) == 0) {
                fuzzing::Fail("an export left its new file beside the output");
            }
        }
    } else {
        fuzzing::FuzzContext run(scene->CurrentTime());
        levelmap::MapModel map(run.context, false);
        map.GatherMap(scene->RootNode());
        // A fixed stamp keeps the written bytes the same for the same input.
        map.SetTimeStamp(0);
        std::ostringstream out(std::ios::out | std::ios::binary);
        map.WriteMap(out);
        // A problem reported by the writer is an accepted end, so those bytes are not inspected.
        if (map.writeProblem.empty()) {
            RequireValid(out.str(), "a written map");
        }
    }
    platform::Install(nullptr);
    return 0;
}
