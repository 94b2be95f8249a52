/*
 * Walks a model or map in file order and produces a problem list and a JSON report. InspectFile
 * picks the format by the start tag, and Run drives one ModelInspector, whose readers take fields
 * from a shared ByteReader, add them to the JSON and record each broken rule they find. Reading
 * goes on after a broken rule; a read that does not fit returns false up to Run, which still
 * writes the report. Chunk order matters: materials give the count that batches are checked
 * against, and geometry gives the names that rooms refer to.
 */
#include "orvend/model_inspector.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace orvend {

namespace {

using Value = rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

constexpr std::uint32_t kMaterialChunkCode = 8;
constexpr std::uint32_t kGeometryChunkCode = 7;
constexpr std::int32_t kMaterialKind = 2;
constexpr std::int32_t kMaterialVersion = 1;
// A ROB record of kind 35 wraps a QOB record of kind 3, but a level-map group has kind 4 on both.
// Kind 4 alone therefore does not tell the two forms apart, and ReadGroup has to look further.
constexpr std::int32_t kGroupKind = 3;
constexpr std::int32_t kMapGroupKind = 4;
constexpr std::int32_t kRobGroupKind = 35;
constexpr std::int32_t kGroupVersion = 2;
constexpr std::uint32_t kNotRenderedFlag = 4;
// Stands in a face entry's link when the batch holds no place for that face. It is tested before
// the range check, where 65535 would normally be reported as too high.
constexpr std::uint16_t kNoLink = 0xFFFF;

// Smallest encodings, to reject a count of variable-sized entries before
// looping over it. A header may be in the older form: kind and a name "".
constexpr std::uint64_t kMinHeader = 4 + 5;
// 83 bytes: body size 4, older header 9, empty texture name 5, two scalars and an integer 12,
// three RGBA colours 48, shininess 4, twoSided 1. These bounds have to stay at or below the true
// minimum, or good files would be refused.
constexpr std::uint64_t kMinMaterialRecord = 4 + kMinHeader + 5 + 3 * 4 + 3 * 16 + 4 + 1;
constexpr std::uint64_t kMinGroupRecord = 4 + kMinHeader + 4 + 4;  // a QOB record; ROB is larger
// A batch with neither faces nor pairs: material, face count and pair count.
constexpr std::uint64_t kMinBatch = 4 + 4 + 4;
constexpr std::uint64_t kMinFaceSet = 5 + 4 + 4;

constexpr std::uint64_t kPlaneBytes = 16;
// 28 bytes for a face: its plane, three 16-bit corners and three 16-bit attribute indices. They
// lie in three arrays one after the other, not face by face.
constexpr std::uint64_t kBatchFaceBytes = kPlaneBytes + 6 + 6;
// Normal, texture coordinates and colour of one pair, 36 bytes, likewise stored as three arrays.
constexpr std::uint64_t kPairBytes = 12 + 8 + 16;
// Three 16-bit vertices at 0, the link at 6, the face set at 8 and the batch number at 12.
// ReadRobBody adds these offsets to point a problem at the exact field.
constexpr std::uint64_t kFaceEntryBytes = 16;

// One overload for each fixed-width type. Where std::size_t is a type apart from all four, passing
// it would be ambiguous, so callers wrap sizes as std::uint64_t{...} first.
std::string Str(std::uint64_t value) { return std::to_string(value); }
std::string Str(std::int64_t value) { return std::to_string(value); }
std::string Str(std::uint32_t value) { return std::to_string(value); }
std::string Str(std::int32_t value) { return std::to_string(value); }

// Messages quote texts from the file, which may be anything; keep them short.
std::string Quote(const std::string& text) {
    constexpr std::size_t kLongest = 64;
    if (text.size() <= kLongest) {
        return "\"" + text + "\"";
    }
    // Counts bytes, not characters: a text of 70 bytes is quoted as its first 64 and three dots.
    return "\"" + text.substr(0, kLongest) + "...\"";
}

// File texts are single-byte ANSI; mapping each byte to the code point of the
// same value keeps the JSON valid UTF-8 and every byte recoverable.
std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out.push_back(ch);
        } else {
            // Two bytes cover 0x80 to 0xFF: 0xE9 becomes 0xC3 0xA9. Going through unsigned char
            // matters, since a negative char would pass the test for plain ASCII.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

class ProblemList {
public:
    void Add(std::uint64_t offset, std::string message) {
        // The count goes on past the limit of the list, so a report can tell that there were more
        // problems than it shows. The ones kept are the first found, which need not be those at
        // the lowest offsets.
        ++count;
        if (list.size() < kMaxListedProblems) {
            list.push_back({offset, std::move(message)});
        }
    }

    std::vector<InspectionProblem> list;
    std::uint64_t count = 0;
};

// Little-endian reads over the file's bytes. A read that does not fit reports
// the file as cut short and returns false; callers then stop.
class ByteReader {
public:
    // Holds references to the bytes and the problem list, so both have to outlive the reader.
    ByteReader(const std::string& bytes, ProblemList& problems) : bytes_(bytes), problems_(problems) {}

    std::uint64_t Offset() const { return offset_; }
    // Stays at or above zero because the offset moves only after a check that the bytes are there;
    // the checks below depend on that.
    std::uint64_t Left() const { return bytes_.size() - offset_; }

    bool U8(std::uint8_t& value, const std::string& what) {
        if (!Need(1, what)) return false;
        value = Byte(offset_);
        offset_ += 1;
        return true;
    }

    bool U16(std::uint16_t& value, const std::string& what) {
        if (!Need(2, what)) return false;
        value = static_cast<std::uint16_t>(Byte(offset_) | (Byte(offset_ + 1) << 8));
        offset_ += 2;
        return true;
    }

    bool U32(std::uint32_t& value, const std::string& what) {
        if (!Need(4, what)) return false;
        value = PeekU32(offset_);
        offset_ += 4;
        return true;
    }

    bool I32(std::int32_t& value, const std::string& what) {
        std::uint32_t bits = 0;
        if (!U32(bits, what)) return false;
        value = static_cast<std::int32_t>(bits);
        return true;
    }

    bool F32(float& value, const std::string& what) {
        std::uint32_t bits = 0;
        if (!U32(bits, what)) return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

    // count, the text and its NUL; text gets the bytes without a final NUL.
    // A misplaced NUL is reported and reading goes on, since the count still
    // says where the next field starts.
    bool String(std::string& text, const std::string& what) {
        // The place of the count is kept so that a count of 0 or one too large is reported at the
        // count itself, not at the text behind it.
        const std::uint64_t countAt = offset_;
        std::uint32_t count = 0;
        if (!U32(count, what + " count")) return false;
        // This has to come before the text is touched, since memchr and the look at the last byte
        // below go as far as count says.
        if (count > Left()) {
            problems_.Add(countAt, what + " count " + Str(count) + " runs past the end of the file (" +
                                       Str(Left()) + " bytes left)");
            return false;
        }
        text.clear();
        if (count == 0) {
            problems_.Add(countAt, what + " count is 0, leaving no room for its NUL");
            return true;
        }
        const char* start = bytes_.data() + offset_;
        const void* nul = std::memchr(start, 0, count);
        // The NUL may stand only at count - 1. With count 5 and the bytes "ab", NUL, "c", NUL, the
        // first NUL is at 2, below 4, and is reported there.
        if (nul != nullptr && static_cast<const char*>(nul) - start < static_cast<std::ptrdiff_t>(count) - 1) {
            problems_.Add(offset_ + static_cast<std::uint64_t>(static_cast<const char*>(nul) - start),
                          what + " has a NUL before the end of its count");
        }
        const bool endsOnNul = start[count - 1] == '\0';
        if (!endsOnNul) {
            problems_.Add(offset_ + count - 1, what + " does not end on a NUL");
        }
        // Without a closing NUL all the bytes are kept, so the report shows the last character
        // too. The offset moves on by the full count in both cases.
        text.assign(start, endsOnNul ? count - 1 : count);
        offset_ += count;
        return true;
    }

    // Whether count entries of exactly each bytes fit in what is left.
    bool Fits(std::uint64_t count, std::uint64_t each, std::uint64_t countAt, const std::string& what) {
        // A 32-bit count times a small record size cannot overflow 64 bits. 10 entries of 12 bytes
        // need 120; with 100 left, the problem is put at the count and the caller stops before it
        // allocates or skips anything.
        const std::uint64_t needed = count * each;
        if (needed <= Left()) return true;
        problems_.Add(countAt, what + " " + Str(count) + " needs " + Str(needed) + " bytes, only " +
                                   Str(Left()) + " remain");
        return false;
    }

    // Whether count entries of at least each bytes can fit.
    bool FitsAtLeast(std::uint64_t count, std::uint64_t each, std::uint64_t countAt, const std::string& what) {
        // Passing proves little: the entries may be longer than the minimum, so each of their
        // reads is still checked. What it prevents is a loop over a count that could not be true,
        // such as four billion records in a small file.
        const std::uint64_t needed = count * each;
        if (needed <= Left()) return true;
        problems_.Add(countAt, what + " " + Str(count) + " needs at least " + Str(needed) + " bytes, only " +
                                   Str(Left()) + " remain");
        return false;
    }

    // Only after Fits has vouched for the bytes.
    void Skip(std::uint64_t count) { offset_ += count; }

    // Reads ahead without moving; false when the bytes are not there.
    bool PeekU32At(std::uint64_t ahead, std::uint32_t& value) const {
        // The place looked at is relative to the current offset: ahead 4 needs 8 bytes to be left.
        // No problem is recorded, because a peek is a guess and not a read.
        if (Left() < ahead + 4) return false;
        value = PeekU32(offset_ + ahead);
        return true;
    }

private:
    bool Need(std::uint64_t count, const std::string& what) {
        if (Left() >= count) return true;
        problems_.Add(offset_, "file cut short: " + what + " needs " + Str(count) + " bytes, " + Str(Left()) +
                                   " remain");
        return false;
    }

    // The cast to unsigned char stops a byte such as 0xFF from being widened to -1, and the 32-bit
    // result lets PeekU32 shift it by 24 without leaving the range of int.
    std::uint32_t Byte(std::uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }

    std::uint32_t PeekU32(std::uint64_t at) const {
        return Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) | (Byte(at + 3) << 24);
    }

    const std::string& bytes_;
    ProblemList& problems_;
    std::uint64_t offset_ = 0;
};

// Where a record's header fields were found, and their values. The offsets let later checks, such
// as the one comparing ROB and QOB names, report at the field concerned.
struct Header {
    std::uint64_t offset = 0;
    std::uint64_t versionOffset = 0;  // the version field, or the name in the older form
    std::uint64_t nameOffset = 0;
    std::int32_t kind = 0;
    // False for the older form, which has no "Version" text; version is then 0 and both offsets
    // point at the name.
    bool marker = true;
    std::int32_t version = 0;
    std::string name;
};

// What is kept of a batch once it is read, so that ReadRobBody can compare the face table with it.
struct BatchInfo {
    std::uint64_t offset = 0;
    // A face's corners take 6 bytes, so those of face p begin at cornersOffset + 6 * p; problems
    // about a face without a link are placed that way.
    std::uint64_t cornersOffset = 0;
    std::vector<std::array<std::uint16_t, 3>> corners;
    std::vector<std::int64_t> linkedBy;  // face-table entry linking each place, -1 for none
};

// Gathered while a QOB body is read. A ROB body needs the position count and the batches
// afterwards; a plain QOB group lets them go.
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

// One entry of a face-set list, kept with its offset for the pass after all sets are read. By then
// the entry can be compared with the set its face names.
struct FaceSetListing {
    std::uint32_t faceSet = 0;
    std::uint16_t face = 0;
    std::uint64_t offset = 0;
};

// Keeps track of the materials of a batch list: the writer keeps the batches
// of one material together.
struct MaterialRuns {
    // With materials 0, 0, 1, 0, the step to 1 puts 0 into ended, so the fourth batch finds its
    // material there and is reported. any is false before the first batch, when current does not
    // hold a real material yet.
    bool any = false;
    std::int32_t current = 0;
    std::set<std::int32_t> ended;
};

// The form of the file as a whole. The first group with a known form sets it, and each later group
// is compared with it.
enum class RecordForm { Unknown, Qob, Rob };

class ModelInspector {
public:
    // Members are set up in the order they are declared: problems_ has to come before reader_,
    // which refers to it, and document_ before alloc_. The bytes are held by reference and have to
    // last until Run returns.
    ModelInspector(const std::string& bytes, bool full, bool map = false)
        : bytes_(bytes), full_(full), map_(map), reader_(bytes, problems_), alloc_(document_.GetAllocator()) {
        document_.SetObject();
    }

    InspectionResult Run();

private:
    bool ReadModel(Value& root);
    // countsHeader: the size also counts the code and the tag (the MAP
    // file's material chunk).
    bool ReadChunk(Value& chunks, std::uint32_t code, const std::string& tag,
                   bool (ModelInspector::*payload)(Value&), bool countsHeader = false);
    bool ReadMaterialList(Value& chunk);
    bool ReadMaterial(Value& record, const std::string& where);
    bool ReadGeometryList(Value& chunk);
    bool ReadGroup(Value& record, const std::string& where);
    bool ProbeNestedQobRecord() const;
    bool ReadQobRecord(Value& record, QobInfo& info, const std::string& where);
    bool ReadQobBody(Value& record, QobInfo& info, const std::string& where);
    bool ReadBatch(Value& batch, BatchInfo& info, std::uint32_t positionCount, MaterialRuns& runs,
                   const std::string& where);
    bool ReadRobBody(Value& record, const Header& header, const std::string& where);
    bool ReadHeader(Value& json, Header& header, const std::string& where);

    // MAP files.
    bool ReadMap(Value& root);
    bool ReadPortalList(Value& chunk);
    bool ReadLightList(Value& chunk);
    bool ReadObjectList(Value& chunk);
    bool ReadMapObjectBody(Value& record, const Header& header, const std::string& where);
    bool ReadMapObjectFields(Value& record, const std::string& where);
    bool ReadAnimFields(Value& record, const std::string& where);
    bool ReadRoomList(Value& chunk);
    bool ReadRoom(Value& room, const std::string& where);
    bool ReadTransitionLines(Value& chunk);
    bool ReadPlanningLevels(Value& chunk);
    // A framed record: body size and header, then body through read; the
    // body size is checked against what read consumed.
    bool ReadFramedRecord(Value& record, const std::string& where, Header& header,
                          const std::function<bool(Value&, const Header&)>& read);
    // raw, when given, receives the texts as the file holds them (the JSON
    // has them as UTF-8).
    bool ReadStringList(Value& json, const char* key, const std::string& what,
                        std::vector<std::string>* raw = nullptr);
    bool ReadMatrix(Value& json, const char* key, const std::string& what);
    bool ReadPoint(Value& json, const char* key, const std::string& what);
    bool ReadFloats(Value& json, const char* key, int count, const std::string& what);

    bool ReadFloatRows(std::uint64_t rows, std::uint64_t columns, Value* json, const std::string& what);
    void CheckSize(std::uint64_t sizeAt, std::uint32_t declared, std::uint64_t actual, const std::string& what);
    void Problem(std::uint64_t offset, std::string message) { problems_.Add(offset, std::move(message)); }

    Value Text(const std::string& text) {
        // The text is copied into the document's allocator, so the local string may go away.
        // Converting here, at the one place file texts enter the JSON, is what keeps the output
        // valid UTF-8.
        const std::string utf8 = Latin1ToUtf8(text);
        return Value(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()), alloc_);
    }
    static Value Num(std::uint64_t value) { return Value(static_cast<std::uint64_t>(value)); }
    static Value Num(std::uint32_t value) { return Value(static_cast<unsigned>(value)); }
    static Value Num(std::int32_t value) { return Value(static_cast<int>(value)); }
    // Floats go in as doubles and counts as integers; the emitter later uses that difference to
    // know which numbers are to be printed as floats.
    static Value Flt(float value) { return Value(static_cast<double>(value)); }

    void Put(Value& object, const char* key, Value value) {
        // The key is referred to and not copied, so it has to live as long as the document. String
        // literals and static tables do; a temporary string would not.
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
        // The reference holds until the array gets its next element, which may move the earlier
        // ones. Callers fill one element completely before they push another.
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
    ByteReader reader_;
    rapidjson::Document document_;
    Allocator& alloc_;

    // Set by the material list and used by each batch after it, which is why the materials have to
    // be read before the groups.
    std::uint32_t materialCount_ = 0;
    bool noGroups_ = false;
    // Starts as Unknown for a model and is set to Rob in advance for a map.
    RecordForm fileForm_ = RecordForm::Unknown;
    // Names of the level-map groups (kind 4), for the rooms to name.
    std::set<std::string> levelGroups_;
    // Objects by name and kind, and the door panes that must name glasses.
    std::map<std::string, std::int32_t> objectKinds_;
    // Each pane name with the offset of its door's pane list. Names are compared once the whole
    // object list is read, because a glass may come after the door that uses it.
    std::vector<std::pair<std::string, std::uint64_t>> paneRefs_;
};

// Fills both the JSON and the Header, and judges nothing: which kind and version are right depends
// on the record, so the callers check them. In the JSON a field is added once it is read, so a
// file cut short here still shows the fields before the cut.
bool ModelInspector::ReadHeader(Value& json, Header& header, const std::string& where) {
    header.offset = reader_.Offset();
    Put(json, "offset", Num(header.offset));
    if (!reader_.I32(header.kind, where + " kind")) return false;
    Put(json, "kind", Num(header.kind));
    std::string first;
    const std::uint64_t firstAt = reader_.Offset();
    if (!reader_.String(first, where + " version marker")) return false;
    // Any text other than "Version" counts as a name. A damaged marker such as "Versio" is thus
    // taken as the name with version 0, and the caller's version check then reports it.
    if (first != "Version") {
        // The older header form: the name comes first and there is no version.
        header.marker = false;
        header.version = 0;
        header.versionOffset = firstAt;
        header.nameOffset = firstAt;
        header.name = first;
        Put(json, "marker", Value(false));
        Put(json, "version", Num(header.version));
        Put(json, "name", Text(header.name));
        return true;
    }
    Put(json, "marker", Value(true));
    header.versionOffset = reader_.Offset();
    if (!reader_.I32(header.version, where + " version")) return false;
    Put(json, "version", Num(header.version));
    header.nameOffset = reader_.Offset();
    if (!reader_.String(header.name, where + " name")) return false;
    Put(json, "name", Text(header.name));
    return true;
}

bool ModelInspector::ReadFloatRows(std::uint64_t rows, std::uint64_t columns, Value* json,
                                   const std::string& what) {
    // With no JSON to fill, the rows are skipped without looking at them. That moves the offset
    // unchecked, so a caller that may pass null has to call Fits for the same bytes first.
    if (json == nullptr) {
        reader_.Skip(rows * columns * 4);
        return true;
    }
    for (std::uint64_t i = 0; i < rows; ++i) {
        Value row(rapidjson::kArrayType);
        for (std::uint64_t c = 0; c < columns; ++c) {
            float value = 0;
            if (!reader_.F32(value, what)) return false;
            row.PushBack(Flt(value), alloc_);
        }
        json->PushBack(row, alloc_);
    }
    return true;
}

// Reports a wrong size and leaves the offset alone. Reading follows the fields and not the
// declared sizes, so one bad size does not spoil the records behind it.
void ModelInspector::CheckSize(std::uint64_t sizeAt, std::uint32_t declared, std::uint64_t actual,
                               const std::string& what) {
    if (declared != actual) {
        Problem(sizeAt, what + " " + Str(declared) + " does not match the " + Str(actual) + " bytes it counts");
    }
}

InspectionResult ModelInspector::Run() {
    Value& root = document_;
    // Scripts key on these two before reading anything else.
    Put(root, "schema", Value(rapidjson::StringRef("orvend-inspect")));
    Put(root, "schemaVersion", Num(std::uint64_t{1}));
    Put(root, "kind", Value(rapidjson::StringRef("")));
    Put(root, "valid", Value(false));
    Put(root, "size", Num(static_cast<std::uint64_t>(bytes_.size())));
    Put(root, "problemCount", Num(std::uint64_t{0}));
    Put(root, "problems", Value(rapidjson::kArrayType));
    // The results are not looked at: a reader that gave up has already recorded why, and what was
    // gathered until then is still worth reporting.
    if (map_) {
        ReadMap(root);
    } else {
        ReadModel(root);
    }

    InspectionResult result;
    // A map keeps its kind even when reading failed early. For models a group count of 0 gives
    // Empty, and a file that broke off before any group with a known form gives Unknown.
    result.kind = map_                            ? InspectedKind::Map
                  : noGroups_                     ? InspectedKind::Empty
                  : fileForm_ == RecordForm::Qob ? InspectedKind::Qob
                  : fileForm_ == RecordForm::Rob ? InspectedKind::Rob
                                                  : InspectedKind::Unknown;
    result.problems = std::move(problems_.list);
    result.problemCount = problems_.count;
    // Some rules are checked only after a whole group or list, so problems are found out of file
    // order. The stable sort keeps those at one offset in the order they were found.
    std::stable_sort(result.problems.begin(), result.problems.end(),
                     [](const InspectionProblem& a, const InspectionProblem& b) { return a.offset < b.offset; });

    // The names are string literals, so the document may refer to them without a copy.
    root["kind"].SetString(rapidjson::StringRef(InspectedKindName(result.kind)));
    root["valid"].SetBool(result.Valid());
    root["problemCount"].SetUint64(result.problemCount);
    Value& list = root["problems"];
    // Done after the sort, so that the JSON and the returned list show the same problems in the
    // same order.
    for (const InspectionProblem& problem : result.problems) {
        Value entry(rapidjson::kObjectType);
        Put(entry, "offset", Num(problem.offset));
        Put(entry, "message", Text(problem.message));
        list.PushBack(entry, alloc_);
    }

    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    // Walks the document by hand instead of handing it to the writer whole, since the layout is
    // chosen array by array and floats need their own text.
    struct Emitter {
        rapidjson::PrettyWriter<rapidjson::StringBuffer>& out;

        void Emit(const Value& value) {
            switch (value.GetType()) {
                case rapidjson::kNullType:
                    out.Null();
                    break;
                case rapidjson::kFalseType:
                case rapidjson::kTrueType:
                    out.Bool(value.GetBool());
                    break;
                case rapidjson::kStringType:
                    out.String(value.GetString(), value.GetStringLength());
                    break;
                case rapidjson::kNumberType:
                    EmitNumber(value);
                    break;
                case rapidjson::kObjectType:
                    out.StartObject();
                    for (const auto& member : value.GetObject()) {
                        out.Key(member.name.GetString(), member.name.GetStringLength());
                        Emit(member.value);
                    }
                    out.EndObject();
                    break;
                case rapidjson::kArrayType: {
                    // Rows of numbers stay on one line; anything holding
                    // objects or arrays gets a line per element.
                    const bool leaf = std::none_of(value.Begin(), value.End(), [](const Value& element) {
                        return element.IsObject() || element.IsArray();
                    });
                    out.StartArray();
                    // A row such as [1, 2, 3] stays on one line, and so does an empty array, as
                    // none_of holds for it. The option is put back after EndArray, or the arrays
                    // and objects that follow would be affected.
                    if (leaf) out.SetFormatOptions(rapidjson::kFormatSingleLineArray);
                    for (const Value& element : value.GetArray()) {
                        Emit(element);
                    }
                    out.EndArray();
                    out.SetFormatOptions(rapidjson::kFormatDefault);
                    break;
                }
            }
        }

        // Every double here came from a file float: print the shortest text
        // that reads back as that float, and name the values JSON lacks.
        void EmitNumber(const Value& value) {
            // Integers are printed whole. Int64 is tried first, which covers negative values such
            // as a material of -1; Uint64 is left for values too large for it.
            if (!value.IsDouble()) {
                if (value.IsInt64()) {
                    out.Int64(value.GetInt64());
                } else {
                    out.Uint64(value.GetUint64());
                }
                return;
            }
            const auto f = static_cast<float>(value.GetDouble());
            if (std::isnan(f)) {
                out.String("NaN");
            } else if (std::isinf(f)) {
                out.String(f > 0 ? "Infinity" : "-Infinity");
            } else {
                char text[32];
                // Going back to float first is what makes the text short: 0.1 stored as a float
                // and widened would print as 0.10000000149011612, while the float itself gives
                // 0.1. 32 characters are enough for the shortest form of any float.
                const std::to_chars_result end = std::to_chars(text, text + sizeof text, f);
                out.RawValue(text, static_cast<std::size_t>(end.ptr - text), rapidjson::kNumberType);
            }
        }
    };
    Emitter{writer}.Emit(root);
    result.json.assign(buffer.GetString(), buffer.GetSize());
    return result;
}

// Reads start tag, the two chunks and end tag in that order. A reference into root is used up
// before root gains its next member, because adding one may move those already there.
bool ModelInspector::ReadModel(Value& root) {
    Value& start = PutObject(root, "startTag");
    Put(start, "offset", Num(std::uint64_t{0}));
    std::string tag;
    if (!reader_.String(tag, "start tag")) return false;
    Put(start, "text", Text(tag));
    // A wrong tag is reported and reading goes on, since its count has already shown where the
    // first chunk begins.
    if (tag != "BeginModel") {
        Problem(0, "start tag " + Quote(tag) + " is not \"BeginModel\"");
    }

    Value& chunks = PutArray(root, "chunks");
    if (!ReadChunk(chunks, kMaterialChunkCode, "MaterialList", &ModelInspector::ReadMaterialList)) return false;
    if (!ReadChunk(chunks, kGeometryChunkCode, "GeometryList", &ModelInspector::ReadGeometryList)) return false;

    Value& end = PutObject(root, "endTag");
    const std::uint64_t endAt = reader_.Offset();
    Put(end, "offset", Num(endAt));
    if (!reader_.String(tag, "end tag")) return false;
    Put(end, "text", Text(tag));
    if (tag != "EndModel") {
        Problem(endAt, "end tag " + Quote(tag) + " is not \"EndModel\"");
    }
    // Bytes left over do not stop anything; one problem is recorded at the first of them, with
    // their number.
    if (reader_.Left() > 0) {
        Problem(reader_.Offset(), Str(reader_.Left()) + " bytes after the end tag");
    }
    return true;
}

bool ModelInspector::ReadChunk(Value& chunks, std::uint32_t code, const std::string& tag,
                               bool (ModelInspector::*payload)(Value&), bool countsHeader) {
    // The chunk frame is the same for both formats: size, code, tag, payload. The payload reader
    // comes in as a member pointer and gets the chunk's JSON object to fill.
    Value& chunk = PushObject(chunks);
    const std::string what = tag + " chunk";
    const std::uint64_t sizeAt = reader_.Offset();
    Put(chunk, "offset", Num(sizeAt));
    std::uint32_t size = 0;
    if (!reader_.U32(size, what + " size")) return false;
    Put(chunk, "size", Num(size));
    const std::uint64_t codeAt = reader_.Offset();
    std::uint32_t actualCode = 0;
    if (!reader_.U32(actualCode, what + " code")) return false;
    Put(chunk, "code", Num(actualCode));
    if (actualCode != code) {
        Problem(codeAt, what + " code " + Str(actualCode) + ", expected " + Str(code));
    }
    const std::uint64_t tagAt = reader_.Offset();
    std::string text;
    if (!reader_.String(text, what + " tag")) return false;
    Put(chunk, "tag", Text(text));
    if (text != tag) {
        Problem(tagAt, "chunk tag " + Quote(text) + ", expected " + Quote(tag));
    }
    const std::uint64_t start = reader_.Offset();
    Put(chunk, "payloadOffset", Num(start));
    // Once the payload reader has given up, the offset is somewhere inside the payload, so
    // comparing sizes would just add a misleading second problem.
    if (!(this->*payload)(chunk)) return false;
    // An empty material list has a payload of 4 bytes. Measured from the payload the size is 4;
    // measured from the code it also takes in 4 bytes of code and 17 of tag, which makes 25.
    CheckSize(sizeAt, size, reader_.Offset() - (countsHeader ? codeAt : start), what + " size");
    return true;
}

bool ModelInspector::ReadMaterialList(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "material count")) return false;
    Put(chunk, "materialCount", Num(count));
    // materialCount_ is set after this check, so batches are not compared with a count that could
    // not fit the file.
    if (!reader_.FitsAtLeast(count, kMinMaterialRecord, countAt, "material count")) return false;
    materialCount_ = count;
    Value& list = PutArray(chunk, "materials");
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ReadMaterial(PushObject(list), "material " + Str(i))) return false;
    }
    return true;
}

// Reads body size, header and then the fixed run of fields. The body size is measured from behind
// the header, so bodyAt is taken once the header is read.
bool ModelInspector::ReadMaterial(Value& record, const std::string& where) {
    const std::uint64_t at = reader_.Offset();
    Put(record, "offset", Num(at));
    std::uint32_t bodySize = 0;
    if (!reader_.U32(bodySize, where + " body size")) return false;
    Put(record, "bodySize", Num(bodySize));
    Header header;
    if (!ReadHeader(PutObject(record, "header"), header, where)) return false;
    if (header.kind != kMaterialKind) {
        Problem(header.offset, where + " kind " + Str(header.kind) + ", expected " + Str(kMaterialKind));
    }
    // An older header fails here because its version is 0; the note added to the message says that
    // the marker was missing, not that a 0 was stored.
    if (header.version != kMaterialVersion) {
        Problem(header.versionOffset, where + " version " + Str(header.version) + ", expected " +
                                          Str(kMaterialVersion) +
                                          (header.marker ? "" : " (older header without \"Version\" marker)"));
    }

    const std::uint64_t bodyAt = reader_.Offset();
    Put(record, "bodyOffset", Num(bodyAt));
    std::string textureName;
    if (!reader_.String(textureName, where + " texture name")) return false;
    Put(record, "textureName", Text(textureName));
    float scalar3 = 0;
    float scalar2 = 0;
    std::int32_t integer = 0;
    if (!reader_.F32(scalar3, where + " scalarProperty3")) return false;
    Put(record, "scalarProperty3", Flt(scalar3));
    if (!reader_.F32(scalar2, where + " scalarProperty2")) return false;
    Put(record, "scalarProperty2", Flt(scalar2));
    if (!reader_.I32(integer, where + " integerProperty")) return false;
    Put(record, "integerProperty", Num(integer));
    // Each colour is four floats, and the loop puts them into the JSON under its own name. The
    // order of the names is the order in the file.
    for (const char* colour : {"ambient", "diffuse", "specular"}) {
        Value& rgba = PutArray(record, colour);
        for (int c = 0; c < 4; ++c) {
            float value = 0;
            if (!reader_.F32(value, where + " " + colour)) return false;
            rgba.PushBack(Flt(value), alloc_);
        }
    }
    float shininess = 0;
    if (!reader_.F32(shininess, where + " shininess")) return false;
    Put(record, "shininess", Flt(shininess));
    const std::uint64_t twoSidedAt = reader_.Offset();
    std::uint8_t twoSided = 0;
    if (!reader_.U8(twoSided, where + " twoSided")) return false;
    Put(record, "twoSided", Value(twoSided != 0));
    // Any value but 0 counts as true in the JSON, but one above 1 is reported too.
    if (twoSided > 1) {
        Problem(twoSidedAt, where + " twoSided byte " + Str(std::uint32_t{twoSided}) + " is neither 0 nor 1");
    }
    CheckSize(at, bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

bool ModelInspector::ReadGeometryList(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "group count")) return false;
    Put(chunk, "groupCount", Num(count));
    if (!reader_.FitsAtLeast(count, kMinGroupRecord, countAt, "group count")) return false;
    // A count of 0 is a complete file without groups and makes the result Empty. It is set only
    // here, so a file cut short earlier is not mistaken for an empty one.
    noGroups_ = count == 0;
    Value& list = PutArray(chunk, "groups");
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ReadGroup(PushObject(list), "group " + Str(i))) return false;
    }
    return true;
}

// A kind-4 record is a QOB record of a level-map group or the ROB record that
// wraps one; a ROB body starts with a whole QOB record, a QOB body with a
// position count and floats.
bool ModelInspector::ProbeNestedQobRecord() const {
    std::uint32_t kind = 0;
    std::uint32_t firstCount = 0;
    // In a nested record, the body size is at 0, the kind at 4 and the count of its first text at
    // 8. In a QOB body those last two places hold coordinates of the first position: an x of 1.0
    // has the bits 0x3F800000, far from 3 or 4.
    if (!reader_.PeekU32At(4, kind) || !reader_.PeekU32At(8, firstCount)) return false;
    const bool groupKind = kind == static_cast<std::uint32_t>(kGroupKind) ||
                           kind == static_cast<std::uint32_t>(kMapGroupKind);
    // The text would begin at 12, so it must fit what lies behind that. The subtraction cannot
    // wrap, as the peek at 8 has shown that at least 12 bytes are left.
    return groupKind && firstCount >= 1 && firstCount <= reader_.Left() - 12;
}

bool ModelInspector::ReadGroup(Value& record, const std::string& where) {
    const std::uint64_t at = reader_.Offset();
    Put(record, "offset", Num(at));
    std::uint32_t bodySize = 0;
    if (!reader_.U32(bodySize, where + " body size")) return false;
    Put(record, "bodySize", Num(bodySize));
    Header header;
    if (!ReadHeader(PutObject(record, "header"), header, where)) return false;
    // Noted before the form is settled, so the name is known to the rooms even if the rest of the
    // group has problems.
    if (header.kind == kMapGroupKind) levelGroups_.insert(header.name);

    RecordForm form = RecordForm::Unknown;
    if (header.kind == kGroupKind) {
        form = RecordForm::Qob;
    } else if (header.kind == kRobGroupKind) {
        form = RecordForm::Rob;
    } else if (header.kind == kMapGroupKind) {
        // Once the file's form is known, a kind-4 group follows it and the probe is not used. The
        // guess from the bytes is needed just when kind 4 comes first.
        form = fileForm_ != RecordForm::Unknown ? fileForm_
               : ProbeNestedQobRecord()         ? RecordForm::Rob
                                                : RecordForm::Qob;
    }
    const std::uint64_t bodyAt = reader_.Offset();
    if (form == RecordForm::Unknown) {
        Problem(header.offset, where + " kind " + Str(header.kind) + " is none of 3, 4 (QOB) and 35, 4 (ROB)");
        Put(record, "record", Value(rapidjson::StringRef("unknown")));
        Put(record, "bodyOffset", Num(bodyAt));
        // The body size is the only way past a record of unknown layout.
        if (bodySize > reader_.Left()) {
            Problem(at, where + " body size " + Str(bodySize) + " runs past the end of the file (" +
                            Str(reader_.Left()) + " bytes left)");
            return false;
        }
        // Leaves fileForm_ as it is, so a record of unknown kind does not decide how later groups
        // are judged.
        reader_.Skip(bodySize);
        return true;
    }
    // The first known form becomes the file's. A later group of the other form is reported but
    // still read by its own layout, as its kind says what the bytes are.
    if (fileForm_ == RecordForm::Unknown) {
        fileForm_ = form;
    } else if (form != fileForm_) {
        Problem(header.offset, where + (form == RecordForm::Rob ? " is a ROB group record in a QOB file"
                                                                : " is a QOB group record in a ROB file"));
    }
    if (header.version != kGroupVersion) {
        Problem(header.versionOffset, where + " version " + Str(header.version) + ", expected " +
                                          Str(kGroupVersion) +
                                          (header.marker ? "" : " (older header without \"Version\" marker)"));
    }
    Put(record, "record", Value(rapidjson::StringRef(form == RecordForm::Qob ? "qob" : "rob")));
    Put(record, "bodyOffset", Num(bodyAt));
    if (form == RecordForm::Qob) {
        QobInfo info;
        info.header = header;
        if (!ReadQobBody(record, info, where)) return false;
    } else {
        if (!ReadRobBody(record, header, where)) return false;
    }
    CheckSize(at, bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

// Reads the complete QOB record inside a ROB body, with its own size and header. The kind and name
// are left to ReadRobBody, which knows the wrapper they have to match.
bool ModelInspector::ReadQobRecord(Value& record, QobInfo& info, const std::string& where) {
    const std::uint64_t at = reader_.Offset();
    Put(record, "offset", Num(at));
    std::uint32_t bodySize = 0;
    if (!reader_.U32(bodySize, where + " body size")) return false;
    Put(record, "bodySize", Num(bodySize));
    if (!ReadHeader(PutObject(record, "header"), info.header, where)) return false;
    if (info.header.version != kGroupVersion) {
        Problem(info.header.versionOffset,
                where + " version " + Str(info.header.version) + ", expected " + Str(kGroupVersion) +
                    (info.header.marker ? "" : " (older header without \"Version\" marker)"));
    }
    const std::uint64_t bodyAt = reader_.Offset();
    Put(record, "bodyOffset", Num(bodyAt));
    if (!ReadQobBody(record, info, where)) return false;
    CheckSize(at, bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

bool ModelInspector::ReadQobBody(Value& record, QobInfo& info, const std::string& where) {
    const std::uint64_t countAt = reader_.Offset();
    if (!reader_.U32(info.positionCount, where + " position count")) return false;
    Put(record, "positionCount", Num(info.positionCount));
    // Positions have a fixed size, so the exact check is possible. It also allows ReadFloatRows to
    // skip them when the long lists are not asked for.
    if (!reader_.Fits(info.positionCount, 12, countAt, where + " position count")) return false;
    // Kept for later: position i lies at positionsOffset + 12 * i, which is how an unused position
    // is located after the face table is read.
    info.positionsOffset = reader_.Offset();
    if (!ReadFloatRows(info.positionCount, 3, full_ ? &PutArray(record, "positions") : nullptr,
                       where + " positions")) {
        return false;
    }

    const std::uint64_t batchCountAt = reader_.Offset();
    std::uint32_t batchCount = 0;
    if (!reader_.U32(batchCount, where + " batch count")) return false;
    Put(record, "batchCount", Num(batchCount));
    if (!reader_.FitsAtLeast(batchCount, kMinBatch, batchCountAt, where + " batch count")) return false;
    Value& batches = PutArray(record, "batches");
    MaterialRuns runs;
    for (std::uint32_t b = 0; b < batchCount; ++b) {
        info.batches.emplace_back();
        // The reference from back() is used for this one call; the next emplace_back may move the
        // batches.
        if (!ReadBatch(PushObject(batches), info.batches.back(), info.positionCount, runs,
                       where + " batch " + Str(b))) {
            return false;
        }
    }
    return true;
}

bool ModelInspector::ReadBatch(Value& batch, BatchInfo& info, std::uint32_t positionCount, MaterialRuns& runs,
                               const std::string& where) {
    info.offset = reader_.Offset();
    Put(batch, "offset", Num(info.offset));
    const std::uint64_t materialAt = reader_.Offset();
    std::int32_t material = 0;
    if (!reader_.I32(material, where + " material")) return false;
    Put(batch, "material", Num(material));
    // -1 stands for no material and is allowed. The negative test comes before the cast, which
    // would turn -2 into a very large unsigned number.
    if (material != -1 && (material < 0 || static_cast<std::uint32_t>(material) >= materialCount_)) {
        Problem(materialAt, where + " material " + Str(material) + " is not in the material list (" +
                                Str(materialCount_) + " materials)");
    }
    if (runs.any && material != runs.current) {
        runs.ended.insert(runs.current);
        if (runs.ended.count(material) != 0) {
            Problem(materialAt, where + " material " + Str(material) +
                                    " comes back after other materials; a material's batches are written together");
        }
    }
    runs.any = true;
    runs.current = material;

    const std::uint64_t faceCountAt = reader_.Offset();
    std::uint32_t faceCount = 0;
    if (!reader_.U32(faceCount, where + " face count")) return false;
    Put(batch, "faceCount", Num(faceCount));
    // Covers planes, corners and attribute indices at once, so the vectors sized from faceCount
    // below are bounded by what the file really holds.
    if (!reader_.Fits(faceCount, kBatchFaceBytes, faceCountAt, where + " face count")) return false;
    if (!ReadFloatRows(faceCount, 4, full_ ? &PutArray(batch, "planes") : nullptr, where + " planes")) {
        return false;
    }

    info.cornersOffset = reader_.Offset();
    info.corners.resize(faceCount);
    const std::string cornersWhat = where + " corners";
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t cornerAt = reader_.Offset();
            std::uint16_t position = 0;
            if (!reader_.U16(position, cornersWhat)) return false;
            info.corners[f][c] = position;
            // The position count is already known, so a bad corner can be reported as it is read.
            // The value is stored even so, because the face table is compared with it later.
            if (position >= positionCount) {
                Problem(cornerAt, where + " face " + Str(f) + " corner " + Str(c) + " position index " +
                                      Str(std::uint32_t{position}) + " is not below the position count " +
                                      Str(positionCount));
            }
        }
    }
    if (full_) {
        Value& rows = PutArray(batch, "corners");
        for (const auto& corner : info.corners) rows.PushBack(Row(corner), alloc_);
    }

    const std::uint64_t attributesAt = reader_.Offset();
    // The pair count comes after these indices in the file, so they are kept and checked once it
    // is known.
    std::vector<std::array<std::uint16_t, 3>> places(faceCount);
    const std::string placesWhat = where + " attribute indices";
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            if (!reader_.U16(places[f][c], placesWhat)) return false;
        }
    }
    if (full_) {
        Value& rows = PutArray(batch, "attributeIndices");
        for (const auto& place : places) rows.PushBack(Row(place), alloc_);
    }

    const std::uint64_t pairCountAt = reader_.Offset();
    std::uint32_t pairCount = 0;
    if (!reader_.U32(pairCount, where + " pair count")) return false;
    Put(batch, "pairCount", Num(pairCount));
    if (!reader_.Fits(pairCount, kPairBytes, pairCountAt, where + " pair count")) return false;
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            if (places[f][c] >= pairCount) {
                // Works out the place of an index already passed: each is 2 bytes, three to a
                // face, so face 2 corner 1 is at attributesAt + 14.
                Problem(attributesAt + 2 * (3 * std::uint64_t{f} + c),
                        where + " face " + Str(f) + " corner " + Str(c) + " attribute index " +
                            Str(std::uint32_t{places[f][c]}) + " is not below the pair count " + Str(pairCount));
            }
        }
    }

    // A batch gives each position one attribute, so corners of different
    // faces at one position name one place. Only a face that repeats a
    // position itself may give it two.
    struct Corner {
        std::uint16_t position;
        std::uint16_t place;
        std::uint32_t face;
        std::uint64_t offset;
    };
    std::vector<Corner> corners;
    corners.reserve(std::size_t{faceCount} * 3);
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        for (int c = 0; c < 3; ++c) {
            // Corners with an index out of range have been reported already; leaving them out
            // keeps them from causing a clash as well.
            if (info.corners[f][c] < positionCount && places[f][c] < pairCount) {
                corners.push_back({info.corners[f][c], places[f][c], f, attributesAt + 2 * (3 * std::uint64_t{f} + c)});
            }
        }
    }
    // Brings corners of the same position next to each other, so one pass finds all clashes. Being
    // stable, it keeps them in file order within a position.
    std::stable_sort(corners.begin(), corners.end(),
                     [](const Corner& a, const Corner& b) { return a.position < b.position; });
    for (std::size_t i = 0; i < corners.size();) {
        // i and j mark the run of corners sharing one position. At most one problem comes out of
        // each run, however many corners disagree.
        std::size_t j = i;
        while (j < corners.size() && corners[j].position == corners[i].position) ++j;
        // A clash needs two faces and two places; find one pair showing it.
        const Corner& first = corners[i];
        const Corner* otherFace = nullptr;
        const Corner* otherPlace = nullptr;
        // Both searches compare with the first corner of the run: one looks for another face, the
        // other for another place. If either finds nothing, all corners are from one face or all
        // agree on the place, and neither case is a clash.
        for (std::size_t k = i + 1; k < j; ++k) {
            if (otherFace == nullptr && corners[k].face != first.face) otherFace = &corners[k];
            if (otherPlace == nullptr && corners[k].place != first.place) otherPlace = &corners[k];
        }
        if (otherFace != nullptr && otherPlace != nullptr) {
            const Corner* a = &first;
            const Corner* b = otherPlace;
            // Suppose face 0 gives position 5 the places 2 and 4, and face 1 gives it 2. The other
            // place then belongs to face 0 itself, so the pair shown has to be face 0 with 4 and
            // face 1 with 2; otherwise the message would name one face twice.
            if (otherPlace->face == first.face) {
                // The first face repeats the position with two places itself.
                a = otherFace->place != first.place ? &first : otherPlace;
                b = otherFace;
            }
            // The problem goes to the later of the two corners, with the earlier one named as what
            // it disagrees with.
            if (a->offset > b->offset) std::swap(a, b);
            Problem(b->offset, where + " face " + Str(b->face) + " gives position " +
                                   Str(std::uint32_t{b->position}) + " attribute place " +
                                   Str(std::uint32_t{b->place}) + ", face " + Str(a->face) + " gives it place " +
                                   Str(std::uint32_t{a->place}));
        }
        i = j;
    }

    if (!ReadFloatRows(pairCount, 3, full_ ? &PutArray(batch, "normals") : nullptr, where + " normals")) {
        return false;
    }
    if (!ReadFloatRows(pairCount, 2, full_ ? &PutArray(batch, "texcoords") : nullptr, where + " texcoords")) {
        return false;
    }
    if (!ReadFloatRows(pairCount, 4, full_ ? &PutArray(batch, "colours") : nullptr, where + " colours")) {
        return false;
    }
    // One slot for each face of the batch, all unlinked. ReadRobBody fills them while it goes
    // through the face table.
    info.linkedBy.assign(faceCount, -1);
    return true;
}

// Reads the wrapped QOB record, the collision data, the face table and the face sets in file
// order. The tables refer to each other, so rules that need a later part, such as whether each
// position is used, are checked after the loop that gathers the facts.
bool ModelInspector::ReadRobBody(Value& record, const Header& header, const std::string& where) {
    QobInfo qob;
    if (!ReadQobRecord(PutObject(record, "qob"), qob, where + " QOB record")) return false;
    // A wrapper of kind 35 holds a record of kind 3, and one of kind 4 holds a record of kind 4.
    const std::int32_t nestedKind = header.kind == kRobGroupKind ? kGroupKind : kMapGroupKind;
    if (qob.header.kind != nestedKind) {
        Problem(qob.header.offset, where + " QOB record kind " + Str(qob.header.kind) + " in a ROB record of kind " +
                                       Str(header.kind) + ", expected " + Str(nestedKind));
    }
    if (qob.header.name != header.name) {
        Problem(qob.header.nameOffset, where + " QOB record name " + Quote(qob.header.name) +
                                           " differs from the ROB record name " + Quote(header.name));
    }

    const std::uint64_t vertexCountAt = reader_.Offset();
    std::uint32_t vertexCount = 0;
    if (!reader_.U32(vertexCount, where + " collision vertex count")) return false;
    Put(record, "collisionVertexCount", Num(vertexCount));
    if (!reader_.Fits(vertexCount, 12, vertexCountAt, where + " collision vertex count")) return false;
    // Kept to locate an unused collision vertex later, at 12 bytes for each vertex.
    const std::uint64_t verticesAt = reader_.Offset();
    if (!ReadFloatRows(vertexCount, 3, full_ ? &PutArray(record, "collisionVertices") : nullptr,
                       where + " collision vertices")) {
        return false;
    }

    const std::uint64_t planeCountAt = reader_.Offset();
    std::uint32_t planeCount = 0;
    if (!reader_.U32(planeCount, where + " collision plane count")) return false;
    Put(record, "collisionPlaneCount", Num(planeCount));
    if (!reader_.Fits(planeCount, kPlaneBytes, planeCountAt, where + " collision plane count")) return false;
    if (!ReadFloatRows(planeCount, 4, full_ ? &PutArray(record, "collisionPlanes") : nullptr,
                       where + " collision planes")) {
        return false;
    }

    const std::uint64_t faceCountAt = reader_.Offset();
    std::uint32_t faceCount = 0;
    if (!reader_.U32(faceCount, where + " face count")) return false;
    Put(record, "faceCount", Num(faceCount));
    if (!reader_.Fits(faceCount, kFaceEntryBytes, faceCountAt, where + " face count")) return false;
    Value* facesJson = full_ ? &PutArray(record, "faces") : nullptr;
    std::vector<FaceEntry> faces(faceCount);
    // Which positions and collision vertices some face refers to. The indices of the two kinds of
    // face go into different arrays, so they are tracked apart.
    std::vector<bool> renderUsed(qob.positionCount, false);
    std::vector<bool> collisionUsed(vertexCount, false);
    std::uint32_t collisionFaces = 0;
    const std::string entryWhat = where + " face entry";
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        FaceEntry& face = faces[f];
        face.offset = reader_.Offset();
        for (auto& vertex : face.vertices) {
            if (!reader_.U16(vertex, entryWhat)) return false;
        }
        if (!reader_.U16(face.link, entryWhat) || !reader_.I32(face.faceSet, entryWhat) ||
            !reader_.I32(face.batchNumber, entryWhat)) {
            return false;
        }
        const std::string fw = where + " face " + Str(f);
        if (facesJson != nullptr) {
            Value& entry = PushObject(*facesJson);
            Put(entry, "vertices", Row(face.vertices));
            Put(entry, "link", Num(std::uint32_t{face.link}));
            Put(entry, "faceSet", Num(face.faceSet));
            Put(entry, "batchNumber", Num(face.batchNumber));
        }

        if (face.batchNumber == -1) {
            // A collision face: its corners index the collision vertices and
            // its link counts the collision faces before it.
            for (int c = 0; c < 3; ++c) {
                if (face.vertices[c] >= vertexCount) {
                    Problem(face.offset + 2 * c, fw + " vertex " + Str(std::uint32_t{face.vertices[c]}) +
                                                     " is not below the collision vertex count " + Str(vertexCount));
                } else {
                    collisionUsed[face.vertices[c]] = true;
                }
            }
            // Of the faces render, collision, render, collision, the second has to have link 0 and
            // the fourth link 1. The link is compared with the count before it is raised.
            if (face.link != collisionFaces) {
                Problem(face.offset + 6, fw + " link " + Str(std::uint32_t{face.link}) + ", expected " +
                                             Str(collisionFaces) + " (its place among the collision faces)");
            }
            ++collisionFaces;
            continue;
        }
        // The face belongs to neither kind, so its corners cannot be judged and it marks nothing
        // as used.
        if (face.batchNumber < -1) {
            Problem(face.offset + 12, fw + " batch number " + Str(face.batchNumber) + " is neither -1 nor a batch");
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // Done before the batch number is checked against the batch count. A face with a batch
            // number too high still counts as using its positions, so one wrong number does not
            // also yield unused positions.
            if (face.vertices[c] >= qob.positionCount) {
                Problem(face.offset + 2 * c, fw + " vertex " + Str(std::uint32_t{face.vertices[c]}) +
                                                 " is not below the position count " + Str(qob.positionCount));
            } else {
                renderUsed[face.vertices[c]] = true;
            }
        }
        if (static_cast<std::uint32_t>(face.batchNumber) >= qob.batches.size()) {
            Problem(face.offset + 12, fw + " batch number " + Str(face.batchNumber) +
                                          " is not below the batch count " + Str(std::uint64_t{qob.batches.size()}));
            // Without this the next line would index past the end of the batches.
            continue;
        }
        BatchInfo& batch = qob.batches[static_cast<std::size_t>(face.batchNumber)];
        const std::string place = "place " + Str(std::uint32_t{face.link}) + " of batch " + Str(face.batchNumber);
        if (face.link == kNoLink) {
            // Allowed for a face missing from its batch; the unlinked place
            // of the batch is reported below.
        } else if (face.link >= batch.corners.size()) {
            Problem(face.offset + 6, fw + " link " + Str(std::uint32_t{face.link}) +
                                         " is not below the face count " + Str(std::uint64_t{batch.corners.size()}) +
                                         " of batch " + Str(face.batchNumber));
        } else {
            const auto& corners = batch.corners[face.link];
            // The order of the three corners counts as well: 1 2 3 and 2 3 1 are the same triangle
            // but are reported as different.
            if (corners != face.vertices) {
                Problem(face.offset, fw + " vertices " + Str(std::uint32_t{face.vertices[0]}) + " " +
                                         Str(std::uint32_t{face.vertices[1]}) + " " +
                                         Str(std::uint32_t{face.vertices[2]}) + " differ from the corners " +
                                         Str(std::uint32_t{corners[0]}) + " " + Str(std::uint32_t{corners[1]}) +
                                         " " + Str(std::uint32_t{corners[2]}) + " at its link, " + place);
            }
            std::int64_t& linkedBy = batch.linkedBy[face.link];
            // Each place of a batch may be linked by one face entry. The first to claim it is
            // remembered, so that a second one can be reported together with it.
            if (linkedBy >= 0) {
                Problem(face.offset + 6, fw + " links " + place + ", already linked by face " + Str(linkedBy));
            } else {
                linkedBy = f;
            }
        }
    }
    // There is one plane for each collision face, so the two counts have to agree. The faces come
    // after the planes in the file, so the problem points back to the plane count.
    if (collisionFaces != planeCount) {
        Problem(planeCountAt, where + " collision plane count " + Str(planeCount) + " does not match the " +
                                  Str(collisionFaces) + " collision faces");
    }
    for (std::size_t b = 0; b < qob.batches.size(); ++b) {
        const BatchInfo& batch = qob.batches[b];
        for (std::size_t p = 0; p < batch.linkedBy.size(); ++p) {
            // The reverse of the link check: each face of a batch needs an entry in the face
            // table. It also catches places left over when an entry has no link.
            if (batch.linkedBy[p] < 0) {
                Problem(batch.cornersOffset + 6 * p, where + " batch " + Str(std::uint64_t{b}) + " face " +
                                                         Str(std::uint64_t{p}) + " is linked by no face entry");
            }
        }
    }
    // The split drops every position no face of its kind uses.
    for (std::uint32_t i = 0; i < qob.positionCount; ++i) {
        if (!renderUsed[i]) {
            Problem(qob.positionsOffset + 12 * std::uint64_t{i},
                    where + " position " + Str(i) + " is used by no rendered face");
        }
    }
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        if (!collisionUsed[i]) {
            Problem(verticesAt + 12 * std::uint64_t{i},
                    where + " collision vertex " + Str(i) + " is used by no collision face");
        }
    }

    const std::uint64_t setCountAt = reader_.Offset();
    std::uint32_t setCount = 0;
    if (!reader_.U32(setCount, where + " face-set count")) return false;
    Put(record, "faceSetCount", Num(setCount));
    if (!reader_.FitsAtLeast(setCount, kMinFaceSet, setCountAt, where + " face-set count")) return false;
    Value& setsJson = PutArray(record, "faceSets");
    // Flags are kept in set order, so a face's faceSet value is directly the index into this
    // vector.
    std::vector<std::uint32_t> setFlags;
    std::vector<FaceSetListing> listings;
    for (std::uint32_t s = 0; s < setCount; ++s) {
        const std::string sw = where + " face set " + Str(s);
        Value& set = PushObject(setsJson);
        Put(set, "offset", Num(reader_.Offset()));
        std::string name;
        if (!reader_.String(name, sw + " name")) return false;
        Put(set, "name", Text(name));
        std::uint32_t flags = 0;
        if (!reader_.U32(flags, sw + " flags")) return false;
        Put(set, "flags", Num(flags));
        setFlags.push_back(flags);
        const std::uint64_t countAt = reader_.Offset();
        std::uint32_t count = 0;
        if (!reader_.U32(count, sw + " count")) return false;
        Put(set, "count", Num(count));
        if (!reader_.Fits(count, 2, countAt, sw + " count")) return false;
        Value* listJson = full_ ? &PutArray(set, "faces") : nullptr;
        const std::string facesWhat = sw + " faces";
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint64_t entryAt = reader_.Offset();
            std::uint16_t face = 0;
            if (!reader_.U16(face, facesWhat)) return false;
            if (listJson != nullptr) listJson->PushBack(Num(std::uint32_t{face}), alloc_);
            if (face >= faceCount) {
                Problem(entryAt, sw + " face index " + Str(std::uint32_t{face}) + " is not below the face count " +
                                     Str(faceCount));
            } else {
                // Only entries below the face count are kept, so the pass over the listings may
                // index faces without another check.
                listings.push_back({s, face, entryAt});
            }
        }
    }

    // Every face is listed once, in the set it names, and it is a collision
    // face exactly when that set is notrendered.
    std::vector<std::uint32_t> listedInOwnSet(faceCount, 0);
    for (const FaceSetListing& listing : listings) {
        const FaceEntry& face = faces[listing.face];
        const std::string sw = where + " face set " + Str(listing.faceSet);
        // Face 7 names set 2 but is listed in set 1: this entry is reported. It does not count as
        // a listing in its own set, so if set 2 lacks the face, that is reported too.
        if (face.faceSet < 0 || static_cast<std::uint32_t>(face.faceSet) != listing.faceSet) {
            Problem(listing.offset, sw + " lists face " + Str(std::uint32_t{listing.face}) + ", which names face set " +
                                        Str(face.faceSet));
        } else if (++listedInOwnSet[listing.face] > 1) {
            Problem(listing.offset, sw + " lists face " + Str(std::uint32_t{listing.face}) + " more than once");
        }
    }
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const FaceEntry& face = faces[f];
        const std::string fw = where + " face " + Str(f);
        if (face.faceSet < 0 || static_cast<std::uint32_t>(face.faceSet) >= setCount) {
            Problem(face.offset + 8, fw + " face-set index " + Str(face.faceSet) + " is not below the face-set count " +
                                         Str(setCount));
            // The set index would be out of range for setFlags below, so the remaining checks are
            // left out for this face.
            continue;
        }
        if (listedInOwnSet[f] == 0) {
            Problem(face.offset + 8, fw + " is missing from the list of its face set " + Str(face.faceSet));
        }
        // Only this one bit counts: flags of 6 contain 4 and make the set notrendered just as 4
        // does.
        const bool notRendered = (setFlags[static_cast<std::size_t>(face.faceSet)] & kNotRenderedFlag) != 0;
        // Both directions are checked: a notrendered set with a rendered face, and a collision
        // face in a set that is rendered.
        if (notRendered && face.batchNumber != -1) {
            Problem(face.offset + 12, fw + " is in the notrendered face set " + Str(face.faceSet) +
                                          " but has batch number " + Str(face.batchNumber));
        } else if (!notRendered && face.batchNumber == -1) {
            Problem(face.offset + 12, fw + " has batch number -1 but its face set " + Str(face.faceSet) +
                                          " is not notrendered");
        }
    }
    return true;
}

// --- MAP files ---------------------------------------------------------------------

constexpr std::uint32_t kPortalChunkCode = 9;
constexpr std::uint32_t kLightChunkCode = 13;
constexpr std::uint32_t kObjectChunkCode = 10;
constexpr std::uint32_t kRoomChunkCode = 11;
constexpr std::uint32_t kTransitionLineChunkCode = 34;
constexpr std::uint32_t kPlanningLevelChunkCode = 24;
constexpr std::int32_t kPortalKind = 0;
constexpr std::int32_t kLightKind = 1;
constexpr std::int32_t kRoomKind = 12;
constexpr std::int32_t kRoomVersion = 2;
// Light type 4, transform 48, colour 16, five state values 20 and the flag byte: 89.
constexpr std::uint64_t kLightBodyBytes = 89;
// Four rows of three floats, as ReadMatrix reads them.
constexpr std::uint64_t kMatrixBytes = 48;
constexpr std::uint64_t kMinString = 5;
constexpr std::uint64_t kMinFramedRecord = 4 + kMinHeader;
constexpr std::uint64_t kMinRoom = kMinHeader + 3 + 1 + 4 + 4 + 4;
// A level without boxes and heights is 14 bytes: empty name, box count, height count and the group
// flag.
constexpr std::uint64_t kMinLevelRef = kMinString + 4 + 4 + 1;
constexpr std::uint64_t kLevelBoxBytes = kMatrixBytes + 24;
// A room's levels are named by this prefix and the room's own name, so room "a1" expects
// "varnocklevela1".
const char* const kLevelPrefix = "varnocklevel";

// The object kinds of the object list, their version, and which body
// layout they have.
enum class ObjectLayout { MapObject, Anim, Door, Glass, Template, Spawn, Halo, Effect };

// Ties a kind to its expected version and to the layout that picks the branch in
// ReadMapObjectBody. Several kinds share a layout.
struct ObjectKindInfo {
    std::int32_t kind;
    std::int32_t version;
    ObjectLayout layout;
};

// A new kind needs a row here; without one its records are reported as unknown and skipped by
// their size. A layout of its own would also need a branch in ReadMapObjectBody.
const ObjectKindInfo kObjectKinds[] = {
    {14, 5, ObjectLayout::MapObject}, {15, 5, ObjectLayout::Anim},     {16, 5, ObjectLayout::Door},
    {17, 5, ObjectLayout::Anim},      {18, 5, ObjectLayout::Anim},     {19, 5, ObjectLayout::Anim},
    {20, 1, ObjectLayout::Glass},     {21, 1, ObjectLayout::Template}, {25, 1, ObjectLayout::Template},
    {33, 1, ObjectLayout::Template},  {29, 1, ObjectLayout::Spawn},    {31, 1, ObjectLayout::Halo},
    {36, 1, ObjectLayout::Effect},
};

// Null means that the kind has no row, and ReadObjectList then falls back to the body size. The
// order of the rows does not matter, as no kind comes twice.
const ObjectKindInfo* FindObjectKind(std::int32_t kind) {
    for (const ObjectKindInfo& info : kObjectKinds) {
        if (info.kind == kind) return &info;
    }
    return nullptr;
}

// Reads the start tag, a time stamp, eight chunks and the end tag. Each chunk reader has to finish
// for the next to start, since a chunk that broke off leaves the offset in its middle.
bool ModelInspector::ReadMap(Value& root) {
    Value& start = PutObject(root, "startTag");
    Put(start, "offset", Num(std::uint64_t{0}));
    std::string tag;
    if (!reader_.String(tag, "start tag")) return false;
    Put(start, "text", Text(tag));
    if (tag != "BeginMapv2.1") {
        Problem(0, "start tag " + Quote(tag) + " is not \"BeginMapv2.1\"");
    }
    Value& stamp = PutObject(root, "timeStamp");
    Put(stamp, "offset", Num(reader_.Offset()));
    std::uint32_t seconds = 0;
    if (!reader_.U32(seconds, "time stamp")) return false;
    Put(stamp, "seconds", Num(seconds));

    // Every group of a map is a ROB record; level groups keep kind 4.
    fileForm_ = RecordForm::Rob;
    Value& chunks = PutArray(root, "chunks");
    if (!ReadChunk(chunks, kMaterialChunkCode, "MaterialList", &ModelInspector::ReadMaterialList, true)) {
        return false;
    }
    // Has to come before the rooms, because each room's name is looked up among the level groups
    // noted here. The form set to Rob beforehand also spares kind-4 groups the probe.
    if (!ReadChunk(chunks, kGeometryChunkCode, "GeometryList", &ModelInspector::ReadGeometryList)) return false;
    if (!ReadChunk(chunks, kPortalChunkCode, "PortalList", &ModelInspector::ReadPortalList)) return false;
    if (!ReadChunk(chunks, kLightChunkCode, "LightList", &ModelInspector::ReadLightList)) return false;
    if (!ReadChunk(chunks, kObjectChunkCode, "ObjectList", &ModelInspector::ReadObjectList)) return false;
    if (!ReadChunk(chunks, kRoomChunkCode, "RoomList", &ModelInspector::ReadRoomList)) return false;
    if (!ReadChunk(chunks, kTransitionLineChunkCode, "TransitionLineList", &ModelInspector::ReadTransitionLines)) {
        return false;
    }
    if (!ReadChunk(chunks, kPlanningLevelChunkCode, "PlanningLevelList", &ModelInspector::ReadPlanningLevels)) {
        return false;
    }

    Value& end = PutObject(root, "endTag");
    const std::uint64_t endAt = reader_.Offset();
    Put(end, "offset", Num(endAt));
    if (!reader_.String(tag, "end tag")) return false;
    Put(end, "text", Text(tag));
    if (tag != "EndMap") {
        Problem(endAt, "end tag " + Quote(tag) + " is not \"EndMap\"");
    }
    if (reader_.Left() > 0) {
        Problem(reader_.Offset(), Str(reader_.Left()) + " bytes after the end tag");
    }
    return true;
}

// Takes care of the frame so that a record reader handles the body alone. read is called once,
// with the offset at the first body byte, and must leave it just behind the last one; the size
// check measures exactly that stretch.
bool ModelInspector::ReadFramedRecord(Value& record, const std::string& where, Header& header,
                                      const std::function<bool(Value&, const Header&)>& read) {
    const std::uint64_t at = reader_.Offset();
    Put(record, "offset", Num(at));
    std::uint32_t bodySize = 0;
    if (!reader_.U32(bodySize, where + " body size")) return false;
    Put(record, "bodySize", Num(bodySize));
    if (!ReadHeader(PutObject(record, "header"), header, where)) return false;
    // Set after the header, whose length varies with the name and the form and which the body size
    // does not count.
    const std::uint64_t bodyAt = reader_.Offset();
    Put(record, "bodyOffset", Num(bodyAt));
    if (!read(record, header)) return false;
    CheckSize(at, bodySize, reader_.Offset() - bodyAt, where + " body size");
    return true;
}

bool ModelInspector::ReadStringList(Value& json, const char* key, const std::string& what,
                                    std::vector<std::string>* raw) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, what + " count")) return false;
    if (!reader_.FitsAtLeast(count, kMinString, countAt, what + " count")) return false;
    // Filled on the side and added once complete, so a list that breaks off does not show up in
    // the JSON as if it were whole.
    Value list(rapidjson::kArrayType);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        if (!reader_.String(text, what + " " + Str(i))) return false;
        list.PushBack(Text(text), alloc_);
        // The move comes after Text has made its own copy for the JSON, so emptying text here is
        // harmless.
        if (raw != nullptr) raw->push_back(std::move(text));
    }
    Put(json, key, std::move(list));
    return true;
}

bool ModelInspector::ReadMatrix(Value& json, const char* key, const std::string& what) {
    // A JSON array is handed over each time, so the rows are read one float at a time with a check
    // on each, and no Fits call is needed before.
    return ReadFloatRows(4, 3, &PutArray(json, key), what);
}

bool ModelInspector::ReadPoint(Value& json, const char* key, const std::string& what) {
    return ReadFloats(json, key, 3, what);
}

bool ModelInspector::ReadFloats(Value& json, const char* key, int count, const std::string& what) {
    Value& values = PutArray(json, key);
    for (int c = 0; c < count; ++c) {
        float value = 0;
        if (!reader_.F32(value, what)) return false;
        values.PushBack(Flt(value), alloc_);
    }
    return true;
}

bool ModelInspector::ReadPortalList(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "portal count")) return false;
    Put(chunk, "portalCount", Num(count));
    // Beyond the frame a portal has a point count and two room numbers, 12 bytes.
    if (!reader_.FitsAtLeast(count, kMinFramedRecord + 12, countAt, "portal count")) return false;
    Value& list = PutArray(chunk, "portals");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string where = "portal " + Str(i);
        Header header;
        const bool read = ReadFramedRecord(PushObject(list), where, header, [&](Value& record, const Header& h) {
            if (h.kind != kPortalKind) {
                Problem(h.offset, where + " kind " + Str(h.kind) + ", expected " + Str(kPortalKind));
            }
            if (h.version != 1) {
                Problem(h.versionOffset, where + " version " + Str(h.version) + ", expected 1");
            }
            const std::uint64_t pointCountAt = reader_.Offset();
            // Read as signed, so that a negative count is shown as such and not as some four
            // billion points.
            std::int32_t pointCount = 0;
            if (!reader_.I32(pointCount, where + " point count")) return false;
            Put(record, "pointCount", Num(pointCount));
            if (pointCount < 3) {
                Problem(pointCountAt, where + " point count " + Str(pointCount) +
                                          " is below 3, the fewest a polygon has");
                // 0 to 2 points break the rule but still tell how many bytes follow, so reading
                // goes on. A negative count does not, and the cast below would turn it into a huge
                // one.
                if (pointCount < 0) return false;
            }
            const auto points = static_cast<std::uint64_t>(pointCount);
            // The exact check is needed here because the points are skipped unread when the long
            // lists are not wanted.
            if (!reader_.Fits(points, 12, pointCountAt, where + " point count")) return false;
            if (!ReadFloatRows(points, 3, full_ ? &PutArray(record, "points") : nullptr, where + " points")) {
                return false;
            }
            std::uint32_t roomA = 0;
            std::uint32_t roomB = 0;
            if (!reader_.U32(roomA, where + " room A") || !reader_.U32(roomB, where + " room B")) return false;
            Put(record, "roomA", Num(roomA));
            Put(record, "roomB", Num(roomB));
            return true;
        });
        if (!read) return false;
    }
    return true;
}

bool ModelInspector::ReadLightList(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "light count")) return false;
    Put(chunk, "lightCount", Num(count));
    // The body of a light has a fixed length, so the bound is the true minimum and not just an
    // estimate from empty texts.
    if (!reader_.FitsAtLeast(count, kMinFramedRecord + kLightBodyBytes, countAt, "light count")) return false;
    Value& list = PutArray(chunk, "lights");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string where = "light " + Str(i);
        Header header;
        const bool read = ReadFramedRecord(PushObject(list), where, header, [&](Value& record, const Header& h) {
            if (h.kind != kLightKind) {
                Problem(h.offset, where + " kind " + Str(h.kind) + ", expected " + Str(kLightKind));
            }
            if (h.version != 1) {
                Problem(h.versionOffset, where + " version " + Str(h.version) + ", expected 1");
            }
            const std::uint64_t typeAt = reader_.Offset();
            std::uint32_t type = 0;
            if (!reader_.U32(type, where + " light type")) return false;
            Put(record, "lightType", Num(type));
            // A type above 3 does not change the layout, so the rest of the light is read as
            // usual.
            if (type > 3) {
                Problem(typeAt, where + " light type " + Str(type) + " is none of 0 to 3");
            }
            if (!ReadMatrix(record, "transform", where + " transform")) return false;
            if (!ReadFloats(record, "colour", 4, where + " colour")) return false;
            // Five floats and one flag byte finish the body. They are kept in the JSON even when
            // the long lists are left out.
            if (!ReadFloats(record, "stateValues", 5, where + " state values")) return false;
            const std::uint64_t flagAt = reader_.Offset();
            std::uint8_t flag = 0;
            if (!reader_.U8(flag, where + " state flag")) return false;
            Put(record, "stateFlag", Value(flag != 0));
            if (flag > 1) {
                Problem(flagAt, where + " state flag byte " + Str(std::uint32_t{flag}) + " is neither 0 nor 1");
            }
            return true;
        });
        if (!read) return false;
    }
    return true;
}

// The part that the MapObject, Anim and Door layouts have in common. Nothing is optional here, so
// the position of each field depends on the length of all texts before it and the order cannot be
// changed.
bool ModelInspector::ReadMapObjectFields(Value& record, const std::string& where) {
    std::string model;
    if (!reader_.String(model, where + " model")) return false;
    Put(record, "model", Text(model));
    if (!ReadMatrix(record, "transform", where + " transform")) return false;
    if (!ReadMatrix(record, "secondaryTransform", where + " secondary transform")) return false;
    std::string secondaryModel;
    if (!reader_.String(secondaryModel, where + " secondary model")) return false;
    Put(record, "secondaryModel", Text(secondaryModel));
    std::uint32_t flags = 0;
    if (!reader_.U32(flags, where + " object flags")) return false;
    Put(record, "objectFlags", Num(flags));
    // The texts follow each other in this order in the file. The table is static because the JSON
    // refers to the keys without copying them.
    static const char* const kStrings[] = {
        "hitSound",      "destroySound",    "halfDamagedSound", "operatingSound",
        "collisionType", "collisionType3D", "destroyAction",    "destroyCatagory",
        "penetrationType", "secondaryOperatingSound", "secondaryDestroyCatagory",
    };
    for (const char* key : kStrings) {
        std::string text;
        if (!reader_.String(text, where + " " + key)) return false;
        Put(record, key, Text(text));
    }

    const std::uint64_t emittersAt = reader_.Offset();
    std::uint32_t emitterCount = 0;
    if (!reader_.U32(emitterCount, where + " emitter count")) return false;
    Put(record, "emitterCount", Num(emitterCount));
    // An emitter is at least 29 bytes: an empty name and two points of 12.
    if (!reader_.FitsAtLeast(emitterCount, kMinString + 24, emittersAt, where + " emitter count")) return false;
    Value* emitters = full_ ? &PutArray(record, "emitters") : nullptr;
    for (std::uint32_t e = 0; e < emitterCount; ++e) {
        const std::string ew = where + " emitter " + Str(e);
        // Built even when it is not kept, since the name has no fixed length and the fields have
        // to be read to find the next emitter.
        Value emitter(rapidjson::kObjectType);
        std::string name;
        if (!reader_.String(name, ew + " name")) return false;
        Put(emitter, "name", Text(name));
        if (!ReadPoint(emitter, "position", ew + " position") || !ReadPoint(emitter, "direction", ew + " direction")) {
            return false;
        }
        if (emitters != nullptr) emitters->PushBack(emitter, alloc_);
    }
    if (!ReadStringList(record, "debris", where + " debris")) return false;
    float minScaler = 0;
    float maxScaler = 0;
    if (!reader_.F32(minScaler, where + " min debris scaler") || !reader_.F32(maxScaler, where + " max debris scaler")) {
        return false;
    }
    Put(record, "minDebrisScaler", Flt(minScaler));
    Put(record, "maxDebrisScaler", Flt(maxScaler));
    if (!ReadStringList(record, "lights", where + " lights")) return false;
    return ReadStringList(record, "objects", where + " objects");
}

// Comes directly behind the common fields for the Anim and Door layouts. An axis other than 0, 1
// or 2 is reported, and the two floats after it are read all the same.
bool ModelInspector::ReadAnimFields(Value& record, const std::string& where) {
    const std::uint64_t axisAt = reader_.Offset();
    std::uint32_t axis = 0;
    float angle = 0;
    float time = 0;
    if (!reader_.U32(axis, where + " rotation axis")) return false;
    Put(record, "rotationAxis", Num(axis));
    if (axis > 2) {
        Problem(axisAt, where + " rotation axis " + Str(axis) + " is none of 0, 1 and 2");
    }
    if (!reader_.F32(angle, where + " rotation angle") || !reader_.F32(time, where + " rotation time")) return false;
    Put(record, "rotationAngle", Flt(angle));
    Put(record, "rotationTime", Flt(time));
    return true;
}

bool ModelInspector::ReadMapObjectBody(Value& record, const Header& header, const std::string& where) {
    const ObjectKindInfo* info = FindObjectKind(header.kind);
    // emplace keeps the first entry, so for a repeated name the kind of the first object is the
    // one the pane check sees. Unknown kinds are entered as well.
    objectKinds_.emplace(header.name, header.kind);
    if (info == nullptr) {
        Problem(header.offset, where + " kind " + Str(header.kind) + " is no object kind of a map");
        return true;  // the caller skips the body by its size
    }
    // The layout goes by kind alone, so a record with another version is still read like the
    // expected one, and its body size shows whether that worked out.
    if (header.version != info->version) {
        Problem(header.versionOffset, where + " version " + Str(header.version) + ", expected " + Str(info->version));
    }
    switch (info->layout) {
        case ObjectLayout::MapObject:
            return ReadMapObjectFields(record, where);
        case ObjectLayout::Anim:
            return ReadMapObjectFields(record, where) && ReadAnimFields(record, where);
        case ObjectLayout::Door: {
            if (!ReadMapObjectFields(record, where) || !ReadAnimFields(record, where)) return false;
            const std::uint64_t panesAt = reader_.Offset();
            // Compared with the object names as the file holds them, not as
            // the JSON spells them.
            std::vector<std::string> panes;
            if (!ReadStringList(record, "panes", where + " panes", &panes)) return false;
            for (std::string& pane : panes) {
                // Each pane is stored with the place of the whole list, so all problems about one
                // door's panes point to its pane count.
                paneRefs_.emplace_back(std::move(pane), panesAt);
            }
            return true;
        }
        case ObjectLayout::Glass:
        case ObjectLayout::Template: {
            std::string model;
            // Glass and templates hold just a model and a transform, without the longer run of
            // fields that other objects have.
            if (!reader_.String(model, where + " model")) return false;
            Put(record, "model", Text(model));
            return ReadMatrix(record, "transform", where + " transform");
        }
        case ObjectLayout::Spawn:
        case ObjectLayout::Effect:
            return ReadMatrix(record, "transform", where + " transform");
        case ObjectLayout::Halo: {
            const std::uint64_t countAt = reader_.Offset();
            std::uint32_t count = 0;
            if (!reader_.U32(count, where + " halo count")) return false;
            Put(record, "haloCount", Num(count));
            if (!reader_.FitsAtLeast(count, kMinString + 12, countAt, where + " halo count")) return false;
            // Null when the long lists are not wanted; the halos are read regardless, because
            // their names vary in length, and haloCount still tells how many there are.
            Value* halos = full_ ? &PutArray(record, "halos") : nullptr;
            for (std::uint32_t h = 0; h < count; ++h) {
                Value halo(rapidjson::kObjectType);
                std::string name;
                if (!reader_.String(name, where + " halo " + Str(h) + " name")) return false;
                Put(halo, "name", Text(name));
                if (!ReadPoint(halo, "position", where + " halo " + Str(h) + " position")) return false;
                if (halos != nullptr) halos->PushBack(halo, alloc_);
            }
            return true;
        }
    }
    return true;
}

bool ModelInspector::ReadObjectList(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "object count")) return false;
    Put(chunk, "objectCount", Num(count));
    if (!reader_.FitsAtLeast(count, kMinFramedRecord + kMatrixBytes, countAt, "object count")) return false;
    Value& list = PutArray(chunk, "objects");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string where = "object " + Str(i);
        Header header;
        std::uint64_t bodySizeAt = reader_.Offset();
        std::uint32_t bodySize = 0;
        // ReadFramedRecord keeps the body size to itself, but the callback needs it to pass an
        // unknown record, so it is looked at in advance. If the peek fails, the size stays 0 and
        // the framed read reports the cut.
        reader_.PeekU32At(0, bodySize);
        const bool read = ReadFramedRecord(PushObject(list), where, header, [&](Value& record, const Header& h) {
            if (FindObjectKind(h.kind) == nullptr) {
                // Called for what it records, the name and the problem; it consumes no body bytes
                // for an unknown kind.
                ReadMapObjectBody(record, h, where);
                // The body size is the only way past a record of unknown layout.
                if (bodySize > reader_.Left()) {
                    Problem(bodySizeAt, where + " body size " + Str(bodySize) + " runs past the end of the file (" +
                                            Str(reader_.Left()) + " bytes left)");
                    return false;
                }
                // The skip covers the declared size exactly, so the size check of the frame agrees
                // and an unknown kind gives one problem, not two.
                reader_.Skip(bodySize);
                return true;
            }
            return ReadMapObjectBody(record, h, where);
        });
        if (!read) return false;
    }
    // A door's panes are glass objects of the same list.
    for (const auto& pane : paneRefs_) {
        // A pane passes if its name is in the list and belongs to kind 20. A missing name and a
        // name of another kind give the same problem.
        const auto found = objectKinds_.find(pane.first);
        if (found == objectKinds_.end() || found->second != 20) {
            Problem(pane.second, "door pane " + Quote(pane.first) + " names no glass object of the list");
        }
    }
    return true;
}

// A room is a header followed by flags and counted lists, without a body size. There is nothing to
// skip by or to compare with, so a read that fails here ends the whole list.
bool ModelInspector::ReadRoom(Value& room, const std::string& where) {
    Put(room, "offset", Num(reader_.Offset()));
    Header header;
    if (!ReadHeader(PutObject(room, "header"), header, where)) return false;
    if (header.kind != kRoomKind) {
        Problem(header.offset, where + " kind " + Str(header.kind) + ", expected " + Str(kRoomKind));
    }
    if (header.version != kRoomVersion) {
        Problem(header.versionOffset, where + " version " + Str(header.version) + ", expected " + Str(kRoomVersion));
    }
    // Geometry has been read by now, so the set holds the names of all kind-4 groups.
    if (levelGroups_.count(header.name) == 0) {
        Problem(header.nameOffset, where + " " + Quote(header.name) + " names no level group of the geometry list");
    }
    std::uint8_t flagA = 0;
    std::uint8_t flagB = 0;
    std::uint8_t flagC = 0;
    std::uint8_t hasBox = 0;
    if (!reader_.U8(flagA, where + " flag A")) return false;
    Put(room, "flagA", Num(std::uint32_t{flagA}));
    // The second flag is present only when the first is 0. A room with flagA 1 is one byte
    // shorter, and its JSON has no flagB.
    if (flagA == 0) {
        if (!reader_.U8(flagB, where + " flag B")) return false;
        Put(room, "flagB", Num(std::uint32_t{flagB}));
    }
    if (!reader_.U8(flagC, where + " flag C") || !reader_.U8(hasBox, where + " box flag")) return false;
    Put(room, "flagC", Num(std::uint32_t{flagC}));
    Put(room, "hasBox", Value(hasBox != 0));
    if (hasBox != 0) {
        // Six floats as two rows of three, present only when the flag before them is set.
        if (!ReadFloatRows(2, 3, &PutArray(room, "box"), where + " box")) return false;
    }

    const std::uint64_t refsAt = reader_.Offset();
    std::uint32_t refCount = 0;
    if (!reader_.U32(refCount, where + " level count")) return false;
    Put(room, "levelCount", Num(refCount));
    if (!reader_.FitsAtLeast(refCount, kMinLevelRef, refsAt, where + " level count")) return false;
    Value& levels = PutArray(room, "levels");
    for (std::uint32_t r = 0; r < refCount; ++r) {
        const std::string lw = where + " level " + Str(r);
        Value& level = PushObject(levels);
        const std::uint64_t nameAt = reader_.Offset();
        std::string name;
        if (!reader_.String(name, lw + " name")) return false;
        Put(level, "name", Text(name));
        // The comparison uses the names as the file holds them. A wrong name does not affect where
        // the boxes start, so reading goes on.
        if (name != kLevelPrefix + header.name) {
            Problem(nameAt, lw + " name " + Quote(name) + ", expected " + Quote(kLevelPrefix + header.name));
        }
        const std::uint64_t boxesAt = reader_.Offset();
        std::uint32_t boxCount = 0;
        if (!reader_.U32(boxCount, lw + " box count")) return false;
        Put(level, "boxCount", Num(boxCount));
        // A box is 72 bytes: a matrix of 48 and two points of 12.
        if (!reader_.Fits(boxCount, kLevelBoxBytes, boxesAt, lw + " box count")) return false;
        Value& boxes = PutArray(level, "boxes");
        for (std::uint32_t b = 0; b < boxCount; ++b) {
            const std::string bw = lw + " box " + Str(b);
            Value box(rapidjson::kObjectType);
            if (!ReadMatrix(box, "matrix", bw + " matrix") || !ReadPoint(box, "min", bw + " min") ||
                !ReadPoint(box, "max", bw + " max")) {
                return false;
            }
            boxes.PushBack(box, alloc_);
        }
        const std::uint64_t heightsAt = reader_.Offset();
        std::uint32_t heightCount = 0;
        if (!reader_.U32(heightCount, lw + " height count")) return false;
        Put(level, "heightCount", Num(heightCount));
        if (!reader_.Fits(heightCount, 4, heightsAt, lw + " height count")) return false;
        if (!ReadFloatRows(heightCount, 1, full_ ? &PutArray(level, "heights") : nullptr, lw + " heights")) {
            return false;
        }
        const std::uint64_t groupAt = reader_.Offset();
        std::uint8_t hasGroup = 0;
        if (!reader_.U8(hasGroup, lw + " group flag")) return false;
        Put(level, "hasGroup", Value(hasGroup != 0));
        // Only a 1 is followed by a group: a field expected to be 0 and a header. Any other value
        // but 0 is reported and taken as having nothing behind it.
        if (hasGroup == 1) {
            std::uint32_t zero = 0;
            const std::uint64_t zeroAt = reader_.Offset();
            if (!reader_.U32(zero, lw + " group size")) return false;
            if (zero != 0) Problem(zeroAt, lw + " group field " + Str(zero) + ", expected 0");
            Header group;
            if (!ReadHeader(PutObject(level, "group"), group, lw + " group")) return false;
        } else if (hasGroup != 0) {
            Problem(groupAt, lw + " group flag byte " + Str(std::uint32_t{hasGroup}) + " is neither 0 nor 1");
        }
    }

    const std::uint64_t pairsAt = reader_.Offset();
    std::uint32_t pairCount = 0;
    if (!reader_.U32(pairCount, where + " height pair count")) return false;
    Put(room, "heightPairCount", Num(pairCount));
    if (!reader_.Fits(pairCount, 8, pairsAt, where + " height pair count")) return false;
    // Lets the first key pass whatever its value, as no number is below minus infinity.
    float lastKey = -INFINITY;
    for (std::uint32_t p = 0; p < pairCount; ++p) {
        const std::uint64_t keyAt = reader_.Offset();
        float key = 0;
        float height = 0;
        if (!reader_.F32(key, where + " height pair") || !reader_.F32(height, where + " height pair")) return false;
        if (key < lastKey) {
            Problem(keyAt, where + " height pair " + Str(p) + " is out of key order");
        }
        // Each key is compared with the one directly before it, so the keys 1, 5, 3, 4 give one
        // problem, at 3. Equal keys are in order.
        lastKey = key;
    }
    const std::uint64_t valuesAt = reader_.Offset();
    std::uint32_t valueCount = 0;
    if (!reader_.U32(valueCount, where + " value count")) return false;
    Put(room, "valueCount", Num(valueCount));
    if (!reader_.Fits(valueCount, 4, valuesAt, where + " value count")) return false;
    // The values and the height pairs appear in the JSON by their counts alone, even when the long
    // lists are asked for.
    reader_.Skip(std::uint64_t{valueCount} * 4);
    return true;
}

bool ModelInspector::ReadRoomList(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "room count")) return false;
    Put(chunk, "roomCount", Num(count));
    if (!reader_.FitsAtLeast(count, kMinRoom, countAt, "room count")) return false;
    Value& list = PutArray(chunk, "rooms");
    std::set<std::string> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        Value& room = PushObject(list);
        if (!ReadRoom(room, "room " + Str(i))) return false;
        // ReadRoom hands back no header, so the name and offset are taken from the JSON it has
        // just filled. The reference to room is good until the next element is pushed.
        const Value& header = room["header"];
        const std::string name(header["name"].GetString(), header["name"].GetStringLength());
        // The names compared are the UTF-8 ones. The conversion maps each byte in its own way, so
        // two of them are equal exactly when the names in the file are.
        if (!seen.insert(name).second) {
            Problem(header["offset"].GetUint64(), "room " + Str(i) + " " + Quote(name) + " comes twice");
        }
    }
    return true;
}

bool ModelInspector::ReadTransitionLines(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "transition line count")) return false;
    Put(chunk, "lineCount", Num(count));
    // The smallest line is 29 bytes: an empty name and two points.
    if (!reader_.FitsAtLeast(count, kMinString + 24, countAt, "transition line count")) return false;
    Value& list = PutArray(chunk, "lines");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string where = "transition line " + Str(i);
        Value& line = PushObject(list);
        std::string name;
        if (!reader_.String(name, where + " name")) return false;
        Put(line, "name", Text(name));
        if (!ReadPoint(line, "from", where + " from") || !ReadPoint(line, "to", where + " to")) return false;
    }
    return true;
}

bool ModelInspector::ReadPlanningLevels(Value& chunk) {
    const std::uint64_t countAt = reader_.Offset();
    std::uint32_t count = 0;
    if (!reader_.U32(count, "planning level count")) return false;
    Put(chunk, "levelCount", Num(count));
    // The smallest level is 12 bytes: value, height and the count of an empty name list.
    if (!reader_.FitsAtLeast(count, 12, countAt, "planning level count")) return false;
    Value& list = PutArray(chunk, "levels");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string where = "planning level " + Str(i);
        Value& level = PushObject(list);
        std::int32_t value = 0;
        float height = 0;
        if (!reader_.I32(value, where + " value") || !reader_.F32(height, where + " height")) return false;
        Put(level, "value", Num(value));
        Put(level, "height", Flt(height));
        // ReadStringList checks the number of names against the bytes left itself, so the bound
        // above need not cover them.
        if (!ReadStringList(level, "names", where + " names")) return false;
    }
    return true;
}

// Gets the first text without a reader and without recording problems; an empty result just means
// that no tag could be made out. For "BeginModel" the count is 11 and the text is the 10 bytes
// from offset 4.
std::string PeekStartTag(const std::string& bytes) {
    if (bytes.size() < 5) return {};
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const std::uint32_t count = byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
    // The size test above makes the subtraction and the four byte reads possible. A count of 0 is
    // turned away because count - 1 would wrap.
    if (count == 0 || count > bytes.size() - 4) return {};
    return bytes.substr(4, count - 1);
}

// Pairs a start tag with the function that reads files of that format.
struct FormatReader {
    const char* startTag;
    InspectionResult (*inspect)(const std::string& bytes, bool full);
};

// Adding a format means adding a row. The tags differ, so the order of the rows has no effect.
const FormatReader kFormatReaders[] = {
    {"BeginModel", InspectModel},
    {"BeginMapv2.1", InspectMap},
};

}  // namespace

// Returns string literals, which Run puts into the JSON without a copy; a text made on the spot
// would not live long enough.
const char* InspectedKindName(InspectedKind kind) {
    switch (kind) {
        case InspectedKind::Empty:
            return "empty";
        case InspectedKind::Qob:
            return "qob";
        case InspectedKind::Rob:
            return "rob";
        case InspectedKind::Map:
            return "map";
        case InspectedKind::Unknown:
            break;
    }
    return "unknown";
}

// The inspector is a temporary that lasts until Run has returned. Each inspection starts with its
// own document, problem list and counts, so one file leaves nothing behind for the next.
InspectionResult InspectModel(const std::string& bytes, bool full) { return ModelInspector(bytes, full).Run(); }

InspectionResult InspectMap(const std::string& bytes, bool full) { return ModelInspector(bytes, full, true).Run(); }

InspectionResult InspectFile(const std::string& bytes, bool full) {
    const std::string tag = PeekStartTag(bytes);
    for (const FormatReader& reader : kFormatReaders) {
        // The tag is only compared here; the chosen reader begins again at the first byte and
        // checks the tag once more as part of the file.
        if (tag == reader.startTag) return reader.inspect(bytes, full);
    }
    // A file whose tag is missing or unknown is read as a model, so its result carries a problem
    // about the start tag and not an empty answer.
    return InspectModel(bytes, full);
}

}  // namespace orvend
