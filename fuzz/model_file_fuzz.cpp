// The typed model-file reader on any bytes. What it accepts the inspector
// passes, and a QOB or ROB file it accepts encodes into bytes that read back
// to the same encoding.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "modeltools/model_file.h"
#include "modeltools/model_inspector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const orvend::ModelFileReading reading = orvend::ReadModelFile(bytes);
    if (!reading.ok) {
        if (reading.problems.empty() || reading.problemCount < reading.problems.size()) {
            fuzzing::Fail("a refused file without its problems");
        }
        return 0;
    }
    if (!orvend::InspectFile(bytes, false).Valid()) {
        fuzzing::Fail("the reader took a file the inspector refuses");
    }
    if (reading.model.kind == orvend::ModelFileKind::Map) {
        return 0;
    }
    const std::string encoded = orvend::EncodeModelFile(reading.model);
    const orvend::ModelFileReading again = orvend::ReadModelFile(encoded);
    if (!again.ok) {
        fuzzing::Fail("an encoded model does not read back: " +
                      (again.problems.empty() ? std::string("?") : again.problems[0].message));
    }
    if (orvend::EncodeModelFile(again.model) != encoded) {
        fuzzing::Fail("an encoded model reads back to another encoding");
    }
    return 0;
}
