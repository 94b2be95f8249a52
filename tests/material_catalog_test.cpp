/*
 * Checks how catalog text becomes a list of transparent texture names, working up from single
 * tokens to whole files on disk. Test text goes through a string stream into a TokenReader;
 * ReadMaterialCatalog pulls tokens from that reader and appends names to a TransparentTextureList,
 * which Entries copies into a vector for comparison. One table of catalog texts serves both the LF
 * and the CR LF test, so a case added there is tried with both line ends. The file-loading tests
 * share a fixture that installs a fake platform before it opens the log and closes the log before
 * it takes the platform away.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"

#include <sstream>
#include <string>
#include <vector>

#include "exportrun/exportrun.h"
#include "materials/materials.h"
#include "platform/platform.h"
#include "support/support.h"
#include "test_support.h"

namespace {

using Strings = std::vector<std::string>;

// Puts a CR in front of each LF, so "a\nb" becomes "a\r\nb". The input must use bare LF ends: a CR
// LF already in it would turn into CR CR LF and leave a stray CR in the token before it.
std::string CrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Copies each token into a string before asking for the next one. The loop must go by the return
// value and not by empty text, because a pair of quotes with nothing between them is a real, empty
// token.
Strings Tokens(const std::string& text) {
    std::istringstream in(text, std::ios::in | std::ios::binary);
    materials::TokenReader reader(in);
    Strings tokens;
    while (reader.NextToken()) {
        tokens.emplace_back(reader.Token());
    }
    EXPECT_STREQ(reader.Token(), "");
    EXPECT_FALSE(reader.NextToken()) << "the end must stay";
    return tokens;
}

// Copies the list in order with its repeats, so one comparison covers content, order and
// duplicates.
Strings Entries(const materials::TransparentTextureList& list) {
    return Strings(list.begin(), list.end());
}

// The list a catalog text gives, with a cut-short catalog ending quietly as
// LoadMaterialCatalog makes it.
Strings CatalogList(const std::string& text) {
    std::istringstream in(text, std::ios::in | std::ios::binary);
    materials::TokenReader reader(in);
    // Declared outside the try block so that names appended before the exception are still there
    // to return.
    materials::TransparentTextureList list;
    try {
        materials::ReadMaterialCatalog(reader, list);
    } catch (const materials::VxParser::ReadException&) {
    }
    return Entries(list);
}

// --- TokenReader -------------------------------------------------------------

TEST(TokenReaderTest, SplitsQuotesAndComments) {
    struct Case {
        const char* what;
        std::string text;
        Strings tokens;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"blank lines only", "\n \t\n\n", {}},
        {"spaces and tabs", "  a b\t\tc  \n d", {"a", "b", "c", "d"}},
        {"line comment", "a // b c\nd // e", {"a", "d"}},
        {"line comment on the final line", "a\n// b", {"a"}},
        {"block comment over lines", "a /* b\nc */ d /**/e", {"a", "d", "e"}},
        {"closing marker split over lines", "a /* b *\n/ c */ d", {"a", "d"}},
        {"opening asterisk does not close", "/*/ x */y", {"y"}},
        {"unclosed block comment", "a /* b\nc", {"a"}},
        {"quoted token keeps spaces", "\"old wall.bmp\" x", {"old wall.bmp", "x"}},
        {"adjacent quotes", "\"\" x", {"", "x"}},
        {"quote ending a line", "a \"\nb", {"a", "", "b"}},
        {"quote closed by the line end", "\"abc def\nx", {"abc def", "x"}},
        {"quoted token right after a plain one", "a\"b c\" \"d\"e", {"a\"b", "c\"", "d", "e"}},
        {"comment markers inside tokens", "a//b \"x /* y\" z", {"a//b", "x /* y", "z"}},
        {"lone slashes", "/ x /\ny", {"/", "x", "/", "y"}},
        {"CR LF is a line end", "a\r\nb // c\r\nd\r\n", {"a", "b", "d"}},
        {"lone CR is a character", "a\rb c\r", {"a\rb", "c\r"}},
        {"CR before CR LF", "a\r\r\nb", {"a\r", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.what;
    }
}

TEST(TokenReaderTest, LongLineIsReadIn1023CharacterPieces) {
    // 1500 characters split into 1023 and 477, and the y on the next line stays a token of its
    // own.
    EXPECT_EQ(Tokens(std::string(1500, 'x') + "\ny"),
              (Strings{std::string(1023, 'x'), std::string(477, 'x'), "y"}));

    // A token across character 1023 becomes two tokens.
    EXPECT_EQ(Tokens("a " + std::string(1019, 'x') + "bcde f"),
              (Strings{"a", std::string(1019, 'x') + "bc", "de", "f"}));

    // A line of exactly 1023 characters must not leave its CR LF behind as an extra token.
    EXPECT_EQ(Tokens(std::string(1023, 'x') + "\r\ny"), (Strings{std::string(1023, 'x'), "y"}));

    // A quoted token is cut the same way; its rest reads as a plain token.
    EXPECT_EQ(Tokens("\"" + std::string(1100, 'q') + "\""),
              (Strings{std::string(1022, 'q'), std::string(78, 'q') + "\""}));
}

// A token that ends a line reads the next line at once, so the stream can be
// at its end while tokens remain in the line buffer.
TEST(TokenReaderTest, TokenAtLineEndReadsAhead) {
    // The line end right after 1023 characters belongs to that line (also as
    // CR LF), so reading ahead finds the end of the stream, not an empty line.
    for (const std::string& text :
         {std::string(1023, 'x') + "\n", std::string(1023, 'x') + "\r\n"}) {
        std::istringstream in(text, std::ios::in | std::ios::binary);
        materials::TokenReader reader(in);
        ASSERT_TRUE(reader.NextToken());
        EXPECT_EQ(std::string(reader.Token()), std::string(1023, 'x'));
        EXPECT_TRUE(reader.StreamEnded());
    }
    {
        // Nothing is read before the first NextToken, so the stream has not ended yet. Token a
        // ends its line, which makes the reader fetch "b"; that line has no line end, so the
        // stream is at its end although b is still to be returned.
        std::istringstream in("a\nb", std::ios::in | std::ios::binary);
        materials::TokenReader reader(in);
        EXPECT_FALSE(reader.StreamEnded());
        ASSERT_TRUE(reader.NextToken());
        EXPECT_STREQ(reader.Token(), "a");
        EXPECT_TRUE(reader.StreamEnded());
        ASSERT_TRUE(reader.NextToken());
        EXPECT_STREQ(reader.Token(), "b");
        EXPECT_FALSE(reader.NextToken());
    }
    {
        // The blank after a leaves something in the line buffer, so the next line is not fetched
        // yet. The catalog cases about unterminated last lines depend on this difference.
        std::istringstream in("a \nb", std::ios::in | std::ios::binary);
        materials::TokenReader reader(in);
        ASSERT_TRUE(reader.NextToken());
        EXPECT_STREQ(reader.Token(), "a");
        EXPECT_FALSE(reader.StreamEnded());
    }
}

// --- Catalog grammar ---------------------------------------------------------

struct CatalogCase {
    const char* what;
    std::string text;
    // Expected names in the order they are appended, with one entry for each colorkey or
    // alphablend that counts, so a name can appear twice.
    Strings list;
};

// Built once and shared by the LF and CR LF tests. The texts must use bare LF ends, since CrLf
// adds the CRs.
const std::vector<CatalogCase>& CatalogCases() {
    // The cases about unterminated lines follow from reading ahead. When "end" closes its line,
    // the reader has already fetched the last line and the stream has ended, so the catalog stops
    // before that line's block. A blank after "end" delays the fetch and the block is read. For
    // the same reason a catalog of one unterminated line yields just its first block.
    static const std::vector<CatalogCase> cases = {
        {"empty catalog", "", {}},
        {"the worked example",
         "Material Textures\\Wall01.BMP\ncolorkey 255 0 255\nend",
         {"wall01"}},
        {"final line end", "material wall01\nalphablend\nend\n", {"wall01"}},
        {"blank lines after the last block", "material wall01\nalphablend\nend\n\n\n", {"wall01"}},
        {"top-level end", "material wall01\nalphablend\nend\nend\n", {"wall01"}},
        {"nothing read after a top-level end",
         "material a alphablend end\nend\nmaterial b alphablend end\n",
         {"a"}},
        {"final unterminated line after a block is not read",
         "material a\nalphablend\nend\nmaterial x alphablend end",
         {"a"}},
        {"unless the block's end is followed by a blank",
         "material a\nalphablend\nend \nmaterial x alphablend end",
         {"a", "x"}},
        {"one unterminated line holds one item",
         "material a alphablend end material b alphablend end",
         {"a"}},
        {"colorkey cut short", "material a\ncolorkey 255 0", {}},
        {"names before the cut stay", "material a alphablend end material b colorkey 1", {"a"}},
        {"block name missing", "material", {}},
        {"quoted name with a space", "material \"old wall.bmp\" alphablend end", {"old wall"}},
        {"keywords in any case",
         "MATERIAL Foo.BMP\nColorKey 1 2 3\nEND\nSurface Bar AlphaBlend End\n",
         {"foo", "bar"}},
        {"colorkey and alphablend both count",
         "material n colorkey 1 2 3 alphablend end",
         {"n", "n"}},
        {"two blocks of the same name",
         "surface n alphablend end material N alphablend end\n",
         {"n", "n"}},
        {"top-level words are ignored", "colorkey alphablend 3 material a alphablend end\n", {"a"}},
        {"words a block does not know are ignored",
         "material a gunpass grenadepass foo alphablend end",
         {"a"}},
        {"mipmap takes its count of names",
         "material a mipmap 0 2 alphablend colorkey alphablend end",
         {"a"}},
        {"mipmap with a negative count", "material a mipmap 0 -3 alphablend end", {"a"}},
        {"a count reads like atoi",
         "material a mipmap 0 2x n1 n2 alphablend mipmap 0 abc end",
         {"a"}},
        {"animated takes its count of frames",
         "material a animated 1 0.5 2 alphablend alphablend alphablend end",
         {"a"}},
        {"animated with no frames", "material a animated 1 0.5 0 alphablend end", {"a"}},
        {"scrolling takes three values",
         "material a scrolling alphablend 0.5 0.5 alphablend end",
         {"a"}},
        {"colorkey values are read past", "material a colorkey alphablend end x end", {"a"}},
        {"a block without end absorbs what follows",
         "material a alphablend\nmaterial b alphablend end",
         {"a", "a"}},
        {"comments", "// catalog\nmaterial a /* not\nyet */ alphablend // here\nend", {"a"}},
        {"only the last dot and backslash cut the name",
         "material textures/wall01.bmp alphablend end\nmaterial a.b.c alphablend end\n"
         "material c:\\tex\\Wall.BMP alphablend end\n",
         {"textures/wall01", "a.b", "wall"}},
    };
    return cases;
}

TEST(MaterialCatalogTest, CatalogTextGivesTransparentNames) {
    // Keywords can be swallowed as arguments. In "mipmap 0 2 alphablend colorkey alphablend end"
    // the count 2 takes the next two words as names, so one alphablend is left to list a. Counts
    // convert as far as digits go: "2x" is 2 and "abc" is 0. In "colorkey alphablend end x end"
    // the three values are alphablend, end and x, and the last end closes the block.
    for (const CatalogCase& c : CatalogCases()) {
        EXPECT_EQ(CatalogList(c.text), c.list) << c.what;
    }
}

TEST(MaterialCatalogTest, CrLfCatalogReadsLikeLfCatalog) {
    for (const CatalogCase& c : CatalogCases()) {
        EXPECT_EQ(CatalogList(CrLf(c.text)), c.list) << c.what;
    }
}

TEST(MaterialCatalogTest, MissingTokenRaisesReadException) {
    // The line end after b matters: it keeps the stream from having ended when the first block
    // closes, so the second block is started and then runs out of tokens.
    std::istringstream in("material a alphablend end material b\n",
                          std::ios::in | std::ios::binary);
    materials::TokenReader reader(in);
    materials::TransparentTextureList list;
    EXPECT_THROW(materials::ReadMaterialCatalog(reader, list), materials::VxParser::ReadException);
    // Names from complete blocks stay in the list after the exception; b had no keyword that would
    // list it.
    EXPECT_EQ(Entries(list), Strings{"a"});
}

// --- TransparentTextureList --------------------------------------------------

TEST(TransparentTextureListTest, KeepsOrderAndDuplicatesAndMatchesExactly) {
    materials::TransparentTextureList list;
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.Contains(""));
    list.Append("wall");
    list.Append("glass");
    list.Append("wall");
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(Entries(list), (Strings{"wall", "glass", "wall"}));
    EXPECT_TRUE(list.Contains("glass"));
    // Lookup neither folds case nor accepts a prefix or a trailing blank, so callers must bring
    // the name into the stored form first.
    EXPECT_FALSE(list.Contains("Glass"));
    EXPECT_FALSE(list.Contains("glas"));
    EXPECT_FALSE(list.Contains("glass "));

    // A cleared list must be usable again, with nothing of the old content found.
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.Contains("wall"));
    list.Append("again");
    EXPECT_EQ(Entries(list), Strings{"again"});
}

TEST(TransparentTextureListTest, LongListIsDestroyedWithoutDeepRecursion) {
    materials::TransparentTextureList list;
    // A million entries are enough to exhaust the stack if entries were released by one nested
    // call each.
    for (int i = 0; i < 1000000; ++i) {
        list.Append("t");
    }
    EXPECT_EQ(list.Count(), 1000000u);
    list.Clear();
    // The first filling is released by Clear, this one by the destructor at the end of the test,
    // so both ways are covered.
    for (int i = 0; i < 1000000; ++i) {
        list.Append("t");
    }
}

// --- LoadMaterialCatalog -----------------------------------------------------

using RecordingPlatform = testing_support::FakePlatform;

class LoadMaterialCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform has to be in place before the log is opened, since the log works through
        // the platform's services.
        platform::Install(&platform_);
        logPath_ = dir_.File("ExportDebug.txt");
        log_.Open(logPath_.c_str());
        // Drops whatever opening the log sent to the debug output, so the tests see just what Load
        // causes.
        platform_.debugOutput.clear();
    }

    void TearDown() override {
        // LogFileLines may have closed the log already, so a second Close has to be harmless.
        log_.Close();
        platform::Install(nullptr);
    }

    void Load(const std::string& path) { materials::LoadMaterialCatalog(path, list_, log_); }

    // Closes the log first so its content is complete on disk; nothing can be logged afterwards in
    // the same test. Splits at CR LF and leaves out the line ends.
    Strings LogFileLines() {
        log_.Close();
        std::string content = testing_support::ReadFile(logPath_);
        Strings lines;
        std::string::size_type start = 0;
        std::string::size_type end;
        while ((end = content.find("\r\n", start)) != std::string::npos) {
            lines.push_back(content.substr(start, end - start));
            start = end + 2;
        }
        // After the last CR LF, start stands just past it, so "x\r\n" gives 3, the file size. A
        // last line without its line end would leave start short of the size.
        EXPECT_EQ(start, content.size()) << "the log ends with a whole line";
        return lines;
    }

    // Members are destroyed in reverse order, so the log goes before the platform and the
    // directory it uses.
    testing_support::TempDir dir_;
    RecordingPlatform platform_;
    std::string logPath_;
    support::DebugLog log_{exportrun::PlatformLogServices()};
    materials::TransparentTextureList list_;
};

TEST_F(LoadMaterialCatalogTest, MissingFileLogsOneLineAndLeavesListAlone) {
    list_.Append("kept");
    const std::string missing = dir_.File("nowhere.cxp");
    Load(missing);
    EXPECT_EQ(Entries(list_), Strings{"kept"});
    // The debug output gets the message with a bare LF, while the log file holds it with CR LF.
    EXPECT_EQ(platform_.debugOutput, Strings{"Could not load CXP file " + missing + "\n"});
    EXPECT_EQ(LogFileLines(), Strings{"Could not load CXP file " + missing});
}

TEST_F(LoadMaterialCatalogTest, UnreadablePathCountsAsMissing) {
    // A directory exists but cannot be read as a file, and gives the same message as a missing
    // one.
    Load(dir_.Path());
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_EQ(LogFileLines(), Strings{"Could not load CXP file " + dir_.Path()});
}

TEST_F(LoadMaterialCatalogTest, EmptyFileGivesEmptyListAndNoLogLine) {
    const std::string path = dir_.File("empty.cxp");
    testing_support::WriteFile(path, "");
    Load(path);
    EXPECT_EQ(list_.Count(), 0u);
    EXPECT_TRUE(platform_.debugOutput.empty());
    EXPECT_TRUE(LogFileLines().empty());
}

TEST_F(LoadMaterialCatalogTest, AppendsWithoutEmptyingAndReadsCrLfFiles) {
    // Wall01 is listed for its colorkey, and its mipmap takes the two names that follow the count.
    // The floor block only scrolls, so it adds nothing. The last block stops after two of three
    // colorkey values, so "cut" is not listed.
    const std::string catalog =
        "// game materials\n"
        "Material Textures\\Wall01.BMP\n"
        "  colorkey 255 0 255\n"
        "  mipmap 2 2 wall01a wall01b\n"
        "end\n"
        "material textures\\floor.bmp\n"
        "  scrolling 1 0.5 0.25\n"
        "end\n"
        "surface \"Old Glass.bmp\"\n"
        "  alphablend\n"
        "  gunpass\n"
        "end\n"
        "material cut\n"
        "  colorkey 1 2";
    const std::string lf = dir_.File("lf.cxp");
    const std::string crlf = dir_.File("crlf.cxp");
    testing_support::WriteFile(lf, catalog);
    testing_support::WriteFile(crlf, CrLf(catalog));

    list_.Append("earlier");
    Load(lf);
    const Strings expected{"earlier", "wall01", "old glass"};
    EXPECT_EQ(Entries(list_), expected);

    // Puts the list back to the same start, so both files are held against one expected result.
    list_.Clear();
    list_.Append("earlier");
    Load(crlf);
    EXPECT_EQ(Entries(list_), expected);
    // The cut-short last block is not reported either; the load ends quietly.
    EXPECT_TRUE(platform_.debugOutput.empty());
}

}  // namespace
