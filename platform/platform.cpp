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

}  // namespace platform
