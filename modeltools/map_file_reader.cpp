// The typed reading of MAP files: the material and geometry lists as in
// model files, then the portals, lights, game objects and rooms as far as
// the tools use them. Each chunk is left by its size.
#include "format/map_format.h"
#include "modeltools/model_cursor.h"

namespace orvend {
namespace model_reading {

namespace {

Transform3 ReadTransform(Cursor& in) {
    Transform3 t{};
    for (Vec3f& row : t) row = in.Floats<3>();
    return t;
}

// The payload of a chunk: its size, code and tag; the material chunk's size
// also counts its code and tag. Returns where the chunk ends.
bool ChunkEnd(Cursor& in, bool sizeCountsTag, std::uint64_t& end) {
    const std::uint64_t sizeEnd = in.Offset() + format::kU32Bytes;
    const std::uint32_t size = in.U32();
    in.U32();
    in.String();
    end = (sizeCountsTag ? sizeEnd : in.Offset()) + size;
    return !in.Failed();
}

bool ReadPortals(Cursor& in, std::vector<MapPortal>& portals) {
    if (!in.List(portals, format::kMinFramedRecordBytes + format::kPointBytes)) return false;
    for (MapPortal& portal : portals) {
        in.U32();
        std::int32_t kind = 0;
        in.Header(kind, portal.name);
        const std::uint32_t points = in.U32();
        if (kind != format::kPortalRecord.kind ||
            !in.Rows(portal.points, points, format::kPointBytes, [&] { return in.Floats<3>(); })) {
            return false;
        }
        portal.roomA = in.U32();
        portal.roomB = in.U32();
    }
    return !in.Failed();
}

bool ReadLights(Cursor& in, std::vector<MapLight>& lights) {
    if (!in.List(lights, format::kMinFramedRecordBytes + format::kLightBodyBytes)) return false;
    for (MapLight& light : lights) {
        const std::uint32_t bodySize = in.U32();
        std::int32_t kind = 0;
        in.Header(kind, light.name);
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
    if (!in.List(objects, format::kMinFramedRecordBytes + format::kMatrixBytes)) return false;
    for (MapObject& object : objects) {
        const std::uint32_t bodySize = in.U32();
        in.Header(object.kind, object.name);
        const std::uint64_t body = in.Offset();
        // Halos and kinds no map object has carry no transform.
        const format::ObjectKind* entry = format::FindObjectKind(object.kind);
        if (entry != nullptr && entry->layout != format::ObjectLayout::Halo) {
            if (format::StartsWithModel(entry->layout)) object.model = in.String();
            object.transform = ReadTransform(in);
            object.placed = true;
        }
        in.Seek(body + bodySize);
    }
    return !in.Failed();
}

bool ReadRooms(Cursor& in, std::vector<MapRoom>& rooms) {
    if (!in.List(rooms, format::kMinRoomBytes)) return false;
    for (MapRoom& room : rooms) {
        std::int32_t kind = 0;
        in.Header(kind, room.name);
        if (in.U8() == 0) in.U8();  // flagB follows a flagA of 0
        in.U8();
        if (in.U8() != 0) in.Floats<6>();
        const std::uint32_t levels = in.U32();
        if (!in.Fits(levels, format::kMinLevelRefBytes)) return false;
        for (std::uint32_t l = 0; l < levels; ++l) {
            in.String();
            const std::uint32_t boxes = in.U32();
            if (!in.Fits(boxes, format::kLevelBoxBytes)) return false;
            for (std::uint32_t b = 0; b < boxes; ++b) {
                MapBox box;
                box.transform = ReadTransform(in);
                box.min = in.Floats<3>();
                box.max = in.Floats<3>();
                room.boxes.push_back(box);
            }
            const std::uint32_t heights = in.U32();
            if (!in.Fits(heights, format::kFloatBytes)) return false;
            in.Seek(in.Offset() + format::kFloatBytes * heights);
            if (in.U8() != 0) {
                in.U32();
                std::int32_t groupKind = 0;
                std::string groupName;
                in.Header(groupKind, groupName);
            }
        }
        const std::uint32_t pairs = in.U32();
        if (!in.Fits(pairs, 2 * format::kFloatBytes)) return false;
        in.Seek(in.Offset() + 2 * format::kFloatBytes * pairs);
        const std::uint32_t values = in.U32();
        if (!in.Fits(values, format::kFloatBytes)) return false;
        in.Seek(in.Offset() + format::kFloatBytes * values);
    }
    return !in.Failed();
}

}  // namespace

bool ReadMap(Cursor& in, ModelFile& model) {
    in.String();  // the start tag
    model.map.timeStamp = in.U32();
    std::uint64_t end = 0;
    if (!ChunkEnd(in, true, end)) return false;
    if (!ReadMaterialList(in, model.materials)) return false;
    in.Seek(end);
    if (!ChunkEnd(in, false, end)) return false;
    if (!ReadGroupList(in, true, model.groups)) return false;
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

}  // namespace model_reading
}  // namespace orvend
