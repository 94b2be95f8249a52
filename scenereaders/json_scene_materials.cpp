// The JSON scene reader's materials: the "materials" object by id, each
// material and its texture map, and the check that no multi material
// contains itself.
#include "scenereaders/json_scene_reader.h"

#include <climits>
#include <string>
#include <vector>

namespace scenereaders::json {

// Reads the materials in two passes. The first registers each id and adds a material for it to the
// scene; the second fills those materials in, so that a sub-material can be resolved before its
// own entry has been read. One index means the same material in materialIds_, materials_ and the
// local slots. Sub-materials are kept twice, as pointers in the material and as indices in slots,
// and the cycle check runs over the indices once the second pass is over.
void SceneReader::ReadMaterials(const Value& v, const Path& path) {
    RequireObject(v, path);
    const std::size_t count = v.MemberCount();
    materialIds_.reserve(count);
    materials_.reserve(count);
    materialIndex_.reserve(count);
    // Every id first: sub-materials may name materials further down.
    for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
        const std::string_view id = StringOf(m->name);
        // Taken before the push below, so it is the position this material is about to get in both
        // vectors.
        const auto index = static_cast<std::int32_t>(materials_.size());
        // RapidJSON keeps repeated keys as separate members, so duplicates have to be caught here:
        // emplace leaves the first entry alone and reports false.
        if (!materialIndex_.emplace(id, index).second) {
            Fail(path, "duplicate key " + Quoted(id));
        }
        materialIds_.push_back(id);
        // The class is provisional: ReadMaterial sets the real one once it knows the type.
        materials_.push_back(scene_.AddMaterial(host::kStandardMaterialClassId));
    }
    // Sub-material slots by material index, -1 for an empty slot.
    std::vector<std::vector<std::int32_t>> slots(count);
    std::size_t i = 0;
    // Same member order as the first pass, so i is the index handed out there.
    for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m, ++i) {
        ReadMaterial(m->value, Key(path, materialIds_[i]), *materials_[i], slots[i]);
    }
    CheckMultiCycles(path, slots);
}

// Settles the type first, since it decides which keys are allowed, and refuses the others before
// the remaining values are read. An absent key is a null entry in f. Only a multi material fills
// slots; for other types it stays empty, which the cycle check takes as nothing to follow.
void SceneReader::ReadMaterial(const Value& v, const Path& path, MemoryMaterial& material,
                               std::vector<std::int32_t>& slots) {
    RequireObject(v, path);
    Slots<kMatFieldCount> f;
    Collect(v, path, kMaterialNames, f);
    const std::string_view kind = ReadType(f[kMatType], path);
    // Starts from the keys that any type may have. "multi" then adds subMaterials, "other" adds
    // classId, and "standard" adds neither.
    std::uint32_t allowed =
        AllFields<kMatFieldCount>() & ~Bit(kMatClassId) & ~Bit(kMatSubMaterials);
    if (kind == "standard") {
        material.classId = host::kStandardMaterialClassId;
    } else if (kind == "multi") {
        material.classId = host::kMultiMaterialClassId;
        allowed |= Bit(kMatSubMaterials);
    } else if (kind == "other") {
        allowed |= Bit(kMatClassId);
    } else {
        Fail(Key(path, "type"), "unknown material type " + Quoted(kind) +
                                    " (expected \"standard\", \"multi\" or \"other\")");
    }
    const std::string context = " for materials of type " + Quoted(kind);
    CheckAllowed(f, kMaterialNames, allowed, path, context);
    if (kind == "other") {
        Require(f[kMatClassId], kMaterialNames[kMatClassId], path, context);
        material.classId = ReadClassId(*f[kMatClassId], Key(path, "classId"));
    }

    ReadOptional(f[kMatName], path, "name", material.name, &SceneReader::ReadText);
    if (f[kMatSubMaterials]) {
        ReadSubMaterials(*f[kMatSubMaterials], Key(path, "subMaterials"), material, slots);
    }
    ReadOptional(f[kMatAmbient], path, "ambient", material.ambient, &SceneReader::ReadColour);
    ReadOptional(f[kMatDiffuse], path, "diffuse", material.diffuse, &SceneReader::ReadColour);
    ReadOptional(f[kMatSpecular], path, "specular", material.specular, &SceneReader::ReadColour);
    ReadOptional(f[kMatShininess], path, "shininess", material.shininess, &SceneReader::ReadFloat);
    ReadOptional(f[kMatScalar2], path, "scalar2", material.scalar2, &SceneReader::ReadFloat);
    ReadOptional(f[kMatScalar3], path, "scalar3", material.scalar3, &SceneReader::ReadFloat);
    if (f[kMatIntegerProperty]) {
        // The limits passed in are those of the target type, so the cast cannot change the value.
        material.integerProperty = static_cast<std::int32_t>(ReadInteger(
            *f[kMatIntegerProperty], Key(path, "integerProperty"), INT32_MIN, INT32_MAX));
    }
    ReadOptional(f[kMatTwoSided], path, "twoSided", material.twoSided, &SceneReader::ReadBool);
    // A null map is accepted and treated like a missing key.
    if (f[kMatMap] && !f[kMatMap]->IsNull()) {
        material.map = ReadTextureMap(*f[kMatMap], Key(path, "map"));
    }
}

// The slots of a multi material, each a material id or null for an empty one.
void SceneReader::ReadSubMaterials(const Value& subs, const Path& path, MemoryMaterial& material,
                                   std::vector<std::int32_t>& slots) {
    const std::size_t count = RequireArray(subs, path);
    slots.reserve(count);
    material.subMaterials.reserve(count);
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        // The material found may not have been read yet. Its pointer can be stored all the same,
        // because the second pass fills in that same object.
        const std::int32_t sub = LookUpMaterial(subs[i], Index(path, i));
        slots.push_back(sub);
        // With "a" and "b" as materials 0 and 1, the list ["b", null] gives slots {1, -1} and the
        // pointers {b, nullptr}.
        material.subMaterials.push_back(sub < 0 ? nullptr
                                                : materials_[static_cast<std::size_t>(sub)]);
    }
}

// The caller deals with null before calling, so here anything but an object is a fault; the
// message still names null because the key accepts it.
MemoryTextureMap* SceneReader::ReadTextureMap(const Value& v, const Path& path) {
    if (!v.IsObject()) {
        Expected(path, "a texture map or null", v);
    }
    Slots<kMapFieldCount> f;
    Collect(v, path, kMapNames, f);
    const std::string_view kind = ReadType(f[kMapType], path);
    std::uint32_t allowed = Bit(kMapType) | Bit(kMapTransform);
    if (kind == "bitmap") {
        allowed |= Bit(kMapFile);
    } else if (kind == "other") {
        allowed |= Bit(kMapClassId);
    } else {
        Fail(Key(path, "type"),
             "unknown texture map type " + Quoted(kind) + " (expected \"bitmap\" or \"other\")");
    }
    const std::string context = " for texture maps of type " + Quoted(kind);
    CheckAllowed(f, kMapNames, allowed, path, context);

    // Added only after the keys have passed their check, as a bitmap; "other" replaces the class
    // just below.
    MemoryTextureMap* map = scene_.AddTextureMap(host::kBitmapTextureClassId);
    if (kind == "other") {
        Require(f[kMapClassId], kMapNames[kMapClassId], path, context);
        map->classId = ReadClassId(*f[kMapClassId], Key(path, "classId"));
    }
    ReadOptional(f[kMapFile], path, "file", map->file, &SceneReader::ReadText);
    if (f[kMapTransform]) {
        map->transform = ReadMatrix(*f[kMapTransform], Key(path, "transform"));
        map->hasTransform = true;
    }
    return map;
}

// Depth-first search along the sub-material links, with its own stack so that a long chain does
// not use up the C++ stack. A material on the stack is an ancestor of the one being looked at, so
// meeting it again is a cycle. One that is done may be shared by several parents without fault.
void SceneReader::CheckMultiCycles(const Path& path,
                                   const std::vector<std::vector<std::int32_t>>& slots) const {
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
            // All slots were followed without closing a loop, so other parents can skip this
            // material.
            if (top.nextSlot == slots[top.material].size()) {
                state[top.material] = kDone;
                stack.pop_back();
                continue;
            }
            // Moved on before a child is pushed, so that the search resumes at the next slot when
            // it comes back.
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
                    // Frames above the start of the loop are left out. With a, b and c on the
                    // stack and c naming b, the text is "b" -> "c" -> "b".
                    inCycle = inCycle || frame.material == child;
                    if (inCycle) {
                        cycle += Quoted(ids[frame.material]) + " -> ";
                    }
                }
                cycle += Quoted(ids[child]);
                // The fault is placed at the slot that closes the loop, here one of c's.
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

}  // namespace scenereaders::json
