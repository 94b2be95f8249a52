// The library entry point and the four exports the host reads.
#include "platform/win32/win32_platform.h"
#include "plugin/plugin.h"
#include "resources/resource_ids.h"

namespace {

// The control initialisation runs once per process, however often the entry
// point is called (every thread attach calls it too).
bool controlsInitialised = false;

}  // namespace

// The system's entry point for the library, with the Win32 types spelled out
// (module handle, reason, reserved) so that no Windows header is needed here.
extern "C" int __stdcall DllMain(void* instance, unsigned long /*reason*/, void* /*reserved*/) {
    plugin::moduleInstance = instance;
    if (!controlsInitialised) {
        controlsInitialised = true;
        platform::Install(&platform::win32::Services());
        platform::win32::InitHostCustomControls(instance);
        platform::win32::InitCommonControlClasses();
    }
    return 1;
}

extern "C" {

const char* LibDescription() { return plugin::LoadResourceString(IDS_LIBRARY_DESCRIPTION); }

int LibNumberClasses() { return 1; }

plugin::ClassDescriptor* LibClassDesc(int i) {
    return i == 0 ? &plugin::TheClassDescriptor() : nullptr;
}

std::uint32_t LibVersion() { return plugin::kPluginInterfaceVersion; }

}  // extern "C"
