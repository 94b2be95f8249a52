// The JSON scene reader on any text. A scene it accepts must survive the
// writer: written, read back and written again, it gives the same text. A
// text the direct read takes must give the document reader's scene.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "scenereaders/json_scene_direct.h"
#include "scenereaders/scenereaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto scene = scenereaders::ParseJsonScene(text, "fuzz.json", error);
    if (!scene) {
        if (error.empty() || error.find('\n') != std::string::npos) {
            fuzzing::Fail("a refused scene needs a one-line error, got \"" + error + "\"");
        }
        return 0;
    }
    if (!error.empty()) {
        fuzzing::Fail("an accepted scene with an error: " + error);
    }

    std::string written;
    std::string writeError;
    if (!scenereaders::WriteJsonScene(*scene, written, writeError)) {
        // Only what the format cannot hold; the reader never makes it.
        fuzzing::Fail("a scene the reader made does not write: " + writeError);
    }
    if (text.substr(0, 3) != "\xEF\xBB\xBF") {
        if (const auto direct = scenereaders::json::ReadSceneDirectly(text)) {
            std::string documentError;
            const auto document =
                scenereaders::json::ParseThroughDocument(text, "fuzz.json", documentError);
            std::string fromDocument;
            std::string fromDirect;
            if (!document || !scenereaders::WriteJsonScene(*document, fromDocument, writeError) ||
                !scenereaders::WriteJsonScene(*direct, fromDirect, writeError) ||
                fromDirect != fromDocument) {
                fuzzing::Fail("the direct read and the document reader give different scenes");
            }
        }
    }
    std::string againError;
    const auto again = scenereaders::ParseJsonScene(written, "written.json", againError);
    if (!again) {
        fuzzing::Fail("the written scene does not read back: " + againError);
    }
    std::string rewritten;
    if (!scenereaders::WriteJsonScene(*again, rewritten, writeError) || rewritten != written) {
        fuzzing::Fail("the scene read back writes differently");
    }
    return 0;
}
