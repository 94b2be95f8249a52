// The JSON scene read straight from its text, without a document: the form
// the writer and the exporters give (mesh and helper objects, keys and
// numbers written plainly, materials before the node tree) costs a pass
// over the text and the scene's own records. Materials and objects of the
// other kinds are parsed into small documents for the document reader's
// walk (json_scene_materials.cpp, json_scene_objects.cpp).
//
// The read gives up on anything else: a fault of any kind, a key with an
// escape, a whole number written with a fraction or an exponent, a node
// whose object follows children of its own, materials behind the node
// tree, a number beyond the scanner's forms. The document reader then reads the
// whole text again, and takes it or says what is wrong, as it always has;
// so this read only ever has to take a subset of the texts it takes, into
// the same scene.
#include "scenereaders/json_scene_direct.h"

#include <rapidjson/document.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "scenereaders/json_number_arrays.h"
#include "scenereaders/json_scene_reader.h"
#include "scenereaders/json_text.h"

namespace scenereaders::json {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Thrown where the text is not one this read takes as it stands.
struct NotPlain {};

[[noreturn]] void GiveUp() { throw NotPlain{}; }

// The index of key in names, or N.
template <std::size_t N>
std::size_t FieldOf(std::string_view key, const Names<N>& names) {
    std::size_t i = 0;
    while (i < N && names[i] != key) {
        ++i;
    }
    return i;
}

class DirectReader {
public:
    DirectReader(std::string_view text, MemoryScene& scene, SceneReader& reader, TextPages* pages)
        : at_(text.data()),
          end_(text.data() + text.size()),
          scene_(scene),
          reader_(reader),
          ahead_(text.data(), text.data() + text.size(), pages) {}

    void ReadTop();

private:
    // --- Tokens --------------------------------------------------------------

    void Space() {
        while (at_ < end_ && IsSpace(*at_)) {
            ++at_;
        }
    }

    // The next character after space; '\0' at the end, which no token
    // starts with (a NUL in the text is not taken either).
    char Peek() {
        Space();
        return at_ < end_ ? *at_ : '\0';
    }

    bool Accept(char c) {
        if (Peek() != c) {
            return false;
        }
        ++at_;
        return true;
    }

    void Expect(char c) {
        if (!Accept(c)) {
            GiveUp();
        }
    }

    // Over the characters of a string that stand for themselves: up to its
    // closing quotation mark, an escape, a control character or the end.
    void SkipPlain() {
        while (at_ < end_ && *at_ != '"' && *at_ != '\\' &&
               static_cast<unsigned char>(*at_) >= 0x20) {
            ++at_;
        }
    }

    // A string from its opening quotation mark, left behind the closing
    // one: a view of the text where it holds no escape, else decoded into
    // scratch_, valid until the next string.
    std::string_view String() {
        Expect('"');
        const char* start = at_;
        SkipPlain();
        if (at_ < end_ && *at_ == '"') {
            return std::string_view(start, static_cast<std::size_t>(at_++ - start));
        }
        scratch_.assign(start, at_);
        Decode(scratch_);
        return scratch_;
    }

    // The rest of a string with an escape, appended to out, as the parser
    // decodes it. Surrogate escapes are left to the parser.
    void Decode(std::string& out) {
        for (;;) {
            const char* start = at_;
            SkipPlain();
            out.append(start, at_);
            if (at_ >= end_ || static_cast<unsigned char>(*at_) < 0x20) {
                GiveUp();
            }
            if (*at_++ == '"') {
                return;
            }
            if (at_ >= end_) {
                GiveUp();
            }
            switch (*at_++) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': AppendCodePoint(out); break;
                default: GiveUp();
            }
        }
    }

    // The four hex digits of a \u escape, as UTF-8.
    void AppendCodePoint(std::string& out) {
        if (end_ - at_ < 4) {
            GiveUp();
        }
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *at_++;
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                GiveUp();
            }
            code = code * 16 + digit;
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            GiveUp();
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A key, written without escapes (a key with one is no key this read
    // knows), left behind its closing quotation mark.
    std::string_view Key() {
        Expect('"');
        const char* start = at_;
        SkipPlain();
        if (at_ >= end_ || *at_ != '"') {
            GiveUp();
        }
        return std::string_view(start, static_cast<std::size_t>(at_++ - start));
    }

    // A text of the host, which ends at its first NUL: one inside is a fault.
    void Text(std::string& out) {
        const std::string_view text = String();
        if (text.find('\0') != std::string_view::npos) {
            GiveUp();
        }
        out.assign(text.data(), text.size());
    }

    bool Bool() {
        const char c = Peek();
        const std::size_t left = static_cast<std::size_t>(end_ - at_);
        if (c == 't' && left >= 4 && std::memcmp(at_, "true", 4) == 0) {
            at_ += 4;
            return true;
        }
        if (c == 'f' && left >= 5 && std::memcmp(at_, "false", 5) == 0) {
            at_ += 5;
            return false;
        }
        GiveUp();
    }

    bool Null() {
        if (Peek() == 'n' && end_ - at_ >= 4 && std::memcmp(at_, "null", 4) == 0) {
            at_ += 4;
            return true;
        }
        return false;
    }

    // A whole number written plainly, from lo to hi.
    std::int64_t Integer(std::int64_t lo, std::int64_t hi) {
        Space();
        const bool minus = at_ < end_ && *at_ == '-';
        at_ += minus ? 1 : 0;
        if (at_ >= end_ || !IsDigit(*at_)) {
            GiveUp();
        }
        std::int64_t value = 0;
        if (*at_ == '0') {
            ++at_;
        } else {
            for (int digits = 0; at_ < end_ && IsDigit(*at_); ++at_) {
                if (++digits > 18) {
                    GiveUp();
                }
                value = value * 10 + (*at_ - '0');
            }
        }
        if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) {
            GiveUp();
        }
        value = minus ? -value : value;
        if (value < lo || value > hi) {
            GiveUp();
        }
        return value;
    }

    float Float() {
        double d = 0.0;
        float f = 0.0f;
        if (!ReadDouble(at_, end_, d) || !FloatOf(d, f)) {
            GiveUp();
        }
        return f;
    }

    host::Point3 Point() {
        Expect('[');
        const float x = Float();
        Expect(',');
        const float y = Float();
        Expect(',');
        const float z = Float();
        Expect(']');
        return {x, y, z};
    }

    // --- The scene -----------------------------------------------------------

    // The value from at_ through a document, for the document reader.
    void ParseHere(rapidjson::Document& document) {
        Space();
        const char* stop = ParseValue(at_, end_, document);
        if (stop == nullptr) {
            GiveUp();
        }
        at_ = stop;
    }

    void ReadMaterials() {
        ParseHere(materials_);
        reader_.ReadMaterials(materials_, json::Key(Path(), "materials"));
    }

    void ReadNodeTree();
    // A member of node behind its key, but "children".
    void ReadNodeMember(NodeField field, MemoryNode& node);
    MemoryObject* ReadObject();

    const char* at_;
    const char* end_;
    MemoryScene& scene_;
    SceneReader& reader_;
    ArraysAhead ahead_;
    std::string scratch_;
    // The materials' document: the reader's ids point into it.
    rapidjson::Document materials_;
};

void DirectReader::ReadTop() {
    Expect('{');
    std::uint32_t seen = 0;
    if (!Accept('}')) {
        do {
            const std::size_t field = FieldOf(Key(), kTopNames);
            if (field == kTopFieldCount || (seen & Bit(static_cast<int>(field))) != 0) {
                GiveUp();
            }
            seen |= Bit(static_cast<int>(field));
            Expect(':');
            switch (field) {
                case kTopFormat:
                    if (String() != "orvend-scene") {
                        GiveUp();
                    }
                    break;
                case kTopVersion: Integer(1, 1); break;
                case kTopTime:
                    scene_.time = static_cast<host::TimeValue>(Integer(INT32_MIN, INT32_MAX));
                    break;
                case kTopMaterials:
                    // The nodes name materials by id: they come first.
                    if ((seen & Bit(kTopRoot)) != 0) {
                        GiveUp();
                    }
                    ReadMaterials();
                    break;
                default: ReadNodeTree(); break;
            }
        } while (Accept(','));
        Expect('}');
    }
    Space();
    const std::uint32_t required = Bit(kTopFormat) | Bit(kTopVersion) | Bit(kTopRoot);
    if (at_ != end_ || (seen & required) != required) {
        GiveUp();
    }
}

// Depth first in text order, as the document reader makes the nodes, with
// an explicit stack of the nodes open around the one read.
void DirectReader::ReadNodeTree() {
    struct Open {
        MemoryNode* node;
        std::uint32_t seen;  // keys read, by NodeField
    };
    std::vector<Open> open;
    Expect('{');
    open.push_back({scene_.Root(), 0});
    bool first = true;  // of the innermost node's members
    for (;;) {
        Open& inner = open.back();
        if (first ? Peek() != '}' : Accept(',')) {
            first = false;
            const std::size_t field = FieldOf(Key(), kNodeNames);
            if (field == kNodeFieldCount || (inner.seen & Bit(static_cast<int>(field))) != 0) {
                GiveUp();
            }
            inner.seen |= Bit(static_cast<int>(field));
            Expect(':');
            if (field != kNodeChildren) {
                ReadNodeMember(static_cast<NodeField>(field), *inner.node);
                continue;
            }
            Expect('[');
            if (Accept(']')) {
                continue;
            }
        } else {
            // The node ends; on with its parent's children, or its members.
            Expect('}');
            open.pop_back();
            if (open.empty()) {
                return;
            }
            if (!Accept(',')) {
                Expect(']');
                continue;
            }
        }
        // A child of the innermost node.
        MemoryNode* parent = open.back().node;
        if (parent->children.size() >= static_cast<std::size_t>(INT_MAX)) {
            GiveUp();
        }
        Expect('{');
        open.push_back({scene_.AddNode(parent), 0});
        first = true;
    }
}

void DirectReader::ReadNodeMember(NodeField field, MemoryNode& node) {
    switch (field) {
        case kNodeName: Text(node.name); break;
        case kNodeTransform:
            Expect('[');
            for (int row = 0; row < 4; ++row) {
                if (row > 0) {
                    Expect(',');
                }
                node.transform.SetRow(row, Point());
            }
            Expect(']');
            break;
        case kNodeWireColor: {
            Expect('[');
            const auto r = static_cast<std::uint32_t>(Integer(0, 255));
            Expect(',');
            const auto g = static_cast<std::uint32_t>(Integer(0, 255));
            Expect(',');
            const auto b = static_cast<std::uint32_t>(Integer(0, 255));
            Expect(']');
            node.wireColour = r | (g << 8) | (b << 16);
            break;
        }
        case kNodeUserProperties: Text(node.userProperties); break;
        case kNodeMaterial:
            if (Null()) {
                node.material = nullptr;
            } else if (!reader_.FindMaterial(String(), node.material)) {
                GiveUp();
            }
            break;
        case kNodeObject:
            // The document reader makes a node's object before its children's.
            if (!node.children.empty()) {
                GiveUp();
            }
            node.object = ReadObject();
            break;
        default: GiveUp();
    }
}

// A mesh or a helper, read here; an object of any other kind, or with an
// array not in the plain form, through a document.
MemoryObject* DirectReader::ReadObject() {
    const char* start = (Space(), at_);
    Expect('{');
    enum class Kind { kUnknown, kMesh, kHelper } kind = Kind::kUnknown;
    std::uint32_t seen = 0;
    NumberArray arrays[4];  // vertices, faces, texture vertices, texture faces
    bool renderMesh = true;
    bool plain = true;
    if (Peek() != '}') {
        do {
            const std::size_t field = FieldOf(Key(), kObjectNames);
            const std::uint32_t bit = field < kObjFieldCount ? Bit(static_cast<int>(field)) : 0;
            if (bit == 0 || (seen & bit) != 0) {
                GiveUp();
            }
            seen |= bit;
            if ((bit & (Bit(kObjType) | kMeshFields)) == 0) {
                plain = false;
                break;
            }
            if (field == kObjVertices || field == kObjFaces || field == kObjTextureVertices ||
                field == kObjTextureFaces) {
                const std::size_t slot = field - kObjVertices;
                ArrayShape shape = ArrayShape::kPoints;
                ShapeOfKey(kObjectNames[field], shape);
                const char* stop = ahead_.Read(shape, at_, arrays[slot]);
                if (stop == nullptr) {
                    plain = false;
                    break;
                }
                at_ = stop;
                continue;
            }
            Expect(':');
            if (field == kObjRenderMesh) {
                renderMesh = Bool();
                continue;
            }
            const std::string_view type = String();
            if (type == "mesh") {
                kind = Kind::kMesh;
            } else if (type == "helper") {
                kind = Kind::kHelper;
            } else {
                plain = false;
                break;
            }
        } while (Accept(','));
    }
    if (!plain) {
        at_ = start;
        rapidjson::Document document;
        ParseHere(document);
        return reader_.ReadObject(document, json::Key(Path(), "object"));
    }
    Expect('}');
    if (kind == Kind::kHelper) {
        if (seen != Bit(kObjType)) {
            GiveUp();
        }
        return scene_.AddHelperObject();
    }
    NumberArray& vertices = arrays[0];
    NumberArray& faces = arrays[1];
    NumberArray& textureVertices = arrays[2];
    NumberArray& textureFaces = arrays[3];
    const bool hasTextureFaces = (seen & Bit(kObjTextureFaces)) != 0;
    if (kind != Kind::kMesh || faces.indexLimit > vertices.points.size() ||
        textureFaces.indexLimit > textureVertices.points.size() ||
        textureFaces.textureFaces.size() != (hasTextureFaces ? faces.faces.size() : 0) ||
        (!hasTextureFaces && !textureVertices.points.empty())) {
        GiveUp();
    }
    MemoryObject* object = scene_.AddMeshObject();
    host::RenderMesh& mesh = object->mesh;
    mesh.vertices = std::move(vertices.points);
    mesh.faces = std::move(faces.faces);
    mesh.textureVertices = std::move(textureVertices.points);
    mesh.textureFaces = std::move(textureFaces.textureFaces);
    object->hasRenderMesh = renderMesh;
    return object;
}

}  // namespace

std::unique_ptr<MemoryScene> ReadSceneDirectly(std::string_view text, TextPages* pages) {
    try {
        auto scene = std::make_unique<MemoryScene>();
        SceneReader reader(*scene, text, nullptr);
        DirectReader(text, *scene, reader, pages).ReadTop();
        return scene;
    } catch (const NotPlain&) {
    } catch (const SceneFault&) {
    } catch (const std::bad_alloc&) {
        // The document reader says what the text is short of, or that it is
        // short of memory too.
    }
    return nullptr;
}

}  // namespace scenereaders::json
