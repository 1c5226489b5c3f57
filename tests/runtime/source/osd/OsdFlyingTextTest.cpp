// The scoring widget's flying texts (the pool of four, the states and their times, counting,
// flight and fade, the texts by format) and the payload records the HUD is sent.
#include "gameplay/GameMessage.h"
#include "gameplay/race/RaceEventMessages.h"
#include "osd/elements/OsdFlyingText.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Named, since the unity build joins this file's anonymous namespace with its neighbours'.
namespace hud_flying_text_test {

using namespace game;

// Every timing below advances in whole steps of this size, so a measured duration can overshoot
// its target by up to one step.
constexpr float kStep = 1.0f / 60.0f;
// Both x and y are non-zero, so a text that has moved onto the widget can be told from one still
// at its zeroed start.
constexpr float kWidget[4] = {0.25f, -0.5f, 0.0f, 1.0f};

// Steps the pool until the text's state changes; the seconds that took.
float secondsInState(FlyingTextPool& pool, FlyingTextInstance& text)
{
    const uint32_t state = text.state;
    float seconds = 0.0f;
    // The cap of 600 frames, ten simulated seconds, keeps a text that never changes state from
    // hanging the test; the caller's time check then fails instead.
    for (int frame = 0; frame < 600 && text.state == state; ++frame) {
        pool.update(kStep, kWidget);
        seconds += kStep;
    }
    return seconds;
}

TEST(hud_flying_text, AFifthTextGetsNoInstance)
{
    FlyingTextPool pool;
    std::vector<FlyingTextInstance*> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(pool.acquire());
    // The index is printed on failure, since the loop would otherwise not say which acquire came
    // back null.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(got[i], nullptr) << i;
    EXPECT_EQ(got[4], nullptr);
    EXPECT_EQ(got[0], &pool.instance(3)) << "the last free instance comes first";
    EXPECT_EQ(pool.activeCount(), 4u);
}

TEST(hud_flying_text, AReleasedTextAppearsStaysItsMinimumLeavesAndEndsIdle)
{
    FlyingTextPool pool;
    // Indexed by state: d0 is the time spent appearing, d1 the minimum time shown and d3 the time
    // leaving. Three different values make a mixed-up index show up as a wrong duration.
    const float durations[kFlyingStates] = {0.3f, 0.2f, 0.0f, 0.4f, 0.0f};
    std::memcpy(pool.durations, durations, sizeof(durations));
    uint32_t appeared = 0, left = 0;
    // The lambda captures nothing and gets its counter through the void pointer stored beside it,
    // so the counter has to outlive the updates that may call it.
    pool.onAppeared = {[](void* count, FlyingTextInstance&) { ++*static_cast<uint32_t*>(count); }, &appeared};
    pool.onLeft = {[](void* count, FlyingTextInstance&) { ++*static_cast<uint32_t*>(count); }, &left};
    FlyingTextInstance& text = *pool.acquire();
    ASSERT_TRUE(text.trigger());
    EXPECT_EQ(text.data->clip.index, kFlyingClipIn);
    text.release(); // before it has shown: only the stay flag goes
    EXPECT_EQ(text.state, uint32_t(kFlyingAppearing));
    // The tolerance is one step, because the change is only seen at the end of an update, plus a
    // little for the rounding error of summing kStep.
    EXPECT_NEAR(secondsInState(pool, text), 0.3f, kStep + 1e-4f) << "appearing for d0";
    EXPECT_EQ(text.state, uint32_t(kFlyingShown));
    EXPECT_EQ(appeared, 1u);
    // The stay flag went before the text had shown, so only the minimum time still holds it here.
    EXPECT_NEAR(secondsInState(pool, text), 0.2f, kStep + 1e-4f) << "shown for d1";
    EXPECT_EQ(text.state, uint32_t(kFlyingLeaving));
    EXPECT_EQ(text.data->clip.index, kFlyingClipOut);
    EXPECT_EQ(pool.activeCount(), 0u) << "a leaving text is free in the same update";
    // Acquiring doesn't restart the instance: it is still leaving, and the next check measures the
    // full d3 from this point.
    EXPECT_EQ(pool.acquire(), &text) << "and can be taken again at once";
    EXPECT_NEAR(secondsInState(pool, text), 0.4f, kStep + 1e-4f) << "leaving for d3";
    EXPECT_EQ(text.state, uint32_t(kFlyingIdle));
    EXPECT_EQ(left, 1u);
}

TEST(hud_flying_text, ARestingTextFollowsTheWidgetAndAFlyingOneKeepsItsStart)
{
    FlyingTextPool pool;
    FlyingTextInstance& resting = *pool.acquire();
    FlyingTextInstance& flying = *pool.acquire();
    resting.trigger();
    flying.trigger();
    // The target differs from the widget's anchor on both axes, so arriving here can't be confused
    // with following the widget.
    const float corner[4] = {0.7f, 0.7f, 0.0f, 1.0f};
    std::memcpy(flying.end, corner, sizeof(corner));
    flying.locationSpeed = 2.0f;
    uint32_t reached = 0;
    pool.onLocationReached = {[](void* count, FlyingTextInstance&) { ++*static_cast<uint32_t*>(count); }, &reached};
    // Two updates are needed because the published position trails the current one by a frame.
    pool.update(kStep, kWidget);
    pool.update(kStep, kWidget);
    EXPECT_FLOAT_EQ(resting.current[0], kWidget[0]);
    EXPECT_FLOAT_EQ(resting.data->position[1], kWidget[1]) << "a frame behind, then on the anchor";
    EXPECT_FLOAT_EQ(flying.start[0], 0.0f) << "the flying text keeps its own start";
    // Progress grows by speed times time: two steps at speed 2 give 4/60, about 0.067, which puts
    // x near 0.047 on the way from 0 to 0.7.
    EXPECT_NEAR(flying.current[0], 0.7f * 2.0f * 2.0f * kStep, 1e-5f);
    // At speed 2 the flight is complete after about 30 steps, so these 40 run well past it. The
    // position must stop at the end point and the callback must not fire again.
    for (int frame = 0; frame < 40; ++frame)
        pool.update(kStep, kWidget);
    EXPECT_FLOAT_EQ(flying.current[0], 0.7f);
    EXPECT_EQ(reached, 1u);
}

// Opacity falls linearly from 1 at the first point to 0 at the second, so halfway between 0.25 and
// 0.75 it is 0.5. Equal points leave no range to divide by and act as a step: 0.4 is still opaque,
// 0.5 is gone. The last case has the points reversed, with progress beyond both.
TEST(hud_flying_text, TheFlightFadesBetweenItsTwoPointsAndEqualPointsFadeAtOnce)
{
    const struct {
        float fadeMin, fadeMax, progress, opacity;
    } cases[] = {
        {0.25f, 0.75f, 0.0f, 1.0f}, {0.25f, 0.75f, 0.5f, 0.5f}, {0.25f, 0.75f, 1.0f, 0.0f},
        {0.5f, 0.5f, 0.4f, 1.0f},   {0.5f, 0.5f, 0.5f, 0.0f},   {0.5f, 0.25f, 0.6f, 0.0f},
    };
    for (const auto& c : cases) {
        FlyingTextPool pool;
        pool.fadeOutMin = c.fadeMin;
        pool.fadeOutMax = c.fadeMax;
        FlyingTextInstance& text = *pool.acquire();
        text.trigger();
        text.locationProgress = c.progress;
        // A zero time step applies the progress set above without advancing it.
        text.update(0.0f);
        EXPECT_FLOAT_EQ(text.data->opacity, c.opacity) << c.fadeMin << ".." << c.fadeMax << " at " << c.progress;
    }
}

TEST(hud_flying_text, TextsCountUpOnlyBetweenDifferentValues)
{
    FlyingTextPool pool;
    uint32_t finished = 0;
    pool.onCountFinished = {[](void* count, FlyingTextInstance&) { ++*static_cast<uint32_t*>(count); }, &finished};
    FlyingTextInstance& text = *pool.acquire();
    text.from = 2.0f;
    text.to = 2.0f;
    text.trigger();
    for (int frame = 0; frame < 60; ++frame)
        pool.update(kStep, kWidget);
    EXPECT_EQ(finished, 0u) << "equal values never count";
    EXPECT_STREQ(text.data->text, "2");
    text.to = 10.0f;
    text.blendSpeed = 2.0f;
    // 0.25 s at blend speed 2 is half the way, and halfway from 2 to 10 is 6.
    pool.update(0.25f, kWidget);
    EXPECT_STREQ(text.data->text, "6");
    // This step would take the blend to 1.5, so it also checks that the count stops at 10 and
    // finishes once.
    pool.update(0.5f, kWidget);
    EXPECT_STREQ(text.data->text, "10");
    EXPECT_EQ(finished, 1u);
}

// Integers round down, so -0.5 gives -1 rather than 0. Signed seconds carry a plus and pad to two
// digits; plain seconds pad zero and negative values but leave 3,05 unpadded. Times are limited to
// 999,99 either way, and the unknown format 7 leaves the old text alone.
TEST(hud_flying_text, TextsByFormat)
{
    const struct {
        int32_t format;
        float value;
        const char* text;
    } cases[] = {
        {kFlyingInteger, 2.9f, "2"},         {kFlyingInteger, -0.5f, "-1"},
        {kFlyingSignedSeconds, 1.5f, "+01,50"}, {kFlyingSignedSeconds, 12.25f, "+12,25"},
        {kFlyingSeconds, 0.0f, "00,00"},     {kFlyingSeconds, 3.05f, "3,05"},
        {kFlyingSeconds, -1.5f, "-01,50"},   {kFlyingSeconds, -12.5f, "-12,50"},
        {kFlyingSeconds, 1500.0f, "999,99"}, {kFlyingSignedSeconds, 1500.0f, "+999,99"},
        {kFlyingSeconds, -1500.0f, "-999,99"}, {7, 3.0f, "kept"},
    };
    for (const auto& c : cases) {
        FlyingTextPool pool;
        pool.decimalSeparator = ",";
        FlyingTextInstance& text = *pool.acquire();
        // A known text beforehand shows whether the update wrote anything at all.
        std::strcpy(text.data->text, "kept");
        text.format = c.format;
        // Equal ends mean no counting, so the value is formatted exactly as given.
        text.from = text.to = c.value;
        text.update(0.0f);
        EXPECT_STREQ(text.data->text, c.text) << c.format << " " << c.value;
    }
}

TEST(hud_flying_text, ResetFreesEveryTextAtRest)
{
    // Declared before the pool, so the records the pool's instances write into outlive it.
    FlyingTextInstanceData published[FlyingTextPool::kInstances];
    FlyingTextPool pool(published);
    FlyingTextInstance& text = *pool.acquire();
    text.trigger();
    // Style 4 differs from the resting style 1, so the check after the reset can't pass on a value
    // that never changed.
    text.style = 4;
    text.locationSpeed = 1.0f;
    pool.update(0.5f, kWidget);
    // Record 3 belongs to the first text acquired, as the pool hands out its last instance first.
    EXPECT_EQ(published[3].style, 4) << "the instance writes the widget's record";
    pool.reset();
    EXPECT_EQ(pool.freeCount(), 4u);
    EXPECT_EQ(pool.activeCount(), 0u);
    EXPECT_EQ(text.state, uint32_t(kFlyingIdle));
    EXPECT_EQ(published[3].style, 1);
    EXPECT_FLOAT_EQ(published[3].position[3], 1.0f);
    EXPECT_EQ(published[3].clip.index, kFlyingClipNone);
}

// ---- Payload records

TEST(hud_payloads, RecordsAreFilledFieldByFieldAtTheirSizes)
{
    // One character more than fits beside the terminator, so the copy must cut it to 63 and still
    // end the string.
    const std::string sixtyFour(64, 'a');
    const struct {
        const char* text;
        uint32_t flag;
        size_t length;
        uint8_t shown;
    } cases[] = {
        {sixtyFour.c_str(), 1, 63, 1},
        {nullptr, 1, 0, 1},
        {"Rival", 256, 5, 0},
        {"Rival", 0x1FF, 5, 0xFF},
    };
    // Only the low byte of the flag is kept: 256 becomes 0 and counts as not shown, while 0x1FF
    // becomes 0xFF rather than 1. A null text gives an empty string.
    for (const auto& c : cases) {
        GameMessage message;
        // Filling the record with a non-zero pattern exposes any checked field that set() leaves
        // unwritten, and a text without its terminator.
        std::memset(&message, 0x5A, sizeof(message));
        message.set(2, 17, c.flag, c.text, 9);
        EXPECT_EQ(std::strlen(message.text), c.length);
        EXPECT_EQ(message.shown, c.shown) << c.flag;
        EXPECT_EQ(message.localView, 2u);
        EXPECT_EQ(message.value, 9u);
    }
    // Checked at compile time, so a field added to either record stops the build until the size is
    // looked at again.
    static_assert(sizeof(GameMessage) == 88, "sent with the size 88");
    static_assert(sizeof(TimeTrialDifferenceMessage) == 24, "sent with the size 24");
    EXPECT_EQ(offsetof(TimeTrialDifferenceMessage, quadrant), 8u) << "after the bus header";
    // Together with the size of 24 and the header's 8 bytes, this order pins the two floats to
    // offsets 12 and 16.
    EXPECT_LT(offsetof(TimeTrialDifferenceMessage, quadrant), offsetof(TimeTrialDifferenceMessage, difference));
    EXPECT_LT(offsetof(TimeTrialDifferenceMessage, difference), offsetof(TimeTrialDifferenceMessage, lapTime));
    EXPECT_LT(offsetof(TimeTrialDifferenceMessage, lapTime), offsetof(TimeTrialDifferenceMessage, newBest));
    TimeTrialDifferenceMessage difference;
    // Both values are exact in binary, and the negative difference shows that the sign survives.
    difference.set(1, -0.25f, 61.5f, true);
    EXPECT_EQ(difference.quadrant, 1);
    EXPECT_FLOAT_EQ(difference.difference, -0.25f);
    EXPECT_FLOAT_EQ(difference.lapTime, 61.5f);
    EXPECT_EQ(difference.newBest, 1u);
}

} // namespace hud_flying_text_test
