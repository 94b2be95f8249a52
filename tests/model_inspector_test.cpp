// The model-file inspector: hand-built QOB and ROB files read back field by
// field, every prefix of a valid file rejected, single corruptions reported at
// their byte offset, and the `inspect` command's exit codes.
// One file, as every case builds on the hand-built files above them.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modeltools/model_inspector.h"
#include "test_support.h"

namespace {

using orvend::InspectedKind;
using orvend::InspectionResult;
using orvend::InspectModel;

// Little-endian bytes in the model file's encodings.
class ByteWriter {
public:
    ByteWriter& U8(std::uint8_t v) {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    // Low byte first: 0x1234 goes out as 34 12. U32 builds on this, so 0x12345678 becomes 78 56 34
    // 12.
    ByteWriter& U16(std::uint16_t v) { return U8(v & 0xFF).U8(static_cast<std::uint8_t>(v >> 8)); }
    ByteWriter& U32(std::uint32_t v) {
        return U16(v & 0xFFFF).U16(static_cast<std::uint16_t>(v >> 16));
    }
    ByteWriter& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
    ByteWriter& F32(float v) {
        std::uint32_t bits = 0;
        // The bit pattern is copied, so odd values such as infinities reach the file unchanged:
        // 0.5f has the bits 0x3F000000 and goes out as 00 00 00 3F.
        std::memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    ByteWriter& Floats(std::initializer_list<float> values) {
        for (float v : values) F32(v);
        return *this;
    }
    // count (length + 1), the text, its NUL
    ByteWriter& Text(const std::string& text) {
        // "box" takes 4 + 3 + 1 = 8 bytes, with a count of 4.
        U32(static_cast<std::uint32_t>(text.size() + 1));
        bytes += text;
        return U8(0);
    }
    ByteWriter& Raw(const std::string& raw) {
        bytes += raw;
        return *this;
    }
    // Takes 4 + 12 + 4 bytes and the name: 28 in all for "box", 29 for "wood". Body sizes in the
    // format leave the header out, so a builder writes the size, then calls this, then writes the
    // body that was measured.
    ByteWriter& Header(std::int32_t kind, std::int32_t version, const std::string& name) {
        return I32(kind).Text("Version").I32(version).Text(name);
    }
    std::size_t Size() const { return bytes.size(); }

    std::string bytes;
};

// The chain returns a reference to a temporary, so bytes is copied out before the full expression
// ends.
std::string U32Bytes(std::uint32_t v) { return ByteWriter().U32(v).bytes; }
std::string U16Bytes(std::uint16_t v) { return ByteWriter().U16(v).bytes; }

// The smallest model: no materials, no groups.
std::string EmptyModel() {
    // The sizes of 4 cover just the zero counts. The chunks start at 15 and 44 and the end tag at
    // 73, which the tests check.
    return ByteWriter()
        .Text("BeginModel")
        .U32(4)
        .U32(8)
        .Text("MaterialList")
        .U32(0)
        .U32(4)
        .U32(7)
        .Text("GeometryList")
        .U32(0)
        .Text("EndModel")
        .bytes;
}

// A group named "box" with three positions at z = 2, one face and one batch
// of three pairs: 224 bytes.
void WriteBoxQobRecord(ByteWriter& w, std::int32_t kind, std::int32_t material) {
    // 192 counts the body alone: 4 + 36 for the positions, 4 for the batch count, 8 + 16 + 6 + 6
    // for the batch head, plane, corners and attribute indices, and 4 + 36 + 24 + 48 for the three
    // pairs. The size field and the 28-byte header make it 224.
    w.U32(192).Header(kind, 2, "box");
    w.U32(3).Floats({0, 0, 2, 1, 0, 2, 0, 1, 2});
    w.U32(1);
    w.I32(material).U32(1);
    w.Floats({0, 0, 1, -2});
    w.U16(0).U16(1).U16(2);
    w.U16(0).U16(1).U16(2);
    w.U32(3);
    w.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1});
    w.Floats({0, 0, 1, 0, 0, 1});
    w.Floats({128, 128, 128, 1, 128, 128, 128, 1, 128, 128, 128, 1});
}

// Layout of GoldenQob():
//   0 start tag, 15 material chunk (payload 40, 111 bytes): one material
//   "wood" at 44 (107 bytes); 151 geometry chunk (payload 176, 228 bytes):
//   the box record at 180 (224 bytes; positions 216, batch 256, corners 280,
//   attribute indices 286); 404 end tag; 417 bytes.
std::string GoldenQob() {
    ByteWriter w;
    w.Text("BeginModel");
    // A chunk size starts counting after the tag: 4 for the material count and 107 for the one
    // record.
    w.U32(111).U32(8).Text("MaterialList");
    w.U32(1);
    // 74 is the body after the name: 9 for "NULL", three 4-byte values, twelve colour floats, the
    // shininess and the flag byte, or 9 + 12 + 48 + 4 + 1.
    w.U32(74).Header(2, 1, "wood");
    // The three colours differ from one another, and so do the scalars, so a reader that mixes two
    // of them up fails the test.
    w.Text("NULL").F32(0.5f).F32(0.75f).I32(7);
    w.Floats({0.2f, 0.3f, 0.4f, 1, 0.5f, 0.6f, 0.7f, 1, 0.9f, 0.9f, 0.9f, 1});
    w.F32(0.25f).U8(1);
    w.U32(228).U32(7).Text("GeometryList");
    w.U32(1);
    WriteBoxQobRecord(w, 3, 0);
    w.Text("EndModel");
    return w.bytes;
}

// Layout of GoldenRob(): no materials; 44 geometry chunk (payload 69); the
// ROB record at 73 (394 bytes, body 105..467) wrapping the box record at 105
// (positions 141, batch 181, corners 205). Face 0 is rendered; face 1 sits in
// a notrendered set and uses collision vertices 0..2 (at 333).
//   329 collision vertex count, 369 collision plane count, 389 face count,
//   393 face 0, 409 face 1, 425 face-set count, 429 set 0, 448 set 1
//   (flags 457, face list 465), 467 end tag; 480 bytes.
std::string GoldenRob() {
    ByteWriter w;
    w.Text("BeginModel");
    w.U32(4).U32(8).Text("MaterialList").U32(0);
    w.U32(398).U32(7).Text("GeometryList");
    w.U32(1);
    // 362 is the ROB body: the whole box record of 224, 4 + 36 for collision vertices, 4 + 16 for
    // planes, 4 + 32 for faces and 4 + 19 + 19 for face sets.
    w.U32(362).Header(35, 2, "box");
    WriteBoxQobRecord(w, 3, -1);
    // These vertices differ from the box positions, so the numbers 0 1 2 in face 1 mean other
    // points than the same numbers in face 0.
    w.U32(3).Floats({1, 0, 2, 0, 1, 2, 1, 1, 2});
    w.U32(1).Floats({0, 0, 1, -2});
    w.U32(2);
    // A face entry has 16 bytes: three 16-bit vertices, a 16-bit link, then face set and batch
    // number of 4 bytes each. Face 0 names batch 0; face 1 has -1, which makes it a collision
    // face.
    w.U16(0).U16(1).U16(2).U16(0).I32(0).I32(0);
    w.U16(0).U16(1).U16(2).U16(0).I32(1).I32(-1);
    w.U32(2);
    // A set's list and the face entries must point at each other: face 0 is in set 0 and face 1 in
    // set 1. Flag 4 makes the second set notrendered.
    w.Text("NONE").U32(0).U32(1).U16(0);
    w.Text("NONE").U32(4).U32(1).U16(1);
    w.Text("EndModel");
    return w.bytes;
}

// One material whose header has the older form: kind and name, no marker.
std::string OlderHeaderMaterial() {
    ByteWriter w;
    w.Text("BeginModel");
    // The older header has 13 bytes, 4 for the kind and 9 for the name, so the chunk size is 4 + 4
    // + 13 + 74 = 95.
    w.U32(95).U32(8).Text("MaterialList");
    w.U32(1);
    w.U32(74).I32(2).Text("wood");
    w.Text("NULL").F32(0).F32(0).I32(0);
    w.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}).U8(0);
    w.U32(4).U32(7).Text("GeometryList").U32(0);
    w.Text("EndModel");
    return w.bytes;
}

rapidjson::Document ParseJson(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
    // function has one to return.
    EXPECT_FALSE(doc.HasParseError()) << "offset " << doc.GetErrorOffset() << " in\n" << json;
    return doc;
}

// The report prints a float so that it reads back as the same float, which lets the tests compare
// without a tolerance.
float F(const rapidjson::Value& v) { return static_cast<float>(v.GetDouble()); }

// An ASSERT here leaves just this helper, not the test that called it, but it keeps the loop from
// indexing past a short array.
template <std::size_t N>
void ExpectFloats(const rapidjson::Value& array, const std::array<float, N>& expected) {
    ASSERT_TRUE(array.IsArray());
    ASSERT_EQ(array.Size(), N);
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_EQ(F(array[static_cast<rapidjson::SizeType>(i)]), expected[i]) << i;
}

template <std::size_t N>
void ExpectInts(const rapidjson::Value& array, const std::array<std::int64_t, N>& expected) {
    ASSERT_TRUE(array.IsArray());
    ASSERT_EQ(array.Size(), N);
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_EQ(array[static_cast<rapidjson::SizeType>(i)].GetInt64(), expected[i]);
}

// Shows the listed problems; problemCount may be higher.
std::string Describe(const InspectionResult& result) {
    std::string text;
    for (const auto& p : result.problems)
        text += "  " + std::to_string(p.offset) + ": " + p.message + "\n";
    return text;
}

// The offset must match exactly, the message by a fragment, so the wording round it may change.
// Other problems in the result are ignored.
bool HasProblemAt(const InspectionResult& result, std::uint64_t offset,
                  const std::string& fragment) {
    for (const auto& p : result.problems) {
        if (p.offset == offset && p.message.find(fragment) != std::string::npos) return true;
    }
    return false;
}

TEST(ModelInspector, EmptyModelIs86BytesAndReadsAsEmpty) {
    const std::string file = EmptyModel();
    ASSERT_EQ(file.size(), 86u);
    const InspectionResult result = InspectModel(file, true);
    EXPECT_TRUE(result.Valid()) << Describe(result);
    EXPECT_EQ(result.kind, InspectedKind::Empty);

    const rapidjson::Document doc = ParseJson(result.json);
    EXPECT_STREQ(doc["kind"].GetString(), "empty");
    EXPECT_TRUE(doc["valid"].GetBool());
    EXPECT_EQ(doc["size"].GetUint(), 86u);
    EXPECT_EQ(doc["problems"].Size(), 0u);
    EXPECT_STREQ(doc["startTag"]["text"].GetString(), "BeginModel");
    const auto& materials = doc["chunks"][0];
    EXPECT_EQ(materials["offset"].GetUint(), 15u);
    EXPECT_EQ(materials["size"].GetUint(), 4u);
    EXPECT_EQ(materials["code"].GetUint(), 8u);
    EXPECT_STREQ(materials["tag"].GetString(), "MaterialList");
    EXPECT_EQ(materials["payloadOffset"].GetUint(), 40u);
    EXPECT_EQ(materials["materialCount"].GetUint(), 0u);
    const auto& geometry = doc["chunks"][1];
    EXPECT_EQ(geometry["offset"].GetUint(), 44u);
    EXPECT_EQ(geometry["size"].GetUint(), 4u);
    EXPECT_EQ(geometry["code"].GetUint(), 7u);
    EXPECT_STREQ(geometry["tag"].GetString(), "GeometryList");
    EXPECT_EQ(geometry["payloadOffset"].GetUint(), 69u);
    EXPECT_EQ(geometry["groupCount"].GetUint(), 0u);
    EXPECT_EQ(doc["endTag"]["offset"].GetUint(), 73u);
    EXPECT_STREQ(doc["endTag"]["text"].GetString(), "EndModel");
}

TEST(ModelInspector, QobFileReadsBackExactly) {
    const std::string file = GoldenQob();
    ASSERT_EQ(file.size(), 417u);
    const InspectionResult result = InspectModel(file, true);
    EXPECT_TRUE(result.Valid()) << Describe(result);
    EXPECT_EQ(result.kind, InspectedKind::Qob);
    const rapidjson::Document doc = ParseJson(result.json);
    EXPECT_STREQ(doc["kind"].GetString(), "qob");

    const auto& chunk = doc["chunks"][0];
    EXPECT_EQ(chunk["size"].GetUint(), 111u);
    ASSERT_EQ(chunk["materials"].Size(), 1u);
    const auto& wood = chunk["materials"][0];
    EXPECT_EQ(wood["offset"].GetUint(), 44u);
    EXPECT_EQ(wood["bodySize"].GetUint(), 74u);
    // The header starts after the 4-byte size, at 44 + 4, and its 29 bytes put the body at 77.
    EXPECT_EQ(wood["header"]["offset"].GetUint(), 48u);
    EXPECT_EQ(wood["header"]["kind"].GetInt(), 2);
    EXPECT_TRUE(wood["header"]["marker"].GetBool());
    EXPECT_EQ(wood["header"]["version"].GetInt(), 1);
    EXPECT_STREQ(wood["header"]["name"].GetString(), "wood");
    EXPECT_EQ(wood["bodyOffset"].GetUint(), 77u);
    EXPECT_STREQ(wood["textureName"].GetString(), "NULL");
    // The file holds scalarProperty3 before scalarProperty2, so the first float, 0.5, belongs to
    // 3.
    EXPECT_EQ(F(wood["scalarProperty3"]), 0.5f);
    EXPECT_EQ(F(wood["scalarProperty2"]), 0.75f);
    EXPECT_EQ(wood["integerProperty"].GetInt(), 7);
    ExpectFloats<4>(wood["ambient"], {0.2f, 0.3f, 0.4f, 1});
    ExpectFloats<4>(wood["diffuse"], {0.5f, 0.6f, 0.7f, 1});
    ExpectFloats<4>(wood["specular"], {0.9f, 0.9f, 0.9f, 1});
    EXPECT_EQ(F(wood["shininess"]), 0.25f);
    EXPECT_TRUE(wood["twoSided"].GetBool());

    const auto& geometry = doc["chunks"][1];
    EXPECT_EQ(geometry["offset"].GetUint(), 151u);
    EXPECT_EQ(geometry["size"].GetUint(), 228u);
    EXPECT_EQ(geometry["payloadOffset"].GetUint(), 176u);
    ASSERT_EQ(geometry["groups"].Size(), 1u);
    const auto& box = geometry["groups"][0];
    EXPECT_STREQ(box["record"].GetString(), "qob");
    EXPECT_EQ(box["offset"].GetUint(), 180u);
    EXPECT_EQ(box["bodySize"].GetUint(), 192u);
    EXPECT_EQ(box["header"]["kind"].GetInt(), 3);
    EXPECT_EQ(box["header"]["version"].GetInt(), 2);
    EXPECT_STREQ(box["header"]["name"].GetString(), "box");
    EXPECT_EQ(box["bodyOffset"].GetUint(), 212u);
    EXPECT_EQ(box["positionCount"].GetUint(), 3u);
    ASSERT_EQ(box["positions"].Size(), 3u);
    ExpectFloats<3>(box["positions"][1], {1, 0, 2});
    ExpectFloats<3>(box["positions"][2], {0, 1, 2});
    EXPECT_EQ(box["batchCount"].GetUint(), 1u);
    const auto& batch = box["batches"][0];
    EXPECT_EQ(batch["offset"].GetUint(), 256u);
    EXPECT_EQ(batch["material"].GetInt(), 0);
    EXPECT_EQ(batch["faceCount"].GetUint(), 1u);
    ExpectFloats<4>(batch["planes"][0], {0, 0, 1, -2});
    ExpectInts<3>(batch["corners"][0], {0, 1, 2});
    ExpectInts<3>(batch["attributeIndices"][0], {0, 1, 2});
    EXPECT_EQ(batch["pairCount"].GetUint(), 3u);
    ExpectFloats<3>(batch["normals"][2], {0, 0, 1});
    ExpectFloats<2>(batch["texcoords"][1], {1, 0});
    ExpectFloats<4>(batch["colours"][0], {128, 128, 128, 1});
    EXPECT_EQ(doc["endTag"]["offset"].GetUint(), 404u);
}

TEST(ModelInspector, RobFileWithNotrenderedFaceSetReadsBackExactly) {
    const std::string file = GoldenRob();
    ASSERT_EQ(file.size(), 480u);
    const InspectionResult result = InspectModel(file, true);
    EXPECT_TRUE(result.Valid()) << Describe(result);
    EXPECT_EQ(result.kind, InspectedKind::Rob);
    const rapidjson::Document doc = ParseJson(result.json);

    const auto& rob = doc["chunks"][1]["groups"][0];
    EXPECT_STREQ(rob["record"].GetString(), "rob");
    EXPECT_EQ(rob["offset"].GetUint(), 73u);
    EXPECT_EQ(rob["bodySize"].GetUint(), 362u);
    EXPECT_EQ(rob["header"]["kind"].GetInt(), 35);
    EXPECT_EQ(rob["bodyOffset"].GetUint(), 105u);
    // A ROB record shows its inner QOB record under "qob", with an offset, size and header of its
    // own; positions and batches are looked up there.
    const auto& qob = rob["qob"];
    EXPECT_EQ(qob["offset"].GetUint(), 105u);
    EXPECT_EQ(qob["bodySize"].GetUint(), 192u);
    EXPECT_EQ(qob["header"]["kind"].GetInt(), 3);
    EXPECT_EQ(qob["batches"][0]["material"].GetInt(), -1);

    EXPECT_EQ(rob["collisionVertexCount"].GetUint(), 3u);
    ExpectFloats<3>(rob["collisionVertices"][2], {1, 1, 2});
    EXPECT_EQ(rob["collisionPlaneCount"].GetUint(), 1u);
    ExpectFloats<4>(rob["collisionPlanes"][0], {0, 0, 1, -2});
    EXPECT_EQ(rob["faceCount"].GetUint(), 2u);
    const auto& rendered = rob["faces"][0];
    ExpectInts<3>(rendered["vertices"], {0, 1, 2});
    EXPECT_EQ(rendered["link"].GetUint(), 0u);
    EXPECT_EQ(rendered["faceSet"].GetInt(), 0);
    EXPECT_EQ(rendered["batchNumber"].GetInt(), 0);
    const auto& collision = rob["faces"][1];
    EXPECT_EQ(collision["faceSet"].GetInt(), 1);
    EXPECT_EQ(collision["batchNumber"].GetInt(), -1);
    EXPECT_EQ(rob["faceSetCount"].GetUint(), 2u);
    const auto& notrendered = rob["faceSets"][1];
    EXPECT_EQ(notrendered["offset"].GetUint(), 448u);
    EXPECT_STREQ(notrendered["name"].GetString(), "NONE");
    EXPECT_EQ(notrendered["flags"].GetUint(), 4u);
    EXPECT_EQ(notrendered["count"].GetUint(), 1u);
    ExpectInts<1>(notrendered["faces"], {1});
}

TEST(ModelInspector, WithoutFullOnlyCountsAreShown) {
    const rapidjson::Document doc = ParseJson(InspectModel(GoldenRob(), false).json);
    const auto& rob = doc["chunks"][1]["groups"][0];
    // The counts and the lists of batches and face sets stay in the short report; the arrays of
    // numbers are dropped.
    EXPECT_EQ(rob["qob"]["positionCount"].GetUint(), 3u);
    EXPECT_FALSE(rob["qob"].HasMember("positions"));
    const auto& batch = rob["qob"]["batches"][0];
    EXPECT_EQ(batch["pairCount"].GetUint(), 3u);
    for (const char* array :
         {"planes", "corners", "attributeIndices", "normals", "texcoords", "colours"}) {
        EXPECT_FALSE(batch.HasMember(array)) << array;
    }
    for (const char* array : {"collisionVertices", "collisionPlanes", "faces"}) {
        EXPECT_FALSE(rob.HasMember(array)) << array;
    }
    EXPECT_EQ(rob["faceSets"][1]["count"].GetUint(), 1u);
    EXPECT_FALSE(rob["faceSets"][1].HasMember("faces"));
}

TEST(ModelInspector, EveryPrefixOfAValidFileIsInvalid) {
    for (const std::string& file : {EmptyModel(), GoldenQob(), GoldenRob()}) {
        // A golden file that was itself invalid would let the loop pass for the wrong reason, so
        // the whole file is checked first.
        ASSERT_TRUE(InspectModel(file, true).Valid());
        for (std::size_t n = 0; n < file.size(); ++n) {
            const InspectionResult result = InspectModel(file.substr(0, n), true);
            ASSERT_FALSE(result.Valid()) << "prefix of " << n << " of " << file.size() << " bytes";
            // A refused prefix must still give JSON that parses, wherever the cut fell.
            ParseJson(result.json);
        }
    }
}

// With removed left at npos, bytes overwrites as many bytes as it holds, and the file keeps its
// length unless the patch reaches past the end. With removed set, that many bytes are cut out and
// bytes put in their place, so later offsets can shift.
struct Patch {
    std::size_t offset;
    std::string bytes;                        // overwritten, or appended past the end
    std::size_t removed = std::string::npos;  // else: this many bytes replaced by bytes
};

// file is a function, so a case starts from a fresh copy. offset and message are what
// InspectModel() has to report, which need not be where the patch was made.
struct Corruption {
    const char* name;
    std::string (*file)();
    std::vector<Patch> patches;
    std::uint64_t offset;
    const char* message;
};

std::string Apply(std::string file, const std::vector<Patch>& patches) {
    // Patches run in order, and an offset refers to the file as the patches before it left it.
    for (const Patch& patch : patches) {
        if (patch.removed != std::string::npos) {
            file.replace(patch.offset, patch.removed, patch.bytes);
            continue;
        }
        // Grows the file first when the patch ends past it: two bytes at 417 of the 417-byte QOB
        // file make it 419 long.
        if (file.size() < patch.offset + patch.bytes.size())
            file.resize(patch.offset + patch.bytes.size());
        file.replace(patch.offset, patch.bytes.size(), patch.bytes);
    }
    return file;
}

// A case names one problem that must turn up. Some damage breaks a second rule too, so further
// problems are allowed, and the same patch can appear twice: setting the set of face 1 (at 417) to
// 0 is reported at 417, as set 0 does not list the face, and at 465, as set 1 still does.
TEST(ModelInspector, SingleCorruptionsAreReportedAtTheirOffset) {
    // The "cannot fit" cases weigh a count against the bytes left: 0xFFFFFFFF positions x 12 =
    // 51539607540, more than 32 bits hold; 100 faces x 28 = 2800; 4 pairs x 36 = 144. Two patches
    // are used where one alone would break another rule first. For the unused position, the batch
    // corner (209) and the face entry (397) both change from 2 to 1, so they still agree, and
    // position 2, at 141 + 2 x 12 = 165, has no user.
    const std::vector<Corruption> cases = {
        {"start tag", GoldenQob, {{9, "Mudel"}}, 0, "start tag \"BeginMudel\""},
        {"start tag without NUL", GoldenQob, {{14, "X"}}, 14, "does not end on a NUL"},
        {"start tag with NUL inside",
         GoldenQob,
         {{8, std::string(1, '\0')}},
         8,
         "NUL before the end"},
        {"start tag count past the end", GoldenQob, {{0, U32Bytes(5000)}}, 0, "runs past the end"},
        {"material chunk size off by one",
         GoldenQob,
         {{15, U32Bytes(112)}},
         15,
         "size 112 does not match the 111"},
        {"material chunk code", GoldenQob, {{19, U32Bytes(9)}}, 19, "code 9, expected 8"},
        {"geometry chunk code", GoldenQob, {{155, U32Bytes(8)}}, 155, "code 8, expected 7"},
        {"geometry chunk tag", GoldenQob, {{163, "X"}}, 159, "chunk tag \"XeometryList\""},
        {"material count cannot fit", GoldenQob, {{40, U32Bytes(1000000)}}, 40, "needs at least"},
        {"material body size off by one",
         GoldenQob,
         {{44, U32Bytes(75)}},
         44,
         "does not match the 74"},
        {"material kind", GoldenQob, {{48, U32Bytes(5)}}, 48, "kind 5, expected 2"},
        {"material header in the older form",
         OlderHeaderMaterial,
         {},
         52,
         "version 0, expected 1 (older header"},
        {"material name without NUL", GoldenQob, {{76, "s"}}, 76, "name does not end on a NUL"},
        {"material name count past the end",
         GoldenQob,
         {{68, U32Bytes(0x7FFFFFFF)}},
         68,
         "runs past the end"},
        {"material twoSided byte", GoldenQob, {{150, "\x02"}}, 150, "neither 0 nor 1"},
        {"group body size off by one",
         GoldenQob,
         {{180, U32Bytes(191)}},
         180,
         "191 does not match the 192"},
        {"group kind", GoldenQob, {{184, U32Bytes(9)}}, 184, "kind 9"},
        {"group version", GoldenQob, {{200, U32Bytes(1)}}, 200, "version 1, expected 2"},
        {"position count cannot fit",
         GoldenQob,
         {{212, U32Bytes(0xFFFFFFFF)}},
         212,
         "needs 51539607540 bytes"},
        {"batch count cannot fit", GoldenQob, {{252, U32Bytes(0x10000000)}}, 252, "needs at least"},
        {"batch material not in the list",
         GoldenQob,
         {{256, U32Bytes(1)}},
         256,
         "material 1 is not in"},
        {"batch face count cannot fit", GoldenQob, {{260, U32Bytes(100)}}, 260, "needs 2800 bytes"},
        {"corner position index out of range",
         GoldenQob,
         {{282, U16Bytes(3)}},
         282,
         "position index 3"},
        {"attribute index out of range", GoldenQob, {{290, U16Bytes(3)}}, 290, "attribute index 3"},
        {"pair count cannot fit", GoldenQob, {{292, U32Bytes(4)}}, 292, "needs 144 bytes"},
        {"end tag", GoldenQob, {{415, "X"}}, 404, "end tag \"EndModeX\""},
        {"bytes after the end tag",
         GoldenQob,
         {{417, "\x01\x02"}},
         417,
         "2 bytes after the end tag"},

        {"ROB body size off by one",
         GoldenRob,
         {{73, U32Bytes(363)}},
         73,
         "363 does not match the 362"},
        {"nested QOB record kind", GoldenRob, {{109, U32Bytes(4)}}, 109, "expected 3"},
        {"nested QOB record name",
         GoldenRob,
         {{135, "t"}},
         129,
         "differs from the ROB record name"},
        {"collision vertex count cannot fit",
         GoldenRob,
         {{329, U32Bytes(100)}},
         329,
         "needs 1200 bytes"},
        {"collision plane count",
         GoldenRob,
         {{369, U32Bytes(0)}, {373, "", 16}},
         369,
         "does not match the 1 collision faces"},
        {"rendered face vertex out of range",
         GoldenRob,
         {{395, U16Bytes(3)}},
         395,
         "not below the position count"},
        {"rendered face differs from its batch corners",
         GoldenRob,
         {{395, U16Bytes(2)}, {397, U16Bytes(1)}},
         393,
         "differ from the corners 0 1 2"},
        {"rendered face link past its batch",
         GoldenRob,
         {{399, U16Bytes(1)}},
         399,
         "not below the face count 1"},
        {"batch face linked by no face entry",
         GoldenRob,
         {{399, U16Bytes(0xFFFF)}},
         205,
         "linked by no face entry"},
        {"batch number out of range",
         GoldenRob,
         {{405, U32Bytes(1)}},
         405,
         "not below the batch count 1"},
        {"collision face vertex out of range",
         GoldenRob,
         {{413, U16Bytes(3)}},
         413,
         "not below the collision vertex count 3"},
        {"collision face link", GoldenRob, {{415, U16Bytes(1)}}, 415, "link 1, expected 0"},
        {"face-set index out of range",
         GoldenRob,
         {{417, U32Bytes(2)}},
         417,
         "not below the face-set count 2"},
        {"face missing from its face set",
         GoldenRob,
         {{417, U32Bytes(0)}},
         417,
         "missing from the list"},
        {"face listed in a set it does not name",
         GoldenRob,
         {{417, U32Bytes(0)}},
         465,
         "which names face set 0"},
        {"collision face outside a notrendered set",
         GoldenRob,
         {{457, U32Bytes(0)}},
         421,
         "is not notrendered"},
        {"rendered face in a notrendered set",
         GoldenRob,
         {{438, U32Bytes(4)}},
         405,
         "but has batch number 0"},
        {"unused collision vertex",
         GoldenRob,
         {{413, U16Bytes(1)}},
         357,
         "collision vertex 2 is used by no"},
        {"unused render position",
         GoldenRob,
         {{209, U16Bytes(1)}, {397, U16Bytes(1)}},
         165,
         "position 2 is used by no rendered face"},
        {"face-set face index out of range",
         GoldenRob,
         {{465, U16Bytes(2)}},
         465,
         "face index 2 is not below"},
        {"face-set count cannot fit", GoldenRob, {{425, U32Bytes(1000)}}, 425, "needs at least"},
        {"face-set name without NUL", GoldenRob, {{437, "E"}}, 437, "does not end on a NUL"},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file();
        const std::string damaged = Apply(file, c.patches);
        // Catches a patch that writes what is already there, which would test nothing. The
        // older-header case has no patches, as its file breaks the rule as built.
        ASSERT_TRUE(c.patches.empty() || damaged != file);
        const InspectionResult result = InspectModel(damaged, true);
        EXPECT_TRUE(HasProblemAt(result, c.offset, c.message))
            << "expected at " << c.offset << ": " << c.message << "\ngot:\n"
            << Describe(result);
        const rapidjson::Document doc = ParseJson(result.json);
        EXPECT_FALSE(doc["valid"].GetBool());
        EXPECT_EQ(doc["problemCount"].GetUint64(), result.problemCount);
        ASSERT_EQ(doc["problems"].Size(), result.problems.size());
        for (rapidjson::SizeType i = 0; i < doc["problems"].Size(); ++i) {
            EXPECT_EQ(doc["problems"][i]["offset"].GetUint64(), result.problems[i].offset);
        }
    }
}

TEST(ModelInspector, DamagedFileStillShowsWhatWasRead) {
    std::string file = GoldenRob();
    // The face count ends at 393, so 400 - 393 = 7 bytes remain for 2 x 16 = 32.
    file.resize(400);  // inside face 0
    const InspectionResult result = InspectModel(file, true);
    ASSERT_FALSE(result.Valid());
    EXPECT_TRUE(HasProblemAt(result, 389, "face count 2 needs 32 bytes, only 7 remain"))
        << Describe(result);
    EXPECT_EQ(result.kind, InspectedKind::Rob);
    const rapidjson::Document doc = ParseJson(result.json);
    EXPECT_FALSE(doc["valid"].GetBool());
    const auto& rob = doc["chunks"][1]["groups"][0];
    EXPECT_EQ(rob["qob"]["positionCount"].GetUint(), 3u);
    EXPECT_EQ(rob["collisionVertexCount"].GetUint(), 3u);
    EXPECT_EQ(rob["faceCount"].GetUint(), 2u);
    // Reading did not get past the geometry chunk, so the report has no end tag at all rather than
    // an empty one.
    EXPECT_FALSE(doc.HasMember("endTag"));
}

TEST(ModelInspector, Kind4RecordsAreToldApartByTheirBody) {
    // A level-map group (kind 4) is written with kind 4 in both forms.
    const InspectionResult qob = InspectModel(Apply(GoldenQob(), {{184, U32Bytes(4)}}), false);
    EXPECT_TRUE(qob.Valid()) << Describe(qob);
    EXPECT_EQ(qob.kind, InspectedKind::Qob);

    // The kind stands twice in a ROB file, in the outer header at 77 and in the nested one at 109,
    // and both have to change together.
    const InspectionResult rob =
        InspectModel(Apply(GoldenRob(), {{77, U32Bytes(4)}, {109, U32Bytes(4)}}), false);
    EXPECT_TRUE(rob.Valid()) << Describe(rob);
    EXPECT_EQ(rob.kind, InspectedKind::Rob);

    // An outer 35 goes with a nested 3, as in GoldenRob(); an outer 4 needs a nested 4.
    const InspectionResult mismatched =
        InspectModel(Apply(GoldenRob(), {{77, U32Bytes(4)}}), false);
    EXPECT_TRUE(HasProblemAt(mismatched, 109, "kind 3 in a ROB record of kind 4"))
        << Describe(mismatched);
}

// A geometry list holding the box's QOB record and then its ROB record.
std::string MixedForms() {
    // The records hold sizes and counts but no file offsets, so they can be cut out of one file
    // and joined in another.
    const std::string qob = GoldenQob().substr(180, 224);
    const std::string rob = GoldenRob().substr(73, 394);
    ByteWriter w;
    w.Text("BeginModel").U32(111).U32(8).Text("MaterialList");
    // The QOB record's batch uses material 0, so the material list comes along: count and record,
    // 4 + 107 bytes.
    w.Raw(GoldenQob().substr(40, 111));
    // The payload is the record count and both records: 4 + 224 + 394 = 622.
    w.U32(static_cast<std::uint32_t>(4 + qob.size() + rob.size())).U32(7).Text("GeometryList");
    w.U32(2).Raw(qob).Raw(rob).Text("EndModel");
    return w.bytes;
}

TEST(ModelInspector, GroupRecordOfTheOtherFormIsReported) {
    const InspectionResult result = InspectModel(MixedForms(), false);
    EXPECT_EQ(result.kind, InspectedKind::Qob);
    ASSERT_EQ(result.problemCount, 1u) << Describe(result);
    // The ROB record follows the QOB one, at 180 + 224 = 404, and the problem sits on its kind,
    // after the 4-byte size.
    EXPECT_TRUE(HasProblemAt(result, 404 + 4, "is a ROB group record in a QOB file"))
        << Describe(result);
}

// A QOB file with one group of `positions` positions, `materials` materials
// and the given batches, with every size computed.
struct BatchSpec {
    std::int32_t material = -1;
    // One entry per face, as position indices. places must have the same length, since the face
    // count is taken from corners.
    std::vector<std::array<std::uint16_t, 3>> corners;
    std::vector<std::array<std::uint16_t, 3>> places;
    std::uint32_t pairs = 3;
};

std::string QobFile(std::uint32_t materials, std::uint32_t positions,
                    const std::vector<BatchSpec>& batches) {
    // The parts go into writers of their own, because a size stands before the data it measures.
    ByteWriter list;
    list.U32(materials);
    for (std::uint32_t m = 0; m < materials; ++m) {
        // The body is 74 bytes whatever the name, as the name belongs to the header: 9 + 12 + 52 +
        // 1.
        list.U32(74).Header(2, 1, "m" + std::to_string(m)).Text("NULL").F32(0).F32(0).I32(0);
        for (int i = 0; i < 13; ++i) list.F32(0);
        list.U8(0);
    }
    ByteWriter body;
    body.U32(positions);
    for (std::uint32_t i = 0; i < positions * 3; ++i) body.F32(static_cast<float>(i));
    body.U32(static_cast<std::uint32_t>(batches.size()));
    for (const BatchSpec& batch : batches) {
        body.I32(batch.material).U32(static_cast<std::uint32_t>(batch.corners.size()));
        for (std::size_t f = 0; f < batch.corners.size(); ++f) body.Floats({0, 0, 1, 0});
        // The corners of all faces come before the attribute indices of all faces; the two are not
        // mixed face by face.
        for (const auto& c : batch.corners) body.U16(c[0]).U16(c[1]).U16(c[2]);
        for (const auto& p : batch.places) body.U16(p[0]).U16(p[1]).U16(p[2]);
        body.U32(batch.pairs);
        // Nine floats a pair: three for the normal, two for the texcoord, four for the colour.
        for (std::uint32_t i = 0; i < batch.pairs * 9; ++i) body.F32(0);
    }
    ByteWriter header;
    header.Header(3, 2, "g");
    ByteWriter geometry;
    // The group's size is the body alone, while the chunk size below takes in the group count, the
    // size field and the header as well.
    geometry.U32(1).U32(static_cast<std::uint32_t>(body.Size())).Raw(header.bytes).Raw(body.bytes);

    ByteWriter w;
    w.Text("BeginModel");
    w.U32(static_cast<std::uint32_t>(list.Size())).U32(8).Text("MaterialList").Raw(list.bytes);
    w.U32(static_cast<std::uint32_t>(geometry.Size()))
        .U32(7)
        .Text("GeometryList")
        .Raw(geometry.bytes);
    w.Text("EndModel");
    return w.bytes;
}

// Within a batch, a position must keep one attribute index from face to face, though two positions
// may share an index. Repeating a position inside one face is accepted by itself.
TEST(ModelInspector, FacesOfABatchGiveEachPositionOnePlace) {
    struct Case {
        const char* name;
        BatchSpec batch;
        bool valid;
    };
    // In the fourth case face 0 puts position 2 at place 2 and face 1 puts it at 3. In the last,
    // face 0 is the repeating face that was accepted alone, with position 0 at places 0 and 1;
    // once face 1 uses position 0 too, at place 1, that is a problem.
    const std::vector<Case> cases = {
        {"shared position, shared place",
         {-1, {{0, 1, 2}, {2, 1, 3}}, {{0, 1, 2}, {2, 1, 3}}, 4},
         true},
        {"two positions sharing one attribute", {-1, {{0, 1, 2}}, {{0, 1, 1}}, 2}, true},
        {"one face repeating a position", {-1, {{0, 0, 1}}, {{0, 1, 2}}, 3}, true},
        {"shared position, two places",
         {-1, {{0, 1, 2}, {2, 1, 3}}, {{0, 1, 2}, {3, 1, 3}}, 4},
         false},
        {"repeating face, then another face",
         {-1, {{0, 0, 1}, {0, 1, 2}}, {{0, 1, 2}, {1, 2, 3}}, 4},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases get four positions, and some leave one or two unused, which a QOB file may do;
        // the ROB table above has a case that reports it.
        const InspectionResult result = InspectModel(QobFile(0, 4, {c.batch}), false);
        EXPECT_EQ(result.Valid(), c.valid) << Describe(result);
        if (!c.valid) {
            ASSERT_EQ(result.problemCount, 1u) << Describe(result);
            EXPECT_NE(result.problems[0].message.find("gives position"), std::string::npos);
        }
    }
}

TEST(ModelInspector, BatchesOfOneMaterialStayTogether) {
    const BatchSpec a{0, {{0, 1, 2}}, {{0, 1, 2}}, 3};
    const BatchSpec b{1, {{0, 1, 2}}, {{0, 1, 2}}, 3};
    const BatchSpec none{-1, {{0, 1, 2}}, {{0, 1, 2}}, 3};
    // Order by material number is not asked for: 1, 0, 0, -1 is accepted, as equal materials are
    // neighbours.
    EXPECT_TRUE(InspectModel(QobFile(2, 3, {b, a, a, none}), false).Valid());
    const InspectionResult split = InspectModel(QobFile(2, 3, {a, b, a}), false);
    ASSERT_EQ(split.problemCount, 1u) << Describe(split);
    EXPECT_NE(split.problems[0].message.find("batch 2 material 0 comes back"), std::string::npos);
}

TEST(ModelInspector, ProblemListIsCappedButCounted) {
    // 500 faces whose corners all name position 9 of 3.
    BatchSpec batch{-1, {}, {}, 3};
    // The corners are reported one by one, 500 x 3 = 1500, and the places 0 1 2 are in range, so
    // nothing else adds to the count.
    batch.corners.assign(500, {9, 9, 9});
    batch.places.assign(500, {0, 1, 2});
    const InspectionResult result = InspectModel(QobFile(0, 3, {batch}), false);
    EXPECT_EQ(result.problemCount, 1500u);
    // The list stops at the limit while the count goes on, in the result and in the JSON alike.
    EXPECT_EQ(result.problems.size(), orvend::kMaxListedProblems);
    const rapidjson::Document doc = ParseJson(result.json);
    EXPECT_EQ(doc["problemCount"].GetUint(), 1500u);
    EXPECT_EQ(doc["problems"].Size(), orvend::kMaxListedProblems);
}

TEST(ModelInspector, JsonStaysValidForAnyFloatOrNameByte) {
    std::string file = GoldenQob();
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    // The new name keeps its four bytes, so the offsets after it hold: 86 and 90 are the two
    // scalars and 146 the shininess. None of these values breaks a format rule, so the file must
    // stay valid.
    file = Apply(file, {{72, "w\xE9od"},
                        {86, ByteWriter().F32(nan).bytes},
                        {90, ByteWriter().F32(-inf).bytes},
                        {146, ByteWriter().F32(1e-45f).bytes}});
    const InspectionResult result = InspectModel(file, false);
    EXPECT_TRUE(result.Valid()) << Describe(result);
    const rapidjson::Document doc = ParseJson(result.json);
    const auto& wood = doc["chunks"][0]["materials"][0];
    // The single byte E9 is not valid UTF-8 here; the report writes it as the two bytes C3 A9.
    EXPECT_STREQ(wood["header"]["name"].GetString(), "w\xC3\xA9od");
    // JSON has no number for NaN or infinity, so these come as strings.
    EXPECT_STREQ(wood["scalarProperty3"].GetString(), "NaN");
    EXPECT_STREQ(wood["scalarProperty2"].GetString(), "-Infinity");
    // 1e-45f is the smallest positive float, which printing with a fixed number of decimals would
    // turn into 0.
    EXPECT_EQ(F(wood["shininess"]), 1e-45f);
    // Floats print as the shortest text that reads back as the same float.
    EXPECT_NE(result.json.find("\"ambient\": [0.2, 0.3, 0.4, 1]"), std::string::npos)
        << result.json;
}

TEST(InspectCommand, ExitCodeSaysWhetherTheFileIsValid) {
    using testing_support::RunOrvend;
    using testing_support::TempDir;
    using testing_support::WriteFile;
    TempDir dir;
    WriteFile(dir.File("box.rob"), GoldenRob());
    WriteFile(dir.File("cut.rob"), GoldenRob().substr(0, 300));

    const auto valid = RunOrvend({"inspect", "box.rob", "--full"}, dir.Path());
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    EXPECT_EQ(valid.err, "");
    rapidjson::Document doc = ParseJson(valid.out);
    EXPECT_STREQ(doc["kind"].GetString(), "rob");
    EXPECT_TRUE(doc["chunks"][1]["groups"][0].HasMember("faces"));

    const auto invalid = RunOrvend({"inspect", "cut.rob"}, dir.Path());
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_NE(invalid.err.find("cut.rob"), std::string::npos) << invalid.err;
    // An invalid file still gets its report on the output, unlike one that cannot be read.
    doc = ParseJson(invalid.out);
    EXPECT_FALSE(doc["valid"].GetBool());

    // "." is a directory: it exists but cannot be read as a file, and it must fail the same way as
    // a missing one.
    for (const char* unreadable : {"missing.rob", "."}) {
        const auto failed = RunOrvend({"inspect", unreadable}, dir.Path());
        EXPECT_EQ(failed.exitCode, 1) << unreadable;
        EXPECT_EQ(failed.out, "") << unreadable;
        EXPECT_NE(failed.err.find(std::string("cannot read ") + unreadable), std::string::npos)
            << failed.err;
    }
}

}  // namespace
