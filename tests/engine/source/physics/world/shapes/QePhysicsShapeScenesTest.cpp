// A capsule, a cylinder, a cone and a tool-built hull dropped on a static box floor come to rest
// where their shapes say and go to sleep within 3 s, with the step inline and on three workers.
#include "engine/source/physics/world/shapes/QePhysicsShapeKinds.h"
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

// Shared by the floor and the dropped shapes; the resting heights below include it once for each
// shape.
const float MARGIN = 0.02f;

QePhysicsBody* dropped(StepScene& scene, QePhysicsGeom* shape, const QeMatrix4& at)
{
    QePhysicsBodyDesc desc;
    desc.geometries[0] = shape;
    desc.geometryCount = 1;
    desc.worldMatrix = at;
    QePhysicsBody* body = scene.world->createRigidBody(desc);
    // This helper returns a value, so it cannot use the fatal ASSERT form, which needs a void
    // function.
    EXPECT_NE(body, nullptr);
    scene.useMaterial(body);
    return body;
}

template <class Desc>
Desc oneKilogram()
{
    Desc desc;
    desc.geom.margin = MARGIN;
    // With the density flag off, the next value is taken as the mass itself, whatever the shape's
    // volume.
    desc.geom.massIsDensity = 0;
    desc.geom.massOrDensity = 1.0f;
    return desc;
}

struct Resting {
    const char* what;
    QePhysicsBody* body;
    float height; // centre of mass at rest, m
};

void dropAndSleep(uint32_t threads)
{
    SCOPED_TRACE(testing::Message() << threads << " workers");
    StepScene scene(threads);
    QePhysicsBoxDesc floorShape;
    // The margin is taken off the half extents so that the outer surface measures exactly 10 by
    // 0.5 by 10. With the centre at y = -0.5 the floor's top is then y = 0, and resting heights
    // can be read straight from the shapes.
    floorShape.halfExtents = QeVector4{10.0f - MARGIN, 0.5f - MARGIN, 10.0f - MARGIN, 0.0f};
    floorShape.geom.margin = MARGIN;
    QePhysicsFixedObjectDesc floor;
    floor.geometries[0] = scene.world->createBox(floorShape);
    floor.geometries[0]->geometry->material = &scene.material;
    floor.geometryCount = 1;
    floor.worldMatrix = qetest::translation(0, -0.5f, 0);
    ASSERT_NE(scene.world->createFixedObject(floor), nullptr);

    std::vector<uint8_t> cubeBlock = qetest::toolHullBlock("cube.txt");
    QePhysicsCapsuleDesc capsule = oneKilogram<QePhysicsCapsuleDesc>();
    capsule.radius = 0.25f;
    capsule.halfLength = 0.4f;
    QePhysicsCylinderDesc cylinder = oneKilogram<QePhysicsCylinderDesc>();
    cylinder.radius = 0.35f;
    cylinder.halfHeight = 0.4f;
    QePhysicsConeDesc cone = oneKilogram<QePhysicsConeDesc>();
    cone.radius = 0.45f;
    cone.height = 1.0f;
    QePhysicsConvexDesc hull = oneKilogram<QePhysicsConvexDesc>();
    // The description only points into cubeBlock, so the block must outlive the creation call
    // below.
    hull.hullData = cubeBlock.data();
    hull.hullDataSize = uint32_t(cubeBlock.size());
    const float drop = 0.1f;
    // Each height is the distance from the centre to the underside plus the margin: 0.25 for the
    // capsule's radius, 0.4 for the cylinder's half height, a quarter of the cone's height of 1,
    // and 0.5 for the cube. The whole-number x positions keep the shapes apart and serve the drift
    // check at the end.
    const Resting shapes[] = {
        {"capsule lying", dropped(scene, scene.world->createCapsule(capsule), qetest::quarterTurnZ(-3, 0.27f + drop, 0)),
         0.27f},
        {"cylinder upright", dropped(scene, scene.world->createCylinder(cylinder), qetest::translation(-1, 0.42f + drop, 0)),
         0.42f},
        {"cone on its base", dropped(scene, scene.world->createCone(cone), qetest::translation(1, 0.27f + drop, 0)),
         0.27f},
        {"tool cube", dropped(scene, scene.world->createConvexShared(hull), qetest::translation(3, 0.52f + drop, 0)),
         0.52f},
    };
    int asleepAt = -1;
    for (int step = 1; step <= 180 && asleepAt < 0; ++step) {
        scene.step();
        // Starts afresh on every step, so all four must be asleep in the same step; a body that
        // has woken again counts as awake.
        bool all = true;
        for (const Resting& r : shapes)
            all = all && !r.body->isActive();
        if (all)
            asleepAt = step;

    }
    // A non-fatal check, so the loop below still reports which shape stayed awake or came to rest
    // wrongly.
    EXPECT_GT(asleepAt, 0) << "all four asleep within 3 s";
    for (const Resting& r : shapes) {
        QeVector4 p = StepScene::position(r.body);
        EXPECT_FALSE(r.body->isActive()) << r.what;
        // The tolerance is well below the drop of 0.1, so a body that fell asleep in the air would
        // fail.
        EXPECT_NEAR(p.y, r.height, 0.03f) << r.what;
        // Each shape started at a whole x, so the distance to the nearest whole number is its
        // sideways drift.
        EXPECT_NEAR(std::fabs(p.x - std::round(p.x)), 0.0f, 0.02f) << r.what << " stays where it fell";
    }
}

} // namespace

TEST(QePhysicsShapeScenes, ShapesDroppedOnAFloorRestAndSleepInline)
{
    dropAndSleep(0);
}

TEST(QePhysicsShapeScenes, ShapesDroppedOnAFloorRestAndSleepOnThreeWorkers)
{
    dropAndSleep(3);
}
