// The line driver's pad: the state it sets reads back, through the default pad map's curves, as
// the controls it was made from, dead zones and all; a use presses the right shoulder.
#include "ai/AISystems.h"
#include "platform/input/XInputPort.h"
#include "input/system/QeInputBinding.h"
#include "kart/driving/KartInput.h"

#include <gtest/gtest.h>

#include <string>

using namespace game;

namespace {

float through(int32_t type, float raw)
{
    qevo::QeInputResponseCurve curve;
    curve.type = type;
    curve.setUp();
    return curve.evaluate(raw);
}

// The kart input's reading of a pad, as the pad device and the default map give it.
KartControls readBack(const w32::XInputGamepad& pad)
{
    const float stick = float(int32_t(pad.sThumbLX) + 32768) / 65535.0f;
    KartControls c;
    c.steer = through(qevo::QE_INPUT_CURVE_BI_UPPER, stick) - through(qevo::QE_INPUT_CURVE_BI_LOWER, stick);
    c.throttle = through(qevo::QE_INPUT_CURVE_UNI_POSITIVE, float(pad.bRightTrigger) / 255.0f);
    c.brake = through(qevo::QE_INPUT_CURVE_UNI_POSITIVE, float(pad.bLeftTrigger) / 255.0f);
    c.fireForwards = (pad.wButtons & 0x0200) != 0 ? 1 : 0;
    c.use = c.fireForwards; // the default map's "Use" shares the right shoulder
    c.fireBackwards = (pad.wButtons & 0x0100) != 0 ? 1 : 0;
    c.drop = (pad.wButtons & 0x2000) != 0 ? 1 : 0;
    return c;
}

} // namespace

TEST(AIManagerPad, ThePadReadsBackAsTheControls)
{
    struct Case {
        float steer, throttle, brake;
        uint8_t fireForwards, fireBackwards, drop, use;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0, 0, 0, 0},   {1.0f, 1.0f, 0.0f, 0, 0, 0, 0},    {-1.0f, 0.0f, 1.0f, 0, 0, 0, 0},
        {0.05f, 1.0f, 0.0f, 0, 0, 0, 0},  {-0.05f, 0.5f, 0.3f, 1, 0, 0, 1},  {0.37f, 0.1f, 0.0f, 0, 1, 1, 0},
        {-0.8f, 0.0f, 0.02f, 1, 1, 0, 1}, {3.0f, 2.0f, -1.0f, 0, 0, 0, 0},   {0.0f, 1.0f, 0.0f, 0, 1, 0, 1},
        {0.0f, 1.0f, 0.0f, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        KartControls in;
        in.steer = c.steer;
        in.throttle = c.throttle;
        in.brake = c.brake;
        in.fireForwards = c.fireForwards;
        in.fireBackwards = c.fireBackwards;
        in.drop = c.drop;
        in.use = c.use;
        const KartControls out = readBack(kartPadFromControls(in));
        const std::string where = "steer " + std::to_string(c.steer) + " throttle " + std::to_string(c.throttle);
        const auto clamp = [](float v, float lo) { return v < lo ? lo : (v > 1.0f ? 1.0f : v); };
        // Small steering lies inside the stick's dead zone unless the pad pushes past it.
        EXPECT_NEAR(out.steer, clamp(c.steer, -1.0f), 1e-4f) << where;
        EXPECT_NEAR(out.throttle, clamp(c.throttle, 0.0f), 0.5f / 255.0f / 0.8f + 1e-6f) << where;
        EXPECT_NEAR(out.brake, clamp(c.brake, 0.0f), 0.5f / 255.0f / 0.8f + 1e-6f) << where;
        // A use, backward-aimed too, presses the right shoulder: the power-up leaves forward.
        EXPECT_EQ(out.use, c.use || c.fireForwards) << where;
        EXPECT_EQ(out.fireForwards, c.fireForwards || c.use) << where;
        EXPECT_EQ(out.fireBackwards, c.fireBackwards) << where;
        EXPECT_EQ(out.drop, c.drop) << where;
    }
}

// "Use" acts on the press: a use the driver holds lets the right shoulder go on odd frames, so it
// is pressed again every other frame; the other buttons and the sticks are left as they were.
TEST(AIManagerPad, AHeldUseIsPressedAgainEveryOtherFrame)
{
    KartControls held;
    held.use = 1;
    held.fireBackwards = 1;
    held.drop = 1;
    held.throttle = 1.0f;
    const w32::XInputGamepad made = kartPadFromControls(held);
    uint32_t presses = 0;
    bool wasDown = false;
    for (uint32_t frame = 0; frame < 8; ++frame) {
        w32::XInputGamepad pad = made;
        repeatPadPresses(frame, &pad);
        const bool down = (pad.wButtons & 0x0200) != 0;
        presses += down && !wasDown ? 1u : 0u;
        wasDown = down;
        EXPECT_EQ(pad.wButtons & 0x2100, 0x2100) << "frame " << frame << ": backward fire and drop stay held";
        EXPECT_EQ(pad.bRightTrigger, made.bRightTrigger) << frame;
    }
    EXPECT_EQ(presses, 4u) << "a press on each even frame";
}
