// The flow states against a game module without systems and a UI module of their own: the root
// ends with its child machine, the HUD group by player count, the boot state's boolean and its
// first-entry load, the set-up state's splash-screen link, the world-loading exit that waits for
// "loading_complete", and missing modules.
#include "states/GameFlowStates.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeUIModule.h"
#include "gameplay/GameModule.h"
#include "engine/systems/input/QeInputSystemModule.h"
#include "engine/systems/renderer/modules/QeRendererModule.h"
#include "support/QeFakeModuleSystem.h"
#include "support/QeTestHeap.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"
#include "tasks/messaging/QeInterThreadDirectory.h"
#include "tasks/messaging/QeMessageQueue.h"
#include "tasks/modules/QeModuleContext.h"
#include "ui/HeadlessScreens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// Records the context sets asked for by name.
struct ContextModuleSystem final : qetest::QeFakeModuleSystem {
    // Stands in for the module system: it records which contexts a state asks for and changes
    // nothing, so the pause test can compare names and count switches.
    explicit ContextModuleSystem(QeIAllocPool* pool) : QeFakeModuleSystem(pool) {}
    QEerrno contextSetFromName(const char* name, QeModuleContextSet* out) const override
    {
        // Kept as a string, so the record does not depend on the caller's pointer. The list is
        // mutable because the interface makes this method const.
        requested.push_back(name);
        *out = QeModuleContextSet();
        return QE_OK;
    }
    QEerrno setActiveContexts(const QeModuleContextSet&) override
    {
        ++switches;
        return QE_OK;
    }
    mutable std::vector<std::string> requested;
    int switches = 0;
};

// The context is the vector given at registration, and the message cast holds because the handler
// is registered for "pause" alone.
uint32_t onPause(void* context, QeMessage* message)
{
    static_cast<std::vector<int>*>(context)->push_back(static_cast<QePauseMessage*>(message)->flag);
    return 0;
}

// The modules the states look up by name, all owned here. The system stores plain addresses of its
// neighbours, so a rig has to stay where it was built, and the pool comes first because the system
// is constructed on it.
struct FlowRig {
    FlowRig() : system(&pool)
    {
        // The UI module needs its pool before it is initialised. The check uses EXPECT because
        // gtest's ASSERT returns from the function, which a constructor does not allow.
        uiModule.setPool(&pool);
        EXPECT_EQ(uiModule.initialise(), QE_OK);
        system.modules["GameModule"] = &gameModule;
        system.modules["UIModule"] = &uiModule;
        system.modules["InputSystem"] = &input;
        system.modules["RendererModule"] = &renderer;
    }
    QeUISystem& ui() { return *uiModule.getUISystem(); }

    qetest::QeTestPool pool;
    ContextModuleSystem system;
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
    // Three players share the four-view group, while counts outside 1 to 4 fall back to the
    // single-player one.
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
    // The child is a StateApp too, so without a child of its own it soon asks to leave; this link
    // gives it the exit to leave through.
    child.setLink(3, qeFlowStateExit());
    // The phases have to be walked in order: the root must have entered before an update can start
    // its child.
    root.advancePhase(); // entering
    root.update(0.0);    // entered: the child starts entering
    ASSERT_EQ(root.getActiveChild(), &child);
    EXPECT_EQ(root.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    // The child enters, has no child of its own, so asks to leave and leaves through "StateExit".
    for (int frame = 0; frame < 10 && root.getActiveChild() != nullptr; ++frame)
        root.update(0.0);
    EXPECT_EQ(root.getActiveChild(), nullptr);
    EXPECT_EQ(root.onUpdate(0.0), uint32_t(QE_FLOW_EXIT_LINK));
    // The list is a local declared after the root and so destroyed before it; unhooking it keeps
    // the root from holding a dead pointer.
    root.children = nullptr;
}

// Both calls come before the first update, so they set the same flag twice. One update takes link
// 1 and clears it, and the next one stays.
TEST(GameFlowStates, BootCompleteTwiceLeavesOnceAndReentryLoadsNothingNew)
{
    FlowRig rig;
    StateBoot boot;
    ASSERT_EQ(boot.initialise(&rig.system), QE_OK);
    EXPECT_TRUE(boot.isFirstEntry());
    ASSERT_TRUE(boot.onEnter(0.0));
    EXPECT_FALSE(boot.isFirstEntry());
    // The return value is the number of handlers reached, so 1 also shows that entering registered
    // the callback once.
    EXPECT_EQ(rig.ui().fireFlowCallback("BootComplete"), 1u);
    EXPECT_EQ(rig.ui().fireFlowCallback("BootComplete"), 1u);
    EXPECT_EQ(boot.onUpdate(0.0), 1u);
    EXPECT_EQ(boot.onUpdate(0.0), uint32_t(QE_FLOW_STAY)) << "the flag is a boolean";
    ASSERT_TRUE(boot.onExit(0.0));
    EXPECT_FALSE(rig.ui().hasFlowCallback("BootComplete"));

    // The same object enters again. The first-entry mark was cleared the first time and must not
    // come back on exit.
    ASSERT_TRUE(boot.onEnter(0.0));
    EXPECT_FALSE(boot.isFirstEntry());
    ASSERT_TRUE(boot.onExit(0.0));
}

TEST(GameFlowStates, TheBootScreenIsShownOnlyWhenItsGroupLoaded)
{
    FlowRig rig;
    StateBoot boot;
    ASSERT_EQ(boot.initialise(&rig.system), QE_OK);
    // The load's answer is delivered by hand, first as a failure, to show that an error leaves the
    // booter untouched and does not stop a later success from starting it.
    boot.onFunctionalLoaded(QE_EIO);
    EXPECT_FALSE(rig.ui().wasEntryPointActivated("booter"));
    boot.onFunctionalLoaded(QE_OK);
    EXPECT_TRUE(rig.ui().wasEntryPointActivated("booter"));
}

namespace {

// The project's stages and boot screen built into the rig's UI system, as the boot group brings
// them; false when a package did not build.
bool buildBootScreen(FlowRig& rig, std::vector<std::unique_ptr<QeUIPackageDocument>>& documents,
                     std::vector<std::string>& bytes)
{
    QeUISystem& ui = rig.ui();
    // Each document is opened on a raw pointer into these strings. Reserving both places keeps the
    // second push from moving the first string while its document still refers to it.
    bytes.reserve(2);
    for (const char* file : {"stages_package.uidf", "boot_package.uidf"}) {
        bytes.push_back(qetest::readFile(qetest::binaryDir() + "/data/ui/screens/" + file));
        documents.push_back(std::make_unique<QeUIPackageDocument>(*ui.getOwner(), *ui.getControlFactories()));
        uint32_t package = 0;
        if (documents.back()->open(bytes.back().data(), uint32_t(bytes.back().size())) != QE_OK)
            return false;
        const QEerrno err = ui.onUIAssetLoad(*documents.back(), &package, nullptr, nullptr);
        // QE_EAGAIN is no failure here: the package may still be queued, and the updates below
        // carry on building it.
        if (err != QE_OK && err != QE_EAGAIN)
            return false;
    }
    // Building is spread over updates, so the queue is pumped until it is empty. The bound of 1000
    // makes a package that never finishes end in a false result.
    for (int update = 0; update < 1000 && ui.getQueuedPackages() > 0; ++update)
        ui.update(1.0 / 60.0);
    return ui.getQueuedPackages() == 0 && ui.findScreen("boot") != nullptr;
}

} // namespace

// The boot group's answer and the screens' host showing the boot screen come in either order: the
// booter starts either way, with the boot screen open once in the main scene, which hears player 0
// even when its stages package was built after the answer.
TEST(GameFlowStates, TheBooterStartsWhetherTheBootScreenOpenedBeforeOrAfterItsGroupLoaded)
{
    for (const bool screenFirst : {true, false}) {
        FlowRig rig;
        ASSERT_TRUE(rig.ui().isInitialised());
        ui::HeadlessScreens host(nullptr, nullptr);
        host.showScreensOf(&rig.ui());
        StateBoot boot;
        ASSERT_EQ(boot.initialise(&rig.system), QE_OK);
        std::vector<std::unique_ptr<QeUIPackageDocument>> documents;
        std::vector<std::string> bytes;
        // In this order the answer arrives while neither the stages nor the boot screen exist, so
        // the state's request has to survive until they are built.
        if (!screenFirst)
            boot.onFunctionalLoaded(QE_OK);
        ASSERT_TRUE(buildBootScreen(rig, documents, bytes)) << screenFirst;
        // The host opens the screen the flow waits on as soon as it is there.
        host.flowScreenUp("BootComplete");
        if (screenFirst)
            boot.onFunctionalLoaded(QE_OK);
        EXPECT_TRUE(rig.ui().wasEntryPointActivated("booter")) << screenFirst;
        EXPECT_TRUE(rig.ui().isScreenOpen("main_stage", "main_scene", "boot")) << screenFirst;
        // Used as a probe: adding player 0 is refused when the scene already listens to that
        // player, so the error is the wanted result.
        EXPECT_EQ(rig.ui().addControlListener("main_stage", "main_scene", 0), QE_EINVAL)
            << "the scene hears player 0 already (screen first: " << screenFirst << ")";
    }
}

TEST(GameFlowStates, SplashScreenFirstTakesLinkTwo)
{
    FlowRig rig;
    StateSetup setup;
    ASSERT_EQ(setup.initialise(&rig.system), QE_OK);
    ASSERT_TRUE(setup.onEnter(0.0));
    EXPECT_EQ(setup.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    // Two callbacks lead out of this state: the splash screen takes link 2 and "feComplete" link
    // 1. Leaving must remove both, including the one that never fired.
    rig.ui().fireFlowCallback("OnEnterSplashScreen");
    EXPECT_EQ(setup.onUpdate(0.0), 2u);
    EXPECT_TRUE(setup.onExit(0.0));
    EXPECT_FALSE(rig.ui().hasFlowCallback("feComplete"));
    EXPECT_FALSE(rig.ui().hasFlowCallback("OnEnterSplashScreen"));

    // Entering again with the other callback shows that the earlier splash screen is forgotten;
    // otherwise this round would also give 2.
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
    // onExit() answers false for as long as the world is loading, so the machine has to keep
    // asking. The callback, not the number of attempts, ends the wait.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(loading.onExit(0.0));
    EXPECT_EQ(rig.ui().fireFlowCallback("loading_complete"), 1u);
    EXPECT_FALSE(rig.ui().hasFlowCallback("loading_complete")) << "the handler removes itself";
    EXPECT_TRUE(loading.onExit(0.0));
}

TEST(GameFlowStates, AMissingModuleIsRefused)
{
    FlowRig rig;
    // Just the UI module is taken out; the others stay registered, so the refusals below are due
    // to this one name.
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

TEST(GameFlowStates, OfflinePauseAndResumeSwitchContextsAndGameTime)
{
    qetest::QeTestHeap generic{"IXO_INTERTHREAD_DIRECTORY_GENERIC", 1u << 20};
    qetest::QeTestHeap storage{"IXO_INTERTHREAD_DIRECTORY_STORAGE", 1u << 20};
    // The directory must be running before the queue is created, since the queue is found by its
    // name, "application_object".
    QeInterThreadDirectory::initialise(&generic, &storage);
    FlowRig rig;
    std::vector<int> pauses;
    auto application = std::make_unique<QeMessageQueue>(&rig.pool, &rig.pool, "application_object");
    ASSERT_EQ(application->registerHandlerFor("pause", &onPause, &pauses), QE_OK);
    StatePre pre;
    ASSERT_EQ(pre.initialise(&rig.system), QE_OK);
    // A false answer means that entering is not finished, yet the callbacks are already in place,
    // so a pause works from the first attempt.
    EXPECT_FALSE(pre.onEnter(0.0)) << "the race flow has not entered the race";
    EXPECT_TRUE(rig.ui().hasFlowCallback("RacePause"));

    EXPECT_EQ(rig.ui().fireFlowCallback("RacePause"), 1u);
    EXPECT_TRUE(pre.isPaused());
    EXPECT_EQ(rig.ui().fireFlowCallback("RaceUnpause"), 1u);
    EXPECT_FALSE(pre.isPaused());
    // The pause messages wait in the queue until this call runs the handler; the contexts, by
    // contrast, were switched inside the callbacks.
    application->dispatch();
    EXPECT_EQ(rig.system.requested, (std::vector<std::string>{"PAUSED", "INGAME"}));
    EXPECT_EQ(rig.system.switches, 2);
    // Both messages arrive, in the order sent: flag 1 for the pause, then 0 for the resume.
    EXPECT_EQ(pauses, (std::vector<int>{1, 0}));

    EXPECT_TRUE(pre.onExit(0.0));
    EXPECT_FALSE(rig.ui().hasFlowCallback("RacePause"));
    EXPECT_FALSE(rig.ui().hasFlowCallback("RaceFinished"));
    // The queue goes before the directory it is registered in is shut down.
    application.reset();
    QeInterThreadDirectory::shutdown();
}

// Each way out of the race has its own link, tried on a fresh rig and state so that no flag
// carries over from the case before.
TEST(GameFlowStates, RaceFinishedDuringPreTakesLinkOneAndQuitLinkThree)
{
    struct Case {
        const char* point;
        uint32_t link;
    };
    const Case cases[] = {{"RaceFinished", 1}, {"RaceRestart", 2}, {"RaceQuit", 3}};
    for (const Case& c : cases) {
        FlowRig rig;
        StatePre pre;
        ASSERT_EQ(pre.initialise(&rig.system), QE_OK);
        // The result is left unchecked: entering is still unfinished here, as in the pause test,
        // but the callbacks fired below are registered by it.
        pre.onEnter(0.0);
        EXPECT_EQ(pre.onUpdate(0.016), uint32_t(QE_FLOW_STAY));
        EXPECT_EQ(rig.ui().fireFlowCallback(c.point), 1u) << c.point;
        EXPECT_EQ(pre.onUpdate(0.016), c.link) << c.point;
        EXPECT_TRUE(pre.onExit(0.0));
    }
}
