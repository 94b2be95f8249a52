/*
 * Rasterises shaded triangles, lines and square markers into an image in memory, in pixel
 * coordinates whose third component is depth. Fill alone reads and writes the depth buffer; Line
 * and Marker put their pixels over whatever is there, so they have to come after the faces they
 * should cover. All the drawing calls leave out shapes with coordinates that are not finite and
 * keep to the picture's bounds before a pixel is written. TakeImage ends a canvas's use, as it
 * gives the pixels away.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "modeltools/render/raster.h"

namespace orvend::render {

namespace {

// Faces turned away from the light still read as surfaces.
constexpr double kAmbient = 0.25;
constexpr double kLean = 0.4;

// NaN fails the first comparison and becomes 0, which keeps the cast in ToByte within range.
double Clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(Clamp01(v) * 255.0 + 0.5); }

// Pixel range [first, last] covering [low, high] on an axis of size pixels;
// empty (first > last) when it misses the picture.
void PixelSpan(double low, double high, int size, int& first, int& last) {
    // The limits are applied in double, before the casts, because a coordinate far off the picture
    // would not fit an int. With size 100, a low of -3.2 and a high of 4.7 give pixels 0 to 4.
    const double lo = std::max(0.0, std::floor(low));
    const double hi = std::min(static_cast<double>(size - 1), std::floor(high));
    if (!(lo <= hi)) {
        first = 1;
        last = 0;
        return;
    }
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
}

}  // namespace

Canvas::Canvas(const Camera& camera) : camera_(camera) {
    // Towards the camera with a lean to the upper left of the picture, so that
    // faces at equal angles to the view still differ; the lean is at right
    // angles to the view, so a face seen head-on shows its colour as it is.
    for (int k = 0; k < 3; ++k) {
        // The weights 0.8 and 0.6 make a sideways vector of length 1, so kLean alone sets how far
        // the light leans. The sum is not normalised: its part along the view stays 1, which gives
        // a head-on face full light.
        lightDirection_[k] =
            -camera.forward[k] + kLean * (0.8 * camera.up[k] - 0.6 * camera.right[k]);
    }
    image_.width = camera.width;
    image_.height = camera.height;
    const std::size_t count =
        static_cast<std::size_t>(camera.width) * static_cast<std::size_t>(camera.height);
    image_.pixels.assign(count, kBackground);
    // Infinity lets the first face to reach a pixel pass the depth test.
    depth_.assign(count, std::numeric_limits<double>::infinity());
}

// Does no bounds check: Line tests each point and Marker clips its square before calling this.
void Canvas::Put(int x, int y, Rgb colour) {
    image_.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image_.width) +
                  static_cast<std::size_t>(x)] = colour;
}

void Canvas::Fill(const std::array<Corner, 3>& corners, const Vec3d& flatNormal, Shading shading) {
    const Vec3d& a = corners[0].screen;
    const Vec3d& b = corners[1].screen;
    const Vec3d& c = corners[2].screen;
    if (!Finite(a) || !Finite(b) || !Finite(c)) return;
    const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    // The area is twice the triangle's and signed by its winding. Dividing by it makes the weights
    // positive inside for either winding, so both sides of a face are drawn; a face seen edge-on
    // has area 0 and is dropped.
    if (!(std::fabs(area) > 0) || !std::isfinite(area)) return;

    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // Pixel x has its centre at x + 0.5, hence the shift by half. Corners from 2 to 5 give pixels
    // 1 to 4; the centre of pixel 1, at 1.5, lies outside and fails the weight test below.
    PixelSpan(std::min({a[0], b[0], c[0]}) - 0.5, std::max({a[0], b[0], c[0]}) - 0.5, image_.width,
              x0, x1);
    PixelSpan(std::min({a[1], b[1], c[1]}) - 0.5, std::max({a[1], b[1], c[1]}) - 0.5, image_.height,
              y0, y1);
    if (x0 > x1 || y0 > y1) return;

    const double flatLength = std::sqrt(Dot(flatNormal, flatNormal));
    const std::size_t width = static_cast<std::size_t>(image_.width);
    for (int y = y0; y <= y1; ++y) {
        const double py = y + 0.5;
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5;
            // Each weight belongs to the corner opposite its edge, and the three add up to 1. For
            // corners (0,0), (4,0), (0,4) the centre (1.5,1.5) gets 0.25, 0.375 and 0.375.
            const double l0 = ((c[0] - b[0]) * (py - b[1]) - (c[1] - b[1]) * (px - b[0])) / area;
            const double l1 = ((a[0] - c[0]) * (py - c[1]) - (a[1] - c[1]) * (px - c[0])) / area;
            const double l2 = ((b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])) / area;
            if (l0 < 0 || l1 < 0 || l2 < 0) continue;
            const double depth = l0 * a[2] + l1 * b[2] + l2 * c[2];
            const std::size_t at =
                static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
            // A later face also wins when it lies behind the stored depth by less than the
            // tolerance, so coplanar faces show in drawing order instead of mixing by rounding.
            if (!(depth < depth_[at] + camera_.depthTolerance)) continue;
            depth_[at] = depth;

            Vec3d normal{};
            for (int k = 0; k < 3; ++k) {
                normal[k] = l0 * corners[0].normal[k] + l1 * corners[1].normal[k] +
                            l2 * corners[2].normal[k];
            }
            double length = std::sqrt(Dot(normal, normal));
            // Corner normals that are zero or cancel out give no direction, so the face's own
            // normal steps in. If that is unusable too, the light stays 1.
            if (!(length > 1e-12) || !std::isfinite(length)) {
                normal = flatNormal;
                length = flatLength;
            }
            Vec3d colour{};
            for (int k = 0; k < 3; ++k) {
                colour[k] = l0 * corners[0].colour[k] + l1 * corners[1].colour[k] +
                            l2 * corners[2].colour[k];
            }
            Rgb pixel;
            if (shading == Shading::Unlit) {
                pixel = {ToByte(colour[0]), ToByte(colour[1]), ToByte(colour[2])};
            } else {
                double light = 1;
                if (length > 1e-12 && std::isfinite(length)) {
                    // Turned towards the camera, so both sides of a face light alike.
                    const double facing =
                        Dot(normal, camera_.forward) > 0 ? -1 / length : 1 / length;
                    light =
                        kAmbient + (1 - kAmbient) * Clamp01(Dot(normal, lightDirection_) * facing);
                }
                // Clamping before the light is applied keeps a colour above 1 from undoing the
                // shading: 2 at light 0.25 gives 0.25, not 0.5.
                pixel = {ToByte(Clamp01(colour[0]) * light), ToByte(Clamp01(colour[1]) * light),
                         ToByte(Clamp01(colour[2]) * light)};
            }
            // Keeps the exact collision colour for the collision lines.
            if (pixel == kCollisionColour) pixel.r = 254;
            image_.pixels[at] = pixel;
        }
    }
}

void Canvas::Line(const Vec3d& from, const Vec3d& to, Rgb colour) {
    if (!Finite(from) || !Finite(to)) return;
    // Liang-Barsky against the picture, so that a line far off it costs nothing.
    double t0 = 0, t1 = 1;
    const double dx = to[0] - from[0];
    const double dy = to[1] - from[1];
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {from[0], image_.width - from[0], from[1], image_.height - from[1]};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p marks where the line enters past a side, a positive one where it leaves.
        // From x = -10 to 30 on a picture 20 wide, t0 becomes 0.25 and t1 0.75.
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return;
    }
    const double sx = from[0] + t0 * dx, sy = from[1] + t0 * dy;
    const double ex = from[0] + t1 * dx, ey = from[1] + t1 * dy;
    const double steps = std::ceil(std::max(std::fabs(ex - sx), std::fabs(ey - sy)));
    const int count = static_cast<int>(steps);
    for (int i = 0; i <= count; ++i) {
        // A line clipped to a single point has count 0 and still draws one pixel, without dividing
        // by zero.
        const double t = count == 0 ? 0 : static_cast<double>(i) / count;
        const double x = std::floor(sx + (ex - sx) * t);
        const double y = std::floor(sy + (ey - sy) * t);
        // Clipping keeps points lying on the right and bottom borders, which floor to one past the
        // last pixel.
        if (x >= 0 && y >= 0 && x < image_.width && y < image_.height) {
            Put(static_cast<int>(x), static_cast<int>(y), colour);
        }
    }
}

void Canvas::Marker(const Vec3d& at, int side, Rgb colour) {
    if (!Finite(at)) return;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const double half = side * 0.5;
    // The - 1 makes the span side pixels wide: side 4 at 10.3 covers 8 to 11.
    PixelSpan(at[0] - half, at[0] + half - 1, image_.width, x0, x1);
    PixelSpan(at[1] - half, at[1] + half - 1, image_.height, y0, y1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) Put(x, y, colour);
    }
}

Image Canvas::TakeImage() { return std::move(image_); }

Vec3d PaletteColour(std::uint32_t index) {
    // Golden-ratio steps round the hue circle; moderate saturation keeps the
    // shading readable.
    const std::uint32_t turn = index * 2654435769u + 0x9E3779B9u;
    const double hue = static_cast<double>(turn >> 8) / static_cast<double>(1u << 24) * 6.0;
    const double saturation = 0.55;
    const double value = 0.92;
    const int sector = static_cast<int>(hue) % 6;
    const double f = hue - std::floor(hue);
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * f);
    const double t = value * (1 - saturation * (1 - f));
    switch (sector) {
        case 0: return {value, t, p};
        case 1: return {q, value, p};
        case 2: return {p, value, t};
        case 3: return {p, q, value};
        case 4: return {t, p, value};
        default: return {value, p, q};
    }
}

}  // namespace orvend::render
