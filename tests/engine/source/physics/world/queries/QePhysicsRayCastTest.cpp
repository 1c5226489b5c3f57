// Ray casts, one table: each row builds a small scene (a flat ground in the process-wide grid,
// world geometries in the broad-phase cells) and casts one segment through rayCast,
// rayCastStatic, rayCastDynamic or rayCastNearest.
#include "physics/world/queries/QePhysicsRayHit.h"

#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/source/physics/world/ground/QePhysicsTestGround.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "physics/world/collision/QePhysicsCollisionWorld.h"
#include "physics/world/collision/QePhysicsPrimitives.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/ground/QePhysicsKdTree.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/queries/QePhysicsQueryContext.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

using namespace qevo;

namespace {

enum Cast { COMBINED, STATIC, DYNAMIC, NEAREST };
enum Scene : uint32_t {
    GROUND = 1,        // the flat field y = 0 over -8..8 in the grid
    FIXED_TOP = 2,     // a fixed box whose top face lies on y = 0 at the origin
    BODY_BOX = 4,      // a body's box at the origin, top at y = 0
    FIXED_AHEAD = 8,   // a fixed box at y = 0.5 spanning the ray
    FAR_CELL = 16,     // a wide fixed box centred in the cell of x = 150, reaching back to x = 65
};

struct Case {
    const char* what;
    uint32_t scene;
    Cast cast;
    QeVector4 from, to;
    uint32_t filter;
    uint8_t disable;    // clear collisionEnabled on the world geometries
    uint8_t wrongGroup; // the world geometries refuse the ray's group
    bool hit;
    uint32_t expect;    // which scene part is hit (0: none)
    float fraction;     // expected; -1: not checked
};

const QeVector4 DOWN_FROM = {0.2f, 1.0f, 0.3f, 1.0f}, DOWN_TO = {0.2f, -1.0f, 0.3f, 1.0f};

const Case cases[] = {
    {"no ground: static keeps the fraction", 0, STATIC, DOWN_FROM, DOWN_TO, 3, 0, 0, false, 0, 0.25f},
    {"nothing hit: combined gives fraction 1", 0, COMBINED, DOWN_FROM, DOWN_TO, 3, 0, 0, false, 0, 1.0f},
    {"the ground alone", GROUND, COMBINED, DOWN_FROM, DOWN_TO, 3, 0, 0, true, GROUND, 0.5f},
    {"ground and geometry at one fraction: the ground", GROUND | FIXED_TOP, COMBINED, DOWN_FROM, DOWN_TO, 3, 0, 0,
     true, GROUND, 0.5f},
    {"the same for the nearest cast", GROUND | FIXED_TOP, NEAREST, DOWN_FROM, DOWN_TO, 3, 0, 0, true, GROUND, 0.5f},
    {"a nearer geometry wins", GROUND | FIXED_AHEAD, COMBINED, DOWN_FROM, DOWN_TO, 3, 0, 0, true, FIXED_AHEAD, -1},
    {"the nearest cast too", GROUND | FIXED_AHEAD, NEAREST, DOWN_FROM, DOWN_TO, 3, 0, 0, true, FIXED_AHEAD, -1},
    {"dynamic never sees the ground", GROUND, DYNAMIC, DOWN_FROM, DOWN_TO, 3, 0, 0, false, 0, 1.0f},
    {"a start inside stops at the start", FIXED_AHEAD, DYNAMIC, {0.2f, 0.5f, 0.3f, 1}, DOWN_TO, 3, 0, 0, true,
     FIXED_AHEAD, 0.0f},
    {"a body's box", BODY_BOX, DYNAMIC, DOWN_FROM, DOWN_TO, 3, 0, 0, true, BODY_BOX, 0.5f},
    {"bit 6 skips bodies", BODY_BOX, DYNAMIC, DOWN_FROM, DOWN_TO, 3 | 0x40, 0, 0, false, 0, 1.0f},
    {"bit 6 keeps fixed geometries", FIXED_TOP, DYNAMIC, DOWN_FROM, DOWN_TO, 3 | 0x40, 0, 0, true, FIXED_TOP, 0.5f},
    {"bit 7 and the high bytes are ignored", FIXED_TOP, DYNAMIC, DOWN_FROM, DOWN_TO, 0xFFFF0083u, 0, 0, true,
     FIXED_TOP, 0.5f},
    {"collision disabled", FIXED_TOP | BODY_BOX, DYNAMIC, DOWN_FROM, DOWN_TO, 3, 1, 0, false, 0, 1.0f},
    {"groups that lack the ray's", FIXED_TOP | BODY_BOX, DYNAMIC, DOWN_FROM, DOWN_TO, 3, 0, 1, false, 0, 1.0f},
    {"a box filed far off is found where it reaches the ray", FAR_CELL, DYNAMIC, {70, 1, 0.3f, 1}, {70, -1, 0.3f, 1},
     3, 0, 0, true, FAR_CELL, 0.5f},
    {"and within the 20 m margin of its centre's cell", FAR_CELL, DYNAMIC, {85, 1, 0.3f, 1}, {85, -1, 0.3f, 1}, 3, 0,
     0, true, FAR_CELL, 0.5f},
    {"but not beyond its far end", FAR_CELL, DYNAMIC, {64, 1, 0.3f, 1}, {64, -1, 0.3f, 1}, 3, 0, 0, false, 0, 1.0f},
};

struct RayScene {
    explicit RayScene(const Case& c)
    {
        if ((c.scene & GROUND) != 0) {
            std::vector<float> heights(17 * 17, 0.0f);
            qetool::GroundSource field = qetool::heightfieldSource(17, 17, 1.0f, -8.0f, -8.0f, heights, {});
            field.materials = {qetest::code("ROAD")};
            EXPECT_TRUE(terrain.build(*w.world, field, false));
            EXPECT_EQ(terrain.registerIn(QeGroundRegistry::instance(), pool, 1), QE_OK);
        }
        if ((c.scene & FIXED_TOP) != 0)
            parts[FIXED_TOP] = fixedBox(QeVector4{0.5f, 0.5f, 0.5f, 0}, 0, -0.5f, 0);
        if ((c.scene & FIXED_AHEAD) != 0)
            parts[FIXED_AHEAD] = fixedBox(QeVector4{1, 0.1f, 1, 0}, 0, 0.5f, 0);
        if ((c.scene & FAR_CELL) != 0)
            parts[FAR_CELL] = fixedBox(QeVector4{85, 1, 5, 0}, 150, -1, 0);
        if ((c.scene & BODY_BOX) != 0) {
            QePhysicsBodyDesc desc;
            desc.geometries[0] = w.box(0.5f, 0.5f, 0.5f);
            desc.geometryCount = 1;
            desc.worldMatrix = qetest::translation(0, -0.5f, 0);
            EXPECT_NE(w.body(desc), nullptr);
            parts[BODY_BOX] = desc.geometries[0];
        }
        for (QePhysicsGeom* g : parts) {
            if (g == nullptr)
                continue;
            if (c.disable != 0)
                g->setCollisionEnabled(false);
            if (c.wrongGroup != 0) {
                g->geometry->collisionMask &= ~(1ull << (c.filter & 63));
                g->geometry->collisionBits = 0;
            }
        }
    }
    ~RayScene() { QeGroundRegistry::instance().clear(); } // the grid must not outlive the grounds

    QePhysicsGeom* fixedBox(const QeVector4& half, float x, float y, float z)
    {
        QePhysicsBoxDesc shape;
        shape.halfExtents = half;
        shape.geom.margin = 0.0f;
        QePhysicsFixedObjectDesc desc;
        desc.geometries[0] = w->createBox(shape);
        desc.geometryCount = 1;
        desc.useWorldMatrix = 1;
        desc.worldMatrix = qetest::translation(x, y, z);
        EXPECT_NE(w->createFixedObject(desc), nullptr);
        return desc.geometries[0];
    }
    uint32_t partOf(const QePhysicsGeom* g) const
    {
        if (g == nullptr)
            return 0;
        for (QePhysicsGeom* ground : terrain.grounds)
            if (g == ground)
                return GROUND;
        for (uint32_t i = 0; i < 32; ++i)
            if (parts[i] == g && g != nullptr)
                return i;
        return 999;
    }

    qetest::BodyWorld w;
    qetest::QeTestPool pool;
    qetest::TestTerrain terrain;
    QePhysicsGeom* parts[32] = {};
};

float wavyHeight(float x, float z)
{
    return 1.5f * std::sin(0.3f * x) * std::cos(0.23f * z) + 0.1f * x;
}

// 32 m of rolling ground (wavyHeight) in 1 m cells, centred on the origin, cut into tiles of
// `tile` m.
qetool::GroundSource wavyField(float tile)
{
    const uint32_t side = 33;
    std::vector<float> heights;
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x)
            heights.push_back(wavyHeight(-16.0f + float(x), -16.0f + float(z)));
    qetool::GroundSource field = qetool::heightfieldSource(side, side, 1.0f, -16.0f, -16.0f, heights, {});
    field.materials = {qetest::code("ROAD")};
    field.tileSize = tile;
    return field;
}

} // namespace

TEST(QePhysicsRayCast, Table)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RayScene scene(c);
        QePhysicsRayHit hit;
        hit.fraction = 0.25f;
        bool found = false;
        QePhysicsGeom* geometry = nullptr;
        if (c.cast == NEAREST) {
            QeVector4 n = {9, 9, 9, 9};
            float f = -1.0f;
            QePhysicsMaterial* m = nullptr;
            geometry = QePhysicsWorld::rayCastNearest(c.from, c.to, &n, &f, &m, *scene.w.world, c.filter);
            found = geometry != nullptr;
            if (found) {
                EXPECT_EQ(m, geometry->geometry->kind == QE_PHYSICS_QUAD_TREE ? nullptr : geometry->geometry->material)
                    << "a test world has no materials for the ground's slots";
                if (c.fraction >= 0.0f) {
                    EXPECT_NEAR(f, c.fraction, 1e-5f);
                }
            } else {
                EXPECT_EQ(f, -1.0f) << "nothing written without a hit";
            }
        } else {
            if (c.cast == COMBINED) {
                found = scene.w->rayCast(c.from, c.to, &hit, c.filter);
                // The same cast in two halves, the ground's made first into a fresh record.
                QePhysicsRayHit ground, beside;
                beside.fraction = 0.25f;
                const bool hitGround = QePhysicsWorld::rayCastStatic(c.from, c.to, &ground);
                EXPECT_EQ(scene.w->rayCastBesideGround(c.from, c.to, ground, hitGround, &beside, c.filter), found);
                EXPECT_EQ(std::memcmp(&beside.point, &hit.point, sizeof hit.point), 0);
                EXPECT_EQ(std::memcmp(&beside.normal, &hit.normal, sizeof hit.normal), 0);
                EXPECT_EQ(std::memcmp(&beside.fraction, &hit.fraction, sizeof hit.fraction), 0);
                EXPECT_EQ(beside.material, hit.material);
                EXPECT_EQ(beside.geometry, hit.geometry);
            } else if (c.cast == STATIC)
                found = QePhysicsWorld::rayCastStatic(c.from, c.to, &hit);
            else
                found = scene.w->rayCastDynamic(c.from, c.to, &hit, c.filter);
            geometry = hit.geometry;
            EXPECT_EQ(hit.reserved[0], 0u);
            EXPECT_EQ(hit.reserved[1], 0u);
            EXPECT_EQ(hit.normal.w, 0.0f);
            if (c.fraction >= 0.0f) {
                EXPECT_NEAR(hit.fraction, c.fraction, 1e-5f);
            }
            if (!found) {
                EXPECT_EQ(hit.material, nullptr);
                EXPECT_EQ(hit.geometry, nullptr);
                EXPECT_EQ(hit.point.x, c.to.x);
                EXPECT_EQ(hit.point.y, c.to.y);
            } else {
                EXPECT_EQ(hit.material, geometry->geometry->kind == QE_PHYSICS_QUAD_TREE ? nullptr
                                                                                          : geometry->geometry->material);
                QeVector4 at = qeVec4AddPoint(c.from, qeVec4Scale(qeVec4Subtract(c.to, c.from), hit.fraction));
                EXPECT_NEAR(hit.point.y, at.y, 1e-5f);
                EXPECT_EQ(hit.point.w, 1.0f);
            }
        }
        EXPECT_EQ(found, c.hit);
        EXPECT_EQ(scene.partOf(geometry), c.expect);
    }
}

// Boxes of many sizes against grid cells of several sizes. Every downward ray over a box's
// top, near its far ends and corners too, hits it at its top face (fraction 0.5), and a ray
// just past its ends finds nothing; a small body's box resting on its far end has it among its
// overlaps. A box reaching less than the walk's 20 m past its centre's cell stays filed there
// (the walks near it stay as short as before); one reaching further is filed in cell 0. The
// grid's last column and row reach on without end, so a box beyond the grid fits its edge cell.
struct SizeCase {
    const char* what;
    float cellX, cellZ; // m
    float x, z;         // the box's centre; its top face lies at y = 0
    float halfX, halfZ; // m
    bool onBody;        // a body's box, moved there and refreshed; else a fixed object's
    bool filedByPosition;
};

const SizeCase sizeCases[] = {
    {"a wheel-sized box", 100, 100, 50, 50, 0.5f, 0.5f, false, true},
    {"a box as large as its cell", 100, 100, 50, 50, 50, 50, false, true},
    {"a box reaching just short of 20 m past its cell", 100, 100, 50, 50, 69.9f, 10, false, true},
    {"a box reaching 20 m past its cell", 100, 100, 50, 50, 70, 10, false, false},
    {"the same towards smaller z", 100, 100, 50, 50, 10, 70, false, false},
    {"a 400 m ground centred on a cell corner", 100, 100, 0, 0, 200, 200, false, false},
    {"the same ground on a body", 100, 100, 0, 0, 200, 200, true, false},
    {"a 4 km wall", 100, 100, 30, -70, 2000, 0.5f, false, false},
    {"a body's box in 10 m cells", 10, 10, 5, 5, 4, 4, true, true},
    {"a 80 m box in 10 m cells", 10, 10, 5, 5, 40, 40, false, false},
    {"the 400 m ground in 1 km cells", 1000, 1000, 500, 500, 200, 200, false, true},
    {"a long box in cells of 50 by 200 m", 50, 200, 25, 100, 40, 110, false, true},
    {"a wide box in cells of 50 by 200 m", 50, 200, 25, 100, 110, 40, false, false},
    {"beyond the grid's corner", 100, 100, 5100, -5100, 60, 60, false, true},
    {"a 1 km body's box beyond the grid's edge", 100, 100, 6000, 50, 500, 40, true, true},
};

// Fractions of the half extents at which the rays come down.
const float RAY_SPOTS[] = {-0.999f, -0.5f, 0.0f, 0.5f, 0.999f};

TEST(QePhysicsRayCast, ABoxOfAnySizeIsFoundWhereverTheQueryMeetsItsBounds)
{
    for (const SizeCase& c : sizeCases) {
        SCOPED_TRACE(c.what);
        qetest::BodyWorld w;
        QePhysicsWorldDesc desc = qetest::physicsDesc(w.pool);
        desc.collision.gridCellX = c.cellX;
        desc.collision.gridCellZ = c.cellZ;
        w.world = std::make_unique<QePhysicsWorld>(desc);
        ASSERT_EQ(w->getStatus(), QE_OK);
        QePhysicsGeom* box = nullptr;
        const QeMatrix4 place = qetest::translation(c.x, -0.5f, c.z);
        if (c.onBody) {
            QePhysicsBodyDesc body;
            body.geometries[0] = box = w.box(c.halfX, 0.5f, c.halfZ);
            body.geometryCount = 1;
            QePhysicsBody* b = w.body(body);
            ASSERT_NE(b, nullptr);
            b->setWorldMatrix(place, false);
            b->updateBroadPhase();
        } else {
            QePhysicsFixedObjectDesc fixed;
            fixed.geometries[0] = box = w.box(c.halfX, 0.5f, c.halfZ);
            fixed.geometryCount = 1;
            fixed.useWorldMatrix = 1;
            fixed.worldMatrix = place;
            ASSERT_NE(w->createFixedObject(fixed), nullptr);
        }
        EXPECT_EQ(box->geometry->broadPhaseIndex > 0, c.filedByPosition) << "cell " << box->geometry->broadPhaseIndex;

        for (float fx : RAY_SPOTS)
            for (float fz : RAY_SPOTS) {
                float x = c.x + fx * c.halfX, z = c.z + fz * c.halfZ;
                QePhysicsRayHit hit;
                bool found = w->rayCastDynamic(QeVector4{x, 1, z, 1}, QeVector4{x, -1, z, 1}, &hit, 3);
                EXPECT_TRUE(found && hit.geometry == box) << "at x " << x << " z " << z;
                EXPECT_NEAR(hit.fraction, 0.5f, 1e-5f) << "at x " << x << " z " << z;
            }
        for (float side : {-1.0f, 1.0f}) {
            QePhysicsRayHit hit;
            float x = c.x + side * (c.halfX + 0.5f);
            EXPECT_FALSE(w->rayCastDynamic(QeVector4{x, 1, c.z, 1}, QeVector4{x, -1, c.z, 1}, &hit, 3)) << x;
            float z = c.z + side * (c.halfZ + 0.5f);
            EXPECT_FALSE(w->rayCastDynamic(QeVector4{c.x, 1, z, 1}, QeVector4{c.x, -1, z, 1}, &hit, 3)) << z;
        }

        // 25 cm cube sinking 10 cm into the top face, 10 cm in from the far corner.
        QePhysicsBodyDesc probe;
        probe.geometries[0] = w.box(0.25f, 0.25f, 0.25f);
        probe.geometryCount = 1;
        probe.worldMatrix = qetest::translation(c.x + c.halfX - 0.35f, 0.15f, c.z + c.halfZ - 0.35f);
        ASSERT_NE(w.body(probe), nullptr);
        w->queryOverlaps(probe.geometries[0], 0, QE_PHYSICS_QUERY_EXACT);
        ASSERT_EQ(w->getOverlapCount(0), 1u);
        EXPECT_EQ(w->getOverlap(0, 0), box);
    }
}

// Long and short casts over a field of 16 quad-tree or kd-tree tiles (fewer than a cast tests,
// their edges on grid cells) against every decoded triangle of every tile: the walks that visit
// tiles and cells nearest first, skip nodes by their heights or boxes and stop at the first hit
// still find the nearest one.
TEST(QePhysicsRayCast, NearestFirstWalkFindsTheNearestTriangle)
{
    for (bool kd : {false, true}) {
        SCOPED_TRACE(kd ? "kd tree" : "quad tree");
        qetest::BodyWorld w;
        qetest::QeTestPool pool;
        qetest::TestTerrain terrain;
        qetool::GroundSource field = wavyField(8.0f);
        ASSERT_TRUE(terrain.build(*w.world, field, kd));
        ASSERT_EQ(terrain.grounds.size(), 16u);
        ASSERT_EQ(terrain.registerIn(QeGroundRegistry::instance(), pool, 1), QE_OK);
        std::mt19937 rng(67);
        std::uniform_real_distribution<float> across(-15.0f, 15.0f), unit(-1.0f, 1.0f);
        int hits = 0;
        for (int i = 0; i < 2000; ++i) {
            float x = across(rng), z = across(rng);
            QeVector4 from = {x, wavyHeight(x, z) + 1.0f, z, 1.0f}, to;
            if (i % 2 == 0) {
                to = {x, from.y - 2.0f, z, 1.0f};
            } else {
                QeVector4 d = qePhysicsNormalise(QeVector4{unit(rng), 0.4f * unit(rng), unit(rng), 0.0f});
                to = qeVec4AddPoint(from, qeVec4Scale(d, 40.0f));
            }
            QeVector4 dir = qeVec4Subtract(to, from);
            float nearest = 2.0f;
            for (QePhysicsGeom* g : terrain.grounds) {
                uint32_t count = kd ? static_cast<const KdTree*>(g->geometry)->triangleCount
                                    : static_cast<const VCQuadTree*>(g->geometry)->triangleCount;
                for (uint32_t t = 0; t < count; ++t) {
                    QeVector4 v[3];
                    if (kd) {
                        const KdTree& ground = *static_cast<const KdTree*>(g->geometry);
                        ground.triangleVertices(ground.triangles + 16ull * t, v);
                    } else {
                        static_cast<const VCQuadTree*>(g->geometry)->triangleVertices(t, v);
                    }
                    float f, u, s;
                    if (qePhysicsRayTriangle(from, dir, v[0], v[1], v[2], &f, &u, &s))
                        nearest = qeMinFloat(nearest, qeMaxFloat(f, 0.0f));
                }
            }
            QePhysicsRayHit hit;
            bool found = QePhysicsWorld::rayCastStatic(from, to, &hit);
            // A graze within a hair of the end may go either way.
            if (std::fabs(nearest - 1.0f) < 1e-4f)
                continue;
            ASSERT_EQ(found, nearest <= 1.0f) << i;
            if (found) {
                ++hits;
                EXPECT_NEAR(hit.fraction * qeVec3Length(dir), nearest * qeVec3Length(dir), 1e-3f) << i;
            }
        }
        EXPECT_GT(hits, 1200);
        QeGroundRegistry::instance().clear();
    }
}

// A kd-tree ground made in a world walks its cast copy; the copy gives the block walk's answers
// bit for bit (fraction, triangle, value), over casts of every length and slope and casts
// along the splits (straight down, flat along X or Z).
TEST(QePhysicsRayCast, KdCastCopyAnswersAsTheBlockWalk)
{
    qetest::BodyWorld w;
    qetool::GroundSource field = wavyField(16.0f);
    field.materials.push_back(qetest::code("DIRT"));
    qetest::TestTerrain terrain;
    ASSERT_TRUE(terrain.build(*w.world, field, true));
    std::mt19937 rng(170);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), up(-3.0f, 5.0f);
    int hits = 0;
    for (QePhysicsGeom* g : terrain.grounds) {
        const KdTree& ground = *static_cast<const KdTree*>(g->geometry);
        ASSERT_NE(ground.castTree, nullptr);
        // Starts over the tile and a little past its edges.
        std::uniform_real_distribution<float> acrossX(ground.rootBounds.min.x - 1.0f, ground.rootBounds.max.x + 1.0f);
        std::uniform_real_distribution<float> acrossZ(ground.rootBounds.min.z - 1.0f, ground.rootBounds.max.z + 1.0f);
        for (int i = 0; i < 3000; ++i) {
            QeVector4 from = {acrossX(rng), up(rng), acrossZ(rng), 1.0f};
            QeVector4 d = {unit(rng), unit(rng), unit(rng), 0.0f};
            if (i % 4 == 1)
                d = {0.0f, -1.0f, 0.0f, 0.0f};
            else if (i % 8 == 2)
                d.x = 0.0f;
            else if (i % 8 == 6)
                d.z = d.y = 0.0f;
            float length = i % 3 == 0 ? 0.5f : i % 3 == 1 ? 4.0f : 60.0f;
            QeVector4 to = qeVec4AddPoint(from, qeVec4Scale(qePhysicsNormalise(d), length));
            QeVector4 span = qeVec4Subtract(to, from);
            float full = qeVec3Length(span);
            QePhysicsKdSegment segment = {from, qeVec4Scale(span, 1.0f / full), full};
            QePhysicsKdHit block = {}, copy = {};
            bool blockFound = ground.rayCastNode(segment, ground.nodes, &block);
            bool copyFound = ground.rayCastCopy(segment, &copy);
            ASSERT_EQ(copyFound, blockFound) << i;
            if (!blockFound)
                continue;
            ++hits;
            EXPECT_EQ(copy.triangle, block.triangle) << i;
            EXPECT_EQ(copy.value, block.value) << i;
            EXPECT_EQ(std::memcmp(&copy.distance, &block.distance, 4), 0) << i << ": " << copy.distance << " " << block.distance;
            QeVector4 v[3];
            ground.triangleVertices(block.triangle, v);
            for (int k = 0; k < 3; ++k) {
                ASSERT_NE(copy.corners[k], nullptr);
                EXPECT_TRUE(copy.corners[k]->x == v[k].x && copy.corners[k]->y == v[k].y && copy.corners[k]->z == v[k].z);
            }
        }
    }
    EXPECT_GT(hits, 2000);
}

namespace {

struct CastAnswer {
    bool hit;
    float fraction;
    QeVector4 normal;
    bool operator==(const CastAnswer& o) const
    {
        return hit == o.hit && (!hit || (fraction == o.fraction && normal.x == o.normal.x && normal.y == o.normal.y &&
                                         normal.z == o.normal.z));
    }
};

CastAnswer castQuad(const VCQuadTree& ground, const QeVector4& from, const QeVector4& to)
{
    CastAnswer a = {false, -1.0f, {}};
    float depth;
    a.hit = qePhysicsRayCastQuadTree(ground, from, to, &a.normal, &a.fraction, &depth, nullptr);
    return a;
}

} // namespace

// A world's quad-tree ground answers straight-down casts from its vertical table and others from
// its cast records; both must give exactly what the walk over the node bytes gives, also for
// points on the cells' edges and outside the ground. Fields: small tiles whose tables cover
// every leaf; tiles of a wider terrain, whose coarse leaves beside the tile are left out of the
// table (those points walk); one tile of two fine patches far apart, whose table stops above
// their deepest leaves (casts follow the chain on from its inner nodes).
struct CastField {
    const char* what;
    uint32_t side; // points a side (a patch's side for the two patches)
    float cell;    // m
    float tile;    // m
    float apart;   // > 0: two patches, the second this far along X and Z from the first
};

float castHeight(float x, float z)
{
    return 1.5f * std::sin(0.3f * x) * std::cos(0.23f * z) + 0.1f * x;
}

qetool::GroundSource castSource(const CastField& f, float* lo, float* hi)
{
    const float span = f.cell * float(f.side - 1);
    const float start = f.apart > 0.0f ? 0.0f : -0.5f * span;
    std::vector<float> heights;
    for (uint32_t z = 0; z < f.side; ++z)
        for (uint32_t x = 0; x < f.side; ++x)
            heights.push_back(castHeight(start + f.cell * float(x), start + f.cell * float(z)));
    qetool::GroundSource field = qetool::heightfieldSource(f.side, f.side, f.cell, start, start, heights, {});
    field.tileSize = f.tile;
    *lo = start - f.cell;
    *hi = start + span + f.cell;
    if (f.apart > 0.0f) {
        std::vector<float> far;
        for (uint32_t z = 0; z < f.side; ++z)
            for (uint32_t x = 0; x < f.side; ++x)
                far.push_back(castHeight(f.apart + f.cell * float(x), f.apart + f.cell * float(z)));
        qetool::GroundSource second = qetool::heightfieldSource(f.side, f.side, f.cell, f.apart, f.apart, far, {});
        uint32_t base = uint32_t(field.vertices.size() / 3);
        field.vertices.insert(field.vertices.end(), second.vertices.begin(), second.vertices.end());
        for (qetool::GroundTriangle t : second.triangles) {
            for (uint32_t& v : t.v)
                v += base;
            field.triangles.push_back(t);
        }
    }
    return field;
}

class QuadTreeCastPaths : public ::testing::TestWithParam<CastField> {};

TEST_P(QuadTreeCastPaths, AgreeExactly)
{
    const CastField& f = GetParam();
    qetest::BodyWorld w;
    qetest::TestTerrain terrain;
    float lo, hi;
    qetool::GroundSource field = castSource(f, &lo, &hi);
    ASSERT_TRUE(terrain.build(*w.world, field, false));
    std::mt19937 rng(1067);
    std::uniform_real_distribution<float> across(lo, hi), unit(-1.0f, 1.0f);
    int vertical = 0, partial = 0, inner = 0;
    for (QePhysicsGeom* g : terrain.grounds) {
        VCQuadTree& ground = *static_cast<VCQuadTree*>(g->geometry);
        ASSERT_NE(ground.castGroups, nullptr);
        ASSERT_NE(ground.verticalCells, nullptr);
        partial += ground.verticalPartial;
        for (uint32_t k = 0; k < ground.verticalColumns * ground.verticalRows; ++k)
            inner += ground.verticalCells[k].node >= 0 ? 1 : 0;
        for (int i = 0; i < 3000; ++i) {
            // Points on whole and half cells lie on cell edges and midpoints.
            float x = i % 3 == 0 ? std::round(2.0f * across(rng) / f.cell) * 0.5f * f.cell : across(rng);
            float z = i % 5 == 0 ? std::round(2.0f * across(rng) / f.cell) * 0.5f * f.cell : across(rng);
            if (f.apart > 0.0f && i % 4 < 2) {
                x += f.apart;
                z += f.apart;
            }
            QeVector4 from = {x, castHeight(x, z) + (i % 7 == 0 ? -1.0f : 1.0f), z, 1.0f}, to;
            if (i % 2 == 0) {
                to = {x, from.y + (i % 7 == 0 ? 2.0f : -2.0f), z, 1.0f};
                ++vertical;
            } else {
                to = qeVec4AddPoint(from, qeVec4Scale(QeVector4{unit(rng), unit(rng), unit(rng), 0.0f}, 20.0f));
            }
            CastAnswer fast = castQuad(ground, from, to);
            QePhysicsQuadVerticalCell* cells = ground.verticalCells;
            ground.verticalCells = nullptr;
            CastAnswer records = castQuad(ground, from, to);
            QePhysicsQuadCastGroup* groups = ground.castGroups;
            ground.castGroups = nullptr;
            CastAnswer bytes = castQuad(ground, from, to);
            ground.castGroups = groups;
            ground.verticalCells = cells;
            ASSERT_TRUE(fast == bytes) << i << " at " << x << ", " << z;
            ASSERT_TRUE(records == bytes) << i << " at " << x << ", " << z;
        }
    }
    EXPECT_GT(vertical, 1000);
    // Tables that leave out coarse leaves beside a tile (partial) came with tiles whose trees
    // reached beyond their squares; the builder's tiles now hold only their own part.
    (void)partial;
    if (std::string(f.what) == "two_patches") {
        EXPECT_GT(inner, 0);
    }
}

const CastField castFields[] = {
    {"small_tiles", 33, 1.0f, 8.0f, 0.0f},
    {"wide", 65, 2.0f, 16.0f, 0.0f},
    {"two_patches", 17, 0.125f, 0.0f, 60.0f},
};

INSTANTIATE_TEST_SUITE_P(QePhysicsRayCast, QuadTreeCastPaths, ::testing::ValuesIn(castFields),
                         [](const ::testing::TestParamInfo<CastField>& info) { return std::string(info.param.what); });

// The walk passes a cell list whose geometries all refuse the ray's group, from a summary kept
// per cell. A group let in after the geometries were filed, a geometry's new group and a
// refresh after its bits grew in place are still seen, before and after the next step sums the
// cells again; the summaries never lack a filed geometry's groups.
TEST(QePhysicsRayCast, GroupsLetInAfterFilingAreSeen)
{
    const uint32_t rayGroup = 3;
    Case c = {"", FIXED_TOP | BODY_BOX, DYNAMIC, DOWN_FROM, DOWN_TO, rayGroup, 0, 0, false, 0, 0};
    RayScene scene(c);
    QePhysicsCollisionWorld& collision = *scene.w->getCore()->collision;
    QePhysicsGeom* body = scene.parts[BODY_BOX];
    QePhysicsGeom* fixed = scene.parts[FIXED_TOP];
    auto hits = [&] {
        QePhysicsRayHit hit;
        bool found = scene.w->rayCastDynamic(c.from, c.to, &hit, c.filter);
        EXPECT_TRUE(collision.checkBroadPhase());
        return found ? scene.partOf(hit.geometry) : 0u;
    };
    // Both geometries in group 5, which the ray's group 3 may not meet; their bits add nothing.
    for (QePhysicsGeom* g : {body, fixed}) {
        g->geometry->collisionBits = 0;
        g->setCollisionGroup(5);
    }
    scene.w->setGroupMask(5, 0);
    scene.w->stepFrame(1.0f / 60.0f);
    EXPECT_EQ(hits(), 0u) << "refused";
    scene.w->setGroupPair(5, rayGroup, true);
    EXPECT_NE(hits(), 0u) << "let in before any step";
    scene.w->stepFrame(1.0f / 60.0f);
    EXPECT_NE(hits(), 0u) << "let in after the step summed the cells";
    scene.w->setGroupPair(5, rayGroup, false);
    scene.w->stepFrame(1.0f / 60.0f);
    EXPECT_EQ(hits(), 0u) << "refused again";
    fixed->setCollisionGroup(rayGroup);
    EXPECT_EQ(hits(), FIXED_TOP) << "a new group of its own";
    fixed->setCollisionGroup(5);
    EXPECT_EQ(hits(), 0u);
    scene.w->setGroupMask(5, 0); // the next step sums the cells again, without group 3
    scene.w->stepFrame(1.0f / 60.0f);
    EXPECT_EQ(hits(), 0u);
    fixed->geometry->collisionBits = 1ull << rayGroup;
    scene.w->getCore()->collision->refreshGeometry(fixed->geometry);
    EXPECT_EQ(hits(), FIXED_TOP) << "bits grown in place, then refreshed";
}
