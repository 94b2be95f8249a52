#include "plugin/plugin.h"

namespace plugin {

platform::ModuleHandle moduleInstance = nullptr;
host::HostInterface* hostInterface = nullptr;
host::TimeValue exportTime = 0;
modelfile::Model* currentModel = nullptr;

}  // namespace plugin
