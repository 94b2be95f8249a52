// Extraction and clean-up of a terrain group, each step in its plain
// quadratic form (tests/literal_forms.h) against the form the exporter runs.
// Groups of 968, 8,192 and 65,522 faces: unwelded (three positions per
// face), smoothed, with texture coordinates, as a terrain comes out of the
// host. items_per_second counts faces, so time per face can be read across
// sizes. The same steps over a scene of many small nodes: 2,000 flat-shaded
// boxes under transforms of their own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "modelfile/modelfile.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"
#include "exportrun/exportrun.h"
#include "scene/scene.h"
#include "scenereaders/scenereaders.h"
#include "tests/literal_forms.h"

namespace {

// Quads per side: 2·22² = 968, 2·64² = 8,192, 2·181² = 65,522 faces.
constexpr int kSides[] = {22, 64, 181};

float Height(float x, float y) { return 1.5f * std::sin(x * 0.05f) * std::cos(y * 0.04f); }

void InstallQuietPlatform() {
    static std::ostringstream sink;
    static platform::posix::PosixPlatform services([] {
        platform::posix::PosixSettings settings;
        settings.quiet = true;
        settings.out = &sink;
        settings.err = &sink;
        return settings;
    }());
    platform::Install(&services);
}

// One mesh node: side × side quads of two triangles, each triangle with
// positions and texture vertices of its own, all in smoothing group 2.
std::unique_ptr<scenereaders::MemoryScene> TerrainScene(int side) {
    auto scene = std::make_unique<scenereaders::MemoryScene>();
    scenereaders::MemoryNode* node = scene->AddNode(scene->Root());
    node->name = "Terrain";
    scenereaders::MemoryObject* object = scene->AddMeshObject();
    node->object = object;
    host::RenderMesh& mesh = object->mesh;
    const float uvScale = 1.0f / static_cast<float>(side);
    auto corner = [&](int x, int y) {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        mesh.vertices.emplace_back(fx, fy, Height(fx, fy));
        mesh.textureVertices.emplace_back(fx * uvScale, fy * uvScale, 0.0f);
    };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int quad[2][3][2] = {{{x, y}, {x + 1, y}, {x + 1, y + 1}},
                                       {{x, y}, {x + 1, y + 1}, {x, y + 1}}};
            for (const auto& triangle : quad) {
                const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
                for (const auto& c : triangle) {
                    corner(c[0], c[1]);
                }
                host::MeshFace face;
                host::TextureFace textureFace;
                for (std::uint32_t k = 0; k < 3; ++k) {
                    face.v[k] = first + k;
                    textureFace.t[k] = first + k;
                }
                face.smoothingGroups = 2;
                mesh.faces.push_back(face);
                mesh.textureFaces.push_back(textureFace);
            }
        }
    }
    return scene;
}

const scenereaders::MemoryScene& Terrain(int side) {
    static std::unique_ptr<scenereaders::MemoryScene> scenes[3];
    for (int i = 0; i < 3; ++i) {
        if (kSides[i] == side) {
            if (!scenes[i]) {
                scenes[i] = TerrainScene(side);
            }
            return *scenes[i];
        }
    }
    static auto other = TerrainScene(side);
    return *other;
}

// The option's default.
constexpr float kWeldDistance = 0.2f;

// An export's context with weld and clean on, as the benchmarks run them.
const support::ExportContext& BenchContext() {
    static support::DebugLog log(exportrun::PlatformLogServices());
    static support::RandomSource random;
    static exportrun::PlatformFeedback feedback(nullptr, nullptr);
    static const support::ExportContext context = [] {
        support::ExportContext made;
        made.options.weldVertices = true;
        made.options.weldDistance = kWeldDistance;
        made.options.cleanVertexAttributes = true;
        made.log = &log;
        made.random = &random;
        made.feedback = &feedback;
        return made;
    }();
    return context;
}

// The benchmarks' context with the mesh totals of scene, as the orvend
// command passes them; one for each scene, as a model keeps its context.
const support::ExportContext& ContextFor(const scenereaders::MemoryScene& scene) {
    static std::map<const scenereaders::MemoryScene*, support::ExportContext> contexts;
    auto found = contexts.find(&scene);
    if (found == contexts.end()) {
        support::ExportContext context = BenchContext();
        for (const std::unique_ptr<scenereaders::MemoryObject>& object : scene.Objects()) {
            context.sceneMeshes.faces += static_cast<std::int64_t>(object->mesh.faces.size());
            context.sceneMeshes.positions +=
                static_cast<std::int64_t>(object->mesh.vertices.size());
        }
        found = contexts.emplace(&scene, context).first;
    }
    return found->second;
}

std::unique_ptr<modelfile::Model> Extract(const scenereaders::MemoryScene& scene) {
    InstallQuietPlatform();
    auto model = std::make_unique<modelfile::Model>(ContextFor(scene));
    model->ConvertScene(scene.Root());
    return model;
}

geometry::GeometryGroup& OnlyGroup(modelfile::Model& model) { return *model.groups.GroupAt(0); }

void CountFaces(benchmark::State& state, int side) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * side * side);
}

// --- Extraction ---------------------------------------------------------------

// The whole of ConvertScene: positions, faces, smoothing, attribute sharing.
void BM_ExtractionFast(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const scenereaders::MemoryScene& scene = Terrain(side);
    for (auto _ : state) {
        auto model = Extract(scene);
        benchmark::DoNotOptimize(model.get());
    }
    CountFaces(state, side);
}

// The corner attributes of the extracted faces again, into an empty pool:
// smoothed normals and attribute sharing, the searches of extraction.
template <bool kLiteral>
void CornerAttributes(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    auto model = Extract(Terrain(side));
    const geometry::GeometryGroup& source = OnlyGroup(*model);
    for (auto _ : state) {
        geometry::GeometryGroup group("Terrain");
        group.faceSets = source.faceSets;
        group.faces = source.faces;
        group.vertices = source.vertices;
        // The candidates name their colours in the source's table.
        group.colours = source.colours;
        const auto& list = group.faceSets[0].faces;
        std::unique_ptr<scene::SmoothingNeighbours> neighbours;
        if (!kLiteral) {
            neighbours = std::make_unique<scene::SmoothingNeighbours>(group, 0, 0);
        }
        for (int j = 0; j < list.Count(); ++j) {
            const std::int32_t f = list[j];
            geometry::VertexAttribute candidates[3];
            for (int k = 0; k < 3; ++k) {
                candidates[k] = source.attributes[source.faces[f].attribute[k]];
            }
            std::int32_t found[3];
            if (kLiteral) {
                literal::ComputeSmoothedNormals(group, f, 0, 0, candidates);
                for (int k = 0; k < 3; ++k) {
                    found[k] = literal::FindOrAddAttribute(group, candidates[k]);
                }
            } else {
                scene::ComputeSmoothedNormals(group, f, *neighbours, candidates);
                for (int k = 0; k < 3; ++k) {
                    found[k] = scene::FindOrAddAttribute(group, candidates[k]);
                }
            }
            for (int k = 0; k < 3; ++k) {
                group.faces[f].attribute[k] = found[k];
            }
        }
        benchmark::DoNotOptimize(group.attributes.Count());
    }
    CountFaces(state, side);
}

void BM_CornerAttributesLiteral(benchmark::State& state) { CornerAttributes<true>(state); }
void BM_CornerAttributesFast(benchmark::State& state) { CornerAttributes<false>(state); }

// --- Post-processing steps ------------------------------------------------------

enum class Step { kWeld, kClean };

// A copy of the group's faces, positions, attributes and bounds, for a step
// to change.
std::unique_ptr<geometry::GeometryGroup> CopyOf(const geometry::GeometryGroup& source) {
    auto group = std::make_unique<geometry::GeometryGroup>("Terrain");
    group->faceSets = source.faceSets;
    group->faces = source.faces;
    group->vertices = source.vertices;
    group->attributes = source.attributes;
    group->boundsMin = source.boundsMin;
    group->boundsMax = source.boundsMax;
    return group;
}

// Runs one step on copies of the extracted group (welded first for the
// cleaning); the copy is not timed.
template <Step kStep, bool kLiteral>
void PostStep(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    auto model = Extract(Terrain(side));
    geometry::GeometryGroup& source = OnlyGroup(*model);
    if (kStep == Step::kClean) {
        geometry::WeldVertices(source, kWeldDistance);
        geometry::RemoveCollapsedFaces(source);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto group = CopyOf(source);
        state.ResumeTiming();
        if (kStep == Step::kWeld) {
            if (kLiteral) {
                literal::WeldVertices(*group, kWeldDistance);
                literal::RemoveCollapsedFaces(*group);
            } else {
                geometry::WeldVertices(*group, kWeldDistance);
                geometry::RemoveCollapsedFaces(*group);
            }
        } else if (kLiteral) {
            literal::CleanVertexAttributes(*group);
        } else {
            geometry::CleanVertexAttributes(*group);
        }
        benchmark::DoNotOptimize(group->attributes.Count());
        state.PauseTiming();
        group.reset();
        state.ResumeTiming();
    }
    CountFaces(state, side);
}

void BM_WeldLiteral(benchmark::State& state) { PostStep<Step::kWeld, true>(state); }
void BM_WeldFast(benchmark::State& state) { PostStep<Step::kWeld, false>(state); }
void BM_CleanLiteral(benchmark::State& state) { PostStep<Step::kClean, true>(state); }
void BM_CleanFast(benchmark::State& state) { PostStep<Step::kClean, false>(state); }

// The weld of the largest terrain at the distance in tenths: a far reach puts
// thousands of positions in reach of each one, which must not cost much more
// than a near one.
void BM_WeldFarReach(benchmark::State& state) {
    const float distance = static_cast<float>(state.range(0)) / 10.0f;
    auto model = Extract(Terrain(181));
    const geometry::GeometryGroup& source = OnlyGroup(*model);
    for (auto _ : state) {
        state.PauseTiming();
        auto group = CopyOf(source);
        state.ResumeTiming();
        geometry::WeldVertices(*group, distance);
        benchmark::DoNotOptimize(group->vertices.Count());
        state.PauseTiming();
        group.reset();
        state.ResumeTiming();
    }
    CountFaces(state, 181);
}

// --- Writing ----------------------------------------------------------------------

// The model file of the extracted, welded and cleaned terrain into memory:
// the voxel grid, the render batches and the bytes of the group record. The
// model is made anew each time, untimed, as writing changes the group.
void BM_WriteModel(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = Extract(Terrain(side));
        modelfile::PostProcessing(*model);
        std::ostringstream out;
        state.ResumeTiming();
        model->WriteQOB(out);
        bytes += static_cast<std::int64_t>(out.tellp());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
    CountFaces(state, side);
}

// --- Everything between the scene and the file ------------------------------------

// Extraction and the post-processing pass with weld and clean on, as an
// export runs them.
void BM_ExtractAndPostProcessFast(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const scenereaders::MemoryScene& scene = Terrain(side);
    for (auto _ : state) {
        auto model = Extract(scene);
        modelfile::PostProcessing(*model);
        benchmark::DoNotOptimize(OnlyGroup(*model).attributes.Count());
    }
    CountFaces(state, side);
}

// --- A flat-shaded mesh ------------------------------------------------------------

// A face over the positions v in smoothing group 1: flat, with its own normal
// at every corner.
void AppendFlatFace(host::RenderMesh& mesh, const std::uint32_t (&v)[3]) {
    host::MeshFace face;
    for (int k = 0; k < 3; ++k) {
        face.v[k] = v[k];
    }
    face.smoothingGroups = 1;
    mesh.faces.push_back(face);
}

// The largest terrain as an editor hands over a flat-shaded mesh: positions
// shared by the faces around them (181 × 181 quads over 182² positions) and
// every face in smoothing group 1, so that each corner carries its face's
// normal and a position has as many attributes as faces of other normals.
std::unique_ptr<scenereaders::MemoryScene> FlatTerrainScene() {
    constexpr int kSide = 181;
    auto scene = std::make_unique<scenereaders::MemoryScene>();
    scenereaders::MemoryNode* node = scene->AddNode(scene->Root());
    node->name = "Flat";
    scenereaders::MemoryObject* object = scene->AddMeshObject();
    node->object = object;
    host::RenderMesh& mesh = object->mesh;
    for (int y = 0; y <= kSide; ++y) {
        for (int x = 0; x <= kSide; ++x) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            mesh.vertices.emplace_back(fx, fy, Height(fx, fy));
        }
    }
    const auto at = [](int x, int y) { return static_cast<std::uint32_t>(y * (kSide + 1) + x); };
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const std::uint32_t quad[2][3] = {{at(x, y), at(x + 1, y), at(x + 1, y + 1)},
                                              {at(x, y), at(x + 1, y + 1), at(x, y + 1)}};
            for (const auto& triangle : quad) {
                AppendFlatFace(mesh, triangle);
            }
        }
    }
    return scene;
}

void BM_FlatTerrainExtraction(benchmark::State& state) {
    static const auto scene = FlatTerrainScene();
    for (auto _ : state) {
        auto model = Extract(*scene);
        benchmark::DoNotOptimize(model.get());
    }
    CountFaces(state, 181);
}
BENCHMARK(BM_FlatTerrainExtraction)->Unit(benchmark::kMillisecond);

// --- Many nodes --------------------------------------------------------------------

constexpr int kBoxes = 2000;
constexpr int kBoxFaces = 12;

// kBoxes nodes in rows of 50, each a unit box of 12 triangles in smoothing
// group 1 (flat: three attributes a position) under its own translation.
std::unique_ptr<scenereaders::MemoryScene> BoxesScene() {
    static const std::uint32_t kFaces[kBoxFaces][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                                       {0, 1, 5}, {0, 5, 4}, {1, 3, 7}, {1, 7, 5},
                                                       {3, 2, 6}, {3, 6, 7}, {2, 0, 4}, {2, 4, 6}};
    auto scene = std::make_unique<scenereaders::MemoryScene>();
    for (int i = 0; i < kBoxes; ++i) {
        scenereaders::MemoryNode* node = scene->AddNode(scene->Root());
        node->name = "Box" + std::to_string(i);
        node->transform.SetRow(3, host::Point3(static_cast<float>(i % 50) * 3.0f,
                                               static_cast<float>(i / 50) * 3.0f, 0.0f));
        scenereaders::MemoryObject* object = scene->AddMeshObject();
        node->object = object;
        host::RenderMesh& mesh = object->mesh;
        for (int corner = 0; corner < 8; ++corner) {
            mesh.vertices.emplace_back(static_cast<float>(corner & 1),
                                       static_cast<float>((corner >> 1) & 1),
                                       static_cast<float>((corner >> 2) & 1));
        }
        for (const auto& triangle : kFaces) {
            AppendFlatFace(mesh, triangle);
        }
    }
    return scene;
}

const scenereaders::MemoryScene& Boxes() {
    static const auto scene = BoxesScene();
    return *scene;
}

void CountBoxFaces(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBoxes * kBoxFaces);
}

// The conversion of every node: positions, faces, attribute sharing.
void BM_BoxesExtraction(benchmark::State& state) {
    for (auto _ : state) {
        auto model = Extract(Boxes());
        benchmark::DoNotOptimize(model.get());
    }
    CountBoxFaces(state);
}
BENCHMARK(BM_BoxesExtraction)->Unit(benchmark::kMillisecond);

// Weld and clean of the converted boxes, on a copy made untimed.
void BM_BoxesWeldAndClean(benchmark::State& state) {
    auto model = Extract(Boxes());
    const geometry::GeometryGroup& source = OnlyGroup(*model);
    for (auto _ : state) {
        state.PauseTiming();
        auto group = CopyOf(source);
        state.ResumeTiming();
        geometry::WeldVertices(*group, kWeldDistance);
        geometry::RemoveCollapsedFaces(*group);
        geometry::CleanVertexAttributes(*group);
        benchmark::DoNotOptimize(group->attributes.Count());
        state.PauseTiming();
        group.reset();
        state.ResumeTiming();
    }
    CountBoxFaces(state);
}
BENCHMARK(BM_BoxesWeldAndClean)->Unit(benchmark::kMillisecond);

// The model file of the converted and cleaned boxes into memory.
void BM_BoxesWrite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto model = Extract(Boxes());
        modelfile::PostProcessing(*model);
        std::ostringstream out;
        state.ResumeTiming();
        model->WriteQOB(out);
        benchmark::DoNotOptimize(out.tellp());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    CountBoxFaces(state);
}
BENCHMARK(BM_BoxesWrite)->Unit(benchmark::kMillisecond);

// The same file through the writer of every output onto the disk, over the
// one the run before wrote: a new file beside it written in pieces as the
// record is made, synced, renamed over it, the folder synced.
void BM_BoxesWriteFile(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/orvend-write-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no folder for the file");
        return;
    }
    const std::string target = folder + "/boxes.qob";
    for (auto _ : state) {
        state.PauseTiming();
        auto model = Extract(Boxes());
        modelfile::PostProcessing(*model);
        state.ResumeTiming();
        const std::string failure = exportrun::WriteWholeFile(target, [&](std::ostream& out) {
            model->WriteQOB(out);
            return std::string();
        });
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    ::unlink(target.c_str());
    ::rmdir(folder.c_str());
    CountBoxFaces(state);
}
BENCHMARK(BM_BoxesWriteFile)->Unit(benchmark::kMillisecond);

// Every step of an export of the boxes between the scene and the bytes:
// conversion, weld and clean, the model file into memory.
void BM_BoxesAllSteps(benchmark::State& state) {
    for (auto _ : state) {
        auto model = Extract(Boxes());
        modelfile::PostProcessing(*model);
        std::ostringstream out;
        model->WriteQOB(out);
        benchmark::DoNotOptimize(out.tellp());
    }
    CountBoxFaces(state);
}
BENCHMARK(BM_BoxesAllSteps)->Unit(benchmark::kMillisecond);

void Sizes(benchmark::internal::Benchmark* b) {
    for (const int side : kSides) {
        b->Arg(side);
    }
    b->Unit(benchmark::kMillisecond);
}

// The plain forms take about 2 s, 20 s and 25 s at the largest size; once is
// enough there.
void LiteralSizes(benchmark::internal::Benchmark* b) {
    b->Arg(kSides[0])->Arg(kSides[1]);
    b->Unit(benchmark::kMillisecond);
}

void LiteralLargest(benchmark::internal::Benchmark* b) {
    b->Arg(kSides[2])->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ExtractionFast)->Apply(Sizes);
BENCHMARK(BM_CornerAttributesFast)->Apply(Sizes);
BENCHMARK(BM_CornerAttributesLiteral)->Apply(LiteralSizes)->Apply(LiteralLargest);
BENCHMARK(BM_WeldFast)->Apply(Sizes);
BENCHMARK(BM_WeldLiteral)->Apply(LiteralSizes)->Apply(LiteralLargest);
BENCHMARK(BM_WeldFarReach)
    ->ArgName("tenths")
    ->Arg(1)
    ->Arg(20)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanFast)->Apply(Sizes);
BENCHMARK(BM_WriteModel)->Apply(Sizes);
BENCHMARK(BM_CleanLiteral)->Apply(LiteralSizes)->Apply(LiteralLargest);
BENCHMARK(BM_ExtractAndPostProcessFast)->Apply(Sizes);

}  // namespace
