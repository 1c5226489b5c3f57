// Repairs: the three phases, the kart's flags, the mend at the end of phase 1, early ends, a
// phase of no length, and the pit lane's repair that jams the kart.
#include "gameplay/pickups/RepairObjects.h"

#include "kart/component/Kart.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"

#include <gtest/gtest.h>

namespace {

using namespace game;

struct RepairRig {
    RepairRig()
    {
        repair.tuning.spawnTime = 0.5f;
        repair.tuning.activeTime = 1.0f;
        repair.tuning.killTime = 0.5f;
        repair.tuning.speedModifier = 0.5f;
        repair.finished = 0;
        repair.state = RepairPowerupComponent::kSpawning;
        repair.phaseLength = repair.tuning.spawnTime;
        repair.setKart(&k.kart);
        repair.start();
        k.kart.damage.damageValue = 1.0f; // damaged
        k.kart.damage.state = KartDamage::kMajor;
    }
    void run(float seconds)
    {
        for (float t = 0.0f; t + 1e-4f < seconds; t += 0.1f) {
            for (float& f : k.kart.locomotion.frameFactors)
                f = 1.0f;
            repair.update(0.1f);
        }
    }
    traptest::TestKart k;
    RepairPowerupComponent repair;
};

TEST(Repair, TheKartIsShieldedAndSlowedAndMendedOnlyAtTheEndOfPhaseOne)
{
    RepairRig r;
    EXPECT_EQ(r.k.kart.canBeHit, 0);
    EXPECT_EQ(r.k.kart.currentRepair, &r.repair);
    r.run(0.5f);
    EXPECT_EQ(r.repair.state, uint32_t(RepairPowerupComponent::kRepairing));
    EXPECT_FLOAT_EQ(r.k.kart.locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], 0.5f);
    EXPECT_EQ(r.k.kart.damage.state, uint32_t(KartDamage::kMajor)); // not yet
    r.run(1.0f);
    EXPECT_EQ(r.repair.state, uint32_t(RepairPowerupComponent::kFadingOut));
    EXPECT_NE(r.k.kart.damage.state, uint32_t(KartDamage::kMajor));
    EXPECT_EQ(r.k.kart.repairing, 0);
    EXPECT_EQ(r.k.kart.canBeHit, 0); // still shielded while it fades
    r.run(0.5f);
    EXPECT_EQ(r.k.kart.canBeHit, 1);
    EXPECT_EQ(r.k.kart.currentRepair, nullptr);
    EXPECT_EQ(r.repair.finished, 1);
}

TEST(Repair, EndedOrParkedEarlyItGivesTheFlagsBack)
{
    struct Row {
        float after;
        bool park;
    };
    const Row rows[] = {{0.2f, false}, {0.2f, true}, {0.8f, false}, {0.8f, true}};
    for (const Row& row : rows) {
        RepairRig r;
        r.run(row.after);
        if (row.park)
            r.repair.onPark();
        else
            r.repair.onFinish();
        EXPECT_EQ(r.k.kart.canBeHit, 1) << row.after << row.park;
        EXPECT_EQ(r.k.kart.repairing, 0);
        EXPECT_EQ(r.k.kart.currentRepair, nullptr);
        EXPECT_EQ(r.repair.state, uint32_t(RepairPowerupComponent::kIdle));
    }
}

TEST(Repair, PhasesOfNoLengthStillEnd)
{
    RepairRig r;
    r.repair.tuning.activeTime = r.repair.tuning.killTime = 0.0f;
    r.repair.phaseLength = 0.0f;
    r.run(0.3f);
    EXPECT_EQ(r.k.kart.canBeHit, 1);
    EXPECT_EQ(r.repair.finished, 1);
}

TEST(Repair, ThePitLaneRepairReplacesARunningOneAndJamsTheKart)
{
    RepairRig r;
    RepairPowerupComponent second;
    second.tuning = r.repair.tuning;
    second.state = RepairPowerupComponent::kSpawning;
    startPitRepair(r.k.kart, &second);
    EXPECT_EQ(r.repair.finished, 1);
    EXPECT_EQ(r.k.kart.currentRepair, &second);
    EXPECT_EQ(r.k.kart.canBeHit, 0);
    EXPECT_EQ(r.k.kart.shielded, 1);
    r.k.kart.resetForRestart(); // a restart lets the kart fire again
    EXPECT_EQ(r.k.kart.shielded, 0);
}

} // namespace
