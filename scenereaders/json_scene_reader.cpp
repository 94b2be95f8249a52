// The JSON scene reader: one orvend-scene file → one MemoryScene.
//
// The text is parsed once, in place, into a RapidJSON document (iteratively,
// so nesting depth costs heap, not stack), and the document is walked with
// explicit stacks. Any fault ends the read with the JSON path of the value at
// fault; paths are built only then, from small links kept on the way down.
#include "scenereaders/scenereaders.h"
#include "scenereaders/json_number_arrays.h"

#include <rapidjson/document.h>
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace scenereaders {

namespace {

using Value = rapidjson::Value;

// Numbers come as their text and are converted by NumberValue: the parser's
// own full-precision conversion reads outside its table of powers for a
// number with hundreds of zeros after the point ("0.000…01").
constexpr unsigned kParseFlags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseNumbersAsStringsFlag;

// The power of ten of the first significant digit of a number's text; only
// its sign is used, for numbers past the range of a double.
long long LeadingPowerOfTen(std::string_view text) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    const std::size_t integerStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    long long lead = 0;
    if (text[integerStart] != '0') {
        lead = static_cast<long long>(i - integerStart) - 1;
    } else if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] == '0') {
            ++j;
        }
        lead = -static_cast<long long>(j - i);
    }
    const std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t k = e + 1;
        const bool negative = k < text.size() && text[k] == '-';
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) {
            ++k;
        }
        long long exponent = 0;
        for (; k < text.size() && exponent < 1000000000; ++k) {
            exponent = exponent * 10 + (text[k] - '0');
        }
        lead += negative ? -exponent : exponent;
    }
    return lead;
}

// The value the parser's events give for a number's text, which the parser
// has checked against the JSON grammar (and found not too big): integers as
// the narrowest of its integer events, "-0" as the double it is (the parser
// would give the integer 0), the rest correctly rounded.
Value NumberValue(std::string_view text) {
    const bool minus = text[0] == '-';
    if (text.find_first_of(".eE") == std::string_view::npos) {
        std::uint64_t magnitude = 0;
        const char* digits = text.data() + (minus ? 1 : 0);
        if (std::from_chars(digits, text.data() + text.size(), magnitude).ec == std::errc()) {
            if (!minus) {
                return magnitude <= UINT32_MAX ? Value(static_cast<unsigned>(magnitude)) : Value(magnitude);
            }
            if (magnitude == 0) {
                return Value(-0.0);
            }
            if (magnitude <= 0x80000000u) {
                return Value(static_cast<int>(-static_cast<std::int64_t>(magnitude)));
            }
            if (magnitude <= 0x8000000000000000u) {
                return Value(static_cast<std::int64_t>(~magnitude + 1));
            }
        }
    }
    double d = 0.0;
    if (std::from_chars(text.data(), text.data() + text.size(), d).ec == std::errc::result_out_of_range) {
        d = LeadingPowerOfTen(text) >= 0 ? HUGE_VAL : 0.0;
        d = minus ? -d : d;
    }
    return Value(d);
}

// Halfway between FLT_MAX and the next power of two: from here on, rounding
// to float gives infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Passes the parser's events on to the document, but gives "-0" as the
// double it is: the parser reports it as the integer 0 (its only call of
// Int with 0), and a float field would lose the sign.
class SignedZeroKeeper {
public:
    explicit SignedZeroKeeper(rapidjson::Document& document) : d_(document) {}

    bool Null() { return d_.Null(); }
    bool Bool(bool b) { return d_.Bool(b); }
    bool Int(int i) { return i == 0 ? d_.Double(-0.0) : d_.Int(i); }
    bool Uint(unsigned i) { return d_.Uint(i); }
    bool Int64(std::int64_t i) { return d_.Int64(i); }
    bool Uint64(std::uint64_t i) { return d_.Uint64(i); }
    bool Double(double x) { return d_.Double(x); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        Value number = NumberValue(std::string_view(text, length));
        if (number.IsDouble()) {
            return d_.Double(number.GetDouble());
        }
        if (number.IsInt()) {
            return d_.Int(number.GetInt());
        }
        if (number.IsUint()) {
            return d_.Uint(number.GetUint());
        }
        return number.IsInt64() ? d_.Int64(number.GetInt64()) : d_.Uint64(number.GetUint64());
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return d_.String(text, length, copy);
    }
    bool StartObject() { return d_.StartObject(); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return d_.Key(text, length, copy); }
    bool EndObject(rapidjson::SizeType count) { return d_.EndObject(count); }
    bool StartArray() { return d_.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return d_.EndArray(count); }

private:
    rapidjson::Document& d_;
};

// Parses a NUL-terminated text in place into a document (Document::Populate).
struct InPlaceParse {
    char* text;
    rapidjson::ParseResult result;

    bool operator()(rapidjson::Document& document) {
        SignedZeroKeeper handler(document);
        rapidjson::InsituStringStream stream(text);
        rapidjson::Reader reader;
        result = reader.Parse<kParseFlags | rapidjson::kParseInsituFlag>(stream, handler);
        return !result.IsError();
    }
};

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

Path Key(const Path& parent, std::string_view key) {
    return Path{&parent, Path::Kind::kKey, key, 0};
}

Path Index(const Path& parent, std::size_t index) {
    return Path{&parent, Path::Kind::kIndex, {}, index};
}

Path NodePath(std::size_t record) { return Path{nullptr, Path::Kind::kNode, {}, record}; }

// A read that cannot go on. Caught in ParseJsonScene; never leaves this file.
struct SceneFault {
    std::string where;
    std::string what;
};

// --- Text for messages -------------------------------------------------------

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

bool IsIdentifier(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}

template <typename T>
std::string NumberToText(T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The number as the file wrote it, near enough: integers exactly, others in
// their shortest round-trip form.
std::string NumberText(const Value& v) {
    if (v.IsInt64()) {
        return NumberToText(v.GetInt64());
    }
    if (v.IsUint64()) {
        return NumberToText(v.GetUint64());
    }
    return NumberToText(v.GetDouble());
}

const char* KindOf(const Value& v) {
    switch (v.GetType()) {
        case rapidjson::kNullType: return "null";
        case rapidjson::kFalseType:
        case rapidjson::kTrueType: return "a boolean";
        case rapidjson::kObjectType: return "an object";
        case rapidjson::kArrayType: return "an array";
        case rapidjson::kStringType: return "a string";
        case rapidjson::kNumberType: return "a number";
    }
    return "a value";
}

std::string_view StringOf(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

std::string Counted(std::size_t count, const char* singular, const char* plural) {
    return NumberToText(count) + " " + (count == 1 ? singular : plural);
}

const char* SyntaxMessage(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty: return "no JSON value in the text";
        case rapidjson::kParseErrorDocumentRootNotSingular: return "more text after the top-level value";
        case rapidjson::kParseErrorValueInvalid: return "invalid value";
        case rapidjson::kParseErrorObjectMissName: return "expected a key in double quotes";
        case rapidjson::kParseErrorObjectMissColon: return "expected ':' after the key";
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
            return "expected ',' or '}' after an object member";
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return "expected ',' or ']' after an array element";
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return "invalid hex digits in a \\u escape";
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return "invalid surrogate pair in a \\u escape";
        // The parser gives this one for raw control characters too.
        case rapidjson::kParseErrorStringEscapeInvalid:
            return "invalid escape or control character in a string";
        case rapidjson::kParseErrorStringMissQuotationMark:
            return "string without its closing quotation mark";
        case rapidjson::kParseErrorStringInvalidEncoding: return "invalid character in a string";
        case rapidjson::kParseErrorNumberTooBig: return "number too big for a 64-bit float";
        case rapidjson::kParseErrorNumberMissFraction: return "expected digits after the decimal point";
        case rapidjson::kParseErrorNumberMissExponent: return "expected digits in the exponent";
        default: return "syntax error";
    }
}

// "line L, column C" of a byte offset; columns count UTF-8 characters.
std::string Position(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + NumberToText(line) + ", column " + NumberToText(column);
}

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
    kNodeName, kNodeTransform, kNodeWireColor, kNodeUserProperties, kNodeMaterial, kNodeObject,
    kNodeChildren, kNodeFieldCount
};
constexpr Names<kNodeFieldCount> kNodeNames = {"name", "transform", "wireColor", "userProperties",
                                               "material", "object", "children"};

enum ObjectField {
    kObjType, kObjVertices, kObjFaces, kObjTextureVertices, kObjTextureFaces, kObjRenderMesh,
    kObjLight, kObjColor, kObjIntensity, kObjHotspot, kObjFalloff, kObjAttenuationStart,
    kObjAttenuationEnd, kObjUseAttenuation, kObjClassId, kObjTriMesh, kObjFieldCount
};
constexpr Names<kObjFieldCount> kObjectNames = {
    "type", "vertices", "faces", "textureVertices", "textureFaces", "renderMesh", "light", "color",
    "intensity", "hotspot", "falloff", "attenuationStart", "attenuationEnd", "useAttenuation",
    "classId", "triMesh"};
constexpr std::uint32_t kMeshFields = Bit(kObjVertices) | Bit(kObjFaces) | Bit(kObjTextureVertices) |
                                      Bit(kObjTextureFaces) | Bit(kObjRenderMesh);
constexpr std::uint32_t kLightFields = Bit(kObjLight) | Bit(kObjColor) | Bit(kObjIntensity) |
                                       Bit(kObjHotspot) | Bit(kObjFalloff) |
                                       Bit(kObjAttenuationStart) | Bit(kObjAttenuationEnd) |
                                       Bit(kObjUseAttenuation);

enum MaterialField {
    kMatType, kMatClassId, kMatName, kMatSubMaterials, kMatAmbient, kMatDiffuse, kMatSpecular,
    kMatShininess, kMatScalar2, kMatScalar3, kMatIntegerProperty, kMatTwoSided, kMatMap,
    kMatFieldCount
};
constexpr Names<kMatFieldCount> kMaterialNames = {
    "type", "classId", "name", "subMaterials", "ambient", "diffuse", "specular", "shininess",
    "scalar2", "scalar3", "integerProperty", "twoSided", "map"};

enum MapField { kMapType, kMapClassId, kMapFile, kMapTransform, kMapFieldCount };
constexpr Names<kMapFieldCount> kMapNames = {"type", "classId", "file", "transform"};

// --- The reader --------------------------------------------------------------

class SceneReader {
public:
    // With arrays, values that TakeNumberArrays replaced come from there.
    SceneReader(MemoryScene& scene, const char* text, std::vector<json::NumberArray>* arrays)
        : scene_(scene), text_(text), arrays_(arrays) {}

    // Whether every array read ahead was used: one in a place the reader
    // does not read meshes from would have been read differently.
    bool TookAllArrays() const {
        for (const json::NumberArray& array : *arrays_) {
            if (!array.taken) {
                return false;
            }
        }
        return true;
    }

    void ReadTop(const Value& top) {
        const Path path;
        RequireObject(top, path);
        // Format and version before anything else: for another kind of file,
        // nothing else we could say would help.
        const auto format = top.FindMember("format");
        if (format == top.MemberEnd()) {
            Fail(path, "missing required key \"format\"");
        }
        if (!format->value.IsString() || StringOf(format->value) != "orvend-scene") {
            Fail(Key(path, "format"), "expected \"orvend-scene\", found " +
                                          (format->value.IsString() ? Quoted(StringOf(format->value))
                                                                    : std::string(KindOf(format->value))));
        }
        const auto version = top.FindMember("version");
        if (version == top.MemberEnd()) {
            Fail(path, "missing required key \"version\"");
        }
        const Path versionPath = Key(path, "version");
        std::int64_t number = 0;
        if (!WholeValue(version->value, versionPath, number) || number != 1) {
            Fail(versionPath,
                 "unsupported version " + NumberText(version->value) + " (this reader reads version 1)");
        }
        Slots<kTopFieldCount> f;
        Collect(top, path, kTopNames, f);
        Require(f[kTopRoot], kTopNames[kTopRoot], path);
        if (f[kTopTime]) {
            scene_.time = static_cast<host::TimeValue>(
                ReadInteger(*f[kTopTime], Key(path, "time"), INT32_MIN, INT32_MAX));
        }
        if (f[kTopMaterials]) {
            ReadMaterials(*f[kTopMaterials], Key(path, "materials"));
        }
        ReadNodeTree(*f[kTopRoot]);
    }

    std::string Render(const Path& path) const {
        std::vector<const Path*> links;
        for (const Path* p = &path; p != nullptr; p = p->parent) {
            links.push_back(p);
        }
        std::string out;
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            const Path& link = **it;
            switch (link.kind) {
                case Path::Kind::kTop: break;
                case Path::Kind::kNode: out += RenderNode(link.number); break;
                case Path::Kind::kKey:
                    if (!IsIdentifier(link.key)) {
                        out += '[';
                        out += Quoted(link.key);
                        out += ']';
                    } else {
                        if (!out.empty()) {
                            out += '.';
                        }
                        out += link.key;
                    }
                    break;
                case Path::Kind::kIndex:
                    out += '[';
                    out += NumberToText(link.number);
                    out += ']';
                    break;
            }
        }
        return out.empty() ? std::string("(top level)") : out;
    }

private:
    struct NodeRecord {
        std::uint32_t parent;  // kNoParent for the root
        std::uint32_t index;   // position among the parent's children
    };
    static constexpr std::uint32_t kNoParent = UINT32_MAX;

    std::string RenderNode(std::size_t record) const {
        std::vector<std::uint32_t> indices;
        for (std::uint32_t r = static_cast<std::uint32_t>(record); nodeRecords_[r].parent != kNoParent;
             r = nodeRecords_[r].parent) {
            indices.push_back(nodeRecords_[r].index);
        }
        std::string out = "root";
        for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
            out += ".children[";
            out += NumberToText(*it);
            out += ']';
        }
        return out;
    }

    [[noreturn]] void Fail(const Path& path, std::string message) const {
        throw SceneFault{Render(path), std::move(message)};
    }

    [[noreturn]] void Expected(const Path& path, const char* what, const Value& v) const {
        Fail(path, std::string("expected ") + what + ", found " + KindOf(v));
    }

    // --- Shapes --------------------------------------------------------------

    void RequireObject(const Value& v, const Path& path) const {
        if (!v.IsObject()) {
            Expected(path, "an object", v);
        }
    }

    // The element count of an array; host counts are ints.
    std::size_t RequireArray(const Value& v, const Path& path) const {
        if (!v.IsArray()) {
            Expected(path, "an array", v);
        }
        if (v.Size() > static_cast<unsigned>(INT_MAX)) {
            Fail(path, "too many entries (" + NumberToText(v.Size()) + ")");
        }
        return v.Size();
    }

    void RequireArrayOf(const Value& v, const Path& path, std::size_t count, const char* what) const {
        if (!v.IsArray()) {
            Fail(path, std::string("expected an array of ") + what + ", found " + KindOf(v));
        }
        if (v.Size() != count) {
            Fail(path, std::string("expected ") + what + ", found " + Counted(v.Size(), "entry", "entries"));
        }
    }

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
    void CheckAllowed(const Slots<N>& f, const Names<N>& names, std::uint32_t allowed, const Path& path,
                      const std::string& context) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (f[i] != nullptr && (allowed & (1u << i)) == 0) {
                Fail(path, "unknown key " + Quoted(names[i]) + context);
            }
        }
    }

    // Takes the slot itself rather than the table and an index: GCC's bounds
    // analysis otherwise mixes up the tables' sizes in optimised builds.
    void Require(const Value* slot, std::string_view name, const Path& path,
                 const std::string& context = std::string()) const {
        if (slot == nullptr) {
            Fail(path, "missing required key " + Quoted(name) + context);
        }
    }

    // --- Scalars -------------------------------------------------------------

    bool ReadBool(const Value& v, const Path& path) const {
        if (!v.IsBool()) {
            Expected(path, "true or false", v);
        }
        return v.GetBool();
    }

    std::string ReadText(const Value& v, const Path& path) const {
        if (!v.IsString()) {
            Expected(path, "a string", v);
        }
        const std::string_view text = StringOf(v);
        // Host texts end at their first NUL; one inside would cut them short.
        if (text.find('\0') != std::string_view::npos) {
            Fail(path, "the text contains a NUL character");
        }
        return std::string(text);
    }

    float ReadFloat(const Value& v, const Path& path) const {
        if (!v.IsNumber()) {
            Expected(path, "a number", v);
        }
        const double d = v.GetDouble();
        if (d >= kFloatOverflow || d <= -kFloatOverflow) {
            Fail(path, NumberText(v) + " is out of the range of a 32-bit float");
        }
        // Values that round to the largest float are clamped by hand: the
        // conversion itself is defined only inside the float range.
        if (d > static_cast<double>(FLT_MAX)) {
            return FLT_MAX;
        }
        if (d < -static_cast<double>(FLT_MAX)) {
            return -FLT_MAX;
        }
        return static_cast<float>(d);
    }

    // A whole number as int64; false when it is out of that range.
    bool WholeValue(const Value& v, const Path& path, std::int64_t& out) const {
        if (!v.IsNumber()) {
            Expected(path, "a whole number", v);
        }
        if (v.IsInt64()) {
            out = v.GetInt64();
            return true;
        }
        if (v.IsUint64()) {
            return false;
        }
        const double d = v.GetDouble();
        if (d != std::floor(d)) {
            Fail(path, "expected a whole number, found " + NumberText(v));
        }
        if (d < -0x1p63 || d >= 0x1p63) {
            return false;
        }
        out = static_cast<std::int64_t>(d);
        return true;
    }

    std::int64_t ReadInteger(const Value& v, const Path& path, std::int64_t lo, std::int64_t hi) const {
        std::int64_t x = 0;
        if (!WholeValue(v, path, x) || x < lo || x > hi) {
            Fail(path,
                 NumberText(v) + " is out of range (" + NumberToText(lo) + " to " + NumberToText(hi) + ")");
        }
        return x;
    }

    std::uint32_t ReadIndex(const Value& v, const Path& path, std::size_t count, const char* what,
                            const char* singular, const char* plural) const {
        if (v.IsUint() && v.GetUint() < count) {
            return v.GetUint();
        }
        std::int64_t x = 0;
        if (!WholeValue(v, path, x) || x < 0 || static_cast<std::uint64_t>(x) >= count) {
            Fail(path, std::string(what) + " index " + NumberText(v) + " is out of range (" +
                           Counted(count, singular, plural) + ")");
        }
        return static_cast<std::uint32_t>(x);
    }

    // --- Compounds -----------------------------------------------------------

    host::Point3 ReadPoint(const Value& v, const Path& path) const {
        RequireArrayOf(v, path, 3, "3 numbers");
        return {ReadFloat(v[0], Index(path, 0)), ReadFloat(v[1], Index(path, 1)),
                ReadFloat(v[2], Index(path, 2))};
    }

    host::Colour ReadColour(const Value& v, const Path& path) const {
        RequireArrayOf(v, path, 3, "3 numbers");
        return {ReadFloat(v[0], Index(path, 0)), ReadFloat(v[1], Index(path, 1)),
                ReadFloat(v[2], Index(path, 2))};
    }

    host::Matrix3 ReadMatrix(const Value& v, const Path& path) const {
        RequireArrayOf(v, path, 4, "4 rows");
        host::Matrix3 m;
        for (rapidjson::SizeType row = 0; row < 4; ++row) {
            m.SetRow(static_cast<int>(row), ReadPoint(v[row], Index(path, row)));
        }
        return m;
    }

    host::ClassId ReadClassId(const Value& v, const Path& path) const {
        RequireArrayOf(v, path, 2, "2 whole numbers");
        return {static_cast<std::uint32_t>(ReadInteger(v[0], Index(path, 0), 0, UINT32_MAX)),
                static_cast<std::uint32_t>(ReadInteger(v[1], Index(path, 1), 0, UINT32_MAX))};
    }

    std::uint32_t ReadWireColour(const Value& v, const Path& path) const {
        RequireArrayOf(v, path, 3, "3 whole numbers");
        const auto r = static_cast<std::uint32_t>(ReadInteger(v[0], Index(path, 0), 0, 255));
        const auto g = static_cast<std::uint32_t>(ReadInteger(v[1], Index(path, 1), 0, 255));
        const auto b = static_cast<std::uint32_t>(ReadInteger(v[2], Index(path, 2), 0, 255));
        return r | (g << 8) | (b << 16);
    }

    void ReadPoints(const Value& v, const Path& path, std::vector<host::Point3>& out) const {
        const std::size_t count = RequireArray(v, path);
        out.reserve(count);
        for (rapidjson::SizeType i = 0; i < count; ++i) {
            out.push_back(ReadPoint(v[i], Index(path, i)));
        }
    }

    // The index of the material that v names, or -1 for null.
    std::int32_t LookUpMaterial(const Value& v, const Path& path) const {
        if (v.IsNull()) {
            return -1;
        }
        if (!v.IsString()) {
            Expected(path, "a material id or null", v);
        }
        const auto found = materialIndex_.find(StringOf(v));
        if (found == materialIndex_.end()) {
            Fail(path, "unknown material id " + Quoted(StringOf(v)));
        }
        return found->second;
    }

    // --- Materials -----------------------------------------------------------

    void ReadMaterials(const Value& v, const Path& path) {
        RequireObject(v, path);
        const std::size_t count = v.MemberCount();
        materialIds_.reserve(count);
        materials_.reserve(count);
        materialIndex_.reserve(count);
        // Every id first: sub-materials may name materials further down.
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
            const std::string_view id = StringOf(m->name);
            const auto index = static_cast<std::int32_t>(materials_.size());
            if (!materialIndex_.emplace(id, index).second) {
                Fail(path, "duplicate key " + Quoted(id));
            }
            materialIds_.push_back(id);
            materials_.push_back(scene_.AddMaterial(host::kStandardMaterialClassId));
        }
        // Sub-material slots by material index, -1 for an empty slot.
        std::vector<std::vector<std::int32_t>> slots(count);
        std::size_t i = 0;
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m, ++i) {
            ReadMaterial(m->value, Key(path, materialIds_[i]), *materials_[i], slots[i]);
        }
        CheckMultiCycles(path, slots);
    }

    void ReadMaterial(const Value& v, const Path& path, MemoryMaterial& material,
                      std::vector<std::int32_t>& slots) {
        RequireObject(v, path);
        Slots<kMatFieldCount> f;
        Collect(v, path, kMaterialNames, f);
        Require(f[kMatType], kMaterialNames[kMatType], path);
        const Path typePath = Key(path, "type");
        const Value& type = *f[kMatType];
        if (!type.IsString()) {
            Expected(typePath, "a string", type);
        }
        const std::string_view kind = StringOf(type);
        std::uint32_t allowed = AllFields<kMatFieldCount>() & ~Bit(kMatClassId) & ~Bit(kMatSubMaterials);
        if (kind == "standard") {
            material.classId = host::kStandardMaterialClassId;
        } else if (kind == "multi") {
            material.classId = host::kMultiMaterialClassId;
            allowed |= Bit(kMatSubMaterials);
        } else if (kind == "other") {
            allowed |= Bit(kMatClassId);
        } else {
            Fail(typePath, "unknown material type " + Quoted(kind) +
                               " (expected \"standard\", \"multi\" or \"other\")");
        }
        const std::string context = " for materials of type " + Quoted(kind);
        CheckAllowed(f, kMaterialNames, allowed, path, context);
        if (kind == "other") {
            Require(f[kMatClassId], kMaterialNames[kMatClassId], path, context);
            material.classId = ReadClassId(*f[kMatClassId], Key(path, "classId"));
        }

        if (f[kMatName]) {
            material.name = host::CStr(ReadText(*f[kMatName], Key(path, "name")));
        }
        if (f[kMatSubMaterials]) {
            const Path subPath = Key(path, "subMaterials");
            const Value& subs = *f[kMatSubMaterials];
            const std::size_t count = RequireArray(subs, subPath);
            slots.reserve(count);
            material.subMaterials.reserve(count);
            for (rapidjson::SizeType i = 0; i < count; ++i) {
                const std::int32_t sub = LookUpMaterial(subs[i], Index(subPath, i));
                slots.push_back(sub);
                material.subMaterials.push_back(sub < 0 ? nullptr
                                                        : materials_[static_cast<std::size_t>(sub)]);
            }
        }
        if (f[kMatAmbient]) {
            material.ambient = ReadColour(*f[kMatAmbient], Key(path, "ambient"));
        }
        if (f[kMatDiffuse]) {
            material.diffuse = ReadColour(*f[kMatDiffuse], Key(path, "diffuse"));
        }
        if (f[kMatSpecular]) {
            material.specular = ReadColour(*f[kMatSpecular], Key(path, "specular"));
        }
        if (f[kMatShininess]) {
            material.shininess = ReadFloat(*f[kMatShininess], Key(path, "shininess"));
        }
        if (f[kMatScalar2]) {
            material.scalar2 = ReadFloat(*f[kMatScalar2], Key(path, "scalar2"));
        }
        if (f[kMatScalar3]) {
            material.scalar3 = ReadFloat(*f[kMatScalar3], Key(path, "scalar3"));
        }
        if (f[kMatIntegerProperty]) {
            material.integerProperty = static_cast<std::int32_t>(
                ReadInteger(*f[kMatIntegerProperty], Key(path, "integerProperty"), INT32_MIN, INT32_MAX));
        }
        if (f[kMatTwoSided]) {
            material.twoSided = ReadBool(*f[kMatTwoSided], Key(path, "twoSided"));
        }
        if (f[kMatMap] && !f[kMatMap]->IsNull()) {
            material.map = ReadTextureMap(*f[kMatMap], Key(path, "map"));
        }
    }

    MemoryTextureMap* ReadTextureMap(const Value& v, const Path& path) {
        if (!v.IsObject()) {
            Expected(path, "a texture map or null", v);
        }
        Slots<kMapFieldCount> f;
        Collect(v, path, kMapNames, f);
        Require(f[kMapType], kMapNames[kMapType], path);
        const Path typePath = Key(path, "type");
        const Value& type = *f[kMapType];
        if (!type.IsString()) {
            Expected(typePath, "a string", type);
        }
        const std::string_view kind = StringOf(type);
        std::uint32_t allowed = Bit(kMapType) | Bit(kMapTransform);
        if (kind == "bitmap") {
            allowed |= Bit(kMapFile);
        } else if (kind == "other") {
            allowed |= Bit(kMapClassId);
        } else {
            Fail(typePath,
                 "unknown texture map type " + Quoted(kind) + " (expected \"bitmap\" or \"other\")");
        }
        const std::string context = " for texture maps of type " + Quoted(kind);
        CheckAllowed(f, kMapNames, allowed, path, context);

        MemoryTextureMap* map = scene_.AddTextureMap(host::kBitmapTextureClassId);
        if (kind == "other") {
            Require(f[kMapClassId], kMapNames[kMapClassId], path, context);
            map->classId = ReadClassId(*f[kMapClassId], Key(path, "classId"));
        }
        if (f[kMapFile]) {
            map->file = ReadText(*f[kMapFile], Key(path, "file"));
        }
        if (f[kMapTransform]) {
            map->transform = ReadMatrix(*f[kMapTransform], Key(path, "transform"));
            map->hasTransform = true;
        }
        return map;
    }

    // A multi material must not contain itself, directly or through other
    // multis; the exporter would walk such a material forever.
    void CheckMultiCycles(const Path& path, const std::vector<std::vector<std::int32_t>>& slots) const {
        const std::vector<std::string_view>& ids = materialIds_;
        enum : std::uint8_t { kUnseen, kOnStack, kDone };
        std::vector<std::uint8_t> state(slots.size(), kUnseen);
        struct Frame {
            std::size_t material;
            std::size_t nextSlot;
        };
        std::vector<Frame> stack;
        for (std::size_t start = 0; start < slots.size(); ++start) {
            if (state[start] != kUnseen || slots[start].empty()) {
                continue;
            }
            state[start] = kOnStack;
            stack.push_back({start, 0});
            while (!stack.empty()) {
                Frame& top = stack.back();
                if (top.nextSlot == slots[top.material].size()) {
                    state[top.material] = kDone;
                    stack.pop_back();
                    continue;
                }
                const std::size_t slot = top.nextSlot++;
                const std::int32_t sub = slots[top.material][slot];
                if (sub < 0) {
                    continue;
                }
                const auto child = static_cast<std::size_t>(sub);
                if (state[child] == kOnStack) {
                    std::string cycle;
                    bool inCycle = false;
                    for (const Frame& frame : stack) {
                        inCycle = inCycle || frame.material == child;
                        if (inCycle) {
                            cycle += Quoted(ids[frame.material]) + " -> ";
                        }
                    }
                    cycle += Quoted(ids[child]);
                    const Path materialPath = Key(path, ids[top.material]);
                    const Path subPath = Key(materialPath, "subMaterials");
                    Fail(Index(subPath, slot),
                         "multi material " + Quoted(ids[child]) + " contains itself: " + cycle);
                }
                if (state[child] == kUnseen) {
                    state[child] = kOnStack;
                    stack.push_back({child, 0});  // may move `top`; it is not used again
                }
            }
        }
    }

    // --- Objects -------------------------------------------------------------

    MemoryObject* ReadObject(const Value& v, const Path& path) {
        RequireObject(v, path);
        Slots<kObjFieldCount> f;
        Collect(v, path, kObjectNames, f);
        Require(f[kObjType], kObjectNames[kObjType], path);
        const Path typePath = Key(path, "type");
        const Value& type = *f[kObjType];
        if (!type.IsString()) {
            Expected(typePath, "a string", type);
        }
        const std::string_view kind = StringOf(type);
        const std::string context = " for objects of type " + Quoted(kind);

        MemoryObject* object = nullptr;
        if (kind == "mesh") {
            CheckAllowed(f, kObjectNames, Bit(kObjType) | kMeshFields, path, context);
            object = scene_.AddMeshObject();
            ReadMesh(f, path, *object);
        } else if (kind == "helper") {
            CheckAllowed(f, kObjectNames, Bit(kObjType), path, context);
            object = scene_.AddHelperObject();
        } else if (kind == "light") {
            CheckAllowed(f, kObjectNames, Bit(kObjType) | kLightFields, path, context);
            Require(f[kObjLight], kObjectNames[kObjLight], path, context);
            object = scene_.AddLightObject(ReadLightClass(*f[kObjLight], Key(path, "light")));
            ReadLight(f, path, object->light);
        } else if (kind == "other") {
            const bool triMesh = f[kObjTriMesh] && ReadBool(*f[kObjTriMesh], Key(path, "triMesh"));
            std::uint32_t allowed = Bit(kObjType) | Bit(kObjClassId) | Bit(kObjTriMesh);
            if (triMesh) {
                allowed |= kMeshFields;
            }
            CheckAllowed(f, kObjectNames, allowed, path,
                         triMesh ? context : context + " without \"triMesh\": true");
            Require(f[kObjClassId], kObjectNames[kObjClassId], path, context);
            object = scene_.AddObject(ReadClassId(*f[kObjClassId], Key(path, "classId")), triMesh);
            if (triMesh) {
                ReadMesh(f, path, *object);
            }
        } else {
            Fail(typePath, "unknown object type " + Quoted(kind) +
                               " (expected \"mesh\", \"helper\", \"light\" or \"other\")");
        }
        return object;
    }

    host::ClassId ReadLightClass(const Value& v, const Path& path) const {
        if (!v.IsString()) {
            Expected(path, "a string", v);
        }
        const std::string_view kind = StringOf(v);
        if (kind == "omni") {
            return host::kOmniLightClassId;
        }
        if (kind == "targetSpot") {
            return host::kTargetSpotLightClassId;
        }
        if (kind == "directional") {
            return host::kDirectionalLightClassId;
        }
        if (kind == "freeSpot") {
            return host::kFreeSpotLightClassId;
        }
        Fail(path, "unknown light " + Quoted(kind) +
                       " (expected \"omni\", \"targetSpot\", \"directional\" or \"freeSpot\")");
    }

    void ReadLight(const Slots<kObjFieldCount>& f, const Path& path, host::LightState& light) const {
        if (f[kObjColor]) {
            light.colour = ReadColour(*f[kObjColor], Key(path, "color"));
        }
        const struct {
            ObjectField field;
            float host::LightState::*value;
        } scalars[] = {{kObjIntensity, &host::LightState::intensity},
                       {kObjHotspot, &host::LightState::hotspot},
                       {kObjFalloff, &host::LightState::falloff},
                       {kObjAttenuationStart, &host::LightState::attenuationStart},
                       {kObjAttenuationEnd, &host::LightState::attenuationEnd}};
        for (const auto& s : scalars) {
            if (f[s.field]) {
                light.*s.value = ReadFloat(*f[s.field], Key(path, kObjectNames[s.field]));
            }
        }
        if (f[kObjUseAttenuation]) {
            light.useAttenuation = ReadBool(*f[kObjUseAttenuation], Key(path, "useAttenuation"));
        }
    }

    // The array read ahead for v, or null. Read ahead, an array only lacks the
    // checks against the mesh; where one fails, the caller fails with no
    // message, and the text is read again without reading ahead.
    json::NumberArray* ReadAhead(const Value& v, json::ArrayShape shape) const {
        if (arrays_ == nullptr || !v.IsString() || v.GetStringLength() != 0) {
            return nullptr;
        }
        const std::size_t offset = static_cast<std::size_t>(v.GetString() - text_) - 1;
        const auto at = std::lower_bound(
            arrays_->begin(), arrays_->end(), offset,
            [](const json::NumberArray& a, std::size_t o) { return a.offset < o; });
        if (at == arrays_->end() || at->offset != offset || at->shape != shape || at->taken) {
            return nullptr;
        }
        at->taken = true;
        return &*at;
    }

    void ReadMesh(const Slots<kObjFieldCount>& f, const Path& path, MemoryObject& object) const {
        host::RenderMesh& mesh = object.mesh;
        if (f[kObjVertices]) {
            if (json::NumberArray* a = ReadAhead(*f[kObjVertices], json::ArrayShape::kPoints)) {
                mesh.vertices = std::move(a->points);
            } else {
                ReadPoints(*f[kObjVertices], Key(path, "vertices"), mesh.vertices);
            }
        }
        if (f[kObjFaces]) {
            if (json::NumberArray* a = ReadAhead(*f[kObjFaces], json::ArrayShape::kFaces)) {
                if (a->indexLimit > mesh.vertices.size()) {
                    Fail(path, std::string());
                }
                mesh.faces = std::move(a->faces);
            } else {
                ReadFaces(*f[kObjFaces], Key(path, "faces"), mesh);
            }
        }
        if (f[kObjTextureVertices]) {
            if (json::NumberArray* a = ReadAhead(*f[kObjTextureVertices], json::ArrayShape::kPoints)) {
                mesh.textureVertices = std::move(a->points);
            } else {
                ReadPoints(*f[kObjTextureVertices], Key(path, "textureVertices"), mesh.textureVertices);
            }
        }
        if (f[kObjTextureFaces]) {
            if (json::NumberArray* a = ReadAhead(*f[kObjTextureFaces], json::ArrayShape::kTextureFaces)) {
                if (a->indexLimit > mesh.textureVertices.size() ||
                    a->textureFaces.size() != mesh.faces.size()) {
                    Fail(path, std::string());
                }
                mesh.textureFaces = std::move(a->textureFaces);
            } else {
                ReadTextureFaces(*f[kObjTextureFaces], Key(path, "textureFaces"), mesh);
            }
        } else if (!mesh.textureVertices.empty()) {
            Fail(path, "missing required key \"textureFaces\" (the mesh has texture vertices)");
        }
        if (f[kObjRenderMesh]) {
            object.hasRenderMesh = ReadBool(*f[kObjRenderMesh], Key(path, "renderMesh"));
        }
    }

    void ReadFaces(const Value& v, const Path& path, host::RenderMesh& mesh) const {
        const std::size_t count = RequireArray(v, path);
        const std::size_t vertexCount = mesh.vertices.size();
        mesh.faces.resize(count);
        for (rapidjson::SizeType i = 0; i < count; ++i) {
            const Value& face = v[i];
            const Path facePath = Index(path, i);
            if (!face.IsArray()) {
                Expected(facePath, "an array of 3 to 5 whole numbers", face);
            }
            const rapidjson::SizeType size = face.Size();
            if (size < 3 || size > 5) {
                Fail(facePath,
                     "expected [a, b, c], [a, b, c, smoothing] or [a, b, c, smoothing, materialId], found " +
                         Counted(size, "entry", "entries"));
            }
            host::MeshFace& out = mesh.faces[i];
            for (rapidjson::SizeType k = 0; k < 3; ++k) {
                out.v[k] =
                    ReadIndex(face[k], Index(facePath, k), vertexCount, "vertex", "vertex", "vertices");
            }
            if (size > 3) {
                out.smoothingGroups =
                    static_cast<std::uint32_t>(ReadInteger(face[3], Index(facePath, 3), 0, UINT32_MAX));
            }
            if (size > 4) {
                // The host keeps the material id in the upper half of the flags.
                const auto id =
                    static_cast<std::uint32_t>(ReadInteger(face[4], Index(facePath, 4), 0, 65535));
                out.flags = id << 16;
            }
        }
    }

    void ReadTextureFaces(const Value& v, const Path& path, host::RenderMesh& mesh) const {
        const std::size_t count = RequireArray(v, path);
        if (count != mesh.faces.size()) {
            Fail(path, "expected one texture face per face (" + Counted(mesh.faces.size(), "face", "faces") +
                           "), found " + NumberToText(count));
        }
        const std::size_t textureVertexCount = mesh.textureVertices.size();
        mesh.textureFaces.resize(count);
        for (rapidjson::SizeType i = 0; i < count; ++i) {
            const Value& face = v[i];
            const Path facePath = Index(path, i);
            RequireArrayOf(face, facePath, 3, "3 texture-vertex indices");
            for (rapidjson::SizeType k = 0; k < 3; ++k) {
                mesh.textureFaces[i].t[k] = ReadIndex(face[k], Index(facePath, k), textureVertexCount,
                                                      "texture-vertex", "texture vertex", "texture vertices");
            }
        }
    }

    // --- Nodes ---------------------------------------------------------------

    // Depth first in document order, with an explicit stack: a tree may be
    // far deeper than the C++ stack could follow.
    void ReadNodeTree(const Value& rootValue) {
        struct Pending {
            const Value* json;
            MemoryNode* parent;  // null for the root
            std::uint32_t parentRecord;
            std::uint32_t index;
        };
        std::vector<Pending> stack;
        stack.push_back({&rootValue, nullptr, kNoParent, 0});
        while (!stack.empty()) {
            const Pending item = stack.back();
            stack.pop_back();
            const auto record = static_cast<std::uint32_t>(nodeRecords_.size());
            nodeRecords_.push_back({item.parentRecord, item.index});
            const Path path = NodePath(record);
            RequireObject(*item.json, path);
            MemoryNode* node = item.parent ? scene_.AddNode(item.parent) : scene_.Root();
            const Value* children = ReadNode(*item.json, path, *node);
            if (children == nullptr) {
                continue;
            }
            const std::size_t count = children->Size();
            node->children.reserve(count);
            for (std::size_t i = count; i-- > 0;) {
                stack.push_back({&(*children)[static_cast<rapidjson::SizeType>(i)], node, record,
                                 static_cast<std::uint32_t>(i)});
            }
        }
    }

    // Fills node from v; returns its children array, or null without one.
    const Value* ReadNode(const Value& v, const Path& path, MemoryNode& node) {
        Slots<kNodeFieldCount> f;
        Collect(v, path, kNodeNames, f);
        if (f[kNodeName]) {
            node.name = ReadText(*f[kNodeName], Key(path, "name"));
        }
        if (f[kNodeTransform]) {
            node.transform = ReadMatrix(*f[kNodeTransform], Key(path, "transform"));
        }
        if (f[kNodeWireColor]) {
            node.wireColour = ReadWireColour(*f[kNodeWireColor], Key(path, "wireColor"));
        }
        if (f[kNodeUserProperties]) {
            node.userProperties = ReadText(*f[kNodeUserProperties], Key(path, "userProperties"));
        }
        if (f[kNodeMaterial]) {
            const std::int32_t material = LookUpMaterial(*f[kNodeMaterial], Key(path, "material"));
            node.material = material < 0 ? nullptr : materials_[static_cast<std::size_t>(material)];
        }
        if (f[kNodeObject]) {
            node.object = ReadObject(*f[kNodeObject], Key(path, "object"));
        }
        if (f[kNodeChildren]) {
            RequireArray(*f[kNodeChildren], Key(path, "children"));
        }
        return f[kNodeChildren];
    }

    MemoryScene& scene_;
    const char* text_;
    std::vector<json::NumberArray>* arrays_;
    std::vector<NodeRecord> nodeRecords_;
    // Materials in file order, and their ids, which point into the text.
    std::vector<std::string_view> materialIds_;
    std::vector<MemoryMaterial*> materials_;
    std::unordered_map<std::string_view, std::int32_t> materialIndex_;
};

// The whole of file into text; on a read error the file's error flag is set.
void ReadWhole(std::FILE* file, std::string& text) {
    char chunk[1 << 16];
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    text.assign(chunk, got);
    if (got < sizeof chunk) {
        return;
    }
    // A bigger file: its size, where it has one, lets the rest come in one
    // read. Only asked after a first read worked (a folder reports a size).
    const long here = std::ftell(file);
    if (here > 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (std::fseek(file, here, SEEK_SET) != 0) {
            return;
        }
        if (end > here) {
            const auto start = static_cast<std::size_t>(here);
            text.resize(static_cast<std::size_t>(end));
            got = std::fread(text.data() + start, 1, text.size() - start, file);
            text.resize(start + got);
        }
    }
    // Files that grew, or have no size (pipes), are read on to their end.
    while (!std::ferror(file) && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
}

}  // namespace

namespace {

// One read of text (without its byte order mark). readAhead says on return
// whether arrays were read ahead; then a null result only means that the
// text must be read again without.
std::unique_ptr<MemoryScene> ParseOnce(std::string_view text, const std::string& sourceName,
                                       std::string& error, bool& readAhead) {
    try {
        // Parsed in place: strings and keys stay in this buffer, uncopied.
        std::string buffer(text);
        std::vector<json::NumberArray> arrays;
        if (readAhead) {
            arrays = json::TakeNumberArrays(buffer);
            readAhead = !arrays.empty();
        }
        rapidjson::Document document;
        InPlaceParse parse{buffer.data(), {}};
        document.Populate(parse);
        const rapidjson::ParseResult& result = parse.result;
        // The parser takes a NUL byte for the end of the text; text behind
        // one must not be ignored.
        const std::size_t nul = text.find('\0');
        if (nul != std::string_view::npos && (!result.IsError() || result.Offset() >= nul)) {
            error = sourceName + ": " + Position(text, nul) + ": NUL character in the text";
            return nullptr;
        }
        if (result.IsError()) {
            error = sourceName + ": " + Position(text, result.Offset()) + ": " + SyntaxMessage(result.Code());
            return nullptr;
        }
        auto scene = std::make_unique<MemoryScene>();
        SceneReader reader(*scene, buffer.data(), readAhead ? &arrays : nullptr);
        reader.ReadTop(document);
        if (readAhead && !reader.TookAllArrays()) {
            return nullptr;
        }
        return scene;
    } catch (const SceneFault& fault) {
        error = sourceName + ": " + fault.where + ": " + fault.what;
    } catch (const std::bad_alloc&) {
        error = sourceName + ": out of memory";
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<MemoryScene> ParseJsonScene(std::string_view text, const std::string& sourceName,
                                            std::string& error) {
    error.clear();
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.remove_prefix(3);
    }
    // Faults are reported from a plain read, which says where they are.
    bool readAhead = true;
    auto scene = ParseOnce(text, sourceName, error, readAhead);
    if (scene || !readAhead) {
        return scene;
    }
    error.clear();
    readAhead = false;
    return ParseOnce(text, sourceName, error, readAhead);
}

std::unique_ptr<MemoryScene> ReadJsonScene(const std::string& path, std::string& error) {
    error.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    std::string text;
    try {
        ReadWhole(file, text);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        error = path + ": out of memory";
        return nullptr;
    } catch (const std::length_error&) {
        std::fclose(file);
        error = path + ": too large to read";
        return nullptr;
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        error = path + ": cannot read: " + std::strerror(readErrno);
        return nullptr;
    }
    return ParseJsonScene(text, path, error);
}

}  // namespace scenereaders
