/*
 * Drives one event module on a counting pool: plans become graph images, the module's asset
 * factory turns them into graphs, and frame updates carry signals to probe nodes whose log shows
 * what arrived and when. The fixture owns the pool, the asset system and the module, while the
 * probe log and the signal count are process-wide and reset for each fixture. Assets created or
 * destroyed on the owner's thread take effect at once. Those handled on another thread wait in the
 * factory until the owner calls synchronise(), which update() does not do by itself.
 */
#include "QeEventTestSupport.h"

#include "engine/systems/event_system/QeEventModule.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

QeFrameTiming frame(double seconds)
{
    // The same step goes into both time fields, so the tests do not depend on which of the two the
    // module reads.
    return QeFrameTiming{false, false, seconds, seconds, 0.0, 0.0};
}

// A module initialised on a test pool without an application, with an asset system.
struct ModuleFixture {
    // Declared first, so it is destroyed last: the asset system and the module both draw from it.
    QeTestPool pool;
    std::unique_ptr<QeDSTAssetSystem> assets = std::make_unique<QeDSTAssetSystem>(pool);
    std::unique_ptr<QeEventModule> module = std::make_unique<QeEventModule>();
    // Kept instead of asserted here, so that a test can check the code itself.
    QEerrno initialised;

    ModuleFixture()
    {
        assets->initialise(16);
        // Pools and asset system go in before initialise(), which fills the node registry and
        // registers the graph asset factory with that asset system.
        module->setPools(&pool, &pool, &pool);
        module->setAssetSystem(assets.get());
        initialised = module->initialise();
        // The probe factory is one static object shared by all fixtures; its pointer may still
        // name the pool of an earlier fixture, which is gone.
        probeFactory().pool = &pool;
        module->getNodeRegistry()->add(probeFactory(), pool);
        probeLog().clear();
        qeResetEventSignalCount();
    }
    ~ModuleFixture()
    {
        // Also runs after a test that has shut the module down itself, so a second shutdown has to
        // be harmless. The pool is counted last, once module and asset system have given their
        // memory back.
        module->shutdown();
        module.reset();
        assets.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    QeDSTAsset* create(GraphImage& image)
    {
        // Both blocks point into `image` and nothing is copied here, so the caller keeps the
        // image, unmoved, for as long as the asset lives.
        QeDataBlock data{image.data(), image.size};
        QeDataBlock temp{&image.tableOffset, 4};
        return module->getAssetFactory()->onAssetBufferCreate(data, temp, 7, QeAssetPlacement{0, 1});
    }
};

// World start -> delay of one second -> probe "P": its bind enters the module's delay list, which
// the module's update walks.
GraphImage delayedProbeGraph()
{
    GraphPlan plan;
    // Graph input 0 is the delay's "In" and input 1 the probe's. The start node's output leads to
    // 0 and the delay's output to 1.
    plan.inputCount = 2;
    plan.dataSize = 4;
    // One variable at 0 in a four-byte data area holds 1.0. The delay's "Delay" entry below refers
    // to it by that 0, which gives the one second.
    plan.variables = {{0, plan.writer.f32(1.0f)}};
    NodePlan start;
    start.outputs = {{"Started", plan.output({0})}};
    NodePlan delay;
    delay.inputs = {{"In", 0}};
    delay.outputs = {{"Out", plan.output({1})}};
    delay.data = {{"Delay", 0}};
    plan.factories.push_back(FactoryPlan{"WorldStart", {start}});
    plan.factories.push_back(FactoryPlan{"Delay", {delay}});
    // The probe's input is itself named "Out", so its log entry reads "P:Out". It has no output,
    // so the signal ends there.
    plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, {{"Out", 1}})}});
    return buildGraph(plan);
}

// Runs `work` on a thread of its own (a bundle section's) while this thread, the module's owner,
// keeps updating the module; returns once the work is done.
template <class Work>
void whileUpdating(ModuleFixture& f, Work work)
{
    std::atomic<bool> done{false};
    std::thread section([&] {
        work();
        // Pairs with the acquire load in the loop, so that what the work wrote is visible once the
        // flag is seen.
        done.store(true, std::memory_order_release);
    });
    // The number of updates depends on scheduling and may be zero, so callers check only what
    // holds for any number of them.
    while (!done.load(std::memory_order_acquire))
        f.module->update(frame(0.25));
    section.join();
}

} // namespace

TEST(QeEventModule, InitialiseRegistersTheNodeTypesAndTheAssetFactory)
{
    ModuleFixture f;
    EXPECT_EQ(f.initialised, QE_OK);
    EXPECT_EQ(f.module->getNodeRegistry()->size(), 32u); // 31 engine types and the probe
    for (const char* name : {"WorldStart", "Gate", "CounterGate", "WorldObjectNode", "DebugObject", "Delay", "Select",
                             "RandomFloat", "SetObjectId", "BooleanLogic"}) {
        QeValueName key = {};
        key.set(name);
        EXPECT_NE(f.module->getNodeRegistry()->find(key), nullptr) << name;
    }
    EXPECT_EQ(f.assets->findFactory(QE_ASSET_TYPE_EVGT), f.module->getAssetFactory());
    EXPECT_STREQ(f.module->getTypeInfo()->getShortName(), "EventModule");
    // Shut down here to see the factory leave the asset system; the fixture's destructor then
    // shuts down a second time.
    EXPECT_EQ(f.module->shutdown(), QE_OK);
    EXPECT_EQ(f.assets->findFactory(QE_ASSET_TYPE_EVGT), nullptr);
}

// Delays advance after the graphs are processed, so what a delay posts waits for the next update.
// With one second and steps of 0.5 s, the first update leaves 0.5 s, the second reaches zero and
// posts, and the third brings the signal to the probe.
TEST(QeEventModule, UpdateProcessesGraphsThenAdvancesDelays)
{
    ModuleFixture f;
    GraphImage image = delayedProbeGraph();
    QeDSTAsset* asset = f.create(image);
    ASSERT_NE(asset, nullptr);
    // Created on the owner's thread, the graph is bound at once and needs no synchronise().
    EXPECT_EQ(f.module->getDelayNodes()->size(), 1u);

    EXPECT_EQ(f.module->update(frame(0.5)), QE_OK); // "Started" reaches the delay, 0.5 s pass
    EXPECT_TRUE(probeLog().empty());
    EXPECT_EQ(f.module->getPeakSignals(), 1u);
    f.module->update(frame(0.5)); // the delay runs out and posts
    EXPECT_TRUE(probeLog().empty());
    f.module->update(frame(0.5));
    EXPECT_EQ(probeLog(), std::vector<std::string>{"P:Out"});
    // The probe took the last signal and posted none, so the process-wide count is back at zero.
    EXPECT_EQ(qeEventSignalCount(), 0u);

    // A rebuild starts the graph over: the world-start node posts again.
    EXPECT_EQ(f.module->rebuildGraphs(), QE_OK);
    EXPECT_EQ(Harness::instanceOf(asset)->getQueuedCount(), 1u);

    f.module->getAssetFactory()->onAssetBufferDestroy(asset, 7);
    EXPECT_EQ(f.module->getGraphList()->size(), 0u);
    EXPECT_EQ(f.module->getDelayNodes()->size(), 0u);
}

TEST(QeEventModule, ConsoleSwitchesToggleTheirDisplays)
{
    ModuleFixture f;
    QeConsoleArgList none = {};
    f.module->update(frame(0.1));
    EXPECT_FALSE(f.module->getShowStatistics());
    EXPECT_EQ(QeEventModule::onDebugEventGraph(none, f.module.get()), QE_OK);
    EXPECT_TRUE(f.module->getShowStatistics());
    // No graph exists, so the update above counted no signals and both figures are zero.
    EXPECT_EQ(f.module->getPeakSignals(), 0u);
    EXPECT_EQ(f.module->getAverageSignals(), 0.0f);
    QeEventModule::onDebugEventGraph(none, f.module.get());
    EXPECT_FALSE(f.module->getShowStatistics());

    EXPECT_FALSE(f.module->getShowTriggerZones());
    QeEventModule::onShowTriggerZones(none, f.module.get());
    EXPECT_TRUE(f.module->getShowTriggerZones());
}

TEST(QeEventModule, ActiveTriggersAreUpdatedInListOrder)
{
    ModuleFixture f;
    // Fails on its second update only, which shows whether the module passes a trigger's code on.
    struct CountingTrigger : QeTriggerComponent {
        explicit CountingTrigger(QeIAllocPool& pool) : QeTriggerComponent(pool, nullptr) {}
        int updates = 0;
        QEerrno update() override
        {
            ++updates;
            return updates == 2 ? QE_EIO : QE_OK;
        }
    } trigger(f.pool);
    EXPECT_EQ(QeEventModule::onTriggerActivation(f.module.get(), trigger, true), QE_OK);
    EXPECT_EQ(QeEventModule::onTriggerActivation(f.module.get(), trigger, true), QE_OK); // listed once
    EXPECT_EQ(f.module->getTriggers()->size(), 1u);
    EXPECT_EQ(f.module->update(frame(0.1)), QE_OK);
    EXPECT_EQ(f.module->update(frame(0.1)), QE_EIO);
    // The trigger is declared after the fixture and so destroyed before it; it has to be off the
    // module's list by then.
    EXPECT_EQ(QeEventModule::onTriggerActivation(f.module.get(), trigger, false), QE_OK);
    f.module->update(frame(0.1));
    EXPECT_EQ(trigger.updates, 2);
}

// A section on another thread creates and unplugs graph assets while the update runs: the graphs
// are built and torn down only at the synchronise step, so the update never meets a half-made
// graph or list.
TEST(QeEventModuleHandOver, GraphsOfAnotherThreadAreBuiltAndTornDownAtTheSynchroniseStep)
{
    ModuleFixture f;
    QeEventGraphTemplateAssetFactory* factory = f.module->getAssetFactory();
    const uint32_t kGraphs = 8;
    // All images are made before the first asset: a growing vector moves its elements, and an
    // asset's temporary block points at the `tableOffset` member.
    std::vector<GraphImage> images;
    for (uint32_t i = 0; i < kGraphs; ++i)
        images.push_back(delayedProbeGraph());
    std::vector<QeDSTAsset*> assets(kGraphs, nullptr);

    whileUpdating(f, [&] {
        for (uint32_t i = 0; i < kGraphs; ++i)
            assets[i] = f.create(images[i]);
    });
    for (QeDSTAsset* asset : assets) {
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->getState(), uint32_t(QE_ASSET_READY)); // its bundle does not wait for the graph
        EXPECT_EQ(Harness::instanceOf(asset), nullptr);
    }
    EXPECT_EQ(f.module->getGraphList()->size(), 0u);
    // One entry waits for each graph, however many updates ran meanwhile.
    EXPECT_EQ(factory->getHandOverCount(), kGraphs);

    EXPECT_EQ(f.module->synchronise(), QE_OK);
    EXPECT_EQ(factory->getHandOverCount(), 0u);
    ASSERT_EQ(f.module->getGraphList()->size(), kGraphs);
    for (uint32_t i = 0; i < kGraphs; ++i)
        EXPECT_EQ(f.module->getGraphList()->at(i), Harness::instanceOf(assets[i])) << i; // in creation order
    EXPECT_EQ(f.module->getDelayNodes()->size(), kGraphs);
    // At 0.25 s a step the delay posts in the fourth update and the probe logs in the fifth. The
    // cap of 100 keeps a lost signal from looping for ever.
    for (int update = 0; update < 100 && probeLog().size() < kGraphs; ++update)
        f.module->update(frame(0.25));
    EXPECT_EQ(probeLog(), std::vector<std::string>(kGraphs, "P:Out"));

    // Unplugged on the section's thread: each asset is kept (a reference) until its graph is gone.
    whileUpdating(f, [&] {
        for (QeDSTAsset* asset : assets)
            factory->onAssetDestroy(asset, 7);
    });
    // Unplugging on the other thread has only queued the teardown; the updates went on with whole
    // graphs.
    EXPECT_EQ(f.module->getGraphList()->size(), kGraphs);
    for (QeDSTAsset* asset : assets)
        EXPECT_EQ(asset->getRefCount(), 1u);
    EXPECT_EQ(f.module->synchronise(), QE_OK);
    EXPECT_EQ(f.module->getGraphList()->size(), 0u);
    EXPECT_EQ(f.module->getDelayNodes()->size(), 0u);
    for (QeDSTAsset* asset : assets) {
        EXPECT_EQ(asset->getRefCount(), 0u);
        EXPECT_EQ(Harness::instanceOf(asset), nullptr);
        // Comes last, when the graph is gone and its reference has been given back.
        factory->onAssetBufferDestroy(asset, 7);
    }
}

TEST(QeEventModuleHandOver, AGraphUnpluggedBeforeItsHandOverOrThatCannotBeBuiltLeavesNothing)
{
    ModuleFixture f;
    QeEventGraphTemplateAssetFactory* factory = f.module->getAssetFactory();
    GraphImage early = delayedProbeGraph();
    GraphImage failed = delayedProbeGraph();
    GraphImage kept = delayedProbeGraph();
    GraphPlan unknown;
    NodePlan node;
    // The plan can be written, but its node type is not in the registry, so the failure shows when
    // the graph is built.
    unknown.factories.push_back(FactoryPlan{"NoSuchNode", {node}});
    GraphImage unbuildable = buildGraph(unknown);
    QeDSTAsset* earlyAsset = nullptr;
    QeDSTAsset* failedAsset = nullptr;
    QeDSTAsset* keptAsset = nullptr;
    QeDSTAsset* unbuildableAsset = nullptr;
    whileUpdating(f, [&] {
        earlyAsset = f.create(early);
        failedAsset = f.create(failed);
        keptAsset = f.create(kept);
        unbuildableAsset = f.create(unbuildable);
        // Unplugged at once, and one the section could not enter into its table.
        factory->onAssetDestroy(earlyAsset, 7);
        factory->onAssetBufferDestroy(failedAsset, 7);
    });
    // `failedAsset` is not looked at from here on: the section has already destroyed it.
    ASSERT_NE(earlyAsset, nullptr);
    ASSERT_NE(keptAsset, nullptr);
    ASSERT_NE(unbuildableAsset, nullptr);
    // Four were created and two withdrawn before their turn, which leaves the kept one and the
    // unbuildable one.
    EXPECT_EQ(factory->getHandOverCount(), 2u);
    // The code is returned although the kept graph, created before the bad one, has been built and
    // stays listed.
    EXPECT_EQ(f.module->synchronise(), QE_ENOENT); // the unregistered node type
    EXPECT_EQ(factory->getHandOverCount(), 0u);
    EXPECT_EQ(f.module->getGraphList()->size(), 1u);
    EXPECT_EQ(f.module->getGraphList()->at(0), Harness::instanceOf(keptAsset));
    EXPECT_EQ(Harness::instanceOf(earlyAsset), nullptr);
    EXPECT_EQ(Harness::instanceOf(unbuildableAsset), nullptr);
    EXPECT_EQ(earlyAsset->getRefCount(), 0u);
    for (QeDSTAsset* asset : {earlyAsset, keptAsset, unbuildableAsset})
        factory->onAssetBufferDestroy(asset, 7);
    EXPECT_EQ(f.module->getGraphList()->size(), 0u);
}
