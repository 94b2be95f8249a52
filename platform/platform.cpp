/*
 * Keeps one process-wide pointer to the platform services, and supplies a default path-lowering
 * method and a generator of file name suffixes. Install must run before Current is used. The
 * pointer is stored without ownership, so the installed object must outlive its use.
 */
#include "platform/platform.h"

#include <cassert>

namespace platform {

namespace {
Platform* installed = nullptr;
}

Platform& Current() {
    assert(installed != nullptr && "the front end installs the platform services first");
    return *installed;
}

void Install(Platform* services) { installed = services; }

std::string Platform::LowerPathCase(const std::string& path) {
    std::string lowered = path;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

std::string UniqueFileSuffix(std::uint64_t entropy, bool oneCase) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static std::uint64_t counter = 0;
    // The first 36 characters are lower-case letters and digits; sizeof also counts the closing
    // NUL, hence 63 - 1 = 62.
    const std::uint64_t letters = oneCase ? 36 : sizeof kLetters - 1;
    std::uint64_t mix = entropy ^ (++counter * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        mix ^= mix >> 29;
        mix *= 0xBF58476D1CE4E5B9ull;
        mix ^= mix >> 32;
        suffix += kLetters[mix % letters];
    }
    return suffix;
}

}  // namespace platform
