// The graphics context interface: binds targets, buffers, shaders, constants, samplers,
// textures and states and issues draws, in terms of graphics objects and engine codes. The
// immediate context is the device itself (render thread only); a deferred context records the
// same calls on a job thread for the device to execute later. One thread at a time per context.
//
// Engine codes: primitive types 1 point list, 2 line list, 3 line strip, 4 triangle list, any
// other value triangle strip (5). Packed colours hold red, green, blue, alpha from the lowest
// byte. Clear flags: bits 0-3 colour targets 0-3 of the current set-up, bits 4-5 depth (1) and
// stencil (2) of its depth view.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/device/gfx/QeGfxObjects.h"

#include <cstdint>

namespace qevo {

constexpr uint32_t QE_GFX_CONSTANT_REGISTERS = 256; // float4 registers of each "$Globals" shadow
constexpr uint32_t QE_GFX_PRIMITIVE_TRIANGLE_LIST = 4;
constexpr uint32_t QE_GFX_PRIMITIVE_TRIANGLE_STRIP = 5;

// Vertices (or indices) drawn for `primitives` primitives of a normalised type.
uint32_t qeGfxVertexCount(uint32_t primitiveType, uint32_t primitives);
// 1-4 stay; anything else is a triangle strip.
uint32_t qeGfxNormalisePrimitiveType(uint32_t type);

class QeGfxContext : public QeGfxObject {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxContext"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Clears all native state and both "$Globals" shadows with their bindings; triangle lists.
    virtual void resetState() = 0;
    virtual void clear(uint32_t flags, uint32_t packedColour, float depth, uint32_t stencil) = 0;
    virtual void draw(uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual void drawIndexed(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex) = 0;
    virtual void drawInstanced(uint32_t startVertex, uint32_t primitiveCount, uint32_t instanceCount) = 0;
    virtual void drawIndexedInstanced(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex,
                                      uint32_t instanceCount) = 0;
    virtual QEerrno setVertexBuffer(QeGfxVertexStream stream) = 0; // 22: no buffer
    virtual QEerrno setIndexBuffer(QeGfxIndexBuffer* buffer) = 0;   // 22: null
    virtual void setPrimitiveType(uint32_t type) = 0;
    virtual void setRasteriserState(QeGfxRasteriserState* state) = 0;
    // Depths are clamped to [0, 1].
    virtual void setViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth) = 0;
    virtual void setScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void setBlendState(QeGfxBlendState* state, uint32_t packedBlendFactor) = 0;
    virtual void setDepthStencilState(QeGfxDepthStencilState* state, uint32_t stencilRef) = 0;
    // Binds layout and shader; the shader's "$Globals" buffer takes over the stage's shadow.
    virtual void setVertexShader(QeGfxBoundVertexShader* shader) = 0;
    virtual void setPixelShader(QeGfxPixelShader* shader) = 0; // null unbinds

    // Stage forms of the per-stage calls below.
    // Writes the block's whole byte size from data; 12 when the buffer cannot be written.
    virtual QEerrno setStageConstantBlockData(QeGfxStage stage, QeGfxConstantBlock* block, const void* data) = 0;
    // Copies count float4 registers into the stage's shadow; uploaded at the next draw.
    // 22 when start + count passes 256.
    virtual QEerrno setStageConstants(QeGfxStage stage, uint32_t start, const float* data, uint32_t count) = 0;
    virtual void setStageSampler(QeGfxStage stage, uint32_t slot, QeGfxSamplerState* sampler) = 0;
    // Binds the shader view of a texture or target (null unbinds).
    virtual void setStageTexture(QeGfxStage stage, uint32_t slot, const QeGfxObject* object) = 0;

    QEerrno setVSConstantBlockData(QeGfxVSConstantBlock* block, const void* data)
    {
        return setStageConstantBlockData(QE_GFX_STAGE_VERTEX, block, data);
    }
    QEerrno setPSConstantBlockData(QeGfxPSConstantBlock* block, const void* data)
    {
        return setStageConstantBlockData(QE_GFX_STAGE_PIXEL, block, data);
    }
    QEerrno setVSConstants(uint32_t start, const float* data, uint32_t count)
    {
        return setStageConstants(QE_GFX_STAGE_VERTEX, start, data, count);
    }
    QEerrno setPSConstants(uint32_t start, const float* data, uint32_t count)
    {
        return setStageConstants(QE_GFX_STAGE_PIXEL, start, data, count);
    }
    void setVSSampler(uint32_t slot, QeGfxSamplerState* sampler) { setStageSampler(QE_GFX_STAGE_VERTEX, slot, sampler); }
    void setPSSampler(uint32_t slot, QeGfxSamplerState* sampler) { setStageSampler(QE_GFX_STAGE_PIXEL, slot, sampler); }
    void setVSTexture(uint32_t slot, const QeGfxTexture1D* t) { setStageTexture(QE_GFX_STAGE_VERTEX, slot, t); }
    void setVSTexture(uint32_t slot, const QeGfxTextureCube* t) { setStageTexture(QE_GFX_STAGE_VERTEX, slot, t); }
    void setVSTexture(uint32_t slot, const QeGfxTexture2D* t) { setStageTexture(QE_GFX_STAGE_VERTEX, slot, t); }
    void setVSTexture(uint32_t slot, const QeGfxTexture3D* t) { setStageTexture(QE_GFX_STAGE_VERTEX, slot, t); }
    void setVSTexture(uint32_t slot, const QeGfxRenderTarget2D* t) { setStageTexture(QE_GFX_STAGE_VERTEX, slot, t); }
    void setVSTexture(uint32_t slot, const QeGfxRenderTarget3D* t) { setStageTexture(QE_GFX_STAGE_VERTEX, slot, t); }
    void setVSTexture(uint32_t slot, const QeGfxRenderTargetCube* t) { setStageTexture(QE_GFX_STAGE_VERTEX, slot, t); }
    void setVSTexture(uint32_t slot, const QeGfxRenderTargetDepth* t) { setStageTexture(QE_GFX_STAGE_VERTEX, slot, t); }
    void setPSTexture(uint32_t slot, const QeGfxTexture1D* t) { setStageTexture(QE_GFX_STAGE_PIXEL, slot, t); }
    void setPSTexture(uint32_t slot, const QeGfxTextureCube* t) { setStageTexture(QE_GFX_STAGE_PIXEL, slot, t); }
    void setPSTexture(uint32_t slot, const QeGfxTexture2D* t) { setStageTexture(QE_GFX_STAGE_PIXEL, slot, t); }
    void setPSTexture(uint32_t slot, const QeGfxTexture3D* t) { setStageTexture(QE_GFX_STAGE_PIXEL, slot, t); }
    void setPSTexture(uint32_t slot, const QeGfxRenderTarget2D* t) { setStageTexture(QE_GFX_STAGE_PIXEL, slot, t); }
    void setPSTexture(uint32_t slot, const QeGfxRenderTarget3D* t) { setStageTexture(QE_GFX_STAGE_PIXEL, slot, t); }
    void setPSTexture(uint32_t slot, const QeGfxRenderTargetCube* t) { setStageTexture(QE_GFX_STAGE_PIXEL, slot, t); }
    void setPSTexture(uint32_t slot, const QeGfxRenderTargetDepth* t) { setStageTexture(QE_GFX_STAGE_PIXEL, slot, t); }
};

// A context that records on a job thread: begin with the set-up to draw into, issue calls,
// finish; the device's executeDeferredContext replays the list on the render thread.
class QeGfxDeferredContext : public QeGfxContext {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxDContext"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Resets state, makes the set-up current and sets its full viewport; drops any earlier
    // unexecuted list.
    virtual void begin(QeGfxRenderTargetSetup* setup) = 0;
    // Closes the recording. 12 when the command memory ran out (the list is then dropped), 14
    // when the context has no command memory.
    virtual QEerrno finish() = 0;
    virtual const QeGfxDrawStatistics& getDrawStatistics() const = 0;
};

} // namespace qevo
