// TGA reading and the texture's mip chain.
#include "renderer/device/blitter/QeTgaTexture.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeStream.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cstring>

namespace qevo {

namespace {

// Turns an uncompressed TGA stream into a 2D texture with a full mip chain. qeLoadTgaTexture runs
// the steps: qeReadTgaImage checks the header and yields 32-bit texels, top row first, in blue,
// green, red, alpha order; qeTgaMipChainBytes sizes the chain; qeTgaBuildMipChain fills it; and
// the device creates the texture from it. The sizing and the building must halve the sides in the
// same way, or the levels would not fit the block. Both working blocks are returned to the
// allocator before the load ends.
constexpr uint32_t HEADER_BYTES = 18;

QEerrno refuse(QEerrno code, const char* why)
{
    qeTrace("[QeTga] image refused: %s\n", why);
    return qeSetErrno(code);
}

uint16_t readU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint8_t widen5(uint32_t c)
{
    // Copies the top bits into the low ones so the full range is reached: 31 gives 255 and 16
    // gives 132, where a plain shift would stop at 248.
    return uint8_t(c << 3 | c >> 2);
}

} // namespace

QEerrno qeReadTgaImage(QeStream& stream, QeIAllocPool& allocator, QeTgaImage* out)
{
    uint8_t header[HEADER_BYTES];
    if (stream.readExact(header, HEADER_BYTES) != QE_OK)
        return refuse(QE_EINVAL, "header cut short");
    if (header[2] != 2)
        return refuse(QE_EFTYPE, "not an uncompressed true-colour image");
    const uint32_t width = readU16(header + 12);
    const uint32_t height = readU16(header + 14);
    const uint32_t bits = header[16];
    const uint8_t descriptor = header[17];
    if (width == 0 || height == 0 || width > QE_TGA_MAX_SIDE || height > QE_TGA_MAX_SIDE)
        return refuse(QE_EINVAL, "side zero or too large");
    if (bits != 16 && bits != 24 && bits != 32)
        return refuse(QE_EINVAL, "pixel depth not 16, 24 or 32 bits");
    if (header[0] != 0 && stream.skip(header[0]) != QE_OK)
        return refuse(QE_EINVAL, "identification field cut short");
    const uint64_t pixelBytes = uint64_t(width) * height * (bits / 8);
    // Known stream sizes are checked before anything is allocated for a claim the data cannot meet.
    const uint32_t size = stream.size();
    // A size of 0 is taken as unknown and left to the read below. A 128 x 128 image of 32 bits
    // without an identification field needs 18 + 65536 = 65554 bytes in all.
    if (size != 0 && uint64_t(size) - stream.tell() < pixelBytes)
        return refuse(QE_EINVAL, "fewer pixel bytes than the header gives");
    const uint64_t texelBytes = uint64_t(width) * height * 4;
    uint8_t* texels = static_cast<uint8_t*>(allocator.allocate(uint32_t(texelBytes), 16));
    if (texels == nullptr)
        return refuse(QE_ENOMEM, "no memory for the texels");
    // Pixels are read into the top of the texel block, then widened in place from the front.
    uint8_t* pixels = texels + (texelBytes - pixelBytes);
    if (stream.readExact(pixels, uint32_t(pixelBytes)) != QE_OK) {
        allocator.deallocate(texels);
        return refuse(QE_EINVAL, "fewer pixel bytes than the header gives");
    }
    const uint32_t count = width * height;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* t = texels + i * 4;
        if (bits == 32) {
            memmove(t, pixels + i * 4, 4);
        } else if (bits == 24) {
            const uint8_t* p = pixels + i * 3;
            // The pixel is held in locals because the last one starts at t + 1, so the writes land
            // on its own source bytes.
            const uint8_t b = p[0], g = p[1], r = p[2];
            t[0] = b, t[1] = g, t[2] = r, t[3] = 255;
        } else {
            // Five bits per channel with blue lowest; the top bit is ignored and the texel made
            // opaque. 0x7C00 becomes pure red.
            const uint32_t v = readU16(pixels + i * 2);
            t[0] = widen5(v & 31), t[1] = widen5(v >> 5 & 31), t[2] = widen5(v >> 10 & 31), t[3] = 255;
        }
    }
    uint32_t* rows = reinterpret_cast<uint32_t*>(texels);
    // Bit 0x10 marks rows stored right to left. With an odd width the middle column stays where it
    // is.
    if ((descriptor & 0x10) != 0) {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width / 2; ++x) {
                uint32_t& a = rows[y * width + x];
                uint32_t& b = rows[y * width + width - 1 - x];
                const uint32_t s = a;
                a = b;
                b = s;
            }
    }
    // With bit 0x20 clear the file starts at the bottom row, so the rows are swapped to put the
    // top one first.
    if ((descriptor & 0x20) == 0) {
        for (uint32_t y = 0; y < height / 2; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t& a = rows[y * width + x];
                uint32_t& b = rows[(height - 1 - y) * width + x];
                const uint32_t s = a;
                a = b;
                b = s;
            }
    }
    // Written only on success; the caller then owns the texels and frees them through the same
    // allocator.
    out->width = width;
    out->height = height;
    out->texels = texels;
    return QE_OK;
}

uint64_t qeTgaMipChainBytes(uint32_t width, uint32_t height, uint32_t* outLevels)
{
    uint64_t bytes = 0;
    uint32_t levels = 0;
    for (;;) {
        bytes += uint64_t(width) * height * 4;
        ++levels;
        if (width == 1 && height == 1)
            break;
        // Sides halve rounding down and stop at 1: 4 x 2, 2 x 1 and 1 x 1 take 32 + 8 + 4 = 44
        // bytes in 3 levels.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    if (outLevels != nullptr)
        *outLevels = levels;
    return bytes;
}

void qeTgaBuildMipChain(const QeTgaImage& image, uint8_t* out)
{
    // The weights add up to 82, the divisor below, so an area of one colour keeps that colour.
    static const uint8_t weights[6][6] = {{0, 1, 1, 1, 1, 0}, {1, 2, 3, 3, 2, 1}, {1, 3, 9, 9, 3, 1},
                                          {1, 3, 9, 9, 3, 1}, {1, 2, 2, 2, 2, 1}, {0, 1, 1, 1, 1, 0}};
    uint32_t width = image.width, height = image.height;
    memcpy(out, image.texels, size_t(width) * height * 4);
    const uint8_t* source = out;
    while (width > 1 || height > 1) {
        const uint32_t nextWidth = width > 1 ? width / 2 : 1;
        const uint32_t nextHeight = height > 1 ? height / 2 : 1;
        // Levels are packed without gaps; below a 4 x 2 level the next starts 32 bytes on.
        uint8_t* level = const_cast<uint8_t*>(source) + size_t(width) * height * 4;
        for (uint32_t y = 0; y < nextHeight; ++y) {
            for (uint32_t x = 0; x < nextWidth; ++x) {
                uint32_t sums[4] = {0, 0, 0, 0};
                for (int32_t r = 0; r < 6; ++r) {
                    // The window runs from two texels before the source pair to two after it.
                    // Clamping repeats the edge: row 0 of a level made from 4 rows reads 0, 0, 0,
                    // 1, 2, 3.
                    int32_t sy = int32_t(2 * y) - 2 + r;
                    sy = sy < 0 ? 0 : sy >= int32_t(height) ? int32_t(height) - 1 : sy;
                    for (int32_t c = 0; c < 6; ++c) {
                        int32_t sx = int32_t(2 * x) - 2 + c;
                        sx = sx < 0 ? 0 : sx >= int32_t(width) ? int32_t(width) - 1 : sx;
                        const uint8_t* t = source + (size_t(sy) * width + size_t(sx)) * 4;
                        for (uint32_t k = 0; k < 4; ++k)
                            sums[k] += weights[r][c] * t[k];
                    }
                }
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t v = sums[k] / 82;
                    level[(size_t(y) * nextWidth + x) * 4 + k] = uint8_t(v > 255 ? 255 : v);
                }
            }
        }
        source = level;
        width = nextWidth;
        height = nextHeight;
    }
}

QeGfxTexture2D* qeLoadTgaTexture(QeGfxDX11& device, QeStream& stream, QeIAllocPool& allocator, bool sRGB)
{
    QeTgaImage image;
    if (qeReadTgaImage(stream, allocator, &image) != QE_OK)
        return nullptr;
    uint32_t levels = 0;
    const uint64_t bytes = qeTgaMipChainBytes(image.width, image.height, &levels);
    QeGfxTexture2D* texture = nullptr;
    // A chain too big for the allocator's 32-bit size takes the same path as a failed allocation.
    uint8_t* chain = bytes <= UINT32_MAX ? static_cast<uint8_t*>(allocator.allocate(uint32_t(bytes), 16)) : nullptr;
    if (chain != nullptr) {
        qeTgaBuildMipChain(image, chain);
        const QeGfxInitialData initial = {bytes, chain};
        texture = device.createTexture2D({0, image.width, image.height, levels, sRGB ? 0x100Cu : 0x1001u, 0, 0}, &initial);
        allocator.deallocate(chain);
    } else {
        qeTrace("[QeTga] no memory for the mip chain\n");
        qeSetErrno(QE_ENOMEM);
    }
    allocator.deallocate(image.texels);
    return texture;
}

} // namespace qevo
