// The OBJ reader on any text: the input up to a line "#mtl" is the OBJ file,
// the rest its material library m.mtl. A file it reads must give a scene the
// JSON writer takes; a file it refuses a one-line error with its line; one it
// hands over a reason. Nothing of the importer runs here.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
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
    return 0;
}
