// The geometry and structure of the page.
//
// The glTF holds the faces as plain triangle lists, three vertices a face, in
// the file's coordinates with a MAP file's placements applied: one mesh of
// the rendered faces with a primitive per material (POSITION, NORMAL,
// TEXCOORD_0, COLOR_0) and one of the collision faces (POSITION). Every
// primitive carries _FACE, the row of each vertex's face in the face table,
// an accessor of kViewFaceFields int32 a face that extras.faces names; the
// page colours its layers from those rows, so a layer is a colour attribute
// and never a mesh per face. Textures that were found ride along as buffer
// views named in extras.textures.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

#include "modeltools/render/raster.h"
#include "modeltools/render/voxel_grid.h"
#include "modeltools/viewer/view_page.h"

namespace orvend::viewer {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using render::Placement;
using render::Vec3d;

// Component type and buffer target codes as the glTF format defines them; they go into the JSON as
// plain numbers, so their values are fixed by the format.
constexpr int kFloat = 5126;
constexpr int kUnsignedByte = 5121;
constexpr int kUnsignedInt = 5125;
constexpr int kInt = 5124;
constexpr int kArrayBuffer = 34962;

// Scene mark-up names of the face-set flag bits, lowest bit first.
const char* const kFlagNames[] = {"climbable", "notcollidable", "notrendered", "notcollidable3d",
                                  "floorface", "notshownplan",  "45plusfloor", "static"};

// JSON has no spelling for NaN or the infinities, and rapidjson's writer refuses them with its
// default flags, which would leave a key without a value. Such a number is written as 0 instead.
void Number(Writer& w, double v) { w.Double(std::isfinite(v) ? v : 0.0); }

// Reads n floats from v without a length check, so the caller must pass an array of at least that
// many.
void Numbers(Writer& w, const float* v, int n) {
    w.StartArray();
    for (int i = 0; i < n; ++i) Number(w, v[i]);
    w.EndArray();
}

void Point(Writer& w, const Vec3d& p) {
    w.StartArray();
    for (const double c : p) Number(w, c);
    w.EndArray();
}

// The length is passed along with the data, so a value holding a zero byte is written whole. The
// writer escapes quotes and control characters itself.
void Text(Writer& w, const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// The cast to unsigned char matters: tolower is undefined for negative values, which a plain char
// gives for bytes above 127 where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One primitive's vertex streams as they grow.
struct Stream {
    // The streams grow in step, one vertex at a time: 3 floats here, 3 in normals, 2 in texcoords,
    // 4 bytes in colours and 1 row number in faces. A collision stream fills only positions and
    // faces.
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texcoords;
    std::vector<std::uint8_t> colours;
    std::vector<std::uint32_t> faces;
    bool textured = false;

    // Counted from faces because that stream gets exactly one value a vertex, in rendered and
    // collision streams alike.
    std::size_t VertexCount() const { return faces.size(); }
};

// Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 0.5 * 255 + 0.5 = 128, and 1 gives
// 255.5, cut to 255. The comparisons are written so that NaN fails the first one, since converting
// NaN to an integer is undefined.
std::uint8_t Channel(float v) {
    const float c = v > 0 ? (v < 1 ? v : 1) : 0;  // NaN gives 0
    return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

// One bad coordinate rejects the whole triangle, because dropping a single vertex would shift
// every later group of three in the stream.
bool FiniteCorners(const std::array<Vec3d, 3>& p) {
    for (const Vec3d& c : p) {
        if (!render::Finite(c)) return false;
    }
    return true;
}

// Cross product of the two edges leaving corner 0, so the winding decides the side: corners
// (0,0,0), (1,0,0), (0,1,0) give (0,0,1). The result is not unit length, and is zero for a
// triangle without area.
Vec3d FlatNormal(const std::array<Vec3d, 3>& p) {
    const Vec3d a{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const Vec3d b{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    return render::Cross(a, b);
}

// Appends n scaled to length 1, or fallback when n is too short or its squared length overflows.
// If the fallback is no better, three zeros go out; in each case exactly three floats are added,
// which keeps the normals in step with the positions.
void PushUnit(std::vector<float>& out, const Vec3d& n, const Vec3d& fallback) {
    double length = std::sqrt(render::Dot(n, n));
    const Vec3d& use = length > 1e-20 && std::isfinite(length) ? n : fallback;
    // Measured again because use may now be the fallback, whose length has not been tested yet.
    length = std::sqrt(render::Dot(use, use));
    for (const double c : use) {
        out.push_back(length > 1e-20 && std::isfinite(length) ? static_cast<float>(c / length)
                                                              : 0.0f);
    }
}

// The binary chunk and the JSON arrays that describe it.
class GlbBuilder {
public:
    // A buffer view over bytes, aligned to 4; returns its index.
    int View(const void* bytes, std::size_t size, bool vertexData) {
        while (bin_.size() % 4 != 0) bin_.push_back('\0');
        // The offset is taken after the padding, so it is a multiple of 4: a first view of 5 bytes
        // at offset 0 puts the next one at 8. The size is the unpadded one.
        views_.push_back({bin_.size(), size, vertexData});
        bin_.append(static_cast<const char*>(bytes), size);
        return static_cast<int>(views_.size() - 1);
    }

    // Stores the values as a view of their own and describes them. The width must be the number of
    // components that type names, 3 for VEC3, since it turns the value count into the element
    // count: 9 floats at width 3 are 3 elements. T must likewise match componentType, as the bytes
    // are copied as they lie in memory.
    template <typename T>
    int Accessor(const std::vector<T>& values, int componentType, const char* type, int width,
                 bool normalized = false, bool bounds = false) {
        const int view = View(values.data(), values.size() * sizeof(T), true);
        Accessor_ a{view, componentType, type, values.size() / static_cast<std::size_t>(width),
                    normalized};
        // Minimum and maximum are kept per component, with i % width picking the component. glTF
        // requires them for POSITION, which is why only the position streams ask for them.
        if (bounds) {
            a.min.assign(static_cast<std::size_t>(width), 0);
            a.max.assign(static_cast<std::size_t>(width), 0);
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::size_t k = i % static_cast<std::size_t>(width);
                const double v = static_cast<double>(values[i]);
                // The first element replaces the initial zeros outright; otherwise a mesh lying
                // wholly at x = 5 to 9 would report a minimum of 0.
                if (i < static_cast<std::size_t>(width) || v < a.min[k]) a.min[k] = v;
                if (i < static_cast<std::size_t>(width) || v > a.max[k]) a.max[k] = v;
            }
        }
        accessors_.push_back(a);
        return static_cast<int>(accessors_.size() - 1);
    }

    // Writes the keys into an object the caller has open. It has to run after the last View or
    // Accessor call, because anything added later would be in the binary chunk but not in the
    // JSON.
    void WriteArrays(Writer& w) const {
        w.Key("accessors");
        w.StartArray();
        for (const Accessor_& a : accessors_) {
            w.StartObject();
            w.Key("bufferView");
            w.Int(a.view);
            w.Key("componentType");
            w.Int(a.componentType);
            w.Key("count");
            w.Uint64(a.count);
            w.Key("type");
            w.String(a.type);
            if (a.normalized) {
                w.Key("normalized");
                w.Bool(true);
            }
            // Empty bounds mean that none were asked for, and the keys are left out. The numbers
            // go out without the filter in Number, so a bounded accessor needs finite values.
            if (!a.min.empty()) {
                w.Key("min");
                w.StartArray();
                for (const double v : a.min) w.Double(v);
                w.EndArray();
                w.Key("max");
                w.StartArray();
                for (const double v : a.max) w.Double(v);
                w.EndArray();
            }
            w.EndObject();
        }
        w.EndArray();
        w.Key("bufferViews");
        w.StartArray();
        for (const ViewEntry& v : views_) {
            w.StartObject();
            w.Key("buffer");
            w.Int(0);
            w.Key("byteOffset");
            w.Uint64(v.offset);
            w.Key("byteLength");
            w.Uint64(v.size);
            // The target marks vertex data only; an image view carries none.
            if (v.vertexData) {
                w.Key("target");
                w.Int(kArrayBuffer);
            }
            w.EndObject();
        }
        w.EndArray();
        w.Key("buffers");
        w.StartArray();
        w.StartObject();
        w.Key("byteLength");
        // The length with padding, so that it agrees with the chunk that GlbContainer gets from
        // PaddedBin.
        w.Uint64(PaddedBin().size());
        w.EndObject();
        w.EndArray();
    }

    // Pads a copy, so the method stays const and can be called both for the length and for the
    // bytes with the same result.
    std::string PaddedBin() const {
        std::string bin = bin_;
        while (bin.size() % 4 != 0) bin.push_back('\0');
        return bin;
    }

private:
    struct ViewEntry {
        std::size_t offset;
        std::size_t size;
        bool vertexData;
    };
    // An accessor always covers its view from the first byte with tightly packed elements, so
    // neither an offset nor a stride is kept.
    struct Accessor_ {
        int view;
        int componentType;
        const char* type;
        std::size_t count;
        bool normalized;
        std::vector<double> min{};
        std::vector<double> max{};
    };
    std::string bin_;
    std::vector<ViewEntry> views_;
    std::vector<Accessor_> accessors_;
};

// Lowest byte first whatever the machine's own order, as GLB requires: 2 becomes the bytes 2, 0,
// 0, 0.
void AppendU32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Joins the two chunks behind the GLB header. The JSON is padded here, with spaces because they
// are harmless after the closing brace; bin must arrive already padded to a multiple of 4.
std::string GlbContainer(const std::string& json, const std::string& bin) {
    std::string text = json;
    while (text.size() % 4 != 0) text.push_back(' ');
    std::string glb;
    AppendU32(glb, 0x46546C67);  // "glTF"
    AppendU32(glb, 2);
    // Total length: a 12 byte file header, then 8 bytes of length and type before each chunk. JSON
    // of 10 bytes, padded to 12, with 8 bytes of binary gives 12 + 8 + 12 + 8 + 8 = 48.
    AppendU32(glb, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
    AppendU32(glb, static_cast<std::uint32_t>(text.size()));
    AppendU32(glb, 0x4E4F534A);  // "JSON"
    glb += text;
    AppendU32(glb, static_cast<std::uint32_t>(bin.size()));
    AppendU32(glb, 0x004E4942);  // "BIN\0"
    glb += bin;
    return glb;
}

// Per batch and place, the face-table entry linking it; -1 where none does.
std::vector<std::vector<std::int32_t>> EntriesByPlace(const ModelGroup& group) {
    // The outer index is the batch within the group and the inner one the face within the batch,
    // the same pair that AddPlacement counts with b and f.
    std::vector<std::vector<std::int32_t>> entries(group.batches.size());
    for (std::size_t b = 0; b < group.batches.size(); ++b)
        entries[b].assign(group.batches[b].FaceCount(), -1);
    for (std::size_t i = 0; i < group.faces.size(); ++i) {
        const ModelFaceEntry& face = group.faces[i];
        // A negative number or one past the last batch links to nothing here and is passed over.
        if (face.batchNumber < 0 || static_cast<std::size_t>(face.batchNumber) >= entries.size())
            continue;
        auto& places = entries[static_cast<std::size_t>(face.batchNumber)];
        // When two entries link the same place, the later one stays. A link past the end of the
        // batch is ignored.
        if (face.link < places.size()) places[face.link] = static_cast<std::int32_t>(i);
    }
    return entries;
}

// A grid cell of one placement that at least one batch was assigned to, with its corners already
// moved to where the placement puts them.
struct VoxelMark {
    std::size_t placement;
    std::size_t group;
    std::array<std::int64_t, 3> cell;
    std::array<Vec3d, 8> corners;
    // Counts the faces written for the batches assigned to this cell, border-crossing ones
    // included; it stays 0 if all of them are skipped.
    std::size_t faces = 0;
};

// Everything the page's face table and streams are built from, in one walk.
class ViewBuilder {
public:
    // One stream per material and a last one for faces without a known material. Both arguments
    // are kept by reference and must outlive the builder.
    ViewBuilder(const ModelFile& model, const ViewSource& source)
        : model_(model), source_(source), streams_(model.materials.size() + 1) {}

    // The order counts: AddPlacement fills the face table, the streams and the voxel marks, and
    // only then can Glb and Structure write them out. Rows and voxel numbers mean the same in both
    // outputs because both read these shared members.
    void Build(ViewModel& view) {
        placements_ = model_.kind == ModelFileKind::Map ? render::MapPlacements(model_)
                                                        : std::vector<Placement>{};
        // QOB and ROB files have no objects to place, so each group gets one placement, unmoved.
        if (model_.kind != ModelFileKind::Map) {
            for (std::size_t g = 0; g < model_.groups.size(); ++g)
                placements_.push_back({g, false, kIdentityTransform});
        }
        for (std::size_t p = 0; p < placements_.size(); ++p) AddPlacement(p);
        view.faces = faces_;
        view.glb = Glb();
        view.structure = Structure();
    }

private:
    // Adds the faces of one placed group. A group shown by two objects comes through here twice
    // and gets separate rows, vertices and voxel marks, told apart by p.
    void AddPlacement(std::size_t p) {
        const Placement& place = placements_[p];
        const ModelGroup& group = model_.groups[place.group];
        // Laid over the group's own coordinates, before the placement, since the exporter's cells
        // belong to the group and not to the place where an object shows it.
        const render::VoxelGrid grid(group, source_.voxelSize);
        const auto entries = EntriesByPlace(group);
        for (std::size_t b = 0; b < group.batches.size(); ++b) {
            const ModelBatch& batch = group.batches[b];
            // The voxel is chosen once per batch, so a face that crosses a border carries its
            // batch's voxel and not one of its own.
            const std::int32_t voxel = VoxelIndex(p, place, grid, grid.VoxelOf(group, batch));
            // A negative or out of range material sends the batch to the last stream and is
            // recorded as -1, so that later lookups into the materials stay within bounds.
            const bool known = batch.material >= 0 &&
                               static_cast<std::size_t>(batch.material) < model_.materials.size();
            Stream& stream = streams_[known ? static_cast<std::size_t>(batch.material)
                                            : model_.materials.size()];
            for (std::size_t f = 0; f < batch.FaceCount(); ++f) {
                // A skipped face gets neither a row nor vertices, so the streams and the table
                // stay in step. The place stored below is still f, the face's position in the
                // file's batch, and can therefore have gaps.
                if (!render::VoxelGrid::Inside(group, batch.corners[f])) continue;
                std::array<Vec3d, 3> corners{};
                for (int k = 0; k < 3; ++k)
                    corners[k] = place.Point(group.positions[batch.corners[f][k]]);
                // Tested after the placement is applied, because a transform can turn finite
                // positions into non-finite ones.
                if (!FiniteCorners(corners)) continue;
                ViewFace face;
                face.placement = static_cast<std::int32_t>(p);
                face.group = static_cast<std::int32_t>(place.group);
                face.batch = static_cast<std::int32_t>(b);
                face.place = static_cast<std::int32_t>(f);
                // May be -1, and then the face has no entry to take a face set from; the test on
                // the next line keeps that value from being used as an index.
                face.entry = entries[b][f];
                if (face.entry >= 0) face.faceSet = group.faces[face.entry].faceSet;
                face.voxel = voxel;
                face.material = known ? batch.material : -1;
                if (known && model_.materials[batch.material].twoSided) face.flags |= kViewTwoSided;
                // Taken before the push, so it is the index the face is about to get. All three
                // vertices carry it.
                const std::uint32_t row = static_cast<std::uint32_t>(faces_.size());
                faces_.push_back(face);
                if (voxel >= 0) ++voxels_[static_cast<std::size_t>(voxel)].faces;
                // Computed from the placed corners, so it is already in the picture's space and
                // must not go through place.Normal.
                const Vec3d flat = FlatNormal(corners);
                for (int k = 0; k < 3; ++k) {
                    for (const double c : corners[k])
                        stream.positions.push_back(static_cast<float>(c));
                    // An index into the batch's attribute lists. Each list is checked by its own
                    // length, so a batch without colours or texture coordinates still draws: its
                    // vertices become opaque white, or get the coordinates 0, 0.
                    const std::uint16_t pair = batch.attributeIndices[f][k];
                    const bool hasPair = pair < batch.PairCount();
                    // A transformed normal need not have unit length, so it is normalised here,
                    // after the transform. A vertex without an attribute pair takes the face's
                    // flat normal.
                    PushUnit(stream.normals, hasPair ? place.Normal(batch.normals[pair]) : flat,
                             flat);
                    const bool hasUv = pair < batch.texcoords.size();
                    for (int c = 0; c < 2; ++c) {
                        const float uv = hasUv ? batch.texcoords[pair][c] : 0.0f;
                        stream.texcoords.push_back(std::isfinite(uv) ? uv : 0.0f);
                    }
                    const bool hasColour = pair < batch.colours.size();
                    for (int c = 0; c < 4; ++c)
                        stream.colours.push_back(hasColour ? Channel(batch.colours[pair][c]) : 255);
                    stream.faces.push_back(row);
                }
            }
        }
        // Collision faces come from the group's face entries and index collisionVertices, a
        // separate list from the positions used above.
        for (std::size_t i = 0; i < group.faces.size(); ++i) {
            const ModelFaceEntry& entry = group.faces[i];
            if (!entry.IsCollision()) continue;
            std::array<Vec3d, 3> corners{};
            bool inside = true;
            // All three indices are checked before any vertex is fetched, since a single bad one
            // would read past the end of the list.
            for (int k = 0; k < 3; ++k) {
                if (entry.vertices[k] >= group.collisionVertices.size()) inside = false;
            }
            if (!inside) continue;
            for (int k = 0; k < 3; ++k)
                corners[k] = place.Point(group.collisionVertices[entry.vertices[k]]);
            if (!FiniteCorners(corners)) continue;
            // Batch, place, voxel and material are not set and keep the defaults of ViewFace: a
            // collision face belongs to no batch. The flag tells its row from a rendered one.
            ViewFace face;
            face.placement = static_cast<std::int32_t>(p);
            face.group = static_cast<std::int32_t>(place.group);
            face.entry = static_cast<std::int32_t>(i);
            face.faceSet = entry.faceSet;
            face.flags = kViewCollision;
            const std::uint32_t row = static_cast<std::uint32_t>(faces_.size());
            faces_.push_back(face);
            for (int k = 0; k < 3; ++k) {
                for (const double c : corners[k])
                    collision_.positions.push_back(static_cast<float>(c));
                collision_.faces.push_back(row);
            }
        }
    }

    // Gives the number of the mark for this cell in this placement, creating it on first use.
    // Numbers are positions in voxels_, which only grows, so one handed out earlier stays valid.
    std::int32_t VoxelIndex(std::size_t p, const Placement& place, const render::VoxelGrid& grid,
                            const std::array<std::int64_t, 3>& cell) {
        // The placement is part of the key: the same cell of a group shown in two places needs two
        // marks with different corners.
        const auto key = std::make_pair(p, cell);
        const auto found = voxelIndex_.find(key);
        if (found != voxelIndex_.end()) return found->second;
        VoxelMark mark{p, place.group, cell, {}};
        for (std::size_t k = 0; k < 8; ++k) {
            Vec3f corner{};
            for (std::size_t a = 0; a < 3; ++a) {
                // Bit a of k picks the far side on axis a, the order BoxCorners uses too: corner 5
                // is binary 101, so far on x and z, near on y. With a minimum of 10 and cells of
                // 100, cell 2 runs from 10 + 2 * 100 = 210 to 310.
                const std::int64_t at = cell[a] + (((k >> a) & 1) != 0 ? 1 : 0);
                corner[a] = grid.Min()[a] + static_cast<float>(at) * grid.Cell()[a];
            }
            // The corner is built in the group's coordinates and moved afterwards, so the box
            // turns with the object. On an axis where the group has no extent the cell size is 0
            // and the box is flat.
            mark.corners[k] = place.Point(corner);
        }
        voxels_.push_back(mark);
        const std::int32_t index = static_cast<std::int32_t>(voxels_.size() - 1);
        voxelIndex_.emplace(key, index);
        return index;
    }

    // Writes the material at the same index it has in the model, so a primitive can name it by the
    // model's own number.
    void WriteMaterial(Writer& w, std::size_t m) const {
        const ModelMaterial& material = model_.materials[m];
        w.StartObject();
        Text(w, "name", material.name);
        w.Key("pbrMetallicRoughness");
        w.StartObject();
        w.Key("baseColorFactor");
        w.StartArray();
        for (int c = 0; c < 4; ++c) {
            const float v = material.diffuse[c];
            // Clamped because glTF allows factors from 0 to 1 only; NaN fails the first comparison
            // and becomes 0.
            w.Double(v > 0 ? (v < 1 ? v : 1) : 0);
        }
        w.EndArray();
        // Written out because glTF takes a missing metallicFactor as 1, which would show every
        // surface as metal.
        w.Key("metallicFactor");
        w.Double(0);
        w.EndObject();
        w.Key("doubleSided");
        w.Bool(material.twoSided);
        w.EndObject();
    }

    // Puts all binary data into the builder first, then writes the JSON that refers to it by
    // index. Only when the last view is in can the accessor and view arrays be written, near the
    // end.
    std::string Glb() {
        GlbBuilder bin;
        rapidjson::StringBuffer text;
        Writer w(text);
        w.StartObject();
        w.Key("asset");
        w.StartObject();
        Text(w, "version", "2.0");
        Text(w, "generator", "orvend view");
        w.EndObject();

        // Vertex streams first, so that the accessors' order follows the meshes.
        struct Primitive {
            int position, normal, texcoord, colour, face;
            int material;
        };
        std::vector<Primitive> rendered;
        for (std::size_t m = 0; m < streams_.size(); ++m) {
            const Stream& s = streams_[m];
            // A material no face uses gives no primitive, so positions in rendered do not match
            // material numbers; each primitive keeps its own.
            if (s.VertexCount() == 0) continue;
            Primitive p{};
            p.position = bin.Accessor(s.positions, kFloat, "VEC3", 3, false, true);
            p.normal = bin.Accessor(s.normals, kFloat, "VEC3", 3);
            p.texcoord = bin.Accessor(s.texcoords, kFloat, "VEC2", 2);
            p.colour = bin.Accessor(s.colours, kUnsignedByte, "VEC4", 4, true);
            p.face = bin.Accessor(s.faces, kUnsignedInt, "SCALAR", 1);
            // The last stream has no material behind it; -1 leaves the key out further down.
            p.material = m < model_.materials.size() ? static_cast<int>(m) : -1;
            rendered.push_back(p);
        }
        // Stays -1 without collision faces, and the collision mesh is then left out altogether.
        int collisionPosition = -1, collisionFace = -1;
        if (collision_.VertexCount() > 0) {
            collisionPosition = bin.Accessor(collision_.positions, kFloat, "VEC3", 3, false, true);
            collisionFace = bin.Accessor(collision_.faces, kUnsignedInt, "SCALAR", 1);
        }
        std::vector<std::int32_t> rows;
        rows.reserve(faces_.size() * kViewFaceFields);
        for (const ViewFace& f : faces_) {
            // This order is the layout of the face table, and the number of values here must equal
            // kViewFaceFields. Field k of face f is at f * kViewFaceFields + k, so a change to
            // either has to reach the page's reader as well.
            for (const std::int32_t v : {f.placement, f.group, f.batch, f.place, f.entry, f.faceSet,
                                         f.voxel, f.material, static_cast<std::int32_t>(f.flags)})
                rows.push_back(v);
        }
        // A scalar accessor, so its count is that of the single values and not of the faces.
        // Without faces there is no table and extras.faces is -1.
        const int faceTable = rows.empty() ? -1 : bin.Accessor(rows, kInt, "SCALAR", 1);

        struct Texture {
            std::string name, mime;
            int view;
        };
        std::vector<Texture> textures;
        for (const auto& [name, bytes] : source_.textures) {
            const std::string mime = ImageMimeType(name);
            // A file whose extension gives no known image type, or one without bytes, is not
            // embedded.
            if (mime.empty() || bytes.empty()) continue;
            textures.push_back({name, mime, bin.View(bytes.data(), bytes.size(), false)});
        }

        // Name and mesh index of what is written below. The nodes are made from this list, so it
        // must be filled in the order of the meshes array.
        std::vector<std::pair<const char*, int>> meshes;
        w.Key("meshes");
        w.StartArray();
        if (!rendered.empty()) {
            meshes.push_back({"rendered", 0});
            w.StartObject();
            Text(w, "name", "rendered");
            w.Key("primitives");
            w.StartArray();
            for (const Primitive& p : rendered) {
                w.StartObject();
                w.Key("attributes");
                w.StartObject();
                w.Key("POSITION");
                w.Int(p.position);
                w.Key("NORMAL");
                w.Int(p.normal);
                w.Key("TEXCOORD_0");
                w.Int(p.texcoord);
                w.Key("COLOR_0");
                w.Int(p.colour);
                w.Key("_FACE");
                w.Int(p.face);
                w.EndObject();
                if (p.material >= 0) {
                    w.Key("material");
                    w.Int(p.material);
                }
                w.EndObject();
            }
            w.EndArray();
            w.EndObject();
        }
        if (collisionPosition >= 0) {
            // The size is read before the push, so the collision mesh is number 1 after a rendered
            // mesh and number 0 without one.
            meshes.push_back({"collision", static_cast<int>(meshes.size())});
            w.StartObject();
            Text(w, "name", "collision");
            w.Key("primitives");
            w.StartArray();
            w.StartObject();
            w.Key("attributes");
            w.StartObject();
            w.Key("POSITION");
            w.Int(collisionPosition);
            w.Key("_FACE");
            w.Int(collisionFace);
            w.EndObject();
            w.EndObject();
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
        w.Key("nodes");
        w.StartArray();
        // One node per mesh in the same order, which is why the scene can list the nodes as 0 up
        // to the number of meshes.
        for (const auto& [name, mesh] : meshes) {
            w.StartObject();
            Text(w, "name", name);
            w.Key("mesh");
            w.Int(mesh);
            w.EndObject();
        }
        w.EndArray();
        w.Key("scene");
        w.Int(0);
        w.Key("scenes");
        w.StartArray();
        w.StartObject();
        w.Key("nodes");
        w.StartArray();
        for (std::size_t n = 0; n < meshes.size(); ++n) w.Int(static_cast<int>(n));
        w.EndArray();
        w.EndObject();
        w.EndArray();
        if (!model_.materials.empty()) {
            w.Key("materials");
            w.StartArray();
            for (std::size_t m = 0; m < model_.materials.size(); ++m) WriteMaterial(w, m);
            w.EndArray();
        }
        // Placed after the last texture view, so every index handed out above has its entry.
        bin.WriteArrays(w);
        w.Key("extras");
        w.StartObject();
        w.Key("faces");
        w.Int(faceTable);
        w.Key("faceFields");
        w.Int(kViewFaceFields);
        w.Key("textures");
        w.StartArray();
        for (const Texture& t : textures) {
            w.StartObject();
            Text(w, "name", t.name);
            Text(w, "mimeType", t.mime);
            w.Key("bufferView");
            w.Int(t.view);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
        w.EndObject();
        return GlbContainer(std::string(text.GetString(), text.GetSize()), bin.PaddedBin());
    }

    // Writes the names of the set bits, lowest first. Bits past the eight named ones appear by
    // value: flags 258 = 2 + 256 give notcollidable and bit256.
    void WriteFlags(Writer& w, std::uint32_t flags) const {
        w.StartArray();
        for (unsigned bit = 0; bit < 32; ++bit) {
            if ((flags & (1u << bit)) == 0) continue;
            const std::string name = bit < 8 ? kFlagNames[bit] : "bit" + std::to_string(1u << bit);
            w.String(name.c_str());
        }
        w.EndArray();
    }

    void WriteGroups(Writer& w) const {
        w.Key("groups");
        w.StartArray();
        // Batches are counted on through the groups, so that a batch number within a group can be
        // turned into one for the whole file: groups of 3, 2 and 4 batches start at 0, 3 and 5.
        std::uint32_t firstBatch = 0;
        for (const ModelGroup& group : model_.groups) {
            w.StartObject();
            Text(w, "name", group.name);
            w.Key("kind");
            w.Int(group.kind);
            w.Key("firstBatch");
            w.Uint(firstBatch);
            firstBatch += static_cast<std::uint32_t>(group.batches.size());
            w.Key("positions");
            w.Uint64(group.positions.size());
            w.Key("collisionVertices");
            w.Uint64(group.collisionVertices.size());
            w.Key("faceEntries");
            w.Uint64(group.faces.size());
            w.Key("batches");
            w.StartArray();
            for (const ModelBatch& batch : group.batches) {
                w.StartObject();
                w.Key("material");
                w.Int(batch.material);
                w.Key("faces");
                w.Uint64(batch.FaceCount());
                w.Key("pairs");
                w.Uint64(batch.PairCount());
                w.EndObject();
            }
            w.EndArray();
            w.Key("faceSets");
            w.StartArray();
            for (const ModelFaceSet& set : group.faceSets) {
                w.StartObject();
                Text(w, "name", set.name);
                w.Key("flags");
                w.Uint(set.flags);
                w.Key("flagNames");
                WriteFlags(w, set.flags);
                w.Key("faces");
                w.Uint64(set.faces.size());
                w.EndObject();
            }
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
    }

    // Called for MAP files only. Coordinates here are written as the file places them, in the same
    // space as the vertices in the glTF.
    void WriteMap(Writer& w) const {
        const MapContents& map = model_.map;
        w.Key("map");
        w.StartObject();
        w.Key("rooms");
        w.StartArray();
        for (const MapRoom& room : map.rooms) {
            w.StartObject();
            Text(w, "name", room.name);
            w.Key("boxes");
            w.StartArray();
            for (const MapBox& box : room.boxes) {
                w.StartArray();
                for (const Vec3d& corner : render::BoxCorners(box)) Point(w, corner);
                w.EndArray();
            }
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
        w.Key("portals");
        w.StartArray();
        for (const MapPortal& portal : map.portals) {
            w.StartObject();
            Text(w, "name", portal.name);
            w.Key("rooms");
            w.StartArray();
            w.Uint(portal.roomA);
            w.Uint(portal.roomB);
            w.EndArray();
            w.Key("points");
            w.StartArray();
            for (const Vec3f& p : portal.points) Point(w, render::ToVec3d(p));
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
        w.Key("lights");
        w.StartArray();
        for (const MapLight& light : map.lights) {
            w.StartObject();
            Text(w, "name", light.name);
            w.Key("type");
            w.Uint(light.lightType);
            w.Key("position");
            // Row 3 of the transform is its translation, so this is where the light stands.
            Point(w, render::ToVec3d(light.transform[3]));
            w.Key("colour");
            Numbers(w, light.colour.data(), 3);
            w.EndObject();
        }
        w.EndArray();
        w.Key("objects");
        w.StartArray();
        for (const MapObject& object : map.objects) {
            w.StartObject();
            Text(w, "name", object.name);
            w.Key("kind");
            w.Int(object.kind);
            Text(w, "model", object.model);
            w.Key("position");
            // An object without a place gets null rather than the origin, which would look like a
            // real position.
            if (object.placed) {
                Point(w, render::ToVec3d(object.transform[3]));
            } else {
                w.Null();
            }
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }

    // Builds the JSON that goes with the glTF: the names and counts behind the numbers in the face
    // table. The arrays keep the order those numbers index, so none may be sorted or filtered
    // here.
    std::string Structure() const {
        rapidjson::StringBuffer text;
        Writer w(text);
        w.StartObject();
        Text(w, "schema", "orvend-view");
        w.Key("schemaVersion");
        w.Int(1);
        Text(w, "title", source_.title);
        // Indexed by the numeric value of ModelFileKind, so the names must follow the order of
        // that enum, and a new kind needs a name here.
        const char* kinds[] = {"empty", "qob", "rob", "map"};
        Text(w, "kind", kinds[static_cast<int>(model_.kind)]);
        w.Key("voxelSize");
        Number(w, source_.voxelSize);
        w.Key("materials");
        w.StartArray();
        for (const ModelMaterial& material : model_.materials) {
            w.StartObject();
            Text(w, "name", material.name);
            Text(w, "texture", material.HasTexture() ? material.textureName : "");
            w.Key("textureFound");
            // Looked up by the exact name the material holds, upper and lower case included.
            w.Bool(material.HasTexture() && source_.textures.count(material.textureName) != 0);
            w.Key("textureShown");
            w.Bool(material.HasTexture() && source_.textures.count(material.textureName) != 0 &&
                   !ImageMimeType(material.textureName).empty());
            w.Key("diffuse");
            Numbers(w, material.diffuse.data(), 4);
            w.Key("twoSided");
            w.Bool(material.twoSided);
            w.EndObject();
        }
        w.EndArray();
        WriteGroups(w);
        w.Key("placements");
        w.StartArray();
        // The position in this array is the placement number of the face rows; the value is the
        // group shown there.
        for (const Placement& place : placements_) w.Uint64(place.group);
        w.EndArray();
        w.Key("voxels");
        w.StartArray();
        // Written in the order of creation, so that the voxel field of a face row indexes this
        // array.
        for (const VoxelMark& mark : voxels_) {
            w.StartObject();
            w.Key("placement");
            w.Uint64(mark.placement);
            w.Key("cell");
            w.StartArray();
            for (const std::int64_t c : mark.cell) w.Int64(c);
            w.EndArray();
            w.Key("faces");
            w.Uint64(mark.faces);
            w.Key("corners");
            w.StartArray();
            for (const Vec3d& c : mark.corners) Point(w, c);
            w.EndArray();
            w.EndObject();
        }
        w.EndArray();
        if (model_.kind == ModelFileKind::Map) WriteMap(w);
        w.EndObject();
        return std::string(text.GetString(), text.GetSize());
    }

    const ModelFile& model_;
    const ViewSource& source_;
    std::vector<Placement> placements_;
    std::vector<Stream> streams_;  // per material, the last for faces without one
    // Kept apart from the material streams because collision faces form a mesh of their own, with
    // positions and rows only.
    Stream collision_;
    std::vector<ViewFace> faces_;
    std::vector<VoxelMark> voxels_;
    // Finds the mark already made for a placement and cell; the value is an index into voxels_.
    std::map<std::pair<std::size_t, std::array<std::int64_t, 3>>, std::int32_t> voxelIndex_;
};

}  // namespace

// Goes by the text after the last dot, in any case: Wall.PNG gives image/png. A name without a
// dot, or with an extension not listed, gives an empty string, which callers take as not showable.
std::string ImageMimeType(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    const std::string ext = dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "bmp") return "image/bmp";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    return {};
}

// Names in order of first use, each once. The comparison is exact, so two spellings that differ
// only in case are both listed.
std::vector<std::string> TextureNames(const ModelFile& model) {
    std::vector<std::string> names;
    for (const ModelMaterial& material : model.materials) {
        if (material.HasTexture() &&
            std::find(names.begin(), names.end(), material.textureName) == names.end())
            names.push_back(material.textureName);
    }
    return names;
}

bool BuildViewModel(const ModelFile& model, const ViewSource& source, ViewModel& view,
                    std::string& error) {
    (void)error;  // every model ReadModelFile gives has a view
    // The builder lives only for this statement, so the references it holds to model and source
    // cannot outlast them. All three parts of the view are replaced, whatever it held before.
    ViewBuilder(model, source).Build(view);
    return true;
}

}  // namespace orvend::viewer
