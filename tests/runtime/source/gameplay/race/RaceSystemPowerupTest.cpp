// The power-up rules' race flow: the start power-ups of play modifiers and the clearing of held
// power-ups at a restart and at the end of the rules; the rotate test aid's next kind and its
// safety-car lifetime.
#include "gameplay/race/RaceSystems.h"

#include "base/core/memory/QeMemorySystem.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/powerups/PowerupSystem.h"
#include "kart/component/Kart.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "support/QeTestPool.h"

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

// The rotate aid's next kind: the rotation goes on past kinds it cannot give, and a kind it had
// to skip at its limit comes back, ahead of kinds the kart has used, once it can be given; a
// scarce kind the kart has not used comes first whenever it has room.
TEST(RotateAid, AKindSkippedAtItsLimitComesBackOnceItFrees)
{
    constexpr uint32_t kAll = (1u << kPowerupKindCount) - 1;
    constexpr uint32_t kSafetyCar = 1u << kPowerupSafetyCar;
    constexpr uint32_t kWet = 1u << kPowerupWetWeather;
    struct Case {
        const char* what;
        uint32_t place, used, givable, scarce;
        uint32_t kind, advance;
    };
    const Case cases[] = {
        {"a fresh kart takes the kind at its place", 5, 0, kAll, 0, 5, 1},
        {"the place wraps", 18 + 2, 0, kAll, 0, 2, 1},
        {"a kind at its limit is passed over", 3, 0, kAll & ~kSafetyCar, 0, 4, 2},
        {"kinds used already are passed over", 0, 0x7, kAll, 0, 3, 4},
        {"the skipped kind comes back once it frees", 5, kAll & ~kSafetyCar, kAll, 0, kPowerupSafetyCar, 17},
        {"every kind used: plain rotation", 7, kAll, kAll, 0, 7, 1},
        {"every kind used and one at its limit", 3, kAll, kAll & ~kSafetyCar, 0, 4, 2},
        {"the only unused kind still at its limit", 5, kAll & ~kSafetyCar, kAll & ~kSafetyCar, 0, 5, 1},
        {"nothing can be given", 4, 0, 0, 0, kPowerupNone, kPowerupKindCount},
        {"an unused scarce kind with room goes first", 10, 0, kAll, kSafetyCar, kPowerupSafetyCar, 12},
        {"the first scarce kind from the place", 4, 0, kAll, kSafetyCar | kWet, kPowerupWetWeather, 3},
        {"a scarce kind at its limit waits", 10, 0, kAll & ~kSafetyCar, kSafetyCar, 10, 1},
        {"a scarce kind used already is not pressed", 10, kSafetyCar, kAll, kSafetyCar, 10, 1},
        {"every kind used: scarce ones rotate plainly", 7, kAll, kAll, kSafetyCar, 7, 1},
    };
    for (const Case& c : cases) {
        uint32_t advance = 0;
        EXPECT_EQ(rotateAidKind(c.place, c.used, c.givable, c.scarce, &advance), c.kind) << c.what;
        EXPECT_EQ(advance, c.advance) << c.what;
    }
}

// Under "rotate" a safety car lasts the aid's lifetime, so that every kart's turn fits into the
// race; any other mode, and the end of the rules, give the tuning's lifetime back.
TEST(RotateAid, TheSafetyCarLastsTheAidsLifetimeOnlyWhileTheRotationRuns)
{
    qetest::QeTestPool pool;
    GameValueDatabase db;
    ASSERT_EQ(db.initialise(&pool, nullptr), qevo::QE_OK);
    const std::vector<uint8_t> file =
        gvtest::gvdbFile(1, {{RaceSystemPowerup::kSafetyCarLifetimeValue, GAME_RECORD_FLOAT, "30", ""}});
    ASSERT_EQ(db.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
    db.setReady();
    const GameValue* lifetime = getGameValue(RaceSystemPowerup::kSafetyCarLifetimeValue);
    RaceSystemPowerup system;
    struct Step {
        RaceSystemPowerup::AidMode mode;
        float lifetime;
    };
    const Step steps[] = {
        {RaceSystemPowerup::kAidOn, 30.0f},
        {RaceSystemPowerup::kAidRotate, RaceSystemPowerup::kAidSafetyCarLifetime},
        {RaceSystemPowerup::kAidRotate, RaceSystemPowerup::kAidSafetyCarLifetime}, // the tuned 30 is kept
        {RaceSystemPowerup::kAidOff, 30.0f},
        {RaceSystemPowerup::kAidOff, 30.0f},
        {RaceSystemPowerup::kAidRotate, RaceSystemPowerup::kAidSafetyCarLifetime},
        {RaceSystemPowerup::kAidOnly, 30.0f},
    };
    for (const Step& step : steps) {
        system.setTestAid(step.mode, kPowerupNone);
        EXPECT_EQ(lifetime->asFloat(), step.lifetime) << "mode " << step.mode;
    }
    system.setTestAid(RaceSystemPowerup::kAidRotate, kPowerupNone);
    system.deactivate();
    EXPECT_EQ(lifetime->asFloat(), 30.0f) << "the end of the rules";
    db.shutdown();
}
