// Shared frame of the material and mesh-group fuzz targets: the null device, a resource manager
// with the material factories, a zero-pass material type (id 1), a 2D texture (id 2), a material
// without entries (id 4), an index buffer (id 5), a vertex buffer of two ranges (id 6) and a
// mesh group of one mesh (id 7).
// Everything an input makes is given back: no heap block and no native reference may remain.
#pragma once
#include "QeFuzzHeap.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/pipeline/QeRnPassTable.h"
#include "renderer/scene/plugins/QeRnSkeletonPlugin.h"
#include "renderer/scene/resources/QeRnMaterialResources.h"
#include "renderer/scene/resources/QeRnResource.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace qefuzz {

alignas(0x20000) inline uint8_t materialStaging[1u << 20];

// Loads `code` + the input as an asset header under id 3 after the two fixtures.
inline void runMaterialInput(const char* code, const uint8_t* input, size_t size, bool below11)
{
    using namespace qevo;
    std::vector<uint8_t> header(4 + size);
    memcpy(header.data(), code, 4);
    if (size != 0)
        memcpy(header.data() + 4, input, size);
    FuzzHeap<(1u << 23)> heap;
    QeMemoryHeap staging(materialStaging, sizeof(materialStaging), QeHeapDesc(QeAllocDesc("fuzz staging"), 32));
    QeGfxNullBackend backend;
    {
        QeGfxDeviceDesc desc;
        qeGfxDefaultDeviceDesc(&desc);
        QeGfxDX11 device(heap, backend, desc);
        if (below11)
            device.setFeatureLevel(0xa000);
        QeRnResourceFactories manager(heap, heap, staging, device, nullptr);
        QeRnPassTable passes;
        QeRnSkeletonPlugin skeletons(&heap, device);
        {
            QeRnMaterialResources materials(manager,
                                            QeRnMaterialEnvironment{&heap, &heap, &passes, nullptr, &skeletons, nullptr, nullptr});
            // A type with no passes and no reflection, in both sections: size 12, E 0, P 0, G 0.
            static const uint8_t type[] = {'T', 'Y', 'P', 'C', 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           'T', 'Y', '0', '1', 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            manager.create(nullptr, 0, QeRnHeader{type, sizeof(type)}, 1, nullptr, true);
            QeGfxTexture2DDesc td = {0, 4, 4, 1, 0x1007, QE_GFX_FLAG_DYNAMIC, 0};
            if (QeGfxTexture2D* texture = device.createTexture2D(td, nullptr)) {
                void* memory = heap.allocate(sizeof(QeRnTexture2DResource), alignof(QeRnTexture2DResource));
                manager.registerResource(2, new (memory) QeRnTexture2DResource(&heap, texture));
            }
            static const uint8_t material[] = {'M', 'T', 'P', 'C', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
            manager.create(nullptr, 0, QeRnHeader{material, sizeof(material)}, 4, nullptr, true);
            if (QeGfxIndexBuffer* indices = device.createIndexBuffer({0, 192, 1, QE_GFX_FLAG_DYNAMIC}, nullptr)) {
                void* memory = heap.allocate(sizeof(QeRnIndexBufferResource), alignof(QeRnIndexBufferResource));
                manager.registerResource(5, new (memory) QeRnIndexBufferResource(&heap, indices));
            }
            if (QeGfxVertexBuffer* vertices = device.createVertexBuffer({0, 1024, QE_GFX_FLAG_DYNAMIC}, nullptr)) {
                void* memory = heap.allocate(sizeof(QeRnVertexBufferResource), alignof(QeRnVertexBufferResource));
                auto* v = new (memory) QeRnVertexBufferResource(&heap, vertices);
                v->arrays = &heap;
                v->strides = static_cast<uint32_t*>(heap.allocate(16, 4));
                if (v->strides != nullptr) {
                    v->rangeCount = 2;
                    v->offsets = v->strides + 2;
                    v->strides[0] = v->strides[1] = 32;
                    v->offsets[0] = 0;
                    v->offsets[1] = 512;
                }
                manager.registerResource(6, v);
            }
            // A mesh group (id 7) of one mesh with the material, for models to name.
            static const uint8_t group[] = {'M', 'H', 'P', 'C', 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0,
                                            1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f,
                                            4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            manager.create(nullptr, 0, QeRnHeader{group, sizeof(group)}, 7, nullptr, true);
            if (manager.findResource(7) == nullptr) // the fixtures must load, or the input reaches nothing
                std::abort();
            manager.create(nullptr, 0, QeRnHeader{header.data(), uint32_t(header.size())}, 3, nullptr, true);
            manager.releaseAll();
        }
    }
    QeAllocPoolStats stats;
    heap.getStats(&stats);
    if (stats.liveCount != 0 || backend.getLiveReferences() != 0)
        std::abort();
}

} // namespace qefuzz
