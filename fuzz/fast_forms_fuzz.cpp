// The fast searches of welding, attribute cleaning and attribute sharing
// against their plain forms (tests/literal_forms.h) on groups made from the
// input: positions, attributes and the weld distance are drawn from values a
// grid gets wrong first (±0, NaN, infinities, the float limit, cell borders,
// a few floats to either side), so that repeats and near misses are common.
// Both forms must leave the group the same, bit for bit.
#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/fuzz_support.h"
#include "geometry/geometry.h"
#include "scene/scene.h"
#include "tests/literal_forms.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using geometry::VertexAttribute;
using host::Point3;

// The input read byte by byte; past its end every byte is 0.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // At the end at_ stays put, so callers may keep reading without a check and the same input
    // always builds the same group.
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    bool Left() const { return at_ < size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The low five bits of an input byte index this table, so reordering or inserting entries changes
// what a saved input means.
const float kValues[] = {0.0f,
                         -0.0f,
                         0.1f,
                         0.2f,
                         -0.2f,
                         0.19f,
                         0.25f,
                         1.0f,
                         -1.0f,
                         0.005f,
                         0.01f,
                         -0.0099f,
                         (1.0f - 0.3183099f) / 16.0f,
                         (1.0f - 0.3183099f) * 0.8f,
                         3.0f,
                         12.34f,
                         0x1p20f,
                         -0x1p20f,
                         0x1p26f * 0.2f,
                         1.0e19f,
                         0x1p64f,
                         1.0e30f,
                         FLT_MAX,
                         -FLT_MAX,
                         FLT_MIN,
                         1.0e-45f,
                         1.0e-20f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         0.5f,
                         2.0f};
// The index b & 31 runs from 0 to 31: a shorter table would be read past its end, and entries
// beyond 32 could not be picked.
static_assert(sizeof kValues / sizeof kValues[0] == 32, "five bits pick a value");

// A value of the table, moved by −3 … +4 floats.
float Value(Bytes& in) {
    const std::uint8_t b = in.Next();
    float v = kValues[b & 31u];
    // The top three bits give the steps. Byte 161 picks entry 1 (−0.0f) and 161 >> 5 = 5 gives 2
    // steps up; bytes 96 to 127 give the table value itself. Byte 0, and so a spent input, gives
    // 0.0f moved three floats down, not zero.
    const int steps = static_cast<int>(b >> 5) - 3;
    // At most one of the two loops runs. A NaN stays NaN, FLT_MAX becomes infinity after one step
    // up, and infinity becomes FLT_MAX after one step down.
    for (int k = 0; k < steps; ++k) {
        v = std::nextafter(v, std::numeric_limits<float>::infinity());
    }
    for (int k = 0; k > steps; --k) {
        v = std::nextafter(v, -std::numeric_limits<float>::infinity());
    }
    return v;
}

// The first byte chooses: below 100 an exact repeat, 100 to 159 a repeat with one axis replaced,
// from 160 a new point. While the group has no vertex the point is always new.
Point3 PositionOf(Bytes& in, const GeometryGroup& group) {
    // Mostly a repeat of an earlier position, often one a little off.
    const std::uint8_t how = in.Next();
    if (group.vertices.Count() > 0 && how < 160) {
        Point3 p = group.vertices[static_cast<int>(in.Next()) % group.vertices.Count()];
        if (how >= 100) {
            // The same byte picks the axis: 130 % 3 = 1 replaces y.
            p[how % 3] = Value(in);
        }
        return p;
    }
    const float x = Value(in);
    const float y = Value(in);
    return {x, y, Value(in)};
}

// Takes four bytes: normal, uvw, colour, material. The fields not set here keep what the
// constructor gave them.
VertexAttribute AttributeAt(Bytes& in, GeometryGroup& group, const Point3& position) {
    VertexAttribute a;
    a.position = position;
    // The factor brings the table's ordinary values close together, 1.0 to 0.01 and 0.5 to 0.005,
    // so attributes often differ only slightly. Infinities and NaN pass through it unchanged in
    // kind.
    a.normal = {Value(in) * 0.01f, 0.0f, 1.0f};
    a.uvw[0] = Value(in) * 0.01f;
    // The attribute keeps an index into the group's colours, not the colour, so equal bytes are
    // meant to share one entry.
    a.colour = group.colours.IndexOf({static_cast<float>(in.Next()), 128.0f, 128.0f});
    const std::uint8_t b = in.Next();
    a.material = (b & 3u) == 0 ? 1 : -1;
    return a;
}

// Positions, faces over them in three face sets, each corner with an
// attribute of its own or one of an earlier corner.
void Build(Bytes& in, GeometryGroup& group) {
    // From 1 to 256, so the remainders by positions below never divide by zero and one byte can
    // reach every position.
    const int positions = 1 + in.Next();
    for (int i = 0; i < positions; ++i) {
        group.vertices.GetAt(i) = PositionOf(in, group);
    }
    // The sets are made before the faces because a face's faceSet, 0 to 2, is used below directly
    // as an index into faceSets.
    for (std::uint32_t s = 0; s < 3; ++s) {
        group.FindOrAddFaceSet(s);
    }
    const int faces = in.Next();
    // Stops starting faces when the input is spent, instead of filling up with faces made of zero
    // bytes. A face already begun is finished with them.
    for (int f = 0; f < faces && in.Left(); ++f) {
        GroupFace& face = group.faces.GetAt(f);
        for (int c = 0; c < 3; ++c) {
            face.vertex[c] = in.Next() % positions;
            // No byte is taken for this choice while there are no attributes. A shared attribute
            // may carry another vertex's position, since it is picked without regard to this
            // corner.
            if (group.attributes.Count() > 0 && in.Next() < 64) {
                face.attribute[c] = in.Next() % group.attributes.Count();
            } else {
                // Read before the append below, so it is the index the new attribute gets.
                face.attribute[c] = group.attributes.Count();
                group.attributes.GetAt(group.attributes.Count()) =
                    AttributeAt(in, group, group.vertices[face.vertex[c]]);
            }
        }
        face.faceSet = in.Next() % 3;
        // Both numbers are unique to the face, so RequireSame can tell which face was dropped or
        // moved, not just how many remain.
        face.meshNumber = f;
        face.batchNumber = 1000 + f;
        auto& list = group.faceSets[face.faceSet].faces;
        list.GetAt(list.Count()) = f;
    }
    for (const Point3& p : group.vertices) {
        for (int axis = 0; axis < 3; ++axis) {
            // fmin and fmax pass over a NaN argument, so a NaN coordinate leaves the bounds alone,
            // while an infinite one widens them.
            group.boundsMin[axis] = std::fmin(group.boundsMin[axis], p[axis]);
            group.boundsMax[axis] = std::fmax(group.boundsMax[axis], p[axis]);
        }
    }
}

// Compares bytes because == would call 0.0f and −0.0f equal and a NaN different from itself.
bool SameBits(const Point3& a, const Point3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameBits(const VertexAttribute& a, const VertexAttribute& b) {
    return SameBits(a.normal, b.normal) && SameBits(a.position, b.position) &&
           std::memcmp(a.uvw, b.uvw, sizeof a.uvw) == 0 && a.colour == b.colour &&
           a.material == b.material;
}

// Fail does not return, so a check may rely on those before it: equal counts are required before
// elements are read by index.
void Require(bool same, const std::string& what) {
    if (!same) {
        fuzzing::Fail("fast and plain forms differ: " + what);
    }
}

void RequireSame(const GeometryGroup& fast, const GeometryGroup& plain) {
    Require(fast.vertices.Count() == plain.vertices.Count(), "vertex count");
    for (int i = 0; i < fast.vertices.Count(); ++i) {
        Require(SameBits(fast.vertices[i], plain.vertices[i]), "vertex " + std::to_string(i));
    }
    Require(fast.faces.Count() == plain.faces.Count(), "face count");
    for (int f = 0; f < fast.faces.Count(); ++f) {
        const GroupFace& a = fast.faces[f];
        const GroupFace& b = plain.faces[f];
        bool same = SameBits(a.normal, b.normal) && a.faceSet == b.faceSet &&
                    a.batchNumber == b.batchNumber && a.meshNumber == b.meshNumber;
        for (int c = 0; c < 3; ++c) {
            same = same && a.vertex[c] == b.vertex[c] && a.attribute[c] == b.attribute[c];
        }
        Require(same, "face " + std::to_string(f));
    }
    for (int s = 0; s < fast.faceSets.Count(); ++s) {
        const auto& a = fast.faceSets[s].faces;
        const auto& b = plain.faceSets[s].faces;
        // The counts are compared first because this form of std::equal reads as many entries from
        // b as a has.
        Require(a.Count() == b.Count() && std::equal(a.begin(), a.end(), b.begin()),
                "face set " + std::to_string(s));
    }
    Require(fast.attributes.Count() == plain.attributes.Count(), "attribute count");
    for (int i = 0; i < fast.attributes.Count(); ++i) {
        Require(SameBits(fast.attributes[i], plain.attributes[i]),
                "attribute " + std::to_string(i));
    }
    // Entries are compared in order, so both forms must also file attributes into the cells in the
    // same sequence, not just end with the same pool.
    for (std::size_t c = 0; c < fast.attributeGrid.cells.size(); ++c) {
        const auto& a = fast.attributeGrid.cells[c];
        const auto& b = plain.attributeGrid.cells[c];
        Require(a.Count() == b.Count() && std::equal(a.begin(), a.end(), b.begin()),
                "attribute grid cell " + std::to_string(c));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::InstallQuietPlatform();
    Bytes in(data, size);
    const std::uint8_t step = in.Next() % 3;
    // Read for every step, though only welding uses it, so the bytes that follow build the same
    // group whichever step is chosen.
    const float distance = Value(in);
    GeometryGroup fast("fuzz");
    Build(in, fast);
    GeometryGroup plain("fuzz");
    // A second Build would go on from where the first stopped reading and make another group, so
    // the plain form works on a copy.
    literal::CopyGroup(fast, plain);

    if (step == 0) {
        geometry::WeldVertices(fast, distance);
        geometry::RemoveCollapsedFaces(fast);
        literal::WeldVertices(plain, distance);
        literal::RemoveCollapsedFaces(plain);
    } else if (step == 1) {
        geometry::CleanVertexAttributes(fast);
        literal::CleanVertexAttributes(plain);
    } else {
        // Every attribute again as a candidate, some a little off, into the
        // pools built so far.
        const int count = fast.attributes.Count();
        for (int i = 0; i < count; ++i) {
            // A copy, so that moving the candidate does not alter the pool entry it came from.
            VertexAttribute candidate = fast.attributes[i];
            if (in.Next() < 96) {
                candidate.position[i % 3] = Value(in);
            }
            // Both pools take the candidates in the same order, and comparing the index at once
            // reports the first candidate where they part.
            const std::int32_t got = scene::FindOrAddAttribute(fast, candidate);
            Require(got == literal::FindOrAddAttribute(plain, candidate),
                    "candidate " + std::to_string(i));
        }
    }
    RequireSame(fast, plain);
    return 0;
}
