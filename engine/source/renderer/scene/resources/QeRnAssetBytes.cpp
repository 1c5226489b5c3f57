/*
 * Decodes fields of a loaded renderer asset into floats, names and device state descriptions, and
 * provides the zeroed allocation and discard steps that loaders use. The block readers take an
 * offset whose whole block the caller has already tested with `has`; they do no bounds test
 * themselves. Words that follow a block, such as the stencil reference, stay with the caller.
 */
#include "renderer/scene/resources/QeRnAssetBytes.h"

#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstring>

namespace qevo {

float QeRnAssetBytes::real(uint64_t offset) const
{
    // Goes through `word` so the byte order is fixed and the offset need not be aligned; memcpy
    // then keeps the bits, so 0x3F800000 gives 1.0.
    const uint32_t w = word(offset);
    float f;
    memcpy(&f, &w, 4);
    return f;
}

void QeRnAssetBytes::name(uint64_t offset, uint32_t width, char* out) const
{
    memcpy(out, base + offset, width);
    out[width] = '\0';
}

void* qeRnAllocateZeroed(QeIAllocPool& pool, uint64_t count, uint32_t size, uint32_t alignment)
{
    // The product may wrap, which the division exposes: 2^62 elements of 4 bytes wrap to 0, and 0
    // / 4 is not 2^62. `size` must not be zero.
    const uint64_t bytes = count * size;
    if (count == 0 || bytes / size != count || bytes > 0x7FFFFFFFull)
        return nullptr;
    void* block = pool.allocate(uint32_t(bytes), alignment);
    if (block != nullptr)
        memset(block, 0, size_t(bytes));
    return block;
}

void qeRnDiscardResource(QeRnResource* resource, QeGfxDX11& device)
{
    resource->releaseGpuObjects(device);
    // Read before the destructor runs, because the resource's own field is gone afterwards.
    QeIAllocPool* from = resource->pool;
    resource->~QeRnResource();
    from->deallocate(resource);
}

QeGfxRasteriserStateDesc qeRnReadRasteriserBlock(const QeRnAssetBytes& v, uint64_t at)
{
    QeGfxRasteriserStateDesc d = {};
    d.fillMode = v.word(at);
    d.cullMode = v.word(at + 4);
    d.scissorEnable = v.word(at + 8) != 0;
    d.multisampleEnable = v.word(at + 12) != 0;
    // A stored 0.5 becomes 5000000.
    d.depthBias = v.real(at + 16) * 10000000.0f;
    d.slopeScaledDepthBias = v.real(at + 20);
    return d;
}

QeGfxDepthStencilStateDesc qeRnReadDepthStencilBlock(const QeRnAssetBytes& v, uint64_t at)
{
    QeGfxDepthStencilStateDesc d = {};
    d.depthEnable = v.word(at) != 0;
    d.depthWrite = v.word(at + 4) != 0;
    d.depthComparison = v.word(at + 8);
    d.stencilEnable = v.word(at + 12) != 0;
    // Keeps the low 8 bits of the stored word: 0x1FF becomes 0xFF.
    d.stencilReadMask = uint8_t(v.word(at + 16));
    d.stencilWriteMask = uint8_t(v.word(at + 20));
    d.front = {v.word(at + 24), v.word(at + 28), v.word(at + 32), v.word(at + 36)};
    d.back = {v.word(at + 40), v.word(at + 44), v.word(at + 48), v.word(at + 52)};
    return d;
}

QeGfxBlendStateDesc qeRnReadBlendBlock(const QeRnAssetBytes& v, uint64_t at)
{
    QeGfxBlendStateDesc d = {};
    d.alphaToCoverage = v.word(at) != 0;
    d.ignored = v.word(at + 4) != 0;
    d.blendEnable = v.word(at + 8) != 0;
    d.srcBlend = v.word(at + 12);
    d.dstBlend = v.word(at + 16);
    d.blendOp = v.word(at + 20);
    d.srcBlendAlpha = v.word(at + 24);
    d.dstBlendAlpha = v.word(at + 28);
    d.blendOpAlpha = v.word(at + 32);
    d.writeMask = v.word(at + 36);
    return d;
}

QeGfxSamplerStateDesc qeRnReadSamplerRecord(const QeRnAssetBytes& v, uint64_t entry)
{
    QeGfxSamplerStateDesc d = {};
    // The first 32 bytes are the name, so the eight words run from +32 to +60.
    d.filter = v.word(entry + 32);
    d.addressU = v.word(entry + 36);
    d.addressV = v.word(entry + 40);
    d.addressW = v.word(entry + 44);
    d.mipLodBias = v.real(entry + 48);
    d.maxAnisotropy = v.word(entry + 52);
    d.minLod = v.real(entry + 56);
    d.comparison = v.word(entry + 60);
    return d;
}

} // namespace qevo
