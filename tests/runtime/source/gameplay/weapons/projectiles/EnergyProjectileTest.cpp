// The energy projectile: its warnings to the karts its burst would reach, its bursts into
// shockwaves (three with TripleExplodingBubble), its meetings with waves and other projectiles,
// and in a small scene that it follows the track and bursts on a kart.
#include "gameplay/weapons/projectiles/EnergyProjectilePowerupComponent.h"

#include "gameplay/weapons/types/ShockwavePowerupComponent.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileKindsRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace game;
using namespace projectiletest;
using qevo::QeVector4;

namespace {

constexpr float kEnergyStep = 1.0f / 60.0f;

// Shockwaves filed in the rig's pool 6, as the race's objects would be.
struct WavePool {
    WavePool(KindsRig& r, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            objects.push_back(std::make_unique<weapontest::WeaponObject<ShockwavePowerupComponent>>(kWeaponBounce,
                                                                                                   &r.rig.system));
            EXPECT_EQ(objects.back()->root.onActivate(), qevo::QE_OK);
            r.scene.weapons.push_back(&objects.back()->weapon);
        }
    }
    ~WavePool()
    {
        for (auto& object : objects) {
            if (object->weapon.isActive())
                object->weapon.kill();
            object->root.onDeactivate();
        }
    }
    std::vector<std::unique_ptr<weapontest::WeaponObject<ShockwavePowerupComponent>>> objects;
};

void fireEnergy(KindsRig& r, EnergyProjectilePowerupComponent& energy, const QeVector4& position)
{
    energy.system = &r.rig.system;
    r.place(0, point(0.0f, 0.0f, -1000.0f));
    energy.setUseRequest(r.use(2));
    energy.start();
    energy.flight.position = position;
    energy.setPosition(position);
}

} // namespace

// A kart is warned on entering the burst's reach (cue 75); the user hears 79 when the first
// kart enters and 80 when the last one leaves. The reach compares (2r)^2 with the plain
// distance: with r = 1.5 a kart 8.9 m away is warned.
TEST(EnergyProjectile, WarningsOnEnteringAndLeaving)
{
    KindsRig r;
    r.place(1, point(0, 0, 100.0f));
    r.place(2, point(0, 0, 100.0f));
    r.place(3, point(0, 0, 100.0f));
    EnergyProjectilePowerupComponent energy;
    fireEnergy(r, energy, point(0, 0.5f, 0));
    const Player* user = &r.players[0];
    struct Step {
        float kart1, kart2; // z of the karts; the projectile stays at 0
        uint32_t warned1, warned2, first, last;
    };
    const Step steps[] = {
        {8.9f, 100.0f, 1, 0, 1, 0},  // kart 1 enters
        {8.0f, 5.0f, 1, 1, 1, 0},   // kart 2 enters; kart 1 stays: no new cue
        {100.0f, 5.0f, 1, 1, 1, 0}, // kart 1 leaves, one still near
        {100.0f, 9.1f, 1, 1, 1, 1}, // the last leaves
        {100.0f, 3.0f, 1, 2, 2, 1}, // kart 2 comes back
    };
    for (const Step& s : steps) {
        r.placed(1).position.z = s.kart1;
        r.placed(2).position.z = s.kart2;
        energy.warnNearKarts();
        EXPECT_EQ(r.messages.countCue(EnergyProjectilePowerupComponent::kCueKartWarned, &r.players[1]), s.warned1);
        EXPECT_EQ(r.messages.countCue(EnergyProjectilePowerupComponent::kCueKartWarned, &r.players[2]), s.warned2);
        EXPECT_EQ(r.messages.countCue(EnergyProjectilePowerupComponent::kCueFirstWarned, user), s.first);
        EXPECT_EQ(r.messages.countCue(EnergyProjectilePowerupComponent::kCueLastWarnedGone, user), s.last);
    }
    energy.kill();
    EXPECT_EQ(energy.nearCount, 0u);
}

// With TripleExplodingBubble the first two bursts leave it flying with 2, then 1 use shown;
// the third ends it. Each burst launches a standing wave where it burst, tied to the use.
TEST(EnergyProjectile, TripleExplodingBubbleBurstsThreeTimes)
{
    KindsRig r;
    WavePool waves(r, 4);
    r.karts[0].teamModifierBits = EnergyProjectilePowerupComponent::kMultiBurstBit;
    EnergyProjectilePowerupComponent energy;
    fireEnergy(r, energy, point(0, 0.5f, 10.0f));
    const uint32_t shown[] = {2, 1, 0};
    for (uint32_t burst = 0; burst < 3; ++burst) {
        ShockwavePowerupComponent* wave = energy.burst(false);
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(wave->sourceIsProjectile, 1);
        EXPECT_EQ(wave->getUseRequest().sourceObject, &energy);
        EXPECT_NEAR(wave->frame.row[3].z, 10.0f, 1e-4f);
        EXPECT_EQ(energy.burstsLeft, shown[burst]);
        EXPECT_EQ(energy.isActive(), burst < 2) << burst;
    }
    EXPECT_EQ(r.rig.system.getProjectileFigures().energyBursts, 3u);
}

// Its own wave does not end it; another use's wave does.
TEST(EnergyProjectile, OnlyAnotherWaveEndsIt)
{
    KindsRig r;
    WavePool waves(r, 2);
    r.karts[0].teamModifierBits = EnergyProjectilePowerupComponent::kMultiBurstBit;
    r.scene.planes.push_back(flatGround());
    EnergyProjectilePowerupComponent energy;
    fireEnergy(r, energy, point(0, 0.5f, 10.0f));
    ShockwavePowerupComponent* own = energy.burst(false);
    ASSERT_NE(own, nullptr);
    energy.update(kEnergyStep);
    EXPECT_TRUE(energy.isActive()) << "inside its own wave";
    ShockwavePowerupComponent& other =
        &waves.objects[0]->weapon == own ? waves.objects[1]->weapon : waves.objects[0]->weapon;
    other.setUseRequest(r.use(12));
    other.start();
    other.standAt(own->frame);
    energy.update(kEnergyStep);
    EXPECT_FALSE(energy.isActive());
}

// Two energy projectiles of one machine that meet both end, and the meeting is reported.
TEST(EnergyProjectile, TwoFromOneMachineBothEnd)
{
    KindsRig r;
    r.scene.planes.push_back(flatGround());
    EnergyProjectilePowerupComponent a, b;
    fireEnergy(r, a, point(0, 0.5f, 10.0f));
    fireEnergy(r, b, point(0, 0.5f, 10.2f));
    r.scene.weapons.push_back(&a);
    r.scene.weapons.push_back(&b);
    a.update(kEnergyStep);
    EXPECT_FALSE(a.isActive());
    EXPECT_FALSE(b.isActive());
    EXPECT_EQ(r.rig.system.getProjectileFigures().weaponMeetings, 1u);
}

// In tracking mode (PurpleBubbleTracking) it launches from behind the kart, follows the track
// and bursts on the kart it reaches: the kart is hit and a wave stands where it burst, with the
// projectile's velocity to slide on.
TEST(EnergyProjectile, TrackingFollowsTheTrackAndBursts)
{
    KindsRig r;
    WavePool waves(r, 2);
    r.karts[0].teamModifierBits = EnergyProjectilePowerupComponent::kTrackingBit;
    r.scene.planes.push_back(flatGround());
    r.place(1, point(0.0f, 0.0f, 60.0f));
    EnergyProjectilePowerupComponent energy;
    energy.system = &r.rig.system;
    energy.setUseRequest(r.use(2));
    energy.start(); // the user kart stands at the origin facing +z
    ASSERT_EQ(energy.trackingMode, 1);
    EXPECT_NEAR(energy.flight.position.z, -2.5f, 1e-4f);
    energy.flight.position = point(3.0f, 0.5f, 10.0f); // off the line, to be brought back
    float largestX = 0.0f;
    uint32_t steps = 0;
    for (; steps < 600 && energy.isActive(); ++steps) {
        energy.update(kEnergyStep);
        largestX = std::fmax(largestX, std::fabs(energy.flight.position.x));
        if (energy.isActive()) {
            EXPECT_TRUE(energy.spline.followedSpline());
        }
    }
    ASSERT_FALSE(energy.isActive()) << "still flying after " << steps << " steps";
    EXPECT_LT(largestX, 10.0f);
    ASSERT_GE(r.messages.hits.size(), 1u);
    EXPECT_EQ(r.messages.hits[0].victim, &r.karts[1]);
    EXPECT_EQ(r.messages.hits[0].kind, 2u);
    const ShockwavePowerupComponent* wave = nullptr;
    for (auto& object : waves.objects)
        if (object->weapon.isActive())
            wave = &object->weapon;
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->velocitySet, 1);
}

// "USEWHILESTUCK" of its user bursts it; another kart's does not.
TEST(EnergyProjectile, UseWhileStuckBurstsOnlyForItsUser)
{
    KindsRig r;
    WavePool waves(r, 1);
    EnergyProjectilePowerupComponent energy;
    fireEnergy(r, energy, point(0, 0.5f, 10.0f));
    KartMessage other = {{0, 0}, &r.karts[1]};
    r.rig.bus.send(&other.header, "USEWHILESTUCK", sizeof(other));
    EXPECT_TRUE(energy.isActive());
    KartMessage own = {{0, 0}, &r.karts[0]};
    r.rig.bus.send(&own.header, "USEWHILESTUCK", sizeof(own));
    EXPECT_FALSE(energy.isActive());
    EXPECT_EQ(r.messages.countCue(EnergyProjectilePowerupComponent::kCueBurstAsked, &r.players[0]), 1u);
    for (const MessageSubscription* s : r.rig.bus.subscriptions)
        EXPECT_NE(s->target, &energy) << "still listening";
}
