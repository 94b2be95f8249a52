// The OBJ reader's model of a file: what the Open Asset Import Library's OBJ
// reader would build from it, step for step, so that the scene made from it
// is the one the import route makes. Private to the scene readers.
//
// The reader takes only what it knows that importer to read the same way;
// on anything else it hands the file over to the import route (HandOver).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace scenereaders {
namespace obj {

// A construct the reader does not read as the importer does: the file goes
// the import route. what says which, for the curious (ORVEND_OBJ_READER=why).
struct HandOver {
    std::string what;
};

// A fault the importer would refuse the file for too; the reader says where.
struct Fault {
    std::string what;  // "line 7: face index 0: OBJ indices count from 1"
};

// The importer's text rules: a line ends at CR, LF, NUL or form feed; spaces
// are blanks and tabs.
inline bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0' || c == '\f'; }
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsSpaceOrLineEnd(char c) { return IsBlank(c) || IsLineEnd(c); }

// A number as the importer's own conversion reads it (to the bit: it is not
// the nearest float). Takes only a whole token of the form
// [+-]digits[.digits][e[+-]digits] (a ',' may stand for the '.', the
// integer digits may be left out after a sign); false for anything else.
bool ParseNumber(std::string_view token, float& out);

// Names longer than this do not fit the importer's strings.
constexpr std::size_t kMaxName = 1023;

enum class Primitive : std::uint8_t { kPoint, kLine, kPolygon };

// One f, l or p statement: its index lists, which need not be as long as
// each other (a corner takes the n-th entry of each list that has one).
struct Face {
    Primitive type;
    std::uint32_t line;  // where the statement is, for messages
    std::uint32_t vertexBegin, vertexCount;
    std::uint32_t uvBegin, uvCount;
    std::uint32_t normalBegin, normalCount;
};

constexpr std::uint32_t kNoMaterial = 0xFFFFFFFFu;

struct Mesh {
    std::string name;
    std::uint32_t firstFace = 0;  // faces go to the newest mesh: a range of Model::faces
    std::uint32_t faceCount = 0;
    std::uint32_t materialIndex = kNoMaterial;
    std::uint64_t uvIndices = 0;  // texture indices of its faces, all kinds
    bool hasNormals = false;
};

struct Object {
    std::string name;
    std::vector<std::uint32_t> meshes;
};

struct Material {
    std::string name;
    float ambient[3] = {0.0f, 0.0f, 0.0f};
    float diffuse[3] = {0.6f, 0.6f, 0.6f};
    float specular[3] = {0.0f, 0.0f, 0.0f};
    float shininess = 0.0f;
    std::string diffuseMap;
};

struct Model {
    std::vector<float> positions;  // x, y, z each
    std::vector<float> uvs;        // u, v, w each
    std::vector<float> normals;    // x, y, z each
    std::vector<std::uint32_t> vertexIndices, uvIndices, normalIndices;
    std::vector<Face> faces;
    std::vector<Mesh> meshes;
    std::vector<Object> objects;
    // The material library in the importer's order (its material indices);
    // the first is its default material.
    std::vector<Material> materials;
    std::map<std::string, std::uint32_t> materialByName;
    std::int64_t currentObject = -1;
    std::int64_t currentMesh = -1;
    std::int64_t currentMaterial = -1;
    std::string activeGroup;

    // The importer's steps when a statement asks for them.
    std::uint32_t AddMaterial(const std::string& name);
    void CreateMesh(const std::string& name);
    void CreateObject(const std::string& name);
    // The library index of a material name; -1 for an empty name.
    std::int64_t MaterialIndex(const std::string& name) const;
};

// Reads a material library's text into the model as the importer does
// (newmtl, Ka, Kd, Ks, Ns, map_Kd; the other statements are checked to be
// ones the importer reads without fault, and skipped). Throws HandOver.
void ReadMaterialLibrary(std::string_view text, Model& model);

}  // namespace obj
}  // namespace scenereaders
