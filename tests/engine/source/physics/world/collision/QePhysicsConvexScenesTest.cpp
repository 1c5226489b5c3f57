// Whole scenes of boxes and spheres colliding through the convex routines: a fast sphere that
// does not tunnel through a thin slab, a short stack and a small pyramid that come to rest and
// sleep from a warm or a cold start, a tall pyramid that stands warm-started, and scenes that
// repeat bit for bit for a fixed worker count.
#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

const float MARGIN = 0.02f;

// A static box whose collision shape (core plus margin) has the given half extents, of the
// scene's stiff material.
void staticBox(StepScene& scene, const QeVector4& half, float x, float y, float z)
{
    QePhysicsBoxDesc shape;
    shape.halfExtents = QeVector4{half.x - MARGIN, half.y - MARGIN, half.z - MARGIN, 0.0f};
    shape.geom.margin = MARGIN;
    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = scene.world->createBox(shape);
    desc.geometries[0]->geometry->material = &scene.material;
    desc.geometryCount = 1;
    desc.worldMatrix = qetest::translation(x, y, z);
    ASSERT_NE(scene.world->createFixedObject(desc), nullptr);
}

// A 1 m box of 1 kg (its core 0.96 m, the margin making up the rest).
QePhysicsBody* cube(StepScene& scene, float x, float y, float z)
{
    QePhysicsBoxDesc shape;
    shape.halfExtents = QeVector4{0.5f - MARGIN, 0.5f - MARGIN, 0.5f - MARGIN, 0.0f};
    shape.geom.margin = MARGIN;
    shape.geom.massIsDensity = 0;
    shape.geom.massOrDensity = 1.0f;
    QePhysicsBodyDesc desc;
    desc.geometries[0] = scene.world->createBox(shape);
    desc.geometryCount = 1;
    desc.worldMatrix = qetest::translation(x, y, z);
    QePhysicsBody* body = scene.world->createRigidBody(desc);
    scene.useMaterial(body);
    return body;
}

// A stack of `count` boxes standing on the floor box, resting on each other from the start.
std::vector<QePhysicsBody*> stack(StepScene& scene, int count)
{
    staticBox(scene, QeVector4{5.0f, 0.5f, 5.0f, 0}, 0, -0.5f, 0);
    std::vector<QePhysicsBody*> boxes;
    for (int i = 0; i < count; ++i)
        boxes.push_back(cube(scene, 0.0f, 0.5f + float(i), 0.0f));
    return boxes;
}

// A wall-like pyramid: `layers` rows of boxes side by side, each row one box shorter.
std::vector<QePhysicsBody*> pyramid(StepScene& scene, int layers)
{
    staticBox(scene, QeVector4{50.0f, 0.5f, 50.0f, 0}, 0, -0.5f, 0);
    std::vector<QePhysicsBody*> boxes;
    for (int layer = 0; layer < layers; ++layer) {
        int count = layers - layer;
        for (int i = 0; i < count; ++i)
            boxes.push_back(cube(scene, float(i) - 0.5f * float(count - 1), 0.5f + float(layer), 0.0f));
    }
    return boxes;
}

// The scene's bodies after `steps` steps on `threads` workers, every position as bits.
std::vector<uint32_t> runScene(uint32_t threads, int steps,
                               std::vector<QePhysicsBody*> (*build)(StepScene&, int), int size)
{
    std::vector<uint32_t> bits;
    StepScene scene(threads);
    std::vector<QePhysicsBody*> bodies = build(scene, size);
    for (int s = 0; s < steps; ++s)
        scene.step();
    for (QePhysicsBody* b : bodies) {
        QeVector4 p = StepScene::position(b);
        for (const float* f : {&p.x, &p.y, &p.z}) {
            uint32_t word;
            std::memcpy(&word, f, sizeof(word));
            bits.push_back(word);
        }
    }
    return bits;
}

float horizontalDrift(const QeVector4& from, const QeVector4& to)
{
    return std::hypot(to.x - from.x, to.z - from.z);
}

} // namespace

TEST(QePhysicsConvexScenes, AFastSphereDoesNotPassThroughAThinSlab)
{
    StepScene scene;
    staticBox(scene, QeVector4{2.0f, 2.0f, 0.025f, 0}, 0, 0, 0);
    QePhysicsSphereDesc shape;
    shape.radius = 0.2f - MARGIN;
    shape.geom.margin = MARGIN;
    QePhysicsBodyDesc desc;
    desc.geometries[0] = scene.world->createSphere(shape);
    desc.geometryCount = 1;
    desc.worldMatrix = qetest::translation(0, 0, -3.0f);
    desc.linearVelocity = QeVector4{0, 0, 100.0f, 0};
    desc.gravityFactor = 0.0f;
    QePhysicsBody* ball = scene.world->createRigidBody(desc);
    scene.useMaterial(ball);
    for (int s = 0; s < 10; ++s) {
        scene.step();
        EXPECT_LT(StepScene::position(ball).z, 0.0f) << "step " << s;
    }
}

TEST(QePhysicsConvexScenes, ScenesRepeatForAFixedWorkerCount)
{
    struct Case {
        const char* what;
        std::vector<QePhysicsBody*> (*build)(StepScene&, int);
        int size;
    };
    const Case cases[] = {{"stack of ten", stack, 10}, {"pyramid of six rows", pyramid, 6}};
    for (const Case& c : cases)
        for (uint32_t threads : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " workers");
            EXPECT_TRUE(runScene(threads, 60, c.build, c.size) == runScene(threads, 60, c.build, c.size));
        }
}

void coldStart(QePhysicsWorldDesc& desc)
{
    desc.solver.warmStart = false;
}

// Both starts of the solve: warm (the default) and cold, every solve from zero forces.
struct Start {
    const char* what;
    void (*adjust)(QePhysicsWorldDesc&);
};
const Start starts[] = {{"warm start", nullptr}, {"cold start", coldStart}};

// A 20-layer pyramid is one island of 210 boxes and a few thousand contacts.
void tallIsland(QePhysicsWorldDesc& desc)
{
    desc.solver.maxConstraintsInIsland = 4000;
    desc.solver.maxSolverRows = 6 * 4000;
}

void tallIslandColdStart(QePhysicsWorldDesc& desc)
{
    tallIsland(desc);
    coldStart(desc);
}

// 15 iterations settle a short stack and a small pyramid even from a cold start.
TEST(QePhysicsConvexScenes, AShortStackRestsAndSleeps)
{
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        StepScene scene(0, start.adjust);
        std::vector<QePhysicsBody*> boxes = stack(scene, 4);
        QeVector4 from = StepScene::position(boxes.back());
        int asleepAt = -1;
        for (int s = 0; s < 180 && asleepAt < 0; ++s) {
            scene.step();
            if (boxes.back()->record()->isInactive())
                asleepAt = s;
        }
        EXPECT_GE(asleepAt, 0) << "asleep within 3 s";
        for (QePhysicsBody* b : boxes)
            EXPECT_TRUE(b->record()->isInactive());
        QeVector4 end = StepScene::position(boxes.back());
        EXPECT_LT(horizontalDrift(from, end), 0.01f);
        EXPECT_NEAR(end.y, from.y, 0.01f);
    }
}

TEST(QePhysicsConvexScenes, ASmallPyramidStandsThirtySeconds)
{
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        StepScene scene(0, start.adjust);
        std::vector<QePhysicsBody*> boxes = pyramid(scene, 5);
        std::vector<QeVector4> from;
        for (QePhysicsBody* b : boxes)
            from.push_back(StepScene::position(b));
        for (int s = 0; s < 30 * 60; ++s)
            scene.step();
        for (size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i);
            QeVector4 end = StepScene::position(boxes[i]);
            EXPECT_LT(horizontalDrift(from[i], end), 0.01f);
            EXPECT_NEAR(end.y, from[i].y, 0.01f);
        }
    }
}

// From a cold start the iterations reach only a few boxes down, so a tall pyramid sags and
// falls apart (its top box ends near 3.5 m); each warm-started solve goes on from the last
// step's forces and holds every box in its layer. The upper layers still creep sideways (up to
// about 0.8 m in 10 s) and the lower ones rise a few centimetres on their side contacts.
TEST(QePhysicsConvexScenes, ATwentyLayerPyramidStandsTenSecondsWarmStarted)
{
    StepScene scene(0, tallIsland);
    std::vector<QePhysicsBody*> boxes = pyramid(scene, 20);
    std::vector<QeVector4> from;
    for (QePhysicsBody* b : boxes)
        from.push_back(StepScene::position(b));
    for (int s = 0; s < 10 * 60; ++s)
        scene.step();
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        QeVector4 end = StepScene::position(boxes[i]);
        EXPECT_LT(horizontalDrift(from[i], end), 1.0f);
        EXPECT_NEAR(end.y, from[i].y, 0.25f);
    }
    EXPECT_GT(StepScene::position(boxes.back()).y, 19.0f);
}

// The cold start still runs the same scene through: every body stays finite and above the floor.
TEST(QePhysicsConvexScenes, ATwentyLayerPyramidRunsColdStarted)
{
    StepScene scene(0, tallIslandColdStart);
    std::vector<QePhysicsBody*> boxes = pyramid(scene, 20);
    for (int s = 0; s < 10 * 60; ++s)
        scene.step();
    for (QePhysicsBody* b : boxes) {
        QeVector4 end = StepScene::position(b);
        EXPECT_TRUE(std::isfinite(end.x) && std::isfinite(end.y) && std::isfinite(end.z));
        EXPECT_GT(end.y, 0.4f);
    }
}

TEST(QePhysicsConvexScenes, ANaNBodyNeverHoldsTheStep)
{
    StepScene scene(3);
    QePhysicsBody* good = cube(scene, 0.0f, 0.5f, 0.0f);
    QePhysicsBody* bad = cube(scene, 0.3f, 0.9f, 0.0f);
    staticBox(scene, QeVector4{5.0f, 0.5f, 5.0f, 0}, 0, -0.5f, 0);
    scene.step(); // the pairs exist
    QeMatrix4 m = qetest::translation(std::numeric_limits<float>::quiet_NaN(), 0.9f, 0.0f);
    bad->setWorldMatrix(m, true);
    for (int s = 0; s < 5; ++s)
        scene.step();
    const QePhysicsRigidBody* r = good->record();
    EXPECT_TRUE(std::isfinite(r->linearVelocity.y)) << "no contact with the NaN body reached the good one";
}

// Ground unplugged with its bundle goes on another thread than the step: each destruction waits
// for the phase running and the jobs it left, and the step goes on without the slab.
TEST(QePhysicsConvexScenes, GroundDestroyedOnAnotherThreadLeavesTheStepWhole)
{
    StepScene scene(2);
    std::vector<QePhysicsFixedObject*> slabs;
    std::vector<QePhysicsBody*> boxes;
    for (int i = 0; i < 24; ++i) {
        const float x = float(i % 6) * 2.0f - 5.0f;
        const float z = float(i / 6) * 2.0f - 3.0f;
        QePhysicsBoxDesc shape;
        shape.halfExtents = QeVector4{1.0f - MARGIN, 0.5f - MARGIN, 1.0f - MARGIN, 0.0f};
        shape.geom.margin = MARGIN;
        QePhysicsFixedObjectDesc desc;
        desc.geometries[0] = scene.world->createBox(shape);
        desc.geometryCount = 1;
        desc.worldMatrix = qetest::translation(x, -0.5f, z);
        slabs.push_back(scene.world->createFixedObject(desc));
        ASSERT_NE(slabs.back(), nullptr);
        boxes.push_back(cube(scene, x, 0.5f, z));
    }
    // However late a slab goes, its box is awake to fall.
    for (QePhysicsBody* box : boxes)
        box->record()->sleepTime = std::numeric_limits<float>::max();
    std::atomic<int> steps{0};
    std::atomic<bool> destroyed{false};
    std::thread unplug([&] {
        // One slab every two steps, in whatever phase the step is in.
        for (size_t i = 0; i < slabs.size(); ++i) {
            while (steps.load() < int(i) * 2)
                std::this_thread::yield();
            scene.world->destroyObject(slabs[i]);
        }
        destroyed = true;
    });
    int after = 0;
    for (int s = 1; after < 60; ++s) {
        scene.step();
        steps = s;
        if (destroyed)
            ++after;
    }
    unplug.join();
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_LT(StepScene::position(boxes[i]).y, -1.0f) << "box " << i << " fell when its slab went";
}
