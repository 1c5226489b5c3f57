// The lobby countdown: shown in the last minute of a live session, whole seconds for "seconds",
// hundredths otherwise, never below zero; visible while its end time is above 0.
#include "ui/controls/CountdownMarshal.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

namespace {

TEST(CountdownMarshal, TextsByTimeLeftAndField)
{
    constexpr qevo::QeStringId seconds{"seconds"};
    constexpr qevo::QeStringId other{"value"};
    // Time left is end minus clock. 175 leaves 75 seconds and shows nothing, while exactly 60
    // still shows; 112.5 leaves 12.5, cut to "12" for whole seconds; 90 is already past and stays
    // at zero.
    const struct {
        float end, clock;
        bool inSession;
        uint32_t field;
        const char* text;
    } cases[] = {
        {175.0f, 100.0f, true, other.hash, ""},
        {112.5f, 100.0f, true, other.hash, "12.50s"},
        {112.5f, 100.0f, true, seconds.hash, "12"},
        {160.0f, 100.0f, true, other.hash, "60.00s"},
        {90.0f, 100.0f, true, other.hash, "0.00s"},
        {90.0f, 100.0f, true, seconds.hash, "0"},
        {112.5f, 100.0f, false, other.hash, ""}, // no session, or one being left
    };
    for (const auto& c : cases) {
        // The buffer starts as "x", so the empty cases pass only if an empty string is really
        // written.
        char text[32] = "x";
        ui::formatCountdown(c.end, c.clock, c.inSession, c.field, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.end << " at " << c.clock;
    }
}

TEST(CountdownMarshal, VisibleWhileTheEndTimeIsAboveZero)
{
    qetest::QeTestPool pool;
    qevo::QeUIBoundDataRegistry registry;
    ASSERT_EQ(registry.init(pool), qevo::QE_OK);
    // The binding is taken before anything is published under the name. The later add() fills this
    // same binding, so it need not be fetched again.
    qevo::QeUIDataBinding& binding = *registry.getBinding("lobby_countdown", nullptr);
    ui::CountdownTimeMarshal countdown;
    bool visible = true;
    countdown.adjustVisible(binding, 0, &visible);
    EXPECT_TRUE(visible) << "unbound: unchanged";
    float end = 3.0f;
    ASSERT_EQ(registry.add("lobby_countdown", &end, sizeof(end)), qevo::QE_OK);
    for (float value : {3.0f, 0.0f, -1.0f}) {
        // add() was given the address of end, so changing the variable alone changes what the
        // binding reads.
        end = value;
        // Starts as the opposite of the expected answer, so leaving the flag untouched fails.
        visible = !(value > 0.0f);
        countdown.adjustVisible(binding, 0, &visible);
        EXPECT_EQ(visible, value > 0.0f) << value;
    }
    EXPECT_STREQ(countdown.typeName(), "UIMarshallCountdownTime");
    registry.shutdown();
}

} // namespace
