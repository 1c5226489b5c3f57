// TGA images (uncompressed true-colour, Truevision's layout) read from any stream into 32-bit
// blue-green-red-alpha texels, top row first, and the mipmapped texture made from them. The
// stream is outside input: a header, size or pixel depth that does not match the data gives no
// image and a trace line, never a read past the data.
#pragma once
#include <cstdint>

#include "base/core/QeErrno.h"

namespace qevo {

class QeGfxDX11;
class QeGfxTexture2D;
class QeIAllocPool;
class QeStream;

constexpr uint32_t QE_TGA_MAX_SIDE = 16384; // the largest texture side the device takes

struct QeTgaImage {
    uint32_t width, height;
    uint8_t* texels; // width x height x 4 bytes from the allocator; the caller frees it
};

// 79: not image type 2; 22: a zero or too large side, a depth other than 16, 24 or 32 bits, or
// fewer pixel bytes than the header promises; 12: no memory. Nothing is allocated on failure.
QEerrno qeReadTgaImage(QeStream& stream, QeIAllocPool& allocator, QeTgaImage* out);

// Bytes of the whole mip chain of a width x height 32-bit image, levels down to 1 x 1.
uint64_t qeTgaMipChainBytes(uint32_t width, uint32_t height, uint32_t* outLevels);
// Writes the chain into `out` (qeTgaMipChainBytes long): level 0 the image, each next level from
// the weighted 6 x 6 texels around its source pair, clamped at the edges.
void qeTgaBuildMipChain(const QeTgaImage& image, uint8_t* out);

// The image as an immutable 2D texture with every mip level (format 0x100C when sRGB, else
// 0x1001); null when the image cannot be read or the device refuses.
QeGfxTexture2D* qeLoadTgaTexture(QeGfxDX11& device, QeStream& stream, QeIAllocPool& allocator, bool sRGB);

} // namespace qevo
