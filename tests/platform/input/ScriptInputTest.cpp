// The scripted backend: events apply when their time comes, and malformed lines are refused with
// their line number.
#include "platform/input/ScriptInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

uint32_t load(w32::ScriptInputBackend& backend, const std::string& text, uint32_t* line)
{
    return backend.load(text.data(), text.size(), line);
}

} // namespace

TEST(ScriptInputBackend, EventsApplyWhenTheirTimeComes)
{
    w32::ScriptInputBackend backend;
    uint32_t line = 99;
    ASSERT_EQ(load(backend,
                   "# a short run\r\n"
                   "0.5 pad_connect 0\n"
                   "\n"
                   "0.5 pad_connect 2 wheel\n"
                   "1.0 pad_button 0 a 1\n"
                   "1.0\tpad_axis 0 lefty 32767\n"
                   "1.0 pad_axis 0 righttrigger 32767\n"
                   "2.0 pad_disconnect 0\n"
                   "3 quit",
                   &line),
              0u);
    EXPECT_EQ(line, 0u);
    w32::XInputState state = {};
    w32::XInputCapabilities caps = {};
    backend.advance(0.49);
    EXPECT_EQ(backend.getState(0, &state), w32::kErrorDeviceNotConnected);
    backend.advance(0.5);
    ASSERT_EQ(backend.getState(0, &state), 0u);
    EXPECT_EQ(state.Gamepad.wButtons, 0);
    ASSERT_EQ(backend.getCapabilities(2, 0, &caps), 0u);
    EXPECT_EQ(caps.SubType, w32::kXInputDevSubtypeWheel);
    backend.advance(1.0);
    ASSERT_EQ(backend.getState(0, &state), 0u);
    EXPECT_EQ(state.Gamepad.wButtons, 0x1000);
    EXPECT_EQ(state.Gamepad.sThumbLY, -32768) << "SDL's down is XInput's negative y";
    EXPECT_EQ(state.Gamepad.bRightTrigger, 255);
    w32::XInputVibration rumble = {100, 200};
    EXPECT_EQ(backend.setState(0, &rumble), 0u);
    EXPECT_EQ(backend.lastRumble(0).wRightMotorSpeed, 200);
    EXPECT_FALSE(backend.quitRequested());
    backend.advance(10.0);
    EXPECT_EQ(backend.getState(0, &state), w32::kErrorDeviceNotConnected);
    EXPECT_TRUE(backend.quitRequested());
}

TEST(ScriptInputBackend, MalformedLinesAreRefusedWithTheirNumber)
{
    struct Case {
        const char* text;
        uint32_t line;
    };
    const Case cases[] = {
        {"pad_connect 0", 1},
        {"0 pad_connect", 1},
        {"0 pad_connect 4", 1},
        {"0 pad_connect -1", 1},
        {"0 pad_connect 0 wheel extra", 1},
        {"0 pad_connect 0 lorry", 1},
        {"0 pad_disconnect 0 0", 1},
        {"# ok\n0 pad_button 0 a 2", 2},
        {"0 pad_button 0 guide2 1", 1},
        {"0 pad_button 0 a", 1},
        {"0 pad_axis 0 leftx 32768", 1},
        {"0 pad_axis 0 lefttrigger -1", 1},
        {"0 pad_axis 0 leftx 1.5", 1},
        {"0 pad_axis 0 sideways 0", 1},
        {"0 quit now", 1},
        {"0 jump", 1},
        {"nan quit", 1},
        {"inf quit", 1},
        {"-1 quit", 1},
        {"2 quit\n1 quit", 2}, // times never go back
        {"1e999 quit", 1},
        {"0x pad_connect 0", 1},
    };
    for (const Case& c : cases) {
        w32::ScriptInputBackend backend;
        uint32_t line = 0;
        EXPECT_EQ(load(backend, c.text, &line), w32::kScriptErrorInvalidData) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
    w32::ScriptInputBackend backend;
    uint32_t line = 0;
    EXPECT_EQ(load(backend, "0 quit\n" + std::string(300, ' ') + "\n", &line), w32::kScriptErrorInvalidData);
    EXPECT_EQ(line, 2u);
    EXPECT_EQ(load(backend, std::string("0 quit\0", 7), &line), w32::kScriptErrorInvalidData);
    EXPECT_EQ(load(backend, "", &line), 0u);
    backend.advance(100.0);
    EXPECT_FALSE(backend.quitRequested()) << "a failed load adds nothing";
}
