// Format code tables and texture size arithmetic.
#include "renderer/device/gfx/QeGfxFormats.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"

namespace qevo {

namespace {

// Maps engine format codes to native pixel formats and works out how many bytes textures take. The
// code lookups scan small constant tables or test a few fixed values, and most answer
// QE_GFX_FORMAT_UNKNOWN for a code they do not hold. The size functions rest on two per-format
// facts, bytes per block and block edge, and walk the mip chain by halving each dimension down to
// 1. The initial-data builder does the same walk for each face, but records pointers and pitches
// and checks them against the supplied size. Apart from the recorded error number and trace lines,
// nothing is kept between calls.
struct CodeFormat {
    uint32_t code;
    QeGfxFormat format;
};

// Linear scan where the first match wins, so a code listed twice in a table would always resolve
// to the earlier entry.
QeGfxFormat lookup(const CodeFormat* table, uint32_t count, uint32_t code)
{
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].code == code)
            return table[i].format;
    }
    return QE_GFX_FORMAT_UNKNOWN;
}

// 0x1002 has no entry, so that code gives QE_GFX_FORMAT_UNKNOWN although it lies inside the range.
const CodeFormat textureFormats[] = {
    {0x1000, QE_GFX_FORMAT_R8_UNORM},           {0x1001, QE_GFX_FORMAT_B8G8R8A8_UNORM},
    {0x1003, QE_GFX_FORMAT_B5G5R5A1_UNORM},     {0x1004, QE_GFX_FORMAT_B5G6R5_UNORM},
    {0x1005, QE_GFX_FORMAT_R16G16_SINT},        {0x1006, QE_GFX_FORMAT_R16G16B16A16_FLOAT},
    {0x1007, QE_GFX_FORMAT_R32G32B32A32_FLOAT}, {0x1008, QE_GFX_FORMAT_R32_FLOAT},
    {0x1009, QE_GFX_FORMAT_BC1_UNORM},          {0x100A, QE_GFX_FORMAT_BC2_UNORM},
    {0x100B, QE_GFX_FORMAT_BC3_UNORM},          {0x100C, QE_GFX_FORMAT_B8G8R8A8_UNORM_SRGB},
    {0x100D, QE_GFX_FORMAT_BC1_UNORM_SRGB},     {0x100E, QE_GFX_FORMAT_BC2_UNORM_SRGB},
    {0x100F, QE_GFX_FORMAT_BC3_UNORM_SRGB},
};

// Read in both directions: by code in qeGfxRenderTargetFormat and by format in
// convertRenderTargetFormatToGfx. Each format appears once here, which keeps the reverse lookup
// unambiguous; a second code for a format would never be returned by it.
const CodeFormat renderTargetFormats[] = {
    {0x2000, QE_GFX_FORMAT_B8G8R8A8_UNORM},      {0x2001, QE_GFX_FORMAT_R16G16B16A16_FLOAT},
    {0x2002, QE_GFX_FORMAT_R32G32B32A32_FLOAT},  {0x2003, QE_GFX_FORMAT_B8G8R8A8_UNORM_SRGB},
    {0x2004, QE_GFX_FORMAT_R10G10B10A2_UNORM},   {0x40002000, QE_GFX_FORMAT_R16_FLOAT},
    {0x40002001, QE_GFX_FORMAT_R16_UNORM},       {0x40002002, QE_GFX_FORMAT_R16G16_FLOAT},
    {0x40002003, QE_GFX_FORMAT_R16G16_UNORM},    {0x40002004, QE_GFX_FORMAT_R32_FLOAT},
    {0x40002005, QE_GFX_FORMAT_R32G32_FLOAT},
};

// 0x2003 and 0x2004 are the same codes, with the same formats, as in renderTargetFormats.
const CodeFormat msaaColourFormats[] = {
    {0x4000, QE_GFX_FORMAT_B8G8R8A8_UNORM},     {0x4001, QE_GFX_FORMAT_R16G16B16A16_FLOAT},
    {0x4002, QE_GFX_FORMAT_R32G32B32A32_FLOAT}, {0x2003, QE_GFX_FORMAT_B8G8R8A8_UNORM_SRGB},
    {0x2004, QE_GFX_FORMAT_R10G10B10A2_UNORM},
};

const CodeFormat cpuFormats[] = {
    {0x8001, QE_GFX_FORMAT_B8G8R8A8_UNORM},
    {0x8002, QE_GFX_FORMAT_R16G16B16A16_FLOAT},
    {0x8003, QE_GFX_FORMAT_R32G32B32A32_FLOAT},
};

// The position is the code less one, so the order is the mapping: code 1 is R8G8B8A8_UINT and code
// 12 is R16G16B16A16_FLOAT. Inserting an entry in the middle renumbers those after it.
const QeGfxFormat vertexFormats[] = {
    QE_GFX_FORMAT_R8G8B8A8_UINT,      QE_GFX_FORMAT_R8G8B8A8_UNORM,      QE_GFX_FORMAT_R16G16_SINT,
    QE_GFX_FORMAT_R16G16B16A16_SINT,  QE_GFX_FORMAT_R16G16_SNORM,        QE_GFX_FORMAT_R16G16B16A16_SNORM,
    QE_GFX_FORMAT_R32_FLOAT,          QE_GFX_FORMAT_R32G32_FLOAT,        QE_GFX_FORMAT_R32G32B32_FLOAT,
    QE_GFX_FORMAT_R32G32B32A32_FLOAT, QE_GFX_FORMAT_R16G16_FLOAT,        QE_GFX_FORMAT_R16G16B16A16_FLOAT,
};

// Indexed by the enum value, so the order must follow QeGfxFormat exactly. A format added to the
// enum without a name here shifts the later names or leaves a null pointer at the end.
const char* const formatNames[QE_GFX_FORMAT_COUNT] = {
    "UNKNOWN", "R8_UNORM", "B8G8R8A8_UNORM", "B8G8R8A8_UNORM_SRGB", "R8G8B8A8_UNORM", "R8G8B8A8_UNORM_SRGB",
    "R8G8B8A8_UINT", "B5G5R5A1_UNORM", "B5G6R5_UNORM", "R10G10B10A2_UNORM", "R16_FLOAT", "R16_UNORM",
    "R16_TYPELESS", "R16G16_FLOAT", "R16G16_UNORM", "R16G16_SINT", "R16G16_SNORM", "R16G16B16A16_FLOAT",
    "R16G16B16A16_SINT", "R16G16B16A16_SNORM", "R32_FLOAT", "R32G32_FLOAT", "R32G32B32_FLOAT",
    "R32G32B32A32_FLOAT", "R24G8_TYPELESS", "R24_UNORM_X8_TYPELESS", "D24_UNORM_S8_UINT", "D16_UNORM",
    "BC1_UNORM", "BC1_UNORM_SRGB", "BC2_UNORM", "BC2_UNORM_SRGB", "BC3_UNORM", "BC3_UNORM_SRGB", "BC4_UNORM",
    "BC5_UNORM",
};

// Works only on a real array. On a pointer, such as the table parameter of lookup, it would divide
// the pointer's size instead, which is why the count is passed along.
#define QE_COUNT(table) uint32_t(sizeof(table) / sizeof(table[0]))

// Next mip dimension, rounded down but never below 1: 5 gives 2, and both 1 and 0 give 1.
uint32_t halve(uint32_t v)
{
    return v > 1 ? v / 2 : 1;
}

uint64_t levelBytes(QeGfxFormat format, uint32_t width, uint32_t height, uint32_t depth)
{
    const uint32_t block = qeGfxBlockSize(format);
    // A level smaller than one block still occupies a whole block: a 2x2 BC1 level gives 1 across
    // and 1 down, so 8 bytes. The 64-bit type also makes the product below a 64-bit one.
    const uint64_t across = width / block > 0 ? width / block : 1;
    const uint64_t down = height / block > 0 ? height / block : 1;
    return across * qeGfxBytesPerBlock(format) * down * depth;
}

} // namespace

// Takes a plain integer, so a value outside the enum can be passed and still yields a printable
// name.
const char* qeGfxFormatName(uint32_t format)
{
    return format < QE_GFX_FORMAT_COUNT ? formatNames[format] : formatNames[0];
}

QeGfxFormat qeGfxTextureFormat(uint32_t code)
{
    return lookup(textureFormats, QE_COUNT(textureFormats), code);
}

QeGfxFormat qeGfxRenderTargetFormat(uint32_t code)
{
    return lookup(renderTargetFormats, QE_COUNT(renderTargetFormats), code);
}

// Reverse of qeGfxRenderTargetFormat, but not a strict one: it has no failure result, and a format
// outside the table comes back as 0x2000, the code of B8G8R8A8_UNORM.
uint32_t convertRenderTargetFormatToGfx(QeGfxFormat format)
{
    // The table holds only the BGRA sRGB format, so the RGBA one shares its code; converting
    // 0x2003 back gives B8G8R8A8_UNORM_SRGB.
    if (format == QE_GFX_FORMAT_R8G8B8A8_UNORM_SRGB)
        return 0x2003;
    for (const CodeFormat& entry : renderTargetFormats) {
        if (entry.format == format)
            return entry.code;
    }
    return 0x2000;
}

// A Direct3D 11 depth texture that is also sampled needs a typeless resource, with one typed view
// for the shader and another for depth writes. The three formats of a result therefore belong to
// one bit layout and must change together.
QeGfxDepthFormats qeGfxDepthTargetFormats(uint32_t code)
{
    if (code == 0x3000 || code == 0x1003003)
        return {QE_GFX_FORMAT_R24G8_TYPELESS, QE_GFX_FORMAT_R24_UNORM_X8_TYPELESS, QE_GFX_FORMAT_D24_UNORM_S8_UINT};
    if (code == 0x1003001 || code == 0x1003002)
        return {QE_GFX_FORMAT_R16_TYPELESS, QE_GFX_FORMAT_R16_UNORM, QE_GFX_FORMAT_D16_UNORM};
    return {QE_GFX_FORMAT_UNKNOWN, QE_GFX_FORMAT_UNKNOWN, QE_GFX_FORMAT_UNKNOWN};
}

QeGfxFormat qeGfxDepthStencilFormat(uint32_t code)
{
    return code == 0x5000 ? QE_GFX_FORMAT_D16_UNORM : code == 0x5001 ? QE_GFX_FORMAT_D24_UNORM_S8_UINT : QE_GFX_FORMAT_UNKNOWN;
}

QeGfxFormat qeGfxMSAAColourFormat(uint32_t code)
{
    return lookup(msaaColourFormats, QE_COUNT(msaaColourFormats), code);
}

QeGfxFormat qeGfxMSAADepthFormat(uint32_t code)
{
    return code == 0x6000 ? QE_GFX_FORMAT_D16_UNORM : code == 0x6001 ? QE_GFX_FORMAT_D24_UNORM_S8_UINT : QE_GFX_FORMAT_UNKNOWN;
}

QeGfxFormat qeGfxCPUTextureFormat(uint32_t code)
{
    return lookup(cpuFormats, QE_COUNT(cpuFormats), code);
}

QeGfxFormat qeGfxVertexElementFormat(uint32_t code)
{
    // Testing code >= 1 first keeps code - 1 from wrapping around for code 0, which takes the
    // fallback.
    return code >= 1 && code <= QE_COUNT(vertexFormats) ? vertexFormats[code - 1] : QE_GFX_FORMAT_R32G32B32A32_FLOAT;
}

// *out is written on both paths, so the caller has a usable format even when the result is an
// error.
QEerrno qeGfxBackBufferFormat(const char* name, QeGfxFormat* out)
{
    static const struct {
        const char* name;
        QeGfxFormat format;
    } names[] = {
        {"R8G8B8A8", QE_GFX_FORMAT_R8G8B8A8_UNORM},
        {"R8G8B8A8_SRGB", QE_GFX_FORMAT_R8G8B8A8_UNORM_SRGB},
        {"R10G10B10A2", QE_GFX_FORMAT_R10G10B10A2_UNORM},
        {"R16B16G16A16", QE_GFX_FORMAT_R16G16B16A16_FLOAT},
    };
    for (const auto& entry : names) {
        // A null name matches no entry and ends in the fallback below.
        if (name != nullptr && qeStringCompare(name, entry.name) == 0) {
            *out = entry.format;
            return QE_OK;
        }
    }
    *out = QE_GFX_FORMAT_B8G8R8A8_UNORM;
    qeTrace("[QeGfx] back-buffer format \"%s\" not recognised; using B8G8R8A8\n", name != nullptr ? name : "");
    return qeSetErrno(QE_ENODEV);
}

// A return of 0 also serves as the test for an unsupported format, as in qeGfxBuildInitialData.
// Formats such as R10G10B10A2_UNORM or the depth formats have no size here.
uint32_t qeGfxBytesPerBlock(QeGfxFormat format)
{
    switch (format) {
    case QE_GFX_FORMAT_R32G32B32A32_FLOAT:
    case QE_GFX_FORMAT_BC2_UNORM:
    case QE_GFX_FORMAT_BC2_UNORM_SRGB:
    case QE_GFX_FORMAT_BC3_UNORM:
    case QE_GFX_FORMAT_BC3_UNORM_SRGB:
    case QE_GFX_FORMAT_BC5_UNORM:
        return 16;
    case QE_GFX_FORMAT_R16G16B16A16_FLOAT:
    case QE_GFX_FORMAT_BC1_UNORM:
    case QE_GFX_FORMAT_BC1_UNORM_SRGB:
    case QE_GFX_FORMAT_BC4_UNORM:
        return 8;
    case QE_GFX_FORMAT_B8G8R8A8_UNORM:
    case QE_GFX_FORMAT_B8G8R8A8_UNORM_SRGB:
    case QE_GFX_FORMAT_R16G16_SINT:
    case QE_GFX_FORMAT_R32_FLOAT:
        return 4;
    case QE_GFX_FORMAT_B5G6R5_UNORM:
    case QE_GFX_FORMAT_B5G5R5A1_UNORM:
        return 2;
    case QE_GFX_FORMAT_R8_UNORM:
        return 1;
    default:
        qeSetErrno(QE_EINVAL);
        return 0;
    }
}

uint32_t qeGfxBlockSize(QeGfxFormat format)
{
    // Depends on the BC formats staying contiguous in the enum, from BC1_UNORM to BC5_UNORM.
    return format >= QE_GFX_FORMAT_BC1_UNORM && format <= QE_GFX_FORMAT_BC5_UNORM ? 4 : 1;
}

// A B8G8R8A8 texture of 4x4x1 with the full chain takes 64 + 16 + 4 = 84 bytes, and as a cube map
// six times that, 504. A format without a block size gives 0.
uint64_t qeGfxTextureByteSize(QeGfxFormat format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipCount, bool cube)
{
    uint64_t total = 0;
    // For a cube map the face count stands in for depth and the depth argument is ignored.
    uint32_t d = cube ? 6 : depth;
    for (uint32_t level = 0; mipCount == 0 || level < mipCount; ++level) {
        total += levelBytes(format, width, height, d);
        // With mipCount 0 this break is the only way out of the loop. The face count of a cube map
        // never shrinks, so it is left out of the test.
        if (width <= 1 && height <= 1 && (cube || d <= 1))
            break;
        width = halve(width);
        height = halve(height);
        if (!cube)
            d = halve(d);
    }
    return total;
}

uint32_t qeGfxMipLevels(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipCount)
{
    uint32_t levels = 0;
    for (;;) {
        ++levels;
        // The level is counted before the test, so the result is at least 1. 8x4x1 has 4 levels; a
        // mipCount of 3 cuts that to 3, while 10 still gives 4.
        if ((mipCount != 0 && levels >= mipCount) || (width <= 1 && height <= 1 && depth <= 1))
            return levels;
        width = halve(width);
        height = halve(height);
        depth = halve(depth);
    }
}

// The caller provides room in out for levels times faces entries. The entries point into data
// rather than copying it, so data must outlive them.
QEerrno qeGfxBuildInitialData(QeGfxFormat format, QeGfxTextureShape shape, uint32_t width, uint32_t height,
                              uint32_t depth, uint32_t levels, const void* data, uint64_t byteSize,
                              QeGfxSubresourceData* out, uint32_t* outCount)
{
    const uint32_t faces = shape == QE_GFX_SHAPE_CUBE ? 6 : 1;
    // Unused dimensions are forced to 1 before the zero check, so a 1D texture may be passed with
    // height and depth 0.
    if (shape != QE_GFX_SHAPE_3D)
        depth = 1;
    if (shape == QE_GFX_SHAPE_1D)
        height = 1;
    // The product is taken in 64 bits so that a huge level count cannot wrap past the limit. A
    // cube map may have 42 levels (252 entries), but 43 (258) is refused.
    if (width == 0 || height == 0 || depth == 0 || levels == 0 || uint64_t(levels) * faces > QE_GFX_MAX_SUBRESOURCES ||
        qeGfxBytesPerBlock(format) == 0)
        return qeSetErrno(QE_EINVAL);
    const uint8_t* base = static_cast<const uint8_t*>(data);
    uint64_t offset = 0;
    uint32_t count = 0;
    for (uint32_t face = 0; face < faces; ++face) {
        // Every face starts again from the full size.
        uint32_t w = width, h = height, d = depth;
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t block = qeGfxBlockSize(format);
            const uint64_t rowPitch = uint64_t(w / block > 0 ? w / block : 1) * qeGfxBytesPerBlock(format);
            const uint64_t rows = h / block > 0 ? h / block : 1;
            // Each product stays below 2^64 because its factors were checked below 2^32 first.
            const uint64_t slicePitch = rowPitch <= 0xFFFFFFFFu ? rowPitch * rows : ~0ull;
            const uint64_t bytes = slicePitch <= 0xFFFFFFFFu ? slicePitch * d : ~0ull;
            // The subtraction cannot wrap: offset only grows by amounts that passed this check, so
            // it stays at or below byteSize. On failure some entries may already be written, but
            // *outCount is left untouched.
            if (slicePitch > 0xFFFFFFFFu || bytes > byteSize - offset) {
                qeTrace("[QeGfx] initial data of %llu bytes is shorter than the texture's layout\n",
                        static_cast<unsigned long long>(byteSize));
                return qeSetErrno(QE_EINVAL);
            }
            // For a 4x4 B8G8R8A8 texture with 3 levels the offsets are 0, 64 and 80 and the row
            // pitches 16, 8 and 4. The casts lose nothing, since slicePitch was checked to fit 32
            // bits and rowPitch is no larger.
            out[count++] = {base + offset, uint32_t(rowPitch), uint32_t(slicePitch)};
            offset += bytes;
            w = halve(w);
            h = halve(h);
            d = halve(d);
        }
    }
    *outCount = count;
    return QE_OK;
}

// 0x80FF0000 gives red 0, green 0, blue 1 and alpha 128 / 255, about 0.502. rgba must have room
// for four floats.
void qeGfxUnpackColour(uint32_t packed, float* rgba)
{
    for (uint32_t i = 0; i < 4; ++i)
        rgba[i] = float((packed >> (8 * i)) & 0xFF) / 255.0f;
}

} // namespace qevo
