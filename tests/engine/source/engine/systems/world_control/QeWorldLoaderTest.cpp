// The world loader's requests, step by step, and the module's exit hold. Bundle handles are
// completed by the tests in place of the loader thread; elapsed time is what each update says.
#include "QeWorldControlTestRig.h"

#include "architecture/low_level/assets/QeBundleSet.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/world/builder/QeGameObjectAssetFactories.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace qevo;
using worldtest::Heard;
using worldtest::WorldControlRig;

namespace {

// Drives the world loader through start, stop, save and restore and checks its states, the codes
// its callbacks hear and the references left in the bundle sets. Nothing moves by itself: a
// request only sets the loader going, and the tests then run updates in bounded loops, completing,
// failing or ignoring the bundle handles in between. The fixture holds the bundles of "track" and
// "other" as loaded already, so those worlds start without further help, while "slow" waits for a
// handle that the test decides about. Later tests cover the exit hold, which depends on the global
// set and on messages posted to the world's queue.
const char* const kGroups = "<assetgroups>"
                            "<group name='track'><scenesettings guid='0'><bundle name='track/world'/></scenesettings></group>"
                            "<group name='other'><scenesettings guid='0'><bundle name='other/world'/></scenesettings></group>"
                            "<group name='slow'><scenesettings guid='0'><bundle name='slow/world'/></scenesettings></group>"
                            "</assetgroups>";

class WorldLoaderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a working
    // module and on the three groups being known.
    void SetUp() override
    {
        ASSERT_EQ(w.initialised, QE_OK);
        ASSERT_EQ(w.addGroups(kGroups), QE_OK);
        // Each hold counts as one reference in the manual set. A started world adds its own, so
        // the tests expect 2 while "track" runs and 1 after its release. "slow/world" is left out
        // on purpose, so that its load stays pending.
        w.holdLoaded(w.manual(), "track/world");
        w.holdLoaded(w.manual(), "other/world");
    }
    // Starts "track" (its bundle loaded already) and runs it to started.
    void startTrack()
    {
        // An ASSERT in this helper leaves only the helper, not the calling test. The test is
        // marked as failed but goes on.
        ASSERT_EQ(w.loader().start("track", loaded.callback(), settled.callback()), QE_OK);
        // The default limit of 64 updates ends the wait when the loader is stuck, and the state
        // check below then reports it.
        w.updateUntil(QE_WORLD_STARTED);
        ASSERT_EQ(w.loader().getState(), uint32_t(QE_WORLD_STARTED));
        ASSERT_TRUE(w.loader().isWorldLoaded());
    }

    WorldControlRig w;
    // The loader is handed pointers to these, so they are members and outlast the updates in which
    // the callbacks run. Codes pile up over a test, so a second request in one test takes a Heard
    // of its own.
    Heard loaded, settled, stopped;
};

} // namespace

TEST(QeBundlesLoadStatus, InProgressWinsThenTheLastFailure)
{
    qetest::QeTestPool pool;
    // Makes a request with the wanted status. For QE_EINPROGRESS neither branch runs, because a
    // request that nobody completed already counts as in progress.
    auto make = [&](QEerrno status) {
        QeBundleRequestRef ref(QeBundleRequest::create(&pool, 1));
        if (status == QE_OK)
            ref->complete(QE_BUNDLE_LOADED, QE_OK);
        else if (status != QE_EINPROGRESS)
            ref->complete(QE_BUNDLE_LOAD_FAILED, status);
        return ref;
    };
    struct Case {
        std::vector<QEerrno> statuses;
        QEerrno expect;
    };
    // In the first case the pending request wins although a failure follows it. In the second a
    // later success does not clear QE_EIO. In the third 7 replaces QE_EIO, being the later
    // failure. An empty list counts as loaded.
    const Case cases[] = {
        {{QE_OK, QE_EINPROGRESS, QE_EIO}, QE_EINPROGRESS},
        {{QE_EIO, QE_OK}, QE_EIO},
        {{QE_EIO, static_cast<QEerrno>(7)}, static_cast<QEerrno>(7)},
        {{}, QE_OK},
    };
    for (const Case& c : cases) {
        QeArray<QeBundleRequestRef> handles(pool);
        for (QEerrno s : c.statuses)
            handles.pushBack(make(s));
        EXPECT_EQ(qeBundlesLoadStatus(handles), c.expect) << c.statuses.size();
    }
}

TEST_F(WorldLoaderTest, RefusedRequestsCallBackWithTheirCode)
{
    // An idle loader has nothing to stop. The callback is called from within the refused call
    // itself, since no update runs before the code is checked.
    EXPECT_EQ(w.loader().stop(stopped.callback()), QE_EALREADY);
    EXPECT_EQ(stopped.codes, std::vector<QEerrno>{QE_EALREADY});

    // Busy in each of starting, stopping and restoring: 16 through both callbacks.
    struct Case {
        const char* what;
        uint32_t state;
    };
    const Case cases[] = {{"starting", QE_WORLD_STARTING}, {"stopping", QE_WORLD_STOPPING}, {"restoring", QE_WORLD_RESTORING}};
    // The save file has a relative name, so the cases run in a scratch directory and the previous
    // one is set again at the end.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(qetest::scratchDir("world_loader_busy"));
    const std::string file = "busy.qwa";
    for (const Case& c : cases) {
        // The accepted request of each pass reports to ignored, and the refused ones to the
        // others. All of them live for one pass only, which is why the pass ends by running the
        // loader to its final state.
        Heard first, second, ignored;
        if (c.state == QE_WORLD_STARTING) {
            ASSERT_EQ(w.loader().start("track", ignored.callback(), ignored.callback()), QE_OK);
        } else if (c.state == QE_WORLD_STOPPING) {
            startTrack();
            ASSERT_EQ(w.loader().stop(ignored.callback()), QE_OK);
        } else {
            // A restore needs a file, so the world is started and saved first. The restore is
            // accepted straight after the save, with no update between.
            startTrack();
            ASSERT_EQ(w.loader().saveToFile(file.c_str()), QE_OK);
            ASSERT_EQ(w.loader().restoreFromFile(file.c_str(), ignored.callback(), ignored.callback()), QE_OK);
        }
        ASSERT_EQ(w.loader().getState(), c.state) << c.what;
        // Asks for a different world, so that a refused start that had still changed something
        // would disturb the running request.
        EXPECT_EQ(w.loader().start("other", first.callback(), second.callback()), QE_EBUSY) << c.what;
        EXPECT_EQ(first.codes, std::vector<QEerrno>{QE_EBUSY}) << c.what;
        EXPECT_EQ(second.codes, std::vector<QEerrno>{QE_EBUSY}) << c.what;
        Heard refusedStop;
        EXPECT_EQ(w.loader().stop(refusedStop.callback()), QE_EBUSY) << c.what;
        EXPECT_EQ(refusedStop.codes, std::vector<QEerrno>{QE_EBUSY}) << c.what;
        w.updateUntil(c.state == QE_WORLD_STOPPING ? QE_WORLD_IDLE : QE_WORLD_STARTED, 200);
        // The objects of the restored world are made here in place of its bundle, between two runs
        // of at most 200 updates each.
        if (c.state == QE_WORLD_RESTORING)
            w.remakeObjects();
        w.updateUntil(c.state == QE_WORLD_STOPPING ? QE_WORLD_IDLE : QE_WORLD_STARTED, 200);
    }
    std::filesystem::current_path(previous);
}

TEST_F(WorldLoaderTest, ALoadedWorldReportsInTheFifthAndSixthUpdate)
{
    ASSERT_EQ(w.loader().start("track", loaded.callback(), settled.callback()), QE_OK);
    EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_STARTING));
    // After update 4 neither callback has run. Update 5 brings the loaded callback while the state
    // is still starting, and update 6 brings the settled callback together with the started state.
    // Code acting on the first callback must therefore not expect QE_WORLD_STARTED yet.
    for (int n = 1; n <= 6; ++n) {
        w.update();
        EXPECT_EQ(loaded.codes.size(), n >= 5 ? 1u : 0u) << n;
        EXPECT_EQ(settled.codes.size(), n >= 6 ? 1u : 0u) << n;
        EXPECT_EQ(w.loader().getState(), uint32_t(n >= 6 ? QE_WORLD_STARTED : QE_WORLD_STARTING)) << n;
    }
    EXPECT_EQ(loaded.codes, std::vector<QEerrno>{QE_OK});
    EXPECT_EQ(settled.codes, std::vector<QEerrno>{QE_OK});
    EXPECT_TRUE(w.module.isStreamingActive());
    EXPECT_TRUE(w.streamingModule.isActive());
    EXPECT_STREQ(w.loader().getWorldName(), "track");
    // One reference comes from SetUp and one from the start.
    EXPECT_EQ(w.manual().getReferences("track/world"), 2u);
}

TEST_F(WorldLoaderTest, StartingWhileStartedStopsTheOldWorldFirst)
{
    startTrack();
    // Gives the old world a streamed bundle and an object, so that the implied stop has something
    // to release and destroy.
    w.holdLoaded(w.streaming(), "streamed/a");
    ASSERT_NE(w.makeObject("kart0", 1), nullptr);
    ASSERT_EQ(w.objectNames().size(), 1u);

    // The fixture's own records already hold the codes from starting "track", so the second start
    // gets fresh ones.
    Heard nextLoaded, nextSettled;
    ASSERT_EQ(w.loader().start("other", nextLoaded.callback(), nextSettled.callback()), QE_OK);
    for (int n = 0; n < 40 && w.loader().getState() != QE_WORLD_STARTED; ++n) {
        // Completes the streamed bundle's unload in place of the loader thread, before the update
        // that looks at it. Left pending, it would keep the stop waiting until it timed out.
        WorldControlRig::complete(w.loader().getStreamReleaseHandles(), false);
        w.update();
    }
    EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_STARTED));
    EXPECT_EQ(nextSettled.codes, std::vector<QEerrno>{QE_OK});
    // The count goes from 2 back to the 1 that SetUp holds. For "other" it goes the opposite way,
    // from 1 to 2.
    EXPECT_EQ(w.manual().getReferences("track/world"), 1u) << "the old group released";
    EXPECT_FALSE(w.streaming().holds("streamed/a")) << "the streamed bundles released";
    EXPECT_TRUE(w.objectNames().empty()) << "the old world's objects destroyed";
    EXPECT_STREQ(w.loader().getWorldName(), "other");
    EXPECT_EQ(w.manual().getReferences("other/world"), 2u);
}

TEST_F(WorldLoaderTest, FailedStartsEndStartedWithTheirCode)
{
    struct Case {
        const char* world;
        double seconds; // per update
        QEerrno expect;
    };
    // With updates of 30 s the limit of 100 s is passed in the fourth, at 120 s, well within the
    // 20 updates the loop allows. The unknown group needs no waiting, so it runs at the normal
    // rate.
    const Case cases[] = {
        {"nowhere", 1.0 / 60.0, QE_ENOENT}, // no such group
        {"slow", 30.0, QE_ETIMEDOUT},       // its bundle never arrives: 100 s without progress
    };
    for (const Case& c : cases) {
        Heard first, second;
        // The start itself is accepted even for an unknown group, and the failure arrives through
        // both callbacks. The second case starts from the started state that the first failure
        // left behind.
        ASSERT_EQ(w.loader().start(c.world, first.callback(), second.callback()), QE_OK) << c.world;
        for (int n = 0; n < 20 && w.loader().getState() != QE_WORLD_STARTED; ++n)
            w.update(c.seconds);
        // A failed start ends in the started state, not in idle, so the state alone does not tell
        // whether a world is there. isWorldLoaded does.
        EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_STARTED)) << c.world;
        EXPECT_EQ(first.codes, std::vector<QEerrno>{c.expect}) << c.world;
        EXPECT_EQ(second.codes, std::vector<QEerrno>{c.expect}) << c.world;
        EXPECT_FALSE(w.loader().isWorldLoaded()) << c.world;
    }
    // The stop that follows a failed start releases what the start still held.
    EXPECT_TRUE(w.manual().holds("slow/world"));
    ASSERT_EQ(w.loader().stop(stopped.callback()), QE_OK);
    for (int n = 0; n < 20 && w.loader().getState() != QE_WORLD_IDLE; ++n) {
        WorldControlRig::complete(w.loader().getReleaseHandles(), false);
        w.update();
    }
    EXPECT_EQ(stopped.codes, std::vector<QEerrno>{QE_OK});
    // The sum is 0 only if no unload is pending and no reference is left.
    EXPECT_EQ(w.manual().getPendingUnloadCount() + w.manual().getReferences("slow/world"), 0u);
}

// The game goes back to the front end when a race world fails to load: the failed world's
// release finds its missing bundle gone (2 from the loader) and the next world still starts.
TEST_F(WorldLoaderTest, AWorldWhoseBundleFailedToLoadMakesWayForTheNext)
{
    Heard first, second;
    ASSERT_EQ(w.loader().start("slow", first.callback(), second.callback()), QE_OK);
    for (int n = 0; n < 20 && w.loader().getState() != QE_WORLD_STARTED; ++n) {
        // Completes the load as failed with QE_ENOENT, so the start ends by failure and not by
        // running out of time.
        WorldControlRig::complete(w.loader().getWorldHandles(), true, QE_ENOENT);
        w.update();
    }
    ASSERT_EQ(first.codes, std::vector<QEerrno>{QE_ENOENT});

    Heard nextLoaded, nextSettled;
    ASSERT_EQ(w.loader().start("other", nextLoaded.callback(), nextSettled.callback()), QE_OK);
    for (int n = 0; n < 40 && w.loader().getState() != QE_WORLD_STARTED; ++n) {
        // The release of a bundle that never loaded answers QE_ENOENT too. The loader must take
        // this as released, or the start of "other" would fail with it.
        WorldControlRig::complete(w.loader().getReleaseHandles(), false, QE_ENOENT);
        w.update();
    }
    EXPECT_EQ(nextLoaded.codes, std::vector<QEerrno>{QE_OK});
    EXPECT_EQ(nextSettled.codes, std::vector<QEerrno>{QE_OK});
    EXPECT_STREQ(w.loader().getWorldName(), "other");
    EXPECT_FALSE(w.manual().holds("slow/world"));
}

// Any other failed release still fails the stop, and the start that needed it.
TEST_F(WorldLoaderTest, AFailedReleaseOfALoadedWorldFailsTheStop)
{
    ASSERT_EQ(w.loader().start("slow", loaded.callback(), settled.callback()), QE_OK);
    for (int n = 0; n < 20 && w.loader().getState() != QE_WORLD_STARTED; ++n) {
        // With the default arguments the load succeeds, so unlike in the test before, the later
        // release concerns a bundle that was really there.
        WorldControlRig::complete(w.loader().getWorldHandles());
        w.update();
    }
    ASSERT_EQ(settled.codes, std::vector<QEerrno>{QE_OK});
    ASSERT_EQ(w.loader().stop(stopped.callback()), QE_OK);
    for (int n = 0; n < 20 && w.loader().getState() != QE_WORLD_IDLE; ++n) {
        // QE_EIO says nothing about the bundle being gone, so the stop has to pass it on to its
        // callback.
        WorldControlRig::complete(w.loader().getReleaseHandles(), false, QE_EIO);
        w.update();
    }
    EXPECT_EQ(stopped.codes, std::vector<QEerrno>{QE_EIO});
}

TEST_F(WorldLoaderTest, AStopThatDoesNotSettleTimesOutAndStillEndsIdle)
{
    startTrack();
    w.holdLoaded(w.streaming(), "streamed/a");
    ASSERT_EQ(w.loader().stop(stopped.callback()), QE_OK);
    // Ten updates of 2 s allow 20 s, within which the stop must give up.
    for (int n = 0; n < 10 && w.loader().getState() != QE_WORLD_IDLE; ++n)
        w.update(2.0); // the streamed bundle's unload never completes
    EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_IDLE));
    EXPECT_EQ(stopped.codes, std::vector<QEerrno>{QE_ETIMEDOUT});
    EXPECT_FALSE(w.loader().isWorldLoaded());
    // The next start does not release the old group a second time.
    ASSERT_EQ(w.loader().start("track", loaded.callback(), settled.callback()), QE_OK);
    w.updateUntil(QE_WORLD_STARTED);
    // The count runs 1 from SetUp, 2 when started, 1 after the stop that timed out, and 2 again
    // now. A second release of the old group would leave 1.
    EXPECT_EQ(w.manual().getReferences("track/world"), 2u);
}

TEST_F(WorldLoaderTest, BlockingTwicePostsOnceAndAllowingWithoutABlockPostsNothing)
{
    // Nothing is blocked yet, so there is no hold to lift and no value may be posted.
    w.module.allowExit();
    w.applicationQueue->dispatch();
    EXPECT_TRUE(w.exitAllowed.empty());
    EXPECT_EQ(w.module.blockExit(), QE_OK);
    EXPECT_EQ(w.module.blockExit(), QE_OK);
    w.applicationQueue->dispatch();
    // The single 0 stands for both blocks, as the second finds the exit blocked already.
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0});
}

TEST_F(WorldLoaderTest, ExitWaitsForTheGlobalSetToEmpty)
{
    const char* path = "global/a";
    // Loads and unloads go to separate lists, so that each phase can be held pending and completed
    // by itself.
    QeBundleHandleList loads(w.rig.otherPool), unloads(w.rig.otherPool);
    ASSERT_EQ(w.module.blockExit(), QE_OK);
    ASSERT_EQ(w.global().requestBundles(&path, 1, &loads), QE_OK);
    // Three updates per phase give the module the chance to allow the exit too early, which would
    // show as an extra 1.
    auto frames = [&] {
        for (int n = 0; n < 3; ++n)
            w.update();
    };
    frames();
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0}) << "loading";
    WorldControlRig::complete(loads);
    frames();
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0}) << "held";
    ASSERT_EQ(w.global().releaseBundles(&path, 1, &unloads), QE_OK);
    frames();
    EXPECT_EQ(w.exitAllowed, std::vector<int>{0}) << "unloading";
    WorldControlRig::complete(unloads, false);
    frames();
    // The test never calls allowExit. The 1 is posted by the updates once the last unload is
    // complete, and only once although three updates run.
    EXPECT_EQ(w.exitAllowed, (std::vector<int>{0, 1}));
}

TEST_F(WorldLoaderTest, ExitNowStopsAStartedWorldAndReleasesTheGlobalSet)
{
    w.holdLoaded(w.global(), "global/a");
    QeRef queue = QeInterThreadDirectory::lookup("WorldMessages");
    ASSERT_NE(queue.getQueue(), nullptr);

    // Idle: nothing is released.
    queue.getQueue()->post(QeExitNowMessage(0));
    w.update();
    EXPECT_TRUE(w.global().holds("global/a"));
    EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_IDLE));

    // The exit taken while idle is not kept for later, since the world still reaches the started
    // state here.
    startTrack();
    queue.getQueue()->post(QeExitNowMessage(0));
    w.update();
    EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_STOPPING));
    w.updateUntil(QE_WORLD_IDLE);
    // Searches for the line instead of comparing the whole output, because the console and scripts
    // may print other lines as well.
    EXPECT_NE(std::find(w.printed.begin(), w.printed.end(), "Unloading successful."), w.printed.end());
    EXPECT_FALSE(w.global().holds("global/a"));
}

// An exit that came while the world loaded was dropped: the world started anyway, exit stayed
// blocked, and the process ran on for ever (a race whose interface failed during its world load).
TEST_F(WorldLoaderTest, AnExitDuringTheWorldLoadStopsTheWorldOnceStartedAndReleasesTheGlobalSet)
{
    ASSERT_EQ(w.module.blockExit(), QE_OK);
    w.holdLoaded(w.global(), "global/a");
    QeRef queue = QeInterThreadDirectory::lookup("WorldMessages");
    ASSERT_NE(queue.getQueue(), nullptr);
    ASSERT_EQ(w.loader().start("track", loaded.callback(), settled.callback()), QE_OK);
    // Makes sure that the exit is posted during the load, which is the case under test.
    ASSERT_NE(w.loader().getState(), uint32_t(QE_WORLD_STARTED));
    queue.getQueue()->post(QeExitNowMessage(0));
    w.update();
    // The loader passes through started on its way to idle, so this wait covers the rest of the
    // start and the whole stop.
    w.updateUntil(QE_WORLD_IDLE);
    EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_IDLE));
    EXPECT_FALSE(w.loader().isWorldLoaded());
    EXPECT_FALSE(w.global().holds("global/a"));
    // A global bundle asked for after the exit is let go as well.
    w.holdLoaded(w.global(), "global/b");
    // One update is enough, because the exit stays in force after the world has stopped.
    w.update();
    EXPECT_FALSE(w.global().holds("global/b"));
}

// The bundles of a world were counted loaded while a worker still read their instances: a race
// could then start before its spawn points existed (no kart on the grid, once in 120 runs).
TEST_F(WorldLoaderTest, AWorldIsNotLoadedWhileItsInstancesAreStillBeingRead)
{
    // Stands for a worker in the middle of reading instances. The pair is static and belongs to
    // the factory, not to this fixture, so every beginRead needs its endRead.
    QeGameObjectInstancesFactory::beginRead();
    ASSERT_EQ(w.loader().start("track", loaded.callback(), settled.callback()), QE_OK);
    // A start with its bundle loaded takes 6 updates, so 32 show that the open read is what holds
    // it back.
    w.updateUntil(QE_WORLD_STARTED, 32);
    EXPECT_NE(w.loader().getState(), uint32_t(QE_WORLD_STARTED));
    EXPECT_TRUE(loaded.codes.empty());
    QeGameObjectInstancesFactory::endRead();
    w.updateUntil(QE_WORLD_STARTED);
    EXPECT_EQ(w.loader().getState(), uint32_t(QE_WORLD_STARTED));
    EXPECT_EQ(loaded.codes, std::vector<QEerrno>{QE_OK});
}

TEST_F(WorldLoaderTest, TheWorldObjectModuleHandsOutTheLinkAndTagTables)
{
    EXPECT_NE(w.rig.worldObjects.getEventLinks(), nullptr);
    EXPECT_NE(w.rig.worldObjects.getTags(), nullptr);
    // The factories must be found by name without any world having been started.
    EXPECT_NE(w.rig.builder.getDefinitions()->factories.find("Exist"), nullptr);
    EXPECT_NE(w.rig.builder.getDefinitions()->factories.find("BundleControl"), nullptr);
}
