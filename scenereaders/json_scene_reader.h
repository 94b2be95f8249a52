// The parts of the JSON scene reader that its files share: the links of the
// JSON path to a value at fault, the texts of its messages, the tables of the
// keys each kind of object takes, and the reader that walks the document.
// Private to the reader (json_scene_*.cpp).
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scenereaders/json_number_arrays.h"
#include "scenereaders/json_text.h"
#include "scenereaders/scenereaders.h"

namespace scenereaders::json {

using Value = rapidjson::Value;

// --- Paths -------------------------------------------------------------------

// One link of a JSON path. Links live on the C++ stack of the code that reads
// the value; a node link refers to the reader's node records instead, so the
// path of a node deep in the tree costs nothing until it is needed.
struct Path {
    enum class Kind : std::uint8_t { kTop, kNode, kKey, kIndex };

    const Path* parent = nullptr;
    Kind kind = Kind::kTop;
    std::string_view key;
    std::size_t number = 0;  // array index or node record
};

inline Path Key(const Path& parent, std::string_view key) {
    return Path{&parent, Path::Kind::kKey, key, 0};
}

inline Path Index(const Path& parent, std::size_t index) {
    return Path{&parent, Path::Kind::kIndex, {}, index};
}

inline Path NodePath(std::size_t record) { return Path{nullptr, Path::Kind::kNode, {}, record}; }

// A read that cannot go on. Caught in ParseJsonScene; never leaves the reader.
struct SceneFault {
    std::string where;
    std::string what;
};

// --- Text for messages (json_scene_messages.cpp) -----------------------------

inline std::string Quoted(std::string_view text) { return JsonQuoted(text); }

template <typename T>
std::string NumberToText(T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The number as the file wrote it, near enough: integers exactly, others in
// their shortest round-trip form.
std::string NumberText(const Value& v);

const char* KindOf(const Value& v);

inline std::string_view StringOf(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

std::string Counted(std::size_t count, const char* singular, const char* plural);

const char* SyntaxMessage(rapidjson::ParseErrorCode code);

// "line L, column C" of a byte offset; columns count UTF-8 characters.
std::string Position(std::string_view text, std::size_t offset);

// --- Field tables ------------------------------------------------------------

template <std::size_t N>
using Names = std::array<std::string_view, N>;
template <std::size_t N>
using Slots = std::array<const Value*, N>;

template <std::size_t N>
constexpr std::uint32_t AllFields() {
    static_assert(N < 32, "field masks are 32 bits");
    return (1u << N) - 1u;
}

constexpr std::uint32_t Bit(int field) { return 1u << field; }

enum TopField { kTopFormat, kTopVersion, kTopTime, kTopMaterials, kTopRoot, kTopFieldCount };
constexpr Names<kTopFieldCount> kTopNames = {"format", "version", "time", "materials", "root"};

enum NodeField {
    kNodeName,
    kNodeTransform,
    kNodeWireColor,
    kNodeUserProperties,
    kNodeMaterial,
    kNodeObject,
    kNodeChildren,
    kNodeFieldCount
};
constexpr Names<kNodeFieldCount> kNodeNames = {
    "name", "transform", "wireColor", "userProperties", "material", "object", "children"};

enum ObjectField {
    kObjType,
    kObjVertices,
    kObjFaces,
    kObjTextureVertices,
    kObjTextureFaces,
    kObjRenderMesh,
    kObjLight,
    kObjColor,
    kObjIntensity,
    kObjHotspot,
    kObjFalloff,
    kObjAttenuationStart,
    kObjAttenuationEnd,
    kObjUseAttenuation,
    kObjClassId,
    kObjTriMesh,
    kObjFieldCount
};
constexpr Names<kObjFieldCount> kObjectNames = {
    "type",           "vertices",       "faces",   "textureVertices",
    "textureFaces",   "renderMesh",     "light",   "color",
    "intensity",      "hotspot",        "falloff", "attenuationStart",
    "attenuationEnd", "useAttenuation", "classId", "triMesh"};
constexpr std::uint32_t kMeshFields = Bit(kObjVertices) | Bit(kObjFaces) |
                                      Bit(kObjTextureVertices) | Bit(kObjTextureFaces) |
                                      Bit(kObjRenderMesh);
constexpr std::uint32_t kLightFields =
    Bit(kObjLight) | Bit(kObjColor) | Bit(kObjIntensity) | Bit(kObjHotspot) | Bit(kObjFalloff) |
    Bit(kObjAttenuationStart) | Bit(kObjAttenuationEnd) | Bit(kObjUseAttenuation);

enum MaterialField {
    kMatType,
    kMatClassId,
    kMatName,
    kMatSubMaterials,
    kMatAmbient,
    kMatDiffuse,
    kMatSpecular,
    kMatShininess,
    kMatScalar2,
    kMatScalar3,
    kMatIntegerProperty,
    kMatTwoSided,
    kMatMap,
    kMatFieldCount
};
constexpr Names<kMatFieldCount> kMaterialNames = {
    "type",      "classId", "name",    "subMaterials",    "ambient",  "diffuse", "specular",
    "shininess", "scalar2", "scalar3", "integerProperty", "twoSided", "map"};

enum MapField { kMapType, kMapClassId, kMapFile, kMapTransform, kMapFieldCount };
constexpr Names<kMapFieldCount> kMapNames = {"type", "classId", "file", "transform"};

// --- The document ------------------------------------------------------------

// Parses the JSON value that starts at `at` as the whole text is parsed
// (numbers as the reader takes them), stopping behind it; returns where it
// ends, or null where the text there is no complete value. Reads nothing
// past end.
const char* ParseValue(const char* at, const char* end, rapidjson::Document& document);

// --- The reader --------------------------------------------------------------

// Walks a parsed document into a MemoryScene. Its members are defined by
// concept: the top and the node tree (json_scene_nodes.cpp), objects and
// meshes (json_scene_objects.cpp), materials (json_scene_materials.cpp),
// values of every kind (json_scene_values.cpp) and the places of faults
// (json_scene_messages.cpp).
class SceneReader {
public:
    // With arrays, the mesh arrays read straight from text come from there:
    // the document holds an empty string for each, which points into text
    // at the array's first byte after its '['.
    SceneReader(MemoryScene& scene, std::string_view text, std::vector<NumberArray>* arrays)
        : scene_(scene), text_(text), arrays_(arrays) {}

    // Whether every array read ahead was used: one in a place the reader
    // does not read meshes from would have been read differently.
    bool TookAllArrays() const;

    void ReadTop(const Value& top);

    std::string Render(const Path& path) const;

    // For the direct read of the text (json_scene_direct.cpp), which hands
    // the reader the values it does not read itself; their paths must hold
    // no node link.
    void ReadMaterials(const Value& v, const Path& path);
    MemoryObject* ReadObject(const Value& v, const Path& path);
    // The material of the id; false for an id the materials lack.
    bool FindMaterial(std::string_view id, MemoryMaterial*& material) const;

private:
    struct NodeRecord {
        std::uint32_t parent;  // kNoParent for the root
        std::uint32_t index;   // position among the parent's children
    };
    static constexpr std::uint32_t kNoParent = UINT32_MAX;

    // --- Faults --------------------------------------------------------------

    std::string RenderNode(std::size_t record) const;
    [[noreturn]] void Fail(const Path& path, std::string message) const;
    [[noreturn]] void Expected(const Path& path, const char* what, const Value& v) const;

    // --- Shapes --------------------------------------------------------------

    void RequireObject(const Value& v, const Path& path) const;
    // The element count of an array; host counts are ints.
    std::size_t RequireArray(const Value& v, const Path& path) const;
    void RequireArrayOf(const Value& v, const Path& path, std::size_t count,
                        const char* what) const;

    // Sorts the members of obj into slots by key. Keys outside the table and
    // repeated keys are faults.
    template <std::size_t N>
    void Collect(const Value& obj, const Path& path, const Names<N>& names, Slots<N>& slots) const {
        slots.fill(nullptr);
        for (auto m = obj.MemberBegin(); m != obj.MemberEnd(); ++m) {
            const std::string_view key = StringOf(m->name);
            std::size_t i = 0;
            while (i < N && names[i] != key) {
                ++i;
            }
            if (i == N) {
                Fail(path, "unknown key " + Quoted(key));
            }
            if (slots[i] != nullptr) {
                Fail(path, "duplicate key " + Quoted(key));
            }
            slots[i] = &m->value;
        }
    }

    // Keys of the table that the value's type does not take are unknown too.
    template <std::size_t N>
    void CheckAllowed(const Slots<N>& f, const Names<N>& names, std::uint32_t allowed,
                      const Path& path, const std::string& context) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (f[i] != nullptr && (allowed & (1u << i)) == 0) {
                Fail(path, "unknown key " + Quoted(names[i]) + context);
            }
        }
    }

    // Takes the slot itself rather than the table and an index: GCC's bounds
    // analysis otherwise mixes up the tables' sizes in optimised builds.
    void Require(const Value* slot, std::string_view name, const Path& path,
                 const std::string& context = std::string()) const;

    // The required "type" of an object, material or texture map, a string.
    std::string_view ReadType(const Value* slot, const Path& path) const;

    // Reads the member `key` that slot holds into out with read; without the
    // member, out stays as it is.
    template <typename T, typename R>
    void ReadOptional(const Value* slot, const Path& path, std::string_view key, T& out,
                      R (SceneReader::*read)(const Value&, const Path&) const) const {
        if (slot != nullptr) {
            out = (this->*read)(*slot, Key(path, key));
        }
    }

    // --- Scalars -------------------------------------------------------------

    bool ReadBool(const Value& v, const Path& path) const;
    std::string ReadText(const Value& v, const Path& path) const;
    float ReadFloat(const Value& v, const Path& path) const;
    // A whole number as int64; false when it is out of that range.
    bool WholeValue(const Value& v, const Path& path, std::int64_t& out) const;
    std::int64_t ReadInteger(const Value& v, const Path& path, std::int64_t lo,
                             std::int64_t hi) const;
    std::uint32_t ReadIndex(const Value& v, const Path& path, std::size_t count, const char* what,
                            const char* singular, const char* plural) const;

    // --- Compounds -----------------------------------------------------------

    host::Point3 ReadPoint(const Value& v, const Path& path) const;
    host::Colour ReadColour(const Value& v, const Path& path) const;
    host::Matrix3 ReadMatrix(const Value& v, const Path& path) const;
    host::ClassId ReadClassId(const Value& v, const Path& path) const;
    std::uint32_t ReadWireColour(const Value& v, const Path& path) const;
    void ReadPoints(const Value& v, const Path& path, std::vector<host::Point3>& out) const;
    // The index of the material that v names, or -1 for null.
    std::int32_t LookUpMaterial(const Value& v, const Path& path) const;

    // --- Materials -----------------------------------------------------------

    void ReadMaterial(const Value& v, const Path& path, MemoryMaterial& material,
                      std::vector<std::int32_t>& slots);
    void ReadSubMaterials(const Value& subs, const Path& path, MemoryMaterial& material,
                          std::vector<std::int32_t>& slots);
    MemoryTextureMap* ReadTextureMap(const Value& v, const Path& path);
    // A multi material must not contain itself, directly or through other
    // multis; the exporter would walk such a material forever.
    void CheckMultiCycles(const Path& path,
                          const std::vector<std::vector<std::int32_t>>& slots) const;

    // --- Objects -------------------------------------------------------------

    MemoryObject* ReadOtherObject(const Slots<kObjFieldCount>& f, const Path& path,
                                  const std::string& context);
    host::ClassId ReadLightClass(const Value& v, const Path& path) const;
    void ReadLight(const Slots<kObjFieldCount>& f, const Path& path, host::LightState& light) const;
    NumberArray* ReadAhead(const Value& v, ArrayShape shape) const;
    void ReadMesh(const Slots<kObjFieldCount>& f, const Path& path, MemoryObject& object) const;
    void ReadFaces(const Value& v, const Path& path, host::RenderMesh& mesh) const;
    void ReadTextureFaces(const Value& v, const Path& path, host::RenderMesh& mesh) const;

    // --- Nodes ---------------------------------------------------------------

    void ReadNodeTree(const Value& rootValue);
    // Fills node from v; returns its children array, or null without one.
    const Value* ReadNode(const Value& v, const Path& path, MemoryNode& node);

    MemoryScene& scene_;
    std::string_view text_;
    std::vector<NumberArray>* arrays_;
    mutable std::size_t nextArray_ = 0;  // the array after the last one taken
    std::vector<NodeRecord> nodeRecords_;
    // Materials in file order, and their ids, which point into the text.
    std::vector<std::string_view> materialIds_;
    std::vector<MemoryMaterial*> materials_;
    std::unordered_map<std::string_view, std::int32_t> materialIndex_;
};

// Inline: meshes and transforms read these per number.

inline float SceneReader::ReadFloat(const Value& v, const Path& path) const {
    if (!v.IsNumber()) {
        Expected(path, "a number", v);
    }
    float out = 0.0f;
    if (!FloatOf(v.GetDouble(), out)) {
        Fail(path, NumberText(v) + " is out of the range of a 32-bit float");
    }
    return out;
}

inline host::Point3 SceneReader::ReadPoint(const Value& v, const Path& path) const {
    RequireArrayOf(v, path, 3, "3 numbers");
    return {ReadFloat(v[0], Index(path, 0)), ReadFloat(v[1], Index(path, 1)),
            ReadFloat(v[2], Index(path, 2))};
}

}  // namespace scenereaders::json
