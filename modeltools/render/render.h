// Pictures of model and map files, drawn in software: an orthographic camera
// that frames the model by itself, a depth buffer, shading from the files' own
// attribute normals and colours, colour modes that show how the exporter
// batched the faces, the collision faces of ROB files as a red wireframe on
// top, and for MAP files the objects' models in place with the rooms' boxes,
// the portals and the lights marked. Same model and options, same pixels: one thread, no clock, and
// only IEEE arithmetic (no library maths) on the way to a pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modeltools/model_file.h"

namespace orvend::render {

// Where the camera looks from. The file's axes are taken as they are with Y
// up (the exporter's default axes): front looks along +Z, top down along -Y
// with +Z up the picture, iso from above the front right corner.
enum class View { Front, Back, Left, Right, Top, Bottom, Iso };

// What decides a face's colour. Vertex: the exported attribute colours.
// Material: the diffuse colour of the face's material. In both, faces
// without a material are mid-grey. Batch, Voxel, FaceSet: one colour per render batch, per voxel
// of the exporter's grid, per face set (ROB only). Normal: the attribute
// normal as a colour, unshaded.
enum class ColorMode { Vertex, Material, Batch, Voxel, FaceSet, Normal };

std::optional<View> ParseView(const std::string& name);
std::optional<ColorMode> ParseColorMode(const std::string& name);
// "WxH" with both sides from 1 to kMaxImageSide and at most kMaxImagePixels.
bool ParseImageSize(const std::string& text, int& width, int& height);

constexpr int kMaxImageSide = 8192;
constexpr std::int64_t kMaxImagePixels = std::int64_t{4096} * 4096;

struct RenderOptions {
    View view = View::Iso;
    int width = 800;
    int height = 600;
    ColorMode color = ColorMode::Vertex;
    // Edge of the voxels the Voxel mode rebuilds; the exporter's default.
    float voxelSize = 1000.0f;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

constexpr Rgb kBackground{46, 52, 64};
// Surfaces never take this exact colour (a red surface pixel becomes
// 254, 0, 0), so the collision overlay can be told apart in any picture.
constexpr Rgb kCollisionColour{255, 0, 0};
// Marks of MAP files, drawn over the geometry: room boxes as wireframes,
// portals outlined, lights as squares of their colour in a white frame.
constexpr Rgb kRoomBoxColour{255, 204, 0};
constexpr Rgb kPortalColour{0, 224, 255};
constexpr Rgb kLightFrameColour{255, 255, 255};
constexpr int kLightMarkerSide = 11;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // rows top to bottom

    Rgb At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Draws model, which holds what ReadModelFile gives. Options must be in range
// (a size ParseImageSize accepts). FaceSet colours need face sets (ROB or MAP);
// on a QOB model RenderModel returns false with the reason in error.
bool RenderModel(const ModelFile& model, const RenderOptions& options, Image& image,
                 std::string& error);

// The image as PNG bytes, 8-bit RGB, with no time stamp or other varying
// chunk. False with the reason when the encoder fails.
bool EncodePng(const Image& image, std::string& png, std::string& error);

}  // namespace orvend::render
