// Fuzz target: global-illumination data through its asset factory over the null device, with a
// 2D texture (id 2) for entries to name, then probe look-ups at a few points. Whatever an input
// makes must be given back. Input: u16 header length, the header, then the data block.
#include "renderer/scene/resources/QeGIAsset.h"

#include "QeFuzzRenderRig.h"
#include "base/core/streams/QeStream.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/resources/QeRnGIResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace qevo;
    if (size < 2 || size > (1u << 16))
        return 0;
    const uint32_t declared = uint32_t(input[0]) | uint32_t(input[1]) << 8;
    const uint32_t available = uint32_t(size - 2);
    const uint32_t headerBytes = declared < available ? declared : available;
    // Copies of their own, so the loader cannot lean on bytes past either block.
    std::vector<uint8_t> header(input + 2, input + 2 + headerBytes);
    std::vector<uint8_t> data(input + 2 + headerBytes, input + size);
    qefuzz::RenderRig rig;
    auto& heap = rig.heap;
    {
        qefuzz::RenderDevice gpu(rig);
        QeGfxDX11& device = gpu.device;
        QeRnResourceFactories& manager = gpu.manager;
        if (QeGfxTexture2D* texture = device.createTexture2D({0, 4, 4, 1, 0x1007, QE_GFX_FLAG_DYNAMIC, 0}, nullptr)) {
            void* memory = heap.allocate(sizeof(QeRnTexture2DResource), alignof(QeRnTexture2DResource));
            manager.registerResource(2, new (memory) QeRnTexture2DResource(&heap, texture));
        }
        QeGIAssetFactory factory(&heap, manager);
        const QeDataBlock dataBlock{data.empty() ? nullptr : data.data(), uint32_t(data.size())};
        const QeDataBlock headerBlock{header.empty() ? nullptr : header.data(), uint32_t(header.size())};
        if (QeDSTAsset* asset = factory.onAssetBufferCreate(dataBlock, headerBlock, 1, QeAssetPlacement{0, 1})) {
            const QeRnGIResource* gi = static_cast<QeGIAsset*>(asset)->resource;
            if (gi == nullptr || manager.findSharedResource("GI_Data") != gi)
                std::abort();
            for (uint32_t i = 0; i < gi->entryCount; ++i)
                if (gi->findEntry(gi->entries[i].name) == nullptr && memchr(gi->entries[i].name, 0, 32) != nullptr)
                    std::abort();
            QeVector4 block[QE_RN_PROBE_BLOCK_VECTORS] = {};
            const float points[3][3] = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {3, 1, 2}};
            for (const auto& p : points)
                qeRnLightProbeLookup(gi->volumes, gi->volumeCount, p, block);
            factory.onAssetDestroy(asset, 1);
            factory.onAssetBufferDestroy(asset, 1);
            if (manager.findResource(1) != nullptr)
                std::abort();
        }
        manager.releaseAll();
    }
    if (rig.leaked())
        std::abort();
    return 0;
}
