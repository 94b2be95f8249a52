// The voxel grid, the render batches formed in it, their collection into the
// batch list, and the seeded random source that places border-crossing faces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"
#include "materials/materials.h"
#include "modelfile/modelfile.h"
#include "support/support.h"
#include "test_context.h"

namespace {

using geometry::GeometryGroup;
using geometry::GroupFace;
using geometry::RenderBatch;
using geometry::Voxel;
using geometry::VoxelKey;
using host::Point3;
using support::RandomSource;

// Appends a position by asking for the index one past the end, and widens the bounds beside it,
// since the array cannot do that itself. The grid tests depend on both: the expected cell sizes
// are fractions of the extent these points span.
void AddPosition(GeometryGroup& group, const Point3& p) {
    group.vertices.GetAt(group.vertices.Count()) = p;
    for (int k = 0; k < 3; ++k) {
        group.boundsMin[k] = std::min(group.boundsMin[k], p[k]);
        group.boundsMax[k] = std::max(group.boundsMax[k], p[k]);
    }
}

// A face over existing positions and attributes, listed in face set 0.
GroupFace& AddFace(GeometryGroup& group, std::array<int, 3> vertex, std::array<int, 3> attribute,
                   std::int32_t material = -1, std::int32_t meshNumber = -1) {
    // The set is created with the first face, so a group can be filled without preparation. Later
    // calls find it and go on listing in set 0.
    if (group.faceSets.Count() == 0) {
        group.AddFaceSet("NONE");
    }
    const int f = group.faces.Count();
    GroupFace& face = group.faces.GetAt(f);
    for (int c = 0; c < 3; ++c) {
        face.vertex[c] = vertex[static_cast<std::size_t>(c)];
        face.attribute[c] = attribute[static_cast<std::size_t>(c)];
    }
    face.material = material;
    face.meshNumber = meshNumber;
    // Membership is recorded on both sides, in the face's own faceSet number and in the set's list
    // of face indices, and the two have to agree.
    face.faceSet = 0;
    group.faceSets[0].faces.GetAt(group.faceSets[0].faces.Count()) = f;
    return face;
}

// A fan of faces around the centre of a 4 × 4 grid of unit voxels: every
// face crosses a border.
void AddCrossingFan(GeometryGroup& group) {
    // Vertex 0 is the centre and vertices 1 to 16 lie on a circle of radius 2 around it, π/8
    // apart. The group therefore spans about 0 to 4 on x and y, and a voxel size of 1 gives the 4
    // × 4 grid.
    AddPosition(group, {2.0f, 2.0f, 0.0f});
    for (int k = 0; k < 16; ++k) {
        const double angle = k * 3.14159265358979 / 8.0;
        AddPosition(group, {static_cast<float>(2.0 + 2.0 * std::cos(angle)),
                            static_cast<float>(2.0 + 2.0 * std::sin(angle)), 0.0f});
    }
    for (int k = 0; k < 16; ++k) {
        // The remainder closes the fan: k = 14 gives the corners 0, 15, 16 and k = 15 gives 0, 16,
        // 1. All corners name attribute 0, which the caller has to supply if the group is to be
        // written.
        AddFace(group, {0, 1 + k, 1 + (k + 1) % 16}, {0, 0, 0});
    }
}

// Runs the four stages in the order they depend on each other: the grid fixes the cells,
// assignment fills the voxels with faces, building turns each voxel's faces into batches, and
// collecting lists those batches for the whole group. The list holds plain pointers to batches the
// voxels own.
void Batch(GeometryGroup& group, float voxelSize, const materials::MaterialTable* materials,
           RandomSource& random) {
    geometry::BuildVoxelGrid(group, voxelSize);
    geometry::AssignFacesToVoxels(group, random);
    geometry::BuildRenderBatches(group, materials);
    geometry::CollectRenderBatches(group);
}

std::vector<std::int32_t> FacesOf(const Voxel& voxel) { return voxel.faces; }

// --- RandomSource ------------------------------------------------------------------

TEST(RandomSource, SeedGivesAFixedKnownSequence) {
    RandomSource source(1);
    EXPECT_EQ(source.NextUInt32(), 0x54352d7fu);
    EXPECT_EQ(source.NextUInt32(), 0x6ac20236u);
    EXPECT_EQ(source.NextUInt32(), 0x0768dd4cu);
    EXPECT_EQ(source.NextUInt32(), 0x75560a43u);

    // Floats are the top 24 bits scaled by 2^-24, exactly.
    source.Seed(1);
    const float scale = 1.0f / 16777216.0f;
    // The first draw, 0x54352d7f, without its low eight bits is 0x54352d = 5518637. A 24-bit
    // integer fits a float exactly and scaling by a power of two does not round, so exact
    // comparison is right here.
    EXPECT_EQ(source.NextFloat(), 5518637.0f * scale);
    EXPECT_EQ(source.NextFloat(), 6996482.0f * scale);
    EXPECT_EQ(source.NextFloat(), 485597.0f * scale);

    source.Seed(12345);
    EXPECT_EQ(source.NextFloat(), 5513604.0f * scale);
    EXPECT_EQ(source.NextFloat(), 12364033.0f * scale);

    // Zero is a seed like the others and has a known first number of its own.
    source.Seed(0);
    EXPECT_EQ(source.NextUInt32(), 0xe823a24eu);
}

TEST(RandomSource, DefaultSeedAndReseedRestartTheSequence) {
    RandomSource fresh;
    RandomSource seeded(RandomSource::kDefaultSeed);
    const std::uint32_t first = seeded.NextUInt32();
    EXPECT_EQ(fresh.NextUInt32(), first);
    // This extra draw moves the source further on, so the next check shows that Seed returns to
    // the start from any point of the sequence.
    seeded.NextUInt32();
    seeded.Seed(RandomSource::kDefaultSeed);
    EXPECT_EQ(seeded.NextUInt32(), first);
}

// A model file is placed by the source of its export: equally seeded sources
// give the same bytes, and the writer draws from the export's source.
TEST(RandomSource, TheExportsSourcePlacesTheCrossingFaces) {
    // Builds the same model afresh at each call and writes it to memory, so the state of the
    // random source is the one thing that can differ between two results.
    auto written = [](support::RandomSource& random) {
        testing_support::TestContext run;
        run.Options().voxelSize = 1.0f;
        run.context.random = &random;
        modelfile::Model model(run.context);
        auto group = std::make_unique<GeometryGroup>("fan");
        // The fan's corners all name attribute 0, so it has to exist before the group is written.
        group->attributes.GetAt(0);
        AddCrossingFan(*group);
        model.groups.Append(std::move(group));
        std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
        model.WriteQOB(out);
        return out.str();
    };
    RandomSource first(5);
    RandomSource second(5);
    const std::string bytes = written(first);
    // The second source is needed because the first has already been advanced by writing. The
    // check after it uses that: had the writer drawn from elsewhere, the next number of first
    // would still be the opening number of seed 5.
    EXPECT_EQ(written(second), bytes);
    EXPECT_NE(first.NextUInt32(), RandomSource(5).NextUInt32()) << "the writer drew from it";
}

// --- Voxel grid ----------------------------------------------------------------------

TEST(VoxelGrid, CountsAndCellSizesFollowTheVoxelSize) {
    // The expected count is the extent divided by the voxel size, rounded up, and the cells then
    // share the extent evenly. For size 3 an extent of 10 gives 3.33, so 4 cells of 2.5, and an
    // extent of 4 gives 1.33, so 2 cells of 2. The flat z axis keeps one cell of size 0.
    struct Case {
        float voxelSize;
        int nx, ny, nz;
        Point3 cellSize;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Extent 10 × 4 × 0.
    const Case cases[] = {
        {1.0f, 10, 4, 1, {1.0f, 1.0f, 0.0f}},
        {3.0f, 4, 2, 1, {2.5f, 2.0f, 0.0f}},
        {1000.0f, 1, 1, 1, {10.0f, 4.0f, 0.0f}},
        {1e30f, 1, 1, 1, {10.0f, 4.0f, 0.0f}},
        // Not a usable size: one voxel per axis.
        {0.0f, 1, 1, 1, {10.0f, 4.0f, 0.0f}},
        {-2.0f, 1, 1, 1, {10.0f, 4.0f, 0.0f}},
        {nan, 1, 1, 1, {10.0f, 4.0f, 0.0f}},
        // 10 / 1e-30 cells is no int.
        {1e-30f, 1, 1, 1, {10.0f, 4.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("voxel size " + std::to_string(c.voxelSize));
        GeometryGroup group("g");
        AddPosition(group, {-5.0f, 1.0f, 7.0f});
        AddPosition(group, {5.0f, 5.0f, 7.0f});
        geometry::BuildVoxelGrid(group, c.voxelSize);
        const geometry::VoxelGrid& grid = group.voxelGrid;
        EXPECT_EQ(grid.nx, c.nx);
        EXPECT_EQ(grid.ny, c.ny);
        EXPECT_EQ(grid.nz, c.nz);
        EXPECT_EQ(grid.cellSize, c.cellSize);
        // Building the grid sets counts and sizes but makes no voxels; these appear when faces are
        // assigned.
        EXPECT_TRUE(grid.voxels.empty());
    }

    // A group without positions has no extent to divide, yet each axis must still come out with
    // one cell.
    GeometryGroup empty("empty");
    geometry::BuildVoxelGrid(empty, 1.0f);
    EXPECT_EQ(empty.voxelGrid.nx, 1);
    EXPECT_EQ(empty.voxelGrid.ny, 1);
    EXPECT_EQ(empty.voxelGrid.nz, 1);
}

// Faces spread over 0..100 on every axis.
void AddSpreadFaces(GeometryGroup& group) {
    // Every face made from these corners spans the full 100 on at least two axes, so any grid
    // split on those axes would have to decide where it goes.
    const Point3 corners[] = {{0, 0, 0},     {100, 0, 0},   {0, 100, 0},    {0, 0, 100},
                              {100, 100, 0}, {0, 100, 100}, {100, 100, 100}};
    for (const Point3& p : corners) {
        AddPosition(group, p);
    }
    AddFace(group, {0, 1, 2}, {0, 0, 0});
    AddFace(group, {3, 4, 5}, {0, 0, 0});
    AddFace(group, {6, 0, 3}, {0, 0, 0});
}

TEST(VoxelGrid, OneVoxelTakesEveryFaceWithoutSampling) {
    // These sizes reach the single voxel by two ways: the first two exceed the extent of 100, the
    // last two are unusable as a size.
    for (float voxelSize : {1e30f, 1000.0f, 0.0f, -1.0f}) {
        SCOPED_TRACE("voxel size " + std::to_string(voxelSize));
        GeometryGroup group("g");
        AddSpreadFaces(group);
        RandomSource random(7);
        geometry::BuildVoxelGrid(group, voxelSize);
        geometry::AssignFacesToVoxels(group, random);
        ASSERT_EQ(group.voxelGrid.voxels.size(), 1u);
        const auto& only = *group.voxelGrid.voxels.begin();
        // With one cell per axis the indices cannot be negative, so a sum of 0 means the voxel (0,
        // 0, 0).
        EXPECT_EQ(only.first.x + only.first.y + only.first.z, 0);
        EXPECT_EQ(FacesOf(only.second), (std::vector<std::int32_t>{0, 1, 2}));
        // No draw was taken.
        EXPECT_EQ(random.NextUInt32(), RandomSource(7).NextUInt32());
    }
}

TEST(VoxelGrid, OneVoxelLeavesOutFacesThatAreNotRendered) {
    GeometryGroup group("g");
    AddSpreadFaces(group);
    group.faces[0].rendered = 0;
    group.faces[2].rendered = 0;
    RandomSource random(7);
    geometry::BuildVoxelGrid(group, 1000.0f);
    geometry::AssignFacesToVoxels(group, random);
    ASSERT_EQ(group.voxelGrid.voxels.size(), 1u);
    EXPECT_EQ(FacesOf(group.voxelGrid.At(0, 0, 0)), (std::vector<std::int32_t>{1}));

    // No rendered face: no voxel at all.
    group.faces[1].rendered = 0;
    // The grid is built again over a group that already had a voxel, so an empty result also shows
    // that nothing of the earlier assignment is left.
    geometry::BuildVoxelGrid(group, 1000.0f);
    geometry::AssignFacesToVoxels(group, random);
    EXPECT_TRUE(group.voxelGrid.voxels.empty());
}

TEST(VoxelGrid, FaceCrossingABorderGoesWhereMostOfItLies) {
    // Two voxels along x, split at x = 1.
    GeometryGroup group("g");
    AddPosition(group, {0.0f, 0.0f, 0.0f});
    AddPosition(group, {0.0f, 1.0f, 0.0f});
    AddPosition(group, {1.05f, 0.0f, 0.0f});  // a sliver of face 1 past the border
    AddPosition(group, {1.2f, 0.0f, 0.0f});
    AddPosition(group, {1.8f, 1.0f, 0.0f});
    AddPosition(group, {2.0f, 0.0f, 0.0f});
    AddPosition(group, {0.5f, 0.5f, 0.0f});
    AddFace(group, {0, 1, 6}, {0, 0, 0});
    AddFace(group, {0, 1, 2}, {0, 0, 0});
    // This face reaches x = 2.0, the far edge of the grid, and must still land in the last voxel,
    // index 1, although 2.0 / 1.0 is 2.
    AddFace(group, {3, 4, 5}, {0, 0, 0});
    group.faces[1].rendered = 0;  // a collision face has no voxel
    // The same triangle as face 1, but rendered. It is 1.05 long in x, and the part beyond x = 1
    // is a similar triangle scaled by 0.05 / 1.05, about 0.2 percent of the area, so the sampled
    // points put it in voxel 0.
    AddFace(group, {1, 2, 0}, {0, 0, 0});

    RandomSource random(3);
    geometry::BuildVoxelGrid(group, 1.0f);
    ASSERT_EQ(group.voxelGrid.nx, 2);
    geometry::AssignFacesToVoxels(group, random);

    // The number of voxels is checked before At is used, because At makes a voxel that is not
    // there yet.
    ASSERT_EQ(group.voxelGrid.voxels.size(), 2u);
    EXPECT_EQ(FacesOf(group.voxelGrid.At(0, 0, 0)), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(FacesOf(group.voxelGrid.At(1, 0, 0)), (std::vector<std::int32_t>{2}));

    // Only the crossing face drew: ten points of two numbers each.
    RandomSource expected(3);
    // Faces 0 and 2 lie within one voxel and face 1 is not rendered, so face 3 accounts for all 20
    // numbers. One draw more or less would shift the number compared below.
    for (int k = 0; k < 20; ++k) {
        expected.NextUInt32();
    }
    EXPECT_EQ(random.NextUInt32(), expected.NextUInt32());
}

TEST(VoxelGrid, SameSeedPlacesCrossingFacesTheSameWay) {
    // Returns copies of the voxel indices and face lists, since the group and its grid end with
    // the call. Two results are equal when the same faces sit in the same voxels in the same
    // order.
    auto build = [](std::uint32_t seed) {
        GeometryGroup group("g");
        AddCrossingFan(group);
        RandomSource random(seed);
        geometry::BuildVoxelGrid(group, 1.0f);
        geometry::AssignFacesToVoxels(group, random);
        std::vector<std::pair<std::array<int, 3>, std::vector<std::int32_t>>> placed;
        for (const auto& entry : group.voxelGrid.voxels) {
            placed.push_back({{entry.first.x, entry.first.y, entry.first.z}, entry.second.faces});
        }
        return placed;
    };
    const auto first = build(99);
    EXPECT_EQ(build(99), first);
    std::size_t faces = 0;
    for (const auto& voxel : first) {
        faces += voxel.second.size();
    }
    // The lists add up to the 16 faces of the fan, so none was lost at a border or entered in two
    // voxels.
    EXPECT_EQ(faces, 16u);
}

// --- Batches -----------------------------------------------------------------------

std::vector<std::pair<std::int32_t, std::int32_t>> Pairs(const RenderBatch& batch) {
    // The corner vertices and corner attributes are parallel arrays: entry k of both together is
    // one corner of the batch.
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (std::size_t k = 0; k < batch.cornerVertices.size(); ++k) {
        pairs.emplace_back(batch.cornerVertices[k], batch.cornerAttributes[k]);
    }
    return pairs;
}

TEST(RenderBatch, AddFaceAppendsTheCornerPairsItDidNotList) {
    using PairList = std::vector<std::pair<std::int32_t, std::int32_t>>;
    RenderBatch batch(-1, -1);
    geometry::AddFaceToBatch(batch, 4, 7, 8, 9, 1, 2, 3);
    // Corners (9, 3) and (8, 2) are already listed from the first face, so (10, 4) is the one pair
    // added, at the end.
    geometry::AddFaceToBatch(batch, 5, 9, 8, 10, 3, 2, 4);
    EXPECT_EQ(batch.faces, (std::vector<std::int32_t>{4, 5}));
    EXPECT_EQ(Pairs(batch), (PairList{{7, 1}, {8, 2}, {9, 3}, {10, 4}}));

    // Pairs are looked up before any is added, so a face naming one pair
    // twice lists it twice.
    RenderBatch twice(-1, -1);
    geometry::AddFaceToBatch(twice, 0, 7, 7, 8, 1, 1, 2);
    EXPECT_EQ(Pairs(twice), (PairList{{7, 1}, {7, 1}, {8, 2}}));
}

TEST(RenderBatch, CanAddFaceOnlyWithTheKeyAndConsistentPairs) {
    // The batch has material 3 and key 12. CanAddFaceToBatch is given the key but no material, so
    // a true result says nothing about whether the materials match.
    RenderBatch batch(3, 12);
    geometry::AddFaceToBatch(batch, 0, 7, 8, 9, 1, 2, 3);
    struct Case {
        std::array<std::int32_t, 3> vertex;
        std::array<std::int32_t, 3> attribute;
        std::int32_t key;
        bool expected;
    };
    const Case cases[] = {
        {{7, 8, 9}, {1, 2, 3}, 12, true},
        {{9, 10, 11}, {3, 5, 6}, 12, true},   // new positions are free
        {{7, 8, 9}, {1, 2, 3}, -1, false},    // other key
        {{10, 11, 7}, {5, 6, 4}, 12, false},  // position 7 carries attribute 1 here
        {{8, 10, 11}, {9, 5, 6}, 12, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            geometry::CanAddFaceToBatch(batch, c.vertex[0], c.vertex[1], c.vertex[2],
                                        c.attribute[0], c.attribute[1], c.attribute[2], c.key),
            c.expected)
            << c.vertex[0] << " " << c.vertex[1] << " " << c.vertex[2];
    }

    // A face that named position 7 with two attributes leaves both listed:
    // no later face can use position 7 in this batch.
    RenderBatch mixed(-1, -1);
    geometry::AddFaceToBatch(mixed, 0, 7, 7, 8, 1, 2, 3);
    // The batch lists (7, 1), (7, 2) and (8, 3). Whichever of the two attributes a face names for
    // position 7, the other entry contradicts it. The last check passes because it matches (8, 3)
    // and otherwise brings new positions.
    EXPECT_FALSE(geometry::CanAddFaceToBatch(mixed, 7, 8, 9, 1, 3, 4, -1));
    EXPECT_FALSE(geometry::CanAddFaceToBatch(mixed, 7, 8, 9, 2, 3, 4, -1));
    EXPECT_TRUE(geometry::CanAddFaceToBatch(mixed, 8, 9, 10, 3, 4, 5, -1));
}

TEST(RenderBatches, SharedPositionWithAnotherAttributeStartsANewBatch) {
    GeometryGroup group("g");
    for (int k = 0; k < 5; ++k) {
        AddPosition(group, {static_cast<float>(k), static_cast<float>(k % 2), 0.0f});
    }
    AddFace(group, {0, 1, 2}, {0, 1, 2});
    AddFace(group, {1, 3, 4}, {5, 3, 4});  // position 1 with attribute 5
    AddFace(group, {2, 1, 3}, {2, 1, 3});  // fits the first batch
    RandomSource random;
    // A voxel size of 1000 puts all faces in one voxel, and no material table is given, so the
    // corner pairs alone decide the batches.
    Batch(group, 1000.0f, nullptr, random);

    ASSERT_EQ(group.voxelGrid.voxels.size(), 1u);
    const Voxel& voxel = group.voxelGrid.voxels.begin()->second;
    ASSERT_EQ(voxel.batches.size(), 2u);
    // Face 1 wants (1, 5) where the first batch has (1, 1), so it opens a second batch. Face 2
    // still goes into the first, which shows that earlier batches stay open; there it adds just
    // (3, 3).
    EXPECT_EQ(voxel.batches[0]->faces, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(voxel.batches[1]->faces, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(Pairs(*voxel.batches[0]),
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

TEST(RenderBatches, MaterialAndTransparentMeshesSeparateBatches) {
    struct Case {
        const char* what;
        std::int32_t material0, material1;
        bool transparent;
        std::int32_t mesh0, mesh1;
        std::vector<std::vector<std::int32_t>> batches;  // faces, in voxel order
        std::vector<std::int32_t> keys;
    };
    // The key is the mesh number when the table marks the face's material as transparent, and -1
    // otherwise. So meshes 0 and 1 split a transparent material into keys 0 and 1, an opaque one
    // stays whole under -1, and two materials are split even though both keys are -1.
    const Case cases[] = {
        {"transparent, two meshes", 0, 0, true, 0, 1, {{0}, {1}}, {0, 1}},
        {"transparent, one mesh", 0, 0, true, 4, 4, {{0, 1}}, {4}},
        {"opaque, two meshes", 0, 0, false, 0, 1, {{0, 1}}, {-1}},
        {"no material, two meshes", -1, -1, false, 0, 1, {{0, 1}}, {-1}},
        {"no material, transparent table", -1, -1, true, 0, 1, {{0, 1}}, {-1}},
        {"two materials", 0, 1, false, 0, 0, {{0}, {1}}, {-1, -1}},
        // A material the table does not hold counts as opaque.
        {"material past the table", 5, 5, true, 0, 1, {{0, 1}}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        materials::MaterialTable table;
        table.GetAt(0).transparent = c.transparent;
        table.GetAt(1).transparent = false;
        GeometryGroup group("g");
        for (int k = 0; k < 4; ++k) {
            AddPosition(group, {static_cast<float>(k), static_cast<float>(k % 2), 0.0f});
        }
        AddFace(group, {0, 1, 2}, {0, 1, 2}, c.material0, c.mesh0);
        // The two faces share positions 1 and 2 with the same attributes, so the corner pairs
        // never force a split and each result comes from material and key.
        AddFace(group, {1, 2, 3}, {1, 2, 3}, c.material1, c.mesh1);
        RandomSource random;
        Batch(group, 1000.0f, &table, random);

        const Voxel& voxel = group.voxelGrid.voxels.begin()->second;
        ASSERT_EQ(voxel.batches.size(), c.batches.size());
        for (std::size_t b = 0; b < c.batches.size(); ++b) {
            EXPECT_EQ(voxel.batches[b]->faces, c.batches[b]);
            EXPECT_EQ(voxel.batches[b]->key, c.keys[b]);
        }
    }
}

TEST(RenderBatches, FacesOfNeighbouringVoxelsNeverShareABatch) {
    GeometryGroup group("g");
    AddPosition(group, {0.0f, 0.0f, 0.0f});
    AddPosition(group, {0.5f, 0.0f, 0.0f});
    AddPosition(group, {0.0f, 0.5f, 0.0f});
    AddPosition(group, {1.5f, 0.0f, 0.0f});
    AddPosition(group, {2.0f, 0.0f, 0.0f});
    AddPosition(group, {2.0f, 0.5f, 0.0f});
    // Face 0 lies at x = 1.5 to 2 and face 1 at 0 to 0.5, on either side of the border at x = 1.
    // They share no positions, so in a single voxel they could have formed one batch.
    AddFace(group, {3, 4, 5}, {3, 4, 5});
    AddFace(group, {0, 1, 2}, {0, 1, 2});
    RandomSource random;
    Batch(group, 1.0f, nullptr, random);

    ASSERT_EQ(group.batchList.size(), 2u);
    // Same material: the batch collected last (voxel x = 1) comes first.
    EXPECT_EQ(group.batchList[0]->faces, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(group.batchList[1]->faces, (std::vector<std::int32_t>{1}));
}

TEST(RenderBatches, CollectKeepsMaterialsTogetherLatestFirst) {
    GeometryGroup group("g");
    // Collected A1, B1 (voxel 0,0,0), A2 (0,0,1), C1 (0,1,0), B2 (1,0,0):
    // x outermost, then y, then z.
    auto add = [&group](int x, int y, int z, std::int32_t material) {
        auto& batches = group.voxelGrid.At(x, y, z).batches;
        batches.push_back(std::make_unique<RenderBatch>(material, -1));
        // The plain pointer stays good while the vector grows, because the batch itself is held by
        // a unique_ptr and does not move.
        return batches.back().get();
    };
    // The batches are added in another order than they are collected, so the result has to come
    // from the voxel indices and not from the order of insertion.
    RenderBatch* b2 = add(1, 0, 0, 'B');
    RenderBatch* c1 = add(0, 1, 0, 'C');
    RenderBatch* a1 = add(0, 0, 0, 'A');
    RenderBatch* b1 = add(0, 0, 0, 'B');
    RenderBatch* a2 = add(0, 0, 1, 'A');
    geometry::CollectRenderBatches(group);
    // The list comes out as if each batch went in front of the first one of its material, or to
    // the very front when the material is new: a1; b1 a1; b1 a2 a1; c1 b1 a2 a1; c1 b2 b1 a2 a1.
    EXPECT_EQ(group.batchList, (std::vector<RenderBatch*>{c1, b2, b1, a2, a1}));

    // One material over three voxels: reverse order of collection, which
    // runs x, then y, then z.
    GeometryGroup single("g");
    auto addTo = [&single](int x, int y, int z) {
        auto& batches = single.voxelGrid.At(x, y, z).batches;
        batches.push_back(std::make_unique<RenderBatch>(0, -1));
        return batches.back().get();
    };
    RenderBatch* x1 = addTo(1, 0, 0);
    RenderBatch* y1 = addTo(0, 1, 0);
    RenderBatch* z1 = addTo(0, 0, 1);
    geometry::CollectRenderBatches(single);
    // Collection meets z1 at (0, 0, 1) first, then y1, then x1, and the shared material reverses
    // them.
    EXPECT_EQ(single.batchList, (std::vector<RenderBatch*>{x1, y1, z1}));
}

TEST(RenderBatches, RebuildingTheGridDropsTheOldBatches) {
    GeometryGroup group("g");
    AddPosition(group, {0.0f, 0.0f, 0.0f});
    AddPosition(group, {1.0f, 0.0f, 0.0f});
    AddPosition(group, {0.0f, 1.0f, 0.0f});
    AddFace(group, {0, 1, 2}, {0, 1, 2});
    RandomSource random;
    Batch(group, 1000.0f, nullptr, random);
    // The second run starts from a group that already has a voxel, a batch and a list. Anything
    // kept from the first would show as a second batch or as face 0 listed twice. The list has to
    // be collected again after a rebuild, since its pointers lead to batches the old voxels owned.
    Batch(group, 1000.0f, nullptr, random);
    ASSERT_EQ(group.batchList.size(), 1u);
    EXPECT_EQ(group.batchList[0]->faces, (std::vector<std::int32_t>{0}));
}

}  // namespace
