#include "plugin/plugin.h"

namespace plugin {

const char* LoadResourceString(unsigned id) {
    // One shared buffer, as callers hand the text straight to the host.
    static char buffer[256];
    if (moduleInstance == nullptr) {
        return nullptr;
    }
    if (platform::Current().LoadResourceText(moduleInstance, id, buffer, sizeof buffer) == 0) {
        return nullptr;
    }
    return buffer;
}

}  // namespace plugin
