// The layout of MAP level-map files as data: the tags, the chunks in file
// order with their codes and tags, the record kinds and versions of portals,
// lights, rooms and game objects, and their fixed sizes. Groups and materials
// are the model-file records of model_format.h.
#pragma once

#include <cstdint>

#include "format/model_format.h"

namespace format {

constexpr const char* kMapStartTag = "BeginMapv2.1";
constexpr const char* kMapEndTag = "EndMap";

// The chunks of a MAP file after the time stamp, in file order: the material
// chunk (whose size alone counts its code and tag too) and the geometry chunk
// of model files, then these.
constexpr ChunkId kPortalChunk{9, "PortalList"};
constexpr ChunkId kLightChunk{13, "LightList"};
constexpr ChunkId kObjectChunk{10, "ObjectList"};
constexpr ChunkId kRoomChunk{11, "RoomList"};
constexpr ChunkId kTransitionLineChunk{34, "TransitionLineList"};
constexpr ChunkId kPlanningLevelChunk{24, "PlanningLevelList"};

constexpr RecordId kPortalRecord{0, 1};
constexpr RecordId kLightRecord{1, 1};
// Rooms have a header but no body size.
constexpr RecordId kRoomRecord{12, 2};
// The object kind of glass panes, which doors name.
constexpr std::int32_t kGlassKind = 20;

// lightType, transform, colour, five state values, the state flag.
constexpr std::uint64_t kLightBodyBytes =
    kU32Bytes + kMatrixBytes + kColourBytes + 5 * kFloatBytes + kU8Bytes;
// A level box: its matrix, then its min and max corners.
constexpr std::uint64_t kLevelBoxBytes = kMatrixBytes + 2 * kPointBytes;
// A room header, its three flags and box flag, and three empty counts.
constexpr std::uint64_t kMinRoomBytes = kMinHeaderBytes + 3 + 1 + 3 * kU32Bytes;
// Name, box count, height count, group flag.
constexpr std::uint64_t kMinLevelRefBytes = kMinStringBytes + 2 * kU32Bytes + kU8Bytes;
// A name and two points: transition lines, emitters.
constexpr std::uint64_t kMinNamedSegmentBytes = kMinStringBytes + 2 * kPointBytes;
// A name and a point: halos.
constexpr std::uint64_t kMinNamedPointBytes = kMinStringBytes + kPointBytes;
// Value, height, name count.
constexpr std::uint64_t kMinPlanningLevelBytes = 3 * kU32Bytes;
// A room's level entry names its group with this prefix.
constexpr const char* kLevelNamePrefix = "varnocklevel";

// The body layouts of the object list's records.
enum class ObjectLayout { MapObject, Anim, Door, Glass, Template, Spawn, Halo, Effect };

struct ObjectKind {
    std::int32_t kind;
    std::int32_t version;
    ObjectLayout layout;
};

constexpr ObjectKind kObjectKinds[] = {
    {14, 5, ObjectLayout::MapObject},     {15, 5, ObjectLayout::Anim},
    {16, 5, ObjectLayout::Door},          {17, 5, ObjectLayout::Anim},
    {18, 5, ObjectLayout::Anim},          {19, 5, ObjectLayout::Anim},
    {kGlassKind, 1, ObjectLayout::Glass}, {21, 1, ObjectLayout::Template},
    {25, 1, ObjectLayout::Template},      {33, 1, ObjectLayout::Template},
    {29, 1, ObjectLayout::Spawn},         {31, 1, ObjectLayout::Halo},
    {36, 1, ObjectLayout::Effect},
};

// The entry of kind, or null for a kind no object of a map has.
constexpr const ObjectKind* FindObjectKind(std::int32_t kind) {
    for (const ObjectKind& entry : kObjectKinds) {
        if (entry.kind == kind) return &entry;
    }
    return nullptr;
}

// Whether a body of this layout starts with the model name and a transform
// (the plain, turning and door objects, glass and templates).
constexpr bool StartsWithModel(ObjectLayout layout) {
    return layout != ObjectLayout::Spawn && layout != ObjectLayout::Effect &&
           layout != ObjectLayout::Halo;
}

}  // namespace format
