// The terrain step: a ground source cut into a 2^d x 2^d grid over its X/Z extent, one quad-tree
// block per tile that holds triangles, packed into a 'BIGF' or 'JPAK' container whose entry
// names give each tile's place ("tr", then one "_ab" group per level, a the X bit and b the Z
// bit from the top level down) the way the engine's terrain asset reads them.
#pragma once
#include "builder/GroundBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

enum class TerrainFormat { Bigf, Jpak };

// The depth whose tiles are no bigger than the source's tile size (0 without one).
uint32_t terrainDepth(const GroundSource& source);
// The name of tile (ix, iz) of a 2^depth x 2^depth grid.
std::string terrainTileName(uint32_t ix, uint32_t iz, uint32_t depth);
// The whole container; false with a reason (a tile that does not fit a block, names longer
// than a 'BIGF' entry holds).
bool buildTerrain(const GroundSource& source, TerrainFormat format, std::vector<uint8_t>* out, std::string* error);

} // namespace qetool
