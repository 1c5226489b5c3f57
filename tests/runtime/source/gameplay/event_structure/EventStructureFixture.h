// Event-structure tests: a facade over stand-alone player, race, team, UI and unlock systems,
// a fixed generator seed, and an optional content store read from tuning text.
#pragma once
#include "base/core/text/QeString.h"
#include "databases/DatabaseStore.h"
#include "gameplay/event_structure/EventStructureMode.h"
#include "gameplay/event_structure/GameEventStructureFacade.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/race/RaceSystems.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "support/QeTestPool.h"
#include "ui/UIManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace eventtest {

struct ClientSession : network::LobbySession {
    bool isHost() const override { return false; }
};

// Two tracks: "oval" (badge "oval_badge", 5 laps) and "figure8" (4 laps).
const char kTracks[] = "collection tracks Track\n"
                       "  record oval\n    override_id string oval_badge\n    default_lap_count int 5\n"
                       "    leaderboard_id int 7\n  end\n"
                       "  record figure8\n    override_id string f8\n    default_lap_count int 4\n  end\n"
                       "end\n";

struct EventStructureFixture : ::testing::Test {
    void SetUp() override
    {
        game::EventStructureServices& s = facade.getServices();
        s.players = &players;
        s.raceManager = &race;
        s.teams = &teams;
        s.ui = &uiManager;
        s.unlocks = &unlocks;
        s.haveSeed = true;
        s.seed = 7;
        ASSERT_EQ(facade.initialiseWithPool(pool), qevo::QE_OK);
    }
    // Reads the tracks (and `extra`) into a store the facade uses, then sends values-changed.
    void loadTracks(const std::string& extra = "")
    {
        values = std::make_unique<dbtest::ContentValues>();
        values->load({std::string(kTracks) + extra});
        store = std::make_unique<game::DatabaseStore>(storePool, game::LocalisedTextLookup{nullptr, nullptr});
        facade.getServices().store = store.get();
        facade.onGameValuesChanged();
    }
    std::string text(void (game::GameEventStructureFacade::*get)(qevo::QeStringBase&) const)
    {
        qevo::QeFixedString<64> out;
        (facade.*get)(out);
        return out.c_str();
    }

    qetest::QeTestPool pool;
    qetest::QeTestPool storePool;
    std::unique_ptr<dbtest::ContentValues> values;
    std::unique_ptr<game::DatabaseStore> store;
    game::PlayerSystem players;
    game::RaceManagerSystem race;
    game::RaceSystemTeam teams;
    ui::Manager uiManager;
    game::UnlockSystem unlocks;
    game::GameEventStructureFacade facade;
};

} // namespace eventtest
