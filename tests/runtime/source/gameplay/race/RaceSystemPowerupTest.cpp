// The power-up rules' race flow: the start power-ups of play modifiers and the clearing of held
// power-ups at a restart and at the end of the rules.
#include "gameplay/race/RaceSystems.h"

#include "base/core/memory/QeMemorySystem.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "runtime/source/kart/driving/KartTestWorld.h"

#include <gtest/gtest.h>

#include <memory>

using namespace game;

namespace {

constexpr uint32_t kKarts = 3;

struct PowerupRules : ::testing::Test {
    void SetUp() override
    {
        race.services.powerupSystem = &powerups;
        for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind)
            powerups.findFactory(kind)->setLiveLimit(kKarts);
        for (uint32_t slot = 0; slot < kKarts; ++slot) {
            players[slot] = std::make_unique<Player>(Player::eTypeAI);
            players[slot]->assignedKartIndex = slot;
            race.services.players[slot] = players[slot].get();
            karts[slot] = race.join();
        }
        system.setKartModule(&race.module);
        system.activate();
    }
    void TearDown() override
    {
        system.deactivate();
        for (Kart* kart : karts)
            kart->setPlayer(nullptr);
    }
    void send(const char* name)
    {
        GameMessageHeader header{};
        bus.send(&header, name, sizeof header);
    }

    karttest::TestBus bus;
    std::unique_ptr<Player> players[kKarts];
    karttest::KartRace race;
    PowerupSystem powerups{qevo::qeGetSystemPool(), qevo::qeGetSystemPool()};
    Kart* karts[kKarts] = {};
    RaceSystemPowerup system;
};

} // namespace

TEST_F(PowerupRules, PlayModifiersGrantTheFirstStartPowerupOfTheTable)
{
    players[0]->getHandlingModifiers().setByteStat(17, 1);
    players[0]->getHandlingModifiers().setByteStat(19, 1);
    players[1]->getHandlingModifiers().setByteStat(19, 1);
    send("RACE_FLOW_START");
    EXPECT_FALSE(karts[0]->powerupHolder.isEmpty());
    EXPECT_EQ(karts[0]->powerupHolder.heldKind(), uint32_t(kPowerupKers)) << "Kers only";
    EXPECT_EQ(karts[1]->powerupHolder.heldKind(), uint32_t(kPowerupBottleRocket));
    EXPECT_TRUE(karts[2]->powerupHolder.isEmpty()) << "no statistic set";
}

TEST_F(PowerupRules, ARestartAndTheEndOfTheRulesEmptyEveryHolder)
{
    for (Kart* kart : karts)
        ASSERT_TRUE(powerups.forcePowerupOfType(*kart, 2, 1));
    send("RACE_FLOW_RESTART");
    for (Kart* kart : karts)
        EXPECT_TRUE(kart->powerupHolder.isEmpty());
    EXPECT_EQ(race.services.heldItemRemovals, kKarts);

    ASSERT_TRUE(powerups.forcePowerupOfType(*karts[1], 2, 1));
    system.deactivate();
    EXPECT_TRUE(karts[1]->powerupHolder.isEmpty());
    send("RACE_FLOW_RESTART"); // unsubscribed: nothing more
    EXPECT_EQ(race.services.heldItemRemovals, 2 * kKarts);
}
