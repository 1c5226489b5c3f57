#include "QeEventTestSupport.h"

#include "engine/systems/event_system/QeEventModule.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qevo;
using namespace qetest;

namespace {

QeFrameTiming frame(double seconds)
{
    return QeFrameTiming{false, false, seconds, seconds, 0.0, 0.0};
}

// A module initialised on a test pool without an application, with an asset system.
struct ModuleFixture {
    QeTestPool pool;
    std::unique_ptr<QeDSTAssetSystem> assets = std::make_unique<QeDSTAssetSystem>(pool);
    std::unique_ptr<QeEventModule> module = std::make_unique<QeEventModule>();
    QEerrno initialised;

    ModuleFixture()
    {
        assets->initialise(16);
        module->setPools(&pool, &pool, &pool);
        module->setAssetSystem(assets.get());
        initialised = module->initialise();
        probeFactory().pool = &pool;
        module->getNodeRegistry()->add(probeFactory(), pool);
        probeLog().clear();
        qeResetEventSignalCount();
    }
    ~ModuleFixture()
    {
        module->shutdown();
        module.reset();
        assets.reset();
        EXPECT_EQ(pool.getLiveCount(), 0);
    }
    QeDSTAsset* create(GraphImage& image)
    {
        QeDataBlock data{image.data(), image.size};
        QeDataBlock temp{&image.tableOffset, 4};
        return module->getAssetFactory()->onAssetBufferCreate(data, temp, 7, QeAssetPlacement{0, 1});
    }
};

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
    EXPECT_EQ(f.module->shutdown(), QE_OK);
    EXPECT_EQ(f.assets->findFactory(QE_ASSET_TYPE_EVGT), nullptr);
}

TEST(QeEventModule, UpdateProcessesGraphsThenAdvancesDelays)
{
    ModuleFixture f;
    GraphPlan plan;
    plan.inputCount = 2;
    plan.dataSize = 4;
    plan.variables = {{0, plan.writer.f32(1.0f)}};
    NodePlan start;
    start.outputs = {{"Started", plan.output({0})}};
    NodePlan delay;
    delay.inputs = {{"In", 0}};
    delay.outputs = {{"Out", plan.output({1})}};
    delay.data = {{"Delay", 0}};
    plan.factories.push_back(FactoryPlan{"WorldStart", {start}});
    plan.factories.push_back(FactoryPlan{"Delay", {delay}});
    plan.factories.push_back(FactoryPlan{"Probe", {probe("P", plan, {{"Out", 1}})}});
    GraphImage image = buildGraph(plan);
    QeDSTAsset* asset = f.create(image);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(f.module->getDelayNodes()->size(), 1u);

    EXPECT_EQ(f.module->update(frame(0.5)), QE_OK); // "Started" reaches the delay, 0.5 s pass
    EXPECT_TRUE(probeLog().empty());
    EXPECT_EQ(f.module->getPeakSignals(), 1u);
    f.module->update(frame(0.5)); // the delay runs out and posts
    EXPECT_TRUE(probeLog().empty());
    f.module->update(frame(0.5));
    EXPECT_EQ(probeLog(), std::vector<std::string>{"P:Out"});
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
    EXPECT_EQ(QeEventModule::onTriggerActivation(f.module.get(), trigger, false), QE_OK);
    f.module->update(frame(0.1));
    EXPECT_EQ(trigger.updates, 2);
}
