/*
 * Defines the module handle, null at start, which makes LoadResourceString return null.
 */
#include "plugin/plugin.h"

namespace plugin {

platform::ModuleHandle moduleInstance = nullptr;

}  // namespace plugin
