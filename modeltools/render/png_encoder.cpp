#include <png.h>

#include "modeltools/render/render.h"

namespace orvend::render {

// The simplified writer: no setjmp to cross, and it writes only the image
// chunks, so the same pixels give the same bytes.
bool EncodePng(const Image& image, std::string& png, std::string& error) {
    static_assert(sizeof(Rgb) == 3, "pixels are packed RGB");
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = static_cast<png_uint_32>(image.width);
    description.height = static_cast<png_uint_32>(image.height);
    description.format = PNG_FORMAT_RGB;
    const png_int_32 stride = static_cast<png_int_32>(image.width) * 3;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&description, nullptr, &size, 0, image.pixels.data(), stride,
                                   nullptr)) {
        error = std::string("PNG encoder: ") + description.message;
        png_image_free(&description);
        return false;
    }
    png.assign(size, '\0');
    if (!png_image_write_to_memory(&description, png.data(), &size, 0, image.pixels.data(), stride,
                                   nullptr)) {
        error = std::string("PNG encoder: ") + description.message;
        png_image_free(&description);
        return false;
    }
    png.resize(size);
    return true;
}

}  // namespace orvend::render
