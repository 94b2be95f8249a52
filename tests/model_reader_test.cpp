/*
 * Tests reading a model file into a Model, using byte strings that a local builder lays out by
 * hand or that WriteQOB writes. One test compares the two byte for byte, which lets the others
 * trust the hand-built layout. The builder also reports where the group record starts and its
 * header ends, so tests can cut or patch the bytes at chosen places. Outcomes are read from the
 * model's material table and groups, and from the recording platform, which the fixture installs
 * before each test and whose debug lines and message boxes show how a bad file was reported.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "materials/materials.h"
#include "modelfile/modelfile.h"
#include "format/byte_writer.h"
#include "format/object_header.h"
#include "format/stream_reader.h"
#include "platform/platform.h"

namespace {

using Strings = std::vector<std::string>;

// Records message boxes and debugger output; everything else does nothing.
using RecordingPlatform = testing_support::FakePlatform;

// A stream that can only be read forward: tellg and seekg fail.
class OneWayBuffer : public std::streambuf {
public:
    explicit OneWayBuffer(std::string data) : data_(std::move(data)) {
        // The read pointers refer to data_, so the string must already be in its final place here
        // and must not change or move afterwards. The base class's default seek functions return
        // failure, which is what makes the stream forward-only, and reading past the last byte
        // gives end of file.
        char* begin = &data_[0];
        setg(begin, begin, begin + data_.size());
    }

private:
    std::string data_;
};

materials::MaterialRecord Material(const char* name, const char* texture, float shade) {
    materials::MaterialRecord r;
    r.name = name;
    r.textureName = texture;
    r.ambient = {shade, shade + 0.125f, shade + 0.25f, 1.0f};
    r.diffuse = {0.5f, 0.25f, shade, 1.0f};
    r.specular = {shade, 0.0f, 1.0f, 1.0f};
    r.shininess = shade * 2.0f;
    r.scalarProperty2 = 0.5f;
    r.scalarProperty3 = -shade;
    r.integerProperty = 9;
    r.twoSided = shade > 0.5f;
    return r;
}

const std::vector<materials::MaterialRecord> kFileMaterials = {
    Material("wood", "NULL", 0.25f),
    Material("Wall", "wall01.bmp", 0.75f),
};

// A model file in the container layout, with one group record whose header
// names groupName (none when null), and where its header ends.
struct ModelFile {
    std::string bytes;
    // One past the last header byte, so a prefix of exactly this length still holds the whole
    // header. Both offsets stay 0 when no group is written.
    std::size_t groupHeaderEnd = 0;
    // Offset of the record's leading size field, not of its name.
    std::size_t groupRecord = 0;
};

// The defaults give a file the reader accepts; tests override the tag or a chunk code to spoil one
// part at a time.
ModelFile BuildModelFile(const std::vector<materials::MaterialRecord>& records,
                         const char* groupName, std::int32_t groupKind = 3,
                         const char* startTag = "BeginModel", std::uint32_t materialCode = 8,
                         std::uint32_t geometryCode = 7) {
    using namespace format;
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    ModelFile file;
    WriteString(out, startTag);
    // Each size field is created before the data it measures, because it holds the place in the
    // stream that Patch fills in later. StartCounting comes after the code and the chunk name, so
    // the size covers only what follows them.
    SizeField materialChunk(out);
    WriteUInt32(out, materialCode);
    WriteString(out, "MaterialList");
    materialChunk.StartCounting();
    materials::MaterialTable table;
    for (const materials::MaterialRecord& r : records) {
        // Records equal in value would collapse into one here, so the file's material count can be
        // smaller than records.size().
        table.FindOrAddByValue(r);
    }
    table.WriteMaterialList(out);
    materialChunk.Patch();

    SizeField geometryChunk(out);
    WriteUInt32(out, geometryCode);
    WriteString(out, "GeometryList");
    geometryChunk.StartCounting();
    WriteUInt32(out, groupName != nullptr ? 1 : 0);
    if (groupName != nullptr) {
        // Must be taken before the size field is created, since that field is the record's first
        // part.
        file.groupRecord = static_cast<std::size_t>(out.tellp());
        SizeField body(out);
        geometry::NamedRecord header(groupName, groupKind, 5);
        header.WriteHeader(out);
        file.groupHeaderEnd = static_cast<std::size_t>(out.tellp());
        body.StartCounting();
        // Filler standing in for the group's body. The reader stops after the header, so these 24
        // bytes matter only to the size field and to truncation lengths beyond the header.
        for (std::uint32_t k = 0; k < 6; ++k) {
            WriteUInt32(out, 0xABCD0000u + k);
        }
        body.Patch();
    }
    geometryChunk.Patch();
    WriteString(out, "EndModel");
    file.bytes = out.str();
    return file;
}

// Overwrites four bytes in place, lowest byte first, so 5 becomes 05 00 00 00. The string is not
// extended: at + 3 must lie inside it.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        bytes[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFFu);
    }
}

void ExpectSameValue(const materials::MaterialRecord& got, const materials::MaterialRecord& want,
                     const std::string& what) {
    EXPECT_EQ(got.name, want.name) << what;
    // Kind, version, transparent and the texture transform are checked against fixed values,
    // because Material never sets them.
    EXPECT_EQ(got.kind, 2) << what;
    EXPECT_EQ(got.version, 1) << what;
    EXPECT_EQ(got.textureName, want.textureName) << what;
    EXPECT_EQ(got.ambient.r, want.ambient.r) << what;
    EXPECT_EQ(got.ambient.b, want.ambient.b) << what;
    EXPECT_EQ(got.diffuse.g, want.diffuse.g) << what;
    EXPECT_EQ(got.specular.b, want.specular.b) << what;
    EXPECT_EQ(got.specular.a, 1.0f) << what;
    EXPECT_EQ(got.shininess, want.shininess) << what;
    EXPECT_EQ(got.scalarProperty2, want.scalarProperty2) << what;
    EXPECT_EQ(got.scalarProperty3, want.scalarProperty3) << what;
    EXPECT_EQ(got.integerProperty, want.integerProperty) << what;
    EXPECT_EQ(got.twoSided, want.twoSided) << what;
    EXPECT_FALSE(got.transparent) << what;
    EXPECT_EQ(got.textureTransform, host::Matrix3::Identity()) << what;
}

// GoogleTest builds a new fixture for each test, so recorded output starts empty per test, but it
// accumulates across loop passes within one.
class ModelReaderTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Install(&platform_); }
    // Uninstalls the platform while platform_ still exists, so no pointer to a destroyed object
    // stays installed.
    void TearDown() override { platform::Install(nullptr); }

    void Read(modelfile::Model& model, const std::string& bytes, const char* name = "crate") {
        // A string stream can seek, so the reader can compare counts with the bytes left; the
        // forward-only test bypasses this helper.
        std::istringstream in(bytes, std::ios::in | std::ios::binary);
        model.ReadModel(in, name);
    }

    // Log lines the reader wrote about a damaged file.
    Strings Faults() const {
        Strings lines;
        for (const std::string& line : platform_.debugOutput) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test. Other debug output is ignored.
            if (line.rfind("Model file ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    testing_support::TestContext run;
    RecordingPlatform platform_;
};

// --- Start tags --------------------------------------------------------------

TEST(StartTagTest, CompatibleTags) {
    struct Case {
        const char* tag;
        bool compatible;
    };
    // The cases fit this rule: BeginModel must appear somewhere in exact case, and if a v or V
    // follows, the text after it must be exactly 0.0. A trailing space or the rest of the word
    // "version" therefore fails.
    const std::vector<Case> cases = {
        {"BeginModel", true},
        {"beginmodel", false},
        {"BEGINMODEL", false},
        {"XBeginModelX", true},
        {"", false},
        {"Model", false},
        {"BeginModel v0.0", true},
        {"BeginModel V0.0", true},
        {"BeginModel_v0.0", true},
        {"BeginModel v0.1", false},
        {"BeginModel v0.0 ", false},
        {"BeginModel version 0.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modelfile::IsCompatibleStartTag(c.tag), c.compatible) << '"' << c.tag << '"';
    }
}

// --- Reading -----------------------------------------------------------------

TEST_F(ModelReaderTest, HandBuiltFileMatchesTheWriter) {
    // Ties the fixture files below to what WriteQOB really writes.
    modelfile::Model written(run.context);
    for (const materials::MaterialRecord& r : kFileMaterials) {
        written.materialTable.FindOrAddByValue(r);
    }
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    written.WriteQOB(out);
    // Comparing whole files also covers the patched sizes. A null group name writes a group count
    // of 0, matching a model without groups.
    EXPECT_EQ(out.str(), BuildModelFile(kFileMaterials, nullptr).bytes);
}

TEST_F(ModelReaderTest, ReadsBackMaterialsWrittenByWriteQOB) {
    modelfile::Model written(run.context);
    for (const materials::MaterialRecord& r : kFileMaterials) {
        written.materialTable.FindOrAddByValue(r);
    }
    std::stringstream file(std::ios::in | std::ios::out | std::ios::binary);
    written.WriteQOB(file);
    file.seekg(0);

    modelfile::Model model(run.context);
    model.ReadModel(file, "crate");
    ASSERT_EQ(model.materialTable.Count(), 2);
    ExpectSameValue(model.materialTable.At(0), kFileMaterials[0], "wood");
    ExpectSameValue(model.materialTable.At(1), kFileMaterials[1], "Wall");
    EXPECT_EQ(model.groups.Count(), 0) << "the file holds no group";
    EXPECT_TRUE(Faults().empty());
    EXPECT_TRUE(platform_.boxes.empty());
}

// The header is built with the name Box and a last argument of 5, yet the group must be called
// crate and have version 2. Only the kind, 4, carries over.
TEST_F(ModelReaderTest, FirstGroupHeaderEntersUnderTheGivenName) {
    modelfile::Model model(run.context);
    Read(model, BuildModelFile(kFileMaterials, "Box", 4).bytes, "crate");
    ASSERT_EQ(model.groups.Count(), 1);
    const geometry::GeometryGroup* group = model.groups.GroupAt(0);
    EXPECT_EQ(group->name, "crate");
    EXPECT_EQ(group->version, 2);
    EXPECT_EQ(group->kind, 4) << "the kind comes from the file";
    EXPECT_EQ(group->faces.Count(), 0);
    EXPECT_EQ(group->vertices.Count(), 0);
    EXPECT_EQ(model.materialTable.Count(), 2);
    EXPECT_TRUE(Faults().empty());
}

TEST_F(ModelReaderTest, MaterialsMergeByValueIntoTheTable) {
    modelfile::Model model(run.context);
    materials::MaterialRecord mine = kFileMaterials[1];
    // Differs from the file's Wall in name alone, so a match proves that names play no part in the
    // merge. The file's materials 0 and 1 end up at table positions 1 and 0.
    mine.name = "mine";
    model.materialTable.FindOrAddByValue(mine);

    Read(model, BuildModelFile(kFileMaterials, "Box").bytes);
    ASSERT_EQ(model.materialTable.Count(), 2);
    EXPECT_EQ(model.materialTable.At(0).name, "mine");
    EXPECT_EQ(model.materialTable.At(1).name, "wood");

    // A second read of the same file adds nothing but another group.
    Read(model, BuildModelFile(kFileMaterials, "Box").bytes, "again");
    EXPECT_EQ(model.materialTable.Count(), 2);
    ASSERT_EQ(model.groups.Count(), 2);
    EXPECT_EQ(model.groups.GroupAt(1)->name, "again");
}

TEST_F(ModelReaderTest, IncompatibleStartTagShowsTheBoxAndChangesNothing) {
    modelfile::Model model(run.context);
    Read(model, BuildModelFile(kFileMaterials, "Box", 3, "BeginModel v2.0").bytes, "crate");
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_EQ(platform_.boxes[0].owner, nullptr);
    EXPECT_EQ(platform_.boxes[0].text, "The Model crate version does not match the exporter");
    EXPECT_EQ(platform_.boxes[0].caption, "Bad, Very Bad");
    EXPECT_EQ(platform_.boxes[0].style, platform::kMessageBoxOk);
    EXPECT_EQ(model.materialTable.Count(), 0);
    EXPECT_EQ(model.groups.Count(), 0);
}

TEST_F(ModelReaderTest, WrongChunkCodeEndsTheReadingQuietly) {
    struct Case {
        const char* what;
        std::uint32_t materialCode;
        std::uint32_t geometryCode;
        int materials;
    };
    // Chunks are handled in file order, so materials read before a bad geometry code stay in the
    // table.
    const std::vector<Case> cases = {
        {"material chunk", 9, 7, 0},
        {"geometry chunk", 8, 8, 2},
    };
    for (const Case& c : cases) {
        modelfile::Model model(run.context);
        Read(model,
             BuildModelFile(kFileMaterials, "Box", 3, "BeginModel", c.materialCode, c.geometryCode)
                 .bytes);
        EXPECT_EQ(model.materialTable.Count(), c.materials) << c.what;
        EXPECT_EQ(model.groups.Count(), 0) << c.what;
    }
    // Checked after the loop because both cases record into the same platform.
    EXPECT_TRUE(Faults().empty());
    EXPECT_TRUE(platform_.boxes.empty());
}

TEST_F(ModelReaderTest, EveryTruncationStopsCleanly) {
    const ModelFile file = BuildModelFile(kFileMaterials, "Box");
    for (std::size_t length = 0; length < file.bytes.size(); ++length) {
        // Without this, faults from shorter prefixes would add up and break the count of exactly
        // one.
        platform_.debugOutput.clear();
        modelfile::Model model(run.context);
        Read(model, file.bytes.substr(0, length));
        // A cut inside the list may leave some materials already added, so only the upper limit is
        // fixed.
        EXPECT_LE(model.materialTable.Count(), 2) << length;
        if (length < file.groupHeaderEnd) {
            EXPECT_EQ(model.groups.Count(), 0) << length;
            const Strings faults = Faults();
            ASSERT_EQ(faults.size(), 1u) << length;
            EXPECT_EQ(faults[0].rfind("Model file crate: ", 0), 0u) << faults[0];
            EXPECT_NE(faults[0].find(" at byte "), std::string::npos) << faults[0];
        } else {
            // The rest of the group record is never read.
            EXPECT_EQ(model.groups.Count(), 1) << length;
            EXPECT_EQ(model.materialTable.Count(), 2) << length;
            EXPECT_TRUE(Faults().empty()) << length;
        }
    }
    EXPECT_TRUE(platform_.boxes.empty());
}

TEST_F(ModelReaderTest, HostileCountsStopWithoutHugeAllocations) {
    const ModelFile file = BuildModelFile(kFileMaterials, "Box");
    // Offsets in the layout: start tag count 0, material count 40, the first
    // material record at 44 (its name count at 68, texture count at 77).
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int materials;
        const char* fault;
    };
    // Each string takes four count bytes, its text and one more byte. The tag thus ends at 15, the
    // chunk's size and code at 23, and MaterialList at 40, where the count sits. Likewise "wood"
    // at 68 puts the texture count at 68 + 4 + 5 = 77. A record's name count lies 24 bytes in, for
    // materials (44 to 68) and for the group alike.
    const std::vector<Case> cases = {
        {"start tag count", 0, 0xFFFFFFF0u, 0, "no start tag at byte 0"},
        {"material count", 40, 0xFFFFFFFFu, 0, "material count 4294967295 exceeds"},
        {"material count past the file", 40, 5, 0, "material count 5 exceeds"},
        {"material name count", 68, 0x7FFFFFFFu, 0, "material 1 of 2 cut short at byte 44"},
        {"texture name count", 77, 0xFFFFFFFFu, 0, "material 1 of 2 cut short at byte 44"},
        {"group name count", file.groupRecord + 24, 0xFFFFFFFFu, 2, "group header cut short"},
    };
    for (const Case& c : cases) {
        platform_.debugOutput.clear();
        std::string bytes = file.bytes;
        PutU32(bytes, c.at, c.value);
        modelfile::Model model(run.context);
        Read(model, bytes);
        // Damage in the first material leaves the table empty, while damage in the group header
        // comes after both materials were stored.
        EXPECT_EQ(model.materialTable.Count(), c.materials) << c.what;
        EXPECT_EQ(model.groups.Count(), 0) << c.what;
        const Strings faults = Faults();
        ASSERT_EQ(faults.size(), 1u) << c.what;
        EXPECT_NE(faults[0].find(c.fault), std::string::npos) << c.what << ": " << faults[0];
    }
}

TEST_F(ModelReaderTest, ForwardOnlyStreamIsCheckedAsItGoes) {
    const ModelFile file = BuildModelFile(kFileMaterials, "Box");
    {
        // Declared before the stream that points to it, so it is destroyed after it.
        OneWayBuffer buffer(file.bytes);
        std::istream in(&buffer);
        modelfile::Model model(run.context);
        model.ReadModel(in, "crate");
        EXPECT_EQ(model.materialTable.Count(), 2);
        EXPECT_EQ(model.groups.Count(), 1);
        EXPECT_TRUE(Faults().empty());
    }
    {
        // Without a size to check against, the count runs until the bytes do.
        std::string bytes = file.bytes;
        PutU32(bytes, 40, 0xFFFFFFFFu);
        OneWayBuffer buffer(bytes);
        std::istream in(&buffer);
        modelfile::Model model(run.context);
        model.ReadModel(in, "crate");
        // After the two real records the reader takes the geometry chunk's bytes for more
        // materials, and the limit allows for one such extra record before the data runs out.
        EXPECT_LE(model.materialTable.Count(), 3);
        EXPECT_EQ(model.groups.Count(), 0);
        const Strings faults = Faults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].find("of 4294967295 cut short"), std::string::npos) << faults[0];
    }
}

}  // namespace
