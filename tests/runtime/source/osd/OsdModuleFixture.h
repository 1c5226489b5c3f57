// What every HUD module test stands on: the UI system (for the bound-data registry) with its
// string pool, a config with the HUD shown, an immediate message bus and the module, made by
// the test on its own race view.
#pragma once
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeConfig.h"
#include "osd/OsdModule.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <memory>

namespace osdtest {

class TestOwner final : public qevo::QeUIOwner {
public:
    explicit TestOwner(qetest::QeTestPool& p) : pool(&p) {}
    qevo::QeIAllocPool& getAllocator() override { return *pool; }
    qevo::QeIAllocPool& getStringPool() override { return *pool; }
    qevo::QeUISystem* getSystem() override { return system; }
    qetest::QeTestPool* pool;
    qevo::QeUISystem* system = nullptr;
};

class OsdModuleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qevo::qeUIStringSetPool(&uiPool);
        owner.system = &ui;
        ASSERT_EQ(ui.initialise(owner, 0, nullptr), qevo::QE_OK);
        ASSERT_EQ(config.init(configPool), qevo::QE_OK);
        ASSERT_EQ(config.set("Hud.visible", "true"), qevo::QE_OK);
    }
    void TearDown() override
    {
        module.reset();
        ui.shutdown();
        qevo::qeUIContextReset();
        qevo::qeUIStringSetPool(nullptr);
        config.release();
    }

    // The module on `race` as the game makes it, and active as at a race's start unless told not.
    void makeModule(game::OsdRaceView* race, bool activate = true)
    {
        module = std::make_unique<game::OsdModule>();
        game::OsdModule::Links links;
        links.config = &config;
        links.pool = &elementPool;
        module->setLinks(links);
        module->setRaceView(race);
        ASSERT_EQ(module->initialise(), qevo::QE_OK);
        if (activate)
            module->activate();
    }
    game::OsdTuning& tuning() { return const_cast<game::OsdTuning&>(module->getTuning()); }
    static bool shown(const qevo::QeUINodeBase& node) { return (node.getFlags() & qevo::QeUINodeBase::visible) != 0; }

    qetest::QeTestPool uiPool;
    qetest::QeTestPool configPool;
    qetest::QeTestPool elementPool;
    TestOwner owner{uiPool};
    qevo::QeUISystem ui{uiPool};
    qevo::QeConfig config;
    gametest::ImmediateBus bus;
    std::unique_ptr<game::OsdModule> module;
};

} // namespace osdtest
