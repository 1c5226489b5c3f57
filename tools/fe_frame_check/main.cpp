// fe_frame_check: checks the full loop's captures (data/ui/nav/full_loop.nav) as `make frontend`
// writes them: every frame 1280x720, each unlike the one before it (more than kLeastChanged
// pixels differ), and the results' first row drawn (its box, as the results layout places it,
// holds more than kLeastRowPixels pixels off the screens' blue background).
//
// Usage: fe_frame_check <folder> <capture>...   (captures by name, in order; "results" gets the row check)
#include "QeRenderContent.h"
#include "QeToolFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr uint32_t kLeastChanged = 2000;
constexpr uint32_t kLeastRowPixels = 200;
constexpr uint8_t kBackground[3] = {0x75, 0x4D, 0x32}; // red, green, blue
// Row 0's band: x -6.2 to 6.2, y 2.3 to 2.75 layout units, 86.1 pixels a unit about the centre.
constexpr uint32_t kRowLeft = 110, kRowTop = 124, kRowRight = 1170, kRowBottom = 158;

bool farFrom(const uint8_t* texel, const uint8_t* colour, int by)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(texel[c]) - int(colour[c])) > by)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: fe_frame_check <folder> <capture>...\n");
        return 2;
    }
    std::vector<uint8_t> previous;
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string path = std::string(argv[1]) + "/" + argv[i] + ".png";
        std::vector<uint8_t> bytes, rgba;
        uint32_t width = 0, height = 0;
        std::string error;
        if (!qetool::readFile(path.c_str(), &bytes) || !qetool::decodePng(bytes, &width, &height, &rgba, &error)) {
            fprintf(stderr, "fe_frame_check: %s: cannot read (%s)\n", path.c_str(), error.c_str());
            ++failures;
            previous.clear();
            continue;
        }
        if (width != kWidth || height != kHeight) {
            fprintf(stderr, "fe_frame_check: %s is %ux%u, not %ux%u\n", path.c_str(), width, height, kWidth, kHeight);
            ++failures;
        }
        if (!previous.empty() && previous.size() == rgba.size()) {
            uint32_t changed = 0;
            for (size_t t = 0; t < rgba.size(); t += 4)
                changed += farFrom(&rgba[t], &previous[t], 8) ? 1 : 0;
            if (changed <= kLeastChanged) {
                fprintf(stderr, "fe_frame_check: %s: only %u pixels differ from the frame before\n", path.c_str(), changed);
                ++failures;
            }
        }
        if (std::strcmp(argv[i], "results") == 0 && width == kWidth && height == kHeight) {
            uint32_t drawn = 0;
            for (uint32_t y = kRowTop; y < kRowBottom; ++y)
                for (uint32_t x = kRowLeft; x < kRowRight; ++x)
                    drawn += farFrom(&rgba[(size_t(y) * width + x) * 4], kBackground, 24) ? 1 : 0;
            if (drawn <= kLeastRowPixels) {
                fprintf(stderr, "fe_frame_check: %s: the first row's box is background (%u pixels drawn)\n", path.c_str(), drawn);
                ++failures;
            }
        }
        printf("fe_frame_check: %s ok\n", path.c_str());
        previous = rgba;
    }
    return failures == 0 ? 0 : 1;
}
