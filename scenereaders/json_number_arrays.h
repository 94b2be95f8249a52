// Mesh arrays of a JSON scene read straight from the text as the document
// parser meets their keys: the bulk of a big scene is its "vertices",
// "faces", "textureVertices" and "textureFaces", and building a document
// value per number would be most of the time a read takes. Private to the
// JSON scene reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace scenereaders {
class TextPages;
}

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

// A JSON number from at (after any space) as the document parser gives its
// double value, at moved behind it; false, with at as it was, for a text
// that is not one of the number forms the arrays are read in.
bool ReadDouble(const char*& at, const char* end, double& out);

// The shape of the arrays a mesh key holds; false for any other key.
bool ShapeOfKey(std::string_view key, ArrayShape& shape);

// Reads the value behind a mesh key, from at, just behind the key's closing
// quotation mark: space, a colon, space and an array of the shape. Returns
// the end of the array, with out filled and its offset counted from begin;
// null where the text does not have the plain form expected (which is then
// left to the document parser, whatever it holds). Reads nothing past end.
// With pages, the text behind the read is shed as it goes, a few hundred
// kilobytes at a time.
const char* ReadNumberArray(ArrayShape shape, const char* begin, const char* at, const char* end,
                            NumberArray& out, TextPages* pages = nullptr);

// Mesh arrays read as the document parser meets their keys. A big one (its
// '[' more than kBytes before the next quotation mark; the arrays hold none)
// is read on a thread of its own, and so are the big arrays of the mesh keys
// right behind it, all at once, while the parser waits for the first.
class ArraysAhead {
public:
    static constexpr std::size_t kBytes = std::size_t{1} << 18;

    // pages, if given, sheds the arrays' text as they are read.
    ArraysAhead(const char* begin, const char* end, TextPages* pages = nullptr);
    ~ArraysAhead();
    ArraysAhead(const ArraysAhead&) = delete;
    ArraysAhead& operator=(const ArraysAhead&) = delete;

    // ReadNumberArray(shape, begin, at, end, out) for the key that ends at
    // at. Keys come in text order.
    const char* Read(ArrayShape shape, const char* at, NumberArray& out);

private:
    struct Ahead;
    void StartFrom(ArrayShape shape, const char* at);

    const char* begin_;
    const char* end_;
    TextPages* pages_;
    std::vector<std::unique_ptr<Ahead>> ahead_;
    std::size_t next_ = 0;
};

}  // namespace scenereaders::json
