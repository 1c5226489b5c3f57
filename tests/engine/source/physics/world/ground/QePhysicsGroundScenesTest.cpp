// Car-sized boxes on quad-tree terrain, stepped the way the module steps the world: dropped on
// rolling hills they rest shallow and sleep; driven up and down the slopes they never sink
// through. Depth is measured against the ground the ray casts see.
#include "engine/source/physics/world/ground/QePhysicsGroundSoak.h"
#include "engine/source/physics/world/ground/QePhysicsTestGround.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/ground/QePhysicsGroundHold.h"
#include "physics/world/ground/QePhysicsQuadTree.h"
#include "physics/world/queries/QePhysicsRayHit.h"
#include "physics/world/shapes/QePhysicsConvexShape.h"
#include "physics/world/shapes/QePhysicsKindTables.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsRigidBody.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

// Gentle hills, 64 x 64 m of 2 m cells in 16 m tiles: slopes up to about 8 degrees.
qetool::GroundSource hills()
{
    std::vector<float> heights;
    for (uint32_t z = 0; z < 33; ++z)
        for (uint32_t x = 0; x < 33; ++x)
            heights.push_back(1.5f * std::sin(float(x) * 0.2f) * std::cos(float(z) * 0.15f));
    qetool::GroundSource s = qetool::heightfieldSource(33, 33, 2.0f, -32.0f, -32.0f, heights, {});
    s.materials = {qetest::code("ROAD")};
    s.tileSize = 16.0f;
    return s;
}

struct HillScene {
    explicit HillScene(uint32_t threads) : scene(threads)
    {
        EXPECT_TRUE(terrain.build(*scene.world, hills(), false, 0.0f));
        qetest::useSceneMaterial(terrain, &scene.material);
        EXPECT_EQ(terrain.registerIn(QeGroundRegistry::instance(), pool, 1), QE_OK);
    }
    ~HillScene() { QeGroundRegistry::instance().clear(); }

    StepScene scene;
    qetest::QeTestPool pool;
    qetest::TestTerrain terrain;
};

void dropOnHills(uint32_t threads)
{
    SCOPED_TRACE(testing::Message() << threads << " workers");
    HillScene hills(threads);
    std::vector<QePhysicsBody*> cars;
    const float spots[][2] = {{-20, -18}, {-6, 4}, {3, -11}, {14, 15}, {21, -3}, {-15, 19}};
    for (const auto& at : spots)
        cars.push_back(qetest::carBox(hills.scene, at[0], qetest::groundHeight(at[0], at[1]) + 0.9f, at[1]));
    int asleepAt = -1;
    for (int step = 1; step <= 180 && asleepAt < 0; ++step) {
        hills.scene.step();
        bool all = true;
        for (QePhysicsBody* car : cars)
            all = all && !car->isActive();
        if (all)
            asleepAt = step;

    }
    std::printf("car boxes on the hills: all asleep at step %d\n", asleepAt);
    EXPECT_GT(asleepAt, 0) << "all asleep within 3 s";
    for (QePhysicsBody* car : cars) {
        QeVector4 v = StepScene::velocity(car), p = StepScene::position(car);
        EXPECT_FALSE(car->isActive()) << p.x << " " << p.z << " moving " << v.x << " " << v.y << " " << v.z;
        EXPECT_LT(qetest::depthBelowGround(car), 0.05f) << "resting depth";
    }
}

} // namespace

TEST(QePhysicsGroundScenes, CarBoxesDroppedOnHillsRestAndSleepInline)
{
    dropOnHills(0);
}

TEST(QePhysicsGroundScenes, CarBoxesDroppedOnHillsRestAndSleepOnTwoWorkers)
{
    dropOnHills(2);
}

TEST(QePhysicsGroundScenes, CarBoxesDrivenUpAndDownSlopesNeverPassThrough)
{
    HillScene hills(0);
    std::vector<QePhysicsBody*> cars;
    for (int i = 0; i < 4; ++i)
        cars.push_back(qetest::carBox(hills.scene, -24.0f + 4.0f * float(i), qetest::groundHeight(-24.0f, -20.0f + 12.0f * float(i)) + 1.0f,
                                      -20.0f + 12.0f * float(i)));
    float deepest = 0.0f;
    for (int step = 1; step <= 240; ++step) {
        for (size_t i = 0; i < cars.size(); ++i) {
            // Pushed across the hills along X, back and forth, at up to 20 m/s.
            QeVector4 v = StepScene::velocity(cars[i]);
            float target = (step / 120) % 2 == 0 ? 20.0f : -20.0f;
            cars[i]->setLinearVelocity(QeVector4{target, v.y, v.z, 0.0f});
            cars[i]->setActive(true);
        }
        hills.scene.step();
        for (QePhysicsBody* car : cars) {
            QeVector4 p = StepScene::position(car);
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            deepest = qeMaxFloat(deepest, qetest::depthBelowGround(car));
        }
    }
    std::printf("driven over the hills: deepest %.4f m\n", deepest);
    // The module's position pass leaves up to 5 cm (its contact slop); landing from a crest at
    // 20 m/s may overshoot that for a step, but never half the box's height.
    EXPECT_LT(deepest, 0.1f);
}

namespace {

// `deepest`: the bound on how far any car or sphere gets into the ground (m).
void soak(int drivenSteps, int undrivenSteps, float deepest)
{
    for (uint32_t threads : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << threads << " workers");
        qetest::GroundSoak soak(threads);
        qetest::SoakFigures f = soak.run(drivenSteps, undrivenSteps);
        std::printf("soak, %u workers, %u steps: deepest in the ground %.5f m (cars), %.5f m (spheres), through "
                    "walls %u, undriven energy rise %.5f\n",
                    threads, f.steps, f.deepestCar, f.deepestSphere, f.throughWalls, f.energyRise);
        EXPECT_FALSE(f.sawNaN);
        // After a landing the position pass leaves up to its 5 cm slop along the contact's
        // normal, and no more.
        EXPECT_LE(f.deepestCar, deepest);
        EXPECT_LE(f.deepestSphere, deepest);
        EXPECT_EQ(f.throughWalls, 0u);
        EXPECT_LE(f.energyRise, 0.01f) << "undriven: total energy never above its start by more than 1%";
    }
}

} // namespace

TEST(QePhysicsGroundScenes, SoakOneMinute)
{
    // Deepest 4.978 cm (cars) and 4.970 cm (spheres).
    soak(45 * 60, 15 * 60, 0.05f);
}

// The full soak, by hand: --gtest_also_run_disabled_tests --gtest_filter='*SoakTenMinutes'.
TEST(QePhysicsGroundScenes, DISABLED_SoakTenMinutes)
{
    // Deepest 4.978 cm (cars) and 4.998 cm (spheres).
    soak(10 * 60 * 60, 60 * 60, 0.05f);
}

// Fast spheres whose step meets a 5 cm wall, 1 m tall, standing on a flat ground, and whose
// slide along the wall alone would carry them on below the ground: one meets the ground under it
// later in the step, so the sweep keeps it on the side of every surface it met; the other's path
// reaches the ground's level only past the ground's edge, where the wall stands, so its sweep
// meets the wall and no ground.
TEST(QePhysicsGroundScenes, SpheresSweptDownAWallStayAboveTheGround)
{
    struct Case {
        const char* name;
        float wallX;    // the wall's centre; its near face 2.5 cm before
        float startX;   // the sphere's start, 0.8 m up
        QeVector4 velocity;
    };
    // One step of 1/60 s: the first goes 1 m on and 0.9 m down, meeting the wall's face about a
    // third of the way and the ground about two thirds; the second goes 1.33 m on and 1 m down,
    // meeting the face a sixth of the way and ending with its centre under the ground.
    const Case cases[] = {
        {"ground beyond the wall", 2.0f, 1.6f, {60.0f, -54.0f, 0.0f, 0.0f}},
        {"wall at the ground's edge", 15.95f, 15.5f, {80.0f, -60.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        for (uint32_t threads : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " workers");
            StepScene scene(threads);
            qetest::QeTestPool pool;
            qetest::TestTerrain terrain;
            std::vector<float> heights(17 * 17, 0.0f);
            ASSERT_TRUE(terrain.build(*scene.world,
                                      qetool::heightfieldSource(17, 17, 2.0f, -16.0f, -16.0f, heights, {}), false, 0.0f));
            qetest::useSceneMaterial(terrain, &scene.material);
            ASSERT_EQ(terrain.registerIn(QeGroundRegistry::instance(), pool, 1), QE_OK);
            ASSERT_NE(qetest::fixedBox(scene, QeVector4{0.025f, 0.5f, 4.0f, 0}, qetest::translation(c.wallX, 0.5f, 0.0f)),
                      nullptr);
            QePhysicsSphereDesc shape;
            shape.radius = 0.18f;
            shape.geom.margin = 0.02f;
            shape.geom.massIsDensity = 0;
            shape.geom.massOrDensity = 5.0f;
            QePhysicsBody* sphere = qetest::dynamicShape(scene, scene.world->createSphere(shape),
                                                         qetest::translation(c.startX, 0.8f, 0.0f));
            ASSERT_NE(sphere, nullptr);
            sphere->setLinearVelocity(c.velocity);
            float lowest = 1.0f;
            for (int step = 0; step < 30; ++step) {
                scene.step();
                QeVector4 p = StepScene::position(sphere);
                lowest = qeMinFloat(lowest, p.y - 0.2f);
                EXPECT_LT(p.x, c.wallX) << "the wall holds, step " << step;
            }
            EXPECT_GT(lowest, -0.05f) << "never more than 5 cm into the ground";
            QeGroundRegistry::instance().clear();
        }
    }
}

// The ground hold's close measure near a limit: a car box across a valley whose sides slope
// differently, its corners over both. The close measure reaches at least the depth of the
// box's own shape along the ground under each corner, which the few fixed looks can fall short of.
TEST(QePhysicsGroundScenes, GroundHoldMeasuresCloselyNearItsLimit)
{
    StepScene scene(0);
    qetest::QeTestPool pool;
    qetest::TestTerrain terrain;
    std::vector<float> heights;
    for (uint32_t z = 0; z < 17; ++z)
        for (uint32_t x = 0; x < 17; ++x) {
            float at = -16.0f + 2.0f * float(x);
            heights.push_back(at < 0.0f ? -0.05f * at : 0.02f * at);
        }
    ASSERT_TRUE(terrain.build(*scene.world, qetool::heightfieldSource(17, 17, 2.0f, -16.0f, -16.0f, heights, {}),
                              false, 0.0f));
    ASSERT_EQ(terrain.registerIn(QeGroundRegistry::instance(), pool, 1), QE_OK);
    // Across the valley floor at x = 0, its long side along X and its left end raised by `tilt`
    // (m): the deepest bottom corner `sink` below the ground straight under it. With the left
    // end a little less raised than its ground, the right corners are lowest but the left ones
    // deepest, which only the leaning looks reach, short of the rounded corner.
    const struct {
        float x, sink, tilt;
    } cases[] = {{0.0f, 0.04f, 0.0f}, {0.1f, 0.04f, 0.058f}, {-0.4f, 0.04f, 0.088f}, {-0.5f, 0.04f, 0.096f},
                 {0.2f, 0.04f, -0.02f}};
    bool shortfall = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " tilt " << c.tilt);
        QePhysicsBody* car = qetest::carBox(scene, c.x, 0.0f, 0.0f);
        ASSERT_NE(car, nullptr);
        float sn = c.tilt / 4.0f, cs = std::sqrt(1.0f - sn * sn);
        QeMatrix4 m = qetest::translation(c.x, 0.0f, 0.0f);
        m.row[0] = QeVector4{0, 0, 1, 0};
        m.row[1] = QeVector4{sn, cs, 0, 0};
        m.row[2] = QeVector4{-cs, sn, 0, 0};
        float lift = -1e9f;
        for (int k = 0; k < 4; ++k) {
            QeVector4 corner = qeMatrixTransformPoint(m, QeVector4{(k & 1) ? 0.9f : -0.9f, -0.6f, (k & 2) ? 2.0f : -2.0f, 1});
            lift = qeMaxFloat(lift, qetest::groundHeight(corner.x, corner.z) - corner.y);
        }
        m.row[3].y = lift - c.sink;
        car->setWorldMatrix(m, true);
        const QePhysicsRigidBody& r = *car->record();
        const QeVector4& centre = r.centreOfMassFrame.row[3];
        float depth = qetest::depthBelowGround(car);
        bool exact = false;
        float few = qePhysicsGroundRise(r, centre, centre.y + 10.0f);
        float close = qePhysicsGroundRise(r, centre, centre.y + 10.0f, nullptr, depth, &exact);
        EXPECT_TRUE(exact);
        EXPECT_GE(close, few);
        // Within the rounding of the ground's reported normal.
        EXPECT_GE(close, depth - 3e-5f) << "the depth along the ground's normal is no more than the rise";
        shortfall = shortfall || few < depth - 1e-4f;
        bool far = false;
        EXPECT_EQ(qePhysicsGroundRise(r, centre, centre.y + 10.0f, nullptr, 10.0f, &far), few);
        EXPECT_FALSE(far) << "far from the limit nothing more is cast";
        std::printf("valley x %.2f tilt %.3f: depth %.5f, few looks %.5f, close %.5f\n", c.x, c.tilt, depth, few, close);
        scene.world->destroyObject(car);
    }
    EXPECT_TRUE(shortfall) << "some case the few looks measure short";
    QeGroundRegistry::instance().clear();
}

// Whether the ground under an X/Z box lies below a level: never while a cast straight down
// inside the box meets it at the level, across tile borders, and on gentle hills true a little
// above the highest such cast (the ground hold leaves out the casts of a shape clear of it).
TEST(QePhysicsGroundScenes, GroundBelowALevelHoldsForEveryCastInTheBox)
{
    HillScene hills(0);
    QeGroundRegistry& grid = QeGroundRegistry::instance();
    const struct {
        float x, z, size;
    } boxes[] = {{-20.0f, -18.0f, 0.5f}, {-1.0f, -1.0f, 2.0f}, {15.0f, 3.0f, 2.0f},  {-17.0f, 14.0f, 5.0f},
                 {30.0f, 30.0f, 4.0f},   {5.0f, -9.0f, 0.02f}, {-0.01f, 7.0f, 0.02f}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(testing::Message() << "box at " << b.x << ", " << b.z << " size " << b.size);
        float highest = -FLT_MAX;
        for (int i = 0; i <= 8; ++i)
            for (int k = 0; k <= 8; ++k) {
                float x = b.x + b.size * float(i) / 8.0f, z = b.z + b.size * float(k) / 8.0f;
                QePhysicsRayHit hit;
                if (QePhysicsWorld::rayCastStatic(QeVector4{x, 100.0f, z, 1}, QeVector4{x, -100.0f, z, 1}, &hit))
                    highest = qeMaxFloat(highest, hit.point.y);
            }
        ASSERT_GT(highest, -FLT_MAX) << "the box lies over the hills";
        EXPECT_FALSE(grid.groundBelow(b.x, b.z, b.x + b.size, b.z + b.size, highest - 1e-4f));
        // Slopes of up to about 8 degrees: no more than the rise over the box's diagonal above.
        EXPECT_TRUE(grid.groundBelow(b.x, b.z, b.x + b.size, b.z + b.size, highest + 0.15f * 1.5f * b.size + 0.05f));
    }
    EXPECT_TRUE(grid.groundBelow(40.0f, 40.0f, 45.0f, 45.0f, -1e6f)) << "off the terrain";
}

// Lowered through its resting height over the hills, a car box finds a rise exactly when a
// corner is in the ground, tilted and level, whether or not its casts are left out.
TEST(QePhysicsGroundScenes, GroundRiseFindsTheGroundJustBelowAndNoneWellAbove)
{
    HillScene hills(0);
    const float spots[][2] = {{-20, -18}, {-6, 4}, {3, -11}, {14, 15}, {0.1f, 0.1f}};
    for (const auto& at : spots)
        for (float tilt : {0.0f, 0.08f}) {
            QePhysicsBody* car = qetest::carBox(hills.scene, at[0], 0.0f, at[1]);
            ASSERT_NE(car, nullptr);
            float sn = tilt, cs = std::sqrt(1.0f - sn * sn);
            for (float above : {1.0f, 0.3f, 0.05f, 0.0f, -0.02f, -0.05f}) {
                SCOPED_TRACE(testing::Message() << "at " << at[0] << ", " << at[1] << " tilt " << tilt << " above "
                                                << above);
                QeMatrix4 m = qetest::translation(at[0], 0.0f, at[1]);
                m.row[1] = QeVector4{sn, cs, 0, 0};
                m.row[0] = QeVector4{cs, -sn, 0, 0};
                float lift = -1e9f;
                for (int k = 0; k < 4; ++k) {
                    QeVector4 corner = qeMatrixTransformPoint(
                        m, QeVector4{(k & 1) ? qetest::CAR_HALF.x : -qetest::CAR_HALF.x, -qetest::CAR_HALF.y,
                                     (k & 2) ? qetest::CAR_HALF.z : -qetest::CAR_HALF.z, 1});
                    lift = qeMaxFloat(lift, qetest::groundHeight(corner.x, corner.z) - corner.y);
                }
                m.row[3].y = lift + above;
                car->setWorldMatrix(m, true);
                const QePhysicsRigidBody& r = *car->record();
                const QeVector4& centre = r.centreOfMassFrame.row[3];
                float rise = qePhysicsGroundRise(r, centre, centre.y + 10.0f);
                if (above < 0.0f) {
                    EXPECT_GT(rise, 0.0f);
                }
                if (above >= 0.3f) {
                    EXPECT_EQ(rise, 0.0f);
                }
                bool exact = false;
                float close = qePhysicsGroundRise(r, centre, centre.y + 10.0f, nullptr, -FLT_MAX, &exact);
                EXPECT_TRUE(exact) << "a limit below nothing always measures closely";
                EXPECT_GE(close, rise);
                // Cut short at `enough`: at least that much when the full rise reaches it, never
                // more than the full rise, and the full rise itself when it falls short.
                for (float share : {0.0f, 0.5f, 1.0f, 2.0f}) {
                    for (bool closely : {false, true}) {
                        const float full = closely ? close : rise;
                        const float enough = full * share + (share == 0.0f ? 1e-6f : 0.0f);
                        SCOPED_TRACE(testing::Message() << "enough " << enough << (closely ? " closely" : ""));
                        float cut = qePhysicsGroundRise(r, centre, centre.y + 10.0f, nullptr,
                                                        closely ? -FLT_MAX : FLT_MAX, nullptr, enough);
                        if (full >= enough) {
                            EXPECT_GE(cut, enough);
                            EXPECT_LE(cut, full);
                        } else {
                            EXPECT_EQ(cut, full);
                        }
                    }
                }
            }
            hills.scene.world->destroyObject(car);
        }
}

// The ground hold's shortcuts (a look at clearance first for a geometry clear last time, a
// first cast first for one that reached into the ground) leave out only casts that find no
// rise: the rise and the closer look's flag are the same bits either way, well above, at and
// just above the ground (where the first cast finds nothing but the shape is not clear), and in
// it, level and tilted, turned and not.
TEST(QePhysicsGroundScenes, GroundRiseIsTheSameWhicheverWayTheLastCallLeftTheGeometry)
{
    HillScene hills(0);
    const struct {
        float x, z, tilt, above;
    } cases[] = {{-20, -18, 0.0f, 1.0f},   {-20, -18, 0.0f, 0.0005f}, {-20, -18, 0.0f, -0.03f}, {-6, 4, 0.08f, 0.3f},
                 {-6, 4, 0.08f, 0.0f},     {3, -11, 0.08f, -0.05f},   {14, 15, 0.0f, 0.002f},   {-28, -28, 0.1f, 0.15f},
                 {0.1f, 0.1f, 0.0f, -0.01f}};
    const QeVector4 turn = {0.0f, 0.02f, 0.01f, 0.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.z << " tilt " << c.tilt << " above " << c.above);
        QePhysicsBody* car = qetest::carBox(hills.scene, c.x, 0.0f, c.z);
        ASSERT_NE(car, nullptr);
        float sn = c.tilt, cs = std::sqrt(1.0f - sn * sn);
        QeMatrix4 m = qetest::translation(c.x, 0.0f, c.z);
        m.row[1] = QeVector4{sn, cs, 0, 0};
        m.row[0] = QeVector4{cs, -sn, 0, 0};
        float lift = -1e9f;
        for (int k = 0; k < 4; ++k) {
            QeVector4 corner = qeMatrixTransformPoint(
                m, QeVector4{(k & 1) ? qetest::CAR_HALF.x : -qetest::CAR_HALF.x, -qetest::CAR_HALF.y,
                             (k & 2) ? qetest::CAR_HALF.z : -qetest::CAR_HALF.z, 1});
            lift = qeMaxFloat(lift, qetest::groundHeight(corner.x, corner.z) - corner.y);
        }
        m.row[3].y = lift + c.above;
        car->setWorldMatrix(m, true);
        const QePhysicsRigidBody& r = *car->record();
        const QeVector4& centre = r.centreOfMassFrame.row[3];
        for (const QeVector4* turned : {static_cast<const QeVector4*>(nullptr), &turn})
            for (float exactFrom : {FLT_MAX, 0.01f, -FLT_MAX}) {
                float rise[2];
                bool exact[2] = {false, false};
                for (int reached = 0; reached < 2; ++reached) {
                    for (QePhysicsGeometry* g = r.firstGeometry; g != nullptr; g = g->nextInOwner)
                        g->setFlagC(QE_GEOM_C_GROUND_HOLD_REACHED, reached != 0);
                    rise[reached] = qePhysicsGroundRise(r, centre, centre.y + 10.0f, turned, exactFrom, &exact[reached]);
                }
                EXPECT_EQ(std::memcmp(&rise[0], &rise[1], sizeof(float)), 0)
                    << rise[0] << " " << rise[1] << (turned ? " turned" : "") << " exact from " << exactFrom;
                EXPECT_EQ(exact[0], exact[1]) << (turned ? "turned" : "") << " exact from " << exactFrom;
                if (c.above < 0.0f) {
                    EXPECT_GT(rise[0], 0.0f);
                }
            }
        hills.scene.world->destroyObject(car);
    }
}

// A car box tilted with a hillside, its lowest corner above the ground: over its X/Z box the
// slope's plane rises past that corner, so the heights alone cannot clear it, but its lowest
// point towards the slope still lies above the slope. Lowered into the ground it is not clear.
TEST(QePhysicsGroundScenes, AShapeTiltedWithTheSlopeClearsTheGroundItsBoxReaches)
{
    HillScene hills(0);
    const float x = -28.0f, z = -28.0f;
    float slope = (qetest::groundHeight(x + 0.5f, z) - qetest::groundHeight(x - 0.5f, z));
    ASSERT_GT(slope, 0.1f) << "the hillside rises along X";
    float sn = slope / std::sqrt(1.0f + slope * slope), cs = std::sqrt(1.0f - sn * sn);
    QePhysicsBody* car = qetest::carBox(hills.scene, x, 0.0f, z);
    ASSERT_NE(car, nullptr);
    for (float above : {0.15f, -0.02f}) {
        SCOPED_TRACE(testing::Message() << "lowest corner " << above << " m above the ground");
        QeMatrix4 m = qetest::translation(x, 0.0f, z);
        m.row[0] = QeVector4{cs, sn, 0, 0};
        m.row[1] = QeVector4{-sn, cs, 0, 0};
        float lift = -1e9f;
        for (int k = 0; k < 4; ++k) {
            QeVector4 corner = qeMatrixTransformPoint(
                m, QeVector4{(k & 1) ? qetest::CAR_HALF.x : -qetest::CAR_HALF.x, -qetest::CAR_HALF.y,
                             (k & 2) ? qetest::CAR_HALF.z : -qetest::CAR_HALF.z, 1});
            lift = qeMaxFloat(lift, qetest::groundHeight(corner.x, corner.z) - corner.y);
        }
        m.row[3].y = lift + above;
        car->setWorldMatrix(m, true);
        const QePhysicsGeometry& g = *car->record()->firstGeometry;
        QeMatrix4 placed = g.worldMatrixRead();
        QePhysicsSupportRadiusRoutine support = qePhysicsKindSupportRadius[g.kind];
        QePhysicsSupportCache cache = {};
        cache.init(g);
        QeVector4 lowest, west, east, south, north;
        support(g, &lowest, QeVector4{0, -1, 0, 0}, placed, &cache);
        support(g, &west, QeVector4{-1, 0, 0, 0}, placed, &cache);
        support(g, &east, QeVector4{1, 0, 0, 0}, placed, &cache);
        support(g, &south, QeVector4{0, 0, -1, 0}, placed, &cache);
        support(g, &north, QeVector4{0, 0, 1, 0}, placed, &cache);
        float level = lowest.y - 0.002f;
        QePhysicsGroundClearance shape = {&g, support, &placed, 0.002f};
        QeGroundRegistry& grid = QeGroundRegistry::instance();
        EXPECT_FALSE(grid.groundBelow(west.x, south.z, east.x, north.z, level)) << "the heights alone";
        EXPECT_EQ(grid.groundBelow(west.x, south.z, east.x, north.z, level, &shape), above > 0.0f);
    }
    hills.scene.world->destroyObject(car);
}
