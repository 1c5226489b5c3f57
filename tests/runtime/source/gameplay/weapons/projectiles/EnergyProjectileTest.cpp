// The energy projectile: its warnings to the karts its burst would reach, its bursts into
// shockwaves (three with TripleExplodingBubble), its meetings with waves and other projectiles,
// and in a small scene that it follows the track and bursts on a kart.
#include "gameplay/weapons/projectiles/EnergyProjectilePowerupComponent.h"

#include "gameplay/network/NetPowerupMessages.h"
#include "gameplay/weapons/WeaponCleanup.h"
#include "gameplay/weapons/projectiles/HomingProjectilePowerupComponent.h"
#include "gameplay/weapons/projectiles/ProjectileDebugDraw.h"
#include "gameplay/weapons/projectiles/RicochetProjectilePowerupComponent.h"
#include "gameplay/weapons/types/ShockwavePowerupComponent.h"
#include "renderer/device/debug/QeDebugDraw.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/kart/component/KartEffectsTestSupport.h"
#include "support/QeTestPool.h"
#include "runtime/source/gameplay/weapons/projectiles/ProjectileKindsRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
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

// The user kart carries the bubble's marks while it flies: the driver's firing pose (state 2,
// on, with the bursts it has), the firing flag, and the near flag once a kart is within reach;
// the last burst ends the pose and clears every mark, and so does a kill without a burst.
TEST(EnergyProjectile, FiringPoseAndFlagsLastWhileTheBubbleFlies)
{
    struct Case {
        uint32_t bits;
        uint32_t poseBursts;
        uint32_t bursts; // before the bubble ends; 0: killed without bursting
    };
    const Case cases[] = {{0, 1, 1}, {EnergyProjectilePowerupComponent::kMultiBurstBit, 3, 3}, {0, 1, 0}};
    for (const Case& c : cases) {
        KindsRig r;
        WavePool waves(r, 4);
        r.karts[0].teamModifierBits = c.bits;
        r.place(1, point(0, 0, 100.0f));
        EnergyProjectilePowerupComponent energy;
        fireEnergy(r, energy, point(0, 0.5f, 10.0f));
        const Kart& user = r.karts[0];
        EXPECT_EQ(user.driverFiring.state, EnergyProjectilePowerupComponent::kPoseFiring);
        EXPECT_EQ(user.driverFiring.poseOn, 1);
        EXPECT_EQ(user.driverFiring.burstsLeft, c.poseBursts);
        EXPECT_EQ(user.energyFiring, 1);
        energy.warnNearKarts();
        EXPECT_EQ(user.energyNear, 0) << "kart 1 is 90 m away";
        r.placed(1).position.z = 12.0f;
        energy.warnNearKarts();
        EXPECT_EQ(user.energyNear, 1);
        for (uint32_t burst = 1; burst < c.bursts; ++burst) {
            energy.burst(false);
            EXPECT_EQ(user.driverFiring.burstsLeft, c.poseBursts - burst);
            EXPECT_EQ(user.energyFiring, 1);
        }
        if (c.bursts > 0)
            energy.burst(false);
        else
            energy.kill();
        EXPECT_FALSE(energy.isActive());
        EXPECT_EQ(user.driverFiring.state, EnergyProjectilePowerupComponent::kPoseFiring);
        EXPECT_EQ(user.driverFiring.poseOn, 0);
        EXPECT_EQ(user.driverFiring.burstsLeft, 0u);
        EXPECT_EQ(user.energyFiring, 0);
        EXPECT_EQ(user.energyNear, 0);
    }
}

// Another machine's bubble leaves the kart alone: the marks belong to the machine that fires.
TEST(EnergyProjectile, ARemoteBubbleSetsNoMarks)
{
    KindsRig r;
    r.rig.system.setNetworkSession(network::kNetworkRoleClient, 4);
    EnergyProjectilePowerupComponent energy;
    energy.system = &r.rig.system;
    energy.setSlotHandle(3, 9);
    energy.setUseRequest(r.use(2));
    energy.start();
    ASSERT_FALSE(energy.isOwnedLocally());
    EXPECT_EQ(r.karts[0].energyFiring, 0);
    EXPECT_EQ(r.karts[0].driverFiring.poseOn, 0);
    energy.resetSlotHandle();
    energy.kill();
}

// With PurpleBubbleTracking the bubble's clean-up entry goes straight to its passive life with
// the tracking lifetime; a plain bubble keeps its kind's active life.
TEST(EnergyProjectile, ATrackingBubbleLivesOutTheTrackingLifetime)
{
    for (uint32_t bits : {0u, EnergyProjectilePowerupComponent::kTrackingBit}) {
        KindsRig r;
        r.rig.system.editKindTuning().trackingLifetime = 8.0f;
        WeaponCleanup& cleanup = r.rig.cleanup();
        cleanup.tuning.life[kWeaponLifeActive][kWeaponEnergyProjectile] = 20.0f;
        r.karts[0].teamModifierBits = bits;
        EnergyProjectilePowerupComponent energy;
        fireEnergy(r, energy, point(0, 0.5f, 10.0f));
        const WeaponCleanup::Entry* entry = cleanup.findEntry(energy);
        ASSERT_NE(entry, nullptr);
        const bool tracking = bits != 0;
        EXPECT_EQ(entry->state, tracking ? kWeaponLifePassive : kWeaponLifeActive);
        EXPECT_EQ(entry->life, tracking ? 8.0f : 20.0f);
        if (tracking) {
            // Its passive life runs out after 8 s of clean-up (each type is visited every ninth
            // frame): the bubble is ended.
            for (uint32_t visit = 0; visit < 200 && energy.isActive(); ++visit)
                cleanup.update(0.1f, nullptr, 0);
            EXPECT_FALSE(energy.isActive());
        } else {
            energy.kill();
        }
    }
}

namespace {

// A straight track whose frames further on point along `bend`, so the corner factor sees a
// bend ahead at every step.
class BentAheadTrack : public StraightTrack {
public:
    bool frameAt(float d, QeVector4* p, QeVector4* forward, QeVector4* up) const override
    {
        StraightTrack::frameAt(d, p, forward, up);
        *forward = bend;
        return true;
    }
    QeVector4 bend = {0.0f, 0.0f, 1.0f, 0.0f};
};

float horizontalSpeed(const QeVector4& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}

} // namespace

// In tracking mode the bubble's speed is capped at (1 - b) x 45 + maxspeedlimit x b, b the
// corner factor: 45 with the track reversing ahead and no modifier left (b = 0), halfway to
// the limit of 60 with a modifier of 0.5, the limit itself on a straight track or with the
// "corner" group disabled (b = 1). The launch at 40 m/s speeds up at 700 m/s^2 to the cap.
TEST(EnergyProjectile, TrackingSpeedCapMovesFrom45TowardsTheLimit)
{
    qetest::QeTestPool pool;
    qevo::QeDebugDraw& dd = qevo::QeDebugDraw::instance();
    ASSERT_EQ(dd.initialise(&pool, nullptr, 0x10000), qevo::QE_OK);
    struct Case {
        const char* name;
        QeVector4 bend;
        float maximumModifier;
        bool cornerGroup;
        float cap;
    };
    const Case cases[] = {
        {"reversing ahead", direction(0, 0, -1), 0.0f, true, 45.0f},
        {"reversing ahead, modifier 0.5", direction(0, 0, -1), 0.5f, true, 52.5f},
        {"straight", direction(0, 0, 1), 0.0f, true, 60.0f},
        {"corner group disabled", direction(0, 0, -1), 0.0f, false, 60.0f},
    };
    for (const Case& c : cases) {
        if (!c.cornerGroup) {
            ASSERT_EQ(dd.disableGroupByName(kCornerDebugGroup), qevo::QE_OK);
        }
        KindsRig r;
        BentAheadTrack track;
        track.bend = c.bend;
        r.scene.track = &track;
        r.scene.planes.push_back(flatGround());
        ProjectileCorneringTuning& cornering = r.rig.system.editKindTuning().cornering;
        cornering.maximumLookahead = 20.0f;
        cornering.subdivideTriggerAngle = -1.0f; // every step looks at the bend
        cornering.subdivideSections = 4;
        cornering.maximumSpeedModifier = c.maximumModifier;
        // A short time to act keeps the steered velocity ahead, so the factor reads the bend.
        r.rig.system.editKindTuning().steering.spline.timeToAct = 0.1f;
        r.karts[0].teamModifierBits = EnergyProjectilePowerupComponent::kTrackingBit;
        EnergyProjectilePowerupComponent energy;
        energy.system = &r.rig.system;
        energy.setUseRequest(r.use(2));
        energy.start();
        ASSERT_EQ(energy.trackingMode, 1);
        energy.flight.position = point(0.0f, 0.5f, 10.0f);
        float fastest = 0.0f;
        for (uint32_t step = 0; step < 60 && energy.isActive(); ++step) {
            energy.update(kEnergyStep);
            if (step >= 10) // the launch step has no steered velocity to compare the bend with
                fastest = std::fmax(fastest, horizontalSpeed(energy.flight.velocity));
        }
        ASSERT_TRUE(energy.isActive()) << c.name;
        EXPECT_NEAR(fastest, c.cap, 0.05f) << c.name;
        EXPECT_NEAR(horizontalSpeed(energy.flight.velocity), c.cap, 0.05f) << c.name;
        energy.kill();
        dd.enableGroup(kCornerDebugGroup);
    }
    dd.shutdown();
}

namespace {

// A straight track along +z (sign 1) or -z (sign -1) through the origin, from -500 to 500.
class LineTrack : public StraightTrack {
public:
    explicit LineTrack(float sign) : sign(sign) {}
    bool locate(const QeVector4& p, ProjectileTrackPlace* place) const override
    {
        if (p.x < -10.0f || p.x > 10.0f || p.z <= -500.0f || p.z >= 500.0f) {
            place->volume = nullptr;
            return false;
        }
        place->volume = this;
        place->route = this;
        place->distance = 500.0f + sign * p.z;
        place->forward = QeVector4{0.0f, 0.0f, sign, 0.0f};
        place->up = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    }
    bool frameAt(float d, QeVector4* p, QeVector4* forward, QeVector4* up) const override
    {
        *p = QeVector4{0.0f, 0.0f, sign * (d - 500.0f), 1.0f};
        *forward = QeVector4{0.0f, 0.0f, sign, 0.0f};
        *up = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    }
    float sign;
};

} // namespace

// Launched against the track's direction, a tracking energy bubble never follows the line (it
// may not follow backwards): it flies on by thrust the way it was fired. A homing bubble fired
// backwards by a kart with RedBubbleBackTracking faces against the track and follows it
// backwards, its look-ahead behind it; without the modifier it is launched forwards, with the
// track.
TEST(EnergyProjectile, LaunchedAgainstTheTrackOnlyBackTrackingHomingFollowsIt)
{
    {
        KindsRig r;
        LineTrack oncoming(-1.0f);
        r.scene.track = &oncoming;
        r.scene.planes.push_back(flatGround());
        r.karts[0].teamModifierBits = EnergyProjectilePowerupComponent::kTrackingBit;
        EnergyProjectilePowerupComponent energy;
        energy.system = &r.rig.system;
        energy.setUseRequest(r.use(2, kFireBackwards));
        energy.start(); // the kart stands at the origin facing +z
        ASSERT_EQ(energy.trackingMode, 1);
        EXPECT_EQ(energy.spline.reversed, 1);
        EXPECT_EQ(energy.spline.followBackwards, 0);
        for (uint32_t step = 0; step < 30 && energy.isActive(); ++step) {
            energy.update(kEnergyStep);
            EXPECT_FALSE(energy.spline.followedSpline()) << step;
        }
        EXPECT_GT(energy.flight.position.z, 5.0f) << "on along +z";
        energy.kill();
    }
    for (uint32_t bits : {0u, HomingProjectilePowerupComponent::kRedBubbleBackTrackingBit}) {
        KindsRig r;
        LineTrack track(1.0f);
        r.scene.track = &track;
        r.scene.planes.push_back(flatGround());
        r.karts[0].teamModifierBits = bits;
        HomingProjectilePowerupComponent homing;
        homing.system = &r.rig.system;
        homing.setUseRequest(r.use(1, kFireBackwards));
        homing.start();
        const bool back = bits != 0;
        EXPECT_EQ(homing.spline.reversed, back ? 1 : 0);
        homing.update(kEnergyStep);
        EXPECT_TRUE(homing.spline.followedSpline());
        if (back) {
            EXPECT_LT(homing.spline.lookAheadPoint.z, homing.flight.position.z - 5.0f) << "behind along the track";
        } else {
            EXPECT_GT(homing.spline.lookAheadPoint.z, homing.flight.position.z + 5.0f);
        }
        homing.kill();
    }
}

// A kart in aim mode 1 sends the ricochet, homing and energy bubbles along its aim frame's
// forward axis (the two that turn with it face it, ground contact cleared); mode 0, and mode 1
// with an aim frame that has no forward axis, launch along the body.
TEST(ProjectileAim, AimModeOneLaunchesAlongTheAimFrame)
{
    struct Case {
        uint8_t mode;
        QeVector4 aimForward;
        QeVector4 expected;
    };
    const QeVector4 aimed = normalisedVector(direction(1.0f, 0.0f, 1.0f));
    const Case cases[] = {
        {1, direction(2.0f, 0.0f, 2.0f), aimed},
        {0, direction(2.0f, 0.0f, 2.0f), direction(0, 0, 1)},
        {1, direction(0.0f, 0.0f, 0.0f), direction(0, 0, 1)},
        {2, direction(2.0f, 0.0f, 2.0f), direction(0, 0, 1)},
    };
    for (const Case& c : cases) {
        KindsRig r;
        r.karts[0].aimMode = c.mode;
        r.karts[0].aimFrame.row[2] = c.aimForward;
        r.karts[0].teamModifierBits = EnergyProjectilePowerupComponent::kTrackingBit; // launch speed 40
        const auto heading = [](const QeVector4& v) { return normalisedVector(v); };
        const auto facing = [](const ProjectileFlightState& flight) {
            QeVector4 side, up, forward;
            projectileAxes(flight.orientation, &side, &up, &forward);
            return forward;
        };
        const auto near = [&](const QeVector4& a, const char* kind) {
            EXPECT_NEAR(a.x, c.expected.x, 1e-4f) << kind << " mode " << int(c.mode);
            EXPECT_NEAR(a.z, c.expected.z, 1e-4f) << kind << " mode " << int(c.mode);
        };

        HomingProjectilePowerupComponent homing;
        homing.system = &r.rig.system;
        homing.setUseRequest(r.use(1));
        homing.start();
        near(heading(homing.flight.velocity), "homing velocity");
        near(facing(homing.flight), "homing facing");
        EXPECT_EQ(homing.flight.inContact, 0);
        homing.kill();

        EnergyProjectilePowerupComponent energy;
        energy.system = &r.rig.system;
        energy.setUseRequest(r.use(2));
        energy.start();
        near(heading(energy.flight.velocity), "energy velocity");
        energy.kill();

        RicochetProjectilePowerupComponent ricochet;
        ricochet.system = &r.rig.system;
        ricochet.setUseRequest(r.use(0));
        ricochet.start();
        near(facing(ricochet.flight), "ricochet facing");
        EXPECT_EQ(ricochet.flight.inContact, 0);
        ricochet.kill();
    }
}

namespace {

// The bursting machine's side of message 39: the wave's launch vector goes out through the
// power-up message group.
struct VectorSink : WeaponMessageSink {
    void sendWeaponReleased(uint32_t, uint32_t) override {}
    void sendPowerupEffect(WeaponPowerupComponent&, Kart&, const QeVector4&) override {}
    void sendAttackDefended(Kart*, uint32_t, Kart*, uint32_t, float) override {}
    void sendWeaponVector(uint32_t owner, uint32_t serial, const QeVector4& vector) override
    {
        group->sendWeaponVector(owner, serial, vector);
    }
    network::PowerupNetMessages* group = nullptr;
};

// A bubble of the machine `owner` holding the network slot (owner, serial).
void fireOwnedEnergy(KindsRig& r, EnergyProjectilePowerupComponent& energy, uint32_t owner, uint32_t serial,
                     const QeVector4& position)
{
    energy.system = &r.rig.system;
    PowerupUseRequest& use = r.use(2);
    use.peer = owner;
    energy.setUseRequest(use);
    energy.setSlotHandle(owner, serial);
    energy.start();
    energy.flight.position = position;
    energy.setPosition(position);
}

} // namespace

// A bubble that bursts on a kart gives its wave its own velocity and sends it (39) with the
// wave's network slot; on another machine the bytes, decoded as any arriving record, start that
// machine's copy of the wave sliding with the same velocity. A burst its user asked for in
// place of a kart contact sends the same; a wall burst sends nothing. A vector for a slot with no
// live wave, or one that is not finite, is refused.
TEST(EnergyProjectile, BurstVelocityReachesTheOtherMachinesWave)
{
    constexpr uint32_t kOwner = 3;
    network::NetMessageDispatcher dispatcher;
    nettest::Recorder transport;
    dispatcher.setTransport(&transport);
    network::PowerupNetMessages group;
    ASSERT_EQ(group.registerMessages(dispatcher), qevo::QE_OK);
    VectorSink sink;
    sink.group = &group;

    KindsRig r;
    r.rig.system.setNetworkSession(network::kNetworkRoleHost, kOwner);
    r.rig.system.setMessageSink(&sink);
    WavePool waves(r, 2);
    r.place(1, point(0, 0, 10.3f));
    EnergyProjectilePowerupComponent energy;
    fireOwnedEnergy(r, energy, kOwner, 41, point(0, 0.5f, 10.0f));
    energy.flight.velocity = QeVector4{1.0f, 0.0f, 30.0f, 0.0f};
    const size_t before = transport.sent.size();
    energy.onCollisionKart(r.karts[1]);
    ASSERT_FALSE(energy.isActive());
    ASSERT_EQ(transport.sent.size(), before + 1) << "one vector message";
    const ShockwavePowerupComponent* sent = nullptr;
    for (auto& object : waves.objects)
        if (object->weapon.isActive())
            sent = &object->weapon;
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->velocitySet, 1);

    alignas(8) uint8_t record[network::kNetMaxRecord] = {};
    uint32_t id = 0;
    ASSERT_EQ(network::powerupDecodeNetMessage(transport.sent.back().bytes.data(), transport.sent.back().bits, record,
                                               sizeof(record), &id),
              qevo::QE_OK);
    ASSERT_EQ(id, uint32_t(network::PowerupMessage::WeaponVector));
    const auto* m = reinterpret_cast<const network::NetWeaponVectorMessage*>(record);
    EXPECT_EQ(m->owner, kOwner);
    EXPECT_EQ(m->serial, sent->serial);

    // The other machine's copy of the wave, standing where the bubble burst.
    KindsRig other;
    other.rig.system.setNetworkSession(network::kNetworkRoleClient, 4);
    WavePool copies(other, 1);
    ShockwavePowerupComponent& copy = copies.objects[0]->weapon;
    PowerupUseRequest& use = other.use(2);
    use.peer = kOwner;
    QeMatrix4 at = sent->frame;
    ASSERT_NE(other.rig.system.spawnRemoteWeapon(kWeaponBounce, use, at, m->serial), nullptr);
    ASSERT_TRUE(copy.isActive());
    EXPECT_EQ(copy.velocitySet, 0);
    const QeVector4 vector = {m->vector[0], m->vector[1], m->vector[2], 0.0f};
    EXPECT_FALSE(other.rig.system.applyWeaponVector(kOwner, m->serial + 1, vector)) << "no wave of that slot";
    const QeVector4 notFinite = {NAN, 0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(other.rig.system.applyWeaponVector(kOwner, m->serial, notFinite));
    EXPECT_EQ(copy.velocitySet, 0);
    EXPECT_TRUE(other.rig.system.applyWeaponVector(kOwner, m->serial, vector));
    EXPECT_EQ(copy.velocitySet, 1);
    EXPECT_NEAR(copy.velocity.x, 1.0f, 0.01f);
    EXPECT_NEAR(copy.velocity.z, 30.0f, 0.01f);
    copy.resetSlotHandle();

    // A wall struck head-on bursts it without a vector.
    EnergyProjectilePowerupComponent walled;
    fireOwnedEnergy(r, walled, kOwner, 42, point(0, 0.5f, 50.0f));
    walled.flight.velocity = QeVector4{0.0f, 0.0f, 30.0f, 0.0f};
    ProjectileContact wall;
    wall.normal = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
    wall.point = point(0, 0.5f, 50.5f);
    const size_t beforeWall = transport.sent.size();
    walled.onBodyContact(wall);
    EXPECT_FALSE(walled.isActive());
    EXPECT_EQ(transport.sent.size(), beforeWall);

    r.rig.system.setMessageSink(nullptr);
    group.unregisterMessages();
    dispatcher.setTransport(nullptr);
}

namespace {

// The effect names the rig gives a bubble colour; the burst-free energy bubble gets one too, to
// show it never plays it.
ProjectileEffectTuning namedEffects(const char* prefix)
{
    ProjectileEffectTuning tuning;
    const char* names[kProjectileEffectCount] = {"fire", "hit", "burst", "trail", "bounce"};
    for (uint32_t i = 0; i < kProjectileEffectCount; ++i)
        snprintf(tuning.effects[i].name, sizeof tuning.effects[i].name, "%s_%s", prefix, names[i]);
    return tuning;
}

std::vector<std::string> spawnedEffects(const kartfx::CountingSpawner& spawner)
{
    std::vector<std::string> names;
    for (const qevo::QeRnParticleEffectDesc& desc : spawner.descs)
        names.push_back(desc.effectName);
    return names;
}

} // namespace

// Each bubble flashes and starts its trail at launch, shows its hit effect on the kart it hits
// and bursts where it ends (the ricochet also at each steep bounce); the energy bubble leaves its
// burst to the shockwave. The trail gives its slot back at the end. Without names nothing shows.
TEST(ProjectileEffects, EachBubbleShowsItsEffectsWhereTheyBelong)
{
    using Names = std::vector<std::string>;
    qetest::QeRecordingProxyManager manager;
    kartfx::CountingSpawner spawner;
    KindsRig r;
    const uint64_t package = kartfx::kDefaultPackage;
    ASSERT_EQ(r.rig.system.getEffects()->construct(16, &package, 1, &spawner), qevo::QE_OK);
    WeaponKindTuning& tuning = r.rig.system.editKindTuning();
    tuning.blueBubble = namedEffects("blue");
    tuning.redBubble = namedEffects("red");
    tuning.purpleBubble = namedEffects("purple");
    r.scene.planes.push_back(flatGround());

    RicochetProjectilePowerupComponent ricochet;
    ricochet.system = &r.rig.system;
    ricochet.setUseRequest(r.use(0));
    ricochet.start();
    EXPECT_EQ(spawnedEffects(spawner), (Names{"blue_fire", "blue_trail"}));
    const uint32_t usedInFlight = r.rig.system.getEffects()->getUsed();
    ricochet.onHit(r.karts[1], nullptr, QeVector4{0, 0, 0, 0}, 0);
    ProjectileContact wall; // struck head-on: a steep bounce
    wall.normal = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
    ricochet.flight.velocity = QeVector4{0.0f, 0.0f, 20.0f, 0.0f};
    ricochet.onBodyContact(wall);
    EXPECT_EQ(spawnedEffects(spawner), (Names{"blue_fire", "blue_trail", "blue_hit", "blue_bounce"}));
    const ParticleEffectTable& table = *r.rig.system.getEffects();
    EXPECT_FALSE(table.isValid(ricochet.effects.handles[kEffectBurst].handle));
    ricochet.kill();
    EXPECT_EQ(ricochet.effects.trailShown, 0);
    EXPECT_FALSE(table.isValid(ricochet.effects.handles[kEffectTrail].handle)) << "the trail's slot is given back";
    EXPECT_TRUE(table.isValid(ricochet.effects.handles[kEffectBurst].handle)) << "the burst plays (in a reused slot)";
    EXPECT_GE(usedInFlight, 2u);

    spawner.descs.clear();
    HomingProjectilePowerupComponent homing;
    homing.system = &r.rig.system;
    homing.setUseRequest(r.use(1));
    homing.start();
    homing.onHit(r.karts[1], nullptr, QeVector4{0, 0, 0, 0}, 0);
    EXPECT_EQ(spawnedEffects(spawner), (Names{"red_fire", "red_trail", "red_hit"}));
    homing.kill();
    EXPECT_TRUE(table.isValid(homing.effects.handles[kEffectBurst].handle));

    spawner.descs.clear();
    EnergyProjectilePowerupComponent energy;
    energy.system = &r.rig.system;
    energy.setUseRequest(r.use(2));
    energy.start();
    energy.onHit(r.karts[1], nullptr, QeVector4{0, 0, 0, 0}, 0);
    energy.kill();
    EXPECT_EQ(spawnedEffects(spawner), (Names{"purple_fire", "purple_trail", "purple_hit"}));
    EXPECT_FALSE(table.isValid(energy.effects.handles[kEffectBurst].handle)) << "its shockwave shows the burst";

    spawner.descs.clear();
    tuning.blueBubble = ProjectileEffectTuning();
    RicochetProjectilePowerupComponent unnamed;
    unnamed.system = &r.rig.system;
    unnamed.setUseRequest(r.use(0));
    unnamed.start();
    unnamed.kill();
    EXPECT_TRUE(spawner.descs.empty());
}
