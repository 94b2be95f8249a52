// The post-processing pass: step order, timer lines, cursors and the
// "Results" box.
#include <gtest/gtest.h>

#include "fake_platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "materials/materials.h"
#include "modelfile/modelfile.h"
#include "platform/platform.h"
#include "support/support.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using host::Point3;

using Strings = std::vector<std::string>;

using MessageBoxCall = testing_support::ShownBox;

// Records cursors, message boxes and debugger output; the clock advances by
// one millisecond at every read.
// Its clock advances 1 ms per read, so each reported time shows where a
// timer starts and stops.
class RecordingPlatform : public testing_support::FakePlatform {
public:
    // With one tick per read, a span is the number of reads after its start up to and including
    // its end. A timer with nothing inside shows 1 msec, and each timer nested in another adds 2
    // to the outer one.
    RecordingPlatform() {
        clock = 1000;
        clockStep = 1;
    }
};

// The platform pointer is installed before each test and removed after it, since platform_ dies
// with the fixture. The member order matters too: model is built from run.context, so run has to
// be constructed before it and destroyed after it.
class PostProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Install(&platform_);
        // Material 0 is two-sided, material 1 is not.
        model.materialTable.GetAt(0).twoSided = true;
        // The materials are told apart by index alone: a face given material 0 is to get a
        // reversed copy in the pass, while one given 1 or -1 is not.
        model.materialTable.GetAt(1).twoSided = false;
    }

    void TearDown() override { platform::Install(nullptr); }

    // The pass under the given weld and clean options.
    void PostProcess(modelfile::Model& target, bool weld, float weldDistance, bool clean) {
        // The options are set on the context the model was built from, which is how they reach the
        // pass. The returned problem text is dropped here, so a test that needs it calls
        // PostProcessing itself.
        run.Options().weldVertices = weld;
        run.Options().weldDistance = weldDistance;
        run.Options().cleanVertexAttributes = clean;
        modelfile::PostProcessing(target);
    }

    // Gives the model a new group with these positions and returns a reference to it. The
    // reference is taken before the move, because owned is null afterwards while the group itself
    // stays at its address.
    GeometryGroup& AddGroup(const std::vector<Point3>& positions) {
        auto owned = std::make_unique<GeometryGroup>("group");
        GeometryGroup& group = *owned;
        model.groups.Append(std::move(owned));
        // AddFace lists its faces in faceSets[0] without creating it, so the set has to exist from
        // the start.
        group.FindOrAddFaceSet(0);
        for (const Point3& p : positions) {
            group.vertices.GetAt(group.vertices.Count()) = p;
            for (int k = 0; k < 3; ++k) {
                // Storing into the vertex array cannot touch the group's separate bounds fields,
                // so they are widened by hand for each point.
                group.boundsMin[k] = std::min(group.boundsMin[k], p[k]);
                group.boundsMax[k] = std::max(group.boundsMax[k], p[k]);
            }
        }
        return group;
    }

    // Attribute at position vertex, told apart from the others by u.
    static void AddAttribute(GeometryGroup& group, std::int32_t vertex) {
        // The count is read before GetAt, which extends the array when given the index one past
        // the end. The count is also the new attribute's u, so two attributes of one group differ
        // unless a test makes them equal. The vertex must already exist, as its position is
        // copied.
        const int a = group.attributes.Count();
        geometry::VertexAttribute& attribute = group.attributes.GetAt(a);
        attribute.uvw[0] = static_cast<float>(a);
        attribute.position = group.vertices[vertex];
    }

    // Appends a face and lists it in face set 0. By default all three corners use attribute 0, so
    // the group needs at least one attribute before the pass runs.
    static GroupFace& AddFace(GeometryGroup& group, std::int32_t v0, std::int32_t v1,
                              std::int32_t v2, std::int32_t material,
                              std::vector<std::int32_t> attributes = {0, 0, 0}) {
        const int f = group.faces.Count();
        GroupFace& face = group.faces.GetAt(f);
        face.vertex[0] = v0;
        face.vertex[1] = v1;
        face.vertex[2] = v2;
        for (int k = 0; k < 3; ++k) {
            face.attribute[k] = attributes[static_cast<std::size_t>(k)];
        }
        // The normal is not computed from the corners. It suits the fixture's groups because their
        // points lie in a plane of constant z and their faces with area wind counter-clockwise
        // seen from +z.
        face.normal = {0, 0, 1};
        face.material = material;
        auto& list = group.faceSets[0].faces;
        // A face set holds indices into group.faces, so a face has to be entered in both places to
        // belong to the set.
        list.GetAt(list.Count()) = f;
        return face;
    }

    // One plain triangle that no step changes.
    GeometryGroup& AddTriangleGroup() {
        // The nearest corners are 10 apart, far beyond the weld distances used here, and material
        // -1 asks for no reversed copy, so one face goes in and one comes out.
        GeometryGroup& group = AddGroup({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
        AddAttribute(group, 0);
        AddFace(group, 0, 1, 2, -1);
        return group;
    }

    testing_support::TestContext run;
    modelfile::Model model{run.context};
    RecordingPlatform platform_;
};

// With no group there is no per-group line and no cursor 104 or 109. The total timer encloses no
// other read, hence 1 msec, and the box still appears because welding is on.
TEST_F(PostProcessingTest, ModelWithoutGroupsLogsTheTotalAndShowsZeroTotals) {
    PostProcess(model, true, 0.1f, true);

    EXPECT_EQ(platform_.debugOutput, (Strings{"\t\tTotal PostProcessing() took 1 msec.\n"}));
    EXPECT_EQ(platform_.cursors, (Strings{"wait"}));
    ASSERT_EQ(platform_.boxes.size(), 1u);
    const MessageBoxCall& box = platform_.boxes[0];
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, "Results");
    EXPECT_EQ(box.style, platform::kMessageBoxOk);
    EXPECT_EQ(box.text,
              "0 faces, 0 vertices, 0 attributes -> 0 faces, 0 vertices, 0 attributes\n"
              "(Change = 0 faces, 0 vertices, 0 attributes)");
}

// Each clock read is one millisecond, so the figures show where every timer
// starts and stops.
TEST_F(PostProcessingTest, StepsAreTimedCursoredAndBoxedAsTheOptionsSay) {
    struct Case {
        bool weld;
        bool clean;
        Strings lines;
    };
    // With both options on the clock is read eight times: total start, group start, weld start and
    // end, clean start and end, group end, total end. The group runs from read 2 to read 7, giving
    // 5, and the total from 1 to 8, giving 7. Each option switched off takes two reads out of
    // both.
    const std::vector<Case> cases = {
        {true,
         true,
         {"\t\tWeldVertices() took 1 msec.\n", "\t\tCleanVertexAttributes() took 1 msec.\n",
          "\t\tPostProcessing() took 5 msec.\n", "\t\tTotal PostProcessing() took 7 msec.\n"}},
        {true,
         false,
         {"\t\tWeldVertices() took 1 msec.\n", "\t\tPostProcessing() took 3 msec.\n",
          "\t\tTotal PostProcessing() took 5 msec.\n"}},
        {false,
         true,
         {"\t\tCleanVertexAttributes() took 1 msec.\n", "\t\tPostProcessing() took 3 msec.\n",
          "\t\tTotal PostProcessing() took 5 msec.\n"}},
        {false,
         false,
         {"\t\tPostProcessing() took 1 msec.\n", "\t\tTotal PostProcessing() took 3 msec.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("weld ") + (c.weld ? "on" : "off") + ", clean " +
                     (c.clean ? "on" : "off"));
        // Each case gets its own model, so no case starts from groups an earlier one has
        // processed. The platform is shared, so its three recordings are emptied instead.
        modelfile::Model one(run.context);
        platform_.debugOutput.clear();
        platform_.cursors.clear();
        platform_.boxes.clear();
        auto group = std::make_unique<GeometryGroup>("g");
        // Vertex 0 and the first corner of the face are left at their defaults, so the triangle
        // runs from the origin to (10, 0, 0) and (0, 10, 0).
        group->vertices.SetSize(3);
        group->vertices[1] = {10, 0, 0};
        group->vertices[2] = {0, 10, 0};
        group->attributes.SetSize(1);
        group->FindOrAddFaceSet(0);
        GroupFace& face = group->faces.GetAt(0);
        face.vertex[1] = 1;
        face.vertex[2] = 2;
        group->faceSets[0].faces.GetAt(0) = 0;
        one.groups.Append(std::move(group));

        PostProcess(one, c.weld, 0.1f, c.clean);

        EXPECT_EQ(platform_.debugOutput, c.lines);
        // The cursors change whatever the options say.
        EXPECT_EQ(platform_.cursors, (Strings{"104", "109", "wait"}));
        // The box follows the weld option alone: cleaning without welding changes the timer lines
        // but shows nothing.
        ASSERT_EQ(platform_.boxes.size(), c.weld ? 1u : 0u);
        if (c.weld) {
            EXPECT_EQ(platform_.boxes[0].text,
                      "1 faces, 3 vertices, 1 attributes -> 1 faces, 3 vertices, 1 attributes\n"
                      "(Change = 0 faces, 0 vertices, 0 attributes)");
        }
    }
}

TEST_F(PostProcessingTest, ResultsCountTwoSidedCopiesBeforeAndShowNegativeChanges) {
    // Welding removes 10 faces and 30 positions: every extra face sits on one
    // point that welds into position 0.
    std::vector<Point3> points(33, Point3(0, 0, 0));
    // Points 0 and 3 to 32 stay at the origin. Welding joins those 31 into one, which leaves 3 of
    // the 33 positions.
    points[1] = {10, 0, 0};
    points[2] = {0, 10, 0};
    GeometryGroup& welded = AddGroup(points);
    for (std::int32_t v : {0, 1, 2}) {
        AddAttribute(welded, v);
    }
    AddFace(welded, 0, 1, 2, -1, {0, 1, 2});
    for (std::int32_t d = 0; d < 10; ++d) {
        // Each face has three positions of its own, from 3, 4, 5 for d = 0 to 30, 31, 32 for d =
        // 9. After the weld its corners coincide, and the face is dropped.
        AddFace(welded, 3 + 3 * d, 4 + 3 * d, 5 + 3 * d, -1, {0, 1, 2});
    }

    // A two-sided face counts twice on both sides; cleaning merges attribute
    // 3 into 0, which differs from it only in colour.
    GeometryGroup& cleaned = AddGroup({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}});
    for (std::int32_t v : {0, 1, 2, 0, 2, 3}) {
        AddAttribute(cleaned, v);
    }
    {
        // Attribute 3 was made with u = 3, which alone would keep it apart. A whole copy of
        // attribute 0 replaces it, so that the colour is the one difference left.
        geometry::VertexAttribute twin = cleaned.attributes[0];
        twin.colour = cleaned.colours.IndexOf({1.0f, 128.0f, 128.0f});
        cleaned.attributes[3] = twin;
    }
    AddFace(cleaned, 0, 1, 2, 0, {0, 1, 2});
    AddFace(cleaned, 0, 2, 3, 1, {3, 4, 5});

    PostProcess(model, true, 0.5f, true);

    // Ten of fourteen faces gone: the totals box, then the warning.
    ASSERT_EQ(platform_.boxes.size(), 2u);
    // Before: 11 faces in the first group, and 2 plus one reversed copy in the second, make 14; 33
    // + 4 positions make 37; 3 + 6 attributes make 9. After: 1 + 3 faces, 3 + 4 positions and 3 +
    // 5 attributes.
    EXPECT_EQ(platform_.boxes[0].text,
              "14 faces, 37 vertices, 9 attributes -> 4 faces, 7 vertices, 8 attributes\n"
              "(Change = -10 faces, -30 vertices, -1 attributes)");
    EXPECT_EQ(platform_.boxes[0].caption, "Results");
    EXPECT_EQ(platform_.boxes[1].caption, "Warning");
    // A result of 0 from rfind with start 0 means the text begins with this string. The rest of
    // the warning is left open here.
    EXPECT_EQ(platform_.boxes[1].text.rfind("welding removed 10 of 14 faces (1 of them the "
                                            "reversed copies of faces with two-sided materials)",
                                            0),
              0u)
        << platform_.boxes[1].text;
    EXPECT_EQ(platform_.cursors, (Strings{"104", "109", "104", "109", "wait"}));
    // Merging attributes has to renumber the corners that used them: this corner was given
    // attribute 3 and must now name 0.
    EXPECT_EQ(cleaned.faces[1].attribute[0], 0);
}

// The constant d of the plane n·p + d = 0, taken at the face's first corner. For a corner (1, 2,
// 3) and normal (0, 0, 1) it is -3, and with the normal reversed it is 3.
float PlaneDistance(const GeometryGroup& group, const GroupFace& face) {
    const Point3& p = group.vertices[face.vertex[0]];
    return -(face.normal.x * p.x + face.normal.y * p.y + face.normal.z * p.z);
}

TEST_F(PostProcessingTest, TwoSidedFacesAppearTwiceWithOppositePlanesWithWeldAndCleanOff) {
    for (int g = 0; g < 2; ++g) {
        GeometryGroup& group = AddGroup({{1, 2, 3}, {11, 2, 3}, {1, 12, 3}});
        AddAttribute(group, 0);
        // The one-sided face comes first, so the two-sided one has index 1 and its copy is
        // expected behind both, at index 2.
        AddFace(group, 0, 1, 2, 1);
        AddFace(group, 0, 1, 2, 0);
    }
    AddTriangleGroup();

    PostProcess(model, false, 0.1f, false);

    for (int g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        const GeometryGroup& group = *model.groups.GroupAt(g);
        ASSERT_EQ(group.faces.Count(), 3);
        const GroupFace& source = group.faces[1];
        const GroupFace& copy = group.faces[2];
        EXPECT_EQ(copy.normal, Point3(-source.normal.x, -source.normal.y, -source.normal.z));
        EXPECT_EQ(PlaneDistance(group, copy), -PlaneDistance(group, source));
        // Swapping corners 1 and 2 reverses the winding, which keeps the copy's corner order in
        // step with its negated normal.
        EXPECT_EQ(copy.vertex[1], source.vertex[2]);
        EXPECT_EQ(copy.vertex[2], source.vertex[1]);
    }
    EXPECT_EQ(model.groups.GroupAt(2)->faces.Count(), 1);
    // One line for each of the three groups and one for the total, as neither step runs to log its
    // own.
    EXPECT_EQ(platform_.debugOutput.size(), 4u);
    EXPECT_TRUE(platform_.boxes.empty());
}

// Half the faces may go in silence; more is warned of with the model's size
// and a weld distance for it; all of them is no model to write.
TEST_F(PostProcessingTest, WeldingThatTakesMostFacesWarnsAndAllFacesIsAFailure) {
    std::vector<support::ExportWarning> warnings;
    // The context keeps the address of this local vector, so warnings can be read back as data,
    // and it is reset at the end of the test.
    run.context.warnings = &warnings;
    struct Case {
        int kept;
        int lost;
        const char* warning;
        const char* problem;
    };
    // Losing 2 of 4 is exactly half and stays silent, while 2 of 3 warns. There the last face
    // starts at x = 600 and is 1 wide, so the model measures 601, and its 9 vertices become 7
    // because each lost face joins two. The suggested distance is a thousandth of the largest
    // side, 1000 / 1000 = 1.
    const Case cases[] = {
        {2, 2, "", ""},
        {1, 2,
         "welding removed 2 of 3 faces (9 vertices -> 7); the model measures 601 x 1000 x 0 "
         "units, and the weld distance 5 joins every two positions closer than that: a weld "
         "distance of about 1 (a thousandth of its size, --weld-distance 1) would suit it",
         ""},
        {0, 2, "",
         "welding removed all 2 faces, which leaves nothing to write; the model measures 301 x "
         "1000 x 0 units, and the weld distance 5 joins every two positions closer than that: a "
         "weld distance of about 1 (a thousandth of its size, --weld-distance 1) would suit it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kept) + " kept, " + std::to_string(c.lost) + " lost");
        warnings.clear();
        model.groups = scene::GroupList();
        // Kept faces are large; lost ones have two corners 1 unit apart.
        std::vector<Point3> points;
        for (int f = 0; f < c.kept + c.lost; ++f) {
            const float x = 300.0f * static_cast<float>(f);
            // With a weld distance of 5, a gap of 1 joins two corners and the face collapses,
            // while a gap of 100 survives. Faces start 300 apart, so no corner welds to one of
            // another face.
            const float gap = f < c.kept ? 100.0f : 1.0f;
            points.push_back({x, 0, 0});
            points.push_back({x + gap, 0, 0});
            points.push_back({x, 1000.0f, 0});
        }
        GeometryGroup& group = AddGroup(points);
        AddAttribute(group, 0);
        for (int f = 0; f < c.kept + c.lost; ++f) {
            AddFace(group, 3 * f, 3 * f + 1, 3 * f + 2, -1);
        }
        run.Options().weldVertices = true;
        run.Options().weldDistance = 5.0f;
        run.Options().cleanVertexAttributes = false;
        const std::string problem = modelfile::PostProcessing(model);
        EXPECT_EQ(problem, c.problem);
        if (*c.warning == '\0') {
            // When every face is lost, the returned problem takes the place of the warning, so the
            // list has to be empty in that case as well.
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].code, "weld-removed-most-faces");
            EXPECT_EQ(warnings[0].text, c.warning);
        }
    }
    run.context.warnings = nullptr;
}

}  // namespace
