// The flow states against a game module without systems and a UI module of their own: the root
// ends with its child machine, the HUD group by player count, the boot state's boolean and its
// first-entry load, the set-up state's splash-screen link, the world-loading exit that waits for
// "loading_complete", and missing modules.
#include "states/GameFlowStates.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/services/QeRendererModule.h"
#include "engine/systems/services/QeUIModule.h"
#include "gameplay/GameModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace game;
using namespace qevo;

namespace {

struct FlowRig {
    FlowRig() : system(&pool)
    {
        uiModule.setPool(&pool);
        EXPECT_EQ(uiModule.initialise(), QE_OK);
        system.modules["GameModule"] = &gameModule;
        system.modules["UIModule"] = &uiModule;
        system.modules["InputSystem"] = &input;
        system.modules["RendererModule"] = &renderer;
    }
    QeUISystem& ui() { return *uiModule.getUISystem(); }

    qetest::QeTestPool pool;
    qetest::QeFakeModuleSystem system;
    GameModule gameModule;
    QeUIModule uiModule;
    QeInputSystemModule input;
    QeRendererModule renderer;
};

} // namespace

TEST(GameFlowStates, HudGroupByLocalPlayers)
{
    const char* const expect[] = {"single_player_osd", "single_player_osd", "two_player_osd",
                                  "four_player_osd",   "four_player_osd",   "single_player_osd"};
    for (uint32_t n = 0; n < 6; ++n)
        EXPECT_STREQ(hudGroupForPlayers(n), expect[n]) << n << " players";
}

TEST(GameFlowStates, TheRootLeavesWhenItsChildMachineHasEnded)
{
    qetest::QeTestPool pool;
    StateApp root;
    StateApp child; // any state serves as the child here
    QeFlowState::Children children(pool);
    ASSERT_EQ(children.pushBack(&child), QE_OK);
    root.children = &children;
    child.setLink(3, qeFlowStateExit());
    root.advancePhase(); // entering
    root.update(0.0);    // entered: the child starts entering
    ASSERT_EQ(root.getActiveChild(), &child);
    EXPECT_EQ(root.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    // The child enters, has no child of its own, so asks to leave and leaves through "StateExit".
    for (int frame = 0; frame < 10 && root.getActiveChild() != nullptr; ++frame)
        root.update(0.0);
    EXPECT_EQ(root.getActiveChild(), nullptr);
    EXPECT_EQ(root.onUpdate(0.0), uint32_t(QE_FLOW_EXIT_LINK));
    root.children = nullptr;
}

TEST(GameFlowStates, BootCompleteTwiceLeavesOnceAndReentryLoadsNothingNew)
{
    FlowRig rig;
    StateBoot boot;
    ASSERT_EQ(boot.initialise(&rig.system), QE_OK);
    EXPECT_TRUE(boot.isFirstEntry());
    ASSERT_TRUE(boot.onEnter(0.0));
    EXPECT_FALSE(boot.isFirstEntry());
    EXPECT_EQ(rig.ui().fireFlowCallback("BootComplete"), 1u);
    EXPECT_EQ(rig.ui().fireFlowCallback("BootComplete"), 1u);
    EXPECT_EQ(boot.onUpdate(0.0), 1u);
    EXPECT_EQ(boot.onUpdate(0.0), uint32_t(QE_FLOW_STAY)) << "the flag is a boolean";
    ASSERT_TRUE(boot.onExit(0.0));
    EXPECT_FALSE(rig.ui().hasFlowCallback("BootComplete"));

    ASSERT_TRUE(boot.onEnter(0.0));
    EXPECT_FALSE(boot.isFirstEntry());
    ASSERT_TRUE(boot.onExit(0.0));
}

TEST(GameFlowStates, TheBootScreenIsShownOnlyWhenItsGroupLoaded)
{
    FlowRig rig;
    StateBoot boot;
    ASSERT_EQ(boot.initialise(&rig.system), QE_OK);
    boot.onFunctionalLoaded(QE_EIO);
    EXPECT_FALSE(rig.ui().wasEntryPointActivated("booter"));
    boot.onFunctionalLoaded(QE_OK);
    EXPECT_TRUE(rig.ui().wasEntryPointActivated("booter"));
}

TEST(GameFlowStates, SplashScreenFirstTakesLinkTwo)
{
    FlowRig rig;
    StateSetup setup;
    ASSERT_EQ(setup.initialise(&rig.system), QE_OK);
    ASSERT_TRUE(setup.onEnter(0.0));
    EXPECT_EQ(setup.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    rig.ui().fireFlowCallback("OnEnterSplashScreen");
    EXPECT_EQ(setup.onUpdate(0.0), 2u);
    EXPECT_TRUE(setup.onExit(0.0));
    EXPECT_FALSE(rig.ui().hasFlowCallback("feComplete"));
    EXPECT_FALSE(rig.ui().hasFlowCallback("OnEnterSplashScreen"));

    ASSERT_TRUE(setup.onEnter(0.0));
    rig.ui().fireFlowCallback("feComplete");
    EXPECT_EQ(setup.onUpdate(0.0), 1u);
    EXPECT_TRUE(setup.onExit(0.0));
}

TEST(GameFlowStates, WorldLoadingLeavesOnlyAfterLoadingComplete)
{
    FlowRig rig;
    StateEnusureWorldLoaded loading;
    ASSERT_EQ(loading.initialise(&rig.system), QE_OK);
    ASSERT_TRUE(loading.onEnter(0.0));
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(loading.onExit(0.0));
    EXPECT_EQ(rig.ui().fireFlowCallback("loading_complete"), 1u);
    EXPECT_FALSE(rig.ui().hasFlowCallback("loading_complete")) << "the handler removes itself";
    EXPECT_TRUE(loading.onExit(0.0));
}

TEST(GameFlowStates, AMissingModuleIsRefused)
{
    FlowRig rig;
    rig.system.modules.erase("UIModule");
    StateBoot boot;
    StateSetup setup;
    StateRace race;
    EXPECT_EQ(boot.initialise(&rig.system), QE_EINVAL);
    EXPECT_EQ(setup.initialise(&rig.system), QE_EINVAL);
    EXPECT_EQ(race.initialise(&rig.system), QE_EINVAL);
    StateApp app;
    EXPECT_EQ(app.initialise(&rig.system), QE_OK) << "the root needs nothing";
}
