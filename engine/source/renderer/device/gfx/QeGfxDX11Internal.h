// Inside the device's two source files: its object pools in table order (the order
// reportPoolUsage prints them in) and how objects are taken from and given back to them.
#pragma once
#include "base/core/memory/QeFixedBlockPool.h"
#include "renderer/device/gfx/QeGfxDX11.h"

#include <cstdint>
#include <new>

namespace qevo {

enum QeGfxPool : uint32_t {
    QE_GFX_POOL_TEXTURE1D,
    QE_GFX_POOL_TEXTURE2D,
    QE_GFX_POOL_TEXTURE3D,
    QE_GFX_POOL_TEXTURE_CUBE,
    QE_GFX_POOL_CPU_TEXTURE2D,
    QE_GFX_POOL_RENDER_TARGET2D,
    QE_GFX_POOL_RENDER_TARGET3D,
    QE_GFX_POOL_RENDER_TARGET_DEPTH,
    QE_GFX_POOL_RENDER_TARGET_CUBE,
    QE_GFX_POOL_DEPTH_STENCIL_TARGET,
    QE_GFX_POOL_MSAA_RENDER_TARGET,
    QE_GFX_POOL_MSAA_DEPTH_STENCIL_TARGET,
    QE_GFX_POOL_BACK_BUFFER,
    QE_GFX_POOL_VIRTUAL_BACK_BUFFER,
    QE_GFX_POOL_RENDER_TARGET_SETUP,
    QE_GFX_POOL_VERTEX_LAYOUT,
    QE_GFX_POOL_VERTEX_BUFFER,
    QE_GFX_POOL_INDEX_BUFFER,
    QE_GFX_POOL_VS_CONSTANT_BLOCK,
    QE_GFX_POOL_PS_CONSTANT_BLOCK,
    QE_GFX_POOL_VERTEX_SHADER,
    QE_GFX_POOL_BOUND_VERTEX_SHADER,
    QE_GFX_POOL_PIXEL_SHADER,
    QE_GFX_POOL_SAMPLER_STATE,
    QE_GFX_POOL_RASTER_STATE,
    QE_GFX_POOL_BLEND_STATE,
    QE_GFX_POOL_DEPTH_STENCIL_STATE,
    QE_GFX_POOL_MAPPED_TEXTURE1D,
    QE_GFX_POOL_MAPPED_TEXTURE2D,
    QE_GFX_POOL_MAPPED_TEXTURE3D,
    QE_GFX_POOL_MAPPED_TEXTURE_CUBE,
    QE_GFX_POOL_MAPPED_CPU_TEXTURE2D,
    QE_GFX_POOL_MAPPED_VERTEX_BUFFER,
    QE_GFX_POOL_MAPPED_INDEX_BUFFER,
};

// A block of the kind's pool (the pool passes to the device allocator when its blocks run
// out); null with 12 recorded when both are exhausted.
template <class T>
T* QeGfxDX11::newObject(uint32_t pool)
{
    if (pools[pool] == nullptr)
        return nullptr;
    void* memory = pools[pool]->allocate(sizeof(T), alignof(T) > 16 ? alignof(T) : 16);
    if (memory == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    return new (memory) T();
}

template <class T>
void QeGfxDX11::deleteObject(uint32_t pool, T* object)
{
    object->~T();
    pools[pool]->deallocate(object);
}

} // namespace qevo
