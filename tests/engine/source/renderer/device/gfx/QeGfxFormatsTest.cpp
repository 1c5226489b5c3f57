// Format code tables, texture size arithmetic and the initial-data layout (with its malformed cases).
#include "renderer/device/gfx/QeGfxFormats.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;

// Covers the rules behind qeGfxTextureByteSize: a chain stops at 1x1 even if more levels are asked
// for, a mip count of 0 means the full chain, and block formats never go below one block per
// level. For the 256x256 BC1 chain that is 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8 =
// 43704 bytes.
TEST(QeGfxFormats, ByteSizesWalkTheMipChain)
{
    struct Case {
        const char* what;
        QeGfxFormat format;
        uint32_t w, h, d, mips;
        bool cube;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"BC1 2x2, 3 mips asked: the chain ends at 1x1 after two blocks", QE_GFX_FORMAT_BC1_UNORM, 2, 2, 1, 3, false, 16},
        {"BC1 256x256 full chain: nine levels", QE_GFX_FORMAT_BC1_UNORM, 256, 256, 1, 0, false, 43704},
        {"BGRA 4x4 two levels", QE_GFX_FORMAT_B8G8R8A8_UNORM, 4, 4, 1, 2, false, 64 + 16},
        {"cube counts six faces at every level", QE_GFX_FORMAT_B8G8R8A8_UNORM, 4, 4, 1, 0, true, (64 + 16 + 4) * 6},
        {"3D full chain halves depth too", QE_GFX_FORMAT_R8_UNORM, 4, 4, 4, 0, false, 64 + 8 + 1},
        {"unknown format counts nothing", QE_GFX_FORMAT_R16_FLOAT, 4, 4, 1, 1, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qeGfxTextureByteSize(c.format, c.w, c.h, c.d, c.mips, c.cube), c.bytes) << c.what;
}

// The walk ends only when every dimension has reached 1, so the largest one sets the length and
// the smaller ones stay clamped at 1 meanwhile.
TEST(QeGfxFormats, MipCountZeroWalksToOnePixel)
{
    EXPECT_EQ(qeGfxMipLevels(256, 256, 1, 0), 9u);
    EXPECT_EQ(qeGfxMipLevels(8, 2, 1, 0), 4u);     // 8x2, 4x1, 2x1, 1x1
    // Depth is the longest side here: 4x2x8, 2x1x4, 1x1x2, 1x1x1.
    EXPECT_EQ(qeGfxMipLevels(4, 2, 8, 0), 4u);     // down to 1x1x1
    EXPECT_EQ(qeGfxMipLevels(256, 256, 1, 3), 3u); // the request stops the walk
    EXPECT_EQ(qeGfxMipLevels(2, 2, 1, 5), 2u);     // or the 1x1 level does
}

// Samples the code tables in both directions. Unlisted codes are not treated alike: the texture
// table answers UNKNOWN, while the vertex element table falls back to a four-float format, so
// callers cannot use one test for both.
TEST(QeGfxFormats, CodeTables)
{
    EXPECT_EQ(qeGfxTextureFormat(0x1009), QE_GFX_FORMAT_BC1_UNORM);
    EXPECT_EQ(qeGfxTextureFormat(0x1002), QE_GFX_FORMAT_UNKNOWN);
    EXPECT_EQ(qeGfxRenderTargetFormat(0x40002005), QE_GFX_FORMAT_R32G32_FLOAT);
    EXPECT_EQ(convertRenderTargetFormatToGfx(QE_GFX_FORMAT_R8G8B8A8_UNORM_SRGB), 0x2003u);
    EXPECT_EQ(convertRenderTargetFormatToGfx(QE_GFX_FORMAT_R16_UNORM), 0x40002001u);
    EXPECT_EQ(convertRenderTargetFormatToGfx(QE_GFX_FORMAT_R8G8B8A8_UNORM), 0x2000u);
    // One depth code yields several formats, because the depth view and the shader view of the
    // same surface can need different ones.
    EXPECT_EQ(qeGfxDepthTargetFormats(0x1003003).depthView, QE_GFX_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(qeGfxDepthTargetFormats(0x1003001).shaderView, QE_GFX_FORMAT_R16_UNORM);
    EXPECT_EQ(qeGfxVertexElementFormat(3), QE_GFX_FORMAT_R16G16_SINT);
    EXPECT_EQ(qeGfxVertexElementFormat(99), QE_GFX_FORMAT_R32G32B32A32_FLOAT);
    EXPECT_EQ(qeGfxMSAAColourFormat(0x2004), QE_GFX_FORMAT_R10G10B10A2_UNORM);
}

// A name that is not recognised returns QE_ENODEV but still writes B8G8R8A8 to the output, so a
// caller that carries on after the error has a usable format. Matching is exact, including case.
TEST(QeGfxFormats, BackBufferNames)
{
    struct Case {
        const char* name;
        QeGfxFormat format;
        QEerrno code;
    };
    const Case cases[] = {
        {"R8G8B8A8", QE_GFX_FORMAT_R8G8B8A8_UNORM, QE_OK},
        {"R8G8B8A8_SRGB", QE_GFX_FORMAT_R8G8B8A8_UNORM_SRGB, QE_OK},
        {"R10G10B10A2", QE_GFX_FORMAT_R10G10B10A2_UNORM, QE_OK},
        {"R16B16G16A16", QE_GFX_FORMAT_R16G16B16A16_FLOAT, QE_OK},
        {"R16G16B16A16", QE_GFX_FORMAT_B8G8R8A8_UNORM, QE_ENODEV}, // the usual spelling is not the recognised one
        {"r8g8b8a8", QE_GFX_FORMAT_B8G8R8A8_UNORM, QE_ENODEV},
        {"", QE_GFX_FORMAT_B8G8R8A8_UNORM, QE_ENODEV},
    };
    for (const Case& c : cases) {
        // Starts as UNKNOWN so that a lookup which leaves the output unwritten fails the
        // comparison below.
        QeGfxFormat format = QE_GFX_FORMAT_UNKNOWN;
        EXPECT_EQ(qeGfxBackBufferFormat(c.name, &format), c.code) << c.name;
        EXPECT_EQ(format, c.format) << c.name;
    }
}

namespace {

struct Layout {
    QEerrno code;
    std::vector<QeGfxSubresourceData> entries;
};

// Runs qeGfxBuildInitialData into a buffer of the maximum size, then trims it to the reported
// count. The entries point into the memory at base, which must therefore outlive the returned
// layout.
Layout build(QeGfxFormat format, QeGfxTextureShape shape, uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint64_t bytes,
             const uint8_t* base)
{
    Layout layout;
    layout.entries.resize(QE_GFX_MAX_SUBRESOURCES);
    uint32_t count = 0;
    layout.code = qeGfxBuildInitialData(format, shape, w, h, d, levels, base, bytes, layout.entries.data(), &count);
    // On failure the list is emptied, so nothing half-filled reaches a test and count is not
    // relied on.
    layout.entries.resize(layout.code == QE_OK ? count : 0);
    return layout;
}

} // namespace

// Subresources are numbered face by face, as face * levels + level. In the two-level cube a face
// takes 256 + 64 = 320 bytes, so entry 11 is face 5, level 1, at 5 * 320 + 256 = 1856.
TEST(QeGfxFormats, InitialDataLayouts)
{
    static uint8_t block[4096];
    struct Entry {
        uint32_t subresource;
        // Offsets are in bytes from the start of the block. For a 3D level slicePitch covers a
        // single slice, not the whole level.
        uint32_t offset, rowPitch, slicePitch;
    };
    struct Case {
        const char* what;
        QeGfxFormat format;
        QeGfxTextureShape shape;
        uint32_t w, h, d, levels;
        uint64_t bytes;
        uint32_t count;
        // All three slots are checked for every case, so a layout with fewer entries repeats one,
        // as the 1D case does; a slot left zeroed would be compared with subresource 0 and fail on
        // its pitches.
        Entry check[3];
    };
    const Case cases[] = {
        {"partial cube chain: each face holds its own two levels", QE_GFX_FORMAT_B8G8R8A8_UNORM, QE_GFX_SHAPE_CUBE, 8, 8, 1,
         2, (256 + 64) * 6, 12, {{1, 256, 16, 64}, {2, 320, 32, 256}, {11, 5 * 320 + 256, 16, 64}}},
        {"full cube chain: face 0's whole chain before face 1", QE_GFX_FORMAT_B8G8R8A8_UNORM, QE_GFX_SHAPE_CUBE, 4, 4, 1, 3,
         (64 + 16 + 4) * 6, 18, {{2, 80, 4, 4}, {3, 84, 16, 64}, {17, 5 * 84 + 80, 4, 4}}},
        {"3D depth 4: each level's slices back to back", QE_GFX_FORMAT_B8G8R8A8_UNORM, QE_GFX_SHAPE_3D, 4, 4, 4, 3,
         256 + 32 + 4, 3, {{0, 0, 16, 64}, {1, 256, 8, 16}, {2, 288, 4, 4}}},
        {"2D BC1 keeps one block per small level", QE_GFX_FORMAT_BC1_UNORM, QE_GFX_SHAPE_2D, 8, 8, 1, 4, 32 + 8 + 8 + 8, 4,
         {{0, 0, 16, 32}, {1, 32, 8, 8}, {3, 48, 8, 8}}},
        {"1D rows only", QE_GFX_FORMAT_R32_FLOAT, QE_GFX_SHAPE_1D, 8, 5, 1, 2, 32 + 16, 2, {{0, 0, 32, 32}, {1, 32, 16, 16}, {1, 32, 16, 16}}},
    };
    for (const Case& c : cases) {
        Layout layout = build(c.format, c.shape, c.w, c.h, c.d, c.levels, c.bytes, block);
        ASSERT_EQ(layout.code, QE_OK) << c.what;
        // Must stop the test on a mismatch, since the checks below index entries by subresource
        // number.
        ASSERT_EQ(layout.entries.size(), c.count) << c.what;
        for (const Entry& e : c.check) {
            const QeGfxSubresourceData& got = layout.entries[e.subresource];
            EXPECT_EQ(static_cast<const uint8_t*>(got.data) - block, e.offset) << c.what << " sub " << e.subresource;
            EXPECT_EQ(got.rowPitch, e.rowPitch) << c.what << " sub " << e.subresource;
            EXPECT_EQ(got.slicePitch, e.slicePitch) << c.what << " sub " << e.subresource;
        }
        // The block must hold the whole layout: one byte less is refused.
        EXPECT_EQ(build(c.format, c.shape, c.w, c.h, c.d, c.levels, c.bytes - 1, block).code, QE_EINVAL) << c.what;
    }
}

// Each case is meant to be refused for its own reason. The cube asks for 43 * 6 = 258
// subresources, and its byte count is generous so that size is not what rejects it. The 8x8 R8
// case needs 64 bytes and is given 63.
TEST(QeGfxFormats, InitialDataMalformed)
{
    static uint8_t block[64];
    struct Case {
        const char* what;
        QeGfxFormat format;
        QeGfxTextureShape shape;
        uint32_t w, h, d, levels;
        // The size claimed to the builder, not the real size of the block; some cases deliberately
        // claim far more than its 64 bytes.
        uint64_t bytes;
    };
    const Case cases[] = {
        {"no levels", QE_GFX_FORMAT_R8_UNORM, QE_GFX_SHAPE_2D, 4, 4, 1, 0, 64},
        {"no width", QE_GFX_FORMAT_R8_UNORM, QE_GFX_SHAPE_2D, 0, 4, 1, 1, 64},
        {"3D without depth", QE_GFX_FORMAT_R8_UNORM, QE_GFX_SHAPE_3D, 4, 4, 0, 1, 64},
        {"empty block", QE_GFX_FORMAT_R8_UNORM, QE_GFX_SHAPE_2D, 1, 1, 1, 1, 0},
        {"short block", QE_GFX_FORMAT_R8_UNORM, QE_GFX_SHAPE_2D, 8, 8, 1, 1, 63},
        {"format without a size", QE_GFX_FORMAT_R16_FLOAT, QE_GFX_SHAPE_2D, 2, 2, 1, 1, 64},
        {"more than 256 subresources", QE_GFX_FORMAT_R8_UNORM, QE_GFX_SHAPE_CUBE, 1, 1, 1, 43, 1u << 20},
        {"a slice past 32 bits", QE_GFX_FORMAT_R32G32B32A32_FLOAT, QE_GFX_SHAPE_2D, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1, ~0ull},
        {"depth times slice past the block", QE_GFX_FORMAT_R8_UNORM, QE_GFX_SHAPE_3D, 4, 4, 0xFFFFFFFFu, 1, 64},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build(c.format, c.shape, c.w, c.h, c.d, c.levels, c.bytes, block).code, QE_EINVAL) << c.what;
}

// Channels come out in order from the lowest byte and are divided by 255, so 255 maps to exactly 1
// and 128 to slightly more than a half.
TEST(QeGfxFormats, PackedColour)
{
    float rgba[4];
    qeGfxUnpackColour(0x80FF0000u, rgba); // bytes from the lowest: 0, 0, 255, 128
    EXPECT_EQ(rgba[0], 0.0f);
    EXPECT_EQ(rgba[1], 0.0f);
    EXPECT_EQ(rgba[2], 1.0f);
    EXPECT_EQ(rgba[3], 128.0f / 255.0f);
}
