// The colour table of a group: the default entry and finding colours by their
// exact bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/colour_table.h"

namespace {

using geometry::ColourTable;
using geometry::CornerColour;

// Checks that a colour table begins with grey at its default index, gives each new bit pattern the
// next index and returns the old index for a pattern it has met. IndexOf both looks up and adds,
// so expected indices depend on the calls made before.
TEST(ColourTable, StartsWithTheDefaultGrey) {
    const ColourTable table;
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table[ColourTable::kDefault], (CornerColour{128.0f, 128.0f, 128.0f}));
    ColourTable other;
    EXPECT_EQ(other.IndexOf({128.0f, 128.0f, 128.0f}), ColourTable::kDefault);
    EXPECT_EQ(other.Count(), 1);
}

TEST(ColourTable, KeepsEachColourOnceByItsBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        CornerColour colour;
        std::int32_t index;  // expected, in a table that met the cases above it
    };
    // The rows run in order against one table. Six distinct patterns follow the default entry,
    // which makes the final count 7.
    const Case cases[] = {
        {"new colour", {0.5f, 0.5f, 0.5f}, 1},
        {"met again", {0.5f, 0.5f, 0.5f}, 1},
        {"channels in another order", {0.25f, 0.5f, 1.0f}, 2},
        {"reversed", {1.0f, 0.5f, 0.25f}, 3},
        {"zero", {0.0f, 0.0f, 0.0f}, 4},
        {"negative zero has other bits", {-0.0f, 0.0f, 0.0f}, 5},
        {"not a number", {nan, 1.0f, 1.0f}, 6},
        {"the same not-a-number bits", {nan, 1.0f, 1.0f}, 6},
        {"first again", {0.25f, 0.5f, 1.0f}, 2},
    };
    ColourTable table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table.IndexOf(c.colour), c.index);
    }
    ASSERT_EQ(table.Count(), 7);
    // The sign is tested directly because -0.0f == 0.0f, so comparing values could not tell
    // entries 4 and 5 apart.
    EXPECT_TRUE(std::signbit(table[5][0]));
    EXPECT_FALSE(std::signbit(table[4][0]));
    EXPECT_TRUE(std::isnan(table[6][0]));
    EXPECT_EQ(table[3], (CornerColour{1.0f, 0.5f, 0.25f}));
}

TEST(ColourTable, CopyFindsTheSameIndices) {
    ColourTable table;
    table.IndexOf({1.0f, 2.0f, 3.0f});
    ColourTable copy = table;
    EXPECT_EQ(copy.IndexOf({1.0f, 2.0f, 3.0f}), 1);
    // The copy adds this colour as its own index 2, while the original still holds the default and
    // one colour.
    EXPECT_EQ(copy.IndexOf({4.0f, 5.0f, 6.0f}), 2);
    EXPECT_EQ(table.Count(), 2);
}

}  // namespace
