// Bodies that land fast enough to be swept (more than 0.75 x their smallest half extent a
// step): onto a fixed box and onto quad-tree and kd-tree ground they come to rest on the
// surface and sleep, and never move faster than their free fall from the drop height.
#include "engine/source/physics/world/ground/QePhysicsGroundSoak.h"
#include "engine/source/physics/world/ground/QePhysicsTestGround.h"
#include "engine/source/physics/world/ground/QePhysicsTestTerrain.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

enum class Surface { FixedBox, QuadTree, KdTree };

struct LandingCase {
    const char* name;
    Surface surface;
    QeVector4 halfExtents; // m
    float mass;            // kg
    float drop;            // m from the box's underside to the surface
};

const LandingCase landingCases[] = {
    {"pelvis box onto a box", Surface::FixedBox, {0.15f, 0.1f, 0.1f, 0}, 10.0f, 1.2f},
    {"pelvis box high onto a box", Surface::FixedBox, {0.15f, 0.1f, 0.1f, 0}, 10.0f, 6.0f},
    {"small cube onto a box", Surface::FixedBox, {0.05f, 0.05f, 0.05f, 0}, 2.0f, 1.0f},
    {"flat plank onto a box", Surface::FixedBox, {0.4f, 0.04f, 0.3f, 0}, 20.0f, 2.5f},
    {"pelvis box onto quad-tree ground", Surface::QuadTree, {0.15f, 0.1f, 0.1f, 0}, 10.0f, 1.2f},
    {"small cube high onto quad-tree ground", Surface::QuadTree, {0.05f, 0.05f, 0.05f, 0}, 2.0f, 5.0f},
    {"pelvis box onto kd-tree ground", Surface::KdTree, {0.15f, 0.1f, 0.1f, 0}, 10.0f, 1.2f},
    {"flat plank onto kd-tree ground", Surface::KdTree, {0.4f, 0.04f, 0.3f, 0}, 20.0f, 2.5f},
};

constexpr float GRAVITY = 9.81f;
constexpr float SLEEP_SPEED = 0.1f; // m/s, the body description's default

// Flat ground at y = 0 over 32 x 32 m in 16 m tiles.
qetool::GroundSource flatGround()
{
    std::vector<float> heights(17 * 17, 0.0f);
    qetool::GroundSource s = qetool::heightfieldSource(17, 17, 2.0f, -16.0f, -16.0f, heights, {});
    s.materials = {qetest::code("ROAD")};
    s.tileSize = 16.0f;
    return s;
}

QePhysicsBody* droppedBox(StepScene& scene, const LandingCase& c)
{
    QePhysicsBoxDesc shape;
    shape.halfExtents = c.halfExtents;
    shape.geom.margin = 0.0f;
    shape.geom.massIsDensity = 0;
    shape.geom.massOrDensity = c.mass;
    return qetest::dynamicShape(scene, scene.world->createBox(shape),
                                qetest::translation(0.3f, c.drop + c.halfExtents.y, -0.2f));
}

} // namespace

TEST(QePhysicsSweepLanding, FastLandingsComeToRestOnTheSurface)
{
    for (const LandingCase& c : landingCases) {
        SCOPED_TRACE(c.name);
        StepScene scene;
        qetest::QeTestPool pool;
        qetest::TestTerrain terrain;
        if (c.surface == Surface::FixedBox) {
            // Its top face is the plane y = 0.
            ASSERT_NE(qetest::fixedBox(scene, QeVector4{5.0f, 0.5f, 5.0f, 0}, qetest::translation(0, -0.5f, 0)), nullptr);
        } else {
            ASSERT_TRUE(terrain.build(*scene.world, flatGround(), c.surface == Surface::KdTree, 0.0f));
            qetest::useSceneMaterial(terrain, &scene.material);
            ASSERT_EQ(terrain.registerIn(QeGroundRegistry::instance(), pool, 1), QE_OK);
        }
        QePhysicsBody* body = droppedBox(scene, c);
        ASSERT_NE(body, nullptr);

        // Free fall from the drop height, with a step of gravity's slack for the solver's order.
        float freeFall = std::sqrt(2.0f * GRAVITY * c.drop) + GRAVITY / 60.0f;
        float fastest = 0.0f;
        bool swept = false;
        for (int step = 0; step < 300; ++step) { // 5 s
            scene.step();
            QeVector4 v = StepScene::velocity(body);
            float speed = qeVec3Length(v);
            ASSERT_TRUE(std::isfinite(speed)) << "step " << step;
            fastest = qeMaxFloat(fastest, speed);
            swept = swept || speed / 60.0f > 0.75f * c.halfExtents.y;
        }
        EXPECT_TRUE(swept) << "the landing is fast enough to be swept";
        EXPECT_LE(fastest, freeFall);
        QeVector4 v = StepScene::velocity(body), p = StepScene::position(body);
        EXPECT_LT(qeVec3Length(v), SLEEP_SPEED);
        EXPECT_FALSE(body->isActive()) << "asleep";
        // Resting on its face at y = 0: the position pass leaves up to its 5 cm slop.
        EXPECT_NEAR(p.y, c.halfExtents.y, 0.05f);
        QeGroundRegistry::instance().clear();
    }
}

TEST(QePhysicsSweepLanding, FastLandingOnARestingBodyStacksAndSleeps)
{
    for (uint32_t threads : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << threads << " workers");
        StepScene scene(threads);
        ASSERT_NE(qetest::fixedBox(scene, QeVector4{5.0f, 0.5f, 5.0f, 0}, qetest::translation(0, -0.5f, 0)), nullptr);
        const LandingCase base = {"base", Surface::FixedBox, {0.3f, 0.1f, 0.3f, 0}, 20.0f, 0.0f};
        // Dropped from 2.2 m above the slab: 2 m onto the lower box's top face at y = 0.2.
        const LandingCase top = {"top", Surface::FixedBox, {0.15f, 0.1f, 0.1f, 0}, 10.0f, 2.2f};
        QePhysicsBody* lower = droppedBox(scene, base);
        QePhysicsBody* upper = droppedBox(scene, top);
        ASSERT_NE(lower, nullptr);
        ASSERT_NE(upper, nullptr);
        float freeFall = std::sqrt(2.0f * GRAVITY * 2.0f) + GRAVITY / 60.0f;
        float fastest = 0.0f;
        for (int step = 0; step < 300; ++step) {
            scene.step();
            for (QePhysicsBody* body : {lower, upper})
                fastest = qeMaxFloat(fastest, qeVec3Length(StepScene::velocity(body)));
        }
        EXPECT_LE(fastest, freeFall);
        EXPECT_FALSE(upper->isActive() || lower->isActive()) << "both asleep";
        EXPECT_NEAR(StepScene::position(lower).y, 0.1f, 0.05f);
        EXPECT_NEAR(StepScene::position(upper).y, 0.3f, 0.1f);
    }
}

// A 1200 kg car box that lands on, or drives over, a 5 kg ball resting on quad-tree ground: the
// ball, which never met the ground in its own sweep, is neither pressed into it by the car's hit
// nor by the contact between them; the car comes to rest on the ball or beside it.
TEST(QePhysicsSweepLanding, AHeavyBodyOnALightOneLeavesItOnTheGround)
{
    struct Case {
        const char* name;
        QeVector4 carAt;   // centre of the car box above the ball
        QeVector4 carVelocity;
    };
    const Case cases[] = {
        {"landing at 10 m/s", {0.0f, 1.5f, 0.0f, 1}, {0.0f, -10.0f, 0.0f, 0}},
        {"landing at 50 m/s", {0.0f, 1.5f, 0.0f, 1}, {0.0f, -50.0f, 0.0f, 0}},
        {"landing aslant at 40 m/s", {-0.3f, 1.5f, -1.0f, 1}, {0.0f, -30.0f, 25.0f, 0}},
        {"driven over it at 60 m/s", {0.0f, 0.75f, -3.0f, 1}, {0.0f, -2.0f, 60.0f, 0}},
    };
    for (const Case& c : cases)
        for (uint32_t threads : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " workers");
            StepScene scene(threads);
            qetest::QeTestPool pool;
            qetest::TestTerrain terrain;
            ASSERT_TRUE(terrain.build(*scene.world, flatGround(), false, 0.0f));
            qetest::useSceneMaterial(terrain, &scene.material);
            ASSERT_EQ(terrain.registerIn(QeGroundRegistry::instance(), pool, 1), QE_OK);
            QePhysicsSphereDesc shape;
            shape.radius = 0.18f;
            shape.geom.margin = 0.02f;
            shape.geom.massIsDensity = 0;
            shape.geom.massOrDensity = 5.0f;
            QePhysicsBody* ball =
                qetest::dynamicShape(scene, scene.world->createSphere(shape), qetest::translation(0, 0.2f, 0));
            QePhysicsBody* car = qetest::carBox(scene, c.carAt.x, c.carAt.y, c.carAt.z);
            ASSERT_NE(ball, nullptr);
            ASSERT_NE(car, nullptr);
            car->setLinearVelocity(c.carVelocity);
            float ballDeepest = 0.0f, carDeepest = 0.0f;
            for (int step = 0; step < 120; ++step) {
                scene.step();
                ballDeepest = qeMaxFloat(ballDeepest, qetest::depthBelowGround(ball));
                carDeepest = qeMaxFloat(carDeepest, qetest::depthBelowGround(car));
                ASSERT_TRUE(std::isfinite(StepScene::position(ball).y)) << "step " << step;
            }
            EXPECT_LT(ballDeepest, 0.05f);
            // The car tips over the ball as it lands; a corner may end a step past the slop.
            EXPECT_LT(carDeepest, 0.1f);
            // Shoved off the ground's edge or still on it, but never under it.
            QeVector4 p = StepScene::position(ball);
            float ground = qetest::groundHeight(p.x, p.z);
            if (ground > -1e8f) {
                EXPECT_GT(p.y, ground + 0.15f) << "on the ground, not under it";
            }
            QeGroundRegistry::instance().clear();
        }
}
