// Reading names: numbers in node names, key=value lookups in property texts,
// and the name tables with their list files.
#include <gtest/gtest.h>

#include <string>

#include "levelmap_test_fixture.h"
#include "test_support.h"

namespace {

using levelmap::NameTable;
using testing_support::TempDir;
using testing_support::WriteFile;

// Room and object numbers are read from names, so this fixes what counts as a number. Leading
// spaces are skipped, digits are read until something else comes, and without a digit at that
// point the result is 0.
TEST(NodeNameNumbers, ParseUnsignedIntReadsLeadingDigitsOnly) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Signs, points and tabs are not digits and are not skipped, so they give 0. The literal with
    // \x80 is split in two because the 5 would otherwise be read as part of the hex escape.
    // 4294967297 is 2^32 + 1 and so wraps to 1.
    const Case cases[] = {
        {"7", 7},
        {"007", 7},
        {"12 34", 12},
        {"  42x", 42},
        {"", 0},
        {"   ", 0},
        {"-5", 0},
        {"+5", 0},
        {"x1", 0},
        {".5", 0},
        {"\t5", 0},
        {"\x80"
         "5",
         0},
        {" \t5", 0},  // a tab after spaces ends the spaces but is no digit
        // No overflow check: past 32 bits the value wraps.
        {"4294967297", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levelmap::ParseUnsignedInt(c.text), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(levelmap::ParseUnsignedInt(nullptr), 0);
}

TEST(NodeNameNumbers, SkipSpacesStopsAtTheFirstOtherCharacter) {
    const char* text = "   a b";
    // The result points into the text passed in, which is why addresses are compared and not
    // contents.
    EXPECT_EQ(levelmap::SkipSpaces(text), text + 3);
    const char* tab = "\t a";
    EXPECT_EQ(levelmap::SkipSpaces(tab), tab);
    EXPECT_EQ(levelmap::SkipSpaces(nullptr), nullptr);
    // Just the first character is looked at, and a tab does not count as a space.
    EXPECT_FALSE(levelmap::IsSpace("\tx"));
    EXPECT_TRUE(levelmap::IsSpace(" x"));
}

TEST(PropertyKeys, LookupsMatchSubstringsAndRunToTheLineEnd) {
    struct Case {
        const char* key;
        const char* text;
        int n;
        bool keepSpaces;
        const char* found;
    };
    // The index n counts from 0, so 1 asks for the second match. The result starts at the key,
    // runs to the line feed and therefore keeps a carriage return; without keepSpaces it also ends
    // at the first space. In "aaa" the second "aa" starts one character after the first. No match,
    // or an empty key, gives the text NONE.
    const Case cases[] = {
        {"hitSound=", "hitSound=glass", 0, true, "hitSound=glass"},
        {"hitSound=", "a=1\r\nhitSound=big bang\r\nb=2", 0, true, "hitSound=big bang\r"},
        {"hitSound=", "hitSound=big bang", 0, false, "hitSound=big"},
        {"hitSound=", "model=x", 0, true, "NONE"},
        // A plain substring search: spotlight= holds light=.
        {"light=", "spotlight=red", 0, true, "light=red"},
        {"debre=", "debre=rock\r\ndebre=wood", 1, true, "debre=wood"},
        {"debre=", "debre=rock\r\ndebre=wood", 2, true, "NONE"},
        // Occurrences may overlap.
        {"aa", "aaa", 1, true, "aa"},
        {"", "anything", 0, true, "NONE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levelmap::FindNthKeyValue(c.key, c.text, c.n, c.keepSpaces).str(), c.found)
            << c.key << " in \"" << c.text << "\" #" << c.n;
    }
    EXPECT_EQ(levelmap::FindKeyValue("k=", nullptr, true).str(), "NONE");
}

TEST(PropertyKeys, ValueAfterKeyDropsTheCarriageReturnAndWhatFollows) {
    // The number is the length of the key with its equals sign, 9 for hitSound= and 16 for
    // minDebrisScaler=. It must fit the key, as it alone decides where the value starts.
    EXPECT_EQ(levelmap::ValueAfterKey(9, host::CStr("hitSound=glass\r")).str(), "glass");
    EXPECT_EQ(levelmap::ValueAfterKey(9, host::CStr("hitSound=")).str(), "");
    EXPECT_FLOAT_EQ(levelmap::FloatAfterKey(16, host::CStr("minDebrisScaler=2.5\r")), 2.5f);
    // A value that is no number reads as 0, so a caller cannot tell it from a written 0.
    EXPECT_FLOAT_EQ(levelmap::FloatAfterKey(16, host::CStr("minDebrisScaler=big")), 0.0f);
}

class NameTables : public levelmap_testing::MapTest {
protected:
    TempDir dir;
};

TEST_F(NameTables, ListFileMapsKeysToValuesWithCommentsQuotesAndCrLf) {
    const std::string path = dir.File("sounds.txt");
    // The count matches the three entries below it. Quotes let a key contain a space, and a tab
    // separates as well as a space does.
    WriteFile(path,
              "// sounds\r\n3\r\nglass glass01.wav\r\n\"big door\"\tdoor01.wav /* last */\r\n"
              "glass second.wav\r\n");
    NameTable table;
    ASSERT_EQ(table.Load(path, run.feedback), NameTable::LoadStatus::Loaded);
    // The repeated key is stored and counted, although a lookup returns the first of the two.
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.Lookup("glass").str(), "glass01.wav");  // the first entry wins
    EXPECT_EQ(table.Lookup("big door").str(), "door01.wav");
    // Keys are case-sensitive, and an unknown key gives the text NONE.
    EXPECT_EQ(table.Lookup("Glass").str(), "NONE");
    EXPECT_TRUE(platform_.boxes.empty());
}

TEST_F(NameTables, MissingFileShowsWhereIsItAndKeepsTheTable) {
    NameTable table;
    // An entry from before the load shows whether a failed load clears the table.
    table.Add("a", "b");
    const std::string path = dir.File("nowhere.txt");
    EXPECT_EQ(table.Load(path, run.feedback), NameTable::LoadStatus::Missing);
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_EQ(platform_.boxes[0].text, "Couldn't find " + path);
    EXPECT_EQ(platform_.boxes[0].caption, "Where is it?");
    EXPECT_EQ(table.Lookup("a").str(), "b");
}

TEST_F(NameTables, ShortOrEmptyListIsDamagedAndCostsOnlyWhatTheFileHolds) {
    struct Case {
        const char* content;
        const char* problem;
    };
    // The announced count is compared with the entries present, so a count of two billion must not
    // decide how much memory is taken. In the last case the second entry has the key c and then
    // the file ends.
    const Case cases[] = {
        {"", "the entry count is missing"},
        {"// only a comment\n", "the entry count is missing"},
        {"2000000000\nkey value\n", "the count announces 2000000000 entries, the file holds 1"},
        {"2\na b\nc\n", "entry 2 of 2 has a key but no value"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("list.txt");
        WriteFile(path, c.content);
        NameTable table;
        table.Add("kept", "yes");
        std::string problem;
        EXPECT_EQ(table.Load(path, run.feedback, &problem), NameTable::LoadStatus::Damaged)
            << c.content;
        // The problem text starts with the full path, so a user with several lists knows which one
        // to mend.
        EXPECT_EQ(problem, path + ": " + c.problem);
        EXPECT_EQ(table.Count(), 1) << "a damaged list leaves the table as it was";
    }
}

TEST_F(NameTables, CountOfZeroOrBelowGivesAnEmptyTable) {
    // A count of 0 is not damage, even with an entry after it: that entry is ignored. A negative
    // count is treated the same way.
    for (const char* content : {"0\na b\n", "-3\n"}) {
        const std::string path = dir.File("list.txt");
        WriteFile(path, content);
        NameTable table;
        EXPECT_EQ(table.Load(path, run.feedback), NameTable::LoadStatus::Loaded) << content;
        EXPECT_EQ(table.Count(), 0);
    }
}

TEST_F(NameTables, ListsFolderHoldsTheFourBuiltInFileNames) {
    const levelmap::ListPaths builtIn = levelmap::ListPaths::BuiltIn();
    EXPECT_EQ(builtIn.sounds, "c:\\varnockMapEditor\\varnockSounds.txt");
    EXPECT_EQ(builtIn.debris, "c:\\varnockMapEditor\\debreList.txt");
    EXPECT_EQ(builtIn.destroyActions, "c:\\varnockMapEditor\\destroyActionList.txt");
    EXPECT_EQ(builtIn.penetrationTypes, "c:\\varnockMapEditor\\penetrationTypeList.txt");
    // A folder given by the caller is joined with a forward slash, while the built-in paths use
    // backslashes. The file names are the same in both.
    const levelmap::ListPaths inFolder = levelmap::ListPaths::InFolder("/lists");
    EXPECT_EQ(inFolder.sounds, "/lists/varnockSounds.txt");
    EXPECT_EQ(inFolder.penetrationTypes, "/lists/penetrationTypeList.txt");
}

TEST_F(NameTables, MapModelReportsEachMissingListAndTheFirstDamagedOne) {
    WriteFile(dir.File("debreList.txt"), "3\nrock rock.rob\n");
    // The lists are read during construction, so the box and the problem text can be checked right
    // after. The two later lists are absent from the folder as well; one single box therefore
    // proves that they were not tried.
    levelmap::MapModel withLists(run.context, true, levelmap::ListPaths::InFolder(dir.Path()));
    // The sounds file is missing, the debris file is damaged; reading stops there.
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_EQ(platform_.boxes[0].text, "Couldn't find " + dir.File("varnockSounds.txt"));
    EXPECT_EQ(withLists.listProblem,
              dir.File("debreList.txt") + ": the count announces 3 entries, the file holds 1");
}

}  // namespace
