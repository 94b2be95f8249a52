// The typed model reader behind render and gltf: it keeps every field of a
// valid file, and refuses whatever the inspector refuses.
#include <gtest/gtest.h>

#include <string>

#include "model_fixtures.h"
#include "modeltools/model_file.h"
#include "modeltools/model_inspector.h"
#include "test_support.h"

namespace {

using fixtures::ModelBuilder;
using orvend::ModelFileKind;
using orvend::ModelFileReading;
using orvend::ReadModelFile;
using testing_support::ReadFile;
using testing_support::TempDir;

// A ROB model with two materials, two batches, three face sets and a
// collision face: every part of the layout has something in it.
ModelBuilder RobFixture() {
    // The calls below fix the indices the tests rely on: wood is material 0 and glass 1, floor is
    // face set 0 and walls 1, and the collision face adds a hull set as number 2. The render faces
    // all name a set, so Build() adds no plain one.
    ModelBuilder model(ModelFileKind::Rob);
    const int wood = model.Material("wood", {0.5f, 0.3f, 0.1f, 1});
    const int glass = model.Material("glass", {0.8f, 0.9f, 1, 1}, "glass01.tga");
    const int floor = model.FaceSet("floor", 16 | 1);
    const int walls = model.FaceSet("walls", 0);
    const int a = model.Batch(wood);
    // A quad counts as two faces, so with the single face and the collision face the group ends up
    // with 2 + 1 + 1 = 4.
    model.Quad(a, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0.5f, 0.3f, 0.1f, 1}, floor);
    const int b = model.Batch(glass);
    model.Face(b, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1, 1}, walls);
    model.CollisionFace({-1, 0, -1}, {2, 0, -1}, {2, 2, -1});
    return model;
}

TEST(ModelFile, FixturesPassTheInspectorAndReadBackToTheSameBytes) {
    ModelBuilder qob;
    // -1 stands for no material, so this QOB file can have an empty material list.
    const int batch = qob.Batch(-1);
    qob.Quad(batch, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0, 1});
    for (const std::string& bytes : {RobFixture().Bytes(), qob.Bytes()}) {
        // The inspector runs first, so a fixture that breaks a format rule stops here with its
        // JSON report rather than as an odd byte difference later.
        const orvend::InspectionResult inspection = orvend::InspectModel(bytes, false);
        ASSERT_TRUE(inspection.Valid()) << inspection.json;
        const ModelFileReading reading = ReadModelFile(bytes);
        ASSERT_TRUE(reading.ok);
        // Encoding the reading again and comparing bytes covers fields the checks below do not
        // name: one lost or moved on reading would change the output.
        EXPECT_EQ(orvend::EncodeModelFile(reading.model), bytes);
    }
    const ModelFileReading rob = ReadModelFile(RobFixture().Bytes());
    EXPECT_EQ(rob.model.kind, ModelFileKind::Rob);
    ASSERT_EQ(rob.model.groups.size(), 1u);
    const orvend::ModelGroup& group = rob.model.groups[0];
    EXPECT_EQ(group.batches.size(), 2u);
    EXPECT_EQ(group.faces.size(), 4u);
    EXPECT_EQ(group.collisionVertices.size(), 3u);
    ASSERT_EQ(group.faceSets.size(), 3u);
    EXPECT_EQ(group.faceSets[0].name, "floor");
    // The 16 | 1 passed by RobFixture() comes back as one number, 17.
    EXPECT_EQ(group.faceSets[0].flags, 17u);
    EXPECT_EQ(rob.model.materials[1].textureName, "glass01.tga");
    EXPECT_TRUE(rob.model.materials[1].HasTexture());
}

// The real writers' files, in both forms: the typed reader keeps every byte.
TEST(ModelFile, ExportedExamplesReadBackToTheSameBytes) {
    TempDir dir;
    for (const char* example : {"crate.json", "building.json", "prop.json"}) {
        for (const char* output : {"out.qob", "out.rob"}) {
            SCOPED_TRACE(std::string(example) + " " + output);
            const std::string path = fixtures::ExportExample(dir, example, output);
            // An empty path means the export failed, and there is no output to read.
            ASSERT_FALSE(path.empty());
            const std::string bytes = ReadFile(path);
            const ModelFileReading reading = ReadModelFile(bytes);
            ASSERT_TRUE(reading.ok);
            EXPECT_EQ(reading.model.kind,
                      std::string(output) == "out.rob" ? ModelFileKind::Rob : ModelFileKind::Qob);
            EXPECT_EQ(orvend::EncodeModelFile(reading.model), bytes);
        }
    }
}

TEST(ModelFile, EveryCutShortPrefixIsRefused) {
    const std::string bytes = RobFixture().Bytes();
    // The loop stops before the full length, which is valid. Size 0 tries the empty input.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const ModelFileReading reading = ReadModelFile(bytes.substr(0, size));
        ASSERT_FALSE(reading.ok) << "prefix of " << size << " bytes";
        ASSERT_FALSE(reading.problems.empty());
        // A refused reading must not hand out the part it managed to read.
        EXPECT_TRUE(reading.model.groups.empty() && reading.model.materials.empty());
    }
}

TEST(ModelFile, InvalidFileIsRefusedWithTheInspectorsProblems) {
    orvend::ModelFile model = RobFixture().Build();
    // 60000 fits the 16-bit index, so the file keeps its size and layout and just this one
    // reference is wrong: the fixture has six positions, 0 to 5.
    model.groups[0].batches[0].corners[0][1] = 60000;  // not a position
    const std::string bytes = orvend::EncodeModelFile(model);
    const orvend::InspectionResult inspection = orvend::InspectModel(bytes, false);
    ASSERT_FALSE(inspection.Valid());
    const ModelFileReading reading = ReadModelFile(bytes);
    ASSERT_FALSE(reading.ok);
    // Count, offset and message are compared with the inspector's own result, so the two cannot
    // drift apart in what they report here.
    EXPECT_EQ(reading.problemCount, inspection.problemCount);
    ASSERT_FALSE(reading.problems.empty());
    EXPECT_EQ(reading.problems[0].offset, inspection.problems[0].offset);
    EXPECT_EQ(reading.problems[0].message, inspection.problems[0].message);
}

TEST(ModelFile, LevelMapReadsWithItsPortalsLightsObjectsAndRooms) {
    TempDir dir;
    const std::string path = fixtures::ExportLevel(dir, "level.map");
    ASSERT_FALSE(path.empty());
    const std::string bytes = ReadFile(path);
    const ModelFileReading reading = ReadModelFile(bytes);
    ASSERT_TRUE(reading.ok);
    const orvend::ModelFile& model = reading.model;
    EXPECT_EQ(model.kind, ModelFileKind::Map);
    // ExportLevel() sets SOURCE_DATE_EPOCH to 0, which makes this value fixed.
    EXPECT_EQ(model.map.timeStamp, 0u);

    // Two rooms and the door's models: the closed door, its pane and the open door.
    std::vector<std::string> names;
    // Name and kind are joined by a slash, so "1/4" is the group named 1 of kind 4; the door's
    // models have kind 3.
    for (const orvend::ModelGroup& group : model.groups)
        names.push_back(group.name + "/" + std::to_string(group.kind));
    EXPECT_EQ(names, (std::vector<std::string>{"1/4", "2/4", "models\\Door01.rob/3",
                                               "1_doorglass0/3", "models\\Door01Open.rob/3"}));
    // Sizes are asserted before indexing, as an EXPECT would let the test go on and read past the
    // end of an empty vector.
    ASSERT_EQ(model.map.portals.size(), 1u);
    EXPECT_EQ(model.map.portals[0].name, "p1_2");
    EXPECT_EQ(model.map.portals[0].points.size(), 4u);
    EXPECT_EQ(model.map.portals[0].roomA, 1u);
    EXPECT_EQ(model.map.portals[0].roomB, 2u);
    ASSERT_EQ(model.map.lights.size(), 1u);
    EXPECT_EQ(model.map.lights[0].colour, (orvend::Vec4f{255, 230, 179, 1}));
    EXPECT_EQ(model.map.lights[0].transform[3], (orvend::Vec3f{32767, 32768.5f, 32772}));
    ASSERT_EQ(model.map.objects.size(), 3u);
    EXPECT_EQ(model.map.objects[1].name, "1_door");
    EXPECT_EQ(model.map.objects[1].model, "door01.rob");
    EXPECT_TRUE(model.map.objects[1].placed);
    EXPECT_EQ(model.map.objects[1].transform[3], (orvend::Vec3f{32766, 32765, 32767}));
    ASSERT_EQ(model.map.rooms.size(), 2u);
    ASSERT_EQ(model.map.rooms[0].boxes.size(), 1u);
    EXPECT_EQ(model.map.rooms[0].boxes[0].min, (orvend::Vec3f{0, 0, -10}));
    EXPECT_EQ(model.map.rooms[0].boxes[0].max, (orvend::Vec3f{10, 4, 0}));
    EXPECT_EQ(model.map.rooms[0].boxes[0].transform[3], (orvend::Vec3f{32762, 32765, 32777}));

    // The ROB fixture has no map parts, so cuts inside portals, lights, objects and rooms are
    // tried here.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        ASSERT_FALSE(ReadModelFile(bytes.substr(0, size)).ok) << "prefix of " << size << " bytes";
    }
}

TEST(ModelFile, FileWithoutGroupsIsEmpty) {
    // With no group record the bytes hold nothing that tells QOB from ROB, so the kind reads back
    // as Empty.
    orvend::ModelFile model;
    const std::string bytes = orvend::EncodeModelFile(model);
    EXPECT_EQ(bytes.size(), 86u);
    const ModelFileReading reading = ReadModelFile(bytes);
    ASSERT_TRUE(reading.ok);
    EXPECT_EQ(reading.model.kind, ModelFileKind::Empty);
}

}  // namespace
