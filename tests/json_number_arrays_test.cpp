// The mesh arrays read ahead of the document parser against the plain read.
// A key written with an escape ("vert\u0069ces") is the same key to the
// parser but is never read ahead, so each case is read both ways; the plain
// key is padded in front by the escape's five bytes, and the arrays start on
// a line of their own, so that line and column of any fault agree too.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"
#include "scenereaders/json_number_arrays.h"
#include "scenereaders/scenereaders.h"

namespace {

using scenereaders::MemoryScene;

// The raw JSON text of a mesh's four arrays, pasted into the document as it stands, so a case can
// hold malformed text as easily as valid text. An empty string leaves the key out altogether; an
// array without elements has to be written as "[]".
struct MeshText {
    std::string vertices;
    std::string faces;
    std::string textureVertices;
    std::string textureFaces;
};

// The escaped spelling of each key and the plain one padded to its length.
std::string KeyOf(const char* plain, const char* escaped, bool readAhead) {
    return readAhead ? std::string("     \"") + plain + "\":\n"
                     : std::string("\"") + escaped + "\":\n";
}

// Builds a document whose root has one child, "M", carrying the mesh. The extra text goes in after
// the children array closes and before the root does, so it adds members to the root node and must
// bring its own leading comma.
std::string SceneText(const MeshText& m, bool readAhead, const std::string& extra = std::string()) {
    std::string text =
        R"({"format": "orvend-scene", "version": 1, "root": {"children": [{"name": "M", )"
        R"("object": {"type": "mesh")";
    const struct {
        const std::string* value;
        const char* plain;
        const char* escaped;
    } fields[] = {{&m.vertices, "vertices", "vert\\u0069ces"},
                  {&m.faces, "faces", "f\\u0061ces"},
                  {&m.textureVertices, "textureVertices", "textureVert\\u0069ces"},
                  {&m.textureFaces, "textureFaces", "textureF\\u0061ces"}};
    for (const auto& field : fields) {
        if (!field.value->empty()) {
            // The comma comes first because "type": "mesh" always stands before these members;
            // whichever arrays are left out, the object stays well formed.
            text += ",\n" + KeyOf(field.plain, field.escaped, readAhead) + *field.value;
        }
    }
    return text + "}}]" + extra + "}}";
}

// Compares bits, not values: == would call 0 and -0 equal and let a lost sign pass.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The size checks are ASSERTs so that a mismatch leaves this function before a loop indexes past
// the shorter array. They end only this helper; the calling test goes on, with the failure
// recorded.
void ExpectSameMesh(const host::RenderMesh& a, const host::RenderMesh& b) {
    // Vertices and texture vertices are both lists of points, so one loop checks the two pairs.
    const std::vector<host::Point3>* points[2][2] = {{&a.vertices, &b.vertices},
                                                     {&a.textureVertices, &b.textureVertices}};
    for (const auto& pair : points) {
        ASSERT_EQ(pair[0]->size(), pair[1]->size());
        for (std::size_t i = 0; i < pair[0]->size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(SameBits((*pair[0])[i][k], (*pair[1])[i][k]))
                    << "point " << i << "." << k << ": " << (*pair[0])[i][k] << " vs "
                    << (*pair[1])[i][k];
            }
        }
    }
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (std::size_t i = 0; i < a.faces.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a.faces[i].v[k], b.faces[i].v[k]);
        }
        EXPECT_EQ(a.faces[i].smoothingGroups, b.faces[i].smoothingGroups);
        EXPECT_EQ(a.faces[i].flags, b.faces[i].flags);
    }
    ASSERT_EQ(a.textureFaces.size(), b.textureFaces.size());
    for (std::size_t i = 0; i < a.textureFaces.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a.textureFaces[i].t[k], b.textureFaces[i].t[k]);
        }
    }
}

// Both reads give the same meshes, or the same error; returns the error.
std::string ExpectSameRead(const MeshText& m, const std::string& extra = std::string()) {
    // A start value that is no real message shows whether the parser sets the error at all.
    // Callers that expect success compare the returned text with "", which "untouched" would fail.
    std::string fastError = "untouched";
    std::string plainError = "untouched";
    const auto fast = scenereaders::ParseJsonScene(SceneText(m, true, extra), "t.json", fastError);
    const auto plain =
        scenereaders::ParseJsonScene(SceneText(m, false, extra), "t.json", plainError);
    EXPECT_EQ(fastError, plainError);
    // Two failures count as agreement, provided that the messages match, so texts the parser
    // refuses are valid cases too.
    EXPECT_EQ(fast == nullptr, plain == nullptr);
    if (fast && plain) {
        EXPECT_EQ(fast->Objects().size(), plain->Objects().size());
        // ASSERT cannot be used in a function that returns a value, so the loop is bounded by both
        // sizes and stays in range when the count check above it has failed.
        for (std::size_t i = 0; i < fast->Objects().size() && i < plain->Objects().size(); ++i) {
            ExpectSameMesh(fast->Objects()[i]->mesh, plain->Objects()[i]->mesh);
        }
    }
    return fastError;
}

// Numbers at the edges of the conversion: signs, the float limits and the
// halfway points past them, the exact-product range (2^53, 10^22) and just
// past it, long and tiny texts, and texts that the parser refuses.
TEST(JsonNumberArraysTest, PointNumbersReadAsThePlainRead) {
    // No expected values are listed; the plain read is the reference. The pair ending in 447 and
    // 448 lies around the midpoint between the largest float and 2^128: the first rounds down to
    // the largest float, the second is the exact tie. As doubles the two are equal, so a
    // conversion that goes through double cannot tell them apart. Likewise 7e-46 is just under
    // half the smallest float above zero, and 9007199254740993 has no exact double.
    const char* const numbers[] = {
        "0",
        "-0",
        "0.0",
        "-0.0",
        "1",
        "-1",
        "0.1",
        "-0.5",
        "1e0",
        "1E+5",
        "1e05",
        "2.5e-3",
        "1e-45",
        "1.4e-45",
        "7e-46",
        "1e-300",
        "1e-99",
        "3.4028234663852886e38",
        "3.4028235e38",
        "340282356779733661637539395458142568447",
        "340282356779733661637539395458142568448",
        "3.40282357e38",
        "-3.40282357e38",
        "3.5e38",
        "1e39",
        "-1e39",
        "1e99",
        "1.7976931348623157e308",
        "1e309",
        "0e400",
        "1e400",
        "9007199254740992",
        "9007199254740993",
        "9007199254740993.0",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "123456789012345678901234",
        "0.30000000000000004",
        "1e22",
        "1e23",
        "4.35e-22",
        "1.0000000000000000000000000001",
        "0.000000000000000000000000000000000000000000001",
        "00",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "NaN",
        "Infinity",
        "1x",
        "0x10",
        "\"1\"",
        "null",
        "[]",
        "true",
    };
    for (const char* n : numbers) {
        SCOPED_TRACE(n);
        // The number stands once as x, once as y and once as z, so it is read at each position in
        // a point and is followed by a comma as well as by a bracket.
        const std::string v =
            std::string("[[") + n + ", 0, 0], [1, " + n + ", 2], [0,0," + n + "]]";
        ExpectSameRead({v, "[[0, 1, 2]]", "", ""});
        // The same text again as texture vertices, with sound vertices in front, so that a fault
        // is met in the second point array and not the first.
        ExpectSameRead({"[[0,0,0],[1,0,0],[0,1,0]]", "[[0, 1, 2]]", v, "[[0, 1, 2]]"});
    }
}

// Faces and texture faces: every shape the reader takes, and the faults of
// shape, kind and range in and out of the mesh's counts.
TEST(JsonNumberArraysTest, FacesReadAsThePlainRead) {
    // The cases run against four vertices, so index 3 is the last valid one and 4 is out of range.
    // The fourth number of a face may fill 32 bits, hence 4294967295 and one more; the fifth is
    // kept in the upper 16 bits of the flags, hence 65535 and one more.
    const char* const faces[] = {
        "[[0, 1, 2]]",
        "[[0,1,2,0]]",
        "[[0, 1, 2, 4294967295]]",
        "[[0, 1, 2, 4294967296]]",
        "[[0, 1, 2, 1, 65535]]",
        "[[0, 1, 2, 1, 65536]]",
        "[[0, 1, 2], [2, 1, 0, 3, 7]]",
        "[[0, 1, 3]]",
        "[[0, 1, 2], [0, 1, 4]]",
        "[[0, 1]]",
        "[[0, 1, 2, 3, 4, 5]]",
        "[[0, 1, \"2\"]]",
        "[[0, 1, 2.0]]",
        "[[0, 1, 2e0]]",
        "[[0, 1, -0]]",
        "[[0, 1, -1]]",
        "[[0, 1, 02]]",
        "[[0, 1, 2.5]]",
        "[[0, 1, 99999999999]]",
        "[[0, 1, 2, -1]]",
        "[[0, 1, 2, 1.5]]",
        "[]",
        "[ ]",
        "[[ 0 ,1 , 2 ] ]",
        "[[0, 1, 2],]",
        "[[0, 1, 2]",
        "[[0, 1, 2] [0, 1, 2]]",
        "[0, 1, 2]",
        "[[0, 1, 2], null]",
        "{}",
        "\"faces\"",
    };
    // Texture faces have three indices and nothing after them. Each text is paired with a single
    // face, so "[]" and the list of two also differ from the mesh in count.
    const char* const textureFaces[] = {
        "[[0, 1, 2]]",
        "[[2, 1, 0]]",
        "[[0, 1, 3]]",
        "[[0, 1]]",
        "[[0, 1, 2, 3]]",
        "[]",
        "[[0, 1, 2], [0, 1, 2]]",
        "[[0, 1, 2.0]]",
        "[[0,1,-0]]",
    };
    const std::string vertices = "[[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]]";
    for (const char* f : faces) {
        SCOPED_TRACE(f);
        ExpectSameRead({vertices, f, "", ""});
        ExpectSameRead({vertices, f, vertices, "[[0, 1, 2]]"});
    }
    for (const char* t : textureFaces) {
        SCOPED_TRACE(t);
        ExpectSameRead({vertices, "[[0, 1, 2]]", vertices, t});
        // With three texture vertices instead of four, the index 3 in "[[0, 1, 3]]" moves from the
        // last valid one to out of range.
        ExpectSameRead({vertices, "[[0, 1, 2]]", "[[0,0,0],[1,0,0],[0,1,0]]", t});
    }
}

// Mesh keys where no mesh is read: the arrays must not be taken for one.
TEST(JsonNumberArraysTest, MeshKeysOutsideMeshesGiveThePlainErrors) {
    const std::string array = "[[0, 1, 2]]";
    // Each text pairs by position with the message in errors. The fifth holds a key and an array
    // inside a string value, which a search that ignored string boundaries would take for the real
    // thing.
    const std::string texts[] = {
        R"({"format": "orvend-scene", "version": 1, "materials": {"vertices": [[0, 1, 2]]}, "root": {}})",
        R"({"format": "orvend-scene", "version": 1, "faces": [[0, 1, 2]], "root": {}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"faces": [[0, 1, 2]]}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "helper", "faces": [[0, 1, 2]]}}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"name": "\"faces\": [[0, 1, 2]]"}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "mesh", "faces": [[0, 1, 2]], "faces": [[0, 1, 2]]}}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "mesh", "vertices": [[0, 0, 0]], "vertices": [[1, 1, 1]]}}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "mesh", "vertices": [[0, 0, 0]]})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "mesh", "textureVertices": [[0, 0, 0]]}}})",
        R"({"format": "orvend-scene", "version": 1, "root": {"object": {"type": "other", "classId": [1, 2], "vertices": [[0, 0, 0]]}}})",
    };
    // An empty entry means that the text must parse. The column in the eighth holds only if a
    // taken array keeps its length: that text has 101 characters, so 102 is the place just past
    // its end.
    const std::string errors[] = {
        "t.json: materials.vertices: expected an object, found an array",
        "t.json: (top level): unknown key \"faces\"",
        "t.json: root: unknown key \"faces\"",
        "t.json: root.object: unknown key \"faces\" for objects of type \"helper\"",
        "",
        "t.json: root.object: duplicate key \"faces\"",
        "t.json: root.object: duplicate key \"vertices\"",
        "t.json: line 1, column 102: expected ',' or '}' after an object member",
        "t.json: root.object: missing required key \"textureFaces\" (the mesh has texture vertices)",
        "t.json: root.object: unknown key \"vertices\" for objects of type \"other\" without \"triMesh\": true",
    };
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        std::string error = "untouched";
        const auto scene = scenereaders::ParseJsonScene(texts[i], "t.json", error);
        EXPECT_EQ(error, errors[i]);
        // A scene must come back exactly when no error is expected, so a message together with a
        // scene fails as well.
        EXPECT_EQ(scene == nullptr, !errors[i].empty());
    }
    // A mesh in a node further on is read as usual.
    ExpectSameRead({"[[0,0,0],[1,0,0],[0,1,0]]", "[[0, 1, 2]]", "", ""},
                   R"(, "faces": [[0, 1, 2]])");
}

// The terrain's kind of text, with numbers in shortest, fixed and
// seventeen-digit forms, and random faces, both ways.
TEST(JsonNumberArraysTest, SeededMeshesReadAsThePlainRead) {
    // The fixed seed repeats the same meshes on every run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    std::uniform_int_distribution<std::uint32_t> bits;
    const char* const formats[] = {"%.9g", "%.17g", "%.6f", "%g", "%.3e"};
    // The meshes grow from 50 vertices and 50 faces to 240 of each.
    for (int round = 0; round < 20; ++round) {
        const int count = 50 + round * 10;
        MeshText m;
        m.vertices = "[";
        // Counts coordinates, not points: every third one opens a new point.
        for (int i = 0; i < count * 3; ++i) {
            float value = coordinate(random);
            if (i % 17 == 5) {
                // Clearing bit 23, the lowest exponent bit, keeps the exponent field at 254 or
                // less, and infinity and NaN need 255. What remains covers both signs, tiny values
                // and values near the float limit. Even those fit the buffer with %.6f: a sign, 39
                // digits, the point and six decimals make 47 characters.
                const std::uint32_t b = bits(random) & 0xFF7FFFFFu;  // no infinity or NaN
                std::memcpy(&value, &b, sizeof value);
            }
            char text[64];
            // Adding the round shifts which format each coordinate gets, so the forms do not stay
            // tied to the same places from mesh to mesh.
            std::snprintf(text, sizeof text, formats[(i + round) % 5], static_cast<double>(value));
            // Six values a to f give "[[a,b,c],\n[d,e,f": the outer bracket was written before the
            // loop, and the last point and the list are closed after it.
            m.vertices += (i % 3 == 0 ? (i == 0 ? "[" : "],\n[") : ",") + std::string(text);
        }
        m.vertices += "]]";
        m.faces = "[";
        m.textureFaces = "[";
        for (int f = 0; f < count; ++f) {
            // The remainder keeps each index below the vertex count, so the faces are valid; a
            // face may still name one vertex twice.
            const std::uint32_t v[3] = {bits(random) % static_cast<std::uint32_t>(count),
                                        bits(random) % static_cast<std::uint32_t>(count),
                                        bits(random) % static_cast<std::uint32_t>(count)};
            char text[96];
            // The smoothing groups take any 32-bit value, while the flags are cut to the 16 bits
            // that the reader accepts.
            std::snprintf(text, sizeof text,
                          "%s[%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 "]",
                          f ? "," : "", v[0], v[1], v[2], bits(random), bits(random) % 65536u);
            m.faces += text;
            // One texture face for each face, with the corners reversed so that a mix-up of the
            // two lists shows.
            std::snprintf(text, sizeof text, "%s[%" PRIu32 ",%" PRIu32 ",%" PRIu32 "]",
                          f ? ",\n" : "", v[2], v[1], v[0]);
            m.textureFaces += text;
        }
        m.faces += "]";
        m.textureFaces += "]";
        // The same text serves as texture vertices, so indices below the count are in range there
        // too.
        m.textureVertices = m.vertices;
        // Agreement is not enough here: two reads that failed alike would pass, so the error must
        // be empty as well.
        EXPECT_EQ(ExpectSameRead(m), "");
    }
}

// Arrays big enough to be read on threads of their own, one behind the
// other, against the plain read: whole, with a number past the float range
// late in one, and with a face past the vertices.
TEST(JsonNumberArraysTest, BigArraysReadAsThePlainRead) {
    constexpr int kCount = 24000;  // some 600 KB of vertices
    MeshText m;
    for (int i = 0; i < kCount; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "%s[%d.25,%d,-%d.0625]", i ? ",\n" : "[", i, i % 97,
                      i % 31);
        m.vertices += text;
        std::snprintf(text, sizeof text, "%s[%d,%d,%d,2]", i ? "," : "[", i, (i + 1) % kCount,
                      (i + 2) % kCount);
        m.faces += text;
        std::snprintf(text, sizeof text, "%s[%d,%d,%d]", i ? "," : "[", (i + 2) % kCount, i,
                      (i + 1) % kCount);
        m.textureFaces += text;
    }
    m.vertices += "]";
    m.faces += "]";
    m.textureFaces += "]";
    m.textureVertices = m.vertices;
    ASSERT_GT(m.vertices.size(), scenereaders::json::ArraysAhead::kBytes);
    EXPECT_EQ(ExpectSameRead(m), "");

    MeshText tooBig = m;
    const std::size_t last = tooBig.textureVertices.rfind('[');
    tooBig.textureVertices.replace(last, std::string::npos, "[1e39, 0, 0]]");
    EXPECT_NE(ExpectSameRead(tooBig).find("textureVertices"), std::string::npos);

    MeshText pastTheEnd = m;
    const std::size_t lastFace = pastTheEnd.faces.rfind('[');
    pastTheEnd.faces.replace(lastFace, std::string::npos, "[0, 1, 24000, 2]]");
    EXPECT_NE(ExpectSameRead(pastTheEnd).find("faces"), std::string::npos);
}

// An array is read from just behind its key, with its offset and its end;
// one that is not in the plain form, or runs past the end given, is not read.
TEST(JsonNumberArraysTest, ArraysReadFromBehindTheirKeys) {
    using scenereaders::json::ArrayShape;
    using scenereaders::json::NumberArray;
    using scenereaders::json::ReadNumberArray;
    const std::string text =
        R"({"vertices": [[1, 2.5, -0]], "faces" :[[0, 1, 2, 3, 4]], "textureVertices":[ ],)"
        R"( "textureFaces": [[0, 1]], "faces": [[0, 1, 2.0]], "vertices": [[1, 2, 3]]})";
    const char* begin = text.data();
    const char* end = begin + text.size();
    NumberArray a;
    const char* stop =
        ReadNumberArray(ArrayShape::kPoints, begin, begin + text.find(": [[1, 2.5"), end, a);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(std::string(stop, 2), ", ");
    EXPECT_EQ(a.offset, text.find("[[1,"));
    ASSERT_EQ(a.points.size(), 1u);
    EXPECT_EQ(a.points[0].y, 2.5f);
    EXPECT_TRUE(std::signbit(a.points[0].z));
    stop = ReadNumberArray(ArrayShape::kFaces, begin, begin + text.find(" :[[0"), end, a);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(a.offset, text.find("[[0, 1, 2, 3"));
    ASSERT_EQ(a.faces.size(), 1u);
    EXPECT_EQ(a.faces[0].smoothingGroups, 3u);
    EXPECT_EQ(a.faces[0].flags, 4u << 16);
    EXPECT_EQ(a.indexLimit, 3u);
    stop = ReadNumberArray(ArrayShape::kPoints, begin, begin + text.find(":[ ]"), end, a);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(a.offset, text.find("[ ]"));
    EXPECT_TRUE(a.points.empty());
    // Two corners, and a corner that is not a whole number: left alone.
    EXPECT_EQ(
        ReadNumberArray(ArrayShape::kTextureFaces, begin, begin + text.find(": [[0, 1]]"), end, a),
        nullptr);
    EXPECT_EQ(
        ReadNumberArray(ArrayShape::kFaces, begin, begin + text.find(": [[0, 1, 2.0"), end, a),
        nullptr);
    // Cut short by the end given.
    const char* last = begin + text.find(": [[1, 2, 3]]");
    EXPECT_EQ(ReadNumberArray(ArrayShape::kPoints, begin, last, end - 3, a), nullptr);
    EXPECT_NE(ReadNumberArray(ArrayShape::kPoints, begin, last, end - 1, a), nullptr);
}

}  // namespace
