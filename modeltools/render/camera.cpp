#include <algorithm>
#include <cmath>
#include <limits>

#include "modeltools/render/raster.h"

namespace orvend::render {

namespace {

Vec3d Normalized(const Vec3d& v) {
    const double length = std::sqrt(Dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

// Leaves room around the model so that its outline stays clear of the edge.
constexpr double kFill = 0.9;

}  // namespace

bool Finite(const Vec3d& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

Camera ViewCamera(View view, int width, int height) {
    Vec3d forward{0, 0, 1};
    Vec3d up{0, 1, 0};
    switch (view) {
        case View::Front: forward = {0, 0, 1}; break;
        case View::Back: forward = {0, 0, -1}; break;
        case View::Left: forward = {1, 0, 0}; break;
        case View::Right: forward = {-1, 0, 0}; break;
        case View::Top:
            forward = {0, -1, 0};
            up = {0, 0, 1};
            break;
        case View::Bottom:
            forward = {0, 1, 0};
            up = {0, 0, -1};
            break;
        case View::Iso: forward = Normalized({-1, -1, 1}); break;
    }
    Camera camera;
    camera.forward = forward;
    // Left-handed, as the exporter's default axes: with +Z ahead and +Y up,
    // +X is to the right.
    camera.right = Normalized(Cross(up, forward));
    camera.up = Cross(forward, camera.right);
    camera.width = width;
    camera.height = height;
    return camera;
}

void Framer::Add(const Vec3d& p) {
    if (!Finite(p)) return;
    const double x = Dot(p, camera_.right);
    const double y = Dot(p, camera_.up);
    const double z = Dot(p, camera_.forward);
    if (!any_) {
        minX_ = maxX_ = x;
        minY_ = maxY_ = y;
        minZ_ = maxZ_ = z;
        any_ = true;
        return;
    }
    minX_ = std::min(minX_, x);
    maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y);
    maxY_ = std::max(maxY_, y);
    minZ_ = std::min(minZ_, z);
    maxZ_ = std::max(maxZ_, z);
}

Camera Framer::Frame() const {
    Camera camera = camera_;
    if (!any_) return camera;
    camera.centreX = minX_ * 0.5 + maxX_ * 0.5;
    camera.centreY = minY_ * 0.5 + maxY_ * 0.5;
    const double extentX = maxX_ - minX_;
    const double extentY = maxY_ - minY_;
    const double scaleX = extentX > 0 ? kFill * camera.width / extentX : 0;
    const double scaleY = extentY > 0 ? kFill * camera.height / extentY : 0;
    double scale = scaleX > 0 && scaleY > 0 ? std::min(scaleX, scaleY) : std::max(scaleX, scaleY);
    if (scale == 0) scale = 1;  // a single point
    // Extents too small for a double's range still fit on the picture.
    if (!std::isfinite(scale)) scale = std::numeric_limits<double>::max() / 4;
    camera.scale = scale;
    // Above what float positions put between coplanar faces (a few ulps of
    // the largest coordinate), far below any thickness worth showing.
    const double reach = std::max({std::fabs(minZ_), std::fabs(maxZ_), extentX, extentY});
    camera.depthTolerance = reach * 1e-6;
    return camera;
}

}  // namespace orvend::render
