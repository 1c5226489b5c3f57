// TGA images: the three pixel depths, the descriptor's mirror and flip bits, one mip texel by the
// weighted 6 x 6 sum, and a table of malformed headers.
#include "renderer/device/blitter/QeTgaTexture.h"

#include "base/core/streams/QeMemoryStream.h"
#include "renderer/device/blitter/QeBlitShaders.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

namespace {

// Builds a TGA file in memory: an 18-byte header, then idLength filler bytes, then the pixel bytes
// as given. Width and height go in low byte first, as the format stores them. Nothing checks that
// the pixels match the claimed size or depth, which lets the malformed cases lie about either.
std::vector<uint8_t> tga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor,
                         const std::vector<uint8_t>& pixels, uint8_t idLength = 0)
{
    std::vector<uint8_t> out = {idLength, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8),
                                uint8_t(height), uint8_t(height >> 8), bits, descriptor};
    // The identification field sits between the header and the pixels. Its length is the header's
    // first byte, so the two must agree.
    out.insert(out.end(), idLength, 'i');
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Owns the pool and the one image a test reads into. A test that reads again after a success must
// first free image.texels and set it to null, otherwise the older block is lost and the live count
// in TearDown is not zero.
struct TgaFixture : testing::Test {
    qetest::QeTestPool pool;
    QeTgaImage image = {};
    QEerrno read(const std::vector<uint8_t>& bytes)
    {
        QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
        return qeReadTgaImage(stream, pool, &image);
    }
    void TearDown() override
    {
        // A test may end with an image still held, or with null after freeing it itself or after a
        // refused read.
        if (image.texels != nullptr)
            pool.deallocate(image.texels);
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    // Packs the four bytes of a texel with the first byte lowest, so stored blue, green, red,
    // alpha reads as 0xAARRGGBB. It has no bounds check and needs a successful read first.
    uint32_t texel(uint32_t x, uint32_t y) const
    {
        const uint8_t* t = image.texels + (y * image.width + x) * 4;
        return uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
    }
};

} // namespace

TEST_F(TgaFixture, DepthsWidenToBlueGreenRedAlpha)
{
    struct Case {
        uint8_t bits;
        std::vector<uint8_t> pixel;
        uint32_t expected; // blue in the lowest byte
    };
    // The 16-bit pixels are low byte first: {0x1F, 0x7C} is 0x7C1F, five bits per channel. A full
    // 31 must widen to 255, where a plain shift by three would stop at 248. Their top bit is clear
    // in all three cases, yet alpha is expected to be 255.
    const Case cases[] = {
        {32, {0x10, 0x20, 0x30, 0x40}, 0x40302010u},
        {24, {0x10, 0x20, 0x30}, 0xFF302010u},
        {16, {0x1F, 0x7C}, 0xFFFF00FFu}, // red 31, green 0, blue 31
        {16, {0xE0, 0x03}, 0xFF00FF00u}, // green 31
        {16, {0x01, 0x00}, 0xFF000008u}, // blue 1 widens to 8
    };
    for (const Case& c : cases) {
        ASSERT_EQ(read(tga(2, 1, 1, c.bits, 0x20, c.pixel)), QE_OK) << int(c.bits);
        EXPECT_EQ(texel(0, 0), c.expected) << int(c.bits);
        pool.deallocate(image.texels);
        image.texels = nullptr;
    }
}

// Bit 0x20 says the first stored row is the top one, and bit 0x10 says each row is stored right to
// left. With 0x00 the stored rows A B / C D come out as C D / A B, so the corners read 3, 4, 1.
// With 0x10 both changes apply and they read 4, 3, 2.
TEST_F(TgaFixture, DescriptorMirrorsAndFlips)
{
    // 2 x 2, stored rows: A B / C D (8-bit grey in blue only).
    const std::vector<uint8_t> pixels = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    struct Case {
        uint8_t descriptor;
        uint8_t topLeft, topRight, bottomLeft;
    };
    const Case cases[] = {{0x20, 1, 2, 3}, {0x00, 3, 4, 1}, {0x30, 2, 1, 4}, {0x10, 4, 3, 2}};
    for (const Case& c : cases) {
        ASSERT_EQ(read(tga(2, 2, 2, 24, c.descriptor, pixels)), QE_OK);
        EXPECT_EQ(texel(0, 0) & 0xFF, c.topLeft) << int(c.descriptor);
        EXPECT_EQ(texel(1, 0) & 0xFF, c.topRight) << int(c.descriptor);
        EXPECT_EQ(texel(0, 1) & 0xFF, c.bottomLeft) << int(c.descriptor);
        pool.deallocate(image.texels);
        image.texels = nullptr;
    }
}

TEST_F(TgaFixture, MipTexelIsTheWeightedSumOverEightyTwo)
{
    // 8 x 4: texel (x, y) has blue x * 20 + y * 3, so clamping at the edges shows in the sums.
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            pixels.insert(pixels.end(), {uint8_t(x * 20 + y * 3), 0, 0, 255});
    ASSERT_EQ(read(tga(2, 8, 4, 32, 0x20, pixels)), QE_OK);
    uint32_t levels = 0;
    // The chain is 32 + 8 + 2 + 1 = 43 texels of 4 bytes, 172 bytes in all, with level 0 included
    // at the front.
    const uint64_t bytes = qeTgaMipChainBytes(8, 4, &levels);
    EXPECT_EQ(levels, 4u); // 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(bytes, uint64_t(32 + 8 + 2 + 1) * 4);
    std::vector<uint8_t> chain(bytes);
    qeTgaBuildMipChain(image, chain.data());
    // The weights add up to 82. The fifth row is 1 2 2 2 2 1 and differs from the second, so the
    // table is not symmetric from top to bottom and must not be evened out.
    static const uint8_t w[6][6] = {{0, 1, 1, 1, 1, 0}, {1, 2, 3, 3, 2, 1}, {1, 3, 9, 9, 3, 1},
                                    {1, 3, 9, 9, 3, 1}, {1, 2, 2, 2, 2, 1}, {0, 1, 1, 1, 1, 0}};
    // Level 1 texel (3, 1): columns 4..9 clamp to 4..7, rows 0..5 clamp to 0..3.
    uint32_t sum = 0;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
            // Level 1 texel (3, 1) covers source columns 6 and 7 and rows 2 and 3. The window
            // starts two texels before that block, at column 4 and row 0, and is clamped on the
            // right and at the bottom.
            const int x = 4 + c > 7 ? 7 : 4 + c;
            const int y = r > 3 ? 3 : r;
            sum += w[r][c] * uint32_t(x * 20 + y * 3);
        }
    // Level 1 begins after the 32 texels of level 0, so this is byte 128 + 28 = 156. The sum is
    // 10812, and 10812 / 82 is 131 with the fraction dropped; rounding would give 132.
    EXPECT_EQ(chain[32 * 4 + (1 * 4 + 3) * 4], sum / 82);
    EXPECT_EQ(chain[32 * 4 + (1 * 4 + 3) * 4 + 3], 255);
}

TEST_F(TgaFixture, MalformedImagesGiveNoImage)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        QEerrno expected;
    };
    const std::vector<uint8_t> one = {1, 2, 3, 4};
    std::vector<uint8_t> shortHeader = tga(2, 1, 1, 32, 0, one);
    // Ten bytes end the data before the width and height fields at offsets 12 to 15.
    shortHeader.resize(10);
    const Case cases[] = {
        {"header cut short", shortHeader, QE_EINVAL},
        {"image type 3", tga(3, 1, 1, 32, 0, one), QE_EFTYPE},
        {"run-length type 10", tga(10, 1, 1, 32, 0, one), QE_EFTYPE},
        {"zero width", tga(2, 0, 1, 32, 0, one), QE_EINVAL},
        {"side too large", tga(2, 20000, 1, 32, 0, one), QE_EINVAL},
        {"8-bit depth", tga(2, 1, 1, 8, 0, one), QE_EINVAL},
        {"pixels cut short", tga(2, 2, 1, 32, 0, one), QE_EINVAL},
        {"huge claim, little data", tga(2, 16384, 16384, 32, 0, one), QE_EINVAL},
        {"identification past the end", tga(2, 1, 1, 32, 0, {}, 0), QE_EINVAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.bytes), c.expected) << c.what;
        // The pointer starts as null and no case here succeeds, so a refused read must neither set
        // it nor keep a block from the pool.
        EXPECT_EQ(image.texels, nullptr) << c.what;
        EXPECT_EQ(pool.getLiveCount(), 0) << c.what;
    }
    // Were the three filler bytes taken for pixel data, the texel would read 0x01696969.
    std::vector<uint8_t> withId = tga(2, 1, 1, 32, 0, one, 3);
    EXPECT_EQ(read(withId), QE_OK) << "the identification field is skipped";
    EXPECT_EQ(texel(0, 0), 0x04030201u);
}

TEST_F(TgaFixture, TheBlitFontReadsAsItsOwnImage)
{
    // 65554 is the 18-byte header plus 128 x 128 texels of 4 bytes.
    ASSERT_EQ(read(std::vector<uint8_t>(qeBlitFontTga, qeBlitFontTga + 65554)), QE_OK);
    EXPECT_EQ(image.width, 128u);
    EXPECT_EQ(image.height, 128u);
    // 'A' is glyph 34: column 2, row 2 of 8 x 16 cells; its top row ".###." starts at (17, 37).
    EXPECT_EQ(texel(2 * 8 + 1, 2 * 16 + 5), 0u);
    EXPECT_EQ(texel(2 * 8 + 2, 2 * 16 + 5), 0xFFFFFFFFu);
    // The metrics are read byte by byte because they are big-endian. 0x41 is the top byte of the
    // float 16.0 (0x41800000), and the two-byte glyph entry for 'A', code 65, is at 22 + 65 * 2 =
    // 152.
    const uint8_t* m = qeBlitFontMetrics;
    EXPECT_EQ(m[3], 5) << "version 5, big-endian";
    EXPECT_EQ(m[4], 0x41) << "cell height 16.0";
    EXPECT_EQ(m[20] << 8 | m[21], 127) << "character count";
    EXPECT_EQ(m[22 + 65 * 2] << 8 | m[23 + 65 * 2], 34) << "'A' maps to glyph 34";
    EXPECT_EQ(m[281], 97) << "glyph count";
}
