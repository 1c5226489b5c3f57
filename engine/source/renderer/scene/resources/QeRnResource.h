// Renderer resources: the render thread's loaded content (textures, index and vertex buffers,
// shader passes, ...), each made from a loaded asset by the factory of its two-letter type code,
// found by 64-bit asset id (and some by name) and shared by reference count. A resource holds
// its asset's link until it is released, so the asset stays alive as long as the resource.
#pragma once
#include "base/core/QeObjectTypeInfo.h"

#include <cstdint>

namespace qevo {

class QeGfxDX11;
class QeGfxObject;
class QeGfxTexture1D;
class QeGfxTexture2D;
class QeGfxTexture3D;
class QeGfxTextureCube;
class QeGfxIndexBuffer;
class QeGfxVertexBuffer;
class QeGfxVertexShader;
class QeGfxPixelShader;
class QeGfxRasteriserState;
class QeGfxDepthStencilState;
class QeGfxBlendState;
class QeGfxSamplerState;
class QeIAllocPool;

// The asset side's handle on the asset a resource was made from; released once by the resource.
class QeRnAssetLink {
public:
    virtual ~QeRnAssetLink();
    virtual void releaseLink() = 0;
};

class QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "QeRnResource", no parent
    virtual const QeObjectTypeInfo* getTypeInfo() const { return &typeInfo; }
    explicit QeRnResource(QeIAllocPool* pool) : refCount(0), assetLink(nullptr), name(nullptr), pool(pool) {}
    virtual ~QeRnResource(); // releases the asset link
    QeRnResource(const QeRnResource&) = delete;
    QeRnResource& operator=(const QeRnResource&) = delete;
    // Destroys the device objects the resource holds and clears them.
    virtual void releaseGpuObjects(QeGfxDX11& device) = 0;

    // Holders raise the count while they keep the resource (render thread only).
    uint32_t addRef() { return ++refCount; }
    uint32_t release() { return --refCount; }

    uint32_t refCount;
    QeRnAssetLink* assetLink;
    char* name; // the registered name, from the manager's allocator; null when none
    QeIAllocPool* pool;
};

// {kind, device object, sampler}: kinds 1-4 are 1D, 2D, volume and cube textures, 5-8 2D, 3D,
// cube and depth render targets; 0 binds nothing. The sampler is none unless one is set.
struct QeRnTextureBinding {
    uint32_t kind;
    QeGfxObject* object;
    QeGfxSamplerState* sampler = nullptr;
    uint32_t reserved = 0;
};

class QeRnTextureResource : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnTexRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    using QeRnResource::QeRnResource;
    virtual QeRnTextureBinding getBinding() const = 0;
    virtual QeGfxObject* getGfxObject() const = 0;
};

// The four loaded texture kinds: one device texture each.
template <class Texture, uint32_t Kind>
class QeRnTextureResourceOf : public QeRnTextureResource {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeRnTextureResourceOf(QeIAllocPool* pool, Texture* texture) : QeRnTextureResource(pool), texture(texture) {}
    void releaseGpuObjects(QeGfxDX11& device) override;
    QeRnTextureBinding getBinding() const override;
    QeGfxObject* getGfxObject() const override;
    Texture* getTexture() const { return texture; }

private:
    Texture* texture;
};
typedef QeRnTextureResourceOf<QeGfxTexture1D, 1> QeRnTexture1DResource;     // "RnTex1DRes"
typedef QeRnTextureResourceOf<QeGfxTexture2D, 2> QeRnTexture2DResource;     // "RnTex2DRes"
typedef QeRnTextureResourceOf<QeGfxTexture3D, 3> QeRnTexture3DResource;     // "RnTex3DRes"
typedef QeRnTextureResourceOf<QeGfxTextureCube, 4> QeRnTextureCubeResource; // "RnTexCubeRes"

class QeRnIndexBufferResource : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnIBResource"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeRnIndexBufferResource(QeIAllocPool* pool, QeGfxIndexBuffer* buffer) : QeRnResource(pool), buffer(buffer) {}
    void releaseGpuObjects(QeGfxDX11& device) override;
    QeGfxIndexBuffer* getBuffer() const { return buffer; }

private:
    QeGfxIndexBuffer* buffer;
};

// One or two device vertex buffers and, per vertex range of each, its stride and byte offset.
// A range runs to the next range's offset; the last one to the end of its buffer.
class QeRnVertexBufferResource : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnVBResource"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeRnVertexBufferResource(QeIAllocPool* pool, QeGfxVertexBuffer* buffer) : QeRnResource(pool), buffer(buffer) {}
    ~QeRnVertexBufferResource() override; // frees the range arrays and the second buffer's copy
    void releaseGpuObjects(QeGfxDX11& device) override;

    QeGfxVertexBuffer* buffer;
    uint32_t rangeCount = 0;
    uint32_t* strides = nullptr; // rangeCount entries each, from `arrays`
    uint32_t* offsets = nullptr;
    QeGfxVertexBuffer* secondBuffer = nullptr;
    uint32_t secondRangeCount = 0;
    uint32_t* secondStrides = nullptr;
    uint32_t* secondOffsets = nullptr;
    uint32_t secondLastWord = 0; // word 24 of the second buffer's last stream record
    void* secondContents = nullptr;
    QeIAllocPool* arrays = nullptr; // where the arrays and the copy came from
};

// A sampler state and the register it binds to.
struct QeRnSamplerBinding {
    uint32_t slot;
    QeGfxSamplerState* state;
};

// A shader pass: vertex and pixel shader, optional states, and its samplers by register.
class QeRnShaderResource : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "RnShaderRes"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeRnShaderResource(QeIAllocPool* pool) : QeRnResource(pool) {}
    ~QeRnShaderResource() override; // frees the sampler table
    void releaseGpuObjects(QeGfxDX11& device) override;

    QeGfxVertexShader* vertexShader = nullptr;
    QeGfxPixelShader* pixelShader = nullptr;
    QeGfxRasteriserState* rasteriser = nullptr;
    QeGfxDepthStencilState* depthStencil = nullptr;
    QeGfxBlendState* blend = nullptr;
    uint32_t stencilReference = 0;
    float blendFactor = 0.0f;
    uint32_t samplerCount = 0;
    QeRnSamplerBinding* samplers = nullptr; // from `arrays`
    QeIAllocPool* arrays = nullptr;
};

// The placeholder kind: holds and releases nothing.
class QeRnDummyResource : public QeRnResource {
public:
    static const QeObjectTypeInfo typeInfo; // "DummyResource"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    using QeRnResource::QeRnResource;
    void releaseGpuObjects(QeGfxDX11&) override {}
};

} // namespace qevo

namespace qevo {
template <>
const QeObjectTypeInfo QeRnTexture1DResource::typeInfo;
template <>
const QeObjectTypeInfo QeRnTexture2DResource::typeInfo;
template <>
const QeObjectTypeInfo QeRnTexture3DResource::typeInfo;
template <>
const QeObjectTypeInfo QeRnTextureCubeResource::typeInfo;
} // namespace qevo
