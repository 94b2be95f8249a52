// Model::ReadModel on any bytes (the merge of a model file into an export),
// and the start-tag test on any tag.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "modelfile/modelfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InstallQuietPlatform();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // A tag is cut at its NUL, as the file's strings are.
    (void)modelfile::IsCompatibleStartTag(host::CStr(bytes.c_str()));

    fuzzing::FuzzContext run;
    modelfile::Model model(run.context);
    std::istringstream in(bytes, std::ios::in | std::ios::binary);
    model.ReadModel(in, "fuzz");
    // Each material record takes more than 80 bytes of the file, and only the
    // first group is merged.
    if (static_cast<std::size_t>(model.materialTable.Count()) > size / 80 ||
        model.groups.Count() > 1) {
        fuzzing::Fail("the merge holds more than the file can");
    }
    return 0;
}
