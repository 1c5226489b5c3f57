// Description records callers fill in to create graphics objects; the device copies them.
#pragma once
#include <cstdint>

namespace qevo {

// Semantic codes of vertex elements; any code outside 2..8 reads as POSITION.
enum QeGfxVertexSemantic : uint32_t {
    QE_GFX_SEMANTIC_POSITION = 1,
    QE_GFX_SEMANTIC_NORMAL = 2,
    QE_GFX_SEMANTIC_TANGENT = 3,
    QE_GFX_SEMANTIC_BINORMAL = 4,
    QE_GFX_SEMANTIC_TEXCOORD = 5,
    QE_GFX_SEMANTIC_COLOR = 6,
    QE_GFX_SEMANTIC_BLENDINDICES = 7,
    QE_GFX_SEMANTIC_BLENDWEIGHT = 8,
};

struct QeGfxVertexElement {
    uint32_t stream;        // input slot
    uint32_t semantic;      // QeGfxVertexSemantic
    uint32_t semanticIndex;
    uint32_t format;        // vertex element format code
    uint32_t offset;        // bytes from the start of the vertex
    uint32_t step;          // 1 per vertex; any other value per instance, step rate 1
};

// One entry of a constant block: a shader constant's name and the float4 registers it takes.
struct QeGfxConstantBlockEntry {
    const char* name;
    uint32_t registerCount;
};

} // namespace qevo
