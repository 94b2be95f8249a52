#include "modelfile/modelfile.h"

namespace modelfile {

void PostProcessing(Model& /*model*/, bool /*weldVertices*/, float /*weldDistance*/,
                    bool /*cleanAttributes*/) {}

}  // namespace modelfile
