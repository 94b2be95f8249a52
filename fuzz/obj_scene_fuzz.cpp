// The OBJ reader on any text: the input up to a line "#mtl" is the OBJ file,
// the rest its material library m.mtl. A file it reads must give a scene the
// JSON writer takes; a file it refuses a one-line error with its line; one it
// hands over a reason. Read on threads (as a large file is), the text must
// give the same scene, fault or hand-over as read in one pass. Nothing of the
// importer runs here.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "scenereaders/obj_file.h"
#include "scenereaders/scenereaders.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/obj_scene_fuzz.XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// What reading the text gives: the scene as JSON, or the fault or hand-over.
std::string Outcome(std::string_view text, const std::string& path, std::size_t threadsFrom) {
    try {
        scenereaders::obj::Model model;
        scenereaders::obj::ParseObjText(text, path, model, threadsFrom);
        const auto scene = scenereaders::obj::BuildObjScene(model, path, {});
        std::string json;
        std::string error;
        scenereaders::WriteJsonScene(*scene, json, error);
        for (const std::string& note : scene->notes) json += "\n" + note;
        return json;
    } catch (const scenereaders::obj::HandOver& h) {
        return "hand over";  // the reasons may differ: the first one met
    } catch (const scenereaders::obj::Fault& f) {
        return "fault: " + f.what;
    }
}

void Write(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n#mtl\n");
    const std::string obj = Folder() + "/fuzz.obj";
    const std::string mtl = Folder() + "/m.mtl";
    Write(obj, input.substr(0, split));
    if (split == std::string_view::npos) {
        ::unlink(mtl.c_str());
    } else {
        Write(mtl, input.substr(split + 6));
    }
    std::string error;
    std::string handOver;
    const auto scene = scenereaders::ReadObjScene(obj, {}, error, handOver);
    if (!scene) {
        if (error.empty() == handOver.empty() || error.find('\n') != std::string::npos) {
            fuzzing::Fail("neither a scene, one error nor a hand-over: \"" + error + "\", \"" +
                          handOver + "\"");
        }
        return 0;
    }
    std::string written;
    if (!scenereaders::WriteJsonScene(*scene, written, error)) {
        fuzzing::Fail("a scene the OBJ reader made does not write: " + error);
    }
    const std::string_view objText = input.substr(0, split);
    if (Outcome(objText, obj, 0) != Outcome(objText, obj, SIZE_MAX)) {
        fuzzing::Fail("read on threads, the file gives another scene");
    }
    return 0;
}
