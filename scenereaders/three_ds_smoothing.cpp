// The smoothing groups of a 3DS file, read from the file itself: the importer
// turns them into normals, and overlapping groups (a face in groups 1 and 2,
// its neighbours in 1 or in 2) cannot be got back from normals with one bit
// per surface.
//
// Only the chunks on the way to the groups are read: main 0x4D4D, editor
// 0x3D3D, materials 0xAFFF (their names 0xA000), named objects 0x4000, their
// triangle meshes 0x4100, face lists 0x4120 with the material assignments
// 0x4130 and the smoothing list 0x4150. A chunk never reaches past its parent;
// any doubt about the file gives nothing, and the import falls back on the
// normals.
#include "scenereaders/scenereaders.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace scenereaders {

namespace {

// 3DS chunk lengths are 32-bit.
constexpr std::size_t kMaxFileBytes = 0xFFFFFFFFu;

struct Span {
    const unsigned char* data;
    std::size_t size;
};

std::uint16_t U16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The chunks directly inside span, each as its identifier and body; false
// when one does not fit.
template <typename Visit>
bool ForEachChunk(Span span, Visit visit) {
    std::size_t at = 0;
    while (at < span.size) {
        if (span.size - at < 6) return false;
        const std::uint16_t id = U16(span.data + at);
        const std::uint32_t length = U32(span.data + at + 2);
        if (length < 6 || length > span.size - at) return false;
        if (!visit(id, Span{span.data + at + 6, length - 6})) return false;
        at += length;
    }
    return true;
}

// The zero-terminated name at the start of span; false when unterminated.
bool Name(Span span, std::string& name, std::size_t& used) {
    const void* end = std::memchr(span.data, 0, span.size);
    if (end == nullptr) return false;
    used = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - span.data) + 1;
    name.assign(reinterpret_cast<const char*>(span.data), used - 1);
    return true;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

class Reader {
public:
    explicit Reader(ThreeDsSmoothing& out) : out_(out) {}

    bool Main(Span file) {
        int mains = 0;
        const bool fits = ForEachChunk(file, [&](std::uint16_t id, Span body) {
            if (id != 0x4D4D) return false;
            ++mains;
            return ForEachChunk(body, [&](std::uint16_t child, Span inner) {
                return child != 0x3D3D || Editor(inner);
            });
        });
        return fits && mains == 1;
    }

private:
    bool Editor(Span editor) {
        return ForEachChunk(editor, [&](std::uint16_t id, Span body) {
            if (id == 0xAFFF) return Material(body);
            if (id == 0x4000) return Object(body);
            return true;
        });
    }

    bool Material(Span material) {
        std::string name;
        int names = 0;
        const bool fits = ForEachChunk(material, [&](std::uint16_t id, Span body) {
            if (id != 0xA000) return true;
            std::size_t used = 0;
            ++names;
            return Name(body, name, used);
        });
        if (!fits || names > 1) return false;
        out_.materialNames.push_back(name);
        return true;
    }

    bool Object(Span object) {
        std::string name;
        std::size_t used = 0;
        if (!Name(object, name, used)) return false;
        return ForEachChunk(
            {object.data + used, object.size - used},
            [&](std::uint16_t id, Span body) { return id != 0x4100 || TriangleMesh(name, body); });
    }

    bool TriangleMesh(const std::string& name, Span mesh) {
        ThreeDsMesh out;
        out.name = name;
        int faceLists = 0;
        const bool fits = ForEachChunk(mesh, [&](std::uint16_t id, Span body) {
            if (id != 0x4120) return true;
            ++faceLists;
            return FaceList(body, out);
        });
        if (!fits || faceLists > 1) return false;
        out_.meshes.push_back(std::move(out));
        return true;
    }

    bool FaceList(Span list, ThreeDsMesh& mesh) {
        if (list.size < 2) return false;
        const std::size_t count = U16(list.data);
        if ((list.size - 2) / 8 < count) return false;
        mesh.masks.assign(count, 0);
        mesh.materials.assign(count, kThreeDsNoMaterial);
        const std::size_t used = 2 + count * 8;
        int smoothingLists = 0;
        return ForEachChunk({list.data + used, list.size - used},
                            [&](std::uint16_t id, Span body) {
                                if (id == 0x4130) return Assignment(body, mesh);
                                if (id != 0x4150) return true;
                                // As many masks as faces at most; the rest stay 0.
                                if (++smoothingLists > 1 || body.size / 4 > count) return false;
                                for (std::size_t f = 0; f < body.size / 4; ++f) {
                                    mesh.masks[f] = U32(body.data + f * 4);
                                }
                                return true;
                            }) &&
               smoothingLists <= 1;
    }

    // Faces of one material, named as the importer finds it: the first
    // material so far of that name in any letter case; a later assignment of a
    // face wins.
    bool Assignment(Span body, ThreeDsMesh& mesh) const {
        std::string name;
        std::size_t used = 0;
        if (!Name(body, name, used) || body.size - used < 2) return false;
        const std::size_t count = U16(body.data + used);
        if ((body.size - used - 2) / 2 < count) return false;
        std::uint32_t material = kThreeDsNoMaterial;
        for (std::size_t m = 0; m < out_.materialNames.size(); ++m) {
            if (!out_.materialNames[m].empty() && SameIgnoringCase(out_.materialNames[m], name)) {
                material = static_cast<std::uint32_t>(m);
                break;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t face = U16(body.data + used + 2 + i * 2);
            if (face < mesh.materials.size()) mesh.materials[face] = material;
        }
        return true;
    }

    ThreeDsSmoothing& out_;
};

// The file faces in the importer's order when the faces without a material
// go with material fallback: by material, then in file order.
std::vector<std::uint32_t> OrderWithDefault(const ThreeDsMesh& mesh, std::uint32_t fallback) {
    std::vector<std::uint32_t> order(mesh.materials.size());
    for (std::size_t f = 0; f < order.size(); ++f) order[f] = static_cast<std::uint32_t>(f);
    auto key = [&](std::uint32_t f) {
        return mesh.materials[f] == kThreeDsNoMaterial ? fallback : mesh.materials[f];
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    return order;
}

}  // namespace

bool ParseThreeDsSmoothing(const unsigned char* data, std::size_t size, ThreeDsSmoothing& out) {
    out = {};
    if (!Reader(out).Main({data, size})) {
        out = {};
        return false;
    }
    return true;
}

ThreeDsSmoothing ReadThreeDsSmoothing(const std::string& path) {
    ThreeDsSmoothing out;
    std::ifstream file(path, std::ios::binary);
    if (!file) return out;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) return out;
    file.seekg(0);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return out;
    ParseThreeDsSmoothing(bytes.data(), bytes.size(), out);
    return out;
}

bool ThreeDsImportedOrder(const ThreeDsSmoothing& file, const ThreeDsMesh& mesh,
                          const std::vector<ThreeDsImportedPart>& parts,
                          std::vector<std::uint32_t>& order) {
    order.clear();
    const auto materialCount = static_cast<std::uint32_t>(file.materialNames.size());
    // Faces without a known material go to the importer's default: a
    // material whose name holds "default" (which one depends on its colours
    // and maps) or a new one after the file's.
    std::vector<std::uint32_t> fallbacks = {materialCount};
    if (std::find(mesh.materials.begin(), mesh.materials.end(), kThreeDsNoMaterial) !=
        mesh.materials.end()) {
        for (std::uint32_t m = 0; m < materialCount; ++m) {
            std::string lower = file.materialNames[m];
            for (char& c : lower) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            if (lower.find("default") != std::string::npos) fallbacks.push_back(m);
        }
    }
    bool found = false;
    for (const std::uint32_t fallback : fallbacks) {
        std::vector<std::uint32_t> candidate = OrderWithDefault(mesh, fallback);
        // One part a material, in the order of the sort, with that material's
        // name and face count.
        bool fits = true;
        std::size_t at = 0;
        for (const ThreeDsImportedPart& part : parts) {
            if (part.faceCount == 0 || candidate.size() - at < part.faceCount) {
                fits = false;
                break;
            }
            auto key = [&](std::uint32_t f) {
                return mesh.materials[f] == kThreeDsNoMaterial ? fallback : mesh.materials[f];
            };
            const std::uint32_t material = key(candidate[at]);
            const bool sameRun = key(candidate[at + part.faceCount - 1]) == material &&
                                 (at + part.faceCount == candidate.size() ||
                                  key(candidate[at + part.faceCount]) != material);
            const bool named =
                material >= materialCount || file.materialNames[material] == part.materialName;
            if (!sameRun || !named) {
                fits = false;
                break;
            }
            at += part.faceCount;
        }
        if (!fits || at != candidate.size()) continue;
        if (found && candidate != order) {
            order.clear();
            return false;  // two readings of the file's defaults part
        }
        found = true;
        order = std::move(candidate);
    }
    return found;
}

}  // namespace scenereaders
