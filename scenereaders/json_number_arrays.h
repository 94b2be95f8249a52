// Mesh arrays of a JSON scene read straight from the text as the document
// parser meets their keys: the bulk of a big scene is its "vertices",
// "faces", "textureVertices" and "textureFaces", and building a document
// value per number would be most of the time a read takes. Private to the
// JSON scene reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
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

// The shape of the arrays a mesh key holds; false for any other key.
bool ShapeOfKey(std::string_view key, ArrayShape& shape);

// Reads the value behind a mesh key, from at, just behind the key's closing
// quotation mark: space, a colon, space and an array of the shape. Returns
// the end of the array, with out filled and its offset counted from begin;
// null where the text does not have the plain form expected (which is then
// left to the document parser, whatever it holds). Reads nothing past end.
const char* ReadNumberArray(ArrayShape shape, const char* begin, const char* at, const char* end,
                            NumberArray& out);

}  // namespace scenereaders::json
