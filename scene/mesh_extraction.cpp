#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "materials/materials.h"
#include "scene/scene.h"
#include "support/support.h"

namespace scene {

namespace {

// 1/255 as the 32-bit float the wire colours are scaled by.
constexpr float kWireColourScale = 0.003921569f;
constexpr float kTexturedGrey = 0.5f;

// The render mesh for the length of one extraction, deleted at the end when
// the host hands it over for that.
class RenderMeshHold {
public:
    RenderMeshHold(host::RenderMesh* mesh, bool needDelete)
        : mesh_(mesh), needDelete_(needDelete) {}
    ~RenderMeshHold() {
        if (needDelete_) {
            delete mesh_;
        }
    }
    RenderMeshHold(const RenderMeshHold&) = delete;
    RenderMeshHold& operator=(const RenderMeshHold&) = delete;

private:
    host::RenderMesh* mesh_;
    bool needDelete_;
};

// The node's material as extraction uses it: table indices per sub-material
// slot (one for a standard material).
struct NodeMaterials {
    bool present = false;
    std::int32_t kind = 0;
    std::int32_t count = 0;
    std::vector<std::int32_t> indices;
    bool hasTexture = false;

    std::int32_t IndexFor(const host::MeshFace& face) const {
        if (!present) {
            return -1;
        }
        if (kind == static_cast<std::int32_t>(host::kMultiMaterialClassId.partA)) {
            // Identifiers past the last slot are not wrapped round.
            const std::int32_t id = face.MaterialId();
            return id < count ? indices[static_cast<std::size_t>(id)] : -1;
        }
        return indices[0];
    }
};

NodeMaterials EnterNodeMaterials(materials::MaterialTable& table, host::SceneNode* node) {
    NodeMaterials result;
    std::int32_t kind = 0;
    std::int32_t count = 0;
    if (!table.GetMaterialKind(node, kind, count)) {
        return result;
    }
    if (kind == static_cast<std::int32_t>(host::kMultiMaterialClassId.partA)) {
        result.present = true;
        result.kind = kind;
        result.count = count > 0 ? count : 0;
        result.indices.assign(static_cast<std::size_t>(result.count), -1);
        result.hasTexture = table.AddMultiMaterial(node, result.indices.data(), result.count);
    } else if (kind == static_cast<std::int32_t>(host::kStandardMaterialClassId.partA)) {
        result.present = true;
        result.kind = kind;
        result.count = 1;
        result.indices.assign(1, -1);
        result.hasTexture = table.AddNodeMaterial(node, result.indices[0]);
    }
    return result;
}

}  // namespace

RenderView::RenderView() {
    screenWidth = 640.0f;
    screenHeight = 480.0f;
    worldToView.IdentityMatrix();
    projectionType = -1;
}

host::Point3 RenderView::ViewToScreen(const host::Point3& p) const { return {p.x, p.y, 0.0f}; }

namespace {

// What the steps of one node's extraction share.
struct NodeExtraction {
    SceneModel& model;
    geometry::GeometryGroup& group;
    host::SceneNode* node;
    const host::RenderMesh& mesh;
    std::int32_t setIndex;
    // The set's entries from base on are this node's faces.
    std::int32_t base;
    // The group index of the mesh's first position.
    std::int32_t vertexBase;
    // The host's winding is reversed unless the node mirrors.
    bool keepOrder;
    NodeMaterials materials;
    float wireColour[3];
    // The mesh's face behind each kept face, in set order.
    std::vector<int> keptHostFaces;
    // The mesh's positions, counted before a mesh of our own gives them back.
    int hostVertexCount = 0;
};

// Appends the mesh's positions in export coordinates and widens the bounds.
void AppendPositions(NodeExtraction& x, const host::Matrix3& toWorld,
                     std::int32_t coordinateSystem) {
    geometry::GeometryGroup& group = x.group;
    x.vertexBase = group.vertexCursor;
    const int hostVertexCount = x.mesh.VertexCount();
    x.hostVertexCount = hostVertexCount;
    group.vertices.SetSize(group.vertices.Count() + hostVertexCount);
    for (int i = 0; i < hostVertexCount; ++i) {
        host::Point3 p = x.mesh.vertices[static_cast<std::size_t>(i)] * toWorld;
        ConvertPoint(p, coordinateSystem);
        group.vertices.GetAt(x.vertexBase + i) = p;
        // Minimum and maximum are tested apart: the first point sets both.
        for (int axis = 0; axis < 3; ++axis) {
            if (p[axis] < group.boundsMin[axis]) {
                group.boundsMin[axis] = p[axis];
            }
            if (p[axis] > group.boundsMax[axis]) {
                group.boundsMax[axis] = p[axis];
            }
        }
        ++group.vertexCursor;
    }
}

// Appends the mesh's faces with their winding, normals and smoothing groups
// to the group and the face set. A face without area is logged and dropped;
// it gives its slots back, so the next face takes them.
void AppendFaces(NodeExtraction& x) {
    geometry::GeometryGroup& group = x.group;
    geometry::GrowArray<std::int32_t>& setFaces = group.faceSets[x.setIndex].faces;
    const int hostVertexCount = x.hostVertexCount;
    const int hostFaceCount = x.mesh.FaceCount();
    group.faces.SetSize(group.faces.Count() + hostFaceCount);
    setFaces.SetSize(x.base + hostFaceCount);
    x.keptHostFaces.reserve(static_cast<std::size_t>(hostFaceCount));
    std::int32_t pos = x.base;
    for (int f = 0; f < hostFaceCount; ++f) {
        const host::MeshFace& hostFace = x.mesh.faces[static_cast<std::size_t>(f)];
        assert(hostFace.v[0] < static_cast<std::uint32_t>(hostVertexCount) &&
               hostFace.v[1] < static_cast<std::uint32_t>(hostVertexCount) &&
               hostFace.v[2] < static_cast<std::uint32_t>(hostVertexCount));
        (void)hostVertexCount;
        const std::int32_t faceIndex = group.faceCursor;
        geometry::GroupFace& face = group.faces.GetAt(faceIndex);
        face.faceSet = x.setIndex;
        face.meshNumber = group.meshCounter;
        setFaces.GetAt(pos) = faceIndex;

        const std::int32_t a = static_cast<std::int32_t>(hostFace.v[0]) + x.vertexBase;
        const std::int32_t b = static_cast<std::int32_t>(hostFace.v[1]) + x.vertexBase;
        const std::int32_t c = static_cast<std::int32_t>(hostFace.v[2]) + x.vertexBase;
        face.vertex[0] = x.keepOrder ? a : c;
        face.vertex[1] = b;
        face.vertex[2] = x.keepOrder ? c : a;

        // By reference: copies of the positions went through the stack in
        // halves the loads could not take from the stores.
        const host::Point3& p0 = group.vertices[face.vertex[0]];
        const host::Point3& p1 = group.vertices[face.vertex[1]];
        const host::Point3& p2 = group.vertices[face.vertex[2]];
        const host::Point3 cross = host::CrossProd(p1 - p0, p2 - p0);
        const float length = host::Length(cross);
        if (length == 0.0f) {
            group.faces.SetSize(group.faces.Count() - 1);
            setFaces.SetSize(setFaces.Count() - 1);
            support::LogLine(x.model.Context().Log(),
                             std::string("Invalid FACE in GROUP  ") + x.node->Name());
            continue;
        }
        // SetSize may have moved the slots: face is looked up again.
        geometry::GroupFace& kept = group.faces[faceIndex];
        kept.normal = cross / length;
        kept.smoothingGroup = hostFace.smoothingGroups == 1u ? 0u : hostFace.smoothingGroups;
        x.keptHostFaces.push_back(f);
        ++group.faceCursor;
        ++pos;
    }
}

// The corners' texture coordinates of host face f, through the material's
// texture transform, in export convention.
void SetTextureCoordinates(const NodeExtraction& x, int f, std::int32_t material,
                           std::int32_t textureCoordinates,
                           geometry::VertexAttribute candidates[3]) {
    assert(static_cast<std::size_t>(f) < x.mesh.textureFaces.size());
    const host::TextureFace& textureFace = x.mesh.textureFaces[static_cast<std::size_t>(f)];
    for (int k = 0; k < 3; ++k) {
        const int corner = x.keepOrder ? k : 2 - k;
        const std::uint32_t t = textureFace.t[corner];
        assert(t < static_cast<std::uint32_t>(x.mesh.TextureVertexCount()));
        host::Point3 uvw = x.mesh.textureVertices[t];
        if (material != -1) {
            uvw = uvw * x.model.materialTable.At(material).textureTransform;
        }
        ConvertTexCoord(uvw, textureCoordinates);
        candidates[k].uvw[0] = uvw.x;
        candidates[k].uvw[1] = uvw.y;
        candidates[k].uvw[2] = uvw.z;
    }
}

// The index in the group's colour table of a corner's colour: the wire
// colour without a material, grey when the node has any texture, else the
// material's diffuse colour (the default without one).
std::int32_t CornerColourIndex(const NodeExtraction& x, std::int32_t material) {
    geometry::ColourTable& colours = x.group.colours;
    if (!x.materials.present) {
        return colours.IndexOf({x.wireColour[0], x.wireColour[1], x.wireColour[2]});
    }
    if (x.materials.hasTexture) {
        // Any texture on the node greys every corner, also those of
        // untextured sub-materials.
        return colours.IndexOf({kTexturedGrey, kTexturedGrey, kTexturedGrey});
    }
    if (material != -1) {
        const materials::Colour4& diffuse = x.model.materialTable.At(material).diffuse;
        return colours.IndexOf({diffuse.r, diffuse.g, diffuse.b});
    }
    return geometry::ColourTable::kDefault;
}

// The colour a node's last corner got and the material it got it for: within
// a node the colour follows the material alone, and runs of faces share one.
struct LastColour {
    std::int32_t material = std::numeric_limits<std::int32_t>::min();
    std::int32_t index = geometry::ColourTable::kDefault;
};

void SetCornerColours(const NodeExtraction& x, LastColour& last,
                      geometry::VertexAttribute candidates[3]) {
    for (int k = 0; k < 3; ++k) {
        geometry::VertexAttribute& candidate = candidates[k];
        if (candidate.material != last.material) {
            last.material = candidate.material;
            last.index = CornerColourIndex(x, candidate.material);
        }
        candidate.colour = last.index;
    }
}

// Gives every kept face its material and its three shared corner attributes,
// once every face of the node is in place for the smoothing.
void AddCornerAttributes(NodeExtraction& x, std::int32_t textureCoordinates) {
    geometry::GeometryGroup& group = x.group;
    const geometry::GrowArray<std::int32_t>& setFaces = group.faceSets[x.setIndex].faces;
    const bool hasTextureVertices = x.mesh.TextureVertexCount() != 0;
    std::unique_ptr<SmoothingNeighbours> neighbours;
    LastColour lastColour;
    // At most three new attributes a face; room for them at once spares the
    // pool its moves as it grows.
    group.attributes.ReserveStorage(group.attributes.Count() + 3 * (setFaces.Count() - x.base));
    group.attributeIndex.ExpectSearches(3 * static_cast<std::int64_t>(setFaces.Count() - x.base));
    // Made once: each face sets every field of its candidates but uvw, which
    // stays 0 without texture vertices, and clearing them anew for each face
    // took a block store that cost more than the rest of a face's setup.
    geometry::VertexAttribute candidates[3];
    for (std::int32_t j = x.base; j < setFaces.Count(); ++j) {
        const std::int32_t faceIndex = setFaces[j];
        const int f = x.keptHostFaces[static_cast<std::size_t>(j - x.base)];
        const host::MeshFace& hostFace = x.mesh.faces[static_cast<std::size_t>(f)];

        const std::int32_t material = x.materials.IndexFor(hostFace);
        {
            geometry::GroupFace& face = group.faces[faceIndex];
            face.material = material;
            for (int k = 0; k < 3; ++k) {
                candidates[k].position = group.vertices[face.vertex[k]];
                candidates[k].material = material;
            }
        }
        if (hasTextureVertices) {
            SetTextureCoordinates(x, f, material, textureCoordinates, candidates);
        }

        const geometry::GroupFace& face = group.faces[faceIndex];
        if (face.smoothingGroup != 0) {
            if (!neighbours) {
                neighbours = std::make_unique<SmoothingNeighbours>(group, x.setIndex, x.base);
            }
            ComputeSmoothedNormals(group, faceIndex, *neighbours, candidates);
        } else {
            for (geometry::VertexAttribute& candidate : candidates) {
                candidate.normal = face.normal;
            }
        }
        SetCornerColours(x, lastColour, candidates);

        std::int32_t attributes[3];
        for (int k = 0; k < 3; ++k) {
            attributes[k] = FindOrAddAttribute(group, candidates[k]);
        }
        geometry::GroupFace& stored = group.faces[faceIndex];
        for (int k = 0; k < 3; ++k) {
            stored.attribute[k] = attributes[k];
        }
    }
}

}  // namespace

ExtractResult ExtractNodeMesh(SceneModel& model, geometry::GeometryGroup& group,
                              host::SceneNode* node) {
    const host::TimeValue time = model.Context().time;
    host::EvaluatedObject* object = node->EvaluateWorldState(time);
    if (object == nullptr || !object->CanConvertToType(host::kTriObjectClassId)) {
        return ExtractResult::Continue;
    }
    RenderView view;
    bool needDelete = false;
    host::RenderMesh* mesh = object->GetRenderMesh(time, node, view, needDelete);
    const RenderMeshHold hold(mesh, needDelete);
    if (mesh == nullptr || mesh->FaceCount() <= 0) {
        return ExtractResult::Stop;
    }

    const std::int32_t setIndex = SelectFaceSet(model.groups, group, node);
    NodeExtraction x{model, group, node, *mesh, setIndex, group.faceSets[setIndex].faces.Count(),
                     0,     false, {},   {},    {}};
    const std::uint32_t wire = node->WireColour();
    x.wireColour[0] = static_cast<float>(wire & 0xFFu) * kWireColourScale;
    x.wireColour[1] = static_cast<float>((wire >> 8) & 0xFFu) * kWireColourScale;
    x.wireColour[2] = static_cast<float>((wire >> 16) & 0xFFu) * kWireColourScale;
    x.materials = EnterNodeMaterials(model.materialTable, node);

    // The export coordinate system does not enter into the winding.
    const host::Matrix3 toWorld = node->ObjectToWorld(time);
    x.keepOrder = Determinant3(toWorld) < 0.0f;

    // The options hold still for the extraction; read once.
    const support::ExportOptions& options = model.Context().options;
    AppendPositions(x, toWorld, options.coordinateSystem);
    // A mesh handed over is ours: its positions are in the group now, and the
    // faces and corners to come read only their count.
    if (needDelete) {
        std::vector<host::Point3>().swap(mesh->vertices);
    }
    AppendFaces(x);
    AddCornerAttributes(x, options.textureCoordinates);

    if (group.meshCounter >= 0) {
        const auto ordinal = static_cast<std::size_t>(group.meshCounter);
        if (group.meshNames.size() <= ordinal) {
            group.meshNames.resize(ordinal + 1);
        }
        group.meshNames[ordinal] = node->Name();
    }
    ++group.meshCounter;
    return ExtractResult::Continue;
}

SmoothingNeighbours::SmoothingNeighbours(const geometry::GeometryGroup& group, std::int32_t faceSet,
                                         std::int32_t base) {
    const geometry::GrowArray<std::int32_t>& list = group.faceSets[faceSet].faces;
    const std::int32_t from = base < 0 ? 0 : base;
    if (from >= list.Count()) {
        first_.assign(1, 0);
        return;
    }
    // The corners read once from the faces, which are several times larger.
    struct Corners {
        std::int32_t face;
        std::int32_t vertex[3];
    };
    std::vector<Corners> corners(static_cast<std::size_t>(list.Count() - from));
    std::int32_t lowest = INT32_MAX;
    std::int32_t highest = INT32_MIN;
    for (std::int32_t j = from; j < list.Count(); ++j) {
        Corners& c = corners[static_cast<std::size_t>(j - from)];
        c.face = list[j];
        const geometry::GroupFace& face = group.faces[c.face];
        for (int k = 0; k < 3; ++k) {
            c.vertex[k] = face.vertex[k];
            lowest = std::min(lowest, c.vertex[k]);
            highest = std::max(highest, c.vertex[k]);
        }
    }
    lowest_ = lowest;
    const std::size_t span =
        static_cast<std::size_t>(static_cast<std::int64_t>(highest) - lowest + 1);
    // first_[v] counts the uses of positions up to v; filled from the back,
    // each entry then ends at the start of its position's run, and the runs
    // keep list order.
    first_.assign(span + 1, 0);
    for (const Corners& c : corners) {
        for (const std::int32_t v : c.vertex) {
            ++first_[static_cast<std::size_t>(v - lowest)];
        }
    }
    for (std::size_t k = 1; k < span; ++k) {
        first_[k] += first_[k - 1];
    }
    first_[span] = first_[span - 1];
    faces_.resize(static_cast<std::size_t>(first_[span]));
    for (auto c = corners.rbegin(); c != corners.rend(); ++c) {
        for (int k = 2; k >= 0; --k) {
            faces_[static_cast<std::size_t>(
                --first_[static_cast<std::size_t>(c->vertex[k] - lowest)])] = c->face;
        }
    }
}

const std::int32_t* SmoothingNeighbours::begin(std::int32_t v) const {
    const std::int64_t at = static_cast<std::int64_t>(v) - lowest_;
    if (at < 0 || at + 1 >= static_cast<std::int64_t>(first_.size())) {
        return faces_.data();
    }
    return faces_.data() + first_[static_cast<std::size_t>(at)];
}

const std::int32_t* SmoothingNeighbours::end(std::int32_t v) const {
    const std::int64_t at = static_cast<std::int64_t>(v) - lowest_;
    if (at < 0 || at + 1 >= static_cast<std::int64_t>(first_.size())) {
        return faces_.data();
    }
    return faces_.data() + first_[static_cast<std::size_t>(at) + 1];
}

void ComputeSmoothedNormals(const geometry::GeometryGroup& group, std::int32_t face,
                            const SmoothingNeighbours& neighbours,
                            geometry::VertexAttribute candidates[3]) {
    const geometry::GroupFace& own = group.faces[face];
    // Each candidate's sum only takes the faces at its own corner's position,
    // in list order, so it adds the same normals in the same order as a scan
    // of the whole list would.
    // A corner no neighbour adds to keeps the face's own normal, normalised
    // once for all such corners.
    bool haveOwn = false;
    host::Point3 ownUnit;
    for (int k = 0; k < 3; ++k) {
        host::Point3 sum = own.normal;
        bool added = false;
        for (const std::int32_t* g = neighbours.begin(own.vertex[k]);
             g != neighbours.end(own.vertex[k]); ++g) {
            if (*g == face) {
                continue;
            }
            const geometry::GroupFace& neighbour = group.faces[*g];
            if ((neighbour.smoothingGroup & own.smoothingGroup) != 0) {
                sum += neighbour.normal;
                added = true;
            }
        }
        if (added) {
            candidates[k].normal = host::Normalize(sum);
            continue;
        }
        if (!haveOwn) {
            ownUnit = host::Normalize(own.normal);
            haveOwn = true;
        }
        candidates[k].normal = ownUnit;
    }
}

void ComputeSmoothedNormals(const geometry::GeometryGroup& group, std::int32_t face,
                            std::int32_t faceSet, std::int32_t base,
                            geometry::VertexAttribute candidates[3]) {
    ComputeSmoothedNormals(group, face, SmoothingNeighbours(group, faceSet, base), candidates);
}

bool AttributesMatch(const geometry::VertexAttribute& a, const geometry::VertexAttribute& b) {
    return geometry::AttributesWithinTolerance(a, b);
}

std::int32_t FindOrAddAttribute(geometry::GeometryGroup& group,
                                const geometry::VertexAttribute& candidate) {
    const std::int32_t found = group.attributeIndex.FindLowest(
        group.attributes, candidate,
        [](const geometry::VertexAttribute& stored, const geometry::VertexAttribute& wanted) {
            return AttributesMatch(stored, wanted);
        });
    if (found >= 0) {
        return found;
    }
    const std::int32_t count = group.attributes.Count();
    group.attributes.GetAt(count) = candidate;
    group.attributeIndex.FileLastCandidate(group.attributes);
    return count;
}

}  // namespace scene
