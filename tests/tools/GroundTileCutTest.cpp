// Ground tiles: triangles crossing a tile border are cut along it, so every part of the ground
// lies in exactly one tile, the tile that covers it; cut edges are flagged smooth and the parts
// of the source's edges keep their flags; the blocks written from the pieces show the same.
#include "builder/GroundBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Point = std::array<double, 3>;
using Triangle = std::array<Point, 3>;

struct Piece {
    Triangle p;
    uint32_t material, edgeFlags;
};

Point vertexOf(const qetool::GroundSource& s, const qetool::GroundTile& tile, uint32_t v)
{
    const uint32_t sourceCount = uint32_t(s.vertices.size() / 3);
    const float* f = v < sourceCount ? &s.vertices[3 * v] : &tile.cutVertices[3 * (v - sourceCount)];
    return {f[0], f[1], f[2]};
}

// The tile's whole triangles and pieces, in world coordinates.
std::vector<Piece> piecesOf(const qetool::GroundSource& s, const qetool::GroundTile& tile)
{
    std::vector<Piece> out;
    auto add = [&](const qetool::GroundTriangle& t) {
        out.push_back({{vertexOf(s, tile, t.v[0]), vertexOf(s, tile, t.v[1]), vertexOf(s, tile, t.v[2])},
                       t.material,
                       t.edgeFlags});
    };
    for (uint32_t t : tile.triangles)
        add(s.triangles[t]);
    for (const qetool::GroundTriangle& t : tile.pieces)
        add(t);
    return out;
}

Triangle sourceTriangle(const qetool::GroundSource& s, uint32_t t)
{
    Triangle r;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            r[i][k] = s.vertices[3 * s.triangles[t].v[i] + k];
    return r;
}

double area3(const Triangle& t)
{
    const double u[3] = {t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
    const double w[3] = {t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Signed X/Z area (twice).
double cross2(const Point& a, const Point& b, const Point& c)
{
    return (b[0] - a[0]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[0] - a[0]);
}

// The height of the triangle over (x, z), when (x, z) lies inside it (edges within `slack`).
bool heightAt(const Triangle& t, double x, double z, double slack, double* y)
{
    const double whole = cross2(t[0], t[1], t[2]);
    if (std::fabs(whole) < 1e-12)
        return false;
    const Point p = {x, 0, z};
    const double b0 = cross2(p, t[1], t[2]) / whole, b1 = cross2(t[0], p, t[2]) / whole,
                 b2 = cross2(t[0], t[1], p) / whole;
    if (b0 < -slack || b1 < -slack || b2 < -slack)
        return false;
    *y = b0 * t[0][1] + b1 * t[1][1] + b2 * t[2][1];
    return true;
}

double distanceToSegment(const Point& p, const Point& a, const Point& b)
{
    double ab[3], ap[3], len = 0, dot = 0;
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ap[k] = p[k] - a[k];
        len += ab[k] * ab[k];
        dot += ab[k] * ap[k];
    }
    const double f = len > 0 ? std::clamp(dot / len, 0.0, 1.0) : 0.0;
    double d = 0;
    for (int k = 0; k < 3; ++k)
        d += (ap[k] - f * ab[k]) * (ap[k] - f * ab[k]);
    return std::sqrt(d);
}

struct Case {
    const char* name;
    qetool::GroundSource source;
    double size[2];
    int32_t most;
    size_t tiles;  // tiles listed
    bool anyCut;   // some triangle is cut
};

qetool::GroundSource triangles(const std::vector<float>& vertices, const std::vector<qetool::GroundTriangle>& tris)
{
    qetool::GroundSource s;
    s.vertices = vertices;
    s.triangles = tris;
    s.materials = {0x44414f52u, 0x4c424d52u, 0x4c4c4157u}; // ROAD RMBL WALL
    return s;
}

qetool::GroundSource hills(uint32_t nx, uint32_t nz, float cell, float x0, float z0)
{
    std::vector<float> heights;
    std::vector<uint32_t> slots;
    for (uint32_t z = 0; z < nz; ++z)
        for (uint32_t x = 0; x < nx; ++x)
            heights.push_back(1.5f * std::sin(float(x) * 0.5f) * std::cos(float(z) * 0.4f));
    for (uint32_t i = 0; i < (nx - 1) * (nz - 1); ++i)
        slots.push_back(i % 3 == 0 ? 1u : 0u);
    qetool::GroundSource s = qetool::heightfieldSource(nx, nz, cell, x0, z0, heights, slots);
    s.materials = {0x44414f52u, 0x4c424d52u};
    return s;
}

std::vector<Case> cases()
{
    std::vector<Case> c;
    // One border: x = 8 crosses the triangle, z stays in the first row.
    c.push_back({"one border", triangles({0, 0, 0, 12, 1, 0, 0, 2, 6}, {{{0, 1, 2}, 0, 5}}), {8, 8}, -1, 2, true});
    // A corner: the triangle reaches into four tiles.
    c.push_back({"corner", triangles({0, 0, 0, 14, 2, 1, 3, -1, 15}, {{{0, 1, 2}, 1, 2}}), {8, 8}, -1, 4, true});
    // Two triangles that touch the border at x = 8 (one reaches past it by far less than the
    // touching tolerance) stay whole in their tiles.
    c.push_back({"touching", triangles({0, 0, 0, 8.0005f, 0, 0, 0, 0, 7, 8, 1, 0, 16, 0, 0, 16, 1, 7},
                                       {{{0, 1, 2}, 0, 0}, {{3, 4, 5}, 0, 3}}),
                 {8, 8}, -1, 2, false});
    // A wall standing across a border (flat in X/Z) beside a floor that sets the extent.
    c.push_back({"wall", triangles({0, 0, 0, 12, 0, 0, 0, 0, 6, 1, 0, 3, 11, 0, 3.5f, 11, 3, 3.5f},
                                   {{{0, 1, 2}, 0, 7}, {{3, 4, 5}, 2, 1}}),
                 {8, 8}, -1, 2, true});
    // A heightfield whose cells do not line up with the tiles.
    c.push_back({"heightfield", hills(13, 11, 1.3f, -3.0f, 2.0f), {4, 4}, -1, 16, true});
    // The terrain container's cells: halves of the extent, clamped to the last row and column.
    c.push_back({"terrain cells", hills(12, 12, 1.1f, 5.0f, -7.0f), {12.1 / 2, 12.1 / 2}, 1, 4, true});
    return c;
}

TEST(GroundTileCut, EveryPartOfTheGroundLiesInTheOneTileCoveringIt)
{
    for (Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const qetool::GroundSource& s = c.source;
        float e[6];
        qetool::terrainExtent(s, e);
        const std::vector<qetool::GroundTile> tiles = qetool::cutGroundTilesOn(s, c.size, c.most);
        EXPECT_EQ(tiles.size(), c.tiles);
        double sourceArea = 0, tileArea = 0;
        for (uint32_t t = 0; t < s.triangles.size(); ++t)
            sourceArea += area3(sourceTriangle(s, t));
        bool anyCut = false;
        for (const qetool::GroundTile& tile : tiles) {
            anyCut |= !tile.pieces.empty();
            EXPECT_EQ(tile.cutVertices.size(), 3 * tile.cutNear.size());
            const int32_t cell[2] = {tile.ix, tile.iz};
            for (const Piece& p : piecesOf(s, tile)) {
                tileArea += area3(p.p);
                // Inside the tile; the last row and column reach on when clamped.
                for (int axis = 0; axis < 2; ++axis) {
                    const double lo = e[2 * axis] + cell[axis] * c.size[axis], hi = lo + c.size[axis];
                    const double slack = 1e-4 * c.size[axis];
                    for (const Point& v : p.p) {
                        EXPECT_GE(v[2 * axis], lo - slack) << tile.ix << "," << tile.iz;
                        if (c.most < 0 || cell[axis] < c.most) {
                            EXPECT_LE(v[2 * axis], hi + slack) << tile.ix << "," << tile.iz;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(anyCut, c.anyCut);
        EXPECT_NEAR(tileArea, sourceArea, 1e-5 * sourceArea) << "no part lost, none twice";
    }
}

TEST(GroundTileCut, PiecesKeepTheirTrianglesEdgeFlagsAndFlagTheNewEdges)
{
    for (Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const qetool::GroundSource& s = c.source;
        for (const qetool::GroundTile& tile : qetool::cutGroundTilesOn(s, c.size, c.most)) {
            for (const qetool::GroundTriangle& g : tile.pieces) {
                Piece p = {{vertexOf(s, tile, g.v[0]), vertexOf(s, tile, g.v[1]), vertexOf(s, tile, g.v[2])},
                           g.material,
                           g.edgeFlags};
                // The parent: the source triangle holding the piece's middle (in 3D: walls too).
                Point mid;
                for (int k = 0; k < 3; ++k)
                    mid[k] = (p.p[0][k] + p.p[1][k] + p.p[2][k]) / 3;
                int32_t parent = -1;
                double nearest = 1e30;
                for (uint32_t t = 0; t < s.triangles.size(); ++t) {
                    const Triangle src = sourceTriangle(s, t);
                    const double d = area3({src[0], src[1], mid}) + area3({src[1], src[2], mid}) +
                                     area3({src[2], src[0], mid}) - area3(src);
                    if (d < nearest) {
                        nearest = d;
                        parent = int32_t(t);
                    }
                }
                ASSERT_GE(parent, 0);
                ASSERT_LT(nearest, 1e-3);
                const qetool::GroundTriangle& src = s.triangles[uint32_t(parent)];
                EXPECT_EQ(g.material, src.material);
                const Triangle st = sourceTriangle(s, uint32_t(parent));
                for (int i = 0; i < 3; ++i) {
                    const Point& a = p.p[i];
                    const Point& b = p.p[(i + 1) % 3];
                    uint32_t want = 1; // a cut or a fan diagonal
                    for (int k = 0; k < 3; ++k)
                        if (distanceToSegment(a, st[k], st[(k + 1) % 3]) < 1e-4 &&
                            distanceToSegment(b, st[k], st[(k + 1) % 3]) < 1e-4)
                            want = (src.edgeFlags >> k) & 1u;
                    EXPECT_EQ((g.edgeFlags >> i) & 1u, want) << "edge " << i << " of a piece in " << tile.ix << ","
                                                             << tile.iz;
                }
            }
        }
    }
}

// Written as quad-tree blocks and read back: a point inside a source triangle is found, by a
// cast straight down, in exactly one tile, the one covering it, at the source's height.
TEST(GroundTileCut, RaysDownFindEachPointInItsOwnTileOnly)
{
    for (Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const qetool::GroundSource& s = c.source;
        float e[6];
        qetool::terrainExtent(s, e);
        struct Decoded {
            int32_t ix, iz;
            std::vector<Triangle> triangles;
        };
        std::vector<Decoded> blocks;
        for (const qetool::GroundTile& tile : qetool::cutGroundTilesOn(s, c.size, c.most)) {
            std::vector<uint8_t> bytes;
            std::string error;
            ASSERT_TRUE(qetool::buildQuadTreeBlock(s, tile, &bytes, &error)) << error;
            qetool::DecodedGround d;
            ASSERT_TRUE(qetool::decodeGroundBlock(bytes.data(), bytes.size(), &d, &error)) << error;
            EXPECT_EQ(d.triangles.size(), tile.triangles.size() + tile.pieces.size());
            Decoded out = {tile.ix, tile.iz, {}};
            for (const qetool::GroundTriangle& t : d.triangles) {
                Triangle r;
                for (int i = 0; i < 3; ++i)
                    for (int k = 0; k < 3; ++k)
                        r[i][k] = d.vertices[3 * t.v[i] + k];
                out.triangles.push_back(r);
            }
            blocks.push_back(out);
        }
        uint32_t points = 0;
        for (uint32_t t = 0; t < s.triangles.size(); ++t) {
            const Triangle src = sourceTriangle(s, t);
            if (std::fabs(cross2(src[0], src[1], src[2])) < 1e-6)
                continue; // a wall: no ray down meets it
            for (int i = 1; i < 12; ++i)
                for (int j = 1; i + j < 12; ++j) {
                    const double a = (i + 0.137) / 12.3, b = (j + 0.291) / 12.3;
                    const double x = src[0][0] + a * (src[1][0] - src[0][0]) + b * (src[2][0] - src[0][0]);
                    const double z = src[0][2] + a * (src[1][2] - src[0][2]) + b * (src[2][2] - src[0][2]);
                    const double y = src[0][1] + a * (src[1][1] - src[0][1]) + b * (src[2][1] - src[0][1]);
                    int32_t cell[2];
                    bool nearBorder = false;
                    const double at[2] = {x, z};
                    for (int axis = 0; axis < 2; ++axis) {
                        const double u = (at[axis] - e[2 * axis]) / c.size[axis];
                        cell[axis] = int32_t(std::floor(u));
                        if (c.most >= 0)
                            cell[axis] = std::clamp(cell[axis], 0, c.most);
                        nearBorder |= std::fabs(u - std::round(u)) < 1e-3;
                    }
                    if (nearBorder)
                        continue;
                    ++points;
                    uint32_t found = 0;
                    for (const Decoded& d : blocks) {
                        bool hit = false;
                        for (const Triangle& tri : d.triangles) {
                            double h;
                            if (heightAt(tri, x, z, -1e-7, &h) && std::fabs(h - y) < 1e-3) {
                                EXPECT_FALSE(hit) << "two pieces of one tile over " << x << "," << z;
                                hit = true;
                            }
                        }
                        if (hit) {
                            ++found;
                            EXPECT_EQ(d.ix, cell[0]) << x << "," << z;
                            EXPECT_EQ(d.iz, cell[1]) << x << "," << z;
                        }
                    }
                    EXPECT_EQ(found, 1u) << "over " << x << "," << z;
                }
        }
        EXPECT_GT(points, 20u);
    }
}

TEST(GroundTileCut, SharedCutPointsAreOneVertexInATile)
{
    // Both triangles of each heightfield cell are cut where their shared diagonal crosses a
    // border: the point is the same vertex in both pieces.
    qetool::GroundSource s = hills(9, 9, 1.3f, 0.0f, 0.0f);
    const double size[2] = {4, 4};
    for (const qetool::GroundTile& tile : qetool::cutGroundTilesOn(s, size, -1)) {
        for (size_t i = 0; i < tile.cutNear.size(); ++i)
            for (size_t j = 0; j < i; ++j) {
                const float* a = &tile.cutVertices[3 * i];
                const float* b = &tile.cutVertices[3 * j];
                EXPECT_FALSE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << "cut vertex listed twice";
            }
        // Every cut vertex is used.
        std::vector<bool> used(tile.cutNear.size(), false);
        const uint32_t sourceCount = uint32_t(s.vertices.size() / 3);
        for (const qetool::GroundTriangle& t : tile.pieces)
            for (uint32_t v : t.v)
                if (v >= sourceCount)
                    used[v - sourceCount] = true;
        EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
    }
}

TEST(GroundTileCut, ATileTheCutsOverfillAreRefusedWithAReason)
{
    // The first tile's 32 x 32 heights and the points cut along its far borders pass the
    // vertex window: the quad-tree block is refused, not written broken.
    qetool::GroundSource s = hills(33, 33, 1.0f, 0.0f, 0.0f);
    const double size[2] = {31.5, 31.5};
    const std::vector<qetool::GroundTile> tiles = qetool::cutGroundTilesOn(s, size, -1);
    ASSERT_FALSE(tiles.empty());
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(qetool::buildQuadTreeBlock(s, tiles[0], &bytes, &error));
    EXPECT_NE(error.find("window"), std::string::npos) << error;
    EXPECT_TRUE(qetool::buildKdTreeBlock(s, tiles[0], &bytes, &error)) << "kd trees have no window";
}

// A kd-tree triangle's value is its material's code: a source built in code with no material
// list, or a slot past its end, is refused, not read past the list.
TEST(GroundTileCut, KdTreeSlotsWithoutAMaterialAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> materials;
        bool built;
    };
    const Case cases[] = {{"no materials", {}, false}, {"one of two slots", {0x4b415254u}, false},
                          {"both slots", {0x44414f52u, 0x4c424d52u}, true}};
    for (const Case& c : cases) {
        qetool::GroundSource s = hills(5, 5, 1.0f, 0.0f, 0.0f);
        s.materials = c.materials;
        const std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(s);
        ASSERT_EQ(tiles.size(), 1u);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(qetool::buildKdTreeBlock(s, tiles[0], &bytes, &error), c.built) << c.name;
        if (!c.built) {
            EXPECT_NE(error.find("is not in the source's"), std::string::npos) << c.name << ": " << error;
        }
    }
}

} // namespace
