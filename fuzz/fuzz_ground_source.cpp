// Ground sources (the ground builder's text) on arbitrary bytes: parsing either refuses with a
// reason or gives a source whose tiles hold every triangle whole or in pieces, each tile's
// pieces naming vertices it has, and whatever tile is built as a block decodes again.
#include "builder/GroundBuilder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    qetool::GroundSource source;
    std::string error;
    if (!qetool::parseGroundSource(text, &source, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    float e[6];
    qetool::terrainExtent(source, e);
    // Cutting work grows with the tiles a triangle spans: keep the grid small.
    if (source.tileSize > 0.0f && (double(e[3]) - e[0] > 64.0 * source.tileSize ||
                                   double(e[5]) - e[2] > 64.0 * source.tileSize))
        return 0;
    const uint32_t sourceCount = uint32_t(source.vertices.size() / 3);
    for (const qetool::GroundTile& tile : qetool::cutGroundTiles(source)) {
        if (tile.cutVertices.size() != 3 * tile.cutNear.size())
            __builtin_trap();
        for (uint32_t t : tile.triangles)
            if (t >= source.triangles.size())
                __builtin_trap();
        for (const qetool::GroundTriangle& t : tile.pieces)
            for (uint32_t v : t.v)
                if (v >= sourceCount + tile.cutNear.size() || t.material >= source.materials.size() || t.edgeFlags > 7)
                    __builtin_trap();
        for (float c : tile.cutVertices)
            if (!std::isfinite(c))
                __builtin_trap();
        for (bool kd : {false, true}) {
            std::vector<uint8_t> block;
            const bool built = kd ? qetool::buildKdTreeBlock(source, tile, &block, &error)
                                  : qetool::buildQuadTreeBlock(source, tile, &block, &error);
            if (!built)
                continue;
            qetool::DecodedGround decoded;
            if (!qetool::decodeGroundBlock(block.data(), block.size(), &decoded, &error) ||
                decoded.triangles.size() != tile.triangles.size() + tile.pieces.size())
                __builtin_trap();
        }
    }
    return 0;
}
