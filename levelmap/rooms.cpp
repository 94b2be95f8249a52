/*
 * Keeps the rooms of a level and the level entries they refer to, moves them together and writes
 * them. The room set owns both kinds of object, while rooms hold plain pointers to entries, so one
 * entry can be shared. AddGroup ties a named group to its room and entries, creating what is
 * missing; bounds can be updated afterwards. A move has to come before writing to show in the
 * output.
 */
#include <algorithm>
#include <ostream>

#include "levelmap/levelmap.h"
#include "format/byte_writer.h"

namespace levelmap {

namespace {

const char* const kLevelPrefix = "varnocklevel";

}  // namespace

Room::Room(const char* roomName) : NamedRecord(roomName, kKind, kVersion) {}

void Room::Write(std::ostream& out) const {
    WriteHeader(out);
    format::WriteByte(out, flagA);
    // The second flag is present only if the first is 0, so a reader must look at flagA before it
    // knows the layout of what follows.
    if (flagA == 0) {
        format::WriteByte(out, flagB);
    }
    format::WriteByte(out, flagC);
    format::WriteByte(out, hasBox);
    if (hasBox != 0) {
        format::WritePoint3(out, boxMin);
        format::WritePoint3(out, boxMax);
    }

    format::WriteUInt32(out, static_cast<std::uint32_t>(levelRefs.size()));
    for (const LevelEntry* entry : levelRefs) {
        format::WriteString(out, entry->name.data());
        format::WriteUInt32(out, static_cast<std::uint32_t>(entry->boxes.size()));
        for (const LevelBox& box : entry->boxes) {
            WriteMatrix(out, box.matrix);
            format::WritePoint3(out, box.min);
            format::WritePoint3(out, box.max);
        }
        format::WriteUInt32(out, static_cast<std::uint32_t>(entry->heights.size()));
        for (float height : entry->heights) {
            format::WriteFloat(out, height);
        }
        // The byte tells a reader whether a group header follows; without a group nothing more is
        // written for this entry.
        if (entry->group == nullptr) {
            format::WriteByte(out, 0);
        } else {
            format::WriteByte(out, 1);
            format::WriteUInt32(out, 0);
            entry->group->WriteHeader(out);
        }
    }

    // A copy is sorted because writing must not change the room. Equal first values keep their
    // order: (2,5), (1,7), (2,4) is written as (1,7), (2,5), (2,4).
    std::vector<std::pair<float, float>> sorted = heightPairs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    format::WriteUInt32(out, static_cast<std::uint32_t>(sorted.size()));
    for (const auto& pair : sorted) {
        format::WriteFloat(out, pair.first);
        format::WriteFloat(out, pair.second);
    }
    format::WriteUInt32(out, static_cast<std::uint32_t>(values.size()));
    for (std::int32_t value : values) {
        format::WriteInt32(out, value);
    }
}

Room& RoomSet::FindOrCreateRoom(const host::CStr& name) {
    for (const auto& room : rooms) {
        if (room->name == name) {
            return *room;
        }
    }
    // Each room is allocated on its own, so references handed out earlier stay valid when the
    // vector grows.
    rooms.push_back(std::make_unique<Room>(name.data()));
    return *rooms.back();
}

LevelEntry& RoomSet::FindOrCreateLevelEntry(const host::CStr& name) {
    for (const auto& entry : levelEntries) {
        if (entry->name == name) {
            return *entry;
        }
    }
    levelEntries.push_back(std::make_unique<LevelEntry>());
    levelEntries.back()->name = name;
    return *levelEntries.back();
}

int RoomSet::AddGroup(const host::CStr& name, const host::Point3& min, const host::Point3& max) {
    Room& room = FindOrCreateRoom(name);
    int matched = 0;
    // Entries already tied to this group are only referenced, and min and max go unused. A second
    // call with the same name therefore finds the entry made by the first and references it again.
    for (const auto& entry : levelEntries) {
        if (entry->groupName == name) {
            room.levelRefs.push_back(entry.get());
            ++matched;
        }
    }
    if (matched > 0) {
        return matched;
    }

    // The lookup is by name, so an entry of that name tied to another group, or to none, is taken
    // over: it gains a box and its heights are replaced.
    LevelEntry& entry = FindOrCreateLevelEntry(host::CStr(kLevelPrefix) + name);
    entry.groupName = name;
    LevelBox box;
    box.min = min;
    box.max = max;
    entry.boxes.push_back(box);
    entry.heights.clear();
    // Only the pairs present now are copied, so the room's heightPairs must be filled before the
    // group is added.
    for (const auto& pair : room.heightPairs) {
        entry.heights.push_back(pair.first);
    }
    room.levelRefs.push_back(&entry);
    return static_cast<int>(room.levelRefs.size());
}

void RoomSet::UpdateGroupBounds(const host::CStr& name, const host::Point3& min,
                                const host::Point3& max) {
    for (const auto& entry : levelEntries) {
        // Only the first box follows the group's bounds; further boxes stay as they are, and an
        // entry without boxes is passed over.
        if (entry->groupName == name && !entry->boxes.empty()) {
            entry->boxes.front().min = min;
            entry->boxes.front().max = max;
        }
    }
}

void RoomSet::Move(const host::Point3& offset) {
    // Each entry once: a room that references an entry twice must not move
    // its boxes twice. The corners stay; only the matrices carry the move.
    for (const auto& entry : levelEntries) {
        for (LevelBox& box : entry->boxes) {
            TranslateMatrix(box.matrix, offset);
        }
    }
    for (const auto& room : rooms) {
        if (room->hasBox != 0) {
            room->boxMin += offset;
            room->boxMax += offset;
        }
        for (auto& pair : room->heightPairs) {
            // Heights run along y, so x and z of the offset do not matter here. The first value is
            // what Write sorts by and stays unchanged.
            pair.second += offset.y;
        }
    }
    for (TransitionLine& line : transitionLines) {
        line.from += offset;
        line.to += offset;
    }
    for (PlanningLevel& level : planningLevels) {
        level.height += offset.y;
    }
}

void RoomSet::WriteRoomList(std::ostream& out) const {
    format::WriteUInt32(out, static_cast<std::uint32_t>(rooms.size()));
    for (const auto& room : rooms) {
        room->Write(out);
    }
}

void RoomSet::WriteTransitionLines(std::ostream& out) const {
    format::WriteUInt32(out, static_cast<std::uint32_t>(transitionLines.size()));
    for (const TransitionLine& line : transitionLines) {
        format::WriteString(out, line.name.data());
        format::WritePoint3(out, line.from);
        format::WritePoint3(out, line.to);
    }
}

void RoomSet::WritePlanningLevels(std::ostream& out) const {
    format::WriteUInt32(out, static_cast<std::uint32_t>(planningLevels.size()));
    for (const PlanningLevel& level : planningLevels) {
        format::WriteInt32(out, level.value);
        format::WriteFloat(out, level.height);
        format::WriteUInt32(out, static_cast<std::uint32_t>(level.names.size()));
        for (const host::CStr& name : level.names) {
            format::WriteString(out, name.data());
        }
    }
}

}  // namespace levelmap
