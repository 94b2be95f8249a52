/*
 * Builds small scenes in memory, converts them into a model and checks which groups, face sets and
 * faces the walk over the node tree leaves behind. The usual test hangs triangles with integer
 * tags under scene.Root(), calls Convert() and reads the tags back, so the tags tell both which
 * nodes were walked and in what order. Groups and sets stay in a model once made, so tests that
 * convert a scene per table case give each case its own scene and model. The remaining tests call
 * the scene functions directly and also look at the message boxes recorded in platform_.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "modelfile/modelfile.h"
#include "scene/scene.h"
#include "scene_test_fixture.h"
#include "test_support.h"

namespace {

using scene_testing::AddEmptyNode;
using scene_testing::AddMeshNode;
using scene_testing::AddTaggedTriangle;
using scene_testing::Face;
using scene_testing::TagsInOrder;
using scene_testing::TagsOfSet;
using scenereaders::MemoryNode;
using Tags = std::vector<int>;

// The scene, model and run that the tests use come from the base fixture. GoogleTest builds a new
// fixture object for each test, so nothing added to them reaches the next test.
class NodeWalkTest : public scene_testing::SceneTest {
protected:
    // For tests whose scene gives a single group. A test calls it once its nodes are in place,
    // since nodes added later are not part of the result.
    geometry::GeometryGroup& Convert() {
        model.ConvertScene(scene.Root());
        return OnlyGroup();
    }

    // The x value goes into row 3, the translation row of the matrix. Giving helpers different x
    // values lets a test tell from the matrix alone which helper a search returned.
    MemoryNode* AddHelper(MemoryNode* parent, const std::string& name, float x) {
        MemoryNode* node = AddEmptyNode(scene, parent, name);
        node->object = scene.AddHelperObject();
        node->transform.SetRow(3, host::Point3(x, 0, 0));
        return node;
    }
};

// A host whose main window is a known handle.
class WindowedHost : public host::HostInterface {
public:
    host::TimeValue CurrentTime() const override { return 0; }
    host::SceneNode* RootNode() const override { return nullptr; }
    host::WindowHandle MainWindow() const override { return window; }

    // Only compared with the owner recorded for a message box, so it does not have to refer to a
    // real window.
    host::WindowHandle window = reinterpret_cast<host::WindowHandle>(0x5150);
};

// The root's name becomes the group name as it stands, except that an empty name becomes "NONE".
TEST_F(NodeWalkTest, RootNameNamesTheOnlyGroup) {
    struct Case {
        std::string rootName;
        std::string groupName;
    };
    for (const Case& c : std::vector<Case>{{"", "NONE"},
                                           {"Scene Root", "Scene Root"},
                                           // The root is never tested for a prefix.
                                           {"Exclude_all", "Exclude_all"},
                                           {"static_root", "static_root"}}) {
        // A new scene and model per case keep the count at one; groups of earlier cases would
        // otherwise still be in the model.
        scenereaders::MemoryScene local;
        local.Root()->name = c.rootName;
        AddTaggedTriangle(local, local.Root(), "Box", 1);
        modelfile::Model fresh(run.context);
        fresh.ConvertScene(local.Root());

        // An ASSERT, because the next line dereferences group 0.
        ASSERT_EQ(fresh.groups.Count(), 1) << c.rootName;
        const geometry::GeometryGroup& group = *fresh.groups.GroupAt(0);
        EXPECT_EQ(group.name, c.groupName.c_str());
        EXPECT_EQ(group.kind, geometry::GeometryGroup::kKindNode);
        EXPECT_EQ(group.faces.Count(), 1) << c.rootName;
        ASSERT_EQ(group.faceSets.Count(), 1) << c.rootName;
        // If the root were treated like other nodes, "static_root" would give a set with the
        // static flag, and "Exclude_all" would have lost its face above.
        EXPECT_EQ(group.faceSets[0].flags, 0u) << "no static set for the root " << c.rootName;
    }
}

// Not even a "NONE" group is made: a null root differs from a root with an empty name.
TEST_F(NodeWalkTest, NullRootMakesNoGroup) {
    model.ConvertScene(nullptr);
    EXPECT_EQ(model.groups.Count(), 0);
}

// Groups are looked up by name before any walking. The fourth argument asks for recentring and the
// fifth forces the conversion; neither matters once the name is found.
TEST_F(NodeWalkTest, ExistingGroupIsReturnedWithoutWalkingAgain) {
    scene.Root()->name = "Root";
    AddTaggedTriangle(scene, scene.Root(), "Box", 1);
    geometry::GeometryGroup& group = Convert();

    EXPECT_EQ(scene::AddNodeGroup(model, scene.Root(), "Root", false, true), &group);
    EXPECT_EQ(model.groups.Count(), 1);
    EXPECT_EQ(group.faces.Count(), 1);
    // A second walk over the same node would have raised this to 2 and doubled the face count.
    EXPECT_EQ(group.meshCounter, 1);

    // Names compare exactly: another case is another group.
    geometry::GeometryGroup* other = scene::AddNodeGroup(model, scene.Root(), "root", false, true);
    // The same root is walked again under the new name, so one node can stand behind several
    // groups.
    EXPECT_NE(other, &group);
    EXPECT_EQ(model.groups.Count(), 2);
    EXPECT_EQ(model.groups.GroupAt(1), other);
}

// The prefix is matched without regard to case and only at the very start of the name, so a
// leading space or a single missing letter is enough to have the node walked.
TEST_F(NodeWalkTest, ExcludePrefixSkipsTheWholeSubtree) {
    struct Case {
        const char* name;
        bool walked;
    };
    const std::vector<Case> cases = {
        {"Exclude_walls", false},
        {"walls_exclude", true},
        {"EXCLUDE", false},
        {"exclud", true},
        {"", true},
        {" exclude", true},
    };
    // Case i uses tags 2i+1 for its node and 2i+2 for the child. The first and third cases are
    // skipped, which leaves 3, 4, 7, 8, 9, 10, 11, 12.
    Tags expected;
    int tag = 1;
    for (const Case& c : cases) {
        MemoryNode* node = AddTaggedTriangle(scene, scene.Root(), c.name, tag);
        // The child's own name has no prefix, so its tag can only be absent because the parent was
        // skipped.
        AddTaggedTriangle(scene, node, "child", tag + 1);
        if (c.walked) {
            expected.push_back(tag);
            expected.push_back(tag + 1);
        }
        // Advances for skipped cases too, so a stray tag in a failure points to its case.
        tag += 2;
    }
    EXPECT_EQ(TagsInOrder(Convert()), expected);
}

// Inside a static branch the surface keywords do not count: "climbable" and "floorface" below the
// house neither split the set nor add flags to it.
TEST_F(NodeWalkTest, StaticBranchPutsItsSubtreeInOneNamedSet) {
    AddTaggedTriangle(scene, scene.Root(), "Plain", 1);
    MemoryNode* house = AddTaggedTriangle(scene, scene.Root(), "STATIC_house", 2, "climbable");
    AddTaggedTriangle(scene, house, "Roof", 3, "climbable");
    AddTaggedTriangle(scene, house, "Floor", 4, "floorface\r\nnotrendered");
    // Comes after the branch in the walk, so it shows that sorting by keywords resumes and that
    // the plain set made for tag 1 is found again.
    AddTaggedTriangle(scene, scene.Root(), "After", 5);

    const geometry::GeometryGroup& group = Convert();
    ASSERT_EQ(group.faceSets.Count(), 2);
    EXPECT_EQ(group.faceSets[0].name, "NONE");
    EXPECT_EQ(group.faceSets[0].flags, 0u);
    EXPECT_EQ(TagsOfSet(group, 0), (Tags{1, 5}));
    // The set name is the node name in lower case, although the node was called "STATIC_house".
    EXPECT_EQ(group.faceSets[1].name, "static_house");
    EXPECT_EQ(group.faceSets[1].flags, static_cast<std::uint32_t>(geometry::kStatic));
    EXPECT_EQ(TagsOfSet(group, 1), (Tags{2, 3, 4}));
    // Membership is held twice, as a face list in the set and as a set index in the face. This
    // loop checks the index side against the lists checked above.
    for (int f = 0; f < group.faces.Count(); ++f) {
        const int set = group.faces[f].faceSet;
        EXPECT_EQ(set, scene_testing::TagOf(group, f) == 1 || scene_testing::TagOf(group, f) == 5
                           ? 0
                           : 1);
    }
    // Both flags live in model.groups and not in the walk, so they outlast it and have to be
    // cleared by the time it ends.
    EXPECT_FALSE(model.groups.staticMode);
    EXPECT_FALSE(model.groups.staticPending);
}

// Equal flags do not merge static branches: each branch opens its own set. The root has no faces
// here, so there is no "NONE" set either.
TEST_F(NodeWalkTest, SiblingStaticBranchesGetSetsInWalkOrder) {
    AddTaggedTriangle(scene, scene.Root(), "static_b", 1);
    AddTaggedTriangle(scene, scene.Root(), "Static_A", 2);

    const geometry::GeometryGroup& group = Convert();
    ASSERT_EQ(group.faceSets.Count(), 2);
    // "static_b" comes first because it was walked first; sorting by name would swap the two.
    EXPECT_EQ(group.faceSets[0].name, "static_b");
    EXPECT_EQ(group.faceSets[1].name, "static_a");
    EXPECT_EQ(TagsOfSet(group, 0), (Tags{1}));
    EXPECT_EQ(TagsOfSet(group, 1), (Tags{2}));
}

// Leaving a nested static branch ends the static mode instead of going back
// to the outer set, so the outer branch's later children are sorted by their
// keywords. A node without geometry still opens its set.
TEST_F(NodeWalkTest, LeavingNestedStaticBranchEndsStaticMode) {
    MemoryNode* outer = AddEmptyNode(scene, scene.Root(), "static_outer");
    AddTaggedTriangle(scene, outer, "First", 1, "climbable");
    // A helper has an object but no faces. It is used here to show that the name alone opens the
    // inner set.
    MemoryNode* inner = AddHelper(outer, "STATIC_inner", 0);
    AddTaggedTriangle(scene, inner, "Deep", 2);
    // A child of static_outer that is walked after static_inner. If the outer set were restored,
    // tag 3 would join tag 1; instead its keyword puts it in a climbable set.
    AddTaggedTriangle(scene, outer, "Later", 3, "climbable");
    AddTaggedTriangle(scene, scene.Root(), "Outside", 4);
    // Neither this node nor a child has a face, yet a last, empty set is expected for it.
    AddEmptyNode(scene, scene.Root(), "static_nothing");

    const geometry::GeometryGroup& group = Convert();
    struct Expected {
        const char* name;
        std::uint32_t flags;
        Tags tags;
    };
    const std::vector<Expected> sets = {
        {"static_outer", geometry::kStatic, {1}},  {"static_inner", geometry::kStatic, {2}},
        {"NONE", geometry::kClimbable, {3}},       {"NONE", 0u, {4}},
        {"static_nothing", geometry::kStatic, {}},
    };
    // The loop below indexes the expected sets by the group's count, so the two sizes must agree
    // first.
    ASSERT_EQ(group.faceSets.Count(), static_cast<int>(sets.size()));
    for (int i = 0; i < group.faceSets.Count(); ++i) {
        const Expected& e = sets[static_cast<std::size_t>(i)];
        EXPECT_EQ(group.faceSets[i].name, e.name) << "set " << i;
        EXPECT_EQ(group.faceSets[i].flags, e.flags) << "set " << i;
        EXPECT_EQ(TagsOfSet(group, i), e.tags) << "set " << i;
    }
}

// Outside static branches a set is chosen by its flags alone. Depth in the tree, the node's name
// and the order of the keywords play no part.
TEST_F(NodeWalkTest, SameKeywordsShareOneSetAcrossTheTree) {
    AddTaggedTriangle(scene, scene.Root(), "A", 1, "climbable\r\nfloorface");
    MemoryNode* b = AddEmptyNode(scene, scene.Root(), "B");
    AddTaggedTriangle(scene, b, "C", 2);
    MemoryNode* d = AddEmptyNode(scene, b, "D");
    // The reverse order of the first node's keywords, plus a trailing line end, still gives the
    // same flags, so tag 3 joins tag 1.
    AddTaggedTriangle(scene, d, "E", 3, "floorface\r\nclimbable\r\n");
    // A space does not separate keywords. This is one unknown token, its flags are 0, and tag 4
    // joins the keywordless tag 2.
    AddTaggedTriangle(scene, scene.Root(), "F", 4, "climbable floorface");

    const geometry::GeometryGroup& group = Convert();
    ASSERT_EQ(group.faceSets.Count(), 2);
    EXPECT_EQ(group.faceSets[0].flags, 0x11u);
    EXPECT_EQ(group.faceSets[0].name, "NONE");
    EXPECT_EQ(TagsOfSet(group, 0), (Tags{1, 3}));
    // Made on first need, after the keyword set.
    EXPECT_EQ(group.faceSets[1].flags, 0u);
    EXPECT_EQ(TagsOfSet(group, 1), (Tags{2, 4}));
}

TEST_F(NodeWalkTest, SurfaceFlagsComeFromWholeTokensOnly) {
    struct Case {
        const char* text;
        std::uint32_t flags;
    };
    // Tokens are split at carriage return, line feed and tab, and a run of these counts as one
    // break. Spaces and letter case belong to the token, so "climbable " and "Climbable" both give
    // 0. Flags of several tokens are combined: 0x02 and 0x08 give 0x0A, and the seven keywords
    // together give 0x7F.
    const std::vector<Case> cases = {
        {"", 0},
        {"climbable\r\nfloorface", 0x11},
        {"climbable floorface", 0},
        {"climbable \r\n", 0},
        {" climbable", 0},
        {"Climbable", 0},
        {"\t\tnotrendered\t45plusfloor\n\n", 0x44},
        {"notcollidable3d", 0x08},
        {"notcollidable", 0x02},
        {"notcollidable\rnotcollidable3d", 0x0A},
        {"notshownplan\r\n", 0x20},
        {"climbable\r\nnotcollidable\r\nnotrendered\r\nnotcollidable3d\r\nfloorface\r\n"
         "notshownplan\r\n45plusfloor",
         0x7F},
        {"static", 0},
        {"climbablex\r\nxfloorface", 0},
    };
    for (const Case& c : cases) {
        // The flags are read straight from the node without converting the scene, so the nodes
        // piling up under the root do not affect each other.
        MemoryNode* node = AddEmptyNode(scene, scene.Root(), "n");
        node->userProperties = c.text;
        EXPECT_EQ(scene::ReadSurfaceFlags(node), c.flags) << '"' << c.text << '"';
    }
}

TEST_F(NodeWalkTest, KeywordTestRefusesMissingNodeOrKeyword) {
    MemoryNode* node = AddEmptyNode(scene, scene.Root(), "n");
    // Text made only of separators has nothing but empty pieces, the one place where an empty
    // keyword could seem to match.
    node->userProperties = "\r\n";
    EXPECT_FALSE(scene::HasUserPropKeyword(node, ""));
    EXPECT_FALSE(scene::HasUserPropKeyword(node, nullptr));
    EXPECT_FALSE(scene::HasUserPropKeyword(nullptr, "climbable"));
    // Two tokens, "a b" and "c". The keyword "a" is refused below because it is just a part of the
    // first one.
    node->userProperties = "a b\tc";
    EXPECT_TRUE(scene::HasUserPropKeyword(node, "a b"));
    EXPECT_TRUE(scene::HasUserPropKeyword(node, "c"));
    EXPECT_FALSE(scene::HasUserPropKeyword(node, "a"));
}

// Only an object that converts to a triangle mesh and then gives no faces
// ends its branch.
TEST_F(NodeWalkTest, MeshlessMeshNodeEndsItsBranch) {
    struct Case {
        const char* what;
        bool childrenWalked;
        void (*make)(scenereaders::MemoryScene&, MemoryNode*);
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case. Each one
    // prepares the parent node before its children are added.
    const std::vector<Case> cases = {
        {"mesh without faces", false,
         [](scenereaders::MemoryScene& s, MemoryNode* n) {
             n->object = s.AddMeshObject();
             n->object->mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
         }},
        {"no render mesh", false,
         [](scenereaders::MemoryScene& s, MemoryNode* n) {
             n->object = s.AddMeshObject();
             n->object->mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
             // The face is valid, so the branch can only end here because the render mesh is
             // refused.
             n->object->mesh.faces = {Face(0, 1, 2)};
             n->object->hasRenderMesh = false;
         }},
        {"no object", true, [](scenereaders::MemoryScene&, MemoryNode*) {}},
        {"helper", true,
         [](scenereaders::MemoryScene& s, MemoryNode* n) { n->object = s.AddHelperObject(); }},
        {"light", true,
         [](scenereaders::MemoryScene& s, MemoryNode* n) {
             n->object = s.AddLightObject(host::kOmniLightClassId);
         }},
        {"object of another class with a mesh", true,
         [](scenereaders::MemoryScene& s, MemoryNode* n) {
             n->object = s.AddObject(host::ClassId{0x77, 1}, false);
             // This object has a face as well, but its class keeps it from being taken as a mesh,
             // so its children are walked and the face is not exported.
             n->object->mesh.faces = {Face(0, 1, 2)};
         }},
    };
    for (const Case& c : cases) {
        scenereaders::MemoryScene local;
        MemoryNode* parent = AddEmptyNode(local, local.Root(), "Parent");
        c.make(local, parent);
        MemoryNode* child = AddTaggedTriangle(local, parent, "Child", 1);
        AddTaggedTriangle(local, child, "Grandchild", 2);
        // Lies outside the parent's branch, so tag 3 must appear in every case: a failed mesh ends
        // the branch and not the whole walk.
        AddTaggedTriangle(local, local.Root(), "Sibling", 3);
        modelfile::Model fresh(run.context);
        fresh.ConvertScene(local.Root());

        ASSERT_EQ(fresh.groups.Count(), 1);
        const geometry::GeometryGroup& group = *fresh.groups.GroupAt(0);
        EXPECT_EQ(TagsInOrder(group), c.childrenWalked ? (Tags{1, 2, 3}) : (Tags{3})) << c.what;
        // Counts the nodes that gave faces: Child, Grandchild and Sibling make 3, or Sibling alone
        // makes 1. The parent adds nothing in any case.
        EXPECT_EQ(group.meshCounter, c.childrenWalked ? 3 : 1) << c.what;
    }
}

// A static node whose mesh is empty still opens its set, and the static mode
// ends after it.
TEST_F(NodeWalkTest, EmptyStaticMeshOpensItsSetAndEndsItsBranch) {
    // No vertices and no faces, but still a mesh object, which is what cuts off the child below.
    MemoryNode* hollow = AddMeshNode(scene, scene.Root(), "static_hollow", {}, {});
    AddTaggedTriangle(scene, hollow, "Hidden", 1);
    AddTaggedTriangle(scene, scene.Root(), "Next", 2);

    const geometry::GeometryGroup& group = Convert();
    ASSERT_EQ(group.faceSets.Count(), 2);
    EXPECT_EQ(group.faceSets[0].name, "static_hollow");
    EXPECT_EQ(group.faceSets[0].faces.Count(), 0);
    EXPECT_EQ(group.faceSets[1].flags, 0u);
    EXPECT_EQ(TagsOfSet(group, 1), (Tags{2}));
}

// A walk that called itself once per level could run out of stack on a chain this deep, so this
// guards against turning it into plain recursion.
TEST_F(NodeWalkTest, HundredThousandLevelChainConverts) {
    constexpr int kDepth = 100000;
    constexpr int kExcludedFrom = 95000;
    MemoryNode* node = scene.Root();
    Tags expected;
    for (int depth = 1; depth <= kDepth; ++depth) {
        std::string name = "n";
        if (depth == 1) {
            name = "static_chain";
        } else if (depth == kExcludedFrom) {
            name = "exclude_rest";
        }
        // Every ten thousandth node carries a triangle, giving tags 1 to 10. Tag 10 sits at depth
        // 100000, below the exclusion at 95000, so 1 to 9 are expected.
        if (depth % 10000 == 0) {
            node = AddTaggedTriangle(scene, node, name, depth / 10000);
            if (depth < kExcludedFrom) {
                expected.push_back(depth / 10000);
            }
        } else {
            node = AddEmptyNode(scene, node, name);
        }
    }

    const geometry::GeometryGroup& group = Convert();
    EXPECT_EQ(TagsInOrder(group), expected);
    // The static node is at depth 1, above every triangle, so one set takes them all.
    ASSERT_EQ(group.faceSets.Count(), 1);
    EXPECT_EQ(group.faceSets[0].name, "static_chain");
    EXPECT_EQ(TagsOfSet(group, 0), expected);
    for (int f = 0; f < group.faces.Count(); ++f) {
        // Meshes are numbered from 0 as faces are added, one face per mesh here. The thousands of
        // empty nodes in between use up no numbers.
        EXPECT_EQ(group.faces[f].meshNumber, f);
    }
    EXPECT_FALSE(model.groups.staticMode);
}

TEST_F(NodeWalkTest, OriginHelperSearchIsBreadthFirst) {
    MemoryNode* a = AddEmptyNode(scene, scene.Root(), "A");
    MemoryNode* b = AddEmptyNode(scene, a, "B");
    // Depth 3, and on the first branch, so a depth-first search from the front would return x = 1.
    AddHelper(b, "Odeep", 1);
    // A helper of another name hides its subtree.
    MemoryNode* pivot = AddHelper(scene.Root(), "Pivot", 2);
    // At the same depth as Oshallow but on an earlier branch. It would win with x = 3 if the
    // search went on below Pivot.
    AddHelper(pivot, "Ohidden", 3);
    MemoryNode* d = AddEmptyNode(scene, scene.Root(), "D");
    MemoryNode* shallow = AddHelper(d, "Oshallow", 4);
    // Depth first from either end would find one of the deep helpers.
    MemoryNode* f = AddEmptyNode(scene, scene.Root(), "F");
    MemoryNode* g = AddEmptyNode(scene, f, "G");
    // Also at depth 3, on the last branch: the answer of a depth-first search from the back.
    AddHelper(g, "Olast", 6);

    host::Matrix3 found;
    ASSERT_TRUE(scene::FindOriginHelper(scene.Root(), "O", 0x2013, run.context.time, found));
    EXPECT_EQ(found.GetRow(3), host::Point3(4, 0, 0));

    // Only the first letter of the name counts, in its case.
    shallow->name = "origin";
    ASSERT_TRUE(scene::FindOriginHelper(scene.Root(), "O", 0x2013, run.context.time, found));
    EXPECT_EQ(found.GetRow(3), host::Point3(1, 0, 0));

    // Takes away both deep helpers. Ohidden is still in the tree, so the failure that follows also
    // shows again that Pivot hides it.
    b->children.clear();
    g->children.clear();
    EXPECT_FALSE(scene::FindOriginHelper(scene.Root(), "O", 0x2013, run.context.time, found));
    EXPECT_EQ(found.GetRow(3), host::Point3(1, 0, 0)) << "a failed search leaves the transform";

    // A mesh node is no helper, but any class matches with 0xFFFFFFFF.
    MemoryNode* mesh = AddTaggedTriangle(scene, scene.Root(), "Other", 5);
    EXPECT_FALSE(scene::FindOriginHelper(scene.Root(), "O", 0x2013, run.context.time, found));
    ASSERT_TRUE(scene::FindOriginHelper(scene.Root(), "O", 0xFFFFFFFFu, run.context.time, found));
    EXPECT_EQ(found.GetRow(3), mesh->transform.GetRow(3));
}

// Without force, and with neither "glass" in the name nor an origin helper below, the node is not
// walked. Its name is tried as a model file instead, and the missing file ends in a message box
// and a null result.
TEST_F(NodeWalkTest, UnconvertedNodeIsLookedUpAsModelFile) {
    WindowedHost host;
    run.UseHost(&host);
    MemoryNode* crate = AddTaggedTriangle(scene, scene.Root(), "Crate", 1);

    EXPECT_EQ(scene::AddNodeGroup(model, crate, "Crate", false, false), nullptr);
    EXPECT_EQ(model.groups.Count(), 0);
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_EQ(platform_.boxes[0].text, "Can't find file Crate");
    EXPECT_EQ(platform_.boxes[0].caption, "Warning Will Robinson");
    EXPECT_EQ(platform_.boxes[0].style, platform::kMessageBoxOk);
    EXPECT_EQ(platform_.boxes[0].owner, host.window);

    // "NONE" is never looked up.
    EXPECT_EQ(scene::AddNodeGroup(model, crate, "NONE", false, false), nullptr);
    EXPECT_EQ(platform_.boxes.size(), 1u);

    // Detaches the local host before it goes out of scope, and sets up the case of a warning
    // without an owner window.
    run.UseHost(nullptr);
    scene::LoadModelReference(model, "Barrel");
    ASSERT_EQ(platform_.boxes.size(), 2u);
    EXPECT_EQ(platform_.boxes[1].owner, nullptr) << "no host, no owner";
}

TEST_F(NodeWalkTest, GlassOrOriginHelperConvertsWithoutForce) {
    struct Case {
        const char* name;
        const char* helperName;  // null: no helper below the node
        bool converted;
    };
    // "glass" may stand anywhere in the name and in any case, but unbroken. The helper's first
    // letter must be a capital O, so "origin" does not count.
    const std::vector<Case> cases = {
        {"Window_GLASS", nullptr, true},
        {"Crate", "Origin", true},
        {"Crate", "origin", false},
        {"Gla ss", nullptr, false},
    };
    for (const Case& c : cases) {
        scenereaders::MemoryScene local;
        MemoryNode* node = AddTaggedTriangle(local, local.Root(), c.name, 1);
        if (c.helperName != nullptr) {
            MemoryNode* helper = AddEmptyNode(local, node, c.helperName);
            helper->object = local.AddHelperObject();
        }
        modelfile::Model fresh(run.context);
        // platform_ is shared by the cases, unlike the scene and the model, so a box from an
        // earlier case would be counted again.
        platform_.boxes.clear();
        geometry::GeometryGroup* group = scene::AddNodeGroup(fresh, node, c.name, false, false);
        EXPECT_EQ(group != nullptr, c.converted) << c.name << " / " << c.helperName;
        // A refused node falls through to the file lookup, which fails and shows a box; a
        // converted one never gets that far.
        EXPECT_EQ(platform_.boxes.empty(), c.converted) << c.name;
        if (group != nullptr) {
            EXPECT_EQ(fresh.groups.GroupAt(0), group);
            EXPECT_EQ(group->faces.Count(), 1);
        }
    }
}

TEST_F(NodeWalkTest, RecentringMovesGroupToBoundsCentreOrOriginHelper) {
    MemoryNode* crate = AddMeshNode(scene, scene.Root(), "Crate",
                                    {{10, 0, 0}, {12, 0, 0}, {10, 4, 0}}, {Face(0, 1, 2)});
    // The bounds run from (10, 0, 0) to (12, 4, 0), so the centre is (11, 2, 0) and the first
    // vertex becomes (10 - 11, 0 - 2, 0). The mean of the three vertices would give other numbers.
    geometry::GeometryGroup* centred = scene::AddNodeGroup(model, crate, "Centred", true, true);
    ASSERT_NE(centred, nullptr);
    ASSERT_EQ(centred->vertices.Count(), 3);
    EXPECT_EQ(centred->vertices[0], host::Point3(-1, -2, 0));
    EXPECT_EQ(centred->vertices[1], host::Point3(1, -2, 0));
    EXPECT_EQ(centred->vertices[2], host::Point3(-1, 2, 0));

    MemoryNode* origin = AddHelper(crate, "Origin", 5);
    // AddHelper sets only x, so the whole row is written again to move the origin in y as well.
    origin->transform.SetRow(3, host::Point3(5, 1, 0));
    // A new name is needed: asking for "Centred" again would return the existing group unchanged.
    // With the helper at (5, 1, 0), the first vertex becomes (10 - 5, 0 - 1, 0).
    geometry::GeometryGroup* helped = scene::AddNodeGroup(model, crate, "Helped", true, true);
    ASSERT_NE(helped, nullptr);
    EXPECT_EQ(helped->vertices[0], host::Point3(5, -1, 0));
    EXPECT_EQ(helped->vertices[1], host::Point3(7, -1, 0));
    EXPECT_EQ(helped->vertices[2], host::Point3(5, 3, 0));

    // Without recentring nothing moves.
    geometry::GeometryGroup* kept = scene::AddNodeGroup(model, crate, "Kept", false, true);
    EXPECT_EQ(kept->vertices[0], host::Point3(10, 0, 0));
    EXPECT_EQ(model.groups.Count(), 3);
}

TEST_F(NodeWalkTest, ModelReferenceMergesFileUnlessItsTitleIsAGroup) {
    testing_support::TempDir dir;
    const std::string path = dir.File("crate.qob");
    {
        modelfile::Model source(run.context);
        materials::MaterialRecord wood;
        wood.name = "Wood";
        wood.textureName = "NULL";
        // These fractions have exact float forms, which lets the value read back be compared for
        // equality.
        wood.diffuse = {0.5f, 0.25f, 0.125f, 1.0f};
        source.materialTable.FindOrAddByValue(wood);
        // The stream closes at the end of this block, so the file is complete before anything
        // loads it.
        std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
        source.WriteQOB(out);
    }
    // Taken from the path with the path class, so the group gets the title of this very file.
    const host::CStr title(support::FilePath(path.c_str()).Title().Text());

    // A group named after the title already stands for the file.
    model.groups.Append(std::make_unique<geometry::GeometryGroup>(title.data()));
    scene::LoadModelReference(model, path.c_str());
    // The source file holds one material, so a count of 0 shows that its contents were not merged.
    EXPECT_EQ(model.materialTable.Count(), 0);

    // A model without a group of that title, so the same path is now read.
    modelfile::Model fresh(run.context);
    scene::LoadModelReference(fresh, path.c_str());
    EXPECT_TRUE(platform_.boxes.empty());
    ASSERT_EQ(fresh.materialTable.Count(), 1);
    EXPECT_EQ(fresh.materialTable.At(0).name, "Wood");
    EXPECT_EQ(fresh.materialTable.At(0).diffuse.g, 0.25f);
}

}  // namespace
