// The bottle rocket and its cork on a straight test track: a main line along +z, a shortcut
// beside it, one volume 20 m wide, flat driveable ground (with a speed pad or sticky patch where
// a case puts one). The rocket's launch surface, ride time and jumps, rams, in-air pull, boost,
// shortcut gates, landing prediction, reset, the pool's type-aware take and the network state
// between two machines; the cork's hits, its reset, its glide and its sends; the world objects
// that show the rocket and its cork.
#include "ai/AISplineTracker.h"
#include "ai/splines/AISpline.h"
#include "animation/PathSpline.h"
#include "base/core/hashing/QeMd5.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "gameplay/network/NetMessageDispatcher.h"
#include "gameplay/network/NetPowerupMessages.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/weapons/types/BottleRocketPowerupComponent.h"
#include "gameplay/weapons/types/CorkPowerupComponent.h"
#include "kart/component/KartEffectModels.h"
#include "runtime/source/gameplay/AIProjectTuning.h"
#include "runtime/source/gameplay/network/NetTestSupport.h"
#include "runtime/source/gameplay/weapons/WeaponModelObjects.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"
#include "track_data/TrackVolume.h"
#include "track_data/TrackVolumeList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace game;
using qevo::QeMatrix4;
using qevo::QeVector4;

namespace {

constexpr float kStep = 1.0f / 60.0f;

void straightLine(AISpline& line, const QeVector4& from, const QeVector4& to, uint32_t pieces)
{
    std::vector<QeVector4> knots;
    for (uint32_t i = 0; i <= pieces; ++i) {
        const float f = float(i) / float(pieces);
        knots.push_back({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f, 0.0f});
    }
    ASSERT_EQ(line.build(knots.data(), uint32_t(knots.size())), qevo::QE_OK);
    line.computeDistances();
}

// One volume everywhere (or none), the main line, and the shortcut as the volume's spline when
// a case says the rocket rides it.
struct RocketTrack final : AISplineTrackerWorld {
    TrackVolume* findVolumeAt(const QeVector4&, TrackVolume*) const override { return volume; }
    bool splineOfVolume(const TrackVolume*, AITrackerSplineEntry* out) const override
    {
        *out = onVolume;
        return out->spline != nullptr;
    }
    bool mainSpline(AITrackerSplineEntry* out) const override
    {
        *out = main;
        return main.spline != nullptr;
    }
    bool shortcutAt(const TrackVolume*, AITrackerSplineEntry*) const override { return false; }
    bool rayCastStatic(const QeVector4&, const QeVector4&, AITrackerRayHit*) const override { return false; }
    bool rayCast(const QeVector4&, const QeVector4&, uint32_t, const void*, AITrackerRayHit*) const override
    {
        return false;
    }
    TrackVolume* volume = nullptr;
    AITrackerSplineEntry onVolume;
    AITrackerSplineEntry main;
};

// The projectile test scene with surface flags in boxes and the rocket track.
struct RocketScene final : projectiletest::TestScene {
    bool castRayStatic(const QeVector4& start, const QeVector4& end, ProjectileRayHit* hit) const override
    {
        if (!TestScene::castRayStatic(start, end, hit))
            return false;
        const bool inPad = hit->point.z >= padFrom && hit->point.z <= padTo;
        hit->speedPad = inPad && padKind == 1 ? 1 : 0;
        hit->superSticky = inPad && padKind == 2 ? 1 : 0;
        return true;
    }
    const AISplineTrackerWorld* getTrackerWorld() const override { return &track; }
    RocketTrack track;
    float padFrom = 1.0f, padTo = -1.0f; // empty
    int padKind = 0;                    // 1 speed pad, 2 sticky
};

BottleRocketTuning rocketTuning()
{
    BottleRocketTuning t;
    t.surfaceDistance = 1.0f;
    t.topSpeed = 20.0f;
    t.acceleration = 10.0f;
    t.boostSpeedMult = 1.5f;
    t.duration = 4.0f;
    t.inAirCorrectionStrength = 6.0f;
    t.gravityMultiplier = 1.0f;
    t.splineResetProjectMultiplier = 2.0f;
    return t;
}

// The owner's side of the wire: weapon states go out through the power-up message group.
struct StateSink : WeaponMessageSink {
    void sendWeaponReleased(uint32_t, uint32_t) override {}
    void sendPowerupEffect(WeaponPowerupComponent&, Kart&, const QeVector4&) override {}
    void sendAttackDefended(Kart*, uint32_t, Kart*, uint32_t, float) override {}
    void sendWeaponState(uint32_t serial, const network::NetMotionState& state) override
    {
        ++states;
        if (group != nullptr)
            group->sendWeaponState(serial, state, false);
    }
    network::PowerupNetMessages* group = nullptr;
    uint32_t states = 0;
};

// A received message of the group decoded and checked as any arriving one is, back to a state.
network::NetMotionState receivedState(const nettest::Sent& sent, uint32_t* serial)
{
    alignas(8) uint8_t record[network::kNetMaxRecord] = {};
    uint32_t id = 0;
    EXPECT_EQ(network::powerupDecodeNetMessage(sent.bytes.data(), sent.bits, record, sizeof(record), &id), qevo::QE_OK);
    EXPECT_EQ(id, uint32_t(network::PowerupMessage::WeaponStateWithVelocity));
    const auto* m = reinterpret_cast<const network::NetWeaponStateWithVelocityMessage*>(record);
    *serial = m->serial;
    return m->state;
}

struct RocketTest : ::testing::Test {
    RocketTest() : main(pool), shortcut(pool), volume(pool, nullptr)
    {
        straightLine(main, {0, 0, -100, 0}, {0, 0, 300, 0}, 40);
        straightLine(shortcut, {10, 0, 0, 0}, {10, 0, 60, 0}, 6);
        volume.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, 10.0f};
        volume.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, 10.0f};
        volume.planes[kPlaneStart] = {0.0f, 0.0f, -1.0f, 1000.0f};
        volume.planes[kPlaneEnd] = {0.0f, 0.0f, 1.0f, 1000.0f};
        volume.planes[kPlaneTop] = {0.0f, 1.0f, 0.0f, 100.0f};
        volume.planes[kPlaneBottom] = {0.0f, -1.0f, 0.0f, 100.0f};
        placeOnTrack(rig.scene);
        rig.addKart(user);
        rig.addKart(other);
        rig.moveKart(other, 0.0f, 0.0f, 50.0f);
        rocket().fixTuning(rocketTuning());
    }
    void placeOnTrack(RocketScene& scene)
    {
        scene.track.volume = &volume;
        scene.track.main = scene.track.onVolume = AITrackerSplineEntry{&main, kTrackMain, 0};
        scene.planes.push_back(projectiletest::flatGround());
    }
    BottleRocketPowerupComponent& rocket() { return rocketObject.weapon; }
    void launch()
    {
        rocketObject.weapon.system = &rig.system;
        rig.start(rocket(), user, kFireDefault, kPowerupBottleRocket);
    }
    void ride(float seconds)
    {
        for (float t = 0.0f; t < seconds && rocket().isLive(); t += kStep)
            rocket().update(kStep);
    }

    aitest::ProjectAITuning aiValues;
    qetest::QeTestPool pool;
    AISpline main;
    AISpline shortcut;
    TrackVolume volume;
    traptest::TrapRig<weapontest::TestWeapon, RocketScene> rig;
    traptest::TestKart user{0};
    traptest::TestKart other{1};
    weapontest::WeaponObject<BottleRocketPowerupComponent> rocketObject{kWeaponBottleRocket};
};

} // namespace

TEST_F(RocketTest, TheLaunchSurfaceSetsTheStartingBoostAndJoinLookahead)
{
    struct Case {
        const char* name;
        int pad; // 0 plain road, 1 speed pad, 2 sticky
        bool boost;
        float joinLookahead;
    };
    const Case cases[] = {
        {"plain road", 0, false, BottleRocketPowerupComponent::kJoinLookaheadFar},
        {"speed pad", 1, true, BottleRocketPowerupComponent::kJoinLookaheadNear},
        {"sticky ground", 2, false, BottleRocketPowerupComponent::kJoinLookaheadNear},
    };
    for (const Case& c : cases) {
        rig.scene.padKind = c.pad;
        rig.scene.padFrom = -5.0f;
        rig.scene.padTo = 5.0f;
        launch();
        EXPECT_EQ(rocket().boostTimer > 0.0f, c.boost) << c.name;
        EXPECT_EQ(rocket().getTracker().freeSteering, c.boost) << c.name << ": free steering on a pad";
        EXPECT_EQ(rocket().getTracker().getValue(AISplineTracker::kJoinLookahead), c.joinLookahead) << c.name;
        if (c.boost) {
            const BottleRocketTuning t = rocketTuning();
            EXPECT_NEAR(qevo::qeVec3Length(rocket().velocity), t.topSpeed * t.boostSpeedMult, 1.0e-3f) << c.name;
        }
        EXPECT_EQ(user.kart.bottleRocket, &rocket()) << c.name;
        rocket().kill();
        EXPECT_EQ(user.kart.bottleRocket, nullptr) << c.name << ": the rider is handed back";
    }
}

TEST_F(RocketTest, TheRideEndsOnlyWhereAKartMayBeSetDown)
{
    struct Case {
        const char* name;
        bool volume;
        float x;        // across the road
        bool jumping;   // a jump path is followed
        bool endsNow;
    };
    const Case cases[] = {
        {"the middle of the road", true, 0.0f, false, true},
        {"near a side", true, 8.5f, false, false},
        {"no volume under it", false, 0.0f, false, false},
        {"in a jump", true, 0.0f, true, false},
    };
    PathSpline path(pool);
    // The road straight on, and a turn of 30 degrees 10 m on.
    qevo::qeMatrixIdentity(&volume.startFrame);
    TrackVolume turn(pool, nullptr);
    qevo::qeMatrixIdentity(&turn.startFrame);
    turn.startFrame.row[0] = QeVector4{0.866f, 0.0f, -0.5f, 0.0f};
    turn.startFrame.row[2] = QeVector4{0.5f, 0.0f, 0.866f, 0.0f};
    turn.startFrame.row[3] = QeVector4{0.0f, 0.0f, 10.0f, 1.0f};
    for (const bool beforeTurn : {false, true}) {
        volume.next = beforeTurn ? &turn : nullptr;
        rig.moveKart(user, 0.0f, 0.0f, 0.0f);
        user.kart.physics.wheelGroup = KartPhysics::kWheelGroup;
        launch();
        rocket().getTracker().volume = &volume;
        rocket().setPosition(QeVector4{0.0f, 1.0f, 0.0f, 1.0f});
        rocket().timeLeft = kStep * 0.5f;
        rocket().update(kStep);
        EXPECT_EQ(rocket().isLive(), beforeTurn) << (beforeTurn ? "a turn ahead: the ride goes on" : "straight on");
        rocket().kill();
    }
    volume.next = nullptr;
    for (const Case& c : cases) {
        rig.moveKart(user, c.x, 0.0f, 0.0f);
        user.kart.physics.wheelGroup = KartPhysics::kWheelGroup;
        launch();
        rig.scene.track.volume = c.volume ? &volume : nullptr;
        rocket().getTracker().volume = c.volume ? &volume : nullptr;
        rocket().setPosition(QeVector4{c.x, 1.0f, 0.0f, 1.0f});
        rocket().getTracker().path = c.jumping ? &path : nullptr;
        rocket().timeLeft = kStep * 0.5f;
        rocket().update(kStep);
        EXPECT_EQ(!rocket().isLive(), c.endsNow) << c.name;
        if (c.jumping) {
            EXPECT_NEAR(rocket().timeLeft, BottleRocketPowerupComponent::kJumpExtension, 1.0e-4f) << c.name;
        }
        rocket().getTracker().path = nullptr;
        rig.scene.track.volume = &volume;
        rocket().kill();
    }
}

// A rocket riding on beside the spot would ram the freed kart off the road: the ride goes on
// until the neighbour is out of reach or its ride ends too. Of two whose time is up the first
// to update ends, and the other ends at its next update, before it could ram.
TEST_F(RocketTest, ARideEndsClearOfARocketStillRidingBesideIt)
{
    struct Case {
        const char* name;
        float neighbourX;        // m across the road from the ending rocket; below 0 none
        float neighbourTimeLeft; // s
        uint32_t endFrame;       // of the ending rocket; 0 still riding after kFrames
        uint32_t neighbourEndFrame;
    };
    constexpr uint32_t kFrames = 3;
    const Case cases[] = {
        {"alone on the road", -1.0f, 0.0f, 1, 0},
        {"a rocket beside it rides on", 2.5f, 2.0f, 0, 0},
        {"a rocket out of reach rides on", 6.0f, 2.0f, 1, 0},
        {"the rocket beside it ends too", 2.5f, kStep * 0.5f, 2, 1},
    };
    weapontest::WeaponObject<BottleRocketPowerupComponent> neighbourObject{kWeaponBottleRocket};
    BottleRocketPowerupComponent& neighbour = neighbourObject.weapon;
    neighbour.fixTuning(rocketTuning());
    rig.scene.weapons = {&rocket(), &neighbour};
    for (const Case& c : cases) {
        rig.moveKart(user, 0.0f, 0.0f, 0.0f);
        launch();
        if (c.neighbourX >= 0.0f) {
            rig.moveKart(other, c.neighbourX, 0.0f, 0.0f);
            rig.start(neighbour, other, kFireDefault, kPowerupBottleRocket);
        }
        for (BottleRocketPowerupComponent* each : {&rocket(), &neighbour}) {
            each->getTracker().volume = &volume;
            each->velocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
        }
        rocket().setPosition(QeVector4{0.0f, 1.0f, 0.0f, 1.0f});
        neighbour.setPosition(QeVector4{c.neighbourX, 1.0f, 0.0f, 1.0f});
        rocket().timeLeft = kStep * 0.5f;
        neighbour.timeLeft = c.neighbourTimeLeft;
        uint32_t ended = 0, neighbourEnded = 0;
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            for (BottleRocketPowerupComponent* each : {&rocket(), &neighbour})
                if (each->isLive())
                    each->update(kStep);
            if (ended == 0 && !rocket().isLive())
                ended = frame;
            if (neighbourEnded == 0 && c.neighbourX >= 0.0f && !neighbour.isLive())
                neighbourEnded = frame;
        }
        EXPECT_EQ(ended, c.endFrame) << c.name;
        EXPECT_EQ(neighbourEnded, c.neighbourEndFrame) << c.name << ": the neighbour";
        rocket().kill();
        neighbour.kill();
    }
}

// The rocket holds its rider off the road, which the kart's own step takes for flight. The ride
// must not count as a jump: a set-down that lands as a four-second jump gets a jump's landing,
// and a computer driver coasts through its landing window.
TEST_F(RocketTest, ARideIsNoJumpForItsRider)
{
    Kart& kart = user.kart;
    kart.airTime = 1.5f; // mounted in the middle of a jump, from a standing start
    kart.locomotion.landed = 0;
    kart.locomotion.inAirVelocity = QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    launch();
    EXPECT_EQ(kart.airTime, 0.0f) << "the mount ends the jump";
    float rode = 0.0f;
    for (; rode < 10.0f && rocket().isLive(); rode += kStep) {
        rocket().update(kStep);
        kart.physics.groundState = 1; // carried above the road
        kart.updateJumpBoost(kStep);
    }
    ASSERT_FALSE(rocket().isLive());
    EXPECT_GT(rode, 1.0f);
    EXPECT_EQ(kart.airTime, 0.0f) << "no air time over the ride";
    kart.physics.groundState = 1; // set down just above the road
    kart.updateJumpBoost(kStep);
    EXPECT_EQ(kart.airTime, 0.0f) << "nor while it settles onto the road";
    const float setDownSpeed = qevo::qeVec3Length(kart.locomotion.worldVelocity);
    ASSERT_GT(setDownSpeed, 1.0f);
    kart.locomotion.kart = &kart; // the motion block's landing step, on its own
    kart.physics.groundState = 0;
    kart.locomotion.updateInAir(kStep);
    EXPECT_EQ(kart.locomotion.landed, 1);
    EXPECT_NEAR(qevo::qeVec3Length(kart.locomotion.worldVelocity), setDownSpeed, 1e-3f)
        << "its landing goes on at the ride's speed, not the standing start's";
}

// The rider's own motion step does not run while it rides, so a push the kart carried into the
// ride or took from a kart it rammed would wait for the set-down: 13 m/s sideways on the oval,
// which spun the freed kart and put it off the road.
TEST_F(RocketTest, TheFreedKartCarriesNoPushFromBeforeOrDuringItsRide)
{
    struct Case {
        const char* name;
        float pushedAfter; // s into the ride; below 0: before the mount
    };
    const Case cases[] = {{"pushed just before the mount", -1.0f}, {"pushed by a kart it rammed", 1.0f}};
    for (const Case& c : cases) {
        KartLocomotion& motion = user.kart.locomotion;
        auto push = [&motion] {
            motion.responseVelocity = QeVector4{1.8f, 2.6f, -12.9f, 0.0f};
            motion.responseDropOffTimer = 0.2f;
            motion.responseDropOff = 0.0f;
            motion.pendingLinearImpulse = motion.linearImpulseVelocity = QeVector4{0.0f, 0.0f, -5.0f, 0.0f};
            motion.pendingAngularImpulse = motion.angularImpulseVelocity = QeVector4{0.0f, 2.0f, 0.0f, 0.0f};
            motion.impulsePending = 1;
            motion.yawKick[0] = motion.yawKick[1] = 1.5f;
        };
        if (c.pushedAfter < 0.0f)
            push();
        launch();
        ride(c.pushedAfter);
        if (c.pushedAfter >= 0.0f)
            push();
        ride(20.0f);
        ASSERT_FALSE(rocket().isLive()) << c.name;
        ASSERT_EQ(user.kart.bottleRocket, nullptr) << c.name;
        EXPECT_EQ(qevo::qeVec3Length(motion.responseVelocity), 0.0f) << c.name;
        EXPECT_EQ(motion.responseDropOffTimer, 0.0f) << c.name;
        EXPECT_EQ(qevo::qeVec3Length(motion.pendingLinearImpulse), 0.0f) << c.name;
        EXPECT_EQ(qevo::qeVec3Length(motion.linearImpulseVelocity), 0.0f) << c.name;
        EXPECT_EQ(qevo::qeVec3Length(motion.pendingAngularImpulse), 0.0f) << c.name;
        EXPECT_EQ(qevo::qeVec3Length(motion.angularImpulseVelocity), 0.0f) << c.name;
        EXPECT_EQ(motion.impulsePending, 0) << c.name;
        EXPECT_EQ(motion.yawKick[0], 0.0f) << c.name;
        EXPECT_EQ(motion.yawKick[1], 0.0f) << c.name;
    }
}

TEST_F(RocketTest, AKartIsRammedOnceAndATeamMateNever)
{
    launch();
    rocket().onCollisionKart(other.kart);
    rocket().onCollisionKart(other.kart);
    EXPECT_EQ(rig.messages.hits.size(), 1u) << "a kart touched twice is hit once";
    rocket().onCollisionKart(user.kart);
    EXPECT_EQ(rig.messages.hits.size(), 1u) << "never its rider";
    traptest::TestKart mate{2};
    rig.addKart(mate);
    struct Teams : traptest::HitRecorder {
        uint32_t getPlayerTeam(Player&) override { return 3; }
    } teams;
    user.kart.owner = &teams;
    rocket().onCollisionKart(mate.kart);
    EXPECT_TRUE(teams.hits.empty()) << "both on team 3";
}

TEST_F(RocketTest, InTheAirOnlyARocketWellOffTheLineIsPulledBack)
{
    struct Case {
        float offLine; // m across from the line
        float pull;    // of inAirCorrectionStrength
    };
    const Case cases[] = {{1.5f, 0.0f}, {5.0f, 0.25f}, {11.0f, 1.0f}};
    for (const Case& c : cases) {
        rig.scene.planes.clear(); // no ground: the rocket flies
        launch();
        rocket().getTracker().joined = true;
        rocket().setPosition(QeVector4{c.offLine, 1.0f, 0.0f, 1.0f});
        rocket().update(kStep);
        const float expected = c.pull * rocketTuning().inAirCorrectionStrength;
        EXPECT_NEAR(qevo::qeVec3Length(rocket().correction), expected, 0.05f) << c.offLine;
        if (expected > 0.0f) {
            EXPECT_LT(rocket().correction.x, 0.0f) << c.offLine << ": toward the line";
        }
        rocket().kill();
        rig.scene.planes.push_back(projectiletest::flatGround());
    }
}

TEST_F(RocketTest, ABoostBelowOneStillAccelerates)
{
    BottleRocketTuning t = rocketTuning();
    t.boostSpeedMult = 0.5f;
    rocket().fixTuning(t);
    launch();
    rocket().boostTimer = 0.4f;
    rocket().update(kStep);
    EXPECT_NEAR(rocket().rideSpeed, t.topSpeed * t.boostSpeedMult + t.acceleration * kStep, 1.0e-4f);
}

TEST_F(RocketTest, AGateFadesOnceAndFromAShortcutPutsTheRiderBackOnTheMainLine)
{
    launch();
    AISplineTracker& tracker = rocket().getTracker();
    tracker.spline = &shortcut;
    tracker.splineKind = kTrackShortcut;
    tracker.splineIndex = 0;
    rocket().setPosition(QeVector4{10.0f, 1.0f, 20.0f, 1.0f});
    const QeVector4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    rocket().onShortcutGateContact(up, 0.0f);
    ride(0.4f);
    rocket().onShortcutGateContact(up, 0.0f);
    EXPECT_EQ(rocket().gateFades, 1u) << "two contacts within 0.8 s";
    EXPECT_EQ(rocket().riderResets, 0u);
    // The reset itself, at the moment the cool-down ends.
    rocket().setPosition(QeVector4{10.0f, 1.0f, 20.0f, 1.0f});
    rocket().resetRiderToTrack(false);
    EXPECT_EQ(tracker.splineKind, kTrackMain);
    // The shortcut starts at z = 0 (main distance 100) and 20 m of it were covered: 100 + 2 x 20.
    EXPECT_NEAR(rocket().getPosition().z, 40.0f, 0.1f);
    EXPECT_NEAR(rocket().getPosition().x, 0.0f, 0.1f);
}

// Riding a shortcut, a gate's contact puts the rider back on the main line when the cool-down
// that the contact started runs out: at the shortcut's start (z = 0, main distance 100) plus
// twice the distance covered on the shortcut (from z = 0 too). This world gives every volume the
// shortcut, so only the place tells the main line.
TEST_F(RocketTest, TheGateResetComesWhenTheCoolDownEnds)
{
    rig.scene.track.onVolume = AITrackerSplineEntry{&shortcut, kTrackShortcut, 0};
    launch();
    AISplineTracker& tracker = rocket().getTracker();
    rocket().setPosition(QeVector4{10.0f, 1.0f, 20.0f, 1.0f});
    rocket().onShortcutGateContact(QeVector4{0.0f, 1.0f, 0.0f, 0.0f}, 0.0f);
    float waited = 0.0f;
    float coveredBefore = 0.0f;
    for (; waited < 2.0f && rocket().riderResets == 0 && rocket().isLive(); waited += kStep) {
        ASSERT_EQ(tracker.splineKind, kTrackShortcut) << "still on the shortcut at " << waited;
        coveredBefore = rocket().getPosition().z;
        rocket().update(kStep);
    }
    ASSERT_EQ(rocket().riderResets, 1u);
    EXPECT_NEAR(waited, BottleRocketPowerupComponent::kGateCooldown, 1.5f * kStep);
    EXPECT_NEAR(rocket().getPosition().x, 0.0f, 0.1f) << "on the main line";
    const float oneStep = rocketTuning().topSpeed * rocketTuning().boostSpeedMult * kStep;
    EXPECT_NEAR(rocket().getPosition().z, 2.0f * coveredBefore, 2.0f * oneStep + 0.1f);
}

// A spline jump its rider enters puts the rocket's tracker on the path once: the trigger hands
// the path every frame the rider stays inside, and a jump handed for another kart is not the
// rocket's.
TEST_F(RocketTest, ASplineJumpItsRiderEntersPutsTheRocketOnThePathOnce)
{
    launch();
    PathSpline path(pool);
    const QeVector4 arc[3] = {{0.0f, 1.0f, 10.0f, 0.0f}, {0.0f, 5.0f, 30.0f, 0.0f}, {0.0f, 1.0f, 50.0f, 0.0f}};
    ASSERT_EQ(path.setPoints(arc, 3), qevo::QE_OK);
    AISplineTracker& tracker = rocket().getTracker();
    rocket().followSpline(other.kart, &path, 2.0f);
    EXPECT_EQ(tracker.path, nullptr) << "another kart's jump";
    for (int frame = 0; frame < 3; ++frame)
        rocket().followSpline(user.kart, &path, 2.0f);
    EXPECT_EQ(tracker.path, &path);
    EXPECT_EQ(tracker.pathTime, 2.0f);
    EXPECT_EQ(rig.system.getRocketFigures().jumps, 1u) << "once while the rider stays in the trigger";
}

// The time runs out early in a jump of 2.5 s: the ride lasts to the landing and a second more,
// however long the jump goes on past the time.
TEST_F(RocketTest, ATimeOverDuringAJumpLastsToTheLandingAndASecondMore)
{
    launch();
    PathSpline path(pool);
    const QeVector4 arc[3] = {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 8.0f, 25.0f, 0.0f}, {0.0f, 1.0f, 50.0f, 0.0f}};
    ASSERT_EQ(path.setPoints(arc, 3), qevo::QE_OK);
    rocket().followSpline(user.kart, &path, 2.5f);
    ASSERT_EQ(rocket().getTracker().path, &path);
    rocket().timeLeft = 0.1f;
    float flown = 0.0f;
    for (; flown < 10.0f && rocket().isLive() && rocket().getTracker().path != nullptr; flown += kStep)
        rocket().update(kStep);
    ASSERT_TRUE(rocket().isLive()) << "the ride waits for the landing";
    ASSERT_EQ(rocket().getTracker().path, nullptr) << "landed";
    EXPECT_GT(flown, 1.2f) << "the jump outlasts the first extension";
    float after = 0.0f;
    for (; after < 10.0f && rocket().isLive(); after += kStep)
        rocket().update(kStep);
    EXPECT_FALSE(rocket().isLive());
    EXPECT_GE(after, BottleRocketPowerupComponent::kJumpExtension - kStep) << "a second past the landing";
    EXPECT_LT(after, BottleRocketPowerupComponent::kJumpExtension + 0.5f) << "then it ends on the road";
}

TEST_F(RocketTest, TheLandingPredictionGivesUpAfterTenSteps)
{
    launch();
    rocket().velocity = QeVector4{0.0f, 0.0f, 20.0f, 0.0f};
    rocket().setPosition(QeVector4{0.0f, 3.0f, 0.0f, 1.0f});
    QeMatrix4 landing;
    EXPECT_TRUE(rocket().predictLanding(&landing));
    EXPECT_LT(rocket().landingSteps, 2 * BottleRocketPowerupComponent::kLandingSteps);
    EXPECT_NEAR(landing.row[3].y, 0.0f, 1.0e-3f);
    rig.scene.planes.clear();
    EXPECT_FALSE(rocket().predictLanding(&landing));
    EXPECT_EQ(rocket().landingSteps, 2 * BottleRocketPowerupComponent::kLandingSteps);
}

TEST_F(RocketTest, ARaceResetFreesTheRider)
{
    launch();
    ASSERT_EQ(user.kart.bottleRocket, &rocket());
    rocket().returnToPool();
    EXPECT_EQ(user.kart.bottleRocket, nullptr);
    EXPECT_EQ(rocket().getRider(), nullptr);
}

// The owner's rocket sends its state at the launch and then at the steady rate; the bytes,
// received on a second machine, put that machine's copy where the owner's rocket was. Between
// states the copy goes on along the velocity without falling, and it neither rams nor takes a
// shortcut gate's contact of its own.
TEST_F(RocketTest, AnotherMachinesRocketFollowsTheOwnersStatesWithoutFalling)
{
    constexpr uint32_t kOwner = 3, kSerial = 17;
    constexpr float kWireStep = 0.01f; // the wire's position resolution
    network::NetMessageDispatcher dispatcher;
    nettest::Recorder transport;
    dispatcher.setTransport(&transport);
    network::PowerupNetMessages group;
    ASSERT_EQ(group.registerMessages(dispatcher), qevo::QE_OK);
    StateSink sink;
    sink.group = &group;
    rig.system.setNetworkSession(network::kNetworkRoleHost, kOwner);
    rig.system.setMessageSink(&sink);
    rig.request.peer = kOwner;
    launch();
    rocket().setSlotHandle(kOwner, kSerial);
    ASSERT_TRUE(rocket().isOwnedLocally());

    traptest::TrapRig<weapontest::TestWeapon, RocketScene> far;
    placeOnTrack(far.scene);
    traptest::TestKart farUser{0};
    traptest::TestKart farOther{1};
    far.addKart(farUser);
    far.addKart(farOther);
    far.system.setNetworkSession(network::kNetworkRoleClient, 4);
    StateSink farSink;
    far.system.setMessageSink(&farSink);
    weapontest::WeaponObject<BottleRocketPowerupComponent> copyObject{kWeaponBottleRocket};
    BottleRocketPowerupComponent& copy = copyObject.weapon;
    copy.fixTuning(rocketTuning());
    copy.system = &far.system;
    far.request.peer = kOwner;
    far.start(copy, farUser, kFireDefault, kPowerupBottleRocket);
    copy.setSlotHandle(kOwner, kSerial);
    ASSERT_FALSE(copy.isOwnedLocally());
    ASSERT_EQ(copy.getRider(), &farUser.kart);

    const QeVector4 launchedAt = copy.getPosition();
    copy.update(kStep);
    EXPECT_EQ(copy.getPosition().z, launchedAt.z) << "no state yet: it waits where it was launched";

    rocket().update(kStep);
    ASSERT_EQ(transport.sent.size(), 1u) << "the launch asks for a send at once";
    for (int i = 0; i < 3; ++i)
        rocket().update(kStep);
    EXPECT_EQ(transport.sent.size(), 1u) << "nothing more before the steady interval";
    uint32_t received = 0;
    for (int frame = 0; frame < 60 && rocket().isLive(); ++frame) {
        const size_t before = transport.sent.size();
        rocket().update(kStep);
        if (transport.sent.size() == before)
            continue;
        uint32_t serial = 0;
        const network::NetMotionState state = receivedState(transport.sent.back(), &serial);
        ASSERT_EQ(serial, kSerial);
        copy.applyNetState(state);
        copy.update(kStep);
        ++received;
        EXPECT_NEAR(copy.getPosition().x, rocket().getPosition().x, kWireStep);
        EXPECT_NEAR(copy.getPosition().y, rocket().getPosition().y, kWireStep);
        EXPECT_NEAR(copy.getPosition().z, rocket().getPosition().z, kWireStep);
        EXPECT_NEAR(copy.forward.z, rocket().forward.z, 1.0e-3f);
        EXPECT_NEAR(copy.velocity.z, rocket().velocity.z, kWireStep);
    }
    EXPECT_GE(received, 5u);
    EXPECT_EQ(farSink.states, 0u) << "a copy sends nothing";

    // A newer state high in the air: the copy stays up there until the next one.
    network::NetMotionState high = {};
    high.time = 1.0f;
    high.position[1] = 6.0f;
    high.position[2] = 40.0f;
    high.rotation[3] = 1.0f;
    high.velocity[2] = 20.0f;
    copy.applyNetState(high);
    for (int i = 0; i < 30; ++i)
        copy.update(kStep);
    EXPECT_NEAR(copy.getPosition().y, 6.0f, 1.0e-4f) << "no gravity on a copy";
    EXPECT_NEAR(copy.getPosition().z, 40.0f, kWireStep);

    // The owner's rams and gate contacts are its own.
    far.moveKart(farOther, copy.getPosition().x, 0.0f, copy.getPosition().z);
    copy.update(kStep);
    copy.onShortcutGateContact(QeVector4{1.0f, 0.0f, 0.0f, 0.0f}, 0.5f);
    EXPECT_TRUE(far.messages.hits.empty());
    EXPECT_EQ(copy.gateFades, 0u);
    EXPECT_EQ(copy.gateCooldown, 0.0f);
    copy.kill();
    rocket().kill();
    rig.system.setMessageSink(nullptr);
}

TEST_F(RocketTest, ARideFollowsTheLineAndEndsOnTheRoad)
{
    launch();
    ride(10.0f);
    EXPECT_FALSE(rocket().isLive());
    EXPECT_EQ(user.kart.bottleRocket, nullptr);
    EXPECT_GT(rig.system.getRocketFigures().dismounts, 0u);
}

namespace {

struct PoolTest : RocketTest {
    PoolTest()
    {
        for (auto* object : {&rocketA, &rocketB})
            object->weapon.system = &rig.system;
        for (auto* object : {&corkA, &corkB})
            object->weapon.system = &rig.system;
        // Corks filed last, so a plain take from the end of the free list would find one first.
        for (auto* root : {&rocketA.root, &rocketB.root, &corkA.root, &corkB.root})
            EXPECT_EQ(root->onActivate(), qevo::QE_OK);
    }
    ~PoolTest() override
    {
        rig.system.resetAllPools();
        for (auto* root : {&rocketA.root, &rocketB.root, &corkA.root, &corkB.root})
            root->onDeactivate();
    }
    weapontest::WeaponObject<BottleRocketPowerupComponent> rocketA{kWeaponBottleRocket};
    weapontest::WeaponObject<BottleRocketPowerupComponent> rocketB{kWeaponBottleRocket};
    weapontest::WeaponObject<CorkPowerupComponent> corkA{kWeaponBottleRocket};
    weapontest::WeaponObject<CorkPowerupComponent> corkB{kWeaponBottleRocket};
    traptest::TestKart third{2};
};

} // namespace

TEST_F(PoolTest, ARocketUseTakesOnlyRocketsAndEachRocketACork)
{
    PowerupUseRequest request;
    request.setUser(&user.kart, 0);
    request.kind = kPowerupBottleRocket;
    WeaponPowerupComponent* first = rig.system.launchWeapon(kWeaponBottleRocket, request);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->getTypeInfo()->isA(&BottleRocketPowerupComponent::typeInfo));
    auto* rocket = static_cast<BottleRocketPowerupComponent*>(first);
    ASSERT_NE(rocket->getCork(), nullptr);
    EXPECT_EQ(rocket->getCork()->getRocket(), rocket);
    EXPECT_EQ(rocket->getCork()->state, CorkPowerupComponent::kAttached);
    request.setUser(&other.kart, 1);
    WeaponPowerupComponent* second = rig.system.launchWeapon(kWeaponBottleRocket, request);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->getTypeInfo()->isA(&BottleRocketPowerupComponent::typeInfo));
    // Only corks are free now: a third use may evict a rocket, but never takes a cork.
    if (WeaponPowerupComponent* third = rig.system.launchWeapon(kWeaponBottleRocket, request)) {
        EXPECT_TRUE(third->getTypeInfo()->isA(&BottleRocketPowerupComponent::typeInfo));
    }
    CorkPowerupComponent* cork = rocket->getCork();
    if (rocket->isLive()) {
        rocket->kill();
        EXPECT_FALSE(cork->isLive()) << "the cork ends with its rocket";
    }
}

// A pool that runs dry takes no rocket from its rider, nor a riding rocket's cork: the ride ends
// only where the rider may be set down, and the third use gets no rocket until one is free.
TEST_F(PoolTest, ARidingRocketIsNeverEvictedToMakeRoom)
{
    rig.addKart(third);
    PowerupUseRequest request;
    request.kind = kPowerupBottleRocket;
    BottleRocketPowerupComponent* riding[2] = {};
    Kart* riders[2] = {&user.kart, &other.kart};
    for (uint32_t i = 0; i < 2; ++i) {
        request.setUser(riders[i], i);
        riding[i] = static_cast<BottleRocketPowerupComponent*>(rig.system.launchWeapon(kWeaponBottleRocket, request));
        ASSERT_NE(riding[i], nullptr) << i;
        ASSERT_EQ(riding[i]->getRider(), riders[i]) << i;
    }
    request.setUser(&third.kart, 2);
    EXPECT_EQ(rig.system.launchWeapon(kWeaponBottleRocket, request), nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(riding[i]->isLive()) << i;
        EXPECT_EQ(riding[i]->getRider(), riders[i]) << i;
        EXPECT_EQ(riders[i]->bottleRocket, riding[i]) << i;
        ASSERT_NE(riding[i]->getCork(), nullptr) << i;
        EXPECT_TRUE(riding[i]->getCork()->isLive()) << i;
    }
    riding[0]->kill();
    EXPECT_NE(rig.system.launchWeapon(kWeaponBottleRocket, request), nullptr) << "a rocket free again";
}

namespace {

struct CorkTest : RocketTest {
    CorkTest()
    {
        corkObject.weapon.system = &rig.system;
        launch();
    }
    CorkPowerupComponent& cork() { return corkObject.weapon; }
    void startCork(int32_t state)
    {
        rig.start(cork(), user, kFireDefault, kPowerupBottleRocket);
        cork().setRocket(&rocket());
        cork().state = state;
    }
    weapontest::WeaponObject<CorkPowerupComponent> corkObject{kWeaponBottleRocket};
};

} // namespace

TEST_F(CorkTest, ACorkHitsOnlyOnceReleasedAndOnlyAKartThatCannotBeHit)
{
    struct Case {
        const char* name;
        int32_t state;
        uint8_t canBeHit;
        size_t hits;
    };
    const Case cases[] = {
        {"attached: killed without a hit", CorkPowerupComponent::kAttached, 0, 0},
        {"released, hittable flag clear", CorkPowerupComponent::kReleased, 0, 1},
        {"released, hittable flag set", CorkPowerupComponent::kReleased, 1, 0},
    };
    for (const Case& c : cases) {
        rig.messages.hits.clear();
        startCork(c.state);
        other.kart.canBeHit = c.canBeHit;
        cork().onCollisionKart(other.kart);
        EXPECT_FALSE(cork().isLive()) << c.name;
        EXPECT_EQ(rig.messages.hits.size(), c.hits) << c.name;
    }
    other.kart.canBeHit = 1;
}

TEST_F(CorkTest, ItsOwnUserIsSkippedDuringTheGraceTime)
{
    rocket().kill(); // its rocket carries nobody: only the grace time spares the user
    startCork(CorkPowerupComponent::kReleased);
    rig.moveKart(other, 0.0f, 0.0f, 500.0f);
    cork().ownerGraceTime = 1.0f;
    cork().setPosition(user.position());
    cork().update(kStep);
    EXPECT_TRUE(cork().isLive()) << "the user is skipped while the grace time runs";
    cork().ownerGraceTime = 0.0f;
    cork().update(kStep);
    EXPECT_FALSE(cork().isLive());
}

TEST_F(CorkTest, AResetCorkIsPooledWithoutARocketAndAnUnlinkedOneParks)
{
    startCork(CorkPowerupComponent::kReleased);
    network::NetMotionState received = {};
    received.time = 1.0f;
    received.position[1] = 1.0f;
    received.rotation[3] = 1.0f;
    cork().applyNetState(received);
    ASSERT_TRUE(cork().hasNetState());
    cork().returnToPool();
    EXPECT_EQ(cork().state, CorkPowerupComponent::kPooled);
    EXPECT_EQ(cork().getRocket(), nullptr);
    EXPECT_FALSE(cork().hasNetState()) << "no smoothing history";
    cork().update(kStep);
    EXPECT_EQ(cork().getPosition().x, 9999.0f) << "no rocket: parked";
}

TEST_F(CorkTest, OnlyAReleasedCorkSendsItsStateFromItsOwnMachine)
{
    StateSink sink;
    rig.system.setNetworkSession(network::kNetworkRoleHost, 3);
    rig.system.setMessageSink(&sink);
    rig.request.peer = 3;
    rig.moveKart(other, 0.0f, 0.0f, 500.0f);
    startCork(CorkPowerupComponent::kAttached);
    cork().ownerGraceTime = 10.0f; // its own rider's kart is right under it
    cork().update(kStep);
    EXPECT_EQ(sink.states, 0u) << "attached: the rocket's state carries it";
    cork().state = CorkPowerupComponent::kReleased;
    cork().update(kStep);
    EXPECT_EQ(sink.states, 1u) << "released: at once";
    cork().update(kStep);
    EXPECT_EQ(sink.states, 1u) << "then at the steady rate";
    cork().kill();
    rig.system.setMessageSink(nullptr);
}

TEST_F(CorkTest, TheGlideAimsAHoverHeightAboveTheGroundAheadAndNeedsBothProbes)
{
    startCork(CorkPowerupComponent::kReleased);
    cork().hoverHeight = 0.5f;
    cork().glideSpeed = 10.0f;
    cork().forward = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
    cork().up = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    cork().setPosition(QeVector4{0.0f, 0.5f, 0.0f, 1.0f});
    cork().glide(kStep);
    EXPECT_EQ(cork().grounded, 1);
    EXPECT_NEAR(cork().targetPoint.y, 0.5f, 1.0e-4f);
    EXPECT_NEAR(cork().targetPoint.z, 5.0f, 1.0e-4f);
    // Over a gap: ground only behind (z < 0).
    rig.scene.planes[0].boxMax.z = -0.5f;
    cork().grounded = 0;
    cork().setPosition(QeVector4{0.0f, 0.5f, 0.0f, 1.0f});
    cork().glide(kStep);
    EXPECT_EQ(cork().rearContact, 1);
    EXPECT_EQ(cork().frontContact, 0);
    EXPECT_EQ(cork().grounded, 0);
    EXPECT_EQ(cork().getPosition().z, 0.0f) << "not moved, only steered";
}

namespace {

QeMatrix4 objectMatrix(const qevo::QeGameComponent* object)
{
    QeMatrix4 m;
    std::memcpy(&m, static_cast<const qevo::QeWorldObjectComponent*>(object)->worldMatrix, sizeof(m));
    return m;
}

void expectRows(const QeMatrix4& shown, const QeMatrix4& expected, const char* what)
{
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(shown.row[r].x, expected.row[r].x, 1e-5f) << what << " row " << r;
        EXPECT_NEAR(shown.row[r].y, expected.row[r].y, 1e-5f) << what << " row " << r;
        EXPECT_NEAR(shown.row[r].z, expected.row[r].z, 1e-5f) << what << " row " << r;
    }
}

} // namespace

// The rocket's own object (its model) goes where the rocket rides, and its cork's model object,
// spawned at the cork's launch, sits on it turned to face backwards, placed by the rocket's own
// update so it never shows a frame behind. At the end both park; the cork's object goes back to
// its spawner when the cork's object deactivates.
TEST_F(PoolTest, TheRocketAndItsCorkShowWhereTheRideGoesAndParkWhenItEnds)
{
    weapontest::ModelObjects models;
    rig.messages.modelSpawner = &models;
    PowerupUseRequest request;
    request.setUser(&user.kart, 0);
    request.kind = kPowerupBottleRocket;
    for (auto* object : {&rocketA, &rocketB})
        object->weapon.fixTuning(rocketTuning());
    auto* rocket = static_cast<BottleRocketPowerupComponent*>(rig.system.launchWeapon(kWeaponBottleRocket, request));
    ASSERT_NE(rocket, nullptr);
    CorkPowerupComponent* cork = rocket->getCork();
    ASSERT_NE(cork, nullptr);
    qevo::QeWorldObjectRecord* corkObject = cork->getModelObject();
    ASSERT_NE(corkObject, nullptr);
    EXPECT_EQ(models.templates, std::vector<std::string>{CorkPowerupComponent::kModelTemplate});
    EXPECT_EQ(models.uris[0], qevo::hashStringMd5(CorkPowerupComponent::kModel));
    const float startZ = rocket->getPosition().z;
    for (int frame = 0; frame < 60; ++frame) {
        rocket->update(kStep); // the rocket alone: it places its cork's object too
        const QeMatrix4 at = rocket->getTransform();
        expectRows(objectMatrix(rocket->parent), at, "rocket");
        QeMatrix4 turned = at;
        turned.row[0] = qevo::qeVec4Scale(at.row[0], -1.0f);
        turned.row[2] = qevo::qeVec4Scale(at.row[2], -1.0f);
        expectRows(objectMatrix(corkObject->root), turned, "cork");
        if (HasFailure())
            break;
    }
    EXPECT_GT(rocket->getPosition().z - startZ, 5.0f) << "the ride carried both";
    rocket->kill();
    cork->update(kStep);
    EXPECT_EQ(objectMatrix(rocket->parent).row[3].x, 9999.0f) << "the rocket's object parks at the end";
    EXPECT_EQ(objectMatrix(corkObject->root).row[3].x, 9999.0f) << "and its cork's";
    EXPECT_TRUE(models.despawned.empty()) << "the cork keeps its object for its next ride";
    for (auto* root : {&corkA.root, &corkB.root})
        root->onDeactivate();
    EXPECT_EQ(models.despawned, std::vector<qevo::QeWorldObjectRecord*>{corkObject});
    EXPECT_EQ(cork->getModelObject(), nullptr);
    rig.messages.modelSpawner = nullptr;
}
