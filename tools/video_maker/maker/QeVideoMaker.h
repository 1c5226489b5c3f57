// Test videos of our own: generated pictures (a test pattern with a moving bar, or flat mid-grey)
// encoded as Ogg Theora, with tone tracks encoded as Vorbis, one logical stream each. Used by the
// video_maker tool at build time and by the video tests, bench and fuzz seeds in memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

enum class QeVideoPicture {
    Pattern, // quadrants red, green, blue and white, a grey bar moving across the middle
    Grey,    // Y = Cb = Cr = 128 everywhere
};

struct QeVideoMakeArgs {
    QeVideoPicture picture = QeVideoPicture::Pattern;
    uint32_t width = 64, height = 48; // the picture; the coded frame is rounded up to 16
    uint32_t frames = 30;
    uint32_t fps = 30;
    uint32_t tracks = 1;   // mono tone tracks, 330 Hz, then 110 Hz higher each
    uint32_t quality = 48; // Theora quality 0-63
    uint32_t pictureOffset = 0; // even; the picture's left and top edge inside the coded frame
};

// The quadrant colours of the pattern, 0xRRGGBB: top-left, top-right, bottom-left, bottom-right.
extern const uint32_t kQeVideoPatternCorners[4];

// The encoded file; false with `error` set when an encoder refuses.
bool qeVideoMake(const QeVideoMakeArgs& args, std::vector<uint8_t>* out, std::string* error);

} // namespace qetool
