// The avoidance steps and their geometry: moving spheres meeting or not, the disc that stands
// for a box straddling the kart's line, the other karts on a collision course, the track edges,
// and the controller steering off its line round a kart ahead.
#include "ai/AIAvoidance.h"
#include "ai/AIController.h"
#include "ai/AIDriver.h"
#include "ai/AIPathFollower.h"
#include "ai/AISteeringSolver.h"
#include "ai/AIValues.h"
#include "ai/splines/AISpline.h"
#include "kart/component/Kart.h"
#include "track_data/TrackObject.h"
#include "track_data/TrackPickup.h"
#include "track_data/TrackRaceTargets.h"
#include "track_data/TrackSpace.h"
#include "track_data/TrackVolume.h"

#include "runtime/source/gameplay/AIProjectTuning.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

using namespace game;
using qevo::QeVector4;

namespace {

// The project's avoidance and steering values: self radius 1.2, horizon 1.5 s, karts radius 1.2,
// extension 0.8 and sensitivity 6 within 20 m, track edges radius 0.3 with epsilon 0.05.
struct AvoidanceValues : aitest::ProjectAITuning {
    AvoidanceValues()
    {
        avoidance.load();
        tuning.load();
        abilities.load();
    }
    AIAvoidanceValues avoidance;
    AISteeringTuning tuning;
    AIWorldAbilities abilities;
};

// A straight volume along +z from z = -1000 to 1000 between x = -halfWidth and +halfWidth.
struct StraightVolume {
    explicit StraightVolume(float halfWidth) : volume(pool, nullptr)
    {
        volume.planes[kPlaneStart] = {0.0f, 0.0f, -1.0f, 1000.0f};
        volume.planes[kPlaneEnd] = {0.0f, 0.0f, 1.0f, 1000.0f};
        volume.planes[kPlaneTop] = {0.0f, 1.0f, 0.0f, 100.0f};
        volume.planes[kPlaneBottom] = {0.0f, -1.0f, 0.0f, 100.0f};
        volume.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, halfWidth};
        volume.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, halfWidth};
        volume.next = nullptr;
    }
    qetest::QeTestPool pool;
    TrackVolume volume;
};

// A follower whose kart stands at (x, 0, z) facing +z at `speed` m/s.
void placeFollower(AIPathFollower* follower, float x, float z, float speed)
{
    AIKartView& view = follower->view;
    view = AIKartView{};
    view.position = {x, 0.0f, z, 0.0f};
    view.right = {1, 0, 0, 0};
    view.up = {0, 1, 0, 0};
    view.forward = {0, 0, 1, 0};
    for (int r = 0; r < 4; ++r)
        view.worldToKart.row[r] = QeVector4{r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f, 0.0f};
    view.worldToKart.row[3] = {-x, 0.0f, -z, 1.0f};
    view.speed = speed;
    view.velocity = {0.0f, 0.0f, speed, 0.0f};
}

// A pickup listed in a volume: where, of which kind and team, and whether it can be taken.
struct ListedPickup final : TrackPickup {
    ListedPickup(float x, float z, uint32_t kind, int32_t owner = kNoTeam, bool there = true)
        : type(kind), team(owner), available(there)
    {
        listedPosition = QeVector4{x, 0.0f, z, 0.0f};
    }
    uint32_t getPickupType() const override { return type; }
    int32_t getPickupTeam() const override { return team; }
    bool isPickupAvailable() const override { return available; }
    uint32_t type;
    int32_t team;
    bool available;
};

// Race-mode targets listed in a volume or in a track space's hat list.
struct ListedTrophy final : TrackTrophy {
    ListedTrophy(float x, float z, int32_t trophyState = kOnTrackState) : state(trophyState)
    {
        listedPosition = QeVector4{x, 0.0f, z, 0.0f};
    }
    int32_t getTrophyState() const override { return state; }
    int32_t state;
};

struct ListedGate final : TrackPointsGate {
    ListedGate(float x, float z, int32_t paying) : points(paying) { listedPosition = QeVector4{x, 0.0f, z, 0.0f}; }
    int32_t getPointValue(const Kart&) const override { return points; }
    int32_t points;
};

struct ListedHat final : TrackHat {
    ListedHat(float x, float z) { listedPosition = QeVector4{x, 0.0f, z, 0.0f}; }
};

// A straight run of 100 m volumes along +z from z = 0, 100 m wide, each the next's `next`.
struct VolumeChain {
    explicit VolumeChain(uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            volumes.emplace_back(pool, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            TrackVolume& v = volumes[i];
            v.planes[kPlaneStart] = {0.0f, 0.0f, -1.0f, -100.0f * float(i)};
            v.planes[kPlaneEnd] = {0.0f, 0.0f, 1.0f, 100.0f * float(i + 1)};
            v.planes[kPlaneTop] = {0.0f, 1.0f, 0.0f, 100.0f};
            v.planes[kPlaneBottom] = {0.0f, -1.0f, 0.0f, 100.0f};
            v.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, 50.0f};
            v.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, 50.0f};
            v.next = i + 1 < count ? &volumes[i + 1] : nullptr;
        }
    }
    qetest::QeTestPool pool;
    std::deque<TrackVolume> volumes;
};

} // namespace

TEST(AIAvoidance, SpheresMeetWithinTheHorizonOrNot)
{
    struct Case {
        const char* what;
        QeVector4 other, velocity, otherVelocity;
        bool hit;
        float time;
    };
    const QeVector4 still = {0, 0, 0, 0};
    // Radius 2: closing 10 m at 10 m/s meets after 0.8 s; the horizon is 1.5 s.
    const Case cases[] = {
        {"overlapping now", {1, 0, 0, 0}, still, still, true, 0.0f},
        {"closing", {0, 0, 10, 0}, {0, 0, 10, 0}, still, true, 0.8f},
        {"beyond the horizon", {0, 0, 40, 0}, {0, 0, 10, 0}, still, false, 0.0f},
        {"only in the past", {0, 0, -10, 0}, {0, 0, 10, 0}, still, false, 0.0f},
        {"passing wide", {5, 0, 10, 0}, {0, 0, 10, 0}, still, false, 0.0f},
        {"equal velocities apart", {0, 0, 5, 0}, {0, 0, 10, 0}, {0, 0, 10, 0}, false, 0.0f},
        {"equal velocities overlapping", {0, 0, 1, 0}, {0, 0, 10, 0}, {0, 0, 10, 0}, true, 0.0f},
    };
    for (const Case& c : cases) {
        float time = -1.0f;
        EXPECT_EQ(aiPredictSphereHit(QeVector4{0, 0, 0, 0}, c.other, c.velocity, c.otherVelocity, 2.0f, 1.5f, &time), c.hit)
            << c.what;
        if (c.hit) {
            EXPECT_NEAR(time, c.time, 1e-5f) << c.what;
        }
        EXPECT_FALSE(time != time) << c.what << ": no NaN";
    }
}

TEST(AIAvoidance, TheDiscGoesToTheSideHoldingMostOfTheBox)
{
    struct Case {
        float minX, maxX;
        bool leftCase;
        float left, right;
    };
    // x toward the kart's right: a box from -3 to 1 holds most of itself left of the line.
    const Case cases[] = {{-3.0f, 1.0f, true, 3.0f, 1.0f}, {-1.0f, 3.0f, false, 1.0f, 3.0f},
                          {-4.0f, -2.0f, true, 2.0f, 0.0f}, {2.0f, 4.0f, false, 0.0f, 2.0f}};
    for (const Case& c : cases) {
        const AIKartBox box = {{c.minX, -1.0f, 5.0f, 0.0f}, {c.maxX, 1.0f, 7.0f, 0.0f}};
        const AIDiscPlace place = aiPlaceDisc(box);
        EXPECT_EQ(place.leftCase, c.leftCase) << c.minX << " " << c.maxX;
        EXPECT_FLOAT_EQ(place.leftPart, c.left) << c.minX;
        EXPECT_FLOAT_EQ(place.rightPart, c.right) << c.minX;
        EXPECT_FLOAT_EQ(place.nearest.z, 5.0f);
        EXPECT_FLOAT_EQ(place.ahead, 1.0f) << "a box ahead";
    }
    const AIKartBox behind = {{-1.0f, -1.0f, -7.0f, 0.0f}, {1.0f, 1.0f, -5.0f, 0.0f}};
    EXPECT_FLOAT_EQ(aiPlaceDisc(behind).ahead, 0.0f) << "straight behind";
}

TEST(AIAvoidance, KartsOnACollisionCourseRepel)
{
    AvoidanceValues values;
    StraightVolume track(50.0f);
    struct Case {
        const char* what;
        QeVector4 other, otherVelocity;
        uint32_t slots;
    };
    // This kart at the origin drives +z at 20 m/s.
    const Case cases[] = {
        {"standing 10 m ahead", {0, 0, 10, 0}, {0, 0, 0, 0}, 1},
        {"alongside at the same speed", {4, 0, 0, 0}, {0, 0, 20, 0}, 0},
        {"touching at the same speed", {2, 0, 0, 0}, {0, 0, 20, 0}, 1},
        {"ahead but out of range", {0, 0, 25, 0}, {0, 0, 0, 0}, 0},
        {"behind and slower", {0, 0, -10, 0}, {0, 0, 5, 0}, 0},
    };
    for (const Case& c : cases) {
        AISteeringSolver solver;
        AIFieldKart field[AIPathFollower::kFieldSize] = {};
        field[0] = {{0, 0, 0, 0}, {0, 0, 20, 0}, true};
        field[3] = {c.other, c.otherVelocity, true};
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 0.0f, 20.0f);
        follower.view.volume = &track.volume;
        follower.solver = &solver;
        follower.avoidance = &values.avoidance;
        follower.field = field;
        follower.selfIndex = 0;
        follower.step(1.0f / 60.0f);
        EXPECT_EQ(solver.repelCount, c.slots) << c.what;
    }
}

// While a target slot is set (a pickup ahead) no hit is predicted: every kart within range
// repels at once, with one and a half times the kart radius; karts beyond the range still
// count for nothing.
TEST(AIAvoidance, HeadingForATargetEveryKartInRangeRepels)
{
    AvoidanceValues values;
    StraightVolume track(50.0f);
    struct Case {
        const char* what;
        QeVector4 other, otherVelocity;
        bool target;
        uint32_t slots;
    };
    // This kart at the origin drives +z at 20 m/s.
    const Case cases[] = {
        {"ahead aside at the same speed, no target", {2, 0, 8, 0}, {0, 0, 20, 0}, false, 0},
        {"ahead aside at the same speed, heading for a target", {2, 0, 8, 0}, {0, 0, 20, 0}, true, 1},
        {"ahead at the same speed, heading for a target", {0, 0, 8, 0}, {0, 0, 20, 0}, true, 1},
        {"ahead but out of range, heading for a target", {0, 0, 25, 0}, {0, 0, 20, 0}, true, 0},
    };
    for (const Case& c : cases) {
        AISteeringSolver solver;
        AIFieldKart field[AIPathFollower::kFieldSize] = {};
        field[0] = {{0, 0, 0, 0}, {0, 0, 20, 0}, true};
        field[3] = {c.other, c.otherVelocity, true};
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 0.0f, 20.0f);
        follower.view.volume = &track.volume;
        follower.solver = &solver;
        follower.avoidance = &values.avoidance;
        follower.field = field;
        follower.selfIndex = 0;
        if (c.target)
            follower.targets[AIPathFollower::kPickupSlot] = QeVector4{0.0f, 0.0f, 30.0f, 0.0f};
        solver.beginFrame(SteeringFrame{follower.view.position, {0, 0, 1, 0}, follower.view.up, 1.2f, 45.0f, 45.0f});
        follower.avoidKarts();
        ASSERT_EQ(solver.repelCount, c.slots) << c.what;
        if (c.slots != 0) {
            EXPECT_FLOAT_EQ(solver.repel[0].radius, 1.2f * 1.5f) << c.what;
        }
    }
}

TEST(AIAvoidance, TrackEdgesPushTowardTheMiddle)
{
    AvoidanceValues values;
    StraightVolume track(5.0f);
    struct Case {
        float x;
        uint32_t slots;
        float edgeX; // the left edge request's target
        float push;  // the resolved offset's x: positive right
    };
    // Self 1.2 and edge 0.3: an edge weighs 1.5 - depth, at most 0.8 (track_extents.max_response).
    const Case cases[] = {
        {0.0f, 0, 0.0f, 0.0f},     // 5 m from both edges
        {-3.5f, 0, 0.0f, 0.0f},    // 1.5 m from the left edge
        {-4.0f, 1, -5.0f, 0.5f},   // 1 m
        {-4.5f, 1, -5.0f, 0.8f},   // 0.5 m
        {-5.2f, 1, -5.25f, 0.8f},  // beyond it: epsilon 0.05 further out
        {4.0f, 1, 0.0f, -0.5f},    // 1 m from the right edge
    };
    for (const Case& c : cases) {
        AISteeringSolver solver;
        AIPathFollower follower;
        placeFollower(&follower, c.x, 0.0f, 10.0f);
        follower.view.volume = &track.volume;
        follower.solver = &solver;
        follower.avoidance = &values.avoidance;
        follower.step(1.0f / 60.0f);
        ASSERT_EQ(solver.repelCount, c.slots) << c.x;
        if (c.slots == 0)
            continue;
        if (c.edgeX != 0.0f) {
            EXPECT_NEAR(solver.repel[0].target.x, c.edgeX, 1e-4f) << c.x;
        }
        EXPECT_NEAR(solver.result.x, c.push, 1e-4f) << c.x;
    }
    AISteeringSolver solver;
    AIPathFollower follower;
    placeFollower(&follower, -4.0f, 0.0f, 10.0f);
    follower.view.volume = &track.volume;
    follower.solver = &solver;
    follower.avoidance = &values.avoidance;
    follower.step(0.0f);
    EXPECT_EQ(solver.repelCount, 0u) << "dt 0 runs no steering step";
}

// A kart standing on the line 12 m ahead: the driver's steering target leaves the line, and
// within the track's side planes.
TEST(AIAvoidance, TheControllerSteersRoundAKartAhead)
{
    AvoidanceValues values;
    StraightVolume track(6.0f);
    qetest::QeTestPool pool;
    AISpline line(pool);
    std::vector<QeVector4> knots;
    for (int i = 0; i <= 20; ++i)
        knots.push_back({0.0f, 0.0f, float(i) * 10.0f, 0.0f});
    ASSERT_EQ(line.build(knots.data(), uint32_t(knots.size())), qevo::QE_OK);
    line.computeDistances();
    line.computeTurns(0, line.getSegmentCount());

    for (const bool blocked : {false, true}) {
        AISteeringSolver solver;
        AIFieldKart field[AIPathFollower::kFieldSize] = {};
        field[1] = {{0.3f, 0.0f, blocked ? 29.0f : 80.0f, 0.0f}, {0, 0, 0, 0}, true};
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 20.0f, 20.0f);
        follower.view.volume = &track.volume;
        follower.solver = &solver;
        follower.avoidance = &values.avoidance;
        follower.field = field;
        follower.step(1.0f / 60.0f);

        AIController controller;
        AIController::Inputs in = {&follower.view, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f,
                                   kRouteRacingLine, &line, 30.0f, &solver, false, nullptr};
        AIKartControls controls;
        controls.clear();
        controller.update(in, 1.0f / 60.0f, &controls);
        if (!blocked) {
            EXPECT_EQ(controller.avoidanceOffset.x, 0.0f) << "a clear line keeps its target";
            EXPECT_NEAR(controller.steeringTarget.x, 0.0f, 1e-3f);
            continue;
        }
        // The kart ahead lies right of the line: the target moves left.
        EXPECT_LT(controller.avoidanceOffset.x, -0.1f);
        EXPECT_LT(controller.steeringTarget.x, -0.1f);
        EXPECT_GE(controller.steeringTarget.x, -6.0f) << "inside the track";
        EXPECT_LT(controls.steer, 0.0f) << "steers left";
    }
}

// A kart pushed beyond the left edge keeps its lane only as far as a self radius inside the edge
// (a lane on the edge itself would run it along the wall), so it steers back in.
TEST(AIAvoidance, ALaneBeyondTheEdgeComesBackInside)
{
    AvoidanceValues values;
    StraightVolume track(6.0f);
    qetest::QeTestPool pool;
    AISpline line(pool);
    std::vector<QeVector4> knots;
    for (int i = 0; i <= 20; ++i)
        knots.push_back({0.0f, 0.0f, float(i) * 10.0f, 0.0f});
    ASSERT_EQ(line.build(knots.data(), uint32_t(knots.size())), qevo::QE_OK);
    line.computeDistances();
    line.computeTurns(0, line.getSegmentCount());

    AISteeringSolver solver;
    AIPathFollower follower;
    placeFollower(&follower, -6.3f, 20.0f, 20.0f);
    follower.view.volume = &track.volume;
    follower.solver = &solver;
    follower.avoidance = &values.avoidance;
    follower.step(1.0f / 60.0f);
    ASSERT_EQ(solver.repelCount, 1u) << "the left edge, alongside";

    AIController controller;
    AIController::Inputs in = {&follower.view, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f,
                               kRouteRacingLine, &line, 30.0f, &solver, false, nullptr};
    AIKartControls controls;
    controls.clear();
    controller.update(in, 1.0f / 60.0f, &controls);
    EXPECT_NEAR(controller.steeringTarget.x, -6.0f + 1.2f, 1e-3f);
    EXPECT_GT(controls.steer, 0.0f) << "back in to the right";
}

// The slot pulls: a target strictly within range, the pickup's kind deciding whether and how wide
// it pulls (fuel only for a Refuel driver that needs it, power-ups only for an empty holder), the
// radius between the step's least and largest by the ability.
TEST(AIAvoidance, TheTargetSlotsPullByKindRangeAndAbility)
{
    AvoidanceValues values;
    StraightVolume track(50.0f);
    const AIAvoidanceValues& v = values.avoidance;
    const float pickupRange = v.get(AIAvoidanceValues::kPickups, AIAvoidanceValues::kRangeSqr);
    const float least = v.get(AIAvoidanceValues::kPickups, AIAvoidanceValues::kFirstOwnField);
    const float largest = v.get(AIAvoidanceValues::kPickups, AIAvoidanceValues::kFirstOwnField + 1);
    enum Step { kPickup, kTrophy };
    struct Case {
        const char* what;
        Step step;
        uint32_t kind;
        float distanceSq; // ahead on the kart's line; 0: 1 m ahead and 1 m right, where it is kept
        int32_t raceMode;
        bool needsFuel, holds;
        float ability;
        float radius; // < 0: no pull asked for
    };
    const float none = -1.0f;
    const float any = 0.0f; // asked for; too far for the solver to keep
    const Case cases[] = {
        {"a power-up pickup, empty holder", kPickup, AIPathFollower::kPowerupPickup, 0.0f, 0, false, false, 0.5f,
         least + (largest - least) * 0.5f},
        {"exactly at the range: not pulled", kPickup, AIPathFollower::kPowerupPickup, pickupRange, 0, false, false, 0.5f, none},
        {"just inside the range", kPickup, AIPathFollower::kPowerupPickup, pickupRange - 1.0f, 0, false, false, 0.5f, any},
        {"holding a power-up: left", kPickup, AIPathFollower::kPowerupPickupB, 0.0f, 0, false, true, 0.5f, none},
        {"fuel in a race", kPickup, AIPathFollower::kFuelPickup, 0.0f, 0, true, false, 0.5f, none},
        {"fuel in Refuel, tank full enough", kPickup, AIPathFollower::kFuelPickup, 0.0f, 2, false, false, 0.5f, none},
        {"fuel in Refuel when it needs it: the largest", kPickup, AIPathFollower::kFuelPickup, 0.0f, 2, true, false, 0.0f,
         largest},
        {"another kind at ability 0: the least", kPickup, 5, 0.0f, 0, false, true, 0.0f, least},
        {"a trophy at full ability: its largest", kTrophy, 0, 0.0f, 0, false, false, 1.0f,
         v.get(AIAvoidanceValues::kTrophies, AIAvoidanceValues::kFirstOwnField + 1)},
    };
    for (const Case& c : cases) {
        AISteeringSolver solver;
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 0.0f, 20.0f);
        follower.view.volume = &track.volume;
        follower.solver = &solver;
        follower.avoidance = &v;
        SteeringFrame frame;
        frame.position = follower.view.position;
        frame.ahead = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        frame.up = follower.view.up;
        frame.selfRadius = 1.2f;
        frame.repelAngleDegrees = frame.attractAngleDegrees = 45.0f;
        solver.beginFrame(frame);
        const uint32_t slot = c.step == kPickup ? AIPathFollower::kPickupSlot : AIPathFollower::kTrophySlot;
        follower.targets[slot] = c.distanceSq > 0.0f ? QeVector4{0.0f, 0.0f, std::sqrt(c.distanceSq), 0.0f}
                                                     : QeVector4{1.0f, 0.0f, 1.0f, 0.0f};
        follower.pickupKind = c.kind;
        follower.raceMode = c.raceMode;
        follower.needsFuel = c.needsFuel;
        follower.hasPowerupHolder = true;
        follower.holdsPowerup = c.holds;
        follower.pickupCollection = c.ability;
        follower.trophyAbility = c.ability;
        const bool kept = c.step == kPickup ? follower.attractPickup() : follower.attractTrophy();
        EXPECT_EQ(solver.attractRequests, c.radius >= 0.0f ? 1 : 0) << c.what;
        if (c.radius > 0.0f) {
            ASSERT_TRUE(kept) << c.what;
            EXPECT_FLOAT_EQ(solver.attract[0].radius, c.radius) << c.what;
        }
        follower.clearTargets();
        EXPECT_FALSE(follower.attractPickup() || follower.attractTrophy()) << c.what << ": empty slots pull nothing";
    }
}

// Boost pads and jumps on the volumes ahead: a pad of size vector (0.3, 0, 0.4) is 5 m across, so
// the pull's radius is 5 m at full ability and a tenth of it at 0; the range (30 m) counts itself,
// and pads behind, beside the road or past a fork pull nothing.
TEST(AIAvoidance, BoostPadsAndJumpsAheadPullByTheirSizeUpToAFork)
{
    AvoidanceValues values;
    const AIAvoidanceValues& v = values.avoidance;
    const float range = std::sqrt(v.get(AIAvoidanceValues::kBoostJump, AIAvoidanceValues::kRangeSqr));
    ASSERT_FLOAT_EQ(range, 30.0f);
    enum Pull { kNone, kAsked, kKept }; // kAsked: too far for the solver to keep; kKept: and lined up
    struct Case {
        const char* what;
        int32_t type;
        float kartX, kartZ, padX, padZ;
        uint32_t padVolume;
        bool fork;
        float ability;
        Pull pull;
        float radius; // of the kept pull
    } cases[] = {
        {"a pad just ahead at full ability", kTrackObjectBoostPad, 0.0f, 50.0f, 1.0f, 51.0f, 0, false, 1.0f, kKept, 5.0f},
        {"at ability 0: a tenth of its size", kTrackObjectBoostPad, 0.0f, 50.0f, 1.0f, 51.0f, 0, false, 0.0f, kKept, 0.5f},
        {"a jump pulls alike", kTrackObjectJump, 0.0f, 50.0f, 1.0f, 51.0f, 0, false, 0.5f, kKept, 2.75f},
        {"exactly at the range", kTrackObjectBoostPad, 0.0f, 50.0f, 0.0f, 80.0f, 0, false, 1.0f, kAsked, 0.0f},
        {"just past the range", kTrackObjectBoostPad, 0.0f, 50.0f, 0.0f, 80.5f, 0, false, 1.0f, kNone, 0.0f},
        {"behind the kart", kTrackObjectBoostPad, 0.0f, 50.0f, 1.0f, 49.0f, 0, false, 1.0f, kNone, 0.0f},
        {"beside the road", kTrackObjectBoostPad, 49.0f, 50.0f, 51.0f, 51.0f, 0, false, 1.0f, kNone, 0.0f},
        {"an obstacle is no pad", kTrackObjectObstacle, 0.0f, 50.0f, 1.0f, 51.0f, 0, false, 1.0f, kNone, 0.0f},
        {"in the next volume", kTrackObjectBoostPad, 0.0f, 99.5f, 1.0f, 100.5f, 1, false, 1.0f, kKept, 5.0f},
        {"past a fork", kTrackObjectBoostPad, 0.0f, 99.5f, 1.0f, 100.5f, 1, true, 1.0f, kNone, 0.0f},
    };
    for (const Case& c : cases) {
        VolumeChain chain(3);
        if (c.fork) {
            ASSERT_EQ(chain.volumes[1].outgoingBranches.pushBack(&chain.volumes[2]), qevo::QE_OK);
        }
        TrackObject pad{};
        pad.frame.row[0] = QeVector4{1.0f, 0.0f, 0.0f, 0.0f};
        pad.frame.row[1] = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
        pad.frame.row[2] = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        pad.frame.row[3] = QeVector4{c.padX, 0.0f, c.padZ, 1.0f};
        pad.dimensions = QeVector4{0.3f, 0.0f, 0.4f, 0.0f};
        pad.type = c.type;
        ASSERT_EQ(chain.volumes[c.padVolume].trackObjects.pushBack(&pad), qevo::QE_OK);
        AISteeringSolver solver;
        AIPathFollower follower;
        placeFollower(&follower, c.kartX, c.kartZ, 20.0f);
        follower.view.volume = &chain.volumes[0];
        follower.solver = &solver;
        follower.avoidance = &v;
        SteeringFrame frame;
        frame.position = follower.view.position;
        frame.ahead = QeVector4{c.kartX, 0.0f, c.kartZ + 1.0f, 0.0f}; // the point the kart heads for
        frame.up = follower.view.up;
        frame.selfRadius = 1.2f;
        frame.repelAngleDegrees = frame.attractAngleDegrees = 45.0f;
        solver.beginFrame(frame);
        follower.pickupCollection = c.ability;
        const bool kept = follower.attractBoostJumps();
        EXPECT_EQ(kept, c.pull == kKept) << c.what;
        if (c.pull == kNone) {
            EXPECT_EQ(solver.attractRequests, 0) << c.what;
        } else if (c.pull == kAsked) {
            EXPECT_EQ(solver.attractRequests, 1) << c.what;
        } else {
            EXPECT_EQ(solver.attractRequests, 2) << c.what << ": the pull and the line-up";
            EXPECT_FLOAT_EQ(solver.attract[0].radius, c.radius) << c.what;
        }
    }
}

// The pickup search: the nearest wanted pickup ahead of the kart and inside its volume's sides.
TEST(AIAvoidance, ThePickupSearchTakesTheNearestWantedPickupAhead)
{
    AvoidanceValues values;
    typedef TrackPickup P;
    struct Case {
        const char* what;
        std::vector<ListedPickup> listed;
        bool needsFuel, teamRace, alwaysUse, dontCollect;
        float x, z; // the slot; z 0: empty
        uint32_t kind;
    };
    const Case cases[] = {
        {"the nearer of two", {{0, 20, P::kPowerup}, {0, 10, P::kFloatingPowerup}}, false, false, false, false, 0, 10,
         P::kFloatingPowerup},
        {"behind the kart: left", {{0, -5, P::kPowerup}, {0, 30, P::kPowerup}}, false, false, false, false, 0, 30, P::kPowerup},
        {"beyond the sides: left", {{60, 10, P::kPowerup}}, false, false, false, false, 0, 0, AIPathFollower::kNoPickupKind},
        {"taken and not back yet: left", {{0, 10, P::kPowerup, P::kNoTeam, false}, {0, 15, P::kOther}}, false, false, false,
         false, 0, 15, P::kOther},
        {"needing fuel: fuel only", {{0, 10, P::kPowerup}, {0, 20, P::kFuel}}, true, false, false, false, 0, 20, P::kFuel},
        {"a team's pickup outside a team race", {{0, 10, P::kTeam, 2}}, false, false, false, false, 0, 0, AIPathFollower::kNoPickupKind},
        {"its own team's in a team race", {{0, 10, P::kTeam, -1}}, false, true, false, false, 0, 10, P::kTeam},
        {"another team's in a team race", {{0, 10, P::kTeam, 3}}, false, true, false, false, 0, 0, AIPathFollower::kNoPickupKind},
        {"a dontCollect hint", {{0, 10, P::kPowerup}}, false, false, false, true, 0, 0, AIPathFollower::kNoPickupKind},
        {"always-use weighs the first ahead only", {{0, -4, P::kPowerup}, {0, 20, P::kPowerup}, {0, 10, P::kPowerup}}, false,
         false, true, false, 0, 20, P::kPowerup},
        {"equally near: the later", {{-1, 10, P::kPowerup}, {1, 10, P::kFloatingPowerup}}, false, false, false, false, 1, 10,
         P::kFloatingPowerup},
    };
    for (const Case& c : cases) {
        StraightVolume track(50.0f);
        for (const ListedPickup& pickup : c.listed)
            ASSERT_EQ(track.volume.raceItems[0].pushBack(static_cast<TrackPickup*>(const_cast<ListedPickup*>(&pickup))), qevo::QE_OK);
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 0.0f, 20.0f);
        follower.view.volume = &track.volume;
        follower.needsFuel = c.needsFuel;
        follower.teamRace = c.teamRace;
        follower.alwaysUse = c.alwaysUse;
        follower.hints.set[AIHintSet::kDontCollect] = c.dontCollect;
        follower.hints.value[AIHintSet::kDontCollect] = 1.0f;
        follower.targets[AIPathFollower::kPickupSlot] = QeVector4{5, 0, 5, 0}; // last frame's
        follower.refreshTargets();
        const QeVector4& slot = follower.targets[AIPathFollower::kPickupSlot];
        EXPECT_FLOAT_EQ(slot.x, c.x) << c.what;
        EXPECT_FLOAT_EQ(slot.z, c.z) << c.what;
        EXPECT_EQ(follower.pickupKind, c.kind) << c.what;
    }
}

// The trophy search: the nearest trophy lying on the track ahead in the kart's volume or the
// next five; one in flight, dying or carried, behind the kart, outside the sides or past the
// sixth volume is left.
TEST(AIAvoidance, TheTrophySearchTakesTheNearestTrophyOnTheTrackAhead)
{
    struct Case {
        const char* what;
        std::vector<ListedTrophy> listed; // all in the kart's volume unless z says otherwise
        float z;                          // the slot; 0: empty
    };
    const Case cases[] = {
        {"the nearer of two", {{0, 60}, {2, 30}}, 30},
        {"dropping and dying trophies: left", {{0, 20, 3}, {0, 25, 6}, {0, 80}}, 80},
        {"behind the kart: left", {{0, 5}, {0, 40}}, 40},
        {"outside the sides: left", {{70, 20}}, 0},
        {"in the sixth volume ahead: taken", {{0, 550}}, 550},
        {"in the seventh: left", {{0, 650}}, 0},
    };
    for (const Case& c : cases) {
        VolumeChain track(8);
        for (const ListedTrophy& trophy : c.listed) {
            TrackVolume& in = track.volumes[uint32_t(trophy.getListedPosition().z / 100.0f)];
            ASSERT_EQ(in.raceItems[kRaceItemTrophy].pushBack(static_cast<TrackTrophy*>(const_cast<ListedTrophy*>(&trophy))),
                      qevo::QE_OK);
        }
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 10.0f, 20.0f);
        follower.view.volume = &track.volumes[0];
        follower.refreshTargets();
        EXPECT_FLOAT_EQ(follower.targets[AIPathFollower::kTrophySlot].z, c.z) << c.what;
    }
}

// The gate search weighs a gate's distance against the points it pays, by the gate ability:
// an able driver goes for the richer gate further on, one without the ability for the nearer.
TEST(AIAvoidance, TheGateSearchWeighsDistanceAgainstTheGatesPoints)
{
    struct Case {
        const char* what;
        std::vector<ListedGate> listed;
        float ability;
        float z; // the slot; 0: empty
    };
    const Case cases[] = {
        {"no ability: the nearer", {{0, 60, 50}, {0, 30, 5}}, 0.0f, 30},
        {"able: the richer further on", {{0, 60, 50}, {0, 30, 5}}, 1.0f, 60},
        {"half able: 30 - 2.5 beats 60 - 25", {{0, 60, 50}, {0, 30, 5}}, 0.5f, 30},
        {"behind or outside the sides: left", {{0, 5, 100}, {80, 40, 100}, {0, 90, 1}}, 1.0f, 90},
    };
    Kart kart;
    for (const Case& c : cases) {
        VolumeChain track(2);
        for (const ListedGate& gate : c.listed)
            ASSERT_EQ(track.volumes[0].raceItems[kRaceItemPointsGate].pushBack(
                          static_cast<TrackPointsGate*>(const_cast<ListedGate*>(&gate))),
                      qevo::QE_OK);
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 10.0f, 20.0f);
        follower.view.volume = &track.volumes[0];
        follower.kart = &kart;
        follower.gateAbility = c.ability;
        follower.refreshTargets();
        EXPECT_FLOAT_EQ(follower.targets[AIPathFollower::kGateSlot].z, c.z) << c.what;
    }
}

// The hat search reads the track space's hat list: the nearest hat in the kart's volume or the
// next two, behind the kart too; a hat further on is left.
TEST(AIAvoidance, TheHatSearchTakesTheNearestHatInTheNextTwoVolumes)
{
    struct Case {
        const char* what;
        std::vector<ListedHat> listed;
        float z; // the slot; 0: empty
    };
    const Case cases[] = {
        {"the nearer of two", {{0, 250}, {0, 120}}, 120},
        {"behind the kart in its volume", {{0, 2}, {0, 90}}, 2},
        {"three volumes on: left", {{0, 350}}, 0},
        {"off the road: left", {{80, 50}}, 0},
    };
    for (const Case& c : cases) {
        VolumeChain track(5);
        qetest::QeTestPool pool;
        TrackSpace space(pool, 0);
        for (const ListedHat& hat : c.listed)
            ASSERT_EQ(space.registerHat(const_cast<ListedHat*>(&hat)), qevo::QE_OK);
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 10.0f, 20.0f);
        follower.view.volume = &track.volumes[0];
        follower.space = &space;
        follower.refreshTargets();
        EXPECT_FLOAT_EQ(follower.targets[AIPathFollower::kHatSlot].z, c.z) << c.what;
        for (const ListedHat& hat : c.listed)
            space.unregisterHat(const_cast<ListedHat*>(&hat));
        EXPECT_EQ(space.getHatCount(), 0u);
    }
}

// The searches run from the hat slot down and stop at the first that finds something, so a
// driver heads for one target at a time: a hat before a gate, a gate before a trophy, a trophy
// before a pickup.
TEST(AIAvoidance, TheSearchesSetOneSlotHatFirst)
{
    struct Case {
        bool hat, gate, trophy;
        uint32_t slot; // the one set
    };
    const Case cases[] = {{true, true, true, AIPathFollower::kHatSlot},
                          {false, true, true, AIPathFollower::kGateSlot},
                          {false, false, true, AIPathFollower::kTrophySlot},
                          {false, false, false, AIPathFollower::kPickupSlot}};
    Kart kart;
    for (const Case& c : cases) {
        VolumeChain track(3);
        qetest::QeTestPool pool;
        TrackSpace space(pool, 0);
        ListedHat hat(0, 40);
        ListedGate gate(0, 50, 10);
        ListedTrophy trophy(0, 60);
        ListedPickup pickup(0, 70, TrackPickup::kPowerup);
        if (c.hat) {
            ASSERT_EQ(space.registerHat(&hat), qevo::QE_OK);
        }
        if (c.gate) {
            ASSERT_EQ(track.volumes[0].raceItems[kRaceItemPointsGate].pushBack(static_cast<TrackPointsGate*>(&gate)), qevo::QE_OK);
        }
        if (c.trophy) {
            ASSERT_EQ(track.volumes[0].raceItems[kRaceItemTrophy].pushBack(static_cast<TrackTrophy*>(&trophy)), qevo::QE_OK);
        }
        ASSERT_EQ(track.volumes[0].raceItems[kRaceItemPickup].pushBack(static_cast<TrackPickup*>(&pickup)), qevo::QE_OK);
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 10.0f, 20.0f);
        follower.view.volume = &track.volumes[0];
        follower.kart = &kart;
        follower.space = &space;
        follower.refreshTargets();
        for (uint32_t slot = AIPathFollower::kPickupSlot; slot < AIPathFollower::kTargetSlots; ++slot)
            EXPECT_EQ(follower.targets[slot].z != 0.0f, slot == c.slot) << "slot " << slot << " with " << c.slot << " expected";
        if (c.hat)
            space.unregisterHat(&hat);
    }
}

// Fuel a Refuel driver does not need and other teams' pickups repel; its own team's do not
// (the search goes for them).
TEST(AIAvoidance, UnwantedPickupsRepelOnlyTheDriverMustNotTake)
{
    AvoidanceValues values;
    const AIAvoidanceValues& v = values.avoidance;
    const float radius = v.get(AIAvoidanceValues::kUnwantedPickups, AIAvoidanceValues::kFirstOwnField);
    const float reach = std::sqrt(v.get(AIAvoidanceValues::kUnwantedPickups, AIAvoidanceValues::kRangeSqr));
    typedef TrackPickup P;
    // 1 m ahead and 1 m right, where the solver keeps a repel; one beyond the range.
    struct Case {
        const char* what;
        ListedPickup pickup;
        int32_t raceMode;
        bool needsFuel, teamRace;
        int32_t repels;
    };
    const Case cases[] = {
        {"fuel in Refuel, not needed", {1, 1, P::kFuel}, 2, false, false, 1},
        {"fuel in Refuel, needed", {1, 1, P::kFuel}, 2, true, false, 0},
        {"fuel outside Refuel", {1, 1, P::kFuel}, 0, false, false, 0},
        {"fuel beyond the range", {1, reach + 1.0f, P::kFuel}, 2, false, false, 0},
        {"another team's", {1, 1, P::kTeam, 3}, 0, false, true, 1},
        {"its own team's", {1, 1, P::kTeam, -1}, 0, false, true, 0},
        {"a power-up pickup", {1, 1, P::kPowerup}, 2, false, true, 0},
    };
    for (const Case& c : cases) {
        StraightVolume track(50.0f);
        ASSERT_EQ(track.volume.raceItems[0].pushBack(static_cast<TrackPickup*>(const_cast<ListedPickup*>(&c.pickup))), qevo::QE_OK);
        AISteeringSolver solver;
        AIPathFollower follower;
        placeFollower(&follower, 0.0f, 0.0f, 20.0f);
        follower.view.volume = &track.volume;
        follower.solver = &solver;
        follower.avoidance = &v;
        follower.raceMode = c.raceMode;
        follower.needsFuel = c.needsFuel;
        follower.teamRace = c.teamRace;
        SteeringFrame frame;
        frame.position = follower.view.position;
        frame.ahead = QeVector4{0.0f, 0.0f, 1.0f, 0.0f};
        frame.up = follower.view.up;
        frame.selfRadius = 1.2f;
        frame.repelAngleDegrees = frame.attractAngleDegrees = 45.0f;
        solver.beginFrame(frame);
        EXPECT_EQ(follower.avoidUnwantedPickups(), c.repels > 0) << c.what;
        EXPECT_EQ(solver.repelRequests, c.repels) << c.what;
        if (c.repels > 0) {
            EXPECT_FLOAT_EQ(solver.repel[0].radius, radius) << c.what;
        }
    }
}
