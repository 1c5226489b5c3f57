// PNG in and out through libpng's simplified interface, and pixel comparisons.
#include "support/QeFrameCheck.h"

#include "support/QeTestSupport.h"

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>

namespace qetest {

// Moves test frames to and from PNG files and compares them, with pixels held as packed four-byte
// BGRA. matchesReference loads a reference, counts the pixels that differ and saves the actual
// frame only when too many do, so that it can be looked at. hasColour checks one pixel without a
// file. Outcomes go back to the caller as a bool or an assertion result.
std::string framePath(const std::string& name)
{
    // The initialiser runs on the first call only, so the folder is created once per process; a
    // folder that already exists is fine.
    static const std::string folder = [] {
        const std::string path = binaryDir() + "/test_frames";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder + "/" + name;
}

bool writePng(const std::string& path, const Frame& frame)
{
    png_image image;
    // libpng needs the control structure zeroed, with the version set, before its first use.
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = frame.width;
    image.height = frame.height;
    image.format = PNG_FORMAT_BGRA;
    // A row stride of 0 tells libpng that rows are packed without padding, so `bgra` must hold
    // width * height * 4 bytes.
    return png_image_write_to_file(&image, path.c_str(), 0, frame.bgra.data(), 0, nullptr) != 0;
}

bool readPng(const std::string& path, Frame* frame)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return false;
    // Set after the header is read, because that step fills in the file's own format. Choosing
    // BGRA here makes libpng convert, and PNG_IMAGE_SIZE depends on it: a 160 x 90 image needs
    // 57600 bytes.
    image.format = PNG_FORMAT_BGRA;
    frame->width = image.width;
    frame->height = image.height;
    frame->bgra.assign(PNG_IMAGE_SIZE(image), 0);
    // By now the frame has its new size, so after a failure here its contents must not be used.
    if (png_image_finish_read(&image, nullptr, frame->bgra.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    return true;
}

uint32_t countDifferingPixels(const Frame& a, const Frame& b, uint8_t tolerance)
{
    // Frames of different size count as wholly different, by the larger area: 160 x 90 against 80
    // x 45 gives 14400. This also keeps the loop below within both buffers.
    if (a.width != b.width || a.height != b.height)
        return a.width * a.height > b.width * b.height ? a.width * a.height : b.width * b.height;
    uint32_t differing = 0;
    for (size_t p = 0; p < size_t(a.width) * a.height; ++p) {
        for (size_t c = 0; c < 4; ++c) {
            // The tolerance is inclusive and applies to each channel, alpha too: with 2, values
            // 100 and 102 match while 100 and 103 do not. The break counts a pixel once however
            // many channels are off.
            if (std::abs(int(a.bgra[p * 4 + c]) - int(b.bgra[p * 4 + c])) > tolerance) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}

::testing::AssertionResult matchesReference(const Frame& frame, const std::string& referencePng, uint8_t tolerance,
                                            uint32_t maxDiffering, const std::string& actualPng)
{
    Frame reference;
    if (!readPng(referencePng, &reference))
        return ::testing::AssertionFailure() << "cannot read reference " << referencePng;
    const uint32_t differing = countDifferingPixels(frame, reference, tolerance);
    if (differing <= maxDiffering)
        return ::testing::AssertionSuccess();
    writePng(actualPng, frame);
    return ::testing::AssertionFailure() << differing << " pixels differ from " << referencePng << " (at most "
                                         << maxDiffering << " may); the frame is in " << actualPng;
}

::testing::AssertionResult hasColour(const Frame& frame, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                                     uint8_t tolerance)
{
    if (x >= frame.width || y >= frame.height)
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is outside the frame";
    const uint8_t* p = frame.pixel(x, y);
    // The wanted values are put in the frame's byte order, blue first, so that one index serves
    // both arrays.
    const int want[4] = {b, g, r, a};
    for (int c = 0; c < 4; ++c) {
        if (std::abs(int(p[c]) - want[c]) > tolerance)
            return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is r" << int(p[2]) << " g" << int(p[1]) << " b"
                                                 << int(p[0]) << " a" << int(p[3]) << ", not r" << int(r) << " g" << int(g)
                                                 << " b" << int(b) << " a" << int(a);
    }
    return ::testing::AssertionSuccess();
}

} // namespace qetest
