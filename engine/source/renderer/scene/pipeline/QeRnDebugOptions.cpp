#include "renderer/scene/pipeline/QeRnDebugOptions.h"

#include "base/core/QeTrace.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

const char* const kComponentNames[4] = {".x", ".y", ".z", ".w"};
const float kBoolScale = 16777216.0f; // 2^24: every 24-bit integer is exact in a float

} // namespace

bool QeRnDebugOptions::addOption(QeRnDebugOptionRecord* record)
{
    if (count >= kMaxOptions)
        return false;
    options[count++] = record;
    return true;
}

void QeRnDebugOptions::update(float values[4][4])
{
    uint32_t valueCount = 0, boolCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (packed(*options[i]))
            ++(options[i]->type == QE_RN_DEBUG_BOOL ? boolCount : valueCount);
    if (valueCount == 0 && boolCount == 0)
        return;
    float* flat = &values[0][0];
    uint32_t v = 0, b = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QeRnDebugOptionRecord& o = *options[i];
        if (!packed(o))
            continue;
        if (o.type != QE_RN_DEBUG_BOOL) {
            const uint32_t k = v++;
            if (k >= kComponents)
                continue;
            if (o.type == QE_RN_DEBUG_FLOAT)
                memcpy(&flat[k], &o.value, 4);
            else if (o.type == QE_RN_DEBUG_ENUM)
                flat[k] = float(o.value);
            else
                flat[k] = float(int32_t(o.value));
            continue;
        }
        const uint32_t component = valueCount + b / QE_RN_DEBUG_BOOLS_PER_COMPONENT;
        const uint32_t bit = QE_RN_DEBUG_BOOLS_PER_COMPONENT - 1 - b % QE_RN_DEBUG_BOOLS_PER_COMPONENT;
        ++b;
        if (component >= kComponents)
            continue;
        const double scaled = std::floor(double(flat[component]) * kBoolScale);
        uint32_t bits = scaled > 0.0 && scaled < double(1u << QE_RN_DEBUG_BOOLS_PER_COMPONENT) ? uint32_t(scaled) : 0u;
        bits = (o.value & 0xFF) != 0 ? bits | (1u << bit) : bits & ~(1u << bit);
        flat[component] = float(bits) / kBoolScale;
    }
    if (headerRequested) {
        printHeader();
        headerRequested = false;
    }
}

void QeRnDebugOptions::printHeader() const
{
    static const char* const kTypeNames[4] = {"bool", "enum", "int", "float"};
    qeTrace("---- begin shader header: [VED2_EDUR]/include/low_level/renderer/shader/debug/qe_rn_debug_params.sh\n");
    qeTrace("// This file is machine generated: do not edit it by hand.\n");
    qeTrace("#ifndef QE_RN_DEBUG_PARAMETERS_H_INCLUDED\n#define QE_RN_DEBUG_PARAMETERS_H_INCLUDED\n\n");
    qeTrace("#ifndef DEV_SHADER_BUILD\n#define DEV_SHADER_BUILD 0\n#endif\n#if DEV_SHADER_BUILD == 1\n\n");
    qeTrace("#include \"qe_gfx_constant_block.sh\"\n#include \"qe_gfx_instancing.sh\"\n#include \"qe_gfx_dx11_helpers.sh\"\n\n");
    qeTrace("#ifdef QE_VERTEX_SHADER\nQE_GFX_CBLOCK_BEGIN( cbDebug, 2 )\n");
    for (uint32_t i = 0; i < 4; ++i)
        qeTrace("   QE_GFX_CBLOCK_VAR( cbDebug, QeFloat4, g_debugOption%d , %d ) \n", int(i), int(96 + i));
    qeTrace("QE_GFX_CBLOCK_END( cbDebug )\n#else\nQE_GFX_CBLOCK_BEGIN( cbDebug, 10 )\n");
    for (uint32_t i = 0; i < 4; ++i)
        qeTrace("   QE_GFX_CBLOCK_VAR( cbDebug, QeFloat4, g_debugOption%d , %d ) \n", int(i), int(101 + i));
    qeTrace("QE_GFX_CBLOCK_END( cbDebug )\n#endif\n\n");
    uint32_t valueCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (packed(*options[i]) && options[i]->type != QE_RN_DEBUG_BOOL)
            ++valueCount;
    uint32_t v = 0, b = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const QeRnDebugOptionRecord& o = *options[i];
        if (!packed(o))
            continue;
        qeTrace("// @[Option]:%s\n// @[Desc]:%s\n// @[Type]:%s\n", o.name != nullptr ? o.name : "",
                o.description != nullptr ? o.description : "", kTypeNames[o.type & 3]);
        if (o.type == QE_RN_DEBUG_ENUM) {
            qeTrace("// @[Enum Name/Value List]:\n");
            for (uint32_t e = 0; e < o.entryCount; ++e)
                qeTrace("//    [Name]%s: [Shader Value]%d\n", o.entries[e].name, int(o.entries[e].shaderValue));
        }
        if (o.type != QE_RN_DEBUG_BOOL) {
            const uint32_t k = v++;
            if (o.type == QE_RN_DEBUG_FLOAT)
                qeTrace("#define %s g_debugOption%d%s\n", o.macroName, int(k / 4), kComponentNames[k % 4]);
            else
                qeTrace("#define %s ((int)g_debugOption%d%s)\n", o.macroName, int(k / 4), kComponentNames[k % 4]);
            continue;
        }
        const uint32_t component = valueCount + b / QE_RN_DEBUG_BOOLS_PER_COMPONENT;
        const uint32_t bit = QE_RN_DEBUG_BOOLS_PER_COMPONENT - 1 - b % QE_RN_DEBUG_BOOLS_PER_COMPONENT;
        ++b;
        // frac(value x 2^(23 - bit)) >= 0.5 reads bit `bit` of the component's 24-bit integer.
        qeTrace("#define %s ( frac(g_debugOption%d%s * %f) >= 0.5 )\n", o.macroName, int(component / 4),
                kComponentNames[component % 4], std::ldexp(1.0, int(QE_RN_DEBUG_BOOLS_PER_COMPONENT - 1 - bit)));
    }
    qeTrace("\n#if defined(QE_SHADER_MODEL_4) && defined(QE_PLATFORM_WINDOWS)\n");
    qeTrace("#define QE_RN_DEBUG_GET_MIPLEVEL_COLOUR(_inout_, _sampler_, _uv_) \\\n"
            "    { float2 texels = fwidth((_uv_) * (_sampler_##Size).xy); float ratio = max(texels.x, texels.y); \\\n"
            "      float3 tint = ratio < 0.25 ? float3(0, 0, 0.5) : ratio < 0.5 ? float3(0, 0, 1) : \\\n"
            "                    ratio > 4.0 ? float3(1, 0, 0) : ratio > 2.0 ? float3(0.5, 0, 0) : (_inout_).rgb; \\\n"
            "      (_inout_).rgb = lerp((_inout_).rgb, tint, 0.3); }\n");
    qeTrace("#else\n#define QE_RN_DEBUG_GET_MIPLEVEL_COLOUR(_inout_, _sampler_, _uv_)\n#endif\n\n");
    qeTrace("#endif // DEV_SHADER_BUILD\n#endif // QE_RN_DEBUG_PARAMETERS_H_INCLUDED\n");
    qeTrace("---- end shader header\n");
}

} // namespace qevo
