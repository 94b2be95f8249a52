// OBJ files read in this process: the scene the import route makes of them
// (docs/imported-scenes.md), without the importer's child process and its
// JSON answer. The file's text becomes the model the importer's OBJ reader
// builds (obj_file_parser.cpp), and the model the scene that its conversion
// (imported_scene_reader.cpp) makes of it: the same nodes, materials,
// vertices, faces and smoothing groups, in the same order, so the export is
// the same to the byte. What the reader does not take as the importer does
// goes the import route.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "scenereaders/obj_file.h"
#include "scenereaders/obj_polygons.h"
#include "scenereaders/scenereaders.h"

namespace scenereaders {
namespace obj {

namespace {

// Turns an OBJ file into a MemoryScene. ReadObjScene maps the file, has ParseObjText fill a Model
// from it and passes that to BuildObjScene, whose SceneBuilder makes one node per object. Build
// first tabulates equal points with FirstOfEqual; ConvertMeshes then checks an object's meshes
// through Plan, cuts their polygons and joins corners through Place, which needs those tables and
// the indices Plan has checked. Nodes share materials made on first use. What cannot be taken
// leaves as a HandOver or Fault exception, and ReadObjScene turns these into its two output
// strings.
std::uint32_t Bits(float x) {
    x += 0.0f;  // -0 becomes 0
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// For each point of a list (x, y, z each, and then the extra points), the
// first point with the same numbers: a node joins points by their numbers,
// so it can join them by this, once a point and not once a corner. An open
// table of point numbers, twice as large as the points.
std::vector<std::uint32_t> FirstOfEqual(const std::vector<float>& xyz,
                                        std::initializer_list<float> extra = {}) {
    const std::size_t n = xyz.size() / 3 + extra.size() / 3;
    auto at = [&](std::size_t i, int c) {
        return i < xyz.size() / 3
                   ? xyz[3 * i + static_cast<std::size_t>(c)]
                   : extra.begin()[3 * (i - xyz.size() / 3) + static_cast<std::size_t>(c)];
    };
    // A power of two, so that size - 1 serves as a mask, and at least twice n, so that a probe
    // meets an empty slot: 10 points get 32 slots.
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<std::uint32_t> table(size, kEmpty);
    std::vector<std::uint32_t> first(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t b[3] = {Bits(at(i, 0)), Bits(at(i, 1)), Bits(at(i, 2))};
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t v : b) h = (h ^ v) * 1099511628211ull;
        // The mask keeps low bits alone, so higher ones are folded in first. A poor spread would
        // cost time, not correctness, as the numbers are compared below.
        std::size_t slot = static_cast<std::size_t>(h ^ (h >> 29)) & (size - 1);
        for (;; slot = (slot + 1) & (size - 1)) {
            const std::uint32_t j = table[slot];
            if (j == kEmpty) {
                table[slot] = static_cast<std::uint32_t>(i);
                first[i] = static_cast<std::uint32_t>(i);
                break;
            }
            if (Bits(at(j, 0)) == b[0] && Bits(at(j, 1)) == b[1] && Bits(at(j, 2)) == b[2]) {
                first[i] = j;
                break;
            }
        }
    }
    return first;
}

// The rows say where the file's x, y and z axes go, the last being the offset: (1, 2, 3) becomes
// (1, -3, 2).
host::Matrix3 UpAxisFrame(const host::Matrix3& root, ImportSettings::UpAxis upAxis) {
    if (upAxis == ImportSettings::UpAxis::kZ) return root;
    host::Matrix3 turn;  // Y up (front +Z) to Z up (front -Y)
    turn.SetRow(0, {1, 0, 0});
    turn.SetRow(1, {0, 0, 1});
    turn.SetRow(2, {0, -1, 0});
    turn.SetRow(3, {0, 0, 0});
    return root * turn;
}

class SceneBuilder {
public:
    // Keeps references to all three, so they must outlive the builder. Build adds to the counters
    // without resetting them, so a builder serves one call.
    SceneBuilder(const Model& model, const ImportSettings& settings, MemoryScene& scene)
        : model_(model), settings_(settings), scene_(scene) {}

    void Build(const std::string& path) {
        if (model_.objects.empty()) throw HandOver{"no objects, only vertices"};
        const std::size_t slash = path.find_last_of("\\/");
        MemoryNode* root = scene_.Root();
        root->name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (root->name.size() > kMaxName) throw HandOver{"a file name too long for the importer"};
        host::Matrix3 world = UpAxisFrame(host::Matrix3(), settings_.upAxis);
        if (settings_.unitScale != 1.0f) {
            host::Matrix3 scale;
            const float s = settings_.unitScale;
            scale.SetRow(0, {s, 0.0f, 0.0f});
            scale.SetRow(1, {0.0f, s, 0.0f});
            scale.SetRow(2, {0.0f, 0.0f, s});
            world = world * scale;
        }
        root->transform = world;
        // The two tables side by side, where a thread is to be had; what the
        // thread throws (out of memory) is thrown here once it is joined.
        std::exception_ptr uvFault;
        // An exception that left a thread's function would end the program, so it is stored;
        // uvFault may be read after the join, not before.
        auto uvs = [this, &uvFault] {
            try {
                uvFirst_ = FirstOfEqual(model_.uvs, {0.0f, 0.0f, 0.0f});  // and corners without
            } catch (...) {
                uvFault = std::current_exception();
            }
        };
        std::thread uvThread;
        try {
            // Above 65536 floats, so from 21846 texture vertices on. If no thread can be started,
            // uvThread stays unjoinable and the work is done below on this one.
            if (model_.uvs.size() > (std::size_t(1) << 16)) uvThread = std::thread(uvs);
        } catch (const std::system_error&) {
        }
        // When FirstOfEqual throws below, the thread must still be joined: it writes to uvFirst_
        // and uvFault, and destroying a joinable std::thread ends the program. Declared after
        // uvThread and uvFault, join is destroyed before them.
        struct Join {
            std::thread& thread;
            ~Join() {
                if (thread.joinable()) thread.join();
            }
        } join{uvThread};
        positionFirst_ = FirstOfEqual(model_.positions);
        if (uvThread.joinable()) {
            uvThread.join();
        } else {
            uvs();
        }
        if (uvFault) std::rethrow_exception(uvFault);
        positionHost_.assign(positionFirst_.size(), 0);
        // No node has stamp 0, because ConvertMeshes raises stamp_ before its first use, so zero
        // means not yet placed.
        positionStamp_.assign(positionFirst_.size(), 0);
        uvHost_.assign(uvFirst_.size(), 0);
        uvStamp_.assign(uvFirst_.size(), 0);
        standard_.assign(model_.materials.size(), nullptr);
        // An object without triangles keeps its node, just with no mesh set on it.
        for (const Object& object : model_.objects) {
            MemoryNode* node = scene_.AddNode(root);
            node->name = object.name;
            node->transform = host::Matrix3() * world;
            ConvertMeshes(object, *node);
        }
        if (!anyTriangles_) throw HandOver{"no triangles"};
        if (droppedPoints_ > 0 || droppedLines_ > 0) {
            scene_.notes.push_back(path + ": " + LeftOutNote(droppedPoints_, droppedLines_));
        }
    }

private:
    // What the importer's mesh of an OBJ mesh holds.
    struct MeshPlan {
        const Mesh* mesh;
        std::uint32_t material;
        bool uvs;      // it has texture coordinates
        bool normals;  // it has normals
    };

    std::uint32_t Index(const std::vector<std::uint32_t>& list, std::uint32_t begin,
                        std::uint32_t count, std::uint32_t k) const {
        return k < count ? list[begin + k] : 0xFFFFFFFFu;
    }

    // Checks the mesh's faces as the importer does when it builds its
    // vertices: a position out of range fails the file, a texture vertex
    // or normal out of range drops the mesh's texture vertices or normals.
    MeshPlan Plan(const Mesh& mesh) {
        // A mesh without a material takes index 0, the library's default. Texture coordinates and
        // normals need both a list in the file and faces that refer to it.
        MeshPlan plan{&mesh, mesh.materialIndex == kNoMaterial ? 0 : mesh.materialIndex,
                      !model_.uvs.empty() && mesh.uvIndices > 0,
                      !model_.normals.empty() && mesh.hasNormals};
        const std::size_t positions = model_.positions.size() / 3;
        const std::size_t uvs = model_.uvs.size() / 3;
        const std::size_t normals = model_.normals.size() / 3;
        for (std::uint32_t f = mesh.firstFace; f < mesh.firstFace + mesh.faceCount; ++f) {
            const Face& face = model_.faces[f];
            for (std::uint32_t k = 0; k < face.vertexCount; ++k) {
                const std::uint32_t v = model_.vertexIndices[face.vertexBegin + k];
                // Indices count from 0 here and from 1 in the message; the sum is made in 64 bits,
                // so that 4294967295 does not wrap to 0.
                if (v >= positions) {
                    throw Fault{"line " + std::to_string(face.line) + ": vertex index " +
                                std::to_string(static_cast<std::uint64_t>(v) + 1) +
                                " is out of range (" + std::to_string(positions) + " vertices)"};
                }
                // Index lists may be shorter than the vertex list, so k is tested first. One bad
                // entry switches normals off for the whole mesh, and the loop goes on, since a
                // later position may still fail the file.
                if (k < face.normalCount && model_.normalIndices[face.normalBegin + k] >= normals) {
                    plan.normals = false;
                }
                if (k < face.uvCount && model_.uvIndices[face.uvBegin + k] >= uvs) {
                    plan.uvs = false;
                }
            }
            switch (face.type) {
                case Primitive::kPoint: droppedPoints_ += face.vertexCount; break;
                // A polygon of n corners gives n - 2 triangles, a pentagon 3; a line of n points
                // gives n - 1 segments. The counts are unsigned and would wrap on fewer than three
                // corners or two points.
                case Primitive::kLine: droppedLines_ += face.vertexCount - 1; break;
                case Primitive::kPolygon: triangles_ += face.vertexCount - 2; break;
            }
        }
        return plan;
    }

    // Makes one host mesh from an object's meshes, in two passes: Plan checks and counts them,
    // then the faces are written, so a bad index shows before a mesh object is added for this
    // node.
    void ConvertMeshes(const Object& object, MemoryNode& node) {
        std::vector<MeshPlan> plans;
        std::vector<std::uint32_t> materials;
        triangles_ = 0;
        for (const std::uint32_t m : object.meshes) {
            const Mesh& mesh = model_.meshes[m];
            if (mesh.faceCount == 0) continue;
            // Plan adds to triangles_, so no change means no polygons. It has to run even then,
            // for its index check and its counts of dropped points and lines.
            const std::size_t before = triangles_;
            MeshPlan plan = Plan(mesh);
            if (triangles_ == before) continue;  // points and lines only
            plans.push_back(plan);
            materials.push_back(plan.material);
        }
        if (plans.empty()) return;
        anyTriangles_ = true;
        // Sorted and without repeats, so a material's place in the list is its slot: {5, 2, 5}
        // becomes {2, 5}, and material 5 has slot 1.
        std::sort(materials.begin(), materials.end());
        materials.erase(std::unique(materials.begin(), materials.end()), materials.end());
        // Three corners per triangle must still count in an int, and a slot must fit the upper 16
        // bits of a face's flags.
        if (triangles_ > static_cast<std::size_t>(INT_MAX / 3) || materials.size() > 65536) {
            throw HandOver{"more faces or materials than a host mesh holds"};
        }
        // Texture faces run parallel to faces, so one mesh with coordinates makes all the node's
        // faces carry them.
        bool anyUv = false;
        for (const MeshPlan& plan : plans) anyUv = anyUv || plan.uvs;

        // A new stamp voids what Place noted for earlier nodes, with no need to clear the tables.
        ++stamp_;
        MemoryObject* hostObject = scene_.AddMeshObject();
        host::RenderMesh& out = hostObject->mesh;
        out.faces.reserve(triangles_);
        if (anyUv) out.textureFaces.reserve(triangles_);
        std::vector<host::Point3> cornerNormals;
        cornerNormals.reserve(triangles_ * 3);
        for (const MeshPlan& plan : plans) {
            const auto slot = static_cast<std::uint32_t>(
                std::lower_bound(materials.begin(), materials.end(), plan.material) -
                materials.begin());
            const std::uint32_t flags = materials.size() > 1 ? slot << 16 : 0;
            const Mesh& mesh = *plan.mesh;
            for (std::uint32_t f = mesh.firstFace; f < mesh.firstFace + mesh.faceCount; ++f) {
                const Face& face = model_.faces[f];
                if (face.type != Primitive::kPolygon) continue;
                polygon_.clear();
                for (std::uint32_t k = 0; k < face.vertexCount; ++k) {
                    polygon_.push_back(
                        &model_.positions[3 * model_.vertexIndices[face.vertexBegin + k]]);
                }
                cutter_.Cut(polygon_);
                const std::vector<unsigned>& corners = cutter_.Corners();
                const std::size_t count = corners.size();
                // A quad must give 6 corner numbers. Fewer mean that Cut found no ear and dropped
                // the rest of the polygon.
                if (count != 3 * (polygon_.size() - 2)) {
                    throw HandOver{"line " + std::to_string(face.line) +
                                   ": a polygon the importer finds no ear to cut from"};
                }
                for (std::size_t t = 0; t < count; t += 3) {
                    host::MeshFace hostFace;
                    host::TextureFace textureFace;
                    for (unsigned c = 0; c < 3; ++c) {
                        // A corner's number within its polygon, so the same k picks its position,
                        // texture vertex and normal.
                        const unsigned k = corners[t + c];
                        const std::uint32_t v = model_.vertexIndices[face.vertexBegin + k];
                        hostFace.v[c] = Place(positionFirst_[v], v, model_.positions, positionHost_,
                                              positionStamp_, out.vertices);
                        if (anyUv) {
                            // Number of the extra zero point Build added to the table, for corners
                            // with no texture vertex.
                            std::uint32_t uv = static_cast<std::uint32_t>(model_.uvs.size() / 3);
                            if (plan.uvs && k < face.uvCount) {
                                uv = model_.uvIndices[face.uvBegin + k];
                            }
                            textureFace.t[c] = Place(uvFirst_[uv], uv, model_.uvs, uvHost_,
                                                     uvStamp_, out.textureVertices);
                        }
                        host::Point3 normal;
                        if (plan.normals && k < face.normalCount) {
                            const float* n =
                                &model_.normals[3 * model_.normalIndices[face.normalBegin + k]];
                            normal = {n[0], n[1], n[2]};
                        }
                        // Pushed even when the corner has no normal, or the normals behind it
                        // would shift to other corners.
                        cornerNormals.push_back(normal);
                    }
                    hostFace.flags = flags;
                    out.faces.push_back(hostFace);
                    if (anyUv) out.textureFaces.push_back(textureFace);
                }
            }
        }
        SmoothingFromNormals(out.vertices, out.faces, cornerNormals);
        node.object = hostObject;
        node.material = NodeMaterial(materials);
    }

    // The host point of file point i (first is the first of its equals),
    // made in this node on first use, with the numbers of that use (0 and -0
    // are one place, but not the same numbers).
    std::uint32_t Place(std::uint32_t first, std::uint32_t i, const std::vector<float>& xyz,
                        std::vector<std::uint32_t>& host, std::vector<std::uint32_t>& stamp,
                        std::vector<host::Point3>& list) const {
        // stamp and host are indexed by first, so equal points share one entry; a stale stamp
        // means that this node lacks the point.
        if (stamp[first] != stamp_) {
            stamp[first] = stamp_;
            host[first] = static_cast<std::uint32_t>(list.size());
            const std::size_t at = 3 * static_cast<std::size_t>(i);
            // The extra zero point lies just past the list: with 4 texture vertices, i = 4 gives
            // at = 12, the list's size.
            if (at < xyz.size()) {
                list.push_back({xyz[at], xyz[at + 1], xyz[at + 2]});
            } else {
                list.push_back({0.0f, 0.0f, 0.0f});
            }
        }
        return host[first];
    }

    MemoryMaterial* NodeMaterial(const std::vector<std::uint32_t>& materials) {
        if (materials.size() == 1) return Standard(materials[0]);
        // Nodes with the same set of materials share one multi-material; the key works because the
        // list comes sorted. A new entry starts null.
        MemoryMaterial*& multi = multis_[materials];
        if (multi == nullptr) {
            std::vector<MemoryMaterial*> subs;
            for (const std::uint32_t index : materials) subs.push_back(Standard(index));
            multi = AddMultiMaterial(scene_, std::move(subs));
        }
        return multi;
    }

    // Makes a scene material on first use, so library materials no polygon uses stay out of the
    // scene.
    MemoryMaterial* Standard(std::uint32_t index) {
        MemoryMaterial*& out = standard_[index];
        if (out != nullptr) return out;
        const Material& in = model_.materials[index];
        out = scene_.AddMaterial(host::kStandardMaterialClassId);
        out->name = host::CStr(in.name);
        out->ambient = {in.ambient[0], in.ambient[1], in.ambient[2]};
        out->diffuse = {in.diffuse[0], in.diffuse[1], in.diffuse[2]};
        out->specular = {in.specular[0], in.specular[1], in.specular[2]};
        out->shininess = in.shininess;
        if (!in.diffuseMap.empty()) {
            MemoryTextureMap* map = scene_.AddTextureMap(host::kBitmapTextureClassId);
            map->file = in.diffuseMap;
            std::replace(map->file.begin(), map->file.end(), '\\', '/');
            out->map = map;
        }
        return out;
    }

    const Model& model_;
    const ImportSettings& settings_;
    MemoryScene& scene_;
    std::vector<std::uint32_t> positionFirst_, uvFirst_;
    // Indexed by the lowest number among equal points: the point's place in the current host mesh,
    // valid while its stamp equals stamp_.
    std::vector<std::uint32_t> positionHost_, positionStamp_, uvHost_, uvStamp_;
    std::uint32_t stamp_ = 0;
    std::vector<MemoryMaterial*> standard_;
    std::map<std::vector<std::uint32_t>, MemoryMaterial*> multis_;
    std::vector<const float*> polygon_;
    PolygonTriangles cutter_;
    // Restarts for each object, whereas the dropped counts and anyTriangles_ run over the whole
    // file.
    std::size_t triangles_ = 0;
    std::size_t droppedPoints_ = 0;
    std::size_t droppedLines_ = 0;
    bool anyTriangles_ = false;
};

// The whole file, mapped; empty when it does not map (the import route
// says why).
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        // Not blocking: a FIFO must not hold the open (it is not mapped, and
        // goes the import route, which has a time limit).
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return;
        struct stat info {};
        // An empty file is left out because mmap refuses a length of zero; it then counts as not
        // mapped.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            size_ = static_cast<std::size_t>(info.st_size);
            void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            // MAP_FAILED is not null, so it is turned into null, the one sign of failure that
            // Mapped and the destructor test. The mapping outlasts the close of fd.
            data_ = data == MAP_FAILED ? nullptr : static_cast<const char*>(data);
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool Mapped() const { return data_ != nullptr; }
    std::string_view Text() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

std::unique_ptr<MemoryScene> BuildObjScene(const Model& model, const std::string& path,
                                           const ImportSettings& settings) {
    auto scene = std::make_unique<MemoryScene>();
    SceneBuilder(model, settings, *scene).Build(path);
    return scene;
}

}  // namespace obj

// Three outcomes: a scene; null with handOver set, when the import route should read the file;
// null with error set, when the file is refused or memory runs out. Both strings are cleared
// first.
std::unique_ptr<MemoryScene> ReadObjScene(const std::string& path, const ImportSettings& settings,
                                          std::string& error, std::string& handOver) {
    error.clear();
    handOver.clear();
    try {
        if (!settings.joinIdenticalVertices) {
            handOver = "--no-join-vertices";
            return nullptr;
        }
        obj::Model model;
        {
            // The mapping ends with this block, before the scene is built, so the model must own
            // its data, as its strings and vectors do.
            const obj::MappedFile file(path);
            if (!file.Mapped()) {
                handOver = "the file does not map here";  // the importer says why
                return nullptr;
            }
            obj::ParseObjText(file.Text(), path, model);
        }
        return obj::BuildObjScene(model, path, settings);
    } catch (const obj::HandOver& h) {
        handOver = h.what;
    } catch (const obj::Fault& fault) {
        error = path + ": " + fault.what;
    } catch (const std::bad_alloc&) {
        error = path + ": out of memory";
    } catch (const std::length_error&) {
        error = path + ": out of memory";
    }
    return nullptr;
}

}  // namespace scenereaders
