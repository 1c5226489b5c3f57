// Boost requests, the boost timers, start-line outcomes and judgement, the modifier stack and the
// landing jump boost, on the project's tuning set.
#include "kart/component/Kart.h"

#include "base/core/QeTime.h"
#include "game_event_structure/PlayerRaceData.h"
#include "gameplay/powerups/PowerupType.h"
#include "kart/driving/KartModifiers.h"
#include "kart/module/KartMessages.h"
#include "kart/values/KartTuningValues.h"
#include "kart/values/KartValueBinding.h"
#include "runtime/source/kart/driving/KartTestWorld.h"
#include "runtime/source/kart/driving/KartTuningSet.h"
#include "track_data/TrackSurfaceProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

using namespace game;
using karttest::KartRace;

namespace {

// The step of one update at 60 frames a second, about 0.0167 s. Loops below count frames with it,
// so 20 frames are a third of a second.
constexpr float kFrame = 1.0f / 60.0f;
constexpr uint32_t kSlot = 2;

// Tuning figures the expectations below rely on (data/tuning/kart.tun).
constexpr float kCooldown = 0.5f;
// The expectations repeat this number from the tuning data, so a change of the short boost's
// duration there has to be made here as well.
constexpr float kShortDuration = 0.8f;

// One kart in a race of its own, with a locally driven profile player. The player and its race
// data are declared before the race, so they are destroyed after it and the kart cannot outlive
// what it points to.
struct BoostKart {
    BoostKart()
    {
        player.assignedKartIndex = 0;
        player.raceData = &raceData;
        race.services.players[kSlot] = &player;
        race.services.drivenHere[kSlot] = true;
        kart = race.join();
        kart->setPlayer(&player);
        kart->locallyDriven = true;
        kart->boostRequestClock = 10.0f; // long after any earlier request
        // Ground state 0 means on the ground; tests that need the kart in the air set it to 1.
        kart->physics.groundState = 0;
    }
    // The player is taken off the kart while both still exist, before the members are destroyed.
    ~BoostKart() { kart->setPlayer(nullptr); }
    // The "BOOSTAPPLIED" records sent so far: (code, flag).
    std::vector<std::pair<uint32_t, uint8_t>> boostsApplied() const
    {
        std::vector<std::pair<uint32_t, uint8_t>> out;
        // Message names and payloads lie in two parallel lists, so the index of a matching name
        // also finds its bytes.
        for (size_t i = 0; i < race.services.sent.size(); ++i) {
            if (race.services.sent[i] != "BOOSTAPPLIED")
                continue;
            BoostAppliedMessage m;
            // The payload is a plain byte buffer, so the message is copied into a real object
            // before its fields are read.
            std::memcpy(&m, race.services.payloads[i].data(), sizeof(m));
            EXPECT_EQ(m.kart, kart);
            // The flag is 1 for a boost that starts and 0 for one that ends, so one list shows
            // both in the order they were sent.
            out.push_back({m.boost, m.started});
        }
        return out;
    }
    float factor(KartLocomotion::FrameFactor f) const { return kart->locomotion.frameFactors[f]; }
    // An update works on top of the factors already there. Tests that update more than once call
    // this in between, so that their checks see the effect of a single update.
    void resetFactors()
    {
        for (float& f : kart->locomotion.frameFactors)
            f = 1.0f;
    }

    Player player{Player::eTypeProfile};
    PlayerRaceData raceData;
    KartRace race;
    Kart* kart = nullptr;
};

class KartBoost : public karttest::KartTuningSet {
protected:
    void SetUp() override
    {
        KartTuningSet::SetUp();
        load();
        // The global values are read from the tuning data loaded just above, so the binding has to
        // come second.
        kartGlobalValues().bindOnce("");
    }
};

} // namespace

TEST(KartLowestFactor, SlowdownsNeverStackWhileSpeedUpsMultiply)
{
    struct Case {
        float values[3];
        float maxSpeed;
        float lowest;
    };
    // The general factor remembers the strongest slowdown so far, 1 if there was none. Thus 0.7
    // and 1.4 give a top speed of 0.98 with 0.7 remembered, while 0.9, 0.9 and 0.5 give 0.5 and
    // not 0.405.
    const Case cases[] = {
        {{0.75f, 0.7f, 1.0f}, 0.7f, 0.7f},  // only the stronger slowdown
        {{0.7f, 0.75f, 1.0f}, 0.7f, 0.7f},  // in either order
        {{0.7f, 1.4f, 1.0f}, 0.98f, 0.7f},  // a speed-up multiplies
        {{1.2f, 1.5f, 1.0f}, 1.8f, 1.0f},
        {{0.9f, 0.9f, 0.5f}, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        KartLocomotion loco;
        for (float v : c.values)
            kartApplyMaxSpeed(loco, v);
        EXPECT_NEAR(loco.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], c.maxSpeed, 1e-5f) << c.values[0];
        EXPECT_NEAR(loco.frameFactors[KartLocomotion::FACTOR_GENERAL], c.lowest, 1e-5f) << c.values[0];
    }
}

// A computer driver's class scales the frame's handling on top of what the kart's own
// modifiers did: turn and acceleration multiply, the top speed follows the lowest-factor rule.
TEST(KartLowestFactor, ADriversHandlingScaleJoinsTheFramesFactors)
{
    struct Case {
        const char* what;
        float earlier; // a modifier's top speed before the driver's scale
        float turn, acceleration, maxSpeed;
        float topFactor, lowest;
    };
    // The earlier top speed decides how the driver's scale acts. After 0.7 a speed-up of 1.5 gives
    // 1.05, and after 0.8 a scale of 0.5 gives 0.5, not 0.4.
    const Case cases[] = {
        {"a speed-up alone", 1.0f, 1.0f, 1.0f, 1.5f, 1.5f, 1.0f},
        {"a speed-up after a hit's slowdown", 0.7f, 0.9f, 1.2f, 1.5f, 1.05f, 0.7f},
        {"a weaker slowdown counts as 1", 0.7f, 1.0f, 1.0f, 0.8f, 0.7f, 0.7f},
        {"a stronger slowdown replaces it", 0.8f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        KartLocomotion loco;
        kartApplyMaxSpeed(loco, c.earlier);
        kartScaleFrameHandling(loco, c.turn, c.acceleration, c.maxSpeed);
        EXPECT_NEAR(loco.frameFactors[KartLocomotion::FACTOR_MAX_SPEED], c.topFactor, 1e-5f) << c.what;
        EXPECT_NEAR(loco.frameFactors[KartLocomotion::FACTOR_GENERAL], c.lowest, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(loco.frameFactors[KartLocomotion::FACTOR_TURN], c.turn) << c.what;
        EXPECT_FLOAT_EQ(loco.frameFactors[KartLocomotion::FACTOR_ACCELERATION], c.acceleration) << c.what;
    }
}

TEST_F(KartBoost, ModifierTable)
{
    struct Case {
        const char* name;
        uint32_t damage;
        bool rough, hazard, wheelSpin, air, immune, splineJump;
        float maxSpeed, acceleration, turn;
    };
    // Damage and rough ground combine: acceleration 0.8 x 0.75 = 0.6 and turn 0.9 x 0.9 = 0.81,
    // but the top speed keeps the stronger slowdown, 0.7. A hazard or wheel spin replaces the
    // rough-ground figures, which is why turn is 1.0 in the wheel-spin row.
    const Case cases[] = {
        {"none", KartDamage::kNone, false, false, false, false, false, false, 1.0f, 1.0f, 1.0f},
        {"major+rough", KartDamage::kMajor, true, false, false, false, false, false, 0.7f, 0.8f * 0.75f, 0.9f * 0.9f},
        {"minor", KartDamage::kMinor, false, false, false, false, false, false, 0.9f, 0.9f, 0.95f},
        {"immune", KartDamage::kMajor, false, false, false, false, true, false, 1.0f, 1.0f, 1.0f},
        {"hazard", KartDamage::kNone, true, true, false, false, false, false, 0.65f, 0.7f, 0.85f},
        {"wheelspin", KartDamage::kNone, true, false, true, false, false, false, 0.6f, 0.5f, 1.0f},
        {"air", KartDamage::kNone, true, true, true, true, false, false, 1.0f, 1.0f, 1.0f},
        {"splinejump", KartDamage::kMajor, true, false, false, false, false, true, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // A fresh kart for each row starts with its factors at 1, so the figures of one row cannot
        // carry over into the next.
        BoostKart k;
        k.kart->damage.state = c.damage;
        k.kart->wasOnRoughGround = c.rough ? 1 : 0;
        k.kart->hazardTime = c.hazard ? 1.0f : 0.0f;
        k.kart->wheelSpinTime = c.wheelSpin ? 1.0f : 0.0f;
        // In the air row the rough ground, hazard and wheel spin are all set, yet none of them may
        // slow a kart that does not touch the ground.
        k.kart->physics.groundState = c.air ? 1 : 0;
        k.raceData.immune = c.immune ? 1 : 0;
        k.kart->splineJump = c.splineJump ? 1 : 0;
        k.kart->updateModifiers(kFrame);
        EXPECT_NEAR(k.factor(KartLocomotion::FACTOR_MAX_SPEED), c.maxSpeed, 1e-5f) << c.name;
        EXPECT_NEAR(k.factor(KartLocomotion::FACTOR_ACCELERATION), c.acceleration, 1e-5f) << c.name;
        EXPECT_NEAR(k.factor(KartLocomotion::FACTOR_TURN), c.turn, 1e-5f) << c.name;
    }
}

TEST_F(KartBoost, BoostBlendsInAndOutOnSineShapes)
{
    BoostKart k;
    // The kind is set directly instead of through a request, so no start is reported and the one
    // message expected at the end of the test is the boost's end.
    k.kart->boostKind = 1;
    k.kart->startBoostTimer(1);
    k.kart->locomotion.localVelocity.z = 1000.0f; // above top speed: no jump to the blend-out
    // short: duration 0.8, blend in 0.1, out 0.2
    k.kart->updateModifiers(0.05f);
    // After 0.05 s the blend-in of 0.1 s is half done, and the sine of 45 degrees is about 0.707.
    // The short boost's extra 0.2 of top speed then gives a factor of about 1.141.
    EXPECT_NEAR(k.kart->boostBlend, std::sin(0.05f / 0.1f * 1.5707963f), 1e-4f);
    EXPECT_EQ(k.kart->locomotion.throttle, 1.0f) << "full throttle phase";
    EXPECT_NEAR(k.factor(KartLocomotion::FACTOR_MAX_SPEED), 1.0f + 0.2f * k.kart->boostBlend, 1e-4f);
    k.resetFactors();
    k.kart->updateModifiers(0.6f);
    // 0.65 s of 0.8 have passed, so 0.15 s remain. That lies inside the blend-out of 0.2 s and
    // gives the sine of 67.5 degrees, about 0.924.
    EXPECT_NEAR(k.kart->boostRemaining, 0.15f, 1e-4f);
    EXPECT_NEAR(k.kart->boostBlend, std::sin(0.15f / 0.2f * 1.5707963f), 1e-4f);
    k.resetFactors();
    // A step of 0.2 s is longer than the 0.15 s left, so the boost ends within this update and
    // reports itself with the flag at 0.
    k.kart->updateModifiers(0.2f);
    EXPECT_EQ(k.kart->boostKind, 0u);
    ASSERT_EQ(k.boostsApplied().size(), 1u);
    EXPECT_EQ(k.boostsApplied()[0], std::make_pair(1u, uint8_t(0)));
}

TEST_F(KartBoost, AKindWithoutTimingRecordRunsAtFullStrength)
{
    BoostKart k;
    k.kart->boostKind = 0x8; // no timing record: medium modifier, no blend
    // This kind has no record to take a duration from, so the remaining time is set by hand.
    k.kart->boostRemaining = 1.0f;
    k.kart->updateModifiers(kFrame);
    EXPECT_EQ(k.kart->boostBlend, 1.0f);
    EXPECT_NEAR(k.factor(KartLocomotion::FACTOR_MAX_SPEED), kartValueFloat(kartGlobalValues().getModifier(KART_MODIFIER_BOOST_MEDIUM).maxSpeed), 1e-5f);
}

TEST_F(KartBoost, AHitReactionEndsABoostButASplineJumpHoldsIt)
{
    BoostKart k;
    k.kart->boostKind = 4;
    k.kart->startBoostTimer(4);
    // Both conditions hold during the first update, which shows that the spline jump takes
    // precedence over the hit reaction.
    k.kart->splineJump = 1;
    k.kart->hitReactionKind = 1;
    k.kart->hitReactionTime = 1.0f;
    k.kart->updateModifiers(kFrame);
    EXPECT_EQ(k.kart->boostKind, 4u) << "held through the spline jump";
    k.kart->splineJump = 0;
    // Needed because the first update already changed the factors, and the check below expects the
    // hit reaction's 0.4 alone.
    k.resetFactors();
    k.kart->updateModifiers(kFrame);
    EXPECT_EQ(k.kart->boostKind, 0u);
    ASSERT_EQ(k.boostsApplied().size(), 1u);
    EXPECT_EQ(k.boostsApplied()[0], std::make_pair(4u, uint8_t(0)));
    EXPECT_NEAR(k.factor(KartLocomotion::FACTOR_MAX_SPEED), 0.4f, 1e-5f) << "the hit reaction applies";
    EXPECT_EQ(k.factor(KartLocomotion::FACTOR_BRAKE), 0.0f);
}

TEST_F(KartBoost, ARequestQueuesBehindTheAnimationAndStartsOnItsEvent)
{
    BoostKart k;
    k.kart->requestBoost(0x40000020);
    EXPECT_EQ(k.kart->pendingBoost, 0x40000020u);
    // A queued request does not boost yet; it sets the pending code, remembers the request and
    // starts the cooldown clock at 0.
    EXPECT_EQ(k.kart->boostKind, 0u);
    EXPECT_EQ(k.kart->lastBoostRequest, 0x40000020u);
    EXPECT_EQ(k.kart->boostRequestClock, 0.0f);
    // The test makes this call itself, in place of the animation event. It moves the code from
    // pending to running, sets the timer and sends the start message.
    k.kart->startPendingBoost();
    EXPECT_EQ(k.kart->pendingBoost, 0u);
    EXPECT_EQ(k.kart->boostKind, 0x40000020u);
    EXPECT_GT(k.kart->boostRemaining, 0.0f);
    ASSERT_EQ(k.boostsApplied().size(), 1u);
    EXPECT_EQ(k.boostsApplied()[0], std::make_pair(0x40000020u, uint8_t(1)));
    ASSERT_FALSE(k.race.services.ffStarted.empty());
    EXPECT_EQ(k.race.services.ffStarted.back().name, "boost_startline");
}

TEST_F(KartBoost, RequestsWithinTheCooldown)
{
    struct Case {
        const char* name;
        uint32_t running, pending, second;
        uint32_t expectKind, expectPending;
        bool timersTouched;
    };
    // Within the cooldown a second request competes with a queued boost, where the higher kind
    // wins (0x10 over 4). If nothing is queued it acts on the running boost at once, without an
    // animation to wait for.
    const Case cases[] = {
        {"upgrade queued by number", 0, 4, 0x10, 0, 0x10, false},
        {"no downgrade of queued", 0, 0x10, 4, 0, 0x10, false},
        {"nothing queued: extends running", 1, 0, 1, 1, 0, true},
        {"nothing queued: upgrades running", 1, 0, 0x2000004, 0x2000004, 0, true},
        {"nothing running: starts at once", 0, 0, 0x8000002, 0x8000002, 0, true},
        {"kers only replays the animation", 1, 0, 0x1000002, 1, 0, false},
    };
    for (const Case& c : cases) {
        BoostKart k;
        k.kart->boostKind = c.running;
        k.kart->pendingBoost = c.pending;
        // A running boost begins at 0.05 s, far below the duration a timer start gives, so more
        // than 0.05 s afterwards proves that the timer was set.
        k.kart->boostRemaining = c.running != 0 ? 0.05f : 0.0f;
        // Half the cooldown is 0.25 s, so the request falls inside it.
        k.kart->boostRequestClock = kCooldown * 0.5f;
        k.kart->requestBoost(c.second);
        EXPECT_EQ(k.kart->boostKind, c.expectKind) << c.name;
        EXPECT_EQ(k.kart->pendingBoost, c.expectPending) << c.name;
        if (c.timersTouched)
            EXPECT_GT(k.kart->boostRemaining, 0.05f) << c.name;
        else
            EXPECT_LE(k.kart->boostRemaining, 0.05f) << c.name;
        EXPECT_EQ(k.kart->boostRequestClock, 0.0f) << c.name;
    }
}

TEST_F(KartBoost, ATinyBoostReplacesAQueuedLongOne)
{
    BoostKart k;
    k.kart->requestBoost(0x2000004);
    // At 0.6 s the cooldown of 0.5 s is over, and the new request simply takes the queue, although
    // 0x10 is the smaller number as a whole.
    k.kart->boostRequestClock = kCooldown + 0.1f;
    k.kart->requestBoost(0x10);
    EXPECT_EQ(k.kart->pendingBoost, 0x10u);
}

TEST_F(KartBoost, RequestsInABubbleOnARocketOrTeleportingAreLost)
{
    // The carrier does nothing; the kart just needs a pointer that is not null. It is declared
    // outside the loop so that it outlives the karts pointing to it.
    struct Rocket : KartCarrier {
        void onReleasePointReached(Kart&) override {}
    } rocket;
    for (int which = 0; which < 4; ++which) {
        BoostKart k;
        if (which == 0)
            k.kart->inBubble = 1;
        if (which == 1)
            k.kart->bottleRocket = &rocket;
        if (which == 2)
            k.kart->teleporting = 1;
        if (which == 3)
            k.kart->rocketRide = 1;
        k.kart->requestBoost(0x8000002);
        EXPECT_EQ(k.kart->pendingBoost, 0u) << which;
        EXPECT_EQ(k.kart->boostRemaining, 0.0f) << which;
        // A lost request does not restart the cooldown clock either, so it cannot make a later
        // request count as a repeat.
        EXPECT_EQ(k.kart->boostRequestClock, 10.0f) << which;
        k.kart->bottleRocket = nullptr;
    }
}

// The timer takes the longer of what is left and the kind's duration: 5.0 s stays as it is, while
// 0.1 s rises to 0.8. Kind 0 changes nothing.
TEST_F(KartBoost, StartBoostTimerNeverShortens)
{
    BoostKart k;
    k.kart->boostRemaining = 5.0f;
    k.kart->startBoostTimer(1);
    EXPECT_EQ(k.kart->boostRemaining, 5.0f);
    k.kart->boostRemaining = 0.1f;
    k.kart->startBoostTimer(1);
    EXPECT_NEAR(k.kart->boostRemaining, kShortDuration, 1e-6f);
    EXPECT_EQ(k.kart->boostSinceStart, 0.0f);
    k.kart->startBoostTimer(0);
    EXPECT_NEAR(k.kart->boostRemaining, kShortDuration, 1e-6f);
    k.kart->startFullStrengthBoost(0.5f);
    EXPECT_EQ(k.kart->boostKind, Kart::kFullStrengthBoost);
}

TEST_F(KartBoost, InfiniteKersStartsTheForcedKersPeriod)
{
    BoostKart k;
    // Bit 0x20 of the team modifiers is what makes this request open the forced period, set to 4
    // s.
    k.kart->teamModifierBits = 0x20;
    k.kart->requestBoost(0x1000002);
    EXPECT_EQ(k.kart->forcedKersActive, 1);
    EXPECT_NEAR(k.kart->forcedKersTime, 4.0f, 1e-6f);
}

TEST_F(KartBoost, StartLineOutcomes)
{
    struct Case {
        uint32_t action;
        bool guaranteed;
        uint32_t runningKind;
        uint32_t expectPending;
        bool wheelSpin;
    };
    // Without the guarantee action 1 queues the start boost, 2 spins the wheels and 0 does
    // nothing. With it the three actions queue the same 0x40000004 and spin no wheels, unless a
    // boost is already running, when nothing is added.
    const Case cases[] = {
        {0, false, 0, 0, false},          {1, false, 0, 0x40000020, false}, {2, false, 0, 0, true},
        {0, true, 0, 0x40000004, false},  {1, true, 0, 0x40000004, false},  {2, true, 0, 0x40000004, false},
        {1, true, 4, 0, false},
    };
    for (const Case& c : cases) {
        BoostKart k;
        // Byte stat 1 of the player's handling modifiers is the guarantee; once it is set the
        // action no longer decides the outcome.
        if (c.guaranteed)
            k.player.getHandlingModifiers().setByteStat(1, 1);
        k.kart->boostKind = c.runningKind;
        k.kart->boostRemaining = c.runningKind != 0 ? 2.0f : 0.0f;
        k.kart->applyKartAction(c.action);
        // A pending code equal to the running kind counts as nothing new, so the last row reads as
        // 0 whether the queue is empty or repeats kind 4.
        const uint32_t queued = k.kart->pendingBoost == c.runningKind ? 0 : k.kart->pendingBoost;
        EXPECT_EQ(queued, c.expectPending) << c.action << " " << c.guaranteed;
        EXPECT_EQ(k.kart->wheelSpinTime > 0.0f, c.wheelSpin) << c.action << " " << c.guaranteed;
        if (c.wheelSpin) {
            k.kart->updateModifiers(kFrame);
            EXPECT_NEAR(k.factor(KartLocomotion::FACTOR_MAX_SPEED), 0.6f, 1e-5f);
        }
    }
}

TEST_F(KartBoost, StartLineJudgementByThrottleBookkeeping)
{
    struct Case {
        const char* name;
        bool down;
        float holdTime, sincePreviousRelease, releaseTime;
        int expectAction; // -1 none
        bool windowOpens;
    };
    // Window before go: 0.25 s.
    const Case cases[] = {
        {"pressed inside the window", true, 0.1f, 2.0f, 0.0f, 1, false},
        {"held too long", true, 0.5f, 2.0f, 0.0f, 2, false},
        {"pumped inside the window", true, 0.1f, 0.2f, 0.0f, 2, false},
        {"released long before", false, 0.0f, 0.0f, 1.0f, 0, true},
        {"released just before", false, 0.0f, 0.0f, 0.1f, 0, false},
    };
    for (const Case& c : cases) {
        BoostKart k;
        KartLocomotion& loco = k.kart->locomotion;
        loco.startRevFlag = 1;
        loco.throttleDown = c.down ? 1 : 0;
        loco.holdTime = c.holdTime;
        loco.sincePreviousRelease = c.sincePreviousRelease;
        loco.releaseTime = c.releaseTime;
        loco.judgeStartBoost();
        ASSERT_EQ(k.race.services.kartActions.size(), 1u) << c.name;
        EXPECT_EQ(int(k.race.services.kartActions[0]), c.expectAction) << c.name;
        // The later window opens after a release 1.0 s ago but not after one 0.1 s ago, since that
        // one lies within the 0.25 s.
        EXPECT_EQ(loco.startBoostWindow > 0.0f, c.windowOpens) << c.name;
        EXPECT_EQ(loco.driveDirection, c.down ? uint32_t(KartLocomotion::DIRECTION_FORWARD) : 0u) << c.name;
        EXPECT_EQ(loco.startLineJudged, 1);
        // The judged flag set by the first call turns the second into nothing, so a kart cannot
        // collect two outcomes for one start.
        loco.judgeStartBoost();
        EXPECT_EQ(k.race.services.kartActions.size(), 1u) << "judged once: " << c.name;
    }
}

TEST_F(KartBoost, NoJudgementWithoutTheStartRevFlagOrForARemoteKart)
{
    // Pass 0 is a local kart without the start-rev flag, pass 1 a remote kart with it. Either one
    // alone stops the action, but the line still counts as judged.
    for (int which = 0; which < 2; ++which) {
        BoostKart k;
        k.kart->locomotion.startRevFlag = which == 0 ? 0 : 1;
        k.kart->locallyDriven = which == 0;
        k.kart->locomotion.judgeStartBoost();
        EXPECT_TRUE(k.race.services.kartActions.empty()) << which;
        EXPECT_EQ(k.kart->locomotion.startLineJudged, 1) << which;
    }
}


// A computer-driven kart's throttle at the green light is no timing: a press that would win a
// player the start boost sends nothing, the kart waits for its driver's outcome, sends that one
// once, and a restart (the start-rev flag cleared) drops an outcome still owed.
TEST_F(KartBoost, AComputerDrivenKartSendsItsDriversStartNotItsThrottles)
{
    for (uint32_t outcome = 0; outcome < 3; ++outcome) {
        BoostKart k;
        k.kart->aiDriven = 1;
        KartLocomotion& loco = k.kart->locomotion;
        loco.startRevFlag = 1;
        // These are the inputs that earn a player action 1 in the judgement table above, so an
        // empty list proves that the throttle was ignored.
        loco.throttleDown = 1;
        loco.holdTime = 0.1f;
        loco.sincePreviousRelease = 2.0f;
        loco.judgeStartBoost();
        EXPECT_TRUE(k.race.services.kartActions.empty()) << outcome;
        EXPECT_TRUE(loco.waitsForDriverStart()) << outcome;
        // While the outcome is owed the kart stays in neutral; the forward direction does not come
        // from the pressed throttle.
        EXPECT_EQ(loco.driveDirection, uint32_t(KartLocomotion::DIRECTION_NEUTRAL)) << outcome;
        loco.takeDriverStart(outcome);
        // The repeated call finds nothing owed any more and is dropped, which the count of one
        // below confirms.
        loco.takeDriverStart(outcome);
        ASSERT_EQ(k.race.services.kartActions.size(), 1u) << outcome;
        EXPECT_EQ(k.race.services.kartActions[0], outcome);
        EXPECT_FALSE(loco.waitsForDriverStart()) << outcome;
    }
    {
        // The line driver has no start choice: the start it owes is judged from its throttle.
        BoostKart line;
        line.kart->aiDriven = 1;
        KartLocomotion& loco = line.kart->locomotion;
        loco.startRevFlag = 1;
        loco.throttleDown = 1;
        loco.holdTime = 0.1f;
        loco.sincePreviousRelease = 2.0f;
        loco.judgeStartBoost();
        // The owed start is settled by the throttle rule here: the 0.1 s hold gives action 1 and
        // the forward direction. The second call again adds nothing.
        loco.takeThrottleStart();
        loco.takeThrottleStart();
        ASSERT_EQ(line.race.services.kartActions.size(), 1u);
        EXPECT_EQ(line.race.services.kartActions[0], 1u);
        EXPECT_EQ(loco.driveDirection, uint32_t(KartLocomotion::DIRECTION_FORWARD));
    }
    BoostKart k;
    k.kart->aiDriven = 1;
    k.kart->locomotion.startRevFlag = 1;
    k.kart->locomotion.judgeStartBoost();
    // Clearing the flag cancels the wait, so the outcome handed over afterwards must not reach the
    // new start.
    k.kart->locomotion.setStartRevFlag(false);
    EXPECT_FALSE(k.kart->locomotion.waitsForDriverStart());
    k.kart->locomotion.takeDriverStart(1);
    EXPECT_TRUE(k.race.services.kartActions.empty());
}
TEST_F(KartBoost, JumpBoostByAirTimeOffThrottle)
{
    struct Case {
        float airOffThrottle;
        bool jumpKers;
        uint32_t expect;
    };
    // Short 0.35, medium 0.6, long 0.9; minimum air time 0.25; landing window 0.2.
    const Case cases[] = {{0.3f, false, 0}, {0.4f, false, 0x2000001}, {0.7f, false, 0x2000002},
                          {1.0f, false, 0x2000004}, {0.4f, true, 0x2000004}};
    // Time in the air off the throttle picks the kind. 0.3 s passes the minimum of 0.25 but not
    // the short limit of 0.35, so it earns nothing; 0.4, 0.7 and 1.0 s earn the short, medium and
    // long boost. With the modifier 0.4 s already gives the long one.
    for (const Case& c : cases) {
        BoostKart k;
        // Byte stat 3 of the handling modifiers is what lifts the short jump to the long boost.
        if (c.jumpKers)
            k.player.getHandlingModifiers().setByteStat(3, 1);
        k.kart->handling.modifiers = &k.player.getHandlingModifiers();
        k.kart->physics.groundState = 1;
        k.kart->locomotion.throttle = 0.0f;
        // The order of the three updates matters: air time off the throttle is gathered first,
        // then the throttle is pressed 0.05 s before landing, inside the window of 0.2 s, and the
        // return to the ground queues the boost.
        k.kart->updateJumpBoost(c.airOffThrottle);
        k.kart->locomotion.throttle = 1.0f;
        k.kart->updateJumpBoost(0.05f); // pressed just before landing
        k.kart->physics.groundState = 0;
        k.kart->updateJumpBoost(kFrame);
        EXPECT_EQ(k.kart->pendingBoost, c.expect) << c.airOffThrottle << " " << c.jumpKers;
        // Landing clears the air time, so the next jump counts from zero.
        EXPECT_EQ(k.kart->airTime, 0.0f);
    }
}

TEST_F(KartBoost, CopyCatCarriesOneOtherBitBelowTheLast)
{
    // Static because a lambda without captures can still read it, and one with captures would not
    // convert to a plain function pointer.
    static uint64_t counter;
    qevo::qeSetPerformanceCounterSource([]() -> uint64_t { return counter; });
    uint32_t seen = 0;
    for (uint64_t i = 1; i <= 40; ++i) {
        // The large odd factor spreads the counter values widely, so 40 rounds do not feed the
        // choice almost the same number.
        counter = i * 2654435761u;
        // Order matters: the old database is shut down and the values are unbound before the new
        // settings load, since values bound once would otherwise keep the earlier data.
        database.shutdown();
        kartGlobalValues().unbind();
        load({}, {{"team_modifiers.debug.set", "true"}, {"team_modifiers.debug.modifier", "CopyCat"}});
        kartGlobalValues().bindOnce("");
        BoostKart k;
        k.kart->updateTeamModifierDebug();
        const uint32_t bits = k.kart->teamModifierBits;
        // Bit 0 stands for the copying modifier itself and stays set next to the one it picks.
        EXPECT_EQ(bits & 1u, 1u);
        const uint32_t other = bits & ~1u;
        EXPECT_NE(other, 0u) << i;
        // Subtracting 1 flips the lowest set bit and those below it, so the result is 0 exactly
        // when one bit was set. For example 0x200 & 0x1FF is 0.
        EXPECT_EQ(other & (other - 1), 0u) << "one bit";
        EXPECT_LE(other, 0x2000u) << i;
        seen |= other;
    }
    // The counter source is global, so it has to be put back or later tests would read this fixed
    // counter.
    qevo::qeSetPerformanceCounterSource(nullptr);
    // The same bit trick turned round: a result other than 0 means that at least two different
    // bits came up over the 40 rounds.
    EXPECT_NE(seen & (seen - 1), 0u) << "the counter decides the bit";
}

namespace {

class KartBattery : public KartBoost {
protected:
    void SetUp() override
    {
        // The base setup loads the tuning first, because the racing-line values are refreshed from
        // it.
        KartBoost::SetUp();
        kartTuningValues().refreshRacingLine();
        line.setDefaults();
        line.racingLine = true;
    }
    // All four wheels on the racing line.
    void onLine(Kart& kart)
    {
        // The wheels point at the fixture's surface, which lives longer than the karts made inside
        // the tests.
        for (WheelContact& wheel : kart.physics.stableWheelContacts) {
            wheel.surface = &line;
            wheel.hasContact = 1;
        }
    }
    TrackSurfaceProperties line;
};

int countSent(const BoostKart& k, const char* name)
{
    int n = 0;
    for (const std::string& s : k.race.services.sent)
        n += s == name ? 1 : 0;
    return n;
}

} // namespace

TEST_F(KartBattery, TheSameTriggerTwiceWithinTheGuardFiresOnce)
{
    BoostKart k;
    KartRacingLineBattery& b = k.kart->racingLineBattery;
    onLine(*k.kart);
    // The first update on the line activates the battery. The level is then set by hand to save
    // the time a real charge would take.
    b.update(kFrame);
    b.level = 1;
    // An int stands for the trigger, so the test relies on nothing but its address to tell one
    // trigger from another.
    int trigger = 0;
    b.onTrigger(&trigger, -1.0f, -1.0f, -1.0f, false);
    EXPECT_EQ(k.kart->pendingBoost, 0x4000001u);
    EXPECT_EQ(b.state, uint32_t(KartRacingLineBattery::kBoosting));
    // Level and queue are put back so that a second firing would show; without this an empty queue
    // would prove nothing about the guard.
    b.level = 2;
    k.kart->pendingBoost = 0;
    b.onTrigger(&trigger, -1.0f, -1.0f, -1.0f, false);
    EXPECT_EQ(k.kart->pendingBoost, 0u) << "guarded";
    EXPECT_EQ(countSent(k, "RACINGLINEPASS"), 1);
}

TEST_F(KartBattery, LevelZeroOnlyDeactivatesAndLevelThreeReleasesALongBoost)
{
    int trigger = 0;
    {
        BoostKart k;
        onLine(*k.kart);
        k.kart->racingLineBattery.update(kFrame);
        // Passing a trigger at level 0 has no charge to release, so the battery switches off and
        // reports that instead of queueing a boost.
        k.kart->racingLineBattery.onTrigger(&trigger, -1.0f, -1.0f, -1.0f, false);
        EXPECT_EQ(k.kart->pendingBoost, 0u);
        EXPECT_EQ(k.kart->racingLineBattery.inactive, 1);
        EXPECT_EQ(countSent(k, "RACINGLINEDEACTIVATED"), 1);
    }
    {
        BoostKart k;
        onLine(*k.kart);
        k.kart->racingLineBattery.update(kFrame);
        k.kart->racingLineBattery.level = 3;
        k.kart->racingLineBattery.onTrigger(&trigger, -1.0f, -1.0f, -1.0f, true);
        // The code is the long boost 0x4000004 with the bit 0x10000000 added, which goes with the
        // true in the last argument.
        EXPECT_EQ(k.kart->pendingBoost, 0x14000004u) << "flagged";
        EXPECT_EQ(countSent(k, "RACINGLINEONBOOST"), 1);
    }
}

TEST_F(KartBattery, BrakingTooLongAtLevelTwoDropsToLevelZeroButStaysActive)
{
    BoostKart k;
    KartRacingLineBattery& b = k.kart->racingLineBattery;
    onLine(*k.kart);
    b.update(kFrame);
    EXPECT_EQ(b.inactive, 0) << "activated on the line";
    b.level = 2;
    k.kart->locomotion.brake = 1.0f;
    // Twenty frames are about 0.33 s of braking, enough to lose the charge. The loss goes straight
    // from level 2 to 0, and the battery can charge again because it stays active.
    for (int frame = 0; frame < 20; ++frame)
        b.update(kFrame);
    EXPECT_EQ(b.level, 0u);
    EXPECT_EQ(b.inactive, 0);
    EXPECT_EQ(b.state, uint32_t(KartRacingLineBattery::kReleased));
}

TEST_F(KartBattery, ChargingOnTheLineBanksALevel)
{
    BoostKart k;
    KartRacingLineBattery& b = k.kart->racingLineBattery;
    onLine(*k.kart);
    k.kart->locomotion.throttle = 1.0f;
    k.kart->locomotion.localVelocity.z = 1000.0f; // never too slow
    // The loop ends as soon as a level is banked; the limit of 180 frames, or 3 s, only keeps a
    // battery that fails to charge from looping on.
    for (int frame = 0; frame < 60 * 3 && b.level == 0; ++frame)
        b.update(kFrame);
    EXPECT_EQ(b.level, 1u);
    EXPECT_EQ(b.state, uint32_t(KartRacingLineBattery::kBanked));
    EXPECT_GE(countSent(k, "RACINGLINEONCHARGE"), 1);
    EXPECT_EQ(countSent(k, "RACINGLINEACTIVATED"), 1);
}

TEST_F(KartBattery, ARemoteKartRaisesNoBoostEvents)
{
    BoostKart k;
    k.kart->locallyDriven = false;
    // The kart's own flag and the race's view of who drives the slot have to agree, so both are
    // switched to remote.
    k.race.services.drivenHere[kSlot] = false;
    KartRacingLineBattery& b = k.kart->racingLineBattery;
    onLine(*k.kart);
    k.kart->controlState[0] = 1; // replicated brake
    b.update(kFrame);
    // The local brake input is untouched here, so the braking flag must come from the replicated
    // control state.
    EXPECT_EQ(b.braking, 1);
    b.level = 3;
    int trigger = 0;
    b.onTrigger(&trigger, -1.0f, -1.0f, -1.0f, false);
    EXPECT_EQ(k.kart->pendingBoost, 0u);
    // The battery's state still follows the trigger, so the charge can be shown for a remote kart,
    // while the boost and the message are left to the machine that drives it.
    EXPECT_EQ(b.state, uint32_t(KartRacingLineBattery::kBoosting));
    EXPECT_EQ(countSent(k, "RACINGLINEPASS"), 0);
}

TEST_F(KartBattery, NoBoostGhostWithoutItsTeamModifier)
{
    // The same boost code runs with and without bit 0x1000, so the ghost can only come from that
    // bit.
    for (uint32_t bits : {0u, 0x1000u}) {
        BoostKart k;
        k.kart->teamModifierBits = bits;
        k.kart->pendingBoost = 0x4000004;
        k.kart->startPendingBoost();
        EXPECT_EQ(k.kart->stateMachine.isGhosted(), bits != 0) << bits;
    }
}

TEST_F(KartBoost, AWallContactEndsABoostOnTheGroundButTheFloorDoesNot)
{
    struct Case {
        qevo::QeVector4 normal;
        uint8_t groundState;
        bool ends;
    };
    // The contact normal decides: one pointing up is the floor and leaves the boost alone, while
    // one pointing sideways or against the kart is a wall and ends it. The last row repeats the
    // side wall in the air, where the boost goes on.
    const Case cases[] = {
        {{0.0f, 1.0f, 0.0f, 0.0f}, 0, false}, // the floor
        {{1.0f, 0.0f, 0.0f, 0.0f}, 0, true},  // a side wall
        {{0.0f, 0.0f, -1.0f, 0.0f}, 0, true}, // head-on
        {{1.0f, 0.0f, 0.0f, 0.0f}, 1, false}, // in the air
    };
    for (const Case& c : cases) {
        BoostKart k;
        k.kart->physics.groundState = c.groundState;
        k.kart->boostKind = 2;
        k.kart->boostRemaining = 1.0f;
        k.kart->boostHold = 1;
        k.kart->statsTime = 3.0f;
        KartContactInfo contact{};
        contact.normal = c.normal;
        contact.impulse = 1.0f;
        Kart::onContactReaction(*k.kart, nullptr, contact);
        // The stats clock is cleared by the contact in each of the four cases, whether or not the
        // boost ends.
        EXPECT_EQ(k.kart->statsTime, 0.0f);
        EXPECT_EQ(k.kart->boostRemaining == 0.0f, c.ends) << c.normal.x << c.normal.y << c.normal.z;
        EXPECT_EQ(k.kart->boostHold == 0, c.ends);
    }
}

namespace {

// Services whose power-up system gives a KERS only while the holder is empty.
struct KersServices : karttest::TestServices {
    // Refused calls are counted too, so the tests can tell a kart that stopped asking from one
    // that keeps being turned down. A grant fills the holder, which makes the next call fail.
    bool forcePowerupOfType(Kart&, uint32_t kind, uint32_t) override
    {
        ++asked;
        if (holding || kind != 5)
            return false;
        holding = true;
        return true;
    }
    bool holding = false;
    int asked = 0;
};

} // namespace

TEST_F(KartBoost, SlipstreamMasterAwardsAKersOnceTheHolderIsFree)
{
    BoostKart k;
    KersServices services;
    services.holding = true;
    k.kart->owner = &services;
    k.kart->teamModifierBits = 0x200;
    k.kart->inSlipstream = 1;
    // Half a second lies below level one, so the colour saved next is the uncharged one to compare
    // with.
    k.kart->updateSlipstreamCharge(0.5f);
    const uint32_t normal = k.kart->slipstreamColour;
    k.kart->updateSlipstreamCharge(0.5f); // 1.0 s: past level one (0.8)
    EXPECT_NE(k.kart->slipstreamColour, normal);
    // The time is now 5.0 s, past the full charge. The refused award leaves it standing, so the
    // kart can ask again once the holder is free.
    k.kart->updateSlipstreamCharge(4.0f);
    EXPECT_EQ(k.kart->slipstreamChargeAwarded, 0) << "refused while holding";
    EXPECT_GT(k.kart->slipstreamChargeTime, 4.8f);
    services.holding = false;
    k.kart->updateSlipstreamCharge(kFrame);
    EXPECT_EQ(k.kart->slipstreamChargeAwarded, 1);
    EXPECT_EQ(k.kart->slipstreamChargeTime, 0.0f);
    k.kart->updateSlipstreamCharge(kFrame);
    EXPECT_EQ(k.kart->slipstreamChargeTime, 0.0f) << "no charge once awarded";
    // The local services are destroyed before the kart lets go of its player, so the kart must
    // point back at the race's own services first.
    k.kart->owner = &k.race.services;
}

TEST_F(KartBoost, TheSlipstreamSwitchStartsAFreshChargeThatAwardsOneKers)
{
    BoostKart k;
    KersServices services;
    k.kart->owner = &services;
    k.kart->teamModifierBits = 0x200;
    k.kart->setSlipstreaming(true);
    EXPECT_EQ(k.kart->inSlipstream, 1);
    // Sixty steps of 0.1 s make 6 s, more than a full charge needs. Once the award is given the
    // kart stops asking, so the count stays at 1.
    for (int i = 0; i < 60; ++i)
        k.kart->updateSlipstreamCharge(0.1f);
    EXPECT_EQ(services.asked, 1) << "one KERS for one charge";
    EXPECT_EQ(k.kart->slipstreamChargeAwarded, 1);
    k.kart->setSlipstreaming(false);
    EXPECT_EQ(k.kart->inSlipstream, 0);
    // Five seconds would be a full charge inside the slipstream; outside it the time must not
    // count at all.
    k.kart->updateSlipstreamCharge(5.0f);
    EXPECT_EQ(services.asked, 1) << "no charge outside the slipstream";
    k.kart->setSlipstreaming(true);
    // Entering again clears the awarded flag and the time, without which the kart could earn one
    // KERS per race at most.
    EXPECT_EQ(k.kart->slipstreamChargeAwarded, 0) << "a new slipstream charges anew";
    EXPECT_EQ(k.kart->slipstreamChargeTime, 0.0f);
    k.kart->owner = &k.race.services;
}

TEST_F(KartBoost, ForcedKersGivesAKersEachFrameUntilItRunsOut)
{
    BoostKart k;
    KersServices services;
    k.kart->owner = &services;
    k.kart->forcedKersActive = 1;
    k.kart->forcedKersTime = 0.1f;
    // The period falls from 0.1 s to 0.05 and then to 0.01, and the kart asks in both frames even
    // though the second request is refused. The third step runs past the end and switches the
    // period off without asking.
    k.kart->updateForcedKers(0.05f);
    k.kart->updateForcedKers(0.04f);
    EXPECT_EQ(services.asked, 2);
    k.kart->updateForcedKers(0.05f);
    EXPECT_EQ(k.kart->forcedKersActive, 0);
    EXPECT_EQ(services.asked, 2);
    k.kart->owner = &k.race.services;
}

namespace {

// Sound table entries as the sound block passes them on (the entry number is the event).
std::vector<uint32_t> soundsSince(const BoostKart& k, size_t from)
{
    // The caller notes the size of the list before an action and passes it here, so the copy holds
    // just the sounds that action caused. The cast gives the signed offset that iterators use.
    return std::vector<uint32_t>(k.race.services.sounds.begin() + long(from), k.race.services.sounds.end());
}

} // namespace

TEST_F(KartBoost, EachBoostKindStartsWithItsSoundAndScreenEffect)
{
    // The low part of the code picks the sound: 1 and 0x10 play entry 24, 2 plays 25, and 4 and
    // 0x20 play 26. The 0x10 kind has no screen effect of its own.
    struct Case {
        uint32_t code;
        const char* screenEffect; // "" none
        uint32_t boostEntry;
    } const cases[] = {
        {0x2000001, "Boost_Low", 24},  {0x2000002, "Boost_Medium", 25}, {0x2000004, "Boost_High", 26},
        {0x1000010, "", 24},           {0x40000020, "Boost_High", 26},
    };
    for (const Case& c : cases) {
        BoostKart k;
        k.player.setLocalIndex(0);
        k.kart->requestBoost(c.code);
        k.kart->startPendingBoost();
        // The rising sweep (boost start and gear-up of a local human) comes first, once.
        EXPECT_EQ(soundsSince(k, 0), (std::vector<uint32_t>{20, 63, c.boostEntry})) << std::hex << c.code;
        const std::vector<std::string>& effects = k.race.services.viewportEffects;
        EXPECT_EQ(effects.empty() ? std::string() : effects.front(), c.screenEffect) << std::hex << c.code;
        const size_t before = k.race.services.sounds.size();
        // The clock is moved past the cooldown so that the repeated request queues normally and
        // the start call finds something pending.
        k.kart->boostRequestClock = 10.0f;
        k.kart->requestBoost(c.code);
        k.kart->startPendingBoost();
        EXPECT_EQ(soundsSince(k, before), (std::vector<uint32_t>{c.boostEntry})) << "sweep already rising";
    }
}

TEST_F(KartBoost, ScreenEffectsOnlyForAPlayerWithAView)
{
    // A local index of 0 or more means the player has a view, and -1 means none. With a view,
    // profile and computer players see a normal boost's effect, while a remote player sees just
    // the start line's.
    struct Case {
        Player::Kind kind;
        int32_t localIndex;
        uint32_t code;
        bool shown;
    } const cases[] = {
        {Player::eTypeProfile, 0, 0x2000004, true},
        {Player::eTypeProfile, -1, 0x2000004, false},
        {Player::eTypeAI, 1, 0x2000001, true},
        {Player::eTypeRemote, 0, 0x2000004, false},
        {Player::eTypeRemote, 0, 0x40000020, true}, // the start line's effect shows for any view
    };
    for (const Case& c : cases) {
        BoostKart k;
        k.player.setKind(c.kind);
        k.player.setLocalIndex(c.localIndex);
        k.kart->pendingBoost = c.code;
        k.kart->startPendingBoost();
        EXPECT_EQ(k.race.services.viewportEffects.size(), c.shown ? 1u : 0u) << c.kind << " " << c.localIndex;
        k.player.setKind(Player::eTypeProfile);
    }
}

TEST_F(KartBoost, ABoostStartIsReportedAndKeepsTheStrongestKind)
{
    BoostKart k;
    k.race.services.boostSetting = true;
    k.kart->boostChainCount = 3;
    k.kart->pendingBoost = 0x2000004;
    k.kart->startPendingBoost();
    EXPECT_EQ(k.kart->boostRuleFlag, 1);
    // The chain counter was set to 3 beforehand, so 0 shows that a started boost breaks the chain.
    EXPECT_EQ(k.kart->boostChainCount, 0u);
    EXPECT_EQ(k.kart->strongestBoost, 0x2000004u);
    EXPECT_EQ(k.race.services.boostReports, (std::vector<uint32_t>{0x2000004}));
    EXPECT_EQ(k.kart->pendingBoost, 0u);
    // A lower kind keeps the strongest; a higher number (the tiny kind) replaces it.
    k.kart->pendingBoost = 0x4000001;
    k.kart->startPendingBoost();
    // As a whole number 0x4000001 is larger than 0x2000004, so the comparison must be on the low
    // part of the code, where 1 is below 4. In the next step 0x10 is above 4 and wins.
    EXPECT_EQ(k.kart->strongestBoost, 0x2000004u);
    k.kart->pendingBoost = 0x1000010;
    k.kart->startPendingBoost();
    EXPECT_EQ(k.kart->strongestBoost, 0x1000010u);
    // A kart driven elsewhere reports nothing and takes no boost rule.
    k.kart->locallyDriven = false;
    k.kart->pendingBoost = 0x2000002;
    k.kart->startPendingBoost();
    EXPECT_EQ(k.kart->boostRuleFlag, 0);
    // Three boosts were started while the kart was driven here, and the fourth adds no report.
    EXPECT_EQ(k.race.services.boostReports.size(), 3u);
    // Without the race's boost setting the rule stays off.
    k.kart->locallyDriven = true;
    k.race.services.boostSetting = false;
    k.kart->pendingBoost = 0x2000002;
    k.kart->startPendingBoost();
    EXPECT_EQ(k.kart->boostRuleFlag, 0);
}

TEST_F(KartBattery, BatterySoundsFollowTheChargeForALocalHuman)
{
    // The same charge is run for a human and a computer driver; the battery's logic must match
    // while the charging sounds are heard by the human alone.
    for (Player::Kind kind : {Player::eTypeProfile, Player::eTypeAI}) {
        BoostKart k;
        k.player.setKind(kind);
        KartRacingLineBattery& b = k.kart->racingLineBattery;
        onLine(*k.kart);
        k.kart->locomotion.throttle = 1.0f;
        k.kart->locomotion.localVelocity.z = 1000.0f; // never too slow
        for (int frame = 0; frame < 60 * 3 && b.level == 0; ++frame)
            b.update(kFrame);
        ASSERT_EQ(b.level, 1u);
        const std::vector<uint32_t>& sounds = k.race.services.sounds;
        const bool human = kind == Player::eTypeProfile;
        // Level 0 has no charge time: at once the level-up, the banked level 1, then level 1's
        // charge effects with their sound.
        const std::vector<uint32_t> charged = human ? std::vector<uint32_t>{41, 55, 50} : std::vector<uint32_t>{};
        EXPECT_EQ(sounds, charged) << kind;
        // The parameter reaches 1 along with the banked level, and stays at 0 for the computer
        // driver although its level is 1 as well.
        EXPECT_EQ(k.kart->audio.parameters[6], human ? 1.0f : 0.0f);
        const size_t before = sounds.size();
        int trigger = 0;
        b.onTrigger(&trigger, -1.0f, -1.0f, -1.0f, false);
        const std::vector<uint32_t> fire = human ? std::vector<uint32_t>{62} : std::vector<uint32_t>{};
        EXPECT_EQ(soundsSince(k, before), fire) << "fire";
        EXPECT_EQ(k.race.services.statistics[6], human ? 1.0f : 0.0f) << "racing-line boosts";
        // The released charge's sound plays with the boost's own.
        const size_t released = sounds.size();
        k.kart->startPendingBoost();
        const std::vector<uint32_t> expected =
            human ? std::vector<uint32_t>{20, 63, 24, 43} : std::vector<uint32_t>{22, 65, 27};
        // For the human the list is the two sweep entries, the boost and the level 1 release (43).
        // The computer driver has its own three entries and no release sound at level 1.
        EXPECT_EQ(soundsSince(k, released), expected) << kind;
        EXPECT_EQ(k.kart->audio.boostPending, 0);
        k.player.setKind(Player::eTypeProfile);
    }
}

TEST_F(KartBattery, ReleaseSoundsByLevel)
{
    struct Case {
        Player::Kind kind;
        uint32_t level;
        uint32_t release; // 0: none
        bool voiceLine;
    } const cases[] = {
        {Player::eTypeProfile, 1, 43, false}, {Player::eTypeProfile, 2, 44, false}, {Player::eTypeProfile, 3, 45, true},
        {Player::eTypeAI, 1, 0, false},       {Player::eTypeAI, 2, 47, false},      {Player::eTypeAI, 3, 48, false},
    };
    for (const Case& c : cases) {
        BoostKart k;
        k.player.setKind(c.kind);
        k.kart->racingLineBattery.level = c.level;
        // Called directly with the level set by hand, so no boost start adds sounds of its own to
        // the list.
        k.kart->racingLineBattery.playReleaseSound();
        const std::vector<uint32_t> expected = c.release != 0 ? std::vector<uint32_t>{c.release} : std::vector<uint32_t>{};
        EXPECT_EQ(k.race.services.sounds, expected) << c.kind << " " << c.level;
        EXPECT_EQ(k.race.services.driverLines.size(), c.voiceLine ? 1u : 0u) << c.kind << " " << c.level;
        k.player.setKind(Player::eTypeProfile);
    }
}

TEST_F(KartBattery, LosingTheChargePlaysTheLostChargeSounds)
{
    BoostKart k;
    KartRacingLineBattery& b = k.kart->racingLineBattery;
    onLine(*k.kart);
    b.update(kFrame);
    b.level = 2;
    const size_t before = k.race.services.sounds.size();
    k.kart->locomotion.brake = 1.0f;
    // The loop stops in the frame that drops the level, so sounds from a later recharge do not
    // enter the list.
    for (int frame = 0; frame < 20 && b.level != 0; ++frame)
        b.update(kFrame);
    ASSERT_EQ(b.level, 0u);
    const std::vector<uint32_t> sounds = soundsSince(k, before);
    const uint32_t lost[] = {59, 42}; // level 2's lost charge, then the common one
    // The search wants the two entries next to each other and in this order, but allows other
    // sounds before and after them.
    EXPECT_NE(std::search(sounds.begin(), sounds.end(), std::begin(lost), std::end(lost)), sounds.end());
}

TEST_F(KartBattery, TheModelShowsWhileChargingAndTheDynamoTurns)
{
    BoostKart k;
    KartRacingLineBattery& b = k.kart->racingLineBattery;
    onLine(*k.kart);
    k.kart->locomotion.throttle = 1.0f;
    k.kart->locomotion.localVelocity.z = 1000.0f;
    b.update(kFrame); // activates the battery
    b.update(kFrame);
    EXPECT_EQ(b.modelShown, 1);
    EXPECT_EQ(b.modelFade, 1.0f) << "on the line";
    EXPECT_EQ(b.chargeEffectsOn, 1);
    // Chamber fills are (per cent + 1) / 100 of the short, medium and long records (33, 66, 100).
    EXPECT_FLOAT_EQ(b.chamberFill[0], 0.34f);
    EXPECT_FLOAT_EQ(b.chamberFill[2], 1.01f);
    float phase = b.dynamoPhase;
    for (int frame = 0; frame < 30; ++frame)
        b.update(kFrame);
    EXPECT_GT(b.dynamoPhase, phase);
    // The phase moves on with each half second of frames but has to stay within 8000.
    EXPECT_LE(b.dynamoPhase, 8000.0f);
    // A kart carried by a power-up hides the model.
    k.kart->rocketRide = 1;
    b.update(kFrame);
    // Half a second on the line had the model shown, so the change comes from the ride flag alone.
    EXPECT_EQ(b.modelShown, 0);
    k.kart->rocketRide = 0;
    // A reset stops the charge effects with the stop sound of their level (1 by now).
    ASSERT_EQ(b.chargeEffectLevel, 1u);
    // The size is taken right before the reset, so the list below holds only the stop sound and
    // not the charge sounds of the frames before.
    const size_t before = k.race.services.sounds.size();
    b.reset();
    EXPECT_EQ(b.chargeEffectsOn, 0);
    EXPECT_EQ(soundsSince(k, before), (std::vector<uint32_t>{53}));
}

namespace {

// A local human kart holding a power-up, with fire held through the input's hold-to-fire state.
struct HoldKart : BoostKart {
    // The holder points at the power-up inside this struct, and the ready state lets it be used at
    // once without an award first.
    explicit HoldKart(uint32_t bits)
    {
        kart->teamModifierBits = bits;
        KartPowerupHolder& holder = kart->powerupHolder;
        holder.held = &powerup;
        holder.state = KartPowerupHolder::kReady;
    }
    PowerupType powerup{7, 3};
    // One fire-hold update per frame with fire held or not; the frames the holder saw use pressed.
    int run(bool held, float seconds)
    {
        int pressedFrames = 0;
        for (float t = 0.0f; t < seconds; t += kFrame) {
            // A new press starts the hold clock from zero; a press that goes on keeps it running,
            // even across two calls of this function.
            if (held && kart->input.fireHeld == 0)
                kart->input.holdClock = 0.0f;
            kart->input.fireHeld = held ? 1 : 0;
            // Read before the fire-hold update, so a frame sees what the update of the frame
            // before left. This is the order in which the holder would notice a press.
            pressedFrames += kart->powerupHolder.usePressed; // what the holder's update reads
            kart->updateFireHolds(kFrame);
        }
        // The last update may have set the press after the loop's final read, so it is added here
        // and not lost between two calls.
        return pressedFrames + kart->powerupHolder.usePressed;
    }
};

} // namespace

TEST_F(KartBoost, PickupBonanzaReawardsAFullPowerupOncePerHold)
{
    HoldKart k(0x80);
    EXPECT_EQ(k.run(true, 4.0f), 0) << "held past the hold time (3 s)";
    // Kind 7 is awarded again when the hold passes 3 s, and one entry after 4 s shows that a hold
    // pays out once. The hold is then consumed, so the release does not fire.
    EXPECT_EQ(k.race.services.awards, (std::vector<uint32_t>{7}));
    EXPECT_TRUE(k.kart->powerupHolder.isEmpty());
    EXPECT_EQ(k.run(false, 0.5f), 0) << "a consumed hold fires nothing";
    EXPECT_EQ(k.kart->holdConsumed, 0);

    // Held again with a used power-up: the refusal cue plays once, then the release fires nothing.
    KartPowerupHolder& holder = k.kart->powerupHolder;
    PowerupType used(2, 3);
    // One use left means the power-up is no longer full, which is why the hold is refused instead
    // of awarded.
    used.usesLeft = 1;
    holder.held = &used;
    holder.state = KartPowerupHolder::kReady;
    k.run(true, 4.0f);
    EXPECT_EQ(k.race.services.hudCues, (std::vector<uint32_t>{35}));
    EXPECT_EQ(k.race.services.awards.size(), 1u);
    // A short press fires once, for one holder update.
    EXPECT_EQ(k.run(false, 0.1f), 0);
    // Half a second is below the hold time, so nothing happens until the release, and the press is
    // then seen in exactly one frame.
    EXPECT_EQ(k.run(true, 0.5f) + k.run(false, 0.5f), 1);
}

TEST_F(KartBoost, ShieldedOrComputerKartsOnlyFireOnRelease)
{
    {
        HoldKart k(0x80);
        // The shield blocks the exchange but not the shot: the hold passes its time without being
        // consumed, so the release still counts as a press.
        k.kart->shielded = 1;
        k.run(true, 4.0f);
        EXPECT_TRUE(k.race.services.awards.empty());
        EXPECT_EQ(k.run(false, 0.2f), 1) << "the unconsumed hold fires on release";
    }
    {
        HoldKart k(0x80);
        k.player.setKind(Player::eTypeAI);
        k.run(true, 4.0f);
        EXPECT_TRUE(k.race.services.awards.empty());
        EXPECT_TRUE(k.race.services.hudCues.empty());
        EXPECT_EQ(k.run(false, 0.2f), 1) << "a computer driver's release still fires";
        k.player.setKind(Player::eTypeProfile);
    }
}

TEST_F(KartBoost, AimAssistShowsTheAimerForABubbleHeldPastItsTime)
{
    // Kinds 0 and 7 bring up the aimer when the hold passes 2 s, and kind 2 does not. The hold is
    // not consumed here, so in all three cases the release fires.
    struct Case {
        uint32_t heldKind;
        bool shown;
    } const cases[] = {{0, true}, {7, true}, {2, false}};
    for (const Case& c : cases) {
        HoldKart k(0x400);
        k.powerup.kind = c.heldKind;
        k.run(true, 3.0f); // hold time 2 s
        const std::vector<bool> shown = c.shown ? std::vector<bool>{true} : std::vector<bool>{};
        EXPECT_EQ(k.race.services.aimerShown, shown) << c.heldKind;
        EXPECT_EQ(k.run(false, 0.2f), 1) << "the release fires";
        // For kind 2 the aimer was not shown, yet the release still sends the hide, so the last
        // entry is false there too.
        EXPECT_EQ(k.race.services.aimerShown.back(), false) << "and hides the aimer";
        EXPECT_GT(k.race.services.aimerUpdates, 0u);
    }
    // With PickupBonanza the aim assist does nothing.
    HoldKart both(0x480);
    both.powerup.kind = 0;
    // The bits 0x480 are 0x80 and 0x400 together. 2.5 s is past the aimer's 2 s but short of the
    // exchange's 3 s, so the missing aimer is not due to an exchange.
    both.run(true, 2.5f);
    EXPECT_TRUE(both.race.services.aimerShown.empty());
}

namespace {

// Event ids of the race's kart bank (djb2 of the lower-cased names).
constexpr uint32_t djb2(const char* name)
{
    // The hash starts at 5381 and for each character takes 33 times itself plus the byte, wrapping
    // at 32 bits. "a" gives 5381 x 33 + 97 = 177670. The cast keeps characters above 127 from
    // being added as negative numbers, and the caller must pass a lower-case name.
    uint32_t hash = 5381u;
    for (; *name != 0; ++name)
        hash = hash * 33u + uint8_t(*name);
    return hash;
}
constexpr uint32_t kEngineStart = 0x26c709a8u, kEngineLoop = 0x10acc894u, kEngineStop = 0x10b0b480u;
constexpr uint32_t kKartCollision = 0x9764ec02u;
constexpr uint32_t kRpm = 0x0b88a6b4u;

// Services that hear only events, as the game's do: entries go through the table.
class EventServices : public karttest::TestServices {
public:
    // The qualified call skips the test services' own version, which records the entry number, and
    // runs the game's version, which looks up the event.
    void playKartSoundEntry(Kart& kart, uint32_t entry) override { KartGameServices::playKartSoundEntry(kart, entry); }
};

std::vector<float> rpmSent(const BoostKart& k)
{
    std::vector<float> out;
    // Other sound parameters may be sent in between, so the list is filtered by id and keeps the
    // order of sending.
    for (const auto& [id, value] : k.race.services.soundParameters)
        if (id == kRpm)
            out.push_back(value);
    return out;
}

} // namespace

TEST_F(KartBoost, SoundTableEntriesBecomeTheBanksEvents)
{
    // Entry 78 is the last one in the table. 79 and the largest 32-bit number lie beyond it and
    // must give event 0, for which nothing is played.
    struct Case {
        uint32_t entry, event; // 0: plays nothing
    } const cases[] = {
        {0, kEngineLoop},
        {1, kEngineStop},
        {3, kKartCollision},
        {4, kKartCollision},
        {6, kEngineStart},
        {18, djb2("engine_loop_remote")},
        {20, djb2("boost_start")},
        {63, djb2("gear_up")},
        {78, djb2("brake_squeal_surface_stop")},
        {79, 0},
        {0xFFFFFFFFu, 0},
    };
    BoostKart k;
    EventServices services;
    Kart* kart = k.kart;
    for (const Case& c : cases) {
        EXPECT_EQ(KartAudio::eventOfEntry(c.entry), c.event) << c.entry;
        services.sounds.clear();
        services.playKartSoundEntry(*kart, c.entry);
        EXPECT_EQ(services.sounds, c.event != 0 ? std::vector<uint32_t>{c.event} : std::vector<uint32_t>{}) << c.entry;
    }
    // Every entry has its own event but 3 and 4, which share one.
    std::vector<uint32_t> ids;
    for (uint32_t entry = 0; entry < KartAudio::kEntries; ++entry)
        ids.push_back(KartAudio::eventOfEntry(entry));
    // Removing duplicates this way only merges neighbours, so the ids are sorted first. One id
    // fewer than there are entries means a single shared pair.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()) - ids.begin(), long(KartAudio::kEntries) - 1);
}

TEST_F(KartBoost, EngineLoopPitchFollowsTheRevsAndStopsWithTheEngine)
{
    BoostKart k;
    k.kart->audio.setEngineRevs(4500.0f, 9000.0f);
    EXPECT_TRUE(rpmSent(k).empty()) << "no engine, no pitch";
    k.kart->audio.startEngine();
    k.kart->audio.setEngineRevs(4500.0f, 9000.0f);
    k.kart->audio.setEngineRevs(4510.0f, 9000.0f); // too small a change to send
    k.kart->audio.setEngineRevs(9000.0f, 9000.0f);
    k.kart->audio.setEngineRevs(20000.0f, 9000.0f); // clamped: still the top
    // The pitch is the share of the top revs: 4500 of 9000 is 0.5. 4510 would be about 0.501, too
    // close to be sent again, and 20000 is limited to 1.0, which had just been sent.
    EXPECT_EQ(rpmSent(k), (std::vector<float>{0.5f, 1.0f}));
    const size_t before = k.race.services.sounds.size();
    // The first call plays the loop's stop and forgets the engine, so the second has nothing to
    // stop.
    k.kart->audio.stopAll();
    k.kart->audio.stopAll(); // the loop stops once
    EXPECT_EQ(soundsSince(k, before).size(), 1u);
    k.kart->audio.setEngineRevs(4500.0f, 9000.0f);
    EXPECT_EQ(rpmSent(k).size(), 2u) << "a stopped engine sends nothing";
}

TEST_F(KartBoost, CollisionSoundAtMostEveryHalfSecond)
{
    BoostKart k;
    BoostKart other;
    KartAudio& audio = k.kart->audio;
    audio.playCollision(*other.kart);
    audio.playCollision(*other.kart);
    // 0.3 s is still inside the half second, so the third collision is dropped. The next 0.25 s
    // bring the clock to 0.55 s, and the sound may play again.
    audio.update(0.3f);
    audio.playCollision(*other.kart);
    EXPECT_EQ(soundsSince(k, 0), (std::vector<uint32_t>{3}));
    audio.update(0.25f);
    audio.playCollision(*other.kart);
    EXPECT_EQ(soundsSince(k, 0), (std::vector<uint32_t>{3, 3}));
    audio.setEnabled(false);
    // A full second reopens the guard, so the silence that follows is due to the switch and not to
    // the half-second limit.
    audio.update(1.0f);
    audio.playCollision(*other.kart);
    EXPECT_EQ(soundsSince(k, 0).size(), 2u) << "sound off";
}
