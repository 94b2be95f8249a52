// Rooms and their level entries: registration, moving and records.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "levelmap_test_fixture.h"

namespace {

using levelmap::RoomSet;
using levelmap_testing::Bytes;

// Returns one room's complete record, header included, for comparison with golden bytes. The tests
// fill a RoomSet, which links rooms to level entries, may shift it with Move, and then check the
// fields or this record.
std::string RoomRecord(const levelmap::Room& room) {
    std::ostringstream out(std::ios::binary);
    room.Write(out);
    return out.str();
}

TEST(Rooms, EachGroupGetsARoomAndAnEntryWithOneBox) {
    RoomSet rooms;
    // The result is the number of level entries that belong to the group, not the number of rooms
    // so far: the second group also returns 1.
    EXPECT_EQ(rooms.AddGroup("12", {0, 0, 0}, {1, 1, 1}), 1);
    EXPECT_EQ(rooms.AddGroup("7", {2, 2, 2}, {3, 3, 3}), 1);
    ASSERT_EQ(rooms.rooms.size(), 2u);
    EXPECT_EQ(rooms.rooms[0]->name.str(), "12");
    EXPECT_EQ(rooms.rooms[1]->name.str(), "7");
    ASSERT_EQ(rooms.levelEntries.size(), 2u);
    EXPECT_EQ(rooms.levelEntries[0]->name.str(), "varnocklevel12");
    EXPECT_EQ(rooms.levelEntries[1]->name.str(), "varnocklevel7");
    EXPECT_EQ(rooms.levelEntries[1]->groupName.str(), "7");
    EXPECT_EQ(rooms.levelEntries[1]->boxes.size(), 1u);
    EXPECT_EQ(rooms.levelEntries[1]->boxes[0].min, host::Point3(2, 2, 2));
}

TEST(Rooms, RoomWithoutReferencesIsItsHeaderThenFourBytesAndThreeZeros) {
    // The fourth byte is the room's hasBox, and no corners follow while it is 0. The first two
    // zeros after the bytes are the counts of level references and height pairs.
    const levelmap::Room room("4");
    const std::string expected =
        Bytes().Header(12, 2, "4").U8(0).U8(1).U8(0).U8(0).U32(0).U32(0).U32(0).text;
    EXPECT_EQ(RoomRecord(room), expected);
}

TEST(Rooms, MoveCarriesTheBoxMatrixButNotItsCorners) {
    RoomSet rooms;
    rooms.AddGroup("12", {1, 2, 3}, {4, 5, 6});
    rooms.Move({100, 0, 0});
    host::Matrix3 moved;
    moved.SetRow(3, host::Point3(100, 0, 0));
    // The level entry is written in full inside the room's record: its name, its box count, then
    // the matrix and corners of the box. Only the last row of the matrix shows the move; the
    // corners are still 1 to 6.
    const std::string expected = Bytes()
                                     .Header(12, 2, "12")
                                     .U8(0)
                                     .U8(1)
                                     .U8(0)
                                     .U8(0)
                                     .U32(1)
                                     .Text("varnocklevel12")
                                     .U32(1)
                                     .Matrix(moved)
                                     .Floats({1, 2, 3, 4, 5, 6})
                                     .U32(0)
                                     .U8(0)
                                     .U32(0)
                                     .U32(0)
                                     .text;
    EXPECT_EQ(RoomRecord(*rooms.rooms[0]), expected);
}

TEST(Rooms, SecondRegistrationReferencesTheEntryAgainAndMovesItOnce) {
    RoomSet rooms;
    EXPECT_EQ(rooms.AddGroup("12", {0, 0, 0}, {1, 1, 1}), 1);
    // The name is already known, so no room or entry is created and the new corners are dropped.
    // The room merely gains another reference to the same entry.
    EXPECT_EQ(rooms.AddGroup("12", {5, 5, 5}, {9, 9, 9}), 1) << "one entry matched";
    ASSERT_EQ(rooms.rooms.size(), 1u);
    const levelmap::Room& room = *rooms.rooms[0];
    ASSERT_EQ(room.levelRefs.size(), 2u);
    EXPECT_EQ(room.levelRefs[0], room.levelRefs[1]);
    ASSERT_EQ(rooms.levelEntries.size(), 1u);
    EXPECT_EQ(rooms.levelEntries[0]->boxes.size(), 1u);
    EXPECT_EQ(rooms.levelEntries[0]->boxes[0].max, host::Point3(1, 1, 1));

    // Referenced twice, the entry is still moved once.
    rooms.Move({100, 0, 0});
    // Moving once for each reference would give 200 here.
    EXPECT_EQ(rooms.levelEntries[0]->boxes[0].matrix[3], host::Point3(100, 0, 0));
    const std::string record = RoomRecord(room);
    // For "12" the header takes 27 bytes: 4 for the kind, 12 for "Version", 4 for the number and 7
    // for the name. The four single bytes follow, and as there is no room box the reference count
    // comes next, at offset 31.
    const std::size_t header = Bytes().Header(12, 2, "12").text.size();
    EXPECT_EQ(levelmap_testing::U32At(record, header + 4), 2u)
        << "the record lists the entry twice";
    const std::string entry = Bytes().Text("varnocklevel12").text;
    const std::size_t first = record.find(entry);
    // Without this stop a failed search would make first + 1 wrap round to 0.
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(record.find(entry, first + 1), std::string::npos);
}

TEST(Rooms, MoveShiftsRoomBoxesHeightsLinesAndPlanningLevels) {
    RoomSet rooms;
    // Creates the room alone, without a level entry, which is why the record below has a reference
    // count of 0.
    levelmap::Room& room = rooms.FindOrCreateRoom("1");
    // Sets the fourth byte of the record and makes the six corner floats follow it.
    room.hasBox = 1;
    room.boxMin = {0, 0, 0};
    room.boxMax = {1, 1, 1};
    room.heightPairs = {{2.0f, 10.0f}, {1.0f, 20.0f}};
    rooms.transitionLines.push_back({"line", {0, 0, 0}, {1, 1, 1}});
    rooms.planningLevels.push_back({3, 4.0f, {"a"}});
    rooms.Move({10, 20, 30});
    EXPECT_EQ(room.boxMax, host::Point3(11, 21, 31));
    // Heights move by the y part of the offset: 10 + 20 gives 30, and the planning level's 4
    // becomes 24. The first number of a pair is its key and does not move.
    EXPECT_EQ(room.heightPairs[0].second, 30.0f);
    EXPECT_EQ(rooms.transitionLines[0].to, host::Point3(11, 21, 31));
    EXPECT_EQ(rooms.planningLevels[0].height, 24.0f);

    // Height pairs are written sorted by key.
    const std::string expected = Bytes()
                                     .Header(12, 2, "1")
                                     .U8(0)
                                     .U8(1)
                                     .U8(0)
                                     .U8(1)
                                     .Floats({10, 20, 30, 11, 21, 31})
                                     .U32(0)
                                     .U32(2)
                                     .Floats({1, 40, 2, 30})
                                     .U32(0)
                                     .text;
    EXPECT_EQ(RoomRecord(room), expected);
}

}  // namespace
