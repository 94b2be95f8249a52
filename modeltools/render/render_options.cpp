/*
 * Turns option text into the view, colour mode and picture size that RenderOptions holds. The
 * three parsers share no state and match case exactly; text they don't accept gives an empty
 * optional or false, never a default.
 */
#include <charconv>

#include "modeltools/render/render.h"

namespace orvend::render {

std::optional<View> ParseView(const std::string& name) {
    if (name == "front") return View::Front;
    if (name == "back") return View::Back;
    if (name == "left") return View::Left;
    if (name == "right") return View::Right;
    if (name == "top") return View::Top;
    if (name == "bottom") return View::Bottom;
    if (name == "iso") return View::Iso;
    return std::nullopt;
}

std::optional<ColorMode> ParseColorMode(const std::string& name) {
    if (name == "vertex") return ColorMode::Vertex;
    if (name == "material") return ColorMode::Material;
    if (name == "batch") return ColorMode::Batch;
    if (name == "voxel") return ColorMode::Voxel;
    if (name == "faceset") return ColorMode::FaceSet;
    if (name == "normal") return ColorMode::Normal;
    return std::nullopt;
}

// Splits at the first x and writes width and height only after every check has passed, so a failed
// parse leaves the caller's values alone.
bool ParseImageSize(const std::string& text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    int w = 0;
    int h = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto first = std::from_chars(begin, begin + x, w);
    if (first.ec != std::errc() || first.ptr != begin + x) return false;
    auto second = std::from_chars(begin + x + 1, end, h);
    // The number must reach the end of the text: "8x8x8" stops at the second x and fails.
    if (second.ec != std::errc() || second.ptr != end) return false;
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) return false;
    // 8192x2048 is exactly 16777216 pixels and passes; 8192x2049 keeps within the side limit but
    // fails here.
    if (std::int64_t{w} * h > kMaxImagePixels) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace orvend::render
