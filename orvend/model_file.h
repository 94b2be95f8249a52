// A QOB or ROB file as typed data, for the tools that draw or convert it.
// Reading runs the file through the inspector first, so everything a
// ModelFile holds has passed the inspector's checks: every corner is below
// the position count, every attribute index below its batch's pair count,
// every face-table entry consistent with its batch or the collision data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "orvend/model_inspector.h"

namespace orvend {

using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;
using Triple16 = std::array<std::uint16_t, 3>;

constexpr std::uint32_t kFaceSetNotRendered = 4;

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

    bool HasTexture() const { return textureName != "NULL"; }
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

enum class ModelFileKind { Empty, Qob, Rob };

struct ModelFile {
    ModelFileKind kind = ModelFileKind::Empty;
    std::vector<ModelMaterial> materials;
    std::vector<ModelGroup> groups;
};

struct ModelFileReading {
    bool ok = false;
    ModelFile model;
    // The inspector's findings when the file is refused (ok false); a file
    // the inspector passes but this reader cannot follow gets one problem too.
    std::vector<InspectionProblem> problems;
    std::uint64_t problemCount = 0;
};

// Reads a QOB or ROB file. Any bytes are accepted; an invalid file is refused
// with the inspector's problems and nothing else.
ModelFileReading ReadModelFile(const std::string& bytes);

// The file bytes of model, laid out as the exporter writes them; for tests and
// tools that make model files without a scene. The caller keeps the counts
// within the format (indices and face counts fit 16 bits); a ROB model writes
// ROB group records, any other kind QOB records.
std::string EncodeModelFile(const ModelFile& model);

}  // namespace orvend
