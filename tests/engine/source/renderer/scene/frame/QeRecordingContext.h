// A graphics context that logs every call as a line ("draw 0 2", "texture ps 3 0x..."), never
// touching the objects it is given: for interpreter tests and their malformed buffers.
#pragma once
#include "renderer/device/gfx/QeGfxContext.h"

#include <cstdio>
#include <string>
#include <vector>

namespace qetest {

// Each override formats its arguments and appends one line through add, so a test can compare the
// whole call sequence as text. Overrides that return a code report QE_OK whatever they are given,
// so the caller under test carries on through bad arguments.
class QeRecordingContext : public qevo::QeGfxContext {
public:
    // A reset is logged like other calls and does not empty the log.
    void resetState() override { add("reset"); }
    void clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override
    {
        add("clear %u %08x %g %u", flags, colour, double(depth), stencil);
    }
    void draw(uint32_t start, uint32_t count) override { add("draw %u %u", start, count); }
    void drawIndexed(uint32_t start, uint32_t count, int32_t base) override { add("drawIndexed %u %u %d", start, count, base); }
    void drawInstanced(uint32_t start, uint32_t count, uint32_t n) override { add("drawInstanced %u %u %u", start, count, n); }
    void drawIndexedInstanced(uint32_t start, uint32_t count, int32_t base, uint32_t n) override
    {
        add("drawIndexedInstanced %u %u %d %u", start, count, base, n);
    }
    qevo::QEerrno setVertexBuffer(qevo::QeGfxVertexStream s) override
    {
        // The %p conversion requires a void pointer, hence the casts here and in the other
        // setters. Only the address is printed, so the pointer may be null or stale.
        add("vertexBuffer %u %p %u %u", s.slot, static_cast<void*>(s.buffer), s.stride, s.offset);
        return qevo::QE_OK;
    }
    qevo::QEerrno setIndexBuffer(qevo::QeGfxIndexBuffer* b) override
    {
        add("indexBuffer %p", static_cast<void*>(b));
        return qevo::QE_OK;
    }
    void setPrimitiveType(uint32_t type) override { add("primitive %u", type); }
    void setRasteriserState(qevo::QeGfxRasteriserState* s) override { add("rasteriser %p", static_cast<void*>(s)); }
    void setViewport(int32_t x, int32_t y, int32_t w, int32_t h, float mn, float mx) override
    {
        add("viewport %d %d %d %d %g %g", x, y, w, h, double(mn), double(mx));
    }
    void setScissorRect(int32_t l, int32_t t, int32_t r, int32_t b) override { add("scissor %d %d %d %d", l, t, r, b); }
    void setBlendState(qevo::QeGfxBlendState* s, uint32_t f) override { add("blend %p %u", static_cast<void*>(s), f); }
    void setDepthStencilState(qevo::QeGfxDepthStencilState* s, uint32_t r) override
    {
        add("depthStencil %p %u", static_cast<void*>(s), r);
    }
    void setVertexShader(qevo::QeGfxBoundVertexShader* s) override { add("vs %p", static_cast<void*>(s)); }
    void setPixelShader(qevo::QeGfxPixelShader* s) override { add("ps %p", static_cast<void*>(s)); }
    // The data pointer is unnamed and left out of the line, so a test sees which block was set but
    // not its contents.
    qevo::QEerrno setStageConstantBlockData(qevo::QeGfxStage stage, qevo::QeGfxConstantBlock* b, const void*) override
    {
        add("block %s %p", stageName(stage), static_cast<void*>(b));
        return qevo::QE_OK;
    }
    qevo::QEerrno setStageConstants(qevo::QeGfxStage stage, uint32_t start, const float* data, uint32_t count) override
    {
        // Only the first float is logged, and it is read only if the count is not 0 and data is
        // not null. Otherwise 0 is printed, so the count is what tells an empty call from a first
        // value of 0.
        add("constants %s %u %u %g", stageName(stage), start, count, count != 0 && data != nullptr ? double(data[0]) : 0.0);
        return qevo::QE_OK;
    }
    void setStageSampler(qevo::QeGfxStage stage, uint32_t slot, qevo::QeGfxSamplerState* s) override
    {
        add("sampler %s %u %p", stageName(stage), slot, static_cast<void*>(s));
    }
    void setStageTexture(qevo::QeGfxStage stage, uint32_t slot, const qevo::QeGfxObject* o) override
    {
        add("texture %s %u %p", stageName(stage), slot, static_cast<const void*>(o));
    }

    // Lines stay in call order and build up until the test clears them.
    std::vector<std::string> lines;

private:
    // A stage other than the pixel stage is logged as "vs".
    static const char* stageName(qevo::QeGfxStage stage) { return stage == qevo::QE_GFX_STAGE_PIXEL ? "ps" : "vs"; }
    // The format must match the arguments in number and type, because snprintf cannot check them.
    template <class... Args>
    void add(const char* format, Args... args)
    {
        char line[160];
        // A longer line is cut to 159 characters and a terminator, so it cannot overrun the
        // buffer.
        snprintf(line, sizeof(line), format, args...);
        lines.push_back(line);
    }
};

} // namespace qetest
