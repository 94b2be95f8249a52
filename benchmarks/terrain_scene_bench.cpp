// Loading the JSON scene of the largest terrain a model file holds: 181 × 181
// quads, 65,522 triangles with positions and texture vertices of their own,
// as scripts/bench-peers.sh writes it. bytes_per_second is the loading rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "benchmarks/json_text.h"
#include "benchmarks/scene_read_loop.h"
#include "scenereaders/scenereaders.h"

namespace {

using bench::AppendPoint;

// Builds the four arrays side by side in one pass over the quads and joins them at the end, since
// each must stand in one piece in the JSON. Vertices and texture vertices get one entry per
// corner, in the same order, so both face lists can use the same indices.
std::string TerrainText() {
    constexpr int kSide = 181;
    std::string vertices;
    std::string uvs;
    std::string faces;
    std::string textureFaces;
    // Corners written so far, which is also the index of the next one; zero means no separator is
    // needed yet.
    int next = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const int quad[2][3][2] = {{{x, y}, {x + 1, y}, {x + 1, y + 1}},
                                       {{x, y}, {x + 1, y + 1}, {x, y + 1}}};
            for (const auto& triangle : quad) {
                for (const auto& c : triangle) {
                    const float fx = static_cast<float>(c[0]);
                    const float fy = static_cast<float>(c[1]);
                    vertices += next ? ",\n" : "";
                    uvs += next ? ",\n" : "";
                    AppendPoint(vertices, fx, fy,
                                1.5f * std::sin(fx * 0.05f) * std::cos(fy * 0.04f));
                    AppendPoint(uvs, fx / kSide, fy / kSide, 0.0f);
                    ++next;
                }
                // The triangle's three corners have just been counted, so they are next - 3 to
                // next - 1: 0, 1, 2 for the first triangle. The bracket stays open because a face
                // still takes a fourth number: "[0,1,2,2]" against "[0,1,2]" for the texture face.
                const std::string corners = "[" + std::to_string(next - 3) + "," +
                                            std::to_string(next - 2) + "," +
                                            std::to_string(next - 1);
                faces += (faces.empty() ? "" : ",\n") + corners + ",2]";
                textureFaces += (textureFaces.empty() ? "" : ",\n") + corners + "]";
            }
        }
    }
    return "{\"format\":\"orvend-scene\",\"version\":1,\"root\":{\"name\":\"Scene Root\",\"children\":[\n"
           "{\"name\":\"Terrain\",\"object\":{\"type\":\"mesh\",\n\"vertices\":[" +
           vertices + "],\n\"faces\":[" + faces + "],\n\"textureVertices\":[" + uvs +
           "],\n\"textureFaces\":[" + textureFaces + "]}}]}}\n";
}

void BM_LoadTerrainScene(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the text is built only once, outside the timed loop.
    static const std::string text = TerrainText();
    const auto size = static_cast<std::int64_t>(text.size());
    bench::ReadSceneEachIteration(state, size, [&](std::string& error) {
        return scenereaders::ParseJsonScene(text, "terrain.json", error);
    });
}
BENCHMARK(BM_LoadTerrainScene)->Unit(benchmark::kMillisecond);

}  // namespace
