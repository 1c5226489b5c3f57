// The engine's format codes and their native formats, and the texture size arithmetic: bytes
// per element or block, mip chains, memory sizes and the initial-data table that cuts one
// packed block into subresources. Pure functions; any thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

// Native pixel formats (the names of the Direct3D 11 formats the engine was written against).
enum QeGfxFormat : uint32_t {
    QE_GFX_FORMAT_UNKNOWN = 0,
    QE_GFX_FORMAT_R8_UNORM,
    QE_GFX_FORMAT_B8G8R8A8_UNORM,
    QE_GFX_FORMAT_B8G8R8A8_UNORM_SRGB,
    QE_GFX_FORMAT_R8G8B8A8_UNORM,
    QE_GFX_FORMAT_R8G8B8A8_UNORM_SRGB,
    QE_GFX_FORMAT_R8G8B8A8_UINT,
    QE_GFX_FORMAT_B5G5R5A1_UNORM,
    QE_GFX_FORMAT_B5G6R5_UNORM,
    QE_GFX_FORMAT_R10G10B10A2_UNORM,
    QE_GFX_FORMAT_R16_FLOAT,
    QE_GFX_FORMAT_R16_UNORM,
    QE_GFX_FORMAT_R16_TYPELESS,
    QE_GFX_FORMAT_R16G16_FLOAT,
    QE_GFX_FORMAT_R16G16_UNORM,
    QE_GFX_FORMAT_R16G16_SINT,
    QE_GFX_FORMAT_R16G16_SNORM,
    QE_GFX_FORMAT_R16G16B16A16_FLOAT,
    QE_GFX_FORMAT_R16G16B16A16_SINT,
    QE_GFX_FORMAT_R16G16B16A16_SNORM,
    QE_GFX_FORMAT_R32_FLOAT,
    QE_GFX_FORMAT_R32G32_FLOAT,
    QE_GFX_FORMAT_R32G32B32_FLOAT,
    QE_GFX_FORMAT_R32G32B32A32_FLOAT,
    QE_GFX_FORMAT_R24G8_TYPELESS,
    QE_GFX_FORMAT_R24_UNORM_X8_TYPELESS,
    QE_GFX_FORMAT_D24_UNORM_S8_UINT,
    QE_GFX_FORMAT_D16_UNORM,
    QE_GFX_FORMAT_BC1_UNORM,
    QE_GFX_FORMAT_BC1_UNORM_SRGB,
    QE_GFX_FORMAT_BC2_UNORM,
    QE_GFX_FORMAT_BC2_UNORM_SRGB,
    QE_GFX_FORMAT_BC3_UNORM,
    QE_GFX_FORMAT_BC3_UNORM_SRGB,
    QE_GFX_FORMAT_BC4_UNORM,
    QE_GFX_FORMAT_BC5_UNORM,
    QE_GFX_FORMAT_COUNT,
};

const char* qeGfxFormatName(uint32_t format); // "UNKNOWN" outside the table

// Code tables; an unknown code gives QE_GFX_FORMAT_UNKNOWN, which the backend refuses.
QeGfxFormat qeGfxTextureFormat(uint32_t code);      // 0x1000..0x100F
QeGfxFormat qeGfxRenderTargetFormat(uint32_t code); // 0x2000.., 0x40002000..
uint32_t convertRenderTargetFormatToGfx(QeGfxFormat format);
// Depth render-target codes: the typeless texture, its shader-view and its depth-view formats.
struct QeGfxDepthFormats {
    QeGfxFormat texture, shaderView, depthView;
};
QeGfxDepthFormats qeGfxDepthTargetFormats(uint32_t code);
QeGfxFormat qeGfxDepthStencilFormat(uint32_t code);     // 0x5000, 0x5001
QeGfxFormat qeGfxMSAAColourFormat(uint32_t code);       // 0x4000.., 0x2003, 0x2004
QeGfxFormat qeGfxMSAADepthFormat(uint32_t code);        // 0x6000, 0x6001
QeGfxFormat qeGfxCPUTextureFormat(uint32_t code);       // 0x8001..0x8003
QeGfxFormat qeGfxVertexElementFormat(uint32_t code);    // 1 to 12, others R32G32B32A32_FLOAT
// "R8G8B8A8", "R8G8B8A8_SRGB", "R10G10B10A2", "R16B16G16A16" (exact); any other name gives
// B8G8R8A8_UNORM in *out and 19.
QEerrno qeGfxBackBufferFormat(const char* name, QeGfxFormat* out);

// Bytes per element, or per 4x4 block for block-compressed formats; 22 (recorded) and 0 for
// formats outside the table.
uint32_t qeGfxBytesPerBlock(QeGfxFormat format);
uint32_t qeGfxBlockSize(QeGfxFormat format); // 4 for block-compressed formats, else 1

// Byte size of a texture: the mip walk from (w, h, d), n levels (0: the full chain) or until
// the level at 1x1x1; cube maps count six faces at every level.
uint64_t qeGfxTextureByteSize(QeGfxFormat format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipCount, bool cube);
// Levels of that walk.
uint32_t qeGfxMipLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipCount);

// One subresource's packed data.
struct QeGfxSubresourceData {
    const void* data;
    uint32_t rowPitch;   // bytes of one row of pixels or blocks
    uint32_t slicePitch; // bytes of one 2D slice of the level
};

enum QeGfxTextureShape : uint32_t {
    QE_GFX_SHAPE_1D = 0,
    QE_GFX_SHAPE_2D = 1,
    QE_GFX_SHAPE_3D = 2,
    QE_GFX_SHAPE_CUBE = 3,
};

constexpr uint32_t QE_GFX_MAX_SUBRESOURCES = 256;

// Cuts a packed block into subresource entries (subresource = mip + face x levels): each face
// (cube maps: six, face 0 first) holds its `levels` mips from the largest down; a level of a 3D
// texture holds its depth slices back to back. Rows are max(1, w / block) blocks, no padding.
// 22 (recorded) for a zero size, a block shorter than the layout or a table past 256 entries.
QEerrno qeGfxBuildInitialData(QeGfxFormat format, QeGfxTextureShape shape, uint32_t width, uint32_t height,
                              uint32_t depth, uint32_t levels, const void* data, uint64_t byteSize,
                              QeGfxSubresourceData* out, uint32_t* outCount);

// Unpacks a colour whose bytes from the lowest are red, green, blue, alpha into floats 0..1.
void qeGfxUnpackColour(uint32_t packed, float* rgba);

} // namespace qevo
