// Loading JSON scenes: one big mesh, a wide tree of small nodes, and the
// 2,000 boxes of scripts/bench-scenes.py.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "benchmarks/json_text.h"
#include "benchmarks/scene_read_loop.h"
#include "scenereaders/scenereaders.h"

namespace {

using bench::AppendPoint;
using bench::AppendUint;

const char kHeader[] =
    "{\"format\":\"orvend-scene\",\"version\":1,\"materials\":{"
    "\"m\":{\"type\":\"standard\",\"name\":\"M\",\"diffuse\":[0.5,0.5,0.5]}},\n";

// Face f's corners f, f + 1 and f + 500 of the vertices, after a separator
// from the face before; the caller closes the face.
void AppendCorners(std::string& out, unsigned f, unsigned vertices) {
    out += f ? ",\n[" : "[";
    AppendUint(out, f % vertices);
    out += ',';
    AppendUint(out, (f + 1) % vertices);
    out += ',';
    AppendUint(out, (f + 500) % vertices);
}

// One node with a mesh of `vertices` vertices and `faces` faces, with texture
// coordinates, smoothing groups and material ids.
std::string BigMeshScene(unsigned vertices, unsigned faces) {
    std::string out = kHeader;
    out +=
        "\"root\":{\"name\":\"Scene Root\",\"children\":[{\"name\":\"Terrain\",\"material\":\"m\","
        "\"object\":{\"type\":\"mesh\",\n\"vertices\":[";
    for (unsigned i = 0; i < vertices; ++i) {
        out += i ? ",\n" : "";
        AppendPoint(out, static_cast<float>(i % 500) * 0.37f, static_cast<float>(i / 500) * 0.53f,
                    static_cast<float>(i % 7) * 0.011f);
    }
    out += "],\n\"faces\":[";
    for (unsigned f = 0; f < faces; ++f) {
        AppendCorners(out, f, vertices);
        out += ",2,";
        AppendUint(out, f % 3);
        out += ']';
    }
    out += "],\n\"textureVertices\":[";
    for (unsigned i = 0; i < vertices; ++i) {
        out += i ? ",\n" : "";
        AppendPoint(out, static_cast<float>(i % 500) / 500.0f, static_cast<float>(i / 500) / 400.0f,
                    0.0f);
    }
    out += "],\n\"textureFaces\":[";
    for (unsigned f = 0; f < faces; ++f) {
        AppendCorners(out, f, vertices);
        out += ']';
    }
    out += "]}}]}}\n";
    return out;
}

// groups × perGroup leaf nodes under groups group nodes, each leaf with a
// transform, user properties and a one-triangle mesh.
std::string NodeTreeScene(unsigned groups, unsigned perGroup) {
    std::string out = kHeader;
    out += "\"root\":{\"name\":\"Scene Root\",\"children\":[\n";
    for (unsigned g = 0; g < groups; ++g) {
        out += g ? ",\n" : "";
        out += "{\"name\":\"static_group";
        AppendUint(out, g);
        out += "\",\"object\":{\"type\":\"helper\"},\"children\":[\n";
        for (unsigned n = 0; n < perGroup; ++n) {
            out += n ? ",\n" : "";
            out += "{\"name\":\"Crate";
            AppendUint(out, g * perGroup + n);
            out +=
                "\",\"wireColor\":[255,128,0],\"userProperties\":\"climbable\\r\\nfloorface\","
                "\"material\":\"m\",\"transform\":[[1,0,0],[0,1,0],[0,0,1],";
            AppendPoint(out, static_cast<float>(n) * 2.5f, static_cast<float>(g) * 2.5f, 0.0f);
            out +=
                "],\"object\":{\"type\":\"mesh\",\"vertices\":[[0,0,0],[1,0,0],[0,1,0]],"
                "\"faces\":[[0,1,2,1]]}}";
        }
        out += "]}";
    }
    out += "]}}\n";
    return out;
}

// 2,000 nodes under the root, each a box of 8 vertices and 12 faces under a
// transform of its own, as scripts/bench-scenes.py writes them.
std::string BoxNodesScene() {
    static const char kBox[] =
        "\"object\":{\"type\":\"mesh\",\"vertices\":[[0,0,0],[1,0,0],[0,1,0],[1,1,0],[0,0,1],"
        "[1,0,1],[0,1,1],[1,1,1]],\"faces\":[[0,2,3,1],[0,3,1,1],[4,5,7,1],[4,7,6,1],[0,1,5,1],"
        "[0,5,4,1],[1,3,7,1],[1,7,5,1],[3,2,6,1],[3,6,7,1],[2,0,4,1],[2,4,6,1]]}}";
    std::string out =
        "{\"format\":\"orvend-scene\",\"version\":1,\"root\":{\"name\":\"Scene "
        "Root\",\"children\":[\n";
    for (unsigned i = 0; i < 2000; ++i) {
        out += i ? ",\n" : "";
        out += "{\"name\":\"Box";
        AppendUint(out, i);
        out += "\",\"transform\":[[1,0,0],[0,1,0],[0,0,1],";
        AppendPoint(out, static_cast<float>(i % 50) * 3.0f, static_cast<float>(i / 50) * 3.0f,
                    0.0f);
        out += "],";
        out += kBox;
    }
    out += "]}}\n";
    return out;
}

void Load(benchmark::State& state, const std::string& text) {
    const auto size = static_cast<std::int64_t>(text.size());
    bench::ReadSceneEachIteration(state, size, [&](std::string& error) {
        return scenereaders::ParseJsonScene(text, "bench.json", error);
    });
}

void BM_LoadBigMesh(benchmark::State& state) {
    static const std::string text = BigMeshScene(200000, 400000);
    Load(state, text);
}
BENCHMARK(BM_LoadBigMesh)->Unit(benchmark::kMillisecond);

void BM_LoadNodeTree(benchmark::State& state) {
    static const std::string text = NodeTreeScene(200, 100);
    Load(state, text);
}
BENCHMARK(BM_LoadNodeTree)->Unit(benchmark::kMillisecond);

void BM_LoadBoxNodes(benchmark::State& state) {
    static const std::string text = BoxNodesScene();
    Load(state, text);
}
BENCHMARK(BM_LoadBoxNodes)->Unit(benchmark::kMillisecond);

}  // namespace
