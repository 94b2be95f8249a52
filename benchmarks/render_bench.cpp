// `orvend render` on a 65,522-face model at 1024 x 768: drawing alone, and the
// whole command short of the disk (reading and checking the file, drawing,
// PNG encoding).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "modeltools/model_file.h"
#include "modeltools/render/render.h"

namespace {

using orvend::ModelBatch;
using orvend::ModelFile;
using orvend::Vec3f;

// Rolling ground of 182 x 182 positions, cut into bands of rows as render
// batches: 181 * 181 * 2 faces.
ModelFile Terrain() {
    // 182 positions a side give 181 quads. The 33,124 positions fit the 16-bit corner indices; a
    // side above 256 would not.
    constexpr int kSide = 182;
    constexpr int kBands = 16;
    ModelFile model;
    model.kind = orvend::ModelFileKind::Qob;
    orvend::ModelGroup group;
    group.name = "terrain";
    // Positions lie row by row: the last one, at(181, 181), is 181 · 182 + 181 = 33,123.
    auto at = [&](int x, int z) { return static_cast<std::uint16_t>(z * kSide + x); };
    std::vector<Vec3f> normals;
    for (int z = 0; z < kSide; ++z) {
        for (int x = 0; x < kSide; ++x) {
            const float fx = static_cast<float>(x), fz = static_cast<float>(z);
            const float height = 4.0f * std::sin(fx * 0.11f) * std::cos(fz * 0.07f);
            group.positions.push_back({fx, height, fz});
            // The slopes of height along x and z: 4 · 0.11 = 0.44 and 4 · 0.07 = 0.28. They must
            // follow any change to the height formula.
            const float dx = 0.44f * std::cos(fx * 0.11f) * std::cos(fz * 0.07f);
            const float dz = -0.28f * std::sin(fx * 0.11f) * std::sin(fz * 0.07f);
            const float length = std::sqrt(dx * dx + 1 + dz * dz);
            normals.push_back({-dx / length, 1 / length, -dz / length});
        }
    }
    // Rounded up so that the bands cover every row of quads: (181 + 15) / 16 = 12. Fifteen bands
    // take 12 rows each and the last takes the one left, row 180.
    const int rowsPerBand = (kSide - 1 + kBands - 1) / kBands;
    for (int band = 0; band < kBands; ++band) {
        ModelBatch batch;
        batch.material = -1;
        // Maps a position to its attribute entry within this batch, -1 until first used. It starts
        // afresh for each band because attribute indices count from the batch's own arrays, so
        // positions on the line between two bands get an entry in both.
        std::vector<int> pairOf(group.positions.size(), -1);
        auto pair = [&](std::uint16_t position) {
            if (pairOf[position] < 0) {
                pairOf[position] = static_cast<int>(batch.normals.size());
                // One index addresses all three arrays, so they must grow together.
                batch.normals.push_back(normals[position]);
                batch.texcoords.push_back({0, 0});
                batch.colours.push_back({0.4f, 0.7f, 0.3f, 1});
            }
            return static_cast<std::uint16_t>(pairOf[position]);
        };
        auto face = [&](std::uint16_t a, std::uint16_t b, std::uint16_t c) {
            batch.corners.push_back({a, b, c});
            // Braced initialisers are evaluated left to right, so entries are numbered in corner
            // order: the first face has corners 0, 182, 183 and attributes 0, 1, 2.
            batch.attributeIndices.push_back({pair(a), pair(b), pair(c)});
            batch.planes.push_back({0, 1, 0, 0});
        };
        // The min stops the last band at row 181, where 16 · 12 would run on to 192 and index
        // positions that don't exist.
        for (int z = band * rowsPerBand; z < std::min((band + 1) * rowsPerBand, kSide - 1); ++z) {
            for (int x = 0; x + 1 < kSide; ++x) {
                // Both faces are wound so that their edge cross product points to +y, as the
                // normals do.
                face(at(x, z), at(x, z + 1), at(x + 1, z + 1));
                face(at(x, z), at(x + 1, z + 1), at(x + 1, z));
            }
        }
        group.batches.push_back(std::move(batch));
    }
    model.groups.push_back(std::move(group));
    return model;
}

orvend::render::RenderOptions Options() {
    orvend::render::RenderOptions options;
    options.width = 1024;
    options.height = 768;
    return options;
}

void BM_RenderModel65kFaces(benchmark::State& state) {
    const ModelFile model = Terrain();
    const orvend::render::RenderOptions options = Options();
    for (auto _ : state) {
        // A fresh image each time, so the cost of allocating its pixels is part of the figure.
        orvend::render::Image image;
        std::string error;
        orvend::render::RenderModel(model, options, image, error);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_RenderModel65kFaces)->Unit(benchmark::kMillisecond);

void BM_ReadRenderEncode65kFaces(benchmark::State& state) {
    const std::string bytes = orvend::EncodeModelFile(Terrain());
    const orvend::render::RenderOptions options = Options();
    // Checked once before timing; the loop reads the same bytes and uses the model without testing
    // again.
    if (!orvend::ReadModelFile(bytes).ok) {
        state.SkipWithError("the terrain is not a valid model file");
        return;
    }
    for (auto _ : state) {
        const orvend::ModelFileReading reading = orvend::ReadModelFile(bytes);
        orvend::render::Image image;
        std::string error;
        orvend::render::RenderModel(reading.model, options, image, error);
        std::string png;
        orvend::render::EncodePng(image, png, error);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["faces"] = 181 * 181 * 2;
    state.counters["fileBytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadRenderEncode65kFaces)->Unit(benchmark::kMillisecond);

}  // namespace
