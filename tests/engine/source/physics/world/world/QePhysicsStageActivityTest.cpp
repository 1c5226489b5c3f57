// Bodies switched in or out of the active lists while a step runs (a component deactivated by a
// despawn between the update stages): the jobs a stage left running read the bodies' list words,
// so the move waits for them, then takes effect at once. Threaded: run under TSan too.
#include "physics/world/world/QePhysicsWorld.h"

#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

// A fixed wall of half size 0.5 at (x, 0, z) and a box sweeping towards it at 90 m/s, so the
// step's sweep and contact jobs read the box.
QePhysicsBody* sweepingBoxBeforeWall(StepScene& scene, float z)
{
    QePhysicsBoxDesc shape;
    shape.halfExtents = QeVector4{0.5f, 0.5f, 0.5f, 0.0f};
    QePhysicsFixedObjectDesc wall;
    wall.geometries[0] = scene.world->createBox(shape);
    wall.geometryCount = 1;
    wall.worldMatrix = qetest::translation(2.0f, 0.0f, z);
    EXPECT_NE(scene.world->createFixedObject(wall), nullptr);
    return scene.sweepingBox(0.0f, z);
}

} // namespace

TEST(QePhysicsStageActivity, BodiesSwitchedBetweenStagesMoveOnceTheStagesJobsAreDone)
{
    struct Case {
        const char* what;
        uint32_t threads;
        int32_t switchAfterStage; // 2: the sweep jobs are running
    };
    const Case cases[] = {
        {"inline, after the sweep stage", 0, 2},
        {"two workers, after the sweep stage", 2, 2},
        {"two workers, after the contact stage", 2, 3},
        {"four workers, after the solve stage", 4, 5},
    };
    for (const Case& c : cases) {
        StepScene scene(c.threads);
        std::vector<QePhysicsBody*> boxes;
        for (int i = 0; i < 16; ++i)
            boxes.push_back(sweepingBoxBeforeWall(scene, 4.0f * float(i)));
        for (int step = 0; step < 4; ++step) {
            QePhysicsBody* leaving = boxes[size_t(step) * 2];
            QePhysicsBody* destroyed = boxes[size_t(step) * 2 + 1];
            scene.world->prepareStep();
            scene.world->beginStep(1.0f / 60.0f);
            for (int32_t stage = 2; stage <= 6; ++stage) {
                scene.world->advanceStep();
                if (stage != c.switchAfterStage)
                    continue;
                leaving->setActive(false);
                EXPECT_FALSE(leaving->isActive()) << c.what;
                // Deactivated and destroyed in one step, as a despawned object is.
                destroyed->setActive(false);
                scene.world->destroyObject(destroyed);
                EXPECT_EQ(scene.world->getDeferredCount(), 1u) << c.what;
            }
            scene.world->finishStep();
            scene.world->postStep();
            EXPECT_EQ(scene.world->getDeferredCount(), 0u) << c.what;
        }
        // Between steps, both ways.
        boxes[0]->setActive(true);
        EXPECT_TRUE(boxes[0]->isActive()) << c.what;
        boxes[0]->setActive(false);
        EXPECT_FALSE(boxes[0]->isActive()) << c.what;
    }
}

TEST(QePhysicsStageActivity, ABodyWokenBetweenStagesIsActiveAtOnce)
{
    StepScene scene(2);
    QePhysicsBody* box = sweepingBoxBeforeWall(scene, 0.0f);
    box->setActive(false);
    ASSERT_FALSE(box->isActive());
    scene.world->prepareStep();
    scene.world->beginStep(1.0f / 60.0f);
    scene.world->advanceStep();
    box->setActive(true);
    EXPECT_TRUE(box->isActive());
    scene.world->finishStep();
    EXPECT_TRUE(box->isActive());
}
