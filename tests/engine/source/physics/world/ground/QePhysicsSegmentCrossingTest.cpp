// The quad tree's segment crossing against a brute-force walk of the same tree: every triangle
// that touches the gathered box and that the line crosses, over a table of segments on a flat
// grid floor and a sine field (along cell borders, through vertices, parallel to an axis, of
// zero length), with the room for parameters running out part-way.
#include "physics/world/ground/QePhysicsQuadTree.h"

#include "QePhysicsTestGround.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsTriangleCache.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace qevo;
using qetest::GroundWorker;

namespace {

// One quad-tree block over the whole source.
struct Floor {
    // Cuts the source into tiles, builds the block's bytes, checks them, then constructs the tree
    // over them. The checks are EXPECTs because gtest's fatal assertions return from the enclosing
    // function and can't be used in a constructor.
    explicit Floor(const qetool::GroundSource& source)
    {
        std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(source);
        EXPECT_EQ(tiles.size(), 1u);
        std::string error;
        EXPECT_TRUE(qetool::buildQuadTreeBlock(source, tiles[0], &bytes, &error)) << error;
        EXPECT_EQ(qePhysicsCheckQuadTreeData(bytes.data(), uint32_t(bytes.size())), QE_OK);
        ground = std::make_unique<VCQuadTree>(QePhysicsGeomDesc(), nullptr, bytes.data());
    }
    // Holds the block whose address the tree is constructed from. Members are destroyed in reverse
    // order, so keeping it ahead of `ground` makes it outlive the tree.
    std::vector<uint8_t> bytes;
    std::unique_ptr<VCQuadTree> ground;
};

// 8 x 8 cells of 1 m from (0, 0), split along their diagonals, at height `y`.
qetool::GroundSource gridFloor(float y)
{
    // 8 cells a side need 9 vertices a side: 81 heights, and one zero for each of the 64 cells.
    return qetool::heightfieldSource(9, 9, 1.0f, 0.0f, 0.0f, std::vector<float>(81, y), std::vector<uint32_t>(64, 0));
}

// Parameter first, then side. Pairs compare in that order, so sorting puts crossings with equal
// parameters into one fixed order.
typedef std::vector<std::pair<float, uint8_t>> Crossings;

// The segment's box, a little grown so that a segment along a border gathers both sides.
QePhysicsBounds segmentBox(const QeVector4& from, const QeVector4& to)
{
    // A vertical segment at x = 3 gets a box from 2.999 to 3.001, which reaches into the cells on
    // both sides of the border. Without it the box would have no width.
    const float grow = 1e-3f;
    QePhysicsBounds box = {{std::min(from.x, to.x) - grow, std::min(from.y, to.y) - grow, std::min(from.z, to.z) - grow, 1},
                           {std::max(from.x, to.x) + grow, std::max(from.y, to.y) + grow, std::max(from.z, to.z) + grow, 1}};
    return box;
}

// The reference result: tests each triangle of the tree directly, without the worker or its cache.
// It must be given the same box as queryBox, since the box decides which triangles count.
Crossings bruteCrossings(const VCQuadTree& ground, const QePhysicsBounds& box, const QeVector4& from, const QeVector4& to)
{
    QeVector4 centre = qeVec4Scale(qeVec4Add(box.min, box.max), 0.5f);
    centre.w = 1;
    const QeVector4 half = qeVec4Scale(qeVec4Subtract(box.max, box.min), 0.5f);
    const QeVector4 direction = qeVec4Subtract(to, from);
    Crossings out;
    for (uint32_t i = 0; i < ground.triangleCount; ++i) {
        QeVector4 v[3];
        ground.triangleVertices(i, v);
        float t, u, w;
        uint8_t side = 0;
        // Both tests are needed, as the line runs on past the segment's ends. From y = 2 to y = 1
        // it would meet the floor at parameter 1.75, but the box ends at y = 0.999, so the overlap
        // test drops that crossing.
        if (qePhysicsTriangleOverlapsBox(centre, half, v[0], v[1], v[2]) &&
            qePhysicsLineTriangle(from, direction, v[0], v[1], v[2], &t, &u, &w, &side))
            out.push_back({t, side});
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Case {
    const char* what;
    bool sine;       // the sine field; else the flat grid at y = 0.25
    QeVector4 from, to;
    int32_t expect;  // crossings on the flat grid (-1: not checked)
};

// Points are picked by their place in a cell. (4.5, 4.5) is a cell's centre, on the seam whichever
// way the diagonal runs, hence 2 crossings. (2.3, 2.6) is off both diagonals, hence 1. The slanted
// segment reaches y = 0.25 at parameter 0.5, exactly at corner (0, 0).
const Case cases[] = {
    {"down inside one triangle", false, {2.3f, 1, 2.6f, 1}, {2.3f, -1, 2.6f, 1}, 1},
    {"down a cell border", false, {3, 1, 2.5f, 1}, {3, -1, 2.5f, 1}, 2},
    {"down a diagonal seam", false, {4.5f, 1, 4.5f, 1}, {4.5f, -1, 4.5f, 1}, 2},
    {"down through a vertex", false, {4, 1, 4, 1}, {4, -1, 4, 1}, -1},
    {"up through a vertex", false, {5, -1, 5, 1}, {5, 1, 5, 1}, -1},
    {"slanted through a corner of the grid", false, {-0.5f, 1, -0.5f, 1}, {0.5f, -0.5f, 0.5f, 1}, -1},
    {"diagonal across several cells", false, {0.2f, 2, 0.3f, 1}, {7.7f, -2, 7.9f, 1}, -1},
    {"parallel to X above the floor", false, {0.5f, 0.5f, 3.5f, 1}, {7.5f, 0.5f, 3.5f, 1}, 0},
    {"parallel to X in the floor's plane", false, {0.5f, 0.25f, 3.5f, 1}, {7.5f, 0.25f, 3.5f, 1}, 0},
    {"zero length on the floor", false, {2.5f, 0.25f, 2.5f, 1}, {2.5f, 0.25f, 2.5f, 1}, 0},
    {"zero length above it", false, {2.5f, 1, 2.5f, 1}, {2.5f, 1, 2.5f, 1}, 0},
    {"stops short of the floor: the line still crosses", false, {1.5f, 2, 1.5f, 1}, {1.5f, 1, 1.5f, 1}, 0},
    {"sine: down a cell border", true, {-4, 5, 0.5f, 1}, {-4, -5, 0.5f, 1}, -1},
    {"sine: down through a vertex", true, {2, 5, 3, 1}, {2, -5, 3, 1}, -1},
    {"sine: parallel to X through the hills", true, {-12, 0.2f, 1.25f, 1}, {12, 0.2f, 1.25f, 1}, -1},
    {"sine: parallel to Z along a border", true, {3, 0.1f, -10, 1}, {3, 0.1f, 10, 1}, -1},
    {"sine: slanted along a diagonal", true, {-6, 3, -6, 1}, {6, -3, 6, 1}, -1},
    {"sine: zero length", true, {1, 0, 1, 1}, {1, 0, 1, 1}, -1},
};

} // namespace

TEST(QePhysicsSegmentCrossing, MatchesABruteForceWalkOfTheTree)
{
    Floor grid(gridFloor(0.25f));
    Floor sine(qetest::sineField(17, 1.0f, -8, -8, 0.0f));
    GroundWorker w(2, 4096);
    ASSERT_TRUE(w.ok);
    for (const Case& c : cases) {
        const VCQuadTree& ground = *(c.sine ? sine.ground : grid.ground);
        const QePhysicsBounds box = segmentBox(c.from, c.to);
        // One worker serves both grounds and all cases, so what the previous case gathered is
        // released before the next query.
        w.worker.reset();
        // Must come before crossSegment, which works from the triangles this gathers in the
        // worker.
        ground.queryBox(box, w.worker, false);
        float parameters[64];
        uint8_t sides[64];
        const uint32_t n = ground.crossSegment(c.from, c.to, parameters, sides, 64, w.worker);
        // Equal neighbours are allowed: triangles that share an edge or vertex are crossed there
        // at the same parameter.
        for (uint32_t i = 1; i < n; ++i)
            EXPECT_LE(parameters[i - 1], parameters[i]) << c.what << ": ascending";
        Crossings got;
        for (uint32_t i = 0; i < n; ++i)
            got.push_back({parameters[i], sides[i]});
        // Crossings with equal parameters may come in either order of side, so both lists are
        // sorted the same way. The comparison is then exact, floats included; a crossing dropped
        // for lack of room would also show up here.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, bruteCrossings(ground, box, c.from, c.to)) << c.what;
        if (c.expect >= 0) {
            EXPECT_EQ(n, uint32_t(c.expect)) << c.what;
        }
        // On the flat floor a segment going down must report side 0 and one going up side 1. The
        // loop condition skips the sine field.
        for (uint32_t i = 0; i < n && !c.sine; ++i)
            EXPECT_EQ(sides[i], c.from.y > c.to.y ? 0 : 1) << c.what << ": the floor faces up";
    }
}

TEST(QePhysicsSegmentCrossing, KeepsWhatFitsAndNeedsTheGroundsCache)
{
    Floor grid(gridFloor(0.25f));
    Floor other(qetest::sineField(17, 1.0f, -8, -8, 0.0f));
    GroundWorker w(2, 4096);
    ASSERT_TRUE(w.ok);
    // Straight down through the grid vertex at (4, 4), so several triangles are crossed at one
    // parameter: (1 - 0.25) / 2 = 0.375.
    const QeVector4 from = {4, 1, 4, 1}, to = {4, -1, 4, 1};
    const QePhysicsBounds box = segmentBox(from, to);
    grid.ground->queryBox(box, w.worker, false);
    float all[64];
    // The sides array is optional; null asks for the parameters alone.
    const uint32_t total = grid.ground->crossSegment(from, to, all, nullptr, 64, w.worker);
    // Fatal, because the next call offers room for 2 and proves nothing unless there are more
    // crossings than that.
    ASSERT_GE(total, 3u) << "the triangles that meet at the vertex";
    // -7 lies outside the segment's 0 to 1. If only the first entry were written, 0.375 <= -7
    // would fail the order check below.
    float few[2] = {-7, -7};
    // With too little room the call returns the number stored, not the number found.
    EXPECT_EQ(grid.ground->crossSegment(from, to, few, nullptr, 2, w.worker), 2u);
    EXPECT_LE(few[0], few[1]);
    // The worker still holds the grid's triangles, but this ground was never queried with it, so
    // it must find nothing rather than use another ground's cache.
    EXPECT_EQ(other.ground->crossSegment(from, to, all, nullptr, 64, w.worker), 0u) << "no cache of its own";
    // After a reset even the grid itself gets 0 until queryBox is called again.
    w.worker.reset();
    EXPECT_EQ(grid.ground->crossSegment(from, to, all, nullptr, 64, w.worker), 0u) << "caches free again";
}
