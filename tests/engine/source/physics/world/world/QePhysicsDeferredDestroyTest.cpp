// Objects destroyed or moved while a step runs: the update thread destroys geometries between the
// step's stages (after the sweep pass of stage 2 was queued and before stage 3 applies it),
// with the passes on worker threads. The objects go at the end of the step, after its reports;
// a world destroyed mid-step destroys them too. A body moved between stages is moved once the
// stage's jobs are done with it. Run under AddressSanitizer and ThreadSanitizer.
#include "physics/world/world/QePhysicsWorld.h"

#include "engine/source/physics/world/solver/QePhysicsStepScene.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qevo;
using qetest::StepScene;

namespace {

// A fixed box of half size 0.5 at (x, 0, z), in the broad phase.
QePhysicsGeom* fixedBox(StepScene& scene, float x, float z)
{
    QePhysicsBoxDesc shape;
    shape.halfExtents = QeVector4{0.5f, 0.5f, 0.5f, 0.0f};
    QePhysicsFixedObjectDesc desc;
    desc.geometries[0] = scene.world->createBox(shape);
    desc.geometryCount = 1;
    desc.worldMatrix = qetest::translation(x, 0.0f, z);
    EXPECT_NE(scene.world->createFixedObject(desc), nullptr);
    return desc.geometries[0];
}

// A box fast enough for the sweep pass, aimed at the fixed box 2 m ahead of it.
QePhysicsBody* fastBox(StepScene& scene, float x, float z)
{
    return scene.sweepingBox(x, z);
}

} // namespace

TEST(QePhysicsDeferredDestroy, GeometriesDestroyedBetweenStagesGoAtTheStepsEnd)
{
    struct Case {
        const char* what;
        uint32_t threads;
        int32_t destroyAfterStage; // 2: the sweep pass is queued and running
    };
    const Case cases[] = {
        {"inline, after the sweep stage", 0, 2},
        {"two workers, after the sweep stage", 2, 2},
        {"two workers, after the contact stage", 2, 3},
        {"four workers, after the solve stage", 4, 5},
    };
    for (const Case& c : cases) {
        StepScene scene(c.threads);
        std::vector<QePhysicsGeom*> targets;
        std::vector<QePhysicsBody*> movers;
        for (int i = 0; i < 24; ++i) {
            targets.push_back(fixedBox(scene, 2.0f, 4.0f * float(i)));
            movers.push_back(fastBox(scene, 0.0f, 4.0f * float(i)));
        }
        // Steps run stage by stage; between them the update thread destroys a target or a mover's
        // whole body as other modules would.
        for (int step = 0; step < 12; ++step) {
            scene.world->prepareStep();
            scene.world->beginStep(1.0f / 60.0f);
            for (int32_t stage = 2; stage <= 6; ++stage) {
                scene.world->advanceStep();
                if (stage != c.destroyAfterStage)
                    continue;
                const size_t t = size_t(step) * 2;
                scene.world->destroyObject(targets[t]);
                scene.world->destroyObject(targets[t + 1]);
                // A mover whose sweep hit is queued for the next stage, as well.
                scene.world->destroyObject(movers[t + 1]);
                EXPECT_EQ(scene.world->getDeferredCount(), 3u) << c.what << ": held until the step ends";
            }
            scene.world->finishStep();
            scene.world->postStep();
            EXPECT_EQ(scene.world->getDeferredCount(), 0u) << c.what;
        }
        // Between steps a destroy takes effect at once.
        scene.world->destroyObject(movers[0]);
        EXPECT_EQ(scene.world->getDeferredCount(), 0u) << c.what;
    }
}

TEST(QePhysicsDeferredDestroy, AWorldEndedMidStepDestroysWhatWaits)
{
    StepScene scene(2);
    QePhysicsGeom* target = fixedBox(scene, 2.0f, 0.0f);
    fastBox(scene, 0.0f, 0.0f);
    scene.world->prepareStep();
    scene.world->beginStep(1.0f / 60.0f);
    scene.world->advanceStep();
    scene.world->destroyObject(target);
    EXPECT_EQ(scene.world->getDeferredCount(), 1u);
    scene.world.reset(); // the scene's pool must come back whole
}

// An object destroyed mid-step is gone for its owner at once: the step's reports, made before the
// object really goes, no longer call its contact callback (its owner may be freed already).
TEST(QePhysicsDeferredDestroy, AnObjectWaitingToGoReportsNoContacts)
{
    struct Counter {
        static void onContact(const QePhysicsContactReport*, float, int, void* data) { ++*static_cast<int*>(data); }
    };
    for (const bool wholeBody : {true, false}) {
        StepScene scene(2);
        fixedBox(scene, 0.0f, 0.0f);
        QePhysicsBody* resting = scene.box(0.0f, 0.95f, 0.0f);
        QePhysicsGeom* geometry = resting->firstGeometry();
        int reports = 0;
        geometry->setContactCallback(&Counter::onContact, &reports);
        scene.step();
        ASSERT_GT(reports, 0) << "the box rests on the fixed box";

        reports = 0;
        scene.world->prepareStep();
        scene.world->beginStep(1.0f / 60.0f);
        for (int32_t stage = 2; stage <= 6; ++stage) {
            scene.world->advanceStep();
            if (stage == 3)
                scene.world->destroyObject(wholeBody ? static_cast<QePhysicsObject*>(resting) : geometry);
        }
        scene.world->finishStep();
        scene.world->postStep();
        EXPECT_EQ(reports, 0) << (wholeBody ? "body" : "geometry");
        EXPECT_EQ(scene.world->getDeferredCount(), 0u);
    }
}

// Game code sets a body's place, speed or collision group between the stages while the solve jobs
// still run on the workers (a race's end despawning what is attached to a kart, a teleport ending
// and giving the wheels their group back). The jobs slow every box by its friction and move its
// geometry; a write must not be lost to them or feed them half a state.
TEST(QePhysicsDeferredDestroy, ABodyWrittenWhileTheSolveJobsRunKeepsWhatWasWritten)
{
    const float kFriction = 6.0f; // m/s^2: each solve takes 0.1 m/s off a moving box
    for (const uint32_t threads : {2u, 4u}) {
        StepScene scene(threads);
        std::vector<QePhysicsBody*> boxes;
        for (int i = 0; i < 200; ++i) {
            QePhysicsBodyDesc desc;
            desc.gravityFactor = 0.0f;
            desc.linearFriction = kFriction;
            boxes.push_back(scene.box(3.0f * float(i % 20), 10.0f, 3.0f * float(i / 20), desc));
            boxes.back()->setLinearVelocity(QeVector4{0.0f, 0.0f, 1.0f, 0.0f});
        }
        for (int step = 0; step < 8; ++step) {
            const float written = 2.0f + float(step);
            scene.world->prepareStep();
            scene.world->beginStep(1.0f / 60.0f);
            for (int32_t stage = 2; stage <= 6; ++stage) {
                scene.world->advanceStep();
                if (stage != 6)
                    continue; // the islands' solve jobs are running now
                for (QePhysicsBody* box : boxes) {
                    QeMatrix4 m;
                    box->getWorldMatrix(&m);
                    box->setWorldMatrix(m, true);
                    box->setLinearVelocity(QeVector4{written, 0.0f, 0.0f, 0.0f});
                    // A geometry changing its group leaves and joins the broad phase.
                    box->firstGeometry()->setCollisionGroup(uint8_t(1 + step % 2));
                }
            }
            scene.world->finishStep();
            scene.world->postStep();
            int lost = 0;
            for (QePhysicsBody* box : boxes)
                lost += StepScene::velocity(box).x != written || StepScene::velocity(box).z != 0.0f;
            EXPECT_EQ(lost, 0) << threads << " workers, step " << step;
        }
    }
}
