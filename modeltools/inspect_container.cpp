// The model file container: start and end tags, chunk frames, record headers
// and the field helpers every record reader shares.
#include "modeltools/inspect_session.h"

#include "format/model_format.h"
#include "format/object_header.h"

namespace orvend {
namespace inspection {

// Reads a record header in either form, putting each field into the JSON as soon as it is read, so
// a header cut short still shows what came before. The offsets kept in header let later checks
// point at the field concerned.
bool ModelInspector::ReadHeader(Value& json, Header& header, const std::string& where) {
    header.offset = reader_.Offset();
    Put(json, "offset", Num(header.offset));
    if (!reader_.I32(header.kind, where + " kind")) return false;
    Put(json, "kind", Num(header.kind));
    std::string first;
    // Noted before the read, because only the string's content tells whether it is the marker or
    // the name.
    const std::uint64_t firstAt = reader_.Offset();
    if (!reader_.String(first, where + " version marker")) return false;
    if (first != format::kVersionMarker) {
        // The older header form: the name comes first and there is no version.
        header.marker = false;
        header.version = 0;
        // This form has no version field, so a complaint about the version points at the name
        // string that stands in its place.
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

// Reads rows of floats into json as nested arrays, or steps over them when json is null. Stepping
// over does not test the length here, so the caller must have checked the count first, as
// ReadCountedRows does.
bool ModelInspector::ReadFloatRows(std::uint64_t rows, std::uint64_t columns, Value* json,
                                   const std::string& what) {
    if (json == nullptr) {
        // Four bytes to a float: 10 rows of 3 columns skip 120 bytes.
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
        // RapidJSON moves the row into the array, leaving row empty; it is built anew for the next
        // pass.
        json->PushBack(row, alloc_);
    }
    return true;
}

// A mismatch is handed to Problem with the offset of the size field, and reading goes on: the
// position comes from what was actually read, not from the declared size.
void ModelInspector::CheckSize(std::uint64_t sizeAt, std::uint32_t declared, std::uint64_t actual,
                               const std::string& what) {
    if (declared != actual) {
        Problem(sizeAt, what + " " + Str(declared) + " does not match the " + Str(actual) +
                            " bytes it counts");
    }
}

// Walks the file front to back in its fixed order: start tag, materials, geometry, end tag. A
// false return means reading cannot go on; a wrong value alone does not stop the walk.
bool ModelInspector::ReadModel(Value& root) {
    if (!ReadTag(root, "startTag", "start tag", format::kModelStartTag)) return false;
    // RapidJSON may move an object's members when another is added, so this reference must not be
    // used once the end tag goes into root.
    Value& chunks = PutArray(root, "chunks");
    if (!ReadChunk(chunks, format::kMaterialChunk,
                   [&](Value& chunk) { return ReadMaterialList(chunk); })) {
        return false;
    }
    if (!ReadChunk(chunks, format::kGeometryChunk,
                   [&](Value& chunk) { return ReadGeometryList(chunk); })) {
        return false;
    }
    return ReadTag(root, "endTag", "end tag", format::kModelEndTag) && CheckNothingAfterEnd();
}

bool ModelInspector::ReadTag(Value& root, const char* key, const std::string& what,
                             const char* expected) {
    Value& json = PutObject(root, key);
    const std::uint64_t at = reader_.Offset();
    Put(json, "offset", Num(at));
    std::string tag;
    if (!reader_.String(tag, what)) return false;
    Put(json, "text", Text(tag));
    // A different text is noted but does not fail the read, since the string was read whole and
    // the position behind it is known.
    if (tag != expected) {
        Problem(at, what + " " + Quote(tag) + " is not \"" + expected + "\"");
    }
    return true;
}

bool ModelInspector::CheckNothingAfterEnd() {
    if (reader_.Left() > 0) {
        Problem(reader_.Offset(), Str(reader_.Left()) + " bytes after the end tag");
    }
    // Leftover bytes do not count as a failed read, so the result is true either way and can close
    // the chain in ReadModel.
    return true;
}

void ModelInspector::ExpectKind(const Header& header, std::int32_t kind, const std::string& where) {
    // The kind is the header's first field, so the header's offset is also the kind's.
    if (header.kind != kind) {
        Problem(header.offset, where + " kind " + Str(header.kind) + ", expected " + Str(kind));
    }
}

void ModelInspector::ExpectVersion(const Header& header, std::int32_t version,
                                   const std::string& where, bool noteOlderForm) {
    // An older header counts as version 0, so it passes where 0 is expected. Elsewhere
    // noteOlderForm adds to the message that the marker was absent.
    if (header.version != version) {
        Problem(header.versionOffset,
                where + " version " + Str(header.version) + ", expected " + Str(version) +
                    (noteOlderForm && !header.marker ? " (older header without \"Version\" marker)"
                                                     : ""));
    }
}

// Reads a count and has the reader check it against the size of an entry before anything is read
// or allocated for the entries. Here each is the exact entry size or the least one, as entries
// says. The count's offset goes out through at, when given, for later checks.
bool ModelInspector::ReadCount(Value& json, const char* key, const std::string& what,
                               std::uint64_t each, Entries entries, std::uint32_t& count,
                               std::uint64_t* at) {
    const std::uint64_t countAt = reader_.Offset();
    if (at != nullptr) *at = countAt;
    if (!reader_.U32(count, what)) return false;
    Put(json, key, Num(count));
    return entries == Entries::Exactly ? reader_.Fits(count, each, countAt, what)
                                       : reader_.FitsAtLeast(count, each, countAt, what);
}

// Hands back the offset and the body size for the caller's own size check or SkipBody; neither is
// tested here. The header's own offset is 4 higher than at, as the size field comes first.
bool ModelInspector::ReadRecordStart(Value& record, Header& header, const std::string& where,
                                     std::uint64_t& at, std::uint32_t& bodySize) {
    at = reader_.Offset();
    Put(record, "offset", Num(at));
    if (!reader_.U32(bodySize, where + " body size")) return false;
    Put(record, "bodySize", Num(bodySize));
    return ReadHeader(PutObject(record, "header"), header, where);
}

bool ModelInspector::ReadCountedRows(Value& json, const char* countKey, const std::string& what,
                                     std::uint64_t each, const char* rowsKey, std::uint64_t columns,
                                     const std::string& rowsWhat, std::uint32_t& count,
                                     std::uint64_t* at) {
    // The order matters: the rows are touched only once the count has passed its check. Outside
    // full mode the count is still listed, but the rows are skipped and get no key in the JSON.
    return ReadCount(json, countKey, what, each, Entries::Exactly, count, at) &&
           ReadFloatRows(count, columns, full_ ? &PutArray(json, rowsKey) : nullptr, rowsWhat);
}

bool ModelInspector::ReadText(Value& json, const char* key, const std::string& what) {
    std::string text;
    if (!reader_.String(text, what)) return false;
    Put(json, key, Text(text));
    return true;
}

// Valid values run from 0 to highest. A larger one is listed as it stands and reported with range
// as the wording, and reading continues.
bool ModelInspector::ReadChoice(Value& json, const char* key, const std::string& what,
                                std::uint32_t highest, const char* range) {
    const std::uint64_t at = reader_.Offset();
    std::uint32_t value = 0;
    if (!reader_.U32(value, what)) return false;
    Put(json, key, Num(value));
    if (value > highest) {
        Problem(at, what + " " + Str(value) + " is none of " + range);
    }
    return true;
}

bool ModelInspector::ReadBool(Value& json, const char* key, const std::string& what) {
    const std::uint64_t at = reader_.Offset();
    std::uint8_t flag = 0;
    if (!reader_.U8(flag, what)) return false;
    // Any value but 0 is shown as true, so a byte of 2 gives true together with a problem.
    Put(json, key, Value(flag != 0));
    if (flag > 1) {
        Problem(at, what + " byte " + Str(std::uint32_t{flag}) + " is neither 0 nor 1");
    }
    return true;
}

bool ModelInspector::ReadEntries(Value& json, const char* key, std::uint32_t count,
                                 const std::function<bool(Value&, std::uint32_t)>& read) {
    Value& list = PutArray(json, key);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The entry is in the list before it is read, so a failing one still shows its first
        // fields. Adding the next entry may move the earlier ones, so read must not keep the
        // reference it is given.
        if (!read(PushObject(list), i)) return false;
    }
    return true;
}

// Reads a count and that many entries of varying size, naming them by number for messages: the
// noun "material" gives "material 0", "material 1" and so on.
bool ModelInspector::ReadList(
    Value& chunk, const ListShape& shape,
    const std::function<bool(Value& entry, const std::string& where)>& read,
    const std::function<void(std::uint32_t)>& counted) {
    std::uint32_t count = 0;
    if (!ReadCount(chunk, shape.countKey, shape.noun + " count", shape.each, Entries::AtLeast,
                   count)) {
        return false;
    }
    // Optional, and called before the first entry, so the caller can use the count while the
    // entries are being read.
    if (counted) counted(count);
    return ReadEntries(chunk, shape.listKey, count, [&](Value& entry, std::uint32_t i) {
        return read(entry, shape.noun + (" " + Str(i)));
    });
}

bool ModelInspector::SkipBody(std::uint64_t sizeAt, std::uint32_t bodySize,
                              const std::string& where) {
    // The body size is the only way past a record of unknown layout.
    if (bodySize > reader_.Left()) {
        Problem(sizeAt, where + " body size " + Str(bodySize) + " runs past the end of the file (" +
                            Str(reader_.Left()) + " bytes left)");
        return false;
    }
    // Counts from the current position, so the caller must stand at the first byte that the body
    // size covers.
    reader_.Skip(bodySize);
    return true;
}

// Reads a chunk's frame and lets payload read the content. A wrong code or tag is only noted, and
// the content is still read as the expected kind of chunk.
bool ModelInspector::ReadChunk(Value& chunks, const format::ChunkId& id, const Payload& payload,
                               bool countsHeader) {
    const std::uint32_t code = id.code;
    const std::string tag = id.tag;
    Value& chunk = PushObject(chunks);
    const std::string what = tag + " chunk";
    const std::uint64_t sizeAt = reader_.Offset();
    Put(chunk, "offset", Num(sizeAt));
    std::uint32_t size = 0;
    if (!reader_.U32(size, what + " size")) return false;
    Put(chunk, "size", Num(size));
    // Used both for the message about the code and as the starting point when the size counts the
    // header too.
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
    if (!payload(chunk)) return false;
    // With the size at 100, the code at 104, the tag at 108 taking 8 bytes, and the payload ending
    // at 216, the size should be 100, or 112 when countsHeader is set. The size field itself is in
    // neither.
    CheckSize(sizeAt, size, reader_.Offset() - (countsHeader ? codeAt : start), what + " size");
    return true;
}

}  // namespace inspection
}  // namespace orvend
