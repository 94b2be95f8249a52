// The in-memory geometry model of an export: groups of triangles that index a
// pool of positions and a pool of vertex attributes, sorted into face sets.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/model_format.h"
#include "geometry/colour_table.h"
#include "host/host.h"
#include "support/grow_array.h"
#include "support/named_record.h"

namespace support {
class RandomSource;
}

namespace geometry {

// The record base and the growable array live in support, below every
// layer that names them.
using support::GrowArray;
using support::NamedRecord;

// What the clean-up and the batch builder need to know of the materials that
// faces name; the material table answers it. Geometry keeps to material
// indices so that it needs nothing of how materials are read or written.
class MaterialTraits {
public:
    // A material index that the table does not hold is opaque.
    virtual bool IsTransparent(std::int32_t material) const = 0;
    // material must be an index the table holds.
    virtual bool IsTwoSided(std::int32_t material) const = 0;

protected:
    ~MaterialTraits() = default;
};

// --- Faces, attributes, face sets ---------------------------------------------------

// Bits of a face set's flags. The first seven come from user-property
// keywords of the node; the static bit marks the set opened for a "static"
// subtree.
enum SurfaceFlags : std::uint32_t {
    kClimbable = 1u,        // "climbable"
    kNotCollidable = 2u,    // "notcollidable"
    kNotRendered = 4u,      // "notrendered"
    kNotCollidable3d = 8u,  // "notcollidable3d"
    kFloorFace = 16u,       // "floorface"
    kNotShownPlan = 32u,    // "notshownplan"
    k45PlusFloor = 64u,     // "45plusfloor"
    kStatic = 128u,
};

// A triangle. Its corners name a position and an attribute independently:
// attribute[k] belongs to corner vertex[k].
//
// batchNumber and rendered are working fields of the writer; they belong to
// the array slot. Copy assignment leaves the destination's working fields
// alone; copy construction (a slot being relocated) keeps them all.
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
    // Render batch holding the face; −1 for none.
    std::int32_t batchNumber = -1;
    // 1 when the face goes into the render batches.
    std::uint8_t rendered = 1;
    // 1 for the reversed copy of a two-sided face; messages count them.
    std::uint8_t twoSidedCopy = 0;
    // Ordinal of the host mesh the face came from within its group.
    std::int32_t meshNumber = -1;
};
// A big export holds many; kept small on purpose.
static_assert(sizeof(GroupFace) == 60, "GroupFace grew");

// What a renderer needs at one corner. Its alpha is always 1, which the
// record writer writes; its colour is an entry of the group's colour table.
struct VertexAttribute {
    host::Point3 normal;
    float uvw[3] = {0.0f, 0.0f, 0.0f};
    // Position of the corner's vertex when the attribute was made.
    host::Point3 position;
    // Material of the face that made the attribute; −1 for none.
    std::int32_t material = -1;
    // Index into GeometryGroup::colours; the default grey until set.
    std::int32_t colour = ColourTable::kDefault;
};
// The largest item of a big export; kept small on purpose.
static_assert(sizeof(VertexAttribute) == 44, "VertexAttribute grew");

// Attributes match when normal, uvw and position differ by less than this per
// component (as fabs of the float difference).
constexpr float kAttributeMatchTolerance = 0.01f;

// Whether a and b match: material equal, the rest within
// kAttributeMatchTolerance. Colour does not count. Inline, as the
// clean-up and the attribute searches call it in their inner loops.
inline bool AttributesWithinTolerance(const VertexAttribute& a, const VertexAttribute& b) {
    const auto closeTo = [](float x, float y) {
        return std::fabs(x - y) < kAttributeMatchTolerance;
    };
    return closeTo(a.normal.x, b.normal.x) && closeTo(a.normal.y, b.normal.y) &&
           closeTo(a.normal.z, b.normal.z) && closeTo(a.uvw[0], b.uvw[0]) &&
           closeTo(a.uvw[1], b.uvw[1]) && closeTo(a.uvw[2], b.uvw[2]) && a.material == b.material &&
           closeTo(a.position.x, b.position.x) && closeTo(a.position.y, b.position.y) &&
           closeTo(a.position.z, b.position.z);
}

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

// --- Voxel grid and render batches -------------------------------------------

// A run of faces of one material in which every position carries one vertex
// attribute, so that a renderer draws it from one list of (position,
// attribute) pairs. Pairs change only through AddFaceToBatch.
struct RenderBatch {
    RenderBatch(std::int32_t batchMaterial, std::int32_t batchKey)
        : material(batchMaterial), key(batchKey) {}

    // Material of all its faces; −1 for none.
    std::int32_t material = -1;
    // −1, or the meshNumber its faces share when the material is transparent.
    std::int32_t key = -1;
    // Face indices in the order the faces were added.
    std::vector<std::int32_t> faces;
    // Pair k is (cornerVertices[k], cornerAttributes[k]). Indices are kept
    // whole so that batching stays right past 16 bits; the record writer
    // reports what the file cannot hold.
    std::vector<std::int32_t> cornerVertices;
    std::vector<std::int32_t> cornerAttributes;

    // The first attribute each listed position carries, so that the checks
    // need not scan the pairs: an open-addressed table of (position,
    // attribute), one flat array. A position carries more than one only
    // when a face named it twice with two attributes; those others are in
    // moreAttributes as (position, attribute), and the position is marked.
    struct PositionSlot {
        std::int32_t position = -1;  // -1: empty
        std::int32_t first = 0;
        bool hasMore = false;
    };
    std::vector<PositionSlot> attributesAt;
    std::size_t positionCount = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> moreAttributes;
};

// A cell of the voxel grid: its faces in assignment order and the batches
// formed from them, which it owns, in creation order.
struct Voxel {
    std::vector<std::int32_t> faces;
    std::vector<std::unique_ptr<RenderBatch>> batches;
};

struct VoxelKey {
    int x = 0, y = 0, z = 0;
    // x outermost, then y, then z: the order batches are formed and collected.
    bool operator<(const VoxelKey& o) const {
        return x != o.x ? x < o.x : (y != o.y ? y < o.y : z < o.z);
    }
};

// nx × ny × nz voxels over the group's bounds. Only voxels that received a
// face are stored: a small voxel size can ask for more cells than memory
// holds, and empty cells add nothing to the record.
struct VoxelGrid {
    int nx = 0, ny = 0, nz = 0;
    host::Point3 cellSize;
    std::map<VoxelKey, Voxel> voxels;

    // Voxel (x, y, z), made empty on first use.
    Voxel& At(int x, int y, int z) { return voxels[VoxelKey{x, y, z}]; }
};

// --- Attribute index ------------------------------------------------------------

// The attributes of a pool filed by material and by cells of their position,
// so that the lowest attribute matching a candidate within 0.01 per position
// component is found without a scan of the pool.
//
// The index follows a pool that only grows: each search first files what was
// appended since the last one, and starts over when the pool got shorter.
// Code that changes the position or material of attributes already in the
// pool, or replaces them, must Clear() it.
class AttributeIndex {
public:
    // The lowest i for which match(pool[i], candidate) holds, or −1. match
    // (called as bool(const VertexAttribute& stored, const VertexAttribute&
    // candidate)) must fail unless material is equal and every position
    // component differs by less than 0.01 (as fabs of the float difference);
    // no attribute whose position is not finite can then match. A template,
    // so that the test is inlined into the search.
    template <typename Match>
    std::int32_t FindLowest(const GrowArray<VertexAttribute>& pool,
                            const VertexAttribute& candidate, Match match) {
        const PlaceView place = Search(pool, candidate);
        lastOwn_ = place.own;
        std::int32_t best = -1;
        for (std::int32_t k = 0; k < place.cellCount; ++k) {
            const Cell& cell = cells_[static_cast<std::size_t>(place.cells[k])];
            for (std::int32_t i = cell.head; i >= 0 && (best < 0 || i < best);
                 i = next_[static_cast<std::size_t>(i)]) {
                if (match(pool[i], candidate)) {
                    best = i;
                    break;
                }
            }
        }
        return best;
    }
    // Files pool's last attribute, just appended as a copy of the candidate
    // of the last FindLowest (which found none), in the cell that search
    // worked out for it, as the next search would file it.
    void FileLastCandidate(const GrowArray<VertexAttribute>& pool);
    // Forgets every filed attribute and gives back the memory of the index;
    // the next search files the pool again.
    void Clear();
    // Sizes the index for about count searches to come; a hint only.
    void ExpectSearches(std::int64_t count);
    // The same for the cell table alone: for the searches of a whole scene,
    // whose nodes each size the table of recent places for their own.
    void ExpectCellsFor(std::int64_t searches);

private:
    // The attributes filed in one cell, chained in index order.
    struct Cell {
        std::int32_t head = -1;
        std::int32_t tail = -1;
    };
    // The cells an exact position and material can find its matches in, and
    // the one its attributes are filed in; kept for the corners that share
    // the position. One cache line.
    static constexpr int kPlaceCells = 10;
    struct Place {
        std::uint32_t bits[3] = {0, 0, 0};
        std::int32_t material = 0;
        std::int32_t own = -1;  // −1: empty slot
        std::int32_t cellCount = 0;
        std::int32_t cells[kPlaceCells] = {};
    };
    struct PlaceView {
        const std::int32_t* cells;
        std::int32_t cellCount;
        std::int32_t own;
    };
    // A cell by 32 bits of its key: two cells that share them share a
    // chain, which costs tests, never a match; the table is half the size.
    struct CellSlot {
        std::uint32_t key = 0;
        std::int32_t cell = -1;  // −1: empty slot
    };

    PlaceView PlaceFor(const VertexAttribute& attribute);
    // Files what the pool gained since the last search and returns the
    // cells to search for candidate (none when its position is not finite).
    PlaceView Search(const GrowArray<VertexAttribute>& pool, const VertexAttribute& candidate);
    std::int32_t CellFor(std::uint64_t key);
    // The cell table at slots slots (a power of two, more than it holds).
    void GrowCells(std::size_t slots);

    std::vector<CellSlot> cellTable_;
    std::vector<Cell> cells_;
    // The places of recent positions, by a hash of position and material; a
    // place pushed out is worked out again when needed.
    std::vector<Place> places_;
    int placeBits_ = 0;
    // The cells of a place with more than a slot holds.
    std::int32_t overflow_[27] = {};
    // Chains through the attributes of one cell, in index order.
    std::vector<std::int32_t> next_;
    std::int32_t filed_ = 0;
    // The own cell of the last search's candidate; −1 for none.
    std::int32_t lastOwn_ = -1;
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
// counts of their pools, every attribute's colour is an index of colours, and
// every face is listed once in the face set its faceSet names.
class GeometryGroup : public NamedRecord {
public:
    // Groups built from scene nodes.
    static constexpr std::int32_t kKindNode = format::kGroupKind;
    // Groups built by the level-map writer.
    static constexpr std::int32_t kKindLevel = format::kMapGroupKind;
    static constexpr std::int32_t kVersion = format::kGroupVersion;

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
    // The same as calling RemoveFace on every face whose doomed entry is not
    // 0, from the first on, each with the index it has by then, in one pass
    // over the faces and the face-set lists. doomed holds one entry per face.
    void RemoveFaces(const std::vector<std::uint8_t>& doomed);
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
    // The colours the attributes name. Attributes carried into another group
    // must have their colour indices remapped through its table.
    ColourTable colours;
    // Positions and faces appended by mesh extraction so far.
    std::int32_t vertexCursor = 0;
    std::int32_t faceCursor = 0;
    // Ordinal of the host mesh being merged, copied into each new face.
    std::int32_t meshCounter = 0;
    // The name of the node of each host mesh merged, by its ordinal, so that
    // messages about the group can say where its geometry comes from.
    std::vector<std::string> meshNames;
    // An empty group keeps these, so its extent is negative.
    host::Point3 boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    host::Point3 boundsMin{FLT_MAX, FLT_MAX, FLT_MAX};
    AttributeGrid attributeGrid;
    // Kept by mesh extraction's attribute sharing; see AttributeIndex.
    AttributeIndex attributeIndex;
    // Built when the group is written; empty before.
    VoxelGrid voxelGrid;
    // The batches in the order the record writes them; the voxels own them.
    std::vector<RenderBatch*> batchList;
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

// The cell of one position in that grid, by the same rule.
struct CellPoint {
    int x = 0, y = 0, z = 0;
};
CellPoint CellOf(const GeometryGroup& group, const host::Point3& p, const host::Point3& cellSize,
                 int nx, int ny, int nz);
// The range spanned by the cells of a face's three corners.
CellBounds CellRangeOf(const CellPoint& a, const CellPoint& b, const CellPoint& c);

// --- Voxel grid and render batches -------------------------------------------
//
// The QOB record writer runs these in order, once per group. Faces must
// satisfy the group's invariants.

// Sizes the grid: per axis n = ceil(extent / voxelSize), or 1 when that is
// not a count from 1 to INT_MAX (voxelSize ≤ 0, an empty group, a quotient
// past the int range); cell size extent / n. Empties the grid and batchList.
void BuildVoxelGrid(GeometryGroup& group, float voxelSize);
// Appends every rendered face to one voxel: the one of its cell range, or,
// when the range spans several, the voxel that most of ten random points on
// the face fall into (the lowest x, then y, then z on a tie).
void AssignFacesToVoxels(GeometryGroup& group, support::RandomSource& random);
// Forms each voxel's batches from its rendered faces, each into the first
// batch of its material that takes it. Faces of a transparent material
// share a batch only with faces of the same meshNumber. materials may be
// null (nothing is transparent); a material it does not hold is opaque.
void BuildRenderBatches(GeometryGroup& group, const MaterialTraits* materials);
// Fills batchList from the voxels: each batch goes just before the first one
// of its material, or to the front when its material is new.
void CollectRenderBatches(GeometryGroup& group);
// True when key is the batch's key and none of the face's positions
// (i0, i1, i2) is listed in the batch with an attribute other than the
// corner's (a0, a1, a2).
bool CanAddFaceToBatch(const RenderBatch& batch, std::int32_t i0, std::int32_t i1, std::int32_t i2,
                       std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t key);
// Appends face and then, in corner order, the corner pairs that the batch
// did not list before this call.
void AddFaceToBatch(RenderBatch& batch, std::int32_t face, std::int32_t i0, std::int32_t i1,
                    std::int32_t i2, std::int32_t a0, std::int32_t a1, std::int32_t a2);

// --- Group records -------------------------------------------------------------

enum class RecordForm { Qob, Rob };

// What the record writers need beside the group, and where they report a
// group the file cannot describe: its indices are 16 bits wide.
struct RecordContext {
    // Holds the transparent marks; null: no material is transparent.
    const MaterialTraits* materials = nullptr;
    float voxelSize = 1000.0f;
    // What the advice of a limit message depends on: a level map has no QOB
    // form to turn to; welding may already be on.
    bool levelMap = false;
    bool welded = false;
    // Null: a source at its default seed, for this record alone.
    support::RandomSource* random = nullptr;
    // Receives the first problem if it is still empty; null: not reported.
    std::string* problem = nullptr;
};

// A count of a group record past what the format's 16-bit fields hold.
struct LimitBreach {
    enum class Count {
        Positions,           // of the rendered faces
        CollisionPositions,  // of a ROB record's collision faces
        Faces,               // a ROB record's face table
        BatchFaces,          // the faces of one batch, placed in a ROB face table
        BatchPairs,          // the (position, attribute) pairs of one batch
    };
    Count what = Count::Positions;
    long long count = 0;
    long long limit = 0;
    // The batch, for the batch counts.
    const RenderBatch* batch = nullptr;
    // For Faces: whether the group's QOB record would hold its positions.
    bool fitsAsQob = false;
};

// The problem of a breach as the user reads it: the group, the count and the
// limit, the three nodes that contribute most to the count, and what to do.
// Faces refer to positions as the record being written does (a ROB record's
// collision faces to collision positions).
std::string LimitProblemText(const GeometryGroup& group, const LimitBreach& breach,
                             const RecordContext& context);

// Writes the group's QOB record, building its voxel grid and batches and
// setting the faces' batchNumber. out must be a seekable binary stream.
void WriteQobRecord(GeometryGroup& group, std::ostream& out, const RecordContext& context);
// Moves the faces of "notrendered" sets out of rendering, keeps only the
// positions rendered faces use (collision faces get positions of their own),
// rewrites the face vertex indices, then writes the ROB record around the
// QOB record.
void WriteRobRecord(GeometryGroup& group, std::ostream& out, const RecordContext& context);
// --- Clean-up ----------------------------------------------------------------
//
// Each works on one group and expects its invariants: vertex and attribute
// indices of faces below their pool counts, faceSet naming a face set.

// Gives every face whose material is two-sided in table a copy with reversed
// winding (corners 1 and 2 exchanged) and negated normal. Copies follow the
// faces in source order and join their source's face set. Face materials
// must be −1 or indices of table.
void DuplicateTwoSidedFaces(GeometryGroup& group, const MaterialTraits& table);

// Merges every position closer than distance to an earlier one into the
// representative of the last such position, renumbers the faces and removes
// the sliver faces. Attributes, bounds and face-set flags stay.
// sliversBefore, when given, holds for each face whether IsSliverFace takes
// its corners as they are before the weld; a face whose positions the weld
// leaves as they were keeps that answer instead of working it out again.
void WeldVertices(GeometryGroup& group, float distance,
                  const std::vector<std::uint8_t>* sliversBefore = nullptr);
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
// the same position index and that match within 0.01 (colour aside), then
// drops the merged ones and renumbers the faces. The grid spans the group's
// bounds, which must cover its positions for the grid to spread the faces;
// positions outside fall into the border cells.
void CleanVertexAttributes(GeometryGroup& group);

}  // namespace geometry
