// `orvend render FILE OUTPUT.png`: a model or map file drawn in software.
#include "commands.h"
#include "modeltools/render/render.h"

namespace orvend {

namespace {

// Works in two stages, model to image and image to PNG bytes, and stops at the first that fails. A
// false return means the failure has already been reported, so the caller need not word it again;
// png is not touched unless the drawing succeeded.
bool DrawPng(const CommandLine& line, const ModelFile& model, std::string& png) {
    render::Image image;
    std::string error;
    // Drawing errors are laid to the input and encoding errors to the output: for "render a.qob
    // b.png" the first begin "a.qob: " and the second "b.png: ".
    if (!render::RenderModel(model, line.render, image, error)) {
        ReportFailure(line.operands[0] + ": " + error);
        return false;
    }
    if (!render::EncodePng(image, png, error)) {
        ReportFailure(line.operands[1] + ": " + error);
        return false;
    }
    return true;
}

// ConvertModelFile supplies the model and takes the PNG bytes back through the callback, and its
// result is the exit code. The lambda holds line by reference, so it must not be kept beyond this
// call.
int RunRenderCommand(const CommandLine& line) {
    return ConvertModelFile(line, "render", [&](const ModelFile& model, std::string& png) {
        return DrawPng(line, model, png);
    });
}

}  // namespace

// DrawPng indexes operands 0 and 1 without a check, so the operand counts here must stay at two.
// The defaults in the usage text are only words: editing them changes no behaviour.
const CommandEntry kRenderCommand = {
    "render",
    Command::Render,
    kRenderOptions,
    2,
    2,
    "expected FILE and OUTPUT",
    "Usage: orvend render FILE OUTPUT.png [--view V] [--size WxH] [--color C]\n"
    "                    [--voxel-size S]\n\n"
    "Draws a QOB, ROB or MAP file into a PNG picture. The camera frames the model\n"
    "by itself; the file's axes are taken with Y up. Collision faces are drawn as\n"
    "a red wireframe on top; in a MAP file the objects' models stand in their\n"
    "places, room boxes are outlined in yellow, portals in cyan, and lights are\n"
    "squares of their colour in a white frame.\n\n"
    "  --view V        front, back, left, right, top, bottom or iso (default iso)\n"
    "  --size WxH      picture size in pixels (default 800x600)\n"
    "  --color C       what colours a face (default vertex):\n"
    "                    vertex    the exported attribute colours\n"
    "                    material  the diffuse colour of its material\n"
    "                              (in both, faces without one are mid-grey)\n"
    "                    batch     one colour per render batch\n"
    "                    voxel     one colour per voxel of the exporter's grid\n"
    "                    faceset   one colour per face set (ROB, MAP files)\n"
    "                    normal    the attribute normal, unshaded\n"
    "  --voxel-size S  the voxel size the file was exported with, for --color\n"
    "                  voxel (default 1000, the exporter's default)\n\n"
    "OUTPUT is replaced only by a complete file. Exits 1 when FILE is not a valid\n"
    "model file.\n",
    RunRenderCommand,
};

}  // namespace orvend
