// The computer drivers' racing-line band choice (weights, the draw, the kept parameters), the
// float clamp it uses, the state that takes the throttle back while banking, and the latch that prepares the AI splines once per pair of spline sets.
#include "ai/AIDriver.h"
#include "ai/AIRacingLineChoice.h"
#include "ai/AIRacingLineState.h"
#include "ai/AISplineStore.h"
#include "ai/splines/AISpline.h"

#include "base/core/memory/QeMemorySystem.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qevo;
using namespace game;

namespace {

// A constant clock value makes the band draw repeatable, so the tests that check weights and
// stored parameters give the same result on each run.
uint64_t fixedClock()
{
    return 12345;
}

// Shared between calls of steppedClock(), so a test that uses it sets it back to 0 first; its
// draws then see 1, 2, 3 and so on, whatever ran before.
uint64_t steppedClockValue = 0;
uint64_t steppedClock()
{
    return ++steppedClockValue;
}

// Fills the parameters in declaration order: x, p1, p2, p3, p4, p5. The integers all differ, so a
// parameter stored in the wrong field shows up in the checks; x and p2 are the two that steer the
// tests.
RacingLineActivation activation(float x, float p2 = 0.0f)
{
    return RacingLineActivation{x, 11u, p2, 33u, 44u, 55u};
}

} // namespace

TEST(AIRacingLine, ClampFloat)
{
    struct Case {
        float value, low, high, expected;
    };
    // The rows with low above high fix the order of the two comparisons. 0.5 in 1..0 is both below
    // low and above high, and the expected 1 shows that low is compared first and that its result
    // is not clamped again. 1.5 passes the low comparison and falls to high, giving 0.
    const Case cases[] = {
        {-1.0f, 0.0f, 1.0f, 0.0f}, {2.0f, 0.0f, 1.0f, 1.0f}, {0.25f, 0.0f, 1.0f, 0.25f},
        {0.5f, 1.0f, 0.0f, 1.0f},  // low > high: below low gives low
        {1.5f, 1.0f, 0.0f, 0.0f},  // ... and above high gives high
    };
    for (const Case& c : cases)
        EXPECT_EQ(clampFloat(c.value, c.low, c.high), c.expected) << c.value << " in " << c.low << ".." << c.high;
    // NaN fails both comparisons and so comes through unchanged. It needs isnan because NaN is
    // unequal to itself, which would make a row in the table fail.
    EXPECT_TRUE(std::isnan(clampFloat(NAN, 0.0f, 1.0f)));
}

TEST(AIRacingLine, BandsAreWeightedByTriangles)
{
    struct Case {
        float x;
        float weights[4];
    };
    // A band's weight is 1 - |x - centre| / halfWidth, or 0 where that is negative, with centres
    // 0, 0.3, 0.7, 1 and half widths 0.5, 0.3, 0.3, 0.5. For x = 0.3, band 0 gets 1 - 0.3 / 0.5 =
    // 0.4, band 1 gets 1, and band 2 gets 0 because 0.4 / 0.3 is above 1. At x = 2 even band 3 is
    // out, since 1 / 0.5 = 2.
    const Case cases[] = {
        {0.5f, {0.0f, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f}},
        {0.0f, {1.0f, 0.0f, 0.0f, 0.0f}}, // |0 - 0.3| / 0.3 = 1: band 1 just out
        {1.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
        {0.3f, {0.4f, 1.0f, 0.0f, 0.0f}},
        {2.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        AIRacingLineChoice choice;
        choice.onRacingLineActivated(activation(c.x), fixedClock());
        float sum = 0.0f;
        for (uint32_t i = 0; i < 4; ++i) {
            // Thirds and tenths have no exact float form, so the weights and their sum are
            // compared with a small tolerance.
            EXPECT_NEAR(choice.weights[i], c.weights[i], 1e-6f) << "x " << c.x << " band " << i;
            sum += c.weights[i];
        }
        EXPECT_NEAR(choice.weightSum, sum, 1e-6f) << c.x;
    }
}

TEST(AIRacingLine, TheDrawFollowsTheWeights)
{
    // At x = 0.5 bands 1 and 2 weigh 1/3 each and the outer two weigh 0, so 2000 draws should
    // split near 1000 to 1000. The limit of 800 leaves room for an uneven spread, and restarting
    // the stepped clock makes the sequence the same on each run.
    AIRacingLineChoice choice;
    uint32_t chosen[4] = {};
    steppedClockValue = 0;
    for (int i = 0; i < 2000; ++i) {
        choice.onRacingLineActivated(activation(0.5f), steppedClock());
        // These two must be ASSERTs: chosenBand indexes the four-element count array just below,
        // so a value out of range has to end the test before it is used.
        ASSERT_GE(choice.chosenBand, 1) << "bands of weight 0 are never drawn";
        ASSERT_LE(choice.chosenBand, 2);
        ++chosen[choice.chosenBand];
    }
    EXPECT_GT(chosen[1], 800u) << "bands 1 and 2 are equally likely";
    EXPECT_GT(chosen[2], 800u);

    // One object has 2000 draws behind it and the other is new, so equal bands show that the draw
    // depends on the weights and the clock value, not on earlier draws.
    AIRacingLineChoice again;
    choice.onRacingLineActivated(activation(0.5f), fixedClock());
    again.onRacingLineActivated(activation(0.5f), fixedClock());
    EXPECT_EQ(choice.chosenBand, again.chosenBand) << "a fixed clock repeats the choice";
}

TEST(AIRacingLine, NoWeightKeepsTheBandAndTheCapHolds)
{
    AIRacingLineChoice choice;
    // x = 2 lies outside all four bands, so there is nothing to draw from. Presetting 2 lets a
    // kept band be told from one that fell back to the reset value 0.
    choice.chosenBand = 2;
    choice.onRacingLineActivated(activation(2.0f), fixedClock());
    EXPECT_EQ(choice.weightSum, 0.0f);
    EXPECT_EQ(choice.chosenBand, 2) << "kept";

    choice.chosenBand = 3;
    // The cap is checked on both paths. With x = 2 there is no draw, and the kept band 3 still
    // comes down to 1; with x = 1 band 3 is the one band with weight, so the draw gives 3 and the
    // cap lowers it to 1.
    choice.highestBand = 1;
    choice.onRacingLineActivated(activation(2.0f), fixedClock());
    EXPECT_EQ(choice.chosenBand, 1) << "kept, then capped";
    choice.onRacingLineActivated(activation(1.0f), fixedClock());
    EXPECT_EQ(choice.chosenBand, 1) << "only band 3 weighs, the cap holds";
}

TEST(AIRacingLine, ActivationKeepsItsParameters)
{
    struct Case {
        float p2;
        float stored;
    };
    // p2 is stored as the smaller of itself and 0.5. There is no lower limit: -2 is kept as it is.
    const Case cases[] = {{0.8f, 0.5f}, {0.3f, 0.3f}, {0.5f, 0.5f}, {-2.0f, -2.0f}};
    for (const Case& c : cases) {
        AIRacingLineChoice choice;
        // Set to non-zero values beforehand, so that the zeros checked below must come from the
        // activation.
        choice.counter = 9;
        choice.released = 1;
        choice.onRacingLineActivated(activation(0.5f, c.p2), fixedClock());
        EXPECT_EQ(choice.p2, c.stored) << c.p2;
        EXPECT_EQ(choice.p1, 11u);
        EXPECT_EQ(choice.p3, 33u);
        EXPECT_EQ(choice.p4, 44u);
        EXPECT_EQ(choice.p5, 55u);
        EXPECT_EQ(choice.counter, 0);
        EXPECT_EQ(choice.activated, 1);
        EXPECT_EQ(choice.released, 0);
        EXPECT_EQ(choice.x, 0.5f);
    }
}

TEST(AIRacingLine, ResetRestoresTheDefaultBands)
{
    AIRacingLineChoice choice;
    // An activation first moves the fields away from their defaults: x = 0.4 gives band 0 a weight
    // of 0.2 and band 1 one of 2/3, and it sets activated, p1 and p2. Without it the checks after
    // reset() could pass on a new object alone.
    choice.onRacingLineActivated(activation(0.4f, 0.2f), fixedClock());
    choice.reset();
    const float centres[] = {0.0f, 0.3f, 0.7f, 1.0f};
    const float halfWidths[] = {0.5f, 0.3f, 0.3f, 0.5f};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(choice.centres[i], centres[i]);
        EXPECT_EQ(choice.halfWidths[i], halfWidths[i]);
        EXPECT_EQ(choice.weights[i], 0.0f);
    }
    EXPECT_EQ(choice.x, 1.0f);
    EXPECT_EQ(choice.highestBand, 3);
    EXPECT_EQ(choice.chosenBand, 0);
    EXPECT_EQ(choice.activated, 0);
    EXPECT_EQ(choice.p1, 0u);
    EXPECT_EQ(choice.p2, 0.0f);
}

TEST(AISplinePreparation, TheLatchPreparesOncePerPairOfSets)
{
    // Each row sets the flags, then runs one frame's update; `begins` counts the preparations
    // started so far (the work list filled).
    struct Step {
        // The loaded and routes values are written to the store on each row. A prepared value of 0
        // means "leave the store's flag alone", so a later 0 does not clear it; clearing is the
        // store's own work on leaving.
        uint8_t loaded, routes, prepared;
        uint32_t state;
        const char* what;
    };
    // The rows go once round the latch. Preparation needs both flags, one dropped flag is enough
    // to leave, and leaving lasts until both flags are 0 in the same update. A set that comes back
    // too early therefore cannot start a second preparation on a half-replaced pair.
    const Step steps[] = {
        {0, 0, 0, kPreparationIdle, "nothing yet"},
        {1, 0, 0, kPreparationWaiting, "one set: waiting"},
        {1, 0, 0, kPreparationWaiting, "still one"},
        {1, 1, 0, kPreparationPreparing, "both: preparation starts"},
        {1, 1, 0, kPreparationPreparing, "until prepared"},
        {1, 1, 1, kPreparationPrepared, "prepared"},
        {0, 1, 1, kPreparationLeaving, "a set freed"},
        {1, 1, 0, kPreparationLeaving, "loaded again before both dropped: no new preparation"},
        {0, 0, 0, kPreparationIdle, "both freed"},
        {0, 1, 0, kPreparationWaiting, "a new round"},
    };
    // prepareStep() is not called in this test, so splines without any segments will do: what
    // matters here is the state, the flags and the order of the work list.
    AISplineStore store(qeGetSystemPool());
    AISpline main(qeGetSystemPool());
    AISpline pit(qeGetSystemPool());
    ASSERT_EQ(store.aiSplines.pushBack(&main), QE_OK);
    ASSERT_EQ(store.pitLaneSplines.pushBack(&pit), QE_OK);
    uint32_t begins = 0;
    for (const Step& s : steps) {
        store.splinesLoaded = s.loaded;
        store.routesBuilt = s.routes;
        if (s.prepared != 0)
            store.prepared = 1;
        const uint32_t before = store.state;
        store.updatePreparation();
        EXPECT_EQ(store.state, s.state) << s.what;
        // Comparing with the state before the update counts entries into preparation, not frames
        // spent in it; the "until prepared" row stays in the same state and adds nothing.
        if (before != kPreparationPreparing && store.state == kPreparationPreparing) {
            ++begins;
            ASSERT_EQ(store.work.size(), 2u) << s.what;
            EXPECT_EQ(store.work[0], &main) << "main splines first";
            EXPECT_EQ(store.work[1], &pit);
        }
        if (store.state == kPreparationPrepared) {
            // Capacity is checked rather than size, because a list that was merely emptied would
            // still hold its memory.
            EXPECT_EQ(store.work.getCapacity(), 0u) << "the work list is released";
        }
        if (store.state == kPreparationLeaving) {
            EXPECT_EQ(store.prepared, 0);
        }
    }
    EXPECT_EQ(begins, 1u);
    store.state = 7;
    store.updatePreparation();
    EXPECT_EQ(store.state, 7u) << "an unknown state never changes";
}

TEST(AISplinePreparation, StepsWalkTheWorkListThenMarkItPrepared)
{
    AISplineStore store(qeGetSystemPool());
    // Twelve points give 11 segments and three points give 2. The main spline comes before the
    // shortcut in the work list, and a step advances five segments, so both a spline needing
    // several steps and one finished in a single step are covered.
    AISpline longLine(qeGetSystemPool());
    AISpline shortcut(qeGetSystemPool());
    QeVector4 points[12];
    for (uint32_t i = 0; i < 12; ++i)
        points[i] = QeVector4{float(i), 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(longLine.build(points, 12), QE_OK); // 11 segments: offsets 0, 5, 10
    ASSERT_EQ(shortcut.build(points, 3), QE_OK);  // 2 segments: offset 0
    store.aiSplines.pushBack(&longLine);
    store.shortcutSplines.pushBack(&shortcut);
    store.splinesLoaded = store.routesBuilt = 1;
    store.updatePreparation();
    store.updatePreparation();
    ASSERT_EQ(store.state, uint32_t(kPreparationPreparing));
    int steps = 0;
    // The limit of 100 ends the loop if the prepared flag is not set, so that a failure shows in
    // the step count instead of hanging the test.
    while (store.prepared == 0 && steps < 100) {
        store.prepareStep();
        ++steps;
    }
    // Calls 1 to 3 take the long line from offsets 0, 5 and 10, call 4 takes the shortcut, and
    // call 5 finds no spline left and sets the flag. Prepared thus comes one call after the last
    // segment.
    EXPECT_EQ(steps, 3 + 1 + 1) << "three steps, one, then the end of the list";
    store.updatePreparation();
    EXPECT_EQ(store.state, uint32_t(kPreparationPrepared));
}

TEST(AIRacingLine, TheStateTakesTheThrottleBackWhileBanking)
{
    struct Case {
        const char* what;
        int32_t bankTarget, banked;
        bool released;
        float throttleTime; // s held, against 0.75 of a charge of 2
        float throttle;     // after limitThrottle, from 1
    };
    // The limit is 0.75 * 2 = 1.5 s, so 1.4 s keeps the throttle and 1.6 s loses it. That limit
    // counts once the banks made reach the target; before that the throttle is held at 0 until the
    // release. Three banks are exempt even at 9 s.
    const Case cases[] = {
        {"banks made, held 1.4 s", 2, 2, false, 1.4f, 1.0f},
        {"banks made, held 1.6 s", 2, 2, false, 1.6f, 0.0f},
        {"three banks made: nothing more", 3, 3, false, 9.0f, 1.0f},
        {"banks to make, not released", 2, 1, false, 0.0f, 0.0f},
        {"banks to make, released", 2, 1, true, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        AIRacingLineState state;
        state.active = true;
        state.charge = 2.0f;
        // The chosen band doubles as the number of banks to make: limitThrottle() compares it with
        // banked.
        state.choice.chosenBand = c.bankTarget;
        state.banked = c.banked;
        state.released = c.released;
        state.throttleTime = c.throttleTime;
        AIKartControls controls;
        controls.clear();
        controls.throttle = 1.0f;
        state.limitThrottle(&controls, false, AIRacingLineState::kBankLimit);
        EXPECT_EQ(controls.throttle, c.throttle) << c.what;
    }
    AIRacingLineState idle;
    AIKartControls controls;
    controls.clear();
    controls.throttle = 1.0f;
    idle.limitThrottle(&controls, false, AIRacingLineState::kBankLimit);
    EXPECT_EQ(controls.throttle, 1.0f) << "an inactive state takes nothing";
}

TEST(AIRacingLine, HalfASecondSlowEndsTheAttempt)
{
    AIRacingLineState state;
    state.start(0.5f, 0.0f, 0.9f, 0.0f, 10.0f, 2.0f, fixedClock());
    EXPECT_TRUE(state.active);
    EXPECT_EQ(state.releaseScale, 0.5f) << "the release scale is at most 0.5";
    const qevo::QeVector4 zero = {0, 0, 0, 0};
    // The speed of 5 is held against the 10 given to start(). 29 frames of 1/60 s make 0.483 s and
    // 7 more make 0.6 s. Both checks keep clear of the half second itself, which falls at frame
    // 30, where rounding in the summed frame times could tip the result.
    for (int frame = 0; frame < 29; ++frame)
        state.update(1.0f / 60.0f, 5.0f, true, false, zero, zero);
    EXPECT_TRUE(state.active) << "0.48 s below the threshold";
    for (int frame = 0; frame < 7; ++frame)
        state.update(1.0f / 60.0f, 5.0f, true, false, zero, zero);
    EXPECT_FALSE(state.active) << "0.6 s";
}
