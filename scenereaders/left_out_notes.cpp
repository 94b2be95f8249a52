// What an imported scene says it left out: points and lines, which are no
// host faces. The import route and the OBJ reader say it in the same words.
#include <string>

#include "scenereaders/scenereaders.h"

namespace scenereaders {

namespace {

// "3 points and 1 line".
std::string PointsAndLines(std::size_t points, std::size_t lines) {
    std::string what;
    if (points > 0) {
        what = std::to_string(points) + (points == 1 ? " point" : " points");
    }
    if (lines > 0) {
        what += (what.empty() ? "" : " and ") + std::to_string(lines) +
                (lines == 1 ? " line" : " lines");
    }
    return what;
}

}  // namespace

std::string LeftOutNote(std::size_t points, std::size_t lines) {
    return "left out " + PointsAndLines(points, lines) + ": only triangle faces are exported";
}

std::string NoTrianglesMessage(std::size_t points, std::size_t lines, std::size_t meshes) {
    return "holds no triangles, only " + PointsAndLines(points, lines) + " in " +
           std::to_string(meshes) + (meshes == 1 ? " mesh" : " meshes") +
           ": only triangle faces are exported; give the model faces in the program that made "
           "it (a mesh, not a point cloud or curves) and export it again";
}

MemoryMaterial* AddMultiMaterial(MemoryScene& scene, std::vector<MemoryMaterial*> subs) {
    std::string name;
    for (const MemoryMaterial* sub : subs) name += (name.empty() ? "" : " + ") + sub->name.str();
    MemoryMaterial* multi = scene.AddMaterial(host::kMultiMaterialClassId);
    multi->subMaterials = std::move(subs);
    multi->name = host::CStr(name);
    return multi;
}

}  // namespace scenereaders
