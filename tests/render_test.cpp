// `orvend render`: the software renderer's pixels (background, head-on
// colours, depth, framing, views, colour modes, the collision overlay), the
// PNG it writes and the command around it.
// One file, as the cases share the picture readers above them.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "model_fixtures.h"
#include "modeltools/model_file.h"
#include "modeltools/render/raster.h"
#include "modeltools/render/render.h"
#include "test_support.h"

namespace {

using fixtures::ModelBuilder;
using orvend::ModelFile;
using orvend::ModelFileKind;
using orvend::Vec3f;
using orvend::Vec4f;
using orvend::render::ColorMode;
using orvend::render::Image;
using orvend::render::kBackground;
using orvend::render::kCollisionColour;
using orvend::render::RenderOptions;
using orvend::render::Rgb;
using orvend::render::View;
using testing_support::ReadFile;
using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::TempDir;

// Runs the renderer with every option set from the arguments and hands the picture back by value.
// A failed render is only recorded with EXPECT_TRUE, since ASSERT_TRUE cannot be used in a
// function that returns a value, so the calling case goes on with whatever the image holds then.
// The 200x100 default is wider than it is high, which leaves background at both sides of a square
// face.
Image Render(const ModelFile& model, View view, ColorMode color, int width = 200, int height = 100,
             float voxelSize = 1000) {
    RenderOptions options;
    options.view = view;
    options.color = color;
    options.width = width;
    options.height = height;
    options.voxelSize = voxelSize;
    Image image;
    std::string error;
    EXPECT_TRUE(orvend::render::RenderModel(model, options, image, error)) << error;
    return image;
}

// With even sizes there is no exact middle pixel: 200x100 gives (100, 50), just right of and below
// the middle. Cases that need a true middle use odd sizes, such as 101x101, which gives (50, 50).
Rgb Centre(const Image& image) { return image.At(image.width / 2, image.height / 2); }

// Compares exactly, with no tolerance. The overlay cases depend on this, as a surface colour may
// differ from a reserved colour by a single step in one channel.
std::size_t Count(const Image& image, Rgb colour) {
    std::size_t n = 0;
    for (const Rgb& p : image.pixels) n += p == colour ? 1 : 0;
    return n;
}

std::string Text(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// A unit-square quad in the plane z = z, facing the front view.
void FrontQuad(ModelBuilder& model, int batch, float x, float y, float z, const Vec4f& colour,
               int faceSet = -1) {
    // The corners run counterclockwise in x and y, so the right-hand rule gives the normal (0, 0,
    // 1). The cases in Normal mode expect the colour of that normal, so another corner order would
    // change their results.
    model.Quad(batch, {x, y, z}, {x + 1, y, z}, {x + 1, y + 1, z}, {x, y + 1, z}, colour, faceSet);
}

// A batch of a white material, so that its faces show their vertex colours
// (faces without a material are drawn mid-grey).
int PaintedBatch(ModelBuilder& model) { return model.Batch(model.Material("paint", {1, 1, 1, 1})); }

// An axis-aligned cube of edge size with its lowest corner at o, a batch
// for each side, since a batch gives a position one normal.
void Cube(ModelBuilder& model, int material, const Vec3f& o, float size, const Vec4f& colour) {
    // Each side lists its corners so that the right-hand rule gives an outward normal. For the -Z
    // side the first edge runs along +Y and the second along +X, and their cross product is (0, 0,
    // -1). Keep that order when changing a side, or its normal turns inwards.
    const float x0 = o[0], y0 = o[1], z0 = o[2];
    const float x1 = x0 + size, y1 = y0 + size, z1 = z0 + size;
    model.Quad(model.Batch(material), {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0},
               colour);  // -Z
    model.Quad(model.Batch(material), {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1},
               colour);  // +Z
    model.Quad(model.Batch(material), {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0},
               colour);  // -X
    model.Quad(model.Batch(material), {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1},
               colour);  // +X
    model.Quad(model.Batch(material), {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1},
               colour);  // -Y
    model.Quad(model.Batch(material), {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0},
               colour);  // +Y
}

// The table fixes the limits from both sides. 8192x2048 and 4096x4096 both hold 16777216 pixels
// and pass, while 8192x2049 is refused for its area and 8193x1 for its width alone. Signs, spaces,
// a capital X, a missing side and a third side are refused too, as is a number too large for a
// 32-bit int.
TEST(RenderOptions, SizesViewsAndModesParseOnlyFromTheirNames) {
    struct SizeCase {
        const char* text;
        bool ok;
        int width, height;
    };
    const SizeCase sizes[] = {
        {"800x600", true, 800, 600},
        {"1x1", true, 1, 1},
        {"8192x2048", true, 8192, 2048},
        {"4096x4096", true, 4096, 4096},
        {"8192x2049", false, 0, 0},
        {"8193x1", false, 0, 0},
        {"0x5", false, 0, 0},
        {"5x0", false, 0, 0},
        {"-1x5", false, 0, 0},
        {"+5x5", false, 0, 0},
        {"5x", false, 0, 0},
        {"x5", false, 0, 0},
        {"5x5x5", false, 0, 0},
        {" 5x5", false, 0, 0},
        {"5X5", false, 0, 0},
        {"", false, 0, 0},
        {"99999999999x1", false, 0, 0},
    };
    for (const SizeCase& c : sizes) {
        // Starting from -1, which no accepted size contains, shows that the parser really wrote
        // both values. After a refusal they are not looked at, so the case promises nothing about
        // what they hold then.
        int width = -1, height = -1;
        EXPECT_EQ(orvend::render::ParseImageSize(c.text, width, height), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.text;
            EXPECT_EQ(height, c.height) << c.text;
        }
    }
    // Names are matched with their case, so "Front" gives no value, and "colour" is not a mode. An
    // unknown name comes back as an empty optional rather than as a default view or mode.
    EXPECT_EQ(orvend::render::ParseView("iso"), View::Iso);
    EXPECT_EQ(orvend::render::ParseView("bottom"), View::Bottom);
    EXPECT_FALSE(orvend::render::ParseView("Front").has_value());
    EXPECT_EQ(orvend::render::ParseColorMode("faceset"), ColorMode::FaceSet);
    EXPECT_FALSE(orvend::render::ParseColorMode("colour").has_value());
}

TEST(Render, FaceSeenHeadOnShowsItsColourAsItIsOnTheBackground) {
    ModelBuilder model;
    // The material and the vertex colour differ on purpose, so that each mode can be told from the
    // others. Material mode must give 0.2, 0.6 and 0.4 times 255, which is (51, 153, 102), and
    // Vertex mode must give the pure yellow of the corners without mixing in the material.
    const int batch = model.Batch(model.Material("jade", {0.2f, 0.6f, 0.4f, 1}));
    FrontQuad(model, batch, 0, 0, 0, {1, 1, 0, 1});
    const ModelFile file = model.Build();
    struct Case {
        ColorMode mode;
        Rgb centre;
    };
    // The colours are compared exactly, so shading must leave a face seen head-on untouched. In
    // Normal mode each component goes from the range -1 to 1 into 0 to 255: 0 becomes 127.5,
    // rounded to 128, and 1 becomes 255.
    const Case cases[] = {
        {ColorMode::Material, {51, 153, 102}},
        {ColorMode::Vertex, {255, 255, 0}},
        {ColorMode::Normal, {128, 128, 255}},  // the normal (0, 0, 1) as a colour
    };
    for (const Case& c : cases) {
        const Image image = Render(file, View::Front, c.mode);
        EXPECT_EQ(Centre(image), c.centre) << Text(Centre(image));
        // Besides the four corners, (5, 50) lies on the middle row. The square face covers only
        // about 90 columns around the middle of the 200, so this point must still be background.
        for (const auto& [x, y] : {std::pair{0, 0}, {199, 0}, {0, 99}, {199, 99}, {5, 50}}) {
            EXPECT_EQ(image.At(x, y), kBackground) << x << "," << y;
        }
    }
    // The same face from behind shows the same colour: both sides are lit.
    EXPECT_EQ(Centre(Render(file, View::Back, ColorMode::Material)), (Rgb{51, 153, 102}));
}

// Faces without a material carry the node's wire colour, black unless set:
// they are drawn mid-grey, in the colour modes of surfaces.
TEST(Render, FacesWithoutAMaterialAreMidGrey) {
    // The vertex colour is black, so the expected grey can come neither from it nor from a
    // material, as batch material -1 names none. Normal mode has to ignore the substitute grey and
    // go on showing the normal.
    ModelBuilder model;
    FrontQuad(model, model.Batch(-1), 0, 0, 0, {0, 0, 0, 1});
    const ModelFile file = model.Build();
    for (const ColorMode mode : {ColorMode::Vertex, ColorMode::Material}) {
        const Image image = Render(file, View::Front, mode);
        EXPECT_EQ(Centre(image), (Rgb{128, 128, 128})) << Text(Centre(image));
    }
    EXPECT_EQ(Centre(Render(file, View::Front, ColorMode::Normal)), (Rgb{128, 128, 255}));
}

TEST(Render, CameraFramesTheModelWhereverItLies) {
    // The far offsets test precision as well as framing. Near 1.0e6 neighbouring floats are 0.0625
    // apart, so the quad's edge of 1 is still stored exactly, but little is left for rounding in
    // the camera's own arithmetic.
    for (const float offset : {0.0f, -250000.0f, 1.0e6f}) {
        SCOPED_TRACE(offset);
        ModelBuilder model;
        const int batch = model.Batch(-1);
        FrontQuad(model, batch, offset, offset, offset, {1, 1, 1, 1});
        const Image image = Render(model.Build(), View::Front, ColorMode::Vertex, 200, 100);
        // The bounds start inside out, so that the first drawn pixel sets all four. If nothing is
        // drawn they stay that way, and the height comes to -1 - 100 + 1 = -100, which fails the
        // size check below.
        int top = image.height, bottom = -1, left = image.width, right = -1;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (image.At(x, y) == kBackground) continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // A square fitted to the height with a margin, in the middle.
        EXPECT_GT(top, 0);
        EXPECT_LT(bottom, image.height - 1);
        // The height is the tighter limit in a 200x100 picture, and 90 of its 100 rows are
        // expected to be filled, about 5 free at each end. The middle of columns 0 to 199 is 99.5
        // and that of rows 0 to 99 is 49.5, hence the expected centres.
        EXPECT_NEAR(bottom - top + 1, 90, 2);
        EXPECT_NEAR(right - left + 1, 90, 2);
        EXPECT_NEAR((left + right) / 2.0, 99.5, 1.5);
        EXPECT_NEAR((top + bottom) / 2.0, 49.5, 1.5);
    }
}

TEST(Render, NearerFaceHidesTheFartherInEitherDrawingOrder) {
    // The near quad covers 0 to 1 in x and y and the far one -0.5 to 0.5, so together they span
    // -0.5 to 1. The middle of that span, 0.25, lies in the part where both overlap, so the centre
    // pixel really has two faces competing for it.
    const Vec4f nearColour{0, 1, 0, 1};
    const Vec4f farColour{0, 0, 1, 1};
    // Trying both orders rules out a renderer that just lets the last face win, as it would pass
    // one order and fail the other. The back view then swaps which quad is nearer without changing
    // the model.
    for (const bool nearFirst : {true, false}) {
        ModelBuilder model;
        const int batch = PaintedBatch(model);
        // The front view looks along +Z: the plane z = -1 is the nearer.
        if (nearFirst) FrontQuad(model, batch, 0, 0, -1, nearColour);
        FrontQuad(model, batch, -0.5f, -0.5f, 1, farColour);
        if (!nearFirst) FrontQuad(model, batch, 0, 0, -1, nearColour);
        const ModelFile file = model.Build();
        const Image front = Render(file, View::Front, ColorMode::Vertex, 101, 101);
        EXPECT_EQ(Centre(front), (Rgb{0, 255, 0})) << Text(Centre(front));
        const Image back = Render(file, View::Back, ColorMode::Vertex, 101, 101);
        EXPECT_EQ(Centre(back), (Rgb{0, 0, 255})) << Text(Centre(back));
    }
}

// Marker cubes on the three axes around a grey cube: each view must show
// them on its own sides of the picture, unmirrored.
TEST(Render, EachViewShowsTheAxesOnItsOwnSides) {
    // Each marker cube's centre is 3 units from the grey cube's along one axis, red for x, green
    // for y and blue for z. The index of the axis is therefore also the index of the colour
    // channel that finds its marker.
    ModelBuilder model;
    const int paint = model.Material("paint", {1, 1, 1, 1});
    Cube(model, paint, {-0.5f, -0.5f, -0.5f}, 1, {0.5f, 0.5f, 0.5f, 1});
    Cube(model, paint, {2.5f, -0.5f, -0.5f}, 1, {1, 0.1f, 0.1f, 1});
    Cube(model, paint, {-0.5f, 2.5f, -0.5f}, 1, {0.1f, 1, 0.1f, 1});
    Cube(model, paint, {-0.5f, -0.5f, 2.5f}, 1, {0.1f, 0.1f, 1, 1});
    const ModelFile file = model.Build();

    // Where each marker shows: 'R'ight, 'L'eft, 'U'p, 'D'own of the grey
    // cube, 'C' in front of it, 'H' hidden behind it; iso ones as two sides.
    struct Case {
        View view;
        const char* x;
        const char* y;
        const char* z;
    };
    const Case cases[] = {
        {View::Front, "R", "U", "H"}, {View::Back, "L", "U", "C"}, {View::Left, "H", "U", "L"},
        {View::Right, "C", "U", "R"}, {View::Top, "R", "C", "U"},  {View::Bottom, "R", "H", "D"},
        {View::Iso, "RD", "U", "RU"},
    };
    // For each view the loop first finds a reference point for the grey cube, then measures each
    // marker against it. In the front view, for example, red must lie to the right, green above,
    // and blue must have no visible pixel.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.view));
        const Image image = Render(file, c.view, ColorMode::Vertex, 300, 300);
        // Centre of the pixels of the grey cube (channel -1) or of a marker,
        // told apart by hue.
        auto centroid = [&](int channel, double& cx, double& cy) {
            double sx = 0, sy = 0;
            std::size_t n = 0;
            for (int py = 0; py < image.height; ++py) {
                for (int px = 0; px < image.width; ++px) {
                    const Rgb p = image.At(px, py);
                    if (p == kBackground) continue;
                    const int v[3] = {p.r, p.g, p.b};
                    const bool neutral = v[0] == v[1] && v[1] == v[2];
                    const bool match = channel < 0
                                           ? neutral
                                           : !neutral && v[channel] > 2 * v[(channel + 1) % 3] &&
                                                 v[channel] > 2 * v[(channel + 2) % 3];
                    if (!match) continue;
                    sx += px;
                    sy += py;
                    ++n;
                }
            }
            if (n == 0) return false;
            cx = sx / static_cast<double>(n);
            cy = sy / static_cast<double>(n);
            return true;
        };
        const char* expected[3] = {c.x, c.y, c.z};
        // Where the grey cube is: a marker in front of it stands in for it.
        double gx = 0, gy = 0;
        // This is taken before the loop below can overwrite gx and gy with a marker's centre. It
        // records whether the grey cube itself was visible, which the "C" check needs later. In
        // the back view the grey cube is covered, so the blue marker provides the reference point
        // instead.
        const bool greyShown = centroid(-1, gx, gy);
        for (int axis = 0; axis < 3; ++axis) {
            if (std::string(expected[axis]) == "C") {
                ASSERT_TRUE(centroid(axis, gx, gy));
            }
        }
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(axis);
            double mx = 0, my = 0;
            const bool shown = centroid(axis, mx, my);
            const std::string where = expected[axis];
            if (where == "H") {
                EXPECT_FALSE(shown);
                continue;
            }
            ASSERT_TRUE(shown);
            if (where == "C") {
                EXPECT_FALSE(greyShown);  // the marker covers it exactly
                continue;
            }
            const double dx = mx - gx;
            const double dy = my - gy;
            // An iso entry such as "RD" is checked letter by letter, so that marker must be both
            // to the right and below. Rows are counted downwards, which is why up means a negative
            // dy.
            for (const char side : where) {
                switch (side) {
                    case 'R': EXPECT_GT(dx, 20); break;
                    case 'L': EXPECT_LT(dx, -20); break;
                    case 'U': EXPECT_LT(dy, -20); break;
                    case 'D': EXPECT_GT(dy, 20); break;
                }
            }
            // A marker on a single side must also be in line with the grey cube, which catches a
            // picture that is rolled or skewed. The whole string is compared, so the two-letter
            // iso entries are left out, but the iso view's y axis must still stand upright.
            if (where == "U" || where == "D") {
                EXPECT_NEAR(dx, 0, 10);
            }
            if (where == "L" || where == "R") {
                EXPECT_NEAR(dy, 0, 10);
            }
        }
    }
}

TEST(Render, OnlyTheCollisionOverlayIsPureRed) {
    // The same red quad is drawn in both kinds of file, and only the ROB one gets a collision
    // face. Its triangle surrounds the quad: at height 0.5 its sides are at x -0.25 and 1.25, so
    // the picture's middle is well away from the overlay's lines.
    for (const ModelFileKind kind : {ModelFileKind::Qob, ModelFileKind::Rob}) {
        ModelBuilder model(kind);
        const int batch = PaintedBatch(model);
        // A red surface seen head-on must not pass for the overlay.
        FrontQuad(model, batch, 0, 0, 0, {1, 0, 0, 1});
        if (kind == ModelFileKind::Rob)
            model.CollisionFace({-1, -1, 0.5f}, {2, -1, 0.5f}, {0.5f, 2, 0.5f});
        const Image image = Render(model.Build(), View::Front, ColorMode::Vertex);
        const std::size_t red = Count(image, kCollisionColour);
        if (kind == ModelFileKind::Rob) {
            // The surface's full red is expected as 254, not 255. That single step keeps the
            // overlay colour exclusive, so an exact count of it finds collision lines and nothing
            // of the surface.
            EXPECT_GT(red, 100u);
            // A wireframe: inside the collision face the surface shows.
            EXPECT_EQ(Centre(image), (Rgb{254, 0, 0}));
        } else {
            EXPECT_EQ(red, 0u);
            EXPECT_EQ(Centre(image), (Rgb{254, 0, 0}));
        }
    }
}

// The colour at the middle of each run of drawn pixels along the middle row.
std::vector<Rgb> RunColours(const Image& image) {
    // A run ends at a background pixel or at the picture's edge, so shapes that touch would merge
    // into one run. Sampling the middle keeps clear of the edges: a run from column 10 to 19
    // leaves x at 20 and is read at (10 + 19) / 2 = 14.
    std::vector<Rgb> colours;
    const int y = image.height / 2;
    int x = 0;
    while (x < image.width) {
        if (image.At(x, y) == kBackground) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < image.width && image.At(x, y) != kBackground) ++x;
        colours.push_back(image.At((start + x - 1) / 2, y));
    }
    return colours;
}

TEST(Render, ColourModesShowBatchesVoxelsAndFaceSets) {
    ModelBuilder model(ModelFileKind::Rob);
    // The quads are grouped in two different ways. Quads 0 and 1 share a batch, while quads 0 and
    // 2 share a face set, so Batch and FaceSet modes must pair them differently. All three have
    // the same vertex colour, and the gaps between them give RunColours three runs.
    const int plain = model.FaceSet("plain", 0);
    const int floor = model.FaceSet("floor", 16);
    const int first = model.Batch(-1);
    FrontQuad(model, first, 0, 0, 0, {0.5f, 0.5f, 0.5f, 1}, plain);
    FrontQuad(model, first, 2, 0, 0, {0.5f, 0.5f, 0.5f, 1}, floor);
    const int second = model.Batch(-1);
    FrontQuad(model, second, 4, 0, 0, {0.5f, 0.5f, 0.5f, 1}, plain);
    const ModelFile file = model.Build();

    struct Case {
        ColorMode mode;
        float voxelSize;
        // Which of the three quads share a colour: 0 1, 0 2, 1 2.
        bool same01, same02, same12;
    };
    // In Voxel mode the expected values treat a batch as a whole. Quads 0 and 1 keep one colour
    // even with a size of 1e-30, although they lie at x 0 to 1 and 2 to 3, while quad 2 in the
    // second batch gets another.
    const Case cases[] = {
        {ColorMode::Vertex, 1000, true, true, true},
        {ColorMode::Batch, 1000, true, false, false},
        {ColorMode::FaceSet, 1000, false, true, false},
        {ColorMode::Voxel, 1000, true, true, true},      // one voxel holds all
        {ColorMode::Voxel, 2.5f, true, false, false},    // x cells 0-2.5, 2.5-5
        {ColorMode::Voxel, 1e-30f, true, false, false},  // countless cells, and no hang
        {ColorMode::Voxel, -1, true, true, true},        // one voxel per axis, as the exporter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SCOPED_TRACE(c.voxelSize);
        const std::vector<Rgb> runs =
            RunColours(Render(file, View::Front, c.mode, 500, 100, c.voxelSize));
        // This has to stop the case on failure, because the lines below index the first three runs
        // without checking.
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[0] == runs[1], c.same01) << Text(runs[0]) << Text(runs[1]);
        EXPECT_EQ(runs[0] == runs[2], c.same02) << Text(runs[0]) << Text(runs[2]);
        EXPECT_EQ(runs[1] == runs[2], c.same12) << Text(runs[1]) << Text(runs[2]);
    }
}

// Calls RenderModel directly, since the Render helper expects success. Face set colours for a
// model without face sets must be an error that names the needed kind of file, not a picture in
// some other colours.
TEST(Render, FaceSetColoursNeedARobFile) {
    ModelBuilder model;
    FrontQuad(model, model.Batch(-1), 0, 0, 0, {1, 1, 1, 1});
    RenderOptions options;
    options.color = ColorMode::FaceSet;
    Image image;
    std::string error;
    EXPECT_FALSE(orvend::render::RenderModel(model.Build(), options, image, error));
    EXPECT_NE(error.find("ROB"), std::string::npos) << error;
}

TEST(Render, PositionsThatAreNotNumbersAreLeftOutOfPictureAndFrame) {
    ModelBuilder model;
    // The case relies on the order in which positions are stored: the quad takes indices 0 to 3,
    // the first extra face 4 to 6 and the second 7 to 9. Changing 4, 7 and 8 therefore spoils one
    // corner of the first face and two of the second, and leaves the quad intact.
    const int batch = model.Batch(-1);
    FrontQuad(model, batch, 0, 0, 0, {1, 1, 1, 1});
    model.Face(batch, {5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {1, 1, 1, 1});
    model.Face(batch, {7, 7, 7}, {8, 7, 7}, {8, 8, 7}, {1, 1, 1, 1});
    ModelFile file = model.Build();
    // With sound positions the frame has to reach from 0 to 8, which makes the quad small. This
    // picture is kept to show at the end that spoiling the corners really changed the result.
    const Image clean = Render(file, View::Front, ColorMode::Vertex);
    std::vector<Vec3f>& positions = file.groups[0].positions;
    positions[4] = {std::nanf(""), 5, 5};
    positions[7] = {7, INFINITY, 7};
    positions[8] = {-INFINITY, 8, 7};
    const Image image = Render(file, View::Front, ColorMode::Vertex);
    EXPECT_NE(Centre(image), kBackground);
    // Only the quad is left to frame: it fills the picture's height.
    std::size_t drawn = 0;
    for (const Rgb& p : image.pixels) drawn += p != kBackground ? 1 : 0;
    // The finite corners of a spoilt face must not count for the frame either, or the quad would
    // shrink. A tolerance of 400 around 8100 allows a side of 88 to 92 pixels, as 88 x 88 is 7744
    // and 92 x 92 is 8464.
    EXPECT_NEAR(static_cast<double>(drawn), 90.0 * 90.0, 400.0);
    EXPECT_NE(clean.pixels, image.pixels);
}

// libpng's simplified reader, for what the encoder wrote.
bool DecodePng(const std::string& png, Image& image) {
    // The reader works in two steps. The first reads the header and fills in the size, after which
    // the output format is chosen and the buffer allocated, and the second writes the pixels. They
    // go straight into the vector's memory, so Rgb must be exactly three bytes in the order red,
    // green, blue.
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&description, png.data(), png.size())) return false;
    description.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(description.width);
    image.height = static_cast<int>(description.height);
    image.pixels.assign(
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), Rgb{});
    const bool ok =
        png_image_finish_read(&description, nullptr, image.pixels.data(), 0, nullptr) != 0;
    png_image_free(&description);
    return ok;
}

// The chunk types of a PNG file, in order.
std::vector<std::string> PngChunks(const std::string& png) {
    std::vector<std::string> chunks;
    // The first 8 bytes are the PNG signature. Each chunk then has a 4-byte big-endian length, a
    // 4-byte type, its data and a 4-byte checksum, so the next one starts 12 + length further on.
    // IHDR has 13 bytes of data, so the chunk after it starts at 8 + 25 = 33.
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        // Each byte goes through unsigned char first. Where char is signed, a byte of 0x80 or more
        // would otherwise become negative and spread its sign over the higher bits of the length.
        const std::uint32_t length =
            (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
            static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
        chunks.push_back(png.substr(at + 4, 4));
        at += 12 + length;
    }
    return chunks;
}

TEST(Render, PngHoldsExactlyThePixels) {
    ModelBuilder model(ModelFileKind::Rob);
    Cube(model, -1, {0, 0, 0}, 1, {0.9f, 0.6f, 0.2f, 1});
    model.CollisionFace({0, 0, 0}, {1, 1, 1}, {0, 1, 0});
    // The odd size is useful here: a row of 123 pixels takes 369 bytes, not a multiple of 4, so a
    // mistake about row padding would shift the decoded pixels.
    const Image image = Render(model.Build(), View::Iso, ColorMode::Vertex, 123, 77);
    std::string png;
    std::string error;
    ASSERT_TRUE(orvend::render::EncodePng(image, png, error)) << error;
    Image decoded;
    ASSERT_TRUE(DecodePng(png, decoded));
    EXPECT_EQ(decoded.width, 123);
    EXPECT_EQ(decoded.height, 77);
    EXPECT_TRUE(decoded.pixels == image.pixels);
    // A time or text chunk could carry data that is not part of the picture. Keeping both out
    // supports the rule, checked further down, that one model always gives the same bytes.
    for (const std::string& chunk : PngChunks(png)) {
        EXPECT_NE(chunk, "tIME");
        EXPECT_NE(chunk, "tEXt");
    }
}

// Runs the command inside a temporary folder. GoogleTest builds a new fixture for each case, so
// files from one case are not seen by another. Run also stores its result in last, which lets an
// assertion check the exit code and print the error text of the same run.
class RenderCommand : public ::testing::Test {
protected:
    RunResult Run(std::vector<std::string> args) {
        last = RunOrvend(args, dir.Path());
        return last;
    }

    // Like Render, it records a failure and still returns the image, so callers that go on to read
    // single pixels should check the size first.
    Image Picture(const std::string& file) {
        Image image;
        EXPECT_TRUE(DecodePng(ReadFile(dir.File(file)), image)) << file;
        return image;
    }

    TempDir dir;
    RunResult last;
};

TEST_F(RenderCommand, ExamplesRenderIntoRecognisablePictures) {
    for (const char* example : {"crate", "building", "prop"}) {
        for (const char* kind : {"qob", "rob"}) {
            SCOPED_TRACE(std::string(example) + "." + kind);
            const std::string model = std::string(example) + "." + kind;
            ASSERT_FALSE(
                fixtures::ExportExample(dir, std::string(example) + ".json", model).empty());
            const std::string png = std::string(example) + "-" + kind + ".png";
            ASSERT_EQ(Run({"render", model, png}).exitCode, 0) << last.err;
            const Image image = Picture(png);
            // No size is given on the command line, so this also fixes the default of 800x600.
            // These two checks stop the case because the corner pixels read next would not exist
            // in a smaller picture.
            ASSERT_EQ(image.width, 800);
            ASSERT_EQ(image.height, 600);
            EXPECT_EQ(image.At(0, 0), kBackground);
            EXPECT_EQ(image.At(799, 599), kBackground);
            std::size_t drawn = 0;
            for (const Rgb& p : image.pixels) drawn += p != kBackground ? 1 : 0;
            EXPECT_GT(drawn, image.pixels.size() / 10);
            // Of the examples only the building has collision faces.
            const bool collision = std::string(example) == "building" && std::string(kind) == "rob";
            EXPECT_EQ(Count(image, kCollisionColour) > 0, collision);
            EXPECT_EQ(Count(image, orvend::render::kRoomBoxColour), 0u);
            EXPECT_EQ(Count(image, orvend::render::kPortalColour), 0u);
        }
    }
    // From below, the building's concrete floor fills the middle, seen head-on.
    ASSERT_EQ(
        Run({"render", "building.qob", "floor.png", "--view", "bottom", "--color", "material"})
            .exitCode,
        0)
        << last.err;
    EXPECT_EQ(Centre(Picture("floor.png")), (Rgb{140, 140, 128}));
}

TEST_F(RenderCommand, LevelMapShowsRoomBoxesPortalsAndLights) {
    ASSERT_FALSE(fixtures::ExportLevel(dir, "level.map").empty());
    for (const char* view : {"iso", "top", "front"}) {
        SCOPED_TRACE(view);
        ASSERT_EQ(Run({"render", "level.map", "level.png", "--view", view}).exitCode, 0)
            << last.err;
        const Image image = Picture("level.png");
        EXPECT_EQ(image.At(0, 0), kBackground);
        EXPECT_GT(Count(image, orvend::render::kRoomBoxColour), 100u);
        EXPECT_GT(Count(image, orvend::render::kPortalColour), 0u);
        // The light: a square of its colour (255, 230, 179) in a white frame.
        const Rgb light{255, 230, 179};
        // Finds the box around the pixels of exactly the light's colour. This works only while
        // nothing else in the level is drawn in that colour, as one stray pixel would widen the
        // box.
        int left = image.width, right = -1, top = image.height, bottom = -1;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (image.At(x, y) != light) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_GE(right, 0);
        // The coloured square is 4 pixels smaller than the whole marker, which leaves a frame 2
        // pixels wide on each side. The pixel one step outside the top left corner and the one two
        // steps outside the bottom right corner must therefore both have the frame's colour.
        EXPECT_EQ(right - left + 1, orvend::render::kLightMarkerSide - 4);
        EXPECT_EQ(bottom - top + 1, orvend::render::kLightMarkerSide - 4);
        EXPECT_EQ(image.At(left - 1, top - 1), orvend::render::kLightFrameColour);
        EXPECT_EQ(image.At(right + 2, bottom + 2), orvend::render::kLightFrameColour);
    }
    // Face set colours must be accepted for a level map too, although a QOB file is refused them.
    ASSERT_EQ(Run({"render", "level.map", "sets.png", "--color", "faceset"}).exitCode, 0)
        << last.err;
}

TEST(RenderMap, ObjectModelsStandWhereTheirObjectsArePlaced) {
    TempDir dir;
    const std::string path = fixtures::ExportLevel(dir, "level.map");
    ASSERT_FALSE(path.empty());
    const orvend::ModelFileReading reading = orvend::ReadModelFile(ReadFile(path));
    ASSERT_TRUE(reading.ok);
    const ModelFile& model = reading.model;
    const std::vector<orvend::render::Placement> placements = orvend::render::MapPlacements(model);
    // The rooms as they lie, the closed door and its pane at their objects;
    // the open door is a second state that no object shows.
    ASSERT_EQ(placements.size(), 4u);
    EXPECT_EQ(placements[0].group, 0u);
    EXPECT_FALSE(placements[0].moved);
    EXPECT_EQ(placements[1].group, 1u);
    EXPECT_FALSE(placements[1].moved);
    EXPECT_EQ(placements[2].group, 2u);
    EXPECT_TRUE(placements[2].moved);
    EXPECT_EQ(placements[2].transform, model.map.objects[1].transform);
    EXPECT_EQ(placements[3].group, 3u);
    EXPECT_EQ(placements[3].transform, model.map.objects[2].transform);

    // Rows are the images of the axes, then the position; normals follow
    // the cofactors, so a stretched face keeps its normal at right angles.
    orvend::render::Placement turned;
    // The point is 1 x (0, 2, 0) + 2 x (-2, 0, 0) + 3 x (0, 0, 2) + (10, 20, 30) = (6, 22, 36).
    // The normal (1, 0, 0) becomes the cross product of the second and third rows, (0, 4, 0), so
    // the position has no part in it and the result is not scaled to length 1.
    turned.moved = true;
    turned.transform = {{{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {10, 20, 30}}};
    EXPECT_EQ(turned.Point({1, 2, 3}), (orvend::render::Vec3d{6, 22, 36}));
    EXPECT_EQ(turned.Normal({1, 0, 0}), (orvend::render::Vec3d{0, 4, 0}));
    // Doubling x turns the direction (1, -1, 0), which lies in the face, into (2, -1, 0). The
    // expected normal (1, 2, 0) is still at right angles to it, as 2 - 2 = 0, while transforming
    // the normal like a point would give (2, 1, 0) and a product of 3.
    orvend::render::Placement stretched;
    stretched.moved = true;
    stretched.transform = {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    EXPECT_EQ(stretched.Normal({1, 1, 0}), (orvend::render::Vec3d{1, 2, 0}));
}

// Both runs use the same input and options, so nothing that varies between runs, such as the time
// or an address, may reach the colours or the file. The width check at the end shows that the
// given size was really used.
TEST_F(RenderCommand, SameFileGivesTheSameBytes) {
    ASSERT_FALSE(fixtures::ExportExample(dir, "building.json", "b.rob").empty());
    ASSERT_EQ(Run({"render", "b.rob", "one.png", "--color", "batch", "--size", "640x480"}).exitCode,
              0)
        << last.err;
    ASSERT_EQ(Run({"render", "b.rob", "two.png", "--color", "batch", "--size", "640x480"}).exitCode,
              0)
        << last.err;
    const std::string one = ReadFile(dir.File("one.png"));
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, ReadFile(dir.File("two.png")));
    EXPECT_EQ(Picture("one.png").width, 640);
}

TEST_F(RenderCommand, BadOptionsAreUsageErrors) {
    // The model is empty but properly written, so the failures expected below should come from the
    // arguments and not from the file.
    testing_support::WriteFile(dir.File("m.qob"), ModelBuilder().Bytes());
    // Exit code 2 stands for a wrong command line, apart from the 1 that the next case expects for
    // files that cannot be read or written. The list covers missing and surplus arguments, unknown
    // names, an option without its value, and "nan", which a plain number parser may accept. The
    // gltf lines show that render's options do not carry over to it.
    const std::vector<std::vector<std::string>> cases = {
        {"render", "m.qob"},
        {"render", "m.qob", "a.png", "b.png"},
        {"render", "m.qob", "a.png", "--view", "sideways"},
        {"render", "m.qob", "a.png", "--view"},
        {"render", "m.qob", "a.png", "--size", "0x5"},
        {"render", "m.qob", "a.png", "--size=640"},
        {"render", "m.qob", "a.png", "--color", "pink"},
        {"render", "m.qob", "a.png", "--voxel-size", "abc"},
        {"render", "m.qob", "a.png", "--voxel-size", "nan"},
        {"render", "m.qob", "a.png", "--full"},
        {"gltf", "m.qob", "a.glb", "--view", "top"},
        {"gltf", "m.qob"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(Run(args).exitCode, 2) << line;
        EXPECT_FALSE(last.err.empty()) << line;
        EXPECT_FALSE(testing_support::FileExists(dir.File("a.png"))) << line;
    }
}

TEST_F(RenderCommand, InvalidFileWritesNothingAndKeepsWhatWasThere) {
    // This empty model is kept for later, when it is written as good.qob. The other builder makes
    // the broken file.
    ModelFile model = ModelBuilder().Build();
    ModelBuilder builder;
    FrontQuad(builder, builder.Batch(3), 0, 0, 0, {1, 1, 1, 1});  // material 3 does not exist
    testing_support::WriteFile(dir.File("bad.qob"), builder.Bytes());
    testing_support::WriteFile(dir.File("old.png"), "keep me");
    // The same failure is tried with an output that does not exist and with one that does. The
    // first must not appear and the second must keep its content, so the output may not be opened
    // for writing before the model has been read and checked.
    for (const char* output : {"new.png", "old.png"}) {
        EXPECT_EQ(Run({"render", "bad.qob", output}).exitCode, 1);
        EXPECT_NE(last.err.find("offset"), std::string::npos) << last.err;
    }
    EXPECT_FALSE(testing_support::FileExists(dir.File("new.png")));
    EXPECT_EQ(ReadFile(dir.File("old.png")), "keep me");
    EXPECT_EQ(Run({"render", "missing.qob", "new.png"}).exitCode, 1);
    testing_support::WriteFile(dir.File("good.qob"), orvend::EncodeModelFile(model));
    // The input is sound here, so the run gets as far as writing and fails on the missing folder.
    EXPECT_EQ(Run({"render", "good.qob", "no/such/folder/new.png"}).exitCode, 1);
    EXPECT_NE(last.err.find("cannot write"), std::string::npos) << last.err;

    // A QOB file has no face sets to colour by.
    EXPECT_EQ(Run({"render", "good.qob", "new.png", "--color", "faceset"}).exitCode, 1);
    EXPECT_NE(last.err.find("ROB"), std::string::npos) << last.err;
    EXPECT_FALSE(testing_support::FileExists(dir.File("new.png")));
    // Nothing is left beside the output either.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 3u);  // bad.qob, good.qob, old.png
}

}  // namespace
