#include "modeltools/gltf_model.h"

#include <tiny_gltf.h>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <sstream>
#include <utility>

#include "format/latin1.h"

namespace orvend {

namespace {

using tinygltf::Value;

// The targets glTF gives buffer views: one for vertex attributes, one for indices.
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
// Marks a collision vertex that has no output index yet. Collision corners are 16-bit, so real
// indices stay far below it.
constexpr std::uint32_t kNoVertex = 0xFFFFFFFF;

// Scene mark-up names of the face-set flag bits, lowest bit first.
const char* const kFlagNames[] = {"climbable", "notcollidable", "notrendered", "notcollidable3d",
                                  "floorface", "notshownplan",  "45plusfloor", "static"};

// The double that prints as the float's shortest text, so that extras read
// 0.1 and not 0.10000000149011612.
Value Number(float value) {
    // JSON has no NaN or infinity, so these are written as strings instead of numbers.
    if (!std::isfinite(value))
        return Value(std::string(std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity"));
    char text[32];
    // Without a precision, to_chars gives the fewest digits that read back as the same float. That
    // fits easily in 32 characters, so the error code is not looked at.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double shortest = 0;
    std::from_chars(text, end, shortest);
    return Value(shortest);
}

template <std::size_t N>
Value Numbers(const std::array<float, N>& values) {
    Value::Array array;
    for (const float v : values) array.push_back(Number(v));
    return Value(std::move(array));
}

// Lists the set bits from the lowest up. A bit without a name is labelled by its value, not its
// position: 0x101 gives "climbable" and "bit256".
Value FlagNames(std::uint32_t flags) {
    Value::Array names;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        names.push_back(
            Value(bit < 8 ? std::string(kFlagNames[bit]) : "bit" + std::to_string(1u << bit)));
    }
    return Value(std::move(names));
}

Value Integers(const std::vector<int>& values) {
    Value::Array array;
    array.reserve(values.size());
    for (const int v : values) array.push_back(Value(v));
    return Value(std::move(array));
}

float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN gives 0

// Gives false, with out unchanged, for a vector that is too short or not finite. AddVertex relies
// on that to fall back to another normal.
bool Normalize(const Vec3f& in, Vec3f& out) {
    // In double, as the squares of large floats would overflow: 1e30 squared fits a double but not
    // a float.
    const double x = in[0], y = in[1], z = in[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > 1e-12) || !std::isfinite(length)) return false;
    out = {static_cast<float>(x / length), static_cast<float>(y / length),
           static_cast<float>(z / length)};
    return true;
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

class GlbBuilder {
public:
    GlbBuilder() {
        gltf_.asset.version = "2.0";
        gltf_.asset.generator = "orvend";
        // The one buffer that View appends to; it must exist before the first call.
        gltf_.buffers.emplace_back();
    }

    tinygltf::Model& Gltf() { return gltf_; }

    // Copies the elements' raw bytes to the end of the buffer and returns the new view's index. T
    // must therefore be tightly packed, as an array of three floats is with its 12 bytes.
    template <typename T>
    int View(const std::vector<T>& data, int target) {
        std::vector<unsigned char>& bytes = gltf_.buffers[0].data;
        while (bytes.size() % 4 != 0) bytes.push_back(0);  // every accessor starts aligned
        tinygltf::BufferView view;
        view.buffer = 0;
        // Taken after the padding: three 16-bit indices leave 6 bytes, two zeros follow, and the
        // next view starts at 8.
        view.byteOffset = bytes.size();
        view.byteLength = data.size() * sizeof(T);
        view.target = target;
        const auto* raw = reinterpret_cast<const unsigned char*>(data.data());
        bytes.insert(bytes.end(), raw, raw + view.byteLength);
        gltf_.bufferViews.push_back(view);
        return static_cast<int>(gltf_.bufferViews.size() - 1);
    }

    // Each view holds a single array, so the accessor starts at offset 0 of it. The count is in
    // elements, not in bytes or components.
    int Accessor(int view, int componentType, int type, std::size_t count) {
        tinygltf::Accessor accessor;
        accessor.bufferView = view;
        accessor.byteOffset = 0;
        accessor.componentType = componentType;
        accessor.type = type;
        accessor.count = count;
        gltf_.accessors.push_back(accessor);
        return static_cast<int>(gltf_.accessors.size() - 1);
    }

    // A vertex attribute of float rows of type (VEC2 and so on).
    template <typename T>
    int Floats(const std::vector<T>& data, int type) {
        return Accessor(View(data, kArrayBuffer), TINYGLTF_COMPONENT_TYPE_FLOAT, type, data.size());
    }

    // glTF requires the bounds of a POSITION accessor, so they are worked out here. The list must
    // not be empty, because the first position seeds both bounds; AddBatch and AddCollision return
    // before this when they have no faces.
    int Positions(const std::vector<Vec3f>& positions) {
        const int index = Floats(positions, TINYGLTF_TYPE_VEC3);
        tinygltf::Accessor& accessor = gltf_.accessors[static_cast<std::size_t>(index)];
        accessor.minValues = {positions[0][0], positions[0][1], positions[0][2]};
        accessor.maxValues = accessor.minValues;
        for (const Vec3f& p : positions) {
            for (std::size_t k = 0; k < 3; ++k) {
                accessor.minValues[k] = std::min(accessor.minValues[k], static_cast<double>(p[k]));
                accessor.maxValues[k] = std::max(accessor.maxValues[k], static_cast<double>(p[k]));
            }
        }
        return index;
    }

    // 16-bit indices while they fit (65535 stays free: it restarts strips).
    int Indices(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
        // The choice rests on the number of vertices, not of indices: 65535 vertices have 65534 as
        // their highest index and fit in 16 bits, while 65536 vertices take 32.
        if (vertexCount <= 0xFFFF) {
            std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
            return Accessor(View(narrow, kElementArrayBuffer),
                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                            narrow.size());
        }
        return Accessor(View(indices, kElementArrayBuffer), TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                        TINYGLTF_TYPE_SCALAR, indices.size());
    }

private:
    tinygltf::Model gltf_;
};

// The face-table entry and face set of each face of a primitive.
void PutFaceLists(Value::Object& extras, const std::vector<int>& faces,
                  const std::vector<int>& sets) {
    extras["faces"] = Integers(faces);
    extras["faceSets"] = Integers(sets);
}

void AddPrimitive(tinygltf::Mesh& mesh, tinygltf::Primitive primitive, Value::Object extras) {
    primitive.extras = Value(std::move(extras));
    mesh.primitives.push_back(std::move(primitive));
}

std::string Where(const ModelGroup& group, std::size_t index) {
    return "group " + std::to_string(index) + " (\"" + group.name + "\")";
}

// The vertices of a material's primitive, in the order its faces first use
// them, and the faces' corners as indices into them.
struct PrimitiveVertices {
    // The four vertex lists run in parallel: AddVertex appends to all of them or to none, and an
    // index means the same vertex in each.
    std::vector<Vec3f> positions, normals;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<Vec4f> colours;
    // Three to a face, in the order of the batch's faces, so that triangle n of the primitive is
    // face n of the batch.
    std::vector<std::uint32_t> indices;
    // Turns false at the first vertex for which no normal can be found and stays so; AddBatch then
    // leaves NORMAL out for the whole primitive.
    bool normalsUsable = true;
};

// The vertex of each (pair, position) of one batch: the exporter pairs a
// place with one position, so a list by pair finds it; a pair a file uses
// with other positions too is looked up by both.
class BatchVertexIndex {
public:
    explicit BatchVertexIndex(const ModelBatch& batch)
        : vertexOfPair_(batch.PairCount(), kNoVertex), positionOfPair_(batch.PairCount(), 0) {}

    std::uint32_t* Find(std::uint32_t pair, std::uint32_t position, bool& found) {
        std::uint32_t& first = vertexOfPair_[pair];
        if (first == kNoVertex || positionOfPair_[pair] == position) {
            found = first != kNoVertex;
            positionOfPair_[pair] = position;
            return &first;
        }
        const auto key = (static_cast<std::uint64_t>(pair) << 32) | position;
        const auto inserted = others_.emplace(key, kNoVertex);
        found = !inserted.second;
        return &inserted.first->second;
    }

private:
    std::vector<std::uint32_t> vertexOfPair_;
    std::vector<std::uint32_t> positionOfPair_;
    std::unordered_map<std::uint64_t, std::uint32_t> others_;
};

// Adds the vertex of corner k of face f of batch b; false, with the reason,
// for what glTF cannot hold.
bool AddVertex(const ModelGroup& group, std::size_t groupIndex, std::size_t b, std::size_t f,
               std::size_t k, BatchVertexIndex& index, PrimitiveVertices& out, std::string& error) {
    const ModelBatch& batch = group.batches[b];
    const std::uint32_t position = batch.corners[f][k];
    const std::uint32_t pair = batch.attributeIndices[f][k];
    bool found = false;
    std::uint32_t* vertex = index.Find(pair, position, found);
    if (!found) {
        const Vec3f& p = group.positions[position];
        if (!Finite(p.data(), 3)) {
            error = Where(group, groupIndex) + " position " + std::to_string(position) +
                    " is not a finite number, which glTF cannot hold";
            return false;
        }
        if (!Finite(batch.texcoords[pair].data(), 2)) {
            error = Where(group, groupIndex) + " batch " + std::to_string(b) + " pair " +
                    std::to_string(pair) +
                    " has a texture coordinate that is not a finite number, which glTF cannot hold";
            return false;
        }
        Vec3f normal{};
        // glTF wants unit normals; a zero one takes its face's normal.
        if (!Normalize(batch.normals[pair], normal)) {
            const Vec4f& plane = batch.planes[f];
            if (!Normalize({plane[0], plane[1], plane[2]}, normal)) out.normalsUsable = false;
        }
        const Vec4f& c = batch.colours[pair];
        *vertex = static_cast<std::uint32_t>(out.positions.size());
        out.positions.push_back(p);
        out.normals.push_back(normal);
        out.texcoords.push_back(batch.texcoords[pair]);
        out.colours.push_back({Clamp01(c[0]), Clamp01(c[1]), Clamp01(c[2]), Clamp01(c[3])});
    }
    out.indices.push_back(*vertex);
    return true;
}

bool HasMaterial(const ModelFile& model, const ModelBatch& batch) {
    return batch.material >= 0 && static_cast<std::size_t>(batch.material) < model.materials.size();
}

// The batches of one material in a group, in file order.
struct MaterialBatches {
    int material = -1;  // the glTF material
    bool withoutMaterial = false;
    std::vector<std::size_t> batches;
};

// The group's batches by material, the materials in the order their first
// batch comes; faces without a material (or with one the file lacks) take
// noMaterial.
std::vector<MaterialBatches> BatchesByMaterial(const ModelFile& model, const ModelGroup& group,
                                               int noMaterial) {
    std::vector<MaterialBatches> out;
    std::map<int, std::size_t> slot;
    for (std::size_t b = 0; b < group.batches.size(); ++b) {
        const ModelBatch& batch = group.batches[b];
        if (batch.FaceCount() == 0) continue;  // glTF has no empty primitive
        const bool known = HasMaterial(model, batch);
        const int material = known ? batch.material : noMaterial;
        const auto found = slot.emplace(material, out.size());
        if (found.second) out.push_back({material, !known, {}});
        out[found.first->second].batches.push_back(b);
    }
    return out;
}

// One primitive for the batches of one material: a vertex per (pair,
// position) a batch's faces use, the triangles in batch order. The extras
// name the batches with their face counts, and with a face table the entry
// and face set of each triangle.
bool AddMaterialPrimitive(GlbBuilder& out, const ModelGroup& group, std::size_t groupIndex,
                          const MaterialBatches& batches,
                          const std::vector<std::vector<int>>& faceOfPlace, bool rob,
                          tinygltf::Mesh& mesh, std::string& error) {
    PrimitiveVertices v;
    std::vector<int> batchNumbers, batchFaces, faces, sets;
    for (const std::size_t b : batches.batches) {
        const ModelBatch& batch = group.batches[b];
        BatchVertexIndex index(batch);
        for (std::size_t f = 0; f < batch.FaceCount(); ++f) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (!AddVertex(group, groupIndex, b, f, k, index, v, error)) return false;
            }
            if (rob) {
                const int face = faceOfPlace[b][f];
                faces.push_back(face);
                sets.push_back(face >= 0 ? group.faces[static_cast<std::size_t>(face)].faceSet
                                         : -1);
            }
        }
        batchNumbers.push_back(static_cast<int>(b));
        batchFaces.push_back(static_cast<int>(batch.FaceCount()));
    }

    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = out.Positions(v.positions);
    if (v.normalsUsable) primitive.attributes["NORMAL"] = out.Floats(v.normals, TINYGLTF_TYPE_VEC3);
    primitive.attributes["TEXCOORD_0"] = out.Floats(v.texcoords, TINYGLTF_TYPE_VEC2);
    // The colours of faces without a material are the node's wire colour;
    // kept, but not as colours that tint the grey.
    primitive.attributes[batches.withoutMaterial ? "_COLOR_0" : "COLOR_0"] =
        out.Floats(v.colours, TINYGLTF_TYPE_VEC4);
    primitive.indices = out.Indices(v.indices, v.positions.size());
    primitive.material = batches.material;
    Value::Object extras;
    extras["material"] = Value(group.batches[batches.batches[0]].material);
    extras["batches"] = Integers(batchNumbers);
    extras["batchFaceCounts"] = Integers(batchFaces);
    if (rob) PutFaceLists(extras, faces, sets);
    AddPrimitive(mesh, std::move(primitive), std::move(extras));
    return true;
}

// Gathers the collision faces of the group into one primitive, keeping only the vertices they use,
// in order of first use. Faces (7, 3, 9) and (3, 9, 4) give the positions of 7, 3, 9 and 4 and the
// indices 0 1 2 1 2 3.
bool AddCollision(GlbBuilder& out, const ModelGroup& group, std::size_t groupIndex,
                  int collisionMaterial, tinygltf::Mesh& mesh, std::string& error) {
    std::vector<std::uint32_t> vertexOf(group.collisionVertices.size(), kNoVertex);
    std::vector<Vec3f> positions;
    std::vector<std::uint32_t> indices;
    std::vector<int> faces, sets;
    for (std::size_t f = 0; f < group.faces.size(); ++f) {
        const ModelFaceEntry& face = group.faces[f];
        if (!face.IsCollision()) continue;
        for (const std::uint16_t v : face.vertices) {
            if (vertexOf[v] == kNoVertex) {
                // Only vertices of collision faces get here; a number that is not finite elsewhere
                // in the list does no harm.
                if (!Finite(group.collisionVertices[v].data(), 3)) {
                    error = Where(group, groupIndex) + " collision vertex " + std::to_string(v) +
                            " is not a finite number, which glTF cannot hold";
                    return false;
                }
                vertexOf[v] = static_cast<std::uint32_t>(positions.size());
                positions.push_back(group.collisionVertices[v]);
            }
            indices.push_back(vertexOf[v]);
        }
        // The place in the whole face table, counting the entries skipped above, so it matches the
        // face numbers in the batch extras.
        faces.push_back(static_cast<int>(f));
        sets.push_back(face.faceSet);
    }
    // Leaves the mesh without primitives, which AddCollisionNode takes to mean that no child node
    // is needed.
    if (indices.empty()) return true;
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = out.Positions(positions);
    primitive.indices = out.Indices(indices, positions.size());
    primitive.material = collisionMaterial;
    Value::Object extras;
    PutFaceLists(extras, faces, sets);
    AddPrimitive(mesh, std::move(primitive), std::move(extras));
    return true;
}

// A plain material: the files know no metal or gloss in glTF's terms.
tinygltf::Material Material(std::string name, std::vector<double> colour, bool doubleSided) {
    tinygltf::Material material;
    material.name = std::move(name);
    material.pbrMetallicRoughness.baseColorFactor = std::move(colour);
    // Has to be set, since glTF's default is fully metallic.
    material.pbrMetallicRoughness.metallicFactor = 0;
    material.pbrMetallicRoughness.roughnessFactor = 1;
    material.doubleSided = doubleSided;
    return material;
}

tinygltf::Material MaterialOf(const ModelMaterial& m) {
    // glTF limits the base colour to 0 to 1, so it is clamped here; the extras below carry the
    // diffuse values as the file has them.
    tinygltf::Material material = Material(format::Latin1ToUtf8(m.name),
                                           {Clamp01(m.diffuse[0]), Clamp01(m.diffuse[1]),
                                            Clamp01(m.diffuse[2]), Clamp01(m.diffuse[3])},
                                           m.twoSided);
    // The texture is only a name here: the file does not carry the image.
    Value::Object extras;
    if (m.HasTexture()) extras["textureName"] = Value(format::Latin1ToUtf8(m.textureName));
    extras["ambient"] = Numbers(m.ambient);
    extras["diffuse"] = Numbers(m.diffuse);
    extras["specular"] = Numbers(m.specular);
    extras["shininess"] = Number(m.shininess);
    extras["scalarProperty2"] = Number(m.scalarProperty2);
    extras["scalarProperty3"] = Number(m.scalarProperty3);
    extras["integerProperty"] = Value(m.integerProperty);
    extras["twoSided"] = Value(m.twoSided);
    material.extras = Value(std::move(extras));
    return material;
}

// Where the materials that the file has no record of went in the glTF
// model: the collision faces' and that of faces without a material; -1 for
// none.
struct AddedMaterials {
    int collision = -1;
    int none = -1;
};

// A material of the converter's own, marked in extras by mark; returns its
// index.
int AddOwnMaterial(tinygltf::Model& gltf, const char* name, std::vector<double> colour,
                   bool doubleSided, const char* mark) {
    tinygltf::Material material = Material(name, std::move(colour), doubleSided);
    Value::Object extras;
    extras[mark] = Value(true);
    material.extras = Value(std::move(extras));
    gltf.materials.push_back(std::move(material));
    return static_cast<int>(gltf.materials.size() - 1);
}

// The file's materials, then the collision faces' own when there are any,
// then a neutral grey for faces without a material when there are any.
AddedMaterials AddMaterials(tinygltf::Model& gltf, const ModelFile& model) {
    for (const ModelMaterial& m : model.materials) gltf.materials.push_back(MaterialOf(m));
    bool anyCollision = false;
    bool anyWithout = false;
    for (const ModelGroup& group : model.groups) {
        for (const ModelFaceEntry& face : group.faces)
            anyCollision = anyCollision || face.IsCollision();
        for (const ModelBatch& batch : group.batches)
            anyWithout = anyWithout || (batch.FaceCount() != 0 && !HasMaterial(model, batch));
    }
    AddedMaterials added;
    if (anyCollision)
        added.collision = AddOwnMaterial(gltf, "collision", {1, 0, 0, 1}, true, "collision");
    // glTF's default material is white, and the exported colours of such
    // faces are often black: neither shows a face that has no material.
    if (anyWithout)
        added.none = AddOwnMaterial(gltf, "no material", {0.5, 0.5, 0.5, 1}, false, "noMaterial");
    return added;
}

// The face-table entry of each batch place (ROB only), for the extras; -1
// where none links it.
std::vector<std::vector<int>> FaceOfPlace(const ModelGroup& group, bool rob) {
    // Has one entry per batch even for a QOB file, so that AddGroup can index it by batch either
    // way; there the entries stay empty.
    std::vector<std::vector<int>> faceOfPlace(group.batches.size());
    if (!rob) return faceOfPlace;
    for (std::size_t b = 0; b < group.batches.size(); ++b) {
        faceOfPlace[b].assign(group.batches[b].FaceCount(), -1);
    }
    for (std::size_t f = 0; f < group.faces.size(); ++f) {
        const ModelFaceEntry& face = group.faces[f];
        // Entries that name no batch of this group are passed over, negative numbers included.
        const bool inRange = face.batchNumber >= 0 &&
                             static_cast<std::size_t>(face.batchNumber) < faceOfPlace.size();
        if (!inRange) continue;
        auto& places = faceOfPlace[static_cast<std::size_t>(face.batchNumber)];
        // Face 5 with batch number 1 and link 2 sets place 2 of batch 1 to 5. A link past the
        // batch's faces is ignored, and if two entries name the same place, the later one stays.
        if (face.link < places.size()) places[face.link] = static_cast<int>(f);
    }
    return faceOfPlace;
}

Value FaceSetList(const ModelGroup& group) {
    Value::Array sets;
    for (const ModelFaceSet& set : group.faceSets) {
        Value::Object entry;
        entry["name"] = Value(format::Latin1ToUtf8(set.name));
        // Flags with the top bit set do not fit an int; a double holds any 32-bit value exactly,
        // so 0x80000000 is written as 2147483648.
        entry["flags"] = set.flags <= 0x7FFFFFFF ? Value(static_cast<int>(set.flags))
                                                 : Value(static_cast<double>(set.flags));
        entry["flagNames"] = FlagNames(set.flags);
        entry["faceCount"] = Value(static_cast<int>(set.faces.size()));
        sets.push_back(Value(std::move(entry)));
    }
    return Value(std::move(sets));
}

// A ROB group's collision faces as a child node of its own, so that viewers
// can hide them apart from the rendered faces.
bool AddCollisionNode(GlbBuilder& out, const ModelGroup& group, std::size_t g,
                      int collisionMaterial, tinygltf::Node& node, std::string& error) {
    tinygltf::Model& gltf = out.Gltf();
    tinygltf::Mesh collision;
    // Uses the parent's name, so node.name must be set before the call.
    collision.name = node.name + " collision";
    if (!AddCollision(out, group, g, collisionMaterial, collision, error)) return false;
    // The mesh is still local here, so a group without collision faces leaves no empty mesh
    // behind.
    if (collision.primitives.empty()) return true;
    gltf.meshes.push_back(std::move(collision));
    tinygltf::Node child;
    child.name = node.name + " collision";
    // The mesh was appended just above, so it is the last one; the child's own index is found the
    // same way below.
    child.mesh = static_cast<int>(gltf.meshes.size() - 1);
    Value::Object childExtras;
    childExtras["collision"] = Value(true);
    child.extras = Value(std::move(childExtras));
    gltf.nodes.push_back(std::move(child));
    // The parent is not in the node list yet. The link is made on the caller's copy, which
    // AddGroup appends afterwards.
    node.children.push_back(static_cast<int>(gltf.nodes.size() - 1));
    return true;
}

// Group g as a node with a mesh of a primitive per material, added after its collision
// child (if any); the node is the last one in the model.
bool AddGroup(GlbBuilder& out, const ModelFile& model, std::size_t g, int collisionMaterial,
              int noMaterial, std::string& error) {
    tinygltf::Model& gltf = out.Gltf();
    const ModelGroup& group = model.groups[g];
    const bool rob = model.kind == ModelFileKind::Rob;
    const std::vector<std::vector<int>> faceOfPlace = FaceOfPlace(group, rob);

    tinygltf::Node node;
    node.name = format::Latin1ToUtf8(group.name);
    tinygltf::Mesh mesh;
    mesh.name = node.name;
    for (const MaterialBatches& batches : BatchesByMaterial(model, group, noMaterial)) {
        if (!AddMaterialPrimitive(out, group, g, batches, faceOfPlace, rob, mesh, error))
            return false;
    }
    if (!mesh.primitives.empty()) {
        gltf.meshes.push_back(std::move(mesh));
        node.mesh = static_cast<int>(gltf.meshes.size() - 1);
    }

    Value::Object extras;
    extras["record"] = Value(std::string(rob ? "rob" : "qob"));
    extras["kind"] = Value(group.kind);
    extras["batchCount"] = Value(static_cast<int>(group.batches.size()));
    if (rob) {
        extras["faceSets"] = FaceSetList(group);
        if (!AddCollisionNode(out, group, g, collisionMaterial, node, error)) return false;
    }
    node.extras = Value(std::move(extras));
    gltf.nodes.push_back(std::move(node));
    return true;
}

}  // namespace

bool ModelToGlb(const ModelFile& model, std::string& glb, std::string& error) {
    GlbBuilder out;
    tinygltf::Model& gltf = out.Gltf();
    const AddedMaterials added = AddMaterials(gltf, model);
    tinygltf::Scene scene;
    scene.name = "model";
    for (std::size_t g = 0; g < model.groups.size(); ++g) {
        if (!AddGroup(out, model, g, added.collision, added.none, error)) return false;
        scene.nodes.push_back(static_cast<int>(gltf.nodes.size() - 1));
    }
    if (gltf.buffers[0].data.empty()) gltf.buffers.clear();  // glTF has no empty buffer
    if (!scene.nodes.empty()) {
        gltf.scenes.push_back(scene);
        gltf.defaultScene = 0;
    }

    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToStream(&gltf, stream, false, true)) {
        error = "the glTF writer failed";
        return false;
    }
    glb = stream.str();
    return true;
}

}  // namespace orvend
