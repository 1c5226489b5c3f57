// Terrain containers. Tiles are cut as cutGroundTiles cuts them, but on cells of extent / 2^d
// per axis so that each tile is exactly the square its name gives.
#include "builder/GroundTerrain.h"

#include <algorithm>
#include <cmath>

namespace qetool {

namespace {

// Packs one ground source into a single container of quad-tree blocks. buildTerrain takes the grid
// depth from terrainDepth, divides the X/Z extent by it, has the tiles cut on those cells and
// encodes each tile, then lays out the container with names from terrainTileName. The same depth
// must drive both the cutting and the naming, or a name would point at the wrong square.
const uint32_t kMostDepth = 16;
const uint32_t kBigfNameBytes = 16; // with its terminator

// Rounds up to a multiple of 16: 84 becomes 96, and 96 stays 96.
size_t alignUp(size_t n)
{
    return (n + 15) & ~size_t(15);
}

} // namespace

// Halves the longer of the X and Z extents until it fits the tile size: 100 m with 30 m tiles goes
// 100, 50, 25, so depth 2. Depth stops at kMostDepth even if the tiles are still larger.
uint32_t terrainDepth(const GroundSource& s)
{
    if (!(s.tileSize > 0.0f) || s.vertices.empty())
        return 0;
    float e[6];
    terrainExtent(s, e);
    const double across = std::max(e[3] - e[0], e[5] - e[2]);
    uint32_t depth = 0;
    // The small tolerance keeps float rounding from adding a level when the extent divides
    // exactly.
    while (depth < kMostDepth && across / double(1u << depth) > double(s.tileSize) * (1.0 + 1e-6))
        ++depth;
    return depth;
}

// Depth 2, ix 2, iz 1 gives "tr_10_01"; depth 0 gives plain "tr".
std::string terrainTileName(uint32_t ix, uint32_t iz, uint32_t depth)
{
    std::string name = "tr";
    for (uint32_t level = depth; level-- > 0;) {
        name += '_';
        name += ((ix >> level) & 1) != 0 ? '1' : '0';
        name += ((iz >> level) & 1) != 0 ? '1' : '0';
    }
    return name;
}

bool buildTerrain(const GroundSource& s, TerrainFormat format, std::vector<uint8_t>* out, std::string* error)
{
    if (s.triangles.empty()) {
        *error = "the source has no triangles";
        return false;
    }
    const uint32_t depth = terrainDepth(s), cells = 1u << depth;
    // Depth 4 makes 14 characters plus the terminator and fits; depth 5 makes 17 and is refused.
    if (format == TerrainFormat::Bigf && 2 + 3 * depth >= kBigfNameBytes) {
        *error = "a BIGF entry holds tile names of at most 4 levels; this terrain needs " + std::to_string(depth);
        return false;
    }
    float e[6];
    terrainExtent(s, e);
    const double size[2] = {(e[3] - e[0]) / cells, (e[5] - e[2]) / cells};
    // Clamping to cells - 1 keeps ground on the far border in the last column or row, so each
    // index fits in the name's depth bits.
    const std::vector<GroundTile> tiles = cutGroundTilesOn(s, size, int32_t(cells) - 1);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks;
    for (const GroundTile& tile : tiles) {
        std::vector<uint8_t> block;
        if (!buildQuadTreeBlock(s, tile, &block, error))
            return false;
        blocks.emplace_back(terrainTileName(uint32_t(tile.ix), uint32_t(tile.iz), depth), block);
    }

    // The output is touched only once every block is built, so a refused tile leaves it as it was.
    std::vector<uint8_t>& b = *out;
    b.clear();
    const uint32_t count = uint32_t(blocks.size());
    if (format == TerrainFormat::Bigf) {
        const size_t dataStart = alignUp(36 + 24 * size_t(count));
        b.assign(dataStart, 0);
        b[0] = 'B', b[1] = 'I', b[2] = 'G', b[3] = 'F';
        groundStore32(b, 4, count);
        groundStore32(b, 8, uint32_t(dataStart));
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = 36 + 24 * size_t(i), at = alignUp(b.size());
            std::copy(blocks[i].first.begin(), blocks[i].first.end(), b.begin() + long(entry));
            groundStore32(b, entry + 16, uint32_t(blocks[i].second.size()));
            // BIGF offsets count from dataStart, so the first block's is 0; the JPAK ones below
            // count from the start of the container.
            groundStore32(b, entry + 20, uint32_t(at - dataStart));
            b.resize(at, 0);
            b.insert(b.end(), blocks[i].second.begin(), blocks[i].second.end());
        }
    } else {
        b.assign(32 + 32 * size_t(count), 0);
        b[0] = 'J', b[1] = 'P', b[2] = 'A', b[3] = 'K';
        groundStore32(b, 8, count);
        // All names go in before any block, each entry taking its name's offset just before the
        // append.
        for (uint32_t i = 0; i < count; ++i) {
            groundStore32(b, 32 + 32 * size_t(i), uint32_t(b.size()));
            b.insert(b.end(), blocks[i].first.begin(), blocks[i].first.end());
            b.push_back(0);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = 32 + 32 * size_t(i), at = alignUp(b.size());
            groundStore32(b, entry + 4, uint32_t(blocks[i].second.size()));
            groundStore32(b, entry + 8, uint32_t(at));
            b.resize(at, 0);
            b.insert(b.end(), blocks[i].second.begin(), blocks[i].second.end());
        }
    }
    return true;
}

} // namespace qetool
