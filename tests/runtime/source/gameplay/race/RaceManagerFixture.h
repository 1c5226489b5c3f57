// A race manager over standalone race systems, a player system of `count` players with karts
// (moved by hand, no physics) and a race flow on a test clock; offline unless a role is set.
#pragma once
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/pickups/PlayModifierSystem.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/cameras/PostEventCameraSystem.h"
#include "gameplay/race/RaceManagerSystem.h"
#include "gameplay/race/RaceSystemCatchTheTrophy.h"
#include "gameplay/race/RaceSystems.h"
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "kart/component/Kart.h"
#include "runtime/source/databases/DatabaseTestValues.h"
#include "runtime/source/gameplay/race/RaceTestBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace racetest {

// Owns every system the manager is linked to. The links are plain pointers into this struct, so it
// must stay in place and outlive the manager's use of them.
struct RaceSystemsUnderTest {
    game::RaceFlowSystem flow;
    game::PlayerSystem players;
    game::RaceStartGridSequence grid;
    game::RaceStartRollingSequence rolling;
    game::RaceSystemSlipstream slipstream;
    game::RaceSystemDamage damage;
    game::RaceSystemPickup pickup;
    game::RaceSystemPowerup powerup;
    game::RaceSystemRacingline racingLine;
    game::RaceSystemWeapons weapons;
    game::RaceSystemRaceModifier raceModifier;
    game::RaceSystemElimination elimination;
    game::RaceSystemFuel fuel;
    game::RaceSystemCatchTheTrophy catchTheTrophy;
    game::RaceSystemPolePosition polePosition;
    game::RaceSystemPointsGate pointsGate;
    game::RaceSystemTotalRacing totalRacing;
    game::RaceSystemOwnTheCorners ownTheCorners;
    game::RaceSystemGhost ghost;
    game::RaceSystemTimetrial timeTrial;
    game::RaceSystemTeam team;
    game::PlayModifierSystem playModifiers;
    game::RaceSystemVFXSpawner effects;
    game::SpawnerSystem objects;
    game::NemesisSystem nemesis;
    game::PostEventCameraSystem postEventCamera;

    game::RaceManagerSystem::Links links()
    {
        // Starts with every link null, so a link that is not assigned below reaches the manager as
        // null rather than as garbage.
        game::RaceManagerSystem::Links l = {};
        l.raceFlow = &flow;
        l.players = &players;
        l.gridStart = &grid;
        l.rollingStart = &rolling;
        l.slipstream = &slipstream;
        l.damage = &damage;
        l.pickup = &pickup;
        l.powerup = &powerup;
        l.racingLine = &racingLine;
        l.weapons = &weapons;
        l.raceModifier = &raceModifier;
        l.elimination = &elimination;
        l.fuel = &fuel;
        l.catchTheTrophy = &catchTheTrophy;
        l.polePosition = &polePosition;
        l.pointsGate = &pointsGate;
        l.totalRacing = &totalRacing;
        l.ownTheCorners = &ownTheCorners;
        l.ghost = &ghost;
        l.timeTrial = &timeTrial;
        l.team = &team;
        l.playModifiers = &playModifiers;
        l.effectSpawner = &effects;
        l.objectSpawner = &objects;
        l.nemesis = &nemesis;
        l.postEventCamera = &postEventCamera;
        return l;
    }
};

class RaceManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only these messages are listened for, so a test that counts another one has to listen
        // for it first.
        for (const char* name : {"RACE_EVENT_PLAYER_FINISHED", "RACE_EVENT_PLAYER_DQ", "ONKARTFINISH",
                                 "OSDONSCREENMESSAGE", "RACE_FLOW_FINISHED"})
            bus.listen(name);
        // A lambda without captures converts to the plain function pointer the flow takes, and the
        // fixture travels as the argument.
        s.flow.setClockSource([](void* self) { return static_cast<RaceManagerFixture*>(self)->clock; }, this);
        ASSERT_EQ(s.flow.initialise(), qevo::QE_OK);
        s.grid.setRaceFlow(&s.flow);
        s.rolling.setRaceFlow(&s.flow);
        // Links, role and track length are all in place before the manager is initialised.
        manager.setLinks(s.links());
        // Role 2 is offline. Tests that need another role override it again before initialiseRace.
        manager.setNetworkRoleOverride(2);
        // No track is loaded, so the length is given by hand.
        manager.setTrackLengthOverride(1000.0f);
        ASSERT_EQ(manager.initialise(), qevo::QE_OK);
        // Lets the flow publish its running time into the manager's raceTime.
        s.flow.setRaceManager(&manager);
    }
    void TearDown() override
    {
        // The manager goes down first, while the flow it is linked to is still up.
        manager.shutdown();
        s.flow.shutdown();
    }
    // `kinds` players, each with a kart; player i drives kart i.
    void addPlayers(std::initializer_list<game::Player::Kind> kinds)
    {
        for (game::Player::Kind kind : kinds) {
            game::Player* player = s.players.addPlayer(kind, nullptr);
            ASSERT_NE(player, nullptr);
            // Read before the new kart is added, so it is the index that kart is about to get: 0
            // for the first player, 1 for the second.
            player->assignedKartIndex = uint32_t(karts.size()); // online the coordinator assigns them
            // Held by pointer, so the addresses given to the players stay valid when the vector
            // grows.
            karts.push_back(std::make_unique<game::Kart>());
            player->setKart(karts.back().get());
            // Player and kart point at each other, and both directions have to be set.
            karts.back()->setPlayer(player);
            if (kind == game::Player::eTypeProfile)
                player->setLocalIndex(0);
        }
    }
    // The settings must be in the pending block before the message goes out, because the manager
    // sets up the race from them while it handles it. Players are added beforehand.
    void initialiseRace(int32_t mode = game::eModeRace, int32_t laps = 3)
    {
        manager.getSetupManager().pending.mode = mode;
        manager.getSetupManager().pending.laps = laps;
        game::GameMessageHeader header{};
        bus.bus.send(&header, "RACE_FLOW_INITIALISE", sizeof(header));
    }
    // Straight into the running race (the start sequences have their own tests).
    void run()
    {
        // Skips the scheduled entry and the begin message: the flow accepts a start straight from
        // the inactive state.
        s.flow.startRace();
        ASSERT_EQ(s.flow.getState(), game::RaceFlowSystem::eRaceRunning);
    }
    // The clock moves first, then the flow, then the manager. The manager thus sees this frame's
    // race time when it tests the end conditions, and a finish it finds already shows in the
    // flow's state when the frame returns.
    void frame(float dt = 0.1f)
    {
        clock += dt;
        s.flow.update(dt);
        manager.update(dt);
    }
    // Both accessors dereference without a check. The slot must have been added, and data() also
    // needs race data, which comes from initialising the race or from bindRaceData.
    game::Player& player(uint32_t slot) { return *s.players.getPlayer(slot); }
    game::PlayerRaceData& data(uint32_t slot) { return *player(slot).raceData; }

    float clock = 10.0f;
    RaceTestBus bus;
    dbtest::ContentValues content;
    RaceSystemsUnderTest s;
    std::vector<std::unique_ptr<game::Kart>> karts;
    // Declared last and so destroyed first, while the linked systems and the karts still exist.
    game::RaceManagerSystem manager;
};

} // namespace racetest
