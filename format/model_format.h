// The layout of QOB and ROB model files as data: the container's tags and
// chunk codes, the record kinds with their versions, the fixed field sizes,
// the smallest encodings and the limits of the 16-bit index fields. Every
// reader, writer and inspector takes its numbers from here.
#pragma once

#include <cstdint>

namespace format {

// --- Container ---------------------------------------------------------------

constexpr const char* kModelStartTag = "BeginModel";
constexpr const char* kModelEndTag = "EndModel";

// A chunk: a u32 size, this code, this tag (a string), the payload.
struct ChunkId {
    std::uint32_t code;
    const char* tag;
};

constexpr ChunkId kMaterialChunk{8, "MaterialList"};
constexpr ChunkId kGeometryChunk{7, "GeometryList"};

// --- Record kinds and versions ---------------------------------------------------

// What a record's header says it is.
struct RecordId {
    std::int32_t kind;
    std::int32_t version;
};

constexpr RecordId kMaterialRecord{2, 1};
// A QOB group record, the same record of a level-map group, and the ROB record
// that wraps a kind-3 one (a level-map ROB record keeps kind 4).
constexpr std::int32_t kGroupKind = 3;
constexpr std::int32_t kMapGroupKind = 4;
constexpr std::int32_t kRobGroupKind = 35;
constexpr std::int32_t kGroupVersion = 2;

// The kind of the ROB record around a QOB record of kind qobKind.
constexpr std::int32_t RobKindFor(std::int32_t qobKind) {
    return qobKind == kMapGroupKind ? kMapGroupKind : kRobGroupKind;
}
// The kind the QOB record nested in a ROB record of kind robKind has.
constexpr std::int32_t NestedQobKindFor(std::int32_t robKind) {
    return robKind == kRobGroupKind ? kGroupKind : kMapGroupKind;
}

// --- Field sizes ---------------------------------------------------------------

constexpr std::uint64_t kU8Bytes = 1;
constexpr std::uint64_t kU16Bytes = 2;
constexpr std::uint64_t kU32Bytes = 4;
constexpr std::uint64_t kFloatBytes = 4;
// A string: a u32 count (length + 1), the text, its NUL.
constexpr std::uint64_t StringBytes(std::uint64_t length) { return kU32Bytes + length + 1; }
constexpr std::uint64_t kMinStringBytes = StringBytes(0);

constexpr std::uint64_t kPointBytes = 3 * kFloatBytes;
constexpr std::uint64_t kPlaneBytes = 4 * kFloatBytes;   // normal, d
constexpr std::uint64_t kColourBytes = 4 * kFloatBytes;  // r, g, b, a
constexpr std::uint64_t kTexcoordBytes = 2 * kFloatBytes;
constexpr std::uint64_t kIndexTripleBytes = 3 * kU16Bytes;
// A transform: three axis rows, then the position.
constexpr std::uint64_t kMatrixBytes = 4 * kPointBytes;

// A batch's per-face fields: plane, corners, attribute indices.
constexpr std::uint64_t kBatchFaceBytes = kPlaneBytes + kIndexTripleBytes + kIndexTripleBytes;
// A batch's per-pair fields: normal, texture coordinates, colour.
constexpr std::uint64_t kPairBytes = kPointBytes + kTexcoordBytes + kColourBytes;
// A ROB face entry: three vertices, the link (u16), face set and batch number.
constexpr std::uint64_t kFaceEntryBytes = kIndexTripleBytes + kU16Bytes + 2 * kU32Bytes;
// Offsets inside a face entry, for pointing at its fields.
constexpr std::uint64_t kFaceEntryLinkAt = kIndexTripleBytes;
constexpr std::uint64_t kFaceEntryFaceSetAt = kFaceEntryLinkAt + kU16Bytes;
constexpr std::uint64_t kFaceEntryBatchAt = kFaceEntryFaceSetAt + kU32Bytes;

// A material body after its texture name: scalarProperty3, scalarProperty2,
// integerProperty, ambient, diffuse, specular, shininess, twoSided.
constexpr std::uint64_t kMaterialFieldBytes =
    3 * kU32Bytes + 3 * kColourBytes + kFloatBytes + kU8Bytes;

// --- Smallest encodings --------------------------------------------------------
// To refuse a count of variable-sized entries before looping over it.

// A header in the older form: the kind and an empty name.
constexpr std::uint64_t kMinHeaderBytes = kU32Bytes + kMinStringBytes;
// A body size and a header.
constexpr std::uint64_t kMinFramedRecordBytes = kU32Bytes + kMinHeaderBytes;
constexpr std::uint64_t kMinMaterialRecordBytes =
    kMinFramedRecordBytes + kMinStringBytes + kMaterialFieldBytes;
// A QOB record without positions and batches; a ROB record is larger.
constexpr std::uint64_t kMinGroupRecordBytes = kMinFramedRecordBytes + 2 * kU32Bytes;
// Material, face count, pair count.
constexpr std::uint64_t kMinBatchBytes = 3 * kU32Bytes;
// Name, flags, count.
constexpr std::uint64_t kMinFaceSetBytes = kMinStringBytes + 2 * kU32Bytes;

// The stream readers take a string count of 0 as the empty text, so the
// smallest material record they read is smaller: an older-form header and a
// texture name, both with a zero count.
constexpr std::uint64_t kMinZeroCountStringBytes = kU32Bytes;
constexpr std::uint64_t kMinStreamMaterialRecordBytes =
    kU32Bytes + (kU32Bytes + kMinZeroCountStringBytes) + kMinZeroCountStringBytes +
    kMaterialFieldBytes;

// --- Limits ----------------------------------------------------------------------

// Position, attribute and face indices in group records are u16.
constexpr long long kIndexLimit = 65536;
// A face-table link of this value marks a face missing from its batch.
constexpr std::uint16_t kNoLink = 0xFFFF;
// The batch material of a face without material.
constexpr std::int32_t kNoMaterial = -1;
// The batch number of a collision face in the face table.
constexpr std::int32_t kCollisionBatch = -1;
// The face-set flag that makes its faces collision faces.
constexpr std::uint32_t kNotRenderedFlag = 4;
// The texture name of a material without texture.
constexpr const char* kNoTextureName = "NULL";

}  // namespace format
