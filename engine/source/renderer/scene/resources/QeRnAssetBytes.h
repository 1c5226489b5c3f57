// Little-endian fields of a renderer asset, every read checked by the caller with `has` first,
// the zeroed tables and the discard step the renderer's loaders share, and the state and sampler
// blocks that shader passes and material types share: a rasteriser
// block of 6 words, a depth-stencil block of 14 words plus the stencil reference, a blend block
// of 10 words plus the blend factor, a sampler record of a 32-byte name and 8 words.
#pragma once
#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeIAllocPool;
class QeRnResource;
struct QeGfxBlendStateDesc;
struct QeGfxDepthStencilStateDesc;
struct QeGfxRasteriserStateDesc;
struct QeGfxSamplerStateDesc;

struct QeRnAssetBytes {
    const uint8_t* base;
    uint64_t size;
    bool has(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    uint32_t word(uint64_t offset) const
    {
        const uint8_t* p = base + offset;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t half(uint64_t offset) const { return uint32_t(base[offset]) | uint32_t(base[offset + 1]) << 8; }
    uint64_t dword(uint64_t offset) const { return uint64_t(word(offset)) | uint64_t(word(offset + 4)) << 32; }
    float real(uint64_t offset) const;
    // A fixed-width name field as a NUL-terminated copy (out holds width + 1 bytes).
    void name(uint64_t offset, uint32_t width, char* out) const;
};

// Zeroed memory for `count` elements of `size` bytes; null for none, past 2 GiB or when refused.
void* qeRnAllocateZeroed(QeIAllocPool& pool, uint64_t count, uint32_t size, uint32_t alignment);
template <class T>
T* qeRnAllocateTable(QeIAllocPool& pool, uint64_t count, uint32_t alignment = 8)
{
    return static_cast<T*>(qeRnAllocateZeroed(pool, count, uint32_t(sizeof(T)),
                                              alignment > alignof(T) ? alignment : uint32_t(alignof(T))));
}
// A resource a loader made but did not register: its device objects and references go, then
// the resource itself, back to its pool.
void qeRnDiscardResource(QeRnResource* resource, QeGfxDX11& device);

constexpr uint32_t QE_RN_RASTERISER_WORDS = 6;
constexpr uint32_t QE_RN_DEPTH_STENCIL_WORDS = 15; // with the stencil reference
constexpr uint32_t QE_RN_BLEND_WORDS = 11;         // with the blend factor
constexpr uint32_t QE_RN_SAMPLER_RECORD_BYTES = 64;

// The depth bias is scaled by 10000000 as the device expects.
QeGfxRasteriserStateDesc qeRnReadRasteriserBlock(const QeRnAssetBytes& bytes, uint64_t at);
QeGfxDepthStencilStateDesc qeRnReadDepthStencilBlock(const QeRnAssetBytes& bytes, uint64_t at);
QeGfxBlendStateDesc qeRnReadBlendBlock(const QeRnAssetBytes& bytes, uint64_t at);
// The eight description words after a sampler record's name.
QeGfxSamplerStateDesc qeRnReadSamplerRecord(const QeRnAssetBytes& bytes, uint64_t record);

} // namespace qevo
