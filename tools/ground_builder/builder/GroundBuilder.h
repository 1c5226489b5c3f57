// Ground data from the project's own sources: a heightfield grid or a triangle list, cut into
// square tiles and encoded as quad-tree or kd-tree blocks; and the reverse, a block decoded
// back into vertices and triangles (independent of the engine's reader, so each checks the
// other). Every tile's header carries the whole terrain's extent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {

struct GroundTriangle {
    uint32_t v[3];
    uint32_t material;  // slot in the source's material list
    uint32_t edgeFlags; // bit i: edge v[i] -> v[i + 1] is flagged
};

struct GroundSource {
    std::vector<float> vertices; // x, y, z
    std::vector<GroundTriangle> triangles;
    std::vector<uint32_t> materials; // four-character codes, first character lowest; at most 8
    float tileSize = 0.0f;           // 0: the whole terrain is one tile
};

// Text source, one statement a line ('#' starts a comment):
//   materials ROAD GRAS ...          tile <size>
//   heightfield <nx> <nz> <cell> <x0> <z0>, then nx x nz heights row by row (z outer), then
//   optionally "cellmaterials" and (nx - 1) x (nz - 1) slots; cells split along their diagonal
//   vertex <x> <y> <z>               triangle <a> <b> <c> <slot> <edgeFlags>
bool parseGroundSource(const std::string& text, GroundSource* out, std::string* error);
// A heightfield of nx x nz heights (z outer) with cells of `cell` metres from (x0, z0).
GroundSource heightfieldSource(uint32_t nx, uint32_t nz, float cell, float x0, float z0,
                               const std::vector<float>& heights, const std::vector<uint32_t>& cellMaterials);

struct GroundTile {
    int32_t ix, iz;                  // tile column and row
    std::vector<uint32_t> triangles; // source triangles lying whole in the tile
    // Pieces of the source triangles that cross a tile border, cut at the borders so that each
    // lies in this tile alone. Their vertex numbers below the source's vertex count are source
    // vertices; the rest go on into cutVertices (x, y, z), the points the cuts made.
    std::vector<GroundTriangle> pieces;
    std::vector<float> cutVertices;
    std::vector<uint32_t> cutNear; // per cut vertex: the source vertex it is numbered after in a block
};
// Tiles of `size` (X, Z) from the terrain's minimum corner, in (row, column) order; only tiles
// holding something are listed. Every part of the ground lies in exactly one tile, so a body
// over a border meets each surface once: a triangle whose X/Z box stays inside one tile
// (touching a border is not reaching into the next) is listed whole, and one that crosses a
// border is cut along it into pieces, each given to the one tile that holds it. Y follows the
// cut edges linearly. A piece keeps its triangle's material and, on the parts of the
// triangle's edges, their flags; the new edges (the cuts and the diagonals that fan a cut
// polygon into triangles) are flagged, so contacts along them keep the face normal. Pieces of
// negligible area are dropped. The ground grid asks only the tile covering a point, so it must
// cover each tile's square exactly (a terrain container's cells line up with its sub-cells).
// With `most` at 0 or more, columns and rows are clamped to it: the outermost tiles reach on
// without end.
std::vector<GroundTile> cutGroundTilesOn(const GroundSource& source, const double size[2], int32_t most);
// Square tiles of the source's tile size (one tile when it is 0).
std::vector<GroundTile> cutGroundTiles(const GroundSource& source);
// Minimum x, y, z, then maximum x, y, z of the source's vertices (it has at least one).
void terrainExtent(const GroundSource& source, float e[6]);

static constexpr uint32_t GROUND_KD_VERSION = 7;

// Blocks of one tile; false with a reason when the tile does not fit the format (vertex window,
// node or leaf-list limits).
bool buildQuadTreeBlock(const GroundSource& source, const GroundTile& tile, std::vector<uint8_t>* out,
                        std::string* error);
bool buildKdTreeBlock(const GroundSource& source, const GroundTile& tile, std::vector<uint8_t>* out,
                      std::string* error);

struct DecodedGround {
    bool kd = false;
    float extent[6] = {}; // minimum x, y, z, maximum x, y, z
    float step[3] = {};   // quantisation step per axis (0 for kd trees)
    std::vector<float> vertices;
    std::vector<GroundTriangle> triangles;
    std::vector<uint32_t> materials; // quad tree: the slot codes; kd tree: each triangle's value
};
// Little-endian 32-bit stores, growing the buffer as needed.
void groundStore32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void groundStoreFloat(std::vector<uint8_t>& bytes, size_t at, float value);

bool decodeGroundBlock(const uint8_t* data, size_t size, DecodedGround* out, std::string* error);
std::string groundText(const DecodedGround& ground);

} // namespace qetool
