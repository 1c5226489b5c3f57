// The time-trial results controls driven as the results layout drives them: the race's lap
// messages, "activate" and the publish's signals in, the session's board answering when the test
// says; what they emit, the busy popup and what the board and the lead profile are given.
#include "ui/controls/TimeTrialControls.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "engine/source/engine/systems/services/QeUIModuleTestRig.h"
#include "engine/systems/services/QeUIModule.h"
#include "game_event_structure/Player.h"
#include "game_event_structure/ProfileBlocks.h"
#include "gameplay/network/LeaderboardManager.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/players/TimeTrialResults.h"
#include "gameplay/race/RaceEventMessages.h"
#include "gameplay/race/RaceSessionState.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "runtime/source/gameplay/TestMessageBus.h"
#include "support/QeTestPool.h"
#include "tasks/modules/QeApplicationServices.h"
#include "ui/PopupManager.h"
#include "ui/controls/ControlTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qevo;
using game::Player;
using game::RaceSessionState;

namespace {

// Uploads held until the test answers them, as the platform answers a few frames later.
struct HeldUploads : network::LeaderboardManager {
    std::vector<network::LeaderboardRequest> uploads;
    // Only the latest upload's callback and context are kept, so answer always concerns the last
    // request and needs an upload before it.
    network::LeaderboardDone done = nullptr;
    void* context = nullptr;
    QEerrno upload(const network::LeaderboardRequest& request, network::LeaderboardDone onDone, void* with) override
    {
        uploads.push_back(request);
        done = onDone;
        context = with;
        return QE_OK;
    }
    void answer(int32_t result) { done(context, result, nullptr, 0); }
};

// The signals that heard looks for. Others that the controls fire are dropped without failing a
// test.
const std::initializer_list<const char*> kTimeTrialSignals = {
    "new_fastest",      "highlight_gold",           "highlight_silver",     "highlight_bronze",
    "finished",         "leaderboard_write_failed", "online_checks_needed",
};

class TimeTrialControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        heaps.setUp({"IXO_UI", "IXO_UI_STRING"}, "32M");
        application.setMemoryContexts(&heaps.table);
        // The assignment replaces the whole module list, so the links add their entries after it.
        system.modules = {{"Application", &application}, {"UIModule", &module}};
        links.addTo(system);
        ASSERT_EQ(module.resolveDependencies(system), QE_OK);
        ASSERT_EQ(module.initialise(), QE_OK);
        uint32_t count = 0;
        // make_unique takes count by reference, so its value is read inside, after
        // frontEndControlRows has filled it in. Passing it by value in the same argument list
        // would leave the order open.
        table = std::make_unique<ui::ControlTable>(ui::frontEndControlRows(&count), count);
        EXPECT_EQ(table->registerAll(module), 0u);
        dispatcher = module.getUISystem()->getDispatcher();
        ASSERT_EQ(dispatcher->addHook(&record, this), QE_OK);
        popups = std::make_unique<ui::PopupManager>(popupPool);
        lead = players.addPlayer(Player::eTypeProfile, nullptr);
        players.mainLocalPlayer = lead;
        session.manager = &board;
        // A user id other than 0 makes the session count as online. The offline test sets it to 0.
        session.localUserId = 42;
        // Class 1 and track 3 are the indices behind session.best[1][3] and the profile entry that
        // profileBest reads, so the three have to change together.
        session.currentClass = 1;
        session.currentTrack = 3;
        services.session = &session;
        services.online = &online;
        services.players = &players;
        services.popups = popups.get();
        // The return value tells whether the event has targets. With false the panel gives no
        // medal, even though the times were copied out.
        services.eventTargets = [](void* self, game::TimeTrialTargets* out) {
            const TimeTrialControls& test = *static_cast<const TimeTrialControls*>(self);
            *out = test.targets;
            return test.haveTargets;
        };
        services.eventTargetsContext = this;
        // Gold 1:00.000, silver 1:05.000, bronze 1:10.000.
        targets.milliseconds[game::kMedalGold] = 60000;
        targets.milliseconds[game::kMedalSilver] = 65000;
        targets.milliseconds[game::kMedalBronze] = 70000;
    }
    void TearDown() override
    {
        // The controls go first, while the popup manager, the dispatcher and the module they work
        // with still exist. The hook is removed before the module shuts its dispatcher down.
        for (auto& made : controls)
            made.first->destroyNode(made.second);
        popups.reset();
        dispatcher->removeHook(&record, this);
        EXPECT_EQ(module.shutdown(), QE_OK);
    }
    // Finds the factory by the class's tag, as registered from the control table, and notes it
    // next to the control, because the node has to be destroyed by the factory that made it. The
    // control comes back already configured.
    template <class Control>
    Control* make()
    {
        QeFactory* factory = module.getUISystem()->getControlFactories()->find(Control::kTag);
        EXPECT_NE(factory, nullptr);
        auto* control = factory != nullptr ? static_cast<Control*>(factory->create()) : nullptr;
        if (control != nullptr) {
            controls.emplace_back(factory, control);
            control->configure(services);
        }
        return control;
    }
    static bool record(void* self, QeUINodeBase*, QeUILink*, uint32_t signal)
    {
        static_cast<TimeTrialControls*>(self)->fired.push_back(signal);
        return false;
    }
    std::vector<std::string> heard()
    {
        // Signals wait in the dispatcher's queue, so it is drained first to let the hook record
        // them. The names come back in firing order, and the record is then cleared for the next
        // look.
        dispatcher->drain();
        std::vector<std::string> out;
        for (uint32_t signal : fired)
            for (const char* name : kTimeTrialSignals)
                if (qeUIHashName(name) == signal)
                    out.emplace_back(name);
        fired.clear();
        return out;
    }
    // Hands the signal straight to the control as if a link had led to its pin, without going
    // through the queue. What the control fires in reply is still queued until heard.
    void send(QeUINodeBase& control, const char* name)
    {
        QeUIPin pin;
        pin.set(qeUIHashName(name), control.getId());
        control.onLinkEvent(pin, nullptr, &control, 0);
    }
    // Sends the message the race sends after a lap. The flag and not the time tells the panel that
    // the lap beat the best, so a test can combine the two freely.
    void lap(uint32_t milliseconds, bool beatsBest)
    {
        game::TimeTrialLapMessage message = {};
        message.lapTimeMs = milliseconds;
        message.beatsGhost = beatsBest ? 1 : 0;
        message.medal = -1;
        bus.send(&message.header, "TIMETRIALLAP", sizeof(message));
    }
    uint64_t profileBest() const
    {
        uint64_t kept = 0;
        EXPECT_EQ(lead->getTimeTrial()->getEntry(1, 3, &kept), QE_OK);
        return kept;
    }

    // Members are destroyed in reverse order, so the heaps and the pool declared first outlive the
    // module and the controls' services built on them.
    gametest::GameSystemTestHeaps heaps;
    qetest::QeTestPool modulePool;
    qetest::QeFakeModuleSystem system{&modulePool};
    qetest::QeUIModuleLinks links;
    QeApplicationServices application;
    QeUIModule module;
    std::unique_ptr<ui::ControlTable> table;
    QeUIEventDispatcher* dispatcher = nullptr;
    std::vector<uint32_t> fired;
    std::vector<std::pair<QeFactory*, QeUINodeBase*>> controls;
    qetest::QeTestPool popupPool;
    std::unique_ptr<ui::PopupManager> popups;
    gametest::ImmediateBus bus;
    game::PlayerSystem players;
    Player* lead = nullptr;
    HeldUploads board;
    game::IxonetManager online;
    RaceSessionState session;
    game::TimeTrialTargets targets;
    bool haveTargets = true;
    ui::TimeTrialServices services;
};

} // namespace

// The panel keeps the race's best lap from the lap messages that beat the best, and on "activate"
// compares it with the session's stored best and the event track's targets.
TEST_F(TimeTrialControls, TheResultsPanelJudgesTheRacesBestLap)
{
    using Heard = std::vector<std::string>;
    auto* panel = make<ui::TimeTrialResultsControl>();
    ASSERT_NE(panel, nullptr);
    session.best[1][3] = 61000;
    send(*panel, "activate");
    EXPECT_EQ(heard(), Heard{}) << "no lap yet";
    lap(50000, false);
    send(*panel, "activate");
    EXPECT_EQ(heard(), Heard{}) << "a lap that did not beat the best is not the race's best";
    // 59999 is below the stored 61000 and within the gold target of 60000, so both signals fire,
    // the record before the medal.
    lap(59999, true);
    send(*panel, "activate");
    EXPECT_EQ(heard(), (Heard{"new_fastest", "highlight_gold"}));
    // This lap is slower than the 59999 before it but is flagged as beating the best, so it
    // replaces the kept time. 64000 misses the stored 61000 and gold, and lies within silver's
    // 65000.
    lap(64000, true);
    send(*panel, "activate");
    EXPECT_EQ(heard(), Heard{"highlight_silver"}) << "slower than the stored best";
    bus.post("RACE_FLOW_INITIALISE");
    send(*panel, "activate");
    EXPECT_EQ(heard(), Heard{}) << "a new race starts without a best";

    lap(59999, true);
    // The marker for no stored time is not compared like a time: the medal is still judged, but no
    // record is announced.
    session.best[1][3] = game::kNoLapTime;
    send(*panel, "activate");
    EXPECT_EQ(heard(), Heard{"highlight_gold"}) << "a first lap beats no stored best";
    session.best[1][3] = 61000;
    haveTargets = false;
    send(*panel, "activate");
    EXPECT_EQ(heard(), Heard{"new_fastest"}) << "no event track: no medal";

    // The control is destroyed here and taken off the list, so that TearDown does not destroy it a
    // second time. The counts below then show that it has left the bus.
    controls.back().first->destroyNode(controls.back().second);
    controls.pop_back();
    EXPECT_EQ(bus.countOf("TIMETRIALLAP"), 0u);
    EXPECT_EQ(bus.countOf("RACE_FLOW_INITIALISE"), 0u);
}

// Online: the checks are asked for only by a lap that beats the stored best; the publish uploads
// behind popup 67 and ends once the board has answered, "finished" or "leaderboard_write_failed".
TEST_F(TimeTrialControls, ThePublishWaitsBehindTheBusyPopupForTheBoardsAnswer)
{
    using Heard = std::vector<std::string>;
    auto* post = make<ui::TimeTrialPostBestLap>();
    ASSERT_NE(post, nullptr);
    // The control is enabled only while a publish is under way, and it is disabled again once the
    // board has answered.
    EXPECT_FALSE(post->isEffectivelyEnabled());
    session.best[1][3] = 65000;
    send(*post, "query_online_checks");
    EXPECT_EQ(heard(), Heard{"finished"}) << "no lap of its own";
    // 64000 beats the stored 65000, so the publish is worth the online checks. Asking does not
    // upload anything yet.
    session.sessionBest = 64000;
    send(*post, "query_online_checks");
    EXPECT_EQ(heard(), Heard{"online_checks_needed"});

    send(*post, "activate"); // after the checks: only a lap that beats the stored best goes
    ASSERT_EQ(board.uploads.size(), 1u);
    EXPECT_EQ(board.uploads[0].score, 64000u);
    EXPECT_TRUE(post->hasBusyPopup());
    ASSERT_EQ(popups->size(), 1u);
    EXPECT_EQ(popups->at(0)->id, ui::kPopupPublishingBestLap);
    for (int frame = 0; frame < 3; ++frame)
        post->update(1.0f / 60.0f);
    EXPECT_EQ(heard(), Heard{}) << "waiting for the board";
    // The answer only notes the result. The popup closes and the signal fires in the update that
    // follows.
    board.answer(0);
    post->update(1.0f / 60.0f);
    EXPECT_EQ(heard(), Heard{"finished"});
    EXPECT_FALSE(post->hasBusyPopup());
    EXPECT_EQ(popups->size(), 0u);
    EXPECT_FALSE(post->isEffectivelyEnabled());
    // The profile has received the lap as well, so an online publish does not leave the local
    // record behind.
    EXPECT_EQ(profileBest(), 64000u);

    send(*post, "retry");
    ASSERT_EQ(board.uploads.size(), 2u) << "a first try goes whatever the stored best";
    // A result other than 0 counts as a failure, while the 0 above ended in "finished".
    board.answer(2);
    post->update(1.0f / 60.0f);
    EXPECT_EQ(heard(), Heard{"leaderboard_write_failed"});

    send(*post, "retry");
    // Deactivating closes the popup at once while the upload is still open. The late answer must
    // then be harmless and must not fire a signal on a control that has stopped waiting.
    send(*post, "deactivate");
    EXPECT_EQ(popups->size(), 0u);
    board.answer(0);
    post->update(1.0f / 60.0f);
    EXPECT_EQ(heard(), Heard{}) << "the wait was given up";
}

// Offline nothing reaches a board: the lead profile keeps the lap and "finished" comes at once.
TEST_F(TimeTrialControls, OfflineTheLeadProfileKeepsTheLapAndThePublishFinishesAtOnce)
{
    using Heard = std::vector<std::string>;
    session.localUserId = 0;
    session.sessionBest = 64000;
    auto* post = make<ui::TimeTrialPostBestLap>();
    ASSERT_NE(post, nullptr);
    // Offline there is nothing to check, so this query already stores the lap and finishes instead
    // of asking for the checks.
    send(*post, "query_online_checks");
    EXPECT_EQ(heard(), Heard{"finished"});
    EXPECT_EQ(profileBest(), 64000u);
    // A faster second lap shows that "activate" stores by itself: the profile moves from 64000 to
    // 62000.
    session.sessionBest = 62000;
    send(*post, "activate");
    EXPECT_EQ(heard(), Heard{"finished"});
    EXPECT_TRUE(board.uploads.empty());
    EXPECT_FALSE(post->hasBusyPopup());
    EXPECT_EQ(profileBest(), 62000u);
    // "finished" came straight from the signal, so a later update must not report it again.
    post->update(1.0f / 60.0f);
    EXPECT_EQ(heard(), Heard{});
}
