// The safety car over a straight test track that loops every kLength metres along +z, on flat
// drivable ground: launch, leader tracking, the teleport, the Ahead and Catchup speed rules, the
// slow zone, the sweep, the corner probes and orientation, and the state queue's refusals.
#include "gameplay/weapons/safetycar/SafetyCarPowerupComponent.h"

#include "animation/PathSpline.h"
#include "engine/source/engine/systems/morpheme/MorphemeTestWorld.h"
#include "game_values/GameValue.h"
#include "game_values/GameValuePayload.h"
#include "gameplay/powerups/PowerupType.h"
#include "gameplay/weapons/projectiles/ProjectileSplineSteering.h"
#include "runtime/source/gameplay/weapons/types/TrapWeaponsTestRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace game;
using qevo::QeVector4;
using projectiletest::point;
using traptest::TestKart;

constexpr float kLength = 1000.0f;
constexpr float kStep = 1.0f / 60.0f;

class StraightTrack : public ProjectileTrack {
public:
    bool locate(const qevo::QeVector4& position, ProjectileTrackPlace* place) const override
    {
        float d = std::fmod(position.z, kLength);
        if (d < 0.0f)
            d += kLength;
        place->volume = this;
        place->route = this;
        place->distance = d;
        return true;
    }
    bool frameAt(float distance, qevo::QeVector4* p, qevo::QeVector4* forward, qevo::QeVector4* up) const override
    {
        *p = point(0.0f, 0.0f, distance);
        *forward = qevo::QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        *up = qevo::QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        return true;
    }
    float getLength() const override { return kLength; }
};

// Teams come from the race data (-1 none), as the game's player system gives them.
struct TeamServices : traptest::HitRecorder {
    uint32_t getPlayerTeam(Player& player) override
    {
        return player.raceData != nullptr && player.raceData->teamIndex >= 0 ? uint32_t(player.raceData->teamIndex) + 1 : 0;
    }
};

struct SafetyCarRig {
    SafetyCarRig()
    {
        rig.scene.track = &track;
        rig.scene.planes.push_back(projectiletest::flatGround());
        SafetyCarTuning& t = rig.system.editSafetyCarTuning();
        t.teleportTimer = 4.0f;
        t.leadDist = 20.0f;
        t.teleportRearDistance = 30.0f;
        t.acceleration = 1.5f;
        t.velocityBlend = 6.0f;
        t.minimumCatchupTime = 1.0f;
        t.groundDistance = 0.5f;
        t.effectRange = 50.0f;
        t.collisionForce = 10.0f;
        t.speedRamp.set({1.0f, 1.0f, 0.8f, 0.6f, 0.5f, 0.5f});
        for (uint32_t i = 0; i < kKarts; ++i) {
            karts[i].player.assignedKartIndex = i;
            rig.addKart(karts[i]);
            karts[i].kart.owner = &services;
        }
    }
    // A kart at race lap `lap` (completed laps) and distance `d` into it, `x` across the track.
    void putKart(uint32_t i, int32_t lap, float d, float x = 0.0f)
    {
        rig.moveKart(karts[i], x, 0.0f, d);
        KartTrackProgress& p = karts[i].kart.trackProgress;
        p.lapCount = uint32_t(lap);
        p.lapDistance = d;
        p.totalDistance = float(lap) * kLength + d;
    }
    void setSpeed(uint32_t i, float speed) { karts[i].kart.locomotion.localVelocity.z = speed; }
    // Launches the car for a use of kart `user`; every other kart is a target.
    void launch(uint32_t user)
    {
        rig.request.targetCount = 0;
        for (uint32_t i = 0; i < kKarts; ++i)
            if (i != user)
                rig.request.targets[rig.request.targetCount++] = &karts[i].kart;
        rig.start(car, karts[user], kFireDefault, kPowerupSafetyCar);
        rig.request.userIndex = user;
        car.setUseRequest(rig.request);
    }
    void run(float seconds)
    {
        for (float t = 0.0f; t < seconds; t += kStep)
            car.update(kStep);
    }
    bool pending(int32_t state) const
    {
        for (uint32_t i = 0; i < car.pendingCount; ++i)
            if (car.pendingStates[i] == state)
                return true;
        return false;
    }
    // Enters `state` at once (the queue emptied first).
    void enter(int32_t state)
    {
        car.pendingCount = 0;
        car.requestState(state);
        car.update(kStep);
        ASSERT_EQ(car.currentState, state);
    }

    static constexpr uint32_t kKarts = 4;
    traptest::TrapRig<> rig;
    TeamServices services;
    StraightTrack track;
    TestKart karts[kKarts] = {TestKart(0), TestKart(1), TestKart(2), TestKart(3)};
    SafetyCarPowerupComponent car;
};

TEST(SafetyCar, LaunchedByTheLeaderItStartsAheadAndNeverTeleportsUntilPassed)
{
    SafetyCarRig r;
    r.putKart(0, 1, 100.0f);
    for (uint32_t i = 1; i < SafetyCarRig::kKarts; ++i)
        r.putKart(i, 1, 100.0f - 10.0f * float(i), 3.0f);
    r.launch(0);
    EXPECT_FLOAT_EQ(r.car.getPosition().z, 103.0f);
    EXPECT_FLOAT_EQ(r.car.getPosition().y, 0.5f);
    EXPECT_EQ(r.car.currentState, kSafetyCarNoState);
    r.car.update(kStep);
    EXPECT_EQ(r.car.currentState, kSafetyCarInitialTravel);
    r.run(0.1f);
    EXPECT_EQ(r.car.currentState, kSafetyCarAhead);
    r.run(6.0f); // past the teleport timer
    EXPECT_EQ(r.car.currentState, kSafetyCarAhead);
    EXPECT_EQ(r.car.teleportCount, 0u);
    EXPECT_EQ(r.rig.system.getSafetyCarFigures().stateEntries[kSafetyCarTeleportCharging], 0u);
}

// A spline jump's trigger hands the owner's car the jump's path: it leaves the road (no ground
// snap holds it), flies the path's heading at the path's length over its time without gravity,
// and after that time comes down under gravity again. A second hand-over of the same path while
// it flies changes nothing; a car that is not out takes none.
TEST(SafetyCar, ASplineJumpsPathIsFlownAtItsPaceThenTheCarComesDown)
{
    SafetyCarRig r;
    r.putKart(0, 1, 100.0f);
    for (uint32_t i = 1; i < SafetyCarRig::kKarts; ++i)
        r.putKart(i, 1, 100.0f - 10.0f * float(i), 3.0f);
    qetest::QeTestPool pool;
    PathSpline path(pool);
    // 4 up over the first 20 m on, back down over the next 20.
    const qevo::QeVector4 arc[3] = {point(0.0f, 0.5f, 103.0f), point(0.0f, 4.5f, 123.0f), point(0.0f, 0.5f, 143.0f)};
    ASSERT_EQ(path.setPoints(arc, 3), qevo::QE_OK);
    constexpr float kRideTime = 2.0f;
    r.car.followSpline(&path, kRideTime);
    EXPECT_EQ(r.car.tracker.path, nullptr) << "a pooled car takes no path";
    r.launch(0);
    r.run(0.1f);
    r.car.followSpline(&path, kRideTime);
    r.car.followSpline(&path, kRideTime);
    EXPECT_EQ(r.rig.system.getSafetyCarFigures().jumps, 1u);
    r.run(0.5f);
    const float pace = path.approximateLength() / kRideTime;
    EXPECT_NEAR(qevo::qeVec3Length(r.car.velocity), pace, 0.05f * pace);
    EXPECT_GT(r.car.velocity.y, 0.0f) << "climbing the arc's first half";
    EXPECT_GT(r.car.getPosition().y, 1.5f) << "off the road";
    r.run(kRideTime);
    EXPECT_EQ(r.car.tracker.path, nullptr) << "the path's time is over";
    const float before = r.car.velocity.y;
    if (r.car.grounded == 0) {
        r.car.update(kStep);
        EXPECT_LT(r.car.velocity.y, before) << "falling again";
    }
}

TEST(SafetyCar, UpdateLeaderClosesALapPerCall)
{
    SafetyCarRig r;
    r.putKart(0, 0, 10.0f);
    r.putKart(1, 2, 510.0f); // 2.5 laps ahead of the car
    r.launch(0);
    EXPECT_EQ(r.car.lapCount, 0);
    const float gaps[] = {2500.0f - kLength, 2500.0f - 2.0f * kLength, 2500.0f - 2.0f * kLength};
    for (float gap : gaps) {
        r.car.updateLeader();
        EXPECT_EQ(r.car.leader, &r.karts[1].kart);
        EXPECT_NEAR(r.karts[1].kart.trackProgress.totalDistance - r.car.raceDistance, gap, 0.01f);
    }
    EXPECT_EQ(r.car.lapCount, 2);
}

// Skipping lands the car leaddist ahead of the leader and counts it teleportRearDistance ahead;
// a target below the line wraps by a lap and gains one only for a leader more than a lap ahead; a
// count past the line is the leader's next lap only where the car lands past the line too.
TEST(SafetyCar, TheTeleportWrapsBelowTheLine)
{
    struct Row {
        float rear; // teleportRearDistance
        float lead; // leaddist (where the car lands)
        float leaderAt;
        int32_t leaderLaps;
        int32_t carLaps;
        int32_t lapsAfter;
        float distanceInLap; // where the car stands, measured after the teleport
    };
    const Row rows[] = {
        {-50.0f, -50.0f, 20.0f, 3, 1, 2, kLength - 30.0f}, // t < 0, leader two laps on: one lap gained
        {-50.0f, -50.0f, 20.0f, 2, 1, 1, kLength - 30.0f}, // t < 0, leader one lap on: none
        {10.0f, 10.0f, 20.0f, 3, 1, 3, 30.0f},             // t >= 0: the leader's laps
        {30.0f, 30.0f, kLength - 10.0f, 2, 2, 3, 20.0f},   // counted and landed past the line
        {30.0f, 20.0f, kLength - 25.0f, 2, 2, 2, kLength - 5.0f}, // counted past it, landed before
    };
    for (const Row& row : rows) {
        SafetyCarRig r;
        SafetyCarTuning& t = r.rig.system.editSafetyCarTuning();
        t.teleportRearDistance = row.rear;
        t.leadDist = row.lead;
        r.putKart(1, row.leaderLaps, row.leaderAt);
        r.putKart(0, row.carLaps, 500.0f);
        r.launch(0);
        r.car.pendingCount = 0;
        r.car.requestState(kSafetyCarSkipping);
        r.car.lapCount = row.carLaps;
        r.car.raceDistance = r.karts[1].kart.trackProgress.totalDistance - 100.0f; // no lap closed first
        r.car.update(kStep);
        EXPECT_EQ(r.car.currentState, kSafetyCarSkipping) << row.rear;
        EXPECT_EQ(r.car.lapCount, row.lapsAfter) << row.rear << " " << row.leaderAt << " " << row.leaderLaps;
        EXPECT_NEAR(r.car.raceDistance, float(row.lapsAfter) * kLength + row.distanceInLap, 1.0f) << row.leaderAt;
        EXPECT_NEAR(r.car.getPosition().y, 0.5f, 1e-4f); // groundDistance above the hit
        EXPECT_EQ(r.car.teleportCount, 1u);
        EXPECT_TRUE(r.pending(kSafetyCarRematerialising));
    }
}

// A leader that jumps past the car (its own teleport) sends it to Catchup; the car catches it and
// leads again, once per pass, while the slow zone holds the field in both states.
TEST(SafetyCar, ALeaderThatPassesIsCaughtAndLedAgain)
{
    SafetyCarRig r;
    float leaderAt = 100.0f;
    r.putKart(0, 0, 10.0f);
    r.putKart(1, 0, leaderAt, 2.0f);
    const float leaderSpeed = 20.0f;
    r.setSpeed(1, leaderSpeed);
    game::GameValueFloat topSpeed; // Catchup chases at 1.2 x the leader's top speed
    topSpeed.value = 22.0f;
    game::GameValue topSpeedValue{1u, &topSpeed};
    r.karts[1].kart.handling.maximumSpeedForwards = &topSpeedValue;
    r.launch(0);
    r.enter(kSafetyCarAhead);
    qevo::QeMatrix4 ahead;
    qevo::qeMatrixIdentity(&ahead);
    ahead.row[3] = point(0.0f, 0.5f, leaderAt + 10.0f);
    r.car.setTransform(ahead);
    r.car.raceDistance = r.car.previousTrackDistance = leaderAt + 10.0f;
    r.car.pendingCount = 0;
    const SafetyCarFigures& figures = r.rig.system.getSafetyCarFigures();
    uint32_t passes = 0;
    int32_t previous = r.car.currentState;
    uint32_t caughtAgain = 0;
    float slowest = 1.0f;
    for (float time = 0.0f; time < 25.0f; time += kStep) {
        if (passes < 2 && time > 5.0f + 10.0f * float(passes)) {
            leaderAt += 60.0f; // its own teleport carries it past the car
            ++passes;
        }
        float& maxSpeed = r.karts[1].kart.locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED];
        maxSpeed = 1.0f;
        r.putKart(1, 0, leaderAt, 2.0f);
        r.car.update(kStep);
        slowest = std::fmin(slowest, maxSpeed);
        leaderAt += leaderSpeed * maxSpeed * kStep;
        if (previous == kSafetyCarCatchup && r.car.currentState == kSafetyCarAhead)
            ++caughtAgain;
        previous = r.car.currentState;
    }
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(figures.stateEntries[kSafetyCarCatchup], 2u);
    EXPECT_EQ(caughtAgain, 2u);
    EXPECT_EQ(figures.stateEntries[kSafetyCarTeleportCharging], 0u); // caught within its time
    EXPECT_EQ(r.car.currentState, kSafetyCarAhead);
    EXPECT_GT(r.car.raceDistance, leaderAt);
    EXPECT_LT(slowest, 1.0f);
}

// A computer leader drives at its record's top speed times its driver's class scale (50cc: 1.5,
// about 25 m/s against a record of 21.12): Catchup and Chasing aim above that pace, so the car
// closes a 20 m gap and leads again.
TEST(SafetyCar, CatchupAndChasingGainOnAComputerLeaderAtItsDriversPace)
{
    struct Row {
        int32_t state;
        float factor; // of the leader's top speed
    };
    const Row rows[] = {{kSafetyCarCatchup, 1.2f}, {kSafetyCarChasing, 1.1f}};
    for (const Row& row : rows) {
        SafetyCarRig r;
        float leaderAt = 200.0f;
        const float leaderSpeed = 25.3f;
        r.putKart(0, 0, 10.0f);
        r.putKart(1, 0, leaderAt, 2.0f);
        r.setSpeed(1, leaderSpeed);
        game::GameValueFloat record;
        record.value = 21.12f;
        game::GameValue recordValue{1u, &record};
        r.karts[1].kart.handling.maximumSpeedForwards = &recordValue;
        r.karts[1].kart.setDriverTopSpeedScale(1.5f);
        ASSERT_FLOAT_EQ(r.karts[1].kart.getTopSpeedFactor(), 21.12f * 1.5f);
        r.launch(0);
        r.enter(kSafetyCarAhead);
        qevo::QeMatrix4 behind;
        qevo::qeMatrixIdentity(&behind);
        behind.row[3] = point(0.0f, 0.5f, leaderAt - 20.0f);
        r.car.setTransform(behind);
        r.car.raceDistance = r.car.previousTrackDistance = leaderAt - 20.0f;
        r.car.speed = leaderSpeed;
        r.enter(row.state);
        EXPECT_FLOAT_EQ(r.car.targetSpeed, row.factor * 21.12f * 1.5f) << row.state;
        float caughtAfter = -1.0f;
        for (float time = 0.0f; time < 20.0f && caughtAfter < 0.0f; time += kStep) {
            leaderAt += leaderSpeed * kStep; // the driver holds its pace through the slow zone
            r.putKart(1, 0, leaderAt, 2.0f);
            r.car.update(kStep);
            if (r.car.currentState == kSafetyCarAhead)
                caughtAfter = time;
        }
        EXPECT_GE(caughtAfter, 0.0f) << "state " << row.state << " never caught the leader";
        EXPECT_GT(r.car.raceDistance, leaderAt) << row.state;
    }
}

TEST(SafetyCar, AheadKeepsLeadDistAndAsksForCatchupWhenPassed)
{
    struct Row {
        float lead;   // car race distance minus the leader's
        float target; // the target speed the update leaves
        bool catchup;
    };
    const float leaderSpeed = 20.0f;
    const Row rows[] = {
        {20.0f, 1.2f * leaderSpeed, false}, // exactly leaddist: no minimum of 50
        {25.0f, 0.9f * leaderSpeed, false}, // too far ahead
        {10.0f, 50.0f, false},              // closer than leaddist
        {-0.01f, 50.0f, true},              // just behind: Catchup and still the minimum
    };
    for (const Row& row : rows) {
        SafetyCarRig r;
        r.putKart(0, 0, 10.0f);
        r.putKart(1, 0, 500.0f);
        r.setSpeed(1, leaderSpeed);
        r.launch(0);
        r.enter(kSafetyCarAhead);
        r.car.raceDistance = 700.0f;
        r.car.leaderRaceDistance = 700.0f - row.lead;
        r.karts[1].kart.trackProgress.totalDistance = 700.0f - row.lead; // no lap closed
        r.car.update(kStep);
        EXPECT_FLOAT_EQ(r.car.targetSpeed, row.target) << row.lead;
        EXPECT_EQ(r.pending(kSafetyCarCatchup), row.catchup) << row.lead;
    }
}

TEST(SafetyCar, CatchupTeleportsOnlyAfterItsTimeAndAFarLeader)
{
    struct Row {
        float gap;       // leader race distance minus the car's
        float seconds;   // of Catchup
        float jumping;   // of those seconds on a jump path
        bool teleport;
    };
    const Row rows[] = {
        {150.0f, 0.5f, 0.0f, false}, // too early
        {150.0f, 1.2f, 0.0f, true},
        {90.0f, 1.2f, 0.0f, false},  // leader not far enough
        {150.0f, 1.2f, 0.8f, false}, // jump time does not count
    };
    for (const Row& row : rows) {
        SafetyCarRig r;
        r.putKart(0, 0, 10.0f);
        r.putKart(1, 0, 300.0f);
        r.launch(0);
        r.enter(kSafetyCarCatchup);
        EXPECT_FLOAT_EQ(r.car.catchupTimer, 1.0f - kStep); // entered, then one update
        bool asked = false;
        for (float t = 0.0f; t < row.seconds; t += 0.1f) {
            r.car.tracker.jumpPath = t < row.jumping ? 1 : 0;
            r.karts[1].kart.trackProgress.totalDistance = r.car.raceDistance + row.gap;
            r.car.update(0.1f);
            asked = asked || r.pending(kSafetyCarTeleportCharging) || r.car.currentState == kSafetyCarTeleportCharging;
        }
        EXPECT_EQ(asked, row.teleport) << row.gap << " " << row.seconds << " " << row.jumping;
    }
}

TEST(SafetyCar, TheSlowZoneFollowsTheCurveAndSparesTheUsersTeam)
{
    SafetyCarRig r;
    r.putKart(0, 0, 10.0f);
    r.launch(0);
    r.car.raceDistance = 400.0f;
    const TrapCurve& ramp = r.rig.system.getSafetyCarTuning().speedRamp;
    struct Row {
        float kartDistance;
        float closeness;
    };
    const Row rows[] = {{400.0f, 1.0f}, {425.0f, 0.5f}, {375.0f, 0.5f}, {450.0f, 0.0f}, {900.0f, 0.0f}};
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(r.car.slowFactorAt(row.kartDistance), ramp.evaluate(row.closeness)) << row.kartDistance;
    r.rig.system.editSafetyCarTuning().effectRange = 0.0f;
    EXPECT_FLOAT_EQ(r.car.slowFactorAt(400.0f), ramp.evaluate(0.0f)); // no range: closeness 0 even at the car

    // In Ahead: kart 1 at the car is slowed, kart 2 (a team-mate of the user) and the user are not.
    SafetyCarRig s;
    s.putKart(0, 0, 10.0f);
    s.putKart(1, 0, 600.0f);
    s.putKart(2, 0, 600.0f, 4.0f);
    s.putKart(3, 0, 5.0f);
    s.karts[0].raceData.teamIndex = s.karts[2].raceData.teamIndex = 1;
    s.karts[1].raceData.teamIndex = s.karts[3].raceData.teamIndex = 2;
    s.launch(0);
    s.enter(kSafetyCarAhead);
    for (TestKart& k : s.karts)
        for (float& f : k.kart.locomotion.frameFactors)
            f = 1.0f;
    s.car.raceDistance = 600.0f;
    s.car.update(kStep);
    const float slowed = s.karts[1].kart.locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED];
    EXPECT_LT(slowed, 1.0f);
    EXPECT_FLOAT_EQ(s.karts[0].kart.locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], 1.0f);
    EXPECT_FLOAT_EQ(s.karts[2].kart.locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], 1.0f);
    // In InitialTravel nobody is slowed.
    SafetyCarRig u;
    u.putKart(0, 0, 10.0f);
    u.putKart(1, 0, 13.0f, 5.0f);
    u.launch(0);
    u.car.update(kStep);
    EXPECT_EQ(u.car.currentState, kSafetyCarInitialTravel);
    EXPECT_FLOAT_EQ(u.karts[1].kart.locomotion.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], 1.0f);
}

TEST(SafetyCar, TheSweepPushesOneKartAFrameAndNeverTheUsersTeam)
{
    SafetyCarRig r;
    r.putKart(0, 0, 100.0f);
    r.putKart(1, 0, 103.0f, 0.5f);  // touching the car, user's team-mate
    r.putKart(2, 0, 103.0f, -0.5f); // touching
    r.putKart(3, 0, 103.5f, 0.2f);  // touching
    r.karts[0].raceData.teamIndex = r.karts[1].raceData.teamIndex = 1;
    r.launch(0);
    r.car.update(kStep);
    ASSERT_EQ(r.rig.scene.pushes.size(), 1u);
    EXPECT_EQ(r.rig.scene.pushes[0].kart, &r.karts[2].kart);
    ASSERT_EQ(r.services.hits.size(), 1u);
    EXPECT_EQ(r.services.hits[0].victim, &r.karts[2].kart);
    const qevo::QeVector4& push = r.rig.scene.pushes[0].push;
    EXPECT_NEAR(std::sqrt(push.x * push.x + push.y * push.y + push.z * push.z), 10.0f, 1e-3f);
    // A kart that cannot be hit is pushed but not reported.
    r.rig.scene.pushes.clear();
    r.karts[2].kart.canBeHit = 0;
    r.car.update(kStep);
    EXPECT_EQ(r.rig.scene.pushes.size(), 1u);
    EXPECT_EQ(r.services.hits.size(), 1u);
}

TEST(SafetyCar, ASecondCarTouchingTheFirstIsEnded)
{
    SafetyCarRig r;
    r.putKart(0, 0, 100.0f);
    r.putKart(1, 0, 300.0f);
    r.launch(0);
    SafetyCarPowerupComponent second;
    r.rig.start(second, r.karts[1], kFireDefault, kPowerupSafetyCar);
    second.setPosition(r.car.getPosition());
    r.rig.scene.weapons.push_back(&second);
    r.rig.scene.weapons.push_back(&r.car);
    r.car.update(kStep);
    EXPECT_FALSE(second.isLive());
    EXPECT_TRUE(r.car.isLive());
}

TEST(SafetyCar, LaunchSpeedIsTheUsersOrOne)
{
    struct Row {
        qevo::QeVector4 velocity;
        float speed;
    };
    const Row rows[] = {{{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}, {{3.0f, 0.0f, 4.0f, 0.0f}, 5.0f}};
    for (const Row& row : rows) {
        SafetyCarRig r;
        r.putKart(0, 0, 100.0f);
        r.rig.scene.karts[0].velocity = row.velocity;
        r.launch(0);
        EXPECT_FLOAT_EQ(r.car.speed, row.speed);
        EXPECT_FLOAT_EQ(r.car.velocity.z, row.speed); // along the car's forward axis
    }
}

TEST(SafetyCar, CornerProbesDecideGroundedAndAirborneFallsAtThreeG)
{
    // Planes under some of the corners (-1,+1), (1,+1), (-1,-1), (1,-1) of a car at the origin.
    struct Row {
        uint32_t corners;
        bool grounded;
    };
    const Row rows[] = {{4, true}, {3, true}, {2, true}, {1, false}, {0, false}};
    for (const Row& row : rows) {
        SafetyCarRig r;
        r.rig.scene.planes.clear();
        projectiletest::Plane front = projectiletest::flatGround();
        front.boxMin = qevo::QeVector4{-5.0f, -1.0f, 0.5f, 0.0f};
        projectiletest::Plane frontLeft = front;
        frontLeft.boxMax = qevo::QeVector4{-0.5f, 1.0f, 5.0f, 0.0f};
        projectiletest::Plane backLeft = projectiletest::flatGround();
        backLeft.boxMin = qevo::QeVector4{-5.0f, -1.0f, -5.0f, 0.0f};
        backLeft.boxMax = qevo::QeVector4{-0.5f, 1.0f, -0.5f, 0.0f};
        if (row.corners == 4)
            r.rig.scene.planes.push_back(projectiletest::flatGround());
        if (row.corners == 3 || row.corners == 2)
            r.rig.scene.planes.push_back(front);
        if (row.corners == 3)
            r.rig.scene.planes.push_back(backLeft);
        if (row.corners == 1)
            r.rig.scene.planes.push_back(frontLeft);
        qevo::QeMatrix4 at;
        qevo::qeMatrixIdentity(&at);
        at.row[3] = point(0.0f, 0.5f, 0.0f);
        r.car.system = &r.rig.system;
        r.car.setTransform(at);
        r.car.probeGround();
        EXPECT_EQ(r.car.cornerHits, row.corners);
        EXPECT_EQ(r.car.grounded != 0, row.grounded) << row.corners;
        if (!row.grounded) {
            r.car.velocity = qevo::QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
            r.car.applyTransform(0.1f);
            EXPECT_NEAR(r.car.velocity.y, -3.0f * 9.81f * 0.1f, 1e-4f);
        }
    }
}

TEST(SafetyCar, ARightAngleTurnClosesWithinFiveDegreesInSixUpdates)
{
    SafetyCarRig r;
    qevo::QeMatrix4 at;
    qevo::qeMatrixIdentity(&at);
    at.row[3] = point(0.0f, 0.5f, 0.0f);
    r.car.system = &r.rig.system;
    r.car.setTransform(at);
    r.car.grounded = 1;
    float angles[7];
    for (float& angle : angles) {
        r.car.velocity = qevo::QeVector4{0.1f, 0.0f, 0.0f, 0.0f}; // heading +x, the car faces +z
        r.car.applyTransform(kStep);
        angle = std::acos(std::fmin(r.car.transform.row[2].x, 1.0f)) * 57.29578f;
    }
    EXPECT_GT(angles[4], 5.0f);
    EXPECT_LT(angles[5], 5.0f);
}

TEST(SafetyCar, ATeleportDoesNotSpinTheWheels)
{
    SafetyCarRig r;
    r.car.system = &r.rig.system;
    qevo::QeMatrix4 at;
    qevo::qeMatrixIdentity(&at);
    at.row[3] = point(0.0f, 0.5f, 0.0f);
    r.car.setTransform(at);
    r.car.grounded = 1;
    r.car.velocity = qevo::QeVector4{0.0f, 0.0f, 6.0f, 0.0f};
    r.car.applyTransform(0.5f);
    EXPECT_NEAR(r.car.wheelDistance, 3.0f, 1e-4f);
    at.row[3] = point(0.0f, 0.5f, 800.0f);
    r.car.setTransform(at); // the jump
    r.car.velocity = qevo::QeVector4{0.0f, 0.0f, 0.0f, 0.0f};
    r.car.applyTransform(0.5f);
    EXPECT_NEAR(r.car.wheelDistance, 3.0f, 1e-4f);
}

TEST(SafetyCar, TheDisappearAnimationHidesThePartsAndAsksForSkipping)
{
    SafetyCarRig r;
    r.putKart(0, 0, 10.0f);
    r.putKart(1, 0, 400.0f);
    r.launch(0);
    r.enter(kSafetyCarTeleportCharging);
    EXPECT_EQ(r.car.animation.getLastRequest(), uint32_t(SafetyCarAnimation::kDisappear));
    r.run(1.45f);
    EXPECT_EQ(r.car.hiddenParts, uint32_t(kSafetyCarTyres | kSafetyCarBody | kSafetyCarSteeringWheel | kSafetyCarDriver));
    EXPECT_EQ(r.car.currentState, kSafetyCarTeleportCharging);
    r.run(0.1f);
    EXPECT_NE(r.car.hiddenParts & kSafetyCarHelmet, 0u);
    // Skipping teleported it ahead of the leader; Rematerialising plays the reappear animation.
    r.run(0.05f);
    EXPECT_EQ(r.car.currentState, kSafetyCarRematerialising);
    EXPECT_GT(r.car.getPosition().z, 400.0f);
    r.run(1.6f);
    EXPECT_EQ(r.car.hiddenParts, 0u);
    EXPECT_EQ(r.car.currentState, kSafetyCarAhead);
    const SafetyCarFigures& figures = r.rig.system.getSafetyCarFigures();
    ASSERT_GE(figures.traceCount, 4u);
    EXPECT_EQ(figures.trace[figures.traceCount - 1].event, uint32_t(SafetyCarAnimation::kShowHelmet));
}

TEST(SafetyCar, StateRequestsOutOfRangeOrBeyondEightAreRefused)
{
    SafetyCarRig r;
    r.putKart(0, 0, 10.0f);
    r.launch(0);
    r.car.pendingCount = 0;
    for (int32_t state : {-1, 7, 8, 1000})
        EXPECT_FALSE(r.car.requestState(state)) << state;
    EXPECT_EQ(r.car.pendingCount, 0u);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(r.car.requestState(i % 7));
    EXPECT_FALSE(r.car.requestState(kSafetyCarAhead));
    EXPECT_EQ(r.car.pendingCount, 8u);
    EXPECT_EQ(r.car.droppedRequests, 1u);
}

// On a machine that does not own the car, the owner's message and the local animation event
// for Skipping or Ahead are one state change, in either order.
TEST(SafetyCar, APeerQueuesTheTwinRequestsOnce)
{
    SafetyCarRig r;
    r.putKart(0, 0, 10.0f);
    r.launch(0);
    r.rig.system.setNetworkSession(network::kNetworkRoleClient, 1);
    r.car.setSlotHandle(2, 7);
    ASSERT_FALSE(r.car.isOwnedLocally());
    r.car.pendingCount = 0;
    r.car.onAnimationEvent(SafetyCarAnimation::kHideHelmet);
    EXPECT_TRUE(r.car.applyStateMessage(kSafetyCarSkipping));
    EXPECT_TRUE(r.car.applyStateMessage(kSafetyCarAhead));
    r.car.onAnimationEvent(SafetyCarAnimation::kShowHelmet);
    ASSERT_EQ(r.car.pendingCount, 2u);
    EXPECT_EQ(r.car.pendingStates[0], kSafetyCarSkipping);
    EXPECT_EQ(r.car.pendingStates[1], kSafetyCarAhead);
    // A later pair queues again.
    EXPECT_TRUE(r.car.applyStateMessage(kSafetyCarAhead));
    EXPECT_EQ(r.car.pendingCount, 3u);
    EXPECT_FALSE(r.car.applyStateMessage(9));
    EXPECT_FALSE(r.rig.system.applySafetyCarState(2, 8, kSafetyCarCatchup));
    r.rig.system.setNetworkSession(network::kNetworkRoleOffline, 0);
}

} // namespace

namespace {

// The car with the project's "safety_car" network on its object, stepped by the network module
// after each of the car's updates, as a race steps them.
class SafetyCarNetwork : public morphtest::MorphemeWorld {
protected:
    void SetUp() override
    {
        MorphemeWorld::SetUp();
        ASSERT_NE(loadNetwork("safety_car", morphtest::kSafetyCar), nullptr);
        setNetwork(morphtest::kSafetyCar);
        object = &spawn();
        r.car.setNetwork(object->component);
        ASSERT_EQ(r.car.getNetwork(), object->component);
        r.putKart(0, 0, 10.0f);
        r.putKart(1, 0, 400.0f);
    }
    void TearDown() override
    {
        r.car.setNetwork(nullptr);
        MorphemeWorld::TearDown();
    }
    void step()
    {
        r.car.update(kStep);
        module->update(kStep);
    }
    // Frames until the car leaves `state` (at most 10 s).
    int framesIn(int32_t state)
    {
        int frames = 0;
        while (r.car.currentState == state && frames < 600) {
            step();
            ++frames;
        }
        return frames;
    }

    SafetyCarRig r;
    morphtest::TestObject* object = nullptr;
};

} // namespace

// The disappear and reappear requests go to the car's network, whose clips' last events (173 at
// 2.4 s, 186 at 1.2 s) end TeleportCharging and Rematerialising; the fixed timeline stays silent.
TEST_F(SafetyCarNetwork, TheNetworksEventsEndTheTeleportAndTheReappearance)
{
    r.launch(0);
    r.enter(kSafetyCarTeleportCharging);
    const int charging = framesIn(kSafetyCarTeleportCharging);
    EXPECT_NEAR(float(charging) * kStep, 2.4f, 0.1f) << "the leave clip's length, not the timeline's 1.5 s";
    EXPECT_EQ(r.car.animation.getLastRequest(), 0u);
    EXPECT_EQ(r.car.hiddenParts, uint32_t(kSafetyCarTyres | kSafetyCarBody | kSafetyCarSteeringWheel | kSafetyCarDriver |
                                          kSafetyCarHelmet));
    framesIn(kSafetyCarSkipping);
    ASSERT_EQ(r.car.currentState, kSafetyCarRematerialising);
    EXPECT_GT(r.car.getPosition().z, 400.0f);
    const int reappearing = framesIn(kSafetyCarRematerialising);
    EXPECT_NEAR(float(reappearing) * kStep, 1.2f, 0.1f);
    EXPECT_EQ(r.car.currentState, kSafetyCarAhead);
    EXPECT_EQ(r.car.hiddenParts, 0u);
    const SafetyCarFigures& figures = r.rig.system.getSafetyCarFigures();
    ASSERT_GE(figures.traceCount, 2u);
    EXPECT_EQ(figures.trace[figures.traceCount - 1].event, uint32_t(SafetyCarAnimation::kShowHelmet));
}

// A car taken back to its pool halfway through its disappearance hears nothing of the rest, and
// its next use disappears again in full.
TEST_F(SafetyCarNetwork, ADisappearanceCutShortMovesNothingAndTheNextUsePlaysItAgain)
{
    r.launch(0);
    r.enter(kSafetyCarTeleportCharging);
    for (int frame = 0; frame < 60; ++frame)
        step();
    r.car.kill();
    r.car.returnToPool();
    for (int frame = 0; frame < 300; ++frame)
        module->update(kStep);
    EXPECT_EQ(r.car.pendingCount, 0u) << "no event of the parked car's network asked for a state";
    EXPECT_EQ(r.car.hiddenParts, 0u);

    r.putKart(0, 0, 10.0f);
    r.launch(0);
    r.enter(kSafetyCarTeleportCharging);
    const int charging = framesIn(kSafetyCarTeleportCharging);
    EXPECT_NEAR(float(charging) * kStep, 2.4f, 0.1f);
    EXPECT_EQ(r.car.currentState, kSafetyCarSkipping);
}

// The wheels turn with the distance the car drives, one turn per 3.12 m, after each pose of its
// network: every tyre's top rolls forward alike (the right-hand wheel bones face backwards and
// take the angle negated), and each hub lines up with the car.
TEST_F(SafetyCarNetwork, TheWheelsRollWithTheDistanceTheCarDrives)
{
    for (uint32_t wheel = 0; wheel < SafetyCarPowerupComponent::kWheelCount; ++wheel) {
        ASSERT_GE(r.car.hubBones[wheel], 0) << wheel;
        ASSERT_GE(r.car.wheelBones[wheel], 0) << wheel;
    }
    r.launch(0);
    const QeVector4 start = r.car.getPosition();
    float driven = 0.0f;
    QeVector4 last = start;
    for (int frame = 0; frame < 40; ++frame) {
        step();
        driven += qevo::qeVec3Length(qevo::qeVec4Subtract(r.car.getPosition(), last));
        last = r.car.getPosition();
    }
    ASSERT_GT(driven, 2.0f) << "the car drove off";
    const float angle = driven / SafetyCarPowerupComponent::kWheelCircumference * 2.0f * 3.14159265f;
    EXPECT_NEAR(r.car.wheelAngle, angle, 1e-3f * angle);
    const qevo::QeRnSkeletonPose* pose = object->component->getPose();
    const QeVector4 top = {0.0f, 1.0f, 0.0f, 0.0f};
    for (uint32_t wheel = 0; wheel < SafetyCarPowerupComponent::kWheelCount; ++wheel) {
        const qevo::QeQuaternion& hub = pose->local[r.car.hubBones[wheel]].rotation;
        EXPECT_NEAR(hub.w, 1.0f, 1e-6f) << "hub " << wheel;
        const QeVector4 turned = qevo::qeQuaternionRotate(pose->local[r.car.wheelBones[wheel]].rotation, top);
        EXPECT_NEAR(turned.x, 0.0f, 1e-4f) << wheel;
        EXPECT_NEAR(turned.y, std::cos(r.car.wheelAngle), 1e-4f) << wheel;
        EXPECT_NEAR(turned.z, std::sin(r.car.wheelAngle), 1e-4f) << wheel << ": the top rolls forward";
    }
}

// The marshal's network is posed after each step on the car's seat: its attach bone lands on the
// car's body bone at (-0.45, 0.2, 0) turned by (pi, 0, pi/2), which the marshal's own bone takes
// off, so the marshal stands in the car's space. A driver rig without an attach bone is stopped.
TEST_F(SafetyCarNetwork, TheDriverIsSeatedOnTheCarsBodyBone)
{
    ASSERT_NE(loadNetwork("safety_car_driver", morphtest::kSafetyCarDriver), nullptr);
    setNetwork(morphtest::kSafetyCarDriver);
    morphtest::TestObject& driver = spawn();
    r.car.setDriverNetwork(driver.component);
    r.launch(0);
    for (int frame = 0; frame < 10; ++frame)
        step();
    ASSERT_GE(r.car.driverAttachBone, 0);
    const qevo::QeRnSkeletonPose* pose = driver.component->getPose();
    const qevo::QeTransform& attach = pose->local[r.car.driverAttachBone];
    EXPECT_NEAR(attach.position.x, -0.45f, 1e-5f);
    EXPECT_NEAR(attach.position.y, 0.2f, 1e-5f);
    EXPECT_NEAR(attach.position.z, 0.0f, 1e-5f);
    const QeVector4 turnedUp = qevo::qeQuaternionRotate(attach.rotation, QeVector4{0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(turnedUp.x, -1.0f, 1e-5f) << "the seat's turn takes up onto the car's -x";
    // The marshal's bone, below the attach bone, is back on the car's frame.
    const int32_t marshal = 2;
    qevo::QeTransform seated;
    qevo::QeTransform::multiply(&seated, attach, pose->local[marshal]);
    for (float p : {seated.position.x, seated.position.y, seated.position.z, seated.rotation.x, seated.rotation.y,
                    seated.rotation.z})
        EXPECT_NEAR(p, 0.0f, 1e-5f);
    EXPECT_TRUE(driver.component->isEnabled());

    // The car's own network as the driver's: no attach bone, so the driver's animation stops.
    setNetwork(morphtest::kSafetyCar);
    morphtest::TestObject& wrong = spawn();
    r.car.setDriverNetwork(wrong.component);
    step();
    EXPECT_FALSE(wrong.component->isEnabled());
    r.car.setDriverNetwork(nullptr);
}
