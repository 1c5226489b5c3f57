// The race states against the game's real systems: forced pause by the platform overlay (not in
// the start sequence's first 2 s) and by focus loss (only with "UI.pauseWithoutWindowFocus"),
// online pause of the local karts only, the end-of-race saves with their completions, and the
// online steps: leaving the session on quit, the results quitting on a failing session, a
// sign-out or an invitation, the host ending the event, matchmaking and accepted invitations.
#include "states/GameFlowStates.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/high_level/net_session/QeSystemEventListener.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeConfig.h"
#include "base/core/text/QeString.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/services/QeUIModule.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveRequest.h"
#include "gameplay/players/SaveStorageWorker.h"
#include "gameplay/players/SaveSystemModule.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/component/Kart.h"
#include "osd/HudSystems.h"
#include "runtime/source/gameplay/GameModuleRig.h"
#include "states/GameFlowSystems.h"
#include "states/WindowFocusListener.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationEventListener.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleContext.h"
#include "ui/UIManager.h"

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace game;
using namespace qevo;

namespace {

// The game module rig with its UI module running, a settings store and a count of
// RACE_FORCE_PAUSE.
class RaceStates : public gametest::GameModuleRig {
protected:
    // The settings are attached to the application before start(), so that they are in place when
    // the rig's modules come up. The UI module is looked up only after that, and gets its pool
    // before it is initialised.
    void SetUp() override
    {
        GameModuleRig::SetUp();
        ASSERT_EQ(config.init(configPool), QE_OK);
        application.setConfig(&config);
        start();
        ui = static_cast<QeUIModule*>(system.modules["UIModule"]);
        ui->setPool(&modulePool);
        ASSERT_EQ(ui->initialise(), QE_OK);
        // The subscription calls back into this fixture, so TearDown cancels it before anything
        // else is taken down.
        forcePause.bind<RaceStates, &RaceStates::onForcePause>(this);
        ASSERT_EQ(game->getMessageSystem()->subscribe("RACE_FORCE_PAUSE", &forcePause), QE_OK);
    }
    // Undoes SetUp in reverse: the subscription first, then the UI module, then the rig. The
    // overlay and focus listeners are singletons, so a state left behind here would reach the next
    // test in the process.
    void TearDown() override
    {
        forcePause.cancel();
        // The overlay and the focus are the process's: leave them closed and focused.
        QeSystemEventListener::get().post(QeSystemEventListener::kOverlayActivated, false);
        WindowFocusListener::get().onApplicationEvent(QE_APP_EVENT_FOCUS_GAINED);
        ui->shutdown();
        stop();
        GameModuleRig::TearDown();
    }
    void onForcePause(const GameMessageHeader*) { ++forcePauses; }
    QeUISystem& uiSystem() { return *ui->getUISystem(); }
    RaceFlowSystem& flow() { return *game->getRaceFlowSystem(); }

    qetest::QeTestPool configPool;
    QeConfig config;
    QeUIModule* ui = nullptr;
    MessageSubscription forcePause;
    // Runs on across states and updates; the tests set it back to 0 before the part they want to
    // count.
    int forcePauses = 0;
};

} // namespace

// Each row runs the state's clock to half a second before openedAt, opens the overlay and updates
// by the last 0.5 s. Opened at 2.1, the clock goes 1.6 + 0.5 and passes 2 s, so one message is
// sent. At 2.0 it goes 1.5 + 0.5 and only reaches the limit, which still sends none. The running
// phase has no such wait: 1.5 s is enough.
TEST_F(RaceStates, TheOverlayForcesAPauseOnlyAfterTheStartSequencesFirstTwoSeconds)
{
    struct Case {
        uint32_t phase;
        double openedAt; // s after the state was entered
        int sent;
    };
    const Case cases[] = {
        {RaceFlowSystem::eRaceStarting, 1.5, 0},
        {RaceFlowSystem::eRaceStarting, 2.0, 0},
        {RaceFlowSystem::eRaceStarting, 2.1, 1},
        {RaceFlowSystem::eRaceRunning, 1.5, 1},
    };
    for (const Case& c : cases) {
        StatePre pre;
        ASSERT_EQ(pre.initialise(&system), QE_OK);
        flow().setFlowState(c.phase);
        ASSERT_TRUE(pre.onEnter(0.0));
        // Reset after onEnter, so that only the updates below are counted.
        forcePauses = 0;
        // The overlay is still closed during this step; it only moves the state's time forward.
        pre.onUpdate(c.openedAt - 0.5);
        QeSystemEventListener::get().post(QeSystemEventListener::kOverlayActivated, true);
        pre.onUpdate(0.5);
        EXPECT_EQ(forcePauses, c.sent) << "phase " << c.phase << " at " << c.openedAt << " s";
        // Closing the overlay has to stop the messages at the next update, whatever the phase. It
        // also gives the next row a closed overlay to start from.
        QeSystemEventListener::get().post(QeSystemEventListener::kOverlayActivated, false);
        forcePauses = 0;
        pre.onUpdate(0.016);
        EXPECT_EQ(forcePauses, 0) << "closed";
        EXPECT_TRUE(pre.onExit(0.0));
    }
}

// The request follows the overlay's state and not the moment it opens: each update while it is
// open and the race is not paused sends one more. Two updates give 2, the paused update adds none,
// and the first update after the unpause gives 3.
TEST_F(RaceStates, TheOverlayAsksEveryFrameUntilTheGameIsPaused)
{
    StateIn in;
    ASSERT_EQ(in.initialise(&system), QE_OK);
    flow().setFlowState(RaceFlowSystem::eRaceRunning);
    ASSERT_TRUE(in.onEnter(0.0));
    QeSystemEventListener::get().post(QeSystemEventListener::kOverlayActivated, true);
    in.onUpdate(0.016);
    in.onUpdate(0.016);
    EXPECT_EQ(forcePauses, 2);
    // Nothing in this rig answers RACE_FORCE_PAUSE, so the test plays the UI's part and fires the
    // callback itself. Until then the state does not count as paused.
    EXPECT_EQ(uiSystem().fireFlowCallback("RacePause"), 1u) << "the UI's answer";
    in.onUpdate(0.016);
    EXPECT_EQ(forcePauses, 2);
    EXPECT_EQ(uiSystem().fireFlowCallback("RaceUnpause"), 1u);
    in.onUpdate(0.016);
    EXPECT_EQ(forcePauses, 3) << "still open";
    EXPECT_TRUE(in.onExit(0.0));
}

TEST_F(RaceStates, FocusLossForcesAPauseOnlyWhenTheSettingAllowsIt)
{
    struct Case {
        const char* setting; // null: absent
        int sent;
    };
    // The absent setting has to come first: the rows share one store, and a value set by an
    // earlier row would still be there.
    const Case cases[] = {{nullptr, 1}, {"true", 1}, {"false", 0}};
    for (const Case& c : cases) {
        if (c.setting != nullptr) {
            ASSERT_EQ(config.set("UI.pauseWithoutWindowFocus", c.setting), QE_OK);
        }
        // A new state for each row, because the setting is taken up in initialise; the check right
        // after it shows that.
        StateIn in;
        ASSERT_EQ(in.initialise(&system), QE_OK);
        EXPECT_EQ(in.pausesWithoutFocus(), c.sent != 0);
        // The state's initialise has registered the shared listener with the application. That is
        // how the dispatched focus events below reach it.
        EXPECT_TRUE(application.hasEventListener(&WindowFocusListener::get()));
        flow().setFlowState(RaceFlowSystem::eRaceRunning);
        ASSERT_TRUE(in.onEnter(0.0));
        forcePauses = 0;
        application.dispatchEvent(QE_APP_EVENT_FOCUS_LOST);
        EXPECT_FALSE(WindowFocusListener::get().hasFocus());
        in.onUpdate(0.016);
        EXPECT_EQ(forcePauses, c.sent) << (c.setting != nullptr ? c.setting : "absent");
        // Besides ending this row, this puts the shared listener back to focused for the next one.
        application.dispatchEvent(QE_APP_EVENT_FOCUS_GAINED);
        in.onUpdate(0.016);
        EXPECT_EQ(forcePauses, c.sent) << "focus back";
        EXPECT_TRUE(in.onExit(0.0));
    }
}

// A race from the command line in a window has no pause screen to answer RACE_FORCE_PAUSE: a
// lost focus pauses it at once, as Esc does, and the focus coming back leaves it paused.
TEST_F(RaceStates, FocusLossPausesAWindowRaceAtOnce)
{
    // Both settings must be there before initialise. Together, a named track and a window that is
    // not headless make this a race without a pause screen.
    ASSERT_EQ(config.set("Race.track", "oval"), QE_OK);
    ASSERT_EQ(config.set("Window.headless", "false"), QE_OK);
    StatePre pre;
    ASSERT_EQ(pre.initialise(&system), QE_OK);
    flow().setFlowState(RaceFlowSystem::eRaceRunning);
    ASSERT_TRUE(pre.onEnter(0.0));
    forcePauses = 0;
    pre.onUpdate(0.016);
    EXPECT_FALSE(pre.isPaused()) << "focused";
    application.dispatchEvent(QE_APP_EVENT_FOCUS_LOST);
    pre.onUpdate(0.016);
    EXPECT_TRUE(pre.isPaused());
    application.dispatchEvent(QE_APP_EVENT_FOCUS_GAINED);
    pre.onUpdate(0.016);
    EXPECT_TRUE(pre.isPaused()) << "Enter resumes it, not the focus";
    // The state paused itself directly, so no message was sent at any point, unlike in the test of
    // the setting above.
    EXPECT_EQ(forcePauses, 0);
    // The pause outlived the returning focus, so it is lifted by hand before the state is left.
    pre.resume();
    EXPECT_TRUE(pre.onExit(0.0));
}

// Slots 0 and 3 are profile players on this machine, slot 1 is an AI and slot 2 a remote player. A
// pause during a session must switch off input for 0 and 3 alone, since the race goes on for the
// others.
TEST_F(RaceStates, OnlinePauseStopsOnlyTheLocalKartsInput)
{
    PlayerSystem* players = game->getPlayerSystem();
    ASSERT_NE(players, nullptr);
    // Starts from an empty player list, so that the four players added below get slots 0 to 3 and
    // match the karts array.
    players->releaseAllPlayers();
    const Player::Kind kinds[] = {Player::eTypeProfile, Player::eTypeAI, Player::eTypeRemote, Player::eTypeProfile};
    Kart karts[4];
    for (uint32_t i = 0; i < 4; ++i) {
        Player* player = players->addPlayer(kinds[i], nullptr);
        ASSERT_NE(player, nullptr);
        player->setKart(&karts[i]);
    }
    network::LobbySession session;
    // The session is what makes this an online race. It lives on the stack, so the network system
    // has to drop the pointer before the test ends.
    game->getNetworkSystem()->setLobbySession(&session);
    StateIn in;
    ASSERT_EQ(in.initialise(&system), QE_OK);
    ASSERT_TRUE(in.onEnter(0.0));
    HudAudioSystem* hud = findGameSystem<HudAudioSystem>(game, "HudAudioSystem");
    ASSERT_NE(hud, nullptr);

    EXPECT_EQ(uiSystem().fireFlowCallback("RacePause"), 1u);
    EXPECT_TRUE(in.isPaused());
    // The HUD audio also shows which change took place: cue 5 for the pause, cue 6 for the
    // unpause.
    EXPECT_EQ(hud->lastCue, 5u);
    const uint8_t paused[] = {0, 1, 1, 0};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(karts[i].input.enabled, paused[i]) << "slot " << i;
    EXPECT_EQ(uiSystem().fireFlowCallback("RaceUnpause"), 1u);
    EXPECT_EQ(hud->lastCue, 6u);
    // All four are checked, so the unpause must restore slots 0 and 3 without disturbing slots 1
    // and 2.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(karts[i].input.enabled, 1) << "slot " << i;

    EXPECT_TRUE(in.onExit(0.0));
    game->getNetworkSystem()->setLobbySession(nullptr);
    // The karts are locals of this test, so the players let go of them before they are released.
    for (uint32_t i = 0; i < 4; ++i)
        players->getPlayer(i)->setKart(nullptr);
    players->releaseAllPlayers();
}

namespace {

// The "SaveSystem" worker as the test sees it: keeps each request for the test to complete.
struct SaveWorker {
    // The queue takes the name under which the game posts its save requests, so they arrive here
    // for as long as this object lives.
    SaveWorker(QeIAllocPool* pool) : queue(pool, pool, "SaveSystem")
    {
        EXPECT_EQ(queue.registerHandler<SaveRequest>(&SaveWorker::onRequest, this), QE_OK);
    }
    static uint32_t onRequest(void* self, QeMessage* message)
    {
        // Stored as a copy, because the test calls the request's completion long after this
        // handler has returned.
        static_cast<SaveWorker*>(self)->requests.push_back(*static_cast<SaveRequest*>(message));
        return QE_DISPATCH_CONTINUE;
    }
    QeMessageQueue queue;
    std::vector<SaveRequest> requests;
};

} // namespace

// Each row sets up two local players, runs StateRace to its exit, collects the posted requests and
// completes them one at a time. In the time trial row each player asks for a ghost and then a
// profile, so the wait counts 4 completions down. Results 3 (QE_ESRCH) and 4 (QE_EINTR) end the
// wait at the first completion, even with requests still open.
TEST_F(RaceStates, EndOfRaceSavesWaitForTheirCompletions)
{
    struct Case {
        const char* label;
        bool timeTrial;
        uint32_t profilePlayers; // local players with a profile entry in use (state 6)
        const char* collections; // requests in order: G ghost, P profile
        // One result per completion the test makes, not per request: the row for result 3 has four
        // requests but completes only the first.
        std::vector<QEerrno> results;
        size_t finishedAfter;    // completions before the wait ends
    };
    const Case cases[] = {
        {"time trial", true, 2, "GPGP", {QE_OK, QE_OK, QE_OK, QE_OK}, 4},
        {"result 3 ends the wait", true, 2, "GPGP", {QE_ESRCH}, 1},
        {"result 4 ends the wait", false, 2, "PP", {QE_EINTR}, 1},
        {"other failures count down", false, 2, "PP", {QE_ENOSYS, QE_ENOSYS}, 2},
        {"no profile players", false, 0, "", {}, 0},
    };
    PlayerSystem* players = game->getPlayerSystem();
    GameEventStructureFacade* events = game->getEventStructure();
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    ASSERT_NE(manager, nullptr);
    struct Listener {
        void onMessage(const GameMessageHeader*) { ++heard; }
        int heard = 0;
    } uninitialise;
    MessageSubscription subscription;
    subscription.bind<Listener, &Listener::onMessage>(&uninitialise);
    ASSERT_EQ(game->getMessageSystem()->subscribe("RACE_FLOW_UNINITIALISE", &subscription), QE_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new worker for each row, so that the collected requests are those of this row alone.
        SaveWorker worker(&messages);
        players->releaseAllPlayers();
        // Entries left by the previous row would count as profile players, so they are cleared
        // before two are filled in.
        for (uint32_t i = 0; i < ProfileSlots::kEntryCount; ++i)
            *players->getRequestTracker().getEntry(i) = ProfileSlots::Entry();
        Player* local[2] = {};
        for (uint32_t i = 0; i < 2; ++i) {
            local[i] = players->addPlayer(Player::eTypeProfile, nullptr);
            ASSERT_NE(local[i], nullptr);
            local[i]->setLocalIndex(int32_t(i));
            ProfileSlots::Entry* entry = players->getRequestTracker().getEntry(i);
            // 10 for the first player and 11 for the second: a storage slot that differs from the
            // local index shows whether a request mixes up the two.
            entry->storageSlot = int32_t(10 + i);
            // Only state 6 counts as in use here; state 5 makes the player one that has nothing to
            // save.
            entry->state = i < c.profilePlayers ? 6 : 5;
        }
        players->mainLocalPlayer = local[0];
        if (c.timeTrial) {
            ASSERT_EQ(events->selectMode("time_trial"), QE_OK);
        } else {
            events->clearCurrentMode();
        }
        uninitialise.heard = 0;

        StateRace race;
        ASSERT_EQ(race.initialise(&system), QE_OK);
        // Changed before the race state is entered, so that the reset checked at the end has
        // something to undo.
        game->getRaceManager()->getSetupManager().pending.damageOption = 2; // a console change
        ASSERT_TRUE(race.onEnter(0.0));
        EXPECT_FALSE(manager->savesFinished);
        // The result is kept because the row without requests may leave at once; only rows that
        // wait must return false here.
        const bool leftAtOnce = race.onExit(0.0);
        EXPECT_EQ(uninitialise.heard, 1) << "sent whether or not anything is saved";
        // Nothing else empties this queue, so the requests reach the handler only through this
        // call.
        worker.queue.dispatch();
        std::string collections;
        for (const SaveRequest& request : worker.requests) {
            // A ghost request carries the main local player as its data for both players and has
            // profile 0. A profile request carries the player it belongs to and has profile 1.
            const bool ghost = strcmp(request.collection, "Ghost") == 0;
            collections += ghost ? 'G' : (strcmp(request.collection, "Profile") == 0 ? 'P' : '?');
            EXPECT_EQ(request.profile, ghost ? 0 : 1);
            EXPECT_EQ(request.flag, 1);
            EXPECT_EQ(request.storageSlot, 10 + request.localIndex);
            EXPECT_EQ(request.data, ghost ? static_cast<const void*>(local[0]) : local[request.localIndex]);
        }
        EXPECT_EQ(collections, c.collections);
        // With nothing to save, the first onExit has already finished the wait and told the UI, so
        // there is no completion to make.
        if (c.finishedAfter == 0) {
            EXPECT_TRUE(race.areSavesFinished());
            EXPECT_TRUE(manager->savesFinished);
            continue;
        }
        EXPECT_FALSE(leftAtOnce);
        for (size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_FALSE(race.areSavesFinished()) << i << " completions";
            // Called the way the save system would call it: the request's own function with its
            // own object. Before each call the wait must still be running.
            worker.requests[i].complete(worker.requests[i].completeObject, c.results[i]);
        }
        EXPECT_TRUE(race.areSavesFinished());
        // The completion ends the wait but does not touch the UI manager. The next onExit does
        // that, so the manager changes only on the thread that updates the states.
        EXPECT_FALSE(manager->savesFinished) << "set on the update thread";
        EXPECT_TRUE(race.onExit(0.0));
        EXPECT_TRUE(manager->savesFinished);
        // The value 2 set before the race is gone once the state has been left for good.
        EXPECT_EQ(game->getRaceManager()->getSetupManager().pending.damageOption, 0) << "reset at the end";
        if (c.timeTrial) {
            const RaceSystemGhost* ghost = findGameSystem<RaceSystemGhost>(game, "RaceSystemGhost");
            ASSERT_NE(ghost, nullptr);
            // The name must match as a whole: "TRA_", then -1 or exactly two digits, then one
            // digit. "TRA_-1_0.GHO" and "TRA_07_2.GHO" fit, "TRA_7_2.GHO" does not.
            EXPECT_TRUE(std::regex_match(ghost->getGhostFileName(), std::regex("TRA_(-1|[0-9]{2})_[0-9]\\.GHO")))
                << ghost->getGhostFileName();
        }
    }
    // The listener is a local of this test, so its subscription ends before it goes out of scope.
    subscription.cancel();
    events->clearCurrentMode();
    players->mainLocalPlayer = nullptr;
    players->releaseAllPlayers();
}

// The save system's module: requests posted to "SaveSystem" reach the worker, which answers each
// one at an idle update; a collection nobody registered fails, a registered one is saved.
TEST_F(RaceStates, TheSaveSystemAnswersEveryRequestItTakes)
{
    SaveSystemModule saves;
    ASSERT_EQ(saves.resolveDependencies(system), QE_OK);
    ASSERT_EQ(saves.initialise(), QE_OK);
    ASSERT_NE(saves.getWorker(), nullptr);
    QeRef worker = QeInterThreadDirectory::lookup("SaveSystem");
    ASSERT_NE(worker.getQueue(), nullptr);
    std::vector<QEerrno> results;
    SaveRequest request;
    // The field holds 15 characters and the terminating zero; a longer name is cut and still ends
    // properly.
    request.setCollection("a collection name longer than sixteen");
    EXPECT_EQ(strlen(request.collection), 15u);
    // A lambda without captures converts to the plain function pointer that the request stores;
    // the log travels in completeObject instead.
    request.complete = [](void* log, QEerrno result) { static_cast<std::vector<QEerrno>*>(log)->push_back(result); };
    request.completeObject = &results;
    // The post itself succeeds even for a request that will be refused. The refusal arrives
    // through the completion, in the same way as the failure for an unknown collection.
    ASSERT_EQ(worker.getQueue()->post(request), QE_OK); // no quadrant: refused
    request.localIndex = 0;
    ASSERT_EQ(worker.getQueue()->post(request), QE_OK); // no such collection
    // The reference is given back before the module shuts down. After the shutdown the name must
    // no longer lead to a queue.
    worker.release();
    QeFrameTiming timing{};
    // Several updates, because the worker answers a request at an idle update and two of them are
    // waiting.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(saves.update(timing), QE_OK);
    EXPECT_EQ(results, (std::vector<QEerrno>{QEerrno(kSaveCompletionFailed), QEerrno(kSaveCompletionFailed)}));
    EXPECT_EQ(saves.shutdown(), QE_OK);
    EXPECT_EQ(QeInterThreadDirectory::lookup("SaveSystem").get(), nullptr);
}

// Save items take the storage target's name when they register and keep their order in the
// list; a full list refuses the next, and an unregistered item leaves the others in order.
TEST_F(RaceStates, SaveItemsTakeTheStorageTargetsNameAndKeepTheirOrder)
{
    SaveSystemModule saves;
    ASSERT_EQ(saves.resolveDependencies(system), QE_OK);
    ASSERT_EQ(saves.initialise(), QE_OK);
    ASSERT_STRNE(saves.storageTargetName(), "");
    // One more than the list can hold: the last item is the one that gets refused.
    std::vector<SaveItem> items(SaveSystemModule::kMaxSaveItems + 1);
    // A known name in each item shows who wrote it later: a registered item gets the target's
    // name, a refused one keeps "stale".
    for (SaveItem& item : items)
        qeFixedStringCopy(item.name, sizeof item.name, "stale");
    for (uint32_t i = 0; i < SaveSystemModule::kMaxSaveItems; ++i)
        ASSERT_EQ(saves.registerSaveItem(&items[i]), QE_OK) << i;
    EXPECT_EQ(saves.registerSaveItem(&items.back()), QE_ENOMEM);
    EXPECT_STREQ(items.back().name, "stale") << "a refused item is left as it was";
    EXPECT_EQ(saves.registerSaveItem(nullptr), QE_EINVAL);
    EXPECT_STREQ(items[0].name, saves.storageTargetName());
    EXPECT_STREQ(items[SaveSystemModule::kMaxSaveItems - 1].name, saves.storageTargetName());
    // Removing the second item moves the later ones down by one, so index 1 now gives items[2]
    // while items[0] stays where it is.
    saves.unregisterSaveItem(&items[1]);
    ASSERT_EQ(saves.getSaveItemCount(), SaveSystemModule::kMaxSaveItems - 1);
    EXPECT_EQ(saves.getSaveItem(0), &items[0]);
    EXPECT_EQ(saves.getSaveItem(1), &items[2]);
    // The index equal to the new count is the first one past the end and gives null.
    EXPECT_EQ(saves.getSaveItem(SaveSystemModule::kMaxSaveItems - 1), nullptr);
    // The same item that was refused above is accepted now, so a refusal leaves nothing behind
    // that blocks a later try.
    EXPECT_EQ(saves.registerSaveItem(&items.back()), QE_OK) << "the freed place takes the next";
    EXPECT_EQ(saves.shutdown(), QE_OK);
}

// "SaveSystem.stubResult" answers every load and save with its code as the queue hands it over,
// without the worker (which would fail an unregistered collection with 2).
TEST_F(RaceStates, TheSaveSystemsStubAnswersEveryRequestWithItsCode)
{
    // Set before initialise, after which getStubResult already returns it.
    ASSERT_EQ(config.set("SaveSystem.stubResult", "3"), QE_OK);
    SaveSystemModule saves;
    ASSERT_EQ(saves.resolveDependencies(system), QE_OK);
    ASSERT_EQ(saves.initialise(), QE_OK);
    EXPECT_EQ(saves.getStubResult(), 3);
    QeRef worker = QeInterThreadDirectory::lookup("SaveSystem");
    ASSERT_NE(worker.getQueue(), nullptr);
    std::vector<QEerrno> results;
    LoadRequest load;
    SaveRequest save;
    // The cast gives both pointers one type, which the braced list needs. LoadRequest derives from
    // SaveRequest, so the same fields can be filled in for both.
    for (SaveRequest* request : {static_cast<SaveRequest*>(&load), &save}) {
        request->localIndex = 0;
        request->setCollection("Profile");
        request->complete = [](void* log, QEerrno result) {
            static_cast<std::vector<QEerrno>*>(log)->push_back(result);
        };
        request->completeObject = &results;
    }
    // Posted through its own type, not through the base pointer used above, so that it goes into
    // the queue as a load.
    ASSERT_EQ(worker.getQueue()->post(load), QE_OK);
    ASSERT_EQ(worker.getQueue()->post(save), QE_OK);
    worker.release();
    QeFrameTiming timing{};
    // One update is enough for both answers, because the stub replies while the queue is being
    // emptied and does not wait for idle updates.
    EXPECT_EQ(saves.update(timing), QE_OK);
    EXPECT_EQ(results, (std::vector<QEerrno>{QEerrno(3), QEerrno(3)}));
    EXPECT_EQ(saves.getWorker()->getQueued(0), nullptr) << "nothing reached the worker";
    EXPECT_EQ(saves.shutdown(), QE_OK);
}

// A requester that is forgotten hears of none of its requests: not those still in the queue
// (answered by the stub as the queue hands them over), not those waiting in the worker, not the
// running one; another requester's are answered as before.
TEST_F(RaceStates, AForgottenRequesterIsCalledBackNoMore)
{
    struct Log {
        std::vector<int> heard;
        static void gone(void* log, QEerrno) { static_cast<Log*>(log)->heard.push_back(0); }
        static void kept(void* log, QEerrno) { static_cast<Log*>(log)->heard.push_back(1); }
    };
    // Runs both paths: with "0" the stub answers out of the queue, with "-1" the requests go on to
    // the worker.
    for (const char* stub : {"0", "-1"}) {
        SCOPED_TRACE(stub);
        ASSERT_EQ(config.set("SaveSystem.stubResult", stub), QE_OK);
        SaveSystemModule saves;
        ASSERT_EQ(saves.resolveDependencies(system), QE_OK);
        ASSERT_EQ(saves.initialise(), QE_OK);
        QeRef queue = QeInterThreadDirectory::lookup("SaveSystem");
        ASSERT_NE(queue.getQueue(), nullptr);
        Log log;
        int screen = 0; // the requester that goes
        SaveRequest request;
        request.localIndex = 0;
        request.setCollection("Ghost"); // nobody registered it: the worker fails it at once
        request.complete = &Log::gone;
        request.completeObject = &screen;
        // A copy that differs only in its callback and its object, so nothing but the requester
        // can decide which of the two is answered.
        SaveRequest other = request;
        other.complete = &Log::kept;
        other.completeObject = &log;
        ASSERT_EQ(queue.getQueue()->post(request), QE_OK);
        ASSERT_EQ(queue.getQueue()->post(other), QE_OK);
        ASSERT_EQ(queue.getQueue()->post(request), QE_OK);
        // One of its requests already waits in the worker when it goes.
        SaveRequest waiting = request;
        // Goes straight into the worker and past the queue, so that requests exist in both places
        // at the moment of forgetting.
        saves.getWorker()->enqueueLoad(waiting);
        // The requester is known by the completeObject of its requests: &screen stands in three of
        // them, &log in the other one.
        saves.forgetRequester(&screen);
        queue.release();
        QeFrameTiming timing{};
        // More updates than the four requests, so that each one gets its turn even when the worker
        // takes them one by one.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(saves.update(timing), QE_OK);
        // Exactly one entry, and it is 1: the other requester was answered once, and the three
        // forgotten requests called nobody.
        EXPECT_EQ(log.heard, std::vector<int>{1});
        EXPECT_EQ(saves.getWorker()->getPendingCount(), 0u) << "its requests were still carried out";
        EXPECT_EQ(saves.shutdown(), QE_OK);
    }
}

// A "SavePlease" that names only the platform user, the quadrant and the collection asks for
// what the console's "testSave" asks: the two wait in the queue as equal requests.
TEST_F(RaceStates, APostedSaveWithTheConsolesThreeFieldsQueuesAsTestSaveDoes)
{
    SaveSystemModule saves;
    ASSERT_EQ(saves.resolveDependencies(system), QE_OK);
    ASSERT_EQ(saves.initialise(), QE_OK);
    const SaveStorageWorker* worker = saves.getWorker();
    ASSERT_NE(worker, nullptr);
    // The arguments match the fields set below: 1 is the storage slot, 2 the local index and
    // Profile the collection.
    EXPECT_EQ(QeDebugConsole::execute("testSave 1 2 Profile"), QE_OK);
    QeRef queue = QeInterThreadDirectory::lookup("SaveSystem");
    ASSERT_NE(queue.getQueue(), nullptr);
    SaveRequest posted;
    posted.storageSlot = 1;
    posted.localIndex = 2;
    posted.setCollection("Profile");
    ASSERT_EQ(queue.getQueue()->post(posted), QE_OK);
    // Only hands the posted message to the worker. The module is not updated, so both requests are
    // still waiting: the console's at index 0 and the posted one at index 1.
    queue.getQueue()->dispatch();
    queue.release();
    const SaveRequest* console = worker->getQueued(0);
    const SaveRequest* message = worker->getQueued(1);
    ASSERT_NE(console, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->storageSlot, console->storageSlot);
    EXPECT_EQ(message->localIndex, console->localIndex);
    // Compares the whole field and not just the text, so the bytes after the terminating zero must
    // agree too.
    EXPECT_EQ(memcmp(message->collection, console->collection, SaveRequest::kCollectionBytes), 0);
    // From here on come fields that the posted request never set: its defaults must equal what the
    // console command fills in.
    EXPECT_EQ(message->complete, console->complete);
    EXPECT_EQ(message->completeObject, console->completeObject);
    EXPECT_EQ(message->data, console->data);
    EXPECT_EQ(message->flag, console->flag);
    EXPECT_EQ(message->profile, console->profile);
    EXPECT_EQ(message->mode, console->mode);
    EXPECT_EQ(saves.shutdown(), QE_OK);
}

// The callback arrives one state too early. The pre-race state leaves on its next update but does
// not use up the UI's raceFinished flag. StateIn finds it on its first update, sets the flow to
// finished and clears it, so one callback ends both states.
TEST_F(RaceStates, RaceFinishedDuringThePreRaceStateFinishesTheRaceOnTheFirstUpdate)
{
    StatePre pre;
    StateIn in;
    ASSERT_EQ(pre.initialise(&system), QE_OK);
    ASSERT_EQ(in.initialise(&system), QE_OK);
    flow().setFlowState(RaceFlowSystem::eRaceStarting);
    ASSERT_TRUE(pre.onEnter(0.0));
    EXPECT_EQ(uiSystem().fireFlowCallback("RaceFinished"), 1u);
    EXPECT_EQ(pre.onUpdate(0.016), 1u);
    EXPECT_TRUE(pre.onExit(0.0));
    ASSERT_TRUE(in.onEnter(0.0));
    EXPECT_EQ(in.onUpdate(0.016), 1u);
    EXPECT_EQ(flow().getFlowState(), uint32_t(RaceFlowSystem::eRaceFinished));
    EXPECT_FALSE(GameEventStructureFacade::findUIManager(game)->raceFinished) << "taken";
    EXPECT_TRUE(in.onExit(0.0));
}

namespace {

// A lobby session that counts how often it was left; host or client.
struct CountingSession : network::LobbySession {
    // With a host of true or false a test can choose either side of a session without any network.
    explicit CountingSession(bool host) : host(host) {}
    bool isHost() const override { return host; }
    void leave() override { ++left; }
    bool host;
    int left = 0;
};

} // namespace

// The quit flag must be set with or without a session; leaving happens only with one. Two counts
// confirm it: the session's own, and the network system's.
TEST_F(RaceStates, RaceQuitSetsTheUIQuitFlagAndLeavesAnOnlineSession)
{
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    ASSERT_NE(manager, nullptr);
    network::NetworkSystemModule* network = game->getNetworkSystem();
    struct Case {
        bool online;
        int left;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        manager->quitRequested = false;
        CountingSession session(true);
        network->setLobbySession(c.online ? &session : nullptr);
        // The network system's count runs on over both rows, so each row looks at the difference.
        const uint32_t leavesBefore = network->getLeaveCount();
        StateIn in;
        ASSERT_EQ(in.initialise(&system), QE_OK);
        ASSERT_TRUE(in.onEnter(0.0));
        EXPECT_EQ(uiSystem().fireFlowCallback("RaceQuit"), 1u);
        EXPECT_TRUE(manager->quitRequested) << c.online;
        EXPECT_EQ(session.left, c.left);
        EXPECT_EQ(network->getLeaveCount() - leavesBefore, uint32_t(c.left));
        EXPECT_EQ(in.onUpdate(0.016), 1u);
        EXPECT_TRUE(in.onExit(0.0));
        network->setLobbySession(nullptr);
    }
    manager->quitRequested = false;
}

// The rows cover each cause on its own. With a session, statuses 0, 2, 3, 11 and 12 quit, while -1
// and 5 do not. Status 2 without a session is ignored. A sign-out and an invitation in state 3
// quit even offline; state 2 does not.
TEST_F(RaceStates, PostRaceFinishedQuitsOnAFailingSessionASignOutOrAnInvitation)
{
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    PlayerSystem* players = game->getPlayerSystem();
    network::NetworkSystemModule* network = game->getNetworkSystem();
    ASSERT_NE(manager, nullptr);
    struct Case {
        bool online;
        int32_t sessionStatus;
        bool signedOut;
        uint32_t inviteState;
        bool quit;
    };
    const Case cases[] = {
        {false, -1, false, 0, false}, {true, -1, false, 0, false}, {true, 0, false, 0, true},
        {true, 2, false, 0, true},    {true, 3, false, 0, true},   {true, 11, false, 0, true},
        {true, 12, false, 0, true},   {true, 5, false, 0, false},  {false, 2, false, 0, false},
        {false, -1, true, 0, true},   {false, -1, false, 3, true}, {false, -1, false, 2, false},
    };
    for (const Case& c : cases) {
        manager->quitRequested = false;
        CountingSession session(true);
        network->setLobbySession(c.online ? &session : nullptr);
        network->getSessionManager().setCurrentStatus(c.sessionStatus);
        players->flags[1] = c.signedOut ? 1 : 0;
        network::InviteHandler invite;
        invite.state = c.inviteState;
        network->setInviteHandler(&invite);
        StatePost post;
        ASSERT_EQ(post.initialise(&system), QE_OK);
        ASSERT_TRUE(post.onEnter(0.0));
        EXPECT_EQ(uiSystem().fireFlowCallback("PostRaceFinished"), 1u);
        EXPECT_EQ(manager->quitRequested, c.quit)
            << c.online << " " << c.sessionStatus << " " << c.signedOut << " " << c.inviteState;
        // The state leaves by the exit link in each row; only the UI's quit flag tells the two
        // outcomes apart.
        EXPECT_EQ(post.onUpdate(0.0), uint32_t(QE_FLOW_EXIT_LINK));
        EXPECT_TRUE(post.onExit(0.0));
        // The handler and the session are locals of this pass, so the network system drops both
        // before the next one.
        network->setInviteHandler(nullptr);
        network->setLobbySession(nullptr);
    }
    // Status, sign-out flag and quit flag belong to objects that outlive the loop, so they go back
    // to neutral values.
    network->getSessionManager().reset();
    players->flags[1] = 0;
    manager->quitRequested = false;
}

// Only the host writes to the event's blackboard: after PostRaceFinished "inEvent" is false for
// the host and still true for a client.
TEST_F(RaceStates, TheHostEndsTheEventOnItsBlackboard)
{
    network::NetworkSystemModule* network = game->getNetworkSystem();
    for (bool host : {true, false}) {
        CountingSession session(host);
        network->setLobbySession(&session);
        // Set in each pass, because the host's pass leaves it false and the client's check needs a
        // true value to keep.
        ASSERT_EQ(network->getBlackboards().event.setBool("inEvent", true), QE_OK);
        StatePost post;
        ASSERT_EQ(post.initialise(&system), QE_OK);
        ASSERT_TRUE(post.onEnter(0.0));
        EXPECT_EQ(uiSystem().fireFlowCallback("PostRaceFinished"), 1u);
        // The fallback passed here is true, so the host's row passes only if false was really
        // stored and not if the entry is just missing.
        EXPECT_EQ(network->getBlackboards().event.getBool("inEvent", true), !host) << host;
        EXPECT_TRUE(post.onExit(0.0));
        network->setLobbySession(nullptr);
    }
    if (ui::Manager* manager = GameEventStructureFacade::findUIManager(game))
        manager->quitRequested = false;
}

// The state is updated without having been entered: a handler in state 3 is enough to make it
// return link 2 with outcome 1.
TEST_F(RaceStates, AnInvitationPendingReturnsToTheFrontEnd)
{
    network::NetworkSystemModule* network = game->getNetworkSystem();
    network::InviteHandler invite;
    invite.state = 3;
    network->setInviteHandler(&invite);
    StateRace race;
    ASSERT_EQ(race.initialise(&system), QE_OK);
    EXPECT_EQ(race.onUpdate(0.0), 2u);
    EXPECT_EQ(race.getOutcome(), 1u);
    network->setInviteHandler(nullptr);
}

// With flow state 0 onEnter returns false and is called again, as it would be while an entry is
// still waiting. The matchmaking must hear of the race at the first call only, and not at all
// without a session.
TEST_F(RaceStates, AnOnlineEntryTellsTheMatchmakingOnce)
{
    network::NetworkSystemModule* network = game->getNetworkSystem();
    network::Matchmaking search;
    network->setMatchmaking(&search);
    CountingSession session(true);
    for (bool online : {false, true}) {
        // The search object serves both passes, so its count starts again from 0.
        search.inRaceNotifications = 0;
        network->setLobbySession(online ? &session : nullptr);
        StatePre pre;
        ASSERT_EQ(pre.initialise(&system), QE_OK);
        flow().setFlowState(0);
        EXPECT_FALSE(pre.onEnter(0.0));
        EXPECT_FALSE(pre.onEnter(0.0));
        EXPECT_EQ(search.inRaceNotifications, online ? 1u : 0u) << online;
        EXPECT_TRUE(pre.onExit(0.0));
    }
    network->setLobbySession(nullptr);
    network->setMatchmaking(nullptr);
}

// While the search is active, each update after "feComplete" continues it once and stays in the
// state. Two updates give 2 continues. Once the search has finished, the next update leaves by
// link 1 and the count stays at 2.
TEST_F(RaceStates, TheFrontEndLetsAnActiveMatchmakingSearchGoOn)
{
    network::NetworkSystemModule* network = game->getNetworkSystem();
    network::Matchmaking search;
    search.active = true;
    network->setMatchmaking(&search);
    StateSetup setup;
    ASSERT_EQ(setup.initialise(&system), QE_OK);
    ASSERT_TRUE(setup.onEnter(0.0));
    EXPECT_EQ(uiSystem().fireFlowCallback("feComplete"), 1u);
    EXPECT_EQ(setup.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    EXPECT_EQ(setup.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    EXPECT_EQ(search.continues, 2u);
    search.finished = true;
    EXPECT_EQ(setup.onUpdate(0.0), 1u);
    EXPECT_EQ(search.continues, 2u);
    network->setMatchmaking(nullptr);
    setup.onExit(0.0);
}

// Three things must come together: an accepted invitation, a handler in state 3 and a player who
// belongs to the invited user. The test adds them step by step, and the invitation stays pending
// until the last one is there.
TEST_F(RaceStates, AnAcceptedInvitationDuringBootOpensItsScreenForTheInvitedPlayer)
{
    PlayerSystem* players = game->getPlayerSystem();
    players->releaseAllPlayers();
    const QeLocalUser invited = {1, true, "Bob"};
    const QeLocalUser other = {0, true, "Ann"};
    // A player of another user is present from the start, so the state has to look for the invited
    // user and cannot take just any player.
    players->addPlayer(Player::eTypeProfile, nullptr)->localUser = &other;
    network::InviteHandler invite;
    invite.state = 3;
    invite.invitationAccepted = true;
    invite.invitedUser = &invited;
    game->getNetworkSystem()->setInviteHandler(&invite);
    StateBoot boot;
    ASSERT_EQ(boot.initialise(&system), QE_OK);
    ASSERT_TRUE(boot.onEnter(0.0));
    // No player for the invited user yet: nothing happens.
    EXPECT_EQ(boot.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    EXPECT_TRUE(invite.invitationAccepted);
    EXPECT_FALSE(uiSystem().wasEntryPointActivated("invite_accepted"));

    Player* player = players->addPlayer(Player::eTypeProfile, nullptr);
    player->localUser = &invited;
    invite.state = 2;
    EXPECT_EQ(boot.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    EXPECT_TRUE(invite.invitationAccepted) << "only in state 3";
    invite.state = 3;
    EXPECT_EQ(boot.onUpdate(0.0), uint32_t(QE_FLOW_STAY));
    // Taking the invitation clears the flag, so the next update does not open the screen again.
    EXPECT_FALSE(invite.invitationAccepted);
    EXPECT_EQ(players->invitedInputPlayer, player);
    EXPECT_TRUE(uiSystem().wasEntryPointActivated("invite_accepted"));
    EXPECT_TRUE(boot.onExit(0.0));
    game->getNetworkSystem()->setInviteHandler(nullptr);
    // Cleared before the players are released, so that it does not go on pointing at one of them.
    players->invitedInputPlayer = nullptr;
    players->releaseAllPlayers();
}

// States 3 and 6 count as in use and lead to one load request; 0 and 5 lead to none, and the first
// update leaves at once. With a request the state waits until its completion has been called and a
// further update has taken that up.
TEST_F(RaceStates, AGhostIsLoadedOnlyForAProfileEntryInUse)
{
    struct LoadWorker {
        // Works like SaveWorker above but registers for LoadRequest, so it collects loads only.
        explicit LoadWorker(QeIAllocPool* pool) : queue(pool, pool, "SaveSystem")
        {
            EXPECT_EQ(queue.registerHandler<LoadRequest>(&LoadWorker::onRequest, this), QE_OK);
        }
        static uint32_t onRequest(void* self, QeMessage* message)
        {
            static_cast<LoadWorker*>(self)->requests.push_back(*static_cast<LoadRequest*>(message));
            return QE_DISPATCH_CONTINUE;
        }
        QeMessageQueue queue;
        std::vector<LoadRequest> requests;
    };
    PlayerSystem* players = game->getPlayerSystem();
    ui::Manager* manager = GameEventStructureFacade::findUIManager(game);
    ASSERT_NE(manager, nullptr);
    for (int32_t entryState : {0, 3, 5, 6}) {
        SCOPED_TRACE(entryState);
        const bool loads = entryState == 3 || entryState == 6;
        LoadWorker worker(&messages);
        players->releaseAllPlayers();
        Player* main = players->addPlayer(Player::eTypeProfile, nullptr);
        main->setLocalIndex(0);
        players->mainLocalPlayer = main;
        ProfileSlots::Entry* entry = players->getRequestTracker().getEntry(0);
        *entry = ProfileSlots::Entry();
        entry->state = entryState;
        entry->storageSlot = 7;

        StateSetup setup;
        ASSERT_EQ(setup.initialise(&system), QE_OK);
        ASSERT_TRUE(setup.onEnter(0.0));
        setup.requestGhostLoad();
        // The queue is emptied by hand, so the count below is final for this pass.
        worker.queue.dispatch();
        ASSERT_EQ(worker.requests.size(), loads ? 1u : 0u);
        if (loads) {
            const LoadRequest& request = worker.requests[0];
            EXPECT_STREQ(request.collection, "Ghost");
            EXPECT_EQ(request.storageSlot, 7);
            EXPECT_EQ(request.localIndex, 0);
            EXPECT_EQ(request.data, main);
            EXPECT_TRUE(manager->ghostLoading);
            EXPECT_EQ(setup.onUpdate(0.0), uint32_t(QE_FLOW_STAY)) << "waits for the load";
            EXPECT_TRUE(players->hasPendingRequests());
            // Completed with a failure on purpose: a ghost that could not be loaded must still end
            // the wait, and the update below leaves by link 1.
            request.complete(request.completeObject, QE_ENOSYS);
            EXPECT_TRUE(manager->ghostLoading) << "taken up on the update thread";
        }
        EXPECT_EQ(setup.onUpdate(0.0), 1u);
        // Checked for all four entry states: whether or not there was a load, neither the UI flag
        // nor a pending request remains.
        EXPECT_FALSE(manager->ghostLoading);
        EXPECT_FALSE(players->hasPendingRequests());
        setup.onExit(0.0);
    }
    players->mainLocalPlayer = nullptr;
    players->releaseAllPlayers();
}
