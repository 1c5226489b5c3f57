// The fuel tank: tenth crossings, the countdown cues, the empty tank, the burn, the remote kart's
// refuel effect and a capacity of 0; on the project's tuning set.
#include "kart/component/KartFuelTank.h"

#include "databases/RaceKartClass.h"
#include "game_event_structure/PlayerRaceData.h"
#include "kart/component/Kart.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartTuningValues.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace game;

namespace {

// Checks the fuel tank of one kart by calling its methods directly rather than through whole
// frames. The level is a share of the capacity from 0 to 1; refuel, consume, dropOnDamage and
// update change it, and the messages, sounds and effects this causes are read from the race
// services. The tuning values and the kart class must be in place before a TankKart is built,
// since its constructor resets the tank to the start fuel.
constexpr uint32_t kTankSlot = 3;

struct TankKart {
    TankKart()
    {
        player.assignedKartIndex = 0;
        player.raceData = &raceData;
        player.setLocalIndex(0);
        race.services.players[kTankSlot] = &player;
        race.services.drivenHere[kTankSlot] = true;
        kart = race.join();
        kart->setPlayer(&player);
        // Set by hand because these tests run no kart frame that would work it out.
        kart->locallyDriven = true;
        // Enabled before the reset, so that the reset works on a tank in use.
        tank().enabled = 1;
        tank().reset();
    }
    ~TankKart() { kart->setPlayer(nullptr); }
    KartFuelTank& tank() { return kart->fuelTank; }
    // The level shown, as the tank last left it; `level` set on both.
    void setLevel(float level)
    {
        // Changes only the two levels. The speed and turn factors stay as they were until the tank
        // recomputes them.
        tank().level = level;
        race.services.hud.fuelLevel = level;
    }
    int sent(const char* name) const { return race.services.countSent(name); }
    FuelChangeMessage lastFuelChange() const
    {
        // Goes through all messages and keeps the last match; with no fuel message the result is
        // all zeros. It relies on `sent` and `payloads` having the same index for the same
        // message.
        FuelChangeMessage m = {};
        for (size_t i = 0; i < race.services.sent.size(); ++i)
            if (race.services.sent[i] == "FUELCHANGE")
                std::memcpy(&m, race.services.payloads[i].data(), sizeof(m));
        return m;
    }

    Player player{Player::eTypeProfile};
    PlayerRaceData raceData;
    karttest::KartRace race;
    Kart* kart = nullptr;
};

class KartFuelTankTest : public karttest::KartTuningSet {
protected:
    void SetUp() override
    {
        // Base setup, then load, then refresh: the refresh copies out of what load has put in the
        // database.
        KartTuningSet::SetUp();
        load();
        refresh();
    }
    void TearDown() override
    {
        // The race class is shared by all tests, so it goes back to 0 before the tuning set is
        // taken down.
        setRaceKartClass(0);
        KartTuningSet::TearDown();
    }
    void refresh()
    {
        kartGlobalValues().bindOnce("");
        kartTuningValues().refreshFuel();
        // Class 2 is the 150cc class, whose multiplier and empty-tank values the tests below
        // expect.
        setRaceKartClass(2);
    }
};

} // namespace

TEST_F(KartFuelTankTest, ARaceStartsWithTheStartFuelOfTheCapacity)
{
    TankKart k;
    EXPECT_FLOAT_EQ(k.tank().level, 1.0f); // 100 of 100
    EXPECT_FLOAT_EQ(k.race.services.hud.fuelLevel, 1.0f);
    EXPECT_FLOAT_EQ(k.tank().speedFactor, 1.0f);
}

TEST_F(KartFuelTankTest, ARefuelReportsOnlyACrossedTenth)
{
    struct Case {
        float from, amount;
        // 0.38 to 0.45 passes 0.4 and reports; 0.41 to 0.45 passes no tenth; a full tank is capped
        // at 1.0, so nothing changes and nothing is reported.
        int reports;
    } const cases[] = {{0.38f, 0.07f, 1}, {0.41f, 0.04f, 0}, {1.0f, 0.2f, 0}};
    for (const Case& c : cases) {
        TankKart k;
        k.setLevel(c.from);
        k.tank().refuel(c.amount);
        EXPECT_EQ(k.sent("FUELCHANGE"), c.reports) << c.from;
        EXPECT_FLOAT_EQ(k.tank().level, std::fmin(c.from + c.amount, 1.0f)) << c.from;
        if (c.reports != 0) {
            const FuelChangeMessage m = k.lastFuelChange();
            EXPECT_EQ(m.kart, k.kart);
            EXPECT_FLOAT_EQ(m.previousLevel, c.from);
            EXPECT_EQ(m.rising, 1);
        }
    }
}

TEST_F(KartFuelTankTest, DrainingBelowATwelfthPlaysItsCountdownCueForALocalHumanOnly)
{
    struct Case {
        Player::Kind kind;
        std::vector<uint32_t> cues;
    } const cases[] = {{Player::eTypeProfile, {233}}, {Player::eTypeAI, {}}};
    for (const Case& c : cases) {
        TankKart k;
        k.player.setKind(c.kind);
        // 0.26 to 0.24 passes 0.25, which is 3/12, but stays between the tenths 0.2 and 0.3, so a
        // cue can play without a message.
        k.setLevel(0.26f);
        k.tank().consume(0.02f);
        EXPECT_EQ(k.race.services.hudCues, c.cues);
        EXPECT_EQ(k.sent("FUELCHANGE"), 0) << "no tenth crossed";
        k.player.setKind(Player::eTypeProfile);
    }
}

TEST_F(KartFuelTankTest, ReachingEmptyAnnouncesItOnceAndCrawls)
{
    TankKart k;
    k.setLevel(0.01f);
    // Takes exactly what is left, so the level is 0 and not merely close to it.
    k.tank().consume(0.01f);
    EXPECT_EQ(k.tank().level, 0.0f);
    EXPECT_EQ(k.sent("KARTOUTOFFUEL"), 1);
    EXPECT_EQ(k.race.services.onScreenMessages, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 15}}));
    EXPECT_EQ(k.race.services.hudCues, (std::vector<uint32_t>{221, 236}));
    // The 150cc class's empty values.
    EXPECT_FLOAT_EQ(k.tank().speedFactor, 0.5f);
    EXPECT_FLOAT_EQ(k.tank().turnFactor, 0.7f);
    EXPECT_FLOAT_EQ(k.tank().wheelTurnFactor, 0.75f);

    // More consumption and a second of burning with the pedal down must add no message, since the
    // tank is already empty.
    const size_t sentBefore = k.race.services.sent.size();
    k.tank().consume(0.05f);
    k.kart->locomotion.pedalSum = 1.0f;
    k.tank().update(1.0f);
    EXPECT_EQ(k.race.services.sent.size(), sentBefore) << "burning on at 0 sends nothing";
    EXPECT_EQ(k.sent("KARTOUTOFFUEL"), 1);
}

TEST_F(KartFuelTankTest, TheKartBurnsOnlyWithAPedalPressed)
{
    TankKart k;
    // Speed alone burns nothing; the pedal sum decides.
    k.kart->locomotion.localVelocity.z = 12.0f; // rolling
    k.kart->locomotion.pedalSum = 0.0f;
    k.tank().update(1.0f);
    EXPECT_FLOAT_EQ(k.tank().level, 1.0f);

    // Standing: "fuel_burn_rate" at 0 is 0.5, the 150cc multiplier 1.2 and
    // "burn_rate_fuel_amount" at a full tank 1.0: 0.6 units a second of a 100-unit tank.
    TankKart standing;
    standing.kart->locomotion.pedalSum = 1.0f;
    standing.tank().update(1.0f);
    EXPECT_NEAR(standing.tank().level, 1.0f - 0.006f, 1e-6f);

    // Nor while a weapon holds it, a bubble carries it or its no-burn flag is set.
    for (int i = 0; i < 3; ++i) {
        // A fresh, full tank each time with the pedal down, and exactly one of the three
        // conditions set.
        TankKart held;
        held.kart->locomotion.pedalSum = 1.0f;
        held.kart->weaponHeld = i == 0;
        held.kart->inBubble = i == 1;
        held.tank().noBurn = i == 2;
        held.tank().update(1.0f);
        EXPECT_FLOAT_EQ(held.tank().level, 1.0f) << i;
    }
}

TEST_F(KartFuelTankTest, TheFactorsReachTheMotionBlock)
{
    TankKart k;
    k.setLevel(0.1f);
    // setLevel leaves the factors alone, so they are worked out here; the assertion below then
    // makes sure they differ from 1, or the comparison would prove nothing.
    k.tank().recomputeFactors();
    ASSERT_LT(k.tank().speedFactor, 1.0f);
    // From 1 the result equals the tank's factor, whether the tank multiplies it in or writes it.
    for (float& f : k.kart->locomotion.frameFactors)
        f = 1.0f;
    // No time passes, so no fuel burns and the factors stay those just computed.
    k.tank().update(0.0f);
    const float* factors = k.kart->locomotion.frameFactors;
    EXPECT_FLOAT_EQ(factors[KartLocomotion::FACTOR_MAX_SPEED], k.tank().speedFactor);
    EXPECT_FLOAT_EQ(factors[KartLocomotion::FACTOR_TURN], k.tank().turnFactor);
    EXPECT_FLOAT_EQ(factors[KartLocomotion::FACTOR_WHEEL_TURN], k.tank().wheelTurnFactor);
}

TEST_F(KartFuelTankTest, ARemoteKartShowsTheRefuelEffectButKeepsItsLevel)
{
    TankKart k;
    k.kart->locallyDriven = false;
    k.tank().level = 0.3f;
    k.tank().refuel(0.5f);
    EXPECT_FLOAT_EQ(k.tank().level, 0.3f);
    EXPECT_EQ(k.sent("FUELCHANGE"), 0);
    EXPECT_FLOAT_EQ(k.tank().refuelEffectTime, 1.0f); // "fuel.pickup_vfx_length"
    // Two steps of 0.6 s run past the effect's 1.0 s: each moves the effect once and the second
    // also releases it. A handle of 0 afterwards means no effect is held.
    k.tank().update(0.6f);
    k.tank().update(0.6f);
    EXPECT_EQ(k.race.services.modeEffects, (std::vector<std::string>{"spawn 17", "move 1", "move 1", "release 1 17"}));
    EXPECT_EQ(k.tank().refuelEffect, 0u);
}

TEST_F(KartFuelTankTest, ADisabledTankDoesNothing)
{
    TankKart k;
    // Switched off after construction, because the constructor enables the tank. Burning,
    // refuelling and damage must then each leave the level at 0.5.
    k.tank().enabled = 0;
    k.setLevel(0.5f);
    const size_t sentBefore = k.race.services.sent.size();
    k.kart->locomotion.pedalSum = 1.0f;
    k.tank().update(1.0f);
    k.tank().refuel(0.3f);
    k.tank().dropOnDamage();
    EXPECT_FLOAT_EQ(k.tank().level, 0.5f);
    EXPECT_EQ(k.race.services.sent.size(), sentBefore);
    EXPECT_TRUE(k.race.services.modeEffects.empty());
}

TEST_F(KartFuelTankTest, DamageCostsTheDropAmountOfTheCapacity)
{
    TankKart k;
    k.tank().dropOnDamage();
    EXPECT_FLOAT_EQ(k.tank().level, 0.9f); // 10 of 100
}

TEST_F(KartFuelTankTest, ACapacityOfZeroKeepsTheTankFullAndItsFactorsAtOne)
{
    const char* const capacities[] = {"0", "-5"};
    for (const char* capacity : capacities) {
        // SetUp has already bound the normal values, so they are unbound, cleared and the database
        // shut down before the new capacity is loaded; otherwise the old 100 could stay in use.
        kartGlobalValues().unbind();
        kartTuningValues().clear();
        database.shutdown();
        load({}, {{"fuel.fuel_tank_capacity", capacity}});
        refresh();
        TankKart k;
        EXPECT_EQ(k.tank().level, 1.0f) << capacity;
        // Burning and damage both turn an amount into a share of the capacity. With 0 or less that
        // share has no meaning, so the tank must stay exactly full and finite.
        k.kart->locomotion.pedalSum = 1.0f;
        k.tank().update(1.0f);
        k.tank().dropOnDamage();
        EXPECT_EQ(k.tank().level, 1.0f) << capacity;
        EXPECT_EQ(k.tank().speedFactor, 1.0f);
        EXPECT_EQ(k.tank().turnFactor, 1.0f);
        EXPECT_EQ(k.tank().wheelTurnFactor, 1.0f);
        EXPECT_TRUE(std::isfinite(k.tank().level));
    }
}
