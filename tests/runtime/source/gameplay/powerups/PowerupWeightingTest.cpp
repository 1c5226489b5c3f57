// The weighted draw: the project's table drawn per lap phase and race position against a
// chi-square bound, the fallback over the enabled kinds, exclusion, overpowered kinds, cooldowns,
// zero weights and the triple upgrades.
#include "gameplay/powerups/PowerupWeightingManager.h"

#include "runtime/source/gameplay/powerups/PowerupTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace game;

namespace {

// Draws power-ups many times and compares how often each kind appears with the share its weight
// calls for. The fixture takes the weighting out of a small race whose rig has loaded the project
// table and seeded the random generator. Tests keep that table, or clear it through enableOnly and
// then set single weights; the order matters, because loading replaces the table. The static
// helpers for the walk and the triples are checked directly with rows of cases.
constexpr uint32_t kDraws = 100000;

struct Weighting : ::testing::Test {
    powertest::PowerupRace race;
    PowerupWeightingManager& weighting = race.system.getWeighting();

    // How often each kind (and none, at index 18) comes out of `draws` draws.
    std::vector<uint32_t> count(uint32_t phase, uint32_t position, uint32_t excluded, uint32_t draws = kDraws)
    {
        std::vector<uint32_t> counts(kPowerupKindCount + 1, 0);
        for (uint32_t i = 0; i < draws; ++i)
            ++counts[weighting.choosePowerup(nullptr, phase, position, excluded)];
        return counts;
    }
    // Only `kinds` enabled, every table weight 0.
    void enableOnly(std::initializer_list<uint32_t> kinds)
    {
        // Zeroed first, so a kind missing from the list is disabled, including those the rig had
        // enabled.
        uint8_t enabled[kPowerupKindCount] = {};
        for (uint32_t kind : kinds)
            enabled[kind] = 1;
        weighting.loadWeighting("NoSuchTable", enabled);
    }
};

} // namespace

TEST_F(Weighting, EachPhaseAndPositionDrawsInProportionToTheProjectTable)
{
    // The expected shares count the full weight of every kind, so the clock must be past the
    // overpowered timer or those kinds would be missing from the draws.
    race.host.raceTime = 1000.0f; // overpowered kinds count
    double worst = 0.0;
    for (uint32_t phase = 0; phase < PowerupWeightingManager::kPhases; ++phase) {
        for (uint32_t position = 0; position < PowerupWeightingManager::kPositions; ++position) {
            double total = 0.0;
            for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind)
                total += weighting.getWeight(kind, phase, position);
            ASSERT_GT(total, 0.0) << phase << " " << position;
            const std::vector<uint32_t> counts = count(phase, position, kPowerupNone);
            EXPECT_EQ(counts[kPowerupNone], 0u);
            double chi = 0.0;
            uint32_t cells = 0;
            for (uint32_t kind = 0; kind < kPowerupKindCount; ++kind) {
                const double expected = kDraws * weighting.getWeight(kind, phase, position) / total;
                // Skipping a zero weight avoids dividing by zero and keeps the kind out of the
                // degrees of freedom; it must not come out even once.
                if (expected == 0.0) {
                    EXPECT_EQ(counts[kind], 0u) << powerupTypeName(kind) << " weighs nothing";
                    continue;
                }
                chi += (counts[kind] - expected) * (counts[kind] - expected) / expected;
                ++cells;
            }
            // Degrees of freedom cells - 1; the bound lies beyond the 0.9999 quantile.
            const double freedom = cells - 1.0;
            // A chi-square value has mean `freedom` and variance twice that, so the limit sits six
            // standard deviations above the mean. With 9 weighted kinds, freedom is 8 and the
            // limit 8 + 6 * 4 = 32. At least two kinds must weigh in a cell, since freedom 0 makes
            // the limit 0.
            EXPECT_LT(chi, freedom + 6.0 * std::sqrt(2.0 * freedom)) << phase << " " << position;
            worst = std::fmax(worst, chi / freedom);
        }
    }
    std::printf("largest chi-square per degree of freedom over the 36 cells: %.3f\n", worst);
}

TEST_F(Weighting, PositionTwelveTakesTheFallbackOverTheEnabledKinds)
{
    enableOnly({kPowerupKers, kPowerupDrs, kPowerupStatic});
    // Three kinds share 30000 draws, 10000 each. The standard deviation is about 82, so the margin
    // of 400 is nearly five of them.
    const std::vector<uint32_t> counts = count(1, 12, kPowerupNone, 30000);
    for (uint32_t kind = 0; kind <= kPowerupKindCount; ++kind) {
        const bool enabled = kind == kPowerupKers || kind == kPowerupDrs || kind == kPowerupStatic;
        if (enabled)
            EXPECT_NEAR(counts[kind], 10000.0, 400.0) << kind;
        else
            EXPECT_EQ(counts[kind], 0u) << kind;
    }
    enableOnly({});
    EXPECT_EQ(weighting.choosePowerup(nullptr, 0, 12, kPowerupNone), uint32_t(kPowerupNone)) << "nothing enabled";
}

TEST_F(Weighting, TwoZeroWeightKindsDrawHalfEachUnlessOneIsExcluded)
{
    enableOnly({kPowerupEnergyProjectile, kPowerupBalloon});
    // Position 3 has its place in the table, but with both weights 0 the draw still splits evenly
    // between the enabled kinds.
    const std::vector<uint32_t> both = count(0, 3, kPowerupNone, 20000);
    EXPECT_NEAR(both[kPowerupEnergyProjectile], 10000.0, 400.0);
    EXPECT_NEAR(both[kPowerupBalloon], 10000.0, 400.0);
    const std::vector<uint32_t> one = count(0, 3, kPowerupBalloon, 1000);
    EXPECT_EQ(one[kPowerupEnergyProjectile], 1000u);

    // The excluded kind as the only one with weight still comes out.
    enableOnly({kPowerupBalloon});
    EXPECT_EQ(count(0, 3, kPowerupBalloon, 100)[kPowerupBalloon], 100u);
}

TEST_F(Weighting, AnOverpoweredKindWeighsFromTheRaceTimeOfItsTimerOn)
{
    enableOnly({kPowerupKers, kPowerupSafetyCar});
    weighting.setWeight(kPowerupKers, 1, 5, 1.0f);
    weighting.setWeight(kPowerupSafetyCar, 1, 5, 1.0f);
    ASSERT_TRUE(weighting.isOverpowered(kPowerupSafetyCar)) << "the project marks it";
    const float timer = weighting.getOverpoweredTimer();
    ASSERT_GT(timer, 0.0f);
    struct Case {
        float raceTime;
        bool raceManager;
        // The limit is inclusive: a hundredth of a second before the timer the safety car stays
        // out, at exactly the timer it is in. Without a race manager the time does not hold it
        // back, even at 0.
        bool safetyCarDrawn;
    } const cases[] = {{0.0f, true, false}, {timer - 0.01f, true, false}, {timer, true, true}, {0.0f, false, true}};
    for (const Case& c : cases) {
        race.host.raceTime = c.raceTime;
        race.host.raceManager = c.raceManager;
        const std::vector<uint32_t> counts = count(1, 5, kPowerupNone, 2000);
        EXPECT_EQ(counts[kPowerupSafetyCar] > 0, c.safetyCarDrawn) << c.raceTime << " " << c.raceManager;
    }
}

TEST_F(Weighting, ACoolingDownKindOfWeightTwoInTenGivesNothingAboutOneDrawInFive)
{
    enableOnly({kPowerupKers, kPowerupBalloon});
    weighting.setWeight(kPowerupKers, 0, 0, 2.0f);
    weighting.setWeight(kPowerupBalloon, 0, 0, 8.0f);
    weighting.setCoolingDown(kPowerupKers, true);
    // The cooling kind stays in the total of 10, so draws landing in its share of 2 yield nothing,
    // about 20000 of 100000. The balloon keeps 8 in 10 and gains nothing from the cooldown.
    const std::vector<uint32_t> counts = count(0, 0, kPowerupNone);
    EXPECT_EQ(counts[kPowerupKers], 0u);
    EXPECT_NEAR(counts[kPowerupNone], kDraws / 5.0, 600.0);
    EXPECT_NEAR(counts[kPowerupBalloon], kDraws * 0.8, 600.0);
}

TEST_F(Weighting, TheWalkNeverPicksAKindWithoutWeightEvenAtADrawOfZero)
{
    float weights[kPowerupKindCount] = {};
    uint8_t cooling[kPowerupKindCount] = {};
    weights[3] = 1.0f;
    weights[7] = 2.0f;
    struct Case {
        float r;
        // Kind 3 covers draws up to and including 1, kind 7 those up to 3, and 3.5 is beyond the
        // total. A draw of 0 must pass over kinds 0 to 2, although their running sum of 0 already
        // reaches it.
        uint32_t kind;
    } const cases[] = {{0.0f, 3}, {1.0f, 3}, {1.5f, 7}, {3.0f, 7}, {3.5f, kPowerupNone}};
    for (const Case& c : cases)
        EXPECT_EQ(PowerupWeightingManager::pickByWeight(weights, cooling, c.r), c.kind) << c.r;
    // Kind 3 no longer adds to the running sum, so kind 7 now covers 0 to 2. A draw of 2.5 from
    // the full total of 3 then runs off the end, which is how a cooldown becomes an empty draw.
    cooling[3] = 1;
    EXPECT_EQ(PowerupWeightingManager::pickByWeight(weights, cooling, 0.0f), 7u);
    EXPECT_EQ(PowerupWeightingManager::pickByWeight(weights, cooling, 2.5f), uint32_t(kPowerupNone))
        << "the cooling kind's share gives nothing";
}

TEST_F(Weighting, KindsAtTheirLimitAreNotDrawn)
{
    enableOnly({kPowerupSafetyCar, kPowerupKers});
    weighting.setWeight(kPowerupSafetyCar, 0, 0, 9.0f);
    weighting.setWeight(kPowerupKers, 0, 0, 1.0f);
    race.host.raceTime = 1000.0f;
    ASSERT_EQ(race.system.findFactory(kPowerupSafetyCar)->getLiveLimit(), 1u);
    ASSERT_TRUE(race.system.forcePowerupOfType(*race.karts[0], kPowerupSafetyCar, true));
    // With one safety car out, its weight of 9 leaves the total altogether: KERS takes all 500
    // draws and none is empty, unlike with a kind that is cooling down.
    EXPECT_EQ(count(0, 0, kPowerupNone, 500)[kPowerupKers], 500u);
}

TEST_F(Weighting, TripleUpgradesFollowTheTeamBitsAndTheTriplesOnlyFlag)
{
    // In these rows bits 0x2 and 0x4 raise the ricochet projectile and the bubble trap to their
    // triples, while 0x800 and 0x20 hold homing and KERS to the single kind, even against the
    // triples-only flag. The energy projectile stays as it is with 0xffff and the flag set.
    struct Case {
        uint32_t kind, bits;
        bool triplesOnly;
        uint32_t result;
    } const cases[] = {
        {kPowerupRicochetProjectile, 0, false, kPowerupRicochetProjectile},
        {kPowerupRicochetProjectile, 0x2, false, kPowerupTripleRicochetProjectile},
        {kPowerupRicochetProjectile, 0, true, kPowerupTripleRicochetProjectile},
        {kPowerupHomingProjectile, 0, true, kPowerupTripleHomingProjectile},
        {kPowerupHomingProjectile, 0x800, true, kPowerupHomingProjectile},
        {kPowerupHomingProjectile, 0x800, false, kPowerupHomingProjectile},
        {kPowerupTripleHomingProjectile, 0x800, false, kPowerupHomingProjectile},
        {kPowerupTripleHomingProjectile, 0x800, true, kPowerupHomingProjectile},
        {kPowerupEnergyProjectile, 0xffff, true, kPowerupEnergyProjectile},
        {kPowerupBubbleTrap, 0x4, false, kPowerupTripleBubbleTrap},
        {kPowerupBubbleTrap, 0, true, kPowerupTripleBubbleTrap},
        {kPowerupBubbleTrap, 0, false, kPowerupBubbleTrap},
        {kPowerupKers, 0, true, kPowerupTripleKers},
        {kPowerupKers, 0x20, true, kPowerupKers},
        {kPowerupTripleKers, 0x20, false, kPowerupKers},
        {kPowerupTripleKers, 0x20, true, kPowerupKers},
        {kPowerupTripleKers, 0, true, kPowerupTripleKers},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PowerupWeightingManager::applyTripleUpgrades(c.kind, c.bits, c.triplesOnly), c.result)
            << c.kind << " bits " << c.bits << " flag " << c.triplesOnly;
    for (uint32_t kind = 0; kind <= kPowerupKindCount; ++kind) {
        const uint32_t triple = PowerupWeightingManager::getTripleEquivalent(kind);
        // A kind with a separate triple must come back to itself through the base lookup. A kind
        // that is its own triple either has none or is one already; 7 to 10 are the latter and
        // must map to a different base.
        if (triple != kind)
            EXPECT_EQ(PowerupWeightingManager::getBaseEquivilent(triple), kind);
        else
            EXPECT_EQ(PowerupWeightingManager::getBaseEquivilent(kind) == kind,
                      kind < 7 || kind > 10) << kind;
    }
}

TEST_F(Weighting, TheLapPhaseComesFromTheLapAndTheRaceLaps)
{
    // Only one kind weighs in each phase: the object made names the phase used.
    enableOnly({kPowerupKers, kPowerupDrs, kPowerupStatic});
    weighting.setWeight(kPowerupKers, 0, 2, 1.0f);
    weighting.setWeight(kPowerupDrs, 1, 2, 1.0f);
    weighting.setWeight(kPowerupStatic, 2, 2, 1.0f);
    struct Case {
        uint32_t lap, laps, kind;
    } const cases[] = {{1, 3, kPowerupKers}, {2, 3, kPowerupDrs}, {3, 3, kPowerupStatic}, {1, 1, kPowerupKers}};
    for (const Case& c : cases) {
        race.host.laps = c.laps;
        PowerupType* object = weighting.selectForKart(*race.karts[0], c.lap, 2, kPowerupNone);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getKind(), c.kind) << c.lap << "/" << c.laps;
        // Nothing here puts the object in a holder, so the test hands it back to the kind's
        // factory itself.
        race.system.findFactory(c.kind)->destroy(object);
    }
}
