// What a renderer-resource fuzz target loads into: its heap, the staging heap and the null
// backend (RenderRig), and over them a device and the resource manager (RenderDevice), made and
// gone within the run so that RenderRig::leaked can then say whether anything was left alive.
#pragma once
#include "QeFuzzHeap.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxNullBackend.h"
#include "renderer/scene/resources/QeRnResourceFactories.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qefuzz {

// An asset as the resource manager reads it: its four-character code, then the input.
inline std::vector<uint8_t> taggedAsset(const char code[4], const uint8_t* input, size_t size)
{
    std::vector<uint8_t> asset(4 + size);
    memcpy(asset.data(), code, 4);
    if (size != 0)
        memcpy(asset.data() + 4, input, size);
    return asset;
}

class RenderRig {
public:
    RenderRig() : staging(stagingArena, sizeof(stagingArena), qevo::QeHeapDesc(qevo::QeAllocDesc("fuzz staging"), 32)) {}

    // A heap block or a native object of the run still alive.
    bool leaked()
    {
        qevo::QeAllocPoolStats stats;
        heap.getStats(&stats);
        return stats.liveCount != 0 || backend.getLiveReferences() != 0;
    }

    FuzzHeap<(1u << 23)> heap;
    qevo::QeMemoryHeap staging;
    qevo::QeGfxNullBackend backend;

private:
    alignas(0x20000) static inline uint8_t stagingArena[1u << 20]; // aligned like the load heap's block
};

struct RenderDevice {
    explicit RenderDevice(RenderRig& rig)
        : device(rig.heap, rig.backend, defaultDesc()), manager(rig.heap, rig.heap, rig.staging, device, nullptr)
    {
    }

    static qevo::QeGfxDeviceDesc defaultDesc()
    {
        qevo::QeGfxDeviceDesc desc;
        qevo::qeGfxDefaultDeviceDesc(&desc);
        return desc;
    }

    qevo::QeGfxDX11 device;
    qevo::QeRnResourceFactories manager;
};

} // namespace qefuzz
