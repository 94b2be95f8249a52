// `orvend gltf` short of the disk on a model of many small render batches, as
// small voxels and flat shading make them: 65,522 faces in 32,761 batches of
// one quad each, of two materials.
#include <benchmark/benchmark.h>

#include <string>

#include "modeltools/gltf_model.h"
#include "modeltools/model_file.h"

namespace {

using orvend::ModelBatch;
using orvend::ModelFile;

// Builds a flat 182 × 182 grid of positions shared by the whole group, then gives each of the 181
// × 181 cells a batch of its own with its own normals, texture coordinates and colours.
ModelFile QuadBatches() {
    constexpr int kSide = 182;
    ModelFile model;
    model.kind = orvend::ModelFileKind::Qob;
    for (const char* name : {"stone", "moss"}) {
        orvend::ModelMaterial material;
        material.name = name;
        material.textureName = "NULL";
        model.materials.push_back(material);
    }
    orvend::ModelGroup group;
    group.name = "ground";
    // Row by row, in the order the positions are pushed below; the largest index, 181 · 182 + 181
    // = 33,123, fits 16 bits.
    auto at = [&](int x, int z) { return static_cast<std::uint16_t>(z * kSide + x); };
    for (int z = 0; z < kSide; ++z) {
        for (int x = 0; x < kSide; ++x) {
            group.positions.push_back({static_cast<float>(x), 0, static_cast<float>(z)});
        }
    }
    for (int z = 0; z + 1 < kSide; ++z) {
        for (int x = 0; x + 1 < kSide; ++x) {
            ModelBatch batch;
            // A checkerboard, so cells that share an edge never have the same material.
            batch.material = (x + z) % 2;
            for (int k = 0; k < 4; ++k) {
                batch.normals.push_back({0, 1, 0});
                // Bit 0 of k steps along x and bit 1 along z: k = 2 gives (0, 1), the corner at
                // (x, z + 1).
                batch.texcoords.push_back({static_cast<float>(k % 2), static_cast<float>(k / 2)});
                batch.colours.push_back({0.5f, 0.5f, 0.5f, 1});
            }
            // Corners index the group's positions, attributeIndices the batch's four entries. This
            // order turns the face's normal to +y, matching the stored normals.
            batch.corners.push_back({at(x, z), at(x, z + 1), at(x + 1, z + 1)});
            batch.attributeIndices.push_back({0, 2, 3});
            batch.corners.push_back({at(x, z), at(x + 1, z + 1), at(x + 1, z)});
            batch.attributeIndices.push_back({0, 3, 1});
            // One plane for each triangle; its offset is 0 because every position has y = 0.
            batch.planes.assign(2, {0, 1, 0, 0});
            group.batches.push_back(std::move(batch));
        }
    }
    model.groups.push_back(std::move(group));
    return model;
}

void BM_GltfOfManySmallBatches(benchmark::State& state) {
    const ModelFile model = QuadBatches();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string glb, error;
        benchmark::DoNotOptimize(orvend::ModelToGlb(model, glb, error));
        bytes = glb.size();
    }
    state.counters["glbBytes"] = static_cast<double>(bytes);
    // Encoded once after the loop, so it adds nothing to the measured time.
    state.counters["modelBytes"] = static_cast<double>(orvend::EncodeModelFile(model).size());
}
BENCHMARK(BM_GltfOfManySmallBatches)->Unit(benchmark::kMillisecond);

}  // namespace
