// Weapon clean-up: the life timeline of a weapon, ownership on a network client, how
// importance orders weapons, eviction, and clear.
#include "gameplay/weapons/WeaponCleanup.h"

#include "runtime/source/gameplay/weapons/WeaponTestRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;
using weapontest::at;
using weapontest::TestWeapon;
using weapontest::WeaponsRig;

TEST(WeaponCleanup, ActiveThenPassiveThenDeadOnTheTypesVisits)
{
    WeaponsRig rig({kWeaponRicochetProjectile}, 1);
    rig.cleanup().tuning.life[kWeaponLifeActive][kWeaponRicochetProjectile] = 5.0f;
    rig.cleanup().tuning.life[kWeaponLifePassive][kWeaponRicochetProjectile] = 3.0f;
    WeaponPowerupComponent* weapon = rig.launch(kWeaponRicochetProjectile);
    ASSERT_NE(weapon, nullptr);
    // 1/8 s frames are exact in binary; type 0 is visited on frames 0, 9, 18, ... with the time
    // since its last visit: 0.125 s, then 1.125 s each. Its life reaches 0 on the visit at
    // 5.75 s (frame 45), where it turns passive with a fresh 3 s; the overshoot is dropped, so
    // that runs out on the visit at 9.125 s (frame 72), 3.375 s later.
    const float frame = 0.125f;
    // One kart is present throughout. Its distance bears on importance and not on how fast life
    // runs down.
    const std::vector<qevo::QeVector4> karts = {at(10.0f)};
    // Here -1 means not seen yet. The loop stops at the weapon's death, and the limit of 100
    // frames keeps a weapon that never dies from hanging the test.
    int passiveAt = -1, deadAt = -1;
    for (int f = 0; f < 100 && deadAt < 0; ++f) {
        rig.cleanup().update(frame, karts.data(), 1);
        // The entry is looked up again on each frame because it disappears when the weapon dies,
        // hence the null check before its state is read.
        const WeaponCleanup::Entry* entry = rig.cleanup().findEntry(*weapon);
        if (passiveAt < 0 && entry != nullptr && entry->state == kWeaponLifePassive) {
            // On frame 36 there are 0.375 s left, so the 1.125 s taken on frame 45 overshoot by
            // 0.75 s. Starting again from a full 3 s, the visits on frames 54, 63 and 72 leave
            // 1.875 s, 0.75 s and less than nothing.
            passiveAt = f;
            EXPECT_FLOAT_EQ(entry->life, 3.0f) << "no overshoot carried";
        }
        if (!weapon->isActive())
            deadAt = f;
    }
    EXPECT_EQ(passiveAt, 45);
    EXPECT_EQ(deadAt, 72);
    EXPECT_EQ(rig.cleanup().getEntryCount(kWeaponRicochetProjectile), 0u);
    EXPECT_EQ(static_cast<TestWeapon*>(weapon)->log.kills, 1u);
}

TEST(WeaponCleanup, AClientLeavesAnotherMachinesWeaponToItsOwner)
{
    WeaponsRig rig({kWeaponBalloon}, 2);
    // This machine is a client with peer id 7. The weapon launched for peer 7 is its own to end,
    // the one for peer 3 is not.
    rig.system.setNetworkSession(network::kNetworkRoleClient, 7);
    // With both lives at 0, a single visit is enough to use up a state, so the frame count depends
    // only on when the type's turn comes.
    rig.cleanup().tuning.life[kWeaponLifeActive][kWeaponBalloon] = 0.0f;
    rig.cleanup().tuning.life[kWeaponLifePassive][kWeaponBalloon] = 0.0f;
    WeaponPowerupComponent* mine = rig.launch(kWeaponBalloon, 0, 7);
    WeaponPowerupComponent* theirs = rig.launch(kWeaponBalloon, 1, 3);
    ASSERT_TRUE(mine != nullptr && theirs != nullptr);
    // Visit 1 (frame 4) turns both passive, visit 2 (frame 13) ends their passive life.
    for (int f = 0; f < 14; ++f)
        rig.cleanup().update(0.1f, nullptr, 0);
    EXPECT_FALSE(mine->isActive());
    EXPECT_TRUE(theirs->isActive());
    ASSERT_NE(rig.cleanup().findEntry(*theirs), nullptr) << "stays listed";
    // Covers frame 22, the third visit to this type. The entry has long run out but stays listed,
    // so that ownership is checked again on each turn.
    for (int f = 14; f < 23; ++f)
        rig.cleanup().update(0.1f, nullptr, 0);
    EXPECT_TRUE(theirs->isActive()) << "tested again nine frames later, still not ours";
    // Only the session's peer id changes, to that of the weapon's owner. The next visit, on frame
    // 31, then kills it, which shows that ownership is read at the visit and not stored at launch.
    rig.system.setNetworkSession(network::kNetworkRoleClient, 3);
    for (int f = 23; f < 32; ++f)
        rig.cleanup().update(0.1f, nullptr, 0);
    EXPECT_FALSE(theirs->isActive()) << "once this machine owns it";
}

TEST(WeaponCleanup, ImportanceRisesNearKartsAndFallsWithLifeLeft)
{
    WeaponsRig rig({kWeaponHomingProjectile}, 4);
    WeaponCleanupTuning& tuning = rig.cleanup().tuning;
    tuning.life[kWeaponLifeActive][kWeaponHomingProjectile] = 10.0f;
    tuning.importance[kWeaponLifeActive][kWeaponHomingProjectile] = 2.0f;
    WeaponPowerupComponent* near = rig.launch(kWeaponHomingProjectile);
    WeaponPowerupComponent* far = rig.launch(kWeaponHomingProjectile);
    WeaponPowerupComponent* shortLived = rig.launch(kWeaponHomingProjectile);
    WeaponPowerupComponent* onKart = rig.launch(kWeaponHomingProjectile);
    near->setPosition(at(2.0f));
    far->setPosition(at(40.0f));
    shortLived->setPosition(at(2.0f));
    onKart->setPosition(at(-5.0f));
    // Karts stand at 0 and -5. The nearest one counts: near is 2 m from the first, far is 40 m
    // away, and onKart shares its position with the second.
    rig.visitAll({at(0.0f), at(-5.0f)});
    rig.cleanup().setLife(*shortLived, -1.0f); // back to a full active life ...
    ASSERT_NE(rig.cleanup().findEntry(*shortLived), nullptr);
    // Writes through the const pointer to get an entry that is still active but has 1 s of its 10
    // s left.
    const_cast<WeaponCleanup::Entry*>(rig.cleanup().findEntry(*shortLived))->life = 1.0f; // ... then most of it gone
    rig.visitAll({at(0.0f), at(-5.0f)});
    // Life share 1 times weight 2 over 2 m gives 1. The short-lived weapon stands at the same
    // spot, so its lower rating comes from its remaining life alone.
    const float nearImportance = rig.cleanup().findEntry(*near)->importance;
    // Full life share 1, weight 2, 2 m from the nearest kart.
    EXPECT_FLOAT_EQ(nearImportance, 1.0f);
    EXPECT_GT(nearImportance, rig.cleanup().findEntry(*far)->importance);
    EXPECT_LT(rig.cleanup().findEntry(*shortLived)->importance, nearImportance);
    const float onKartImportance = rig.cleanup().findEntry(*onKart)->importance;
    EXPECT_TRUE(std::isfinite(onKartImportance)) << "a kart at the weapon's position uses the floor distance";
    EXPECT_GT(onKartImportance, nearImportance);
    // Of the four active weapons, the distant one is the least important, below even the one with
    // little life left.
    EXPECT_TRUE(rig.cleanup().evictLeastImportant(kWeaponHomingProjectile, kWeaponLifeActive));
    EXPECT_FALSE(far->isActive());
    EXPECT_FALSE(rig.cleanup().evictLeastImportant(kWeaponHomingProjectile, kWeaponLifePassive)) << "none passive";
}

TEST(WeaponCleanup, FreshEntriesAreEvictableAndInfiniteOnesAreNot)
{
    WeaponsRig rig({kWeaponEnergyProjectile}, 2);
    rig.cleanup().tuning.life[kWeaponLifeActive][kWeaponEnergyProjectile] = 10.0f;
    rig.cleanup().tuning.importance[kWeaponLifeActive][kWeaponEnergyProjectile] = 1.0f;
    WeaponPowerupComponent* fresh = rig.launch(kWeaponEnergyProjectile);
    ASSERT_NE(fresh, nullptr);
    // Until its first visit an entry holds a fixed starting importance. It is finite, so a weapon
    // launched a moment ago can still make room for another.
    EXPECT_FLOAT_EQ(rig.cleanup().findEntry(*fresh)->importance, WeaponCleanup::kFreshImportance);
    EXPECT_TRUE(rig.cleanup().evictLeastImportant(kWeaponEnergyProjectile, kWeaponLifeActive));
    EXPECT_FALSE(fresh->isActive());

    WeaponPowerupComponent* alone = rig.launch(kWeaponEnergyProjectile);
    ASSERT_NE(alone, nullptr);
    rig.visitAll({}); // no kart: nothing to rate against
    // An infinite importance excludes the entry from eviction, even though it is the sole
    // candidate.
    EXPECT_TRUE(std::isinf(rig.cleanup().findEntry(*alone)->importance));
    EXPECT_FALSE(rig.cleanup().evictLeastImportant(kWeaponEnergyProjectile, kWeaponLifeActive));
    EXPECT_TRUE(alone->isActive());
}

TEST(WeaponCleanup, ClearForgetsEntriesAndKeepsWeaponsAlive)
{
    WeaponsRig rig({kWeaponRicochetProjectile, kWeaponRainCloud}, 2);
    WeaponPowerupComponent* a = rig.launch(kWeaponRicochetProjectile);
    WeaponPowerupComponent* b = rig.launch(kWeaponRainCloud);
    rig.cleanup().update(0.5f, nullptr, 0);
    // The update moved the rotation on to another type. The position is noted so the test can show
    // that clear empties the lists without restarting the rotation.
    const uint32_t next = rig.cleanup().getNextType();
    rig.cleanup().clear();
    EXPECT_TRUE(a->isActive() && b->isActive());
    EXPECT_EQ(rig.cleanup().getEntryCount(kWeaponRicochetProjectile), 0u);
    EXPECT_EQ(rig.cleanup().getEntryCount(kWeaponRainCloud), 0u);
    EXPECT_EQ(rig.cleanup().getNextType(), next);
    // killAll works through the entries, which clear has just dropped, so an active weapon without
    // one survives it.
    rig.cleanup().killAll();
    EXPECT_TRUE(a->isActive()) << "no entry, so killAll does not reach it";
    // Starting a weapon is what registers it with the clean-up, and this works for one that is
    // still active.
    a->start(); // started again: a new entry
    EXPECT_NE(rig.cleanup().findEntry(*a), nullptr);
}
