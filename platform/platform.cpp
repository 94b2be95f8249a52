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

}  // namespace platform
