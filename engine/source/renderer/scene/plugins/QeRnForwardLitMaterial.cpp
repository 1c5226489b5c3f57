/*
 * Looks up which texture units a material's shaders use for shadows and projective lights, and
 * whether any pass lights objects itself. Each pass is asked in order, pixel shader before vertex
 * shader, and results gather in the output struct, where -1 marks a unit still to be found.
 */
#include "renderer/scene/plugins/QeRnForwardLitMaterial.h"

#include "renderer/device/gfx/QeGfxObjects.h"
#include "renderer/scene/materials/QeRnMaterialType.h"

#include <cstdio>

namespace qevo {

namespace {

// The first stage that knows the name: the pixel stage samples, but a vertex stage may too.
template <class Query>
int32_t firstFound(const QeRnMaterialPass& pass, Query query)
{
    // Zero is a valid slot, so only a negative answer counts as a miss and sends the query on to
    // the vertex shader.
    const int32_t pixel = pass.pixelShader != nullptr ? query(*pass.pixelShader) : -1;
    if (pixel >= 0)
        return pixel;
    return pass.vertexShader != nullptr ? query(*pass.vertexShader) : -1;
}

void resolveSampler(const QeRnMaterialPass& pass, const char* name, int32_t* slot)
{
    // Keeps the earliest hit: if pass 0 gives slot 2 and pass 1 would give 5, the result stays 2.
    if (*slot < 0)
        *slot = firstFound(pass, [name](const auto& shader) { return shader.getSamplerSlot(name); });
}

void resolveTexture(const QeRnMaterialPass& pass, const char* name, int32_t* slot)
{
    if (*slot < 0)
        *slot = firstFound(pass, [name](const auto& shader) { return shader.getTextureSlot(name); });
}

} // namespace

void qeRnFindForwardLitBindings(const QeRnMaterialTypeResource* type, QeRnForwardLitMaterial* out)
{
    *out = QeRnForwardLitMaterial();
    // The output was reset just before, so a type without passes leaves no results of an earlier
    // call behind.
    if (type == nullptr || type->passes == nullptr)
        return;
    char sampler0[32], texture0[32];
    snprintf(sampler0, sizeof(sampler0), "s_projectiveLight%d", 0);
    snprintf(texture0, sizeof(texture0), "s_projectiveLight%dTex", 0);
    for (uint32_t p = 0; p < type->passCount; ++p) {
        const QeRnMaterialPass& pass = type->passes[p];
        resolveSampler(pass, "s_shadowBuffer", &out->shadowSampler);
        resolveTexture(pass, "s_shadowBufferTex", &out->shadowTexture);
        resolveSampler(pass, "s_projectiveLight", &out->projectiveSampler);
        resolveTexture(pass, "s_projectiveLightTex", &out->projectiveTexture);
        // The presence of this constant is the whole test. Passes that fail it still supply the
        // unnumbered units above, but never the units for light 0.
        const bool lit = firstFound(pass, [](const auto& shader) { return shader.getConstantRegister("g_lightPosition0"); }) >= 0;
        if (!lit)
            continue;
        out->forwardLit = true;
        resolveSampler(pass, sampler0, &out->projectiveSampler0);
        resolveTexture(pass, texture0, &out->projectiveTexture0);
    }
}

} // namespace qevo
