// The option values of one export, as the options dialog confirms them.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace support {

// The initial values below are those at library load; every export reloads
// them from the registry first.
struct ExportOptions {
    bool weldVertices = true;
    float weldDistance = 0.2f;
    bool removeTVertices = false;
    float tVertexDistance = 1.0f;
    bool snapToGrid = false;
    float snapDistance = 1.0f;
    bool cleanVertexAttributes = true;
    float lightingMultiplier = 1.0f;
    float voxelSize = 1000.0f;
    std::int32_t coordinateSystem = 0;
    std::int32_t textureCoordinates = 0;
    host::CStr cxpFilename = "NONE";
    // Never stored: it keeps its value while the library stays loaded.
    bool varnockLightFormat = false;
};

}  // namespace support
