// The driving controller and the path follower's kart reading: the speed controller's cases,
// steering straight ahead and toward a side, the PID, an empty line, a kart brought back to its
// line, and the landing pulse.
#include "ai/AIController.h"
#include "ai/AIDriver.h"
#include "ai/AIHints.h"
#include "ai/AISystems.h"
#include "ai/AISteeringSolver.h"
#include "ai/AIValues.h"
#include "ai/splines/AISpline.h"

#include "game_values/GameValueDatabase.h"
#include "kart/component/Kart.h"
#include "kart/driving/KartInput.h"
#include "track_data/TrackVolume.h"
#include "runtime/source/gameplay/AIProjectTuning.h"
#include "runtime/source/gameplay/GameSystemTestHeaps.h"
#include "support/QeTestPool.h"
#include "support/QeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

using namespace game;
using qevo::QeVector4;

namespace {

// The project's tuning (data/tuning/ai.tun), 50cc: race speed target 32, throttle gain 1.5,
// braking thresholds -1 and -4, steering scale 1.6.
struct ControllerValues : aitest::ProjectAITuning {
    ControllerValues()
    {
        tuning.load();
        abilities.load();
    }
    AISteeringTuning tuning;
    AIWorldAbilities abilities;
};

// A kart at (x, 0, z) facing +z at `speed`.
AIKartView kartAt(float x, float z, float speed)
{
    AIKartView view = {};
    view.position = {x, 0.0f, z, 0.0f};
    view.right = {1, 0, 0, 0};
    view.up = {0, 1, 0, 0};
    view.forward = {0, 0, 1, 0};
    for (int r = 0; r < 4; ++r)
        view.worldToKart.row[r] = QeVector4{r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f, r == 3 ? 1.0f : 0.0f};
    view.worldToKart.row[3] = {-x, 0.0f, -z, 1.0f};
    view.speed = speed;
    return view;
}

} // namespace

TEST(AIController, SpeedControllerThrottlesAndBrakesTowardTheTarget)
{
    ControllerValues values;
    const AISteeringTuningRecord& tuning = values.tuning.forClass(0);
    struct Case {
        const char* what;
        float target, speed, throttleBefore, brakeBefore;
        float throttle, brake;
    };
    static const Case cases[] = {
        {"the race speed target: full throttle", 32.0f, 31.9f, 0.0f, 1.0f, 1.0f, 0.0f},
        {"a negative target: half brake", -1.0f, 5.0f, 1.0f, 0.0f, 0.0f, 0.5f},
        {"target 0: full brakes", 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"far below the target: throttle up by K e dt", 20.0f, 18.0f, 0.1f, 0.0f, 0.4f, 0.0f},
        {"slow target: a fifth of the gain", 3.0f, 2.0f, 0.0f, 0.0f, 0.03f, 0.0f},
        {"well over: full brakes", 20.0f, 25.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"over: braking grows", 20.0f, 22.0f, 1.0f, 0.1f, 0.0f, 0.4f},
        {"just over: throttle eased", 20.0f, 20.5f, 1.0f, 0.0f, 0.725f, 0.0f},
    };
    for (const Case& c : cases) {
        AIController controller;
        controller.throttle = c.throttleBefore;
        controller.brake = c.brakeBefore;
        AIKartControls controls;
        controls.clear();
        controller.controlSpeed(tuning, c.target, c.speed, 0.1f, &controls);
        EXPECT_NEAR(controls.throttle, c.throttle, 1e-5f) << c.what;
        EXPECT_NEAR(controls.brake, c.brake, 1e-5f) << c.what;
    }
}

TEST(AIController, SteersAtItsTargetAndNotAtAll)
{
    ControllerValues values;
    AIKartView kart = kartAt(0, 0, 10);
    AIController::Inputs in = {&kart, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f, kRouteRacingLine,
                               nullptr, 30.0f, nullptr, false, nullptr};
    struct Case {
        float targetX, targetZ;
        float steer;
    };
    // Steer = -clamp(1.6 × signed angle); a target to the right (+x) steers right (+).
    static const Case cases[] = {{0.0f, 10.0f, 0.0f}, {0.005f, 10.0f, 0.0f}, {1.0f, 10.0f, 1.6f * 0.0996687f},
                                 {-10.0f, 10.0f, -1.0f}, {10.0f, -1.0f, 1.0f}};
    for (const Case& c : cases) {
        AIController controller;
        AIKartControls controls;
        controls.clear();
        controller.steerToTarget(in, QeVector4{c.targetX, 0.0f, c.targetZ, 0.0f}, &controls);
        EXPECT_NEAR(controls.steer, c.steer, 1e-4f) << c.targetX << ", " << c.targetZ;
        if (c.steer == 0.0f) {
            EXPECT_EQ(controls.steer, 0.0f) << "straight ahead steers exactly 0";
        }
    }

    AIPid pid;
    pid.gainP = pid.gainD = 1.0f;
    pid.limitP = pid.limitI = pid.limitD = pid.limitOutput = 10.0f;
    pid.update(0.0f, 2.0f);
    EXPECT_EQ(pid.derivative, 0.0f) << "no time, no derivative";
    EXPECT_EQ(pid.output, 2.0f);
    pid.update(0.5f, 3.0f);
    EXPECT_EQ(pid.derivative, 2.0f);
    EXPECT_EQ(pid.integral, 1.5f);
}

TEST(AIController, FollowsItsLineAndLeavesAnEmptyOneAlone)
{
    ControllerValues values;
    qetest::QeTestPool pool;
    AISpline empty(pool);
    AISpline line(pool);
    std::vector<QeVector4> knots;
    for (int i = 0; i <= 20; ++i)
        knots.push_back({0.0f, 0.0f, float(i) * 10.0f, 0.0f});
    ASSERT_EQ(line.build(knots.data(), uint32_t(knots.size())), qevo::QE_OK);
    line.computeDistances();
    line.computeTurns(0, line.getSegmentCount());

    AIKartView kart = kartAt(-5.0f, 20.0f, 15.0f); // 5 m left of the line
    AIController::Inputs in = {&kart, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f, kRouteRacingLine,
                               &empty, 30.0f, nullptr, false, nullptr};
    AIController controller;
    AIKartControls controls;
    controls.clear();
    controls.throttle = 0.25f;
    controller.update(in, 1.0f / 60.0f, &controls);
    EXPECT_EQ(controls.throttle, 0.25f) << "a line of length 0 writes nothing";
    EXPECT_EQ(controls.steer, 0.0f);

    in.routeSpline = &line;
    controller.update(in, 1.0f / 60.0f, &controls);
    EXPECT_GT(controls.steer, 0.0f) << "back right toward the line";
    EXPECT_NEAR(controller.kartSample.distance, 20.0f, 0.05f);
    EXPECT_EQ(controller.turnAhead, 0.0f) << "a straight line turns nowhere";
    EXPECT_FLOAT_EQ(controller.offPath, -5.0f) << "left of the line, at full handling";
    // 5 m off the line, past offpath_distance 3.2 of offpath_distance_max 8: the cap of 30 eased
    // to 15 + (1 - 1.8/4.8) × 15.
    EXPECT_FLOAT_EQ(controller.targetSpeed, 24.375f);
    EXPECT_NEAR(controls.throttle, 1.5f * 9.375f / 60.0f, 1e-5f) << "the throttle rises by K e dt";
}

// Driving its line the controller asks for its class's handling scales (50cc: top speed × 1.5,
// so the ability's speed cap from 25 to 32 m/s binds on the "AI" record's 21.12); a frame that
// drives nothing asks for none.
TEST(AIController, DrivingItsLineAsksForItsClassesHandlingScales)
{
    ControllerValues values;
    qetest::QeTestPool pool;
    AISpline empty(pool);
    AISpline line(pool);
    std::vector<QeVector4> knots;
    for (int i = 0; i <= 20; ++i)
        knots.push_back({0.0f, 0.0f, float(i) * 10.0f, 0.0f});
    ASSERT_EQ(line.build(knots.data(), uint32_t(knots.size())), qevo::QE_OK);
    line.computeDistances();
    line.computeTurns(0, line.getSegmentCount());
    AIKartView kart = kartAt(0.0f, 20.0f, 15.0f);
    AIController::Inputs in = {&kart, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f, kRouteRacingLine,
                               &line, 30.0f, nullptr, false, nullptr};
    AIController controller;
    AIKartControls controls;
    controls.clear();
    controller.update(in, 1.0f / 60.0f, &controls);
    ASSERT_TRUE(controller.handlingScale.set);
    EXPECT_FLOAT_EQ(controller.handlingScale.maxSpeed, 1.5f);
    EXPECT_FLOAT_EQ(controller.handlingScale.turn, 1.0f);
    EXPECT_FLOAT_EQ(controller.handlingScale.acceleration, 1.0f);

    in.routeSpline = &empty;
    controller.update(in, 1.0f / 60.0f, &controls);
    EXPECT_FALSE(controller.handlingScale.set) << "a line of length 0 drives nothing";
    in.routeSpline = &line;
    in.routeMode = kRouteIdle;
    controller.update(in, 1.0f / 60.0f, &controls);
    EXPECT_FALSE(controller.handlingScale.set) << "an idle driver scales nothing";
}

// A driver the pack manager holds in a band asks its kart to catch up, but only with its wheel
// near the centre on a straight; the kart keeps the largest value asked for that frame.
TEST(AIController, ABandedDriverOnAStraightAsksItsKartToCatchUp)
{
    ControllerValues values;
    qetest::QeTestPool pool;
    AISpline line(pool);
    std::vector<QeVector4> knots;
    for (int i = 0; i <= 20; ++i)
        knots.push_back({0.0f, 0.0f, float(i) * 10.0f, 0.0f});
    ASSERT_EQ(line.build(knots.data(), uint32_t(knots.size())), qevo::QE_OK);
    line.computeDistances();
    line.computeTurns(0, line.getSegmentCount());
    struct Case {
        float band;
        float x;       // m off the line: far enough off, the wheel turns
        bool request;
    };
    const Case cases[] = {{0.5f, 0.0f, true}, {0.0f, 0.0f, false}, {-1.0f, 0.0f, false}, {0.5f, 6.0f, false}};
    for (const Case& c : cases) {
        AIKartView kart = kartAt(c.x, 20.0f, 15.0f);
        AIController::Inputs in = {&kart, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f, kRouteRacingLine,
                                   &line, 30.0f, nullptr, false, nullptr};
        in.bandFactor = c.band;
        AIController controller;
        AIKartControls controls;
        controls.clear();
        controller.update(in, 1.0f / 60.0f, &controls);
        ASSERT_TRUE(controller.handlingScale.set);
        EXPECT_EQ(std::fabs(controls.steer) < AIController::kCatchUpSteer, c.x == 0.0f) << c.x;
        EXPECT_EQ(controller.handlingScale.catchUp, c.request ? AIController::kCatchUpValue : 0.0f)
            << "band " << c.band << " at x " << c.x;
    }
    Kart kart;
    kart.requestCatchUp(0.5f);
    kart.requestCatchUp(0.25f);
    EXPECT_EQ(kart.catchUpRequest, Kart::kCatchUpRequestWord);
    EXPECT_EQ(kart.catchUpValue, 0.5f) << "raised to at least each value, never lowered";
}

// "AI.testWet" wets the driver's own kart by the wet weather's rule: a kart on a team sheltered
// from a wet weather stays as it was.
TEST(AIDriver, TheWetTestWetsItsKartUnlessSheltered)
{
    struct Case {
        uint8_t sheltered, before, after;
    };
    const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}, {1, 1, 1}};
    for (const Case& c : cases) {
        Kart kart;
        kart.wetWeatherSheltered = c.sheltered;
        kart.wetWeatherAffected = c.before;
        AIDriver::refreshWetFlag(kart);
        EXPECT_EQ(kart.wetWeatherAffected, c.after) << int(c.sheltered) << " " << int(c.before);
    }
}

TEST(AIController, LandingPulsesAfterLongEnoughInTheAir)
{
    struct Case {
        float airborne;
        bool landed;
    };
    static const Case cases[] = {{0.34f, false}, {0.35f, true}, {1.0f, true}};
    for (const Case& c : cases) {
        AIPathFollower follower;
        follower.detectLanding(c.airborne, 1.0f / 60.0f);
        follower.detectLanding(0.0f, 1.0f / 60.0f);
        EXPECT_EQ(follower.landed, c.landed) << c.airborne;
        EXPECT_EQ(follower.landingTimer, c.landed ? AIPathFollower::kLandingWindow : 0.0f) << c.airborne;
    }
}

TEST(AIController, ComputerDrivingHandsEachKartItsDriversRecord)
{
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"AI_SYSTEM"});
    AIManagerSystem manager;
    manager.setMemoryContexts(&heaps.table);
    ASSERT_EQ(manager.initialise(), qevo::QE_OK);
    alignas(16) static char karts[2][16];
    manager.setSlotLookup(
        [](void*, uint32_t i) {
            return AIKartSlot{i < 2 ? reinterpret_cast<Kart*>(karts[i]) : nullptr, i < 2 ? 1 : -1};
        },
        nullptr);
    manager.computerDriving = true;
    manager.getDriver(1)->controls.steer = -0.5f;
    manager.getDriver(1)->controls.throttle = 0.75f;
    KartControls out;
    manager.getKartControls(*reinterpret_cast<Kart*>(karts[1]), &out);
    EXPECT_EQ(out.steer, -0.5f);
    EXPECT_EQ(out.throttle, 0.75f);
    EXPECT_EQ(out.fireForwards, 1) << "the driver's cleared record holds forward fire";
    manager.shutdown();
}

// The avoidance target keeps the kart's lane (its offset from its line point) only while the kart
// is inside its volume's side planes or within a self radius (1.2) past one: farther off the road
// the track progress holds the last volume and the line point stays behind, so the lane would
// carry the target away with the kart.
TEST(AIController, AKartOffTheRoadKeepsNoLaneInItsAvoidanceTarget)
{
    ControllerValues values;
    qetest::QeTestPool pool;
    TrackVolume volume(pool, nullptr); // along +z, 9 m either side of x = 0
    volume.planes[kPlaneStart] = {0.0f, 0.0f, -1.0f, 1000.0f};
    volume.planes[kPlaneEnd] = {0.0f, 0.0f, 1.0f, 1000.0f};
    volume.planes[kPlaneTop] = {0.0f, 1.0f, 0.0f, 100.0f};
    volume.planes[kPlaneBottom] = {0.0f, -1.0f, 0.0f, 100.0f};
    volume.planes[kPlanePositiveSide] = {1.0f, 0.0f, 0.0f, 9.0f};
    volume.planes[kPlaneNegativeSide] = {-1.0f, 0.0f, 0.0f, 9.0f};
    volume.next = nullptr;
    struct Case {
        float x;
        float lane; // of the offset beside the attraction
    };
    const Case cases[] = {{8.5f, 8.5f}, {-8.5f, -8.5f}, {10.0f, 10.0f}, {10.5f, 0.0f}, {-12.0f, 0.0f}};
    for (const Case& c : cases) {
        AIKartView kart = kartAt(c.x, 0.0f, 10.0f);
        kart.volume = &volume;
        AISteeringSolver solver;
        solver.beginFrame(SteeringFrame{kart.position, {c.x, 0.0f, 1.0f, 0.0f}, kart.up, 1.0f, 45.0f, 45.0f});
        solver.attract[0].clear();
        solver.attract[0].local = {2.0f, 0.0f, 10.0f, 0.0f};
        solver.attract[0].weight = 0.5f;
        solver.attract[0].side = 1.0f;
        solver.attractCount = 1;
        solver.attractSide = {1.0f, 0.0f, 0.0f, 0.0f};
        const QeVector4 attract = solver.readOffset(AISteeringSolver::kSelectAttract, AISteeringSolver::kCombineSum);
        ASSERT_NE(attract.x, 0.0f);
        AIController::Inputs in = {&kart, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f,
                                   kRouteRacingLine, nullptr, 30.0f, &solver, false, nullptr};
        AIController controller;
        controller.mode = kRouteRacingLine;
        controller.kartSample.reset();
        controller.kartSample.point = {0.0f, 0.0f, 0.0f, 0.0f};
        controller.lineTarget = {0.0f, 0.0f, 10.0f, 0.0f};
        controller.applyAvoidance(in);
        EXPECT_NEAR(controller.avoidanceOffset.x, attract.x + c.lane, 1e-4f) << c.x;
        EXPECT_NEAR(controller.avoidanceOffset.z, attract.z, 1e-4f) << c.x;
    }
}

// The start's outcome: start choice A 0 spins the wheels, 1 starts normally, 2 takes the start
// boost unless the volume's "startLightBoost" hint is on; the throttle stays open only for the
// boost, and nothing is asked before the kart waits for its outcome.
TEST(AIController, StartChoiceADecidesTheStartOutcome)
{
    ControllerValues values;
    AIHintSet lightBoost;
    lightBoost.clear();
    lightBoost.set[AIHintSet::kStartLightBoost] = true;
    lightBoost.value[AIHintSet::kStartLightBoost] = 1.0f;
    AIHintSet lightBoostOff = lightBoost;
    lightBoostOff.value[AIHintSet::kStartLightBoost] = 0.0f;
    struct Case {
        bool ready;
        int32_t choiceA;
        const AIHintSet* hints;
        int32_t action;
        float throttle;
    };
    const Case cases[] = {
        {true, 0, nullptr, AIController::kStartActionWheelSpin, 0.0f},
        {true, 1, nullptr, AIController::kStartActionNormal, 0.0f},
        {true, 2, nullptr, AIController::kStartActionBoost, 1.0f},
        {true, 2, &lightBoostOff, AIController::kStartActionBoost, 1.0f},
        {true, 2, &lightBoost, AIController::kStartActionNormal, 0.0f},
        {false, 0, nullptr, AIController::kNoStartAction, 1.0f},
    };
    for (const Case& c : cases) {
        AIKartView kart = kartAt(0.0f, 0.0f, 0.0f);
        AIController::Inputs in = {&kart, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f,
                                   kRouteStart, nullptr, 30.0f, nullptr, false, nullptr};
        in.startReady = c.ready;
        in.startChoiceA = c.choiceA;
        in.hints = c.hints;
        AIController controller;
        AIKartControls controls;
        controls.clear();
        controller.start(in, 1.0f / 60.0f, &controls);
        EXPECT_EQ(controller.startAction, c.action) << c.choiceA << " ready " << c.ready;
        EXPECT_EQ(controls.throttle, c.throttle) << c.choiceA << " ready " << c.ready;
        EXPECT_EQ(controls.brake, 0.0f);
    }
}

// A start that must keep clear of a kart: with start choice B the repel offset turns the kart off
// its way to the direct target 100 m ahead as it would off its line (at the 12 m avoidance
// distance), away from the side that repels; without choice B, or with nothing repelling, the
// kart starts straight.
TEST(AIController, AStartKeepsClearOfAKartThatRepelsIt)
{
    ControllerValues values;
    struct Case {
        const char* what;
        bool choiceB;
        float repelSide; // +1 repels from the right, -1 from the left, 0 nothing
        int32_t steerSign;
    };
    const Case cases[] = {
        {"repelled from the right", true, 1.0f, -1},
        {"repelled from the left", true, -1.0f, 1},
        {"choice B 0 starts straight", false, 1.0f, 0},
        {"nothing repels", true, 0.0f, 0},
    };
    for (const Case& c : cases) {
        AIKartView kart = kartAt(0.0f, 0.0f, 8.0f);
        AISteeringSolver solver;
        solver.beginFrame(SteeringFrame{kart.position, {0.0f, 0.0f, 1.0f, 0.0f}, kart.up, 1.2f, 45.0f, 45.0f});
        if (c.repelSide != 0.0f) {
            solver.repel[0].clear();
            solver.repel[0].local = {c.repelSide, 0.0f, 3.0f, 0.0f};
            solver.repel[0].weight = 1.0f;
            solver.repel[0].side = c.repelSide;
            solver.repelCount = 1;
            solver.repelSide = {1.0f, 0.0f, 0.0f, 0.0f};
        }
        AIController::Inputs in = {&kart, &values.tuning.forClass(0), &values.abilities, 100.0f, 12.0f, 1.2f,
                                   kRouteStart, nullptr, 30.0f, &solver, false, nullptr};
        in.startChoiceB = c.choiceB;
        in.directTarget = {0.0f, 0.0f, 100.0f, 0.0f};
        AIController controller;
        AIKartControls controls;
        controls.clear();
        controller.start(in, 1.0f / 60.0f, &controls);
        if (c.steerSign == 0) {
            EXPECT_EQ(controls.steer, 0.0f) << c.what;
            EXPECT_EQ(controls.throttle, 1.0f) << c.what;
            continue;
        }
        // A metre aside at 12 m is about 0.08 rad: a steer well above what the far target gives.
        EXPECT_GT(controls.steer * float(c.steerSign), 0.1f) << c.what;
        EXPECT_NEAR(controller.steeringTarget.z, 12.0f, 1e-3f) << c.what;
        EXPECT_NEAR(controller.steeringTarget.x, -c.repelSide, 1e-3f) << c.what;
    }
}

// In a slipstream the off-path slack of a driver's handling
// ability (3 × (1 - handling), 1.2 m at skill 50) is gone, so a kart 1 m off its line reads 1 m.
TEST(AIController, AKartInASlipstreamReadsItsWholeOffsetFromTheLine)
{
    ControllerValues values;
    for (const bool slipstream : {false, true}) {
        AIKartView view = kartAt(0.0f, 0.0f, 20.0f);
        view.slipstream = slipstream;
        AIController::Inputs in = {&view, &values.tuning.forClass(0), &values.abilities, 50.0f, 12.0f, 1.2f,
                                   kRouteRacingLine, nullptr, 30.0f, nullptr, false, nullptr};
        AIController controller;
        controller.kartSample.reset();
        controller.kartSample.point = {-1.0f, 0.0f, 5.0f, 0.0f};
        controller.updateOffPath(in);
        EXPECT_NEAR(controller.offPath, slipstream ? 1.0f : 0.0f, 1e-4f) << slipstream;
    }
}
