// The kart's motion block on flat test ground with the project's tuning: driving up to the top
// speed through the gears, braking into reverse, the motion step's cases, gear edges, revving on
// the grid and the start-light delay, the over-rev timer, impact reactions and the hand-over of
// velocities to the kart body.
#include "kart/driving/KartLocomotion.h"

#include "base/core/QeTime.h"
#include "engine/source/physics/world/collision/QePhysicsBodyWorld.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "kart/component/Kart.h"
#include "kart/values/KartGlobalValues.h"
#include "kart/values/KartValueBinding.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTrackGroundScene.h"
#include "runtime/source/kart/driving/KartTuningSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace game;
using karttest::KartRace;
using qevo::QeVector4;

namespace {

// Sixty steps make one second, which is how the loop counts in this file turn into times.
constexpr float kFrame = 1.0f / 60.0f;
// One index for both the player and the drivenHere entry, which have to describe the same slot.
constexpr uint32_t kSlot = 1;

// Drives the motion block directly: the tests write the controls and call update, with no input
// block and no ground pass. The ground state set by flat therefore stays as it is from step to
// step, however far the kart would have moved.
class KartMotion : public karttest::KartTuningSet {
public: // the case table's lambdas drive the fixture

    // A kart of the 150cc "Standard" record, driven here by a local person, on flat ground.
    void make(const std::map<std::string, std::string>& replace = {}, qevo::QePhysicsWorld* world = nullptr)
    {
        // The tuning is loaded once per fixture, although a test may call make many times. A
        // replace map passed to a later call has no effect.
        if (!loaded)
            load({}, replace);
        loaded = true;
        race = std::make_unique<KartRace>(world);
        player.assignedKartIndex = 0;
        race->services.players[kSlot] = &player;
        race->services.drivenHere[kSlot] = true;
        kart = race->join();
        kart->setPlayer(&player);
        // The kart's own bind found no kart-info record; the shared values follow "Standard".
        kartGlobalValues().unbind();
        kart->handling.bind(nullptr, 2, "Standard");
        kart->locallyDriven = true;
        flat();
    }
    void TearDown() override
    {
        // A test that has already taken its kart down leaves the pointer null.
        if (kart != nullptr)
            kart->setPlayer(nullptr);
        race.reset();
        KartTuningSet::TearDown();
    }
    // On the ground at the minimum surface height, level, as the ground pass leaves it.
    void flat()
    {
        KartPhysics& p = kart->physics;
        p.groundState = 0;
        p.wasInAir = 0;
        // At exactly this height the vertical part of the step has nothing to correct; the case
        // with the kart 0.1 too low starts from here.
        p.heightAboveGround = value(KG_PHYSICS_MINIMUM_SURFACE_HEIGHT);
        p.groundNormal = QeVector4{0.0f, 1.0f, 0.0f, 0.0f};
    }
    // The three controls are overwritten on every call, so a test cannot hold the throttle by
    // setting it once and stepping with zero.
    void step(float throttle, float brake, float steer = 0.0f, float dt = kFrame)
    {
        KartLocomotion& m = kart->locomotion;
        m.throttle = throttle;
        m.brake = brake;
        m.steer = steer;
        m.update(dt);
    }
    // Sets the kart moving forward at v in drive `direction`.
    void moving(float v, uint32_t direction)
    {
        KartLocomotion& m = kart->locomotion;
        m.worldVelocity = QeVector4{0.0f, 0.0f, v, 0.0f};
        // World and local velocity are the same for a kart facing +z, which is how these tests use
        // it.
        m.localVelocity = m.worldVelocity;
        m.driveDirection = direction;
        m.yawRate = 0.0f;
        m.directionTimer = kart->handling.getGearShiftDelay(); // as the throttle left it
        // First gear is just a starting point. Tests that need another gear set it after this
        // call.
        m.gear = direction == KartLocomotion::DIRECTION_NEUTRAL ? 0 : 1;
        // Lets the kart leave neutral. The neutral coasting case clears it again to stay there.
        m.startRevFlag = 1;
    }
    float speed() const { return kart->locomotion.localVelocity.z; }
    static float value(KartGlobalKey key) { return kartGlobalValues().get(key); }
    float top() const { return kart->handling.getTopSpeed(); }
    float idle() const { return kartGlobalValues().getClassValue(KART_150_KART_IDLE_RPMS); }
    float maxRevs() const { return kartValueFloat(kart->handling.kartMaxRPMs); }
    uint32_t gearChanges() const { return kartValueListSize(kartGlobalValues().getClassHandle(KART_150_GEAR_CHANGE_UP_SPEED)); }
    // Works out the expected engine braking independently of the motion block. The graph is read
    // at the speed's share of KG_MAX_SPEED_FOR_GRAPHS, limited to 1: half that speed reads it at
    // 0.5, twice that speed at 1. The sign of v does not matter.
    float engineBraking(float v) const
    {
        const float s = std::fmin(std::fabs(v) / value(KG_MAX_SPEED_FOR_GRAPHS), 1.0f);
        return kart->handling.getDecelerationEngine() * kartValueGraph(kart->handling.decelerationEngineGraph, s);
    }

    Player player{Player::eTypeProfile};
    bool loaded = false;
    std::unique_ptr<KartRace> race;
    Kart* kart = nullptr;
};

// Held at file level because the counter source is a plain function without a data pointer. Tests
// set the value before each draw.
uint64_t g_counter = 0;
uint64_t fixedCounter()
{
    return g_counter;
}

} // namespace

TEST_F(KartMotion, WithoutTheStartRevFlagTheKartStaysInNeutral)
{
    make();
    // Two seconds of full throttle, long enough for the revs to reach their maximum while gear and
    // speed stay at zero.
    for (int frame = 0; frame < 120; ++frame)
        step(1.0f, 0.0f);
    EXPECT_EQ(kart->locomotion.driveDirection, KartLocomotion::DIRECTION_NEUTRAL);
    EXPECT_EQ(speed(), 0.0f);
    EXPECT_EQ(kart->locomotion.gear, 0u);
    EXPECT_EQ(kart->locomotion.revs, maxRevs()) << "revving in neutral, held at the top";
}

TEST_F(KartMotion, BrakingStopsThenFallsToNeutralThenReverses)
{
    make();
    KartLocomotion& m = kart->locomotion;
    m.startRevFlag = 1;
    for (int frame = 0; frame < 60; ++frame)
        step(1.0f, 0.0f);
    ASSERT_GT(speed(), 10.0f);
    const float delay = kart->handling.getGearShiftDelay();
    // Frame numbers of the three events, with -1 for not seen yet. Each is written once, so it
    // keeps the first occurrence.
    int belowTwo = -1, neutral = -1, reverse = -1;
    // Ends as soon as reverse engages; four seconds is the limit for a kart that fails to get
    // there.
    for (int frame = 0; frame < 240 && reverse < 0; ++frame) {
        step(0.0f, 1.0f);
        if (m.driveDirection == KartLocomotion::DIRECTION_FORWARD) {
            ASSERT_GE(speed(), 0.0f) << "braking never crosses zero";
        }
        // The gear shift delay is measured from here, the first frame below a speed of 2.
        if (belowTwo < 0 && speed() < 2.0f)
            belowTwo = frame;
        if (neutral < 0 && m.driveDirection != KartLocomotion::DIRECTION_FORWARD)
            neutral = frame;
        if (m.driveDirection == KartLocomotion::DIRECTION_REVERSE)
            reverse = frame;
    }
    ASSERT_GE(belowTwo, 0);
    ASSERT_GE(reverse, 0);
    // The direction step reads the speed the previous frame left.
    EXPECT_NEAR(float(neutral - belowTwo) * kFrame, delay, kFrame * 1.01f);
    // The frame that leaves forward drive already ends in reverse, so neutral is passed within a
    // single update and is not seen between frames while the brake is held.
    EXPECT_EQ(reverse, neutral) << "reverse engages as soon as it is neutral with the brake down";
    for (int frame = 0; frame < 30; ++frame)
        step(0.0f, 1.0f);
    EXPECT_LT(speed(), 0.0f);
    // The maximum backward speed is negative, so staying within it means being greater or equal.
    EXPECT_GE(speed(), kart->handling.getMaximumSpeedBackwards());
}

TEST_F(KartMotion, MotionStepCases)
{
    // A case gets the fixture itself, since its lambda has to set up the kart and step it. The
    // name goes into the failure trace.
    struct Case {
        const char* name;
        std::function<void(KartMotion&)> run;
    };
    const Case cases[] = {
        {"neutral coasting slows at the engine-braking rate and stops at zero",
         [](KartMotion& t) {
             t.moving(5.0f, KartLocomotion::DIRECTION_NEUTRAL);
             t.kart->locomotion.startRevFlag = 0;
             // Ten seconds is the limit, so a kart that does not stop fails the check after the
             // loop instead of hanging the test.
             for (int frame = 0; frame < 600 && t.speed() > 0.0f; ++frame) {
                 const float before = t.speed();
                 t.step(0.0f, 0.0f);
                 // The last step is left out of the rate check because it is cut short at zero and
                 // takes off less than a full frame's braking.
                 if (t.speed() > 0.0f) {
                     ASSERT_NEAR(before - t.speed(), t.engineBraking(before) * kFrame, 1e-5f) << frame;
                 }
             }
             EXPECT_EQ(t.speed(), 0.0f);
             t.step(0.0f, 0.0f);
             EXPECT_EQ(t.speed(), 0.0f) << "never reverses";
         }},
        {"braking ends at exactly zero",
         [](KartMotion& t) {
             // Slow enough for one braking frame to pass zero: a frame that takes off 0.3
             // corresponds to a deceleration of 18 per second. The step has to stop at zero and
             // not turn the rest into backward speed.
             t.moving(0.3f, KartLocomotion::DIRECTION_FORWARD);
             t.step(0.0f, 1.0f);
             EXPECT_EQ(t.speed(), 0.0f);
         }},
        {"a maximum-speed factor of 1.5 raises the limit and the target",
         [](KartMotion& t) {
             KartLocomotion& m = t.kart->locomotion;
             const float limit = 1.5f * t.top();
             t.moving(limit - 0.01f, KartLocomotion::DIRECTION_FORWARD);
             m.frameFactors[KartLocomotion::FACTOR_MAX_SPEED] = 1.5f;
             t.step(0.5f, 0.0f);
             // The factor counts twice in the target, 1.5 * 1.5 = 2.25, and the throttle then
             // scales it: half throttle aims at 1.125 times the top speed.
             EXPECT_FLOAT_EQ(m.targetSpeed, 2.25f * t.top() * 0.5f);
             // Set again so that the second step does not depend on a frame factor outliving the
             // update it was set for.
             m.frameFactors[KartLocomotion::FACTOR_MAX_SPEED] = 1.5f;
             // Tripled acceleration carries the kart past the remaining gap, so it is the limit of
             // 1.5 times the top speed that stops it and not a lack of drive.
             m.frameFactors[KartLocomotion::FACTOR_ACCELERATION] = 3.0f;
             t.step(1.0f, 0.0f);
             EXPECT_FLOAT_EQ(m.targetSpeed, 2.25f * t.top());
             EXPECT_EQ(t.speed(), limit) << "capped at the raised limit";
         }},
        {"grip 0 while rained on uses the rain values",
         [](KartMotion& t) {
             KartLocomotion& m = t.kart->locomotion;
             t.moving(5.0f, KartLocomotion::DIRECTION_FORWARD);
             t.step(1.0f, 0.0f, 1.0f);
             const float dry = t.speed() - 5.0f;
             // Same starting speed as the dry step, so the two gains differ by the rain alone and
             // their ratio is the rain multiplier.
             t.moving(5.0f, KartLocomotion::DIRECTION_FORWARD);
             m.rainedOn = 1;
             t.step(1.0f, 0.0f, 1.0f);
             EXPECT_EQ(m.grip, 0.0f);
             EXPECT_NEAR((t.speed() - 5.0f) / dry, KartMotion::value(KG_RAIN_ACCEL_MULT), 1e-4f);
             // With no turn both sides of the next check would be zero and it would prove nothing.
             ASSERT_NE(m.appliedYawRate, 0.0f);
             EXPECT_FLOAT_EQ(m.slideTurn, KartMotion::value(KG_RAIN_VELOCITY_SLIDE_AMOUNT) * m.appliedYawRate * kFrame);
         }},
        {"a kart 0.1 below the minimum surface height is lifted in one frame",
         [](KartMotion& t) {
             t.kart->physics.heightAboveGround = KartMotion::value(KG_PHYSICS_MINIMUM_SURFACE_HEIGHT) - 0.1f;
             t.step(0.0f, 0.0f);
             EXPECT_NEAR(t.kart->locomotion.displacement.y, 0.1f, 1e-6f);
         }},
        {"instantFlag stands the kart still",
         [](KartMotion& t) {
             t.moving(20.0f, KartLocomotion::DIRECTION_FORWARD);
             t.kart->instantFlag = 1;
             t.step(0.0f, 0.0f);
             EXPECT_EQ(t.speed(), 0.0f);
             EXPECT_EQ(t.kart->locomotion.displacement.z, 0.0f);
         }},
        {"lateral speed decays by the grip-blended rate and never changes sign",
         [](KartMotion& t) {
             KartLocomotion& m = t.kart->locomotion;
             // Only the world velocity is set; the update derives the local one from it. A lateral
             // speed of 0.2 is less than one frame's decay and must end at zero, while 3.0 loses
             // exactly one frame's worth.
             m.worldVelocity = QeVector4{0.2f, 0.0f, 0.0f, 0.0f};
             t.step(0.0f, 0.0f);
             EXPECT_EQ(m.localVelocity.x, 0.0f);
             m.worldVelocity = QeVector4{3.0f, 0.0f, 0.0f, 0.0f};
             t.step(0.0f, 0.0f);
             EXPECT_NEAR(m.localVelocity.x, 3.0f - kartValueFloat(t.kart->handling.lateralDeceleration) * kFrame, 1e-5f);
         }},
        {"no steering turn while in neutral",
         [](KartMotion& t) {
             t.moving(5.0f, KartLocomotion::DIRECTION_NEUTRAL);
             t.step(0.0f, 0.0f, 1.0f);
             EXPECT_EQ(t.kart->locomotion.appliedYawRate, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with a new race and kart, so flags such as rainedOn or instantFlag do
        // not carry over to the next.
        make();
        c.run(*this);
        kart->setPlayer(nullptr);
        race.reset();
        // Tells TearDown that the kart went with its race.
        kart = nullptr;
    }
}

TEST_F(KartMotion, GearEdges)
{
    make();
    KartLocomotion& m = kart->locomotion;
    // The list holds fractions of the top speed; the first one times the top speed is where first
    // gear ends.
    const float upper = kartValueListItem(kartGlobalValues().getClassHandle(KART_150_GEAR_CHANGE_UP_SPEED), 0) * top();
    m.driveDirection = KartLocomotion::DIRECTION_FORWARD;
    m.throttle = 1.0f;
    m.localVelocity.z = upper;
    // Called directly instead of through step, because a whole motion step would change the speed
    // that has been placed exactly on the edge.
    m.updateRevsAndGears(kFrame);
    EXPECT_EQ(m.gear, 1u) << "exactly at the upper limit";
    // The smallest float above the limit, which shows that the comparison is strict: equal stays
    // in first gear, anything more shifts.
    m.localVelocity.z = std::nextafter(upper, 1e9f);
    m.updateRevsAndGears(kFrame);
    EXPECT_EQ(m.gear, 2u) << "the first speed above it";
    EXPECT_EQ(m.sinceGearChange, 0.0f);

    // Releasing the throttle frees the next upshift at once.
    moving(0.45f * top(), KartLocomotion::DIRECTION_FORWARD);
    m.gear = 2;
    // Zero would normally block the next shift for half a second. The step without throttle has to
    // lift it to at least 100, far beyond that wait.
    m.sinceGearChange = 0.0f;
    m.throttleHold = 0.5f;
    step(0.0f, 0.0f);
    EXPECT_GE(m.sinceGearChange, 100.0f);
    // Set again because the step above has slowed the kart a little.
    m.localVelocity.z = 0.45f * top();
    m.throttle = 1.0f;
    m.updateRevsAndGears(kFrame);
    EXPECT_EQ(m.gear, 3u);
    // Fast enough for another upshift, but only one frame has passed since the last one and the
    // throttle was not released in between.
    m.localVelocity.z = 0.64f * top();
    m.updateRevsAndGears(kFrame);
    EXPECT_EQ(m.gear, 3u) << "half a second between two shifts otherwise";
}

TEST_F(KartMotion, ReverseRevsStayWithinTheirBand)
{
    make();
    KartLocomotion& m = kart->locomotion;
    const float back = kart->handling.getMaximumSpeedBackwards();
    // In first gear the revs climb in a straight line from idle to 11000 over the first quarter of
    // the backward top speed: an eighth of that speed is halfway (0.125 / 0.25 = 0.5), and full
    // backward speed stays at 11000. The last case, third gear at -0.3, gives idle.
    struct Case {
        uint32_t gear;
        float speed;
        float revs;
    } cases[] = {
        {1, 0.0f, idle()}, {1, back * 0.125f, idle() + (11000.0f - idle()) * 0.5f}, {1, back, 11000.0f}, {3, -0.3f, idle()},
    };
    for (const Case& c : cases) {
        moving(c.speed, KartLocomotion::DIRECTION_REVERSE);
        m.gear = c.gear;
        m.sinceGearChange = 0.0f;
        m.brake = 1.0f;
        m.updateRevsAndGears(kFrame);
        EXPECT_NEAR(m.revs, c.revs, 0.5f) << c.gear << " " << c.speed;
    }
}

TEST_F(KartMotion, GridRevvingStaysWithinIdleAndMaximum)
{
    make();
    KartLocomotion& m = kart->locomotion;
    race->services.raceState = 1;
    const float maxRevSpeed = value(KG_STARTLINE_MAX_BOOST_REVS);
    // Bursts of throttle of growing length, as a player blips on the grid.
    for (int frame = 0; frame < 900; ++frame) {
        // Seven frames off and fourteen on, cut by a longer pause whenever frame % 97 is 60 or
        // more. Frames 0 to 6 are released, 7 to 20 pressed, and 60 to 96 released throughout. The
        // two periods drift against each other, so the throttle changes at many different rev
        // levels.
        const bool press = (frame / 7) % 3 != 0 && frame % 97 < 60;
        step(press ? 1.0f : 0.0f, 0.0f);
        ASSERT_GE(m.revs, idle()) << frame;
        ASSERT_LE(m.revs, maxRevs()) << frame;
        ASSERT_LE(std::fabs(m.revSpeed), maxRevSpeed) << frame;
        // startRevFlag is not set in this test, so the throttle must not engage a drive direction.
        ASSERT_EQ(m.driveDirection, KartLocomotion::DIRECTION_NEUTRAL);
    }
}

TEST_F(KartMotion, StartLightsDrawTheRevDelayFromTheSeededCounter)
{
    make();
    KartLocomotion& m = kart->locomotion;
    // Replaces the process-wide counter source; it is put back below so that later tests read the
    // real one.
    const qevo::QePerformanceCounterSource previous = qevo::qeSetPerformanceCounterSource(&fixedCounter);
    struct Case {
        uint64_t counter;
    } cases[] = {{0}, {1}, {123456789}, {0xffffffffffffull}};
    for (const Case& c : cases) {
        g_counter = c.counter;
        m.onStartLights(1);
        const float first = m.gridRevTimer;
        EXPECT_GE(first, 0.0f);
        EXPECT_LT(first, 0.75f);
        m.onStartLights(1);
        // Exact equality holds because the delay depends on the counter alone. Had the draw
        // carried on from an earlier random state, the second value would differ.
        EXPECT_EQ(m.gridRevTimer, first) << "the same counter draws the same delay";
    }
    g_counter = 7;
    m.onStartLights(1);
    const float delay = m.gridRevTimer;
    m.onStartLights(2);
    EXPECT_EQ(m.gridRevTimer, delay) << "other light states leave it";
    qevo::qeSetPerformanceCounterSource(previous);

    // Counting down to zero makes the driver ready to rev; the grid then revs a local person.
    race->services.raceState = 1;
    // Two steps leave half a frame on the timer and the third takes it past zero, so readiness
    // comes in exactly the third step with no rounding doubt.
    m.gridRevTimer = 2.5f * kFrame;
    step(0.0f, 0.0f);
    step(0.0f, 0.0f);
    EXPECT_EQ(m.revReady, 0);
    step(0.0f, 0.0f);
    EXPECT_EQ(m.revReady, 1);
    for (int frame = 0; frame < 60; ++frame)
        step(0.0f, 0.0f);
    EXPECT_GT(m.revs, idle()) << "revving without the throttle";
    // Leaving the grid state takes the readiness away in the next step.
    race->services.raceState = 2;
    step(0.0f, 0.0f);
    EXPECT_EQ(m.revReady, 0);
}

TEST_F(KartMotion, TheStartLightsMessageReachesEveryKart)
{
    // Created before the karts, so that their subscriptions land on this bus and can be counted.
    karttest::TestBus bus;
    make();
    Kart* second = race->join();
    const qevo::QePerformanceCounterSource previous = qevo::qeSetPerformanceCounterSource(&fixedCounter);
    g_counter = 99;
    // The message record: the header comes first because send is given its address and reads on
    // from there for the size passed along.
    struct Lights {
        GameMessageHeader header;
        int32_t remaining;
        float secondsToGo;
    } lights = {{}, 2, 1.5f};
    bus.send(&lights.header, "STARTLIGHTSCHANGED", sizeof(lights));
    EXPECT_EQ(kart->locomotion.gridRevTimer, 0.0f);
    // One remaining light is the state that draws the delay; the two sent before left the timer at
    // zero.
    lights.remaining = 1;
    bus.send(&lights.header, "STARTLIGHTSCHANGED", sizeof(lights));
    EXPECT_GT(kart->locomotion.gridRevTimer, 0.0f);
    EXPECT_EQ(second->locomotion.gridRevTimer, kart->locomotion.gridRevTimer) << "one counter, one delay";
    GameMessageHeader bare{};
    // Cleared first so that a delay drawn from the short message would show. Its size covers the
    // header alone, which is how the kart can tell that the light state is absent.
    kart->locomotion.gridRevTimer = 0.0f;
    bus.send(&bare, "STARTLIGHTSCHANGED", sizeof(bare));
    EXPECT_EQ(kart->locomotion.gridRevTimer, 0.0f) << "a record without the state is ignored";
    qevo::qeSetPerformanceCounterSource(previous);
    kart->locomotion.reset();
    // Counted after the reset. If reset had dropped the first kart's subscription, the release
    // below could not bring the count down by two.
    const size_t subscribed = bus.subscriptions.size();
    race->leave(second);
    EXPECT_EQ(bus.subscriptions.size(), subscribed - 1) << "a destroyed kart cancels it";
    qevo::QeComponentFactoryList factories;
    kart->release(factories);
    EXPECT_EQ(bus.subscriptions.size(), subscribed - 2) << "reset keeps it, release cancels it";
}

TEST_F(KartMotion, OverRevTimerFallsOncePerFrameNotBySeconds)
{
    make();
    KartLocomotion& m = kart->locomotion;
    m.startRevFlag = 1;
    const uint32_t topGear = gearChanges() + 1;
    moving(top(), KartLocomotion::DIRECTION_FORWARD);
    m.gear = topGear;
    for (int frame = 0; frame < 60; ++frame)
        step(1.0f, 0.0f);
    // One second at the top of the range in top gear puts one second on the timer.
    ASSERT_NEAR(m.overRevTimer, 1.0f, 1e-3f);
    const float fall = m.overRevTimer / 60.0f;
    // Long frames below the top of the range: the timer still falls one sixtieth a frame.
    moving(0.5f * top(), KartLocomotion::DIRECTION_FORWARD);
    m.gear = topGear;
    // The frame is a quarter of a second long, yet the timer loses 1/60. After 60 such frames it
    // is empty, although 15 seconds have been simulated.
    step(0.0f, 0.0f, 0.0f, 0.25f);
    EXPECT_NEAR(m.overRevTimer, 1.0f - fall, 1e-4f);
    for (int frame = 0; frame < 59; ++frame)
        step(0.0f, 0.0f, 0.0f, 0.25f);
    EXPECT_NEAR(m.overRevTimer, 0.0f, 1e-4f);
}

TEST_F(KartMotion, ImpactReactions)
{
    make();
    const float medium = value(KG_ANIM_MEDIUM_HIT_THRESHOLD);
    const float hard = value(KG_ANIM_HARD_HIT_THRESHOLD);
    // Both thresholds are strict: a strength equal to the medium one gives no reaction, and one
    // equal to the hard one still counts as medium. In race mode 3 the hard hit is dropped while
    // the medium hit stays.
    struct Case {
        float strength;
        uint32_t raceMode;
        uint32_t expect;
    } cases[] = {
        {medium, 0, KartLocomotion::kNoReaction},
        {std::nextafter(medium, 1e9f), 0, KartLocomotion::kMediumHitRequest},
        {hard, 0, KartLocomotion::kMediumHitRequest},
        {hard + 1.0f, 0, KartLocomotion::kHardHitRequest},
        {hard + 1.0f, 3, KartLocomotion::kNoReaction},
        {hard - 1.0f, 3, KartLocomotion::kMediumHitRequest},
    };
    for (const Case& c : cases) {
        race->services.raceMode = c.raceMode;
        EXPECT_EQ(kart->locomotion.collisionReaction(QeVector4{0.0f, 0.0f, 1.0f, 1.0f}, c.strength), c.expect)
            << c.strength << " mode " << c.raceMode;
    }
    // The frame's impacts react through the frame driver and are then cleared.
    race->services.raceMode = 0;
    KartLocomotion& m = kart->locomotion;
    // Two impacts summing to z = 2 have their mean at z = 1, the same point as in the table above.
    m.impactPointSum = QeVector4{0.0f, 0.0f, 2.0f, 0.0f};
    m.impactCount = 2;
    m.strongestImpact = hard + 1.0f;
    step(0.0f, 0.0f);
    EXPECT_EQ(m.impactCount, 0u);
    EXPECT_EQ(m.strongestImpact, 0.0f);
    // The clock has started and holds one frame, which shows that the impact was handled before
    // its sum was cleared.
    EXPECT_NEAR(m.impactEffectClock, kFrame, 1e-7f);
}

TEST_F(KartMotion, AMoverPushesTheKartAwayWithinTheResponseLimits)
{
    make();
    KartLocomotion& m = kart->locomotion;
    const KartToKartResponse& r = kartGlobalValues().getKartToKartResponse();
    const float speed = kartValueFloat(r.responseSpeed), maxSpeed = kartValueFloat(r.responseSpeedMax);
    // The tuning gives the yaw limit in degrees, while the kick is compared in radians.
    const float yawMax = kartValueFloat(r.responseYawMax) * 3.14159265f / 180.0f;
    // The push points from the mover to the kart at the origin. A mover at (-2, 5, 0) gives (2, 0,
    // 0) once the height is dropped, so the direction is +x; a mover at z = 3 pushes towards -z.
    struct Case {
        QeVector4 mover;
        float strength;
        bool here;
        float x, z; // direction expected
    } cases[] = {
        {{-2.0f, 5.0f, 0.0f, 1.0f}, 0.5f, true, 1.0f, 0.0f},  // the height difference is dropped
        {{0.0f, 0.0f, 3.0f, 1.0f}, 100.0f, true, 0.0f, -1.0f}, // limited to the maximum
        {{-2.0f, 0.0f, 0.0f, 1.0f}, 1.0f, false, 0.0f, 0.0f},  // simulated elsewhere: nothing
    };
    for (const Case& c : cases) {
        // Clears the velocity of the previous push, so each case measures its own.
        m.reset();
        kart->locallyDriven = c.here;
        m.pushFromObject(c.mover, c.strength);
        // Speed times strength up to the maximum: strength 0.5 asks for half the response speed,
        // and strength 100 is there to run into the limit.
        const float length = c.here ? std::fmin(speed * c.strength, maxSpeed) : 0.0f;
        EXPECT_NEAR(m.responseVelocity.x, c.x * length, 1e-4f) << c.strength;
        EXPECT_NEAR(m.responseVelocity.y, 0.0f, 1e-6f);
        EXPECT_NEAR(m.responseVelocity.z, c.z * length, 1e-4f);
        if (c.here) {
            EXPECT_LE(std::fabs(m.yawKick[1]), yawMax);
            EXPECT_EQ(m.responseDropOffTimer, 0.2f);
        }
    }
    kart->locallyDriven = true;
    EXPECT_FALSE(race->services.ffStarted.empty()) << "the local person feels it";
}

// The push two karts give each other wears off: one at the response maximum is gone within a
// second, having carried the kart less than half of the narrowest road's 18 m aside. It used to
// shrink by 0.85 m/s a second, so a kart slowed by a hit and run into from behind slid on across
// the road for over ten seconds, off its track volume and back to be set down again.
TEST_F(KartMotion, APushAtTheResponseMaximumWearsOffWithinASecond)
{
    make();
    KartLocomotion& m = kart->locomotion;
    const float maxSpeed = kartValueFloat(kartGlobalValues().getKartToKartResponse().responseSpeedMax);
    moving(20.0f, KartLocomotion::DIRECTION_FORWARD);
    // Placed directly at the limit, the strongest push the response allows, so weaker ones are
    // covered as well.
    m.responseVelocity = QeVector4{maxSpeed, 0.0f, 0.0f, 0.0f};
    float aside = 0.0f;
    for (int frame = 0; frame < 60; ++frame) {
        // Added before the step, while the velocity is still that of the frame's start. As the
        // push shrinks, the sum comes out slightly too large and errs on the strict side.
        aside += m.responseVelocity.x * kFrame;
        step(1.0f, 0.0f);
    }
    // Exactly zero and not merely small: the decay has to end without a remainder that keeps the
    // kart creeping sideways.
    EXPECT_EQ(qevo::qeVec3Length(m.responseVelocity), 0.0f);
    EXPECT_LT(aside, 9.0f);
}

TEST_F(KartMotion, ResetKeepsTheRaceFlagsAndClearsTheMotion)
{
    make();
    KartLocomotion& m = kart->locomotion;
    moving(12.0f, KartLocomotion::DIRECTION_FORWARD);
    m.frameFactors[KartLocomotion::FACTOR_TURN] = 0.5f;
    m.revs = 5000.0f;
    m.reset();
    EXPECT_EQ(m.worldVelocity.z, 0.0f);
    EXPECT_EQ(m.revs, 0.0f);
    EXPECT_EQ(m.gear, 0u);
    EXPECT_EQ(m.driveDirection, KartLocomotion::DIRECTION_NEUTRAL);
    // Cleared does not mean zero for every field: a frame factor multiplies, so its neutral value
    // is 1, and contactIndex goes back to -1. The kart pointer and the start flag set by moving
    // survive.
    EXPECT_EQ(m.frameFactors[KartLocomotion::FACTOR_TURN], 1.0f);
    EXPECT_EQ(m.firstFrame, 1);
    EXPECT_EQ(m.contactIndex[0], -1);
    EXPECT_EQ(m.kart, kart);
    EXPECT_EQ(m.startRevFlag, 1) << "a kart respawned mid-race can still drive";
}

TEST_F(KartMotion, TheBodyTakesTheMotionsVelocities)
{
    qetest::BodyWorld world;
    // The kart needs a physics world to get a body; with the default null pointer the other tests
    // run without one.
    make({}, world.world.get());
    ASSERT_NE(kart->physics.body, nullptr);
    KartLocomotion& m = kart->locomotion;
    moving(10.0f, KartLocomotion::DIRECTION_FORWARD);
    step(1.0f, 0.0f, 0.5f);
    QeVector4 v, w;
    kart->physics.body->getLinearVelocity(&v);
    kart->physics.body->getAngularVelocity(&w);
    // Displacement over the frame length, so that the next physics step carries the body exactly
    // as far as the motion block intended.
    EXPECT_NEAR(v.z, m.displacement.z / kFrame, 1e-4f);
    EXPECT_NEAR(v.y, m.displacement.y / kFrame, 1e-4f);
    EXPECT_NEAR(w.y, m.baseAngularVelocity.y, 1e-6f);
    EXPECT_GT(w.y, 0.0f) << "steering right turns about +up";

    // Throttle and steering stay applied in the next step, so the zeros show that the flag
    // overrides them for both velocities.
    kart->instantFlag = 1;
    step(1.0f, 0.0f, 0.5f);
    kart->physics.body->getLinearVelocity(&v);
    kart->physics.body->getAngularVelocity(&w);
    EXPECT_EQ(qevo::qeVec3Length(v), 0.0f);
    EXPECT_EQ(qevo::qeVec3Length(w), 0.0f);
    kart->instantFlag = 0;

    // In the air the body keeps its own velocity and falls at three times gravity.
    kart->physics.groundState = 1;
    kart->physics.wasInAir = 1;
    // No physics step runs in this test, so y has to stay at -1: update itself must neither
    // overwrite the body's velocity nor add the fall to it.
    kart->physics.body->setLinearVelocity(QeVector4{0.0f, -1.0f, 4.0f, 0.0f});
    step(1.0f, 0.0f);
    kart->physics.body->getLinearVelocity(&v);
    EXPECT_NEAR(v.y, -1.0f, 1e-6f);
    // The world is local to this test and is gone before TearDown destroys the race, so the body
    // has to be released here.
    kart->physics.destroy();
}

namespace {

// A scripted drive on the project's oval: the ground pass, the motion block and the physics step
// each frame, with controls from a fixed timetable.
class OvalDrive : public karttest::TrackGroundScene {
protected:
    // One line a frame: time, speed, gear, revs, direction.
    std::string drive()
    {
        const game::TrackVolumeList* main = track->space.findSpline(game::kTrackMain, 0);
        const QeVector4 road = roadAt(0);
        Kart* kart = kartAt(QeVector4{road.x, road.y + 0.35f, road.z, 1.0f}, &human);
        qevo::QeMatrix4 start = main->getVolume(0)->getStartTransform();
        // Keeps the heading of the volume's start transform and replaces its position with the
        // road point raised by 0.35, the same place the kart was created at.
        start.row[3] = QeVector4{road.x, road.y + 0.35f, road.z, 1.0f};
        kart->resetForRace(start, true);
        kart->locallyDriven = true;
        kart->locomotion.startRevFlag = 1;
        kartGlobalValues().unbind();
        kart->handling.bind(nullptr, 2, "Standard");
        // Each entry applies until its time. At t = 3.0 the first three have passed and the fourth
        // holds the brake; it stays down until 5.0 s, long enough to stop and then reverse.
        struct Control {
            float until, throttle, brake, steer;
        } const timetable[] = {
            {0.5f, 0, 0, 0}, {1.5f, 1, 0, 0}, {2.5f, 1, 0, 0.2f}, {4.0f, 0, 1, 0}, {5.0f, 0, 1, -0.3f}, {8.0f, 0, 0, 0},
        };
        std::string out;
        char line[128];
        float t = 0.0f;
        for (int frame = 0; frame < 480; ++frame, t += kFrame) {
            const Control* c = &timetable[0];
            // The search stops at the last entry whatever the time, so rounding in t near 8 s
            // cannot lead it past the table.
            while (c != &timetable[5] && t >= c->until)
                ++c;
            // The order is fixed: the ground pass supplies the contact state, the motion block
            // turns it into body velocities, the physics step moves the body, and the kart is then
            // placed at the body so the next ground pass looks in the right spot.
            kart->physics.updateGround(kFrame);
            KartLocomotion& m = kart->locomotion;
            m.throttle = c->throttle;
            m.brake = c->brake;
            m.steer = c->steer;
            m.update(kFrame);
            world->stepFrame(kFrame);
            karttest::placeKartAtBody(*kart);
            // The printed digits are what the two runs are compared by, so differences smaller
            // than the last digit do not count.
            std::snprintf(line, sizeof(line), "%6.3f speed %8.4f gear %u revs %7.1f direction %u ground %u\n",
                          double(t), double(m.localVelocity.z), m.gear, double(m.revs), m.driveDirection,
                          kart->physics.groundState);
            out += line;
        }
        // Takes the body, the kart and the scene's holdings away again, so that a second drive on
        // the same track starts from the same state as the first.
        kart->physics.destroy();
        race->leave(kart);
        owned.clear();
        skins.clear();
        return out;
    }
};

} // namespace

TEST_F(OvalDrive, TwoRunsPrintTheSameFrames)
{
    // Built once for both drives; a difference between them can then only come from state the
    // first one left behind.
    build("oval.xml");
    const std::string first = drive();
    const std::string second = drive();
    std::fputs(first.c_str(), stdout);
    EXPECT_EQ(first, second);
    for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
        if (first[i] != second[i]) {
            // Steps back to the start of the line that holds the difference. In the first line
            // rfind finds nothing, and npos + 1 wraps to 0, which is the right start as well.
            ADD_FAILURE() << "first difference: " << first.substr(first.rfind('\n', i) + 1, 80) << " / "
                          << second.substr(second.rfind('\n', i) + 1, 80);
            break;
        }
    }
    // Two runs in which the kart never moved would be equal too. These two searches make sure that
    // the compared text covers shifting up and reversing.
    EXPECT_NE(first.find("gear 3 "), std::string::npos) << "the kart got going";
    EXPECT_NE(first.find("direction 2"), std::string::npos) << "and reversed at the end";
}
