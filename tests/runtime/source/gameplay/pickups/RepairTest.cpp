// Repairs: the three phases, the kart's flags, the mend at the end of phase 1, early ends, a
// phase of no length, the pit lane's repair that jams the kart, and the repair's object riding
// with its kart and going back to its pool, and the pit-crew effect.
#include "gameplay/pickups/RepairObjects.h"

#include "base/core/hashing/QeMd5.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "kart/animation/KartAnimVocabulary.h"
#include "kart/animation/KartSkinComponent.h"
#include "kart/component/Kart.h"
#include "support/QeTestPool.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"
#include "runtime/source/kart/component/KartEffectsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace game;

// A kart and a repair put together by hand, with no world or spawner, already in the spawn phase.
// The phases last 0.5, 1 and 0.5 s, so a whole repair takes 2 s. k is declared before repair, so
// the kart outlives the repair that points at it.
struct RepairRig {
    RepairRig()
    {
        repair.tuning.spawnTime = 0.5f;
        repair.tuning.activeTime = 1.0f;
        repair.tuning.killTime = 0.5f;
        repair.tuning.speedModifier = 0.5f;
        repair.finished = 0;
        repair.state = RepairPowerupComponent::kSpawning;
        // phaseLength belongs to the phase under way, so it has to match the state set by hand
        // above.
        repair.phaseLength = repair.tuning.spawnTime;
        repair.setKart(&k.kart);
        repair.start();
        k.kart.damage.damageValue = 1.0f; // damaged
        k.kart.damage.state = KartDamage::kMajor;
    }
    // Advances the repair in steps of 0.1 s. The margin of 1e-4 keeps float rounding in t from
    // adding a step: run(0.5f) makes five updates and run(1.0f) ten.
    void run(float seconds)
    {
        for (float t = 0.0f; t + 1e-4f < seconds; t += 0.1f) {
            // The factors go back to 1 before each update, so what a test reads after run() is the
            // effect of the last update alone and not one built up over many frames.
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
    // 1.5 s in all: phase 1 is over, so the damage and the repairing flag have changed, while
    // canBeHit waits for the fade to end.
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

// 0.2 s falls in the spawn phase and 0.8 s in the repairing phase, and each is cut short through
// both onFinish and onPark. Either way the kart must not be left unhittable or pointing at a
// repair that is over.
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
    // The rig has already copied the 0.5 s spawn time into phaseLength, so the phase under way is
    // cut to zero here; the tuning above covers the two later phases.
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

// A spawned repair object without a world: its spawnable component and the repair as siblings.
struct RepairObject {
    explicit RepairObject(ParticleEffectSpawner* effects = nullptr)
    {
        // The spawner has to be in place before onActivate, which makes the effect through it.
        repair.effectSpawner = effects;
        children[0] = &spawnable;
        children[1] = &repair;
        root.children = children;
        root.count = 2;
        spawnable.parent = &root;
        repair.parent = &root;
        repair.onActivate();
        spawnable.spawnable = &repair;
        spawnable.state = SpawnableObjectComponent::kSpawned;
        repair.tuning = {0.5f, 1.0f, 0.5f, 0.5f};
        repair.onSpawn();
        repair.tuning = {0.5f, 1.0f, 0.5f, 0.5f}; // the spawn read the (absent) values
        repair.phaseLength = repair.tuning.spawnTime;
    }
    // onDeactivate runs while the siblings are still linked, and removes the effect. The child
    // list is then cleared because root is declared first and so destroyed last, after the
    // components it points to.
    ~RepairObject()
    {
        repair.onDeactivate();
        root.children = nullptr;
        root.count = 0;
    }
    qevo::QeGameComponentHierarchy root;
    SpawnableObjectComponent spawnable;
    RepairPowerupComponent repair;
    qevo::QeGameComponent* children[2] = {};
};

TEST(Repair, ItsObjectRidesWithItsKartAndGoesBackToItsPoolAtTheEnd)
{
    traptest::TestKart k;
    RepairObject object;
    object.repair.setKart(&k.kart);
    object.repair.start();
    // 30 updates of 0.05 s make 1.5 s of the 2 s repair, so the object must still be spawned
    // throughout. The kart moves before each update and the object's matrix must match that same
    // frame: in frame 3, x is 6 and z is -3.
    for (int frame = 0; frame < 30; ++frame) {
        k.kart.kartTransform.row[3] = {2.0f * float(frame), 0.5f, -1.0f * float(frame), 1.0f};
        object.repair.update(0.05f);
        ASSERT_EQ(object.spawnable.state, uint32_t(SpawnableObjectComponent::kSpawned)) << frame;
        const float* at = object.spawnable.getWorldMatrix();
        EXPECT_FLOAT_EQ(at[12], 2.0f * float(frame)) << "frame " << frame;
        EXPECT_FLOAT_EQ(at[14], -1.0f * float(frame)) << "frame " << frame;
    }
    // About 0.5 s of fading is left, some ten updates; the limit of 20 ends the loop if the object
    // stays spawned.
    for (int frame = 0; frame < 20 && object.spawnable.state == SpawnableObjectComponent::kSpawned; ++frame)
        object.repair.update(0.05f);
    EXPECT_EQ(object.spawnable.state, uint32_t(SpawnableObjectComponent::kFinished)) << "its spawner parks it";
    EXPECT_EQ(object.repair.finished, 1);
    EXPECT_EQ(k.kart.canBeHit, 1);
    EXPECT_EQ(k.kart.currentRepair, nullptr);
}

// The pit-crew effect: one object made when the repair object joins the world and kept while it
// is pooled, shown at the kart from the repair's start (the kart's network asked for the pit
// stop with it) until its damage is mended, and removed with the object.
TEST(Repair, ThePitCrewEffectRunsFromTheStartUntilTheKartIsMended)
{
    kartfx::CountingSpawner effects;
    traptest::TestKart k;
    auto object = std::make_unique<RepairObject>(&effects);
    RepairPowerupComponent& repair = object->repair;
    ASSERT_EQ(effects.spawned, 1u);
    EXPECT_STREQ(effects.descs[0].effectName, "D_Car_Pit_02");
    EXPECT_EQ(effects.descs[0].packId, qevo::hashStringMd5("iaid://ixo_package/particles/default.ppk"));
    EXPECT_EQ(repair.effect.effect, effects.effects[0].get());
    EXPECT_EQ(repair.effectOn, 0);
    qetest::QeTestPool pool;
    KartSkinComponent skin(pool, nullptr);
    // Set before start(), since that is where the pit stop request is made.
    k.kart.skinComponent = &skin;
    repair.setKart(&k.kart);
    repair.start();
    EXPECT_EQ(repair.effectOn, 1);
    uint32_t requests[KartSkinComponent::kRequestHistory];
    ASSERT_EQ(skin.getRequestHistory(requests), 1u);
    EXPECT_EQ(requests[0], uint32_t(eReqPitStop)) << "the kart's network plays the pit stop with the effect";
    // skin is declared after k and destroyed before it, so the kart gives up the pointer once the
    // request has been checked.
    k.kart.skinComponent = nullptr;
    repair.update(0.6f); // past the spawn phase: repairing
    ASSERT_EQ(repair.state, uint32_t(RepairPowerupComponent::kRepairing));
    EXPECT_EQ(repair.effectOn, 1);
    repair.update(1.1f); // mended
    EXPECT_EQ(repair.state, uint32_t(RepairPowerupComponent::kFadingOut));
    EXPECT_EQ(repair.effectOn, 0);
    // A second onActivate must find the effect the object already has; making another would raise
    // spawned to 2.
    repair.onActivate();
    EXPECT_EQ(effects.spawned, 1u) << "a pooled object keeps its effect";
    object.reset();
    EXPECT_EQ(effects.despawned, 1u);
}

TEST(Repair, APitRepairFinishesTheObjectOfTheRepairItReplaces)
{
    traptest::TestKart k;
    RepairObject first, second;
    first.repair.setKart(&k.kart);
    first.repair.start();
    first.repair.update(0.1f);
    // The old repair must let go of the kart before the new one takes it: its early end sets
    // canBeHit to 1, which in the other order would undo the new repair's shield.
    startPitRepair(k.kart, &second.repair);
    EXPECT_EQ(first.spawnable.state, uint32_t(SpawnableObjectComponent::kFinished));
    EXPECT_EQ(first.repair.state, uint32_t(RepairPowerupComponent::kIdle));
    EXPECT_EQ(second.spawnable.state, uint32_t(SpawnableObjectComponent::kSpawned));
    EXPECT_EQ(k.kart.currentRepair, &second.repair);
    EXPECT_EQ(k.kart.canBeHit, 0) << "the new repair shields the kart";
}

} // namespace
