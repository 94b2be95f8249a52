// The OBJ reader's two steps: the file's text into the model, the model into
// a scene. Private to the scene readers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scenereaders/obj_model.h"
#include "scenereaders/scenereaders.h"

namespace scenereaders {
namespace obj {

// Reads the statements of an OBJ file (path names it, for its material
// libraries). Throws Fault or HandOver.
void ParseObjText(std::string_view text, const std::string& path, Model& model);

// The scene the import route makes of the model: one node an object under a
// root named after the file, triangles joined by place, smoothing groups
// from the normals. Throws Fault or HandOver.
std::unique_ptr<MemoryScene> BuildObjScene(const Model& model, const std::string& path,
                                           const ImportSettings& settings);

}  // namespace obj
}  // namespace scenereaders
