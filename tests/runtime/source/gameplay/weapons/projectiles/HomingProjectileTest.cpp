// The homing projectile: whom it may lock on to, how fast it flies, where it starts, and in a
// small scene that it locks on and strikes, passes through karts with PiercingRedBubble and
// bursts on a wall struck head-on.
#include "gameplay/weapons/projectiles/HomingProjectilePowerupComponent.h"

#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileKindsRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace game;
using namespace projectiletest;
using qevo::QeVector4;

namespace {

constexpr float kHomingStep = 1.0f / 60.0f;

// A homing projectile of kart 0's use at `position`, facing +z.
void fireHoming(KindsRig& r, HomingProjectilePowerupComponent& homing, const QeVector4& position,
            uint32_t variant = kFireDefault)
{
    homing.system = &r.rig.system;
    r.place(0, point(0.0f, 0.0f, -1000.0f));
    homing.setUseRequest(r.use(1, variant));
    homing.start();
    homing.flight.position = position;
    homing.flight.velocity = QeVector4{0.0f, 0.0f, 40.0f, 0.0f};
    homing.flight.orientation = qevo::QeQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    homing.setPosition(position);
}

} // namespace

// Reach, the forward cone, teams and sight decide the lock; equal distances go to the kart
// earlier in the use's list.
TEST(HomingProjectile, VisibleTargetRules)
{
    struct Case {
        const char* name;
        QeVector4 kart;
        bool teamMate;
        bool wall;
        bool found;
    };
    const float along = 0.049f;
    const float side = std::sqrt(1.0f - along * along);
    const Case cases[] = {
        {"49.9 ahead", point(0, 0.5f, 49.9f), false, false, true},
        {"50 ahead", point(0, 0.5f, 50.0f), false, false, false},
        {"dot 0.049", point(8.0f * side, 0.5f, 8.0f * along), false, false, false},
        {"dot 0.06", point(8.0f * 0.998f, 0.5f, 8.0f * 0.0632f), false, false, true},
        {"team-mate", point(0, 0.5f, 20.0f), true, false, false},
        {"behind a wall", point(0, 0.5f, 20.0f), false, true, false},
    };
    for (const Case& c : cases) {
        KindsRig r;
        PlayerRaceData userData, kartData;
        userData.teamIndex = 1;
        kartData.teamIndex = c.teamMate ? 1 : 2;
        r.players[0].raceData = &userData;
        r.players[1].raceData = &kartData;
        if (c.wall)
            r.scene.planes.push_back(Plane{point(0, 0, 10), direction(0, 0, -1), false, true});
        r.place(1, c.kart);
        HomingProjectilePowerupComponent homing;
        fireHoming(r, homing, point(0, 0.5f, 0));
        EXPECT_EQ(homing.findVisibleTarget() == &r.karts[1], c.found) << c.name;
        r.players[0].raceData = nullptr;
        r.players[1].raceData = nullptr;
    }
    KindsRig r;
    r.place(2, point(5.0f, 0.5f, 20.0f));
    r.place(1, point(-5.0f, 0.5f, 20.0f));
    HomingProjectilePowerupComponent homing;
    fireHoming(r, homing, point(0, 0.5f, 0));
    EXPECT_EQ(homing.findVisibleTarget(), &r.karts[1]) << "equal distances: the earlier kart of the list";
}

// The kart ahead along the track; with every kart behind, the one nearest the start line.
TEST(HomingProjectile, TargetAheadAlongTheTrack)
{
    KindsRig r;
    r.place(1, point(0, 0, 300.0f));
    r.place(2, point(0, 0, 220.0f));
    r.place(3, point(0, 0, 150.0f));
    HomingProjectilePowerupComponent homing;
    fireHoming(r, homing, point(0, 0.5f, 200.0f));
    EXPECT_EQ(homing.findTargetAhead(), &r.karts[2]);
    homing.flight.position = point(0, 0.5f, 400.0f);
    EXPECT_EQ(homing.findTargetAhead(), &r.karts[3]) << "all behind: the first past the start line";
}

// The speed: the top limit for the first 0.4 s even with a target, then the target's speed
// within the limits; a minimum above the maximum gives the minimum for a slow target.
TEST(HomingProjectile, SpeedFollowsTheTargetAfterTheDelay)
{
    struct Case {
        float minLimit, maxLimit;
        float delay;
        float expected;
    };
    const Case cases[] = {{30.0f, 60.0f, 0.4f, 60.0f}, {30.0f, 60.0f, 0.0f, 30.0f}, {70.0f, 60.0f, 0.0f, 70.0f}};
    for (const Case& c : cases) {
        KindsRig r;
        r.rig.system.editRicochetTuning().minSpeedLimit = c.minLimit;
        r.rig.system.editRicochetTuning().maxSpeedLimit = c.maxLimit;
        r.scene.planes.push_back(flatGround());
        r.place(1, point(0, 0, 40.0f)); // standing: speed 0
        HomingProjectilePowerupComponent homing;
        fireHoming(r, homing, point(0, 0.5f, 0));
        homing.update(kHomingStep);
        ASSERT_EQ(homing.targetKart, &r.karts[1]);
        homing.retargetDelay = c.delay;
        homing.update(kHomingStep);
        EXPECT_EQ(homing.speed, c.expected) << c.minLimit << " " << c.maxLimit << " " << c.delay;
    }
}

// Fired backwards, only RedBubbleBackTracking turns it round (from the rear offset); without it
// it starts forwards from the front offset.
TEST(HomingProjectile, BackwardsOnlyWithBackTracking)
{
    for (uint32_t bits : {0u, HomingProjectilePowerupComponent::kRedBubbleBackTrackingBit}) {
        KindsRig r;
        r.karts[0].teamModifierBits = bits;
        HomingProjectilePowerupComponent homing;
        homing.system = &r.rig.system;
        homing.setUseRequest(r.use(1, kFireBackwards));
        homing.start(); // the kart has no body: it stands at the origin facing +z
        const bool back = bits != 0;
        EXPECT_EQ(homing.firedBackwards, back ? 1 : 0);
        EXPECT_NEAR(homing.flight.position.z, back ? -2.5f : 2.5f, 1e-4f);
        EXPECT_NEAR(homing.flight.velocity.z, back ? -40.0f : 40.0f, 1e-3f);
        EXPECT_EQ(homing.spline.followBackwards, back ? 1 : 0);
        homing.kill();
    }
}

// Fired down the track at a kart ahead, it locks on (cue 70 for the kart's player) and strikes:
// one "WEAPONHIT" for that kart; the lock then holds beside the kart and drops behind it.
TEST(HomingProjectile, LocksOnAndHits)
{
    KindsRig r;
    r.scene.planes.push_back(flatGround());
    r.place(1, point(4.0f, 0.0f, 40.0f), QeVector4{0, 0, 10, 0});
    HomingProjectilePowerupComponent homing;
    fireHoming(r, homing, point(0, 0.5f, 0));
    uint32_t steps = 0;
    for (; steps < 600 && homing.isActive(); ++steps) {
        homing.update(kHomingStep);
        r.placed(1).position.z += 10.0f * kHomingStep;
    }
    ASSERT_FALSE(homing.isActive()) << "still flying after " << steps << " steps";
    EXPECT_EQ(r.messages.countCue(HomingProjectilePowerupComponent::kLockCue, &r.players[1]), 1u);
    ASSERT_EQ(r.messages.hits.size(), 1u);
    EXPECT_EQ(r.messages.hits[0].victim, &r.karts[1]);
    EXPECT_EQ(r.messages.hits[0].attacker, &r.karts[0]);
    EXPECT_EQ(r.messages.hits[0].kind, 1u);
}

TEST(HomingProjectile, LockHoldsBesideAndDropsBehind)
{
    struct Case {
        QeVector4 kart;
        uint32_t state;
    };
    const Case cases[] = {{point(5.0f, 0.5f, 0.0f), HomingProjectilePowerupComponent::kLocked},
                          {point(5.0f, 0.5f, -0.5f), HomingProjectilePowerupComponent::kSearching}};
    for (const Case& c : cases) {
        KindsRig r;
        r.place(1, c.kart);
        HomingProjectilePowerupComponent homing;
        fireHoming(r, homing, point(0, 0.5f, 0));
        homing.flight.velocity = QeVector4{0, 0, 0, 0};
        homing.targetKart = &r.karts[1];
        homing.targetState = HomingProjectilePowerupComponent::kLocked;
        homing.update(0.0f); // no time passes: the projectile stays where it is
        EXPECT_EQ(homing.targetState, c.state) << c.kart.z;
    }
}

// With PiercingRedBubble it passes through two karts and ends on the third: three hits, each
// kart once.
TEST(HomingProjectile, PiercingHitsAtMostThreeKartsOnce)
{
    KindsRig r;
    r.karts[0].teamModifierBits = HomingProjectilePowerupComponent::kPiercingRedBubbleBit;
    r.scene.planes.push_back(flatGround());
    r.place(1, point(0, 0, 15.0f));
    r.place(2, point(0, 0, 30.0f));
    r.place(3, point(0, 0, 45.0f));
    HomingProjectilePowerupComponent homing;
    fireHoming(r, homing, point(0, 0.5f, 0));
    for (uint32_t i = 0; i < 600 && homing.isActive(); ++i)
        homing.update(kHomingStep);
    ASSERT_FALSE(homing.isActive());
    ASSERT_EQ(r.messages.hits.size(), 3u);
    EXPECT_EQ(r.messages.hits[0].victim, &r.karts[1]);
    EXPECT_EQ(r.messages.hits[1].victim, &r.karts[2]);
    EXPECT_EQ(r.messages.hits[2].victim, &r.karts[3]);
}

// A wall struck at 11 degrees or steeper bursts it; below 10 it slides off.
TEST(HomingProjectile, HeadOnWallBurstsGlancingWallDeflects)
{
    struct Case {
        float degreesFromWall;
        bool bursts;
    };
    const Case cases[] = {{11.0f, true}, {45.0f, true}, {90.0f, true}, {9.0f, false}, {5.0f, false}};
    for (const Case& c : cases) {
        KindsRig r;
        HomingProjectilePowerupComponent homing;
        fireHoming(r, homing, point(0, 0.5f, 0));
        const float a = c.degreesFromWall * 3.14159265f / 180.0f;
        homing.flight.velocity = QeVector4{std::cos(a) * 40.0f, 0.0f, std::sin(a) * 40.0f, 0.0f};
        ProjectileContact wall;
        wall.normal = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
        wall.point = point(0, 0.5f, 0.5f);
        homing.onBodyContact(wall);
        EXPECT_EQ(!homing.isActive(), c.bursts) << c.degreesFromWall;
        if (!c.bursts) {
            EXPECT_LT(homing.flight.velocity.z, 0.0f);
            homing.kill();
        }
    }
}

// Another machine's projectile only follows its owner's states: it never searches.
TEST(HomingProjectile, ARemoteProjectileNeverSearches)
{
    KindsRig r;
    r.rig.system.setNetworkSession(network::kNetworkRoleClient, 4);
    r.scene.planes.push_back(flatGround());
    r.place(1, point(0, 0, 20.0f));
    HomingProjectilePowerupComponent homing;
    homing.system = &r.rig.system;
    homing.setSlotHandle(3, 7);
    homing.setUseRequest(r.use(1));
    homing.start();
    ASSERT_FALSE(homing.isOwnedLocally());
    homing.flight.position = point(0, 0.5f, 0);
    for (uint32_t i = 0; i < 10; ++i)
        homing.update(kHomingStep);
    EXPECT_EQ(homing.targetKart, nullptr);
    EXPECT_EQ(homing.targetState, HomingProjectilePowerupComponent::kSearching);
    EXPECT_EQ(r.messages.cues.size(), 0u);
    homing.resetSlotHandle();
    homing.kill();
}
