// The device's deferred context: each context call is recorded, with copies of constant data,
// into a command list in the context's own fixed memory (taken once at creation), so a job
// thread may record while the render thread draws. Recording never calls the backend; the
// device replays the list through its own immediate-context operations.
// States: idle, recording (after begin), closed (after finish) until executed.
#pragma once
#include "renderer/device/gfx/QeGfxContext.h"

namespace qevo {

class QeGfxDX11;

class QeGfxDeferredContextDX11 final : public QeGfxDeferredContext {
public:
    static const QeObjectTypeInfo typeInfo; // "GfxDContextDX11"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Records into [memory, memory + capacity), which outlives the context.
    QeGfxDeferredContextDX11(uint8_t* memory, uint32_t capacity);

    void begin(QeGfxRenderTargetSetup* setup) override;
    QEerrno finish() override;
    const QeGfxDrawStatistics& getDrawStatistics() const override { return statistics; }

    void resetState() override;
    void clear(uint32_t flags, uint32_t packedColour, float depth, uint32_t stencil) override;
    void draw(uint32_t startVertex, uint32_t primitiveCount) override;
    void drawIndexed(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex) override;
    void drawInstanced(uint32_t startVertex, uint32_t primitiveCount, uint32_t instanceCount) override;
    void drawIndexedInstanced(uint32_t startIndex, uint32_t primitiveCount, int32_t baseVertex, uint32_t instanceCount) override;
    QEerrno setVertexBuffer(QeGfxVertexStream stream) override;
    QEerrno setIndexBuffer(QeGfxIndexBuffer* buffer) override;
    void setPrimitiveType(uint32_t type) override;
    void setRasteriserState(QeGfxRasteriserState* state) override;
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height, float minDepth, float maxDepth) override;
    void setScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void setBlendState(QeGfxBlendState* state, uint32_t packedBlendFactor) override;
    void setDepthStencilState(QeGfxDepthStencilState* state, uint32_t stencilRef) override;
    void setVertexShader(QeGfxBoundVertexShader* shader) override;
    void setPixelShader(QeGfxPixelShader* shader) override;
    QEerrno setStageConstantBlockData(QeGfxStage stage, QeGfxConstantBlock* block, const void* data) override;
    QEerrno setStageConstants(QeGfxStage stage, uint32_t start, const float* data, uint32_t count) override;
    void setStageSampler(QeGfxStage stage, uint32_t slot, QeGfxSamplerState* sampler) override;
    void setStageTexture(QeGfxStage stage, uint32_t slot, const QeGfxObject* object) override;

    // Render thread, through QeGfxDX11::executeDeferredContext.
    QEerrno replay(QeGfxDX11& device) const; // 22 unless closed by a successful finish
    void releaseCommands();                  // back to idle

    QeGfxDrawStatistics statistics; // draws counted as recorded; moved into the device's at execution

private:
    struct Call;
    // The next call record with `extra` bytes of data after it; null (and the list marked
    // overflowed) when the memory is used up.
    Call* record(uint32_t op, uint32_t extra);
    void recordDraw(bool indexed, uint32_t start, uint32_t primitiveCount, int32_t baseVertex, uint32_t instances);

    uint8_t* commands;
    uint32_t capacity;
    uint32_t used;
    uint32_t state; // 0 idle, 1 recording, 2 closed
    bool overflowed;
};

} // namespace qevo
