// A QOB, ROB or MAP file as typed data, for the tools that draw or convert it.
// Reading runs the file through the inspector first, so everything a
// ModelFile holds has passed the inspector's checks: every corner is below
// the position count, every attribute index below its batch's pair count,
// every face-table entry consistent with its batch or the collision data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/model_format.h"
#include "modeltools/model_inspector.h"

namespace orvend {

using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;
using Triple16 = std::array<std::uint16_t, 3>;

constexpr std::uint32_t kFaceSetNotRendered = format::kNotRenderedFlag;

struct ModelMaterial {
    std::string name;
    std::string textureName;  // lower-case file name, or "NULL"
    float scalarProperty3 = 0;
    float scalarProperty2 = 0;
    std::int32_t integerProperty = 0;
    Vec4f ambient{0, 0, 0, 1};
    Vec4f diffuse{0, 0, 0, 1};
    Vec4f specular{0, 0, 0, 1};
    float shininess = 0;
    bool twoSided = false;

    bool HasTexture() const { return textureName != format::kNoTextureName; }
};

// A render batch: faces of one material drawn from one list of
// (position, attribute) pairs.
struct ModelBatch {
    std::int32_t material = -1;
    std::vector<Vec4f> planes;               // per face: normal, d
    std::vector<Triple16> corners;           // per face: position indices
    std::vector<Triple16> attributeIndices;  // per face: pair places
    std::vector<Vec3f> normals;              // per pair
    std::vector<std::array<float, 2>> texcoords;
    std::vector<Vec4f> colours;

    std::size_t FaceCount() const { return corners.size(); }
    std::size_t PairCount() const { return normals.size(); }
};

struct ModelFaceEntry {
    Triple16 vertices{};
    std::uint16_t link = 0;
    std::int32_t faceSet = 0;
    std::int32_t batchNumber = 0;  // -1: a collision face

    bool IsCollision() const { return batchNumber == -1; }
};

struct ModelFaceSet {
    std::string name;
    std::uint32_t flags = 0;
    std::vector<std::uint16_t> faces;
};

struct ModelGroup {
    std::int32_t kind = 3;  // of the QOB record: 3, or 4 for a level-map group
    std::string name;
    std::vector<Vec3f> positions;
    std::vector<ModelBatch> batches;
    // ROB records only.
    std::vector<Vec3f> collisionVertices;
    std::vector<Vec4f> collisionPlanes;
    std::vector<ModelFaceEntry> faces;
    std::vector<ModelFaceSet> faceSets;
};

// A transform as the files keep it: three axis rows, then the position; a
// point p goes to p.x * rows[0] + p.y * rows[1] + p.z * rows[2] + rows[3].
using Transform3 = std::array<Vec3f, 4>;
constexpr Transform3 kIdentityTransform{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

// What a MAP file holds besides materials and groups, as far as the tools
// use it. Coordinates are the file's, moved into 0 ... 65535.
struct MapPortal {
    std::string name;
    std::vector<Vec3f> points;  // a convex polygon, in winding order
    std::uint32_t roomA = 0;
    std::uint32_t roomB = 0;
};

struct MapLight {
    std::string name;
    std::uint32_t lightType = 0;  // 0 omni, 1 target spot, 2 directional, 3 free spot
    Transform3 transform = kIdentityTransform;
    Vec4f colour{0, 0, 0, 1};  // r, g, b from 0 to 255
};

struct MapObject {
    std::int32_t kind = 0;
    std::string name;
    // The model's file name in lower case ("NONE" without one); empty for
    // kinds that have no model (spawn points, effect markers, halos).
    std::string model;
    bool placed = false;  // whether the kind has a transform (halos do not)
    Transform3 transform = kIdentityTransform;
};

struct MapBox {
    Transform3 transform = kIdentityTransform;  // carries the move
    Vec3f min{};                                // corners before the move
    Vec3f max{};
};

struct MapRoom {
    std::string name;
    std::vector<MapBox> boxes;  // of all its level entries
};

struct MapContents {
    std::uint32_t timeStamp = 0;
    std::vector<MapPortal> portals;
    std::vector<MapLight> lights;
    std::vector<MapObject> objects;
    std::vector<MapRoom> rooms;
};

enum class ModelFileKind { Empty, Qob, Rob, Map };

struct ModelFile {
    ModelFileKind kind = ModelFileKind::Empty;
    std::vector<ModelMaterial> materials;
    // ROB records in a MAP file: level groups (kind 4) where they lie, and
    // object models (kind 3) centred on their own origin.
    std::vector<ModelGroup> groups;
    MapContents map;  // Map files only
};

struct ModelFileReading {
    bool ok = false;
    ModelFile model;
    // The inspector's findings when the file is refused (ok false); a file
    // the inspector passes but this reader cannot follow gets one problem too.
    std::vector<InspectionProblem> problems;
    std::uint64_t problemCount = 0;
};

// Reads a QOB, ROB or MAP file, told apart by the start tag. Any bytes are
// accepted; an invalid file is refused with the inspector's problems and
// nothing else.
ModelFileReading ReadModelFile(const std::string& bytes);

// The file bytes of model, laid out as the exporter writes them; for tests and
// tools that make model files without a scene. The caller keeps the counts
// within the format (indices and face counts fit 16 bits); a ROB model writes
// ROB group records, an Empty or QOB one QOB records. Not for MAP files.
std::string EncodeModelFile(const ModelFile& model);

}  // namespace orvend
