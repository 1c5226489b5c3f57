// The vertices of a ribbon's mesh, built once per template shape: a flat strip or a tube whose
// vertices name the trail point they follow, so the ribbon shader places them from the point
// constants each frame. 9 floats a vertex, two vertices a pair, drawn as one triangle strip.
#pragma once
#include <cstdint>

namespace game {

class RibbonTemplate;
struct RibbonShapeValues;

constexpr uint32_t kRibbonVertexFloats = 9;
constexpr uint32_t kRibbonVertexStride = kRibbonVertexFloats * 4; // bytes

struct RibbonMeshSize {
    uint32_t pairs;        // room in the buffer
    uint32_t writtenPairs; // pairs holding vertices (a tube leaves its last ring of pairs out)
    uint32_t maxTriangles; // of the written pairs: 2 x writtenPairs - 2
    uint32_t detail;       // pairs per trail point: "ex_detail", or "cy_detail" for a tube
};

RibbonMeshSize ribbonMeshSize(const RibbonShapeValues& shape, bool tube);
// Writes the mesh's written pairs into `vertices` (2 x size.pairs x 9 floats; the pairs left
// unwritten are zeroed).
void ribbonBuildMesh(const RibbonTemplate& ribbon, const RibbonShapeValues& shape, bool tube, float* vertices);

} // namespace game
