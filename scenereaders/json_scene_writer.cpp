// The JSON scene writer: a MemoryScene back to the orvend-scene format, so
// that users can read and correct what an importer made of their file, and
// export it again with the same result.
//
// Floats are written in their shortest form that reads back, through the
// reader's 64-bit parse and narrowing, as the same 32-bit float. The node
// tree is walked with an explicit stack, and indentation stops growing past a
// fixed depth, so a deep tree costs neither stack nor quadratic output.
#include "scenereaders/scenereaders.h"
#include "scenereaders/json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace scenereaders {

namespace {

// Counted in levels of two spaces, so a line never starts with more than 64.
constexpr int kMaxIndent = 32;

// Compares bit patterns rather than values: 0.0 and -0.0 differ here although == calls them equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// True for positive zero only. A -0.0 is therefore written out and keeps its sign, and a NaN is
// not skipped as a default but reaches Float, which rejects it.
bool IsZero(float x) { return SameBits(x, 0.0f); }

// A write that cannot go on; caught in WriteJsonScene.
struct WriteFault {
    std::string where;
    std::string what;
};

// Appends the whole document to the caller's string in one pass. Methods that write members share
// a `first` flag for the object they are in, which decides on commas, and pass paths along for
// faults. A fault leaves partial text behind, which WriteJsonScene discards.
class SceneWriter {
public:
    // Both references are kept, so the scene and the string must outlive the writer.
    SceneWriter(const MemoryScene& scene, std::string& out) : scene_(scene), out_(out) {}

    void Write() {
        // Ids must exist before anything is written, because materials and nodes alike refer to
        // materials by id through ids_.
        NameMaterials();
        out_ += "{\n";
        Line(1, "\"format\": \"orvend-scene\",");
        Line(1, "\"version\": 1,");
        Indent(1);
        out_ += "\"time\": ";
        Integer(scene_.time);
        out_ += ",\n";
        WriteMaterials();
        WriteNodes();
        out_ += "}\n";
    }

private:
    // --- Output pieces -------------------------------------------------------

    void Indent(int level) {
        // Level 3 gives 6 spaces; level 40 is cut to 32 and gives 64.
        out_.append(static_cast<std::size_t>(2 * std::min(level, kMaxIndent)), ' ');
    }

    void Line(int level, const char* text) {
        Indent(level);
        out_ += text;
        out_ += '\n';
    }

    template <typename T>
    void Integer(T value) {
        // Room for any 64-bit integer: the longest takes 20 characters, sign or all digits
        // included. std::to_chars ignores the locale, so no digit grouping can creep into the
        // JSON.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    // where() names the value for an error; it is called only on failure.
    template <typename Where>
    void Float(float x, const Where& where) {
        // JSON has no notation for NaN or infinity, so this must be refused before to_chars turns
        // it into a word.
        if (!std::isfinite(x)) {
            throw WriteFault{where(), "not a finite number; the JSON scene format cannot hold it"};
        }
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
        // The shortest float text can, rarely, round differently when read as
        // a double first; the double's own shortest text never does.
        double back = 0.0;
        // Repeats what the reader will do. For 0.1f the text is "0.1", which parses to the double
        // 0.1 and narrows to the same float, so the short form stays instead of
        // 0.10000000149011612.
        std::from_chars(buffer, result.ptr, back);
        if (!SameBits(json::ClampToFloat(back), x)) {
            // Widening a float to double is exact, so this text reads back as that very double and
            // narrows to x again.
            result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(x));
        }
        out_.append(buffer, result.ptr);
    }

    template <typename Where>
    void Triple(float a, float b, float c, const Where& where) {
        out_ += '[';
        // Each component wraps the caller's path function in its own, so no path text is built
        // unless a number is refused.
        Float(a, [&] { return where() + "[0]"; });
        out_ += ", ";
        Float(b, [&] { return where() + "[1]"; });
        out_ += ", ";
        Float(c, [&] { return where() + "[2]"; });
        out_ += ']';
    }

    // Host texts end at their first NUL; the rest is written byte for byte.
    void Text(const std::string& text) {
        static const char kHex[] = "0123456789abcdef";
        out_ += '"';
        for (const char c : text) {
            // Plain char may be signed. Without this cast the bytes of a multi-byte UTF-8
            // character could be negative and would be taken for control characters below.
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0) {
                break;
            }
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default:
                    if (byte < 0x20) {
                        out_ += "\\u00";
                        out_ += kHex[byte >> 4];
                        out_ += kHex[byte & 0xF];
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }

    // Starts member `key` at level, after a comma when first is false.
    void Key(int level, bool& first, const char* key) {
        // The flag belongs to the object being written, not to this call, so a caller and the
        // helpers it hands the flag to produce one unbroken member list.
        if (!first) {
            out_ += ",\n";
        }
        first = false;
        Indent(level);
        out_ += '"';
        // Copied without escaping, so key must be plain text that needs none.
        out_ += key;
        out_ += "\": ";
    }

    template <typename Where>
    void Matrix(const host::Matrix3& m, const Where& where) {
        out_ += '[';
        for (int row = 0; row < 4; ++row) {
            if (row > 0) {
                out_ += ", ";
            }
            Triple(m[row].x, m[row].y, m[row].z,
                   [&] { return where() + "[" + std::to_string(row) + "]"; });
        }
        out_ += ']';
    }

    // Compares bytes with a default-constructed matrix. A matrix that differs only in the sign of
    // a zero does not match and is written in full.
    static bool IsIdentity(const host::Matrix3& m) {
        const host::Matrix3 identity;
        return std::memcmp(&m, &identity, sizeof m) == 0;
    }

    void Colour(int level, bool& first, const char* key, const host::Colour& c,
                const std::string& where, bool always) {
        // Left out only when all three components are zero; a colour of (0, 0, 0.5) is written
        // whole.
        if (!always && IsZero(c.r) && IsZero(c.g) && IsZero(c.b)) {
            return;
        }
        Key(level, first, key);
        Triple(c.r, c.g, c.b, [&] { return where + "." + key; });
    }

    void Scalar(int level, bool& first, const char* key, float x, const std::string& where,
                bool always) {
        // With always false, a zero is skipped; -0.0 is not, since IsZero compares bits.
        if (!always && IsZero(x)) {
            return;
        }
        Key(level, first, key);
        Float(x, [&] { return where + "." + key; });
    }

    void ClassIdMember(int level, bool& first, host::ClassId id) {
        Key(level, first, "classId");
        out_ += '[';
        Integer(id.partA);
        out_ += ", ";
        Integer(id.partB);
        out_ += ']';
    }

    // --- Materials -----------------------------------------------------------

    // Ids only this file uses: the material's name where it is free, else the
    // name with "#2", "#3", ... behind it.
    void NameMaterials() {
        std::set<std::string> taken;
        for (const auto& material : scene_.Materials()) {
            // Cut at the first NUL, just as Text cuts it. Otherwise two names that differ only
            // behind a NUL would count as distinct ids and yet be printed as the same key.
            std::string base = material->name.str().substr(0, std::strlen(material->name.data()));
            if (base.empty()) {
                base = "material";
            }
            std::string id = base;
            // Three materials named "Wood" become "Wood", "Wood#2" and "Wood#3". If an earlier
            // material is itself named "Wood#2", the second "Wood" moves on to "Wood#3", as each
            // candidate is checked against all ids taken so far.
            for (int n = 2; taken.count(id) != 0; ++n) {
                id = base + "#" + std::to_string(n);
            }
            taken.insert(id);
            // Keyed by address, because nodes and multi materials refer to materials by pointer.
            ids_.emplace(material.get(), id);
        }
    }

    // Fails for a pointer to a material the scene does not own, since no key in "materials" would
    // match it. The reference returned points into ids_, which does not change after
    // NameMaterials.
    const std::string& IdOf(const MemoryMaterial* material, const std::string& where) const {
        const auto found = ids_.find(material);
        if (found == ids_.end()) {
            throw WriteFault{where, "the material is not one of this scene's"};
        }
        return found->second;
    }

    std::string MaterialPath(const std::string& id) const {
        return json::IsIdentifier(id) ? "materials." + id : "materials[\"" + id + "\"]";
    }

    void WriteMaterials() {
        if (scene_.Materials().empty()) {
            Line(1, "\"materials\": {},");
            return;
        }
        Line(1, "\"materials\": {");
        bool firstMaterial = true;
        for (const auto& owned : scene_.Materials()) {
            const MemoryMaterial& material = *owned;
            // Cannot miss: NameMaterials went through this same list.
            const std::string& id = ids_.at(&material);
            const std::string where = MaterialPath(id);
            if (!firstMaterial) {
                out_ += ",\n";
            }
            firstMaterial = false;
            Indent(2);
            Text(id);
            out_ += ": {\n";
            bool first = true;
            const bool multi = material.classId == host::kMultiMaterialClassId;
            const bool standard = material.classId == host::kStandardMaterialClassId;
            Key(3, first, "type");
            out_ += multi ? "\"multi\"" : standard ? "\"standard\"" : "\"other\"";
            // The types "multi" and "standard" each stand for one fixed class id, so only "other"
            // has to spell its id out.
            if (!multi && !standard) {
                ClassIdMember(3, first, material.classId);
            }
            Key(3, first, "name");
            Text(material.name.str());
            if (multi) {
                Key(3, first, "subMaterials");
                out_ += '[';
                for (std::size_t i = 0; i < material.subMaterials.size(); ++i) {
                    if (i > 0) {
                        out_ += ", ";
                    }
                    const MemoryMaterial* sub = material.subMaterials[i];
                    // An empty slot is kept as null so that later entries hold their positions: in
                    // [A, null, B], B stays at index 2.
                    if (sub == nullptr) {
                        out_ += "null";
                    } else {
                        Text(IdOf(sub, where + ".subMaterials[" + std::to_string(i) + "]"));
                    }
                }
                out_ += ']';
            }
            // A multi material's own colours are rarely set; the others' always
            // shown, so that a reader sees what the exporter takes.
            const bool always = !multi;
            Colour(3, first, "ambient", material.ambient, where, always);
            Colour(3, first, "diffuse", material.diffuse, where, always);
            Colour(3, first, "specular", material.specular, where, always);
            Scalar(3, first, "shininess", material.shininess, where, always);
            // These two are left out at zero for every type of material, unlike the values above.
            Scalar(3, first, "scalar2", material.scalar2, where, false);
            Scalar(3, first, "scalar3", material.scalar3, where, false);
            if (material.integerProperty != 0) {
                Key(3, first, "integerProperty");
                Integer(material.integerProperty);
            }
            // A multi material shows this only when it is true; the others show it either way.
            if (material.twoSided || always) {
                Key(3, first, "twoSided");
                out_ += material.twoSided ? "true" : "false";
            }
            if (material.map != nullptr) {
                Key(3, first, "map");
                WriteMap(*material.map, where + ".map");
            }
            out_ += '\n';
            Indent(2);
            out_ += '}';
        }
        out_ += '\n';
        Line(1, "},");
    }

    void WriteMap(const MemoryTextureMap& map, const std::string& where) {
        // Only a bitmap writes its file; any other map is identified by its class id instead.
        const bool bitmap = map.classId == host::kBitmapTextureClassId;
        out_ += "{\"type\": ";
        out_ += bitmap ? "\"bitmap\"" : "\"other\"";
        if (!bitmap) {
            out_ += ", \"classId\": [";
            Integer(map.classId.partA);
            out_ += ", ";
            Integer(map.classId.partB);
            out_ += ']';
        } else {
            out_ += ", \"file\": ";
            Text(map.file);
        }
        // Depends on the flag alone, so a transform that is set but happens to be the identity is
        // still written.
        if (map.hasTransform) {
            out_ += ", \"transform\": ";
            Matrix(map.transform, [&] { return where + ".transform"; });
        }
        out_ += '}';
    }

    // --- Nodes ---------------------------------------------------------------

    // Depth first with an explicit stack; a frame is a node whose children are
    // being written.
    void WriteNodes() {
        struct Frame {
            const MemoryNode* node;
            // Advanced before the child is pushed, so while a child is being written its index is
            // nextChild - 1. NodePath relies on this.
            std::size_t nextChild;
            int level;  // of the node's members
        };
        std::vector<Frame> stack;
        Indent(1);
        out_ += "\"root\": ";
        // The frame goes on the stack before OpenNode runs, because the paths OpenNode may need
        // are built from the stack, the new node included.
        stack.push_back({scene_.Root(), 0, 2});
        OpenNode(*scene_.Root(), 2, stack);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const std::vector<MemoryNode*>& children = top.node->children;
            if (top.nextChild < children.size()) {
                const std::size_t i = top.nextChild++;
                out_ += i == 0 ? "\n" : ",\n";
                // A child's braces stand one level inside the "children" key and its members one
                // further. The root's members are at level 2, so its children's braces are at 3
                // and their members at 4.
                const int level = top.level + 2;
                Indent(level - 1);
                const MemoryNode& child = *children[i];
                // The push may move the vector's storage and leave `top` dangling, which is why
                // level and child are worked out beforehand.
                stack.push_back({&child, 0, level});  // `top` is not used again
                OpenNode(child, level, stack);
                continue;
            }
            // Closes the bracket that OpenNode opens under the same condition; the two tests must
            // stay in step or the brackets no longer match.
            if (!children.empty()) {
                out_ += '\n';
                Indent(top.level);
                out_ += ']';
            }
            out_ += '\n';
            Indent(top.level - 1);
            out_ += '}';
            stack.pop_back();
        }
        out_ += '\n';
    }

    // The JSON path of the node on top of the stack.
    template <typename Frame>
    static std::string NodePath(const std::vector<Frame>& stack) {
        std::string path = "root";
        // Starts at 1 because the root has no index. Each step takes the index from the parent's
        // frame: with nextChild at 3 in the root and 1 in the frame above it, the path of a third
        // frame's node is root.children[2].children[0].
        for (std::size_t i = 1; i < stack.size(); ++i) {
            path += ".children[" + std::to_string(stack[i - 1].nextChild - 1) + "]";
        }
        return path;
    }

    // Writes the node's members up to its children's opening bracket.
    template <typename Frame>
    void OpenNode(const MemoryNode& node, int level, const std::vector<Frame>& stack) {
        out_ += "{\n";
        bool first = true;
        Key(level, first, "name");
        Text(node.name);
        if (!IsIdentity(node.transform)) {
            Key(level, first, "transform");
            Matrix(node.transform, [&] { return NodePath(stack) + ".transform"; });
        }
        if (node.wireColour != 0) {
            Key(level, first, "wireColor");
            out_ += '[';
            // Undoes the packing of ReadWireColour, lowest byte first: 33023 gives [255, 128, 0].
            // Bits above the third byte are not written.
            Integer(node.wireColour & 0xFF);
            out_ += ", ";
            Integer((node.wireColour >> 8) & 0xFF);
            out_ += ", ";
            Integer((node.wireColour >> 16) & 0xFF);
            out_ += ']';
        }
        // The second test catches a text that starts with a NUL, which Text would write as an
        // empty string.
        if (!node.userProperties.empty() && node.userProperties[0] != '\0') {
            Key(level, first, "userProperties");
            Text(node.userProperties);
        }
        if (node.material != nullptr) {
            Key(level, first, "material");
            Text(IdOf(node.material, NodePath(stack) + ".material"));
        }
        if (node.object != nullptr) {
            Key(level, first, "object");
            // The path is handed over as a function, so it is put together only if a number in the
            // object is refused.
            WriteObject(*node.object, level, [&] { return NodePath(stack) + ".object"; });
        }
        if (!node.children.empty()) {
            // Only the opening bracket is written here. WriteNodes adds the children one by one
            // and then closes both the array and the node.
            Key(level, first, "children");
            out_ += '[';
        }
    }

    template <typename Where>
    void WriteObject(const MemoryObject& object, int level, const Where& where) {
        // The short types "light", "mesh" and "helper" write no class id or conversion flag, so an
        // object gets one only if its class and flags are just what that type implies. A tri
        // object that does not convert to a mesh, for example, goes out as "other" with its class
        // id.
        const bool light = object.isLight && !object.convertsToTriMesh &&
                           (object.classId == host::kOmniLightClassId ||
                            object.classId == host::kTargetSpotLightClassId ||
                            object.classId == host::kDirectionalLightClassId ||
                            object.classId == host::kFreeSpotLightClassId);
        const bool mesh = object.classId == host::kTriObjectClassId && object.convertsToTriMesh;
        const bool helper =
            object.classId == host::kPointHelperClassId && !object.convertsToTriMesh;
        out_ += "{\n";
        bool first = true;
        const int inner = level + 1;
        Key(inner, first, "type");
        if (light) {
            out_ += "\"light\"";
            WriteLight(object, inner, first, where);
        } else if (mesh) {
            out_ += "\"mesh\"";
            WriteMesh(object, inner, first, where);
        } else if (helper) {
            out_ += "\"helper\"";
        } else {
            out_ += "\"other\"";
            ClassIdMember(inner, first, object.classId);
            // An "other" object that converts to a mesh carries the same mesh members as type
            // "mesh", with "triMesh" to announce them.
            if (object.convertsToTriMesh) {
                Key(inner, first, "triMesh");
                out_ += "true";
                WriteMesh(object, inner, first, where);
            }
        }
        out_ += '\n';
        Indent(level);
        out_ += '}';
    }

    template <typename Where>
    void WriteLight(const MemoryObject& object, int level, bool& first, const Where& where) {
        const host::ClassId id = object.classId;
        Key(level, first, "light");
        // The last branch takes whatever is left. That is right only because WriteObject calls
        // this for the four light classes and no others.
        out_ += id == host::kOmniLightClassId          ? "\"omni\""
                : id == host::kTargetSpotLightClassId  ? "\"targetSpot\""
                : id == host::kDirectionalLightClassId ? "\"directional\""
                                                       : "\"freeSpot\"";
        const host::LightState& s = object.light;
        Key(level, first, "color");
        Triple(s.colour.r, s.colour.g, s.colour.b, [&] { return where() + ".color"; });
        // All five are written for each kind of light, zeros included.
        const struct {
            const char* key;
            float value;
        } scalars[] = {{"intensity", s.intensity},
                       {"hotspot", s.hotspot},
                       {"falloff", s.falloff},
                       {"attenuationStart", s.attenuationStart},
                       {"attenuationEnd", s.attenuationEnd}};
        for (const auto& scalar : scalars) {
            Key(level, first, scalar.key);
            Float(scalar.value, [&] { return where() + "." + scalar.key; });
        }
        Key(level, first, "useAttenuation");
        out_ += s.useAttenuation ? "true" : "false";
    }

    template <typename Where>
    void Points(const std::vector<host::Point3>& points, int level, bool& first, const char* key,
                const Where& where) {
        Key(level, first, key);
        // An empty list is still written, as [], so the key is present either way.
        if (points.empty()) {
            out_ += "[]";
            return;
        }
        out_ += "[\n";
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i > 0) {
                out_ += ",\n";
            }
            Indent(level + 1);
            const host::Point3& p = points[i];
            // A bad y in the sixth vertex of the root's object is reported at
            // root.object.vertices[5][1].
            Triple(p.x, p.y, p.z,
                   [&] { return where() + "." + key + "[" + std::to_string(i) + "]"; });
        }
        out_ += '\n';
        Indent(level);
        out_ += ']';
    }

    template <typename Where>
    void WriteMesh(const MemoryObject& object, int level, bool& first, const Where& where) {
        const host::RenderMesh& mesh = object.mesh;
        Points(mesh.vertices, level, first, "vertices", where);
        Key(level, first, "faces");
        if (mesh.faces.empty()) {
            out_ += "[]";
        } else {
            out_ += "[\n";
            for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
                const host::MeshFace& face = mesh.faces[i];
                if (i > 0) {
                    out_ += ",\n";
                }
                Indent(level + 1);
                out_ += '[';
                Integer(face.v[0]);
                out_ += ", ";
                Integer(face.v[1]);
                out_ += ", ";
                Integer(face.v[2]);
                // The short forms where the rest is zero; the flags' lower half
                // is not the host's to hand over.
                const std::uint32_t materialId = face.MaterialId();
                // Entries are told apart by position, so a material id needs the smoothing groups
                // in front of it even when they are zero. Corners 0, 1, 2 alone give [0, 1, 2];
                // with groups 4 they give [0, 1, 2, 4]; with material 3 and no groups, [0, 1, 2,
                // 0, 3].
                if (face.smoothingGroups != 0 || materialId != 0) {
                    out_ += ", ";
                    Integer(face.smoothingGroups);
                }
                if (materialId != 0) {
                    out_ += ", ";
                    Integer(materialId);
                }
                out_ += ']';
            }
            out_ += '\n';
            Indent(level);
            out_ += ']';
        }
        // The exporter reads texture faces only with texture vertices.
        if (!mesh.textureVertices.empty()) {
            Points(mesh.textureVertices, level, first, "textureVertices", where);
            Key(level, first, "textureFaces");
            // There is no separate case for an empty list here: the brackets then hold only white
            // space, which is still valid JSON.
            out_ += "[\n";
            for (std::size_t i = 0; i < mesh.textureFaces.size(); ++i) {
                const host::TextureFace& face = mesh.textureFaces[i];
                if (i > 0) {
                    out_ += ",\n";
                }
                Indent(level + 1);
                out_ += '[';
                Integer(face.t[0]);
                out_ += ", ";
                Integer(face.t[1]);
                out_ += ", ";
                Integer(face.t[2]);
                out_ += ']';
            }
            out_ += '\n';
            Indent(level);
            out_ += ']';
        }
        // Only the false case is written; an object that has its render mesh gets no such key.
        if (!object.hasRenderMesh) {
            Key(level, first, "renderMesh");
            out_ += "false";
        }
    }

    const MemoryScene& scene_;
    std::string& out_;
    // Filled once by NameMaterials and only read after that.
    std::unordered_map<const MemoryMaterial*, std::string> ids_;
};

}  // namespace

// On success text holds the document and error is empty. On a write fault or lack of memory it is
// the other way round, with error giving the path and the reason, or just "out of memory".
bool WriteJsonScene(const MemoryScene& scene, std::string& text, std::string& error) {
    text.clear();
    error.clear();
    try {
        SceneWriter(scene, text).Write();
        return true;
    } catch (const WriteFault& fault) {
        error = fault.where + ": " + fault.what;
    } catch (const std::bad_alloc&) {
        // Building a large document in one string can exhaust memory, or exceed the string's
        // maximum length, which the next handler reports in the same words.
        error = "out of memory";
    } catch (const std::length_error&) {
        error = "out of memory";
    }
    // Reached only after a failure; drops the part already written so that no caller mistakes it
    // for a whole document.
    text.clear();
    return false;
}

}  // namespace scenereaders
