// A model or map file as one self-contained HTML page for a browser: the
// geometry as an embedded glTF binary, the structure (counts, batches,
// voxels, face sets, rooms, portals, lights, objects) as JSON and the viewer
// script, built on three.js, inlined. The page needs no server and loads no
// other file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modeltools/model_file.h"

namespace orvend::viewer {

// What the page shows besides the model itself.
struct ViewSource {
    std::string title;        // the file's name, shown in the panel and the tab
    std::string inspectJson;  // what `inspect` prints (without --full), for its counts
    float voxelSize = 1000.0f;
    // Image bytes by texture name (the material's lower-case file name), for
    // the textures that were found.
    std::map<std::string, std::string> textures;
};

// Per face of the page's glTF, in the order of its _FACE attribute: where the
// face comes from, the way `inspect` numbers it. -1 where a field does not
// apply (a collision face has no batch; a QOB file has no face table).
struct ViewFace {
    std::int32_t placement = 0;  // a MAP file's group may be placed by several objects
    std::int32_t group = 0;
    std::int32_t batch = -1;  // in its group
    std::int32_t place = -1;  // the face's place in its batch
    std::int32_t entry = -1;  // in the group's face table
    std::int32_t faceSet = -1;
    std::int32_t voxel = -1;  // in the page's voxel list
    std::int32_t material = -1;
    std::uint32_t flags = 0;  // kViewTwoSided, kViewCollision
};
constexpr std::uint32_t kViewTwoSided = 1;
constexpr std::uint32_t kViewCollision = 2;
constexpr int kViewFaceFields = 9;

struct ViewModel {
    std::string glb;        // the geometry: see view_model.cpp for its layout
    std::string structure;  // JSON
    std::vector<ViewFace> faces;
};

// The page's geometry and structure for model, which holds what ReadModelFile
// gives. False with the reason when there is nothing a page can hold (more
// faces than the format allows cannot occur: ReadModelFile bounds them).
bool BuildViewModel(const ModelFile& model, const ViewSource& source, ViewModel& view,
                    std::string& error);

// The whole page. False with the reason when this build has no viewer script
// (built without tools/node_modules) or the model cannot be shown.
bool BuildViewPage(const ModelFile& model, const ViewSource& source, std::string& html,
                   std::string& error);

// The texture names model's materials give, each once, in material order.
std::vector<std::string> TextureNames(const ModelFile& model);

// The MIME type a browser shows an image of this name with, or empty for a
// format browsers do not draw (TGA, DDS, ...).
std::string ImageMimeType(const std::string& name);

}  // namespace orvend::viewer
