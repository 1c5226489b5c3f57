// Ground queries: quad-tree and kd-tree segment casts and box gathers against brute force over
// the decoded triangles of heightfield tiles, and the walks' edge cases (point descent,
// midpoints, shared leaves, the 2-D flag, empty leaves, material areas, kd leaf tests, ground
// bounds, cache stamps and geometry queries in the ground's frame).
#include "physics/world/ground/QePhysicsQuadTree.h"

#include "QePhysicsTestGround.h"
#include "physics/world/collision/QePhysicsCollisionWorker.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QePhysicsGroundData.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsTriangleCache.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeomKinds.h"
#include "physics/world/shapes/QePhysicsGeomTriangle.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/shapes/QePhysicsShapeBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace qevo;
using qetest::GroundWorker;
using qetest::KdBlock;
using qetest::QuadBlock;

namespace {

// Linear congruential generator with a fixed seed per test, so each run draws the same sequence
// and a failure message naming a segment or box can be reproduced.
struct Lcg {
    uint32_t state;
    float next(float lo, float hi)
    {
        // The unsigned product wraps modulo 2^32, which is the generator's modulus. The low 8 bits
        // are dropped and the remaining 24 convert to float exactly, so the factor runs from 0 up
        // to just below 1.
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) * (1.0f / 16777216.0f);
    }
};

// One tile built both ways, with its decoded triangles and the grounds over the blocks.
struct Tile {
    // The trees below are constructed from raw pointers into these buffers. Members are destroyed
    // in reverse order, so declaring the bytes first keeps them alive until both trees are gone.
    std::vector<uint8_t> quadBytes, kdBytes;
    qetool::DecodedGround kdDecoded;
    std::unique_ptr<VCQuadTree> quad;
    std::unique_ptr<KdTree> kd;
    float x0, z0, x1, z1; // X/Z box of the tile's triangles
};

// Cuts the source into tiles and builds a quad-tree block and a kd-tree block from each, running
// the format checks on the bytes before a tree is constructed over them. The checks are EXPECT and
// not ASSERT because gtest's fatal assertions need a function returning void; a failure is
// recorded and the loop goes on.
std::vector<std::unique_ptr<Tile>> buildTiles(const qetool::GroundSource& source)
{
    std::vector<std::unique_ptr<Tile>> tiles;
    QePhysicsGeomDesc desc;
    for (const qetool::GroundTile& t : qetool::cutGroundTiles(source)) {
        auto tile = std::make_unique<Tile>();
        std::string error;
        EXPECT_TRUE(qetool::buildQuadTreeBlock(source, t, &tile->quadBytes, &error)) << error;
        EXPECT_TRUE(qetool::buildKdTreeBlock(source, t, &tile->kdBytes, &error)) << error;
        EXPECT_TRUE(qetool::decodeGroundBlock(tile->kdBytes.data(), tile->kdBytes.size(), &tile->kdDecoded, &error));
        EXPECT_EQ(qePhysicsCheckQuadTreeData(tile->quadBytes.data(), uint32_t(tile->quadBytes.size())), QE_OK);
        EXPECT_EQ(qePhysicsCheckKdTreeData(tile->kdBytes.data(), uint32_t(tile->kdBytes.size())), QE_OK);
        tile->quad = std::make_unique<VCQuadTree>(desc, nullptr, tile->quadBytes.data());
        tile->kd = std::make_unique<KdTree>(desc, nullptr, tile->kdBytes.data());
        // The extent holds the minimum corner in entries 0 to 2 and the maximum in 3 to 5, so X
        // and Z are entries 0 and 2, then 3 and 5.
        tile->x0 = tile->kdDecoded.extent[0];
        tile->z0 = tile->kdDecoded.extent[2];
        tile->x1 = tile->kdDecoded.extent[3];
        tile->z1 = tile->kdDecoded.extent[5];
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

// The smallest segment parameter over the triangles, and every triangle within 1e-5 of it.
struct Brute {
    // Segment parameters end at 1, so 2 stands for no hit and loses to a real hit in std::min.
    float t = 2.0f;
    std::set<uint32_t> nearest;
};

// Works in two passes because the tolerance around the nearest hit can only be applied once the
// minimum over all triangles is known. The caller supplies the vertices, so the same search serves
// both tree formats.
Brute bruteCast(const QeVector4& a, const QeVector4& d, uint32_t count, const std::function<void(uint32_t, QeVector4*)>& vertices)
{
    std::vector<float> ts(count, 2.0f);
    Brute b;
    for (uint32_t i = 0; i < count; ++i) {
        QeVector4 v[3];
        vertices(i, v);
        float t, u, w;
        if (qePhysicsRayTriangle(a, d, v[0], v[1], v[2], &t, &u, &w)) {
            // Clamping keeps a recorded hit at or below 1, so it can't be taken for a miss, which
            // stays at 2 and fails the test in the second loop.
            ts[i] = std::max(0.0f, std::min(t, 1.0f));
            b.t = std::min(b.t, ts[i]);
        }
    }
    // The first condition matters when nothing was hit: b.t is then still 2, and each miss at 2
    // would pass the second condition alone. An empty set is how the callers see a miss.
    for (uint32_t i = 0; i < count; ++i)
        if (ts[i] <= 1.0f && ts[i] <= b.t + 1e-5f)
            b.nearest.insert(i);
    return b;
}

// Whether the line meets the triangle at fraction t within 1e-4 of one of its edges: a hit the
// walk and the brute force may judge differently, their segments differing in the last bit.
bool grazesEdge(const QeVector4& a, const QeVector4& d, const QeVector4 v[3], float t)
{
    // Moller-Trumbore in double precision.
    double e1[3] = {v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
    double e2[3] = {v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z};
    double dd[3] = {d.x, d.y, d.z}, s[3] = {a.x - v[0].x, a.y - v[0].y, a.z - v[0].z};
    auto cross = [](const double* x, const double* y, double* out) {
        out[0] = x[1] * y[2] - x[2] * y[1];
        out[1] = x[2] * y[0] - x[0] * y[2];
        out[2] = x[0] * y[1] - x[1] * y[0];
    };
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    double p[3], q[3];
    // p is the direction crossed with the second edge; its dot product with the first edge is the
    // determinant, which goes to zero as the line becomes parallel to the triangle's plane.
    cross(dd, e2, p);
    double det = dot(e1, p);
    // A parallel line or a degenerate triangle has no usable crossing point. It is not excused as
    // a graze, and the division below is avoided.
    if (std::fabs(det) < 1e-12)
        return false;
    // u and w are the barycentric weights of v[1] and v[2], and lt is the line parameter of the
    // crossing with the plane.
    double u = dot(s, p) / det;
    cross(s, e1, q);
    double w = dot(dd, q) / det, lt = dot(e2, q) / det;
    // The third weight is 1 - u - w, and a point on an edge has one weight at zero. With u 0.3 and
    // w 0.69995 the least is 0.00005, a graze. The absolute value below also admits a point just
    // outside. The tolerance is in weights, so the distance it allows grows with the triangle.
    double least = std::min(u, std::min(w, 1.0 - u - w));
    return std::fabs(lt - t) < 1e-4 && std::fabs(least) < 1e-4;
}

// Vertices lie in a flat array of three floats each: index 4 reads entries 12, 13 and 14. The w of
// 1 marks a point.
QeVector4 kdVertex(const qetool::DecodedGround& g, uint32_t index)
{
    return {g.vertices[3 * index], g.vertices[3 * index + 1], g.vertices[3 * index + 2], 1.0f};
}

} // namespace

// Casts 100000 segments through both trees and compares each result with brute force. The two may
// disagree on hit or miss only at an edge, and such cases are counted so that they stay rare.
TEST(QePhysicsGroundQuery, SegmentsMatchBruteForceOnEveryTile)
{
    qetool::GroundSource source = qetest::sineField(33, 1.0f, -16, -16, 8.0f);
    std::vector<std::unique_ptr<Tile>> tiles = buildTiles(source);
    ASSERT_EQ(tiles.size(), 16u);
    // Distinct addresses standing in for two materials. The test only compares the pointers, so
    // plain aligned storage is enough, and no material object is needed.
    alignas(16) static uint8_t fakeMaterials[2][16];
    for (auto& tile : tiles)
        for (int slot = 0; slot < 2; ++slot)
            tile->quad->slotMaterials[slot] = reinterpret_cast<QePhysicsMaterial*>(fakeMaterials[slot]);
    Lcg random = {12345};
    uint32_t quadHits = 0, kdHits = 0, grazes = 0;
    for (int i = 0; i < 100000; ++i) {
        // The modulo keeps the index inside the 16 tiles whatever rounding does at the upper end
        // of the range.
        Tile& tile = *tiles[uint32_t(random.next(0, 16)) % 16];
        // Mostly steep segments from above the ground to below it, some at random; a few
        // start or end past the tile's edges.
        float m = 0.5f;
        // Three segments in four start at y 3 to 7 and end at -6 to -3, dropping 6 to 13 units
        // while drifting at most 2 along X and Z. Braced initialisers evaluate left to right, so
        // the order of the random draws, and with it the test data, is fixed by the language.
        QeVector4 a = {random.next(tile.x0 - m, tile.x1 + m), i % 4 == 0 ? random.next(-4, 6) : random.next(3, 7),
                       random.next(tile.z0 - m, tile.z1 + m), 1};
        QeVector4 b = (i % 4 == 0) ? QeVector4{random.next(tile.x0 - m, tile.x1 + m), random.next(-4, 6),
                                               random.next(tile.z0 - m, tile.z1 + m), 1}
                                   : QeVector4{a.x + random.next(-2, 2), random.next(-6, -3), a.z + random.next(-2, 2), 1};
        // Unnormalised on purpose: with the full difference as direction, the brute-force
        // parameter is the fraction of the segment and compares directly with the casts'
        // fractions.
        QeVector4 d = qeVec4Subtract(b, a);

        const VCQuadTree& quad = *tile.quad;
        // The vertices come from the tree's own decoding, so this comparison judges the walk
        // through the nodes and not the precision of the stored vertices.
        Brute want = bruteCast(a, d, quad.triangleCount, [&](uint32_t t, QeVector4* v) { quad.triangleVertices(t, v); });
        QeVector4 normal;
        float fraction = -1, depth = -1;
        QePhysicsMaterial* material = nullptr;
        bool hit = qePhysicsRayCastQuadTree(quad, a, b, &normal, &fraction, &depth, &material);
        // Walk and brute force disagree on whether there is a hit at all.
        if (hit != !want.nearest.empty()) {
            // Only a graze of an edge with no neighbour (the tile's border) may differ.
            QeVector4 v[3];
            // If brute force found the hit, its nearest triangle is the one to examine. If only
            // the walk did, the triangle is unknown and is searched for by the reported fraction.
            // When none grazes there, t stays 0, which the search has already rejected, so the
            // expectation below fails as it should.
            uint32_t t = hit ? 0 : *want.nearest.begin();
            if (hit)
                for (uint32_t k = 0; k < quad.triangleCount; ++k) {
                    quad.triangleVertices(k, v);
                    if (grazesEdge(a, d, v, fraction))
                        t = k;
                }
            quad.triangleVertices(t, v);
            EXPECT_TRUE(grazesEdge(a, d, v, hit ? fraction : want.t)) << "segment " << i;
            ++grazes;
        } else if (hit) {
            ++quadHits;
            // The record only names the nearest triangle through the material and normal.
            bool matched = false;
            // Any triangle tied for nearest is accepted, because a segment through a shared edge
            // may be credited to either neighbour.
            for (uint32_t t : want.nearest) {
                QeVector4 v[3];
                quad.triangleVertices(t, v);
                // The dot product is compared with +1 and not by its absolute value, so the
                // reported normal must also point to the side given by the vertex order, whichever
                // side the segment came from.
                QeVector4 n = qePhysicsNormalise(qeVec3Cross(qeVec4Subtract(v[1], v[0]), qeVec4Subtract(v[2], v[0])));
                matched |= material == quad.triangleMaterial(t) && std::fabs(qeVec3Dot(n, normal) - 1.0f) < 1e-5f;
            }
            EXPECT_TRUE(matched) << "segment " << i;
            EXPECT_NEAR(fraction, want.t, 1e-5f) << "segment " << i;
            EXPECT_EQ(depth, 0.0f);
        }

        const KdTree& kd = *tile.kd;
        const qetool::DecodedGround& g = tile.kdDecoded;
        // Here the vertices come from the separately decoded block, so the tree's hit index,
        // material value and fraction are all checked against data the tree did not supply.
        Brute kdWant = bruteCast(a, d, uint32_t(g.triangles.size()), [&](uint32_t t, QeVector4* v) {
            for (int k = 0; k < 3; ++k)
                v[k] = kdVertex(g, g.triangles[t].v[k]);
        });
        QePhysicsKdHit kdHit;
        bool kdFound = kd.castSegment(a, b, &kdHit);
        if (kdFound != !kdWant.nearest.empty()) {
            QeVector4 v[3];
            // The hit's triangle reference has to go through triangleIndex before it can index the
            // decoded list. Unlike the quad-tree's record it names the triangle, so no search is
            // needed.
            uint32_t t = kdFound ? kd.triangleIndex(kdHit.triangle) : *kdWant.nearest.begin();
            for (int k = 0; k < 3; ++k)
                v[k] = kdVertex(g, g.triangles[t].v[k]);
            EXPECT_TRUE(grazesEdge(a, d, v, kdFound ? kdHit.fraction : kdWant.t)) << "segment " << i;
            ++grazes;
        } else if (kdFound) {
            ++kdHits;
            uint32_t t = kd.triangleIndex(kdHit.triangle);
            EXPECT_TRUE(kdWant.nearest.count(t) != 0) << "segment " << i;
            EXPECT_EQ(kdHit.value, g.materials[g.triangles[t].material]);
            EXPECT_NEAR(kdHit.fraction, kdWant.t, 1e-5f) << "segment " << i;
        }
    }
    // Without a lower limit on hits, a cast that missed along with a broken brute force would pass
    // unnoticed. The graze limit covers both trees together, 200000 comparisons in all.
    EXPECT_GT(quadHits, 40000u) << "most segments cross the ground";
    EXPECT_GT(kdHits, 40000u);
    EXPECT_LT(grazes, 20u);
}

// Compares gathers as multisets, so a triangle gathered twice fails the test just like one that
// was missed. Box centres lie up to 2 units outside the tile, which brings in boxes that overlap
// it partly or not at all.
TEST(QePhysicsGroundQuery, BoxGathersCollectEveryTouchingTriangleOnce)
{
    qetool::GroundSource source = qetest::sineField(33, 1.0f, -16, -16, 8.0f);
    std::vector<std::unique_ptr<Tile>> tiles = buildTiles(source);
    GroundWorker w(1, 4096);
    ASSERT_TRUE(w.ok);
    Lcg random = {777};
    for (int i = 0; i < 3000; ++i) {
        Tile& tile = *tiles[uint32_t(random.next(0, 16)) % 16];
        QeVector4 c = {random.next(tile.x0 - 2, tile.x1 + 2), random.next(-4, 4), random.next(tile.z0 - 2, tile.z1 + 2), 1};
        QeVector4 h = {random.next(0.05f, 3), random.next(0.05f, 2), random.next(0.05f, 3), 0};
        QePhysicsBounds box = {qeVec4Subtract(c, h), qeVec4Add(c, h)};
        box.min.w = box.max.w = 1;
        // Centre and half size are derived again from the corners, because the corners were
        // rounded. Brute force then judges the box that is actually passed to the trees and not
        // the c and h it was made from.
        QeVector4 centre = qeVec4Scale(qeVec4Add(box.min, box.max), 0.5f);
        centre.w = 1;
        QeVector4 half = qeVec4Scale(qeVec4Subtract(box.max, box.min), 0.5f);

        const VCQuadTree& quad = *tile.quad;
        std::multiset<uint32_t> want;
        for (uint32_t t = 0; t < quad.triangleCount; ++t) {
            QeVector4 v[3];
            quad.triangleVertices(t, v);
            if (qePhysicsTriangleOverlapsBox(centre, half, v[0], v[1], v[2]))
                want.insert(t);
        }
        // The worker has a single triangle cache, and the query takes it. Without the reset the
        // next round would find none free.
        w.worker.reset();
        quad.queryBox(box, w.worker, false);
        QePhysicsTriangleCache* cache = w.worker.findTriangleCache(&quad);
        ASSERT_NE(cache, nullptr);
        std::multiset<uint32_t> got(cache->accepted, cache->accepted + cache->acceptedCount);
        EXPECT_EQ(got, want) << "box " << i;

        const KdTree& kd = *tile.kd;
        const qetool::DecodedGround& g = tile.kdDecoded;
        std::multiset<uint32_t> kdWant;
        for (uint32_t t = 0; t < g.triangles.size(); ++t)
            if (qePhysicsTriangleOverlapsBox(centre, half, kdVertex(g, g.triangles[t].v[0]),
                                             kdVertex(g, g.triangles[t].v[1]), kdVertex(g, g.triangles[t].v[2])))
                kdWant.insert(t);
        QePhysicsKdTriangleList& list = *w.worker.kdTriangles;
        // The kd list belongs to the worker and is filled by appending, so it must be emptied by
        // hand before each box; then the walk starts at the root node.
        list.clear();
        kd.collectNode(box.min, box.max, kd.nodes, list);
        std::multiset<uint32_t> kdGot;
        for (uint32_t k = 0; k < list.count; ++k)
            kdGot.insert(kd.triangleIndex(list.triangles[k]));
        EXPECT_EQ(kdGot, kdWant) << "box " << i;
    }
}

namespace {

// Extent 0..4 x 0..4 (Y 0..1); the root's children are leaves holding one horizontal
// triangle each at y 0.5, in their own quadrant: child c holds triangle c.
QuadBlock fourLeaves()
{
    // The extent's midpoint is 2 on both axes. Child 0 is low X and high Z, 1 high X and high Z, 2
    // low X and low Z, 3 high X and low Z. The tests below rely on this numbering.
    QuadBlock q;
    q.materials = {qetest::code("RMBL")};
    const float corner[4][2] = {{0.5f, 2.5f}, {2.5f, 2.5f}, {0.5f, 0.5f}, {2.5f, 0.5f}};
    for (int c = 0; c < 4; ++c) {
        q.addVertex(corner[c][0], 0.5f, corner[c][1]);
        q.addVertex(corner[c][0] + 1, 0.5f, corner[c][1]);
        q.addVertex(corner[c][0], 0.5f, corner[c][1] + 1);
        // The first entry is a vertex index and the next two are offsets from it: triangle 2
        // starts at vertex 6 and uses 6, 7 and 8. Its legs are 1 long, so each triangle has an
        // area of 0.5.
        q.triangles.push_back({uint32_t(3 * c), 1, 2, 0, 0});
    }
    // The root's value 1 places its four children at nodes 1 to 4. The zeros are placeholders that
    // the loop replaces with the leaves' triangle lists.
    q.nodes = {0x0001, 0, 0, 0, 0};
    for (uint32_t c = 0; c < 4; ++c)
        q.nodes[1 + c] = q.addList({c});
    return q;
}

// Checks a hand-made block and keeps it together with the tree constructed over it. The bytes are
// declared before the tree so that they are destroyed after it.
struct Ground {
    explicit Ground(const QuadBlock& q) : bytes(q.bytes())
    {
        EXPECT_EQ(qePhysicsCheckQuadTreeData(bytes.data(), uint32_t(bytes.size())), QE_OK);
        ground = std::make_unique<VCQuadTree>(QePhysicsGeomDesc(), nullptr, bytes.data());
    }
    VCQuadTree* operator->() { return ground.get(); }
    std::vector<uint8_t> bytes;
    std::unique_ptr<VCQuadTree> ground;
};

// The order of gathered triangles follows the walk and is not under test. Sorting removes it while
// keeping duplicates visible.
std::vector<uint32_t> sorted(const uint32_t* list, uint32_t count)
{
    std::vector<uint32_t> v(list, list + count);
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(QePhysicsGroundQuery, FindLeafTakesTheHighSideOnMidpoints)
{
    Ground g(fourLeaves());
    struct Case {
        float x, z;
        int child; // -1: null
    };
    // A coordinate equal to the midpoint 2 belongs to the high side: x 2, z 1 gives child 3. The
    // outer borders are treated unequally: a point below the minimum gives null, while one past
    // the maximum, such as 10, 10, still ends in the high child.
    const Case cases[] = {{2.0f, 1.0f, 3}, {1.0f, 2.0f, 0}, {2.0f, 2.0f, 1}, {1.0f, 1.0f, 2},  {0.0f, 0.0f, 2},
                          {10.0f, 10.0f, 1}, {-0.01f, 1.0f, -1}, {1.0f, -0.01f, -1}};
    for (const Case& c : cases) {
        // A node takes two bytes, hence the factor 2: child 1 is node 2 and is expected at byte 4.
        const uint8_t* leaf = g->findLeaf(c.x, c.z);
        EXPECT_EQ(leaf, c.child < 0 ? nullptr : g->nodes + 2 * (1 + c.child)) << c.x << ", " << c.z;
    }
    QuadBlock empty = fourLeaves();
    // A root that is itself an empty leaf gives a non-null pointer, so callers can't take null to
    // mean that there are no triangles; null means outside the ground.
    empty.nodes = {0xFFFF};
    Ground e(empty);
    EXPECT_EQ(e->findLeaf(1, 1), e->nodes) << "an empty root leaf comes back as it is";
}

TEST(QePhysicsGroundQuery, QueryBoxesOnMidpointsKeepBothSides)
{
    Ground g(fourLeaves());
    GroundWorker w(2, 64);
    struct Case {
        float x0, z0, x1, z1;
        std::vector<uint32_t> candidates;
    };
    // A box touching the midpoint from either side must visit both halves. A point descent picks
    // one side there, but a box that did so could lose triangles lying on the border.
    const Case cases[] = {
        {1.0f, 0.5f, 2.0f, 3.5f, {0, 1, 2, 3}}, // maximum X on the midpoint
        {1.0f, 0.5f, 1.99f, 3.5f, {0, 2}},
        {2.0f, 0.5f, 3.0f, 3.5f, {0, 1, 2, 3}}, // minimum X on the midpoint
        {2.01f, 0.5f, 3.0f, 3.5f, {1, 3}},
        {0.5f, 2.0f, 1.5f, 3.0f, {0, 2}},       // minimum Z on the midpoint
        {0.5f, 2.01f, 1.5f, 3.0f, {0}},
        {0.5f, 1.0f, 1.5f, 2.0f, {0, 2}},       // maximum Z on the midpoint
    };
    for (const Case& c : cases) {
        w.worker.reset();
        g->queryBox({{c.x0, 0, c.z0, 1}, {c.x1, 1, c.z1, 1}}, w.worker, false);
        QePhysicsTriangleCache* cache = w.worker.findTriangleCache(g.ground.get());
        ASSERT_NE(cache, nullptr);
        // Candidates are what the visited leaves list, before the exact triangle test. The first
        // box ends at x 2 and touches neither triangle 1 nor 3, which start at 2.5, yet both are
        // candidates because their leaves were visited.
        EXPECT_EQ(sorted(cache->candidates, cache->candidateCount), c.candidates) << c.x0 << " " << c.x1;
    }
}

TEST(QePhysicsGroundQuery, ATriangleInTwoLeavesIsGatheredOnce)
{
    QuadBlock q;
    q.addVertex(0.5f, 0.5f, 0.5f);
    q.addVertex(3.5f, 0.5f, 0.5f);
    q.addVertex(0.5f, 0.5f, 3.5f);
    // The triangles are identical copies; so many are needed only to make 4097 a valid index next
    // to the low index 5.
    q.triangles.assign(4100, {0, 1, 2, 0, 0});
    q.nodes = {0x0001, 0, 0, 0xFFFF, 0xFFFF};
    // Two sibling leaves list the same pair and the box covers the whole extent, so the walk meets
    // each triangle twice.
    q.nodes[1] = q.addList({5, 4097});
    q.nodes[2] = q.addList({5, 4097});
    Ground g(q);
    GroundWorker w(1, 64);
    for (int pass = 0; pass < 3; ++pass) { // stamps of an earlier use do not count
        w.worker.reset();
        g->queryBox({{0, 0, 0, 1}, {4, 1, 4, 1}}, w.worker, false);
        QePhysicsTriangleCache* cache = w.worker.findTriangleCache(g.ground.get());
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(sorted(cache->candidates, cache->candidateCount), (std::vector<uint32_t>{5, 4097}));
        EXPECT_EQ(sorted(cache->accepted, cache->acceptedCount), (std::vector<uint32_t>{5, 4097}));
    }
}

TEST(QePhysicsGroundQuery, TheTwoDFlagAcceptsTrianglesAboveTheBox)
{
    QuadBlock q;
    // The default extent ends at y 1, so its top is raised to contain the triangle at y 90. The
    // root is itself a leaf here.
    q.hi[1] = 100;
    q.addVertex(0.5f, 90, 0.5f);
    q.addVertex(3.5f, 90, 0.5f);
    q.addVertex(0.5f, 90, 3.5f);
    q.triangles = {{0, 1, 2, 0, 0}};
    q.nodes = {q.addList({0})};
    Ground g(q);
    GroundWorker w(1, 8);
    for (bool twoD : {true, false}) {
        w.worker.reset();
        // The box spans y 0 to 1, far below the triangle, but lies within it in X and Z. Only
        // ignoring the height can accept it, so the count isolates the effect of the flag.
        g->queryBox({{1, 0, 1, 1}, {2, 1, 2, 1}}, w.worker, twoD);
        EXPECT_EQ(w.worker.findTriangleCache(g.ground.get())->acceptedCount, twoD ? 1u : 0u);
    }
}

TEST(QePhysicsGroundQuery, SegmentCastEdgeCases)
{
    Ground g(fourLeaves());
    struct Case {
        QeVector4 from, to;
        bool hit;
        float fraction;
    };
    // The point 0.7, 0.7 lies inside triangle 2. Going from y 1.5 to -0.5 covers 2 units and meets
    // y 0.5 after 1, giving fraction 0.5. At 1.9, 1.9 the segment passes through a valid leaf
    // whose triangle ends before that point.
    const Case cases[] = {
        {{0.7f, 1.5f, 0.7f, 1}, {0.7f, -0.5f, 0.7f, 1}, true, 0.5f},
        {{0.7f, 0.5f, 0.7f, 1}, {0.7f, -0.5f, 0.7f, 1}, true, 0.0f},  // starts on the triangle
        {{0.7f, -0.5f, 0.7f, 1}, {0.7f, 1.5f, 0.7f, 1}, true, 0.5f},  // from below: both sides count
        {{10.7f, 1.5f, 0.7f, 1}, {10.7f, -0.5f, 0.7f, 1}, false, 0},  // outside the ground's rectangle
        {{-1.0f, 0.5f, -1.0f, 1}, {-2.0f, 0.5f, 5.0f, 1}, false, 0},
        {{1.9f, 1.5f, 1.9f, 1}, {1.9f, -0.5f, 1.9f, 1}, false, 0},    // between the triangles
    };
    for (const Case& c : cases) {
        QeVector4 normal;
        float fraction = -1, depth = -1;
        EXPECT_EQ(qePhysicsRayCastQuadTree(*g.ground, c.from, c.to, &normal, &fraction, &depth, nullptr), c.hit)
            << c.from.x << " " << c.from.y;
        if (c.hit) {
            EXPECT_FLOAT_EQ(fraction, c.fraction);
            // The sign is left open because segments from above and from below are both among the
            // cases.
            EXPECT_NEAR(std::fabs(normal.y), 1.0f, 1e-6f);
        }
    }
    // A hit at the very start stops the walk with the segment left at its start.
    QePhysicsQuadSegment s = {};
    // The walk's state is set up by hand: no triangle hit yet, fraction 1 and the current
    // direction equal to the full one. The segment is vertical, so its X/Z extent shrinks to a
    // single point, 0.7 on each side.
    s.start = {0.7f, 0.5f, 0.7f, 1};
    s.fullDirection = s.currentDirection = {0, -1, 0, 0};
    s.extent = {0.7f, 0.7f, 0.7f, 0.7f};
    s.fraction = 1;
    s.hitTriangle = -1;
    g->rayCastNodes(g->nodes, g->extent, s);
    EXPECT_EQ(s.stop, 1);
    EXPECT_EQ(s.hitTriangle, 2);
    EXPECT_EQ(s.fraction, 0.0f);
}

TEST(QePhysicsGroundQuery, EmptyLeavesAddNothing)
{
    QuadBlock q = fourLeaves();
    q.nodes = {0xFFFF};
    Ground g(q);
    GroundWorker w(1, 8);
    g->queryBox({{0, 0, 0, 1}, {4, 1, 4, 1}}, w.worker, true);
    // The lookup result is used directly, so this also requires that a query which gathers nothing
    // still takes a cache for the ground.
    EXPECT_EQ(w.worker.findTriangleCache(g.ground.get())->candidateCount, 0u);
    QeVector4 normal;
    float fraction, depth;
    EXPECT_FALSE(qePhysicsRayCastQuadTree(*g.ground, {0.7f, 1, 0.7f, 1}, {0.7f, -1, 0.7f, 1}, &normal, &fraction,
                                          &depth, nullptr));
}

TEST(QePhysicsGroundQuery, MaterialAreasStopAtTheListCapacity)
{
    QuadBlock q = fourLeaves();
    // Triangles 0 and 3 share a slot. With 0.5 per triangle, the first material gets 1.0 of a
    // total of 2.0 and so a share of 0.5; the other two get 0.5 each.
    const uint32_t slots[4] = {0, 1, 2, 0};
    for (int i = 0; i < 4; ++i)
        q.triangles[i].slot = slots[i];
    Ground g(q);
    alignas(16) static uint8_t fake[3][16];
    for (int i = 0; i < 3; ++i)
        g->slotMaterials[i] = reinterpret_cast<QePhysicsMaterial*>(fake[i]);
    QePhysicsMaterialArea areas[8];
    QePhysicsMaterialAreaTotal total;
    ASSERT_EQ(g->getMaterialAreas(areas, &total, 8), 3u);
    EXPECT_EQ(areas[0].material, g->slotMaterials[0]);
    EXPECT_NEAR(areas[0].area, 1.0f, 1e-4f);
    EXPECT_NEAR(total.total, 2.0f, 1e-4f);
    EXPECT_NEAR(areas[0].share, 0.5f, 1e-4f);
    // With room for two the scan ends at the first triangle of the third material.
    ASSERT_EQ(g->getMaterialAreas(areas, &total, 2), 2u);
    EXPECT_NEAR(areas[0].area, 0.5f, 1e-4f);
    EXPECT_NEAR(areas[1].area, 0.5f, 1e-4f);
    EXPECT_NEAR(total.total, 1.0f, 1e-4f);
    EXPECT_NEAR(areas[1].share, 0.5f, 1e-4f);
    // Triangles without a material are not listed.
    g->slotMaterials[0] = nullptr;
    EXPECT_EQ(g->getMaterialAreas(areas, &total, 8), 2u);
    QePhysicsGeometry& base = *g.ground;
    EXPECT_EQ(base.getMaterialAreas(areas, &total, 8), 2u) << "through the geometry's slot";
}

namespace {

// Two horizontal triangles, the first at y 0 and the second at y -1, under a root split on X
// at 1 whose leaves list what the test asks.
KdBlock twoFloors(std::vector<uint32_t> lower, std::vector<uint32_t> upper)
{
    KdBlock k;
    k.vertices = {0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -1, 0, 2, -1, 0, 0, -1, 2};
    k.triangles = {0, 1, 2, 0, 3, 4, 5, 0};
    k.values = {qetest::code("TRAK"), qetest::code("RMBL")};
    // Both leaves' lists share one array, the lower first. With {0, 1} for each it holds 0, 1, 0,
    // 1, and the leaf nodes record start 0 with count 2 and start 2 with count 2. The split node's
    // children are nodes 1 and 2.
    k.leaf = lower;
    k.leaf.insert(k.leaf.end(), upper.begin(), upper.end());
    k.nodes = {{false, 0, 1.0f, 1, 0},
               {true, 0, 0, 0, uint32_t(lower.size())},
               {true, 0, 0, uint32_t(lower.size()), uint32_t(upper.size())}};
    if (k.leaf.empty())
        k.leaf.push_back(0); // an unlisted entry keeps the array non-empty
    return k;
}

// Counterpart of Ground for the kd-tree, with the same rule: the bytes come first so that they
// outlive the tree.
struct Kd {
    explicit Kd(const KdBlock& k) : bytes(k.bytes())
    {
        EXPECT_EQ(qePhysicsCheckKdTreeData(bytes.data(), uint32_t(bytes.size())), QE_OK);
        tree = std::make_unique<KdTree>(QePhysicsGeomDesc(), nullptr, bytes.data());
    }
    KdTree* operator->() { return tree.get(); }
    std::vector<uint8_t> bytes;
    std::unique_ptr<KdTree> tree;
};

} // namespace

TEST(QePhysicsGroundQuery, KdLeafSegmentTest)
{
    Kd kd(twoFloors({0, 1}, {0, 1}));
    // Both orders are tried because the result must not depend on the leaf's order. With the floor
    // at y -1 listed first, it is met at fraction 0.5 and must give way to the triangle at
    // fraction 0.
    const uint32_t orders[2][2] = {{1, 0}, {0, 1}};
    for (const auto& order : orders) {
        QePhysicsKdSegment s = {{0.2f, 0, 0.2f, 1}, {0, -1, 0, 0}, 2.0f};
        QePhysicsKdHit hit = {};
        ASSERT_TRUE(kd->rayCastLeaf(s, reinterpret_cast<const uint8_t*>(order), 2, &hit));
        EXPECT_EQ(kd->triangleIndex(hit.triangle), 0u) << "a start on a triangle ends the test at once";
        EXPECT_EQ(hit.fraction, 0.0f);
        EXPECT_EQ(hit.point.y, 0.0f);
        EXPECT_EQ(hit.value, qetest::code("TRAK"));
    }
    // The direction has unit length and the segment is 2 long. The upper floor is 0.5 away,
    // fraction 0.25, and the lower one 1.5 away, fraction 0.75. The farther one is listed first,
    // so it has to be replaced.
    QePhysicsKdSegment s = {{0.2f, 0.5f, 0.2f, 1}, {0, -1, 0, 0}, 2.0f};
    QePhysicsKdHit hit = {};
    ASSERT_TRUE(kd->rayCastLeaf(s, reinterpret_cast<const uint8_t*>(orders[0]), 2, &hit));
    EXPECT_EQ(kd->triangleIndex(hit.triangle), 0u) << "the nearest of the leaf";
    EXPECT_FLOAT_EQ(hit.fraction, 0.25f);
    EXPECT_FLOAT_EQ(hit.point.y, 0.0f);
}

TEST(QePhysicsGroundQuery, KdSegmentParallelToASplitWalksTheNearSideOnly)
{
    // A wall at z = 1 across x 0..2; the segment runs along Z at x = 0.5 (below the split).
    struct Case {
        std::vector<uint32_t> lower, upper;
        bool hit;
    };
    // In the first case the wall does cross the segment, but only the upper leaf lists it and x
    // 0.5 stays below the split at 1, so it is missed. The walk depends on a triangle being listed
    // in each leaf it reaches.
    const Case cases[] = {{{}, {0}, false}, {{0}, {}, true}, {{0}, {0}, true}};
    for (const Case& c : cases) {
        KdBlock k = twoFloors(c.lower, c.upper);
        // The second triangle is moved to z 5, beyond the segment's end at z 2. The wall at z 1 is
        // met halfway, at fraction 0.5.
        k.vertices = {0, -1, 1, 2, -1, 1, 0, 1, 1, 0, -1, 5, 2, -1, 5, 0, 1, 5};
        Kd kd(k);
        QePhysicsKdHit hit = {};
        EXPECT_EQ(kd->castSegment({0.5f, 0, 0, 1}, {0.5f, 0, 2, 1}, &hit), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
        }
    }
}

TEST(QePhysicsGroundQuery, KdLeafCollection)
{
    Kd kd(twoFloors({0, 1}, {0, 1}));
    GroundWorker w(0, 0);
    QePhysicsKdTriangleList& list = *w.worker.kdTriangles;
    const uint32_t both[2] = {0, 1};
    for (int pass = 0; pass < 2; ++pass) {
        // The box spans y -0.5 to 0.5, so it takes the floor at 0 and rejects the one at -1. The
        // second pass finds both already recorded, one as accepted and one as rejected, and leaves
        // the counts as they were.
        kd->collectLeaf({0, -0.5f, 0, 1}, {1, 0.5f, 1, 1}, reinterpret_cast<const uint8_t*>(both), 2, list);
        EXPECT_EQ(list.count, 1u) << "a second pass adds nothing";
        EXPECT_EQ(list.rejectedFill, 1u);
    }
    EXPECT_EQ(kd->triangleIndex(list.triangles[0]), 0u);
    EXPECT_EQ(list.rejected[0], 1u);

    // A field of 1058 triangles, all missing the box: the 1025th rejection overwrites the oldest.
    qetool::GroundSource field = qetest::sineField(24, 1.0f, 0, 0, 0.0f);
    std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(field);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(qetool::buildKdTreeBlock(field, tiles[0], &bytes, &error));
    KdTree big(QePhysicsGeomDesc(), nullptr, bytes.data());
    ASSERT_EQ(big.triangleCount, 1058u);
    std::vector<uint32_t> all(1058);
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // Clearing must also rewind the ring of rejections. Had it kept the position 1 from the
    // earlier passes, triangle 1024 would not end up in slot 0 as expected below.
    list.clear();
    // Rejections 0 to 1023 fill the ring, and 1024 wraps round to slot 0, leaving the next
    // position at 1 and triangle 1 still in its slot.
    big.collectLeaf({100, 100, 100, 1}, {101, 101, 101, 1}, reinterpret_cast<const uint8_t*>(all.data()), 1025, list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.rejectedFill, QE_PHYSICS_KD_LIST_CAPACITY);
    EXPECT_EQ(list.rejectedPos, 1u);
    EXPECT_EQ(list.rejected[0], 1024u);
    EXPECT_EQ(list.rejected[1], 1u);
}

TEST(QePhysicsGroundQuery, GroundBoundsReachDownOnlyUnderAMatrix)
{
    Kd kd(twoFloors({0}, {1}));
    Ground quad(fourLeaves());
    kd->margin = quad->margin = 0.25f;
    QeMatrix4 m;
    qeMatrixIdentity(&m);
    // Rows are the images of the local axes: local x goes to world -z and local z to world x. Row
    // 3 is the translation, so world x is 10 plus local z, and world z is 30 minus local x.
    m.row[0] = {0, 0, -1, 0}; // a quarter turn about Y
    m.row[2] = {1, 0, 0, 0};
    m.row[3] = {10, 20, 30, 1};
    const QePhysicsGeometry* grounds[] = {kd.tree.get(), quad.ground.get()};
    for (const QePhysicsGeometry* g : grounds) {
        QePhysicsBounds local, placed;
        // The bounds function is looked up by the geometry's kind, so one loop covers both ground
        // types. A null matrix asks for the box in the ground's own frame, where the bottom stays
        // finite.
        qePhysicsKindBounds[g->kind](*g, nullptr, &local);
        qePhysicsKindBounds[g->kind](*g, &m, &placed);
        EXPECT_GT(local.min.y, -10.0f) << g->kind;
        EXPECT_EQ(placed.min.y, -FLT_MAX) << g->kind;
        EXPECT_EQ(local.min.w, 1.0f);
        // The turned box: local z becomes world x, local x world -z.
        EXPECT_FLOAT_EQ(placed.min.x, 10 + local.min.z);
        EXPECT_FLOAT_EQ(placed.max.z, 30 - local.min.x);
        EXPECT_FLOAT_EQ(placed.max.y, 20 + local.max.y);
    }
    // The value 7 is a marker that would show if a ground without data wrote to the box.
    QePhysicsBounds untouched = {{7, 7, 7, 7}, {7, 7, 7, 7}};
    VCQuadTree none(QePhysicsGeomDesc(), nullptr, nullptr);
    qePhysicsQuadTreeBounds(none, &m, &untouched);
    EXPECT_EQ(untouched.min.x, 7.0f) << "a ground without data leaves the box";
}

TEST(QePhysicsGroundQuery, CacheStampsWrapBeforeTheLimit)
{
    GroundWorker w(1, 4);
    QePhysicsTriangleCache* cache = w.worker.takeTriangleCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->stamp, 1);
    EXPECT_EQ(w.worker.takeTriangleCache(), nullptr) << "one cache a worker";
    // Marks entry 7 as seen under stamp 1. When the counter returns to 1, this old mark would look
    // current and the triangle would be skipped as already gathered, so the wrap has to clear the
    // array.
    cache->stamps[7] = 1;
    // One step below the limit, so the next take has to restart the counter at 1.
    cache->stamp = QE_PHYSICS_STAMP_LIMIT - 1;
    w.worker.reset();
    ASSERT_EQ(w.worker.takeTriangleCache(), cache);
    EXPECT_EQ(cache->stamp, 1);
    EXPECT_EQ(cache->stamps[7], 0) << "every stamp cleared";
}

TEST(QePhysicsGroundQuery, GeometryQueriesWorkInTheGroundsFrame)
{
    Ground g(fourLeaves());
    g->margin = 0.05f;
    g->worldMatrix.row[3] = {10, 0, 0, 1};
    QePhysicsBoxDesc desc;
    // With no margin of its own on the box, any growth seen in the gathered box comes from the
    // ground's margin.
    desc.geom.margin = 0;
    QePhysicsGeomBox box(desc.geom, nullptr, {0.1f, 0.1f, 0.1f, 0});
    QeMatrix4 at;
    qeMatrixIdentity(&at);
    at.row[3] = {10.7f, 0.5f, 0.7f, 1}; // over triangle 2 in the ground's frame
    GroundWorker w(2, 16);
    QeMatrix4 relative;
    // A true result means the relative matrix was written: world x 10.7 less the ground's 10 gives
    // 0.7, inside triangle 2.
    EXPECT_TRUE(g->queryGeometry(box, at, &relative, nullptr, w.worker, false));
    EXPECT_FLOAT_EQ(relative.row[3].x, 0.7f);
    QePhysicsTriangleCache* cache = w.worker.findTriangleCache(g.ground.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(sorted(cache->accepted, cache->acceptedCount), std::vector<uint32_t>{2});
    EXPECT_FLOAT_EQ(cache->scratch->margin, 0.05f);
    // Position 0.7 less the half size 0.1 and the margin 0.05 puts the minimum at 0.55.
    EXPECT_NEAR(cache->box.min.x, 0.7f - 0.1f - 0.05f, 1e-5f) << "grown by the ground's margin";

    // With a motion vector the box reaches along it.
    w.worker.reset();
    // Moving 2 along X stretches the box from 0.55 to 2.85. Triangle 3 starts at x 2.5 in the same
    // Z range, so it joins triangle 2.
    QeVector4 motion = {2, 0, 0, 0};
    g->queryGeometry(box, at, nullptr, &motion, w.worker, false);
    EXPECT_EQ(sorted(w.worker.findTriangleCache(g.ground.get())->accepted,
                     w.worker.findTriangleCache(g.ground.get())->acceptedCount),
              (std::vector<uint32_t>{2, 3}));

    // At the identity the other geometry's stored world box serves, and no matrix is written.
    g->worldMatrix.row[3] = {0, 0, 0, 1};
    // The stored box is set over triangle 1 while the matrix still says x 10.7, which is off the
    // ground once the ground is at the origin. Finding triangle 1 therefore shows that the stored
    // box was used.
    box.worldBounds = {{2.6f, 0, 2.6f, 1}, {2.8f, 1, 2.8f, 1}};
    w.worker.reset();
    EXPECT_FALSE(g->queryGeometry(box, at, &relative, nullptr, w.worker, false));
    EXPECT_EQ(sorted(w.worker.findTriangleCache(g.ground.get())->accepted,
                     w.worker.findTriangleCache(g.ground.get())->acceptedCount),
              std::vector<uint32_t>{1});
    // Without a free cache nothing is gathered.
    EXPECT_FALSE(g->queryGeometry(box, at, &relative, nullptr, w.worker, false));
    EXPECT_FALSE(g->queryGeometry(box, at, &relative, nullptr, w.worker, false));
}
