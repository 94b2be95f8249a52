// MAP files: the chunks after the geometry list (portals, lights, game objects,
// rooms, transition lines, planning levels).
#include "modeltools/inspect_session.h"

#include <cmath>

#include "format/map_format.h"

namespace orvend {
namespace inspection {

// Walks a map from start tag to end tag in one fixed order, turning each chunk into JSON.
// ReadChunk is handed a payload reader for each chunk; most of these go through ReadList, and
// framed records also through ReadFramedRecord, which compares stated sizes with the bytes used.
// Later chunks lean on earlier ones: ReadRoom looks up names that ReadGroup left in levelGroups_,
// and ReadObjectList checks door panes once all its objects are known. False ends the walk, while
// a wrong value adds a problem and the walk goes on.
bool ModelInspector::ReadMap(Value& root) {
    if (!ReadTag(root, "startTag", "start tag", format::kMapStartTag)) return false;
    Value& stamp = PutObject(root, "timeStamp");
    Put(stamp, "offset", Num(reader_.Offset()));
    std::uint32_t seconds = 0;
    if (!reader_.U32(seconds, "time stamp")) return false;
    Put(stamp, "seconds", Num(seconds));

    // Every group of a map is a ROB record; level groups keep kind 4.
    fileForm_ = RecordForm::Rob;
    // rapidjson may move the members of root when another is added, so this reference must not be
    // used once the end tag has been put.
    Value& chunks = PutArray(root, "chunks");
    // Portals and lights: lists of framed records of one kind each.
    const ListShape portals{"portalCount", "portals", "portal",
                            format::kMinFramedRecordBytes + format::kPointBytes};
    const ListShape lights{"lightCount", "lights", "light",
                           format::kMinFramedRecordBytes + format::kLightBodyBytes};
    const auto readPortals = [&](Value& chunk) {
        return ReadRecordList(chunk, portals, format::kPortalRecord, &ModelInspector::ReadPortal);
    };
    const auto readLights = [&](Value& chunk) {
        return ReadRecordList(chunk, lights, format::kLightRecord, &ModelInspector::ReadLight);
    };
    // The chunks in file order, each with the reader of its payload.
    const std::pair<format::ChunkId, Payload> kChunks[] = {
        {format::kGeometryChunk, [&](Value& chunk) { return ReadGeometryList(chunk); }},
        {format::kPortalChunk, readPortals},
        {format::kLightChunk, readLights},
        {format::kObjectChunk, [&](Value& chunk) { return ReadObjectList(chunk); }},
        {format::kRoomChunk, [&](Value& chunk) { return ReadRoomList(chunk); }},
        {format::kTransitionLineChunk, [&](Value& chunk) { return ReadTransitionLines(chunk); }},
        {format::kPlanningLevelChunk, [&](Value& chunk) { return ReadPlanningLevels(chunk); }},
    };
    // Materials are read ahead of the geometry, whose batches compare their material numbers with
    // materialCount_.
    const auto readMaterials = [&](Value& chunk) { return ReadMaterialList(chunk); };
    if (!ReadChunk(chunks, format::kMaterialChunk, readMaterials, true)) return false;
    // The table's order is the file's order and must stay so. The rooms also need the geometry
    // before them, or no name would be found in levelGroups_. The first chunk that fails ends the
    // loop, as the start of the next is then unknown.
    for (const auto& chunk : kChunks) {
        if (!ReadChunk(chunks, chunk.first, chunk.second)) return false;
    }
    return ReadTag(root, "endTag", "end tag", format::kMapEndTag) && CheckNothingAfterEnd();
}

// Reads the record's start, lets read take the body, then compares the stated body size with the
// distance the reader moved. The frame passes on that size and its offset, so a body reader that
// does not know the layout can skip by them, as ReadObjectList does.
bool ModelInspector::ReadFramedRecord(Value& record, const std::string& where, Header& header,
                                      const ReadBody& read) {
    RecordFrame frame{where, 0, 0};
    if (!ReadRecordStart(record, header, where, frame.sizeAt, frame.bodySize)) return false;
    const std::uint64_t bodyAt = reader_.Offset();
    Put(record, "bodyOffset", Num(bodyAt));
    if (!read(record, header, frame)) return false;
    CheckSize(frame.sizeAt, frame.bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

// Each entry is a name followed by one point for each key in points, read in the order given:
// position and direction for an emitter, position alone for a halo. Entries are built and read
// even when they are not listed, since the fields after them have to be reached; just the count is
// then kept.
bool ModelInspector::ReadNamedPoints(Value& record, const ListShape& shape,
                                     std::initializer_list<const char*> points) {
    std::uint32_t count = 0;
    if (!ReadCount(record, shape.countKey, shape.noun + " count", shape.each, Entries::AtLeast,
                   count))
        return false;
    Value* list = full_ ? &PutArray(record, shape.listKey) : nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string what = shape.noun + " " + Str(i);
        Value entry(rapidjson::kObjectType);
        if (!ReadText(entry, "name", what + " name")) return false;
        for (const char* point : points) {
            if (!ReadPoint(entry, point, what + " " + point)) return false;
        }
        if (list != nullptr) list->PushBack(entry, alloc_);
    }
    return true;
}

// For lists whose records share one kind and version. The member function gets the record with the
// reader already at its body.
bool ModelInspector::ReadRecordList(Value& chunk, const ListShape& shape,
                                    const format::RecordId& id,
                                    bool (ModelInspector::*read)(Value&, const std::string&)) {
    return ReadFramedList(chunk, shape, &id,
                          [&](Value& record, const Header&, const RecordFrame& frame) {
                              return (this->*read)(record, frame.where);
                          });
}

// With expected set, a record of another kind or version is reported and its body is still read in
// the expected layout. A null expected leaves these checks to read, which ReadObjectList needs
// because its objects differ in kind.
bool ModelInspector::ReadFramedList(Value& chunk, const ListShape& shape,
                                    const format::RecordId* expected, const ReadBody& read) {
    return ReadList(chunk, shape, [&](Value& record, const std::string& where) {
        Header header;
        return ReadFramedRecord(record, where, header,
                                [&](Value& body, const Header& h, const RecordFrame& frame) {
                                    if (expected != nullptr) {
                                        ExpectKind(h, expected->kind, where);
                                        ExpectVersion(h, expected->version, where);
                                    }
                                    return read(body, h, frame);
                                });
    });
}

// The least size of a string bounds the count before the loop, so a count beyond what the file
// could hold is refused early. The list joins json after its last text has been read, so on
// failure the key is absent. raw, if given, receives the texts as read from the file and may hold
// some of them when this fails.
bool ModelInspector::ReadStringList(Value& json, const char* key, const std::string& what,
                                    std::vector<std::string>* raw) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, what + " count")) return false;
    if (!reader_.FitsAtLeast(count, format::kMinStringBytes, countAt, what + " count"))
        return false;
    Value list(rapidjson::kArrayType);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        if (!reader_.String(text, what + " " + Str(i))) return false;
        list.PushBack(Text(text), alloc_);
        if (raw != nullptr) raw->push_back(std::move(text));
    }
    Put(json, key, std::move(list));
    return true;
}

// Four rows of three floats, 48 bytes, listed whether or not full_ is set.
bool ModelInspector::ReadMatrix(Value& json, const char* key, const std::string& what) {
    return ReadFloatRows(4, 3, &PutArray(json, key), what);
}

bool ModelInspector::ReadPoint(Value& json, const char* key, const std::string& what) {
    return ReadFloats(json, key, 3, what);
}

// The array joins json before its values are read, so a read that fails part way leaves a shorter
// array behind, and the false return is what tells the caller.
bool ModelInspector::ReadFloats(Value& json, const char* key, int count, const std::string& what) {
    Value& values = PutArray(json, key);
    for (int c = 0; c < count; ++c) {
        float value = 0;
        if (!reader_.F32(value, what)) return false;
        values.PushBack(Flt(value), alloc_);
    }
    return true;
}

// The count is signed and is checked in two steps. One of 0 to 2 is reported but can still be
// followed, so the points and both rooms are read as usual.
bool ModelInspector::ReadPortal(Value& record, const std::string& where) {
    const std::uint64_t pointCountAt = reader_.Offset();
    std::int32_t pointCount = 0;
    if (!reader_.I32(pointCount, where + " point count")) return false;
    Put(record, "pointCount", Num(pointCount));
    if (pointCount < 3) {
        Problem(pointCountAt, where + " point count " + Str(pointCount) +
                                  " is below 3, the fewest a polygon has");
        // A negative count has to stop here, because the cast below would turn -1 into
        // 18446744073709551615 points.
        if (pointCount < 0) return false;
    }
    const auto points = static_cast<std::uint64_t>(pointCount);
    if (!reader_.Fits(points, format::kPointBytes, pointCountAt, where + " point count"))
        return false;
    if (!ReadFloatRows(points, 3, full_ ? &PutArray(record, "points") : nullptr,
                       where + " points")) {
        return false;
    }
    std::uint32_t roomA = 0;
    std::uint32_t roomB = 0;
    if (!reader_.U32(roomA, where + " room A") || !reader_.U32(roomB, where + " room B"))
        return false;
    Put(record, "roomA", Num(roomA));
    Put(record, "roomB", Num(roomB));
    return true;
}

bool ModelInspector::ReadLight(Value& record, const std::string& where) {
    // The 3 is the highest value allowed, not the number of choices.
    if (!ReadChoice(record, "lightType", where + " light type", 3, "0 to 3")) return false;
    if (!ReadMatrix(record, "transform", where + " transform")) return false;
    if (!ReadFloats(record, "colour", 4, where + " colour")) return false;
    if (!ReadFloats(record, "stateValues", 5, where + " state values")) return false;
    if (!ReadBool(record, "stateFlag", where + " state flag")) return false;
    return true;
}

// The part shared by the MapObject, Anim and Door layouts. The two that go on after it read their
// own fields from where this stops, so it has to use up exactly its share of the body.
bool ModelInspector::ReadMapObjectFields(Value& record, const std::string& where) {
    std::string model;
    if (!reader_.String(model, where + " model")) return false;
    Put(record, "model", Text(model));
    if (!ReadMatrix(record, "transform", where + " transform")) return false;
    if (!ReadMatrix(record, "secondaryTransform", where + " secondary transform")) return false;
    if (!ReadText(record, "secondaryModel", where + " secondary model")) return false;
    std::uint32_t flags = 0;
    if (!reader_.U32(flags, where + " object flags")) return false;
    Put(record, "objectFlags", Num(flags));
    // These eleven texts stand in the file in this order, and each key serves both as the JSON key
    // and in the problem's wording. Moving one would file the texts under the wrong keys without
    // any read failing.
    static const char* const kStrings[] = {
        "hitSound",
        "destroySound",
        "halfDamagedSound",
        "operatingSound",
        "collisionType",
        "collisionType3D",
        "destroyAction",
        "destroyCatagory",
        "penetrationType",
        "secondaryOperatingSound",
        "secondaryDestroyCatagory",
    };
    for (const char* key : kStrings) {
        std::string text;
        if (!reader_.String(text, where + " " + key)) return false;
        Put(record, key, Text(text));
    }

    const ListShape emitters{"emitterCount", "emitters", where + " emitter",
                             format::kMinNamedSegmentBytes};
    if (!ReadNamedPoints(record, emitters, {"position", "direction"})) return false;
    if (!ReadStringList(record, "debris", where + " debris")) return false;
    float minScaler = 0;
    float maxScaler = 0;
    if (!reader_.F32(minScaler, where + " min debris scaler") ||
        !reader_.F32(maxScaler, where + " max debris scaler")) {
        return false;
    }
    Put(record, "minDebrisScaler", Flt(minScaler));
    Put(record, "maxDebrisScaler", Flt(maxScaler));
    if (!ReadStringList(record, "lights", where + " lights")) return false;
    return ReadStringList(record, "objects", where + " objects");
}

// Follows directly on the map object fields. Angle and time are both read before either is put, so
// a record cut short here shows neither.
bool ModelInspector::ReadAnimFields(Value& record, const std::string& where) {
    float angle = 0;
    float time = 0;
    if (!ReadChoice(record, "rotationAxis", where + " rotation axis", 2, "0, 1 and 2"))
        return false;
    if (!reader_.F32(angle, where + " rotation angle") ||
        !reader_.F32(time, where + " rotation time"))
        return false;
    Put(record, "rotationAngle", Flt(angle));
    Put(record, "rotationTime", Flt(time));
    return true;
}

// Picks the reader by the layout found for the header's kind. The layouts build on each other:
// Anim is the map object fields plus the rotation, and Door adds a list of panes to that. For an
// unknown kind no byte of the body is read.
bool ModelInspector::ReadMapObjectBody(Value& record, const Header& header,
                                       const std::string& where) {
    const format::ObjectKind* info = format::FindObjectKind(header.kind);
    // Noted for objects of unknown kind as well, ahead of the test below; ReadObjectList matches
    // pane names against this.
    objectKinds_.emplace(header.name, header.kind);
    if (info == nullptr) {
        Problem(header.offset, where + " kind " + Str(header.kind) + " is no object kind of a map");
        return true;  // the caller skips the body by its size
    }
    ExpectVersion(header, info->version, where);
    switch (info->layout) {
        case format::ObjectLayout::MapObject: return ReadMapObjectFields(record, where);
        case format::ObjectLayout::Anim:
            return ReadMapObjectFields(record, where) && ReadAnimFields(record, where);
        case format::ObjectLayout::Door: {
            if (!ReadMapObjectFields(record, where) || !ReadAnimFields(record, where)) return false;
            // All panes of a door are reported at the offset of their count, as the places of the
            // single names are not kept.
            const std::uint64_t panesAt = reader_.Offset();
            // Compared with the object names as the file holds them, not as
            // the JSON spells them.
            std::vector<std::string> panes;
            if (!ReadStringList(record, "panes", where + " panes", &panes)) return false;
            for (std::string& pane : panes) {
                paneRefs_.emplace_back(std::move(pane), panesAt);
            }
            return true;
        }
        case format::ObjectLayout::Glass:
        case format::ObjectLayout::Template: {
            if (!ReadText(record, "model", where + " model")) return false;
            return ReadMatrix(record, "transform", where + " transform");
        }
        case format::ObjectLayout::Spawn:
        case format::ObjectLayout::Effect:
            return ReadMatrix(record, "transform", where + " transform");
        case format::ObjectLayout::Halo: {
            const ListShape halos{"haloCount", "halos", where + " halo",
                                  format::kMinNamedPointBytes};
            return ReadNamedPoints(record, halos, {"position"});
        }
    }
    return true;
}

bool ModelInspector::ReadObjectList(Value& chunk) {
    const ListShape shape{"objectCount", "objects", "object",
                          format::kMinFramedRecordBytes + format::kMatrixBytes};
    // Passes no expected kind, since each object brings its own, and ReadMapObjectBody checks the
    // version against the one for that kind.
    const bool read = ReadFramedList(
        chunk, shape, nullptr, [&](Value& record, const Header& h, const RecordFrame& frame) {
            // The call reports the unknown kind and reads nothing, so the stated body size is the
            // way to the next object.
            if (format::FindObjectKind(h.kind) == nullptr) {
                ReadMapObjectBody(record, h, frame.where);
                return SkipBody(frame.sizeAt, frame.bodySize, frame.where);
            }
            return ReadMapObjectBody(record, h, frame.where);
        });
    if (!read) return false;
    // A door's panes are glass objects of the same list.
    for (const auto& pane : paneRefs_) {
        // This waits until the whole list is read, because a door may come before the glass it
        // names. A name that is missing and one that belongs to another kind of object give the
        // same problem.
        const auto found = objectKinds_.find(pane.first);
        if (found == objectKinds_.end() || found->second != format::kGlassKind) {
            Problem(pane.second,
                    "door pane " + Quote(pane.first) + " names no glass object of the list");
        }
    }
    return true;
}

// A room's level entry: named after the room's level group, its boxes and
// heights, and optionally the header of its group.
bool ModelInspector::ReadLevelRef(Value& level, const std::string& lw,
                                  const std::string& roomName) {
    const std::uint64_t nameAt = reader_.Offset();
    std::string name;
    if (!reader_.String(name, lw + " name")) return false;
    Put(level, "name", Text(name));
    // The expected name is the prefix joined to the room's own name, without a separator added
    // here. A mismatch is reported and the level is read on.
    if (name != format::kLevelNamePrefix + roomName) {
        Problem(nameAt, lw + " name " + Quote(name) + ", expected " +
                            Quote(format::kLevelNamePrefix + roomName));
    }
    std::uint32_t boxCount = 0;
    if (!ReadCount(level, "boxCount", lw + " box count", format::kLevelBoxBytes, Entries::Exactly,
                   boxCount)) {
        return false;
    }
    Value& boxes = PutArray(level, "boxes");
    // A box is a matrix and two corner points, 48 + 12 + 12 = 72 bytes. It is built apart and
    // moved into the array when complete, so a box cut short is not listed.
    for (std::uint32_t b = 0; b < boxCount; ++b) {
        const std::string bw = lw + " box " + Str(b);
        Value box(rapidjson::kObjectType);
        if (!ReadMatrix(box, "matrix", bw + " matrix") || !ReadPoint(box, "min", bw + " min") ||
            !ReadPoint(box, "max", bw + " max")) {
            return false;
        }
        boxes.PushBack(box, alloc_);
    }
    std::uint32_t heightCount = 0;
    if (!ReadCountedRows(level, "heightCount", lw + " height count", format::kFloatBytes, "heights",
                         1, lw + " heights", heightCount)) {
        return false;
    }
    const std::uint64_t groupAt = reader_.Offset();
    std::uint8_t hasGroup = 0;
    if (!reader_.U8(hasGroup, lw + " group flag")) return false;
    Put(level, "hasGroup", Value(hasGroup != 0));
    // A group follows just for the value 1: a field expected to be 0 and then a header, with no
    // body read. Another nonzero byte is reported, and reading goes on as though no group
    // followed.
    if (hasGroup == 1) {
        std::uint32_t zero = 0;
        const std::uint64_t zeroAt = reader_.Offset();
        if (!reader_.U32(zero, lw + " group size")) return false;
        if (zero != 0) Problem(zeroAt, lw + " group field " + Str(zero) + ", expected 0");
        Header group;
        if (!ReadHeader(PutObject(level, "group"), group, lw + " group")) return false;
    } else if (hasGroup != 0) {
        Problem(groupAt,
                lw + " group flag byte " + Str(std::uint32_t{hasGroup}) + " is neither 0 nor 1");
    }
    return true;
}

// A room has no frame around it, so its own flags and counts are all that show where the next one
// starts. Each optional field must therefore be read under exactly the right condition, or
// everything after it shifts.
bool ModelInspector::ReadRoom(Value& room, const std::string& where) {
    Put(room, "offset", Num(reader_.Offset()));
    Header header;
    if (!ReadHeader(PutObject(room, "header"), header, where)) return false;
    ExpectKind(header, format::kRoomRecord.kind, where);
    ExpectVersion(header, format::kRoomRecord.version, where);
    if (levelGroups_.count(header.name) == 0) {
        Problem(header.nameOffset,
                where + " " + Quote(header.name) + " names no level group of the geometry list");
    }
    std::uint8_t flagA = 0;
    std::uint8_t flagB = 0;
    std::uint8_t flagC = 0;
    std::uint8_t hasBox = 0;
    if (!reader_.U8(flagA, where + " flag A")) return false;
    Put(room, "flagA", Num(std::uint32_t{flagA}));
    // Flag B is present in the file just when flag A is 0; for other values flag C comes next.
    if (flagA == 0) {
        if (!reader_.U8(flagB, where + " flag B")) return false;
        Put(room, "flagB", Num(std::uint32_t{flagB}));
    }
    if (!reader_.U8(flagC, where + " flag C") || !reader_.U8(hasBox, where + " box flag"))
        return false;
    Put(room, "flagC", Num(std::uint32_t{flagC}));
    Put(room, "hasBox", Value(hasBox != 0));
    if (hasBox != 0) {
        if (!ReadFloatRows(2, 3, &PutArray(room, "box"), where + " box")) return false;
    }

    const ListShape levels{"levelCount", "levels", where + " level", format::kMinLevelRefBytes};
    // The room's name goes along because each level has to be named after it.
    const auto readLevel = [&](Value& level, const std::string& lw) {
        return ReadLevelRef(level, lw, header.name);
    };
    if (!ReadList(room, levels, readLevel)) return false;

    std::uint32_t pairCount = 0;
    if (!ReadCount(room, "heightPairCount", where + " height pair count", 2 * format::kFloatBytes,
                   Entries::Exactly, pairCount)) {
        return false;
    }
    // Starting below every finite key lets the first pair pass. Keys may repeat but not fall: with
    // 0, 2, 1, 1.5 pair 2 is reported, and pair 3 passes because it is compared with the 1 before
    // it, not with the highest key so far.
    float lastKey = -INFINITY;
    for (std::uint32_t p = 0; p < pairCount; ++p) {
        const std::uint64_t keyAt = reader_.Offset();
        float key = 0;
        float height = 0;
        if (!reader_.F32(key, where + " height pair") ||
            !reader_.F32(height, where + " height pair"))
            return false;
        if (key < lastKey) {
            Problem(keyAt, where + " height pair " + Str(p) + " is out of key order");
        }
        lastKey = key;
    }
    std::uint32_t valueCount = 0;
    if (!ReadCount(room, "valueCount", where + " value count", format::kFloatBytes,
                   Entries::Exactly, valueCount)) {
        return false;
    }
    // The values are passed over and just their count goes into the JSON. The product is taken in
    // 64 bits, as a 32-bit count times the size of a float could overflow 32 bits.
    reader_.Skip(std::uint64_t{valueCount} * format::kFloatBytes);
    return true;
}

// Reads the rooms and reports a name used before in this list. The set lives for one call, and the
// second and later rooms of a name are the ones reported.
bool ModelInspector::ReadRoomList(Value& chunk) {
    std::set<std::string> seen;
    const auto read = [&](Value& room, const std::string& where) {
        if (!ReadRoom(room, where)) return false;
        // ReadRoom must have succeeded first: these lookups rely on a header with its name and
        // offset being there, and rapidjson's operator[] requires the member to exist.
        const Value& header = room["header"];
        // Built with the stored length, so a NUL inside a name does not cut it short and make two
        // names look alike.
        const std::string name(header["name"].GetString(), header["name"].GetStringLength());
        if (!seen.insert(name).second) {
            Problem(header["offset"].GetUint64(), where + " " + Quote(name) + " comes twice");
        }
        return true;
    };
    return ReadList(chunk, {"roomCount", "rooms", "room", format::kMinRoomBytes}, read);
}

// A line is a name and two points. The && chain fixes the order of the reads as well as stopping
// at the first that fails.
bool ModelInspector::ReadTransitionLines(Value& chunk) {
    const auto read = [&](Value& line, const std::string& where) {
        return ReadText(line, "name", where + " name") &&
               ReadPoint(line, "from", where + " from") && ReadPoint(line, "to", where + " to");
    };
    return ReadList(chunk, {"lineCount", "lines", "transition line", format::kMinNamedSegmentBytes},
                    read);
}

// Each level is a signed value, a height and a list of names of varying length, which is why the
// size in the shape is a least size and not an exact one.
bool ModelInspector::ReadPlanningLevels(Value& chunk) {
    const auto read = [&](Value& level, const std::string& where) {
        std::int32_t value = 0;
        float height = 0;
        if (!reader_.I32(value, where + " value") || !reader_.F32(height, where + " height"))
            return false;
        Put(level, "value", Num(value));
        Put(level, "height", Flt(height));
        return ReadStringList(level, "names", where + " names");
    };
    return ReadList(
        chunk, {"levelCount", "levels", "planning level", format::kMinPlanningLevelBytes}, read);
}

}  // namespace inspection
}  // namespace orvend
