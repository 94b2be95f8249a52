// The in-memory geometry model of an export: groups of triangles that index a
// pool of positions and a pool of vertex attributes, sorted into face sets.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "geometry/grow_array.h"
#include "host/host.h"

namespace materials {
class MaterialTable;
}

namespace geometry {

// --- NamedRecord --------------------------------------------------------------

// The base of groups, face sets and material records: a name, a kind code and
// a version, which travel as the record's ObjectHeader.
class NamedRecord {
public:
    NamedRecord() = default;
    NamedRecord(const char* recordName, std::int32_t recordKind, std::int32_t recordVersion = 1);
    virtual ~NamedRecord();
    NamedRecord(const NamedRecord&) = default;
    NamedRecord& operator=(const NamedRecord&) = default;

    // Kept for the engine side of the record; every record here answers false.
    virtual bool Query() const;
    // Reads an ObjectHeader into kind, version and name. False when the stream
    // ends early or a string count is past limit; the fields then stay as
    // they were.
    virtual bool ReadHeader(std::istream& in, std::uint32_t limit = 1u << 20);
    // Writes kind, version and name as an ObjectHeader.
    virtual void WriteHeader(std::ostream& out) const;

    host::CStr name = "NONE";
    std::int32_t kind = 0;
    std::int32_t version = 1;
};

// --- Faces, attributes, face sets ---------------------------------------------------

// Bits of a face set's flags. The first seven come from user-property
// keywords of the node; the static bit marks the set opened for a "static"
// subtree.
enum SurfaceFlags : std::uint32_t {
    kClimbable = 1u,         // "climbable"
    kNotCollidable = 2u,     // "notcollidable"
    kNotRendered = 4u,       // "notrendered"
    kNotCollidable3d = 8u,   // "notcollidable3d"
    kFloorFace = 16u,        // "floorface"
    kNotShownPlan = 32u,     // "notshownplan"
    k45PlusFloor = 64u,      // "45plusfloor"
    kStatic = 128u,
};

// A triangle. Its corners name a position and an attribute independently:
// attribute[k] belongs to corner vertex[k].
//
// visitStamp, batchNumber and rendered are working fields of the clean-up and
// the writer; they belong to the array slot. Copy assignment leaves the
// destination's working fields alone; copy construction (a slot being
// relocated) keeps them all.
struct GroupFace {
    GroupFace() = default;
    GroupFace(const GroupFace&) = default;
    GroupFace& operator=(const GroupFace& other);

    std::int32_t vertex[3] = {0, 0, 0};
    std::int32_t attribute[3] = {0, 0, 0};
    host::Point3 normal;
    // Host smoothing-group bits; 0 is flat shading.
    std::uint32_t smoothingGroup = 0;
    std::int32_t faceSet = 0;
    // Index into the material table; −1 for none.
    std::int32_t material = -1;
    std::int32_t visitStamp = 0;
    // Render batch holding the face; −1 for none.
    std::int32_t batchNumber = -1;
    // 1 when the face goes into the render batches.
    std::uint8_t rendered = 1;
    // Ordinal of the host mesh the face came from within its group.
    std::int32_t meshNumber = -1;
};

// What a renderer needs at one corner. Copy assignment keeps the
// destination's alpha (every slot starts at 1.0).
struct VertexAttribute {
    VertexAttribute() = default;
    VertexAttribute(const VertexAttribute&) = default;
    VertexAttribute& operator=(const VertexAttribute& other);

    host::Point3 normal;
    float uvw[3] = {0.0f, 0.0f, 0.0f};
    float colour[3] = {128.0f, 128.0f, 128.0f};
    float alpha = 1.0f;
    // Never changed; part of the equality of attributes.
    std::int32_t reserved = 0;
    // Position of the corner's vertex when the attribute was made.
    host::Point3 position;
    // Material of the face that made the attribute; −1 for none.
    std::int32_t material = -1;
};

// The faces that share one set of surface flags.
class FaceSet : public NamedRecord {
public:
    static constexpr std::int32_t kKind = 6;

    explicit FaceSet(const char* setName = "NONE", std::uint32_t setFlags = 0);
    ~FaceSet() override;
    FaceSet(const FaceSet&) = default;
    FaceSet& operator=(const FaceSet&) = default;

    // Face indices in the order they were added; each face of the set once.
    GrowArray<std::int32_t> faces{100, 1};
    // SurfaceFlags bits.
    std::uint32_t flags = 0;
};

// --- GeometryGroup ------------------------------------------------------------

// The working grid of vertex-attribute cleaning: 10 × 10 × 10 cells, each a
// list of face indices.
struct AttributeGrid {
    static constexpr int kCellsPerAxis = 10;
    static constexpr int kCells = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;

    AttributeGrid();

    std::vector<GrowArray<std::int32_t>> cells;
};

// One exported object: triangles over a pool of positions and a pool of
// vertex attributes, sorted into face sets.
//
// Within a group, the vertex and attribute indices of faces are below the
// counts of their pools, and every face is listed once in the face set its
// faceSet names.
class GeometryGroup : public NamedRecord {
public:
    // Groups built from scene nodes.
    static constexpr std::int32_t kKindNode = 3;
    // Groups built by the level-map writer.
    static constexpr std::int32_t kKindLevel = 4;
    static constexpr std::int32_t kVersion = 2;

    // An empty group built from a node: kind 3, version 2.
    explicit GeometryGroup(const char* groupName);
    // An empty group for the model reader, which fills kind, version and name
    // from the file: name "NONE", version 2, larger grow steps, meshCounter −1.
    GeometryGroup();
    ~GeometryGroup() override;
    // Groups are owned through pointers and never copied.
    GeometryGroup(const GeometryGroup&) = delete;
    GeometryGroup& operator=(const GeometryGroup&) = delete;

    // Appends a face set named name with flags 0 and no faces; returns its
    // index.
    std::int32_t AddFaceSet(const char* setName);
    // The index of the first face set whose flags equal flags, or of a new
    // "NONE" set with these flags when there is none.
    std::int32_t FindOrAddFaceSet(std::uint32_t setFlags);
    // Deletes face f and renumbers the face-set lists. The later faces move
    // down one place in order, so a caller that walks and removes must test
    // the same index again. An f that is not a face changes nothing.
    void RemoveFace(std::int32_t f);
    // material ← table[material] for every face with a material; count is the
    // number of entries in table. A material the table does not cover (a
    // damaged file) becomes −1.
    void RemapMaterials(const std::int32_t* table, int count);
    void RemapMaterials(const std::vector<std::int32_t>& table);
    // Every position p becomes p × m; face and attribute normals are turned by
    // m without translation and scale, then normalised. Bounds and attribute
    // positions stay.
    void Transform(const host::Matrix3& m);
    // Adds offset to every position and to both bounds; faces and attributes
    // stay.
    void Translate(const host::Point3& offset);

    GrowArray<FaceSet> faceSets{1};
    GrowArray<GroupFace> faces{10};
    GrowArray<host::Point3> vertices{1};
    GrowArray<VertexAttribute> attributes{1};
    // Positions and faces appended by mesh extraction so far.
    std::int32_t vertexCursor = 0;
    std::int32_t faceCursor = 0;
    // Ordinal of the host mesh being merged, copied into each new face.
    std::int32_t meshCounter = 0;
    // An empty group keeps these, so its extent is negative.
    host::Point3 boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    host::Point3 boundsMin{FLT_MAX, FLT_MAX, FLT_MAX};
    AttributeGrid attributeGrid;
    // The voxel grid and the batch list are added by the batching code.
};

// --- Cell ranges -------------------------------------------------------------

// The smallest and largest cell coordinate per axis over a face's corners.
struct CellBounds {
    int x0 = 0, x1 = 0;
    int y0 = 0, y1 = 0;
    int z0 = 0, z1 = 0;
};

// The cells that face (0 ≤ face < faces.Count()) touches in a grid of
// nx × ny × nz cells (each at least 1) of cellSize over the group's bounds.
// A corner's coordinate on an axis is (p − boundsMin) / size truncated toward
// zero and clamped to 0 … n − 1; a size of 0 (or a non-finite quotient)
// gives 0.
CellBounds CellRange(const GeometryGroup& group, int face, const host::Point3& cellSize, int nx,
                     int ny, int nz);

// --- Clean-up ----------------------------------------------------------------
//
// Each works on one group and expects its invariants: vertex and attribute
// indices of faces below their pool counts, faceSet naming a face set.

// Gives every face whose material is two-sided in table a copy with reversed
// winding (corners 1 and 2 exchanged) and negated normal. Copies follow the
// faces in source order and join their source's face set. Face materials
// must be −1 or indices of table.
void DuplicateTwoSidedFaces(GeometryGroup& group, const materials::MaterialTable& table);

// Merges every position closer than distance to an earlier one into the
// representative of the last such position, renumbers the faces and removes
// the sliver faces. Attributes, bounds and face-set flags stay.
void WeldVertices(GeometryGroup& group, float distance);
// Removes the faces that name one position at two corners.
void RemoveCollapsedFaces(GeometryGroup& group);
// True when p2 lies closer than √0.1 to the line through p0 and p1.
bool IsSliverFace(const host::Point3& p0, const host::Point3& p1, const host::Point3& p2);
// Where the line origin + t·direction meets the plane through planePoint with
// normal planeNormal; origin itself when the line runs (almost) parallel to
// the plane.
host::Point3 ClosestPointOnLine(const host::Point3& origin, const host::Point3& direction,
                                const host::Point3& planeNormal, const host::Point3& planePoint);

// Merges attributes that faces sharing a cell of the attribute grid use at
// the same position index and that match within 0.01 (colour and alpha
// aside), then drops the merged ones and renumbers the faces. The grid spans
// the group's bounds, which must cover its positions for the grid to spread
// the faces; positions outside fall into the border cells.
void CleanVertexAttributes(GeometryGroup& group);

}  // namespace geometry
