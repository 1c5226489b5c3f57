// The device's own classes behind the object kinds: what each object keeps of its description
// and of the backend (handles, levels, CPU memory for mapping). Only the device constructs and
// destroys them; tests read them to check what the device built.
#pragma once
#include "renderer/device/gfx/QeGfxBackend.h"
#include "renderer/device/gfx/QeGfxObjects.h"

namespace qevo {

class QeIAllocPool;
class QeGfxShaderReflection;

constexpr uint32_t QE_GFX_NO_VIEW = 0xFFFFFFFFu; // a view dimension: the kind has no shader view

// Backend side of a texture or target.
struct QeGfxNativeTexture {
    QeGfxHandle texture = 0;
    QeGfxHandle shaderView = 0;        // 0 for kinds without a shader view
    QeGfxFormat format = QE_GFX_FORMAT_UNKNOWN;
    uint32_t levels = 0;               // mip levels of the native texture
    uint8_t* cpuMemory = nullptr;      // dynamic: shadow of level 0; CPU textures: read-back memory
    uint32_t rowPitch = 0;             // of level 0
    uint32_t slicePitch = 0;           // of level 0, one face or depth slice
    uint32_t mappedCount = 0;          // views mapped now
    QeGfxNativeTextureDesc nativeDesc{}; // what was created, so a resize can make it again
    QeGfxFormat viewFormat = QE_GFX_FORMAT_UNKNOWN;
    uint32_t viewDimension = 0;
};

template <class Kind, class Desc>
class QeGfxResourceDX11 : public Kind {
public:
    const Desc& getDesc() const override { return desc; }
    Desc desc{};
    QeGfxNativeTexture native;
};

class QeGfxTexture1DDX11 final : public QeGfxResourceDX11<QeGfxTexture1D, QeGfxTexture1DDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTex1DDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxTexture2DDX11 final : public QeGfxResourceDX11<QeGfxTexture2D, QeGfxTexture2DDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTex2DDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxTexture3DDX11 final : public QeGfxResourceDX11<QeGfxTexture3D, QeGfxTexture3DDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTex3DDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxTextureCubeDX11 final : public QeGfxResourceDX11<QeGfxTextureCube, QeGfxTextureCubeDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTexCubeDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxCPUTexture2DDX11 final : public QeGfxResourceDX11<QeGfxCPUTexture2D, QeGfxCPUTexture2DDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxTexCPUDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

// The new size takes effect at the next back-buffer resize or applyTargetSizes.
class QeGfxRenderTarget2DDX11 final : public QeGfxResourceDX11<QeGfxRenderTarget2D, QeGfxRenderTarget2DDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRT2DDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void setSize(uint32_t width, uint32_t height) { desc.width = width, desc.height = height; }
};
class QeGfxRenderTarget3DDX11 final : public QeGfxResourceDX11<QeGfxRenderTarget3D, QeGfxRenderTarget3DDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRT3DDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void setSize(uint32_t width, uint32_t height, uint32_t depth) { desc.width = width, desc.height = height, desc.depth = depth; }
};
class QeGfxRenderTargetDepthDX11 final : public QeGfxResourceDX11<QeGfxRenderTargetDepth, QeGfxRenderTargetDepthDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRTDepthDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void setSize(uint32_t width, uint32_t height) { desc.width = width, desc.height = height; }
};
class QeGfxRenderTargetCubeDX11 final : public QeGfxResourceDX11<QeGfxRenderTargetCube, QeGfxRenderTargetCubeDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRTCubeDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void setSize(uint32_t size) { desc.size = size; }
};
class QeGfxDepthStencilTargetDX11 final : public QeGfxResourceDX11<QeGfxDepthStencilTarget, QeGfxDepthStencilTargetDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxDSTDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void setSize(uint32_t width, uint32_t height) { desc.width = width, desc.height = height; }
};
class QeGfxMSAARenderTargetDX11 final : public QeGfxResourceDX11<QeGfxMSAARenderTarget, QeGfxMSAARenderTargetDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMSAARTDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void setSize(uint32_t width, uint32_t height) { desc.width = width, desc.height = height; }
};
class QeGfxMSAADepthStencilTargetDX11 final
    : public QeGfxResourceDX11<QeGfxMSAADepthStencilTarget, QeGfxMSAADepthStencilTargetDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMSAADSTDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    void setSize(uint32_t width, uint32_t height) { desc.width = width, desc.height = height; }
};

// Also the virtual back buffer of aspect correction.
class QeGfxBackBufferDX11 final : public QeGfxBackBuffer {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxBBDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    QeGfxHandle texture = 0;
    QeGfxFormat format = QE_GFX_FORMAT_UNKNOWN;
    uint32_t width = 0, height = 0; // of the native texture
};

// Refers to its targets without owning them; its size is that of its last present target.
class QeGfxRenderTargetSetupDX11 final : public QeGfxRenderTargetSetup {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRTSetupDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QeGfxObject* colour[4] = {};
    QeGfxObject* depth = nullptr;
    QeGfxHandle colourTextures[4] = {};
    QeGfxHandle depthTexture = 0;
    QeGfxNativeViewDesc colourViewDescs[4] = {};
    QeGfxNativeViewDesc depthViewDesc = {};
    QeGfxHandle colourViews[4] = {};
    QeGfxHandle depthView = 0;
    uint32_t width = 0, height = 0;
};

class QeGfxVertexLayoutDX11 final : public QeGfxVertexLayout {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxVLDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    const QeGfxVertexElement* getElement(uint32_t index) const override { return index < count ? &elements[index] : nullptr; }
    uint32_t getElementCount() const override { return count; }
    QeIAllocPool* allocator = nullptr;
    QeGfxVertexElement* elements = nullptr; // copied into the allocator
    uint32_t count = 0;
    QeGfxHandle layout = 0;
};

// Backend side of a vertex or index buffer; dynamic ones keep a shadow that map hands out.
template <class Kind, class Desc>
class QeGfxBufferDX11 : public Kind {
public:
    const Desc& getDesc() const override { return desc; }
    Desc desc{};
    QeGfxHandle buffer = 0;
    uint8_t* cpuMemory = nullptr;
    uint32_t mappedCount = 0;
};
class QeGfxVertexBufferDX11 final : public QeGfxBufferDX11<QeGfxVertexBuffer, QeGfxVertexBufferDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxVBDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxIndexBufferDX11 final : public QeGfxBufferDX11<QeGfxIndexBuffer, QeGfxIndexBufferDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxIBDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

template <class Kind>
class QeGfxConstantBlockDX11 : public Kind {
public:
    const QeGfxConstantBlockEntry* getEntry(uint32_t index) const override { return index < entryCount ? &entries[index] : nullptr; }
    uint32_t getEntryCount() const override { return entryCount; }
    int32_t getBaseRegister() const override { return -1; }
    uint32_t getRegisterCount() const override { return byteSize / 16; }
    QeIAllocPool* allocator = nullptr;
    QeGfxConstantBlockEntry* entries = nullptr; // names copied into the allocator
    uint32_t entryCount = 0;
    QeGfxHandle buffer = 0;
    uint32_t byteSize = 0;
};
class QeGfxVSConstantBlockDX11 final : public QeGfxConstantBlockDX11<QeGfxVSConstantBlock> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxVSCBlockDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxPSConstantBlockDX11 final : public QeGfxConstantBlockDX11<QeGfxPSConstantBlock> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxPSCBlockDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

// One per bound resource of a shader: the buffer bound at its slot (a block's, with a reference
// taken, or the shader's own "$Globals" buffer), or none.
struct QeGfxConstantBindingDX11 {
    QeGfxHandle buffer;
    uint32_t bindSlot;
    uint32_t globalsSize; // bytes of "$Globals"; 0 for every other entry
};

template <class Kind>
class QeGfxShaderDX11 : public Kind {
public:
    int32_t getConstantRegister(const char* name) const override;
    int32_t getGlobalsRegister(const char* name) const override;
    int32_t getSamplerSlot(const char* name) const override;
    int32_t getTextureSlot(const char* name) const override;
    QeIAllocPool* allocator = nullptr;
    QeGfxHandle shader = 0;
    QeGfxShaderReflection* reflection = nullptr;
    QeGfxConstantBindingDX11* bindings = nullptr;
    uint32_t bindingCount = 0;
    uint32_t statisticsBytes = 0; // bytecode bytes counted in the resource statistics
};
class QeGfxVertexShaderDX11 final : public QeGfxShaderDX11<QeGfxVertexShader> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxVSDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    uint8_t* bytecode = nullptr; // kept to create input layouts against
    uint32_t bytecodeSize = 0;
};
class QeGfxPixelShaderDX11 final : public QeGfxShaderDX11<QeGfxPixelShader> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxPSDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

class QeGfxBoundVertexShaderDX11 final : public QeGfxBoundVertexShader {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxBVSDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    QeGfxVertexShader* getVertexShader() const override { return shader; }
    QeGfxVertexLayout* getVertexLayout() const override { return layout; }
    QeGfxVertexShader* shader = nullptr; // not owned
    QeGfxVertexLayout* layout = nullptr; // not owned
};

template <class Kind, class Desc>
class QeGfxStateDX11 : public Kind {
public:
    const Desc& getDesc() const override { return desc; }
    Desc desc{};
    QeGfxHandle state = 0;
};
class QeGfxSamplerStateDX11 final : public QeGfxStateDX11<QeGfxSamplerState, QeGfxSamplerStateDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxSStateDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxRasteriserStateDX11 final : public QeGfxStateDX11<QeGfxRasteriserState, QeGfxRasteriserStateDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxRStateDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxBlendStateDX11 final : public QeGfxStateDX11<QeGfxBlendState, QeGfxBlendStateDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxBStateDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxDepthStencilStateDX11 final : public QeGfxStateDX11<QeGfxDepthStencilState, QeGfxDepthStencilStateDesc> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxDSStateDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

// What every mapped view keeps: the mapped object and its resource (a reference held while
// mapped), the address, pitches, subresource and mode.
struct QeGfxMapping {
    QeGfxObject* object = nullptr;
    QeGfxHandle resource = 0;
    uint8_t* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
    uint32_t bytes = 0;
    uint32_t subresource = 0;
    uint32_t mode = 0;
    uint32_t writeBack = 0;            // QeGfxWriteBack: what unmap hands the backend
    uint32_t* mappedCount = nullptr;   // the object's count of live views
};

enum QeGfxWriteBack : uint32_t {
    QE_GFX_WRITE_BACK_NONE = 0,    // read-only CPU texture mapping
    QE_GFX_WRITE_BACK_TEXTURE = 1,
    QE_GFX_WRITE_BACK_BUFFER = 2,
};

template <class Kind>
class QeGfxMappedDX11 : public Kind {
public:
    void* getData() const override { return mapping.data; }
    QeGfxMapping mapping;
};
class QeGfxMappedTexture1DDX11 final : public QeGfxMappedDX11<QeGfxMappedTexture1D> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTex1DDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxMappedTexture2DDX11 final : public QeGfxMappedDX11<QeGfxMappedTexture2D> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTex2DDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    uint32_t getRowPitch() const override { return mapping.rowPitch; }
};
class QeGfxMappedTexture3DDX11 final : public QeGfxMappedDX11<QeGfxMappedTexture3D> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTex3DDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    uint32_t getRowPitch() const override { return mapping.rowPitch; }
    uint32_t getDepthPitch() const override { return mapping.depthPitch; }
};
class QeGfxMappedTextureCubeDX11 final : public QeGfxMappedDX11<QeGfxMappedTextureCube> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTexCubeDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    uint32_t getRowPitch() const override { return mapping.rowPitch; }
};
class QeGfxMappedCPUTexture2DDX11 final : public QeGfxMappedDX11<QeGfxMappedCPUTexture2D> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMTexCPUDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
    uint32_t getRowPitch() const override { return mapping.rowPitch; }
};
class QeGfxMappedVertexBufferDX11 final : public QeGfxMappedDX11<QeGfxMappedVertexBuffer> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMVBDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};
class QeGfxMappedIndexBufferDX11 final : public QeGfxMappedDX11<QeGfxMappedIndexBuffer> {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxMIBDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;
};

// The native buffer of a vertex or pixel constant block.
QeGfxHandle qeGfxConstantBlockBuffer(const QeGfxConstantBlock* block);
// The shader view of a texture or target, by its record; 0 for anything else.
QeGfxHandle qeGfxShaderViewOf(const QeGfxObject* object);

} // namespace qevo
