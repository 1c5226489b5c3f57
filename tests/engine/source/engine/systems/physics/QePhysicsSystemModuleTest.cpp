// The physics module and its stages over test doubles: dependencies and start failures, the
// world's settings, the step-callback lists, the update-once queue, the stage order and the
// "pdr" command.
#include "engine/systems/physics/QePhysicsSystemModule.h"

#include "QePhysicsModuleTestSupport.h"
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "engine/systems/physics/QePhysicsDebugRenderer.h"
#include "engine/systems/physics/QePhysicsUpdateStage.h"
#include "physics/world/world/QePhysicsDynamicsWorld.h"
#include "physics/world/world/QePhysicsWorld.h"
#include "physics/world/world/QePhysicsWorldDesc.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace qevo;
using physmodtest::frameOf;
using physmodtest::PhysicsModuleTest;

namespace {

// Filled by the callbacks and by the stage loop alike, which is what puts both into one sequence
// that can be compared. It is global, so a test has to clear it first.
std::vector<std::string> g_calls;

// The user data must be a non-null C string, since a std::string is built from it. The time is cut
// to whole milliseconds: a frame of 0.02 s with the label "pre" is logged as "pre 20".
void record(void* userData, float frameTime)
{
    g_calls.push_back(std::string(static_cast<const char*>(userData)) + " " + std::to_string(int(frameTime * 1000.0f)));
}

// Keeps both a count and the last time, so a test can tell an object updated twice from one
// updated once with the wrong frame time.
class CountingObject : public QePhysicsUpdateObject {
public:
    void physicsUpdate(float frameTime) override
    {
        ++calls;
        lastFrameTime = frameTime;
    }
    int calls = 0;
    float lastFrameTime = 0.0f;
};

// The seven stages resolved and initialised against the module.
struct Stages {
    QePhysicsUpdateStage1 s1;
    QePhysicsUpdateStage2 s2;
    QePhysicsUpdateStage3 s3;
    QePhysicsUpdateStage4 s4;
    QePhysicsUpdateStage5 s5;
    QePhysicsUpdateStage6 s6;
    QePhysicsUpdateStage7 s7;
    // The pointers refer to this object's own members, so a copy of the struct would still point
    // at the stages of the original. The array order is the order in which the tests run the
    // stages.
    QePhysicsUpdateStage* all[7] = {&s1, &s2, &s3, &s4, &s5, &s6, &s7};
};

// Guards the list while the trace hook appends to it. The test clears the list before installing
// the hook and reads it after putting the old one back, so it doesn't lock there.
std::mutex g_consoleMutex;
std::vector<std::string> g_console;

void hearConsole(const char* channel, const char* message)
{
    // The hook hears other trace channels too; dropping them keeps the number of messages exact
    // for the test that counts them.
    if (std::string(channel) != "CONSOLE")
        return;
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    g_console.push_back(message);
}

} // namespace

TEST(PhysicsSystemModule, EachDependencyMustExistWithItsType)
{
    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system(&pool);
    QeApplicationServices application;
    QeGameObjectBuilderModule builder;
    QeWorldObjectControlModule control;
    QeScriptSystemModule scripts;
    // A plain module registered under the right name, to show that the name alone is not enough
    // and the type is checked as well.
    QeModule other;
    const std::pair<const char*, QeModule*> needed[] = {
        {"Application", &application}, {"GameObjectBuilder", &builder}, {"WorldObjectControl", &control}, {"ScriptSystem", &scripts}};
    QePhysicsSystemModule module;
    // Each pass tries one name missing, then with the wrong type, and then puts the right module
    // in. Later names are still missing, so the call can first succeed after the fourth pass. It
    // also shows that a refused attempt doesn't prevent a later one.
    for (const auto& n : needed) {
        EXPECT_EQ(module.resolveDependencies(system), QE_EINVAL) << "without " << n.first;
        system.modules[n.first] = &other; // of another type
        EXPECT_EQ(module.resolveDependencies(system), QE_EINVAL) << "wrong type of " << n.first;
        system.modules[n.first] = n.second;
    }
    EXPECT_EQ(module.resolveDependencies(system), QE_OK);
    // No memory contexts: no "IXO_PHYSICS" pool.
    EXPECT_EQ(module.initialise(), QE_EFAULT);

    QePhysicsUpdateStage3 stage;
    // Called before its dependencies are resolved, the stage has no module to work on.
    EXPECT_EQ(stage.initialise(), QE_EFAULT);
    system.modules["PhysicsSystem"] = &other;
    EXPECT_EQ(stage.resolveDependencies(system), QE_EINVAL);
    system.modules["PhysicsSystem"] = &module;
    EXPECT_EQ(stage.resolveDependencies(system), QE_OK);
    EXPECT_EQ(stage.initialise(), QE_EFAULT); // the module has no world
    // A stage whose start failed answers an update with an error instead of stepping a world that
    // isn't there.
    EXPECT_EQ(stage.update(frameOf(0.0)), QE_EDOOFUS);
}

TEST_F(PhysicsModuleTest, WithoutSettingsTheWorldGetsTheModuleValues)
{
    QePhysicsWorldDesc desc;
    // The description can be read before the module is initialised, so the values can be checked
    // without building a world.
    module.readWorldDesc(desc);
    EXPECT_EQ(desc.gravity.x, 0.0f);
    EXPECT_EQ(desc.gravity.y, -9.81f);
    EXPECT_EQ(desc.gravity.z, 0.0f);
    EXPECT_EQ(desc.gravity.w, 0.0f);
    struct IntCase {
        const char* name;
        int32_t value;
        int32_t expect;
    };
    // Name, actual and expected value sit side by side, so a failing row is reported by its name
    // and the remaining rows are still checked.
    const IntCase ints[] = {
        {"maxFixedObjects", desc.maxFixedObjects, 1000},
        {"maxRigidBodies", desc.maxRigidBodies, 1000},
        {"maxLargeGeoms", desc.maxLargeGeoms, 2000},
        {"maxSmallGeoms", desc.maxSmallGeoms, 1000},
        {"maxConstraints", desc.maxConstraints, 1000},
        {"maxBroadPhaseCollisions", desc.collision.maxBroadPhaseCollisions, 10000},
        {"maxContacts", desc.collision.maxContacts, 10000},
        {"numTriangleCollisionCaches", desc.collision.numTriangleCollisionCaches, 100},
        {"maxBodiesInIsland", desc.solver.maxBodiesInIsland, 256},
        {"maxConstraintsInIsland", desc.solver.maxConstraintsInIsland, 1000},
        {"maxSolverRows", desc.solver.maxSolverRows, 6000},
        {"solverIterations", desc.solver.solverIterations, 15},
        {"positionIterations", desc.solver.positionIterations, 5},
        {"maxUserContacts", desc.collision.maxUserContacts, 1000},
        {"maxContactsPerPair", desc.collision.maxContactsPerPair, 40},
        {"querySlotsPerWorker", desc.collision.querySlotsPerWorker, 200},
        {"trianglesPerCache", desc.collision.trianglesPerCache, 500},
        {"cachesPerWorker", desc.collision.cachesPerWorker, 10},
        {"reservedSlotCount", desc.reservedSlotCount, 0},
        {"maxSubSteps", desc.maxSubSteps, 4},
        {"maxIslands", desc.maxIslands, 1000},
        {"reservedCapacity", desc.reservedCapacity, 10000},
        {"maxSweepRecords (kept)", desc.collision.maxSweepRecords, 1000},
        {"smallGeomPageSize (kept)", desc.smallGeomPageSize, 100000},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(c.value, c.expect) << c.name;
    struct FloatCase {
        const char* name;
        float value;
        float expect;
    };
    const FloatCase floats[] = {
        {"globalCfm", desc.solver.globalCfm, 1e-5f},
        {"globalErp", desc.solver.globalErp, 0.2f},
        {"contactSurfaceLayer", desc.solver.contactSurfaceLayer, 0.001f},
        {"sorFactor", desc.solver.sorFactor, 1.3f},
        {"positionCfm", desc.solver.positionCfm, 0.0f},
        {"positionErp", desc.solver.positionErp, 1.0f},
        {"positionContactSlop", desc.solver.positionContactSlop, 0.05f},
        {"positionJointSlop (kept)", desc.solver.positionJointSlop, 0.02f},
        {"positionSorFactor", desc.solver.positionSorFactor, 1.0f},
        {"maxStepRate", desc.maxStepRate, 500.0f},
        {"minStepRate", desc.minStepRate, 28.0f},
    };
    for (const FloatCase& c : floats)
        EXPECT_EQ(c.value, c.expect) << c.name;
    // Both allocators are the pool given to the module, which lets the allocation test account for
    // the world's memory through that one pool.
    EXPECT_EQ(desc.arrayAllocator, &pool);
    EXPECT_EQ(desc.objectAllocator, &pool);
    EXPECT_EQ(desc.solver.softBodyWorkerSet, nullptr);

    ASSERT_EQ(module.initialise(), QE_OK);
    ASSERT_NE(module.getWorld(), nullptr);
    QeVector4 gravity;
    module.getWorld()->getGravity(&gravity);
    EXPECT_EQ(gravity.y, -9.81f);
    // The island limit has to arrive in the running core, not just in the description read above.
    EXPECT_EQ(module.getWorld()->getCore()->solverDesc.maxBodiesInIsland, 256);
    EXPECT_FALSE(module.getWorld()->testGroupPair(0, 0)); // group 0 no longer meets itself
    EXPECT_TRUE(module.getWorld()->testGroupPair(0, 1));
    const QePhysicsDebugRenderer* renderer = module.getDebugRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->getWorld(), module.getWorld());
    EXPECT_EQ(renderer->getDrawDistance(), 50.0f);
    EXPECT_EQ(renderer->getQuadTreeDrawDistance(), 30.0f);
    EXPECT_EQ(renderer->getGroupMask(), 1u);
    // A second start without a shutdown is refused, so the existing world is not built over.
    EXPECT_EQ(module.initialise(), QE_EALREADY);
}

TEST_F(PhysicsModuleTest, SettingsOverrideTheDefaults)
{
    struct Case {
        const char* text;
        uint32_t mask;
    };
    // The mask accepts hexadecimal, and a K multiplies by 1024: "4K" is 4 * 1024 = 4096. A word
    // that is not a number falls back to the default mask of 1.
    const Case masks[] = {{"0x10", 16}, {"4K", 4096}, {"7", 7}, {"many", 1}};
    // Settings take effect at the start of the module, so each case needs a full start and
    // shutdown. The dependencies are not resolved again in between: they survive the shutdown.
    for (const Case& c : masks) {
        ASSERT_EQ(config.set("PhysicsDebugRenderer.groupMask", c.text), QE_OK);
        ASSERT_EQ(config.set("PhysicsDebugRenderer.drawDistance", "12.5"), QE_OK);
        ASSERT_EQ(module.initialise(), QE_OK) << c.text;
        EXPECT_EQ(module.getDebugRenderer()->getGroupMask(), c.mask) << c.text;
        EXPECT_EQ(module.getDebugRenderer()->getDrawDistance(), 12.5f) << c.text;
        ASSERT_EQ(module.shutdown(), QE_OK);
        EXPECT_EQ(module.getWorld(), nullptr);
    }
    // The setting is one signed number that becomes the y component as it stands, so a downward
    // pull has to be written with its minus.
    ASSERT_EQ(config.set("PhysicsWorld.gravity", "-20"), QE_OK);
    ASSERT_EQ(config.set("PhysicsWorld.maxRigidBodies", "64"), QE_OK);
    ASSERT_EQ(config.set("PhysicsWorld.maxConstraintsInIsland", "50"), QE_OK);
    ASSERT_EQ(config.set("PhysicsWorld.maxContacts", "oops"), QE_OK); // unreadable: the default
    QePhysicsWorldDesc desc;
    module.readWorldDesc(desc);
    EXPECT_EQ(desc.gravity.y, -20.0f);
    EXPECT_EQ(desc.maxRigidBodies, 64);
    EXPECT_EQ(desc.solver.maxConstraintsInIsland, 50);
    // The row limit follows from the constraint limit, six rows for each constraint: 50 * 6 = 300
    // here, and 1000 * 6 = 6000 with the defaults.
    EXPECT_EQ(desc.solver.maxSolverRows, 300);
    EXPECT_EQ(desc.collision.maxContacts, 10000);

}

// Every allocation the start makes may fail: the start then reports 12 and a shutdown gives
// every block back.
TEST_F(PhysicsModuleTest, AFailedAllocationFailsTheStartWith12AndLeaksNothing)
{
    // The fixture may already hold blocks, so later counts are compared with this number and not
    // with zero. The undisturbed start and shutdown that follow prove that a normal run returns to
    // it before refusals are tried.
    const int before = pool.getLiveCount();
    ASSERT_EQ(module.initialise(), QE_OK);
    ASSERT_EQ(module.shutdown(), QE_OK);
    ASSERT_EQ(pool.getLiveCount(), before);
    bool succeeded = false;
    // The pool grants n allocations and refuses the next, so each round moves the failure one
    // allocation further into the start. The loop ends with the first start that meets no refusal.
    // The limit of 400 keeps it finite, and the check after the loop fails if no start succeeded
    // by then.
    for (int n = 0; n < 400 && !succeeded; ++n) {
        pool.failAfter(n);
        const QEerrno err = module.initialise();
        // Lifted before the shutdown, so the refusal applies to the start alone.
        pool.failAfter(-1);
        succeeded = err == QE_OK;
        if (!succeeded) {
            EXPECT_EQ(err, QE_ENOMEM) << "after " << n << " allocations";
        }
        // A start that failed halfway still needs a shutdown, which has to cope with whichever
        // parts were built. Without it the next round would begin with leftovers.
        EXPECT_EQ(module.shutdown(), QE_OK);
        EXPECT_EQ(pool.getLiveCount(), before) << "after " << n << " allocations";
    }
    EXPECT_TRUE(succeeded);
}

TEST_F(PhysicsModuleTest, ABuilderWithoutDefinitionsFailsTheStartWith14)
{
    // The module was resolved against this builder in the set-up, so the pointer is fine and it is
    // the start that notices the missing definitions.
    builder.shutdown();
    EXPECT_EQ(module.initialise(), QE_EFAULT);
    EXPECT_NE(module.getWorld(), nullptr); // what was built stays until shutdown
}

TEST_F(PhysicsModuleTest, TheDocumentFactoriesAreRegisteredUntilShutdown)
{
    ASSERT_EQ(module.initialise(), QE_OK);
    // The first letter is in the lowest byte: 0x53 is S, then come 0x55, 0x52 and 0x46, so the
    // hexadecimal number reads backwards.
    EXPECT_EQ(QePhysicsSystemModule::assetFactoryTypes[0], 0x46525553u); // "SURF" in reading order
    EXPECT_EQ(assets.findFactory(qeFourCC("SURF")), module.getAssetFactory(QePhysicsSystemModule::FACTORY_SURFACE_MATERIALS));
    EXPECT_EQ(assets.findFactory(qeFourCC("PPRP")), module.getAssetFactory(QePhysicsSystemModule::FACTORY_PROPERTY_TEMPLATES));
    // The two comparisons above would also pass if both sides were null, so the factories are
    // checked to exist as well.
    EXPECT_NE(assets.findFactory(qeFourCC("SURF")), nullptr);
    EXPECT_NE(assets.findFactory(qeFourCC("PPRP")), nullptr);
    ASSERT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(assets.findFactory(qeFourCC("SURF")), nullptr);
    EXPECT_EQ(assets.findFactory(qeFourCC("PPRP")), nullptr);
}

TEST_F(PhysicsModuleTest, ATypeTakenByAnotherFactoryFailsTheStartWithItsCode)
{
    QeDataBufferAssetFactory other(&pool);
    // The second of the module's two types is taken, so its first registration goes through before
    // the start fails.
    ASSERT_EQ(assets.registerFactory(&other, qeFourCC("PPRP")), QE_OK);
    EXPECT_EQ(module.initialise(), QE_EALREADY);
    // The one registered before the failure stays until shutdown.
    EXPECT_NE(assets.findFactory(qeFourCC("SURF")), nullptr);
    EXPECT_EQ(module.shutdown(), QE_OK);
    EXPECT_EQ(assets.findFactory(qeFourCC("SURF")), nullptr);
    // The shutdown may only remove the module's own factories; the one that held the type before
    // has to stay.
    EXPECT_EQ(assets.findFactory(qeFourCC("PPRP")), &other);
    // The factory is a local that dies at the end of this test, while the asset system lives on in
    // the fixture and would keep a dangling pointer.
    assets.unregisterFactory(&other);
}

TEST_F(PhysicsModuleTest, WithoutTheConsoleTheStartFailsWith88)
{
    // The module puts a command on the console during its start, so a console that has been shut
    // down makes the start fail.
    QeDebugConsole::shutdown();
    EXPECT_EQ(module.initialise(), QE_EDOOFUS);
}

TEST_F(PhysicsModuleTest, StepCallbacksAreListedOncePerPair)
{
    // The null user data is harmless here because the call is refused, so the callback never gets
    // to build a string from it.
    EXPECT_EQ(module.addPreStepCallback(&record, nullptr), QE_EFAULT); // before initialise
    ASSERT_EQ(module.initialise(), QE_OK);
    // These arrays serve as distinct addresses as well as labels. An entry is identified by
    // function and user data together, so the same function can be listed once for each array.
    char first[] = "first";
    char second[] = "second";
    EXPECT_EQ(module.addPreStepCallback(&record, first), QE_OK);
    EXPECT_EQ(module.addPreStepCallback(&record, first), QE_EDOOFUS);
    EXPECT_EQ(module.getPreStepCallbacks()->size(), 1u);
    EXPECT_EQ(module.addPreStepCallback(&record, second), QE_OK); // same function, other data
    EXPECT_EQ(module.getPreStepCallbacks()->size(), 2u);
    EXPECT_EQ(module.addPostStepCallback(&record, first), QE_OK); // another list
    // The pair is in the pre-step and post-step lists at this point but not in the mid-step one:
    // the three lists are separate.
    EXPECT_EQ(module.removeMidStepCallback(&record, first), QE_ENOENT);
    EXPECT_EQ(module.removePreStepCallback(&record, second), QE_OK);
    // The first removal took the entry out, so repeating it reports that nothing was found. The
    // entry with the other user data is untouched.
    EXPECT_EQ(module.removePreStepCallback(&record, second), QE_ENOENT);
    EXPECT_EQ(module.getPreStepCallbacks()->size(), 1u);
}

TEST_F(PhysicsModuleTest, StagesRunTheStepAndTheCallbacksInOrder)
{
    ASSERT_EQ(module.initialise(), QE_OK);
    system.modules["PhysicsSystem"] = &module;
    Stages stages;
    // The module has to be initialised before this loop, since a stage refuses to start while the
    // module has no world.
    for (QePhysicsUpdateStage* stage : stages.all) {
        ASSERT_EQ(stage->resolveDependencies(system), QE_OK);
        ASSERT_EQ(stage->initialise(), QE_OK);
    }
    char pre[] = "pre";
    char mid[] = "mid";
    char post[] = "post";
    ASSERT_EQ(module.addPreStepCallback(&record, pre), QE_OK);
    // The refused duplicate must leave no trace: the expected sequence has a single "pre 20" for
    // each frame.
    ASSERT_EQ(module.addPreStepCallback(&record, pre), QE_EDOOFUS);
    ASSERT_EQ(module.addMidStepCallback(&record, mid), QE_OK);
    ASSERT_EQ(module.addPostStepCallback(&record, post), QE_OK);
    g_calls.clear();
    const QePhysicsDynamicsWorld* core = module.getWorld()->getCore();
    // The counter is compared as a difference, so sub-steps counted earlier would not matter.
    const uint32_t before = core->subStepCount;
    for (int frame = 0; frame < 3; ++frame) {
        for (QePhysicsUpdateStage* stage : stages.all) {
            // The name goes into the log before the stage runs, so a callback's entry follows the
            // stage that called it.
            g_calls.push_back(stage->getTypeInfo()->getClassName());
            EXPECT_EQ(stage->schedulerEntry(frameOf(0.02)), QE_OK);
        }
        EXPECT_EQ(core->getPhase(), QE_PHYSICS_IDLE) << frame;
    }
    // A frame of 0.02 s amounts to 50 steps a second, between the world's limits of 28 and 500, so
    // it isn't split.
    EXPECT_EQ(core->subStepCount - before, 3u * 1u); // 20 ms at most 500 steps/s: one sub-step each
    const std::vector<std::string> frameCalls = {
        "QePhysicsUpdateStage1", "pre 20", "QePhysicsUpdateStage2", "mid 20", "QePhysicsUpdateStage3",
        "QePhysicsUpdateStage4", "QePhysicsUpdateStage5", "QePhysicsUpdateStage6", "QePhysicsUpdateStage7", "post 20"};
    // Ten entries a frame, seven stages and three callbacks, make 30 over three frames. The size
    // is checked first because the loop below runs over the calls that were made and would miss
    // absent ones at the end.
    ASSERT_EQ(g_calls.size(), 3 * frameCalls.size());
    for (size_t i = 0; i < g_calls.size(); ++i)
        EXPECT_EQ(g_calls[i], frameCalls[i % frameCalls.size()]) << i;
}

TEST_F(PhysicsModuleTest, StagesOneAndSevenAloneCompleteEveryStep)
{
    ASSERT_EQ(module.initialise(), QE_OK);
    system.modules["PhysicsSystem"] = &module;
    QePhysicsUpdateStage1 first;
    QePhysicsUpdateStage7 last;
    // The casts give both list elements the same type, which a braced list in a range-based for
    // needs.
    for (QePhysicsUpdateStage* stage : {static_cast<QePhysicsUpdateStage*>(&first), static_cast<QePhysicsUpdateStage*>(&last)}) {
        ASSERT_EQ(stage->resolveDependencies(system), QE_OK);
        ASSERT_EQ(stage->initialise(), QE_OK);
    }
    const QePhysicsDynamicsWorld* core = module.getWorld()->getCore();
    const uint32_t before = core->subStepCount;
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(first.schedulerEntry(frameOf(1.0 / 60.0)), QE_OK);
        // The first stage leaves the step open, so the check for an idle world afterwards really
        // shows the work of the last stage.
        EXPECT_NE(core->getPhase(), QE_PHYSICS_IDLE);
        // Stages two to six are left out, so the last stage has to carry the step through whatever
        // phases remain. A world left between phases would not be ready for the next frame.
        EXPECT_EQ(last.schedulerEntry(frameOf(1.0 / 60.0)), QE_OK);
        EXPECT_EQ(core->getPhase(), QE_PHYSICS_IDLE) << frame;
    }
    // Four frames of a sixtieth of a second, each within the step limits and so taken as a single
    // sub-step.
    EXPECT_EQ(core->subStepCount - before, 4u);
}

TEST_F(PhysicsModuleTest, AnObjectQueuedTwiceIsUpdatedOnce)
{
    CountingObject a;
    CountingObject b;
    module.queueUpdate(&a); // before initialise: no queue, nothing happens
    ASSERT_EQ(module.initialise(), QE_OK);
    module.queueUpdate(&a);
    module.queueUpdate(&b);
    // The first object is already waiting, with another one queued after it, so the duplicate is
    // recognised wherever it stands in the queue.
    module.queueUpdate(&a);
    EXPECT_EQ(module.queuedUpdateCount(), 2u);
    // Running the module empties the queue. That matters here because the objects are locals, gone
    // before the fixture shuts the module down.
    EXPECT_EQ(module.schedulerEntry(frameOf(0.05)), QE_OK);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(a.lastFrameTime, 0.05f);
    EXPECT_EQ(module.queuedUpdateCount(), 0u);
    // An object has to be queued again for each frame in which it wants an update, so this frame
    // leaves the count at 1.
    EXPECT_EQ(module.schedulerEntry(frameOf(0.05)), QE_OK);
    EXPECT_EQ(a.calls, 1);
}

TEST_F(PhysicsModuleTest, PdrTogglesTheDebugRendering)
{
    ASSERT_EQ(module.initialise(), QE_OK);
    g_console.clear();
    // The previous hook is kept and put back before the ASSERT on the messages, since a failing
    // ASSERT leaves the test at once and would otherwise leave this hook installed.
    QeTraceHook previous = qeSetTraceHook(&hearConsole);
    EXPECT_EQ(QeDebugConsole::execute("pdr"), QE_OK);
    EXPECT_TRUE(module.isDebugRendering());
    EXPECT_TRUE(module.getDebugRenderer()->isEnabled());
    // The command only switches the flags; the drawing's view body appears when the module next
    // runs. A frame of zero length is enough for that.
    EXPECT_EQ(module.schedulerEntry(frameOf(0.0)), QE_OK);
    EXPECT_NE(module.getDebugRenderer()->getDrawing().getViewBody(), nullptr);
    EXPECT_EQ(QeDebugConsole::execute("pdr"), QE_OK);
    qeSetTraceHook(previous);
    EXPECT_FALSE(module.isDebugRendering());
    EXPECT_FALSE(module.getDebugRenderer()->isEnabled());
    // Switching off works the same way: the view body is gone once the module has run again.
    EXPECT_EQ(module.schedulerEntry(frameOf(0.0)), QE_OK);
    EXPECT_EQ(module.getDebugRenderer()->getDrawing().getViewBody(), nullptr);
    ASSERT_EQ(g_console.size(), 2u);
    EXPECT_NE(g_console[0].find("Physics debug rendering turned ON"), std::string::npos);
    EXPECT_NE(g_console[1].find("Physics debug rendering turned OFF"), std::string::npos);
    // The command goes with the module.
    ASSERT_EQ(module.shutdown(), QE_OK);
    // The command must not outlive the module it acts on, so the console no longer knows the name
    // after the shutdown.
    EXPECT_EQ(QeDebugConsole::execute("pdr"), QE_ENOENT);
}
