// The state and steps of one inspection: ModelInspector walks the bytes of
// a model or map file with a FieldReader, builds the JSON document and
// collects the problems. Its steps are spread over the inspect_*.cpp files
// by what they read; all take their layout from format/.
#pragma once

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "format/latin1.h"
#include "format/map_format.h"
#include "modeltools/inspect_fields.h"
#include "modeltools/model_inspector.h"

namespace orvend {
namespace inspection {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

struct Header {
    std::uint64_t offset = 0;
    std::uint64_t versionOffset = 0;  // the version field, or the name in the older form
    std::uint64_t nameOffset = 0;
    std::int32_t kind = 0;
    bool marker = true;
    std::int32_t version = 0;
    std::string name;
};

struct BatchInfo {
    std::uint64_t offset = 0;
    std::uint64_t cornersOffset = 0;
    std::vector<std::array<std::uint16_t, 3>> corners;
    std::vector<std::int64_t> linkedBy;  // face-table entry linking each place, -1 for none
};

struct QobInfo {
    Header header;
    std::uint32_t positionCount = 0;
    std::uint64_t positionsOffset = 0;
    std::vector<BatchInfo> batches;
};

struct FaceEntry {
    std::uint64_t offset = 0;
    std::array<std::uint16_t, 3> vertices{};
    std::uint16_t link = 0;
    std::int32_t faceSet = 0;
    std::int32_t batchNumber = 0;
};

struct FaceSetListing {
    std::uint32_t faceSet = 0;
    std::uint16_t face = 0;
    std::uint64_t offset = 0;
};

// What the steps of a ROB body learn and later steps check.
struct RobInfo {
    std::uint32_t vertexCount = 0;
    std::uint64_t verticesAt = 0;
    std::uint32_t planeCount = 0;
    std::uint64_t planeCountAt = 0;
    std::uint32_t faceCount = 0;
    std::vector<FaceEntry> faces;
    std::vector<bool> renderUsed;
    std::vector<bool> collisionUsed;
    std::uint32_t collisionFaces = 0;
    std::uint32_t setCount = 0;
    std::vector<std::uint32_t> setFlags;
    std::vector<FaceSetListing> listings;
};

// Keeps track of the materials of a batch list: the writer keeps the batches
// of one material together.
struct MaterialRuns {
    bool any = false;
    std::int32_t current = 0;
    std::set<std::int32_t> ended;
};

enum class RecordForm { Unknown, Qob, Rob };

// Where a framed record lies: its name in messages, the offset of its
// body-size field and the size it gives.
struct RecordFrame {
    const std::string& where;
    std::uint64_t sizeAt;
    std::uint32_t bodySize;
};
// Reads a framed record's body after its header.
using ReadBody = std::function<bool(Value& record, const Header& header, const RecordFrame& frame)>;

// A list's keys in the JSON, the name of its entries and their smallest size.
struct ListShape {
    const char* countKey;
    const char* listKey;
    std::string noun;
    std::uint64_t each;
};

// Reads a chunk's payload.
using Payload = std::function<bool(Value& chunk)>;

// Whether a count's entries have a fixed size or a smallest one.
enum class Entries { Exactly, AtLeast };

class ModelInspector {
public:
    ModelInspector(const std::string& bytes, bool full, bool map = false)
        : bytes_(bytes),
          full_(full),
          map_(map),
          reader_(bytes, problems_),
          alloc_(document_.GetAllocator()) {
        document_.SetObject();
    }

    InspectionResult Run();

private:
    bool ReadModel(Value& root);
    // countsHeader: the size also counts the code and the tag (the MAP
    // file's material chunk).
    bool ReadChunk(Value& chunks, const format::ChunkId& id, const Payload& payload,
                   bool countsHeader = false);
    // A start or end tag under key: its offset and text; a text other than
    // expected is a problem.
    bool ReadTag(Value& root, const char* key, const std::string& what, const char* expected);
    // Reports bytes after the end tag; always true.
    bool CheckNothingAfterEnd();
    void ExpectKind(const Header& header, std::int32_t kind, const std::string& where);
    // noteOlderForm: name the older header form when it is the cause.
    void ExpectVersion(const Header& header, std::int32_t version, const std::string& where,
                       bool noteOlderForm = false);
    // Moves past a body of unknown layout by its size, from the size field
    // at sizeAt; false when the size runs past the end.
    bool SkipBody(std::uint64_t sizeAt, std::uint32_t bodySize, const std::string& where);
    // A record's body size and header: at receives the offset of the size
    // field.
    bool ReadRecordStart(Value& record, Header& header, const std::string& where, std::uint64_t& at,
                         std::uint32_t& bodySize);
    // A count of entries of each bytes, then count rows of columns floats
    // under rowsKey (with --full only); a row may be a part of its entry.
    bool ReadCountedRows(Value& json, const char* countKey, const std::string& what,
                         std::uint64_t each, const char* rowsKey, std::uint64_t columns,
                         const std::string& rowsWhat, std::uint32_t& count,
                         std::uint64_t* at = nullptr);
    // A string named what, put under key as text.
    bool ReadText(Value& json, const char* key, const std::string& what);
    // A u32 from 0 to highest, put under key; range words them in a problem.
    bool ReadChoice(Value& json, const char* key, const std::string& what, std::uint32_t highest,
                    const char* range);
    // A byte that is 0 or 1, put under key as a bool.
    bool ReadBool(Value& json, const char* key, const std::string& what);
    // A u32 count named what, put under key, whose count entries of each
    // bytes (or at least each) must fit in what is left. at, when given,
    // receives the count's offset.
    bool ReadCount(Value& json, const char* key, const std::string& what, std::uint64_t each,
                   Entries entries, std::uint32_t& count, std::uint64_t* at = nullptr);
    bool ReadMaterialList(Value& chunk);
    bool ReadMaterial(Value& record, const std::string& where);
    bool ReadGeometryList(Value& chunk);
    bool ReadGroup(Value& record, const std::string& where);
    bool ProbeNestedQobRecord() const;
    bool ReadQobRecord(Value& record, QobInfo& info, const std::string& where);
    bool ReadQobBody(Value& record, QobInfo& info, const std::string& where);
    bool ReadBatch(Value& batch, BatchInfo& info, std::uint32_t positionCount, MaterialRuns& runs,
                   const std::string& where);
    void CheckCornerPlaces(const std::vector<std::array<std::uint16_t, 3>>& positions,
                           const std::vector<std::array<std::uint16_t, 3>>& places,
                           std::uint32_t positionCount, std::uint32_t pairCount,
                           std::uint64_t attributesAt, const std::string& where);
    bool ReadRobBody(Value& record, const Header& header, const std::string& where);
    bool ReadFaceTable(Value& record, QobInfo& qob, RobInfo& rob, const std::string& where);
    bool ReadFaceEntry(FaceEntry& face, const std::string& what);
    void CheckFaceCorners(const FaceEntry& face, std::uint32_t count, const char* countName,
                          std::vector<bool>& used, const std::string& fw);
    void CheckCollisionFace(const FaceEntry& face, RobInfo& rob, const std::string& fw);
    void CheckRenderedFace(const FaceEntry& face, std::uint32_t f, QobInfo& qob, RobInfo& rob,
                           const std::string& fw);
    void CheckFaceLink(const FaceEntry& face, std::uint32_t f, BatchInfo& batch,
                       const std::string& fw);
    void CheckFaceUse(const QobInfo& qob, const RobInfo& rob, const std::string& where);
    bool ReadFaceSets(Value& record, RobInfo& rob, const std::string& where);
    void CheckFaceSetMembership(const RobInfo& rob, const std::string& where);
    bool ReadHeader(Value& json, Header& header, const std::string& where);

    // MAP files.
    bool ReadMap(Value& root);
    bool ReadPortal(Value& record, const std::string& where);
    bool ReadLight(Value& record, const std::string& where);
    bool ReadObjectList(Value& chunk);
    bool ReadMapObjectBody(Value& record, const Header& header, const std::string& where);
    bool ReadMapObjectFields(Value& record, const std::string& where);
    bool ReadAnimFields(Value& record, const std::string& where);
    bool ReadRoomList(Value& chunk);
    bool ReadRoom(Value& room, const std::string& where);
    bool ReadLevelRef(Value& level, const std::string& lw, const std::string& roomName);
    bool ReadTransitionLines(Value& chunk);
    bool ReadPlanningLevels(Value& chunk);
    // A framed record: body size and header, then body through read; the
    // body size is checked against what read consumed.
    bool ReadFramedRecord(Value& record, const std::string& where, Header& header,
                          const ReadBody& read);
    // A count under countKey, then that many entries under listKey, each of
    // at least each bytes and named noun and its index; counted, when given,
    // learns the count as soon as it is read.
    bool ReadList(Value& chunk, const ListShape& shape,
                  const std::function<bool(Value& entry, const std::string& where)>& read,
                  const std::function<void(std::uint32_t)>& counted = nullptr);
    // The same for framed records; a record other than expected (when given)
    // is a problem.
    bool ReadFramedList(Value& chunk, const ListShape& shape, const format::RecordId* expected,
                        const ReadBody& read);
    // Named points (emitters, halos): a count, then a name and the points
    // per entry, listed with --full only.
    bool ReadNamedPoints(Value& record, const ListShape& shape,
                         std::initializer_list<const char*> points);
    // A list of framed records of the one kind and version id, each body
    // read by read(record, where).
    bool ReadRecordList(Value& chunk, const ListShape& shape, const format::RecordId& id,
                        bool (ModelInspector::*read)(Value&, const std::string&));
    // count entries, an object each, in an array under key; read(entry, i)
    // reads entry i. False at the first that cannot be read.
    bool ReadEntries(Value& json, const char* key, std::uint32_t count,
                     const std::function<bool(Value&, std::uint32_t)>& read);
    // raw, when given, receives the texts as the file holds them (the JSON
    // has them as UTF-8).
    bool ReadStringList(Value& json, const char* key, const std::string& what,
                        std::vector<std::string>* raw = nullptr);
    bool ReadMatrix(Value& json, const char* key, const std::string& what);
    bool ReadPoint(Value& json, const char* key, const std::string& what);
    bool ReadFloats(Value& json, const char* key, int count, const std::string& what);

    bool ReadFloatRows(std::uint64_t rows, std::uint64_t columns, Value* json,
                       const std::string& what);
    void CheckSize(std::uint64_t sizeAt, std::uint32_t declared, std::uint64_t actual,
                   const std::string& what);
    void Problem(std::uint64_t offset, std::string message) {
        problems_.Add(offset, std::move(message));
    }

    Value Text(const std::string& text) {
        const std::string utf8 = format::Latin1ToUtf8(text);
        return Value(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), alloc_);
    }
    static Value Num(std::uint64_t value) { return Value(static_cast<std::uint64_t>(value)); }
    static Value Num(std::uint32_t value) { return Value(static_cast<unsigned>(value)); }
    static Value Num(std::int32_t value) { return Value(static_cast<int>(value)); }
    static Value Flt(float value) { return Value(static_cast<double>(value)); }

    void Put(Value& object, const char* key, Value value) {
        object.AddMember(rapidjson::StringRef(key), value, alloc_);
    }
    // The new member's value; valid until the object gains another member.
    Value& PutObject(Value& object, const char* key) {
        Put(object, key, Value(rapidjson::kObjectType));
        return (object.MemberEnd() - 1)->value;
    }
    Value& PutArray(Value& object, const char* key) {
        Put(object, key, Value(rapidjson::kArrayType));
        return (object.MemberEnd() - 1)->value;
    }
    Value& PushObject(Value& array) {
        array.PushBack(Value(rapidjson::kObjectType), alloc_);
        return array[array.Size() - 1];
    }
    template <std::size_t N, typename T>
    Value Row(const std::array<T, N>& values) {
        Value row(rapidjson::kArrayType);
        for (const T v : values) {
            row.PushBack(Value(static_cast<unsigned>(v)), alloc_);
        }
        return row;
    }

    const std::string& bytes_;
    const bool full_;
    const bool map_;
    ProblemList problems_;
    FieldReader reader_;
    rapidjson::Document document_;
    Allocator& alloc_;

    std::uint32_t materialCount_ = 0;
    bool noGroups_ = false;
    RecordForm fileForm_ = RecordForm::Unknown;
    // Names of the level-map groups (kind 4), for the rooms to name.
    std::set<std::string> levelGroups_;
    // Objects by name and kind, and the door panes that must name glasses.
    std::map<std::string, std::int32_t> objectKinds_;
    std::vector<std::pair<std::string, std::uint64_t>> paneRefs_;
};

}  // namespace inspection
}  // namespace orvend
