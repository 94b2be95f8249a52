// Smoothing groups that make the exporter give back a file's normals.
//
// The exporter gives the corner of face F at a position the sum of F's normal
// and the normals of the other faces there that share a bit with F. So the
// file's normals are given back exactly where, at every position, the faces
// whose corners share a normal there (a class) share a bit pairwise, and faces
// of different classes share none.
//
// Each class of two or more faces gets a bit (a colour of 31), and a face's
// mask is the union of the bits of its three classes. Two faces that meet in
// different classes somewhere must then have no colour in common: the classes
// are coloured greedily, each avoiding the colours of the faces its own faces
// must stay apart from. Where two faces share a class at one end of an edge
// and differ at the other (a crease that ends inside a surface), no masks can
// keep them apart: at that end their classes go to different host vertices
// (copies of the position), and are then apart by place; classes that masks
// can part stay on one. Where no colour is left, the classes that forbid one
// move to copies likewise. A class whose faces have alike normals of their own
// (a flat surface) needs no bit: each face's own normal already is the
// class's normal.
#include "scenereaders/scenereaders.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace scenereaders {

namespace {

// Unit normals this close a component are one to the exporter, which joins
// corners whose normals differ by less.
constexpr double kSameComponent = 0.01;

// Faces whose own normals are this close a component need no bit to share a
// normal: the exporter takes normals within 0.01 a component as one.
constexpr double kAlikeComponent = 0.004;

// Colours 0 to 30 are bits 2 to 2^31: a mask of exactly 1 is read as flat.
constexpr int kFirstBit = 1;
constexpr int kColourCount = 31;
constexpr std::uint32_t kAllColours = (std::uint32_t(1) << kColourCount) - 1;

// Faces around one position that are sorted into classes: a position with
// more (the centre of a huge fan) joins and parts nothing, which keeps the
// work linear in the faces.
constexpr std::uint32_t kMaxFan = 256;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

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
    return std::fabs(a.x - b.x) < kSameComponent && std::fabs(a.y - b.y) < kSameComponent &&
           std::fabs(a.z - b.z) < kSameComponent;
}

bool Alike(const Unit& a, const Unit& b) {
    return std::fabs(a.x - b.x) < kAlikeComponent && std::fabs(a.y - b.y) < kAlikeComponent &&
           std::fabs(a.z - b.z) < kAlikeComponent;
}

std::uint32_t Find(std::vector<std::uint32_t>& parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

int LowestColour(std::uint32_t colours) {
    int c = 0;
    while ((colours & (std::uint32_t(1) << c)) == 0) ++c;
    return c;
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
    std::vector<Unit> own(faceCount);
    std::vector<char> takesPart(faceCount, 0);
    for (std::size_t f = 0; f < faceCount; ++f) {
        const host::Point3& a = positions[faces[f].v[0]];
        const host::Point3& b = positions[faces[f].v[1]];
        const host::Point3& c = positions[faces[f].v[2]];
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
        own[f] = Normalised(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
        bool all = own[f].valid;
        for (int k = 0; k < 3; ++k) {
            const host::Point3& n = cornerNormals[f * 3 + k];
            corners[f * 3 + k] = Normalised(n.x, n.y, n.z);
            all = all && corners[f * 3 + k].valid;
        }
        takesPart[f] = all ? 1 : 0;
    }

    // The corners around each position, in face order (corner c is corner
    // c % 3 of face c / 3).
    const std::size_t placeCount = positions.size();
    std::vector<std::uint32_t> start(placeCount + 1, 0);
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
                for (int k = 0; k < 3; ++k) {
                    around[next[faces[f].v[k]]++] = static_cast<std::uint32_t>(f * 3 + k);
                }
            }
        }
    }
    auto sorted = [&](std::size_t p) {
        const std::uint32_t n = start[p + 1] - start[p];
        return n >= 1 && n <= kMaxFan;
    };

    // Classes: at each position, the corners joined by a chain of normals
    // each the same as the next, numbered position by position in the order
    // of their first corners. A class needs a bit when its faces' own normals
    // are not all alike: then only their sum is one normal.
    std::vector<std::uint32_t> classOf(faceCount * 3, kNone);
    std::vector<std::uint32_t> firstClass(placeCount + 1, 0);
    std::vector<char> needsBit;
    std::vector<std::uint32_t> link;    // per corner here: the earliest it is joined to
    std::vector<std::uint32_t> number;  // per corner here that starts a class: its class
    std::uint32_t classCount = 0;
    for (std::size_t p = 0; p < placeCount; ++p) {
        firstClass[p] = classCount;
        if (!sorted(p)) continue;
        const std::uint32_t first = start[p], n = start[p + 1] - first;
        // Most positions of a smooth surface have one normal: one class.
        std::uint32_t i = 1;
        while (i < n && Same(corners[around[first + i]], corners[around[first]])) ++i;
        if (i == n) {
            needsBit.push_back(0);
            for (i = 0; i < n; ++i) {
                const std::uint32_t c = around[first + i];
                if (!Alike(own[c / 3], own[around[first] / 3])) needsBit.back() = 1;
                classOf[c] = classCount;
            }
            ++classCount;
            continue;
        }
        link.resize(n);
        for (i = 0; i < n; ++i) {
            link[i] = i;
            for (std::uint32_t j = 0; j < i; ++j) {
                if (!Same(corners[around[first + i]], corners[around[first + j]])) continue;
                std::uint32_t a = Find(link, i), b = Find(link, j);
                if (a != b) link[std::max(a, b)] = std::min(a, b);
            }
        }
        number.assign(n, kNone);
        for (i = 0; i < n; ++i) {
            const std::uint32_t root = Find(link, i);
            const std::uint32_t c = around[first + i];
            if (number[root] == kNone) {
                number[root] = classCount++;
                needsBit.push_back(0);
            } else if (!Alike(own[c / 3], own[around[first + root] / 3])) {
                needsBit[number[root]] = 1;
            }
            classOf[c] = number[root];
        }
    }
    firstClass[placeCount] = classCount;
    auto oneClass = [&](std::uint32_t p) { return firstClass[p + 1] - firstClass[p] < 2; };

    // Two faces that share a class needing a bit at one end of an edge and
    // differ at the other: no masks part them, so at the other end their
    // classes go to different host vertices. Each class of a position is given
    // the lowest such vertex (its place) that none it must part from has.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> parted;  // later class, earlier
    auto cornerAt = [&](std::uint32_t f, std::uint32_t v) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            if (faces[f].v[k] == v) return f * 3 + k;
        }
        return kNone;
    };
    auto part = [&](std::uint32_t x, std::uint32_t y) {
        parted.emplace_back(std::max(x, y), std::min(x, y));
    };
    for (std::size_t f = 0; f < faceCount; ++f) {
        if (!takesPart[f]) continue;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = faces[f].v[k], b = faces[f].v[(k + 1) % 3];
            if (!sorted(a) || !sorted(b) || (oneClass(a) && oneClass(b))) continue;
            const std::uint32_t fa = classOf[f * 3 + k], fb = classOf[f * 3 + (k + 1) % 3];
            for (std::uint32_t i = start[a]; i < start[a + 1]; ++i) {
                const std::uint32_t g = around[i] / 3;
                if (g == f) continue;
                const std::uint32_t gb = cornerAt(g, b);
                if (gb == kNone) continue;
                const std::uint32_t ga = classOf[around[i]];
                if (ga == fa && needsBit[fa] && classOf[gb] != fb) part(fb, classOf[gb]);
                if (classOf[gb] == fb && needsBit[fb] && ga != fa) part(fa, ga);
            }
        }
    }
    std::sort(parted.begin(), parted.end());
    parted.erase(std::unique(parted.begin(), parted.end()), parted.end());
    std::vector<std::uint32_t> placeOf(classCount, 0);
    {
        std::vector<std::uint32_t> taken;
        for (std::size_t i = 0; i < parted.size();) {
            const std::uint32_t later = parted[i].first;
            taken.clear();
            for (; i < parted.size() && parted[i].first == later; ++i) {
                taken.push_back(placeOf[parted[i].second]);
            }
            std::sort(taken.begin(), taken.end());
            std::uint32_t free = 0;
            for (const std::uint32_t t : taken) {
                if (t == free) ++free;
            }
            placeOf[later] = free;
        }
    }

    // The colours of the faces that corner c must share none with: those in
    // other classes at the same place.
    std::vector<std::uint32_t> colours(faceCount, 0);
    auto forbiddenAt = [&](std::uint32_t c) {
        std::uint32_t forbidden = 0;
        const std::uint32_t q = faces[c / 3].v[c % 3];
        if (oneClass(q)) return forbidden;
        const std::uint32_t mine = classOf[c];
        for (std::uint32_t i = start[q]; i < start[q + 1]; ++i) {
            const std::uint32_t other = classOf[around[i]];
            if (other != mine && placeOf[other] == placeOf[mine]) {
                forbidden |= colours[around[i] / 3];
            }
        }
        return forbidden;
    };
    auto forbiddenFor = [&](std::uint32_t f) {
        return forbiddenAt(f * 3) | forbiddenAt(f * 3 + 1) | forbiddenAt(f * 3 + 2);
    };
    // Moves the class of corner c to the lowest other place of its position
    // where it may be: no class there it must part from, and no face there
    // with a colour of its faces or colour.
    auto moveAway = [&](std::uint32_t c, std::uint32_t colour) {
        const std::uint32_t q = faces[c / 3].v[c % 3], mine = classOf[c];
        std::uint32_t theirs = colour, last = 0;
        for (std::uint32_t i = start[q]; i < start[q + 1]; ++i) {
            if (classOf[around[i]] == mine) theirs |= colours[around[i] / 3];
            last = std::max(last, placeOf[classOf[around[i]]]);
        }
        for (std::uint32_t place = 1;; ++place) {
            if (place == placeOf[mine]) continue;
            bool fits = true;
            for (std::uint32_t i = start[q]; fits && i < start[q + 1]; ++i) {
                const std::uint32_t other = classOf[around[i]];
                if (other == mine || placeOf[other] != place) continue;
                fits = (colours[around[i] / 3] & theirs) == 0 &&
                       !std::binary_search(
                           parted.begin(), parted.end(),
                           std::make_pair(std::max(mine, other), std::min(mine, other)));
            }
            if (fits || place > last) {
                placeOf[mine] = place;
                return;
            }
        }
    };

    // Classes coloured in the order of their faces' corners.
    std::vector<char> done(classCount, 0);
    std::vector<std::uint32_t> members;
    for (std::size_t f = 0; f < faceCount; ++f) {
        if (!takesPart[f]) continue;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t x = classOf[f * 3 + k];
            if (x == kNone || !needsBit[x] || done[x]) continue;
            done[x] = 1;
            const std::uint32_t p = faces[f].v[k];
            members.clear();
            std::uint32_t common = kAllColours;
            for (std::uint32_t i = start[p]; i < start[p + 1]; ++i) {
                if (classOf[around[i]] != x) continue;
                members.push_back(around[i] / 3);
                common &= colours[around[i] / 3];
            }
            if (common != 0) continue;  // they share a colour already
            std::uint32_t forbidden = 0;
            for (const std::uint32_t g : members) forbidden |= forbiddenFor(g);
            if ((forbidden & kAllColours) == kAllColours) {
                // No colour left: the colour fewest corners forbid is freed
                // by moving those corners' classes to other places there.
                int against[kColourCount] = {};
                for (const std::uint32_t g : members) {
                    for (std::uint32_t j = 0; j < 3; ++j) {
                        for (std::uint32_t b = forbiddenAt(g * 3 + j); b != 0; b &= b - 1) {
                            ++against[LowestColour(b)];
                        }
                    }
                }
                const auto freed =
                    std::uint32_t(std::min_element(against, against + kColourCount) - against);
                for (const std::uint32_t g : members) {
                    for (std::uint32_t j = 0; j < 3; ++j) {
                        if ((forbiddenAt(g * 3 + j) >> freed & 1u) != 0) {
                            moveAway(g * 3 + j, std::uint32_t(1) << freed);
                        }
                    }
                }
                forbidden = 0;
                for (const std::uint32_t g : members) forbidden |= forbiddenFor(g);
                forbidden &= ~(std::uint32_t(1) << freed);  // free now, whatever the rest
            }
            // The colour most members have already (the lowest of those),
            // else the lowest free one.
            std::uint32_t held = 0;
            for (const std::uint32_t g : members) held |= colours[g];
            held &= ~forbidden;
            int colour = LowestColour(held != 0 ? held : ~forbidden & kAllColours);
            if ((held & (held - 1)) != 0) {
                int most = 0;
                for (std::uint32_t b = held; b != 0; b &= b - 1) {
                    const std::uint32_t bit = b & (0u - b);
                    int count = 0;
                    for (const std::uint32_t g : members) count += (colours[g] & bit) != 0;
                    if (count > most) most = count, colour = LowestColour(bit);
                }
            }
            for (const std::uint32_t g : members) colours[g] |= std::uint32_t(1) << colour;
        }
    }
    for (std::size_t f = 0; f < faceCount; ++f) {
        faces[f].smoothingGroups = colours[f] << kFirstBit;
    }

    // Place 0 of a position is the position itself; each further place is a
    // copy of it.
    for (std::size_t p = 0; p < placeCount; ++p) {
        std::uint32_t places = 1;
        for (std::uint32_t c = firstClass[p]; c < firstClass[p + 1]; ++c) {
            places = std::max(places, placeOf[c] + 1);
        }
        if (places == 1) continue;
        const auto base = static_cast<std::uint32_t>(positions.size());
        for (std::uint32_t k = 1; k < places; ++k) {
            positions.push_back(positions[p]);
        }
        for (std::uint32_t i = start[p]; i < start[p + 1]; ++i) {
            const std::uint32_t place = placeOf[classOf[around[i]]];
            if (place != 0) faces[around[i] / 3].v[around[i] % 3] = base + place - 1;
        }
    }
}

}  // namespace scenereaders
