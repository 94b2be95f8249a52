// The decoding of imported user-property text: never longer than its input,
// no NUL in the result, and a text without '&' or NUL comes back unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "scenereaders/scenereaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = scenereaders::DecodeUserProperties(text);
    if (decoded.size() > text.size()) {
        fuzzing::Fail("decoding made the text longer");
    }
    if (decoded.find('\0') != std::string::npos) {
        fuzzing::Fail("a NUL survived the decoding");
    }
    if (text.find_first_of(std::string_view("&\0", 2)) == std::string_view::npos &&
        decoded != text) {
        fuzzing::Fail("a plain text was changed");
    }
    return 0;
}
