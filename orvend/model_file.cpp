/*
 * Turns the bytes of a model or map into typed data, and writes a model back out as bytes.
 * ReadModelFile lets the inspector judge the file first; one Cursor then goes through ReadModel or
 * ReadMap, which pass it down to the readers of materials, groups and map records. A failed read
 * sticks in the Cursor, so a reader can take several fields in a row and test once at the end.
 * EncodeModelFile works the other way with an Out buffer, leaving a gap for each size and filling
 * it once the payload is written.
 */
#include "orvend/model_file.h"

#include <cstring>

namespace orvend {

namespace {

// Kind 35 wraps a QOB record of kind 3, while a level-map group has kind 4 on both the wrapper and
// the record inside it. EncodeModelFile picks the wrapper's kind from the group's own.
constexpr std::int32_t kRobGroupKind = 35;
constexpr std::int32_t kMapGroupKind = 4;

// Little-endian reads that never leave the bytes. The inspector has vouched
// for the layout already; the checks stay so that a disagreement between the
// two readers ends in a refusal, never in a read past the end.
class Cursor {
public:
    // Keeps a reference and no copy, so the string has to outlive the Cursor.
    explicit Cursor(const std::string& bytes) : bytes_(bytes) {}

    bool Failed() const { return failed_; }
    std::uint64_t Offset() const { return offset_; }
    // Moves to a place inside the bytes; one past them is a failure.
    void Seek(std::uint64_t at) {
        // After a failure the offset stays put, so a later Seek cannot carry reading on from a
        // wrong place. Moving to exactly the size is allowed: that is the end of the file, with
        // nothing left to read.
        if (failed_) return;
        if (at > bytes_.size()) {
            Fail();
            return;
        }
        offset_ = at;
    }
    std::uint64_t FailedAt() const { return failedAt_; }
    // Cannot wrap below zero: Seek refuses a place past the end, and the reads move on only after
    // Need has found the bytes.
    std::uint64_t Left() const { return bytes_.size() - offset_; }

    // Builds the value from the highest byte down: bytes 01 02 00 00 give 0x0201, which is 513. A
    // read that does not fit returns 0 and leaves the offset alone, so a zero means nothing until
    // Failed has been asked.
    std::uint32_t U32() {
        if (!Need(4)) return 0;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | Byte(offset_ + static_cast<std::uint64_t>(i));
        offset_ += 4;
        return value;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::uint16_t U16() {
        if (!Need(2)) return 0;
        const auto value = static_cast<std::uint16_t>(Byte(offset_) | (Byte(offset_ + 1) << 8));
        offset_ += 2;
        return value;
    }
    std::uint8_t U8() {
        if (!Need(1)) return 0;
        return static_cast<std::uint8_t>(Byte(offset_++));
    }
    float F32() {
        const std::uint32_t bits = U32();
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string String() {
        // The count includes the closing NUL: "rob" is stored with count 4, and the text is count
        // - 1 bytes long. A count of 0 is refused, which also keeps count - 1 from wrapping.
        const std::uint32_t count = U32();
        if (failed_ || count == 0 || !Need(count)) {
            Fail();
            return {};
        }
        std::string text(bytes_.data() + offset_, count - 1);
        offset_ += count;
        return text;
    }

    // Whether count entries of each bytes fit; a count that cannot is a
    // failure, so that nothing is allocated from it.
    bool Fits(std::uint64_t count, std::uint64_t each) {
        // The counts come from 32-bit fields and each is a small record size, so the product
        // cannot overflow 64 bits.
        if (!failed_ && count * each <= Left()) return true;
        Fail();
        return false;
    }

    template <std::size_t N>
    std::array<float, N> Floats() {
        std::array<float, N> values{};
        for (float& v : values) v = F32();
        return values;
    }

    Triple16 Triple() {
        Triple16 t{};
        for (auto& v : t) v = U16();
        return t;
    }

    // kind and name of a record header, in either header form.
    void Header(std::int32_t& kind, std::string& name) {
        // The first text decides the form: "Version" means that a version number and the name
        // follow, anything else is itself the name. After a failed read the text is empty, so the
        // name comes out empty and the caller's own check sees the failure.
        kind = I32();
        std::string first = String();
        if (first != "Version") {
            name = std::move(first);
            return;
        }
        I32();  // version
        name = String();
    }

    template <typename T, typename Read>
    bool Rows(std::vector<T>& out, std::uint64_t count, std::uint64_t each, Read read) {
        // each is the size of one entry in the file, not sizeof(T). The check stands before
        // reserve so that a damaged count cannot ask for gigabytes, and the loop ends at the first
        // read that fails.
        if (!Fits(count, each)) return false;
        out.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count && !failed_; ++i) out.push_back(read());
        return !failed_;
    }

private:
    bool Need(std::uint64_t count) {
        if (!failed_ && Left() >= count) return true;
        Fail();
        return false;
    }
    void Fail() {
        // Only the first failure sets the place, so FailedAt tells where reading went wrong and
        // not where a later read failed because of it.
        if (!failed_) failedAt_ = offset_;
        failed_ = true;
    }
    std::uint32_t Byte(std::uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }

    const std::string& bytes_;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
    std::uint64_t failedAt_ = 0;
};

// The body size is dropped because the fields themselves lead to the next record. The fields must
// be taken in this order, with scalarProperty3 ahead of scalarProperty2, as they lie in the file.
bool ReadMaterial(Cursor& in, ModelMaterial& material) {
    in.U32();  // body size
    std::int32_t kind = 0;
    in.Header(kind, material.name);
    material.textureName = in.String();
    material.scalarProperty3 = in.F32();
    material.scalarProperty2 = in.F32();
    material.integerProperty = in.I32();
    material.ambient = in.Floats<4>();
    material.diffuse = in.Floats<4>();
    material.specular = in.Floats<4>();
    material.shininess = in.F32();
    material.twoSided = in.U8() != 0;
    return !in.Failed();
}

bool ReadBatch(Cursor& in, ModelBatch& batch) {
    batch.material = in.I32();
    const std::uint32_t faces = in.U32();
    // A face takes 28 bytes spread over three arrays: plane, corners and attribute indices.
    // Checking the sum first refuses a count whose planes alone would fit: 3 faces need 84 bytes,
    // their planes just 48. The results of Rows can then be ignored, since a failure stays set
    // until the final test.
    if (!in.Fits(faces, 16 + 6 + 6)) return false;
    in.Rows(batch.planes, faces, 16, [&] { return in.Floats<4>(); });
    in.Rows(batch.corners, faces, 6, [&] { return in.Triple(); });
    in.Rows(batch.attributeIndices, faces, 6, [&] { return in.Triple(); });
    const std::uint32_t pairs = in.U32();
    // A pair is 36 bytes, again as three arrays in a row: normal 12, texture coordinates 8, colour
    // 16.
    if (!in.Fits(pairs, 12 + 8 + 16)) return false;
    in.Rows(batch.normals, pairs, 12, [&] { return in.Floats<3>(); });
    in.Rows(batch.texcoords, pairs, 8, [&] { return in.Floats<2>(); });
    in.Rows(batch.colours, pairs, 16, [&] { return in.Floats<4>(); });
    return !in.Failed();
}

bool ReadQobBody(Cursor& in, ModelGroup& group) {
    const std::uint32_t positions = in.U32();
    if (!in.Rows(group.positions, positions, 12, [&] { return in.Floats<3>(); })) return false;
    const std::uint32_t batches = in.U32();
    // A batch without faces or pairs is 12 bytes: material, face count and pair count. resize
    // builds whole ModelBatch objects, so the count has to be bounded before it.
    if (!in.Fits(batches, 12)) return false;
    group.batches.resize(batches);
    for (ModelBatch& batch : group.batches) {
        if (!ReadBatch(in, batch)) return false;
    }
    return true;
}

bool ReadRobBody(Cursor& in, ModelGroup& group) {
    in.U32();  // nested body size
    std::string nestedName;
    // The nested header overwrites group.kind, so a group in a kind-35 wrapper ends up with the
    // kind of its inner record, which is what EncodeModelFile expects to find. The inner name is
    // dropped because the inspector requires it to equal the outer one.
    in.Header(group.kind, nestedName);
    if (!ReadQobBody(in, group)) return false;
    const std::uint32_t vertices = in.U32();
    if (!in.Rows(group.collisionVertices, vertices, 12, [&] { return in.Floats<3>(); })) return false;
    const std::uint32_t planes = in.U32();
    if (!in.Rows(group.collisionPlanes, planes, 16, [&] { return in.Floats<4>(); })) return false;
    const std::uint32_t faces = in.U32();
    if (!in.Rows(group.faces, faces, 16, [&] {
            ModelFaceEntry face;
            face.vertices = in.Triple();
            face.link = in.U16();
            face.faceSet = in.I32();
            face.batchNumber = in.I32();
            return face;
        })) {
        return false;
    }
    const std::uint32_t sets = in.U32();
    // The smallest face set is 13 bytes: an empty name stored as a count of 1 and its NUL, then
    // the flags and the face count.
    if (!in.Fits(sets, 5 + 4 + 4)) return false;
    group.faceSets.resize(sets);
    for (ModelFaceSet& set : group.faceSets) {
        set.name = in.String();
        set.flags = in.U32();
        const std::uint32_t count = in.U32();
        if (!in.Rows(set.faces, count, 2, [&] { return in.U16(); })) return false;
    }
    return !in.Failed();
}

// The tags, chunk codes and sizes are read just to get past them; the inspector has compared them
// already. Materials come before groups because the file stores them so.
bool ReadModel(Cursor& in, bool rob, ModelFile& model) {
    in.String();                    // "BeginModel"
    in.U32();                       // chunk size
    in.U32();                       // chunk code
    in.String();                    // "MaterialList"
    const std::uint32_t materials = in.U32();
    if (!in.Fits(materials, 4 + 9 + 74)) return false;
    model.materials.resize(materials);
    for (ModelMaterial& material : model.materials) {
        if (!ReadMaterial(in, material)) return false;
    }
    in.U32();
    in.U32();
    in.String();                    // "GeometryList"
    const std::uint32_t groups = in.U32();
    // The smallest QOB group record is 21 bytes: body size, an older header with an empty name,
    // the position count and the batch count. ROB records are larger, so the bound holds for both.
    if (!in.Fits(groups, 4 + 9 + 8)) return false;
    model.groups.resize(groups);
    for (ModelGroup& group : model.groups) {
        in.U32();  // body size
        in.Header(group.kind, group.name);
        const bool ok = rob ? ReadRobBody(in, group) : ReadQobBody(in, group);
        if (!ok) return false;
    }
    in.String();                    // "EndModel"
    return !in.Failed();
}

// --- Level maps ------------------------------------------------------------

constexpr std::int32_t kPortalKind = 0;

Transform3 ReadTransform(Cursor& in) {
    Transform3 t{};
    for (Vec3f& row : t) row = in.Floats<3>();
    return t;
}

// The payload of a chunk: its size, code and tag; the material chunk's size
// also counts its code and tag. Returns where the chunk ends.
bool ChunkEnd(Cursor& in, bool sizeCountsTag, std::uint64_t& end) {
    // With the size field at 21, sizeEnd is 25, the code ends at 29 and the tag "MaterialList" at
    // 46. An empty material list then has size 25 and ends at 50; counted from behind the tag, the
    // same end would need size 4.
    const std::uint64_t sizeEnd = in.Offset() + 4;
    const std::uint32_t size = in.U32();
    in.U32();
    in.String();
    end = (sizeCountsTag ? sizeEnd : in.Offset()) + size;
    return !in.Failed();
}

bool ReadPortals(Cursor& in, std::vector<MapPortal>& portals) {
    const std::uint32_t count = in.U32();
    if (!in.Fits(count, 4 + 9 + 12)) return false;
    portals.resize(count);
    for (MapPortal& portal : portals) {
        in.U32();
        std::int32_t kind = 0;
        in.Header(kind, portal.name);
        const std::uint32_t points = in.U32();
        if (kind != kPortalKind || !in.Rows(portal.points, points, 12, [&] { return in.Floats<3>(); })) return false;
        portal.roomA = in.U32();
        portal.roomB = in.U32();
    }
    return !in.Failed();
}

bool ReadLights(Cursor& in, std::vector<MapLight>& lights) {
    const std::uint32_t count = in.U32();
    if (!in.Fits(count, 4 + 9 + 89)) return false;
    lights.resize(count);
    for (MapLight& light : lights) {
        const std::uint32_t bodySize = in.U32();
        std::int32_t kind = 0;
        in.Header(kind, light.name);
        // The body size counts from behind the header, so the place is kept here. The fields read
        // below take 68 of the 89 body bytes, and the Seek passes the other 21.
        const std::uint64_t body = in.Offset();
        light.lightType = in.U32();
        light.transform = ReadTransform(in);
        light.colour = in.Floats<4>();
        in.Seek(body + bodySize);
    }
    return !in.Failed();
}

// Only what the tools use of each kind; the body size leads past the rest.
bool ReadObjects(Cursor& in, std::vector<MapObject>& objects) {
    const std::uint32_t count = in.U32();
    if (!in.Fits(count, 4 + 9)) return false;
    objects.resize(count);
    for (MapObject& object : objects) {
        const std::uint32_t bodySize = in.U32();
        in.Header(object.kind, object.name);
        const std::uint64_t body = in.Offset();
        // Kinds that carry a model store its name ahead of the transform, others start with the
        // transform. A kind not listed keeps its header data alone, and the Seek below still
        // reaches the next record.
        switch (object.kind) {
            case 14: case 15: case 16: case 17: case 18: case 19:  // objects with a model
            case 20: case 21: case 25: case 33:                    // glass, templates
                object.model = in.String();
                object.transform = ReadTransform(in);
                object.placed = true;
                break;
            case 29: case 36:  // spawn points, effect markers
                object.transform = ReadTransform(in);
                object.placed = true;
                break;
            default:
                break;
        }
        in.Seek(body + bodySize);
    }
    return !in.Failed();
}

// Rooms have no body size, so there is no jumping over the parts that are not kept: each count and
// flag has to be followed exactly, or the next room is read from the wrong place.
bool ReadRooms(Cursor& in, std::vector<MapRoom>& rooms) {
    const std::uint32_t count = in.U32();
    if (!in.Fits(count, 9 + 4)) return false;
    rooms.resize(count);
    for (MapRoom& room : rooms) {
        std::int32_t kind = 0;
        in.Header(kind, room.name);
        if (in.U8() == 0) in.U8();  // flagB follows a flagA of 0
        in.U8();
        if (in.U8() != 0) in.Floats<6>();
        const std::uint32_t levels = in.U32();
        if (!in.Fits(levels, 5 + 4 + 4 + 1)) return false;
        for (std::uint32_t l = 0; l < levels; ++l) {
            in.String();
            const std::uint32_t boxes = in.U32();
            if (!in.Fits(boxes, 72)) return false;
            for (std::uint32_t b = 0; b < boxes; ++b) {
                MapBox box;
                box.transform = ReadTransform(in);
                box.min = in.Floats<3>();
                box.max = in.Floats<3>();
                // The boxes of all levels of a room go into one list; which level a box came from
                // is not kept.
                room.boxes.push_back(box);
            }
            const std::uint32_t heights = in.U32();
            if (!in.Fits(heights, 4)) return false;
            // The heights are passed over unread. Widening the count first keeps 4 * heights from
            // wrapping at 32 bits.
            in.Seek(in.Offset() + 4 * std::uint64_t{heights});
            if (in.U8() != 0) {
                in.U32();
                std::int32_t groupKind = 0;
                std::string groupName;
                in.Header(groupKind, groupName);
            }
        }
        const std::uint32_t pairs = in.U32();
        if (!in.Fits(pairs, 8)) return false;
        in.Seek(in.Offset() + 8 * std::uint64_t{pairs});
        const std::uint32_t values = in.U32();
        if (!in.Fits(values, 4)) return false;
        in.Seek(in.Offset() + 4 * std::uint64_t{values});
    }
    return !in.Failed();
}

// Reads the chunks as far as the rooms and stops there, leaving the last two chunks and the end
// tag to the inspector. Each Seek goes to the end the chunk's own size gives, so a reader may
// leave the tail of a chunk untouched.
bool ReadMap(Cursor& in, ModelFile& model) {
    in.String();  // "BeginMapv2.1"
    model.map.timeStamp = in.U32();
    std::uint64_t end = 0;
    // Only the material chunk's size also covers its code and tag, hence true here and false for
    // the others.
    if (!ChunkEnd(in, true, end)) return false;
    const std::uint32_t materials = in.U32();
    if (!in.Fits(materials, 4 + 9 + 74)) return false;
    model.materials.resize(materials);
    for (ModelMaterial& material : model.materials) {
        if (!ReadMaterial(in, material)) return false;
    }
    in.Seek(end);
    if (!ChunkEnd(in, false, end)) return false;
    const std::uint32_t groups = in.U32();
    if (!in.Fits(groups, 4 + 9 + 8)) return false;
    model.groups.resize(groups);
    for (ModelGroup& group : model.groups) {
        in.U32();
        in.Header(group.kind, group.name);
        if (!ReadRobBody(in, group)) return false;
    }
    in.Seek(end);
    if (!ChunkEnd(in, false, end) || !ReadPortals(in, model.map.portals)) return false;
    in.Seek(end);
    if (!ChunkEnd(in, false, end) || !ReadLights(in, model.map.lights)) return false;
    in.Seek(end);
    if (!ChunkEnd(in, false, end) || !ReadObjects(in, model.map.objects)) return false;
    in.Seek(end);
    if (!ChunkEnd(in, false, end) || !ReadRooms(in, model.map.rooms)) return false;
    in.Seek(end);
    return !in.Failed();
}

// --- Encoding ------------------------------------------------------------

class Out {
public:
    std::string bytes;

    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void U16(std::uint16_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>(v >> 8));
    }
    void F32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        U32(bits);
    }
    template <std::size_t N>
    void Floats(const std::array<float, N>& values) {
        for (const float v : values) F32(v);
    }
    void Triple(const Triple16& t) {
        for (const auto v : t) U16(v);
    }
    void String(const std::string& text) {
        U32(static_cast<std::uint32_t>(text.size() + 1));
        bytes += text;
        bytes.push_back('\0');
    }
    void Header(std::int32_t kind, std::int32_t version, const std::string& name) {
        I32(kind);
        String("Version");
        I32(version);
        String(name);
    }
    // A size field counting from the end of what follows it until Patch.
    std::size_t Placeholder() {
        // Returns the place of the gap, which Patch needs later. Patch takes a second place
        // because a size does not count the header or tag lying between the gap and the payload.
        const std::size_t at = bytes.size();
        U32(0);
        return at;
    }
    void Patch(std::size_t at, std::size_t from) {
        // Has to be called once the payload is complete and before anything else is appended: with
        // from at 40 and 100 bytes in the buffer, it stores 60.
        const auto size = static_cast<std::uint32_t>(bytes.size() - from);
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
};

// The face count is taken from corners and the pair count from normals. planes and
// attributeIndices must be as long as corners, and texcoords and colours as long as normals, or
// the arrays that follow are read from shifted places.
void EncodeQobRecord(Out& out, const ModelGroup& group, std::int32_t kind) {
    const std::size_t size = out.Placeholder();
    out.Header(kind, 2, group.name);
    const std::size_t body = out.bytes.size();
    out.U32(static_cast<std::uint32_t>(group.positions.size()));
    for (const Vec3f& p : group.positions) out.Floats(p);
    out.U32(static_cast<std::uint32_t>(group.batches.size()));
    for (const ModelBatch& batch : group.batches) {
        out.I32(batch.material);
        out.U32(static_cast<std::uint32_t>(batch.corners.size()));
        for (const Vec4f& plane : batch.planes) out.Floats(plane);
        for (const Triple16& c : batch.corners) out.Triple(c);
        for (const Triple16& a : batch.attributeIndices) out.Triple(a);
        out.U32(static_cast<std::uint32_t>(batch.normals.size()));
        for (const Vec3f& n : batch.normals) out.Floats(n);
        for (const auto& t : batch.texcoords) out.Floats(t);
        for (const Vec4f& c : batch.colours) out.Floats(c);
    }
    out.Patch(size, body);
}

}  // namespace

ModelFileReading ReadModelFile(const std::string& bytes) {
    ModelFileReading reading;
    // Passing false leaves the long lists out of the inspector's JSON, which is not used here; the
    // checks are the same either way.
    InspectionResult inspection = InspectFile(bytes, false);
    if (!inspection.Valid()) {
        reading.problems = std::move(inspection.problems);
        reading.problemCount = inspection.problemCount;
        return reading;
    }
    reading.model.kind = inspection.kind == InspectedKind::Map   ? ModelFileKind::Map
                         : inspection.kind == InspectedKind::Rob ? ModelFileKind::Rob
                         : inspection.kind == InspectedKind::Qob ? ModelFileKind::Qob
                                                                 : ModelFileKind::Empty;
    Cursor in(bytes);
    const bool read = reading.model.kind == ModelFileKind::Map
                          ? ReadMap(in, reading.model)
                          : ReadModel(in, reading.model.kind == ModelFileKind::Rob, reading.model);
    if (!read) {
        // Throws away what was filled in before the failure, so that a refused file does not hand
        // out half a model.
        reading.model = ModelFile{};
        reading.problems.push_back({in.FailedAt(), "the model reader could not follow the file here"});
        reading.problemCount = 1;
        return reading;
    }
    reading.ok = true;
    return reading;
}

// Each chunk is written as gap, code, tag and payload, with payload marking where the counted
// bytes begin. A material's or group's size is filled in before the size of the chunk around it,
// though each has its own gap, so nesting does no harm.
std::string EncodeModelFile(const ModelFile& model) {
    const bool rob = model.kind == ModelFileKind::Rob;
    Out out;
    out.String("BeginModel");
    std::size_t size = out.Placeholder();
    out.U32(8);
    out.String("MaterialList");
    std::size_t payload = out.bytes.size();
    out.U32(static_cast<std::uint32_t>(model.materials.size()));
    for (const ModelMaterial& m : model.materials) {
        const std::size_t bodySize = out.Placeholder();
        out.Header(2, 1, m.name);
        const std::size_t body = out.bytes.size();
        out.String(m.textureName);
        out.F32(m.scalarProperty3);
        out.F32(m.scalarProperty2);
        out.I32(m.integerProperty);
        out.Floats(m.ambient);
        out.Floats(m.diffuse);
        out.Floats(m.specular);
        out.F32(m.shininess);
        out.bytes.push_back(m.twoSided ? '\1' : '\0');
        out.Patch(bodySize, body);
    }
    out.Patch(size, payload);

    size = out.Placeholder();
    out.U32(7);
    out.String("GeometryList");
    payload = out.bytes.size();
    out.U32(static_cast<std::uint32_t>(model.groups.size()));
    for (const ModelGroup& group : model.groups) {
        if (!rob) {
            EncodeQobRecord(out, group, group.kind);
            continue;
        }
        const std::size_t bodySize = out.Placeholder();
        // The wrapper gets 4 for a level-map group and 35 for the rest, while the record inside
        // keeps group.kind. Reading the bytes back therefore restores the same kind.
        out.Header(group.kind == kMapGroupKind ? kMapGroupKind : kRobGroupKind, 2, group.name);
        const std::size_t body = out.bytes.size();
        EncodeQobRecord(out, group, group.kind);
        out.U32(static_cast<std::uint32_t>(group.collisionVertices.size()));
        for (const Vec3f& v : group.collisionVertices) out.Floats(v);
        out.U32(static_cast<std::uint32_t>(group.collisionPlanes.size()));
        for (const Vec4f& p : group.collisionPlanes) out.Floats(p);
        out.U32(static_cast<std::uint32_t>(group.faces.size()));
        for (const ModelFaceEntry& face : group.faces) {
            out.Triple(face.vertices);
            out.U16(face.link);
            out.I32(face.faceSet);
            out.I32(face.batchNumber);
        }
        out.U32(static_cast<std::uint32_t>(group.faceSets.size()));
        for (const ModelFaceSet& set : group.faceSets) {
            out.String(set.name);
            out.U32(set.flags);
            out.U32(static_cast<std::uint32_t>(set.faces.size()));
            for (const std::uint16_t f : set.faces) out.U16(f);
        }
        out.Patch(bodySize, body);
    }
    out.Patch(size, payload);
    out.String("EndModel");
    // bytes is a member of a local, which the language does not move from by itself; without
    // std::move the whole file would be copied.
    return std::move(out.bytes);
}

}  // namespace orvend
