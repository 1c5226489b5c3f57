// The mode effect spawner's pools: built on demand or at activation, the oldest active effect
// reused, releases by the owner only.
#include "gameplay/race/RaceSystems.h"
#include "runtime/source/kart/component/KartEffectsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using game::ModeEffectRecord;
using game::RaceSystemVFXSpawner;

constexpr uint32_t kGate = RaceSystemVFXSpawner::kRedGateCollision;

struct SpawnerRig {
    // Declared before the spawner and so destroyed after it, which keeps the object spawner alive
    // for as long as the effect spawner points to it.
    kartfx::CountingSpawner objects;
    RaceSystemVFXSpawner spawner;
    qevo::QeMatrix4 at;
    // Only the addresses matter, as two distinct owners.
    int ownerA = 0, ownerB = 0;

    explicit SpawnerRig(bool allocateAll, uint32_t poolSize = 3)
    {
        qevo::qeMatrixIdentity(&at);
        spawner.setObjectSpawner(&objects);
        spawner.setEffectSetting(kGate, "gate_hit_red", poolSize);
        spawner.setAllocateAllOnRaceEnter(allocateAll);
        spawner.setEffectEnabled(kGate, true);
        // Comes last, because activation acts on the settings made above: a pool whose flag is
        // clear is not made, and allocateAll builds its effects here.
        spawner.activate();
    }
};

TEST(RaceEffectSpawner, EffectsAreBuiltOneByOneThenTheOldestActiveIsReused)
{
    SpawnerRig rig(false);
    EXPECT_EQ(rig.objects.spawned, 0u) << "nothing built at activation";
    ModeEffectRecord* first = rig.spawner.spawnEffect(kGate, &rig.ownerA, true, rig.at);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rig.objects.spawned, 1u);
    ModeEffectRecord* second = rig.spawner.spawnEffect(kGate, &rig.ownerA, true, rig.at);
    ModeEffectRecord* third = rig.spawner.spawnEffect(kGate, &rig.ownerB, true, rig.at);
    EXPECT_EQ(rig.objects.spawned, 3u);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_STREQ(rig.objects.descs.at(0).effectName, "gate_hit_red");

    // Full: the oldest active effect goes to the new owner, nothing more is built.
    ModeEffectRecord* fourth = rig.spawner.spawnEffect(kGate, &rig.ownerB, true, rig.at);
    // The same record changes hands although its first owner never released it, so an owner can
    // lose an effect while still holding the pointer.
    EXPECT_EQ(fourth, first);
    EXPECT_EQ(fourth->owner, &rig.ownerB);
    EXPECT_EQ(rig.objects.spawned, 3u);
    // Reuse makes the first effect the youngest, which leaves the second as the oldest.
    EXPECT_EQ(rig.spawner.getOldestActive(kGate), second);
    EXPECT_EQ(rig.spawner.getActiveCount(kGate), 3u);

    // A released effect is handed out before the oldest active one.
    EXPECT_TRUE(rig.spawner.releaseEffect(kGate, third, &rig.ownerB));
    // The second is still the oldest active effect, so getting the third back shows that a free
    // one is preferred.
    EXPECT_EQ(rig.spawner.spawnEffect(kGate, &rig.ownerA, true, rig.at), third);

    // Despawns the effects still in use too and clears the enabled flag, after which a spawn gives
    // null.
    rig.spawner.deactivate();
    EXPECT_EQ(rig.objects.despawned, 3u);
    EXPECT_FALSE(rig.spawner.isEffectEnabled(kGate));
    EXPECT_EQ(rig.spawner.spawnEffect(kGate, &rig.ownerA, true, rig.at), nullptr);
}

TEST(RaceEffectSpawner, AllocatingOnRaceEnterBuildsThePoolAtOnce)
{
    SpawnerRig rig(true, 4);
    EXPECT_EQ(rig.objects.spawned, 4u);
    EXPECT_EQ(rig.spawner.getFreeCount(kGate), 4u);
    // Six requests on a pool of four: the last two take over active effects instead of building
    // more.
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(rig.spawner.spawnEffect(kGate, &rig.ownerA, true, rig.at), nullptr);
    EXPECT_EQ(rig.objects.spawned, 4u);
}

TEST(RaceEffectSpawner, OnlyTheOwnerReleasesAnActiveEffect)
{
    SpawnerRig rig(false);
    ModeEffectRecord* effect = rig.spawner.spawnEffect(kGate, &rig.ownerA, true, rig.at);
    ASSERT_NE(effect, nullptr);
    // A refused release changes nothing: the effect stays active and keeps its owner.
    EXPECT_FALSE(rig.spawner.releaseEffect(kGate, effect, &rig.ownerB));
    EXPECT_EQ(rig.spawner.getActiveCount(kGate), 1u);
    EXPECT_EQ(effect->owner, &rig.ownerA);
    EXPECT_TRUE(rig.spawner.releaseEffect(kGate, effect, &rig.ownerA));
    // Refusing the second release keeps the effect from being counted as free twice.
    EXPECT_FALSE(rig.spawner.releaseEffect(kGate, effect, &rig.ownerA)) << "no longer active";
    EXPECT_EQ(rig.spawner.getFreeCount(kGate), 1u);
}

TEST(RaceEffectSpawner, PoolsNotMadeOrFailingRefuse)
{
    SpawnerRig rig(false);
    EXPECT_EQ(rig.spawner.spawnEffect(RaceSystemVFXSpawner::kTrophySpawn, &rig.ownerA, true, rig.at), nullptr)
        << "its flag was clear at activation";
    EXPECT_EQ(rig.spawner.spawnEffect(RaceSystemVFXSpawner::kModeEffects, &rig.ownerA, true, rig.at), nullptr);
    // The pool has room but the object cannot be built, so the caller gets null and no record is
    // left active.
    rig.objects.fail = true;
    EXPECT_EQ(rig.spawner.spawnEffect(kGate, &rig.ownerA, true, rig.at), nullptr);
    EXPECT_EQ(rig.spawner.getActiveCount(kGate), 0u);
    // With a size of 0 there is neither room to build an effect nor an active one to reuse.
    SpawnerRig empty(false, 0);
    EXPECT_EQ(empty.spawner.spawnEffect(kGate, &empty.ownerA, true, empty.at), nullptr) << "a pool of no effects";
    EXPECT_EQ(empty.objects.spawned, 0u);
}

} // namespace
