// `orvend gltf`: what a model file becomes in glTF, checked by the glTF
// validator, read back with TinyGLTF against the file, and opened by assimp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "model_fixtures.h"
#include "modeltools/gltf_model.h"
#include "modeltools/model_file.h"
#include "test_support.h"

namespace {

using fixtures::ModelBuilder;
using orvend::ModelFile;
using orvend::ModelFileKind;
using orvend::Vec3f;
using orvend::Vec4f;
using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::TempDir;

// An exit code of -1 means that the program was never started because the pipe or the fork failed;
// 127 means that it could not be executed.
struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Runs a program (no shell) and collects what it prints.
ToolRun RunTool(const std::vector<std::string>& args) {
    ToolRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        // Both streams go into the one pipe, so the output keeps what the tool wrote to either.
        dup2(pipeEnds[1], STDOUT_FILENO);
        dup2(pipeEnds[1], STDERR_FILENO);
        // The child's copies of the pipe ends are closed after the redirection; only its standard
        // output and error still hold the writing end.
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // execv wants pointers to writable characters, which the const arguments cannot give. The
        // pointers lead into these copies, so the vector must not change once argv is filled.
        std::vector<std::string> copies = args;
        std::vector<char*> argv;
        for (std::string& arg : copies) argv.push_back(arg.data());
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        // execv does not search PATH, so the first argument must be the program's path.
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves without running the parent's exit handlers
        // or flushing its buffered output a second time from the child.
        _exit(127);
    }
    // The parent must give up its writing end before reading; as long as it held one, read would
    // never report the end of the output.
    close(pipeEnds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            // Appending by length keeps zero bytes and does not need a terminator in the buffer.
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // Stops at the end of the output or on a real error; a read interrupted by a signal is
            // tried again.
            break;
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained. The other way round, a tool that printed more than
    // the pipe holds would block on writing while the parent blocked on waiting.
    waitpid(child, &status, 0);
    // Death by a signal is reported as a shell does, 128 plus the signal's number, so a
    // segmentation fault, signal 11, gives 139 and cannot pass for success.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The paths are fixed at build time; CMake leaves a value ending in NOTFOUND for a program it did
// not find, and an empty one counts as missing too.
bool Found(const char* path) { return path[0] != '\0' && std::strstr(path, "NOTFOUND") == nullptr; }

// The counts start at -1 so that a report from a validator that did not run cannot look like one
// without errors. Tests assert ran first and print text when it is false.
struct ValidatorReport {
    bool ran = false;
    int errors = -1;
    int warnings = -1;
    std::string text;
};

// The glTF validator from tools/, which scripts/setup.sh installs.
ValidatorReport Validate(const std::string& path) {
    ValidatorReport report;
    const std::string script = testing_support::SourcePath("tools/validate-gltf.js");
    // Both Node and the installed package are needed; without either the caller gets a message
    // saying how to install them, not a failed start.
    if (!Found(ORVEND_NODE) || !testing_support::FileExists(testing_support::SourcePath(
                                   "tools/node_modules/gltf-validator"))) {
        report.text =
            "the glTF validator is not installed: run scripts/setup.sh (npm ci in tools/)";
        return report;
    }
    const ToolRun run = RunTool({ORVEND_NODE, script, path});
    // The output is kept before it is parsed, so that a message that is not JSON still reaches the
    // failing check.
    report.text = run.output;
    rapidjson::Document json;
    json.Parse(run.output.c_str());
    // Standard error is mixed into the output, so anything printed there besides the report makes
    // the parse fail and leaves ran false. The exit code is not looked at; the counts in the
    // report decide.
    if (json.HasParseError() || !json.IsObject() || !json.HasMember("issues")) return report;
    report.ran = true;
    report.errors = json["issues"]["numErrors"].GetInt();
    report.warnings = json["issues"]["numWarnings"].GetInt();
    return report;
}

tinygltf::Model LoadGlb(const std::string& bytes) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string error, warning;
    // EXPECT and not ASSERT, because a fatal assertion can return only from a void function. After
    // a failed load the caller gets whatever the loader filled in.
    EXPECT_TRUE(loader.LoadBinaryFromMemory(&gltf, &error, &warning,
                                            reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<unsigned>(bytes.size())))
        << error;
    return gltf;
}

// Element i of an accessor of floats, as N components.
template <std::size_t N>
std::array<float, N> FloatsAt(const tinygltf::Model& gltf, int accessorIndex, std::size_t i) {
    // The caller must name an accessor of 32-bit floats with N components and an index below its
    // count; nothing here checks this.
    const tinygltf::Accessor& accessor = gltf.accessors[static_cast<std::size_t>(accessorIndex)];
    const tinygltf::BufferView& view =
        gltf.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    // glTF places an element in three stages: the buffer, the view's offset in it, and the
    // accessor's offset in the view.
    const unsigned char* data = gltf.buffers[static_cast<std::size_t>(view.buffer)].data.data() +
                                view.byteOffset + accessor.byteOffset;
    std::array<float, N> out{};
    // Elements are taken as tightly packed, N times 4 bytes apart, so element 2 of a three-float
    // accessor starts at byte 24. A view with a larger stride would be misread. memcpy also avoids
    // a misaligned float read.
    std::memcpy(out.data(), data + i * N * sizeof(float), N * sizeof(float));
    return out;
}

// Reads an index accessor of either width into 32-bit numbers, so the checks need not care which
// one the writer chose.
std::vector<std::uint32_t> Indices(const tinygltf::Model& gltf, int accessorIndex) {
    const tinygltf::Accessor& accessor = gltf.accessors[static_cast<std::size_t>(accessorIndex)];
    const tinygltf::BufferView& view =
        gltf.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    const unsigned char* data = gltf.buffers[static_cast<std::size_t>(view.buffer)].data.data() +
                                view.byteOffset + accessor.byteOffset;
    std::vector<std::uint32_t> out(accessor.count);
    for (std::size_t i = 0; i < accessor.count; ++i) {
        // Two-byte indices are widened one by one; the other branch takes any other type as four
        // bytes wide.
        if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            std::uint16_t v = 0;
            std::memcpy(&v, data + 2 * i, 2);
            out[i] = v;
        } else {
            std::memcpy(&out[i], data + 4 * i, 4);
        }
    }
    return out;
}

// The first mesh of that name, or null, which some checks expect, such as for a model without
// collision faces. The pointer leads into the model and is good while that lives.
const tinygltf::Mesh* MeshNamed(const tinygltf::Model& gltf, const std::string& name) {
    for (const tinygltf::Mesh& mesh : gltf.meshes) {
        if (mesh.name == name) return &mesh;
    }
    return nullptr;
}

std::string Glb(const ModelFile& model) {
    std::string glb;
    std::string error;
    EXPECT_TRUE(orvend::ModelToGlb(model, glb, error)) << error;
    return glb;
}

// Every triangle of every batch, corner by corner, against the file:
// position, normal direction and colour. A primitive per material holds its
// batches in file order, as its extras name them.
void ExpectPrimitivesHoldTheBatches(const tinygltf::Model& gltf, const ModelFile& model) {
    // Only the first group is compared, so the model must have at least one.
    const orvend::ModelGroup& group = model.groups[0];
    const tinygltf::Mesh* mesh = MeshNamed(gltf, group.name);
    ASSERT_NE(mesh, nullptr);
    std::set<int> materials;
    std::vector<int> seen;
    for (const tinygltf::Primitive& primitive : mesh->primitives) {
        // insert reports false for a material already seen, which would mean that batches of one
        // material were split over two primitives.
        EXPECT_TRUE(materials.insert(primitive.material).second) << "one primitive a material";
        const std::vector<std::uint32_t> indices = Indices(gltf, primitive.indices);
        // The two extras lists run in parallel: entry i names a batch of the file and how many of
        // the primitive's triangles are its own.
        const tinygltf::Value& batches = primitive.extras.Get("batches");
        const tinygltf::Value& counts = primitive.extras.Get("batchFaceCounts");
        ASSERT_EQ(batches.ArrayLen(), counts.ArrayLen());
        // Counts on through all batches of the primitive. If the first has 2 faces, the second's
        // first face is triangle 2 and begins at index 6.
        std::size_t triangle = 0;
        for (int i = 0; i < static_cast<int>(batches.ArrayLen()); ++i) {
            const int b = batches.Get(i).GetNumberAsInt();
            SCOPED_TRACE("batch " + std::to_string(b));
            seen.push_back(b);
            const orvend::ModelBatch& batch = group.batches[static_cast<std::size_t>(b)];
            // A batch may carry -1 or a number past the material list. Both count as no material
            // and share the last glTF material, while the extras keep the file's own number.
            const bool known = batch.material >= 0 &&
                               static_cast<std::size_t>(batch.material) < model.materials.size();
            EXPECT_EQ(primitive.material,
                      known ? batch.material : static_cast<int>(gltf.materials.size()) - 1);
            EXPECT_EQ(primitive.extras.Get("material").GetNumberAsInt(), batch.material);
            ASSERT_EQ(static_cast<std::size_t>(counts.Get(i).GetNumberAsInt()), batch.FaceCount());
            // Keeps the index reads below inside the list when the counts in the extras promise
            // more triangles than there are.
            ASSERT_LE(3 * (triangle + batch.FaceCount()), indices.size());
            // In glTF, COLOR_0 is multiplied with the base colour, while a name with a leading
            // underscore is application data that viewers leave alone. Colours of batches without
            // a material are thus kept but not shown.
            const char* colourName = known ? "COLOR_0" : "_COLOR_0";
            for (std::size_t f = 0; f < batch.FaceCount(); ++f, ++triangle) {
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::uint32_t vertex = indices[3 * triangle + k];
                    // A corner has two indices in the file: corners leads to its position,
                    // attributeIndices to the pair that holds its normal, colour and texture
                    // coordinates.
                    const std::size_t pair = batch.attributeIndices[f][k];
                    EXPECT_EQ(FloatsAt<3>(gltf, primitive.attributes.at("POSITION"), vertex),
                              group.positions[batch.corners[f][k]]);
                    const Vec3f n = FloatsAt<3>(gltf, primitive.attributes.at("NORMAL"), vertex);
                    EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6);
                    const Vec3f& fileNormal = batch.normals[pair];
                    const double dot =
                        n[0] * fileNormal[0] + n[1] * fileNormal[1] + n[2] * fileNormal[2];
                    const double length =
                        std::sqrt(fileNormal[0] * fileNormal[0] + fileNormal[1] * fileNormal[1] +
                                  fileNormal[2] * fileNormal[2]);
                    // A normal of length 0 has no direction to compare, so for it only the unit
                    // length checked above applies.
                    if (length > 0) {
                        EXPECT_NEAR(dot / length, 1.0, 1e-6);
                    }
                    const Vec4f c = FloatsAt<4>(gltf, primitive.attributes.at(colourName), vertex);
                    for (std::size_t ch = 0; ch < 4; ++ch) {
                        // File colours may lie outside 0 to 1 and are clamped on the way out, so
                        // 128 is expected as 1.
                        EXPECT_FLOAT_EQ(c[ch],
                                        std::min(1.0f, std::max(0.0f, batch.colours[pair][ch])));
                    }
                    EXPECT_EQ((FloatsAt<2>(gltf, primitive.attributes.at("TEXCOORD_0"), vertex)),
                              batch.texcoords[pair]);
                }
            }
        }
        // The batches must account for all indices, so that no triangle is left over that belongs
        // to none of them.
        EXPECT_EQ(3 * triangle, indices.size());
    }
    // Grouping by material takes batches out of file order, hence the sort. A batch written twice
    // stays twice in the list and fails the comparison.
    std::sort(seen.begin(), seen.end());
    std::vector<int> all;
    for (std::size_t b = 0; b < group.batches.size(); ++b) {
        // A batch without faces gives no triangles and must not be named in any primitive.
        if (group.batches[b].FaceCount() != 0) all.push_back(static_cast<int>(b));
    }
    EXPECT_EQ(seen, all) << "every batch with faces once";
}

// GoogleTest makes a new fixture for each test, so each one has its own directory and finds no
// output of another.
class GltfCommand : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(GltfCommand, ExampleFilesPassTheValidatorAndReadBackWithTheirCounts) {
    for (const char* output : {"building.rob", "crate.rob", "building.qob"}) {
        SCOPED_TRACE(output);
        // The name up to the point picks the scene: building.rob and building.qob both come from
        // building.json, and the ending asks for the format.
        const std::string example =
            std::string(output).substr(0, std::string(output).find('.')) + ".json";
        const std::string path = fixtures::ExportExample(dir, example, output);
        ASSERT_FALSE(path.empty());
        const orvend::ModelFileReading reading = orvend::ReadModelFile(ReadFile(path));
        ASSERT_TRUE(reading.ok);
        const ModelFile& model = reading.model;
        const std::string glbPath = dir.File(std::string(output) + ".glb");
        // Runs the program itself, so the command line and the file writing are covered along with
        // the conversion; the GltfModel tests call ModelToGlb directly.
        const testing_support::RunResult run = RunOrvend({"gltf", path, glbPath}, dir.Path());
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const ValidatorReport report = Validate(glbPath);
        ASSERT_TRUE(report.ran) << report.text;
        EXPECT_EQ(report.errors, 0) << report.text;
        EXPECT_EQ(report.warnings, 0) << report.text;

        const std::string glb = ReadFile(glbPath);
        const tinygltf::Model gltf = LoadGlb(glb);
        ExpectPrimitivesHoldTheBatches(gltf, model);

        // Counts: a vertex per pair, the faces.
        const orvend::ModelGroup& group = model.groups[0];
        std::size_t pairs = 0, faces = 0, vertices = 0, triangles = 0;
        for (const orvend::ModelBatch& batch : group.batches) {
            // The exported examples must give exactly one vertex per pair. A pair used at two
            // positions would give more, as PairAtTwoPositionsGivesTwoVertices shows.
            pairs += batch.PairCount();
            faces += batch.FaceCount();
        }
        const tinygltf::Mesh* mesh = MeshNamed(gltf, group.name);
        ASSERT_NE(mesh, nullptr);
        for (const tinygltf::Primitive& primitive : mesh->primitives) {
            vertices +=
                gltf.accessors[static_cast<std::size_t>(primitive.attributes.at("POSITION"))].count;
            triangles += gltf.accessors[static_cast<std::size_t>(primitive.indices)].count / 3;
        }
        EXPECT_EQ(vertices, pairs);
        EXPECT_EQ(triangles, faces);

        std::size_t collisionFaces = 0;
        for (const orvend::ModelFaceEntry& face : group.faces)
            collisionFaces += face.IsCollision() ? 1 : 0;
        const tinygltf::Mesh* collision = MeshNamed(gltf, group.name + " collision");
        bool withoutMaterial = false;
        for (const orvend::ModelBatch& batch : group.batches) {
            withoutMaterial = withoutMaterial ||
                              (batch.FaceCount() != 0 &&
                               (batch.material < 0 || static_cast<std::size_t>(batch.material) >=
                                                          model.materials.size()));
        }
        if (withoutMaterial) {
            // A neutral grey stands for no material, after the file's own.
            EXPECT_EQ(gltf.materials.back().name, "no material");
            EXPECT_EQ(gltf.materials.back().pbrMetallicRoughness.baseColorFactor,
                      (std::vector<double>{0.5, 0.5, 0.5, 1}));
        }
        // The extra materials follow the file's own, collision first and the grey one last. With 3
        // materials and both extras there are 5: collision at 3, the grey at 4. This is why back()
        // and size() find them below.
        const std::size_t added = (collisionFaces != 0 ? 1 : 0) + (withoutMaterial ? 1 : 0);
        EXPECT_EQ(gltf.materials.size(), model.materials.size() + added);
        if (collisionFaces == 0) {
            EXPECT_EQ(collision, nullptr);
        } else {
            ASSERT_NE(collision, nullptr);
            ASSERT_EQ(collision->primitives.size(), 1u);
            const tinygltf::Primitive& primitive = collision->primitives[0];
            // Three indices for each collision face, while the vertices are the file's collision
            // vertices one for one, shared between faces.
            EXPECT_EQ(Indices(gltf, primitive.indices).size(), 3 * collisionFaces);
            EXPECT_EQ(
                gltf.accessors[static_cast<std::size_t>(primitive.attributes.at("POSITION"))].count,
                group.collisionVertices.size());
            EXPECT_EQ(gltf.materials[model.materials.size()].name, "collision");
        }

        // Materials: colour and two-sided switch where glTF has them, the
        // texture name in extras.
        for (std::size_t m = 0; m < model.materials.size(); ++m) {
            const orvend::ModelMaterial& material = model.materials[m];
            const tinygltf::Material& out = gltf.materials[m];
            EXPECT_EQ(out.name, material.name);
            EXPECT_EQ(out.doubleSided, material.twoSided);
            for (std::size_t c = 0; c < 4; ++c) {
                // TinyGLTF holds the factor as double and the file as float, so the value is
                // brought back to float before it is compared.
                EXPECT_FLOAT_EQ(static_cast<float>(out.pbrMetallicRoughness.baseColorFactor[c]),
                                material.diffuse[c]);
            }
            if (material.HasTexture()) {
                EXPECT_EQ(out.extras.Get("textureName").Get<std::string>(), material.textureName);
            } else {
                EXPECT_FALSE(out.extras.Has("textureName"));
            }
        }

        // Face sets and their flags on the group's node.
        const tinygltf::Node& node = gltf.nodes[static_cast<std::size_t>(gltf.scenes[0].nodes[0])];
        // Face sets are expected in extras for this kind of file only; for the other one the key
        // must be missing altogether, not an empty list.
        if (model.kind == ModelFileKind::Rob) {
            const tinygltf::Value& sets = node.extras.Get("faceSets");
            ASSERT_EQ(sets.ArrayLen(), group.faceSets.size());
            for (std::size_t s = 0; s < group.faceSets.size(); ++s) {
                EXPECT_EQ(sets.Get(static_cast<int>(s)).Get("name").Get<std::string>(),
                          group.faceSets[s].name);
                EXPECT_EQ(sets.Get(static_cast<int>(s)).Get("flags").GetNumberAsInt(),
                          static_cast<int>(group.faceSets[s].flags));
            }
        } else {
            EXPECT_FALSE(node.extras.Has("faceSets"));
        }

        // Same file, same bytes.
        ASSERT_EQ(RunOrvend({"gltf", path, glbPath + ".again"}, dir.Path()).exitCode, 0);
        EXPECT_EQ(ReadFile(glbPath + ".again"), glb);
    }
}

TEST_F(GltfCommand, BuildingFaceSetsCarryTheirFlagNames) {
    const std::string path = fixtures::ExportExample(dir, "building.json", "b.rob");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(RunOrvend({"gltf", path, dir.File("b.glb")}, dir.Path()).exitCode, 0);
    const tinygltf::Model gltf = LoadGlb(ReadFile(dir.File("b.glb")));
    const tinygltf::Value& sets =
        gltf.nodes[static_cast<std::size_t>(gltf.scenes[0].nodes[0])].extras.Get("faceSets");
    std::vector<std::string> described;
    for (int s = 0; s < static_cast<int>(sets.ArrayLen()); ++s) {
        std::string names;
        const tinygltf::Value& flagNames = sets.Get(s).Get("flagNames");
        // Each name is followed by a space, so the exact strings searched for below match a set
        // with just those flags in that order, not one that has others too.
        for (int n = 0; n < static_cast<int>(flagNames.ArrayLen()); ++n)
            names += flagNames.Get(n).Get<std::string>() + " ";
        described.push_back(names);
    }
    // The floor (floorface, climbable), the static stairs and the hull.
    EXPECT_NE(std::find(described.begin(), described.end(), "climbable floorface "),
              described.end());
    EXPECT_NE(std::find(described.begin(), described.end(), "notrendered "), described.end());
    // The static set is searched for by part of its text, since it may carry further flags beside
    // that one.
    bool staticSet = false;
    for (const std::string& d : described)
        staticSet = staticSet || d.find("static") != std::string::npos;
    EXPECT_TRUE(staticSet);
}

TEST_F(GltfCommand, AssimpOpensItWithTheSameFaces) {
    // A missing tool is a failure and not a skip, so the check cannot drop out unnoticed.
    ASSERT_TRUE(Found(ORVEND_ASSIMP)) << "assimp is not installed: run scripts/setup.sh";
    const std::string path = fixtures::ExportExample(dir, "building.json", "b.rob");
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(RunOrvend({"gltf", path, dir.File("b.glb")}, dir.Path()).exitCode, 0);
    const ToolRun run = RunTool({ORVEND_ASSIMP, "info", dir.File("b.glb")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const ModelFile model = orvend::ReadModelFile(ReadFile(path)).model;
    // The file's face list holds rendered and collision faces alike, and both are written as
    // meshes, so assimp's total must equal its length.
    std::size_t faces = model.groups[0].faces.size();  // rendered and collision
    std::smatch match;
    // Takes the first count that follows Faces: in the tool's text. The match points into
    // run.output, so it may be used only while that string stands unchanged.
    ASSERT_TRUE(std::regex_search(run.output, match, std::regex(R"(Faces:\s+(\d+))")))
        << run.output;
    EXPECT_EQ(std::stoul(match[1]), faces);
}

TEST_F(GltfCommand, MapFileIsRefused) {
    ASSERT_FALSE(fixtures::ExportLevel(dir, "level.map").empty());
    const testing_support::RunResult run =
        RunOrvend({"gltf", "level.map", "level.glb"}, dir.Path());
    EXPECT_EQ(run.exitCode, 1);
    // The message must say what kind of file it was given, and a refused file must leave no output
    // behind.
    EXPECT_NE(run.err.find("MAP"), std::string::npos) << run.err;
    EXPECT_FALSE(testing_support::FileExists(dir.File("level.glb")));
}

TEST(GltfModel, NormalsComeOutUnitAndColoursInRange) {
    ModelBuilder model;
    const int batch = model.Batch(model.Material("paint", {1, 1, 1, 1}));
    model.Quad(batch, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {128, 128, 128, 1});
    ModelFile file = model.Build();
    // A reference into file, so the changes below are in the model that is converted further down,
    // and its indices can still be read afterwards.
    orvend::ModelBatch& b = file.groups[0].batches[0];
    b.normals[0] = {0, 0, 0};    // none: its face's normal stands in
    b.normals[1] = {0, 0, 5};    // not unit
    b.normals[2] = {NAN, 0, 1};  // not a number
    // One channel for each case: below the range becomes 0, 0.25 stays, not a number becomes 0,
    // and 2 becomes 1.
    b.colours[3] = {-1, 0.25f, NAN, 2};
    const std::string glb = Glb(file);
    TempDir dir;
    testing_support::WriteFile(dir.File("n.glb"), glb);
    const ValidatorReport report = Validate(dir.File("n.glb"));
    ASSERT_TRUE(report.ran) << report.text;
    EXPECT_EQ(report.errors, 0) << report.text;

    const tinygltf::Model gltf = LoadGlb(glb);
    const tinygltf::Primitive& primitive = gltf.meshes[0].primitives[0];
    const std::vector<std::uint32_t> indices = Indices(gltf, primitive.indices);
    // The vertex of each pair: the fixture's pairs follow the first corners.
    std::vector<std::uint32_t> vertexOfPair(4);
    // The writer may number its vertices in another order than the pairs, so each pair's vertex is
    // looked up through a corner they share. There is one batch, so face f starts at index 3 * f.
    for (std::size_t f = 0; f < b.FaceCount(); ++f) {
        for (std::size_t k = 0; k < 3; ++k)
            vertexOfPair[b.attributeIndices[f][k]] = indices[3 * f + k];
    }
    const int normals = primitive.attributes.at("NORMAL");
    // The quad lies flat in the plane z = 0 with its front towards +z, so all three damaged
    // normals are expected as (0, 0, 1): the missing one, the one of length 5 and the one that is
    // not a number.
    EXPECT_EQ(FloatsAt<3>(gltf, normals, vertexOfPair[0]), (Vec3f{0, 0, 1}));
    EXPECT_EQ(FloatsAt<3>(gltf, normals, vertexOfPair[1]), (Vec3f{0, 0, 1}));
    EXPECT_EQ(FloatsAt<3>(gltf, normals, vertexOfPair[2]), (Vec3f{0, 0, 1}));
    const int colours = primitive.attributes.at("COLOR_0");
    // This pair kept the quad's colour of 128, which is clamped to 1.
    EXPECT_EQ(FloatsAt<4>(gltf, colours, vertexOfPair[0]), (Vec4f{1, 1, 1, 1}));
    EXPECT_EQ(FloatsAt<4>(gltf, colours, vertexOfPair[3]), (Vec4f{0, 0.25f, 0, 1}));
}

// The file names pairs by place, not position: one pair may serve two
// positions, and each must keep its own.
TEST(GltfModel, PairAtTwoPositionsGivesTwoVertices) {
    ModelBuilder model;
    const int batch = model.Batch(-1);
    model.Face(batch, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1, 1});
    model.Face(batch, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 1, 1});
    ModelFile file = model.Build();
    orvend::ModelBatch& b = file.groups[0].batches[0];
    b.attributeIndices[1] = b.attributeIndices[0];  // the second face reuses the first's pairs
    // Writing and reading the model back proves that the format itself allows a shared pair; the
    // conversion then works on what was read.
    const std::string bytes = orvend::EncodeModelFile(file);
    const orvend::ModelFileReading reading = orvend::ReadModelFile(bytes);
    ASSERT_TRUE(reading.ok) << "the inspector accepts it";
    const tinygltf::Model gltf = LoadGlb(Glb(reading.model));
    const tinygltf::Primitive& primitive = gltf.meshes[0].primitives[0];
    // Three pairs at two positions each make 6 vertices. Keying vertices by pair alone would give
    // 3 and draw the second face on top of the first.
    EXPECT_EQ(gltf.accessors[static_cast<std::size_t>(primitive.attributes.at("POSITION"))].count,
              6u);
    const std::vector<std::uint32_t> indices = Indices(gltf, primitive.indices);
    for (std::size_t f = 0; f < 2; ++f) {
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(FloatsAt<3>(gltf, primitive.attributes.at("POSITION"), indices[3 * f + k]),
                      reading.model.groups[0].positions[b.corners[f][k]]);
        }
    }
}

TEST(GltfModel, BatchBeyondSixteenBitVerticesUsesThirtyTwoBitIndices) {
    // A strip over 65536 positions: every pair is a vertex, the last is 65535.
    ModelFile file;
    file.kind = ModelFileKind::Qob;
    orvend::ModelGroup group;
    group.name = "strip";
    orvend::ModelBatch batch;
    // The smallest size that needs wide indices: the last vertex is 65535, the highest 16-bit
    // value, which glTF keeps out of index lists because graphics interfaces use it to restart a
    // primitive.
    constexpr std::size_t kPositions = 65536;
    for (std::size_t i = 0; i < kPositions; ++i) {
        // The points zigzag between y = 0 and y = 1: (0,0), (0,1), (1,0), (1,1) and so on, so any
        // three in a row form a triangle with an area.
        group.positions.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0});
        batch.normals.push_back({0, 0, 1});
        batch.texcoords.push_back({0, 0});
        batch.colours.push_back({1, 1, 1, 1});
    }
    // Written as i + 2 < kPositions, so the last triangle is 65533, 65534, 65535 and every
    // position is used at least once.
    for (std::size_t i = 0; i + 2 < kPositions; ++i) {
        // Corners are 16 bits wide in the file, and 65535 still fits, so these casts lose nothing.
        const auto a = static_cast<std::uint16_t>(i);
        const auto b = static_cast<std::uint16_t>(i + 1);
        const auto c = static_cast<std::uint16_t>(i + 2);
        batch.corners.push_back({a, b, c});
        batch.attributeIndices.push_back({a, b, c});
        batch.planes.push_back({0, 0, 1, 0});
    }
    group.batches.push_back(batch);
    file.groups.push_back(group);
    const orvend::ModelFileReading reading = orvend::ReadModelFile(orvend::EncodeModelFile(file));
    ASSERT_TRUE(reading.ok);
    const std::string glb = Glb(reading.model);
    const tinygltf::Model gltf = LoadGlb(glb);
    const tinygltf::Primitive& primitive = gltf.meshes[0].primitives[0];
    EXPECT_EQ(gltf.accessors[static_cast<std::size_t>(primitive.indices)].componentType,
              TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    const std::vector<std::uint32_t> indices = Indices(gltf, primitive.indices);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 65535u);
    TempDir dir;
    testing_support::WriteFile(dir.File("strip.glb"), glb);
    const ValidatorReport report = Validate(dir.File("strip.glb"));
    ASSERT_TRUE(report.ran) << report.text;
    // A fault in a strip this long can repeat for thousands of elements, so only the start of the
    // report is printed.
    EXPECT_EQ(report.errors, 0) << report.text.substr(0, 3000);
}

TEST(GltfModel, PositionThatIsNotANumberIsRefused) {
    // This kind is needed because the second round damages a collision vertex.
    ModelBuilder model(ModelFileKind::Rob);
    model.Quad(model.Batch(-1), {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1, 1});
    model.CollisionFace({0, 0, 1}, {1, 0, 1}, {1, 1, 1});
    // The model is built anew in each round, so there is one bad number at a time: first NaN in a
    // rendered position, then infinity in a collision vertex. Unlike a bad normal or colour, a
    // position has no sensible replacement, so the whole conversion fails.
    for (const bool collision : {false, true}) {
        ModelFile file = model.Build();
        if (collision) {
            file.groups[0].collisionVertices[1][2] = INFINITY;
        } else {
            file.groups[0].positions[2][0] = NAN;
        }
        std::string glb;
        std::string error;
        EXPECT_FALSE(orvend::ModelToGlb(file, glb, error));
        EXPECT_NE(error.find("not a finite number"), std::string::npos) << error;

        TempDir dir;
        // The same damaged model goes through the command as well, which must end with 1 and leave
        // no output file.
        testing_support::WriteFile(dir.File("nan.rob"), orvend::EncodeModelFile(file));
        const testing_support::RunResult run =
            RunOrvend({"gltf", "nan.rob", "nan.glb"}, dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_FALSE(testing_support::FileExists(dir.File("nan.glb")));
    }
}

TEST(GltfModel, ModelWithoutGroupsIsAValidEmptyGlb) {
    // A default model has no groups, and converting it must succeed, not fail. The result must
    // still satisfy the validator and load with no meshes.
    const std::string glb = Glb(ModelFile{});
    TempDir dir;
    testing_support::WriteFile(dir.File("empty.glb"), glb);
    const ValidatorReport report = Validate(dir.File("empty.glb"));
    ASSERT_TRUE(report.ran) << report.text;
    EXPECT_EQ(report.errors, 0) << report.text;
    EXPECT_TRUE(LoadGlb(glb).meshes.empty());
}

}  // namespace
