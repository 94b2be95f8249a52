#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "geometry/geometry.h"
#include "modelfile/modelfile.h"

namespace modelfile {

namespace {

// A batch is a draw call: more than one for every 16 faces is many, once
// there are enough of them to matter.
constexpr std::size_t kFacesPerBatch = 16;
constexpr std::size_t kFewBatches = 32;
// More batches than this a voxel on average: faces that differ at shared
// positions make the count.
constexpr std::size_t kBatchesPerVoxel = 2;
// Fewer faces than this a voxel on average: the voxels are small.
constexpr std::size_t kFacesPerVoxel = 32;

// The most distinct attributes the rendered faces use at one position: faces
// that differ at a position never share a batch.
std::size_t MostAttributesAtAPosition(const geometry::GeometryGroup& group) {
    std::unordered_set<std::uint64_t> seen;
    std::unordered_map<std::int32_t, std::size_t> count;
    std::size_t most = 0;
    for (const geometry::RenderBatch* batch : group.batchList) {
        for (std::int32_t f : batch->faces) {
            const geometry::GroupFace& face = group.faces[f];
            for (int c = 0; c < 3; ++c) {
                const auto key =
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(face.vertex[c])) << 32) |
                    static_cast<std::uint32_t>(face.attribute[c]);
                if (seen.insert(key).second) {
                    const std::size_t n = ++count[face.vertex[c]];
                    most = n > most ? n : most;
                }
            }
        }
    }
    return most;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void WarnOfManyBatches(const support::ExportContext& context, const scene::GroupList& groups) {
    for (int g = 0; g < groups.Count(); ++g) {
        const geometry::GeometryGroup& group = *groups.GroupAt(g);
        const std::size_t batches = group.batchList.size();
        std::size_t faces = 0;
        for (const geometry::RenderBatch* batch : group.batchList) {
            faces += batch->faces.size();
        }
        if (batches < kFewBatches || batches * kFacesPerBatch <= faces) {
            continue;
        }
        const std::size_t voxels = group.voxelGrid.voxels.size();
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.1f",
                      static_cast<double>(faces) / static_cast<double>(batches));
        char size[32];
        std::snprintf(size, sizeof size, "%g", static_cast<double>(context.options.voxelSize));
        std::string text = "the group \"" + group.name.str() + "\" has " +
                           Plural(batches, "render batch", "render batches") + " for " +
                           Plural(faces, "face", "faces") + " (a batch for every " + ratio +
                           " faces), in " + Plural(voxels, "voxel", "voxels") +
                           " of the voxel size " + size + " (\"Voxel Size:\", --voxel-size)";
        // Small voxels cut the faces apart; faces that differ at their
        // shared positions stack batches within each voxel.
        const bool smallVoxels = faces < voxels * kFacesPerVoxel;
        const bool stacked = batches > voxels * kBatchesPerVoxel;
        if (smallVoxels || !stacked) {
            text += "; a larger voxel size puts more faces in each batch";
        }
        if (stacked) {
            text += std::string(smallVoxels ? ". Also, f" : ". F") +
                    "aces that meet at a position with different normals or texture "
                    "coordinates never share a batch, and up to " +
                    std::to_string(MostAttributesAtAPosition(group)) +
                    " differ at one position here (flat shading, hard edges, texture seams, the "
                    "tip of a flat-shaded cone): smoothing them together lowers the count";
            if (!smallVoxels) {
                text += "; a larger voxel size does not";
            }
        }
        context.Warn("many-render-batches", text);
    }
}

}  // namespace modelfile
