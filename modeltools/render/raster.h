// Inside the renderer: the camera, the depth-buffered canvas and the colour
// palette that the model (and map) drawing share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "modeltools/render/render.h"

namespace orvend::render {

using Vec3d = std::array<double, 3>;

inline double Dot(const Vec3d& a, const Vec3d& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// False for NaN and the infinities.
bool Finite(const Vec3d& v);
inline Vec3d ToVec3d(const Vec3f& v) { return {v[0], v[1], v[2]}; }

// An orthographic camera: screen x follows right, screen y follows up (down
// the rows), depth follows forward (smaller is nearer).
struct Camera {
    Vec3d right{1, 0, 0};
    Vec3d up{0, 1, 0};
    Vec3d forward{0, 0, 1};
    double scale = 1;
    double centreX = 0;
    double centreY = 0;
    int width = 1;
    int height = 1;
    // Depths closer than this count as equal and the later face wins, so that
    // a decal on a wall shows whole instead of in specks.
    double depthTolerance = 0;

    // Screen position (pixel units, 0.5 the centre of the first pixel) and depth.
    Vec3d Project(const Vec3d& p) const {
        return {width * 0.5 + (Dot(p, right) - centreX) * scale,
                height * 0.5 - (Dot(p, up) - centreY) * scale, Dot(p, forward)};
    }
};

// Axes of a view, unframed.
Camera ViewCamera(View view, int width, int height);

// Fits the finite points of what is drawn into the picture with a margin;
// without any, the picture centre is the origin at one pixel a unit.
class Framer {
public:
    explicit Framer(const Camera& camera) : camera_(camera) {}
    void Add(const Vec3d& p);
    Camera Frame() const;

private:
    Camera camera_;
    bool any_ = false;
    double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0, minZ_ = 0, maxZ_ = 0;
};

// One corner of a triangle to fill: where the camera puts it, the shading
// normal and the unshaded colour (0..1 per channel).
struct Corner {
    Vec3d screen{};
    Vec3d normal{};
    Vec3d colour{};
};

enum class Shading {
    Lit,    // colour times a light from the camera on the normal
    Unlit,  // colour as it is
};

class Canvas {
public:
    explicit Canvas(const Camera& camera);

    const Camera& View() const { return camera_; }

    // Fills the triangle where it is nearer than what is there. flatNormal
    // stands in where the corner normals cancel out. Corners off the
    // picture are clipped; a triangle with a non-finite corner is skipped.
    void Fill(const std::array<Corner, 3>& corners, const Vec3d& flatNormal, Shading shading);

    // A one-pixel line on top of everything, depth ignored.
    void Line(const Vec3d& from, const Vec3d& to, Rgb colour);

    // A filled square of side pixels centred on the point, on top.
    void Marker(const Vec3d& at, int side, Rgb colour);

    Image TakeImage();

private:
    void Put(int x, int y, Rgb colour);

    Camera camera_;
    Vec3d lightDirection_{};
    Image image_;
    std::vector<double> depth_;
};

// A colour for the index: neighbouring indices get hues far apart.
Vec3d PaletteColour(std::uint32_t index);

inline Vec3d Cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Where a group of the model is drawn: where it lies, or moved by the
// transform of a map object that shows it.
struct Placement {
    std::size_t group = 0;
    bool moved = false;
    Transform3 transform = kIdentityTransform;

    Vec3d Point(const Vec3f& p) const;
    Vec3d Normal(const Vec3f& n) const;  // not unit
};

// Level groups where they lie, and each object's model at its place; models
// no object shows (a second state) are not drawn.
std::vector<Placement> MapPlacements(const ModelFile& model);

// The eight corners of a room box where it stands, corner k taking max on
// axis a when bit a of k is set.
std::array<Vec3d, 8> BoxCorners(const MapBox& box);

// Room boxes, portal outlines and light markers: framed with the rest, drawn
// over it.
void FrameMapMarks(Framer& framer, const ModelFile& model);
void DrawMapMarks(Canvas& canvas, const ModelFile& model);

}  // namespace orvend::render
