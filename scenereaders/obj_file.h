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
// libraries) into a new model. A file of threadsFrom bytes or more is read
// on threads, a stretch of lines each, to the same model. Throws Fault or
// HandOver.
constexpr std::size_t kObjThreadsFrom = std::size_t(4) << 20;
void ParseObjText(std::string_view text, const std::string& path, Model& model,
                  std::size_t threadsFrom = kObjThreadsFrom);

// The scene the import route makes of the model: one node an object under a
// root named after the file, triangles joined by place, smoothing groups
// from the normals. Throws Fault or HandOver.
std::unique_ptr<MemoryScene> BuildObjScene(const Model& model, const std::string& path,
                                           const ImportSettings& settings);

}  // namespace obj
}  // namespace scenereaders
