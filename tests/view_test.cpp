// `orvend view`: the face table of the page against the model file it shows,
// the embedded glTF read back, and the command's inputs and outputs. What the
// page does in a browser is tested in tests/browser/ (scripts/test-viewer.sh).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <rapidjson/document.h>
#include <tiny_gltf.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "model_fixtures.h"
#include "modeltools/model_file.h"
#include "modeltools/viewer/view_page.h"
#include "test_support.h"

namespace {

using orvend::ModelFile;
using orvend::viewer::ViewFace;
using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::TempDir;

// Two arrays in step: vertex v has its coordinates at positions[3 * v] to positions[3 * v + 2] and
// its row number at faces[v]. Row numbers index the face table of the ViewModel.
struct Streams {
    std::vector<float> positions;
    std::vector<std::uint32_t> faces;
};

// Every primitive's positions and _FACE rows, in the glTF's order.
Streams ReadStreams(const tinygltf::Model& gltf) {
    Streams out;
    for (const tinygltf::Mesh& mesh : gltf.meshes) {
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            // Generic over the target, so one body copies floats and integers alike. The bytes go
            // over unconverted, so the target's element type must match what the accessor stores.
            // A primitive lacking the attribute makes at() throw, which fails the test.
            const auto read = [&](const char* name, std::size_t width, auto& into) {
                const tinygltf::Accessor& a =
                    gltf.accessors[static_cast<std::size_t>(primitive.attributes.at(name))];
                const tinygltf::BufferView& v =
                    gltf.bufferViews[static_cast<std::size_t>(a.bufferView)];
                // The view's offset counts from the start of the buffer and the accessor's from
                // the start of the view, so both are added. The elements are taken as tightly
                // packed in buffer 0; no stride is consulted.
                const unsigned char* data =
                    gltf.buffers[0].data.data() + v.byteOffset + a.byteOffset;
                // Appends, so primitives follow one another: after one of 3 vertices, a second of
                // 6 grows positions from 9 to 27 floats and is copied in at 9.
                const std::size_t start = into.size();
                into.resize(start + a.count * width);
                std::memcpy(into.data() + start, data, a.count * width * sizeof(into[0]));
            };
            read("POSITION", 3, out.positions);
            read("_FACE", 1, out.faces);
        }
    }
    return out;
}

// Each row names a face of the file, and each vertex of the glTF stands where
// that face's corner lies.
void ExpectRowsNameTheFaces(const ModelFile& model) {
    orvend::viewer::ViewSource source;
    source.title = "t";
    orvend::viewer::ViewModel view;
    std::string error;
    // A failed ASSERT returns from this helper only; the calling test carries on, for instance
    // with its next example.
    ASSERT_TRUE(orvend::viewer::BuildViewModel(model, source, view, error)) << error;

    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string warning;
    ASSERT_TRUE(loader.LoadBinaryFromMemory(&gltf, &error, &warning,
                                            reinterpret_cast<const unsigned char*>(view.glb.data()),
                                            static_cast<unsigned>(view.glb.size())))
        << error;
    const Streams streams = ReadStreams(gltf);
    // Vertices are not shared between faces: each row owns three in a run. The loop below relies
    // on this when it takes v % 3 as the corner, so vertices 6, 7 and 8 are corners 0, 1 and 2 of
    // one triangle.
    ASSERT_EQ(streams.faces.size(), 3 * view.faces.size());

    // Totals taken from the model, to be compared after the loop. The checks for each vertex only
    // cover faces that are there; the totals also catch one left out or shown twice.
    std::size_t rendered = 0, collision = 0, batchFaces = 0, collisionEntries = 0;
    for (const orvend::ModelGroup& group : model.groups) {
        for (const orvend::ModelBatch& batch : group.batches) batchFaces += batch.FaceCount();
        for (const orvend::ModelFaceEntry& entry : group.faces)
            collisionEntries += entry.IsCollision();
    }
    for (std::size_t v = 0; v < streams.faces.size(); ++v) {
        // at() turns a row number outside the table into a test failure instead of a stray read.
        const ViewFace& face = view.faces.at(streams.faces[v]);
        const orvend::ModelGroup& group = model.groups.at(static_cast<std::size_t>(face.group));
        const std::size_t corner = v % 3;
        orvend::Vec3f expected{};
        // The two sorts of face index different vertex tables: a collision face goes through its
        // face-table entry into collisionVertices, a rendered one through its batch into
        // positions.
        if ((face.flags & orvend::viewer::kViewCollision) != 0) {
            const orvend::ModelFaceEntry& entry =
                group.faces.at(static_cast<std::size_t>(face.entry));
            ASSERT_TRUE(entry.IsCollision());
            EXPECT_EQ(entry.faceSet, face.faceSet);
            expected = group.collisionVertices.at(entry.vertices[corner]);
            // Counted at corner 0 alone, so the three vertices of a triangle add one face.
            collision += corner == 0;
        } else {
            const orvend::ModelBatch& batch =
                group.batches.at(static_cast<std::size_t>(face.batch));
            EXPECT_EQ(batch.material, face.material);
            // Two steps: place picks the triangle within the batch, corner picks one of its three
            // indices, and that index picks the position.
            expected =
                group.positions.at(batch.corners.at(static_cast<std::size_t>(face.place))[corner]);
            // Where an entry exists, it must point back at the same batch and place, so the link
            // is checked in both directions. A negative entry is accepted only in a group whose
            // face table is empty.
            if (face.entry >= 0) {
                const orvend::ModelFaceEntry& entry =
                    group.faces.at(static_cast<std::size_t>(face.entry));
                EXPECT_EQ(entry.batchNumber, face.batch);
                EXPECT_EQ(entry.link, face.place);
                EXPECT_EQ(entry.faceSet, face.faceSet);
            } else {
                EXPECT_TRUE(group.faces.empty()) << "a ROB face without its face-table entry";
            }
            // A negative material means none and must be ruled out before indexing; such a face is
            // expected to lack the two-sided flag.
            const bool twoSided = face.material >= 0 && model.materials[face.material].twoSided;
            EXPECT_EQ((face.flags & orvend::viewer::kViewTwoSided) != 0, twoSided);
            rendered += corner == 0;
        }
        // Compared exactly, without a tolerance: the coordinates must reach the glTF unchanged.
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(streams.positions[3 * v + k], expected[k]) << "vertex " << v;
    }
    EXPECT_EQ(rendered, batchFaces);
    EXPECT_EQ(collision, collisionEntries);

    rapidjson::Document structure;
    structure.Parse(view.structure.c_str());
    ASSERT_FALSE(structure.HasParseError());
    EXPECT_EQ(structure["groups"].Size(), model.groups.size());
    EXPECT_EQ(structure["materials"].Size(), model.materials.size());
}

// GoogleTest builds a new fixture object for each test, so every test gets its own folder, removed
// when it ends.
class ViewCommand : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(ViewCommand, RowsOfTheExamplesNameTheirFaces) {
    for (const char* output : {"building.rob", "crate.rob", "building.qob"}) {
        SCOPED_TRACE(output);
        // The scene's name is the output's up to the dot: "building.rob" and "building.qob" both
        // come from "building.json".
        const std::string example =
            std::string(output).substr(0, std::string(output).find('.')) + ".json";
        const std::string path = fixtures::ExportExample(dir, example, output);
        ASSERT_FALSE(path.empty());
        const orvend::ModelFileReading reading = orvend::ReadModelFile(ReadFile(path));
        ASSERT_TRUE(reading.ok);
        ExpectRowsNameTheFaces(reading.model);
    }
}

// A MAP file's level groups stand where they lie, object models where their
// objects place them: the rows still name the group's own faces.
TEST_F(ViewCommand, RowsOfALevelMapNameTheirFaces) {
    const std::string path = fixtures::ExportLevel(dir, "level.map");
    ASSERT_FALSE(path.empty());
    const orvend::ModelFileReading reading = orvend::ReadModelFile(ReadFile(path));
    ASSERT_TRUE(reading.ok);
    orvend::viewer::ViewSource source;
    orvend::viewer::ViewModel view;
    std::string error;
    ASSERT_TRUE(orvend::viewer::BuildViewModel(reading.model, source, view, error));
    std::size_t placedOnce = 0;
    for (const orvend::ModelGroup& group : reading.model.groups) {
        // Groups of other kinds are left out of both sums, so the test does not fix how many rows
        // they get.
        if (group.kind != 4) continue;
        for (const orvend::ModelBatch& batch : group.batches) placedOnce += batch.FaceCount();
    }
    std::size_t levelRows = 0;
    for (const ViewFace& face : view.faces) {
        const orvend::ModelGroup& group =
            reading.model.groups.at(static_cast<std::size_t>(face.group));
        // Rows without a batch are skipped because the sum they are compared with counts batch
        // faces only.
        if (group.kind == 4 && face.batch >= 0) ++levelRows;
    }
    EXPECT_EQ(levelRows, placedOnce);
    rapidjson::Document structure;
    structure.Parse(view.structure.c_str());
    // Asserted first, since RapidJSON's operator[] must not be used on a member that is absent.
    ASSERT_TRUE(structure.HasMember("map"));
    EXPECT_EQ(structure["map"]["portals"].Size(), reading.model.map.portals.size());
    EXPECT_EQ(structure["map"]["rooms"].Size(), reading.model.map.rooms.size());
}

// The page opens from disk alone: its scripts are inline, nothing is linked,
// the JSON cannot close its script element early.
TEST_F(ViewCommand, WritesOneSelfContainedPageForAModelFileOrAScene) {
    const std::string rob = fixtures::ExportExample(dir, "crate.json", "crate.rob");
    ASSERT_FALSE(rob.empty());
    // With no output named, the page goes beside the input under its full name plus ".html", here
    // "crate.rob.html".
    const testing_support::RunResult fromFile = RunOrvend({"view", rob}, dir.Path());
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    const std::string page = ReadFile(rob + ".html");
    // Searching backwards from position 0 can match only there, so this tests how the page starts.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\0'), 0);
    EXPECT_FALSE(std::regex_search(page, std::regex("<script[^>]* src=|<link |<iframe|<img ")));
    // Four script elements, each closed once.
    std::size_t closes = 0;
    // Looks for the tag without its ">", so the sequence inside the embedded JSON would count too
    // and push the total above four.
    for (std::size_t at = page.find("</script"); at != std::string::npos;
         at = page.find("</script", at + 1))
        ++closes;
    EXPECT_EQ(closes, 4u);
    EXPECT_NE(page.find("id=\"orvend-model\""), std::string::npos);

    // A scene is exported first, with the export's options, and shows the
    // same model as its exported file.
    const testing_support::RunResult fromScene =
        RunOrvend({"view", testing_support::SourcePath("examples/crate.json"), "scene.html",
                   "--defaults", "--log", dir.File("log.txt")},
                  dir.Path());
    ASSERT_EQ(fromScene.exitCode, 0) << fromScene.err;
    const std::string scenePage = ReadFile(dir.File("scene.html"));
    // Cuts out the text from the model element's id to the next closing tag. Only this part is
    // compared; the rest of the two pages may differ.
    const auto model = [](const std::string& html) {
        const std::size_t start = html.find("id=\"orvend-model\"");
        return html.substr(start, html.find("</script>", start) - start);
    };
    EXPECT_EQ(model(scenePage), model(page));
}

TEST_F(ViewCommand, RefusesWhatItCannotShowAndWritesNothing) {
    const std::string rob = fixtures::ExportExample(dir, "crate.json", "crate.rob");
    ASSERT_FALSE(rob.empty());
    const std::string whole = ReadFile(rob);
    std::string cut = whole;
    // Half a file keeps its beginning intact, so the fault shows only once reading runs past the
    // cut.
    cut.resize(cut.size() / 2);
    testing_support::WriteFile(dir.File("cut.rob"), cut);
    // Exit code 1 goes with an input that cannot be read, 2 with a faulty command line. A null
    // output skips the check for a leftover file: in that row the output is the input itself,
    // which exists.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
        const char* output;
    } cases[] = {
        {{"view", dir.File("cut.rob"), "cut.html"}, 1, "is not a valid model file", "cut.html"},
        {{"view", rob, rob}, 2, "choose another output", nullptr},
        {{"view", dir.File("missing.rob"), "m.html"}, 1, "missing.rob", "m.html"},
        {{"view", rob, "a.html", "b.html"}, 2, "expected FILE", "a.html"},
        {{"view", rob, "v.html", "--voxel-size", "x"}, 2, "--voxel-size", "v.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const testing_support::RunResult run = RunOrvend(c.args, dir.Path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.output != nullptr) {
            EXPECT_FALSE(testing_support::FileExists(dir.File(c.output)));
        }
    }
    // Guards the row that names the model file as its own output: the refusal must come before
    // anything is written to it.
    EXPECT_EQ(ReadFile(rob), whole);
    EXPECT_FALSE(testing_support::WriterTemporaryIn(dir.Path()));
}

// --open hands the page's absolute path to xdg-open; one that cannot start a
// browser is reported, and the page is written all the same.
TEST_F(ViewCommand, OpenHandsThePageToXdgOpen) {
    const std::string rob = fixtures::ExportExample(dir, "crate.json", "crate.rob");
    ASSERT_FALSE(rob.empty());
    const std::string bin = dir.File("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    const std::string opener = bin + "/xdg-open";
    // A substitute opener: it stores its first argument in a file beside itself, without a
    // trailing newline so that the comparison can be exact, and exits with the code the test
    // passes in OPEN_EXIT.
    testing_support::WriteFile(opener,
                               "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.arg\"\nexit \"$OPEN_EXIT\"\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    // The substitute's folder comes first, so it is found ahead of an installed xdg-open.
    const std::string path = "PATH=" + bin + ":/usr/bin:/bin";

    const testing_support::RunResult opened =
        RunOrvend({"view", rob, "p.html", "--open"}, dir.Path(), {path, "OPEN_EXIT=0"});
    EXPECT_EQ(opened.exitCode, 0) << opened.err;
    // The command was given the relative "p.html", yet the opener must receive the full path.
    EXPECT_EQ(ReadFile(opener + ".arg"), dir.File("p.html"));

    const testing_support::RunResult refused =
        RunOrvend({"view", rob, "q.html", "--open"}, dir.Path(), {path, "OPEN_EXIT=3"});
    // The opener's own code, 3, is not passed on; the command ends with 1.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("q.html is written, but xdg-open could not open it"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(testing_support::FileExists(dir.File("q.html")));

    // This PATH holds only the test folder, and the substitute lies one level deeper in bin, so no
    // opener is found. That is a failure to start, told apart from the failing exit above by its
    // message.
    const testing_support::RunResult missing =
        RunOrvend({"view", rob, "r.html", "--open"}, dir.Path(), {"PATH=" + dir.Path()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("r.html is written, but cannot start xdg-open"), std::string::npos)
        << missing.err;
    EXPECT_TRUE(testing_support::FileExists(dir.File("r.html")));
}

}  // namespace
