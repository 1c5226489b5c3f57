// Fuzz target: shader containers over arbitrary bytes. A container that reads must answer every
// query from inside its own block and build a binding table; a refused one must allocate nothing.
#include "renderer/device/shader_reflection/QeGfxShaderBinding.h"

#include "QeFuzzHeap.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Runs one input through create, then feeds the names the shader reports back into its own
// lookups, builds a binding table and checks an input signature. Lookup results are ignored, so
// those calls only exercise the code, while the ownership checks and the final block count abort
// on failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qevo;
    // At most 524288 bytes pass, so the later narrowing of size to 32 bits loses nothing.
    if (size > (1u << 19))
        return 0;
    qefuzz::FuzzHeap<(1u << 21) - 16> heap;
    QeGfxShaderReflection* shader = nullptr;
    if (QeGfxShaderReflection::create(heap, data, uint32_t(size), &shader) == 0) {
        if (!heap.owns(shader->getGlslText()) || !heap.owns(shader->getEntryPoint()))
            std::abort();
        for (uint32_t b = 0; b < shader->getConstantBufferCount(); ++b) {
            const QeGfxShaderConstantBuffer& buffer = shader->getConstantBuffer(b);
            for (uint32_t v = 0; v < buffer.variableCount; ++v) {
                // Ownership is tested before the name is used as a lookup key.
                if (!heap.owns(buffer.variables[v].name))
                    std::abort();
                shader->getConstantRegister(buffer.variables[v].name);
            }
        }
        for (uint32_t r = 0; r < shader->getBoundResourceCount(); ++r) {
            shader->getTextureSlot(shader->getBoundResource(r).name);
            shader->getSamplerSlot(shader->getBoundResource(r).name);
        }
        static const QeGfxConstantBlockEntry entries[] = {{"scaleBias", 1}, {"sunMatrix", 4}};
        // Both shapes share one array: the first sees only scaleBias, the second also sunMatrix.
        const QeGfxConstantBlockShape blocks[] = {{entries, 1}, {entries, 2}};
        // One element per bound resource; the builder is not passed the table's length.
        std::vector<QeGfxConstantBinding> table(shader->getBoundResourceCount());
        qeGfxBuildConstantBindings(*shader, blocks, 2, table.data());
        const QeGfxVertexElement position = {0, QE_GFX_SEMANTIC_POSITION, 0, 10, 0, 1};
        qeGfxCheckInputSignature(*shader, &position, 1);
        QeGfxShaderReflection::destroy(shader);
    }
    QeAllocPoolStats stats;
    heap.getStats(&stats);
    // Accepted and refused inputs both arrive here, so destroy must have returned every block.
    if (stats.liveCount != 0)
        std::abort();
    return 0;
}
