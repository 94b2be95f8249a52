// What inspect, render and gltf say of a file that is no model file at all:
// what it seems to be, by its first bytes and its name, and what to do.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "commands.h"

namespace orvend {

namespace {

bool StartsWith(const std::string& bytes, const char* prefix, std::size_t at = 0) {
    const std::size_t n = std::strlen(prefix);
    return bytes.size() >= at + n && bytes.compare(at, n, prefix) == 0;
}

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Where the text of a text file begins: after a UTF-8 byte order mark and
// white space.
std::size_t TextStart(const std::string& bytes) {
    std::size_t at = StartsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return at;
}

// Whether the first 64 KiB, where a text file says what it is, hold text.
bool Holds(const std::string& bytes, const char* text) {
    return std::string_view(bytes).substr(0, std::size_t{1} << 16).find(text) !=
           std::string_view::npos;
}

struct Kind {
    std::string what;  // "a JSON scene"
    bool scene = false;
};

Kind Recognise(const std::string& path, const std::string& bytes) {
    const std::string extension = LowerExtension(path);
    const std::size_t text = TextStart(bytes);
    if (StartsWith(bytes, "{", text)) {
        if (Holds(bytes, "\"orvend-scene\"")) return {"a JSON scene", true};
        if (Holds(bytes, "\"asset\"")) return {"a glTF scene", true};
        return {"a JSON file", false};
    }
    if (StartsWith(bytes, "glTF")) return {"a glTF scene", true};
    if (StartsWith(bytes, "Kaydara FBX Binary") || StartsWith(bytes, "; FBX", text))
        return {"an FBX scene", true};
    if (StartsWith(bytes, "<", text) && Holds(bytes, "<COLLADA")) return {"a Collada scene", true};
    if (StartsWith(bytes, "ply") && bytes.size() > 3 && (bytes[3] == '\n' || bytes[3] == '\r'))
        return {"a PLY scene", true};
    if (StartsWith(bytes, "\x89PNG")) return {"a PNG picture", false};
    if (extension == "3ds" || extension == "obj" || extension == "stl" || extension == "fbx" ||
        extension == "dae" || extension == "gltf" || extension == "glb" || extension == "blend") {
        std::string upper = extension;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return {std::string(upper == "OBJ" ? "an " : "a ") + upper + " scene", true};
    }
    return {};
}

}  // namespace

std::string NotAModelFileMessage(const std::string& path, const std::string& bytes,
                                 const char* command) {
    // Model and map files begin with a counted tag of "BeginModel" or
    // "BeginMap..."; a damaged one is the inspector's to describe.
    if (StartsWith(bytes, "Begin", 4)) return {};
    if (bytes.empty()) return path + " is empty, not a model file";
    const Kind kind = Recognise(path, bytes);
    if (kind.scene) {
        return path + " is " + kind.what + ", not a model file: export it first (orvend export " +
               path + " model.rob) and give " + command + " the model file";
    }
    const std::string what =
        kind.what.empty() ? "not a model file" : kind.what + ", not a model file";
    return path + " is " + what + ": " + command +
           " reads QOB, ROB and MAP files, which begin with the text BeginModel or BeginMap";
}

}  // namespace orvend
