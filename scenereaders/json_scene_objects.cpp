// The JSON scene reader's objects: meshes (from the document, or from arrays
// read ahead of it), lights, helpers and objects of other classes.
#include "scenereaders/json_scene_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace scenereaders::json {

// The type is read before the other keys because it decides which of them are allowed. The object
// is added to the scene before its fields are read, so a fault can leave a half-read one there;
// ParseOnce then drops the whole scene.
MemoryObject* SceneReader::ReadObject(const Value& v, const Path& path) {
    RequireObject(v, path);
    Slots<kObjFieldCount> f;
    Collect(v, path, kObjectNames, f);
    const std::string_view kind = ReadType(f[kObjType], path);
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
        // The slot of an absent key is null and the next line dereferences it, so this check has
        // to come first.
        Require(f[kObjLight], kObjectNames[kObjLight], path, context);
        object = scene_.AddLightObject(ReadLightClass(*f[kObjLight], Key(path, "light")));
        ReadLight(f, path, object->light);
    } else if (kind == "other") {
        object = ReadOtherObject(f, path, context);
    } else {
        // Fail throws, so an unknown type never reaches the return with object still null.
        Fail(Key(path, "type"), "unknown object type " + Quoted(kind) +
                                    " (expected \"mesh\", \"helper\", \"light\" or \"other\")");
    }
    return object;
}

// An object of a class given by its id; a mesh too with "triMesh": true.
MemoryObject* SceneReader::ReadOtherObject(const Slots<kObjFieldCount>& f, const Path& path,
                                           const std::string& context) {
    // Read before the check of the keys, which depends on it. A missing key counts the same as
    // false.
    const bool triMesh = f[kObjTriMesh] && ReadBool(*f[kObjTriMesh], Key(path, "triMesh"));
    std::uint32_t allowed = Bit(kObjType) | Bit(kObjClassId) | Bit(kObjTriMesh);
    if (triMesh) {
        allowed |= kMeshFields;
    }
    // Without triMesh the message names the condition too, since the mesh keys are wrong here only
    // for the lack of it.
    CheckAllowed(f, kObjectNames, allowed, path,
                 triMesh ? context : context + " without \"triMesh\": true");
    Require(f[kObjClassId], kObjectNames[kObjClassId], path, context);
    MemoryObject* object =
        scene_.AddObject(ReadClassId(*f[kObjClassId], Key(path, "classId")), triMesh);
    if (triMesh) {
        ReadMesh(f, path, *object);
    }
    return object;
}

// The names are compared exactly, so "Omni" is unknown. The class is settled before the light is
// added, because AddLightObject needs it.
host::ClassId SceneReader::ReadLightClass(const Value& v, const Path& path) const {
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

void SceneReader::ReadLight(const Slots<kObjFieldCount>& f, const Path& path,
                            host::LightState& light) const {
    ReadOptional(f[kObjColor], path, "color", light.colour, &SceneReader::ReadColour);
    // Each row ties a slot to the member it fills, and the key's name comes from kObjectNames by
    // the same slot. A new float field needs its row here and its bit in kLightFields, or
    // ReadObject does not allow the key.
    const struct {
        ObjectField field;
        float host::LightState::*value;
    } scalars[] = {{kObjIntensity, &host::LightState::intensity},
                   {kObjHotspot, &host::LightState::hotspot},
                   {kObjFalloff, &host::LightState::falloff},
                   {kObjAttenuationStart, &host::LightState::attenuationStart},
                   {kObjAttenuationEnd, &host::LightState::attenuationEnd}};
    for (const auto& s : scalars) {
        ReadOptional(f[s.field], path, kObjectNames[s.field], light.*s.value,
                     &SceneReader::ReadFloat);
    }
    ReadOptional(f[kObjUseAttenuation], path, "useAttenuation", light.useAttenuation,
                 &SceneReader::ReadBool);
}

// The array read ahead for v, or null. Read ahead, an array only lacks the
// checks against the mesh; where one fails, the caller fails with no
// message, and the text is read again without reading ahead.
NumberArray* SceneReader::ReadAhead(const Value& v, ArrayShape shape) const {
    // SceneHandler leaves an empty string in the document where it took an array from the text, so
    // any other value is read the usual way. On a plain read arrays_ is null.
    if (arrays_ == nullptr || !v.IsString() || v.GetStringLength() != 0) {
        return nullptr;
    }
    // Only a string that points into the text can be one; the others are
    // the document's own.
    const auto here = reinterpret_cast<std::uintptr_t>(v.GetString());
    // The addresses are compared as integers because C++ gives no dependable order for pointers
    // into different objects.
    const auto first = reinterpret_cast<std::uintptr_t>(text_.data());
    // The string points one past the start of its array, so it can never be equal to the start of
    // the text.
    if (here <= first || here - first > text_.size()) {
        return nullptr;
    }
    // Undoes the one added by SceneHandler. In {"faces":[[0,1,2]]} the array starts at offset 9,
    // the string points at 10, and 10 - 1 finds the array again.
    const std::size_t offset = here - first - 1;
    // Meshes are mostly read in the order of the text, so the array after
    // the last one taken is tried before a search.
    auto at = arrays_->begin() + static_cast<std::ptrdiff_t>(nextArray_);
    // The size is checked first: behind the last array, at is the end iterator and must not be
    // dereferenced.
    if (nextArray_ >= arrays_->size() || at->offset != offset) {
        // The search needs ascending offsets, which hold because the parser only moves forward and
        // adds each array as it meets it.
        at = std::lower_bound(arrays_->begin(), arrays_->end(), offset,
                              [](const NumberArray& a, std::size_t o) { return a.offset < o; });
    }
    // An array is given out once, since ReadMesh moves its contents away. With null the caller
    // reads the empty string itself as the value.
    if (at == arrays_->end() || at->offset != offset || at->shape != shape || at->taken) {
        return nullptr;
    }
    nextArray_ = static_cast<std::size_t>(at - arrays_->begin()) + 1;
    at->taken = true;
    // The pointer stays good because arrays_ is filled during the parse and no longer grows when
    // the document is walked.
    return &*at;
}

// The order matters: faces are checked against the vertices, and texture faces against both the
// texture vertices and the faces. Each array is either moved from those read ahead or read from
// the document.
void SceneReader::ReadMesh(const Slots<kObjFieldCount>& f, const Path& path,
                           MemoryObject& object) const {
    host::RenderMesh& mesh = object.mesh;
    if (f[kObjVertices]) {
        if (NumberArray* a = ReadAhead(*f[kObjVertices], ArrayShape::kPoints)) {
            mesh.vertices = std::move(a->points);
        } else {
            ReadPoints(*f[kObjVertices], Key(path, "vertices"), mesh.vertices);
        }
    }
    if (f[kObjFaces]) {
        if (NumberArray* a = ReadAhead(*f[kObjFaces], ArrayShape::kFaces)) {
            // A limit equal to the count still passes: with 8 vertices, 8 is accepted and 9 is
            // not. Without "vertices" the count is 0.
            if (a->indexLimit > mesh.vertices.size()) {
                // The empty message is never shown, as ParseThroughDocument clears the error
                // before it reads the text again.
                Fail(path, std::string());
            }
            mesh.faces = std::move(a->faces);
        } else {
            ReadFaces(*f[kObjFaces], Key(path, "faces"), mesh);
        }
    }
    if (f[kObjTextureVertices]) {
        if (NumberArray* a = ReadAhead(*f[kObjTextureVertices], ArrayShape::kPoints)) {
            mesh.textureVertices = std::move(a->points);
        } else {
            ReadPoints(*f[kObjTextureVertices], Key(path, "textureVertices"), mesh.textureVertices);
        }
    }
    if (f[kObjTextureFaces]) {
        if (NumberArray* a = ReadAhead(*f[kObjTextureFaces], ArrayShape::kTextureFaces)) {
            // Both checks stand in for those of ReadTextureFaces: indices within the texture
            // vertices, and one texture face for each face.
            if (a->indexLimit > mesh.textureVertices.size() ||
                a->textureFaces.size() != mesh.faces.size()) {
                Fail(path, std::string());
            }
            mesh.textureFaces = std::move(a->textureFaces);
        } else {
            ReadTextureFaces(*f[kObjTextureFaces], Key(path, "textureFaces"), mesh);
        }
    } else if (!mesh.textureVertices.empty()) {
        // This one carries its message because it is also reached on a plain read, the one whose
        // message is reported.
        Fail(path, "missing required key \"textureFaces\" (the mesh has texture vertices)");
    }
    ReadOptional(f[kObjRenderMesh], path, "renderMesh", object.hasRenderMesh,
                 &SceneReader::ReadBool);
}

// The vertices must be in the mesh already, as their count bounds the indices. For example, [0, 1,
// 2, 1, 3] gives the corners 0, 1 and 2, the smoothing groups 1 and the flags 3 << 16, which is
// 196608.
void SceneReader::ReadFaces(const Value& v, const Path& path, host::RenderMesh& mesh) const {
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
        // Checked before any entry is read, so that the three indices below exist and a sixth
        // entry is reported, not dropped.
        if (size < 3 || size > 5) {
            Fail(
                facePath,
                "expected [a, b, c], [a, b, c, smoothing] or [a, b, c, smoothing, materialId], found " +
                    Counted(size, "entry", "entries"));
        }
        host::MeshFace& out = mesh.faces[i];
        for (rapidjson::SizeType k = 0; k < 3; ++k) {
            out.v[k] =
                ReadIndex(face[k], Index(facePath, k), vertexCount, "vertex", "vertex", "vertices");
        }
        // For a face of three entries, the smoothing groups and flags stay as resize made them.
        if (size > 3) {
            out.smoothingGroups =
                static_cast<std::uint32_t>(ReadInteger(face[3], Index(facePath, 3), 0, UINT32_MAX));
        }
        if (size > 4) {
            // The host keeps the material id in the upper half of the flags.
            const auto id =
                static_cast<std::uint32_t>(ReadInteger(face[4], Index(facePath, 4), 0, 65535));
            // The largest id, 65535, just fits the 32 bits; the lower half of the flags becomes
            // zero.
            out.flags = id << 16;
        }
    }
}

// Runs after the faces and texture vertices are in the mesh, for it checks against both.
void SceneReader::ReadTextureFaces(const Value& v, const Path& path, host::RenderMesh& mesh) const {
    const std::size_t count = RequireArray(v, path);
    // With 12 faces and 10 texture faces the message reads "expected one texture face per face (12
    // faces), found 10".
    if (count != mesh.faces.size()) {
        Fail(path, "expected one texture face per face (" +
                       Counted(mesh.faces.size(), "face", "faces") + "), found " +
                       NumberToText(count));
    }
    const std::size_t textureVertexCount = mesh.textureVertices.size();
    mesh.textureFaces.resize(count);
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        const Value& face = v[i];
        const Path facePath = Index(path, i);
        // The length is settled before the loop below reads entries 0 to 2.
        RequireArrayOf(face, facePath, 3, "3 texture-vertex indices");
        for (rapidjson::SizeType k = 0; k < 3; ++k) {
            // The bound is the number of texture vertices, which may differ from the number of
            // vertices.
            mesh.textureFaces[i].t[k] =
                ReadIndex(face[k], Index(facePath, k), textureVertexCount, "texture-vertex",
                          "texture vertex", "texture vertices");
        }
    }
}

}  // namespace scenereaders::json
