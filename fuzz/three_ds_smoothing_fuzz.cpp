// The 3DS smoothing reader: a file is read whole or not at all, the same way
// twice, with a mask and a material per face and materials that exist; the
// importer's order, asked with the split the file itself implies, names each
// file face once.
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scenereaders/scenereaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using scenereaders::ThreeDsSmoothing;
    ThreeDsSmoothing first, second;
    const bool read = scenereaders::ParseThreeDsSmoothing(data, size, first);
    if (read != scenereaders::ParseThreeDsSmoothing(data, size, second) ||
        first.materialNames != second.materialNames ||
        first.meshes.size() != second.meshes.size()) {
        fuzzing::Fail("two readings of one file differ");
    }
    if (!read && (!first.meshes.empty() || !first.materialNames.empty())) {
        fuzzing::Fail("a refused file left something read");
    }
    for (const scenereaders::ThreeDsMesh& mesh : first.meshes) {
        if (mesh.masks.size() != mesh.materials.size()) fuzzing::Fail("masks and materials differ");
        // The split by material with faces without one last, as the importer
        // makes it when no material is its default.
        std::map<std::uint32_t, std::size_t> counts;
        for (const std::uint32_t m : mesh.materials) {
            if (m != scenereaders::kThreeDsNoMaterial && m >= first.materialNames.size()) {
                fuzzing::Fail("a face's material is not in the file");
            }
            ++counts[m];
        }
        std::vector<scenereaders::ThreeDsImportedPart> parts;
        for (const auto& [material, count] : counts) {
            parts.push_back({count, material < first.materialNames.size()
                                        ? first.materialNames[material]
                                        : std::string()});
        }
        std::vector<std::uint32_t> order;
        if (!scenereaders::ThreeDsImportedOrder(first, mesh, parts, order)) continue;
        std::vector<std::uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i] != i) fuzzing::Fail("the importer's order misses a file face");
        }
        if (sorted.size() != mesh.masks.size())
            fuzzing::Fail("the importer's order has other faces");
    }
    return 0;
}
