/*
 * Keeps the process-wide option values and moves them between memory and the registry through a
 * RegistryStore. LoadOptions fills exportOptions and SaveOptions writes it back under the same
 * value names, which are the only link between the two. StoreDefaults builds a separate set of
 * values and touches neither the global nor the registry.
 */
#include <cmath>
#include <limits>

#include "options/options.h"

namespace options {

ExportOptions exportOptions;

const char* const kOptionsKeyPath = "Software\\Orvend\\Varnock\\Exporter";
const char* const kOptionsKeyClass = "Varnock Values";
const char* const kDefaultCatalogPath = "C:\\Develop\\Orvend\\release\\data\\textures\\orvend.cxp";

namespace {

// ListTable steps through rows of exactly 100 characters, so each text must fit with its
// terminator.
const char kCoordinateSystemTable[][100] = {
    "Left-handed ( varnock )",
    "Right-handed",
    "3D Studio Max",
    "Inverse 3D Studio Max",
};

const char kTextureCoordinateTable[][100] = {
    "Invert Y ( varnock )",
    "Invert X",
    "Invert X & Y",
    "3D Studio Max",
};

// Defaults for a value missing from the registry (not the load-time values).
constexpr float kDefaultWeldDistance = 0.1f;
// LoadOptions and StoreDefaults share these constants, but the false and 0 defaults are literals
// in both functions and have to be changed together.
constexpr float kDefaultTVertexDistance = 10.0f;
constexpr float kDefaultSnapDistance = 1.0f;
constexpr float kDefaultLightingMultiplier = 1.0f;
constexpr float kDefaultVoxelSize = 1000.0f;

}  // namespace

// The count comes from the array size, here 400 / 100 = 4 rows, so an added row is counted without
// further edits.
const ListTable coordinateSystemEntries = {
    static_cast<int>(sizeof kCoordinateSystemTable / sizeof kCoordinateSystemTable[0]),
    kCoordinateSystemTable};
const ListTable textureCoordinateEntries = {
    static_cast<int>(sizeof kTextureCoordinateTable / sizeof kTextureCoordinateTable[0]),
    kTextureCoordinateTable};

// Loading can also write: a missing value is stored with its default. A numeric or boolean read
// that fails leaves its field as it was, and the reads after it still run.
bool LoadOptions(RegistryStore& store) {
    ExportOptions& o = exportOptions;
    const char* key = kOptionsKeyPath;

    store.ReadFloat(key, "Welding Distance", o.weldDistance, kDefaultWeldDistance);
    store.ReadFloat(key, "T-Vertex Distance", o.tVertexDistance, kDefaultTVertexDistance);
    store.ReadBool(key, "Weld Vertices?", o.weldVertices, false);
    store.ReadBool(key, "Remove t-vertices?", o.removeTVertices, false);
    store.ReadFloat(key, "Snap Distance", o.snapDistance, kDefaultSnapDistance);
    store.ReadFloat(key, "Lighting Multiplier", o.lightingMultiplier, kDefaultLightingMultiplier);
    store.ReadFloat(key, "Geometry Voxel Size", o.voxelSize, kDefaultVoxelSize);
    store.ReadBool(key, "Snap To Grid?", o.snapToGrid, false);
    store.ReadBool(key, "Clean vertex attributes?", o.cleanVertexAttributes, false);

    // ReadDword fills a std::int32_t, so the value passes through a local. It starts from the
    // current option because a failed read leaves it untouched, and the assignment back then
    // changes nothing.
    std::int32_t coordinates = o.coordinateSystem;
    store.ReadDword(key, "Export Coordinates", coordinates, 0);
    o.coordinateSystem = coordinates;
    std::int32_t textureCoordinates = o.textureCoordinates;
    store.ReadDword(key, "Export Texture Coordinates", textureCoordinates, 0);
    o.textureCoordinates = textureCoordinates;

    // Starts empty, so a key that cannot be opened leaves no catalog name and
    // the catalog load reports it.
    support::String catalog;
    // Only this result is returned, so true says nothing about the reads above. The name is
    // assigned even on failure, which drops the previous one.
    const bool result = store.ReadString(key, "CXP Filename", catalog, kDefaultCatalogPath);
    o.cxpFilename = catalog.Text();
    return result;
}

// Has to mirror the defaults passed in LoadOptions. Options that are not stored keep the initial
// values of a fresh ExportOptions.
ExportOptions StoreDefaults() {
    ExportOptions o;
    o.weldDistance = kDefaultWeldDistance;
    o.tVertexDistance = kDefaultTVertexDistance;
    o.weldVertices = false;
    o.removeTVertices = false;
    o.snapDistance = kDefaultSnapDistance;
    o.lightingMultiplier = kDefaultLightingMultiplier;
    o.voxelSize = kDefaultVoxelSize;
    o.snapToGrid = false;
    o.cleanVertexAttributes = false;
    o.coordinateSystem = 0;
    o.textureCoordinates = 0;
    o.cxpFilename = kDefaultCatalogPath;
    return o;
}

// Each write stands alone: its result is dropped and a failure does not stop the later ones. A
// name spelled differently from LoadOptions would make the next load miss the saved value and take
// the default.
void SaveOptions(RegistryStore& store) {
    const ExportOptions& o = exportOptions;
    const char* key = kOptionsKeyPath;

    store.WriteFloat(key, "Welding Distance", o.weldDistance);
    store.WriteFloat(key, "T-Vertex Distance", o.tVertexDistance);
    store.WriteBool(key, "Weld Vertices?", o.weldVertices);
    store.WriteBool(key, "Remove t-vertices?", o.removeTVertices);
    store.WriteFloat(key, "Snap Distance", o.snapDistance);
    store.WriteFloat(key, "Lighting Multiplier", o.lightingMultiplier);
    store.WriteFloat(key, "Geometry Voxel Size", o.voxelSize);
    store.WriteBool(key, "Snap To Grid?", o.snapToGrid);
    store.WriteBool(key, "Clean vertex attributes?", o.cleanVertexAttributes);
    store.WriteDword(key, "Export Coordinates", o.coordinateSystem);
    store.WriteDword(key, "Export Texture Coordinates", o.textureCoordinates);
    store.WriteString(key, "CXP Filename", o.cxpFilename.data());
}

}  // namespace options
