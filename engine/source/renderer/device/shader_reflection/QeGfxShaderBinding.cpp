// Constant-binding tables and input-signature checks over a shader's reflection.
#include "renderer/device/shader_reflection/QeGfxShaderBinding.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "renderer/device/gfx/QeGfxDescriptions.h"
#include "renderer/device/shader_reflection/QeGfxShaderFormat.h"
#include "renderer/device/shader_reflection/QeGfxShaderReflection.h"

namespace qevo {

// Compares what a shader's reflection reports with tables held by the device, keeping no state
// between calls. The binding builder visits the bound resources, finds the constant buffer with
// the resource's name and tries the registered shapes through the block matcher until one fits.
// The input check works the other way round, looking for a vertex element for the shader's inputs,
// and uses the semantic name function to turn element codes into comparable text.
bool qeGfxConstantBlockMatches(const QeGfxShaderConstantBuffer& buffer, const QeGfxConstantBlockEntry* entries, uint32_t entryCount)
{
    if (buffer.variableCount != entryCount)
        return false;
    uint64_t offset = 0;
    for (uint32_t e = 0; e < entryCount; ++e) {
        bool found = false;
        // The search goes by offset and name, so the reflection may list its variables in another
        // order than the block's entries.
        for (uint32_t v = 0; v < buffer.variableCount && !found; ++v)
            found = buffer.variables[v].offset == offset && qeStringCompare(buffer.variables[v].name, entries[e].name) == 0;
        if (!found)
            return false;
        // Entries of 4 and 1 registers must start at 0 and 64, and a third at 80.
        offset += 16ull * entries[e].registerCount;
    }
    return true;
}

void qeGfxBuildConstantBindings(const QeGfxShaderReflection& shader, const QeGfxConstantBlockShape* blocks,
                                uint32_t blockCount, QeGfxConstantBinding* out)
{
    for (uint32_t r = 0; r < shader.getBoundResourceCount(); ++r) {
        const QeGfxShaderBoundResource& resource = shader.getBoundResource(r);
        QeGfxConstantBinding& binding = out[r];
        // Defaults come first because the early exits below leave the binding as it stands.
        binding.block = -1;
        binding.bindSlot = resource.bindPoint;
        binding.globalsSize = 0;
        if (resource.type != QE_SHADER_RESOURCE_CBUFFER)
            continue;
        const QeGfxShaderConstantBuffer* buffer = shader.findConstantBuffer(resource.name);
        if (buffer == nullptr)
            continue;
        // Taken out before the shapes are tried, so this buffer cannot be tied to a registered
        // block.
        if (qeStringCompare(buffer->name, QE_SHADER_GLOBALS_NAME) == 0) {
            binding.globalsSize = buffer->size;
            continue;
        }
        for (uint32_t b = 0; b < blockCount; ++b) {
            if (qeGfxConstantBlockMatches(*buffer, blocks[b].entries, blocks[b].entryCount)) {
                binding.block = int32_t(b);
                break;
            }
        }
    }
}

const char* qeGfxVertexSemanticName(uint32_t semantic)
{
    static const char* const names[] = {"POSITION", "NORMAL", "TANGENT", "BINORMAL", "TEXCOORD", "COLOR", "BLENDINDICES", "BLENDWEIGHT"};
    // The index is the code minus one, so the array must keep the order of the codes.
    return semantic >= QE_GFX_SEMANTIC_NORMAL && semantic <= QE_GFX_SEMANTIC_BLENDWEIGHT ? names[semantic - 1] : names[0];
}

QEerrno qeGfxCheckInputSignature(const QeGfxShaderReflection& shader, const QeGfxVertexElement* elements, uint32_t count)
{
    for (uint32_t i = 0; i < shader.getInputCount(); ++i) {
        const QeGfxShaderInput& input = shader.getInput(i);
        if (input.location == QE_SHADER_NONE)
            continue; // system values come from the pipeline, not the layout
        bool found = false;
        // Only missing elements count; a layout may hold more than the shader reads.
        for (uint32_t e = 0; e < count && !found; ++e)
            found = elements[e].semanticIndex == input.semanticIndex &&
                    qeStringCompareNoCase(qeGfxVertexSemanticName(elements[e].semantic), input.semantic) == 0;
        if (!found) {
            qeTrace("[QeGfxShaderBinding] vertex layout lacks %s%u, which the shader reads\n", input.semantic, input.semanticIndex);
            return qeSetErrno(QE_EFAULT);
        }
    }
    return QE_OK;
}

} // namespace qevo
