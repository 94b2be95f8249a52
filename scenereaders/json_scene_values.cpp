// The JSON scene reader's values: the shapes a value must have, and the
// scalars and compounds it is read as, each failing with the value's path.
#include "scenereaders/json_scene_reader.h"
#include "scenereaders/json_text.h"

#include <climits>
#include <cmath>
#include <string>

namespace scenereaders::json {

// --- Shapes ------------------------------------------------------------------

void SceneReader::RequireObject(const Value& v, const Path& path) const {
    if (!v.IsObject()) {
        Expected(path, "an object", v);
    }
}

std::size_t SceneReader::RequireArray(const Value& v, const Path& path) const {
    if (!v.IsArray()) {
        Expected(path, "an array", v);
    }
    // Exactly INT_MAX entries still pass. Every size this returns therefore converts to int
    // without loss.
    if (v.Size() > static_cast<unsigned>(INT_MAX)) {
        Fail(path, "too many entries (" + NumberToText(v.Size()) + ")");
    }
    return v.Size();
}

void SceneReader::RequireArrayOf(const Value& v, const Path& path, std::size_t count,
                                 const char* what) const {
    // RequireArray is not used here so that the message can name the wanted contents, as in
    // "expected an array of 3 numbers". Callers index the elements straight after this returns, so
    // the count must match exactly, with neither missing nor extra entries.
    if (!v.IsArray()) {
        Fail(path, std::string("expected an array of ") + what + ", found " + KindOf(v));
    }
    if (v.Size() != count) {
        Fail(path,
             std::string("expected ") + what + ", found " + Counted(v.Size(), "entry", "entries"));
    }
}

void SceneReader::Require(const Value* slot, std::string_view name, const Path& path,
                          const std::string& context) const {
    if (slot == nullptr) {
        Fail(path, "missing required key " + Quoted(name) + context);
    }
}

std::string_view SceneReader::ReadType(const Value* slot, const Path& path) const {
    // A null slot means the key was absent. Require does not return in that case, which is why the
    // slot is dereferenced below without another test.
    Require(slot, "type", path);
    if (!slot->IsString()) {
        Expected(Key(path, "type"), "a string", *slot);
    }
    return StringOf(*slot);
}

// --- Scalars -----------------------------------------------------------------

bool SceneReader::ReadBool(const Value& v, const Path& path) const {
    if (!v.IsBool()) {
        Expected(path, "true or false", v);
    }
    return v.GetBool();
}

std::string SceneReader::ReadText(const Value& v, const Path& path) const {
    if (!v.IsString()) {
        Expected(path, "a string", v);
    }
    // The view carries the stored length, so a NUL in the middle of the string is still visible to
    // the search below.
    const std::string_view text = StringOf(v);
    // Host texts end at their first NUL; one inside would cut them short.
    if (text.find('\0') != std::string_view::npos) {
        Fail(path, "the text contains a NUL character");
    }
    return std::string(text);
}

// There are two kinds of failure. A value that is no whole number is a fault raised here, while
// one outside int64 returns false with out untouched, so that the caller can word the message with
// its own limits.
bool SceneReader::WholeValue(const Value& v, const Path& path, std::int64_t& out) const {
    if (!v.IsNumber()) {
        Expected(path, "a whole number", v);
    }
    if (v.IsInt64()) {
        out = v.GetInt64();
        return true;
    }
    // IsInt64 has already taken everything up to 2^63 - 1, so an unsigned value that gets this far
    // is too large.
    if (v.IsUint64()) {
        return false;
    }
    const double d = v.GetDouble();
    // Numbers written with a fraction or exponent count when their value is whole: 3.0 and 1e3
    // pass, 2.5 floors to 2 and fails.
    if (d != std::floor(d)) {
        Fail(path, "expected a whole number, found " + NumberText(v));
    }
    // This must come before the cast, which is undefined for a double outside int64. The upper
    // bound is exclusive because 2^63 itself does not fit, whereas -2^63 does.
    if (d < -0x1p63 || d >= 0x1p63) {
        return false;
    }
    out = static_cast<std::int64_t>(d);
    return true;
}

std::int64_t SceneReader::ReadInteger(const Value& v, const Path& path, std::int64_t lo,
                                      std::int64_t hi) const {
    std::int64_t x = 0;
    // Both limits are inclusive. The order matters: x holds the number only once WholeValue has
    // returned true.
    if (!WholeValue(v, path, x) || x < lo || x > hi) {
        Fail(path, NumberText(v) + " is out of range (" + NumberToText(lo) + " to " +
                       NumberToText(hi) + ")");
    }
    return x;
}

std::uint32_t SceneReader::ReadIndex(const Value& v, const Path& path, std::size_t count,
                                     const char* what, const char* singular,
                                     const char* plural) const {
    // Short cut for plain unsigned integers, the usual form of an index. Others, such as 3.0, take
    // the slower way below and are accepted if in range; with a count of 0 every index fails.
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

// --- Compounds ---------------------------------------------------------------

// A colour is written as a point is.
host::Colour SceneReader::ReadColour(const Value& v, const Path& path) const {
    // Components are limited only by the range of a float, so values below 0 or above 1 pass
    // through unchanged.
    const host::Point3 p = ReadPoint(v, path);
    return {p.x, p.y, p.z};
}

host::Matrix3 SceneReader::ReadMatrix(const Value& v, const Path& path) const {
    RequireArrayOf(v, path, 4, "4 rows");
    host::Matrix3 m;
    for (rapidjson::SizeType row = 0; row < 4; ++row) {
        // Each row goes through ReadPoint, so a row without exactly three numbers fails with its
        // own index in the path.
        m.SetRow(static_cast<int>(row), ReadPoint(v[row], Index(path, row)));
    }
    return m;
}

host::ClassId SceneReader::ReadClassId(const Value& v, const Path& path) const {
    RequireArrayOf(v, path, 2, "2 whole numbers");
    // The limits given to ReadInteger keep both casts lossless. Braces evaluate left to right, so
    // a fault in the first number is reported before one in the second.
    return {static_cast<std::uint32_t>(ReadInteger(v[0], Index(path, 0), 0, UINT32_MAX)),
            static_cast<std::uint32_t>(ReadInteger(v[1], Index(path, 1), 0, UINT32_MAX))};
}

std::uint32_t SceneReader::ReadWireColour(const Value& v, const Path& path) const {
    RequireArrayOf(v, path, 3, "3 whole numbers");
    const auto r = static_cast<std::uint32_t>(ReadInteger(v[0], Index(path, 0), 0, 255));
    const auto g = static_cast<std::uint32_t>(ReadInteger(v[1], Index(path, 1), 0, 255));
    const auto b = static_cast<std::uint32_t>(ReadInteger(v[2], Index(path, 2), 0, 255));
    // Red ends up in the lowest byte: [255, 128, 0] gives 255 + 128 * 256 = 33023, or 0x0080FF.
    // The 0 to 255 limits keep a channel from spilling into its neighbour.
    return r | (g << 8) | (b << 16);
}

void SceneReader::ReadPoints(const Value& v, const Path& path,
                             std::vector<host::Point3>& out) const {
    const std::size_t count = RequireArray(v, path);
    // Points are appended, so whatever out held before stays in front of them.
    out.reserve(count);
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        out.push_back(ReadPoint(v[i], Index(path, i)));
    }
}

// Unlike LookUpMaterial, an unknown id is no fault here: the caller gets false and material keeps
// its old value.
bool SceneReader::FindMaterial(std::string_view id, MemoryMaterial*& material) const {
    const auto found = materialIndex_.find(id);
    if (found == materialIndex_.end()) {
        return false;
    }
    material = materials_[static_cast<std::size_t>(found->second)];
    return true;
}

std::int32_t SceneReader::LookUpMaterial(const Value& v, const Path& path) const {
    if (v.IsNull()) {
        return -1;
    }
    if (!v.IsString()) {
        Expected(path, "a material id or null", v);
    }
    // Ids must be in materialIndex_ before this runs, since one not yet entered is reported as
    // unknown. The result is a position in materials_, as FindMaterial uses it.
    const auto found = materialIndex_.find(StringOf(v));
    if (found == materialIndex_.end()) {
        Fail(path, "unknown material id " + Quoted(StringOf(v)));
    }
    return found->second;
}

}  // namespace scenereaders::json
