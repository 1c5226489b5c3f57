// The Time Trial rules: Kers at the start and at every new lap from lap 2 on, for karts driven
// here whose modifiers allow it; a held power-up is kept; the time-trial pickups' spawner while
// the system is active.
#include "gameplay/race/RaceSystems.h"

#include "base/core/memory/QeMemorySystem.h"
#include "gameplay/pickups/ObjectSpawner.h"
#include "gameplay/pickups/PickupSystems.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "kart/component/Kart.h"
#include "kart/module/KartMessages.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <memory>

using namespace game;

namespace {

// Drives RaceSystemTimetrial through the message bus of a test race. SetUp joins three karts, each
// with a player of its own, and activates the system; the tests then send race messages and read
// what the karts' powerupHolder holds. Modifiers and locallyDriven are changed after activation,
// so the rules have to be read when a message arrives and not earlier. The last test needs no race
// and follows the spawner through activate and deactivate.
constexpr uint32_t kTrialKarts = 3;

struct TimetrialRules : ::testing::Test {
    void SetUp() override
    {
        race.services.powerupSystem = &powerups;
        // Every kind may be live once per kart, so all three karts can hold Kers at the same time.
        for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind)
            powerups.findFactory(kind)->setLiveLimit(kTrialKarts);
        for (uint32_t slot = 0; slot < kTrialKarts; ++slot) {
            players[slot] = std::make_unique<Player>(Player::eTypeProfile);
            players[slot]->assignedKartIndex = slot;
            race.services.players[slot] = players[slot].get();
            karts[slot] = race.join();
            karts[slot]->locallyDriven = true;
        }
        system.setKartModule(&race.module);
        system.activate();
    }
    void TearDown() override
    {
        system.deactivate();
        powerups.releaseAll();
        for (Kart* kart : karts)
            kart->setPlayer(nullptr);
    }
    void send(const char* name)
    {
        // No payload: the size sent is that of the header alone.
        GameMessageHeader header{};
        bus.send(&header, name, sizeof header);
    }
    void sendLap(Kart* kart, uint32_t lap)
    {
        KartValueMessage message{};
        message.kart = kart;
        message.value = lap;
        // The size covers the whole record, so the kart and the lap travel behind the header.
        bus.send(&message.header, "RACE_EVENT_LAP_COUNT_CHANGED", sizeof message);
    }
    bool holdsKers(uint32_t slot) const { return karts[slot]->powerupHolder.heldKind() == uint32_t(kPowerupKers); }

    // Members are destroyed in reverse order: the bus, declared first, outlives the system, and
    // the players outlive the race whose services point at them.
    karttest::TestBus bus;
    std::unique_ptr<Player> players[kTrialKarts];
    karttest::KartRace race;
    PowerupSystem powerups{qevo::qeGetSystemPool(), qevo::qeGetSystemPool()};
    Kart* karts[kTrialKarts] = {};
    RaceSystemTimetrial system;
};

} // namespace

TEST_F(TimetrialRules, EveryKartStartsWithKersUnlessItsModifiersSayNo)
{
    players[1]->getHandlingModifiers().setByteStat(RaceSystemTimetrial::kNoExtraKersStatistic, 1);
    send("RACE_FLOW_START");
    EXPECT_TRUE(holdsKers(0));
    EXPECT_TRUE(karts[1]->powerupHolder.isEmpty());
    EXPECT_TRUE(holdsKers(2));
}

TEST_F(TimetrialRules, LapOneGivesNothingAndEveryLaterLapGivesKersToKartsDrivenHere)
{
    karts[2]->locallyDriven = false;
    struct Step {
        uint32_t slot;
        uint32_t lap;
        bool expectKers;
    };
    // The steps share one race, so order matters: slot 0 must see lap 1 while its holder is still
    // empty. Slot 2 gets a lap that would give Kers, so only locallyDriven can refuse it.
    const Step steps[] = {{0, 1, false}, {0, 2, true}, {1, 3, true}, {2, 2, false}};
    for (const Step& step : steps) {
        sendLap(karts[step.slot], step.lap);
        EXPECT_EQ(holdsKers(step.slot), step.expectKers) << "slot " << step.slot << " lap " << step.lap;
    }
}

TEST_F(TimetrialRules, AKartThatHoldsAPowerupKeepsIt)
{
    // Lap 2 gives Kers to an empty holder, so a rocket still there shows that the holder was
    // looked at first.
    ASSERT_TRUE(powerups.forcePowerupOfType(*karts[0], kPowerupBottleRocket, true));
    sendLap(karts[0], 2);
    EXPECT_EQ(karts[0]->powerupHolder.heldKind(), uint32_t(kPowerupBottleRocket));
}

TEST(TimetrialPickups, TheSystemHoldsTheTimeTrialPickupSpawnerWhileActive)
{
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"SPAWNERS", "SYSTEM_MODULES"});
    SpawnerSystem spawners;
    spawners.setMemoryContexts(&heaps.table);
    ASSERT_EQ(spawners.initialise(), qevo::QE_OK);
    RaceSystemTimetrial system;
    system.setSpawnerSystem(&spawners);
    system.activate();
    const ObjectSpawner* pickups = spawners.getObjectSpawner(kSpawnTimeTrialPickup);
    ASSERT_NE(pickups, nullptr);
    EXPECT_EQ(pickups->initialCount, RaceSystemTimetrial::kPickupObjects);
    EXPECT_EQ(pickups->refillCount, RaceSystemTimetrial::kPickupObjects);
    // The pickups pointer must not be used past this call, which destroys the spawner.
    system.deactivate();
    EXPECT_EQ(spawners.getObjectSpawner(kSpawnTimeTrialPickup), nullptr);
    // A spawner the system did not make is not its to destroy.
    ASSERT_EQ(spawners.createObjectSpawner(kSpawnTimeTrialPickup, 1, 1), qevo::QE_OK);
    system.activate();
    system.deactivate();
    EXPECT_NE(spawners.getObjectSpawner(kSpawnTimeTrialPickup), nullptr);
    spawners.shutdown();
}
