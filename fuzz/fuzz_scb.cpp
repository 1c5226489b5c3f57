// Fuzz target: the scene command buffer interpreter over arbitrary bytes. The context ignores
// the objects it is handed (addresses in a fuzzed buffer are not objects); nested buffers and
// copy sources must lie inside the input, which the cache's trusted range enforces. The run
// must never read outside the input or write outside the object-constant area.
// Input: u32 resource count (low byte), then the buffer.
#include "renderer/scene/frame/QeRnCommandInterpreter.h"

#include "renderer/device/gfx/QeGfxContext.h"
#include "renderer/scene/resources/QeRnResource.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class IgnoringContext : public qevo::QeGfxContext {
public:
    void resetState() override {}
    void clear(uint32_t, uint32_t, float, uint32_t) override {}
    void draw(uint32_t, uint32_t) override {}
    void drawIndexed(uint32_t, uint32_t, int32_t) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t) override {}
    void drawIndexedInstanced(uint32_t, uint32_t, int32_t, uint32_t) override {}
    qevo::QEerrno setVertexBuffer(qevo::QeGfxVertexStream) override { return qevo::QE_OK; }
    qevo::QEerrno setIndexBuffer(qevo::QeGfxIndexBuffer*) override { return qevo::QE_OK; }
    void setPrimitiveType(uint32_t) override {}
    void setRasteriserState(qevo::QeGfxRasteriserState*) override {}
    void setViewport(int32_t, int32_t, int32_t, int32_t, float, float) override {}
    void setScissorRect(int32_t, int32_t, int32_t, int32_t) override {}
    void setBlendState(qevo::QeGfxBlendState*, uint32_t) override {}
    void setDepthStencilState(qevo::QeGfxDepthStencilState*, uint32_t) override {}
    void setVertexShader(qevo::QeGfxBoundVertexShader*) override {}
    void setPixelShader(qevo::QeGfxPixelShader*) override {}
    qevo::QEerrno setStageConstantBlockData(qevo::QeGfxStage, qevo::QeGfxConstantBlock*, const void*) override
    {
        return qevo::QE_OK;
    }
    // Inline constants are read: they point into the input.
    qevo::QEerrno setStageConstants(qevo::QeGfxStage, uint32_t, const float* data, uint32_t count) override
    {
        // Object-constant offsets need not be aligned: read as bytes.
        if (data != nullptr && count != 0 && count <= 64 && inside(data, count * 16u)) {
            float ends[2];
            memcpy(&ends[0], data, 4);
            memcpy(&ends[1], reinterpret_cast<const uint8_t*>(data) + count * 16u - 4, 4);
            sum += ends[0] + ends[1];
        }
        return qevo::QE_OK;
    }
    void setStageSampler(qevo::QeGfxStage, uint32_t, qevo::QeGfxSamplerState*) override {}
    void setStageTexture(qevo::QeGfxStage, uint32_t, const qevo::QeGfxObject*) override {}

    // Addresses from the input may be anything: compared as numbers, never formed past a block.
    static bool within(uintptr_t v, size_t bytes, const uint8_t* from, const uint8_t* to)
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(from), b = reinterpret_cast<uintptr_t>(to);
        return v >= a && v <= b && bytes <= b - v;
    }
    bool inside(const void* p, size_t bytes) const
    {
        const uintptr_t v = reinterpret_cast<uintptr_t>(p);
        return within(v, bytes, begin, end) || within(v, bytes, areaBegin, areaEnd);
    }
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    const uint8_t* areaBegin = nullptr;
    const uint8_t* areaEnd = nullptr;
    float sum = 0.0f;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace qevo;
    if (size < 4 || size > (1u << 16))
        return 0;
    const uint32_t resources = input[0] % 4;
    const size_t bytes = size - 4;
    // A block of exactly the buffer's size, 16-byte aligned as scene buffers are.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes + 1]);
    memcpy(buffer.get(), input + 4, bytes);
    QeRnTextureBinding records[3] = {{2, nullptr}, {5, nullptr}, {0, nullptr}};
    QeRnTextureBinding* table[3] = {&records[0], nullptr, &records[2]};
    alignas(16) uint8_t area[QeRnDrawStateCache::OBJECT_CONSTANT_BYTES] = {};
    IgnoringContext context;
    context.begin = buffer.get();
    context.end = buffer.get() + bytes;
    context.areaBegin = area;
    context.areaEnd = area + sizeof(area);
    QeRnDrawStateCache cache;
    cache.clear(table, resources, area, sizeof(area));
    cache.trustedBegin = buffer.get();
    cache.trustedEnd = buffer.get() + bytes;
    qeRnExecuteCommandBytes(context, buffer.get(), uint32_t(bytes), cache);
    return 0;
}
