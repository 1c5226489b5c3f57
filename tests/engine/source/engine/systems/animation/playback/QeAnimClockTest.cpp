/*
 * Drives an animation clock through its fields, setTime, advance and the setters, and reads back
 * the local time it derives. Assigning a field recomputes nothing, so each case fills in the
 * fields first and then makes the call that refreshes localTime. The expected numbers fix how time
 * scales to the clip, when it wraps, when playing ends, and which position survives a change of
 * length, duration or start.
 */
#include "engine/systems/animation/playback/QeAnimClock.h"

#include <gtest/gtest.h>

using namespace qevo;

TEST(AnimClock, NewClock)
{
    QeAnimClock clock;
    EXPECT_EQ(clock.time, 0.0f);
    EXPECT_EQ(clock.length, 0.0f);
    EXPECT_EQ(clock.localTime, 0.0f);
    EXPECT_EQ(clock.loops, 1u);
    EXPECT_TRUE(clock.playing);
    EXPECT_TRUE(clock.looping);
}

TEST(AnimClock, LocalTimeWrapsPerLoop)
{
    struct Case {
        uint32_t loops;
        float time, local;
    };
    // duration 2, length 4, start 10
    const Case cases[] = {
        {2, 0.0f, 10.0f}, {2, 1.5f, 11.5f}, {2, 3.0f, 11.0f}, {2, 5.0f, 13.0f}, // last loop keeps growing
        {0, 5.0f, 10.5f}, {0, 3.0f, 11.5f}, {0, 9.0f, 10.5f},                   // endless: one loop per length
        {1, 6.0f, 13.0f}, // one loop: no wrap
    };
    // With 2 loops in a length of 4, time 5 scales to 5 x 2 x 2 / 4 = 5; only one wrap of 2 is
    // taken off, which leaves 3 and gives 13. With 0 loops the time first wraps at the length: 5
    // becomes 1, scaled by 2 / 4 to 0.5.
    for (const Case& c : cases) {
        QeAnimClock clock;
        clock.loops = c.loops;
        clock.length = 4.0f;
        clock.duration = 2.0f;
        clock.start = 10.0f;
        clock.setTime(c.time);
        EXPECT_FLOAT_EQ(clock.localTime, c.local) << c.loops << " " << c.time;
        EXPECT_EQ(clock.time, c.time);
    }
}

// Both values are divisors or factors of the mapping, so a zero must yield the start and not a
// NaN.
TEST(AnimClock, ZeroLengthOrDurationGivesStart)
{
    QeAnimClock clock;
    clock.start = 3.0f;
    clock.setTime(5.0f);
    EXPECT_EQ(clock.localTime, 3.0f);
    clock.length = 2.0f;
    clock.setTime(5.0f); // duration 0
    EXPECT_EQ(clock.localTime, 3.0f);
}

TEST(AnimClock, AdvanceStopsPastTheLengthUnlessLooping)
{
    QeAnimClock clock;
    clock.length = 1.0f;
    clock.duration = 1.0f;
    clock.looping = false;
    clock.advance(0.6f);
    EXPECT_TRUE(clock.playing);
    clock.advance(0.6f);
    EXPECT_FALSE(clock.playing); // the step that passed the length still moved the time
    EXPECT_FLOAT_EQ(clock.time, 1.2f);
    clock.advance(0.6f);
    EXPECT_FLOAT_EQ(clock.time, 1.2f);

    QeAnimClock looping;
    looping.length = 1.0f;
    looping.duration = 1.0f;
    looping.loops = 0;
    looping.advance(2.5f);
    EXPECT_TRUE(looping.playing);
    EXPECT_FLOAT_EQ(looping.localTime, 0.5f);

    QeAnimClock paused;
    paused.length = 1.0f;
    paused.playing = false;
    paused.advance(0.5f);
    EXPECT_EQ(paused.time, 0.0f);
}

TEST(AnimClock, SettersKeepThePosition)
{
    QeAnimClock clock;
    clock.length = 2.0f;
    clock.duration = 2.0f;
    clock.setTime(1.0f); // local 1
    // Time 1 of 2 is half way, so it becomes 2 of 4 and the local time stays put.
    clock.setLength(4.0f);
    EXPECT_FLOAT_EQ(clock.time, 2.0f);
    EXPECT_FLOAT_EQ(clock.localTime, 1.0f);
    clock.setDuration(4.0f); // local scales to 2, time = 2 x 4 / 4
    EXPECT_FLOAT_EQ(clock.localTime, 2.0f);
    EXPECT_FLOAT_EQ(clock.time, 2.0f);
    clock.setStart(1.0f); // local moves by the start: 3, time = (3 - 1) x 4 / 4
    EXPECT_FLOAT_EQ(clock.localTime, 3.0f);
    EXPECT_FLOAT_EQ(clock.time, 2.0f);

    QeAnimClock fresh;
    fresh.time = 5.0f;
    fresh.setLength(3.0f); // old length 0
    EXPECT_EQ(fresh.time, 0.0f);
    fresh.setDuration(0.0f);
    EXPECT_EQ(fresh.time, 0.0f);
}
