// Imported scenes: a file read by the Open Asset Import Library, presented as
// a MemoryScene, the same host the JSON scenes give.
//
// The importer's node tree is walked with an explicit stack, composing node
// transforms on the way down, so a deep file costs heap, not C++ stack. A
// node's meshes become one render mesh. Every index the importer hands over
// is checked before use, and every number must be finite, as in JSON scenes.
//
// Past 600 lines, kept whole: the converter is one class whose steps all
// share the importer's scene, the settings and the tables of materials,
// lights and cameras met so far. Reading the file itself is in
// scene_files.cpp.
#include "scenereaders/scenereaders.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace scenereaders {

namespace {

// A read that cannot go on; caught in ConvertImportedScene.
struct ImportFault {
    std::string what;
};

// Importer texts as the host holds them: up to the first NUL.
std::string Text(const aiString& s) {
    const std::size_t length = std::min<std::size_t>(s.length, sizeof s.data - 1);
    const char* end = static_cast<const char*>(std::memchr(s.data, '\0', length));
    return std::string(s.data, end ? static_cast<std::size_t>(end - s.data) : length);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool Finite(float x) { return std::isfinite(x); }

// Rows as the host keeps them: the importer's matrices act on column vectors,
// so its columns are our rows. The bottom row (projection) has no host form.
host::Matrix3 HostMatrix(const aiMatrix4x4& m) {
    host::Matrix3 r;
    r.SetRow(0, {m.a1, m.b1, m.c1});
    r.SetRow(1, {m.a2, m.b2, m.c2});
    r.SetRow(2, {m.a3, m.b3, m.c3});
    r.SetRow(3, {m.a4, m.b4, m.c4});
    return r;
}

bool FiniteMatrix(const host::Matrix3& m) {
    for (int i = 0; i < 4; ++i) {
        if (!Finite(m[i].x) || !Finite(m[i].y) || !Finite(m[i].z)) {
            return false;
        }
    }
    return true;
}

std::uint32_t Bits(float x) {
    x += 0.0f;  // -0 becomes 0
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// A place (or texture coordinate) by bit pattern, -0 taken as 0: the same
// numbers in the file are the same place.
struct PointKey {
    std::uint32_t bits[3];
    bool operator==(const PointKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};

template <std::size_t N>
std::size_t HashBits(const std::uint32_t (&bits)[N]) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t b : bits) {
        h = (h ^ b) * 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const { return HashBits(k.bits); }
};

constexpr double kPi = 3.14159265358979323846;

class SceneConverter {
public:
    SceneConverter(const aiScene& imported, const ImportSettings& settings, ImportedFormat format,
                   const std::string& sourceName, MemoryScene& scene)
        : in_(imported),
          settings_(settings),
          format_(format),
          scene_(scene),
          stem_(Stem(sourceName)),
          threeDs_(format == ImportedFormat::kThreeDs ? ReadThreeDsSmoothing(sourceName)
                                                      : ThreeDsSmoothing{}) {}

    void Convert() {
        if (in_.mRootNode == nullptr) {
            throw ImportFault{"the importer gave no root node"};
        }
        if (!(settings_.unitScale > 0.0f) || !Finite(settings_.unitScale)) {
            throw ImportFault{"the unit scale must be a finite number above 0"};
        }
        standard_.assign(in_.mNumMaterials, nullptr);
        IndexLightsAndCameras();
        WalkNodes();
        ReportLeftOut();
    }

private:
    // Points and lines are no host faces: a note says how many were left out,
    // and a file that has nothing else is an error that says what to do.
    void ReportLeftOut() {
        if (droppedPoints_ == 0 && droppedLines_ == 0) {
            return;
        }
        if (!anyTriangles_) {
            throw ImportFault{
                NoTrianglesMessage(droppedPoints_, droppedLines_, meshesWithoutTriangles_)};
        }
        scene_.notes.push_back(LeftOutNote(droppedPoints_, droppedLines_));
    }

    // --- Nodes -----------------------------------------------------------------

    void WalkNodes() {
        struct Pending {
            const aiNode* node;
            MemoryNode* parent;  // null for the root
            host::Matrix3 parentWorld;
        };
        std::vector<Pending> stack;
        stack.push_back({in_.mRootNode, nullptr, host::Matrix3()});
        while (!stack.empty()) {
            const Pending item = stack.back();
            stack.pop_back();
            const aiNode& in = *item.node;
            MemoryNode* node = item.parent ? scene_.AddNode(item.parent) : scene_.Root();
            node->name = Text(in.mName);

            host::Matrix3 world = HostMatrix(in.mTransformation);
            if (item.parent != nullptr) {
                world = world * item.parentWorld;
            } else {
                world = ImportedRootFrame(in_, world, format_, settings_.upAxis);
            }
            if (item.parent == nullptr && settings_.unitScale != 1.0f) {
                host::Matrix3 scale;
                const float s = settings_.unitScale;
                scale.SetRow(0, {s, 0.0f, 0.0f});
                scale.SetRow(1, {0.0f, s, 0.0f});
                scale.SetRow(2, {0.0f, 0.0f, s});
                world = world * scale;
            }
            if (!FiniteMatrix(world)) {
                throw ImportFault{"node " + Quoted(node->name) + ": the transform is not finite"};
            }
            node->transform = world;
            if (format_ == ImportedFormat::kFbx) {
                node->userProperties = DecodeUserProperties(MetadataText(in, "UserProperties"));
            }
            ConvertObject(in, *node);

            if (in.mNumChildren > 0 && in.mChildren == nullptr) {
                throw ImportFault{"node " + Quoted(node->name) + ": the importer gave no children"};
            }
            node->children.reserve(in.mNumChildren);
            for (unsigned i = in.mNumChildren; i-- > 0;) {
                if (in.mChildren[i] == nullptr) {
                    throw ImportFault{"node " + Quoted(node->name) + ": child " +
                                      std::to_string(i) + " is missing"};
                }
                stack.push_back({in.mChildren[i], node, world});
            }
        }
    }

    static std::string MetadataText(const aiNode& node, const char* key) {
        aiString value;
        if (node.mMetaData != nullptr && node.mMetaData->Get(key, value)) {
            return std::string(value.C_Str(), value.length);
        }
        return std::string();
    }

    static bool MetadataFlag(const aiNode& node, const char* key) {
        bool value = false;
        return node.mMetaData != nullptr && node.mMetaData->Get(key, value) && value;
    }

    // Meshes first; then a light or a camera of the node's name; then an FBX
    // null node is a point helper. Anything else has no object.
    void ConvertObject(const aiNode& in, MemoryNode& node) {
        if (in.mNumMeshes > 0) {
            ConvertMeshes(in, node);
            if (node.object != nullptr) {
                return;
            }
        }
        if (const auto light = lightsByName_.find(node.name); light != lightsByName_.end()) {
            node.object = ConvertLight(*in_.mLights[light->second], node.name);
            lightsByName_.erase(
                light);  // the first node of the name takes it, as the importer does
            return;
        }
        if (const auto camera = camerasByName_.find(node.name); camera != camerasByName_.end()) {
            node.object = scene_.AddObject(kImportedCameraClassId, false);
            camerasByName_.erase(camera);
            return;
        }
        if (format_ == ImportedFormat::kFbx && MetadataFlag(in, "IsNull")) {
            node.object = scene_.AddHelperObject();
        }
    }

    void IndexLightsAndCameras() {
        if ((in_.mNumLights > 0 && in_.mLights == nullptr) ||
            (in_.mNumCameras > 0 && in_.mCameras == nullptr)) {
            throw ImportFault{"the importer gave no light or camera list"};
        }
        for (unsigned i = 0; i < in_.mNumLights; ++i) {
            if (in_.mLights[i] != nullptr) {
                lightsByName_.emplace(Text(in_.mLights[i]->mName), i);
            }
        }
        for (unsigned i = 0; i < in_.mNumCameras; ++i) {
            if (in_.mCameras[i] != nullptr) {
                camerasByName_.emplace(Text(in_.mCameras[i]->mName), i);
            }
        }
    }

    // --- Lights ------------------------------------------------------------------

    MemoryObject* ConvertLight(const aiLight& in, const std::string& name) {
        host::ClassId classId = kImportedOtherClassId;
        switch (in.mType) {
            case aiLightSource_POINT: classId = host::kOmniLightClassId; break;
            // The importer's spots aim along their node: no target node.
            case aiLightSource_SPOT: classId = host::kFreeSpotLightClassId; break;
            case aiLightSource_DIRECTIONAL: classId = host::kDirectionalLightClassId; break;
            default: return scene_.AddObject(kImportedOtherClassId, false);
        }
        MemoryObject* object = scene_.AddLightObject(classId);
        host::LightState& light = object->light;
        const std::string place = "light " + Quoted(name);
        const aiColor3D c = in.mColorDiffuse;
        if (!Finite(c.r) || !Finite(c.g) || !Finite(c.b)) {
            throw ImportFault{place + ": the colour is not finite"};
        }
        // Importers fold the intensity into the colour; the host keeps a
        // colour up to 1 and a multiplier.
        const float peak = std::max(c.r, std::max(c.g, c.b));
        if (peak > 1.0f) {
            light.colour = {c.r / peak, c.g / peak, c.b / peak};
            light.intensity = peak;
        } else {
            light.colour = {c.r, c.g, c.b};
            light.intensity = 1.0f;
        }
        if (in.mType == aiLightSource_SPOT) {
            light.hotspot = Degrees(in.mAngleInnerCone, place);
            light.falloff = Degrees(in.mAngleOuterCone, place);
        }
        if (in.mType != aiLightSource_DIRECTIONAL) {
            SetAttenuation(in, place, light);
        }
        return object;
    }

    static float Degrees(float radians, const std::string& place) {
        const double degrees = static_cast<double>(radians) * (180.0 / kPi);
        if (!std::isfinite(degrees) || std::fabs(degrees) > 1e30) {
            throw ImportFault{place + ": a cone angle is not finite"};
        }
        return static_cast<float>(degrees);
    }

    // The importer attenuates by 1 / (c + l·d + q·d²); the host has a range
    // instead: full strength up to where that divisor reaches 1, nothing
    // beyond where it reaches 256 (under one step of an 8-bit colour).
    static void SetAttenuation(const aiLight& in, const std::string& place,
                               host::LightState& light) {
        const double c = in.mAttenuationConstant;
        const double l = in.mAttenuationLinear;
        const double q = in.mAttenuationQuadratic;
        if (!std::isfinite(c) || !std::isfinite(l) || !std::isfinite(q)) {
            throw ImportFault{place + ": the attenuation is not finite"};
        }
        if (l < 0.0 || q < 0.0 || (l == 0.0 && q == 0.0)) {
            return;  // constant, or growing with distance: no range
        }
        auto reach = [&](double divisor) {
            if (c >= divisor) {
                return 0.0;
            }
            if (q > 0.0) {
                return (-l + std::sqrt(l * l + 4.0 * q * (divisor - c))) / (2.0 * q);
            }
            return (divisor - c) / l;
        };
        const double start = reach(1.0);
        const double end = reach(256.0);
        if (!(end <= 3.0e38)) {
            return;  // too weak to reach any distance a float can hold
        }
        light.useAttenuation = true;
        light.attenuationStart = static_cast<float>(start);
        light.attenuationEnd = static_cast<float>(end);
    }

    // --- Meshes ------------------------------------------------------------------

    const aiMesh& MeshAt(unsigned index, const std::string& nodeName) const {
        if (index >= in_.mNumMeshes || in_.mMeshes == nullptr || in_.mMeshes[index] == nullptr) {
            throw ImportFault{"node " + Quoted(nodeName) + ": mesh index " + std::to_string(index) +
                              " is out of range (" + std::to_string(in_.mNumMeshes) + " meshes)"};
        }
        return *in_.mMeshes[index];
    }

    // The texture channel the diffuse map reads, where the mesh has it.
    unsigned UvChannel(const aiMesh& mesh) const {
        int channel = 0;
        const aiMaterial* material = in_.mMaterials[mesh.mMaterialIndex];
        if (aiGetMaterialInteger(material, AI_MATKEY_UVWSRC_DIFFUSE(0), &channel) != AI_SUCCESS ||
            channel < 0 || channel >= AI_MAX_NUMBER_OF_TEXTURECOORDS ||
            mesh.mTextureCoords[channel] == nullptr) {
            channel = 0;
        }
        return static_cast<unsigned>(channel);
    }

    // What a node's meshes hold together. materials are the node's materials
    // in the importer's order: one is a standard material, several a multi
    // material whose slots follow this order.
    struct NodeMeshes {
        std::vector<unsigned> materials;
        std::vector<bool> used;  // by the node's mesh: it holds triangles
        std::size_t faceTotal = 0;
        bool anyUv = false;
    };

    // Where a node's vertices went in its render mesh: the tables that join
    // positions at the same place and equal texture vertices, and the host
    // index of each vertex of the mesh at hand (kUnplaced until a face uses
    // it, so that positions no face uses are not handed over).
    static constexpr std::uint32_t kUnplaced = 0xFFFFFFFFu;
    using PointIndex = std::unordered_map<PointKey, std::uint32_t, PointKeyHash>;
    struct VertexPlaces {
        PointIndex positionIndex;
        PointIndex textureIndex;
        std::vector<std::uint32_t> vertexOf;
        std::vector<std::uint32_t> textureOf;
        // The file's normal at each corner of the faces so far (zero: none).
        std::vector<host::Point3> cornerNormals;
    };

    // True when the mesh holds triangles; its points and lines are counted
    // as left out.
    bool HasTriangles(const aiMesh& mesh) {
        bool triangles = false;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const unsigned n = mesh.mFaces[f].mNumIndices;
            if (n == 3) {
                triangles = true;
            } else if (n == 1) {
                ++droppedPoints_;
            } else if (n == 2) {
                ++droppedLines_;
            }
        }
        if (!triangles && mesh.mNumFaces > 0) {
            ++meshesWithoutTriangles_;
        }
        return triangles;
    }

    void ConvertMeshes(const aiNode& in, MemoryNode& node) {
        const std::string& name = node.name;
        if (in.mMeshes == nullptr) {
            throw ImportFault{"node " + Quoted(name) + ": the importer gave no mesh list"};
        }
        const NodeMeshes meshes = SurveyMeshes(in, name);
        if (meshes.faceTotal == 0) {
            return;  // only points and lines: no mesh object
        }

        MemoryObject* object = scene_.AddMeshObject();
        host::RenderMesh& out = object->mesh;
        out.faces.reserve(meshes.faceTotal);
        if (meshes.anyUv) {
            out.textureFaces.reserve(meshes.faceTotal);
        }
        VertexPlaces places;
        places.cornerNormals.reserve(meshes.faceTotal * 3);
        for (unsigned m = 0; m < in.mNumMeshes; ++m) {
            const aiMesh& mesh = *in_.mMeshes[in.mMeshes[m]];
            if (!meshes.used[m]) continue;
            AddFaces(mesh, MeshPlace(mesh, name), meshes, places, out);
        }
        if (!FileSmoothing(in, meshes, out.faces)) {
            SmoothingFromNormals(out.vertices, out.faces, places.cornerNormals);
        }
        node.object = object;
        node.material = NodeMaterial(meshes.materials);
    }

    // The file's own smoothing groups for the node's faces, where the file
    // holds them (3DS) and its faces can be told among the importer's for
    // certain: one object of the node's name, split by material as the
    // importer splits. Group 1 alone would read as flat, so bit 1 moves to a
    // bit the node's faces do not use. False: the groups come from normals.
    bool FileSmoothing(const aiNode& in, const NodeMeshes& meshes,
                       std::vector<host::MeshFace>& faces) const {
        if (threeDs_.meshes.empty()) return false;
        const std::string name = Text(in.mName);
        const ThreeDsMesh* file = nullptr;
        for (const ThreeDsMesh& mesh : threeDs_.meshes) {
            if (mesh.masks.empty() || mesh.name != name) continue;
            if (file != nullptr) return false;  // the importer gives the node both
            file = &mesh;
        }
        if (file == nullptr) return false;
        std::vector<ThreeDsImportedPart> parts;
        for (unsigned m = 0; m < in.mNumMeshes; ++m) {
            if (!meshes.used[m]) return false;
            const aiMesh& mesh = *in_.mMeshes[in.mMeshes[m]];
            aiString material;
            if (in_.mMaterials[mesh.mMaterialIndex]->Get(AI_MATKEY_NAME, material) != AI_SUCCESS) {
                return false;
            }
            parts.push_back({mesh.mNumFaces, Text(material)});
        }
        std::vector<std::uint32_t> order;
        // Every importer face a host face: the counts agree only then.
        if (!ThreeDsImportedOrder(threeDs_, *file, parts, order) || order.size() != faces.size()) {
            return false;
        }
        std::uint32_t used = 0;
        for (const std::uint32_t f : order) used |= file->masks[f];
        std::uint32_t instead = 0;
        if ((used & 1u) != 0) {
            if (used == 0xFFFFFFFFu) return false;
            instead = ~used & (0u - ~used);  // the lowest bit no face uses
        }
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const std::uint32_t mask = file->masks[order[i]];
            faces[i].smoothingGroups = (mask & 1u) != 0 ? (mask & ~1u) | instead : mask;
        }
        return true;
    }

    // A mesh as messages name it.
    static std::string MeshPlace(const aiMesh& mesh, const std::string& nodeName) {
        return "mesh " + Quoted(Text(mesh.mName)) + " of node " + Quoted(nodeName);
    }

    // Checks the node's meshes and what they sum to. Meshes of points and
    // lines only are left out, and so are the materials only they use.
    NodeMeshes SurveyMeshes(const aiNode& in, const std::string& name) {
        NodeMeshes out;
        std::vector<unsigned>& materials = out.materials;
        for (unsigned m = 0; m < in.mNumMeshes; ++m) {
            const aiMesh& mesh = MeshAt(in.mMeshes[m], name);
            if (mesh.mMaterialIndex >= in_.mNumMaterials || in_.mMaterials == nullptr ||
                in_.mMaterials[mesh.mMaterialIndex] == nullptr) {
                throw ImportFault{MeshPlace(mesh, name) + ": material index " +
                                  std::to_string(mesh.mMaterialIndex) + " is out of range (" +
                                  std::to_string(in_.mNumMaterials) + " materials)"};
            }
            if ((mesh.mNumVertices > 0 && mesh.mVertices == nullptr) ||
                (mesh.mNumFaces > 0 && mesh.mFaces == nullptr)) {
                throw ImportFault{MeshPlace(mesh, name) +
                                  ": the importer gave no vertices or faces"};
            }
            const bool used = HasTriangles(mesh);
            out.used.push_back(used);
            if (!used) continue;
            anyTriangles_ = true;
            materials.push_back(mesh.mMaterialIndex);
            out.faceTotal += mesh.mNumFaces;
            out.anyUv = out.anyUv || mesh.mTextureCoords[UvChannel(mesh)] != nullptr;
        }
        std::sort(materials.begin(), materials.end());
        materials.erase(std::unique(materials.begin(), materials.end()), materials.end());
        // Host counts are ints (a face has three corners), and a face's
        // material identifier has 16 bits.
        if (out.faceTotal > static_cast<std::size_t>(INT_MAX / 3)) {
            throw ImportFault{"node " + Quoted(name) +
                              ": more vertices or faces than a host mesh holds"};
        }
        if (materials.size() > 65536) {
            throw ImportFault{"node " + Quoted(name) + ": more than 65536 materials in one mesh"};
        }
        return out;
    }

    // The host point (a position or a texture vertex) of an importer vertex,
    // made on first use, when placed is still kUnplaced: joined with an equal
    // one in list when the settings ask for it. what names the value in the
    // error of a number that is not finite.
    std::uint32_t Place(const aiVector3D& p, unsigned v, const char* what, const std::string& place,
                        std::uint32_t& placed, PointIndex& index,
                        std::vector<host::Point3>& list) const {
        if (placed != kUnplaced) {
            return placed;
        }
        if (!Finite(p.x) || !Finite(p.y) || !Finite(p.z)) {
            throw ImportFault{place + ", vertex " + std::to_string(v) + ": the " + what +
                              " is not finite"};
        }
        const auto next = static_cast<std::uint32_t>(list.size());
        placed =
            settings_.joinIdenticalVertices
                ? index.emplace(PointKey{{Bits(p.x), Bits(p.y), Bits(p.z)}}, next).first->second
                : next;
        if (placed == next) {
            list.push_back({p.x, p.y, p.z});
        }
        return placed;
    }

    // The mesh's triangles into out, with their corners' vertices, texture
    // vertices and the file's normals.
    void AddFaces(const aiMesh& mesh, const std::string& place, const NodeMeshes& meshes,
                  VertexPlaces& places, host::RenderMesh& out) const {
        const std::vector<unsigned>& materials = meshes.materials;
        const aiVector3D* uv = mesh.mTextureCoords[UvChannel(mesh)];
        const aiVector3D* normals = mesh.mNormals;
        const auto slot = static_cast<std::uint32_t>(
            std::lower_bound(materials.begin(), materials.end(), mesh.mMaterialIndex) -
            materials.begin());
        places.vertexOf.assign(mesh.mNumVertices, kUnplaced);
        if (meshes.anyUv) {
            places.textureOf.assign(mesh.mNumVertices, kUnplaced);
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            // Points and lines are no host faces; polygons were triangulated.
            if (face.mNumIndices != 3 || face.mIndices == nullptr) {
                continue;
            }
            host::MeshFace hostFace;
            host::TextureFace textureFace;
            for (int k = 0; k < 3; ++k) {
                const unsigned index = face.mIndices[k];
                if (index >= mesh.mNumVertices) {
                    throw ImportFault{place + ", face " + std::to_string(f) + ": vertex index " +
                                      std::to_string(index) + " is out of range (" +
                                      std::to_string(mesh.mNumVertices) + " vertices)"};
                }
                hostFace.v[k] = Place(mesh.mVertices[index], index, "position", place,
                                      places.vertexOf[index], places.positionIndex, out.vertices);
                if (meshes.anyUv) {
                    // A mesh without coordinates among meshes with them reads (0, 0, 0).
                    textureFace.t[k] = Place(uv ? uv[index] : aiVector3D(0.0f, 0.0f, 0.0f), index,
                                             "texture coordinate", place, places.textureOf[index],
                                             places.textureIndex, out.textureVertices);
                }
                const aiVector3D n = normals ? normals[index] : aiVector3D(0.0f, 0.0f, 0.0f);
                if (!Finite(n.x) || !Finite(n.y) || !Finite(n.z)) {
                    throw ImportFault{place + ", vertex " + std::to_string(index) +
                                      ": the normal is not finite"};
                }
                places.cornerNormals.push_back({n.x, n.y, n.z});
            }
            hostFace.flags = materials.size() > 1 ? slot << 16 : 0;
            out.faces.push_back(hostFace);
            if (meshes.anyUv) {
                out.textureFaces.push_back(textureFace);
            }
        }
    }

    // --- Materials ---------------------------------------------------------------

    MemoryMaterial* NodeMaterial(const std::vector<unsigned>& materials) {
        if (materials.size() == 1) {
            return Standard(materials[0]);
        }
        // Nodes with the same materials share one multi material.
        MemoryMaterial*& multi = multis_[materials];
        if (multi == nullptr) {
            // Sub-materials first, so that the scene lists them before the multi.
            std::vector<MemoryMaterial*> subs;
            for (unsigned index : materials) subs.push_back(Standard(index));
            multi = AddMultiMaterial(scene_, std::move(subs));
        }
        return multi;
    }

    MemoryMaterial* Standard(unsigned index) {
        MemoryMaterial*& out = standard_[index];
        if (out != nullptr) {
            return out;
        }
        const aiMaterial& in = *in_.mMaterials[index];
        out = scene_.AddMaterial(host::kStandardMaterialClassId);
        aiString name;
        if (in.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) {
            out->name = host::CStr(Text(name));
        }
        const std::string place = "material " + Quoted(out->name.str());
        out->ambient = Colour(in, AI_MATKEY_COLOR_AMBIENT, place, "ambient");
        out->diffuse = Colour(in, AI_MATKEY_COLOR_DIFFUSE, place, "diffuse");
        out->specular = Colour(in, AI_MATKEY_COLOR_SPECULAR, place, "specular");
        float shininess = 0.0f;
        if (in.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS) {
            if (!Finite(shininess)) {
                throw ImportFault{place + ": the shininess is not finite"};
            }
            out->shininess = shininess;
        }
        int twoSided = 0;
        out->twoSided = in.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS && twoSided != 0;
        out->map = DiffuseMap(in, place);
        return out;
    }

    static host::Colour Colour(const aiMaterial& in, const char* key, unsigned type, unsigned index,
                               const std::string& place, const char* what) {
        aiColor3D c(0.0f, 0.0f, 0.0f);
        if (in.Get(key, type, index, c) != AI_SUCCESS) {
            return {};
        }
        if (!Finite(c.r) || !Finite(c.g) || !Finite(c.b)) {
            throw ImportFault{place + ": the " + std::string(what) + " colour is not finite"};
        }
        return {c.r, c.g, c.b};
    }

    MemoryTextureMap* DiffuseMap(const aiMaterial& in, const std::string& place) {
        aiString file;
        if (in.Get(AI_MATKEY_TEXTURE_DIFFUSE(0), file) != AI_SUCCESS) {
            return nullptr;
        }
        MemoryTextureMap* map = scene_.AddTextureMap(host::kBitmapTextureClassId);
        map->file = TextureName(file);
        aiUVTransform uv;
        if (in.Get(AI_MATKEY_UVTRANSFORM_DIFFUSE(0), uv) == AI_SUCCESS) {
            map->transform = TextureTransform(uv, place);
            map->hasTransform = true;
        }
        return map;
    }

    // Texture names in one form: a file's name as the file gives it, with '/'
    // between folders. A texture inside the file goes by the file name the
    // file gave it, without folders (it is not there), and else by the
    // scene's name and its number, "tree_tex1.png"; a name without an
    // extension takes the image format's.
    std::string TextureName(const aiString& file) const {
        const aiTexture* embedded = in_.GetEmbeddedTexture(file.C_Str());
        if (embedded == nullptr) {
            std::string name = Text(file);
            std::replace(name.begin(), name.end(), '\\', '/');
            return name;
        }
        std::string given = Text(embedded->mFilename);
        given = given.substr(
            given.find_last_of("/\\") == std::string::npos ? 0 : given.find_last_of("/\\") + 1);
        if (given.empty() || given[0] == '*') {
            unsigned number = 0;
            while (number < in_.mNumTextures && in_.mTextures[number] != embedded) ++number;
            given = stem_ + "_tex" + std::to_string(number);
        }
        if (given.find('.') == std::string::npos) {
            given += "." + ImageExtension(*embedded);
        }
        return given;
    }

    // A compressed texture's format hint (letters and digits, lower case);
    // raw pixels are written as PNG.
    static std::string ImageExtension(const aiTexture& texture) {
        std::string hint;
        if (texture.mHeight == 0) {
            for (const char c : texture.achFormatHint) {
                if (c == '\0') break;
                if (!std::isalnum(static_cast<unsigned char>(c))) return "png";
                hint += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        return hint.empty() ? "png" : hint;
    }

    // Scale, then a counter-clockwise rotation about the texture's centre
    // (0.5, 0.5), then the offset, as the importer defines its transform. The
    // FBX importer passes the rotation on in degrees, the others in radians.
    host::Matrix3 TextureTransform(const aiUVTransform& uv, const std::string& place) const {
        const double sx = uv.mScaling.x;
        const double sy = uv.mScaling.y;
        double angle = uv.mRotation;
        if (format_ == ImportedFormat::kFbx) {
            angle *= kPi / 180.0;
        }
        const double cosine = angle == 0.0 ? 1.0 : std::cos(angle);
        const double sine = angle == 0.0 ? 0.0 : std::sin(angle);
        host::Matrix3 m;
        m.SetRow(0, {static_cast<float>(cosine * sx), static_cast<float>(sine * sx), 0.0f});
        m.SetRow(1, {static_cast<float>(-sine * sy), static_cast<float>(cosine * sy), 0.0f});
        m.SetRow(2, {0.0f, 0.0f, 1.0f});
        m.SetRow(3,
                 {static_cast<float>(0.5 - 0.5 * cosine + 0.5 * sine + uv.mTranslation.x),
                  static_cast<float>(0.5 - 0.5 * sine - 0.5 * cosine + uv.mTranslation.y), 0.0f});
        if (!std::isfinite(angle) || !std::isfinite(sx) || !std::isfinite(sy) || !FiniteMatrix(m)) {
            throw ImportFault{place + ": the texture transform is not finite"};
        }
        return m;
    }

    // A file name without its folders and extension.
    static std::string Stem(const std::string& path) {
        const std::size_t slash = path.find_last_of('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::size_t dot = name.find_last_of('.');
        return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }

    const aiScene& in_;
    const ImportSettings& settings_;
    ImportedFormat format_;
    MemoryScene& scene_;
    std::string stem_;                       // the scene file's name, for textures without one
    ThreeDsSmoothing threeDs_;               // a 3DS file's own smoothing groups
    std::vector<MemoryMaterial*> standard_;  // by importer material index
    std::map<std::vector<unsigned>, MemoryMaterial*> multis_;
    std::unordered_map<std::string, unsigned> lightsByName_;
    std::unordered_map<std::string, unsigned> camerasByName_;
    std::size_t droppedPoints_ = 0;
    std::size_t droppedLines_ = 0;
    std::size_t meshesWithoutTriangles_ = 0;
    bool anyTriangles_ = false;
};

}  // namespace

std::unique_ptr<MemoryScene> ConvertImportedScene(const aiScene& imported,
                                                  const ImportSettings& settings,
                                                  ImportedFormat format,
                                                  const std::string& sourceName,
                                                  std::string& error) {
    error.clear();
    try {
        auto scene = std::make_unique<MemoryScene>();
        SceneConverter(imported, settings, format, sourceName, *scene).Convert();
        for (std::string& note : scene->notes) {
            note = sourceName + ": " + note;
        }
        return scene;
    } catch (const ImportFault& fault) {
        error = sourceName + ": " + fault.what;
    } catch (const std::bad_alloc&) {
        error = sourceName + ": out of memory";
    } catch (const std::length_error&) {
        error = sourceName + ": out of memory";
    }
    return nullptr;
}

}  // namespace scenereaders
