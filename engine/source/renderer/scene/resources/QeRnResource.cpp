// Renderer resource kinds: type records, device-object release and destructors.
#include "renderer/scene/resources/QeRnResource.h"

#include "base/core/memory/QeAllocPool.h"
#include "renderer/device/gfx/QeGfxDX11.h"
#include "renderer/device/gfx/QeGfxObjects.h"

namespace qevo {

// Each record names its parent by address, and the definitions run from the root down, so a parent
// comes before the records that refer to it. A new kind goes below its parent.
const QeObjectTypeInfo QeRnResource::typeInfo("QeRnResource", "QeRnResource");
const QeObjectTypeInfo QeRnTextureResource::typeInfo("RnTexRes", "QeRnTextureResource", &QeRnResource::typeInfo);
template <>
const QeObjectTypeInfo QeRnTexture1DResource::typeInfo("RnTex1DRes", "QeRnTexture1DResource",
                                                       &QeRnTextureResource::typeInfo);
template <>
const QeObjectTypeInfo QeRnTexture2DResource::typeInfo("RnTex2DRes", "QeRnTexture2DResource",
                                                       &QeRnTextureResource::typeInfo);
template <>
const QeObjectTypeInfo QeRnTexture3DResource::typeInfo("RnTex3DRes", "QeRnTexture3DResource",
                                                       &QeRnTextureResource::typeInfo);
template <>
const QeObjectTypeInfo QeRnTextureCubeResource::typeInfo("RnTexCubeRes", "QeRnTextureCubeResource",
                                                         &QeRnTextureResource::typeInfo);
const QeObjectTypeInfo QeRnIndexBufferResource::typeInfo("RnIBResource", "QeRnIndexBufferResource",
                                                         &QeRnResource::typeInfo);
const QeObjectTypeInfo QeRnVertexBufferResource::typeInfo("RnVBResource", "QeRnVertexBufferResource",
                                                          &QeRnResource::typeInfo);
const QeObjectTypeInfo QeRnShaderResource::typeInfo("RnShaderRes", "QeRnShaderResource", &QeRnResource::typeInfo);
const QeObjectTypeInfo QeRnDummyResource::typeInfo("DummyResource", "QeRnDummyResource", &QeRnResource::typeInfo);

QeRnAssetLink::~QeRnAssetLink() {}

QeRnResource::~QeRnResource()
{
    // The base destructor runs after the derived ones, so the asset is still linked while they
    // free their tables. The link is told to let go, not deleted here.
    if (assetLink != nullptr)
        assetLink->releaseLink();
    assetLink = nullptr;
}

template <class Texture, uint32_t Kind>
void QeRnTextureResourceOf<Texture, Kind>::releaseGpuObjects(QeGfxDX11& device)
{
    if (texture != nullptr)
        device.destroy(texture);
    // Clearing the pointer makes a second call do nothing and keeps getTexture from handing out a
    // destroyed object.
    texture = nullptr;
}

template <class Texture, uint32_t Kind>
QeRnTextureBinding QeRnTextureResourceOf<Texture, Kind>::getBinding() const
{
    // The sampler stays at its default of null. After releaseGpuObjects the kind is unchanged but
    // the object is null.
    return QeRnTextureBinding{Kind, texture};
}

template <class Texture, uint32_t Kind>
QeGfxObject* QeRnTextureResourceOf<Texture, Kind>::getGfxObject() const
{
    // The conversion to the base pointer needs the full texture class, which the header only
    // forward-declares, so the body has to be here.
    return texture;
}

// The template's bodies are in this file, so other files link only against the kinds instantiated
// here. A new texture kind needs a line here and its own typeInfo specialisation above.
template class QeRnTextureResourceOf<QeGfxTexture1D, 1>;
template class QeRnTextureResourceOf<QeGfxTexture2D, 2>;
template class QeRnTextureResourceOf<QeGfxTexture3D, 3>;
template class QeRnTextureResourceOf<QeGfxTextureCube, 4>;

void QeRnIndexBufferResource::releaseGpuObjects(QeGfxDX11& device)
{
    if (buffer != nullptr)
        device.destroy(buffer);
    buffer = nullptr;
}

QeRnVertexBufferResource::~QeRnVertexBufferResource()
{
    // Without a pool there is nothing to give blocks back to, so whoever fills the tables must set
    // `arrays` as well.
    if (arrays == nullptr)
        return;
    for (void* block : {static_cast<void*>(strides), static_cast<void*>(secondStrides), secondContents})
        if (block != nullptr)
            arrays->deallocate(block);
}

void QeRnVertexBufferResource::releaseGpuObjects(QeGfxDX11& device)
{
    if (buffer != nullptr)
        device.destroy(buffer);
    if (secondBuffer != nullptr)
        device.destroy(secondBuffer);
    buffer = nullptr;
    secondBuffer = nullptr;
}

QeRnShaderResource::~QeRnShaderResource()
{
    // Frees only the table. The sampler states in it belong to the device and must already have
    // gone through releaseGpuObjects, which reads this table.
    if (arrays != nullptr && samplers != nullptr)
        arrays->deallocate(samplers);
}

void QeRnShaderResource::releaseGpuObjects(QeGfxDX11& device)
{
    if (vertexShader != nullptr)
        device.destroy(vertexShader);
    if (pixelShader != nullptr)
        device.destroy(pixelShader);
    if (rasteriser != nullptr)
        device.destroy(rasteriser);
    if (depthStencil != nullptr)
        device.destroy(depthStencil);
    if (blend != nullptr)
        device.destroy(blend);
    // Only the first samplerCount entries are read, and an entry may have no state.
    for (uint32_t i = 0; i < samplerCount; ++i)
        if (samplers[i].state != nullptr)
            device.destroy(samplers[i].state);
    vertexShader = nullptr;
    pixelShader = nullptr;
    rasteriser = nullptr;
    depthStencil = nullptr;
    blend = nullptr;
    // The table itself stays allocated until the destructor; a count of zero keeps a second call
    // from destroying its states again.
    samplerCount = 0;
}

} // namespace qevo
