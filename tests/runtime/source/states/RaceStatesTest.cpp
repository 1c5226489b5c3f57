// The race states against the game's real systems: forced pause by the platform overlay (not in
// the start sequence's first 2 s) and by focus loss (only with "UI.pauseWithoutWindowFocus"),
// online pause of the local karts only, and the end-of-race saves with their completions.
#include "states/GameFlowStates.h"

#include "architecture/high_level/net_session/QeSystemEventListener.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/QeConfig.h"
#include "engine/systems/application/QeApplicationMessages.h"
#include "engine/systems/modules/QeApplicationEventListener.h"
#include "engine/systems/modules/QeFrameTiming.h"
#include "engine/systems/modules/QeModuleContext.h"
#include "engine/systems/services/QeUIModule.h"
#include "gameplay/MessageSystem.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/SaveRequest.h"
#include "gameplay/players/SaveSystemModule.h"
#include "gameplay/race/RaceSystems.h"
#include "kart/Kart.h"
#include "osd/HudSystems.h"
#include "runtime/source/gameplay/GameModuleRig.h"
#include "states/GameFlowSystems.h"
#include "states/WindowFocusListener.h"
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
    void SetUp() override
    {
        GameModuleRig::SetUp();
        ASSERT_EQ(config.init(configPool), QE_OK);
        application.setConfig(&config);
        start();
        ui = static_cast<QeUIModule*>(system.modules["UIModule"]);
        ui->setPool(&modulePool);
        ASSERT_EQ(ui->initialise(), QE_OK);
        forcePause.bind<RaceStates, &RaceStates::onForcePause>(this);
        ASSERT_EQ(game->getMessageSystem()->subscribe("RACE_FORCE_PAUSE", &forcePause), QE_OK);
    }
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
    int forcePauses = 0;
};

} // namespace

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
        forcePauses = 0;
        pre.onUpdate(c.openedAt - 0.5);
        QeSystemEventListener::get().post(QeSystemEventListener::kOverlayActivated, true);
        pre.onUpdate(0.5);
        EXPECT_EQ(forcePauses, c.sent) << "phase " << c.phase << " at " << c.openedAt << " s";
        QeSystemEventListener::get().post(QeSystemEventListener::kOverlayActivated, false);
        forcePauses = 0;
        pre.onUpdate(0.016);
        EXPECT_EQ(forcePauses, 0) << "closed";
        EXPECT_TRUE(pre.onExit(0.0));
    }
}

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
    const Case cases[] = {{nullptr, 1}, {"true", 1}, {"false", 0}};
    for (const Case& c : cases) {
        if (c.setting != nullptr) {
            ASSERT_EQ(config.set("UI.pauseWithoutWindowFocus", c.setting), QE_OK);
        }
        StateIn in;
        ASSERT_EQ(in.initialise(&system), QE_OK);
        EXPECT_EQ(in.pausesWithoutFocus(), c.sent != 0);
        EXPECT_TRUE(application.hasEventListener(&WindowFocusListener::get()));
        flow().setFlowState(RaceFlowSystem::eRaceRunning);
        ASSERT_TRUE(in.onEnter(0.0));
        forcePauses = 0;
        application.dispatchEvent(QE_APP_EVENT_FOCUS_LOST);
        EXPECT_FALSE(WindowFocusListener::get().hasFocus());
        in.onUpdate(0.016);
        EXPECT_EQ(forcePauses, c.sent) << (c.setting != nullptr ? c.setting : "absent");
        application.dispatchEvent(QE_APP_EVENT_FOCUS_GAINED);
        in.onUpdate(0.016);
        EXPECT_EQ(forcePauses, c.sent) << "focus back";
        EXPECT_TRUE(in.onExit(0.0));
    }
}

TEST_F(RaceStates, OnlinePauseStopsOnlyTheLocalKartsInput)
{
    PlayerSystem* players = game->getPlayerSystem();
    ASSERT_NE(players, nullptr);
    players->resetPlayers();
    const Player::Kind kinds[] = {Player::eTypeProfile, Player::eTypeAI, Player::eTypeRemote, Player::eTypeProfile};
    Kart karts[4];
    for (uint32_t i = 0; i < 4; ++i) {
        Player* player = players->addPlayer(kinds[i], nullptr);
        ASSERT_NE(player, nullptr);
        player->setKart(&karts[i]);
    }
    network::LobbySession session;
    game->getNetworkSystem()->setLobbySession(&session);
    StateIn in;
    ASSERT_EQ(in.initialise(&system), QE_OK);
    ASSERT_TRUE(in.onEnter(0.0));
    HudAudioSystem* hud = findGameSystem<HudAudioSystem>(game, "HudAudioSystem");
    ASSERT_NE(hud, nullptr);

    EXPECT_EQ(uiSystem().fireFlowCallback("RacePause"), 1u);
    EXPECT_TRUE(in.isPaused());
    EXPECT_EQ(hud->lastCue, 5u);
    const uint8_t paused[] = {0, 1, 1, 0};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(karts[i].input.enabled, paused[i]) << "slot " << i;
    EXPECT_EQ(uiSystem().fireFlowCallback("RaceUnpause"), 1u);
    EXPECT_EQ(hud->lastCue, 6u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(karts[i].input.enabled, 1) << "slot " << i;

    EXPECT_TRUE(in.onExit(0.0));
    game->getNetworkSystem()->setLobbySession(nullptr);
    for (uint32_t i = 0; i < 4; ++i)
        players->getPlayer(i)->setKart(nullptr);
    players->resetPlayers();
}

namespace {

// The "SaveSystem" worker as the test sees it: keeps each request for the test to complete.
struct SaveWorker {
    SaveWorker(QeIAllocPool* pool) : queue(pool, pool, "SaveSystem")
    {
        EXPECT_EQ(queue.registerHandler<SaveRequest>(&SaveWorker::onRequest, this), QE_OK);
    }
    static uint32_t onRequest(void* self, QeMessage* message)
    {
        static_cast<SaveWorker*>(self)->requests.push_back(*static_cast<SaveRequest*>(message));
        return QE_DISPATCH_CONTINUE;
    }
    QeMessageQueue queue;
    std::vector<SaveRequest> requests;
};

} // namespace

TEST_F(RaceStates, EndOfRaceSavesWaitForTheirCompletions)
{
    struct Case {
        const char* label;
        bool timeTrial;
        uint32_t profilePlayers; // local players with a profile entry in use (state 6)
        const char* collections; // requests in order: G ghost, P profile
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
        SaveWorker worker(&messages);
        players->resetPlayers();
        for (uint32_t i = 0; i < ProfileSlots::kEntryCount; ++i)
            *players->getRequestTracker().getEntry(i) = ProfileSlots::Entry();
        Player* local[2] = {};
        for (uint32_t i = 0; i < 2; ++i) {
            local[i] = players->addPlayer(Player::eTypeProfile, nullptr);
            ASSERT_NE(local[i], nullptr);
            local[i]->setLocalIndex(int32_t(i));
            ProfileSlots::Entry* entry = players->getRequestTracker().getEntry(i);
            entry->storageSlot = int32_t(10 + i);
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
        game->getRaceManager()->getSetupManager().pending.damageOption = 2; // a console change
        ASSERT_TRUE(race.onEnter(0.0));
        EXPECT_FALSE(manager->savesFinished);
        const bool leftAtOnce = race.onExit(0.0);
        EXPECT_EQ(uninitialise.heard, 1) << "sent whether or not anything is saved";
        worker.queue.dispatch();
        std::string collections;
        for (const SaveRequest& request : worker.requests) {
            const bool ghost = strcmp(request.collection, "Ghost") == 0;
            collections += ghost ? 'G' : (strcmp(request.collection, "Profile") == 0 ? 'P' : '?');
            EXPECT_EQ(request.profile, ghost ? 0 : 1);
            EXPECT_EQ(request.flag, 1);
            EXPECT_EQ(request.storageSlot, 10 + request.localIndex);
            EXPECT_EQ(request.data, ghost ? static_cast<const void*>(local[0]) : local[request.localIndex]);
        }
        EXPECT_EQ(collections, c.collections);
        if (c.finishedAfter == 0) {
            EXPECT_TRUE(race.areSavesFinished());
            EXPECT_TRUE(manager->savesFinished);
            continue;
        }
        EXPECT_FALSE(leftAtOnce);
        for (size_t i = 0; i < c.results.size(); ++i) {
            EXPECT_FALSE(race.areSavesFinished()) << i << " completions";
            worker.requests[i].complete(worker.requests[i].completeObject, c.results[i]);
        }
        EXPECT_TRUE(race.areSavesFinished());
        EXPECT_FALSE(manager->savesFinished) << "set on the update thread";
        EXPECT_TRUE(race.onExit(0.0));
        EXPECT_TRUE(manager->savesFinished);
        EXPECT_EQ(game->getRaceManager()->getSetupManager().pending.damageOption, 0) << "reset at the end";
        if (c.timeTrial) {
            const RaceSystemGhost* ghost = findGameSystem<RaceSystemGhost>(game, "RaceSystemGhost");
            ASSERT_NE(ghost, nullptr);
            EXPECT_TRUE(std::regex_match(ghost->getGhostFileName(), std::regex("TRA_(-1|[0-9]{2})_[0-9]\\.GHO")))
                << ghost->getGhostFileName();
        }
    }
    subscription.cancel();
    events->clearCurrentMode();
    players->mainLocalPlayer = nullptr;
    players->resetPlayers();
}

// The least save worker: every request is answered, with 78 while nothing can be written.
TEST_F(RaceStates, TheSaveWorkerAnswersEveryRequest)
{
    SaveSystemModule saves;
    ASSERT_EQ(saves.resolveDependencies(system), QE_OK);
    ASSERT_EQ(saves.initialise(), QE_OK);
    QeRef worker = QeInterThreadDirectory::lookup("SaveSystem");
    ASSERT_NE(worker.getQueue(), nullptr);
    std::vector<QEerrno> results;
    SaveRequest request;
    request.setCollection("a collection name longer than sixteen");
    EXPECT_EQ(strlen(request.collection), 15u);
    request.complete = [](void* log, QEerrno result) { static_cast<std::vector<QEerrno>*>(log)->push_back(result); };
    request.completeObject = &results;
    ASSERT_EQ(worker.getQueue()->post(request), QE_OK);
    ASSERT_EQ(worker.getQueue()->post(request), QE_OK);
    worker.release();
    QeFrameTiming timing{};
    EXPECT_EQ(saves.update(timing), QE_OK);
    EXPECT_EQ(results, (std::vector<QEerrno>{QE_ENOSYS, QE_ENOSYS}));
    EXPECT_EQ(saves.shutdown(), QE_OK);
    EXPECT_EQ(QeInterThreadDirectory::lookup("SaveSystem").get(), nullptr);
}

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
