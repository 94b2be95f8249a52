// The QOB and ROB group records: the byte layout, the size fields, the
// render/collision split of ROB records, and the problems reported for
// groups that 16-bit indices cannot describe.
// One file, as the layout, split and limit cases share the byte readers above
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"
#include "modelfile/modelfile.h"
#include "options/options.h"
#include "modeltools/model_inspector.h"
#include "support/support.h"
#include "test_context.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using geometry::RecordContext;
using geometry::VertexAttribute;
using host::Point3;

// --- Building groups ------------------------------------------------------------

void AddPosition(GeometryGroup& group, const Point3& p) {
    // Asking GetAt for the index equal to Count() is how these helpers append: the array grows by
    // one and the new element is returned by reference.
    group.vertices.GetAt(group.vertices.Count()) = p;
    for (int k = 0; k < 3; ++k) {
        // The position goes straight into the array, so the bounds have to be widened here by
        // hand, one axis at a time, or they would not cover it.
        group.boundsMin[k] = std::min(group.boundsMin[k], p[k]);
        group.boundsMax[k] = std::max(group.boundsMax[k], p[k]);
    }
}

// Appends an attribute but does not list it on a face; AddFace refers to it by its index, which is
// the order of the calls counted from 0. The caller picks attribute numbers apart from vertex
// numbers, which lets a test give one position several attributes.
void AddAttribute(GeometryGroup& group, const Point3& normal, std::array<float, 3> uvw,
                  std::array<float, 3> colour) {
    VertexAttribute& a = group.attributes.GetAt(group.attributes.Count());
    a.normal = normal;
    for (int k = 0; k < 3; ++k) {
        a.uvw[k] = uvw[static_cast<std::size_t>(k)];
    }
    // The attribute keeps an index into the group's colour table, not the colour itself. The
    // reference a stays good across this call because the lookup works on colours, not on the
    // attributes array.
    a.colour = group.colours.IndexOf(colour);
}

// A face listed in face set `set`, which must exist.
void AddFace(GeometryGroup& group, std::array<int, 3> vertex, std::array<int, 3> attribute,
             int set = 0, Point3 normal = {0.0f, 0.0f, 1.0f}, std::int32_t material = -1) {
    // The index is taken before GetAt(f) adds the face. Afterwards Count() is already f + 1, and
    // the face set would list the wrong face.
    const int f = group.faces.Count();
    GroupFace& face = group.faces.GetAt(f);
    for (int c = 0; c < 3; ++c) {
        face.vertex[c] = vertex[static_cast<std::size_t>(c)];
        face.attribute[c] = attribute[static_cast<std::size_t>(c)];
    }
    face.normal = normal;
    face.faceSet = set;
    face.material = material;
    // Membership is held twice, as the set number in the face and as the face index in the set's
    // list. Both are written here so that they agree.
    geometry::GrowArray<std::int32_t>& list = group.faceSets[set].faces;
    list.GetAt(list.Count()) = f;
}

// --- Reading records back ---------------------------------------------------------

class Reader {
public:
    // The reader owns its bytes, so a test may pass the temporary returned by WriteQob or
    // WriteRob. The reads go forward only, and each one moves at_ past what it took.
    explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}

    // Puts the value together low byte first, whatever the byte order of the machine running the
    // test: C0 00 00 00 reads as 192.
    std::uint32_t U32() {
        const std::uint8_t* b = Take(4);
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::uint16_t U16() {
        const std::uint8_t* b = Take(2);
        // Both bytes are promoted to int before the shift, so the result is at most 65535 and the
        // cast back loses nothing.
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    float F32() {
        const std::uint32_t bits = U32();
        float value;
        // Copies the bit pattern into the float, which avoids reading an integer through a float
        // pointer. A stored float thus comes back bit for bit and can be compared exactly.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    Point3 P3() {
        const float x = F32();
        const float y = F32();
        return {x, y, F32()};
    }
    // Reads four floats in file order, a normal and its distance. ReadQob also uses it for
    // colours, which are stored as four floats too.
    std::array<float, 4> Plane() {
        const Point3 n = P3();
        return {n.x, n.y, n.z, F32()};
    }
    // The stored count includes the closing NUL, so "Box" is written with count 4 and comes back
    // as three characters. A count of 0 is therefore an error and not an empty string, which has
    // count 1.
    std::string Str() {
        const std::uint32_t count = U32();
        const char* text = reinterpret_cast<const char*>(Take(count));
        // The zero test has to come first: with a count of 0, count - 1 would wrap round to a huge
        // index.
        if (count == 0 || text[count - 1] != '\0') {
            throw std::runtime_error("string without its NUL");
        }
        return std::string(text, count - 1);
    }
    std::size_t At() const { return at_; }

private:
    const std::uint8_t* Take(std::size_t n) {
        // at_ does not pass the size of the buffer, because it moves only after this check. The
        // subtraction therefore cannot wrap, and a record that ends early throws instead of being
        // read past its end.
        if (n > bytes_.size() - at_) {
            throw std::runtime_error("record cut short at " + std::to_string(at_));
        }
        const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + at_;
        // The returned pointer stays good after the step forward, since bytes_ is not changed once
        // the reader is built.
        at_ += n;
        return p;
    }

    std::string bytes_;
    std::size_t at_ = 0;
};

// The fields after the size field, in file order. The two strings make the length vary: for "Box"
// it is 4 + 12 + 4 + 8 = 28 bytes, with "Version" taking 4 for its count and 8 for its text and
// NUL.
struct Header {
    std::int32_t kind = 0;
    std::string marker;
    std::int32_t version = 0;
    std::string name;
};

// Reads without judging the values. The same header opens both the ROB record and the QOB record
// nested in it, so ReadQob and ReadRob share this.
Header ReadHeader(Reader& in) {
    Header h;
    h.kind = in.I32();
    h.marker = in.Str();
    h.version = in.I32();
    h.name = in.Str();
    return h;
}

using Triple = std::array<std::uint16_t, 3>;

// One render batch, held as two families of parallel arrays. planes, corners and attributeIndices
// have one entry a face; normals, texcoords and colours have one entry a pair of position and
// attribute.
struct BatchBlock {
    std::uint32_t material = 0;
    std::vector<std::array<float, 4>> planes;
    // Corners index the positions of the record, while attributeIndices index the pair arrays of
    // this batch alone, so they start again from 0 in each batch.
    std::vector<Triple> corners;
    std::vector<Triple> attributeIndices;
    std::vector<Point3> normals;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<std::array<float, 4>> colours;
};

// bodySize is the value read from the file. bodyStart and end are offsets noted by the reader,
// kept so that a test can check the stored size against the real extent.
struct QobRecord {
    std::uint32_t bodySize = 0;
    Header header;
    std::size_t bodyStart = 0;
    std::size_t end = 0;
    std::vector<Point3> positions;
    std::vector<BatchBlock> batches;
};

// Reads the sections in the order they are stored, since the format has counts but no offsets: a
// section can be found only by reading all those before it. ReadRob calls this in mid-stream, so
// it has to stop exactly at the end of the record.
QobRecord ReadQob(Reader& in) {
    QobRecord r;
    r.bodySize = in.U32();
    r.header = ReadHeader(in);
    // The body starts after the header, and the size field counts from here. Neither the size
    // field nor the header is part of bodySize.
    r.bodyStart = in.At();
    r.positions.resize(in.U32());
    for (Point3& p : r.positions) {
        p = in.P3();
    }
    r.batches.resize(in.U32());
    for (BatchBlock& b : r.batches) {
        b.material = in.U32();
        const std::uint32_t faces = in.U32();
        // The single face count governs three sections stored one after the other, first all
        // planes, then all corners, then all attribute indices. They are not interleaved by face,
        // hence three loops.
        for (std::uint32_t f = 0; f < faces; ++f) {
            b.planes.push_back(in.Plane());
        }
        for (std::uint32_t f = 0; f < faces; ++f) {
            // The order of the reads matters. Braced initialisers are evaluated from left to
            // right, which plain function arguments would not promise.
            b.corners.push_back({in.U16(), in.U16(), in.U16()});
        }
        for (std::uint32_t f = 0; f < faces; ++f) {
            b.attributeIndices.push_back({in.U16(), in.U16(), in.U16()});
        }
        // One count again serves three sections: normals, then texture coordinates, then colours.
        // It may differ from the face count times three, because faces share pairs.
        const std::uint32_t pairs = in.U32();
        for (std::uint32_t k = 0; k < pairs; ++k) {
            b.normals.push_back(in.P3());
        }
        for (std::uint32_t k = 0; k < pairs; ++k) {
            const float u = in.F32();
            b.texcoords.push_back({u, in.F32()});
        }
        for (std::uint32_t k = 0; k < pairs; ++k) {
            b.colours.push_back(in.Plane());
        }
    }
    r.end = in.At();
    return r;
}

// One row of the ROB face table, 16 bytes in the file. For a rendered face, vertex indexes the
// nested QOB positions and link is its place within the batch. For a collision face, vertex
// indexes the collision vertices, link is its plane and batchNumber is -1.
struct FaceEntry {
    Triple vertex{};
    std::uint16_t link = 0;
    std::int32_t faceSet = 0;
    std::int32_t batchNumber = 0;

    // Lets EXPECT_EQ compare a whole face table at once.
    bool operator==(const FaceEntry& o) const {
        return vertex == o.vertex && link == o.link && faceSet == o.faceSet &&
               batchNumber == o.batchNumber;
    }
};

// Found by GoogleTest when it prints a mismatch, so a failed table shows its fields by name
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const FaceEntry& e) {
    return out << "(" << e.vertex[0] << " " << e.vertex[1] << " " << e.vertex[2] << " link "
               << e.link << " set " << e.faceSet << " batch " << e.batchNumber << ")";
}

// The faces of a set are 16-bit indices into the face table of the same ROB record, which is one
// reason for the limit on faces there.
struct FaceSetEntry {
    std::string name;
    std::uint32_t flags = 0;
    std::vector<std::uint16_t> faces;
};

// Holds a complete QOB record with its own size field and header, followed by the collision
// geometry and the tables that tie both together.
struct RobRecord {
    std::uint32_t bodySize = 0;
    Header header;
    std::size_t bodyStart = 0;
    std::size_t end = 0;
    QobRecord qob;
    std::vector<Point3> collisionVertices;
    std::vector<std::array<float, 4>> collisionPlanes;
    std::vector<FaceEntry> faces;
    std::vector<FaceSetEntry> faceSets;
};

// The nested QOB record begins right at bodyStart. Reading goes on from where ReadQob stops, so a
// wrong length inside it would upset all sections that follow.
RobRecord ReadRob(Reader& in) {
    RobRecord r;
    r.bodySize = in.U32();
    r.header = ReadHeader(in);
    r.bodyStart = in.At();
    r.qob = ReadQob(in);
    r.collisionVertices.resize(in.U32());
    for (Point3& p : r.collisionVertices) {
        p = in.P3();
    }
    r.collisionPlanes.resize(in.U32());
    for (auto& plane : r.collisionPlanes) {
        plane = in.Plane();
    }
    r.faces.resize(in.U32());
    for (FaceEntry& e : r.faces) {
        e.vertex = {in.U16(), in.U16(), in.U16()};
        e.link = in.U16();
        e.faceSet = in.I32();
        e.batchNumber = in.I32();
    }
    r.faceSets.resize(in.U32());
    for (FaceSetEntry& s : r.faceSets) {
        s.name = in.Str();
        s.flags = in.U32();
        s.faces.resize(in.U32());
        for (std::uint16_t& f : s.faces) {
            f = in.U16();
        }
    }
    r.end = in.At();
    return r;
}

// The group is not const because writing changes it: the faces receive their batch numbers. Tests
// look at the group afterwards to check this.
std::string WriteQob(GeometryGroup& group, const RecordContext& context = RecordContext()) {
    std::stringstream out;
    geometry::WriteQobRecord(group, out, context);
    return out.str();
}

// Changes the group further than WriteQob does, as its vertices are cut down to the rendered ones.
// A test that needs both forms has to build the group twice.
std::string WriteRob(GeometryGroup& group, const RecordContext& context = RecordContext()) {
    std::stringstream out;
    geometry::WriteRobRecord(group, out, context);
    return out.str();
}

// --- Byte layout -----------------------------------------------------------------

class ByteBuilder {
public:
    // Spells out the expected bytes low byte first, without using the writer under test. Each
    // method returns the builder so that a record can be written as one chain in file order.
    ByteBuilder& U32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            bytes_.push_back(static_cast<char>((v >> (8 * k)) & 0xFFu));
        }
        return *this;
    }
    ByteBuilder& U16(std::uint16_t v) {
        bytes_.push_back(static_cast<char>(v & 0xFFu));
        bytes_.push_back(static_cast<char>(v >> 8));
        return *this;
    }
    // Takes a list so that a row of points or colours fits on one line. The values are written
    // without a count, which the caller adds with U32 where the format has one.
    ByteBuilder& F32(std::initializer_list<float> values) {
        for (float v : values) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            U32(bits);
        }
        return *this;
    }
    // Counts the NUL as part of the text, matching Reader::Str: "Box" becomes count 4 and four
    // bytes.
    ByteBuilder& Str(const std::string& text) {
        U32(static_cast<std::uint32_t>(text.size() + 1));
        bytes_ += text;
        bytes_.push_back('\0');
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

TEST(GroupRecord, QobRecordOfOneFaceIs224BytesByteForByte) {
    GeometryGroup group("Box");
    group.AddFaceSet("NONE");
    AddPosition(group, {1.0f, 2.0f, 3.0f});
    AddPosition(group, {4.0f, 5.0f, 6.0f});
    AddPosition(group, {7.0f, 8.0f, 10.0f});
    AddAttribute(group, {0.0f, 0.0f, 1.0f}, {0.25f, 0.5f, 9.0f}, {10.0f, 20.0f, 30.0f});
    AddAttribute(group, {0.0f, 1.0f, 0.0f}, {0.75f, 0.125f, 9.0f}, {40.0f, 50.0f, 60.0f});
    AddAttribute(group, {1.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 9.0f}, {70.0f, 80.0f, 90.0f});
    // The attributes are listed as 2, 0, 1 on purpose. With 0, 1, 2 the test could not tell pairs
    // written in corner order from pairs written in attribute order.
    AddFace(group, {0, 1, 2}, {2, 0, 1});

    ByteBuilder expected;
    // The body of 192 bytes is 40 for the positions and their count, 4 for the batch count, 8 for
    // material and face count, 16 for the plane, 12 for both index triples, 4 for the pair count
    // and 108 for the pairs. Size field and header add 4 + 28, giving 224. The material of -1
    // appears as 0xFFFFFFFF.
    expected.U32(192)
        .U32(3)
        .Str("Version")
        .U32(2)
        .Str("Box")
        .U32(3)
        .F32({1, 2, 3, 4, 5, 6, 7, 8, 10})
        .U32(1)
        .U32(0xFFFFFFFFu)
        .U32(1)
        .F32({0, 0, 1, -3})  // d = −(normal · position 0)
        .U16(0)
        .U16(1)
        .U16(2)
        .U16(0)
        .U16(1)
        .U16(2)
        .U32(3)
        .F32({1, 0, 0, 0, 0, 1, 0, 1, 0})         // pairs in corner order: attributes 2, 0, 1
        .F32({1, 2, 0.25f, 0.5f, 0.75f, 0.125f})  // w is not written
        .F32({70, 80, 90, 1, 10, 20, 30, 1, 40, 50, 60, 1});

    const std::string bytes = WriteQob(group);
    EXPECT_EQ(bytes.size(), 224u);
    EXPECT_EQ(bytes, expected.Bytes());
    // The batch number is not in the QOB bytes; it is left in the group as a result of writing.
    EXPECT_EQ(group.faces[0].batchNumber, 0);
}

TEST(GroupRecord, BatchBlocksFollowTheBatchListAndNumberTheirFaces) {
    GeometryGroup group("g");
    group.AddFaceSet("NONE");
    for (int k = 0; k < 5; ++k) {
        AddPosition(group, {static_cast<float>(k), static_cast<float>(k % 2), 0.0f});
        // The normal's z equals the attribute's number, so the normals read back show which
        // attribute each pair carries.
        AddAttribute(group, {0.0f, 0.0f, static_cast<float>(k)}, {0, 0, 0}, {0, 0, 0});
    }
    AddFace(group, {0, 1, 2}, {0, 1, 2}, 0, {0, 0, 1}, 7);
    AddFace(group, {2, 3, 4}, {2, 3, 4}, 0, {0, 0, 1}, 9);
    // Position 3 with attribute 1, which position 1 already carries here.
    AddFace(group, {3, 1, 2}, {1, 1, 2}, 0, {0, 0, 1}, 7);

    Reader in(WriteQob(group));
    const QobRecord qob = ReadQob(in);
    ASSERT_EQ(qob.batches.size(), 2u);
    // The material collected last comes first.
    EXPECT_EQ(qob.batches[0].material, 9u);
    EXPECT_EQ(qob.batches[0].corners, (std::vector<Triple>{{2, 3, 4}}));
    EXPECT_EQ(qob.batches[1].material, 7u);
    // Within a batch the faces keep their order in the group: faces 0 and 2, with face 1 gone to
    // the other batch.
    EXPECT_EQ(qob.batches[1].corners, (std::vector<Triple>{{0, 1, 2}, {3, 1, 2}}));
    // A corner names the first pair carrying its attribute.
    EXPECT_EQ(qob.batches[1].attributeIndices, (std::vector<Triple>{{0, 1, 2}, {1, 1, 2}}));
    // Face 0 adds the pairs (0,0), (1,1) and (2,2), written as position and attribute. Face 2 adds
    // only (3,1), as its other two exist, so there are four pairs. The corner at position 3 still
    // gets index 1 and not 3, because pair 1 is the first with attribute 1.
    EXPECT_EQ(qob.batches[1].normals,
              (std::vector<Point3>{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 1}}));
    // Batch numbers count in file order, not in the order of collecting: material 7 is met first
    // but is written second, so its faces have number 1.
    EXPECT_EQ(group.faces[0].batchNumber, 1);
    EXPECT_EQ(group.faces[1].batchNumber, 0);
    EXPECT_EQ(group.faces[2].batchNumber, 1);
}

TEST(GroupRecord, EmptyGroupWritesZeroCountsAndListsItsFaceSets) {
    GeometryGroup qobGroup("empty");
    Reader qobIn(WriteQob(qobGroup));
    const QobRecord qob = ReadQob(qobIn);
    EXPECT_TRUE(qob.positions.empty());
    EXPECT_TRUE(qob.batches.empty());
    // Two counts of four bytes each, positions and batches, both zero. An empty group still gives
    // a full record.
    EXPECT_EQ(qob.bodySize, 8u);

    GeometryGroup robGroup("empty");
    robGroup.AddFaceSet("floor");
    robGroup.faceSets[0].flags = geometry::kFloorFace;
    Reader robIn(WriteRob(robGroup));
    const RobRecord rob = ReadRob(robIn);
    EXPECT_TRUE(rob.qob.positions.empty());
    EXPECT_TRUE(rob.collisionVertices.empty());
    EXPECT_TRUE(rob.collisionPlanes.empty());
    EXPECT_TRUE(rob.faces.empty());
    // An assertion that stops the test, since the lines below index the first entry.
    ASSERT_EQ(rob.faceSets.size(), 1u);
    EXPECT_EQ(rob.faceSets[0].name, "floor");
    EXPECT_EQ(rob.faceSets[0].flags, 16u);
    EXPECT_TRUE(rob.faceSets[0].faces.empty());
}

// --- ROB records and the render/collision split ------------------------------------------

// Six positions, the first unused. Faces 0 and 3 are rendered; faces 1 and 2
// belong to a "notrendered" set and share position 3 with the rendered ones.
std::unique_ptr<GeometryGroup> CrateWithWall(std::int32_t kind = GeometryGroup::kKindNode) {
    // Returned by pointer because each test needs a fresh group that it can let the writer change.
    auto group = std::make_unique<GeometryGroup>("Crate");
    group->kind = kind;
    group->AddFaceSet("NONE");
    group->AddFaceSet("wall");
    group->faceSets[1].flags = geometry::kNotRendered | geometry::kClimbable;
    const Point3 positions[] = {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 3, 4}};
    for (const Point3& p : positions) {
        AddPosition(*group, p);
        // Attribute k belongs to position k and takes its texture coordinates from it, so the
        // faces below can use the same numbers for both.
        AddAttribute(*group, {0, 0, 1}, {p.x, p.y, 0}, {1, 2, 3});
    }
    AddFace(*group, {1, 3, 2}, {1, 3, 2}, 0, {0, 0, -1});
    AddFace(*group, {4, 3, 5}, {4, 3, 5}, 1, {0, 0, 1});
    AddFace(*group, {5, 4, 3}, {5, 4, 3}, 1, {0, 1, 0});
    AddFace(*group, {3, 2, 1}, {3, 2, 1}, 0, {0, 0, 1});
    return group;
}

TEST(GroupRecord, RobMovesNotRenderedFacesToCollisionGeometry) {
    auto group = CrateWithWall();
    Reader in(WriteRob(*group));
    const RobRecord rob = ReadRob(in);

    EXPECT_EQ(rob.header.kind, 35);
    EXPECT_EQ(rob.header.name, "Crate");
    EXPECT_EQ(rob.qob.header.kind, 3);

    // Position 3 serves both kinds; 0 is unused and 4, 5 are collision only.
    EXPECT_EQ(rob.qob.positions, (std::vector<Point3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    // Positions 3, 4 and 5 are numbered 0, 1 and 2 in a space of their own. Position 3 is thus
    // stored twice, as 2 among the rendered positions and as 0 here.
    EXPECT_EQ(rob.collisionVertices, (std::vector<Point3>{{0, 1, 0}, {0, 0, 1}, {2, 3, 4}}));
    // The distance comes from the first corner. Face 1 starts at (0, 0, 1) with normal (0, 0, 1),
    // which gives -1, while its second corner would give 0. Face 2 starts at (2, 3, 4) with normal
    // (0, 1, 0), which gives -3.
    EXPECT_EQ(rob.collisionPlanes,
              (std::vector<std::array<float, 4>>{{0, 0, 1, -1}, {0, 1, 0, -3}}));

    ASSERT_EQ(rob.qob.batches.size(), 1u);
    EXPECT_EQ(rob.qob.batches[0].corners, (std::vector<Triple>{{0, 2, 1}, {2, 1, 0}}));
    // Face 0 lists its pairs in corner order, so attributes 1, 3 and 2 become pairs 0, 1 and 2.
    // Face 3 adds none and reuses them as 1, 2, 0.
    EXPECT_EQ(rob.qob.batches[0].attributeIndices, (std::vector<Triple>{{0, 1, 2}, {1, 2, 0}}));

    // Rendered faces link their batch place, collision faces their plane.
    EXPECT_EQ(rob.faces, (std::vector<FaceEntry>{{{0, 2, 1}, 0, 0, 0},
                                                 {{1, 0, 2}, 0, 1, -1},
                                                 {{2, 1, 0}, 1, 1, -1},
                                                 {{2, 1, 0}, 1, 0, 0}}));
    ASSERT_EQ(rob.faceSets.size(), 2u);
    // Sets keep their original face numbers, because the split moves positions but does not
    // reorder faces.
    EXPECT_EQ(rob.faceSets[0].faces, (std::vector<std::uint16_t>{0, 3}));
    EXPECT_EQ(rob.faceSets[1].name, "wall");
    EXPECT_EQ(rob.faceSets[1].flags, 5u);
    EXPECT_EQ(rob.faceSets[1].faces, (std::vector<std::uint16_t>{1, 2}));

    // The group now holds what was written.
    EXPECT_EQ(group->vertices.Count(), 3);
    EXPECT_EQ(group->faces[1].rendered, 0);
    EXPECT_EQ(group->faces[1].batchNumber, -1);
}

TEST(GroupRecord, QobRendersFacesOfNotRenderedSets) {
    auto group = CrateWithWall();
    Reader in(WriteQob(*group));
    const QobRecord qob = ReadQob(in);
    // Unlike the ROB form, all six positions are kept, the unused one included, so the corners
    // below keep their original numbers.
    EXPECT_EQ(qob.positions.size(), 6u);
    ASSERT_EQ(qob.batches.size(), 1u);
    EXPECT_EQ(qob.batches[0].corners,
              (std::vector<Triple>{{1, 3, 2}, {4, 3, 5}, {5, 4, 3}, {3, 2, 1}}));
    for (const GroupFace& face : group->faces) {
        EXPECT_EQ(face.batchNumber, 0);
    }
}

TEST(GroupRecord, RobWithoutCollisionFacesStillDropsUnusedPositions) {
    GeometryGroup group("g");
    group.AddFaceSet("NONE");
    const Point3 positions[] = {{5, 5, 5}, {0, 0, 0}, {6, 6, 6}, {1, 0, 0}, {0, 1, 0}};
    for (const Point3& p : positions) {
        AddPosition(group, p);
        AddAttribute(group, {0, 0, 1}, {0, 0, 0}, {0, 0, 0});
    }
    // Positions 1, 3 and 4 are used with attributes 0, 1 and 2. The positions are renumbered to 0,
    // 1 and 2, while 0 and 2 of the old list are dropped.
    AddFace(group, {1, 3, 4}, {0, 1, 2});
    Reader in(WriteRob(group));
    const RobRecord rob = ReadRob(in);
    EXPECT_EQ(rob.qob.positions, (std::vector<Point3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_TRUE(rob.collisionVertices.empty());
    EXPECT_TRUE(rob.collisionPlanes.empty());
    EXPECT_EQ(rob.faces, (std::vector<FaceEntry>{{{0, 1, 2}, 0, 0, 0}}));
}

TEST(GroupRecord, BodySizesCountToTheRecordEndAndRobCountsTheNestedQob) {
    struct Case {
        std::int32_t groupKind;
        std::int32_t robKind;
    };
    // The kind of the ROB record depends on the kind of the group, 35 for a node and 4 for a
    // level, while the nested QOB record carries the group's kind unchanged.
    for (const Case& c : {Case{GeometryGroup::kKindNode, 35}, Case{GeometryGroup::kKindLevel, 4}}) {
        SCOPED_TRACE("group kind " + std::to_string(c.groupKind));
        auto group = CrateWithWall(c.groupKind);
        const std::string bytes = WriteRob(*group);
        Reader in(bytes);
        const RobRecord rob = ReadRob(in);
        EXPECT_EQ(rob.header.kind, c.robKind);
        EXPECT_EQ(rob.header.version, 2);
        EXPECT_EQ(rob.qob.header.kind, c.groupKind);
        EXPECT_EQ(rob.end, bytes.size());
        // Measured against the real end of the data, so a size field patched in at the wrong
        // moment or counted from the wrong place would show.
        EXPECT_EQ(rob.bodySize, bytes.size() - rob.bodyStart);
        EXPECT_EQ(rob.qob.bodySize, rob.qob.end - rob.qob.bodyStart);
        // Size field 4, header 30 ("Crate" takes 10): the nested record,
        // its own size field and header included, is all body.
        EXPECT_EQ(rob.bodyStart, 34u);
    }
}

// --- Limits of 16-bit indices ---------------------------------------------------------

// Bulk groups are sized once: appending one by one would move the arrays
// at every grow step.
struct BulkFace {
    // Corner indices only. BulkGroup gives all faces the same normal and puts them into one face
    // set.
    std::array<int, 3> vertex;
    std::array<int, 3> attribute;
};

// Fills the arrays by index after sizing them, so it has to do by hand what the Add helpers do:
// widen the bounds and list each face in its set. The flags apply to all faces at once, as there
// is a single set.
std::unique_ptr<GeometryGroup> BulkGroup(const std::vector<Point3>& positions, int attributes,
                                         const std::vector<BulkFace>& faces,
                                         std::uint32_t setFlags = 0) {
    auto group = std::make_unique<GeometryGroup>("Big");
    group->AddFaceSet("NONE");
    group->faceSets[0].flags = setFlags;
    group->vertices.SetSize(static_cast<int>(positions.size()));
    for (int k = 0; k < group->vertices.Count(); ++k) {
        const Point3& p = positions[static_cast<std::size_t>(k)];
        group->vertices[k] = p;
        for (int a = 0; a < 3; ++a) {
            group->boundsMin[a] = std::min(group->boundsMin[a], p[a]);
            group->boundsMax[a] = std::max(group->boundsMax[a], p[a]);
        }
    }
    group->attributes.SetSize(attributes);
    group->faces.SetSize(static_cast<int>(faces.size()));
    group->faceSets[0].faces.SetSize(static_cast<int>(faces.size()));
    for (int f = 0; f < group->faces.Count(); ++f) {
        GroupFace& face = group->faces[f];
        for (int c = 0; c < 3; ++c) {
            face.vertex[c] = faces[static_cast<std::size_t>(f)].vertex[static_cast<std::size_t>(c)];
            face.attribute[c] =
                faces[static_cast<std::size_t>(f)].attribute[static_cast<std::size_t>(c)];
        }
        face.normal = {0, 0, 1};
        group->faceSets[0].faces[f] = f;
    }
    return group;
}

Point3 GridPoint(int k, float z = 0.0f) {
    // Different k give different points, and the coordinates are small whole numbers that a float
    // holds exactly: 65536 becomes (0, 256). No two positions of a group built from one z
    // coincide.
    return {static_cast<float>(k % 256), static_cast<float>(k / 256), z};
}

std::unique_ptr<GeometryGroup> ManyPositions(int count) {
    std::vector<Point3> positions;
    for (int k = 0; k < count; ++k) {
        positions.push_back(GridPoint(k));
    }
    // One face uses the first two positions and the last, so the highest index is really needed.
    // With a count of 65537 the other 65534 are unused, which is the number the expected message
    // names.
    return BulkGroup(positions, 1, {{{0, 1, count - 1}, {0, 0, 0}}});
}

// count faces over three positions, in one batch.
std::unique_ptr<GeometryGroup> ManyFaces(int count) {
    // All faces are the same triangle with one attribute, so positions and pairs stay at three and
    // only the face count can reach a limit.
    return BulkGroup(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1,
        std::vector<BulkFace>(static_cast<std::size_t>(count), {{0, 1, 2}, {0, 0, 0}}));
}

// "notrendered" faces over three positions each.
std::unique_ptr<GeometryGroup> ManyCollisionPositions(int count) {
    // No position is shared between faces: 21846 faces give 65538 positions. The corners of a face
    // differ in z, and the faces differ in x and y.
    std::vector<Point3> positions;
    std::vector<BulkFace> faces;
    for (int f = 0; f < count; ++f) {
        for (int c = 0; c < 3; ++c) {
            positions.push_back(GridPoint(f, static_cast<float>(c)));
        }
        faces.push_back({{3 * f, 3 * f + 1, 3 * f + 2}, {0, 0, 0}});
    }
    return BulkGroup(positions, 1, faces, geometry::kNotRendered);
}

// Faces (2f, 2f, 2f + 1): each lists the pair of its first position twice.
std::unique_ptr<GeometryGroup> ManyPairs(int count) {
    // With 21846 faces there are 43692 positions, well within the limit, and as many different
    // pairs. The expected message nevertheless counts 65538, three a face: a pair repeated inside
    // one face is listed twice.
    std::vector<Point3> positions;
    std::vector<BulkFace> faces;
    for (int f = 0; f < count; ++f) {
        positions.push_back(GridPoint(2 * f));
        positions.push_back(GridPoint(2 * f + 1));
        faces.push_back({{2 * f, 2 * f, 2 * f + 1}, {2 * f, 2 * f, 2 * f + 1}});
    }
    return BulkGroup(positions, 2 * count, faces);
}

// side × side quads of two faces, one attribute a position, each position,
// face normal and attribute normal a value of its own.
std::unique_ptr<GeometryGroup> Sheet(int side) {
    // A row of quads has one more position than quads, so side 120 gives 121 × 121 = 14641
    // positions and 2 × 120 × 120 = 28800 faces.
    const int row = side + 1;
    std::vector<Point3> positions;
    for (int k = 0; k < row * row; ++k) {
        positions.push_back({static_cast<float>(k % row), static_cast<float>(k / row),
                             0.001f * static_cast<float>(k)});
    }
    std::vector<BulkFace> faces;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // a is the lower left position of the quad. Its two triangles share the diagonal from
            // a to a + row + 1, and neighbouring quads share their edge positions.
            const int a = y * row + x;
            faces.push_back({{a, a + 1, a + row + 1}, {a, a + 1, a + row + 1}});
            faces.push_back({{a, a + row + 1, a + row}, {a, a + row + 1, a + row}});
        }
    }
    auto group = BulkGroup(positions, row * row, faces);
    // Distinct normals make misplaced bytes visible: with equal values, a piece written twice or
    // in the wrong order could still compare equal.
    for (int k = 0; k < group->attributes.Count(); ++k) {
        group->attributes[k].normal = {0.0f, 0.0001f * static_cast<float>(k), 1.0f};
    }
    for (int f = 0; f < group->faces.Count(); ++f) {
        group->faces[f].normal = {0.0001f * static_cast<float>(f), 0.0f, 1.0f};
    }
    return group;
}

TEST(GroupRecord, AQobRecordPassedOnInPiecesIsTheOneTheRobRecordHoldsWhole) {
    // 28,800 faces and 14,641 pairs: every section of the batch is larger
    // than a piece, and the pieces end inside the sections.
    auto streamed = Sheet(120);
    // A second group built the same way, since writing changes the first. The sheet has no unused
    // positions and no collision faces, so the ROB split leaves nothing out and both records can
    // match.
    auto whole = Sheet(120);
    const std::string qob = WriteQob(*streamed);
    const std::string rob = WriteRob(*whole);
    Reader in(rob);
    const RobRecord record = ReadRob(in);
    ASSERT_EQ(record.qob.header.name, "Big");
    // Makes sure the record is large enough for the test to mean something: it comes to about 1.5
    // million bytes, and more than 1048576 are asked for.
    ASSERT_GT(qob.size(), std::size_t{1} << 20);
    // Guards the comparison below, which would otherwise cover a shorter stretch than the whole
    // QOB record.
    ASSERT_LE(record.bodyStart + qob.size(), rob.size());
    // Compared as a plain truth value, so a failure prints the short message and not two strings
    // of over a megabyte.
    EXPECT_TRUE(rob.compare(record.bodyStart, qob.size(), qob) == 0)
        << "the streamed record differs from the one built whole";
    Reader back(qob);
    const QobRecord read = ReadQob(back);
    EXPECT_EQ(read.end, qob.size());
    EXPECT_EQ(read.positions.size(), 121u * 121u);
    ASSERT_EQ(read.batches.size(), 1u);
    EXPECT_EQ(read.batches[0].planes.size(), 28800u);
}

TEST(GroupRecord, GroupsPastTheIndexLimitsAreReported) {
    const std::string prefix = "the group \"Big\" has ";
    // An empty problem means that the group has to be written without complaint. Cases on both
    // sides of a limit pin down the exact count at which it starts.
    struct Case {
        const char* what;
        std::unique_ptr<GeometryGroup> group;
        geometry::RecordForm form;
        std::string problem;
    };
    // Limits count items while indices start at 0: 65536 positions need indices up to 65535, which
    // just fit in 16 bits. The ROB case with 65537 faces breaks the batch limit too, yet the face
    // table is the problem expected.
    Case cases[] = {
        {"65537 positions", ManyPositions(65537), geometry::RecordForm::Qob,
         prefix + "65537 positions (65534 of them used by no face); a model file can index at most "
                  "65536 positions in a group. To fit, turn on \"Weld Vertices\" (--weld) to join "
                  "positions that coincide, use fewer faces, or split the scene into several model "
                  "files"},
        {"65536 positions", ManyPositions(65536), geometry::RecordForm::Qob, ""},
        // QOB records never index faces.
        {"65537 faces in a QOB", ManyFaces(65537), geometry::RecordForm::Qob, ""},
        {"65537 faces in a ROB", ManyFaces(65537), geometry::RecordForm::Rob,
         prefix + "65537 faces; the face table of a ROB file can index at most 65536 faces. A QOB "
                  "file has no face table and holds this group: export to a .qob file where its "
                  "collision faces and face sets are not needed; or use fewer faces, or split the "
                  "scene into several model files"},
        // The last place would read as 0xFFFF, "not in the batch".
        {"65536 faces in one ROB batch", ManyFaces(65536), geometry::RecordForm::Rob,
         prefix +
             "a render batch of 65536 faces; the face table of a ROB file can place at most "
             "65535 faces in a batch. To fit, a smaller voxel size (\"Voxel Size:\", "
             "--voxel-size; now 1e+30) cuts the group into more batches; a QOB file holds it as "
             "it is"},
        {"65535 faces in one ROB batch", ManyFaces(65535), geometry::RecordForm::Rob, ""},
        {"65538 collision positions", ManyCollisionPositions(21846), geometry::RecordForm::Rob,
         prefix + "65538 positions of collision faces (those of \"notrendered\" nodes); a ROB file "
                  "can index at most 65536. To fit, turn on \"Weld Vertices\" (--weld) to join "
                  "positions that coincide, use fewer collision faces, or split the scene into "
                  "several model files"},
        {"65538 pairs", ManyPairs(21846), geometry::RecordForm::Qob,
         prefix + "a render batch of 65538 vertex attributes (pairs of a position and its "
                  "attribute); a model file can index at most 65536 in a batch. To fit, a smaller "
                  "voxel size (\"Voxel Size:\", --voxel-size; now 1e+30) cuts the group into more "
                  "batches"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts empty for each case, because a problem that is already set is kept and would hide
        // the new one.
        std::string problem;
        RecordContext context;
        // Large enough to keep each group in one batch, so the batch limits can be reached. The
        // value also appears in the messages as 1e+30.
        context.voxelSize = 1e30f;
        context.problem = &problem;
        std::stringstream out;
        if (c.form == geometry::RecordForm::Qob) {
            geometry::WriteQobRecord(*c.group, out, context);
        } else {
            geometry::WriteRobRecord(*c.group, out, context);
        }
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(GroupRecord, OnlyTheFirstProblemIsKept) {
    // Past the limit of 65536 positions, so there is a problem to report; the text set beforehand
    // must survive it.
    auto group = ManyPositions(70000);
    std::string problem = "earlier";
    RecordContext context;
    context.problem = &problem;
    WriteQob(*group, context);
    EXPECT_EQ(problem, "earlier");
}

// --- Through the model writer --------------------------------------------------------

class GroupRecordThroughModel : public ::testing::Test {
protected:
    // Wider than the groups used below, which span at most 256 units, so the voxel size does not
    // cut them into further batches.
    GroupRecordThroughModel() { run.Options().voxelSize = 1000.0f; }

    testing_support::TestContext run;
};

TEST_F(GroupRecordThroughModel, ModelReportsAGroupPastTheLimit) {
    // Set before the model is made. The appended group is ready-built from distinct points, so the
    // count in the message stays at 65537 and the option shows only in the advice.
    run.Options().weldVertices = true;
    modelfile::Model model(run.context);
    model.groups.Append(ManyPositions(65537));
    std::stringstream out;
    model.WriteQOB(out);
    // The advice follows the options: welding is on here.
    EXPECT_EQ(model.writeProblem.rfind("the group \"Big\" has 65537 positions", 0), 0u);
    EXPECT_NE(model.writeProblem.find("weld at a larger distance (\"Weld Distance:\", "
                                      "--weld-distance)"),
              std::string::npos)
        << model.writeProblem;
}

TEST_F(GroupRecordThroughModel, WrittenFilesPassTheInspector) {
    for (bool rob : {false, true}) {
        SCOPED_TRACE(rob ? "rob" : "qob");
        // A fresh model and fresh groups for each form, as the model takes over the groups and
        // writing changes them.
        modelfile::Model model(run.context);
        model.groups.Append(CrateWithWall());
        auto second = std::make_unique<GeometryGroup>("Lid");
        second->AddFaceSet("NONE");
        for (int k = 0; k < 4; ++k) {
            AddPosition(*second, {static_cast<float>(k), static_cast<float>(k % 2), 2.0f});
            AddAttribute(*second, {0, 0, 1}, {0, 0, 0}, {1, 1, 1});
        }
        AddFace(*second, {0, 1, 2}, {0, 1, 2});
        // Position 1 now comes with attribute 3 where the first face gave it 1, so the file under
        // inspection has positions that carry more than one attribute.
        AddFace(*second, {1, 2, 3}, {3, 0, 2});  // other attributes: a second batch
        model.groups.Append(std::move(second));

        std::stringstream out;
        if (rob) {
            model.WriteROB(out);
        } else {
            model.WriteQOB(out);
        }
        // Checked before the inspection, so a group that broke a limit is reported as such and not
        // only as a file the inspector rejects.
        EXPECT_EQ(model.writeProblem, "");
        const orvend::InspectionResult result = orvend::InspectModel(out.str(), false);
        EXPECT_TRUE(result.Valid()) << result.json;
        EXPECT_EQ(result.kind, rob ? orvend::InspectedKind::Rob : orvend::InspectedKind::Qob);
    }
}

}  // namespace
