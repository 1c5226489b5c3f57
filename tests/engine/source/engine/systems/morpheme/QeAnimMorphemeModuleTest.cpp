// The network animation module: its allocators by worker count, the "ExitAllowed" switch, bundle
// objects shared between network assets, animations located once, the 48-entry instance table,
// and which components a frame runs: the requested-outputs mask, half rate by instance number,
// and the 61 components a job holds, on the update thread and as jobs on the chain "Animation".
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"

#include "MorphemeTestWorld.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "tasks/messaging/QeMessageQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qevo;
using namespace morphtest;

namespace {

const double kDt = 1.0 / 60.0;

// Records the accumulated time a component ran with, seen from its root-motion callback.
struct RunLog {
    // Set by watch() because the callback receives only the user pointer and needs the component
    // to read its time.
    QeMorphemeComponent* component = nullptr;
    std::vector<double> runs;
    void watch(QeMorphemeComponent* watched)
    {
        component = watched;
        // The component keeps the address of this log, so the log must not move or go away while
        // updates can still run.
        watched->setEventCallback(&RunLog::onRootMotion, this);
    }
    static void onRootMotion(void* user, QeRnSkeletonPose&, const QeVector4&, const QeQuaternion&)
    {
        RunLog* log = static_cast<RunLog*>(user);
        // Read during the run, while the time is not yet cleared: after a run the component's
        // accumulatedTime is 0, so a test could not see this value from outside.
        log->runs.push_back(log->component->accumulatedTime);
    }
};

class MorphemeModuleTest : public MorphemeWorld {
protected:
    // A spawned kart driver whose runs `log` records.
    TestObject& spawnWatched(RunLog& log)
    {
        // The network is loaded once, so calling this twice gives two instances of the same
        // network asset.
        if (!assets.hasAsset(kKartDriver))
            loadNetwork("kart_driver", kKartDriver);
        setNetwork(kKartDriver);
        TestObject& object = spawn();
        log.watch(object.component);
        return object;
    }
};

} // namespace

// Without workers one allocator of each kind is enough, since everything runs on the update
// thread. Both asset factories are registered by initialise().
TEST_F(MorphemeModuleTest, StartsWithOneAllocatorOfEachKindWithoutWorkers)
{
    EXPECT_EQ(module->getWorkerCount(), 0u);
    EXPECT_EQ(module->getScratchCount(), 1u);
    EXPECT_EQ(module->getInstanceAllocatorCount(), 1u);
    EXPECT_TRUE(module->isUpdating());
    EXPECT_EQ(qeAnimMorphemeModule(), module.get());
    EXPECT_NE(factory(QE_ASSET_TYPE_MRAN), nullptr);
    EXPECT_NE(factory(QE_ASSET_TYPE_MRNW), nullptr);
}

TEST_F(MorphemeModuleTest, ScratchAllocatorsAreLentOneEachUntilAllAreOut)
{
    // With a single scratch allocator the second take gives null instead of waiting or making
    // another one; returning it makes the same one available again.
    an::AnScratchAllocator* first = module->takeScratch();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(module->takeScratch(), nullptr);
    module->returnScratch(first);
    EXPECT_EQ(module->takeScratch(), first);
    module->returnScratch(first);
}

// The first update shows the normal state: the component runs and its accumulated time is back at
// 0. After the message the module has dropped its network assets and update() neither adds time
// nor flips the frame parity.
TEST_F(MorphemeModuleTest, ExitAllowedOnWorldMessagesStopsEveryUpdate)
{
    ASSERT_NE(loadNetwork("kart_driver", kKartDriver), nullptr);
    setNetwork(kKartDriver);
    TestObject& object = spawn();
    EXPECT_EQ(module->getNetworkAssetCount(), 1u);
    module->update(kDt);
    EXPECT_EQ(object.component->accumulatedTime, 0.0);

    // Posting only queues the message. The module's handler runs inside dispatch(), on this
    // thread, so the state can be checked straight after it.
    ASSERT_EQ(dispatcher.getQueue()->post(QeExitAllowedMessage(1)), QE_OK);
    dispatcher.getQueue()->dispatch();
    EXPECT_FALSE(module->isUpdating());
    EXPECT_EQ(module->getNetworkAssetCount(), 0u);
    // Taken after the switch, so an update that still counted frames would show as a changed
    // parity even with no component running.
    const uint32_t parity = module->getFrameParity();
    module->update(kDt);
    EXPECT_EQ(object.component->accumulatedTime, 0.0) << "nothing runs or accumulates";
    EXPECT_EQ(module->getFrameParity(), parity);
}

// The handler is counted on both sides of shutdown(), so a handler left on the queue would be
// noticed. The asset factory has to be gone as well.
TEST_F(MorphemeModuleTest, ShutdownTakesItsHandlerOffWorldMessages)
{
    EXPECT_EQ(dispatcher.getQueue()->handlerCount("ExitAllowed"), 1u);
    EXPECT_EQ(module->shutdown(), QE_OK);
    EXPECT_EQ(dispatcher.getQueue()->handlerCount("ExitAllowed"), 0u);
    EXPECT_EQ(factory(QE_ASSET_TYPE_MRNW), nullptr);
    ASSERT_EQ(module->initialise(), QE_OK); // the fixture shuts it down again
}

TEST_F(MorphemeModuleTest, WithoutWorldMessagesInitialiseGives12)
{
    // One module at a time: the fixture's steps aside and comes back.
    ASSERT_EQ(module->shutdown(), QE_OK);
    // The dispatcher can be changed only between shutdown() and initialise(), as the handler is
    // added during initialise().
    module->setDispatcher(nullptr);
    EXPECT_EQ(module->initialise(), QE_ENOMEM);
    EXPECT_EQ(dispatcher.getQueue()->handlerCount("ExitAllowed"), 0u);
    // shutdown() is expected to succeed also after a failed initialise(). The dispatcher is then
    // put back so that the fixture's TearDown finds a running module.
    ASSERT_EQ(module->shutdown(), QE_OK);
    module->setDispatcher(&dispatcher);
    ASSERT_EQ(module->initialise(), QE_OK);
}

TEST_F(MorphemeModuleTest, ABundleObjectSharedByTwoNetworksOutlivesTheReleaseOfOne)
{
    QeAnimMorphemeNetworkAsset* first = loadNetwork("kart_driver", kKartDriver);
    ASSERT_NE(first, nullptr);
    // Number of bundle objects after the first load. Loading the same bytes under another id must
    // leave it unchanged, which shows that the objects are shared and not registered again.
    const uint32_t registered = an::anRegistryCount();
    QeAnimMorphemeNetworkAsset* second = load(QE_ASSET_TYPE_MRNW, kKartDriver + 1, networkBytes("kart_driver")) != nullptr
                                             ? qeSafeCast<QeAnimMorphemeNetworkAsset>(assets.findAsset(kKartDriver + 1))
                                             : nullptr;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(an::anRegistryCount(), registered) << "the second load shares every object";
    EXPECT_EQ(second->definition, first->definition);
    EXPECT_EQ(module->getNetworkAssetCount(), 2u);

    // Releasing one network drops the asset count from 2 to 1 but no registry entry, because the
    // second network still holds every object.
    unload(kKartDriver);
    EXPECT_EQ(module->getNetworkAssetCount(), 1u);
    EXPECT_EQ(an::anRegistryCount(), registered);
    // The survivor still makes working instances.
    setNetwork(kKartDriver + 1);
    TestObject& object = spawn();
    ASSERT_NE(object.component->getInstance(), nullptr);
    module->update(kDt);
    EXPECT_STREQ(object.component->getNetworkName(), "kart_driver");
    // The object goes before the network it runs. After the last network is unloaded the registry
    // is empty, although the clips are still loaded.
    destroy(object);
    unload(kKartDriver + 1);
    EXPECT_EQ(an::anRegistryCount(), 0u);
}

TEST_F(MorphemeModuleTest, AnAnimationIsLocatedOnceForTwoNetworks)
{
    ASSERT_NE(loadNetwork("kart_driver", kKartDriver), nullptr);
    QeAnimMorphemeAnimationAsset* idle =
        qeSafeCast<QeAnimMorphemeAnimationAsset>(assets.findAsset(clipId("kart_driver", "idle")));
    ASSERT_NE(idle, nullptr);
    ASSERT_TRUE(idle->located);
    // The address is kept from the first network's load. A second network using the same clip must
    // find it marked as located and leave the pointer alone.
    const an::AnAnimation* located = idle->animation;
    ASSERT_NE(load(QE_ASSET_TYPE_MRNW, kKartDriver + 1, networkBytes("kart_driver")), nullptr);
    EXPECT_EQ(idle->animation, located);
}

// There is one allocator here, so both instances land on it. Numbers come from a counter that goes
// up with each instance made and is not lowered when one is destroyed.
TEST_F(MorphemeModuleTest, InstancesGoToTheLeastLoadedAllocatorAndAreNumbered)
{
    QeAnimMorphemeNetworkAsset* net = loadNetwork("kart_driver", kKartDriver);
    ASSERT_NE(net, nullptr);
    setNetwork(kKartDriver);
    TestObject& a = spawn();
    TestObject& b = spawn();
    EXPECT_EQ(a.component->instanceNumber, 0u);
    EXPECT_EQ(b.component->instanceNumber, 1u);
    // Both instances come from the same network and weigh the same, so destroying one must leave
    // exactly half of this load.
    const uint32_t load = module->getLoad(0);
    EXPECT_GT(load, 0u);
    destroy(a);
    EXPECT_EQ(module->getLoad(0), load / 2);
    QeAnimMorphemeNetworkAsset empty(heap);
    an::AnInstance* instance = nullptr;
    uint32_t index = 0, number = 0;
    // A network asset without a definition gives no instance. The counter stays at 2, so a failed
    // attempt uses up no number.
    EXPECT_EQ(module->createNetworkInstance(empty, &instance, &index, &number), QE_ENOENT);
    EXPECT_EQ(module->getInstanceCounter(), 2u);
}

// Two more instances are spawned than the table holds: with 48 entries, instances 0 to 47 are
// listed and 48 and 49 are not.
TEST_F(MorphemeModuleTest, InstancesTakeTheFirstFreeTableEntryAndRunUnlistedPastIt)
{
    ASSERT_NE(loadNetwork("kart_driver", kKartDriver), nullptr);
    setNetwork(kKartDriver);
    const uint32_t most = QeAnimMorphemeModule::kMaxListedInstances;
    std::vector<TestObject*> spawned;
    for (uint32_t i = 0; i < most + 2; ++i)
        spawned.push_back(&spawn());
    EXPECT_EQ(module->getListedCount(), most);
    for (uint32_t i = 0; i < most; ++i)
        EXPECT_EQ(module->getListedInstance(i), spawned[i]->component->getInstance()) << i;
    // An index just past the table gives null, the same answer as for a free entry.
    EXPECT_EQ(module->getListedInstance(most), nullptr);
    RunLog unlisted;
    unlisted.watch(spawned[most]->component);
    module->update(kDt);
    EXPECT_EQ(unlisted.runs.size(), 1u) << "an instance past the table still runs";

    // Entries 3 and 7 freed: the next two instances take them, lowest first.
    destroy(*spawned[7]);
    // Entry 7 was freed before entry 3, so a module that reused entries in the order they were
    // freed would fail the checks below.
    destroy(*spawned[3]);
    EXPECT_EQ(module->getListedInstance(3), nullptr);
    // The two unlisted instances do not move up into freed entries: the count is 48 - 2 = 46 until
    // new instances are spawned.
    EXPECT_EQ(module->getListedCount(), most - 2);
    TestObject& third = spawn();
    TestObject& seventh = spawn();
    EXPECT_EQ(module->getListedInstance(3), third.component->getInstance());
    EXPECT_EQ(module->getListedInstance(7), seventh.component->getInstance());
    // Both freed entries are taken again, so one more registration finds no room and returns -1.
    EXPECT_EQ(module->registerInstance(third.component->getInstance()), -1) << "the table is full";
}

// With no outputs requested the component is left out of every frame, yet its time still grows:
// four updates give 4 / 60 of a second. Its motion stays at zero translation and identity
// rotation.
TEST_F(MorphemeModuleTest, ARequestedOutputsMaskOf0NeverRuns)
{
    RunLog log;
    TestObject& object = spawnWatched(log);
    object.component->setRequestedOutputs(0);
    for (int i = 0; i < 4; ++i)
        module->update(kDt);
    EXPECT_TRUE(log.runs.empty());
    EXPECT_NEAR(object.component->accumulatedTime, 4 * kDt, 1e-12);
    QeVector4 t;
    QeQuaternion r;
    object.component->getMotion(&t, &r);
    EXPECT_EQ(t.z, 0.0f);
    EXPECT_EQ(r.w, 1.0f);
}

TEST_F(MorphemeModuleTest, TwoHalfRateComponentsRunAlternatelyWithTwiceTheFrameTime)
{
    RunLog logs[2];
    // Braced initialisers are evaluated from left to right, so logs[0] is tied to instance number
    // 0 and logs[1] to number 1. The parity rule below depends on these numbers.
    TestObject* objects[2] = {&spawnWatched(logs[0]), &spawnWatched(logs[1])};
    ASSERT_EQ(objects[0]->component->instanceNumber, 0u);
    ASSERT_EQ(objects[1]->component->instanceNumber, 1u);
    for (TestObject* object : objects)
        object->component->setHalfRateAllowed(true);
    // Parity 0 first: the odd instance runs on even frames.
    const char* expected[] = {"odd", "even", "odd", "even", "odd", "even"};
    for (const char* who : expected) {
        const size_t before[2] = {logs[0].runs.size(), logs[1].runs.size()};
        module->update(kDt);
        // Turns the name into an index into `logs`; 1 - ran is then the component that must have
        // skipped this frame.
        const int ran = std::string(who) == "odd" ? 1 : 0;
        EXPECT_EQ(logs[ran].runs.size(), before[ran] + 1) << who;
        EXPECT_EQ(logs[1 - ran].runs.size(), before[1 - ran]) << who;
    }
    EXPECT_NEAR(logs[1].runs[0], kDt, 1e-12) << "the first run has had one frame";
    for (size_t i = 1; i < logs[1].runs.size(); ++i)
        EXPECT_NEAR(logs[1].runs[i], 2 * kDt, 1e-12);
    // The even instance first runs on the second frame, so all its runs, the first included, cover
    // two frames: 2 / 60 of a second.
    for (double t : logs[0].runs)
        EXPECT_NEAR(t, 2 * kDt, 1e-12);
}

TEST_F(MorphemeModuleTest, ADisabledComponentKeepsItsInstanceButDoesNotRun)
{
    RunLog log;
    TestObject& object = spawnWatched(log);
    // Unlike deactivation, disabling keeps the instance. The skipped frame's time is not lost: the
    // first run after enabling sees 2 / 60 of a second.
    object.component->setEnabled(false);
    module->update(kDt);
    EXPECT_TRUE(log.runs.empty());
    EXPECT_NE(object.component->getInstance(), nullptr);
    object.component->setEnabled(true);
    module->update(kDt);
    ASSERT_EQ(log.runs.size(), 1u);
    EXPECT_NEAR(log.runs[0], 2 * kDt, 1e-12);
}

// The update thread and the jobs give the same results; over 61 components on one instance
// allocator the surplus waits (but still reads its outputs).
class MorphemeJobsTest : public MorphemeWorld {
protected:
    uint32_t workerCount() override { return 1; }
};

// One worker raises the instance allocators from one to three, while the single scratch allocator
// is still enough.
TEST_F(MorphemeJobsTest, OneWorkerGivesThreeInstanceAllocators)
{
    EXPECT_EQ(module->getWorkerCount(), 1u);
    EXPECT_EQ(module->getScratchCount(), 1u);
    EXPECT_EQ(module->getInstanceAllocatorCount(), 3u);
}

TEST_F(MorphemeJobsTest, MoreThan61ComponentsOnOneAllocatorLeaveTheSurplusForLater)
{
    ASSERT_NE(loadNetwork("kart_driver", kKartDriver), nullptr);
    setNetwork(kKartDriver);
    // Equal loads: instances go round the three allocators, so allocator 0 gets 62.
    const uint32_t total = 3 * QeMorphemeJobData::kMaxComponents + 1;
    // With 61 components to a job, 3 * 61 + 1 = 184 are spawned. Going round three allocators,
    // indices 0, 3, ... 183 fall on allocator 0, which makes 62; the other two get 61 each.
    std::vector<TestObject*> spawned;
    for (uint32_t i = 0; i < total; ++i)
        spawned.push_back(&spawn());
    // Sized in full before any watch() call, since each component keeps a pointer to its own
    // element and a growing vector would move them.
    std::vector<RunLog> logs(total);
    uint32_t onFirst = 0;
    QeMorphemeComponent* surplus = nullptr;
    for (uint32_t i = 0; i < total; ++i) {
        logs[i].watch(spawned[i]->component);
        // The increment runs only for components on allocator 0, so this picks the 62nd of them in
        // spawn order, the one that no longer fits in the job.
        if (spawned[i]->component->allocatorIndex == 0 && ++onFirst == QeMorphemeJobData::kMaxComponents + 1)
            surplus = spawned[i]->component;
    }
    ASSERT_NE(surplus, nullptr);
    module->update(0.1);
    // One job for each instance allocator. The surplus component gets no extra job in this frame.
    EXPECT_EQ(module->getJobsLastFrame(), 3u);
    for (uint32_t i = 0; i < total; ++i) {
        ASSERT_EQ(logs[i].runs.size(), 1u) << "every selected component reads its outputs";
        QeVector4 t;
        QeQuaternion r;
        spawned[i]->component->getMotion(&t, &r);
        // The root-motion callback fires for the surplus as well, so the run count cannot tell it
        // apart; only its motion, still 0 along z, shows that its network was not updated.
        if (spawned[i]->component == surplus)
            EXPECT_EQ(t.z, 0.0f) << "the surplus network did not move";
        else
            EXPECT_GT(t.z, 0.0f) << i;
    }
}

// A frame of few networks runs them on the update thread; from kMinComponentsForJobs on the
// chain takes them.
TEST_F(MorphemeJobsTest, FewComponentsRunOnTheUpdateThreadWithoutTheChain)
{
    ASSERT_NE(loadNetwork("kart_driver", kKartDriver), nullptr);
    setNetwork(kKartDriver);
    // The cases lie on both sides of this threshold and grow in size, so the loop below only has
    // to add the missing components.
    const uint32_t least = QeAnimMorphemeModule::kMinComponentsForJobs;
    const struct {
        uint32_t components;
        bool kicked;
    } cases[] = {{1, false}, {least - 1, false}, {least, true}, {least + 1, true}};
    std::vector<TestObject*> spawned;
    for (const auto& c : cases) {
        while (spawned.size() < c.components)
            spawned.push_back(&spawn());
        // New logs for each case, so every component must show exactly one run. All callbacks are
        // set again before the update, because those from the previous case point into a vector
        // that no longer exists.
        std::vector<RunLog> logs(spawned.size());
        for (size_t i = 0; i < spawned.size(); ++i)
            logs[i].watch(spawned[i]->component);
        module->update(0.1);
        // A job count of 0 means the update thread did the work itself. Either way each component
        // must have run once and moved forward.
        EXPECT_EQ(module->getJobsLastFrame() != 0, c.kicked) << c.components;
        for (size_t i = 0; i < spawned.size(); ++i) {
            ASSERT_EQ(logs[i].runs.size(), 1u) << c.components << " component " << i;
            QeVector4 t;
            QeQuaternion r;
            spawned[i]->component->getMotion(&t, &r);
            EXPECT_GT(t.z, 0.0f) << c.components << " component " << i;
        }
    }
}

class MorphemeTwoWorkers : public MorphemeWorld {
protected:
    uint32_t workerCount() override { return 2; }
};

// Poses and root motion from the jobs equal those of the update thread, frame by frame.
TEST_F(MorphemeTwoWorkers, JobsOnTheChainMatchTheUpdateThread)
{
    ASSERT_NE(loadNetwork("kart_driver", kKartDriver), nullptr);
    setNetwork(kKartDriver);
    // Lowers the threshold to 0 so that the 12 enabled components go to the chain whatever the
    // default minimum is.
    module->setMinComponentsForJobs(0);
    const uint32_t pairs = 12;
    std::vector<TestObject*> jobs, inline_;
    // Even spawns go to `jobs` and odd ones to `inline_`, so jobs[i] and inline_[i] are spawned
    // one after the other and differ only in where they run.
    for (uint32_t i = 0; i < 2 * pairs; ++i)
        (i % 2 == 0 ? jobs : inline_).push_back(&spawn({"pelvis", "spine_01", "head"}));
    const int32_t boost = jobs[0]->component->findNetworkId("boost");
    const uint16_t speed = jobs[0]->component->findControlParameter("speed");
    // Both members of a pair get the same input. Over the 12 pairs, four get the boost request,
    // four get speed 1 and four keep their defaults, so several network states are compared.
    for (uint32_t i = 0; i < pairs; ++i) {
        for (TestObject* o : {jobs[i], inline_[i]}) {
            if (i % 3 == 0)
                o->component->sendRequest(boost, true);
            if (i % 3 == 1)
                o->component->setFloatParameter(speed, 1.0f);
        }
    }
    // Each pass calls update() twice, once for each half with the other half disabled, so every
    // component runs once per pass.
    for (int frame = 0; frame < 30; ++frame) {
        // The first half of the components runs as jobs, the second on this thread.
        for (TestObject* o : inline_)
            o->component->setEnabled(false);
        // Allows jobs for this update; the second update turns them off, which forces the same
        // work onto this thread.
        module->setJobFlag(true);
        module->update(kDt);
        EXPECT_GT(module->getJobsLastFrame(), 0u);
        // A disabled component still accumulates: each half runs with one frame's time.
        for (TestObject* o : inline_) {
            o->component->setEnabled(true);
            // Without this the half that was disabled would run with its own frame plus the one it
            // sat out, 2 / 60 instead of 1 / 60, and the halves would drift apart.
            o->component->accumulatedTime = 0.0;
        }
        for (TestObject* o : jobs)
            o->component->setEnabled(false);
        module->setJobFlag(false);
        module->update(kDt);
        for (TestObject* o : jobs) {
            o->component->setEnabled(true);
            o->component->accumulatedTime = 0.0;
        }
    }
    for (uint32_t i = 0; i < pairs; ++i) {
        const QeRnSkeletonPose& a = jobs[i]->model->pose;
        const QeRnSkeletonPose& b = inline_[i]->model->pose;
        // The comparison is made once after all 30 passes and is bit for bit: even a rounding
        // difference or a change in the sign of a zero would fail it.
        for (uint32_t bone = 0; bone < a.getBoneCount(); ++bone)
            EXPECT_EQ(memcmp(&a.local[bone], &b.local[bone], sizeof(QeTransform)), 0) << i << " bone " << bone;
        QeVector4 ta, tb;
        QeQuaternion ra, rb;
        jobs[i]->component->getMotion(&ta, &ra);
        inline_[i]->component->getMotion(&tb, &rb);
        EXPECT_EQ(memcmp(&ta, &tb, sizeof ta), 0) << i;
        // Equal poses could still hide an extra or missing write to a model, so the number of
        // changes is compared as well.
        EXPECT_EQ(jobs[i]->model->changes, inline_[i]->model->changes);
    }
}
