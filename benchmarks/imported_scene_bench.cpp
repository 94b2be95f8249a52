// Importing scenes: the terrain at the model format's limit (65,522
// triangles, unwelded, with normals and texture coordinates) as an OBJ file,
// through the import route and through the OBJ reader, writing it back as a
// JSON scene, and the smoothing groups made from its normals.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmarks/scene_read_loop.h"
#include "scenereaders/scenereaders.h"

namespace {

constexpr int kQuads = 181;  // per side: 2 · 181² = 65,522 triangles
// Grid spacing: with 181 quads a side, x and y run from 0 to 362.
constexpr double kStep = 2.0;

// TerrainObj holds the partial derivatives of this surface as literals (8 · 0.05 = 0.4, 8 · 0.07 =
// 0.56, 3 · 0.13 = 0.39), so a changed amplitude or frequency here must be carried over there, or
// the normals no longer fit the ground.
double Height(double x, double y) {
    return 8.0 * std::sin(x * 0.05) * std::cos(y * 0.07) + 3.0 * std::sin((x + y) * 0.13);
}

// Every triangle with its own three corners, as an unwelded export writes them.
std::string TerrainObj() {
    std::string out = "o Terrain\n";
    // Face lines gather apart from the vertex lines, so that in the returned text every corner is
    // defined before the first face that names it.
    std::string faces;
    char line[160];
    int corner = 0;
    for (int j = 0; j < kQuads; ++j) {
        for (int i = 0; i < kQuads; ++i) {
            const int quad[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            // Both triangles share the diagonal from corner 0 to corner 2 and run counterclockwise
            // seen from +z, the side the normals point to.
            const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& triangle : triangles) {
                int index[3];
                for (int k = 0; k < 3; ++k) {
                    const int gi = quad[triangle[k]][0];
                    const int gj = quad[triangle[k]][1];
                    const double x = gi * kStep;
                    const double y = gj * kStep;
                    const double dx = 0.4 * std::cos(x * 0.05) * std::cos(y * 0.07) +
                                      0.39 * std::cos((x + y) * 0.13);
                    const double dy = -0.56 * std::sin(x * 0.05) * std::sin(y * 0.07) +
                                      0.39 * std::cos((x + y) * 0.13);
                    // The normal of z = Height(x, y) is (-dx, -dy, 1) scaled to unit length. The 1
                    // under the root keeps the divisor from reaching zero.
                    const double length = std::sqrt(dx * dx + dy * dy + 1.0);
                    std::snprintf(line, sizeof line,
                                  "v %.3f %.3f %.3f\nvt %.4f %.4f\nvn %.3f %.3f %.3f\n", x, y,
                                  Height(x, y), gi / double(kQuads), gj / double(kQuads),
                                  -dx / length, -dy / length, 1.0 / length);
                    out += line;
                    // OBJ counts from 1, hence the increment before use. Each corner writes one v,
                    // one vt and one vn, so a single number serves all three: the first face reads
                    // "f 1/1/1 2/2/2 3/3/3", and the last corner is 196,566.
                    index[k] = ++corner;
                }
                std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", index[0],
                              index[0], index[0], index[1], index[1], index[1], index[2], index[2],
                              index[2]);
                faces += line;
            }
        }
    }
    return out + faces;
}

// The terrain file, written once per run and removed at exit. The name is
// never freed, so the removal at exit can still read it.
const std::string& TerrainPath() {
    static const std::string* const path = [] {
        const char* base = std::getenv("TMPDIR");
        // The process id keeps benchmark programs running at the same time from sharing a file. An
        // unset or empty TMPDIR falls back to /tmp.
        std::string name = std::string(base && *base ? base : "/tmp") + "/orvend-terrain-" +
                           std::to_string(static_cast<long>(getpid())) + ".obj";
        const std::string text = TerrainObj();
        std::FILE* file = std::fopen(name.c_str(), "wb");
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            std::abort();
        }
        std::fclose(file);
        const std::string* kept = new std::string(name);
        // atexit takes a plain function pointer, so the lambda cannot capture the name and asks
        // TerrainPath() for it again, by which time the static is set.
        std::atexit([] { std::remove(TerrainPath().c_str()); });
        return kept;
    }();
    return *path;
}

// The path must name an existing, readable file; ImportTerrain gets it from TerrainPath(), which
// has written the file by then.
long FileSize(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

// Through the import route (the importer in its child process, the scene
// sent back as JSON); without joining, OBJ files always take it.
void ImportTerrain(benchmark::State& state) {
    scenereaders::ImportSettings settings;
    settings.joinIdenticalVertices = state.range(0) != 0;
    settings.objThroughImporter = true;
    const std::string& path = TerrainPath();
    bench::ReadSceneEachIteration(state, FileSize(path), [&](std::string& error) {
        return scenereaders::ReadImportedScene(path, settings, error);
    });
}
BENCHMARK(ImportTerrain)->ArgName("join")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same file through the OBJ reader, in this process: the same scene.
void ReadObjTerrain(benchmark::State& state) {
    const std::string& path = TerrainPath();
    bench::ReadSceneEachIteration(state, FileSize(path), [&](std::string& error) {
        std::string handOver;
        auto scene = scenereaders::ReadObjScene(path, {}, error, handOver);
        if (!scene && error.empty()) error = "handed over: " + handOver;
        return scene;
    });
}
BENCHMARK(ReadObjTerrain)->Unit(benchmark::kMillisecond);

void WriteTerrainJson(benchmark::State& state) {
    std::string error;
    const auto scene = scenereaders::ReadImportedScene(TerrainPath(), {}, error);
    if (!scene) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::string text;
    for (auto _ : state) {
        scenereaders::WriteJsonScene(*scene, text, error);
        benchmark::DoNotOptimize(text.data());
    }
    // Counts the JSON text produced, not the OBJ file read, so the rate is one of output.
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(WriteTerrainJson)->Unit(benchmark::kMillisecond);

// Smoothing groups from the terrain's normals, joined by place: smooth,
// except for hard creases along every 16th column that stop halfway up, so
// that classes, bits and copies all take their part.
void SmoothingFromTerrainNormals(benchmark::State& state) {
    std::vector<host::Point3> positions;
    std::vector<host::MeshFace> faces;
    std::vector<host::Point3> normals;
    auto at = [](int i, int j) { return std::uint32_t(i + (kQuads + 1) * j); };
    for (int j = 0; j <= kQuads; ++j) {
        for (int i = 0; i <= kQuads; ++i) {
            positions.push_back(host::Point3(float(i * kStep), float(j * kStep),
                                             float(Height(i * kStep, j * kStep))));
        }
    }
    for (int j = 0; j < kQuads; ++j) {
        for (int i = 0; i < kQuads; ++i) {
            const int quad[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const auto& triangle : {std::array<int, 3>{0, 1, 2}, {0, 2, 3}}) {
                host::MeshFace face;
                for (int k = 0; k < 3; ++k) {
                    const int gi = quad[triangle[k]][0], gj = quad[triangle[k]][1];
                    face.v[k] = at(gi, gj);
                    const bool crease = gi % 16 == 0 && gj < kQuads / 2;
                    const float lean = crease ? (gi == i ? 0.3f : -0.3f) : 0.0f;
                    normals.push_back(host::Point3(lean, 0.1f * float(gi % 7), 1.0f));
                }
                faces.push_back(face);
            }
        }
    }
    for (auto _ : state) {
        std::vector<host::Point3> placed = positions;
        std::vector<host::MeshFace> masked = faces;
        scenereaders::SmoothingFromNormals(placed, masked, normals);
        benchmark::DoNotOptimize(masked.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(faces.size()));
}
BENCHMARK(SmoothingFromTerrainNormals)->Unit(benchmark::kMillisecond);

}  // namespace
