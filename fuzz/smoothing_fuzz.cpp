// Smoothing groups from normals, on small meshes of grid points with corner
// normals from a palette (near twins included, so that chains of alike
// normals form): the positions only gain copies, every corner keeps its place,
// mask 1 is never given, two runs agree, and at every position corners of one
// class stay on one host vertex while faces of different classes on one host
// vertex share no bit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scenereaders/scenereaders.h"

namespace {

const host::Point3 kPalette[] = {
    {0, 0, 1},     {0.005f, 0, 1}, {0.012f, 0, 1}, {0.019f, 0, 1},  {0, 0, -1},
    {1, 0, 0},     {0, 1, 0},      {1, 1, 1},      {-1, 0.5f, 2},   {0.3f, 0, 1},
    {-0.3f, 0, 1}, {0, 0.3f, 1},   {1, -1, 0},     {0.2f, 0.2f, 1}, {0, 0, 0},  // no normal
};
// The table has 15 entries, so of the sixteen values of a four-bit pick only 15 means the face's
// own normal.
constexpr std::size_t kOwn = sizeof kPalette / sizeof kPalette[0];  // the face's own normal

struct Unit {
    double x = 0, y = 0, z = 0;
    bool valid = false;
};

Unit Normalised(double x, double y, double z) {
    // Written as a negation so that a NaN length is refused along with zero.
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length)) return {};
    return {x / length, y / length, z / length, true};
}

// The cross product of two edges. Positions are whole numbers from 0 to 3, so a face with repeated
// or collinear corners gives exactly zero and comes back invalid.
Unit Own(const std::vector<host::Point3>& at, const host::MeshFace& f) {
    const host::Point3 &a = at[f.v[0]], &b = at[f.v[1]], &c = at[f.v[2]];
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    return Normalised(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
}

// Not transitive, which is why the classes below are built as chains and not by comparing with one
// representative.
bool Same(const Unit& a, const Unit& b) {
    return std::fabs(a.x - b.x) < 0.01 && std::fabs(a.y - b.y) < 0.01 &&
           std::fabs(a.z - b.z) < 0.01;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // Byte 0 gives 1 to 48 positions of one byte each, and faces of five bytes follow. With
    // data[0] = 50 the count is 3, so at least 4 bytes are needed.
    const std::size_t count = 1 + data[0] % 48;
    if (size < 1 + count) return 0;
    std::vector<host::Point3> positions;
    for (std::size_t i = 0; i < count; ++i) {
        // Two bits per axis: 27 gives (3, 2, 1). Different indexes may land on the same point.
        const std::uint8_t b = data[1 + i];
        positions.push_back(host::Point3(float(b & 3), float(b >> 2 & 3), float(b >> 4 & 3)));
    }
    std::vector<host::MeshFace> faces;
    std::vector<host::Point3> normals;
    for (std::size_t at = 1 + count; at + 5 <= size && faces.size() < 300; at += 5) {
        host::MeshFace face;
        for (int k = 0; k < 3; ++k) face.v[k] = std::uint32_t(data[at + k] % count);
        face.smoothingGroups = 0xFFFFFFFFu;  // whatever came before is replaced
        faces.push_back(face);
        // Corner normals are stored in face order, so corner k of face f is at f * 3 + k. A byte
        // 0xF4 gives picks 4 and 15: (0, 0, −1), then the face's own normal.
        const std::size_t picks[3] = {std::size_t(data[at + 3] & 15),
                                      std::size_t(data[at + 3] >> 4),
                                      std::size_t(data[at + 4] & 15)};
        const Unit own = Own(positions, face);
        for (const std::size_t pick : picks) {
            normals.push_back(pick < kOwn ? kPalette[pick]
                                          : host::Point3(float(own.x), float(own.y), float(own.z)));
        }
    }

    // The calls change positions and faces in place, so each run gets copies and the originals
    // stay for the checks.
    std::vector<host::Point3> placed = positions, again = positions;
    std::vector<host::MeshFace> masked = faces, againFaces = faces;
    scenereaders::SmoothingFromNormals(placed, masked, normals);
    scenereaders::SmoothingFromNormals(again, againFaces, normals);
    if (again != placed) fuzzing::Fail("two runs place positions differently");
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (againFaces[f].smoothingGroups != masked[f].smoothingGroups) {
            fuzzing::Fail("two runs give different masks");
        }
        // Faces start with every bit set, so one whose mask was never written fails here too.
        if ((masked[f].smoothingGroups & 1u) != 0) fuzzing::Fail("bit 1 given");
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = masked[f].v[k];
            if (againFaces[f].v[k] != v) fuzzing::Fail("two runs place corners differently");
            // An index below count must be the corner's original one, even if another position has
            // equal coordinates; an index from count up is an added copy. The range test comes
            // first because it guards placed[v].
            if (v >= placed.size() || (v < count && v != faces[f].v[k]) ||
                !(placed[v] == positions[faces[f].v[k]])) {
                fuzzing::Fail("a corner left its position");
            }
        }
    }

    // The classes at each position, as chains of alike normals among the
    // faces that take part (area and three normals).
    for (std::uint32_t p = 0; p < count; ++p) {
        // A corner is held as f * 3 + k: 7 is corner 1 of face 2.
        std::vector<std::size_t> here;  // corners
        for (std::size_t f = 0; f < faces.size(); ++f) {
            if (!Own(positions, faces[f]).valid) continue;
            bool all = true;
            for (int k = 0; k < 3; ++k) {
                const host::Point3& n = normals[f * 3 + k];
                // One corner without a normal takes the whole face out, not only that corner.
                all = all && Normalised(n.x, n.y, n.z).valid;
            }
            for (int k = 0; all && k < 3; ++k) {
                if (faces[f].v[k] == p) here.push_back(f * 3 + std::size_t(k));
            }
        }
        if (here.size() > 256) continue;  // a huge fan is not sorted into classes
        std::vector<std::size_t> link(here.size());
        for (std::size_t i = 0; i < here.size(); ++i) link[i] = i;
        auto find = [&](std::size_t i) {
            while (link[i] != i) i = link[i];
            return i;
        };
        auto unit = [&](std::size_t c) {
            return Normalised(normals[c].x, normals[c].y, normals[c].z);
        };
        for (std::size_t i = 0; i < here.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (Same(unit(here[i]), unit(here[j]))) {
                    const std::size_t a = find(i), b = find(j);
                    // The larger root always points to the smaller, so links only lead down and
                    // find ends. With x values 0, 0.019, 0.005, 0.012 in that order, the third
                    // joins the first, then the fourth joins the second and through the third ties
                    // both pairs into one class.
                    link[std::max(a, b)] = std::min(a, b);
                }
            }
        }
        // A separate pass, since a late corner can still join two classes and they are final only
        // after every pair is seen.
        for (std::size_t i = 0; i < here.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                const std::size_t ci = here[i], cj = here[j];
                const bool sameVertex = masked[ci / 3].v[ci % 3] == masked[cj / 3].v[cj % 3];
                // Different classes may stay on one host vertex, but then their faces' masks must
                // not overlap; on separate vertices the masks are free.
                if (find(i) == find(j)) {
                    if (!sameVertex) fuzzing::Fail("one class parted into two host vertices");
                } else if (sameVertex && ci / 3 != cj / 3 &&
                           (masked[ci / 3].smoothingGroups & masked[cj / 3].smoothingGroups) != 0) {
                    fuzzing::Fail("faces of different classes on one host vertex share a bit");
                }
            }
        }
    }
    return 0;
}
