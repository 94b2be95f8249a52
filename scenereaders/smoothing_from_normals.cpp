// Smoothing groups that make the exporter give back a file's normals.
//
// The exporter smooths a corner by summing the normals of the faces that share
// its position and a smoothing bit. So faces that share a normal at a position
// in the file must share a bit, and faces whose normals part there must not.
//
// Faces are joined into regions where they share a position and their normal
// there (union-find over the faces around each position, no hashing); a
// region whose corners all carry their face's own normal is flat (mask 0);
// every other region gets one bit, chosen greedily so that no two regions that
// share a position share a bit. Where a region's own normals part at a
// position (a crease that ends inside a surface, or files whose smoothing
// groups overlap, as 3DS files' do), one bit cannot keep those corners apart:
// that position is split into one host vertex per normal there.
#include "scenereaders/scenereaders.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace scenereaders {

namespace {

// Within half a degree counts as the same direction.
constexpr double kSameCosine = 0.99996192306417;  // cos(0.5°)

// Bits 2 to 2^31: a mask of exactly 1 is read as flat by the exporter.
constexpr int kFirstBit = 1;
constexpr int kBitCount = 31;

// Faces around one position that are compared pair by pair: a position with
// more (the centre of a huge fan) joins and parts nothing, which keeps the
// work linear in the faces.
constexpr std::uint32_t kMaxFan = 256;

struct Unit {
    double x = 0, y = 0, z = 0;
    bool valid = false;
};

Unit Normalised(double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return {};
    }
    return {x / length, y / length, z / length, true};
}

bool Same(const Unit& a, const Unit& b) {
    return a.valid && b.valid && a.x * b.x + a.y * b.y + a.z * b.z >= kSameCosine;
}

std::uint32_t Find(std::vector<std::uint32_t>& parent, std::uint32_t f) {
    while (parent[f] != f) {
        parent[f] = parent[parent[f]];
        f = parent[f];
    }
    return f;
}

}  // namespace

void SmoothingFromNormals(std::vector<host::Point3>& positions, std::vector<host::MeshFace>& faces,
                          const std::vector<host::Point3>& cornerNormals) {
    const std::size_t faceCount = faces.size();
    for (host::MeshFace& face : faces) {
        face.smoothingGroups = 0;
    }
    if (cornerNormals.size() != faceCount * 3) {
        return;
    }
    // Corner normals as unit vectors; a face without area or without normals
    // takes no part (flat).
    std::vector<Unit> corners(faceCount * 3);
    std::vector<char> takesPart(faceCount, 0);
    std::vector<char> flat(faceCount, 1);
    for (std::size_t f = 0; f < faceCount; ++f) {
        const host::Point3& a = positions[faces[f].v[0]];
        const host::Point3& b = positions[faces[f].v[1]];
        const host::Point3& c = positions[faces[f].v[2]];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
        const Unit own = Normalised(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
        bool all = own.valid;
        for (int k = 0; k < 3; ++k) {
            const host::Point3& n = cornerNormals[f * 3 + k];
            corners[f * 3 + k] = Normalised(n.x, n.y, n.z);
            all = all && corners[f * 3 + k].valid;
        }
        if (!all) {
            continue;
        }
        takesPart[f] = 1;
        for (int k = 0; k < 3; ++k) {
            flat[f] = flat[f] && Same(corners[f * 3 + k], own);
        }
    }

    // The faces around each position, in face order.
    std::vector<std::uint32_t> start(positions.size() + 1, 0);
    for (std::size_t f = 0; f < faceCount; ++f) {
        if (takesPart[f]) {
            for (const std::uint32_t v : faces[f].v) ++start[v + 1];
        }
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::uint32_t> around(start.back());
    {
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (std::size_t f = 0; f < faceCount; ++f) {
            if (takesPart[f]) {
                for (const std::uint32_t v : faces[f].v) {
                    around[next[v]++] = static_cast<std::uint32_t>(f);
                }
            }
        }
    }
    auto cornerOf = [&](std::uint32_t f, std::uint32_t v) {
        for (int k = 0; k < 3; ++k) {
            if (faces[f].v[k] == v) return k;
        }
        return -1;
    };

    // Regions: the faces that share a position and their normal there, and
    // whatever those share in turn.
    std::vector<std::uint32_t> parent(faceCount);
    std::iota(parent.begin(), parent.end(), 0u);
    for (std::size_t p = 0; p < positions.size(); ++p) {
        if (start[p + 1] - start[p] > kMaxFan) continue;
        for (std::uint32_t i = start[p]; i < start[p + 1]; ++i) {
            const std::uint32_t f = around[i];
            const Unit& n = corners[f * 3 + cornerOf(f, static_cast<std::uint32_t>(p))];
            for (std::uint32_t j = start[p]; j < i; ++j) {
                const std::uint32_t g = around[j];
                if (!Same(n, corners[g * 3 + cornerOf(g, static_cast<std::uint32_t>(p))])) {
                    continue;
                }
                const std::uint32_t a = Find(parent, f);
                const std::uint32_t b = Find(parent, g);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
                break;  // g is joined with the earlier faces of this normal already
            }
        }
    }

    // A region is flat when all its faces are; the others are numbered.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<char> regionFlat(faceCount, 1);
    for (std::size_t f = 0; f < faceCount; ++f) {
        if (takesPart[f] && !flat[f]) regionFlat[Find(parent, static_cast<std::uint32_t>(f))] = 0;
    }
    std::vector<std::uint32_t> regionOf(faceCount, kNone);
    std::uint32_t regionCount = 0;
    std::vector<std::uint32_t> numberOfRoot(faceCount, kNone);
    for (std::size_t f = 0; f < faceCount; ++f) {
        if (!takesPart[f]) continue;
        const std::uint32_t root = Find(parent, static_cast<std::uint32_t>(f));
        if (regionFlat[root]) continue;
        if (numberOfRoot[root] == kNone) numberOfRoot[root] = regionCount++;
        regionOf[f] = numberOfRoot[root];
    }
    if (regionCount == 0) {
        return;
    }

    // Regions that meet at a position, each pair once.
    std::vector<std::vector<std::uint32_t>> touching(regionCount);
    std::vector<std::uint32_t> here;
    for (std::size_t p = 0; p < positions.size(); ++p) {
        here.clear();
        for (std::uint32_t i = start[p]; i < start[p + 1]; ++i) {
            if (regionOf[around[i]] != kNone) here.push_back(regionOf[around[i]]);
        }
        std::sort(here.begin(), here.end());
        here.erase(std::unique(here.begin(), here.end()), here.end());
        for (std::size_t a = 0; a < here.size(); ++a) {
            for (std::size_t b = a + 1; b < here.size(); ++b) {
                touching[here[a]].push_back(here[b]);
                touching[here[b]].push_back(here[a]);
            }
        }
    }
    // Lowest free bit first; where all 31 are taken around a region, the bit
    // its neighbours use least.
    std::vector<int> bitOf(regionCount, -1);
    for (std::uint32_t r = 0; r < regionCount; ++r) {
        int uses[kBitCount] = {};
        for (const std::uint32_t other : touching[r]) {
            if (bitOf[other] >= 0) ++uses[bitOf[other]];
        }
        bitOf[r] = static_cast<int>(std::min_element(uses, uses + kBitCount) - uses);
    }
    for (std::size_t f = 0; f < faceCount; ++f) {
        if (regionOf[f] != kNone) {
            faces[f].smoothingGroups = std::uint32_t(1) << (kFirstBit + bitOf[regionOf[f]]);
        }
    }

    // Where corners that share a bit have different normals in the file, the
    // position is split: the first normal keeps it, each other normal gets a
    // copy of it.
    const std::size_t placeCount = positions.size();
    std::vector<std::uint32_t> kind;  // per corner around the position: its normal's number
    std::vector<Unit> kinds;
    std::vector<std::uint32_t> kindBits;  // per normal: the bits of its faces
    for (std::size_t p = 0; p < placeCount; ++p) {
        const std::uint32_t first = start[p], last = start[p + 1];
        if (last - first < 2 || last - first > kMaxFan) continue;
        kind.clear();
        kinds.clear();
        kindBits.clear();
        for (std::uint32_t i = first; i < last; ++i) {
            const std::uint32_t f = around[i];
            const Unit& n = corners[f * 3 + cornerOf(f, static_cast<std::uint32_t>(p))];
            std::size_t k = 0;
            while (k < kinds.size() && !Same(kinds[k], n)) ++k;
            if (k == kinds.size()) {
                kinds.push_back(n);
                kindBits.push_back(0);
            }
            kind.push_back(static_cast<std::uint32_t>(k));
            kindBits[k] |= faces[f].smoothingGroups;
        }
        // Parted when a bit is in the faces of two normals.
        std::uint32_t seen = 0;
        bool parts = false;
        for (const std::uint32_t bits : kindBits) {
            parts = parts || (bits & seen) != 0;
            seen |= bits;
        }
        if (!parts) continue;
        const auto base = static_cast<std::uint32_t>(positions.size());
        for (std::size_t k = 1; k < kinds.size(); ++k) {
            positions.push_back(positions[p]);
        }
        for (std::uint32_t i = first; i < last; ++i) {
            if (kind[i - first] == 0) continue;
            const std::uint32_t f = around[i];
            faces[f].v[cornerOf(f, static_cast<std::uint32_t>(p))] = base + kind[i - first] - 1;
        }
    }
}

}  // namespace scenereaders
