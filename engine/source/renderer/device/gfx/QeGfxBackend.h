// The narrow interface under the graphics device: the native work (resources, views, shaders,
// states, state binding, draws, copies, present) that a GPU API does. The device keeps every
// engine rule (codes, pools, lists, "$Globals" shadows, statistics, deferred command lists)
// and calls a backend only on the render thread. Handles are the backend's own non-zero
// numbers; 0 is none. Creations return 0 or 14 (the native API refused); other results 0 or 14.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/gfx/QeGfxFormats.h"

#include <cstdint>

namespace qevo {

class QeGfxShaderReflection;


enum QeGfxUsage : uint32_t {
    QE_GFX_USAGE_DEFAULT = 0,   // GPU read and write
    QE_GFX_USAGE_IMMUTABLE = 1, // initial data only
    QE_GFX_USAGE_DYNAMIC = 2,   // CPU writes whole subresources
    QE_GFX_USAGE_STAGING = 3,   // CPU read-back
};

enum QeGfxBind : uint32_t {
    QE_GFX_BIND_SHADER_RESOURCE = 0x1,
    QE_GFX_BIND_RENDER_TARGET = 0x2,
    QE_GFX_BIND_DEPTH_STENCIL = 0x4,
    QE_GFX_BIND_VERTEX_BUFFER = 0x8,
    QE_GFX_BIND_INDEX_BUFFER = 0x10,
    QE_GFX_BIND_CONSTANT_BUFFER = 0x20,
};

struct QeGfxNativeTextureDesc {
    QeGfxTextureShape shape; // cube: six array slices viewed as a cube
    uint32_t width, height, depth;
    uint32_t mipLevels;
    uint32_t sampleCount; // 1 unless multisampled
    QeGfxFormat format;
    uint32_t usage;     // QeGfxUsage
    uint32_t bindFlags; // QeGfxBind
};

struct QeGfxNativeBufferDesc {
    uint32_t byteSize;
    uint32_t usage;
    uint32_t bindFlags;
};

enum QeGfxViewKind : uint32_t {
    QE_GFX_VIEW_SHADER = 0,
    QE_GFX_VIEW_COLOUR = 1,
    QE_GFX_VIEW_DEPTH = 2,
};

enum QeGfxViewDimension : uint32_t {
    QE_GFX_VIEW_1D = 0,
    QE_GFX_VIEW_2D = 1,
    QE_GFX_VIEW_2D_MS = 2,
    QE_GFX_VIEW_2D_ARRAY = 3, // one face of a cube target
    QE_GFX_VIEW_3D = 4,
    QE_GFX_VIEW_CUBE = 5,
};

struct QeGfxNativeViewDesc {
    uint32_t kind;      // QeGfxViewKind
    uint32_t dimension; // QeGfxViewDimension
    QeGfxFormat format;
    uint32_t mip;        // target views: the level; shader views: all levels from 0
    uint32_t firstSlice; // array slice or 3D depth slice
    uint32_t sliceCount;
};

// Native filter codes (the engine's filter table), address and comparison values.
struct QeGfxNativeSamplerDesc {
    uint32_t filter;        // 0, 1, 4, 5, 0x11, 0x14, 0x15, 0x55; + 0x80 for comparison
    uint32_t address[3];    // 1 wrap, 2 mirror, 3 clamp, 4 border
    float mipLodBias;
    uint32_t maxAnisotropy; // 1 to 16
    uint32_t comparison;    // 1 never .. 8 always
    float minLod, maxLod;
    float border[4];
};

// 0 in any code field is invalid: the backend refuses the state (14).
struct QeGfxNativeRasteriserDesc {
    uint32_t fill; // 2 wireframe, 3 solid
    uint32_t cull; // 1 none, 2 front, 3 back
    bool frontClockwise;
    int32_t depthBias;
    float depthBiasClamp;
    float slopeScaledDepthBias;
    bool depthClip, scissor, multisample, antialiasedLines;
};

struct QeGfxNativeBlendDesc {
    bool alphaToCoverage;
    bool enable;
    uint32_t src, dst, op;          // native blend factors 1-11, 14, 15; operations 1-5
    uint32_t srcAlpha, dstAlpha, opAlpha;
    uint32_t writeMask;
};

struct QeGfxNativeDepthStencilDesc {
    bool depthEnable, depthWrite;
    uint32_t depthFunc; // 1 never .. 8 always
    bool stencilEnable;
    uint8_t readMask, writeMask;
    uint32_t frontFail, frontDepthFail, frontPass, frontFunc;
    uint32_t backFail, backDepthFail, backPass, backFunc;
};

struct QeGfxNativeInputElement {
    const char* semantic;
    uint32_t semanticIndex;
    QeGfxFormat format;
    uint32_t slot;
    uint32_t offset;
    bool perInstance; // step rate 1
};

// What every backend refuses as a native API would: a code of 0 (the device's "unknown") or out
// of range in a state description.
bool qeGfxValidSampler(const QeGfxNativeSamplerDesc& desc);
bool qeGfxValidRasteriser(const QeGfxNativeRasteriserDesc& desc);
bool qeGfxValidBlend(const QeGfxNativeBlendDesc& desc);
bool qeGfxValidDepthStencil(const QeGfxNativeDepthStencilDesc& desc);

class QeGfxBackend {
public:
    virtual ~QeGfxBackend() {}
    virtual const char* getName() const = 0;

    // Resources. Immutable textures get one entry per subresource (mip + slice x levels).
    virtual QEerrno createTexture(const QeGfxNativeTextureDesc& desc, const QeGfxSubresourceData* initial,
                                  uint32_t initialCount, QeGfxHandle* out) = 0;
    virtual QEerrno createBuffer(const QeGfxNativeBufferDesc& desc, const void* initial, QeGfxHandle* out) = 0;
    virtual QEerrno createView(QeGfxHandle texture, const QeGfxNativeViewDesc& desc, QeGfxHandle* out) = 0;
    // The shader comes from its reflection (GLSL text, bindings); stage from the reflection.
    virtual QEerrno createShader(const QeGfxShaderReflection& shader, QeGfxHandle* out) = 0;
    virtual QEerrno createInputLayout(const QeGfxNativeInputElement* elements, uint32_t count,
                                      const QeGfxShaderReflection& vertexShader, QeGfxHandle* out) = 0;
    virtual QEerrno createSampler(const QeGfxNativeSamplerDesc& desc, QeGfxHandle* out) = 0;
    virtual QEerrno createRasteriser(const QeGfxNativeRasteriserDesc& desc, QeGfxHandle* out) = 0;
    virtual QEerrno createBlend(const QeGfxNativeBlendDesc& desc, QeGfxHandle* out) = 0;
    virtual QEerrno createDepthStencil(const QeGfxNativeDepthStencilDesc& desc, QeGfxHandle* out) = 0;
    // The texture that presents; the device's back buffer.
    virtual QEerrno createBackBuffer(uint32_t width, uint32_t height, QeGfxFormat format, QeGfxHandle* out) = 0;
    // Handles are counted: addRef keeps a resource alive past one release.
    virtual void addRef(QeGfxHandle handle) = 0;
    virtual void release(QeGfxHandle handle) = 0; // 0 is ignored

    // CPU data in and out. Buffers are written whole (discard) or in place (no-overwrite).
    virtual QEerrno writeBuffer(QeGfxHandle buffer, const void* data, uint32_t bytes, bool discard) = 0;
    virtual QEerrno writeTexture(QeGfxHandle texture, uint32_t subresource, const QeGfxSubresourceData& data) = 0;
    virtual QEerrno readTexture(QeGfxHandle texture, uint32_t subresource, void* out, uint32_t rowPitch,
                                uint32_t slicePitch) = 0;
    virtual void copySubresource(QeGfxHandle dst, uint32_t dstSubresource, QeGfxHandle src, uint32_t srcSubresource) = 0;
    virtual void copyResource(QeGfxHandle dst, QeGfxHandle src) = 0;
    virtual void resolveSubresource(QeGfxHandle dst, uint32_t dstSubresource, QeGfxHandle src, QeGfxFormat format) = 0;

    // Pipeline state of the immediate context.
    virtual void resetState() = 0;
    virtual void setTargets(const QeGfxHandle* colourViews, QeGfxHandle depthView) = 0; // four colour views
    virtual void setViewport(float x, float y, float width, float height, float minDepth, float maxDepth) = 0;
    virtual void setScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void clearColour(QeGfxHandle view, const float* rgba) = 0;
    virtual void clearDepthStencil(QeGfxHandle view, uint32_t flags, float depth, uint8_t stencil) = 0; // 1 depth, 2 stencil
    virtual void setVertexBuffer(uint32_t slot, QeGfxHandle buffer, uint32_t stride, uint32_t offset) = 0;
    virtual void setIndexBuffer(QeGfxHandle buffer, bool sixteenBit) = 0;
    virtual void setInputLayout(QeGfxHandle layout) = 0;
    virtual void setRasteriser(QeGfxHandle state) = 0;
    virtual void setBlend(QeGfxHandle state, const float* factor, uint32_t sampleMask) = 0;
    virtual void setDepthStencil(QeGfxHandle state, uint32_t stencilRef) = 0;
    virtual void setShader(QeGfxStage stage, QeGfxHandle shader) = 0;
    virtual void setConstantBuffer(QeGfxStage stage, uint32_t slot, QeGfxHandle buffer) = 0;
    virtual void setSampler(QeGfxStage stage, uint32_t slot, QeGfxHandle sampler) = 0;
    virtual void setTexture(QeGfxStage stage, uint32_t slot, QeGfxHandle view) = 0;
    // Topology: the engine's primitive types 1-5 (point list .. triangle strip).
    virtual void draw(uint32_t topology, uint32_t vertexCount, uint32_t startVertex, uint32_t instanceCount) = 0;
    virtual void drawIndexed(uint32_t topology, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                             uint32_t instanceCount) = 0;
    virtual void present(uint32_t interval) = 0;

    // The output, where there is one. Modes may repeat a size at several refresh rates.
    virtual uint32_t getDisplayModes(QeGfxDisplayMode* out, uint32_t max) { return (void)out, (void)max, 0u; }
    // Gamma control points and the range they are given in; 0 points: no gamma control.
    virtual uint32_t getGammaRange(float* minimum, float* maximum) { return (void)minimum, (void)maximum, 0u; }
    virtual void setGammaRamp(const float* points, uint32_t count) { (void)points, (void)count; }
    // The output's mode (full screen: the closest listed size) and full-screen state; 14 refused.
    virtual QEerrno setDisplayMode(uint32_t width, uint32_t height, bool fullscreen)
    {
        return (void)width, (void)height, (void)fullscreen, QE_OK;
    }
};

} // namespace qevo
