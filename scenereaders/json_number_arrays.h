// Mesh arrays of a JSON scene read ahead of the document parser: the bulk of
// a big scene is its "vertices", "faces", "textureVertices" and
// "textureFaces", and building a document value per number is most of the
// time a read takes. Private to the JSON scene reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace scenereaders::json {

enum class ArrayShape : std::uint8_t { kPoints, kFaces, kTextureFaces };

// One array read ahead. Only arrays whose every entry the reader would take
// without a fault, whatever mesh they belong to, are read ahead; the checks
// against the mesh (indices below the counts) are left to the reader.
struct NumberArray {
    std::size_t offset = 0;  // of its '[' in the text
    ArrayShape shape = ArrayShape::kPoints;
    std::vector<host::Point3> points;
    std::vector<host::MeshFace> faces;
    std::vector<host::TextureFace> textureFaces;
    // One past the highest vertex or texture-vertex index; 0 without entries.
    std::uint64_t indexLimit = 0;
    bool taken = false;
};

// Reads ahead every array of number arrays that is the value of one of the
// four mesh keys, and overwrites each in text with an empty string and
// spaces, so that offsets stay. The text may be anything: what does not have
// the plain form expected is left as it is. Arrays come in text order.
std::vector<NumberArray> TakeNumberArrays(std::string& text);

}  // namespace scenereaders::json
