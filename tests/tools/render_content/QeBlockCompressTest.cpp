// BC1 and BC3 blocks of our own encoder decode back to what was encoded: exactly where the colours
// fit the 5:6:5 grid and the block holds at most two colours, closely for gradients.
#include "QeBlockCompress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// A 4x4 block from a texel function (x, y) -> RGBA.
struct Block {
    uint8_t rgba[64];
    explicit Block(const std::function<uint32_t(int, int)>& texel)
    {
        for (int i = 0; i < 16; ++i) {
            const uint32_t c = texel(i % 4, i / 4);
            for (int k = 0; k < 4; ++k)
                rgba[4 * i + k] = uint8_t(c >> (24 - 8 * k));
        }
    }
};

int worst(const uint8_t* a, const uint8_t* b, bool alpha)
{
    int most = 0;
    for (int i = 0; i < 64; ++i)
        if (alpha || i % 4 != 3)
            most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

struct Case {
    const char* what;
    std::function<uint32_t(int, int)> texel;
    int colourTolerance; // per channel, after a BC1 or BC3 round trip
    int alphaTolerance;  // BC3 only
};

const Case cases[] = {
    {"solid black", [](int, int) { return 0x000000FFu; }, 0, 0},
    {"solid white", [](int, int) { return 0xFFFFFFFFu; }, 0, 0},
    {"solid red on the grid", [](int, int) { return 0xFF0000FFu; }, 0, 0},
    {"red and white halves", [](int x, int) { return x < 2 ? 0xFF0000FFu : 0xFFFFFFFFu; }, 0, 0},
    {"blue and green, opposed channels", [](int, int y) { return y < 2 ? 0x0000FFFFu : 0x00FF00FFu; }, 0, 0},
    {"grey ramp", [](int x, int y) { const uint32_t v = uint32_t(17 * (x + 4 * y)); return v << 24 | v << 16 | v << 8 | 0xFF; }, 48, 0},
    {"alpha in two steps", [](int x, int) { return x < 2 ? 0x20408000u : 0x204080FFu; }, 8, 0},
    {"alpha ramp", [](int x, int y) { return 0x80808000u | uint32_t(17 * (x + 4 * y)); }, 8, 19},
};

} // namespace

TEST(QeBlockCompress, BlocksDecodeToWhatWasEncoded)
{
    for (const Case& c : cases) {
        const Block in(c.texel);
        uint8_t bc1[8], bc3[16], out[64];
        qetool::encodeBc1Block(in.rgba, bc1);
        qetool::decodeBc1Block(bc1, out);
        EXPECT_LE(worst(in.rgba, out, false), c.colourTolerance) << c.what << " (BC1)";
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out[4 * i + 3], 255) << c.what << ": BC1 stays in four-colour mode";
        qetool::encodeBc3Block(in.rgba, bc3);
        qetool::decodeBc3Block(bc3, out);
        EXPECT_LE(worst(in.rgba, out, false), c.colourTolerance) << c.what << " (BC3)";
        int alpha = 0;
        for (int i = 3; i < 64; i += 4)
            alpha = std::max(alpha, std::abs(in.rgba[i] - out[i]));
        EXPECT_LE(alpha, c.alphaTolerance) << c.what << " (BC3 alpha)";
        uint8_t again[16];
        qetool::encodeBc3Block(in.rgba, again);
        EXPECT_EQ(memcmp(bc3, again, 16), 0) << c.what << ": same input, same bytes";
    }
}

TEST(QeBlockCompress, SolidRedIsTheBlockDevicesRead)
{
    // The block the device tests sample as pure red: endpoint 0xF800, every index 0.
    const Block red([](int, int) { return 0xFF0000FFu; });
    uint8_t bc1[8];
    qetool::encodeBc1Block(red.rgba, bc1);
    const uint8_t expected[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(bc1, expected, 8), 0);
}
