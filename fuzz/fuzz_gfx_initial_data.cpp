// Fuzz target: texture descriptions and packed initial data as a texture asset carries them,
// through the device over the null backend. Every subresource entry must lie inside the data
// block, and whatever an input creates must be given back: no heap block, no native reference.
// Input: u8 kind (1D, 2D, 3D, cube), u8 flags, u8 format (low bits of 0x10xx), u8 mips,
// u16 width, u16 height, u16 depth, u32 declared byte size, then the data block.
#include "renderer/device/gfx/QeGfxDX11.h"

#include "QeFuzzHeap.h"
#include "renderer/device/gfx/QeGfxFormats.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

uint32_t read16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t read32(const uint8_t* p)
{
    return read16(p) | read16(p + 2) << 16;
}

// The table builder on its own: entries stay inside the block.
void checkTable(qevo::QeGfxTextureShape shape, uint32_t code, uint32_t w, uint32_t h, uint32_t d, uint32_t mips,
                const uint8_t* data, uint64_t bytes)
{
    using namespace qevo;
    QeGfxSubresourceData table[QE_GFX_MAX_SUBRESOURCES];
    uint32_t count = 0;
    const QeGfxFormat format = qeGfxTextureFormat(code);
    const uint32_t levels = qeGfxMipLevels(w, h, shape == QE_GFX_SHAPE_3D ? d : 1, mips);
    if (qeGfxBuildInitialData(format, shape, w, h, d, levels, data, bytes, table, &count) != QE_OK)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = static_cast<const uint8_t*>(table[i].data);
        if (entry < data || entry + table[i].slicePitch > data + bytes || table[i].rowPitch > table[i].slicePitch)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace qevo;
    if (size < 14 || size > (1u << 16))
        return 0;
    const uint32_t kind = input[0] & 3;
    const uint32_t flags = input[1];
    const uint32_t code = 0x1000 | (input[2] & 0xF);
    const uint32_t mips = input[3];
    const uint32_t w = read16(input + 4), h = read16(input + 6), d = read16(input + 8) & 0xFF;
    const uint32_t declared = read32(input + 10);
    const uint8_t* data = input + 14;
    const uint32_t available = uint32_t(size - 14);
    const QeGfxInitialData initial = {declared < available ? declared : available, data};
    checkTable(QeGfxTextureShape(kind), code, w, h, d, mips, data, initial.byteSize);

    qefuzz::FuzzHeap<(1u << 22)> heap;
    QeGfxNullBackend backend;
    {
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        for (uint32_t& blocks : desc.poolSizes)
            blocks = 1;
        QeGfxDX11 device(heap, backend, desc);
        const QeGfxInitialData* data = (flags & 0x80) != 0 ? nullptr : &initial;
        switch (kind) {
        case 0:
            device.destroy(device.createTexture1D({0, w, mips, code, flags & 1}, data));
            break;
        case 1: {
            QeGfxTexture2D* texture = device.createTexture2D({0, w, h, mips, code, flags & 1, 0}, data);
            if (QeGfxMappedTexture2D* view = device.map(QeGfxMapRequestTexture2D{texture, flags >> 4})) {
                static_cast<uint8_t*>(view->getData())[0] = 1;
                device.unmap(view);
            }
            device.destroy(texture);
            break;
        }
        case 2:
            device.destroy(device.createTexture3D({0, w, h, d, mips, code, flags & 1}, data));
            break;
        default: {
            QeGfxTextureCube* cube = device.createTextureCube({0, w, mips, code, flags & 1}, data);
            if (QeGfxMappedTextureCube* view = device.map(QeGfxMapRequestTextureCube{cube, (flags >> 1) & 7, 0}))
                device.unmap(view);
            device.destroy(cube);
            break;
        }
        }
    }
    QeAllocPoolStats stats;
    heap.getStats(&stats);
    if (stats.liveCount != 0 || backend.getLiveReferences() != 0)
        std::abort();
    return 0;
}
