// PNG pictures for textures, through libpng's simplified reader (any PNG becomes RGBA bytes).
#include "QeRenderContent.h"

#include <png.h>

namespace qetool {

bool decodePng(const std::vector<uint8_t>& bytes, uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba,
               std::string* error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        *error = bytes.empty() ? "empty file" : image.message;
        png_image_free(&image);
        return false;
    }
    // Checked before the texels are allocated: the header's size is the file's word.
    if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
        *error = "a picture is 1 to 8192 texels a side";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    rgba->assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) {
        *error = image.message;
        png_image_free(&image);
        return false;
    }
    *width = image.width;
    *height = image.height;
    return true;
}

} // namespace qetool
