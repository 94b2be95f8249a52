// Scene conversion: re-expressing host data in the export's axis conventions.
// The node walk and mesh extraction are added here.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"
#include "materials/materials.h"
#include "support/export_context.h"

namespace scene {

// --- Coordinate conversion ---------------------------------------------------
//
// Each operation takes the option value (coordinateSystem or
// textureCoordinates) it converts by; values outside 0..3 leave the data as
// it is. Negation flips the sign bit, so 0 becomes -0.

// In place, by coordinateSystem: 0 (y, z, -x), 1 (-y, x, z), 2 unchanged,
// 3 (-x, y, z). Inline: the extraction converts every position.
inline void ConvertPoint(host::Point3& point, std::int32_t coordinateSystem) {
    switch (coordinateSystem) {
        case 0: point = {point.y, point.z, -point.x}; break;
        case 1: point = {-point.y, point.x, point.z}; break;
        case 3: point.x = -point.x; break;
        default: break;
    }
}

// In place, by textureCoordinates: 0 (u, -v), 1 (-u, v), 2 (-u, -v),
// 3 unchanged. w never changes.
inline void ConvertTexCoord(host::Point3& uvw, std::int32_t textureCoordinates) {
    switch (textureCoordinates) {
        case 0: uvw.y = -uvw.y; break;
        case 1: uvw.x = -uvw.x; break;
        case 2:
            uvw.x = -uvw.x;
            uvw.y = -uvw.y;
            break;
        default: break;
    }
}

// In place, by coordinateSystem, rows taken from the transform as it was. Under
// 0 the result maps ConvertPoint(p) to ConvertPoint(transform applied to p);
// under 1 and 3 the rows are rearranged literally and do not keep that
// property.
void ConvertMatrix(host::Matrix3& transform, std::int32_t coordinateSystem);

// Determinant of the three axis rows (translation ignored); negative exactly
// when the transform mirrors.
float Determinant3(const host::Matrix3& transform);

// --- Group list ----------------------------------------------------------------

// The groups of a model in the order they were added, owned, with the state
// of the static branches of the node walk.
class GroupList {
public:
    int Count() const { return static_cast<int>(groups_.size()); }
    // The i-th group, or null when i is not below Count().
    geometry::GeometryGroup* GroupAt(int i) const;
    // The first group whose name equals name exactly, or null.
    geometry::GeometryGroup* FindGroup(const host::CStr& name) const;
    // Appends group at the end; the list owns it from now on.
    geometry::GeometryGroup* Append(std::unique_ptr<geometry::GeometryGroup> group);

    // While true, every node's faces go to face set staticSetIndex.
    bool staticMode = false;
    // When true, the next node visited opens a new static face set.
    bool staticPending = false;
    std::int32_t staticSetIndex = 0;

private:
    std::vector<std::unique_ptr<geometry::GeometryGroup>> groups_;
};

}  // namespace scene

namespace scene {

// --- The model the walk fills ----------------------------------------------------

// What the node walk and the extraction fill: the groups and the material
// table of the model being exported, the export's context, and how a model
// file that the scene names is merged in (the model file layer knows how).
class SceneModel {
public:
    using ModelReader = std::function<void(std::istream& in, const host::CStr& name)>;

    // context must outlive the model.
    explicit SceneModel(const support::ExportContext& context) : context_(&context) {
        materialTable.time = context.time;
        materialTable.transparentTextures = &transparentTextures;
    }
    SceneModel(const SceneModel&) = delete;
    SceneModel& operator=(const SceneModel&) = delete;

    const support::ExportContext& Context() const { return *context_; }

    // The groups in creation order, with the node walk's state.
    GroupList groups;
    // The lower-case titles the catalog marks transparent; filled before
    // the scene is converted.
    materials::TransparentTextureList transparentTextures;
    // The materials the groups refer to.
    materials::MaterialTable materialTable;
    // Merges the model file read from in, its group named name. Empty: model
    // references are not followed.
    ModelReader readModel;

protected:
    ~SceneModel() = default;

private:
    const support::ExportContext* context_;
};

// --- Node walk -----------------------------------------------------------------
//
// Every host query below is made at the context's time. Nodes passed in are
// never null unless said otherwise.

// Converts the tree below root into one group named after root ("NONE" when
// the name is empty). A null root does nothing.
void ConvertScene(SceneModel& model, host::SceneNode* root);

// The group named name: the existing one, or a new one built from node's
// subtree and appended. A node is converted when its subtree holds an origin
// helper, its name holds "glass" (any case) or force is set; otherwise name
// is loaded as a model file and the group of that name, if any, is returned.
// recentre moves the new group onto its origin helper or its bounds' centre.
geometry::GeometryGroup* AddNodeGroup(SceneModel& model, host::SceneNode* node,
                                      const host::CStr& name, bool recentre, bool force);

// Feeds node and its descendants into group, depth first in child order.
// Children named "exclude..." (any case) are skipped with their subtrees;
// children named "static..." put their subtrees into a face set of their own.
// Uses an explicit stack, so the depth of the tree is bounded by memory only.
void ConvertNodeTree(SceneModel& model, geometry::GeometryGroup& group, host::SceneNode* node);

// The face set that receives node's faces: the open static set, or the
// first set whose flags equal the node's keyword flags (made on first need).
std::int32_t SelectFaceSet(GroupList& list, geometry::GeometryGroup& group, host::SceneNode* node);

// The SurfaceFlags of node's user-property keywords; never the static bit.
std::uint32_t ReadSurfaceFlags(host::SceneNode* node);

// True when a token of node's user-property text equals keyword exactly.
// Tokens are separated by runs of TAB, LF and CR only; space is part of a
// token. False for a null node or a null or empty keyword.
bool HasUserPropKeyword(host::SceneNode* node, const char* keyword);

// Breadth-first search of node's subtree for a node whose object has class
// (classPartA, 0) (any class when classPartA is 0xFFFFFFFF) and whose name
// starts with name's first character. On success transform gets its
// object-to-world transform. A node of the class with another name hides its
// subtree from the search.
bool FindOriginHelper(host::SceneNode* node, const char* name, std::uint32_t classPartA,
                      host::TimeValue time, host::Matrix3& transform);

// Merges the model file named name into model (group named after its title),
// unless name is "NONE" or a group of that title exists. A file that cannot
// be opened is reported in a message box.
void LoadModelReference(SceneModel& model, const host::CStr& name);

// --- Mesh extraction -------------------------------------------------------------

// Whether the walk goes on below a node after its mesh was extracted.
enum class ExtractResult {
    Continue,
    // The object converts to a triangle mesh but gave none, or none with faces.
    Stop,
};

// Appends node's render mesh to group: positions in export coordinates,
// faces in one face set with their winding, normals, smoothing and
// materials, and shared corner attributes. Materials are entered in
// model.materialTable; the face set is chosen through model.groups. group's
// cursors must match its counts (a group built by AddNodeGroup).
ExtractResult ExtractNodeMesh(SceneModel& model, geometry::GeometryGroup& group,
                              host::SceneNode* node);

// Sets the three candidates' normals to face's normal plus the normals of
// the faces in faceSet's list from base on that share a smoothing bit and a
// vertex with it, normalised (a zero sum stays zero). face is one of them.
void ComputeSmoothedNormals(const geometry::GeometryGroup& group, std::int32_t face,
                            std::int32_t faceSet, std::int32_t base,
                            geometry::VertexAttribute candidates[3]);

// The entries of a face set's list from base on, by the positions their
// faces use, in list order: what ComputeSmoothedNormals looks for, without a
// scan of the list per face. Valid while the list and the faces' vertex
// indices stay as they were; normals and smoothing groups are read at use.
class SmoothingNeighbours {
public:
    // faceSet names a face set of group whose entries from base on name
    // faces of group.
    SmoothingNeighbours(const geometry::GeometryGroup& group, std::int32_t faceSet,
                        std::int32_t base);

    // The faces whose corners include position v, once per such corner,
    // in list order and corner order within an entry. When no position takes
    // two corners, no face has another beside it and every list is empty;
    // nothing is kept then.
    const std::int32_t* begin(std::int32_t v) const;
    const std::int32_t* end(std::int32_t v) const;

private:
    std::int32_t lowest_ = 0;
    std::vector<std::int32_t> first_;
    std::vector<std::int32_t> faces_;
};

// ComputeSmoothedNormals over neighbours built for face's face set and base:
// the same sums, added in the same order.
void ComputeSmoothedNormals(const geometry::GeometryGroup& group, std::int32_t face,
                            const SmoothingNeighbours& neighbours,
                            geometry::VertexAttribute candidates[3]);

// True when normal, uvw and position differ by less than 0.01 per component
// and material is equal. Colour does not count.
bool AttributesMatch(const geometry::VertexAttribute& a, const geometry::VertexAttribute& b);

// The lowest index of an attribute of group matching candidate, or the index
// of a copy of candidate appended. candidate's colour is an index of
// group.colours. Searches through group.attributeIndex, whose rule an
// attribute pool changed in place must follow.
std::int32_t FindOrAddAttribute(geometry::GeometryGroup& group,
                                const geometry::VertexAttribute& candidate);

// The view render meshes are requested for: a 640 × 480 screen, identity
// world-to-view, projection type −1; a point projects to its own x and y.
class RenderView : public host::View {
public:
    RenderView();
    host::Point3 ViewToScreen(const host::Point3& p) const override;
};

}  // namespace scene
