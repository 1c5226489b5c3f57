// The static ground grid: cells under a box (border cells, distinct grounds, the first 25), a
// long cast over more than 25 tiles,
// mixed levels, the mends (levels, full list, zero extent, add without a grid), clearing, the
// nearest of equal hits, and a terrain rebuilt on one thread while another casts through it.
#include "physics/world/ground/QeGroundRegistry.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/ground/QePhysicsTestGround.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// A registry over 0..64 x 0..64 m (1 m = 1024 grid units, one top cell = 2 m) with stand-in
// grounds: the grid only names them.
struct Grid {
    explicit Grid(int32_t level = 0, uint32_t groundCount = 4) : levels(QE_GROUND_TOP_CELLS, level)
    {
        for (uint32_t i = 0; i < groundCount; ++i)
            grounds.push_back(w.box(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(registry.buildGrid(levels.data(), &pool), QE_OK);
        EXPECT_EQ(registry.setBounds(QeVector4{0, 0, 0, 1}, QeVector4{64, 1, 64, 1}), QE_OK);
    }
    std::vector<QePhysicsGeom*> listed(float x0, float z0, float x1, float z1, uint32_t capacity = 64)
    {
        std::vector<QePhysicsGeom*> out(capacity);
        out.resize(registry.cellsInBox(out.data(), capacity, x0, z0, x1, z1));
        return out;
    }
    qetest::BodyWorld w;
    qetest::QeTestPool pool;
    std::vector<int32_t> levels;
    std::vector<QePhysicsGeom*> grounds;
    QeGroundRegistry registry;
};

} // namespace

TEST(QeGroundRegistry, BoxesOutsideTheBoundsSearchTheBorderCells)
{
    Grid g;
    ASSERT_EQ(g.registry.add(g.grounds[0], 0, 0, 2047, 2047), QE_OK);         // top cell (0, 0)
    ASSERT_EQ(g.registry.add(g.grounds[1], 63488, 63488, 65535, 65535), QE_OK); // top cell (31, 31)
    ASSERT_EQ(g.registry.add(g.grounds[2], 63488, 0, 65535, 2047), QE_OK);    // top cell (31, 0)
    int32_t gx = -1, gz = -1;
    g.registry.cellOf(-500.0f, 1e30f, &gx, &gz);
    EXPECT_EQ(gx, 0);
    EXPECT_EQ(gz, 65535);
    EXPECT_EQ(g.listed(-100, -100, -50, -50), std::vector<QePhysicsGeom*>{g.grounds[0]});
    EXPECT_EQ(g.listed(100, 100, 200, 200), std::vector<QePhysicsGeom*>{g.grounds[1]});
    EXPECT_EQ(g.listed(100, -9, 101, -8), std::vector<QePhysicsGeom*>{g.grounds[2]});
    EXPECT_TRUE(g.listed(20, 20, 30, 30).empty()) << "cells no ground covers";
}

TEST(QeGroundRegistry, AGroundOverManyCellsIsListedOnce)
{
    Grid g;
    // Mixed levels: the ground's rectangle crosses top cells of levels 0, 3 and 11.
    g.levels[1] = 3;
    g.levels[32] = QE_GROUND_MOST_LEVEL;
    ASSERT_EQ(g.registry.buildGrid(g.levels.data(), &g.pool), QE_OK);
    ASSERT_EQ(g.registry.add(g.grounds[0], 1000, 1000, 5000, 5000), QE_OK);
    EXPECT_EQ(g.listed(0, 0, 64, 64), std::vector<QePhysicsGeom*>{g.grounds[0]});
    // In the level-11 top cell (0, 1) each grid unit is a sub-cell of its own.
    EXPECT_TRUE(g.listed(0.1f, 2.0f, 0.5f, 2.1f).empty()) << "below x0 = 1000 units";
    EXPECT_EQ(g.listed(1.0f, 2.0f, 1.0f, 2.0f).size(), 1u);
    // A ground over the whole grid with its range given past both ends is clamped into it.
    ASSERT_EQ(g.registry.add(g.grounds[1], -70000, -5, 70000, 99999), QE_OK);
    EXPECT_EQ(g.listed(63, 63, 64, 64), std::vector<QePhysicsGeom*>{g.grounds[1]});
    EXPECT_EQ(g.listed(0, 0, 64, 64), std::vector<QePhysicsGeom*>{g.grounds[1]}) << "it overwrote the first";
}

// Top cells shared by grounds, or filled in part, list what their sub-cells name, in order;
// a top cell one ground fills whole (or refills in part) lists that ground alone.
TEST(QeGroundRegistry, TopCellsFilledInPartListTheirSubCells)
{
    Grid g(2); // 4 x 4 sub-cells of half a metre per top cell
    ASSERT_EQ(g.registry.add(g.grounds[0], 0, 0, 2047, 2047), QE_OK);       // top cell (0, 0) whole
    ASSERT_EQ(g.registry.add(g.grounds[1], 1024, 0, 2047, 2047), QE_OK);    // its high-X half
    ASSERT_EQ(g.registry.add(g.grounds[2], 2048, 0, 3071, 2047), QE_OK);    // low-X half of (1, 0)
    ASSERT_EQ(g.registry.add(g.grounds[3], 4096, 0, 6143, 2047), QE_OK);    // (2, 0) whole
    ASSERT_EQ(g.registry.add(g.grounds[3], 4096, 1024, 5119, 2047), QE_OK); // part of it again
    using List = std::vector<QePhysicsGeom*>;
    EXPECT_EQ(g.listed(0.0f, 0.0f, 0.9f, 1.9f), List{g.grounds[0]});
    EXPECT_EQ(g.listed(1.1f, 0.0f, 1.9f, 1.9f), List{g.grounds[1]});
    EXPECT_EQ(g.listed(0.0f, 0.0f, 1.9f, 1.9f), (List{g.grounds[0], g.grounds[1]}));
    EXPECT_EQ(g.listed(2.0f, 0.0f, 3.9f, 1.9f), List{g.grounds[2]});
    EXPECT_TRUE(g.listed(3.1f, 0.0f, 3.9f, 1.9f).empty()) << "the empty half of (1, 0)";
    EXPECT_EQ(g.listed(4.0f, 0.0f, 5.9f, 1.9f), List{g.grounds[3]});
    EXPECT_EQ(g.listed(0.0f, 0.0f, 5.9f, 1.9f), (List{g.grounds[0], g.grounds[1], g.grounds[2], g.grounds[3]}));
    g.registry.clear();
    ASSERT_EQ(g.registry.buildGrid(g.levels.data(), &g.pool), QE_OK);
    EXPECT_TRUE(g.listed(0.0f, 0.0f, 64.0f, 64.0f).empty()) << "a new grid names nothing";
}

TEST(QeGroundRegistry, OnlyTheFirst25AreListedTopCellsZThenX)
{
    Grid g(0, 30);
    // Ground i covers top cell (i % 6, i / 6): five rows of six.
    for (uint32_t i = 0; i < 30; ++i) {
        int32_t cx = int32_t(i % 6), cz = int32_t(i / 6);
        ASSERT_EQ(g.registry.add(g.grounds[i], cx * 2048, cz * 2048, cx * 2048 + 2047, cz * 2048 + 2047), QE_OK);
    }
    std::vector<QePhysicsGeom*> listed = g.listed(0, 0, 64, 64, QE_GROUND_CAST_GROUNDS);
    ASSERT_EQ(listed.size(), 25u);
    for (uint32_t i = 0; i < 25; ++i)
        EXPECT_EQ(listed[i], g.grounds[i]) << i;
}

TEST(QeGroundRegistry, MendsRefuseWhatWouldBreakTheGrid)
{
    Grid g(2);
    ASSERT_EQ(g.registry.add(g.grounds[0], 0, 0, 65535, 65535), QE_OK);
    struct Case {
        const char* what;
        int32_t level;
        QEerrno expect;
    };
    const Case levels[] = {{"level 12", 12, QE_EINVAL}, {"negative level", -1, QE_EINVAL}};
    for (const Case& c : levels) {
        std::vector<int32_t> bad(QE_GROUND_TOP_CELLS, 0);
        bad[77] = c.level;
        EXPECT_EQ(g.registry.buildGrid(bad.data(), &g.pool), c.expect) << c.what;
        EXPECT_EQ(g.listed(30, 30, 31, 31).size(), 1u) << c.what << ": the grid stays as it was";
    }
    EXPECT_EQ(g.registry.setBounds(QeVector4{0, 0, 5, 1}, QeVector4{10, 1, 5, 1}), QE_EINVAL) << "no Z extent";

    // A 1281st ground is refused; the 1280 before it are kept.
    Grid full(0, 1);
    for (uint32_t i = 0; i < QE_GROUND_MOST_GROUNDS; ++i)
        ASSERT_EQ(full.registry.add(full.grounds[0], 0, 0, 10, 10), QE_OK);
    EXPECT_EQ(full.registry.add(full.grounds[0], 0, 0, 10, 10), QE_ENOSPC);

    // Without a grid (never built, or cleared) nothing is filled.
    QeGroundRegistry fresh;
    EXPECT_EQ(fresh.add(g.grounds[1], 0, 0, 10, 10), QE_EINVAL);
    EXPECT_FALSE(fresh.hasGround());
    g.registry.clear();
    EXPECT_EQ(g.registry.add(g.grounds[1], 0, 0, 10, 10), QE_EINVAL) << "clear gave the sub-cells back";

    // A ground whose data spans no X: the first add would divide by its extent.
    qetest::QuadBlock flat;
    flat.hi[0] = flat.lo[0];
    std::vector<uint8_t> bytes = flat.bytes();
    QePhysicsQuadTreeDesc desc;
    desc.groundData = bytes.data();
    desc.groundDataSize = uint32_t(bytes.size());
    QePhysicsGeom* ground = g.w->createQuadTree(desc);
    ASSERT_NE(ground, nullptr);
    QeGroundRegistry own;
    ASSERT_EQ(own.buildGrid(g.levels.data(), &g.pool), QE_OK);
    EXPECT_EQ(own.add(ground, 0, 0, 10, 10), QE_EINVAL);
    EXPECT_FALSE(own.hasGround());
}

TEST(QeGroundRegistry, AfterClearEveryQueryFindsNothing)
{
    Grid g;
    ASSERT_EQ(g.registry.add(g.grounds[0], 0, 0, 65535, 65535), QE_OK);
    EXPECT_TRUE(g.registry.hasGround());
    g.registry.clear();
    EXPECT_FALSE(g.registry.hasGround());
    EXPECT_TRUE(g.listed(0, 0, 64, 64).empty());
    QeVector4 n;
    float f = 0.25f;
    QePhysicsMaterial* m = nullptr;
    EXPECT_EQ(g.registry.rayCast({1, 5, 1, 1}, {1, -5, 1, 1}, &n, &f, &m), nullptr);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(g.registry.firstFixedObject(), nullptr);
}

TEST(QeGroundRegistry, EqualFractionsKeepTheFirstListedAndTheFixedObject)
{
    qetest::BodyWorld w;
    qetest::QeTestPool pool;
    // Two chunks of the same flat field, each registered over half of it.
    std::vector<float> heights(9 * 9, 0.0f);
    qetool::GroundSource source = qetool::heightfieldSource(9, 9, 1.0f, 0.0f, 0.0f, heights, {});
    source.materials = {qetest::code("ROAD")};
    qetest::TestTerrain a, b;
    ASSERT_TRUE(a.build(*w.world, source, false));
    ASSERT_TRUE(b.build(*w.world, source, false));
    QeGroundRegistry registry;
    std::vector<int32_t> levels(QE_GROUND_TOP_CELLS, 0);
    ASSERT_EQ(registry.buildGrid(levels.data(), &pool), QE_OK);
    ASSERT_EQ(registry.add(b.grounds[0], 32768, 0, 65535, 65535), QE_OK); // the right half, added first
    ASSERT_EQ(registry.add(a.grounds[0], 0, 0, 32767, 65535), QE_OK);
    QeVector4 n;
    float f = -1.0f;
    QePhysicsMaterial* m = nullptr;
    // Both chunks hold the whole field, so a segment over both halves hits both at 0.5.
    QePhysicsGeom* hit = registry.rayCast({3.0f, 1.0f, 2.0f, 1}, {5.0f, -1.0f, 2.0f, 1}, &n, &f, &m);
    EXPECT_EQ(hit, a.grounds[0]) << "top cells by X within a row: the left half is listed first";
    EXPECT_NEAR(f, 0.5f, 1e-5f);
    EXPECT_NEAR(n.y, 1.0f, 1e-5f);
    EXPECT_EQ(registry.firstFixedObject(), b.owners[0]);
}

// A diagonal cast over a field of 81 small tiles: the tile it hits lies far past the first 25
// in grid order, but among the 25 whose boxes the segment enters first.
TEST(QeGroundRegistry, ALongCastOverManyTilesFindsTheTileItHits)
{
    qetest::BodyWorld w;
    qetest::QeTestPool pool;
    std::vector<float> heights(37 * 37, 0.0f);
    qetool::GroundSource source = qetool::heightfieldSource(37, 37, 1.0f, 0.0f, 0.0f, heights, {});
    source.materials = {qetest::code("ROAD")};
    source.tileSize = 4.0f;
    qetest::TestTerrain terrain;
    ASSERT_TRUE(terrain.build(*w.world, source, false));
    ASSERT_EQ(terrain.grounds.size(), 81u);
    QeGroundRegistry registry;
    ASSERT_EQ(terrain.registerIn(registry, pool, 0), QE_OK);
    struct Case {
        QeVector4 from, to;
        float fraction;
    };
    const Case cases[] = {
        {{0.5f, 1.0f, 35.5f, 1}, {35.5f, -1.0f, 0.5f, 1}, 0.5f},   // hits the middle tile
        {{35.5f, 0.2f, 35.5f, 1}, {0.5f, -0.2f, 0.5f, 1}, 0.5f},   // shallow, from the far corner
        {{2.0f, 3.0f, 34.0f, 1}, {34.0f, -1.0f, 2.0f, 1}, 0.75f},  // hits three quarters along
    };
    for (const Case& c : cases) {
        QeVector4 n;
        float f = -1.0f;
        QePhysicsMaterial* m = nullptr;
        EXPECT_NE(registry.rayCast(c.from, c.to, &n, &f, &m), nullptr) << c.from.x << ", " << c.from.z;
        EXPECT_NEAR(f, c.fraction, 1e-4f) << c.from.x << ", " << c.from.z;
    }
}

TEST(QeGroundRegistry, CastsNeverSeeAHalfBuiltGrid)
{
    qetest::BodyWorld w;
    qetest::QeTestPool pool;
    qetest::TestTerrain terrain;
    ASSERT_TRUE(terrain.build(*w.world, qetest::sineField(33, 1.0f, 0.0f, 0.0f, 8.0f), false));
    QeGroundRegistry registry;
    ASSERT_EQ(terrain.registerIn(registry, pool, 2), QE_OK);
    QeVector4 n;
    float f = 0.0f;
    QePhysicsMaterial* m = nullptr;
    const QeVector4 from = {16.2f, 20.0f, 16.7f, 1}, to = {16.2f, -20.0f, 16.7f, 1};
    QePhysicsGeom* expected = registry.rayCast(from, to, &n, &f, &m);
    ASSERT_NE(expected, nullptr);
    const float expectedFraction = f;
    std::atomic<bool> loading{true};
    std::atomic<int> rounds{0};
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(terrain.registerIn(registry, pool, i % 4), QE_OK);
            rounds.store(i + 1);
        }
        loading.store(false);
    });
    int seen = 0, missed = 0;
    while (loading.load() || seen == 0) {
        QePhysicsGeom* hit = registry.rayCast(from, to, &n, &f, &m);
        // Between clear and the last add a cast may find nothing, but whatever it finds is whole.
        if (hit == nullptr) {
            ++missed;
            continue;
        }
        ++seen;
        EXPECT_EQ(hit, expected);
        EXPECT_EQ(f, expectedFraction);
    }
    loader.join();
    EXPECT_EQ(rounds.load(), 200);
    EXPECT_GT(seen, 0);
    (void)missed;
}
